#include "vesk/script/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "vesk/core/logger.h"
#include "vesk/process/fatal.h"
#include "vesk/process/log.h"
#include "vesk/process/sha256.h"
#include "vesk/process/utf8.h"
#include "vesk/script/hop.h"
#include "vesk/script/memory_watch/memory_watch.h"
#include "vesk/script/quoted.h"
#include "vesk/script/record/recorder.h"
#include "vesk/script/script_stream.h"
#include "vesk/script_protocol/request.h"

namespace vesk_script {

namespace ops = vesk_script_protocol::ops;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kTarget = "vesk_script";
// Room for a burst of connections while the acceptor hands the earlier
// ones to their threads (or drops them).
constexpr int kBacklog = 1024;
constexpr std::size_t kReadBufferBytes = 8192;

std::string os_error(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

// A socket closed when its owner goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A listener on 127.0.0.1 only, address reuse on; the errno on failure.
std::pair<Fd, int> bind_listener(std::uint16_t port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {Fd(), errno};
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {Fd(), errno};
    if (::listen(fd.get(), kBacklog) != 0) return {Fd(), errno};
    return {std::move(fd), 0};
}

std::uint16_t bound_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

// Binds within the bind deadline; nothing when it passed (logged).
std::optional<Fd> bind_phase(std::uint16_t port, const ServerOptions& options) {
    const auto deadline = Clock::now() + options.bind_deadline;
    bool warned = false;
    while (true) {
        auto [fd, error] = bind_listener(port);
        if (fd) {
            if (options.on_listening) options.on_listening(bound_port(fd.get()));
            return std::move(fd);
        }
        if (Clock::now() >= deadline) {
            VESK_ERROR(kTarget,
                       "vesk-script: bind 127.0.0.1:{} failed after 15s: {} — this app has NO veskscript engine; "
                       "anything driving this port is reaching a DIFFERENT process",
                       port, os_error(error));
            return std::nullopt;
        }
        if (!warned) {
            VESK_WARN(kTarget, "vesk-script: 127.0.0.1:{} still busy ({}) — waiting for it", port, os_error(error));
            warned = true;
        }
        std::this_thread::sleep_for(options.bind_retry);
    }
}

// Unicode white space off both ends of a valid UTF-8 text.
std::string_view trim_unicode(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto start = static_cast<std::int32_t>(0);
    auto end = static_cast<std::int32_t>(text.size());
    while (start < end) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, end, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

enum class ReadOutcome { Line, End, TooLong, TimedOut };

// Reads lines through a buffer of its own, within the connection's
// deadlines: the token deadline until a right token came, and the stall
// deadline while a line is started.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd), buffer_(kReadBufferBytes) {}

    ReadOutcome read_line(std::string& line, std::optional<Clock::time_point> token_deadline,
                          std::chrono::milliseconds stall_limit) {
        line.clear();
        std::optional<Clock::time_point> stall_deadline;
        while (true) {
            if (start_ < end_) {
                if (!stall_deadline) stall_deadline = Clock::now() + stall_limit;
                const char* begin = buffer_.data() + start_;
                const auto* feed = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
                const std::size_t take = feed ? static_cast<std::size_t>(feed - begin) : end_ - start_;
                line.append(begin, take);
                start_ += take + (feed ? 1 : 0);
                if (line.size() > kMaxLineBytes) return ReadOutcome::TooLong;
                if (feed) return ReadOutcome::Line;
                continue;
            }
            std::optional<Clock::time_point> deadline = token_deadline;
            if (stall_deadline && (!deadline || *stall_deadline < *deadline)) deadline = stall_deadline;
            int timeout_ms = -1;
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                if (left.count() <= 0) return ReadOutcome::TimedOut;
                timeout_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
            }
            pollfd waiting{fd_, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, timeout_ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return ReadOutcome::End;
            if (ready == 0) continue;  // the deadline is looked at again above
            const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return ReadOutcome::End;
            if (n == 0) return line.empty() ? ReadOutcome::End : ReadOutcome::Line;
            start_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
    std::vector<char> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// Steps of every connection run one at a time, in the order their lines
// were complete: a ticket taken when the line is read, served in turn.
class StepTurns {
public:
    std::uint64_t take() {
        std::lock_guard lock(mutex_);
        return next_++;
    }
    void wait_for_turn(std::uint64_t ticket) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return serving_ == ticket; });
    }
    void finish() {
        {
            std::lock_guard lock(mutex_);
            ++serving_;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};

// The turn of one step, given back on every path out of it.
class Turn {
public:
    Turn(StepTurns& turns, std::uint64_t ticket) : turns_(turns) { turns_.wait_for_turn(ticket); }
    ~Turn() { turns_.finish(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    StepTurns& turns_;
};

// What the acceptor and the connection threads share; it outlives both.
struct ServerShared {
    ServerShared(std::string token_, ServerOptions options_) : token(std::move(token_)), options(std::move(options_)) {}

    struct Open {
        std::uint64_t id;
        int fd;
        bool authenticated;
    };

    const std::string token;
    const ServerOptions options;
    StepTurns turns;

    std::mutex mutex;
    std::condition_variable thread_ended;
    std::vector<Open> open;  // in the order of their accept
    std::size_t threads = 0;  // connection threads still running, dropped ones included
    std::uint64_t next_id = 1;

    void mark_authenticated(std::uint64_t id) {
        std::lock_guard lock(mutex);
        for (Open& o : open) {
            if (o.id == id) o.authenticated = true;
        }
    }
};

// Whether the client has hung up (the connection was reset, or the socket
// failed), waiting up to `wait` for it. A client that only ended its
// sending is still there: a script piped in and closed behind its last line
// reads the answers of its waiting steps after the end of its requests, and
// that end looks the same as a client that closed without reading.
bool client_hung_up(int fd, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // No events asked for: poll reports only a hang-up or an error.
        pollfd watched{fd, 0, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return true;
        if (ready > 0) return (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (left.count() <= 0) return false;
    }
}

class Connection {
public:
    Connection(Fd socket, std::uint64_t id, std::shared_ptr<ServerShared> shared)
        : socket_(std::move(socket)), id_(id), shared_(std::move(shared)) {}

    // Serves the connection to its end; the acceptor may end it sooner by
    // shutting the socket down.
    void serve() {
        const ServerOptions& options = shared_->options;
        const int one = 1;
        ::setsockopt(socket_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval timeout{};
        timeout.tv_sec = static_cast<time_t>(options.write_timeout.count() / 1000);
        timeout.tv_usec = static_cast<suseconds_t>((options.write_timeout.count() % 1000) * 1000);
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        Fd reading(::fcntl(socket_.get(), F_DUPFD_CLOEXEC, 0));
        if (!reading) vesk_process::fatal("clone stream: " + os_error(errno));
        stream_ = std::make_shared<ScriptStream>(socket_.get());
        LineReader reader(reading.get());
        const auto token_deadline = Clock::now() + options.unauthenticated_limit;
        std::string line;
        while (true) {
            const ReadOutcome outcome = reader.read_line(
                line, authenticated_ ? std::nullopt : std::optional<Clock::time_point>(token_deadline),
                options.line_stall_limit);
            if (outcome == ReadOutcome::End || outcome == ReadOutcome::TimedOut) break;
            if (outcome == ReadOutcome::TooLong) {
                (void)stream_->write_line(
                    Response::failure(fmt::format("bad request: line longer than {} bytes", kMaxLineBytes), false)
                        .to_line());
                break;
            }
            if (!vesk_process::is_valid_utf8(line)) break;
            if (!stream_->write_line(answer(line).to_line())) break;
        }
        if (watch_) stop_memory_watch(std::move(*watch_));
        watch_.reset();
        ::shutdown(socket_.get(), SHUT_WR);
    }

private:
    Response answer(std::string_view line) {
        auto request = vesk_script_protocol::read_request(trim_unicode(line));
        if (!request) return Response::failure("bad request: " + request.error().text(), false);
        if (!token_matches(request.value().token, shared_->token)) return Response::failure("bad token", false);
        if (!authenticated_) {
            authenticated_ = true;
            shared_->mark_authenticated(id_);
        }
        const Step& step = request.value().step;
        if (const auto* watch = step.get_if<ops::MemoryWatch>()) return memory_watch(watch->interval_ms);
        const int fd = socket_.get();
        const ClientWait client = [fd](std::chrono::milliseconds wait) { return client_hung_up(fd, wait); };
        Turn turn(shared_->turns, shared_->turns.take());
        return run_step_on_ui_thread(step, client);
    }

    Response memory_watch(std::uint64_t interval_ms) {
        if (!is_valid_watch_interval(interval_ms)) return Response::failure(kWatchIntervalRefusal, false);
        if (watch_) stop_memory_watch(std::move(*watch_));
        watch_.reset();
        if (interval_ms != 0) watch_.emplace(start_memory_watch(stream_, static_cast<std::uint32_t>(interval_ms)));
        return Response::success();
    }

    Fd socket_;
    std::uint64_t id_;
    std::shared_ptr<ServerShared> shared_;
    std::shared_ptr<ScriptStream> stream_;
    std::optional<MemoryWatchHandle> watch_;
    bool authenticated_ = false;
};

// A connection thread's body: serves, then leaves the table before its
// socket closes, so the acceptor never shuts down a reused descriptor.
void run_connection(std::unique_ptr<Connection> connection, std::uint64_t id, std::shared_ptr<ServerShared> shared) {
    try {
        connection->serve();
    } catch (const std::exception& e) {
        VESK_ERROR(kTarget, "vesk-script: a script connection ended: {}", e.what());
    }
    {
        std::lock_guard lock(shared->mutex);
        std::erase_if(shared->open, [id](const ServerShared::Open& o) { return o.id == id; });
    }
    connection.reset();
    {
        std::lock_guard lock(shared->mutex);
        --shared->threads;
    }
    shared->thread_ended.notify_all();
}

// Takes an accepted socket into the table: at the bound, the oldest
// connection that has not authenticated is shut down to make room, and
// with none such the new one is refused. Answers whether to serve it.
bool admit(ServerShared& shared, int fd, std::uint64_t& id) {
    std::unique_lock lock(shared.mutex);
    if (shared.open.size() >= kMaxScriptConnections) {
        const auto oldest = std::find_if(shared.open.begin(), shared.open.end(),
                                         [](const ServerShared::Open& o) { return !o.authenticated; });
        if (oldest == shared.open.end()) {
            VESK_DEBUG(kTarget, "vesk-script: {} authenticated connections open; refusing another",
                       kMaxScriptConnections);
            return false;
        }
        ::shutdown(oldest->fd, SHUT_RDWR);
        shared.open.erase(oldest);
    }
    // Dropped connections leave quickly; never let their threads pile up.
    shared.thread_ended.wait(lock, [&] { return shared.threads < 2 * kMaxScriptConnections; });
    id = shared.next_id++;
    shared.open.push_back({id, fd, false});
    ++shared.threads;
    return true;
}

void start_connection(Fd socket, const std::shared_ptr<ServerShared>& shared) {
    std::uint64_t id = 0;
    if (!admit(*shared, socket.get(), id)) return;
    auto connection = std::make_unique<Connection>(std::move(socket), id, shared);
    try {
        std::thread(run_connection, std::move(connection), id, shared).detach();
    } catch (const std::system_error& e) {
        // The connection went with the thread's arguments and closed its
        // socket; only the table is left to tidy.
        VESK_WARN(kTarget, "vesk-script: no thread for a script connection: {}", e.what());
        std::lock_guard lock(shared->mutex);
        std::erase_if(shared->open, [id](const ServerShared::Open& o) { return o.id == id; });
        --shared->threads;
    }
}

void serve(std::uint16_t port, const std::shared_ptr<ServerShared>& shared) {
    const ServerOptions& options = shared->options;
    std::this_thread::sleep_for(options.initial_sleep);
    bool accept_failed = false;
    while (true) {
        std::optional<Fd> listener = bind_phase(port, options);
        if (!listener) return;
        while (true) {
            Fd socket(::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (socket) {
                start_connection(std::move(socket), shared);
                accept_failed = false;
                continue;
            }
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;
            if (accept_failed) {
                VESK_ERROR(kTarget, "vesk-script: replacement listener also failed ({}); stopping the script server",
                           os_error(error));
                return;
            }
            VESK_WARN(kTarget, "vesk-script: accept failed ({}); reopening the listener", os_error(error));
            listener.reset();
            std::this_thread::sleep_for(options.accept_retry);
            accept_failed = true;
            break;
        }
    }
}

// The logger is not installed yet, nor has GTK set SIGPIPE aside: the
// logger's own writer costs a reader that went away the message only.
void say_before_logger(const std::string& text) { vesk_core::write_standard_error(text); }

const char* utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !vesk_process::is_valid_utf8(value)) return nullptr;
    return value;
}

}  // namespace

std::optional<std::uint16_t> parse_script_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool token_matches(std::string_view given, std::string_view expected) {
    const vesk_process::Sha256Digest a = vesk_process::sha256(given);
    const vesk_process::Sha256Digest b = vesk_process::sha256(expected);
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

void start_script_server() {
    // --- The recorder: before the toolkit and the tree exist. ---
    if (const char* record = std::getenv("VESK_RECORD"); record && *record) recorder_install(record);
    if (const char* echo = utf8_env("VESK_LOG_ACTIONS"); echo && std::string_view(echo) == "1") {
        recorder_log_actions();
    }

    const char* port_text = utf8_env("VESKSCRIPT_PORT");
    // The secret is copied and taken out of the environment at once: the
    // app's children (a browser it opens, helpers it spawns) must not
    // inherit it. Nothing else runs yet, so changing the environment is safe.
    const char* token_text = utf8_env("VESKSCRIPT_TOKEN");
    const std::optional<std::string> token =
        token_text ? std::optional<std::string>(token_text) : std::nullopt;
    ::unsetenv("VESKSCRIPT_TOKEN");
    // An empty port reads as none: the way a shell clears a variable.
    if (!port_text || *port_text == '\0') return;
    // Asked for a server that cannot start: saying so spares the client's
    // user a bare "connection refused" (the logger is not installed yet).
    if (!token) {
        say_before_logger("vesk-script: VESKSCRIPT_PORT is set but VESKSCRIPT_TOKEN is not (or is not UTF-8); "
                          "the script server is not started\n");
        return;
    }
    const std::optional<std::uint16_t> port = parse_script_port(port_text);
    if (!port) {
        say_before_logger(fmt::format("vesk-script: VESKSCRIPT_PORT {} is no port (decimal digits, at most 65535); "
                                      "the script server is not started\n",
                                      quoted(port_text)));
        return;
    }
    if (token->empty()) {
        say_before_logger("vesk-script: VESKSCRIPT_TOKEN is empty; the script server is not started\n");
        return;
    }
    try {
        std::thread(serve_scripts, *port, *token, ServerOptions{}).detach();
    } catch (const std::system_error&) {
        vesk_process::fatal("failed to spawn thread");
    }
}

void serve_scripts(std::uint16_t port, std::string token, ServerOptions options) {
    try {
        serve(port, std::make_shared<ServerShared>(std::move(token), std::move(options)));
    } catch (const std::exception& e) {
        VESK_ERROR(kTarget, "vesk-script: the script server stopped: {}", e.what());
    }
}

}  // namespace vesk_script
