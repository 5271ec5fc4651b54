// Calls, signals, bus methods and object dispatch on the real private
// session bus, with a second connection of our own or GDBus's command-line
// tool as the peer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "vesk/platform_linux/dbus/connection.h"
#include "vesk/platform_linux/dbus/launcher_entry.h"

namespace vesk_platform_linux {
namespace {

// Drives real connections through the session daemon, usually with one calling or emitting and
// another exporting objects or listening. Objects are exported and match rules added before the
// peer sends, since a message that comes earlier would find nobody. Callbacks run off the test
// thread, so results come back through promises, atomics or a locked vector. Where a test must
// know that a message has been handled, it makes a later call on the same connection and relies on
// the daemon keeping order. connect() records a test failure with the reason when the bus cannot
// be reached.
DbusConnection connect() {
    auto connection = connect_session_bus();
    if (!connection) ADD_FAILURE() << connection.error().to_string();
    return std::move(connection).value();
}

// Polls about every 10 ms for up to 10 seconds. The predicate runs many times on the calling
// thread, so it must take its own locks and tolerate repetition.
template <typename Pred>
bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, in case the condition came true during the final sleep.
    return pred();
}

// Runs a shell command and returns what it printed to standard output. The exit status is not
// passed on, so callers judge by the text and add 2>&1 when they want error messages in it.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    ::pclose(pipe);
    return out;
}

// Answers a call with its own arguments, except for three member names that stand for failures.
ObjectHandler echo_handler() {
    return make_object_handler([](const IncomingCall& call) -> HandlerReply {
        if (call.member == "Fail") {
            return vesk_process::Err(DbusError::remote("org.freedesktop.DBus.Error.Failed", "x"));
        }
        // Introspect has to be refused here: echoing its empty body would count as an answer, and
        // the connection would not supply its own document.
        if (call.member == "Introspect" || call.member == "Nope") {
            return vesk_process::Err(DbusError::unknown_method(call));
        }
        return call.body;
    });
}

TEST(BusConnection, HelloGivesAUniqueName) {
    DbusConnection a = connect();
    DbusConnection b = connect();
    EXPECT_TRUE(a.unique_name().starts_with(":"));
    EXPECT_NE(a.unique_name(), b.unique_name());
    EXPECT_FALSE(a.is_closed());
}

TEST(BusConnection, CallsRoundTripValuesThroughTheDaemon) {
    DbusConnection a = connect();
    DbusConnection b = connect();
    ASSERT_TRUE(b.export_object("/echo", echo_handler()).ok());
    // One value for each kind of trouble: text outside ASCII, a dictionary holding a variant, an
    // array larger than 64 KiB, and a struct, which D-Bus pads to an eight-byte boundary.
    const std::vector<DbusValue> body = {
        DbusValue::string("grüß"),
        DbusValue::array("{sv}", {DbusValue::dict_entry(DbusValue::string("k"),
                                                        DbusValue::variant(DbusValue::int64(-1)))}),
        DbusValue::byte_array(std::vector<std::uint8_t>(70000, 3)),
        DbusValue::structure({DbusValue::double_value(1.5), DbusValue::object_path("/x")}),
    };
    auto reply = a.call(b.unique_name(), "/echo", "org.example.Echo", "Echo", body);
    ASSERT_TRUE(reply.ok()) << reply.error().to_string();
    // The values are encoded and decoded twice, once in the call and once in the reply, and must
    // still compare equal.
    EXPECT_EQ(*reply, body);
    // A remote error prints as its name, a colon and its message.
    EXPECT_EQ(a.call(b.unique_name(), "/echo", "org.example.Echo", "Fail", {}).error().to_string(),
              "org.freedesktop.DBus.Error.Failed: x");
    // An unknown method from the handler reaches the caller unchanged.
    EXPECT_EQ(a.call(b.unique_name(), "/echo", "org.example.Echo", "Nope", {}).error().to_string(),
              "org.freedesktop.DBus.Error.UnknownMethod: no method org.example.Echo.Nope on /echo");
}

