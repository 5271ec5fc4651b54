#include "linux/curl_worker.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "vesk/async/spin_watch.h"
#include "vesk/part_http/client/auth.h"
#include "vesk/part_http/client/url.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/process/utf8.h"

namespace vesk_part_http::detail {

namespace {

constexpr long kBufferSize = 65536;
constexpr std::size_t kReceiveBuffer = 65536;
constexpr int kPollMs = 1000;
// How long the worker watches its queue after the last running transfer
// completed, before it goes to sleep in its poll. A caller that answers a
// response with its next request (a sequence of requests, a redirect, the
// next tile) does so within this, and the worker then takes the command
// without the caller's wake-up write or its own wake from the poll: on a
// loopback GET the two wake-ups cost about as much as libcurl's own work.
constexpr auto kWatchAfterCompletion = std::chrono::microseconds(100);
// Reset easy handles kept for the next transfers. Each idle one holds its
// receive buffer (kBufferSize) besides its own state. A burst of parallel
// requests (a map's tiles) keeps as many as it ran, up to kMaxIdleHandles:
// making and freeing a handle costs libcurl several times what its reset
// does, and with fewer kept every burst beyond them paid both for most of
// its transfers. Once no transfer has run for kSpareHandleLife, the kept
// handles beyond kSteadyIdleHandles are freed.
constexpr std::size_t kMaxIdleHandles = 64;
constexpr std::size_t kSteadyIdleHandles = 16;
constexpr auto kSpareHandleLife = std::chrono::seconds(1);
// Idle connections the multi handle keeps open. Without a limit of its own
// libcurl keeps four per transfer it holds at the moment one ends, so the
// tail of a burst of parallel requests (the last few transfers running)
// closes most of the burst's connections, and the next burst connects
// again.
constexpr long kMaxIdleConnections = 128;
// The longest close reason a close frame carries.
constexpr std::size_t kMaxCloseReason = 123;

constexpr unsigned int kFirstProtocolTextRelease = 0x075500;  // 7.85.0
// The bit-mask spellings, by number: the headers of releases that have the
// text options mark these names deprecated.
constexpr CURLoption kProtocolsMask = static_cast<CURLoption>(181);
constexpr CURLoption kRedirProtocolsMask = static_cast<CURLoption>(182);

long whole_milliseconds(std::chrono::nanoseconds duration) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return static_cast<long>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<long>::max()));
}

bool holds_line_breaks_or_nul(std::string_view text) {
    return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

// Whether libcurl would read the value as blank. A value holding a line
// break is not: such a line is left out whole.
bool is_blank_for_curl(std::string_view value) {
    return value.find_first_not_of(std::string_view(" \t\v\f")) == std::string_view::npos;
}

void answer(WsCallback& callback, vesk_process::Status<HttpError> result) {
    if (!callback) return;
    vesk_process::ffi_guard([&] { std::move(callback)(std::move(result)); });
}

// The URL libcurl is given, without the user and password it may hold:
// libcurl would send those as Basic credentials on its own, unasked and
// whatever the scheme, past the client, which answers challenges itself and
// keeps passwords off plain http.
std::string url_without_credentials(const std::string& text, const Url* url) {
    if (!url || (url->username().empty() && url->password().empty())) return text;
    const std::string& href = url->href();
    const std::size_t authority = href.find("://");
    if (authority == std::string::npos) return text;
    // A serialized user or password holds no "@" (it is percent-encoded),
    // so the first one after the scheme ends them.
    const std::size_t at = href.find('@', authority + 3);
    if (at == std::string::npos) return text;
    return href.substr(0, authority + 3) + href.substr(at + 1);
}

// A body libcurl must send again (a retry on a fresh connection) is asked
// for from its start through the seek callback; without one libcurl fails
// the upload.
void set_rewind(const CurlLibrary& lib, CURL* easy, Transfer& t) {
    set_function(lib, easy, CURLOPT_SEEKFUNCTION, &curl_seek_callback);
    set_pointer(lib, easy, CURLOPT_SEEKDATA, &t);
}

void deliver_start_failure(const TransferSpec& spec, const HttpError& error) {
    if (spec.sink) vesk_process::ffi_guard([&] { (*spec.sink)(Failed{error}); });
    if (spec.ws_sink) vesk_process::ffi_guard([&] { (*spec.ws_sink)(WsFailed{error}); });
}

std::atomic<std::uint64_t> g_request_ids{1};

// The worker whose loop runs on this thread, if any.
thread_local const CurlWorker* t_running_worker = nullptr;

}  // namespace

