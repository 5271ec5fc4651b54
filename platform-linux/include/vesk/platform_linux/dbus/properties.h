#pragma once
// Property dictionaries and introspection documents: the D-Bus shapes of the
// standard Properties and Introspectable interfaces.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/platform_linux/dbus/value.h"

namespace vesk_platform_linux {

// An ordered list of (property name, value) pairs.
using PropertyList = std::vector<std::pair<std::string, DbusValue>>;

// The "{sv}" array of every pair, in order.
DbusValue property_dict(PropertyList properties);
// The property names a request asks for, sorted once and looked up by
// halving: a peer may name hundreds of thousands, and every entry served is
// filtered by them. No names keeps every property.
class PropertyFilter {
public:
    explicit PropertyFilter(std::vector<std::string> names);
    bool keeps(std::string_view name) const;

private:
    std::vector<std::string> names_;
};

// The "{sv}" array of the pairs named in the filter, in the list's order; an
// empty filter keeps every pair.
DbusValue property_dict_filtered(PropertyList properties, const std::vector<std::string>& filter);
DbusValue property_dict_filtered(PropertyList properties, const PropertyFilter& filter);
// The value of the first pair with the name.
std::optional<DbusValue> find_property(PropertyList properties, std::string_view name);
// Appends one (Int32 id, filtered dictionary) struct per element, so that the
// output marshals as "a(ia{sv})".
void group_properties(std::vector<std::pair<std::int32_t, PropertyList>> items,
                      const std::vector<std::string>& filter, std::vector<DbusValue>& out);
void group_properties(std::vector<std::pair<std::int32_t, PropertyList>> items,
                      const PropertyFilter& filter, std::vector<DbusValue>& out);

// The introspection XML of one object: the standard head (DOCTYPE, <node>,
// the Peer and Introspectable interfaces), the object's own interface text
// (already indented, ending in a newline), one <node name="..."/> per child,
// and "</node>".
std::string introspection_document(std::string_view object_xml,
                                   const std::vector<std::string>& child_names);

}  // namespace vesk_platform_linux
