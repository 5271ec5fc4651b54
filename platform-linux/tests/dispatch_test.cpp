// Match rules, and what the connection answers to calls from a scripted
// peer: replies carry the call's serial and sender, and a call that expects
// no reply gets none.

#include <gtest/gtest.h>

#include <cmath>

#include "fake_bus.h"
#include "vesk/platform_linux/dbus/connection.h"
#include "vesk/platform_linux/dbus/launcher_entry.h"

namespace vesk_platform_linux {
namespace {

using testing::FakeBus;
using testing::FakePeer;

// Checks the connection against a scripted peer, and checks match rules and launcher-entry strings
// without one. Each bus test hands FakeBus a script that accepts the client, then writes and reads
// messages in a fixed order while the test body connects and sends. The script fills locals
// captured by reference, so the body calls join() before it reads them. signal_from builds the one
// signal the rule test uses, with only the sender varying.
DbusMessage signal_from(std::optional<std::string> sender) {
    DbusMessage m = DbusMessage::signal("/p", "org.a.B", "Changed", {});
    m.sender = std::move(sender);
    return m;
}

TEST(MatchRule, ComparesOnlyTheFieldsItHas) {
    EXPECT_TRUE(MatchRule{}.matches(signal_from(std::nullopt)));
    EXPECT_TRUE(MatchRule{}.member("Changed").matches(signal_from(":1.4")));
    EXPECT_TRUE(MatchRule{}.member("Changed").matches(signal_from(std::nullopt)));
    EXPECT_FALSE(MatchRule{}.member("Other").matches(signal_from(":1.4")));
    EXPECT_TRUE(MatchRule{}.sender(":1.4").interface("org.a.B").matches(signal_from(":1.4")));
    // Once a rule names a sender, a signal without one fails to match; a rule that names none does
    // not care.
    EXPECT_FALSE(MatchRule{}.sender(":1.4").matches(signal_from(std::nullopt)));
    // The signal's path is /p, so /q alone is enough to make this rule fail.
    MatchRule by_path;
    by_path.path = "/q";
    EXPECT_FALSE(by_path.matches(signal_from(":1.4")));
}

TEST(Replies, NoReplyExpectedGetsNoAnswer) {
    std::vector<DbusMessage> answers;
    FakeBus bus([&](FakePeer& peer) {
        peer.accept_client(":1.3");
        DbusMessage quiet = DbusMessage::method_call(":1.3", "/nowhere", "org.a.B", "X", {});
        quiet.flags = DbusMessage::NO_REPLY_EXPECTED;
        quiet.sender = ":1.99";
        peer.write_message(quiet, 10);
        // Ping goes to a path where nothing is exported and still succeeds, while the ordinary
        // call to the same path below gets UnknownObject.
        DbusMessage ping = DbusMessage::method_call(":1.3", "/nowhere",
                                                    "org.freedesktop.DBus.Peer", "Ping", {});
        ping.sender = ":1.99";
        peer.write_message(ping, 11);
        DbusMessage lost = DbusMessage::method_call(":1.3", "/nowhere", "org.a.B", "X", {});
        lost.sender = ":1.99";
        peer.write_message(lost, 12);
        // Two reads for three calls: an answer to serial 10 would take the first slot, and the
        // check for reply serial 11 would fail. Silence is thus proved by order, without waiting
        // for a timeout.
        for (int i = 0; i < 2; ++i) {
            if (auto m = peer.read_message()) answers.push_back(std::move(*m));
        }
    });
    auto connection = connect_and_authenticate(bus.address());
    ASSERT_TRUE(connection.ok());
    bus.join();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].message_type, MessageType::MethodReturn);
    EXPECT_EQ(answers[0].reply_serial, 11u);
    EXPECT_EQ(answers[0].destination, ":1.99");
    EXPECT_EQ(answers[0].flags, DbusMessage::NO_REPLY_EXPECTED);
    EXPECT_EQ(answers[1].message_type, MessageType::Error);
    EXPECT_EQ(answers[1].reply_serial, 12u);
    EXPECT_EQ(answers[1].error_name, "org.freedesktop.DBus.Error.UnknownObject");
    EXPECT_EQ(answers[1].body, std::vector<DbusValue>{DbusValue::string("no object at /nowhere")});
}

