/*
 * Routes an incoming D-Bus message to the code that waits for it and keeps the tables used for
 * that. dispatch_message hands a reply to its pending call, a signal to the matching callbacks,
 * and a method call to the handler exported at its path, whose answer goes back through
 * send_reply. The DbusConnection methods below edit the same tables: objects, match handlers and
 * pending replies, which live in the connection record under state_mutex. The mutex is held just
 * long enough to copy, take out or change entries; handlers and callbacks run after it is
 * released, so they may call back into the connection.
 */
#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "detail/connection_record.h"
#include "detail/text.h"
#include "vesk/platform_linux/dbus/connection.h"
#include "vesk/platform_linux/dbus/properties.h"

namespace vesk_platform_linux {

using vesk_process::Err;
using vesk_process::Status;
using vesk_process::Unit;

namespace {

constexpr std::string_view kPeerInterface = "org.freedesktop.DBus.Peer";
constexpr std::string_view kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";
constexpr std::string_view kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr std::string_view kFailed = "org.freedesktop.DBus.Error.Failed";

// An unset rule field accepts anything, even a message without the field. A set one needs the
// field present and equal as exact text.
bool field_matches(const std::optional<std::string>& rule, const std::optional<std::string>& value) {
    return !rule || (value && *value == *rule);
}

// nullopt means the file could not be opened or read, which lets answer_peer try its next path.
// Whitespace is cut at both ends, so the newline that ends a machine-id file does not become part
// of the id.
std::optional<std::string> read_trimmed_file(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) return std::nullopt;
    std::string text = content.str();
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && is_space(text[start])) ++start;
    return text.substr(start);
}

// The empty vector for Ping is a successful reply without arguments, not a failure. For
// GetMachineId the first readable file wins.
HandlerReply answer_peer(const DbusMessage& call) {
    const std::string member = call.member.value_or("");
    if (member == "Ping") return std::vector<DbusValue>{};
    if (member == "GetMachineId") {
        for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            if (auto id = read_trimmed_file(path)) {
                return std::vector<DbusValue>{DbusValue::string(std::move(*id))};
            }
        }
        return Err(DbusError::remote(std::string(kFailed), "no machine id"));
    }
    return Err(DbusError::remote(std::string(kUnknownMethod),
                                 fmt::format("no method {}.{}", kPeerInterface, detail::text_prefix(member))));
}

void send_reply(const DbusConnection& connection, const DbusMessage& call, HandlerReply answer) {
    // The handler has already run by now; the flag suppresses just the answer, whether result or
    // error.
    if (call.flags & DbusMessage::NO_REPLY_EXPECTED) return;
    DbusMessage reply = answer ? DbusMessage::method_return(call, std::move(*answer))
                               : DbusMessage::error_reply(call, answer.error().name(),
                                                          answer.error().text());
    // A trial encoding finds an answer that cannot go on the wire, such as one with a malformed
    // error name or too long a body. The caller then gets a Failed error instead of waiting for a
    // reply that never comes.
    if (auto check = reply.encode(); !check) {
        reply = DbusMessage::error_reply(
            call, std::string(kFailed),
            fmt::format("reply could not be sent: {}", check.error().to_string()));
    }
    // A reply that cannot be sent is dropped; the reader goes on.
    (void)connection.send(std::move(reply));
}

