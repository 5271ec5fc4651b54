/*
 * Builds the property dictionaries and introspection XML that D-Bus objects send. A PropertyList
 * becomes an a{sv} array, either whole or reduced by a PropertyFilter, and group_properties pairs
 * such dictionaries with integer ids. The lists are taken by value and their contents moved into
 * the result, so a caller that no longer needs a list should move it in.
 */
#include "vesk/platform_linux/dbus/properties.h"

#include <algorithm>

namespace vesk_platform_linux {

namespace {

// The fixed head of every introspection document this program serves.
constexpr std::string_view kIntrospectionHead =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "  <method name=\"Ping\"/>\n"
    "  <method name=\"GetMachineId\"><arg type=\"s\" name=\"machine_uuid\" direction=\"out\"/></method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg type=\"s\" name=\"xml_data\" direction=\"out\"/></method>\n"
    " </interface>\n";

DbusValue entry(std::string name, DbusValue value) {
    return DbusValue::dict_entry(DbusValue::string(std::move(name)),
                                 DbusValue::variant(std::move(value)));
}

}  // namespace

DbusValue property_dict(PropertyList properties) {
    std::vector<DbusValue> items;
    items.reserve(properties.size());
    for (auto& [name, value] : properties) items.push_back(entry(std::move(name), std::move(value)));
    // The element type is stated outright, so an empty list still has the type a{sv}.
    return DbusValue::array("{sv}", std::move(items));
}

PropertyFilter::PropertyFilter(std::vector<std::string> names) : names_(std::move(names)) {
    // binary_search in keeps depends on this order, so names_ must stay sorted after construction.
    std::sort(names_.begin(), names_.end());
    names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

bool PropertyFilter::keeps(std::string_view name) const {
    // An empty filter keeps every property; it does not mean none.
    return names_.empty() ||
           std::binary_search(names_.begin(), names_.end(), name,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

DbusValue property_dict_filtered(PropertyList properties, const std::vector<std::string>& filter) {
    // Builds a filter for this one list. To filter several lists by the same names, build it once
    // and use the other overload.
    return property_dict_filtered(std::move(properties), PropertyFilter(filter));
}

DbusValue property_dict_filtered(PropertyList properties, const PropertyFilter& filter) {
    std::vector<DbusValue> items;
    items.reserve(properties.size());
    for (auto& [name, value] : properties) {
        if (!filter.keeps(name)) continue;
        items.push_back(entry(std::move(name), std::move(value)));
    }
    return DbusValue::array("{sv}", std::move(items));
}

std::optional<DbusValue> find_property(PropertyList properties, std::string_view name) {
    for (auto& [key, value] : properties) {
        // With duplicate keys the first wins. The value is moved out of the function's own copy of
        // the list.
        if (key == name) return std::move(value);
    }
    return std::nullopt;
}

void group_properties(std::vector<std::pair<std::int32_t, PropertyList>> items,
                      const std::vector<std::string>& filter, std::vector<DbusValue>& out) {
    // One filter serves all items, so the names are sorted once rather than per item.
    group_properties(std::move(items), PropertyFilter(filter), out);
}

void group_properties(std::vector<std::pair<std::int32_t, PropertyList>> items,
                      const PropertyFilter& filter, std::vector<DbusValue>& out) {
    for (auto& [id, properties] : items) {
        // Appends and leaves earlier contents of out in place. An item whose properties are all
        // filtered out still appears, with an empty dictionary.
        out.push_back(DbusValue::structure(
            {DbusValue::int32(id), property_dict_filtered(std::move(properties), filter)}));
    }
}

// object_xml lands inside the root node, after the two standard interfaces, and so should not
// declare them again. Neither it nor the child names are escaped; names from child_nodes fit,
// being elements of valid object paths.
std::string introspection_document(std::string_view object_xml,
                                   const std::vector<std::string>& child_names) {
    std::string out(kIntrospectionHead);
    out += object_xml;
    for (const std::string& child : child_names) {
        out += " <node name=\"";
        out += child;
        out += "\"/>\n";
    }
    out += "</node>\n";
    return out;
}

}  // namespace vesk_platform_linux
