#pragma once
// The shared record behind every DbusConnection handle.
//
// Two mutexes: `writer_mutex` around writing one whole message, `state_mutex`
// around `state`. They are never held together, and neither is held while a
// handler runs or while a caller waits for a reply.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "vesk/platform_linux/dbus/connection.h"

namespace vesk_platform_linux::detail {

// One reply travelling from the reader thread to the caller that waits for it.
struct ReplyChannel {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<DbusMessage> message;
    bool disconnected = false;
};

// The sending end. Dropping it without sending wakes the receiver, which then
// sees the channel disconnected.
class ReplySender {
public:
    explicit ReplySender(std::shared_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept;
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender() { disconnect(); }

    void send(DbusMessage message);

private:
    void disconnect();
    std::shared_ptr<ReplyChannel> channel_;
};

// A call waiting for its reply. The bus passes on a reply that nobody asked
// for from any peer, so the reply serial alone does not say who answered.
struct PendingReply {
    ReplySender sender;
    // The unique name the call went to (or the bus itself): only its replies,
    // and the bus's own errors for it, answer the call. Empty for a call to
    // a well-known name, whose owner is not known here.
    std::string answerer;

    // Whether a reply from `reply_sender` may answer this call. A message
    // without a sender did not come through the bus from another peer.
    bool accepts(const std::optional<std::string>& reply_sender) const;
};

struct ConnectionState {
    std::vector<MatchHandler> match_handlers;
    std::unordered_map<std::uint32_t, PendingReply> pending_replies;
    std::map<std::string, ObjectHandler, std::less<>> objects;
    std::uint64_t next_handler_id = 1;
    bool closed = false;
};

struct ConnectionRecord {
    ConnectionRecord(std::string unique_name, int writer_fd, int shutdown_fd)
        : unique_name(std::move(unique_name)), writer_fd(writer_fd), shutdown_fd(shutdown_fd) {}
    ConnectionRecord(const ConnectionRecord&) = delete;
    ConnectionRecord& operator=(const ConnectionRecord&) = delete;
    // Shuts the socket down in both directions (which ends the reader's
    // blocking read), then closes the descriptors the record owns.
    ~ConnectionRecord();

    const std::string unique_name;
    const int writer_fd;
    const int shutdown_fd;
    // Timed, so that a writer stuck behind another gives up by its deadline.
    std::timed_mutex writer_mutex;
    std::mutex state_mutex;
    ConnectionState state;
    std::atomic<std::thread::id> reader_thread_id{};
    std::atomic<std::uint32_t> next_serial{2};
};

// Sets `closed`, shuts the socket down and empties the pending replies,
// waking every waiting caller.
void mark_closed(ConnectionRecord& record);
// Handles one parsed message on the reader thread.
void dispatch_message(const DbusConnection& connection, DbusMessage message);

}  // namespace vesk_platform_linux::detail