std::uint64_t next_request_id() { return g_request_ids.fetch_add(1, std::memory_order_relaxed); }

CurlWorker::CurlWorker(const CurlLibrary* library, vesk_async::ThreadStarter start_thread)
    : start_thread_(std::move(start_thread)), receive_buffer_(kReceiveBuffer) {
    if (library && library->loaded) {
        multi_ = library->fn.multi_init();
        if (multi_) library_ = library;
    }
    if (library_ && library_->fn.multi_setopt)
        library_->fn.multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxIdleConnections);
    // libcurl's own wake-up goes through a socket pair, each one a socket
    // write and two reads; a counter costs one write and one read.
    if (library_) wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CurlWorker::~CurlWorker() {
    if (wake_fd_ >= 0) ::close(wake_fd_);
    for (CURL* easy : idle_handles_) library_->fn.easy_cleanup(easy);
    for (auto& [easy, id] : added_) library_->fn.multi_remove_handle(multi_, easy);
    for (auto& [id, transfer] : transfers_) transfer->added = false;
    transfers_.clear();
}

CurlWorker& CurlWorker::process_worker() {
    static CurlWorker* worker = new CurlWorker(&curl_library());
    return *worker;
}

bool CurlWorker::on_worker_thread() const { return t_running_worker == this; }

void CurlWorker::submit(WorkerCommand command) {
    if (on_worker_thread()) {
        // From the worker's own callbacks (a sink that grants as it takes
        // each chunk): a credit for a transfer that is not paused needs no
        // call into libcurl, so it counts at once, and the very next write
        // of that transfer may use it instead of pausing. Everything else
        // waits for the next turn, which does not sleep while the queue
        // holds commands, so no wake-up is sent to this thread itself.
        if (auto* grant_command = std::get_if<GrantCreditsCommand>(&command)) {
            Transfer* transfer = find_transfer(grant_command->id);
            if (transfer && !transfer->paused) {
                add_credits(*transfer, grant_command->count);
                return;
            }
        }
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(std::move(command));
        queued_.store(true, std::memory_order_relaxed);
        return;
    }
    const auto* grant_command = std::get_if<GrantCreditsCommand>(&command);
    const bool exchange_grant = grant_command && grant_command->exchange;
    {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(std::move(command));
    }
    // Raised once the lock is free: a worker watching the queue takes the
    // lock as soon as it sees this, and would otherwise find it held and
    // sleep in the kernel until this thread let go. A worker that took the
    // command before this store only runs one turn with nothing to do.
    queued_.store(true, std::memory_order_seq_cst);
    // A grant to an exchange matters only to a paused transfer: one that
    // runs takes it at the turn its socket or its start wakes, before
    // libcurl hands it more data. A transfer pauses before the worker
    // announces its sleep and looks at the queue, so either this sees the
    // pause or the worker sees this grant.
    if (exchange_grant && paused_transfers_.load(std::memory_order_seq_cst) == 0) return;
    // Only a worker that sleeps (or is about to) needs the write: one that
    // runs or watches its queue sees `queued_` before it sleeps. The first
    // submit to find it asleep clears the flag, so the commands queued after
    // it until the worker wakes send nothing.
    if (library_ && sleeping_.exchange(false, std::memory_order_seq_cst)) wake();
}

