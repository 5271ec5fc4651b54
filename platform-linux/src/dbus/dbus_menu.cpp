/*
 * Answers D-Bus calls on an application's menu, reading entries from the shared item state and
 * turning clicks into events for the application. handle_call picks the handler by interface;
 * calls for the menu itself go to menu_method, which checks arguments, looks entries up by id and
 * builds the reply. Entries are read inside with_state, and pointers to them stay within that
 * callback; what leaves it is copied or built values. Id 0 stands for the root, which is not in
 * the entry list and so is handled apart wherever an id comes in. Property replies for an entry
 * all start from entry_properties, so the different methods agree about it.
 */
#include "vesk/platform_linux/dbus/dbus_menu.h"

#include <cstring>

#include <fmt/format.h>

#include "detail/array_access.h"
#include "detail/object_replies.h"
#include "vesk/platform_linux/dbus/wire.h"

namespace vesk_platform_linux {

using vesk_process::Err;

namespace {

// Depth-first, pre-order: an entry before its children, siblings in order.
// Iterative, so that however deep the application nests its menu, finding
// an entry cannot exhaust the stack.
const DbusMenuItem* find_entry(const std::vector<DbusMenuItem>& items, std::int32_t id) {
    // Each stack element is a list of siblings and the index of the next one to visit, so the top
    // is the list being walked and those below wait to resume.
    std::vector<std::pair<const std::vector<DbusMenuItem>*, std::size_t>> stack{{&items, 0}};
    while (!stack.empty()) {
        auto& [list, index] = stack.back();
        if (index >= list->size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before any push: emplace_back may reallocate the stack and leave list
        // and index dangling. entry refers into the menu, not the stack, so it stays usable
        // afterwards. With duplicate ids the first entry in pre-order wins.
        const DbusMenuItem& entry = (*list)[index++];
        if (entry.id == id) return &entry;
        if (!entry.children.empty()) stack.emplace_back(&entry.children, 0);
    }
    return nullptr;
}

// Same walk as find_entry, but gathers every entry: a menu of A holding B, followed by C, gives A,
// B, C. The pointers go into items, so they are good only while that list is unchanged; the caller
// uses them up within the same with_state callback.
void collect_pre_order(const std::vector<DbusMenuItem>& items,
                       std::vector<const DbusMenuItem*>& out) {
    std::vector<std::pair<const std::vector<DbusMenuItem>*, std::size_t>> stack{{&items, 0}};
    while (!stack.empty()) {
        auto& [list, index] = stack.back();
        if (index >= list->size()) {
            stack.pop_back();
            continue;
        }
        const DbusMenuItem& entry = (*list)[index++];
        out.push_back(&entry);
        if (!entry.children.empty()) stack.emplace_back(&entry.children, 0);
    }
}

// The root has no DbusMenuItem behind it, so its one property is made here. It is announced as a
// submenu even when the menu has no entries.
PropertyList root_properties() {
    PropertyList list;
    list.emplace_back("children-display", DbusValue::string("submenu"));
    return list;
}

// In a dbusmenu label a single underscore marks the access key and a doubled one shows as a plain
// underscore. Doubling each keeps the text literal: "my_file" is sent as "my__file".
std::string escape_label(std::string_view label) {
    std::string out;
    for (char c : label) {
        out.push_back(c);
        if (c == '_') out.push_back('_');
    }
    return out;
}

// (ia{sv}av): the entry's filtered properties and its children's layouts to
// the given depth (-1 for the whole subtree).
DbusValue layout(std::int32_t id, PropertyList properties, const std::vector<DbusMenuItem>& children,
                 std::int32_t depth, const PropertyFilter& filter) {
    std::vector<DbusValue> child_layouts;
    if (depth != 0) {
        // A negative depth stays -1 all the way down and never reaches 0. A positive one counts
        // down: depth 2 gives children and grandchildren, and the grandchildren, called with 0,
        // carry an empty child array.
        const std::int32_t next = depth < 0 ? -1 : depth - 1;
        for (const DbusMenuItem& child : children) {
            child_layouts.push_back(DbusValue::variant(layout(
                child.id, DbusMenu::entry_properties(child), child.children, next, filter)));
        }
    }
    // The element type "v" is given explicitly, so an entry with no children, or one cut off by
    // the depth, still sends a correctly typed empty array.
    return DbusValue::structure({DbusValue::int32(id),
                                 property_dict_filtered(std::move(properties), filter),
                                 DbusValue::array("v", std::move(child_layouts))});
}

// Lenient reading of an "as" argument: a missing argument or one that is not an array gives an
// empty list, and elements of another type are skipped. Callers therefore cannot tell a malformed
// list from an empty one.
std::vector<std::string> string_elements(const std::vector<DbusValue>& body, std::size_t index) {
    std::vector<std::string> out;
    if (index >= body.size()) return out;
    const auto* array = body[index].as_array();
    if (!array) return out;
    for (const DbusValue& item : *array) {
        if (const auto* s = item.get_if<DbusValue::String>()) out.push_back(s->text);
    }
    return out;
}

// The same lenient reading for an "ai" argument.
std::vector<std::int32_t> int_elements(const std::vector<DbusValue>& body, std::size_t index) {
    std::vector<std::int32_t> out;
    if (index >= body.size()) return out;
    const auto* array = body[index].as_array();
    if (!array) return out;
    for (const DbusValue& item : *array) {
        if (const auto* n = item.get_if<DbusValue::Int32>()) out.push_back(n->value);
    }
    return out;
}

// The entries of a GetGroupProperties reply, measured as they are added.
// Ids may repeat and each repeat is answered again, so a request of a few
// kilobytes can ask for gigabytes of values; once the entries would pass
// what an array may carry, the reply could never be sent, and building it
// stops there.
class GroupReply {
public:
    // Keeps a reference, so the filter must outlive this object; menu_method declares the filter
    // first for that reason.
    explicit GroupReply(const PropertyFilter& filter) : filter_(filter) {}

    // False once the reply's array would be longer than an array may be.
    bool add(std::int32_t id, PropertyList properties) {
        // The entry is built and measured alone, and joins the reply only if the total still fits.
        std::vector<DbusValue> one;
        group_properties({{id, std::move(properties)}}, filter_, one);
        // Each entry starts on a multiple of 8, as the array lays them out.
        WireWriter writer;
        (void)write_value(writer, one.front(), 1);
        // Rounds the running length up to the next multiple of 8 before adding the entry. With 13
        // bytes so far and an entry of 20: (13 + 7) / 8 * 8 = 16, then 16 + 20 = 36. The first
        // entry starts at 0 and gets no padding.
        length_ = (length_ + 7) / 8 * 8 + writer.size();
        // The refused entry is already counted in length_ but not stored, so after false the
        // object is no use for a reply and the caller gives up.
        if (length_ > kMaxArrayLength) return false;
        entries_.push_back(std::move(one.front()));
        return true;
    }
    // Callable only on an rvalue, since it empties the object: the entries are moved out, not
    // copied.
    std::vector<DbusValue> take() && { return std::move(entries_); }

private:
    const PropertyFilter& filter_;
    std::vector<DbusValue> entries_;
    std::size_t length_ = 0;
};

// Shared by the methods that take a single id, so an unknown id reads the same from each.
DbusError no_entry(std::int32_t id) { return detail::invalid_args(fmt::format("no menu entry {}", id)); }

enum class EventOutcome { Handled, UnknownId };

// Used by both Event and EventGroup, which differ only in how they report UnknownId. Handled means
// the id exists, not that anything was delivered: a "clicked" on a disabled entry or a separator,
// or any other event id, is accepted and dropped.
EventOutcome handle_event(const StatusItemShared& item, std::int32_t id, std::string_view event_id) {
    if (id == 0) return EventOutcome::Handled;
    // Three results in one value: empty for an unknown id, false for an entry that takes no
    // clicks, true for one that does. Only this flag leaves the callback, not the entry pointer.
    const std::optional<bool> clickable = item.with_state([&](const StatusItemState& state) {
        const DbusMenuItem* entry = find_entry(state.menu_items, id);
        if (!entry) return std::optional<bool>();
        return std::optional<bool>(entry->enabled && !entry->separator);
    });
    if (!clickable) return EventOutcome::UnknownId;
    // Delivered after with_state has returned, so the application's reaction does not run inside
    // the state access.
    if (*clickable && event_id == "clicked") item.deliver(TrayEvent{TrayEvent::MenuItem{id}});
    return EventOutcome::Handled;
}

std::string build_introspection_xml() {
    std::string xml = " <interface name=\"com.canonical.dbusmenu\">\n";
    xml += "  <property name=\"Version\" type=\"u\" access=\"read\"/>\n";
    xml += "  <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n";
    xml += "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n";
    xml += "  <property name=\"IconThemePath\" type=\"as\" access=\"read\"/>\n";
    struct Arg {
        std::string_view type, name, direction;
    };
    // Writes one method or signal element. Signal arguments pass an empty direction, and the
    // attribute is then left out.
    const auto element = [&xml](std::string_view kind, std::string_view name,
                                std::initializer_list<Arg> args) {
        xml += fmt::format("  <{} name=\"{}\">", kind, name);
        for (const Arg& arg : args) {
            if (arg.direction.empty()) {
                xml += fmt::format("<arg type=\"{}\" name=\"{}\"/>", arg.type, arg.name);
            } else {
                xml += fmt::format("<arg type=\"{}\" name=\"{}\" direction=\"{}\"/>", arg.type,
                                   arg.name, arg.direction);
            }
        }
        xml += fmt::format("</{}>\n", kind);
    };
    element("method", "GetLayout",
            {{"i", "parentId", "in"}, {"i", "recursionDepth", "in"}, {"as", "propertyNames", "in"},
             {"u", "revision", "out"}, {"(ia{sv}av)", "layout", "out"}});
    element("method", "GetGroupProperties",
            {{"ai", "ids", "in"}, {"as", "propertyNames", "in"},
             {"a(ia{sv})", "properties", "out"}});
    element("method", "GetProperty",
            {{"i", "id", "in"}, {"s", "name", "in"}, {"v", "value", "out"}});
    element("method", "Event",
            {{"i", "id", "in"}, {"s", "eventId", "in"}, {"v", "data", "in"},
             {"u", "timestamp", "in"}});
    element("method", "EventGroup", {{"a(isvu)", "events", "in"}, {"ai", "idErrors", "out"}});
    element("method", "AboutToShow", {{"i", "id", "in"}, {"b", "needUpdate", "out"}});
    element("method", "AboutToShowGroup",
            {{"ai", "ids", "in"}, {"ai", "updatesNeeded", "out"}, {"ai", "idErrors", "out"}});
    element("signal", "ItemsPropertiesUpdated",
            {{"a(ia{sv})", "updatedProps", ""}, {"a(ias)", "removedProps", ""}});
    element("signal", "LayoutUpdated", {{"u", "revision", ""}, {"i", "parent", ""}});
    element("signal", "ItemActivationRequested", {{"i", "id", ""}, {"u", "timestamp", ""}});
    xml += " </interface>\n";
    // The Properties interface is declared next to the menu's own because handle_call answers both
    // on this object.
    xml += detail::kPropertiesXml;
    return xml;
}

// Properties of the menu object as a whole, not of an entry. Their names and types must match the
// property lines in build_introspection_xml. Passed to answer_properties as a function, so the
// list is built only for a call that reads it.
PropertyList menu_object_properties() {
    PropertyList list;
    list.emplace_back("Version", DbusValue::uint32(3));
    list.emplace_back("TextDirection", DbusValue::string("ltr"));
    list.emplace_back("Status", DbusValue::string("normal"));
    list.emplace_back("IconThemePath", DbusValue::array("s", {}));
    return list;
}

HandlerReply menu_method(const StatusItemShared& item, const IncomingCall& call) {
    const auto& body = call.body;
    // Null when the argument is missing or is not an int32, so one test covers both cases.
    const auto int_arg = [&body](std::size_t i) {
        return i < body.size() ? body[i].get_if<DbusValue::Int32>() : nullptr;
    };
    if (call.member == "GetLayout") {
        if (body.size() != 3 || !int_arg(0) || !int_arg(1)) {
            return Err(detail::invalid_args("expected (iias)"));
        }
        const std::int32_t parent = int_arg(0)->value;
        const std::int32_t depth = int_arg(1)->value;
        const PropertyFilter filter(string_elements(body, 2));
        // The revision and the tree are read in one with_state call, so the number belongs to
        // exactly the layout sent with it. The return type is spelled out because the branches
        // return an error or a vector.
        return item.with_state([&](const StatusItemState& state) -> HandlerReply {
            DbusValue tree;
            if (parent == 0) {
                tree = layout(0, root_properties(), state.menu_items, depth, filter);
            } else {
                const DbusMenuItem* entry = find_entry(state.menu_items, parent);
                if (!entry) return Err(no_entry(parent));
                tree = layout(entry->id, DbusMenu::entry_properties(*entry), entry->children, depth,
                              filter);
            }
            return std::vector<DbusValue>{DbusValue::uint32(state.menu_revision), std::move(tree)};
        });
    }
    if (call.member == "GetGroupProperties") {
        const std::vector<std::int32_t> ids = int_elements(body, 0);
        const PropertyFilter filter(string_elements(body, 1));
        GroupReply reply(filter);
        const bool fits = item.with_state([&](const StatusItemState& state) {
            // An empty id list asks for every entry, in pre-order and without the root. A missing
            // or non-array argument also comes out empty and is answered this way.
            if (ids.empty()) {
                std::vector<const DbusMenuItem*> all;
                collect_pre_order(state.menu_items, all);
                for (const DbusMenuItem* entry : all) {
                    if (!reply.add(entry->id, DbusMenu::entry_properties(*entry))) return false;
                }
                return true;
            }
            for (std::int32_t id : ids) {
                if (id == 0) {
                    if (!reply.add(0, root_properties())) return false;
                } else if (const DbusMenuItem* entry = find_entry(state.menu_items, id)) {
                    if (!reply.add(id, DbusMenu::entry_properties(*entry))) return false;
                }
            }
            return true;
        });
        // The caller gets an error reply instead of a shortened list, which it could not tell from
        // a complete one.
        if (!fits) {
            return Err(DbusError::remote(
                "org.freedesktop.DBus.Error.Failed",
                "reply could not be sent: " +
                    DbusError::protocol("array longer than 64 MiB").to_string()));
        }
        return std::vector<DbusValue>{DbusValue::array("(ia{sv})", std::move(reply).take())};
    }
    if (call.member == "GetProperty") {
        const auto* name = body.size() == 2 ? body[1].get_if<DbusValue::String>() : nullptr;
        if (body.size() != 2 || !int_arg(0) || !name) {
            return Err(detail::invalid_args("expected (is)"));
        }
        const std::int32_t id = int_arg(0)->value;
        // The list is built inside the callback and owned by the result, so the search by name
        // below no longer touches the state. An empty optional means the id is unknown, which gets
        // a different error from a property the entry does not have, such as "label" on a
        // separator.
        auto properties = item.with_state([&](const StatusItemState& state) {
            if (id == 0) return std::optional<PropertyList>(root_properties());
            const DbusMenuItem* entry = find_entry(state.menu_items, id);
            if (!entry) return std::optional<PropertyList>();
            return std::optional<PropertyList>(DbusMenu::entry_properties(*entry));
        });
        if (!properties) return Err(no_entry(id));
        auto value = find_property(std::move(*properties), name->text);
        if (!value) return Err(DbusError::unknown_property(name->text));
        return std::vector<DbusValue>{DbusValue::variant(std::move(*value))};
    }
    if (call.member == "Event") {
        const auto* event_id = body.size() >= 2 ? body[1].get_if<DbusValue::String>() : nullptr;
        // Only the id and the event name are read. The data and timestamp arguments are neither
        // checked nor used.
        if (body.size() < 2 || !int_arg(0) || !event_id) {
            return Err(detail::invalid_args("expected (isvu)"));
        }
        const std::int32_t id = int_arg(0)->value;
        if (handle_event(item, id, event_id->text) == EventOutcome::UnknownId) {
            return Err(no_entry(id));
        }
        return std::vector<DbusValue>{};
    }
    if (call.member == "EventGroup") {
        std::vector<DbusValue> id_errors;
        const auto* events = body.empty() ? nullptr : body[0].as_array();
        if (events) {
            for (const DbusValue& element : *events) {
                const auto* fields = element.as_struct();
                // A malformed element is skipped without a report, and the events after it are
                // still handled.
                if (!fields || fields->size() < 2) continue;
                const auto* id = (*fields)[0].get_if<DbusValue::Int32>();
                const auto* event_id = (*fields)[1].get_if<DbusValue::String>();
                if (!id || !event_id) continue;
                // Each event does its own lookup, in the order sent. An unknown id is listed in
                // the reply once per event naming it and does not stop the rest.
                if (handle_event(item, id->value, event_id->text) == EventOutcome::UnknownId) {
                    id_errors.push_back(DbusValue::int32(id->value));
                }
            }
        }
        return std::vector<DbusValue>{DbusValue::array("i", std::move(id_errors))};
    }
    // No refresh is ever asked for, whatever the id: GetLayout reads the entries from the shared
    // state at the time of the call, so nothing has to be prepared before the menu opens.
    if (call.member == "AboutToShow") return std::vector<DbusValue>{DbusValue::boolean(false)};
    if (call.member == "AboutToShowGroup") {
        const std::vector<std::int32_t> ids = int_elements(body, 0);
        // Packed, 4 bytes an id as the request carries them: a request of
        // millions of unknown ids would otherwise be answered with a value
        // of its own for each, ten times the request.
        std::vector<std::uint8_t> id_errors;
        item.with_state([&](const StatusItemState& state) {
            for (std::int32_t id : ids) {
                if (id != 0 && !find_entry(state.menu_items, id)) {
                    const std::size_t at = id_errors.size();
                    id_errors.resize(at + sizeof id);
                    // Copied in the machine's byte order, as ArrayAccess::packed expects. For ids
                    // 0, 7 and 99 where only 7 exists, the buffer ends up with the 4 bytes of 99.
                    std::memcpy(id_errors.data() + at, &id, sizeof id);
                }
            }
        });
        return std::vector<DbusValue>{
            DbusValue::array("i", {}),
            DbusValue(detail::ArrayAccess::packed('i', std::move(id_errors)))};
    }
    return Err(DbusError::unknown_method(call));
}

}  // namespace

// Only properties that apply to the entry are listed, so GetProperty answers the others as
// unknown. A checked entry "A_b" without children gives label "A__b", enabled, visible,
// toggle-type "checkmark" and toggle-state 1; a separator without children gives just type and
// visible.
PropertyList DbusMenu::entry_properties(const DbusMenuItem& entry) {
    PropertyList list;
    if (entry.separator) {
        list.emplace_back("type", DbusValue::string("separator"));
    } else {
        // served_text comes first because a label that is not valid UTF-8 would make the whole
        // reply unacceptable to the bus.
        list.emplace_back("label", DbusValue::string(escape_label(detail::served_text(entry.label))));
        list.emplace_back("enabled", DbusValue::boolean(entry.enabled));
    }
    list.emplace_back("visible", DbusValue::boolean(entry.visible));
    if (entry.toggle != MenuToggle::None && !entry.separator) {
        list.emplace_back("toggle-type", DbusValue::string("checkmark"));
        list.emplace_back("toggle-state", DbusValue::int32(entry.toggle == MenuToggle::Checked ? 1 : 0));
    }
    // Present even when a depth limit leaves the child array empty, so a client whose filter lets
    // it through can tell that there are children to ask for.
    if (!entry.children.empty()) list.emplace_back("children-display", DbusValue::string("submenu"));
    return list;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Initialization of a local static is thread-safe.
const std::string& DbusMenu::introspection_xml() {
    static const std::string xml = build_introspection_xml();
    return xml;
}

HandlerReply DbusMenu::handle_call(const StatusItemShared& item, const IncomingCall& call) {
    const auto introspect = [] {
        return std::vector<DbusValue>{
            DbusValue::string(introspection_document(introspection_xml(), {}))};
    };
    // D-Bus lets a call omit its interface. Introspect is then matched by name here, since
    // menu_method does not know it; any other name is tried as a menu method, so a bare "Get" ends
    // as an unknown method.
    if (!call.interface) {
        if (call.member == "Introspect") return introspect();
        return menu_method(item, call);
    }
    const std::string& interface = *call.interface;
    if (interface == detail::kIntrospectableInterface) {
        if (call.member == "Introspect") return introspect();
        return Err(DbusError::unknown_method(call));
    }
    if (interface == detail::kPropertiesInterface) {
        return detail::answer_properties(call, kDbusMenuInterface, menu_object_properties);
    }
    if (interface == kDbusMenuInterface) return menu_method(item, call);
    return Err(DbusError::unknown_method(call));
}

}  // namespace vesk_platform_linux
