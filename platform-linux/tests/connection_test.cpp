// The session connection against a scripted peer: address lookup, SASL
// EXTERNAL, Hello, framing limits and closing. The real bus daemon is used by
// the display tests.

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "fake_bus.h"
#include "vesk/platform_linux/dbus/connection.h"
#include "vesk/process/fatal.h"

namespace vesk_platform_linux {
namespace {

using testing::FakeBus;
using testing::FakePeer;

// Sets or unsets an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied before the change below, because the string getenv points to may not survive a
        // setenv of the same name.
        if (const char* old = std::getenv(name)) old_ = old;
        // Null and "" are different requests: null removes the variable, "" leaves it set but
        // empty. The address tests use both.
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that was not set before is removed again rather than left empty, so later tests
    // see the environment as it was.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, and the destructor uses it again, so the name must outlive this
    // object. String literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// Keeps the peer's side open until the client goes away.
void serve_until_closed(FakePeer& peer) {
    // What arrives is thrown away; an empty result from read_line is what ends the loop.
    while (!peer.read_line().empty()) {
    }
}

// Counts this process's threads whose name starts with "vesk-platform-l". Linux keeps at most 15
// characters of a thread name, and the prefix has exactly 15, so it is as much of a longer name as
// the comm file can show.
int reader_threads() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/task");
    while (dirent* entry = ::readdir(dir)) {
        // Skips "." and ".."; the other entries are thread ids.
        if (entry->d_name[0] == '.') continue;
        std::string comm_path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        FILE* f = std::fopen(comm_path.c_str(), "r");
        // A thread can end between the directory read and this open. Its comm file is then gone,
        // and it rightly does not count.
        if (!f) continue;
        char name[32] = {};
        if (std::fgets(name, sizeof name, f) && std::string(name).starts_with("vesk-platform-l")) {
            ++count;
        }
        std::fclose(f);
    }
    ::closedir(dir);
    return count;
}

// Finds the user id through the owner of the process's own /proc directory. ReplyHandling compares
// it with the id that the client sends in its AUTH line.
std::uint32_t proc_self_owner() {
    struct stat st{};
    EXPECT_EQ(::stat("/proc/self", &st), 0);
    return st.st_uid;
}

// Polls a condition that another thread brings about, every 10 ms for up to ten seconds, and
// returns as soon as it holds. The condition runs many times, so it must not change anything. The
// last call, after the deadline, still counts a change made during the final sleep.
template <typename Pred>
bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// Interrupts one thread with a signal every few milliseconds (a profiler's,
// children ending), as long as it lives. Past twenty seconds the signals
// stop, so that a wait they would hold for good fails instead of hanging.
class SignalStream {
public:
    // The target must be a thread that has not been joined while signals are still sent, as its
    // pthread_t is used until stop() returns.
    explicit SignalStream(pthread_t target) {
        // The handler does nothing, but it has to be there before the first signal is sent: the
        // default action of SIGUSR2 ends the process. The flags stay zero, so without SA_RESTART
        // an interrupted wait in the target returns EINTR instead of being resumed by the kernel.
        struct sigaction quiet {};
        quiet.sa_handler = [](int) {};
        sigemptyset(&quiet.sa_mask);
        ::sigaction(SIGUSR2, &quiet, &previous_);
        thread_ = std::thread([this, target] {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop_.load()) {
                // Checked before sending, so once the time is up no further signal goes out and a
                // wait that was held up by them can end. ran_out_ records that this happened.
                if (std::chrono::steady_clock::now() >= give_up) {
                    ran_out_ = true;
                    return;
                }
                ::pthread_kill(target, SIGUSR2);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // The sending thread works through a pointer to this object, so it must neither be copied nor
    // moved.
    SignalStream(const SignalStream&) = delete;
    SignalStream& operator=(const SignalStream&) = delete;
    // The thread is joined before the old action returns. In the other order a last signal could
    // meet the default action and end the test program.
    ~SignalStream() {
        stop();
        ::sigaction(SIGUSR2, &previous_, nullptr);
    }
    // May be called more than once: the tests call it early and the destructor calls it again,
    // when the thread is no longer joinable. After it returns, no more signals are sent.
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Whether the signals stopped only because the wait outlasted them.
    bool ran_out() const { return ran_out_.load(); }

private:
    // The action found by the constructor, put back by the destructor.
    struct sigaction previous_ {};
    // Written by the thread that calls stop() and read by the sending thread, hence atomic;
    // ran_out_ goes the other way.
    std::atomic<bool> stop_{false};
    std::atomic<bool> ran_out_{false};
    std::thread thread_;
};

TEST(SessionAddress, FromTheEnvironment) {
    // Null stands for an unset variable and "" for one that is set but empty. The expected text is
    // either the address or the error message.
    struct Case {
        const char* bus_address;
        const char* runtime_dir;
        std::string expected;
    };
    // An empty DBUS_SESSION_BUS_ADDRESS counts as unset, so the runtime directory is used with
    // "/bus" added. A slash at its end is not doubled, and a space in it is escaped. A value that
    // is not UTF-8 gives an error naming its variable.
    const Case cases[] = {
        {"unix:path=/x", "/run/user/1000", "unix:path=/x"},
        {"", "/run/user/1000", "unix:path=/run/user/1000/bus"},
        {nullptr, "/run/user/1000/", "unix:path=/run/user/1000/bus"},
        {nullptr, "/tmp/a b", "unix:path=/tmp/a%20b/bus"},
        {nullptr, nullptr,
         "no session bus: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"},
        {"", "", "no session bus: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"},
        {"unix:path=/\xff", nullptr, "no session bus: DBUS_SESSION_BUS_ADDRESS is not UTF-8"},
        {nullptr, "/run/\xff", "no session bus: XDG_RUNTIME_DIR is not UTF-8"},
    };
    for (const auto& c : cases) {
        // Both guards last for one pass of the loop and cover the call below, so no case inherits
        // the variables of the one before it.
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", c.bus_address);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime_dir);
        auto address = session_bus_address();
        EXPECT_EQ(address ? *address : address.error().to_string(), c.expected);
    }
}

// A '%' is decoded when two hex digits follow it, in either letter case: "%2f" and "%2F" both give
// "/". Otherwise it stays, as in "100%" and "%zz%4". Going the other way, a literal '%' becomes
// "%25", or it could be taken for an escape when read back.
TEST(SessionAddress, Escaping) {
    EXPECT_EQ(escape_address_value("/run/user/1000/bus"), "/run/user/1000/bus");
    EXPECT_EQ(escape_address_value("a b%c*-._\\"), "a%20b%25c*-._\\");
    EXPECT_EQ(unescape_address_value("/tmp/a%20b/bus"), "/tmp/a b/bus");
    EXPECT_EQ(unescape_address_value("/a%2fb%2F"), "/a/b/");
    EXPECT_EQ(unescape_address_value("100%"), "100%");
    EXPECT_EQ(unescape_address_value("%zz%4"), "%zz%4");
}

// The id is written in decimal and then each digit as the hex code of its character: 1000 is
// "1000", which gives 31 30 30 30. Id 0 gives "30", which is not the same as having no id, where
// the argument is left out.
TEST(SaslExternal, CommandLine) {
    EXPECT_EQ(sasl_external_command(0u), "AUTH EXTERNAL 30\r\n");
    EXPECT_EQ(sasl_external_command(1000u), "AUTH EXTERNAL 31303030\r\n");
    EXPECT_EQ(sasl_external_command(std::nullopt), "AUTH EXTERNAL\r\n");
}

TEST(ConnectAddress, FailuresNameTheirCause) {
    EXPECT_EQ(connect_and_authenticate("unix:path=/nonexistent").error().to_string(),
              "D-Bus socket error: No such file or directory");
    // This entry has neither a path nor an abstract name, so there is nothing to connect to. The
    // same goes below for the tcp entry, the empty one between the semicolons and the one without
    // a colon; the error quotes the whole address.
    EXPECT_EQ(connect_and_authenticate("unix:tmpdir=/tmp").error().to_string(),
              "no session bus: no unix transport in unix:tmpdir=/tmp");
    EXPECT_EQ(connect_and_authenticate("tcp:host=localhost,port=1;;nocolon").error().to_string(),
              "no session bus: no unix transport in tcp:host=localhost,port=1;;nocolon");
    // On Linux sun_path has 108 bytes, and an abstract name spends the first on a zero byte. That
    // leaves 107, so 108 is refused before a connect is tried.
    EXPECT_EQ(connect_and_authenticate("unix:abstract=" + std::string(108, 'n')).error().to_string(),
              "D-Bus socket error: abstract socket name must be shorter than SUN_LEN");
    // 107 bytes are attempted: nobody listens there.
    EXPECT_EQ(connect_and_authenticate("unix:abstract=" + std::string(107, 'n')).error().to_string(),
              "D-Bus socket error: Connection refused");
    // The last failure of several entries is reported.
    EXPECT_EQ(connect_and_authenticate("unix:abstract=vesk-none-" + std::to_string(::getpid()) +
                                       ";unix:path=/nonexistent")
                  .error()
                  .to_string(),
              "D-Bus socket error: No such file or directory");
}

TEST(ConnectAddress, EntriesKeysAndEscapes) {
    // Abstract names have no file behind them and are shared by the processes of a network
    // namespace, so the process id keeps parallel runs apart.
    const std::string abstract = "vesk-test-" + std::to_string(::getpid());
    {
        FakeBus bus([](FakePeer& peer) { peer.accept_client(); serve_until_closed(peer); },
                    abstract);
        // The tcp entry is passed over and the next one tried: an entry that cannot be used does
        // not end the search.
        auto connection = connect_and_authenticate("tcp:host=x,port=1;unix:abstract=" + abstract);
        ASSERT_TRUE(connection.ok()) << connection.error().to_string();
        EXPECT_EQ(connection->unique_name(), ":1.7");
    }
    {
        // "path" wins over "abstract" in one entry, and is unescaped.
        FakeBus bus([](FakePeer& peer) { peer.accept_client(); serve_until_closed(peer); });
        std::string escaped = bus.path();
        // Hides the last slash of the real path behind an escape, so "/a/bus" would become
        // "/a%2fbus". The connect can succeed only if the value is unescaped first.
        escaped.replace(escaped.rfind('/'), 1, "%2f");
        auto connection =
            connect_and_authenticate("unix:abstract=vesk-nobody,path=" + escaped + ",guid=1");
        ASSERT_TRUE(connection.ok()) << connection.error().to_string();
    }
}

// A bus that no longer accepts (stopped, with its queue of connections
// full) makes a connect wait for room in that queue. The handshake's
// timeout covers that wait too, also while signals keep interrupting it,
// or opening a tray item would hang for good.
TEST(ConnectAddress, ABusThatDoesNotAcceptTimesOut) {
    for (const bool under_signals : {false, true}) {
        SCOPED_TRACE(under_signals ? "under a stream of signals" : "undisturbed");
        char dir[] = "/tmp/vesk-full-bus.XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        const std::string path = std::string(dir) + "/bus";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure was zeroed, so the path stays null-terminated. It is 29 bytes long, well
        // within the 108 of sun_path.
        std::memcpy(address.sun_path, path.data(), path.size());
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Even with a backlog of 0, Linux queues one connection on a Unix socket. The next connect
        // then blocks, which is the state this test needs.
        ASSERT_EQ(::listen(listener, 0), 0);
        // Takes the only place in the queue; nothing is ever accepted.
        const int first = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(first, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

        std::optional<SignalStream> signals;
        // Carries the id of the connecting thread out to the test, since the signals must
        // interrupt that thread and not this one.
        std::promise<pthread_t> connecting;
        auto done = std::async(std::launch::async, [&] {
            connecting.set_value(::pthread_self());
            return connect_and_authenticate("unix:path=" + path, std::chrono::milliseconds(100));
        });
        // The get() waits until the other thread has started and published its id, before the
        // stream aims at it.
        if (under_signals) signals.emplace(connecting.get_future().get());
        // Not a measure of time: only how long to wait before giving up on a
        // connect that would otherwise never end. Closing the listener ends it.
        const bool ended_while_full = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // Stopped before done.get(), which may join the connecting thread: a signal must not be
        // sent through the id of a thread that has been joined.
        if (signals) signals->stop();
        ::close(listener);
        auto connection = done.get();
        ::close(first);
        ::unlink(path.c_str());
        ::rmdir(dir);
        EXPECT_TRUE(ended_while_full);
        // Needed besides the check above. A connect held up by the signals would end when they run
        // out after 20 seconds, still within the 30 allowed, and would look like a proper timeout.
        EXPECT_FALSE(signals && signals->ran_out());
        ASSERT_FALSE(connection.ok());
        EXPECT_EQ(connection.error().to_string(), "D-Bus socket error: timed out waiting for the bus");
    }
}

// One scripted handshake and its outcome. With an empty last_client_line the client's last line is
// not checked, as in the cases where the stream breaks off or the reply cannot be read as a line
// of text.
struct AuthCase {
    const char* name;
    std::vector<std::string> replies;  // sent one per line the client writes
    std::string error;                 // empty: the handshake succeeds
    std::string last_client_line;      // what the client sent last
};

TEST(SaslExternal, ReplyHandling) {
    // "OKAY" shows that the whole word must be "OK", not just its start. The two length cases meet
    // at the limit: "OK ", 1020 letters and the line end make 1025 bytes and pass, while 1025
    // bytes with no line end in them are refused. A second DATA after the first one ends the
    // handshake.
    const AuthCase cases[] = {
        {"ok with guid", {"OK 0123456789abcdef\r\n"}, "", "BEGIN\r\n"},
        {"bare ok", {"OK\r\n"}, "", "BEGIN\r\n"},
        {"okay", {"OKAY\r\n"}, "D-Bus authentication failed: OKAY", "CANCEL\r\n"},
        {"rejected", {"REJECTED EXTERNAL\r\n"}, "D-Bus authentication failed: REJECTED EXTERNAL",
         "CANCEL\r\n"},
        {"data then ok", {"DATA\r\n", "OK 1234\r\n"}, "", "BEGIN\r\n"},
        {"data then data", {"DATA\r\n", "DATA\r\n"}, "D-Bus authentication failed: DATA",
         "CANCEL\r\n"},
        {"longest line", {"OK " + std::string(1020, 'f') + "\r\n"}, "", "BEGIN\r\n"},
        {"overlong line", {std::string(1025, 'f')},
         "D-Bus authentication failed: overlong reply line", ""},
        {"not text", {"\xff\xfe\r\n"}, "D-Bus authentication failed: reply is not text", ""},
        {"stream ends", {}, "D-Bus connection closed", ""},
    };
    for (const auto& c : cases) {
        std::string last_line;
        std::vector<std::string> client_lines;
        FakeBus bus([&](FakePeer& peer) {
            char nul;
            // The client sends one zero byte ahead of its first line. It must be taken off here,
            // or the AUTH line would begin with it.
            peer.read_exact(&nul, 1);
            client_lines.push_back(peer.read_line());  // AUTH EXTERNAL ...
            for (std::size_t i = 0; i < c.replies.size(); ++i) {
                peer.write(c.replies[i]);
                // A reply without a line end gets no answer to wait for, so last_line keeps its
                // earlier value, which is empty in the overlong case.
                if (c.replies[i].ends_with("\r\n")) last_line = peer.read_line();
                client_lines.push_back(last_line);
            }
            // After BEGIN the stream changes from text lines to binary messages, the first of
            // which is Hello. The client does not finish connecting until that is answered. In the
            // failing cases the peer simply returns.
            if (last_line == "BEGIN\r\n") {
                auto hello = peer.read_message();
                if (hello) {
                    peer.write_message(DbusMessage::method_return(*hello, {DbusValue::string(":1.9")}),
                                       1);
                }
                serve_until_closed(peer);
            }
        });
        auto connection = connect_and_authenticate(bus.address());
        if (c.error.empty()) {
            ASSERT_TRUE(connection.ok()) << c.name << ": " << connection.error().to_string();
            EXPECT_EQ(connection->unique_name(), ":1.9") << c.name;
        } else {
            ASSERT_FALSE(connection.ok()) << c.name;
            EXPECT_EQ(connection.error().to_string(), c.error) << c.name;
        }
        { auto dropped = std::move(connection); }
        // The connection was dropped just above because the peer's script may be waiting for the
        // client to go away; joining first would then never return. The lines recorded by the
        // script are read only after the join, so the two threads do not touch them at once.
        bus.join();
        ASSERT_FALSE(client_lines.empty());
        EXPECT_EQ(client_lines[0], sasl_external_command(proc_self_owner())) << c.name;
        if (!c.last_client_line.empty()) {
            EXPECT_EQ(last_line, c.last_client_line) << c.name;
        }
        // The client answers the first DATA with an empty DATA line of its own, whether or not the
        // bus then accepts.
        if (c.replies.size() == 2 && c.replies[0] == "DATA\r\n") {
            EXPECT_EQ(client_lines[1], "DATA\r\n") << c.name;
        }
    }
}

// The signal is sent ahead of the Hello reply on the same stream. A client that took the first
// message for its answer would find no name in it; this one must go on reading until the reply
// arrives.
TEST(Hello, SignalsBeforeTheReplyAreDiscarded) {
    FakeBus bus([](FakePeer& peer) {
        char nul;
        peer.read_exact(&nul, 1);
        peer.read_line();
        peer.write("OK\r\n");
        peer.read_line();
        auto hello = peer.read_message();
        peer.write_message(DbusMessage::signal("/", "org.a.B", "Early", {}), 1);
        peer.write_message(DbusMessage::method_return(*hello, {DbusValue::string(":1.11")}), 2);
        serve_until_closed(peer);
    });
    auto connection = connect_and_authenticate(bus.address());
    ASSERT_TRUE(connection.ok()) << connection.error().to_string();
    EXPECT_EQ(connection->unique_name(), ":1.11");
}

TEST(Hello, ErrorsAndMissingName) {
    struct Case {
        // Builds the answer from the Hello that the client really sent, so that it refers to that
        // message and is taken as its reply.
        std::function<DbusMessage(const DbusMessage&)> answer;
        std::string error;
    };
    const Case cases[] = {
        {[](const DbusMessage& hello) {
             // The text "no" is missing from the expected error: a refused Hello reports just the
             // error's name, while a later call adds the text after a colon.
             return DbusMessage::error_reply(hello, "org.freedesktop.DBus.Error.AccessDenied", "no");
         },
         "org.freedesktop.DBus.Error.AccessDenied"},
        {[](const DbusMessage& hello) {
             return DbusMessage::method_return(hello, {DbusValue::int32(1)});
         },
         "D-Bus protocol error: Hello returned no name"},
        // A unique name is a bus name starting with ':', at most 255 bytes;
        // the refusal quotes only its start.
        {[](const DbusMessage& hello) {
             // The three characters of ":1." and 253 more make 256 bytes, one over the limit. The
             // message quotes 64 of them, the three and 61 more, then an ellipsis.
             return DbusMessage::method_return(hello,
                                               {DbusValue::string(":1." + std::string(253, 'a'))});
         },
         "D-Bus protocol error: Hello returned an invalid unique name \":1." + std::string(61, 'a') +
             "\xE2\x80\xA6\""},
        {[](const DbusMessage& hello) {
             return DbusMessage::method_return(hello, {DbusValue::string("org.example.Name")});
         },
         "D-Bus protocol error: Hello returned an invalid unique name \"org.example.Name\""},
    };
    for (const auto& c : cases) {
        FakeBus bus([&](FakePeer& peer) {
            char nul;
            peer.read_exact(&nul, 1);
            peer.read_line();
            peer.write("OK\r\n");
            peer.read_line();
            auto hello = peer.read_message();
            peer.write_message(c.answer(*hello), 1);
            serve_until_closed(peer);
        });
        auto connection = connect_and_authenticate(bus.address());
        ASSERT_FALSE(connection.ok());
        EXPECT_EQ(connection.error().to_string(), c.error);
    }
}

TEST(Hello, ASilentBusTimesOut) {
    // The bus stops answering after the AUTH line, or after BEGIN (before
    // the Hello reply): either read gives up with a timeout, not "try again".
    for (const bool after_auth : {false, true}) {
        // Keeps the peer silent but connected until the client has given up. If the script
        // returned early, the client would see a closed connection instead of a timeout.
        std::promise<void> done;
        FakeBus bus([&](FakePeer& peer) {
            char nul;
            peer.read_exact(&nul, 1);
            peer.read_line();
            if (after_auth) {
                peer.write("OK\r\n");
                peer.read_line();
                peer.read_message();
            }
            done.get_future().wait();
        });
        auto connection = connect_and_authenticate(bus.address(), std::chrono::milliseconds(100));
        // Lets the peer go before an ASSERT can leave the test with the script still waiting.
        done.set_value();
        ASSERT_FALSE(connection.ok()) << after_auth;
        EXPECT_EQ(connection.error().to_string(), "D-Bus socket error: timed out waiting for the bus")
            << after_auth;
        // The code matters as well as the text: callers that compare error codes must see a
        // timeout here.
        EXPECT_EQ(connection.error().os_error(), std::make_error_code(std::errc::timed_out));
    }
}

TEST(Hello, ASilentBusTimesOutUnderAStreamOfSignals) {
    // A signal every few milliseconds breaks each wait for the bus; tried
    // again, each wait began its timeout anew, so the handshake never ended.
    for (const bool after_auth : {false, true}) {
        std::promise<void> done;
        FakeBus bus([&](FakePeer& peer) {
            char nul;
            peer.read_exact(&nul, 1);
            peer.read_line();
            if (after_auth) {
                peer.write("OK\r\n");
                peer.read_line();
                peer.read_message();
            }
            done.get_future().wait();
        });
        // Aimed at this thread, which makes the connection itself. With a signal about every 5 ms
        // and a timeout of 100 ms, a wait is broken some twenty times before its time is up.
        SignalStream signals(::pthread_self());
        auto connection = connect_and_authenticate(bus.address(), std::chrono::milliseconds(100));
        signals.stop();
        done.set_value();
        // The error text alone would not tell: a wait that began anew after each signal would also
        // time out once the signals had run out. Its end must come while they are still being
        // sent.
        EXPECT_FALSE(signals.ran_out()) << after_auth;
        ASSERT_FALSE(connection.ok()) << after_auth;
        EXPECT_EQ(connection.error().to_string(), "D-Bus socket error: timed out waiting for the bus") << after_auth;
    }
}

TEST(Hello, FramingErrorsOfTheReply) {
    // The 16 fixed bytes of a header are the byte order, type, flags and protocol version, then
    // the body length, the serial and the length of the header fields, four bytes each. The sizes
    // are passed to the string because the zeros in the literals would otherwise end it.
    std::string too_long("l\x02\0\x01", 4);
    // 128 MiB is 134217728 bytes, so this body alone is one too long. The number is copied as it
    // lies in memory, which matches the "l" mark on a little-endian machine.
    const std::uint32_t body = 134217729u;
    too_long.append(reinterpret_cast<const char*>(&body), 4);
    too_long += std::string("\x01\0\0\0\0\0\0\0", 8);
    // 16 + 8 + 134217712 is one byte more than 128 MiB.
    std::string total_too_long("l\x02\0\x01", 4);
    // This body, 134217705 bytes, is under the limit by itself. With the 16 fixed bytes and 8 of
    // header fields the message comes to 134217729, so the check must cover the sum and not the
    // body alone.
    const std::uint32_t near_limit = 134217712u - 7u;
    total_too_long.append(reinterpret_cast<const char*>(&near_limit), 4);
    total_too_long += std::string("\x01\0\0\0\x08\0\0\0", 8);
    // No body is sent for the two long messages: they must be refused from the header, before any
    // room is made or waited for. The others are a wrong byte order mark, a header cut off after
    // 14 of its 16 bytes and protocol version 2.
    const std::pair<std::string, std::string> cases[] = {
        {too_long, "D-Bus socket error: message too long"},
        {total_too_long, "D-Bus socket error: message too long"},
        {std::string("X\x02\0\x01\0\0\0\0\x01\0\0\0\0\0\0\0", 16),
         "D-Bus socket error: unknown byte order mark"},
        {std::string("l\x02\0\x01\0\0\0\0\x01\0\0\0\0\0", 14),
         "D-Bus socket error: unexpected end of stream"},
        {std::string("l\x02\0\x02\0\0\0\0\x01\0\0\0\0\0\0\0", 16),
         "D-Bus protocol error: unsupported protocol version 2"},
    };
    for (const auto& [reply, error] : cases) {
        FakeBus bus([&](FakePeer& peer) {
            char nul;
            peer.read_exact(&nul, 1);
            peer.read_line();
            peer.write("OK\r\n");
            peer.read_line();
            peer.read_message();
            // The script returns after this, which ends the stream; the 14-byte reply depends on
            // that to be seen as cut short.
            peer.write(reply);
        });
        auto connection = connect_and_authenticate(bus.address());
        ASSERT_FALSE(connection.ok()) << error;
        EXPECT_EQ(connection.error().to_string(), error);
    }
}

TEST(Connection, UnparsableMessagesAreDroppedAndTheConnectionServes) {
    FakeBus bus([&](FakePeer& peer) {
        peer.accept_client();
        // The call is read before anything is written, so the two bad messages lie ahead of its
        // reply in the stream. The reply is reached only if both are dropped without losing the
        // place.
        auto call = peer.read_message();
        // Unknown type, bad signature in the header, a truncated body: each
        // is framed correctly and dropped.
        peer.write(std::string("l\x05\0\x01\0\0\0\0\x05\0\0\0\0\0\0\0", 16));
        // 16 fixed bytes, 8 of header fields and 4 of body make up the 28 sent. With a wrong count
        // the reader would take the first bytes of the real reply as part of this message.
        peer.write(std::string("l\x02\0\x01\x04\0\0\0\x06\0\0\0\x08\0\0\0"
                               "\x08\x01g\0\x01h\0\0\0\0\0\0", 28));
        peer.write_message(DbusMessage::method_return(*call, {DbusValue::string("fine")}), 7);
        serve_until_closed(peer);
    });
    auto connection = connect_and_authenticate(bus.address());
    ASSERT_TRUE(connection.ok());
    auto reply = connection->call("org.a.B", "/", "org.a.B", "X", {});
    ASSERT_TRUE(reply.ok()) << reply.error().to_string();
    EXPECT_EQ(*reply, std::vector<DbusValue>{DbusValue::string("fine")});
    EXPECT_FALSE(connection->is_closed());
}

// The first message sent here gets serial 2, as Hello has used 1. After 4294967295 the 32-bit
// counter would wrap to 0, which D-Bus does not allow as a serial, so the next one is 1.
TEST(Connection, SerialsStartAtTwoAndSkipZero) {
    FakeBus bus([](FakePeer& peer) { peer.accept_client(); serve_until_closed(peer); });
    auto connection = connect_and_authenticate(bus.address());
    ASSERT_TRUE(connection.ok());
    const auto signal = [] { return DbusMessage::signal("/", "org.a.B", "S", {}); };
    EXPECT_EQ(connection->send(signal()).value(), 2u);
    EXPECT_EQ(connection->send(signal()).value(), 3u);
    connection->set_next_serial_for_testing(4294967295u);
    EXPECT_EQ(connection->send(signal()).value(), 4294967295u);
    EXPECT_EQ(connection->send(signal()).value(), 1u);
    // An encoding failure is returned and nothing is written.
    DbusMessage bad = signal();
    // An object path other than "/" must not end in a slash.
    bad.path = "/a/";
    EXPECT_EQ(connection->send(bad).error().to_string(),
              "D-Bus protocol error: invalid object path \"/a/\"");
}

TEST(Connection, OversizedFrameClosesAndWakesCallers) {
    std::promise<void> call_seen;
    std::atomic<bool> saw_end{false};
    FakeBus bus([&](FakePeer& peer) {
        peer.accept_client();
        auto call = peer.read_message();
        call_seen.set_value();
        // A garbled message is dropped and the connection stays open ...
        peer.write(std::string("l\x05\0\x01\0\0\0\0\x05\0\0\0\0\0\0\0", 16));
        // ... but a body of 128 MiB + 1 bytes cannot be framed.
        std::string head("l\x02\0\x01", 4);
        const std::uint32_t body = 134217729u;
        head.append(reinterpret_cast<const char*>(&body), 4);
        head += std::string("\x09\0\0\0\0\0\0\0", 8);
        peer.write(head);
        serve_until_closed(peer);
        saw_end = true;
    });
    auto connection = connect_and_authenticate(bus.address());
    ASSERT_TRUE(connection.ok());
    // The call allows 30 seconds, but the error expected below is the closed connection and not a
    // timeout: closing must wake a caller that is already waiting.
    auto result = connection->call_blocking("org.a.B", "/", "org.a.B", "Wait", {},
                                            std::chrono::seconds(30));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(), "D-Bus connection closed");
    EXPECT_TRUE(connection->is_closed());
    EXPECT_EQ(emit_signal(*connection, "/", "org.a.B", "S", {}).error().to_string(),
              "D-Bus connection closed");
    EXPECT_EQ(connection->call("org.a.B", "/", "org.a.B", "X", {}).error().to_string(),
              "D-Bus connection closed");
    // The result is a plain yes or no, so a closed connection reads as a name without an owner.
    EXPECT_FALSE(name_has_owner(*connection, "org.a.B"));
    // The bus sees the connection end too, while the application still
    // holds it: otherwise its names stay owned and its objects stay listed
    // with nobody reading their calls.
    EXPECT_TRUE(eventually([&] { return saw_end.load(); }));
}

// A handler's fatal error stops the reader: the connection is closed, on
// both sides.
TEST(Connection, AFatalErrorInAHandlerClosesTheConnection) {
    std::atomic<bool> saw_end{false};
    FakeBus bus([&](FakePeer& peer) {
        peer.accept_client();
        (void)peer.read_message();  // the client is ready
        peer.write_message(DbusMessage::method_call(":1.7", "/broken", "org.a.B", "Crash", {}), 2);
        serve_until_closed(peer);
        saw_end = true;
    });
    auto connection = connect_and_authenticate(bus.address());
    ASSERT_TRUE(connection.ok());
    // The handler leaves through fatal without giving a reply. The test process must live on, or
    // the checks below would not run.
    ASSERT_TRUE(connection->export_object("/broken", make_object_handler([](const IncomingCall&) -> HandlerReply {
                                 vesk_process::fatal("vesk: test handler failed");
                             })).ok());
    // The peer waits for this message before it calls "/broken", so the call cannot arrive before
    // the object is exported.
    ASSERT_TRUE(emit_signal(*connection, "/", "org.a.B", "Ready", {}).ok());
    // Polled, because the connection is closed from the reader's side some time after the signal
    // above has been sent.
    EXPECT_TRUE(eventually([&] { return connection->is_closed(); }));
    EXPECT_TRUE(eventually([&] { return saw_end.load(); }));
}

TEST(Connection, RequestNameWithoutCodeAndRemoteErrors) {
    FakeBus bus([](FakePeer& peer) {
        peer.accept_client();
        // The script answers in the order of the three requests below: RequestName, then X, then
        // Y. Leaving one out here would give the later ones the wrong answers.
        auto request = peer.read_message();
        peer.write_message(DbusMessage::method_return(*request, {DbusValue::string("one")}), 2);
        auto call = peer.read_message();
        peer.write_message(
            DbusMessage::error_reply(*call, "org.freedesktop.DBus.Error.Failed", "x"), 3);
        auto bare = peer.read_message();
        DbusMessage no_body = DbusMessage::error_reply(*bare, "org.freedesktop.DBus.Error.Failed", "");
        // Without a body the error has no text, so the client shows its name alone, with no colon
        // after it.
        no_body.body.clear();
        peer.write_message(no_body, 4);
        serve_until_closed(peer);
    });
    auto connection = connect_and_authenticate(bus.address());
    ASSERT_TRUE(connection.ok());
    EXPECT_EQ(request_name(*connection, "org.a.B", 4).error().to_string(),
              "D-Bus protocol error: RequestName returned no code");
    EXPECT_EQ(connection->call("org.a.B", "/", "org.a.B", "X", {}).error().to_string(),
              "org.freedesktop.DBus.Error.Failed: x");
    EXPECT_EQ(connection->call("org.a.B", "/", "org.a.B", "Y", {}).error().to_string(),
              "org.freedesktop.DBus.Error.Failed");
}

TEST(Connection, TheBusGoingAwayClosesTheConnection) {
    std::promise<void> go_away;
    FakeBus bus([&](FakePeer& peer) {
        peer.accept_client();
        // Holds the peer's side open until the test has seen the connection open; when the script
        // returns, the bus is gone.
        go_away.get_future().wait();
    });
    auto connection = connect_and_authenticate(bus.address());
    ASSERT_TRUE(connection.ok());
    EXPECT_FALSE(connection->is_closed());
    go_away.set_value();
    bus.join();
    // The join shows that the peer has finished, not that the client has noticed, so the state is
    // polled. The send below comes after it and must fail at once.
    EXPECT_TRUE(eventually([&] { return connection->is_closed(); }));
    EXPECT_EQ(connection->send(DbusMessage::signal("/", "org.a.B", "S", {})).error().to_string(),
              "D-Bus connection closed");
}

// A bus that stops reading leaves a message stuck in a full socket buffer.
// A blocking call still ends within its timeout, and a signal within the
// call timeout, while the bus reads nothing: the user-interface thread that
// makes them must get its turn back. What was cut mid-message cannot go on,
// so the connection is closed.
TEST(Connection, ABusThatStopsReadingBoundsCallsAndSignals) {
    // Far more than a socket buffer holds.
    const std::string big(16u << 20, 'x');
    struct Case {
        const char* name;
        // Gives both operations one result type. The call drops the values of its reply and passes
        // on just success or the error.
        std::function<vesk_process::Status<DbusError>(const DbusConnection&)> operation;
    };
    const Case cases[] = {
        {"call",
         [&](const DbusConnection& c) -> vesk_process::Status<DbusError> {
             auto reply = c.call_blocking("org.a.B", "/", "org.a.B", "Take", {DbusValue::string(big)},
                                          std::chrono::milliseconds(200));
             if (!reply) return vesk_process::Err(std::move(reply).error());
             return vesk_process::Unit{};
         }},
        {"signal",
         [&](const DbusConnection& c) { return emit_signal(c, "/", "org.a.B", "S", {DbusValue::string(big)}); }},
    };
    for (const Case& c : cases) {
        std::promise<void> read_again;
        std::shared_future<void> reading = read_again.get_future().share();
        FakeBus bus([&](FakePeer& peer) {
            peer.accept_client();
            // The handshake is complete by now, but nothing more is read until the test says so.
            // The 16 MiB message therefore fills the socket buffer and stays stuck there.
            reading.wait();
            serve_until_closed(peer);
        });
        auto connection = connect_and_authenticate(bus.address());
        ASSERT_TRUE(connection.ok()) << c.name;
        // Runs on a thread of its own, so that the test can still release the peer if the
        // operation hangs.
        auto done = std::async(std::launch::async, [&] { return c.operation(*connection); });
        // Not a measure of time: only how long to wait before giving up on an
        // operation that would otherwise never end.
        const bool ended_while_unread = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // Done whether or not the operation ended, so that a stuck write can go through and get()
        // below returns; the test then fails instead of hanging.
        read_again.set_value();
        const auto result = done.get();
        EXPECT_TRUE(ended_while_unread) << c.name;
        ASSERT_FALSE(result.ok()) << c.name;
        // emit_signal is given no timeout of its own here, yet it must fail with the same error as
        // the call, and before the 30 seconds above are over.
        EXPECT_EQ(result.error().to_string(), "D-Bus call timed out") << c.name;
        EXPECT_TRUE(connection->is_closed()) << c.name;
        EXPECT_EQ(connection->call("org.a.B", "/", "org.a.B", "X", {}).error().to_string(),
                  "D-Bus connection closed")
            << c.name;
    }
}

TEST(Connection, DroppingEveryHandleEndsTheReaderThread) {
    // The connections of the tests before this one end their readers as
    // they close; on a loaded machine one may still be on its way out, and
    // counting it would make this test wait for two threads to end.
    ASSERT_TRUE(eventually([] { return reader_threads() == 0; }));
    const int before = reader_threads();
    std::atomic<bool> saw_end{false};
    FakeBus bus([&](FakePeer& peer) {
        peer.accept_client();
        serve_until_closed(peer);  // returns when the client shuts its socket down
        saw_end = true;
    });
    {
        auto connection = connect_and_authenticate(bus.address());
        ASSERT_TRUE(connection.ok());
        // A second handle to the same connection. It must share the one reader, so the count rises
        // by one and not by two.
        auto copy = *connection;
        // Polled, since a new thread is counted only once it bears its name.
        EXPECT_TRUE(eventually([&] { return reader_threads() == before + 1; }));
    }
    // Both handles are gone here. The peer must see the stream end, and then the reader thread
    // must leave too; neither has to have happened by the time the scope closes.
    EXPECT_TRUE(eventually([&] { return saw_end.load(); }));
    EXPECT_TRUE(eventually([&] { return reader_threads() == before; }));
}

}  // namespace
}  // namespace vesk_platform_linux
