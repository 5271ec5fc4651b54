#pragma once
// The libcurl worker: one thread, one multi handle, every transfer.
//
// Callers on any thread hand it commands through a mutex-guarded queue and
// wake it through an eventfd its poll also waits on (`curl_multi_wakeup`
// without one), once for all the commands queued while it works; only the
// worker thread touches easy handles, the multi handle's transfers and
// `Transfer`s. A turn of the loop runs the queued commands, drives libcurl,
// handles finished transfers, exchanges WebSocket frames and then sleeps in
// `curl_multi_poll` for at most a second, or not at all when its own
// callbacks queued commands meanwhile. A submit writes the wake-up only
// while the worker sleeps there; after the last running transfer completed
// the worker first watches its queue for a moment, so that a caller's next
// request is taken without a wake-up on either side.
//
// The process has one worker, created on first use and never freed (its
// detached thread uses it until the process ends). Tests build their own
// over a library table of their choice and run its turns by hand, or start
// its thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "linux/curl_library.h"
#include "linux/curl_transfer.h"
#include "vesk/async/thread.h"
#include "vesk/part_http/client/backend_options.h"

namespace vesk_part_http::detail {

inline constexpr std::string_view kThreadName = "vesk-http-curl";
inline constexpr std::string_view kThreadFailed = "the HTTP worker thread could not start";
inline constexpr std::string_view kWebSocketClosed = "the WebSocket is closed";
inline constexpr std::string_view kMessageTooLarge = "the WebSocket message is too large";
// Past this an incoming WebSocket message ends the socket.
inline constexpr std::size_t kMaxWebSocketMessage = 16 * 1024 * 1024;
// The close code reported when the server never answers this side's close.
inline constexpr std::uint16_t kAbnormalClosure = 1006;

struct TransferSpec {
    PreparedRequest request;
    std::optional<ClientCertificate> client_certificate;
    std::optional<std::chrono::nanoseconds> total_timeout;  // never for a WebSocket
    std::uint64_t id = 0;
    ExchangeSink sink;
    WebSocketSink ws_sink;
    bool is_websocket = false;
};

struct StartCommand {
    TransferSpec spec;
};
struct GrantCreditsCommand {
    std::uint64_t id = 0;
    std::uint32_t count = 0;
    // An exchange's (body chunks), not a WebSocket's (messages): only a
    // paused exchange needs the worker woken for it.
    bool exchange = false;
};
struct CancelCommand {
    std::uint64_t id = 0;
};
struct WsSendCommand {
    WsMessage message;
    WsCallback on_sent;
    std::uint64_t id = 0;
};
struct WsCloseCommand {
    std::string reason;
    std::uint64_t id = 0;
    std::uint16_t code = 1000;
};
using WorkerCommand =
    std::variant<StartCommand, GrantCreditsCommand, CancelCommand, WsSendCommand, WsCloseCommand>;

// The next request id of the process (the first is 1).
std::uint64_t next_request_id();

class CurlWorker {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `library` is null, or loaded; the worker makes its multi handle and
    // has no library when that fails.
    CurlWorker(const CurlLibrary* library, vesk_async::ThreadStarter start_thread = vesk_async::start_named_thread);
    CurlWorker(const CurlWorker&) = delete;
    CurlWorker& operator=(const CurlWorker&) = delete;
    // Only for workers whose thread never ran (tests).
    ~CurlWorker();

    // The process's worker over the process's library.
    static CurlWorker& process_worker();

    // Null when libcurl is unavailable or gave no multi handle.
    const CurlLibrary* library() const { return library_; }

    // Appends to the queue and wakes the worker; on the worker's own
    // thread it sends no wake-up, and a grant to a transfer that is not
    // paused counts at once.
    void submit(WorkerCommand command);

    // Starts the worker thread unless it runs. When it cannot start, every
    // start queued so far fails with `Other` kThreadFailed (and the rest of
    // the queue is answered or dropped); the next call tries again.
    bool ensure_thread();

