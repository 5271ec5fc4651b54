/*
 * Answers the D-Bus calls made to a tray item's object. handle_call() is the way in: it picks a
 * path by the interface named in the call, then serves introspection XML, property values or an
 * item method. Properties are built from a snapshot of the shared state, while item methods turn
 * their arguments into a TrayEvent and pass it to deliver(). The property table in
 * build_introspection_xml() and the list in properties() describe the same names and types, so a
 * change to one needs the same change in the other.
 */
#include "vesk/platform_linux/dbus/status_notifier_item.h"

#include <fmt/format.h>

#include "detail/object_replies.h"
#include "vesk/platform_linux/dbus/wire.h"

namespace vesk_platform_linux {

using vesk_process::Err;

namespace {

// The switch has no default, which lets a compiler warn about an enumerator added later without a
// name. The return after it serves a value outside the enumeration.
std::string_view category_name(ItemCategory category) {
    switch (category) {
    case ItemCategory::ApplicationStatus: return "ApplicationStatus";
    case ItemCategory::Communications: return "Communications";
    case ItemCategory::SystemServices: return "SystemServices";
    case ItemCategory::Hardware: return "Hardware";
    }
    return "ApplicationStatus";
}

std::string_view status_name(ItemStatus status) {
    switch (status) {
    case ItemStatus::Active: return "Active";
    case ItemStatus::Passive: return "Passive";
    case ItemStatus::NeedsAttention: return "NeedsAttention";
    }
    return "Active";
}

// a(iiay): each pixmap as width, height and its pixels as ARGB bytes in
// network order. A pixmap whose size disagrees with its pixels is left out,
// and so is one that would take the array's items past `budget` bytes: a
// reply too long to send would leave every property unread.
DbusValue pixmap_array(const std::vector<IconPixmap>& pixmaps, std::size_t budget) {
    std::vector<DbusValue> items;
    std::uint64_t length = 0;
    for (const IconPixmap& pixmap : pixmaps) {
        // This has to come before the product test: -2 by -2 gives 4 and would agree with four
        // pixels.
        if (pixmap.width < 0 || pixmap.height < 0) continue;
        // One side is widened to 64 bits before multiplying, so two large 32-bit sizes cannot
        // overflow. A 0 by 0 pixmap without pixels agrees and is kept.
        if (std::int64_t{pixmap.width} * pixmap.height !=
            static_cast<std::int64_t>(pixmap.pixels.size())) {
            continue;
        }
        // Each item starts on a multiple of 8: width, height, the byte
        // count, then the bytes.
        const std::uint64_t end = (length + 7) / 8 * 8 + 12 + std::uint64_t{pixmap.pixels.size()} * 4;
        // The length is left as it was, so a smaller pixmap later in the list may still fit.
        if (end > budget) continue;
        length = end;
        std::vector<std::uint8_t> bytes;
        bytes.reserve(pixmap.pixels.size() * 4);
        for (std::uint32_t pixel : pixmap.pixels) {
            // Shifting from the top byte down gives the same order on any machine: 0x80112233
            // becomes 80 11 22 33.
            bytes.push_back(static_cast<std::uint8_t>(pixel >> 24));
            bytes.push_back(static_cast<std::uint8_t>(pixel >> 16));
            bytes.push_back(static_cast<std::uint8_t>(pixel >> 8));
            bytes.push_back(static_cast<std::uint8_t>(pixel));
        }
        items.push_back(DbusValue::structure({DbusValue::int32(pixmap.width),
                                              DbusValue::int32(pixmap.height),
                                              DbusValue::byte_array(std::move(bytes))}));
    }
    return DbusValue::array("(iiay)", std::move(items));
}

// The array carries its element signature even without items, so the property keeps its type
// a(iiay).
DbusValue empty_pixmaps() { return DbusValue::array("(iiay)", {}); }

// Builds the text from tables, so that a member is added by adding a row. The XML only describes
// the object; the calls themselves are answered by item_method() and properties().
std::string build_introspection_xml() {
    std::string xml = " <interface name=\"org.kde.StatusNotifierItem\">\n";
    static constexpr std::pair<std::string_view, std::string_view> kProperties[] = {
        {"Category", "s"},          {"Id", "s"},
        {"Title", "s"},             {"Status", "s"},
        {"WindowId", "i"},          {"IconName", "s"},
        {"IconThemePath", "s"},     {"IconPixmap", "a(iiay)"},
        {"OverlayIconName", "s"},   {"OverlayIconPixmap", "a(iiay)"},
        {"AttentionIconName", "s"}, {"AttentionIconPixmap", "a(iiay)"},
        {"AttentionMovieName", "s"}, {"ToolTip", "(sa(iiay)ss)"},
        {"ItemIsMenu", "b"},        {"Menu", "o"},
    };
    for (const auto& [name, type] : kProperties) {
        xml += fmt::format("  <property name=\"{}\" type=\"{}\" access=\"read\"/>\n", name, type);
    }
    for (std::string_view method : {"ContextMenu", "Activate", "SecondaryActivate"}) {
        xml += fmt::format(
            "  <method name=\"{}\"><arg type=\"i\" name=\"x\" direction=\"in\"/>"
            "<arg type=\"i\" name=\"y\" direction=\"in\"/></method>\n",
            method);
    }
    xml += "  <method name=\"Scroll\"><arg type=\"i\" name=\"delta\" direction=\"in\"/>"
           "<arg type=\"s\" name=\"orientation\" direction=\"in\"/></method>\n";
    for (std::string_view signal :
         {"NewTitle", "NewIcon", "NewAttentionIcon", "NewOverlayIcon", "NewToolTip"}) {
        xml += fmt::format("  <signal name=\"{}\"/>\n", signal);
    }
    xml += "  <signal name=\"NewStatus\"><arg type=\"s\" name=\"status\"/></signal>\n";
    xml += " </interface>\n";
    xml += detail::kPropertiesXml;
    return xml;
}

// Folds only 'A' to 'Z', independent of the locale; other bytes must be identical.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Arguments are checked for count and type before an event is delivered, so a malformed call gets
// an error and the callback hears nothing. An accepted call is answered with an empty body.
HandlerReply item_method(const StatusItemShared& item, const IncomingCall& call) {
    const auto& body = call.body;
    // Gives null when the argument is not an int32. It indexes the body without a bounds check, so
    // callers test body.size() first and rely on || stopping there.
    const auto int_arg = [&body](std::size_t i) { return body[i].get_if<DbusValue::Int32>(); };
    if (call.member == "Activate" || call.member == "SecondaryActivate" ||
        call.member == "ContextMenu") {
        if (body.size() != 2 || !int_arg(0) || !int_arg(1)) {
            return Err(detail::invalid_args("expected (ii)"));
        }
        const std::int32_t x = int_arg(0)->value;
        const std::int32_t y = int_arg(1)->value;
        if (call.member == "Activate") {
            item.deliver(TrayEvent{TrayEvent::Activate{x, y}});
        } else if (call.member == "SecondaryActivate") {
            item.deliver(TrayEvent{TrayEvent::SecondaryActivate{x, y}});
        } else {
            item.deliver(TrayEvent{TrayEvent::ContextMenu{x, y}});
        }
        return std::vector<DbusValue>{};
    }
    if (call.member == "Scroll") {
        const auto* orientation = body.size() == 2 ? body[1].get_if<DbusValue::String>() : nullptr;
        if (body.size() != 2 || !int_arg(0) || !orientation) {
            return Err(detail::invalid_args("expected (is)"));
        }
        // "horizontal" in any letter case sets the flag; any other text, "vertical" included,
        // leaves it false.
        item.deliver(TrayEvent{TrayEvent::Scroll{
            int_arg(0)->value, equals_ignoring_ascii_case(orientation->text, "horizontal")}});
        return std::vector<DbusValue>{};
    }
    // Accepted with an empty reply and without an event; its arguments are not looked at.
    if (call.member == "ProvideXdgActivationToken") return std::vector<DbusValue>{};
    return Err(DbusError::unknown_method(call));
}

}  // namespace

// Built on the first call and then shared. The initialization of a local static is thread-safe,
// and the returned reference stays valid until the program ends.
const std::string& StatusNotifierItem::introspection_xml() {
    static const std::string xml = build_introspection_xml();
    return xml;
}

// Makes the full property list in two passes: first everything with an empty IconPixmap, then the
// real pixmaps, cut to the room that is left.
PropertyList StatusNotifierItem::properties(const StatusItemState& state) {
    // An item without a tooltip shows its title there instead.
    const std::string& tooltip_title = state.tooltip.empty() ? state.title : state.tooltip;
    PropertyList list;
    list.emplace_back("Category", DbusValue::string(std::string(category_name(state.category))));
    list.emplace_back("Id", DbusValue::string(detail::served_text(state.id)));
    list.emplace_back("Title", DbusValue::string(detail::served_text(state.title)));
    list.emplace_back("Status", DbusValue::string(std::string(status_name(state.status))));
    list.emplace_back("WindowId", DbusValue::int32(0));
    list.emplace_back("IconName", DbusValue::string(detail::served_text(state.icon_name)));
    list.emplace_back("IconThemePath", DbusValue::string(detail::served_text(state.icon_theme_path)));
    // The place is kept as an index because the list goes on growing, and a reference into it
    // could be left dangling.
    const std::size_t pixmaps_at = list.size();
    list.emplace_back("IconPixmap", empty_pixmaps());
    list.emplace_back("OverlayIconName", DbusValue::string(""));
    list.emplace_back("OverlayIconPixmap", empty_pixmaps());
    list.emplace_back("AttentionIconName", DbusValue::string(""));
    list.emplace_back("AttentionIconPixmap", empty_pixmaps());
    list.emplace_back("AttentionMovieName", DbusValue::string(""));
    list.emplace_back("ToolTip", DbusValue::structure({DbusValue::string(""), empty_pixmaps(),
                                                       DbusValue::string(detail::served_text(tooltip_title)),
                                                       DbusValue::string("")}));
    list.emplace_back("ItemIsMenu", DbusValue::boolean(state.item_is_menu));
    list.emplace_back("Menu", DbusValue::object_path("/MenuBar"));
    // The pixmaps get what the other properties leave of the dictionary's
    // length, less the padding their moving along may add.
    WireWriter rest;
    (void)write_value(rest, property_dict(list), 0);
    // Measured with the empty placeholder still in the list. Entries after the pixmaps start on
    // multiples of 8, so a longer array can shift them by up to 7 bytes of padding, which the 8
    // covers.
    const std::size_t used = rest.size() + 8;
    // The comparison guards the unsigned subtraction, which would otherwise wrap to a huge budget.
    // With a budget of 0 no pixmap fits and the property stays an empty array.
    list[pixmaps_at].second = pixmap_array(state.icon_pixmaps, used < kMaxArrayLength ? kMaxArrayLength - used : 0);
    return list;
}

// Only the interface decides the path. A known member under the wrong interface, such as Activate
// under the introspection one, is answered as an unknown method.
HandlerReply StatusNotifierItem::handle_call(const StatusItemShared& item, const IncomingCall& call) {
    const auto introspect = [] {
        return std::vector<DbusValue>{
            DbusValue::string(introspection_document(introspection_xml(), {}))};
    };
    // D-Bus lets a caller leave the interface out. Introspect is then tried first and any other
    // member is taken for an item method, so property calls are served only when they name their
    // interface.
    if (!call.interface) {
        if (call.member == "Introspect") return introspect();
        return item_method(item, call);
    }
    const std::string& interface = *call.interface;
    if (interface == detail::kIntrospectableInterface) {
        if (call.member == "Introspect") return introspect();
        return Err(DbusError::unknown_method(call));
    }
    if (interface == detail::kPropertiesInterface) {
        // One consistent copy for the whole answer.
        const StatusItemState state = item.snapshot();
        return detail::answer_properties(call, kStatusNotifierItemInterface,
                                         [&state] { return properties(state); });
    }
    if (interface == kStatusNotifierItemInterface) return item_method(item, call);
    return Err(DbusError::unknown_method(call));
}

}  // namespace vesk_platform_linux