// Relies on call() giving up in less than the 2.5 seconds the handler sleeps; with a longer limit
// the first call would succeed.
TEST(BusConnection, TimeoutThenLateReplyIsDropped) {
    DbusConnection a = connect();
    DbusConnection b = connect();
    std::atomic<int> calls{0};
    ASSERT_TRUE(b.export_object("/slow", make_object_handler([&](const IncomingCall& call) -> HandlerReply {
                     // Only the first call is slow; the counter lets the second one through at
                     // once.
                     if (calls++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                     return call.body;
                 })).ok());
    auto slow = a.call(b.unique_name(), "/slow", "org.example.Slow", "Wait", {});
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error().to_string(), "D-Bus call timed out");
    // The late reply finds nobody waiting; the next call gets its own reply.
    auto next = a.call(b.unique_name(), "/slow", "org.example.Slow", "Now", {DbusValue::int32(5)});
    ASSERT_TRUE(next.ok()) << next.error().to_string();
    // The late reply has an empty body, so if it were taken for this one the 5 would be missing.
    EXPECT_EQ(*next, std::vector<DbusValue>{DbusValue::int32(5)});
}

// Four threads share one connection and make 50 calls each, so up to four replies are awaited at
// once.
TEST(BusConnection, ConcurrentCallersGetTheirOwnReplies) {
    DbusConnection a = connect();
    DbusConnection b = connect();
    ASSERT_TRUE(b.export_object("/echo", echo_handler()).ok());
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Different for each call: thread 2 at step 7 sends 2007, and the threads' ranges
                // (0 to 49, 1000 to 1049 and so on) never overlap. A reply given to the wrong
                // caller therefore shows.
                const std::int32_t tag = t * 1000 + i;
                auto reply = a.call(b.unique_name(), "/echo", "org.example.Echo", "Echo",
                                    {DbusValue::int32(tag)});
                // Counts failed calls as well as replies carrying another caller's tag.
                if (!reply || *reply != std::vector<DbusValue>{DbusValue::int32(tag)}) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The session daemon passes on a method return that nobody asked for, from
// any peer, and serials are easy to guess. Only the peer that was called, or
// the daemon speaking for it, answers a call; a reply from anyone else is
// dropped and the call still gets its own answer.
TEST(BusConnection, OnlyTheCalledPeerOrTheDaemonAnswersACall) {
    DbusConnection a = connect();
    DbusConnection b = connect();
    DbusConnection other = connect();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Reports that the call has arrived, then holds its answer back, so the call is still waiting
    // when the forged reply comes in.
    ASSERT_TRUE(b.export_object("/slow", make_object_handler([&](const IncomingCall&) -> HandlerReply {
                     entered.set_value();
                     released.wait();
                     return std::vector<DbusValue>{DbusValue::string("real")};
                 })).ok());
    // Both message types that can end a call are tried.
    for (const MessageType forged_type : {MessageType::MethodReturn, MessageType::Error}) {
        SCOPED_TRACE(std::string(message_type_name(forged_type)));
        // A promise can be set only once, so each round needs new ones. The handler captured these
        // variables by reference and sees the replacements; the previous round's call has already
        // returned its answer by now.
        entered = std::promise<void>();
        release = std::promise<void>();
        released = release.get_future().share();
        const std::uint32_t serial = forged_type == MessageType::Error ? 2000 : 1000;
        // Fixes the serial of the next message `a` sends, so that the forgery can name it. Nothing
        // else may be sent from `a` before the call below, or the call would get a different
        // serial.
        a.set_next_serial_for_testing(serial);
        // The call blocks until it is answered, so it runs on its own thread while this one plays
        // the forger.
        auto pending = std::async(std::launch::async, [&] {
            return a.call_blocking(b.unique_name(), "/slow", "org.example.Slow", "Wait", {},
                                   std::chrono::seconds(30));
        });
        // Once the handler has been entered, the call is known to be waiting under the chosen
        // serial. A forgery sent sooner might find no call to answer and prove nothing.
        ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // Right in serial and destination, wrong only in where it comes from: the daemon stamps
        // the real sender on each message it passes on.
        DbusMessage forged;
        forged.message_type = forged_type;
        forged.flags = DbusMessage::NO_REPLY_EXPECTED;
        forged.reply_serial = serial;
        forged.destination = a.unique_name();
        // D-Bus requires an error name on an error message; a method return has none.
        if (forged_type == MessageType::Error) forged.error_name = "org.example.Error.Forged";
        forged.body = {DbusValue::string("forged")};
        ASSERT_TRUE(other.send(forged).ok());
        // The daemon keeps one sender's messages in order: once `a` has
        // answered this ping, it has read the forged reply.
        ASSERT_TRUE(other.call(a.unique_name(), "/", "org.freedesktop.DBus.Peer", "Ping", {}).ok());
        // Only now may the real answer go out. Released earlier, it could win the race and hide a
        // forgery that would have been accepted.
        release.set_value();
        auto reply = pending.get();
        ASSERT_TRUE(reply.ok()) << reply.error().to_string();
        EXPECT_EQ(*reply, std::vector<DbusValue>{DbusValue::string("real")});
    }
    // The daemon's own answers for a peer still arrive: the error for a
    // name nobody has, and the bus methods' replies.
    EXPECT_EQ(a.call(":1.999999", "/", "org.example.X", "Y", {}).error().name(),
              "org.freedesktop.DBus.Error.ServiceUnknown");
    EXPECT_TRUE(name_has_owner(a, b.unique_name()));
}

// The daemon drops a client that sends what it does not carry (a string
// that is not UTF-8, arrays or structs nested past 32, a dict entry outside
// an array, the reserved Local path or interface), with its names, its objects and every call waiting on it: a
// tray tooltip taken from a file name would have taken the item off the
// panel for good. Such a message is refused alone, with an error that says
// why, and the connection goes on; what the daemon takes is still sent.
TEST(BusConnection, AMessageTheDaemonWouldRefuseFailsAlone) {
    DbusConnection a = connect();
    DbusConnection b = connect();
    // Wraps a byte in the given number of arrays or structs, from the inside out.
    const auto nested = [](int levels, bool structs) {
        DbusValue value = DbusValue::byte(1);
        // The element type for the next array. With two levels the byte goes into an array of "y",
        // and that into an array of "ay", giving a value of type "aay".
        std::string signature = "y";
        for (int i = 0; i < levels; ++i) {
            value = structs ? DbusValue::structure({value}) : DbusValue::array(signature, {value});
            signature = "a" + signature;
        }
        return value;
    };
    // Valid only as an array element: the same entry is refused alone and inside a variant, and
    // accepted in the "a{si}" dictionary.
    const DbusValue entry = DbusValue::dict_entry(DbusValue::string("k"), DbusValue::int32(1));
    // The error text is given without the "D-Bus protocol error: " prefix, which the loop adds.
    struct Case {
        const char* what;
        DbusValue value;
        const char* error;  // empty when sent
    };
    // The byte \xe9 followed by a full stop is not valid UTF-8. The depth cases sit on both sides
    // of the limit: 33 levels are refused and 32 are sent.
    const Case signals[] = {
        {"file name in Latin-1", DbusValue::string("caf\xe9.txt"), "string is not UTF-8"},
        {"33 arrays", nested(33, false), "signature nests more than 32 arrays"},
        {"33 structs", nested(33, true), "signature nests more than 32 structs"},
        {"dict entry alone", entry, "dict entry outside an array in signature"},
        {"dict entry in a variant", DbusValue::variant(entry), "dict entry outside an array in signature"},
        {"32 arrays", nested(32, false), ""},
        {"32 structs", nested(32, true), ""},
        {"dictionary", DbusValue::array("{si}", {entry}), ""},
    };
    for (const Case& c : signals) {
        SCOPED_TRACE(c.what);
        auto sent = emit_signal(a, "/", "org.example.Sig", "Named", {c.value});
        // Compares success and failure in one step, with an empty string standing for a signal
        // that was sent.
        EXPECT_EQ(sent ? std::string() : sent.error().to_string(),
                  *c.error ? std::string("D-Bus protocol error: ") + c.error : std::string());
        // The daemon reads a client's messages in order: once it answers
        // this, it has taken or refused the signal.
        EXPECT_TRUE(name_has_owner(a, a.unique_name()));
    }
    // Names the daemon keeps for the library's own use.
    const std::pair<const char*, const char*> reserved[] = {
        {"/org/freedesktop/DBus/Local", "org.example.Sig"},
        {"/", "org.freedesktop.DBus.Local"},
    };
    for (const auto& [path, interface] : reserved) {
        SCOPED_TRACE(path);
        auto sent = emit_signal(a, path, interface, "Named", {});
        EXPECT_FALSE(sent.ok());
        EXPECT_TRUE(name_has_owner(a, a.unique_name()));
    }
    // Tooltip and Path return values that cannot be encoded. The handler has already finished when
    // this is found, so the caller is sent a Failed error instead of being left to time out.
    ASSERT_TRUE(b.export_object("/item", make_object_handler([](const IncomingCall& call) -> HandlerReply {
                     if (call.member == "Tooltip") return std::vector<DbusValue>{DbusValue::string("caf\xe9.txt")};
                     if (call.member == "Path") return std::vector<DbusValue>{DbusValue::object_path("/caf\xe9")};
                     return std::vector<DbusValue>{};
                 })).ok());
    // The answer says what could not be sent, in text the bus carries.
    const std::pair<const char*, const char*> refused_replies[] = {
        {"Tooltip", "reply could not be sent: D-Bus protocol error: string is not UTF-8"},
        {"Path", "reply could not be sent: D-Bus protocol error: invalid object path \"/caf\\xe9\""},
    };
    for (const auto& [member, message] : refused_replies) {
        SCOPED_TRACE(member);
        auto reply = a.call(b.unique_name(), "/item", "org.example.Item", member, {});
        ASSERT_FALSE(reply.ok());
        // In the Path case the bad byte appears as the four characters \xe9, since the raw byte
        // would make the error message impossible to send as well.
        EXPECT_EQ(reply.error().to_string(), std::string("org.freedesktop.DBus.Error.Failed: ") + message);
    }
    // Both connections are still on the bus and answer.
    for (const DbusConnection* connection : {&a, &b}) {
        EXPECT_FALSE(connection->is_closed());
        EXPECT_TRUE(name_has_owner(*connection, connection->unique_name()));
    }
    // The object that gave the two bad answers is still exported and still gives good ones.
    EXPECT_TRUE(a.call(b.unique_name(), "/item", "org.example.Item", "Other", {}).ok());
}

TEST(BusConnection, SignalHandlersRunOnTheReaderThread) {
    DbusConnection a = connect();
    DbusConnection b = connect();
    // add_match asks the daemon to deliver the broadcasts; add_match_handler only picks among the
    // messages that arrive. The signals here need both.
    ASSERT_TRUE(add_match(a, "type='signal',interface='org.example.Sig'").ok());
    ASSERT_TRUE(add_match(b, "type='signal',member='FromHandler'").ok());
    std::promise<std::string> blocking_result;
    std::promise<void> relayed;
    std::vector<int> order;
    std::mutex order_mutex;
    // Tries a blocking call and then an emit from inside a callback. The id is kept so that this
    // handler can be removed later.
    const std::uint64_t first = a.add_match_handler(
        MatchRule{}.member("Ping"), make_match_callback([&](const DbusConnection& c, const DbusMessage& m) {
            {
                std::lock_guard lock(order_mutex);
                order.push_back(1);
            }
            // A promise accepts one value, so only the Ping with a body goes further. A Ping
            // without one is just recorded.
            if (m.body.empty()) return;
            // The reply would have to be read by the very thread that is waiting for it. The call
            // is refused with an error instead of hanging.
            auto refused = c.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetId", {});
            blocking_result.set_value(refused ? "no error" : refused.error().to_string());
            // Emitting waits for no reply, so it is allowed here.
            EXPECT_TRUE(emit_signal(c, "/", "org.example.Relay", "FromHandler", {}).ok());
        }));
    // Matches the same Ping by its interface, so both handlers run for one signal, in the order
    // they were added.
    a.add_match_handler(MatchRule{}.interface("org.example.Sig"),
                        make_match_callback([&](const DbusConnection&, const DbusMessage&) {
                            std::lock_guard lock(order_mutex);
                            order.push_back(2);
                        }));
    b.add_match_handler(MatchRule{}.member("FromHandler"),
                        make_match_callback([&](const DbusConnection&, const DbusMessage&) {
                            relayed.set_value();
                        }));
    ASSERT_TRUE(emit_signal(b, "/some/path", "org.example.Sig", "Ping", {DbusValue::int32(1)}).ok());
    auto result = blocking_result.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), "blocking D-Bus call made from the connection's reader thread");
    EXPECT_EQ(relayed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The first handler sets its result before the second has run, so having the result does not
    // yet mean that both entries are in the vector.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(order_mutex);
        return order.size() == 2;
    }));
    {
        std::lock_guard lock(order_mutex);
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        // Cleared so that the next signal's entries are not mixed with the first two.
        order.clear();
    }
    // After removing the first handler only the second is called.
    a.remove_match_handler(first);
    ASSERT_TRUE(emit_signal(b, "/", "org.example.Sig", "Ping", {}).ok());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(order_mutex);
        return !order.empty();
    }));
    // Leaves time for an unwanted extra call to show up before the exact comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(order_mutex);
    EXPECT_EQ(order, (std::vector<int>{2}));
}