    // One turn of the loop; the thread runs it forever.
    void turn();

    // The parts of a turn, for tests that drive the worker themselves.
    void run_queued_commands();
    // Handles every finished transfer; returns how many there were.
    std::size_t read_completions();
    // Flushes sends, receives and ends WebSockets; returns the sockets the
    // next poll waits on.
    std::vector<curl_waitfd> websocket_pass();
    // The same into `waits`, which it clears first.
    void websocket_pass_into(std::vector<curl_waitfd>& waits);
    // A transfer's CURLMSG_DONE.
    void complete(CURL* easy, CURLcode result);
    // How long the next poll may sleep.
    int poll_timeout_ms() const;

    // Test access: the transfer of that id, or null.
    Transfer* find_transfer(std::uint64_t id);
    std::size_t transfer_count() const { return transfers_.size(); }
    // Test access: how many wake-ups were written since the last call (0
    // without an eventfd), which it takes back.
    std::uint64_t take_wakeups();
    // The clock the WebSocket close limit reads; tests replace it.
    void set_clock(Clock clock) { now_ = std::move(clock); }

private:
    void run(WorkerCommand& command);
    void start(TransferSpec spec);
    std::optional<HttpError> configure(Transfer& transfer, const TransferSpec& spec, curl_off_t body_size);
    void cancel(std::uint64_t id);
    void grant(std::uint64_t id, std::uint32_t count);
    static void add_credits(Transfer& transfer, std::uint32_t count);
    bool on_worker_thread() const;
    bool commands_waiting() const;
    bool reusable_handle(const TransferSpec& spec) const;
    // Keeps a finished transfer's handle, reset, for a later one.
    void keep_handle(Transfer& transfer);
    // Frees the kept handles beyond the steady number once no transfer has
    // run for a while.
    void release_spare_handles();
    void wake();
    // Watches the queue for a short while without sleeping; returns when a
    // command is queued or the while is over.
    void watch_queue();
    void complete_handshake(std::unique_ptr<Transfer> transfer, CURLcode result);
    void flush_websocket_sends(Transfer& transfer);
    void finish_websocket(Transfer& transfer, std::optional<WsEvent> final_event);
    // Receives on one connected WebSocket; false when it ended.
    bool receive_websocket(Transfer& transfer);
    void fail_queued(const HttpError& error);

    const CurlLibrary* library_ = nullptr;
    CURLM* multi_ = nullptr;
    vesk_async::ThreadStarter start_thread_;
    Clock now_ = [] { return std::chrono::steady_clock::now(); };

    // The eventfd that wakes the poll, or -1.
    int wake_fd_ = -1;
    std::mutex queue_mutex_;
    std::vector<WorkerCommand> queue_;
    // Whether `queue_` holds commands, read without the lock.
    std::atomic<bool> queued_{false};
    // Set by the worker right before its poll may sleep; the submit that
    // finds it set clears it and writes the wake-up.
    std::atomic<bool> sleeping_{false};
    // The exchanges paused for want of credits.
    std::atomic<int> paused_transfers_{0};

    std::mutex thread_mutex_;
    bool thread_running_ = false;
    // `thread_running_` once true, read without the lock.
    std::atomic<bool> thread_started_{false};

    // Worker thread only.
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
    std::unordered_map<CURL*, std::uint64_t> added_;
    Bytes receive_buffer_;
    std::vector<CURL*> idle_handles_;
    // Since when more handles than the steady number have been kept with no
    // transfer started or running, if they are.
    std::optional<std::chrono::steady_clock::time_point> spare_handles_since_;
    // The commands a turn runs and the sockets its poll waits on, kept so
    // that a turn allocates neither.
    std::vector<WorkerCommand> running_commands_;
    std::vector<curl_waitfd> waits_;
};

}  // namespace vesk_part_http::detail
