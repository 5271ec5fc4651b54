#pragma once
// DbusError: the one error of every fallible operation of the D-Bus layer.
// Its display texts are exact; callers show them with to_string().

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace vesk_platform_linux {

struct IncomingCall;

class DbusError {
public:
    enum class Kind : std::uint8_t {
        NoSessionBus,
        Socket,
        Authentication,
        Protocol,
        Closed,
        TimedOut,
        ReaderThreadCall,
        Remote,
    };

    static DbusError no_session_bus(std::string text);
    // An operating-system error, shown with the system's own text.
    static DbusError socket(std::error_code os_error);
    // An I/O failure found by this client itself ("message too long").
    static DbusError socket(std::error_code os_error, std::string text);
    static DbusError authentication(std::string text);
    static DbusError protocol(std::string text);
    static DbusError closed();
    static DbusError timed_out();
    static DbusError reader_thread_call();
    static DbusError remote(std::string name, std::string message);

    // The error a handler returns for a member it does not have:
    // UnknownMethod, "no method {interface}.{member} on {path}" ("*" for a
    // call without an interface). Each name the caller sent is cut to its
    // first 64 bytes and "…", here and in every error text sent back.
    static DbusError unknown_method(const IncomingCall& call);
    // UnknownProperty, "no property {name}" (the name cut likewise).
    static DbusError unknown_property(std::string_view name);

    Kind kind() const { return kind_; }
    // The payload text: the NoSessionBus, Authentication or Protocol text,
    // the Socket error's text, or the Remote message.
    const std::string& text() const { return text_; }
    // The Remote error name; empty for the other kinds.
    const std::string& name() const { return name_; }
    // The Socket error's operating-system code (none for the others).
    std::error_code os_error() const { return os_error_; }

    std::string to_string() const;

    friend bool operator==(const DbusError&, const DbusError&) = default;

private:
    DbusError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
    std::string name_;
    std::error_code os_error_;
};

}  // namespace vesk_platform_linux

template <>
struct fmt::formatter<vesk_platform_linux::DbusError> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(const vesk_platform_linux::DbusError& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
