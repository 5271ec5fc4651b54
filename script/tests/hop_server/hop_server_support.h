#pragma once
// What the hop and server tests share: the records of the program's main,
// a logger that keeps every record, and a loopback client.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vesk/process/log.h"
#include "vesk/script/server.h"
#include "vesk/script_protocol/response.h"

namespace vesk_script::testing {

struct BeforeLaunch {
    vesk_script_protocol::Response answer;
    std::chrono::steady_clock::duration elapsed{};
};
BeforeLaunch& before_launch();

class RecordingLogger final : public vesk_process::Logger {
public:
    bool enabled(vesk_process::Level, std::string_view) const override { return true; }
    void log(vesk_process::Level level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(mutex_);
        records_.push_back({level, std::string(target), std::string(message)});
    }
    void flush() override {}
    // The messages under `target` containing `part`.
    std::vector<std::string> matching(std::string_view target, std::string_view part) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const Record& r : records_) {
            if (r.target == target && r.message.find(part) != std::string::npos) out.push_back(r.message);
        }
        return out;
    }

private:
    struct Record {
        vesk_process::Level level;
        std::string target;
        std::string message;
    };
    std::mutex mutex_;
    std::vector<Record> records_;
};
RecordingLogger& logger();

// Starts serve_scripts on a thread of its own (it serves for the rest of
// the process) and answers the port it bound.
inline std::uint16_t start_server(std::string token, ServerOptions options = {}, std::uint16_t port = 0) {
    options.initial_sleep = std::chrono::milliseconds(0);
    auto bound = std::make_shared<std::promise<std::uint16_t>>();
    auto told = std::make_shared<bool>(false);
    options.on_listening = [bound, told](std::uint16_t p) {
        if (*told) return;
        *told = true;
        bound->set_value(p);
    };
    auto future = bound->get_future();
    std::thread(serve_scripts, port, std::move(token), std::move(options)).detach();
    return future.get();
}

// A blocking loopback client reading whole lines with a time limit.
class Client {
public:
    explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(); }
    Client(const Client&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    void finish_sending() { ::shutdown(fd_, SHUT_WR); }
    // Closes with a reset, as the system does for a client that exits with
    // answers left unread.
    void reset() {
        const linger abort_at_close{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_at_close, sizeof abort_at_close);
        close();
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // The next line without its line feed; nothing at the end of the stream
    // or when `limit` passed first.
    std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::milliseconds(10'000)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (const auto feed = pending_.find('\n'); feed != std::string::npos) {
                std::string out = pending_.substr(0, feed);
                pending_.erase(0, feed + 1);
                return out;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                return std::nullopt;
            }
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Whether the server closed the stream within `limit` (all lines read).
    bool closed_within(std::chrono::milliseconds limit) {
        while (!closed_) {
            if (!line(limit) && !closed_) return false;
        }
        return true;
    }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string pending_;
};

}  // namespace vesk_script::testing