TEST(Replies, AnUnencodableAnswerBecomesFailed) {
    std::optional<DbusMessage> answer;
    FakeBus bus([&](FakePeer& peer) {
        peer.accept_client(":1.3");
        // Holds the call back until the client has exported /bad. Without this read the call could
        // arrive first and be answered with UnknownObject.
        peer.read_message();  // the client's "exported" signal
        DbusMessage call = DbusMessage::method_call(":1.3", "/bad", "org.a.B", "X", {});
        peer.write_message(call, 10);
        answer = peer.read_message();
    });
    auto connection = connect_and_authenticate(bus.address());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(connection
                    ->export_object("/bad", make_object_handler([](const IncomingCall&) -> HandlerReply {
                        // The handler itself succeeds; it is encoding its empty struct that fails,
                        // so the caller gets an error in place of the reply.
                        return std::vector<DbusValue>{DbusValue::structure({})};
                    }))
                    .ok());
    // Must stay after export_object, because the script takes this signal as the sign that the
    // object is there.
    ASSERT_TRUE(emit_signal(*connection, "/", "org.a.B", "Exported", {}).ok());
    bus.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->error_name, "org.freedesktop.DBus.Error.Failed");
    EXPECT_EQ(answer->body,
              std::vector<DbusValue>{DbusValue::string(
                  "reply could not be sent: D-Bus protocol error: a struct needs at least one field")});
}

TEST(LauncherEntry, UriAndPath) {
    EXPECT_EQ(launcher_entry_uri("org.example.App"), "application://org.example.App.desktop");
    EXPECT_EQ(launcher_entry_uri("org.example.App.desktop"), "application://org.example.App.desktop");
    // A name that already ends in .desktop is left alone, however often the suffix occurs; any
    // other name, even an empty one, gets it once.
    EXPECT_EQ(launcher_entry_uri("a.desktop.desktop"), "application://a.desktop.desktop");
    // The suffix makes no difference to the path, so both spellings of an application share one
    // object.
    EXPECT_EQ(launcher_entry_path("org.example.App"), launcher_entry_path("org.example.App.desktop"));
    EXPECT_EQ(launcher_entry_uri(""), "application://.desktop");
    EXPECT_EQ(launcher_entry_path(""), "/com/canonical/unity/launcherentry/14695981039346656037");
    EXPECT_EQ(launcher_entry_path("a"), "/com/canonical/unity/launcherentry/12638187200555641996");
}

TEST(LauncherEntry, ValuesOnTheWire) {
    // The properties passed in, then the five values expected in the dictionary, in wire order.
    struct Case {
        LauncherProps props;
        std::int64_t count;
        bool count_visible;
        double progress;
        bool progress_visible;
        bool urgent;
    };
    // An unset count is sent as 0 but hidden, while a count of 0 that was set is visible. Progress
    // is clamped to 0..1, so 1.7 becomes 1.0 and -0.2 becomes 0.0, both still visible. Unset
    // urgency is sent as false.
    const Case cases[] = {
        {{0, std::nullopt, std::nullopt}, 0, true, 0.0, false, false},
        {{std::nullopt, 1.7, true}, 0, false, 1.0, true, true},
        {{5, -0.2, false}, 5, true, 0.0, true, false},
        {{std::nullopt, 0.25, std::nullopt}, 0, false, 0.25, true, false},
    };
    for (const auto& c : cases) {
        std::optional<DbusMessage> update;
        FakeBus bus([&](FakePeer& peer) {
            peer.accept_client();
            update = peer.read_message();
        });
        auto connection = connect_and_authenticate(bus.address());
        ASSERT_TRUE(connection.ok());
        ASSERT_TRUE(emit_launcher_entry_update(*connection, "org.example.App", c.props).ok());
        bus.join();
        ASSERT_TRUE(update.has_value());
        EXPECT_EQ(update->interface, "com.canonical.Unity.LauncherEntry");
        EXPECT_EQ(update->member, "Update");
        // No destination: the update is a broadcast.
        EXPECT_FALSE(update->destination.has_value());
        const auto& dict = *update->body.at(1).as_array();
        // Unwraps dictionary entry, then variant, then the value inside. Entries are read by
        // position and not by key, so their order is part of what is tested.
        const auto value = [&](std::size_t i) {
            return dict.at(i).get_if<DbusValue::DictEntry>()->value().get_if<DbusValue::Variant>()->inner();
        };
        EXPECT_EQ(value(0), DbusValue::int64(c.count));
        EXPECT_EQ(value(1), DbusValue::boolean(c.count_visible));
        EXPECT_EQ(value(2), DbusValue::double_value(c.progress));
        EXPECT_EQ(value(3), DbusValue::boolean(c.progress_visible));
        EXPECT_EQ(value(4), DbusValue::boolean(c.urgent));
    }
}

}  // namespace
}  // namespace vesk_platform_linux
