#pragma once
// Servers the libcurl tests start on 127.0.0.1, port 0, and stop at
// teardown: a scripted socket server for byte-exact answers, pauses and
// resets, and Python's own HTTP server over TLS. Nothing leaves the machine.

#include <arpa/inet.h>
#include <malloc.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/part_http/client/backend.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (its header does not ship with g++ 12).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vesk_part_http {

// Failures name the error by its text.
inline void PrintTo(const HttpError& error, std::ostream* out) { *out << '"' << error.display() << '"'; }

}  // namespace vesk_part_http

namespace vesk_part_http::testing {

inline bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads one request: its head, then as many body bytes as Content-Length
// says. Empty when the peer closed first.
inline std::string read_request(int fd) {
    std::string data;
    char buffer[65536];
    std::size_t head_end = std::string::npos;
    std::size_t wanted = 0;
    for (;;) {
        if (head_end != std::string::npos && data.size() >= head_end + 4 + wanted) return data;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return data;
        data.append(buffer, static_cast<std::size_t>(n));
        if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
            std::string head = data.substr(0, head_end);
            for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            auto at = head.find("\r\ncontent-length:");
            if (at != std::string::npos) wanted = std::stoul(head.substr(at + 17));
            if (head.find("\r\nexpect: 100-continue") != std::string::npos)
                write_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
    }
}

// Reads the requests of one connection one after another, keeping what
// arrives past each: first the head, so that a server can answer before
// the body (refusing an expectation, say), then the body its
// Content-Length announces.
class RequestReader {
public:
    explicit RequestReader(int fd) : fd_(fd) {}

    // Reads up to the end of the next head; false when the peer closed first.
    bool head() {
        while ((head_end_ = data_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return false;
        head_ = data_.substr(0, head_end_);
        lower_ = head_;
        for (auto& c : lower_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        length_ = 0;
        if (auto at = lower_.find("\r\ncontent-length:"); at != std::string::npos)
            length_ = std::stoul(lower_.substr(at + 17));
        return true;
    }
    // The head as sent.
    const std::string& text() const { return head_; }
    // Whether the head holds `lowered` (a field line in lower case, say).
    bool has(std::string_view lowered) const { return lower_.find(lowered) != std::string::npos; }
    std::size_t length() const { return length_; }
    // Drops the head alone, for a request whose body will not come.
    void skip_body() { data_.erase(0, head_end_ + 4); }
    // Reads and drops the body; false when the peer closed first.
    bool body() {
        while (data_.size() < head_end_ + 4 + length_)
            if (!fill()) return false;
        data_.erase(0, head_end_ + 4 + length_);
        return true;
    }

private:
    bool fill() {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) data_.append(buffer, static_cast<std::size_t>(n));
            return n > 0;
        }
    }

    int fd_;
    std::string data_;
    std::string head_;
    std::string lower_;
    std::size_t head_end_ = 0;
    std::size_t length_ = 0;
};

// Makes the server's close of this connection a reset rather than an
// orderly close.
inline void reset_connection(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// Accepts connections and runs the script on each, on a thread per
// connection; the server closes the socket when the script returns, and at
// teardown shuts down the connections still open so that scripts blocked on
// them return.
class ScriptedServer {
public:
    using Script = std::function<void(int fd)>;

    explicit ScriptedServer(Script script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : connections_) t.join();
        ::close(listener_);
    }

    int port() const { return port_; }
    std::string url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // Set when teardown begins, for scripts that wait.
    bool stopping() const { return stopping_; }

private:
    void serve() {
        while (!stopping_) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;
            }
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            connections_.emplace_back([this, fd] {
                script_(fd);
                std::lock_guard inner(mutex_);
                open_.erase(std::find(open_.begin(), open_.end(), fd));
                ::close(fd);
            });
        }
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

// Waits on a condition for at most `limit`, so that a test fails by
// assertion rather than hanging.
template <typename Predicate>
bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::chrono::milliseconds limit,
                Predicate done) {
    return cv.wait_for(lock, limit, done);
}

// Collects an exchange's events; body chunks are counted, and kept only
// when asked.
class Collector : public std::enable_shared_from_this<Collector> {
public:
    static std::shared_ptr<Collector> create(bool keep_body = true) {
        auto c = std::shared_ptr<Collector>(new Collector);
        c->keep_body_ = keep_body;
        return c;
    }

    ExchangeSink sink() {
        return make_exchange_sink([self = shared_from_this()](ExchangeEvent event) { self->add(std::move(event)); });
    }

    // Called on the worker thread with each chunk, before it is counted.
    std::function<void(std::size_t)> on_chunk;

