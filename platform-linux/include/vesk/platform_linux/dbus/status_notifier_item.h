#pragma once
// The StatusNotifierItem object at "/StatusNotifierItem": interface
// "org.kde.StatusNotifierItem" with Properties and Introspectable.

#include "vesk/platform_linux/dbus/connection.h"
#include "vesk/platform_linux/dbus/properties.h"
#include "vesk/platform_linux/dbus/status_item_state.h"

namespace vesk_platform_linux {

inline constexpr std::string_view kStatusNotifierItemPath = "/StatusNotifierItem";
inline constexpr std::string_view kStatusNotifierItemInterface = "org.kde.StatusNotifierItem";

struct StatusNotifierItem {
    // The object handler: property reads, the item methods (which become
    // TrayEvents) and introspection.
    static HandlerReply handle_call(const StatusItemShared& item, const IncomingCall& call);
    // The sixteen properties in GetAll order.
    static PropertyList properties(const StatusItemState& state);
    static const std::string& introspection_xml();
};

}  // namespace vesk_platform_linux
