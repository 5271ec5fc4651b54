#pragma once
// Pieces shared by the exported objects' handlers.

#include <string>
#include <string_view>

#include "vesk/platform_linux/dbus/connection.h"
#include "vesk/platform_linux/dbus/properties.h"
#include "vesk/process/utf8.h"

namespace vesk_platform_linux::detail {

inline constexpr std::string_view kPropertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr std::string_view kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";
inline constexpr std::string_view kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// A text the application gave (a title, a tooltip, a menu label, perhaps
// taken from a file name) as a reply may carry it: each broken UTF-8
// sequence and each NUL byte shows as U+FFFD. The bus takes neither, and
// one such text would leave the desktop reading nothing of the item.
inline std::string served_text(std::string_view text) {
    if (text.find('\0') == std::string_view::npos && vesk_process::is_valid_utf8(text)) {
        return std::string(text);
    }
    std::string out;
    for (char c : vesk_process::decode_utf8_lossy(text)) {
        if (c == '\0') {
            out += "\xEF\xBF\xBD";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

inline DbusError invalid_args(std::string message) {
    return DbusError::remote(std::string(kInvalidArgs), std::move(message));
}

// The Properties interface over a property list: GetAll, Get and the refused
// Set, for an object whose own interface is `interface`. `properties` builds
// the list only when it is needed.
template <typename BuildProperties>
HandlerReply answer_properties(const IncomingCall& call, std::string_view interface,
                               BuildProperties&& properties) {
    const auto string_arg = [&call](std::size_t index) -> const std::string* {
        if (index >= call.body.size()) return nullptr;
        const auto* s = call.body[index].get_if<DbusValue::String>();
        return s ? &s->text : nullptr;
    };
    const auto not_a_string = [](std::size_t index) {
        return invalid_args("argument " + std::to_string(index) + " must be a string");
    };
    if (call.member == "GetAll") {
        const std::string* name = string_arg(0);
        if (!name) return vesk_process::Err(not_a_string(0));
        if (name->empty() || *name == interface) {
            return std::vector<DbusValue>{property_dict(properties())};
        }
        return std::vector<DbusValue>{property_dict({})};
    }
    if (call.member == "Get") {
        const std::string* name = string_arg(0);
        if (!name) return vesk_process::Err(not_a_string(0));
        const std::string* property = string_arg(1);
        if (!property) return vesk_process::Err(not_a_string(1));
        if (!name->empty() && *name != interface) {
            return vesk_process::Err(DbusError::unknown_property(*property));
        }
        auto value = find_property(properties(), *property);
        if (!value) return vesk_process::Err(DbusError::unknown_property(*property));
        return std::vector<DbusValue>{DbusValue::variant(std::move(*value))};
    }
    if (call.member == "Set") {
        return vesk_process::Err(DbusError::remote("org.freedesktop.DBus.Error.PropertyReadOnly",
                                                   "properties are read-only"));
    }
    return vesk_process::Err(DbusError::unknown_method(call));
}

// The Properties interface as every object here declares it.
inline constexpr std::string_view kPropertiesXml =
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"v\" direction=\"out\"/></method>\n"
    "  <method name=\"GetAll\"><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"a{sv}\" direction=\"out\"/></method>\n"
    " </interface>\n";

}  // namespace vesk_platform_linux::detail
