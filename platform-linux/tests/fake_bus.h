#pragma once
// A scripted stand-in for the bus daemon on a private Unix socket, for the
// handshake and framing cases a real daemon never produces. The script runs
// on its own thread with the accepted socket.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "vesk/platform_linux/dbus/message.h"

namespace vesk_platform_linux::testing {

class FakePeer {
public:
    explicit FakePeer(int fd) : fd_(fd) {}
    int fd() const { return fd_; }

    // The bytes up to and including CR LF; empty at end of stream.
    std::string read_line() {
        std::string line;
        char c;
        while (::recv(fd_, &c, 1, 0) == 1) {
            line.push_back(c);
            if (line.ends_with("\r\n")) break;
        }
        return line;
    }
    bool read_exact(char* out, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::recv(fd_, out + done, n - done, 0);
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }
    // One whole message (little-endian, as the client writes).
    std::optional<DbusMessage> read_message() {
        std::string head(16, '\0');
        if (!read_exact(head.data(), 16)) return std::nullopt;
        const auto u32 = [&](std::size_t at) {
            std::uint32_t v;
            std::memcpy(&v, head.data() + at, 4);
            return v;
        };
        const std::size_t total = 16 + ((u32(12) + 7) & ~7u) + u32(4);
        std::string bytes = head;
        bytes.resize(total);
        if (!read_exact(bytes.data() + 16, total - 16)) return std::nullopt;
        auto parsed = parse_message(bytes);
        if (!parsed) return std::nullopt;
        return std::move(*parsed);
    }
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void write_message(DbusMessage message, std::uint32_t serial) {
        message.serial = serial;
        write(message.encode().value());
    }
    // The usual handshake: NUL, AUTH, "OK", BEGIN, then Hello answered with
    // the name.
    bool accept_client(const std::string& unique_name = ":1.7") {
        char nul;
        if (!read_exact(&nul, 1)) return false;
        read_line();
        write("OK 0123456789abcdef0123456789abcdef\r\n");
        if (read_line() != "BEGIN\r\n") return false;
        auto hello = read_message();
        if (!hello) return false;
        write_message(DbusMessage::method_return(*hello, {DbusValue::string(unique_name)}), 1);
        return true;
    }

private:
    int fd_;
};

class FakeBus {
public:
    using Script = std::function<void(FakePeer&)>;

    // Listens on a fresh path in a private directory.
    explicit FakeBus(Script script) : script_(std::move(script)) {
        char dir[] = "/tmp/vesk-fake-bus.XXXXXX";
        dir_ = ::mkdtemp(dir);
        path_ = dir_ + "/bus";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.data(), path_.size());
        listen_on(address, static_cast<socklen_t>(sizeof address));
    }
    // Listens on an abstract socket name.
    FakeBus(Script script, const std::string& abstract_name) : script_(std::move(script)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, abstract_name.data(), abstract_name.size());
        listen_on(address, static_cast<socklen_t>(abstract_name.size() + 3));
    }
    ~FakeBus() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
        if (!path_.empty()) ::unlink(path_.c_str());
        if (!dir_.empty()) ::rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_; }
    std::string address() const { return "unix:path=" + path_; }
    // Waits until the script has finished.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    void listen_on(const sockaddr_un& address, socklen_t length) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0) {
            std::abort();
        }
        thread_ = std::thread([this] {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            FakePeer peer(fd);
            script_(peer);
            ::close(fd);
        });
    }

    Script script_;
    std::string dir_;
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
};

}  // namespace vesk_platform_linux::testing
