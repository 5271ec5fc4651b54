/*
 * Builds the D-Bus layer's error values and turns them into text. Each factory sets a kind and,
 * where there is more to say, a text; socket errors also keep the system's error code, and remote
 * ones the D-Bus error name. to_string joins these parts by kind, while code that must react to an
 * error looks at the kind and name instead.
 */
#include "vesk/platform_linux/dbus/error.h"

#include "detail/text.h"
#include "vesk/platform_linux/dbus/connection.h"

namespace vesk_platform_linux {

DbusError DbusError::no_session_bus(std::string text) {
    return DbusError(Kind::NoSessionBus, std::move(text));
}

DbusError DbusError::socket(std::error_code os_error) {
    DbusError e(Kind::Socket, os_error.message());
    e.os_error_ = os_error;
    return e;
}

DbusError DbusError::socket(std::error_code os_error, std::string text) {
    DbusError e(Kind::Socket, std::move(text));
    e.os_error_ = os_error;
    return e;
}

DbusError DbusError::authentication(std::string text) {
    return DbusError(Kind::Authentication, std::move(text));
}

DbusError DbusError::protocol(std::string text) { return DbusError(Kind::Protocol, std::move(text)); }
DbusError DbusError::closed() { return DbusError(Kind::Closed, {}); }
DbusError DbusError::timed_out() { return DbusError(Kind::TimedOut, {}); }
DbusError DbusError::reader_thread_call() { return DbusError(Kind::ReaderThreadCall, {}); }

// The name is kept apart from the message because send_reply puts the two into different places of
// an error reply.
DbusError DbusError::remote(std::string name, std::string message) {
    DbusError e(Kind::Remote, std::move(message));
    e.name_ = std::move(name);
    return e;
}

// Handlers return this for calls they do not know, and dispatch_call looks for exactly this name
// before it generates an introspection document. A call without an interface shows as *, as in "no
// method *.Foo on /a".
DbusError DbusError::unknown_method(const IncomingCall& call) {
    return remote("org.freedesktop.DBus.Error.UnknownMethod",
                  fmt::format("no method {}.{} on {}", detail::text_prefix(call.interface.value_or("*")),
                              detail::text_prefix(call.member), detail::text_prefix(call.path)));
}

DbusError DbusError::unknown_property(std::string_view name) {
    return remote("org.freedesktop.DBus.Error.UnknownProperty", fmt::format("no property {}", detail::text_prefix(name)));
}

std::string DbusError::to_string() const {
    switch (kind_) {
    case Kind::NoSessionBus: return fmt::format("no session bus: {}", text_);
    case Kind::Socket: return fmt::format("D-Bus socket error: {}", text_);
    case Kind::Authentication: return fmt::format("D-Bus authentication failed: {}", text_);
    case Kind::Protocol: return fmt::format("D-Bus protocol error: {}", text_);
    case Kind::Closed: return "D-Bus connection closed";
    case Kind::TimedOut: return "D-Bus call timed out";
    case Kind::ReaderThreadCall:
        return "blocking D-Bus call made from the connection's reader thread";
    case Kind::Remote:
        // The message may be empty, and then the name stands alone without a dangling colon.
        return text_.empty() ? name_ : fmt::format("{}: {}", name_, text_);
    }
    // Reached only if kind_ holds a value outside the cases above.
    return {};
}

}  // namespace vesk_platform_linux