void dispatch_call(const DbusConnection& connection, DbusMessage call) {
    // Peer calls are answered before the object lookup, so they work on paths where nothing is
    // exported, and a handler never sees a call that names this interface.
    if (call.interface && *call.interface == kPeerInterface) {
        send_reply(connection, call, answer_peer(call));
        return;
    }
    // The interface is optional in a method call, so a bare Introspect counts too.
    const bool introspection =
        call.member && *call.member == "Introspect" &&
        (!call.interface || *call.interface == kIntrospectableInterface);
    const std::string path = call.path.value_or("");
    ObjectHandler handler;
    {
        auto& record = *connection.record();
        std::lock_guard lock(record.state_mutex);
        auto it = record.state.objects.find(path);
        // Copying the shared pointer keeps the handler alive through the call even if the path is
        // unexported meanwhile. The lock must end with this block, because child_nodes and the
        // handler's own calls may take the same mutex.
        if (it != record.state.objects.end()) handler = it->second;
    }
    HandlerReply answer = std::vector<DbusValue>{};
    if (handler) {
        // The body moves: a copy would hold the decoded values twice while
        // the handler runs. The reply needs only the call's header.
        IncomingCall incoming{path,          call.member.value_or(""), std::move(call.body),
                              call.interface, call.sender,             connection};
        answer = (*handler)(incoming);
        // The handler gets the first chance to describe itself. Just its UnknownMethod error is
        // replaced by a generated document; another error, or UnknownMethod for a different
        // member, reaches the caller unchanged.
        if (!answer && introspection && answer.error().kind() == DbusError::Kind::Remote &&
            answer.error().name() == kUnknownMethod) {
            answer = std::vector<DbusValue>{
                DbusValue::string(introspection_document("", connection.child_nodes(path)))};
        }
    } else {
        // A path with no handler may still be a parent: with just /a/b exported, Introspect on /a
        // lists the child b, while other calls to /a get UnknownObject.
        auto children = connection.child_nodes(path);
        if (introspection && !children.empty()) {
            answer = std::vector<DbusValue>{
                DbusValue::string(introspection_document("", children))};
        } else {
            answer = Err(DbusError::remote("org.freedesktop.DBus.Error.UnknownObject",
                                           fmt::format("no object at {}", detail::text_prefix(path))));
        }
    }
    send_reply(connection, call, std::move(answer));
}

void dispatch_signal(const DbusConnection& connection, const DbusMessage& signal) {
    // Callbacks are copied under the lock and run after it, so one may add or remove match
    // handlers without upsetting this loop. A callback removed after the copy can still run for
    // this signal.
    std::vector<MatchCallback> matching;
    {
        auto& record = *connection.record();
        std::lock_guard lock(record.state_mutex);
        for (const MatchHandler& handler : record.state.match_handlers) {
            if (handler.rule.matches(signal)) matching.push_back(handler.callback);
        }
    }
    for (const MatchCallback& callback : matching) (*callback)(connection, signal);
}

}  // namespace

namespace detail {

void dispatch_message(const DbusConnection& connection, DbusMessage message) {
    switch (message.message_type) {
    case MessageType::MethodReturn:
    case MessageType::Error: {
        // Without a reply serial there is no call to match, so the message is dropped.
        if (!message.reply_serial) return;
        std::optional<ReplySender> sender;
        {
            auto& record = *connection.record();
            std::lock_guard lock(record.state_mutex);
            auto it = record.state.pending_replies.find(*message.reply_serial);
            if (it == record.state.pending_replies.end()) return;
            // A reply from a peer the call did not go to is dropped, and the
            // call goes on waiting for its own.
            if (!it->second.accepts(message.sender)) return;
            // Taking the sender and erasing the entry under one lock means a call is answered at
            // most once; a second reply with the same serial finds no entry. The waiting side is
            // woken after the lock is released.
            sender.emplace(std::move(it->second.sender));
            record.state.pending_replies.erase(it);
        }
        sender->send(std::move(message));
        return;
    }
    case MessageType::Signal:
        dispatch_signal(connection, message);
        return;
    case MessageType::MethodCall:
        dispatch_call(connection, std::move(message));
        return;
    }
}

}  // namespace detail

bool MatchRule::matches(const DbusMessage& message) const {
    return field_matches(sender_name, message.sender) && field_matches(path, message.path) &&
           field_matches(interface_name, message.interface) &&
           field_matches(member_name, message.member);
}