    bool wait_end(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return ended_; });
    }
    bool wait_chunks(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return chunks_ >= count || ended_; }) && chunks_ >= count;
    }
    bool wait_head(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return head_.has_value() || ended_; }) && head_.has_value();
    }

    std::optional<ResponseHead> head() {
        std::lock_guard lock(mutex_);
        return head_;
    }
    int head_count() {
        std::lock_guard lock(mutex_);
        return heads_;
    }
    std::string body() {
        std::lock_guard lock(mutex_);
        return body_;
    }
    std::uint64_t body_bytes() {
        std::lock_guard lock(mutex_);
        return body_bytes_;
    }
    std::size_t chunks() {
        std::lock_guard lock(mutex_);
        return chunks_;
    }
    std::vector<UploadProgress> progress() {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    // The error the exchange failed with, or none when it completed.
    std::optional<HttpError> error() {
        std::lock_guard lock(mutex_);
        return error_;
    }
    bool completed() {
        std::lock_guard lock(mutex_);
        return completed_;
    }
    std::optional<TransferMetrics> metrics() {
        std::lock_guard lock(mutex_);
        return metrics_;
    }
    int events_after_end() {
        std::lock_guard lock(mutex_);
        return after_end_;
    }

private:
    Collector() = default;

    void add(ExchangeEvent event) {
        if (auto* chunk = std::get_if<BodyChunk>(&event); chunk && on_chunk) on_chunk(chunk->bytes.size());
        std::lock_guard lock(mutex_);
        if (ended_) ++after_end_;
        if (auto* head = std::get_if<ResponseHead>(&event)) {
            head_ = *head;
            ++heads_;
        } else if (auto* chunk = std::get_if<BodyChunk>(&event)) {
            ++chunks_;
            body_bytes_ += chunk->bytes.size();
            if (keep_body_) body_.append(chunk->bytes.begin(), chunk->bytes.end());
        } else if (auto* progress = std::get_if<UploadProgress>(&event)) {
            progress_.push_back(*progress);
        } else if (auto* metrics = std::get_if<TransferMetrics>(&event)) {
            metrics_ = *metrics;
        } else if (std::holds_alternative<Complete>(event)) {
            completed_ = true;
            ended_ = true;
        } else if (auto* failed = std::get_if<Failed>(&event)) {
            error_ = failed->error;
            ended_ = true;
        }
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool keep_body_ = true;
    std::optional<ResponseHead> head_;
    int heads_ = 0;
    std::string body_;
    std::uint64_t body_bytes_ = 0;
    std::size_t chunks_ = 0;
    std::vector<UploadProgress> progress_;
    std::optional<TransferMetrics> metrics_;
    std::optional<HttpError> error_;
    bool completed_ = false;
    bool ended_ = false;
    int after_end_ = 0;
};

// A child process with its standard output readable line by line.
class ChildProcess {
public:
    // Standard error goes to /dev/null when `quiet`.
    explicit ChildProcess(std::vector<std::string> argv, bool quiet = false) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // The next line of output, waiting at most `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto at = pending_.find('\n'); at != std::string::npos) {
                std::string line = pending_.substr(0, at);
                pending_.erase(0, at + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[256];
            ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Everything it writes until it closes its output, waiting at most
    // `limit` in all.
    std::string read_all(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        std::string all;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (auto line = read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())))
            all += *line + "\n";
        return all + pending_;
    }

    // Waits for the exit and returns its status.
    int wait() {
        int status = -1;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// A folder of its own under the temporary directory, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vesk-curl-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// A self-signed certificate for 127.0.0.1, made with openssl now: cert.pem
// and key.pem in `folder`. False when openssl is missing or failed.
inline bool make_certificate(const TempFolder& folder) {
    ChildProcess openssl({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                          "subjectAltName=IP:127.0.0.1", "-keyout", folder.file("key.pem"), "-out",
                          folder.file("cert.pem")},
                         true);
    return openssl.started() && openssl.wait() == 0;
}

// Python's HTTP server over TLS with that certificate; answers GET with
// "secure".
class PythonTlsServer {
public:
    explicit PythonTlsServer(const TempFolder& folder)
        : script_(write_script(folder)),
          child_({"/usr/bin/python3", script_, folder.file("cert.pem"), folder.file("key.pem")}) {
        if (auto line = child_.read_line()) port_ = std::atoi(line->c_str());
    }
    int port() const { return port_; }
    std::string url(std::string_view path = "/") const {
        return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

private:
    static std::string write_script(const TempFolder& folder) {
        std::string path = folder.file("tls_server.py");
        std::ofstream(path) << R"(import http.server, ssl, sys

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        body = b"secure"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
server.handle_error = lambda request, address: None
print(server.server_address[1], flush=True)
server.serve_forever()
)";
        return path;
    }

    std::string script_;
    ChildProcess child_;
    int port_ = 0;
};

// Heap bytes this process holds now. Under AddressSanitizer its allocator
// answers (freed blocks waiting in its quarantine do not count); otherwise
// glibc's.
inline std::uint64_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A request body that yields its text, as much as each read's buffer
// takes, and says nothing of its length.
class TextReader final : public BodyReader {
public:
    explicit TextReader(std::string text) : text_(std::move(text)) {}
    StreamRead read(std::span<std::uint8_t> buffer) override {
        const std::size_t count = std::min(buffer.size(), text_.size() - offset_);
        if (count == 0) return {StreamRead::Kind::End, 0, {}};
        std::memcpy(buffer.data(), text_.data() + offset_, count);
        offset_ += count;
        return {StreamRead::Kind::Data, count, {}};
    }

private:
    std::string text_;
    std::size_t offset_ = 0;
};

}  // namespace vesk_part_http::testing
