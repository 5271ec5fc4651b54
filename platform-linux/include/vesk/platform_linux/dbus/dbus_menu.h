#pragma once
// The dbusmenu object at "/MenuBar": interface "com.canonical.dbusmenu",
// version 3, serving the menu of a StatusItemShared.

#include "vesk/platform_linux/dbus/connection.h"
#include "vesk/platform_linux/dbus/properties.h"
#include "vesk/platform_linux/dbus/status_item_state.h"

namespace vesk_platform_linux {

inline constexpr std::string_view kDbusMenuPath = "/MenuBar";
inline constexpr std::string_view kDbusMenuInterface = "com.canonical.dbusmenu";

struct DbusMenu {
    static HandlerReply handle_call(const StatusItemShared& item, const IncomingCall& call);
    // An entry's served properties, in order ("type" or "label" ... ).
    static PropertyList entry_properties(const DbusMenuItem& entry);
    static const std::string& introspection_xml();
};

}  // namespace vesk_platform_linux