// The function sits behind a shared pointer to const, so dispatch can copy the handle cheaply
// under the lock and call it afterwards. It may be run by several holders of the handle, so state
// it captures needs its own protection if shared between threads.
ObjectHandler make_object_handler(std::function<HandlerReply(const IncomingCall&)> fn) {
    return std::make_shared<const std::function<HandlerReply(const IncomingCall&)>>(std::move(fn));
}

MatchCallback make_match_callback(
    std::function<void(const DbusConnection&, const DbusMessage&)> fn) {
    return std::make_shared<const std::function<void(const DbusConnection&, const DbusMessage&)>>(
        std::move(fn));
}

Status<DbusError> DbusConnection::export_object(std::string_view path, ObjectHandler handler) const {
    if (!is_valid_object_path(path)) {
        return Err(DbusError::protocol(fmt::format("invalid object path {}", path)));
    }
    std::lock_guard lock(record_->state_mutex);
    // try_emplace leaves an existing entry alone, so exporting a path twice fails and the first
    // handler stays in place.
    auto [it, inserted] = record_->state.objects.try_emplace(std::string(path), std::move(handler));
    if (!inserted) return Err(DbusError::protocol(fmt::format("{} is already exported", path)));
    return Unit{};
}

void DbusConnection::unexport(std::string_view path) const {
    // Declared before the lock and so destroyed after it is released. Destroying the handler may
    // run destructors of captured objects that use this connection, which would need state_mutex
    // again.
    ObjectHandler dropped;
    std::lock_guard lock(record_->state_mutex);
    auto it = record_->state.objects.find(path);
    if (it == record_->state.objects.end()) return;
    dropped = std::move(it->second);
    record_->state.objects.erase(it);
}

std::uint64_t DbusConnection::add_match_handler(MatchRule rule, MatchCallback callback) const {
    std::lock_guard lock(record_->state_mutex);
    // The counter only grows, so a removed handler's id is not handed out again and a late removal
    // cannot hit a newer handler.
    const std::uint64_t id = record_->state.next_handler_id++;
    record_->state.match_handlers.push_back(MatchHandler{std::move(rule), id, std::move(callback)});
    return id;
}

void DbusConnection::remove_match_handler(std::uint64_t id) const {
    // Outlives the lock for the same reason as the dropped handler in unexport.
    std::vector<MatchHandler> removed;
    std::lock_guard lock(record_->state_mutex);
    auto& handlers = record_->state.match_handlers;
    // The stable partition keeps the remaining handlers in the order they were added, which is the
    // order dispatch_signal calls them in.
    auto keep = std::stable_partition(handlers.begin(), handlers.end(),
                                      [id](const MatchHandler& h) { return h.id != id; });
    std::move(keep, handlers.end(), std::back_inserter(removed));
    handlers.erase(keep, handlers.end());
}

std::vector<std::string> DbusConnection::child_nodes(std::string_view path) const {
    // The closing slash keeps siblings out: for /a the prefix is /a/, which /ab does not start
    // with. The root already ends in a slash and must not get a second.
    const std::string prefix = path == "/" ? std::string("/") : std::string(path) + "/";
    std::vector<std::string> children;
    {
        std::lock_guard lock(record_->state_mutex);
        for (const auto& [exported, handler] : record_->state.objects) {
            if (!exported.starts_with(prefix)) continue;
            std::string_view rest = std::string_view(exported).substr(prefix.size());
            // Cuts to the first element below the path: for /a, both /a/b and /a/b/c give b, and
            // the sort and unique below merge them. The root object asked about itself leaves an
            // empty rest and is skipped.
            rest = rest.substr(0, rest.find('/'));
            if (!rest.empty()) children.emplace_back(rest);
        }
    }
    std::sort(children.begin(), children.end());
    children.erase(std::unique(children.begin(), children.end()), children.end());
    return children;
}

}  // namespace vesk_platform_linux