TEST(BusMethods, NamesAndMatches) {
    DbusConnection a = connect();
    // The process id keeps test runs that share a bus from competing for one name.
    const std::string name = "org.example.Vesk" + std::to_string(::getpid());
    EXPECT_FALSE(name_has_owner(a, name));
    EXPECT_TRUE(name_has_owner(a, "org.freedesktop.DBus"));
    // The first request is answered with 1, and repeating it while already owning the name with 4;
    // neither counts as an error.
    EXPECT_EQ(request_name(a, name, 4).value(), 1u);
    EXPECT_EQ(request_name(a, name, 4).value(), 4u);
    EXPECT_TRUE(name_has_owner(a, name));
    ASSERT_TRUE(release_name(a, name).ok());
    // Polled, not asked just once, so the check allows for a delay after the release.
    EXPECT_TRUE(eventually([&] { return !name_has_owner(a, name); }));
    // Kind Remote shows that the rule went out and was turned down by the daemon, not by a check
    // on this side.
    EXPECT_EQ(add_match(a, "type='nonsense'").error().kind(), DbusError::Kind::Remote);
    ASSERT_TRUE(add_match(a, "type='signal',member='X'").ok());
    // Removal takes the same text the rule was added with.
    EXPECT_TRUE(remove_match(a, "type='signal',member='X'").ok());
}

