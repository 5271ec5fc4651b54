#pragma once
// DbusConnection: one session-bus connection, shared by every thread that
// holds a handle. The connection lives until the last handle is dropped; its
// reader thread ("vesk-platform-linux") holds only a weak reference.
//
// The connection is also a small object server: exported objects answer
// method calls for their path, match handlers receive signals, and the
// connection answers Peer and introspection calls by itself.
//
// Threads: any thread may send, call and register. Handlers run on the reader
// thread, one message at a time, with no lock of the connection held; they
// may send (send, call_no_reply, emit_signal) but not make blocking calls,
// which are refused there. A slow handler delays every later message.
//
// connect_session_bus blocks for the whole handshake (each read at most 10 s),
// from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/platform_linux/dbus/error.h"
#include "vesk/platform_linux/dbus/message.h"
#include "vesk/platform_linux/dbus/value.h"
#include "vesk/process/result.h"

namespace vesk_platform_linux {

namespace detail {
struct ConnectionRecord;
}

class DbusConnection;

struct IncomingCall;

using HandlerReply = vesk_process::Result<std::vector<DbusValue>, DbusError>;
// Answers one call with the reply's body values or a DbusError::Remote whose
// name and message become the error reply. Called on the reader thread.
using ObjectHandler = std::shared_ptr<const std::function<HandlerReply(const IncomingCall&)>>;

// Which signals a match handler receives: every field present must be present
// in the signal and equal to it as text.
struct MatchRule {
    std::optional<std::string> sender_name;
    std::optional<std::string> path;
    std::optional<std::string> interface_name;
    std::optional<std::string> member_name;

    MatchRule& sender(std::string name) {
        sender_name = std::move(name);
        return *this;
    }
    MatchRule& interface(std::string name) {
        interface_name = std::move(name);
        return *this;
    }
    MatchRule& member(std::string name) {
        member_name = std::move(name);
        return *this;
    }
    bool matches(const DbusMessage& message) const;
};

using MatchCallback = std::shared_ptr<const std::function<void(const DbusConnection&, const DbusMessage&)>>;

struct MatchHandler {
    MatchRule rule;
    std::uint64_t id = 0;
    MatchCallback callback;
};

inline constexpr std::chrono::seconds kCallTimeout{2};
inline constexpr std::chrono::seconds kHandshakeTimeout{10};

class DbusConnection {
public:
    explicit DbusConnection(std::shared_ptr<detail::ConnectionRecord> record);

    // The unique bus name Hello returned (":1.42").
    const std::string& unique_name() const;
    bool is_closed() const;

    // Sends with the next serial and returns that serial.
    vesk_process::Result<std::uint32_t, DbusError> send(DbusMessage message) const;
    // Waits at most the timeout for the reply; refused on the reader thread.
    vesk_process::Result<std::vector<DbusValue>, DbusError> call_blocking(
        std::string_view destination, std::string_view path, std::string_view interface,
        std::string_view member, const std::vector<DbusValue>& body,
        std::chrono::nanoseconds timeout) const;
    // call_blocking with the 2-second timeout.
    vesk_process::Result<std::vector<DbusValue>, DbusError> call(
        std::string_view destination, std::string_view path, std::string_view interface,
        std::string_view member, const std::vector<DbusValue>& body) const;
    // Sends the call with NO_REPLY_EXPECTED; nothing waits.
    vesk_process::Status<DbusError> call_no_reply(std::string_view destination,
                                                  std::string_view path,
                                                  std::string_view interface,
                                                  std::string_view member,
                                                  const std::vector<DbusValue>& body) const;

    // Fails with Protocol "invalid object path {}" or "{} is already exported".
    vesk_process::Status<DbusError> export_object(std::string_view path, ObjectHandler handler) const;
    // A path that is not exported is ignored. A call already running in the
    // handler finishes.
    void unexport(std::string_view path) const;
    std::uint64_t add_match_handler(MatchRule rule, MatchCallback callback) const;
    void remove_match_handler(std::uint64_t id) const;

    // The exported children of a path (the next path element of every
    // exported path below it), sorted by bytes, without duplicates.
    std::vector<std::string> child_nodes(std::string_view path) const;

    // Test seam: sets the serial counter, to show how it wraps.
    void set_next_serial_for_testing(std::uint32_t serial) const;

    const std::shared_ptr<detail::ConnectionRecord>& record() const { return record_; }

private:
    std::shared_ptr<detail::ConnectionRecord> record_;
};

// What an exported object receives for one method call, built fresh for
// each call.
struct IncomingCall {
    std::string path;    // empty when the message had none
    std::string member;  // empty when the message had none
    std::vector<DbusValue> body;
    std::optional<std::string> interface;
    std::optional<std::string> sender;
    // The receiving connection, so that a handler can send signals.
    DbusConnection connection;
};

// Convenience: wraps a callable as an ObjectHandler / MatchCallback.
ObjectHandler make_object_handler(std::function<HandlerReply(const IncomingCall&)> fn);
MatchCallback make_match_callback(std::function<void(const DbusConnection&, const DbusMessage&)> fn);

// Session bus lookup and connection.
vesk_process::Result<DbusConnection, DbusError> connect_session_bus();
// The session bus address: DBUS_SESSION_BUS_ADDRESS, else "unix:path=" and
// the escaped "$XDG_RUNTIME_DIR/bus".
vesk_process::Result<std::string, DbusError> session_bus_address();
// Connects, authenticates (SASL EXTERNAL), says Hello and starts the reader
// thread. Every descriptor it opened is closed again on failure. The connect
// and each read of the handshake wait at most `read_timeout`; past it the
// connection fails with the Socket error "timed out waiting for the bus" (0
// waits without end).
vesk_process::Result<DbusConnection, DbusError> connect_and_authenticate(
    std::string_view address, std::chrono::milliseconds read_timeout = kHandshakeTimeout);

std::string escape_address_value(std::string_view value);
std::string unescape_address_value(std::string_view value);
// "AUTH EXTERNAL " and the user id's decimal digits as hexadecimal ASCII
// codes, then CR LF; without a user id, "AUTH EXTERNAL" CR LF.
std::string sasl_external_command(std::optional<std::uint32_t> uid);

// Signals and the bus daemon's own methods.
vesk_process::Status<DbusError> emit_signal(const DbusConnection& connection, std::string_view path,
                                            std::string_view interface, std::string_view member,
                                            const std::vector<DbusValue>& body);
vesk_process::Result<std::uint32_t, DbusError> request_name(const DbusConnection& connection,
                                                            std::string_view name,
                                                            std::uint32_t flags);
vesk_process::Status<DbusError> release_name(const DbusConnection& connection, std::string_view name);
vesk_process::Status<DbusError> add_match(const DbusConnection& connection, std::string_view rule);
vesk_process::Status<DbusError> remove_match(const DbusConnection& connection, std::string_view rule);
// True only when the bus answers exactly one Boolean true; every error is false.
bool name_has_owner(const DbusConnection& connection, std::string_view name);

}  // namespace vesk_platform_linux
