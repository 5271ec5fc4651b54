#pragma once
// The automation server: switched on by VESKSCRIPT_PORT and VESKSCRIPT_TOKEN,
// it listens on 127.0.0.1 only, reads one JSON request per line, checks its
// token and writes one response line per request. memory_watch runs on the
// connection's own thread; every other step goes to the user-interface
// thread through the hop.
//
// Connections are read side by side, each on a thread of its own, at most
// kMaxScriptConnections at once: one more arriving at the bound shuts down
// the oldest connection that has not presented the right token yet, and
// is itself refused when every open one has. Steps still run one at a time
// for all connections, in the order their lines were complete, so a
// connection's requests are answered strictly in order, and a long step of
// one client holds the steps of the others back: its timeout_secs is capped
// at one hour (kLongestStepTimeoutSecs in hop.h), and a step whose client
// hangs up (its connection reset or failed) is not tried again and frees
// the next one at once. A client that only ended its sending still has its
// steps waited for to their timeouts: it may be reading their answers.
//
// Beyond one request per line, a connection is bounded: a line longer than
// kMaxLineBytes is refused and ends the connection, a connection that has
// not sent a complete line with the right token within
// `unauthenticated_limit` (5 s) of its accept is closed (lines with a wrong
// token are answered but do not extend it), and so is one that leaves a started
// line unfinished for `line_stall_limit`. Once the token was right the
// client may stay silent (a memory watch talks meanwhile).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_script {

inline constexpr std::size_t kMaxLineBytes = 1 << 20;
inline constexpr std::size_t kMaxScriptConnections = 32;

// The timings of the server, shortened by tests.
struct ServerOptions {
    std::chrono::milliseconds initial_sleep{300};
    std::chrono::milliseconds bind_deadline{15'000};
    std::chrono::milliseconds bind_retry{250};
    std::chrono::milliseconds accept_retry{250};
    std::chrono::milliseconds write_timeout{15'000};
    std::chrono::milliseconds unauthenticated_limit{5'000};
    std::chrono::milliseconds line_stall_limit{15'000};
    // Told the bound port once per bind (port 0 lets the system choose).
    std::function<void(std::uint16_t)> on_listening;
};

// VESKSCRIPT_PORT's grammar: decimal digits only, one leading "+" allowed,
// no white space, at most 65535.
std::optional<std::uint16_t> parse_script_port(std::string_view text);

// Whether `given` is `expected`, compared through their SHA-256 digests in
// constant time, so neither content nor length leaks through timing.
bool token_matches(std::string_view given, std::string_view expected);

// Called once on the process's main thread before the toolkit is created
// (and before any other thread runs): with both variables set, valid UTF-8,
// a valid port and a token that is not empty, starts the detached server
// thread. An empty token starts nothing and says so on standard error (it
// would open the app to every local user), as do a port that is no port and
// a port without a token; an empty port counts as none. VESKSCRIPT_TOKEN is unset here
// in every case, so the application's child processes do not inherit it.
void start_script_server();

// The server thread's body, which accepts and starts the connection
// threads; returns when the server stops (bind deadline passed, or a
// second accept failure in a row). Catches at its top.
void serve_scripts(std::uint16_t port, std::string token, ServerOptions options = {});

}  // namespace vesk_script