// Works out the id the connection should report. The first file that opens decides, with trailing
// white space such as the newline cut off; the result is empty if neither opens.
std::string machine_id() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream file(path);
        if (!file) continue;
        std::stringstream s;
        s << file.rdbuf();
        std::string text = s.str();
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        return text;
    }
    return {};
}

TEST(ObjectDispatch, PeerAndIntrospectionAnswers) {
    DbusConnection a = connect();
    DbusConnection b = connect();
    ASSERT_TRUE(b.export_object("/StatusNotifierItem", echo_handler()).ok());
    ASSERT_TRUE(b.export_object("/MenuBar", echo_handler()).ok());
    const std::string peer = b.unique_name();
    // Peer methods belong to the connection and not to an object, so a path with nothing exported
    // answers too.
    auto ping = a.call(peer, "/nothing/here", "org.freedesktop.DBus.Peer", "Ping", {});
    ASSERT_TRUE(ping.ok()) << ping.error().to_string();
    EXPECT_TRUE(ping->empty());
    auto id = a.call(peer, "/", "org.freedesktop.DBus.Peer", "GetMachineId", {});
    const std::string expected_id = machine_id();
    // A machine without an id is a valid setup for this test; the call must then fail with a clear
    // error.
    if (expected_id.empty()) {
        EXPECT_EQ(id.error().to_string(), "org.freedesktop.DBus.Error.Failed: no machine id");
    } else {
        ASSERT_TRUE(id.ok()) << id.error().to_string();
        EXPECT_EQ(*id, std::vector<DbusValue>{DbusValue::string(expected_id)});
    }
    EXPECT_EQ(a.call(peer, "/", "org.freedesktop.DBus.Peer", "Foo", {}).error().to_string(),
              "org.freedesktop.DBus.Error.UnknownMethod: no method org.freedesktop.DBus.Peer.Foo");

    auto root = a.call(peer, "/", "org.freedesktop.DBus.Introspectable", "Introspect", {});
    ASSERT_TRUE(root.ok()) << root.error().to_string();
    // Nothing is exported at the root itself, yet it lists the objects below it. They are sorted
    // by name: MenuBar comes first although it was exported second. Only the end of the document
    // is compared.
    EXPECT_TRUE(std::string(*root->at(0).as_str())
                    .ends_with(" <node name=\"MenuBar\"/>\n <node name=\"StatusNotifierItem\"/>\n</node>\n"));
    EXPECT_EQ(a.call(peer, "/Nothing", "org.freedesktop.DBus.Introspectable", "Introspect", {})
                  .error()
                  .to_string(),
              "org.freedesktop.DBus.Error.UnknownObject: no object at /Nothing");
    // The handler answers UnknownMethod for Introspect: the connection's own
    // document stands in.
    auto item = a.call(peer, "/MenuBar", "org.freedesktop.DBus.Introspectable", "Introspect", {});
    ASSERT_TRUE(item.ok()) << item.error().to_string();
    EXPECT_EQ(item->size(), 1u);
    // With no objects below it, the document ends right after its last interface, without node
    // entries.
    EXPECT_TRUE(std::string(*item->at(0).as_str()).ends_with("</interface>\n</node>\n"));

    // GDBus's own tools read the same answers.
    const std::string introspected = run("gdbus introspect --session --dest " + peer +
                                         " --object-path / 2>&1");
    EXPECT_NE(introspected.find("node MenuBar {"), std::string::npos) << introspected;
    EXPECT_NE(introspected.find("GetMachineId"), std::string::npos) << introspected;
    // The double quotes keep the shell from splitting the array. The echo returns both arguments,
    // which the tool prints as one tuple.
    EXPECT_EQ(run("gdbus call --session --dest " + peer +
                  " --object-path /MenuBar --method org.example.Echo.Echo \"['a', 'b']\" 7 2>&1"),
              "(['a', 'b'], 7)\n");
}