void CurlWorker::wake() {
    if (wake_fd_ < 0) {
        library_->fn.multi_wakeup(multi_);
        return;
    }
    const std::uint64_t one = 1;
    // Fails only when the counter is full, and then a wake-up is pending.
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

std::uint64_t CurlWorker::take_wakeups() {
    std::uint64_t count = 0;
    if (wake_fd_ < 0 || ::read(wake_fd_, &count, sizeof count) < 0) return 0;
    return count;
}

bool CurlWorker::ensure_thread() {
    if (thread_started_.load(std::memory_order_acquire)) return true;
    std::vector<WorkerCommand> refused;
    {
        std::lock_guard lock(thread_mutex_);
        if (thread_running_) return true;
        if (!library_) return false;
        bool started = start_thread_(std::string(kThreadName), [this] {
            t_running_worker = this;
            for (;;) vesk_process::ffi_guard([this] { turn(); });
        });
        if (started) {
            thread_running_ = true;
            thread_started_.store(true, std::memory_order_release);
            return true;
        }
        std::lock_guard queue_lock(queue_mutex_);
        refused.swap(queue_);
        queued_.store(false, std::memory_order_relaxed);
    }
    HttpError error = HttpError::other(std::string(kThreadFailed));
    for (auto& command : refused) {
        if (auto* start = std::get_if<StartCommand>(&command)) deliver_start_failure(start->spec, error);
        if (auto* send = std::get_if<WsSendCommand>(&command)) answer(send->on_sent, vesk_process::Err(error));
    }
    return false;
}

void CurlWorker::turn() {
    run_queued_commands();
    int running = 0;
    library_->fn.multi_perform(multi_, &running);
    const bool completed = read_completions() > 0;
    websocket_pass_into(waits_);
    const bool only_commands_can_come = running == 0 && waits_.empty();
    release_spare_handles();
    if (wake_fd_ >= 0) waits_.push_back(curl_waitfd{wake_fd_, CURL_WAIT_POLLIN, 0});
    int timeout = poll_timeout_ms();
    // Nothing left to wait for but the callers: the next request of one
    // that is answering this response comes soon.
    if (timeout > 0 && completed && only_commands_can_come && wake_fd_ >= 0) watch_queue();
    // Commands waiting (this thread's own, or a caller's the watch saw)
    // run at once: the next turn's perform reads whatever the sockets
    // have, so a poll that may not sleep would only cost its system call.
    if (commands_waiting()) return;
    // Announce the sleep before the last look at the queue; a submit
    // stores into the queue before it looks at the flag, so one of the two
    // sees the other (the submit then writes the wake-up).
    sleeping_.store(true, std::memory_order_seq_cst);
    if (commands_waiting()) timeout = 0;
    library_->fn.multi_poll(multi_, waits_.data(), static_cast<unsigned int>(waits_.size()), timeout, nullptr);
    sleeping_.store(false, std::memory_order_relaxed);
    // A wake-up written after the poll returned for another reason is read
    // by the next turn's poll, which then returns at once.
    if (wake_fd_ >= 0 && (waits_.back().revents & CURL_WAIT_POLLIN)) {
        std::uint64_t count = 0;
        while (::read(wake_fd_, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
}

void CurlWorker::release_spare_handles() {
    if (idle_handles_.size() <= kSteadyIdleHandles) return;
    if (!added_.empty()) return;
    // Read only while spares wait and nothing runs: the first turn after a
    // burst, and the idle poll's wake-ups (each a second at most) after it.
    const auto now = now_();
    if (!spare_handles_since_) {
        spare_handles_since_ = now;
        return;
    }
    if (now - *spare_handles_since_ < kSpareHandleLife) return;
    while (idle_handles_.size() > kSteadyIdleHandles) {
        library_->fn.easy_cleanup(idle_handles_.back());
        idle_handles_.pop_back();
    }
    spare_handles_since_.reset();
}

void CurlWorker::watch_queue() { (void)vesk_async::watch_for_flag(queued_, kWatchAfterCompletion); }

bool CurlWorker::commands_waiting() const {
    // This thread's own submits, and another thread's that came before the
    // sleep was announced (the later ones write the wake-up).
    return queued_.load(std::memory_order_seq_cst);
}

void CurlWorker::run_queued_commands() {
    {
        std::lock_guard lock(queue_mutex_);
        // The two vectors trade places, so neither allocates once grown.
        running_commands_.swap(queue_);
        queued_.store(false, std::memory_order_relaxed);
    }
    for (auto& command : running_commands_) run(command);
    running_commands_.clear();
}

void CurlWorker::run(WorkerCommand& command) {
    if (auto* start_command = std::get_if<StartCommand>(&command)) {
        start(std::move(start_command->spec));
    } else if (auto* grant_command = std::get_if<GrantCreditsCommand>(&command)) {
        grant(grant_command->id, grant_command->count);
    } else if (auto* cancel_command = std::get_if<CancelCommand>(&command)) {
        cancel(cancel_command->id);
    } else if (auto* send = std::get_if<WsSendCommand>(&command)) {
        Transfer* transfer = find_transfer(send->id);
        if (!transfer) {
            answer(send->on_sent, vesk_process::Err(HttpError::other(std::string(kWebSocketClosed))));
            return;
        }
        transfer->send_queue.push_back({std::move(send->message), std::move(send->on_sent)});
        if (transfer->ws_connected) flush_websocket_sends(*transfer);
    } else if (auto* close = std::get_if<WsCloseCommand>(&command)) {
        Transfer* transfer = find_transfer(close->id);
        if (!transfer) return;
        transfer->send_queue.push_back({WsMessage::close(close->code, std::move(close->reason)), nullptr});
        if (transfer->ws_connected) flush_websocket_sends(*transfer);
    }
}

Transfer* CurlWorker::find_transfer(std::uint64_t id) {
    auto it = transfers_.find(id);
    return it == transfers_.end() ? nullptr : it->second.get();
}

void CurlWorker::start(TransferSpec spec) {
    const CurlLibrary& lib = *library_;
    CURL* easy = nullptr;
    const bool reusable = reusable_handle(spec);
    // The spare handles' second at rest starts again after this transfer.
    spare_handles_since_.reset();
    if (reusable && !idle_handles_.empty()) {
        easy = idle_handles_.back();
        idle_handles_.pop_back();
    } else {
        easy = lib.fn.easy_init();
    }
    if (!easy) {
        deliver_start_failure(spec, HttpError::other("libcurl could not start a transfer"));
        return;
    }
    auto transfer = std::make_unique<Transfer>(lib, easy, spec.request.url);
    curl_off_t body_size = 0;
    std::optional<HttpError> body_error;
    struct Prepare {
        Transfer& transfer;
        curl_off_t& size;
        std::optional<HttpError>& error;
        void operator()(const PreparedBody::Empty&) const {}
        void operator()(const PreparedBody::InMemory& body) const {
            transfer.body = BytesSource{body.bytes, 0};
            size = body.bytes ? static_cast<curl_off_t>(body.bytes->size()) : 0;
        }
        void operator()(const PreparedBody::File& body) const {
            // The open must not wait: a named pipe without a writer would hold
            // the worker, and every exchange of the process with it, until
            // one came. The reads wait as they did.
            int fd = ::open(body.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                error = HttpError::other(std::system_category().message(errno));
                return;
            }
            if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            transfer.body = FileSource{fd, body.size, body.size};
            size = static_cast<curl_off_t>(std::min<std::uint64_t>(body.size, std::numeric_limits<curl_off_t>::max()));
        }
        void operator()(const PreparedBody::Stream& body) const {
            std::unique_ptr<BodyReader> reader = body.reader ? body.reader->take() : nullptr;
            if (!reader) {
                error = HttpError::other("the request body stream was already sent");
                return;
            }
            transfer.body = ReaderSource{std::move(reader), body.length};
            size = body.length ? static_cast<curl_off_t>(
                                     std::min<std::uint64_t>(*body.length, std::numeric_limits<curl_off_t>::max()))
                               : -1;
        }
    };
    std::visit(Prepare{*transfer, body_size, body_error}, spec.request.body.content);
    if (body_error) {
        deliver_start_failure(spec, *body_error);
        return;  // the transfer's destructor releases the easy handle
    }
    transfer->sink = spec.sink;
    transfer->ws_sink = spec.ws_sink;
    transfer->reusable = reusable;
    transfer->is_websocket = spec.is_websocket;
    transfer->paused_count = &paused_transfers_;
    transfer->connect_timeout = spec.request.connect_timeout;
    if (spec.is_websocket) transfer->subprotocols_asked = spec.request.subprotocols;

    if (auto error = configure(*transfer, spec, body_size)) {
        transfer->sink = nullptr;
        transfer->ws_sink = nullptr;
        deliver_start_failure(spec, *error);
        return;
    }
    CURLMcode added = lib.fn.multi_add_handle(multi_, easy);
    if (added != CURLM_OK) {
        transfer->sink = nullptr;
        transfer->ws_sink = nullptr;
        deliver_start_failure(spec, HttpError::other(fmt::format("libcurl refused the transfer ({})", int(added))));
        return;
    }
    transfer->added = true;
    transfer->id = spec.id;
    added_[easy] = spec.id;
    transfers_[spec.id] = std::move(transfer);
}

std::optional<HttpError> CurlWorker::configure(Transfer& t, const TransferSpec& spec, curl_off_t body_size) {
    const CurlLibrary& lib = *library_;
    CURL* easy = t.easy;
    const PreparedRequest& request = spec.request;
    auto refused = [&](CURLcode code) { return HttpError::tls(curl_error_text(lib, code)); };

    if (request.url.find('\0') != std::string::npos) return HttpError::bad_url(request.url);
    const auto parsed = Url::parse(request.url);
    const Url* url = parsed ? &*parsed : nullptr;
    const std::string wire_url = url_without_credentials(request.url, url);
    if (set_pointer(lib, easy, CURLOPT_URL, wire_url.c_str()) != CURLE_OK) return HttpError::bad_url(request.url);
    set_long(lib, easy, CURLOPT_NOSIGNAL, 1);
    set_long(lib, easy, CURLOPT_FOLLOWLOCATION, 0);
    set_function(lib, easy, CURLOPT_HEADERFUNCTION, &curl_header_callback);
    set_pointer(lib, easy, CURLOPT_HEADERDATA, &t);
    long connect_ms = whole_milliseconds(request.connect_timeout);
    set_long(lib, easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    // A request with a limit of its own is not cut short by the client's,
    // which the backend was built with: the exchange's deadline is the
    // request's then, and libcurl's would end it first.
    const std::optional<std::chrono::nanoseconds> total = request.timeout ? request.timeout : spec.total_timeout;
    if (total && !spec.is_websocket) set_long(lib, easy, CURLOPT_TIMEOUT_MS, whole_milliseconds(*total));

    // Only the schemes the client speaks, whatever else this libcurl was
    // built with; redirects stay the client's, but the limit holds for
    // libcurl's own follow-ups too.
    const char* protocols = spec.is_websocket ? "ws,wss" : "http,https";
    if (lib.version_num >= kFirstProtocolTextRelease) {
        if (CURLcode code = set_pointer(lib, easy, CURLOPT_PROTOCOLS_STR, protocols); code != CURLE_OK)
            return refused(code);
        if (CURLcode code = set_pointer(lib, easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols); code != CURLE_OK)
            return refused(code);
    } else {
        long mask = CURLPROTO_HTTP | CURLPROTO_HTTPS;
        if (CURLcode code = set_long(lib, easy, kProtocolsMask, mask); code != CURLE_OK) return refused(code);
        if (CURLcode code = set_long(lib, easy, kRedirProtocolsMask, mask); code != CURLE_OK) return refused(code);
    }
    // Through a proxy the tunnel's own "200 Connection established" would
    // otherwise reach the header callback as the response.
    set_long(lib, easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1);
    // This machine's own addresses are never sent to a proxy from the
    // environment: there they would name the proxy's machine, not this one,
    // and a password the client sends in the clear only to loopback hosts
    // would cross the network to it.
    if (url && is_loopback_host(url->host())) set_pointer(lib, easy, CURLOPT_NOPROXY, "*");

    curl_slist* list = nullptr;
    auto append = [&](const std::string& line) {
        if (holds_line_breaks_or_nul(line)) return;
        if (curl_slist* grown = lib.fn.slist_append(list, line.c_str())) list = grown;
    };
    for (const auto& [name, value] : request.headers) {
        // libcurl leaves out a header whose value is blank, and removes its
        // own header of that name with it; the form "Name;" is its way of
        // sending one with an empty value.
        if (is_blank_for_curl(value)) append(name + ";");
        else append(fmt::format("{}: {}", name, value));
    }

    if (!spec.is_websocket) {
        set_function(lib, easy, CURLOPT_WRITEFUNCTION, &curl_write_callback);
        set_pointer(lib, easy, CURLOPT_WRITEDATA, &t);
        set_long(lib, easy, CURLOPT_BUFFERSIZE, kBufferSize);
        set_long(lib, easy, CURLOPT_LOW_SPEED_LIMIT, 1);
        set_long(lib, easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, connect_ms / 1000));
        set_long(lib, easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
        set_long(lib, easy, CURLOPT_NOPROGRESS, 0);
        set_function(lib, easy, CURLOPT_XFERINFOFUNCTION, &curl_xferinfo_callback);
        set_pointer(lib, easy, CURLOPT_XFERINFODATA, &t);

        const std::string& method = request.method;
        bool empty = std::holds_alternative<PreparedBody::Empty>(request.body.content);
        auto custom_request = [&]() -> std::optional<HttpError> {
            if (method.find('\0') != std::string::npos) return HttpError::unsupported();
            set_pointer(lib, easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            return std::nullopt;
        };
        std::optional<HttpError> method_error;
        if (method == "HEAD") {
            set_long(lib, easy, CURLOPT_NOBODY, 1);
        } else if (method == "POST") {
            set_long(lib, easy, CURLOPT_POST, 1);
            set_function(lib, easy, CURLOPT_READFUNCTION, &curl_read_callback);
            set_pointer(lib, easy, CURLOPT_READDATA, &t);
            set_rewind(lib, easy, t);
            set_offset(lib, easy, CURLOPT_POSTFIELDSIZE_LARGE, empty ? 0 : body_size);
        } else if (empty) {
            if (method != "GET") method_error = custom_request();
        } else {
            set_long(lib, easy, CURLOPT_UPLOAD, 1);
            set_function(lib, easy, CURLOPT_READFUNCTION, &curl_read_callback);
            set_pointer(lib, easy, CURLOPT_READDATA, &t);
            set_rewind(lib, easy, t);
            set_offset(lib, easy, CURLOPT_INFILESIZE_LARGE, body_size);
            if (method != "PUT") method_error = custom_request();
        }
        if (method_error) {
            if (list) lib.fn.slist_free_all(list);
            return method_error;
        }
    } else {
        if (!request.subprotocols.empty()) {
            std::string joined;
            for (const auto& protocol : request.subprotocols) {
                if (!joined.empty()) joined += ", ";
                joined += protocol;
            }
            append("Sec-WebSocket-Protocol: " + joined);
        }
        set_long(lib, easy, CURLOPT_CONNECT_ONLY, 2);
    }

    t.header_list = list;
    if (list) set_pointer(lib, easy, CURLOPT_HTTPHEADER, list);

    if (const auto& certificate = spec.client_certificate) {
        const Bytes empty_bytes;
        const Bytes& bytes = certificate->certificate ? *certificate->certificate : empty_bytes;
        curl_blob blob{const_cast<std::uint8_t*>(bytes.data()), bytes.size(), CURL_BLOB_COPY};
        if (CURLcode code = set_blob(lib, easy, CURLOPT_SSLCERT_BLOB, &blob); code != CURLE_OK) return refused(code);
        if (CURLcode code = set_pointer(lib, easy, CURLOPT_SSLCERTTYPE, "P12"); code != CURLE_OK) return refused(code);
        if (certificate->password.find('\0') == std::string::npos)
            if (CURLcode code = set_pointer(lib, easy, CURLOPT_KEYPASSWD, certificate->password.c_str());
                code != CURLE_OK)
                return refused(code);
    }
    return std::nullopt;
}

void CurlWorker::add_credits(Transfer& transfer, std::uint32_t count) {
    transfer.credits = count > UINT32_MAX - transfer.credits ? UINT32_MAX : transfer.credits + count;
}

void CurlWorker::grant(std::uint64_t id, std::uint32_t count) {
    Transfer* transfer = find_transfer(id);
    if (!transfer) return;
    add_credits(*transfer, count);
    if (transfer->paused) {
        transfer->paused = false;
        if (transfer->paused_count) transfer->paused_count->fetch_sub(1, std::memory_order_seq_cst);
        library_->fn.easy_pause(transfer->easy, CURLPAUSE_CONT);
    }
}

void CurlWorker::cancel(std::uint64_t id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    transfers_.erase(it);
    if (transfer->added) {
        added_.erase(transfer->easy);
        library_->fn.multi_remove_handle(multi_, transfer->easy);
        transfer->added = false;
    }
    transfer->deliver(Failed{HttpError::cancelled()});
    transfer->sink = nullptr;
}

std::size_t CurlWorker::read_completions() {
    std::size_t done = 0;
    int left = 0;
    while (CURLMsg* message = library_->fn.multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        // The message does not survive removing its handle.
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        complete(easy, result);
        ++done;
    }
    return done;
}

void CurlWorker::complete(CURL* easy, CURLcode result) {
    auto entry = added_.find(easy);
    if (entry == added_.end()) return;
    std::uint64_t id = entry->second;
    added_.erase(entry);
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    transfers_.erase(it);
    library_->fn.multi_remove_handle(multi_, easy);
    transfer->added = false;

    if (transfer->is_websocket) {
        complete_handshake(std::move(transfer), result);
        return;
    }
    if (!transfer->failure && result == CURLE_OK) transfer->release_head();
    if (transfer->failure) {
        transfer->deliver(Failed{*transfer->failure});
    } else if (result != CURLE_OK) {
        transfer->deliver(Failed{transfer_error(*library_, *transfer, result)});
    } else if (!transfer->head_delivered) {
        transfer->deliver(Failed{HttpError::other("the server sent no response")});
    } else {
        transfer->deliver(transfer_metrics(*library_, easy));
        transfer->deliver(Complete{});
        keep_handle(*transfer);
    }
}

bool CurlWorker::reusable_handle(const TransferSpec& spec) const {
    // A handle keeps its TLS sessions through a reset, so only plain HTTP
    // without a client certificate shares handles: nothing one exchange
    // agreed with a server carries over to another.
    return library_->fn.easy_reset && !spec.is_websocket && !spec.client_certificate
           && spec.request.url.starts_with("http:");
}

void CurlWorker::keep_handle(Transfer& transfer) {
    if (!transfer.reusable || idle_handles_.size() >= kMaxIdleHandles) return;
    // Reset first: the handle points at the transfer's header list and at
    // the transfer itself as the callbacks' data, which go with it.
    library_->fn.easy_reset(transfer.easy);
    idle_handles_.push_back(transfer.easy);
    transfer.easy = nullptr;
}

void CurlWorker::complete_handshake(std::unique_ptr<Transfer> transfer, CURLcode result) {
    Transfer& t = *transfer;
    if (t.failure || result != CURLE_OK) {
        finish_websocket(t, WsFailed{t.failure ? *t.failure : transfer_error(*library_, t, result)});
        return;
    }
    if (t.status != 101) {
        finish_websocket(t, WsFailed{HttpError::other(fmt::format("the server answered {} to the upgrade", t.status))});
        return;
    }
    // A subprotocol the caller never asked for would have it speak to the
    // server in a language it does not know.
    if (t.subprotocol && !t.subprotocol->empty()
        && std::find(t.subprotocols_asked.begin(), t.subprotocols_asked.end(), *t.subprotocol)
               == t.subprotocols_asked.end()) {
        finish_websocket(t, WsFailed{HttpError::other(fmt::format(
                                "the server chose the WebSocket subprotocol \"{}\", which was not asked for",
                                *t.subprotocol))});
        return;
    }
    t.socket = get_socket(*library_, t.easy, CURLINFO_ACTIVESOCKET).value_or(CURL_SOCKET_BAD);
    t.ws_connected = true;
    t.deliver_ws(WsOpen{t.subprotocol});
    flush_websocket_sends(t);
    // Connected: kept by id for the WebSocket pass, out of the multi handle.
    std::uint64_t id = t.id;
    transfers_[id] = std::move(transfer);
}

void CurlWorker::flush_websocket_sends(Transfer& t) {
    const CurlLibrary& lib = *library_;
    while (!t.send_queue.empty()) {
        PendingSend send = std::move(t.send_queue.front());
        t.send_queue.pop_front();
        Bytes frame;
        unsigned int flags = 0;
        bool is_close = false;
        if (const auto* text = std::get_if<WsMessage::Text>(&send.message.content)) {
            frame.assign(text->text.begin(), text->text.end());
            flags = CURLWS_TEXT;
        } else if (const auto* binary = std::get_if<WsMessage::Binary>(&send.message.content)) {
            frame = binary->bytes;
            flags = CURLWS_BINARY;
        } else if (const auto* close = std::get_if<WsMessage::Close>(&send.message.content)) {
            frame.push_back(static_cast<std::uint8_t>(close->code >> 8));
            frame.push_back(static_cast<std::uint8_t>(close->code & 0xFF));
            // A control frame carries at most 125 bytes, the code's two
            // included: a longer reason would make the server fail the
            // connection, so it is cut, between characters.
            std::size_t length = std::min(close->reason.size(), kMaxCloseReason);
            if (length < close->reason.size())
                while (length > 0 && (static_cast<unsigned char>(close->reason[length]) & 0xC0) == 0x80) --length;
            frame.insert(frame.end(), close->reason.begin(), close->reason.begin() + static_cast<std::ptrdiff_t>(length));
            flags = CURLWS_CLOSE;
            is_close = true;
        }
        std::size_t sent = 0;
        CURLcode code = lib.fn.ws_send(t.easy, frame.data(), frame.size(), &sent, 0, flags);
        if (code == CURLE_AGAIN) {
            t.send_queue.push_front(std::move(send));
            return;
        }
        if (code == CURLE_OK) {
            // The server now has the connect time-out to answer.
            if (is_close && !t.close_deadline) t.close_deadline = now_() + t.connect_timeout;
            answer(send.on_sent, vesk_process::Status<HttpError>(vesk_process::Unit{}));
        } else {
            answer(send.on_sent, vesk_process::Err(http_error_from_curl(lib, code)));
        }
    }
}

void CurlWorker::finish_websocket(Transfer& t, std::optional<WsEvent> final_event) {
    WebSocketSink sink = std::move(t.ws_sink);
    t.ws_sink = nullptr;
    if (sink && final_event) vesk_process::ffi_guard([&] { (*sink)(std::move(*final_event)); });
    std::list<PendingSend> queued = std::move(t.send_queue);
    t.send_queue.clear();
    for (auto& send : queued) answer(send.on_sent, vesk_process::Err(HttpError::other(std::string(kWebSocketClosed))));
}

bool CurlWorker::receive_websocket(Transfer& t) {
    const CurlLibrary& lib = *library_;
    std::fill(receive_buffer_.begin(), receive_buffer_.end(), 0);
    // Once this side has closed, the server's answer is read whatever the
    // credits; messages that arrive meanwhile without a credit are dropped.
    while (t.credits > 0 || t.close_deadline) {
        std::size_t received = 0;
        curl_ws_frame* frame = nullptr;
        CURLcode code = lib.fn.ws_recv(t.easy, receive_buffer_.data(), receive_buffer_.size(), &received, &frame);
        if (code == CURLE_AGAIN) return true;
        if (code != CURLE_OK) {
            finish_websocket(t, WsFailed{http_error_from_curl(lib, code)});
            return false;
        }
        if (!frame) continue;
        // A control frame may stand between the fragments of a message: it
        // is assembled on its own, so the message around it stays whole.
        const bool control = (frame->flags & (CURLWS_PING | CURLWS_PONG | CURLWS_CLOSE)) != 0;
        Bytes& assembled = control ? t.control : t.message;
        // The first frame of a message gives its type, even when it carries
        // no data: the message's bytes do not tell where it began.
        if (!control && !t.in_message) {
            t.message_flags = frame->flags;
            t.in_message = true;
        }
        received = std::min(received, receive_buffer_.size());
        if (assembled.size() + received > kMaxWebSocketMessage) {
            finish_websocket(t, WsFailed{HttpError::other(std::string(kMessageTooLarge))});
            return false;
        }
        assembled.insert(assembled.end(), receive_buffer_.begin(), receive_buffer_.begin() + received);
        if (frame->bytesleft > 0 || (!control && (frame->flags & CURLWS_CONT))) continue;

        Bytes payload = std::move(assembled);
        assembled.clear();
        int flags = control ? frame->flags : t.message_flags;
        if (!control) t.in_message = false;
        if (flags & CURLWS_CLOSE) {
            std::uint16_t code_value = 1005;
            std::string reason;
            if (payload.size() >= 2) {
                code_value = static_cast<std::uint16_t>(payload[0] << 8 | payload[1]);
                reason = vesk_process::decode_utf8_lossy(
                    std::string_view(reinterpret_cast<const char*>(payload.data()) + 2, payload.size() - 2));
            }
            finish_websocket(t, WsClosed{code_value, std::move(reason)});
            return false;
        }
        if (!(flags & (CURLWS_TEXT | CURLWS_BINARY)) || t.credits == 0) continue;
        --t.credits;
        if (flags & CURLWS_TEXT) {
            std::string text = vesk_process::decode_utf8_lossy(
                std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
            t.deliver_ws(WsReceived{WsMessage::text(std::move(text))});
        } else {
            t.deliver_ws(WsReceived{WsMessage::binary(std::move(payload))});
        }
    }
    return true;
}

std::vector<curl_waitfd> CurlWorker::websocket_pass() {
    std::vector<curl_waitfd> waits;
    websocket_pass_into(waits);
    return waits;
}

void CurlWorker::websocket_pass_into(std::vector<curl_waitfd>& waits) {
    waits.clear();
    std::vector<std::uint64_t> removals;
    auto now = now_();
    for (auto& [id, transfer] : transfers_) {
        Transfer& t = *transfer;
        if (!t.ws_connected) continue;
        flush_websocket_sends(t);
        // What has come is read before the close's time-out is looked at:
        // after a stall (the process stopped and continued, a long pass)
        // the server's answer may be waiting although the time-out passed.
        if (!receive_websocket(t)) {
            removals.push_back(id);
            continue;
        }
        if (t.close_deadline && now >= *t.close_deadline) {
            finish_websocket(t, WsClosed{kAbnormalClosure, {}});
            removals.push_back(id);
            continue;
        }
        // Without credits nothing would be read, so waiting on the socket
        // would wake the worker at once for as long as data waits; a grant
        // wakes it instead.
        if (t.socket != CURL_SOCKET_BAD && (t.credits > 0 || t.close_deadline))
            waits.push_back(curl_waitfd{t.socket, CURL_WAIT_POLLIN, 0});
    }
    for (std::uint64_t id : removals) transfers_.erase(id);
}

int CurlWorker::poll_timeout_ms() const {
    int timeout = kPollMs;
    auto now = now_();
    for (const auto& [id, transfer] : transfers_) {
        if (!transfer->ws_connected || !transfer->close_deadline) continue;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*transfer->close_deadline - now).count();
        timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, timeout));
    }
    return timeout;
}

}  // namespace vesk_part_http::detail
