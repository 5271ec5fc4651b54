#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "detail/connection_record.h"
#include "vesk/platform_linux/dbus/connection.h"

namespace vesk_platform_linux {

using vesk_process::Err;
using vesk_process::Result;
using vesk_process::Status;
using vesk_process::Unit;

namespace {

constexpr std::string_view kBusName = "org.freedesktop.DBus";
constexpr std::string_view kBusPath = "/org/freedesktop/DBus";
constexpr std::string_view kBusInterface = "org.freedesktop.DBus";

// Serial 0 is never used: after the counter wraps the next one is taken.
std::uint32_t allocate_serial(detail::ConnectionRecord& record) {
    std::uint32_t serial = record.next_serial.fetch_add(1);
    if (serial == 0) serial = record.next_serial.fetch_add(1);
    return serial;
}

// The one place that writes to the socket: one whole message under the
// writer mutex, by `deadline`. A bus that stops reading fills the socket's
// buffer, and a plain send would then wait for it for ever, on whichever
// thread writes (the user-interface thread, for the tray and the launcher).
// A message given up before its first byte leaves the stream as it was; one
// cut part-way cannot be finished by anyone, so the connection is closed.
Status<DbusError> write_message(detail::ConnectionRecord& record, std::string_view bytes,
                                std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(record.writer_mutex, deadline);
    if (!lock.owns_lock()) return Err(DbusError::timed_out());
    bool started = false;
    while (!bytes.empty()) {
        const ssize_t n =
            ::send(record.writer_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return Err(DbusError::socket(std::error_code(errno, std::system_category())));
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                if (started) {
                    lock.unlock();
                    detail::mark_closed(record);
                }
                return Err(DbusError::timed_out());
            }
            pollfd writable{record.writer_fd, POLLOUT, 0};
            (void)::poll(&writable, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
            continue;
        }
        started = true;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Unit{};
}

bool is_closed_now(detail::ConnectionRecord& record) {
    std::lock_guard lock(record.state_mutex);
    return record.state.closed;
}

}  // namespace

DbusConnection::DbusConnection(std::shared_ptr<detail::ConnectionRecord> record)
    : record_(std::move(record)) {}

const std::string& DbusConnection::unique_name() const { return record_->unique_name; }

bool DbusConnection::is_closed() const { return is_closed_now(*record_); }

void DbusConnection::set_next_serial_for_testing(std::uint32_t serial) const {
    record_->next_serial.store(serial);
}

Result<std::uint32_t, DbusError> DbusConnection::send(DbusMessage message) const {
    if (is_closed_now(*record_)) return Err(DbusError::closed());
    message.serial = allocate_serial(*record_);
    auto bytes = message.encode();
    if (!bytes) return Err(std::move(bytes).error());
    auto written = write_message(*record_, *bytes, std::chrono::steady_clock::now() + kCallTimeout);
    if (!written) return Err(std::move(written).error());
    return message.serial;
}

Result<std::vector<DbusValue>, DbusError> DbusConnection::call_blocking(
    std::string_view destination, std::string_view path, std::string_view interface,
    std::string_view member, const std::vector<DbusValue>& body,
    std::chrono::nanoseconds timeout) const {
    if (std::this_thread::get_id() == record_->reader_thread_id.load()) {
        return Err(DbusError::reader_thread_call());
    }
    // Writing the call and waiting for its answer share the one timeout.
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = timeout >= std::chrono::steady_clock::time_point::max() - now
                              ? std::chrono::steady_clock::time_point::max()
                              : now + timeout;
    DbusMessage message = DbusMessage::method_call(std::string(destination), std::string(path),
                                                   std::string(interface), std::string(member),
                                                   body);
    message.serial = allocate_serial(*record_);
    auto bytes = message.encode();
    if (!bytes) return Err(std::move(bytes).error());

    auto channel = std::make_shared<detail::ReplyChannel>();
    {
        // Registered before the first byte is written, so that an immediate
        // reply is never missed; checked under the same lock as mark_closed,
        // so the entry is either refused or removed when the connection closes.
        std::lock_guard lock(record_->state_mutex);
        if (record_->state.closed) return Err(DbusError::closed());
        // A unique name, or the bus, answers for itself; a well-known name's
        // owner may change while the call is on its way.
        std::string answerer;
        if (destination.starts_with(':') || destination == kBusName) answerer = destination;
        record_->state.pending_replies.insert_or_assign(
            message.serial, detail::PendingReply{detail::ReplySender(channel), std::move(answerer)});
    }
    const auto remove_pending = [&] {
        std::optional<detail::PendingReply> dropped;
        std::lock_guard lock(record_->state_mutex);
        auto it = record_->state.pending_replies.find(message.serial);
        if (it != record_->state.pending_replies.end()) {
            dropped.emplace(std::move(it->second));
            record_->state.pending_replies.erase(it);
        }
    };
    auto written = write_message(*record_, *bytes, deadline);
    if (!written) {
        remove_pending();
        return Err(std::move(written).error());
    }

    std::optional<DbusMessage> reply;
    {
        std::unique_lock lock(channel->mutex);
        const bool done = channel->ready.wait_until(
            lock, deadline, [&] { return channel->message.has_value() || channel->disconnected; });
        if (done && channel->message) {
            reply = std::move(channel->message);
        } else if (done) {
            return Err(DbusError::closed());
        }
    }
    if (!reply) {
        remove_pending();
        return Err(DbusError::timed_out());
    }
    if (reply->message_type == MessageType::Error) {
        std::string text;
        if (!reply->body.empty()) {
            if (auto s = reply->body.front().as_str()) text = std::string(*s);
        }
        return Err(DbusError::remote(reply->error_name.value_or(""), std::move(text)));
    }
    return std::move(reply->body);
}

Result<std::vector<DbusValue>, DbusError> DbusConnection::call(
    std::string_view destination, std::string_view path, std::string_view interface,
    std::string_view member, const std::vector<DbusValue>& body) const {
    return call_blocking(destination, path, interface, member, body, kCallTimeout);
}

Status<DbusError> DbusConnection::call_no_reply(std::string_view destination,
                                                std::string_view path, std::string_view interface,
                                                std::string_view member,
                                                const std::vector<DbusValue>& body) const {
    DbusMessage message = DbusMessage::method_call(std::string(destination), std::string(path),
                                                   std::string(interface), std::string(member),
                                                   body);
    message.flags |= DbusMessage::NO_REPLY_EXPECTED;
    auto sent = send(std::move(message));
    if (!sent) return Err(std::move(sent).error());
    return Unit{};
}

Status<DbusError> emit_signal(const DbusConnection& connection, std::string_view path,
                              std::string_view interface, std::string_view member,
                              const std::vector<DbusValue>& body) {
    auto sent = connection.send(DbusMessage::signal(std::string(path), std::string(interface),
                                                    std::string(member), body));
    if (!sent) return Err(std::move(sent).error());
    return Unit{};
}

Result<std::uint32_t, DbusError> request_name(const DbusConnection& connection,
                                              std::string_view name, std::uint32_t flags) {
    auto reply = connection.call(kBusName, kBusPath, kBusInterface, "RequestName",
                                 {DbusValue::string(std::string(name)), DbusValue::uint32(flags)});
    if (!reply) return Err(std::move(reply).error());
    if (reply->empty() || !reply->front().is<DbusValue::Uint32>()) {
        return Err(DbusError::protocol("RequestName returned no code"));
    }
    return reply->front().get_if<DbusValue::Uint32>()->value;
}

Status<DbusError> release_name(const DbusConnection& connection, std::string_view name) {
    return connection.call_no_reply(kBusName, kBusPath, kBusInterface, "ReleaseName",
                                    {DbusValue::string(std::string(name))});
}

Status<DbusError> add_match(const DbusConnection& connection, std::string_view rule) {
    auto reply = connection.call(kBusName, kBusPath, kBusInterface, "AddMatch",
                                 {DbusValue::string(std::string(rule))});
    if (!reply) return Err(std::move(reply).error());
    return Unit{};
}

Status<DbusError> remove_match(const DbusConnection& connection, std::string_view rule) {
    return connection.call_no_reply(kBusName, kBusPath, kBusInterface, "RemoveMatch",
                                    {DbusValue::string(std::string(rule))});
}

bool name_has_owner(const DbusConnection& connection, std::string_view name) {
    auto reply = connection.call(kBusName, kBusPath, kBusInterface, "NameHasOwner",
                                 {DbusValue::string(std::string(name))});
    if (!reply || reply->size() != 1) return false;
    const auto* answer = reply->front().get_if<DbusValue::Boolean>();
    return answer && answer->value;
}

}  // namespace vesk_platform_linux