TEST(ObjectDispatch, ExportRules) {
    DbusConnection a = connect();
    ASSERT_TRUE(a.export_object("/StatusNotifierItem", echo_handler()).ok());
    // A second export is refused and does not replace the handler already there.
    EXPECT_EQ(a.export_object("/StatusNotifierItem", echo_handler()).error().to_string(),
              "D-Bus protocol error: /StatusNotifierItem is already exported");
    // D-Bus allows a trailing slash only in the root path.
    EXPECT_EQ(a.export_object("/a/", echo_handler()).error().to_string(),
              "D-Bus protocol error: invalid object path /a/");
    a.unexport("/StatusNotifierItem");
    // Removing a path or a handler id that was never registered does nothing.
    a.unexport("/never");
    a.remove_match_handler(12345);
    // Once unexported, the path is free again.
    EXPECT_TRUE(a.export_object("/StatusNotifierItem", echo_handler()).ok());
    ASSERT_TRUE(a.export_object("/a/b/c", echo_handler()).ok());
    ASSERT_TRUE(a.export_object("/a/d", echo_handler()).ok());
    // Children come from the exported paths, so /a is listed without being an object itself, and
    // only once although two paths run through it. Capitals sort before small letters.
    EXPECT_EQ(a.child_nodes("/"), (std::vector<std::string>{"StatusNotifierItem", "a"}));
    // b is only a step on the way to /a/b/c, while d is an object; both count as children.
    EXPECT_EQ(a.child_nodes("/a"), (std::vector<std::string>{"b", "d"}));
    EXPECT_TRUE(a.child_nodes("/a/d").empty());
}

