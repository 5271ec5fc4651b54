#pragma once
// Vesk Travel's own program driven over its automation server: the program
// starts with a free loopback port and a fresh token, and each step goes
// out as one request line and comes back as one reply.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "vesk/testing/child_process.h"

namespace vesk_app_display {

using Json = nlohmann::json;

// A loopback port free at the time of asking.
inline int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The environment of a program kept to `home`: its configuration, data and
// cache folders there, English, and the map style `style`.
inline std::map<std::string, std::string> home_environment(const std::filesystem::path& home, std::string style) {
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"VESK_LOCALE", "en-US"},
            {"VESK_MAP_STYLE", std::move(style)}};
}

class AutomationSession {
public:
    // Starts `program` with `env` set over this process's environment and
    // the automation port and token added; connects within 20 s.
    AutomationSession(const std::string& program, std::map<std::string, std::string> env) {
        const int port = free_loopback_port();
        std::random_device random;
        token_ = std::to_string(random()) + std::to_string(random());
        env["VESKSCRIPT_PORT"] = std::to_string(port);
        env["VESKSCRIPT_TOKEN"] = token_;
        child_ = std::make_unique<vesk_testing::ChildProcess>(std::vector<std::string>{program}, env,
                                                              std::vector<std::string>{"VESK_RECORD"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return;
            ::close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    AutomationSession(const AutomationSession&) = delete;
    AutomationSession& operator=(const AutomationSession&) = delete;
    ~AutomationSession() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool connected() const { return fd_ >= 0; }

    // The reply to `step`, or none when the connection failed or no reply
    // came within the step's own time and 40 s more (the app may wait that
    // long for its user-interface thread).
    std::optional<Json> send(const Json& step) {
        if (fd_ < 0) return std::nullopt;
        const std::string line = Json{{"token", token_}, {"step", step}}.dump() + "\n";
        for (std::size_t sent = 0; sent < line.size();) {
            const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return std::nullopt;
            sent += static_cast<std::size_t>(n);
        }
        double limit = 5;
        if (step.is_object() && step.contains("timeout_secs") && step["timeout_secs"].is_number() &&
            step["timeout_secs"].get<double>() > 0)
            limit = step["timeout_secs"].get<double>();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>((limit + 40) * 1000));
        while (true) {
            const auto newline = pending_.find('\n');
            if (newline != std::string::npos) {
                const std::string reply = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                Json parsed = Json::parse(reply, nullptr, false);
                if (parsed.is_discarded()) return std::nullopt;
                if (parsed.is_object() && parsed.contains("memory_sample")) continue;
                return parsed;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            pending_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Sends `step` and answers whether its reply says ok; `error` gets the
    // reply (or what went wrong) otherwise.
    bool ok(const Json& step, std::string* error = nullptr) {
        const std::optional<Json> reply = send(step);
        if (reply && reply->is_object() && reply->value("ok", false)) return true;
        if (error) *error = step.dump() + " -> " + (reply ? reply->dump() : std::string("no reply"));
        return false;
    }

    // The program's resident size in bytes, as its memory_usage step reads
    // it; none when the step fails.
    std::optional<std::uint64_t> resident_bytes() {
        const std::optional<Json> reply = send({{"op", "memory_usage"}});
        if (!reply || !reply->value("ok", false) || !reply->contains("data")) return std::nullopt;
        const Json& bytes = (*reply)["data"]["bytes"];
        if (!bytes.is_number_unsigned()) return std::nullopt;
        return bytes.get<std::uint64_t>();
    }

private:
    std::unique_ptr<vesk_testing::ChildProcess> child_;
    std::string token_;
    std::string pending_;
    int fd_ = -1;
};

}  // namespace vesk_app_display