TEST(LauncherEntry, UpdateSignalReachesListeners) {
    DbusConnection a = connect();
    DbusConnection b = connect();
    // The daemon must know the rule before the update is sent, because a broadcast is not kept for
    // later listeners.
    ASSERT_TRUE(add_match(b, "type='signal',interface='com.canonical.Unity.LauncherEntry'").ok());
    std::promise<DbusMessage> received;
    b.add_match_handler(MatchRule{}.member("Update"),
                        make_match_callback([&](const DbusConnection&, const DbusMessage& m) {
                            // Stores a copy, so the test thread can read the message after the
                            // callback has returned.
                            received.set_value(m);
                        }));
    ASSERT_TRUE(emit_launcher_entry_update(a, "org.example.App.desktop",
                                           LauncherProps{0, 1.7, std::nullopt})
                    .ok());
    auto future = received.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const DbusMessage m = future.get();
    // The update was sent under the name with .desktop, and its path equals the one worked out
    // from the name without it.
    EXPECT_EQ(m.path, launcher_entry_path("org.example.App"));
    // emit_launcher_entry_update is given no sender; the daemon fills it in on the way.
    EXPECT_EQ(m.sender, a.unique_name());
    ASSERT_EQ(m.body.size(), 2u);
    EXPECT_EQ(m.body[0], DbusValue::string("application://org.example.App.desktop"));
    std::vector<std::string> seen;
    for (const DbusValue& entry : *m.body[1].as_array()) {
        const auto& e = *entry.get_if<DbusValue::DictEntry>();
        // Writes each entry as key, outer type and inner type: "count=v:x" is a count held in a
        // variant around a 64-bit integer. This checks order, names and types together.
        seen.push_back(std::string(*e.key().as_str()) + "=" + e.value().signature() + ":" +
                       e.value().get_if<DbusValue::Variant>()->inner().signature());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"count=v:x", "count-visible=v:b", "progress=v:d",
                                              "progress-visible=v:b", "urgent=v:b"}));
    const auto value = [&](std::size_t i) {
        return m.body[1].as_array()->at(i).get_if<DbusValue::DictEntry>()->value();
    };
    // The count of 0 was set, so it is visible; progress 1.7 arrives as 1.0; urgency was left
    // unset and arrives as false.
    EXPECT_EQ(value(0), DbusValue::variant(DbusValue::int64(0)));
    EXPECT_EQ(value(1), DbusValue::variant(DbusValue::boolean(true)));
    EXPECT_EQ(value(2), DbusValue::variant(DbusValue::double_value(1.0)));
    EXPECT_EQ(value(3), DbusValue::variant(DbusValue::boolean(true)));
    EXPECT_EQ(value(4), DbusValue::variant(DbusValue::boolean(false)));
}

}  // namespace
}  // namespace vesk_platform_linux
