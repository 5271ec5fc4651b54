// Registration of a tray item end to end: a StatusNotifierWatcher written in
// Python (python3-dbus) registers the item, reads it back as a tray host
// would and clicks its menu; restarting the watcher registers the item again.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "vesk/platform_linux/dbus/status_item_registration.h"
#include "vesk/testing/child_process.h"

namespace vesk_platform_linux {
namespace {

using vesk_testing::ChildProcess;

// The script is run from the source tree, so the path in VESK_SOURCE_DIR, fixed when the test is
// built, must still exist when the test runs.
const std::string kWatcherScript =
    std::string(VESK_SOURCE_DIR) + "/platform-linux/tests/display/status_notifier_watcher.py";

// Blocks until the watcher reports READY, so that an export made after the return meets a running
// watcher. A missing READY is recorded with EXPECT only: the caller still gets the process, and
// the test goes on to fail at its own checks as well. A null option adds no argument.
std::unique_ptr<ChildProcess> start_watcher(const char* option = nullptr) {
    std::vector<std::string> argv{"/usr/bin/python3", kWatcherScript};
    if (option) argv.push_back(option);
    auto watcher = std::make_unique<ChildProcess>(argv);
    EXPECT_TRUE(watcher->wait_for("READY").has_value()) << "the watcher did not start";
    return watcher;
}

// Polls a condition that another thread or process brings about, every 20 ms for up to ten
// seconds. The predicate runs on the calling thread and may run many times, so it must have no
// side effects and must take whatever lock its data needs.
template <typename Pred>
bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the deadline: the condition may have come true during the final sleep,
    // or the thread may have been held up past the deadline.
    return pred();
}

StatusItemValues values() {
    StatusItemValues v;
    v.id = "vesk-travel";
    v.title = "Vesk Travel";
    v.icon_name = "vesk";
    return v;
}

// The three flags of an entry are enabled, visible and separator, in that order. Id 1 is the entry
// whose click the end-to-end test expects back.
std::vector<DbusMenuItem> menu() {
    return {DbusMenuItem{1, "Open", true, true, false, MenuToggle::None, {}},
            DbusMenuItem{2, "Quit", true, true, false, MenuToggle::None, {}}};
}

// Collects the tray events of one registration. The callback captures this object, so it has to
// outlive the registration: the tests declare it first, which destroys it last.
struct Events {
    std::mutex mutex;
    std::vector<TrayEvent> seen;
    TrayEventCallback callback() {
        return [this](const TrayEvent& e) {
            std::lock_guard lock(mutex);
            seen.push_back(e);
        };
    }
    // Takes the lock, so it can be polled while the callback is still adding events.
    std::size_t size() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

// The counter at the end of a service name, read from behind the last dash:
// "org.kde.StatusNotifierItem-4242-3" gives 3. A unique name such as ":1.5" has no dash, so the
// whole text reaches stoul, which throws.
std::uint32_t name_number(const std::string& service) {
    return static_cast<std::uint32_t>(std::stoul(service.substr(service.rfind('-') + 1)));
}

// Sets an environment variable for one scope and puts the earlier state back afterwards. The
// environment belongs to the whole process, so without the restore the setting would leak into the
// tests that follow.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name_;
    // Empty when the variable was not set at all, in which case the destructor removes it rather
    // than leaving it set to nothing.
    std::optional<std::string> old_;
};

TEST(StatusItemRegistration, RegistersReadsAndClicksEndToEnd) {
    // In a sandbox the item goes by the connection's unique name and owns no other, so the name
    // checks below would not hold.
    if (sandbox_kind()) GTEST_SKIP() << "running inside a sandbox";
    auto watcher = start_watcher();
    DbusConnection connection = connect_session_bus().value();
    Events events;
    auto registration = export_status_item(connection, values(), menu(), events.callback());
    ASSERT_TRUE(registration.ok()) << registration.error().to_string();
    const std::string service = registration->service_name();
    // Only the part up to the process id is compared: the number behind it depends on how many
    // names this process has taken before.
    EXPECT_TRUE(service.starts_with("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-"));
    EXPECT_TRUE(registration->owns_name());
    // The arg0 term narrows the bus's NameOwnerChanged signals to the watcher's own name, so other
    // names that come and go do not reach the handler.
    EXPECT_EQ(registration->match_rule(),
              "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
              "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'");
    // After this line the watcher's reports are read one by one, so the checks also fix their
    // order: title, menu path, layout, click.
    EXPECT_EQ(watcher->wait_for("REGISTERED"), "REGISTERED " + service);
    EXPECT_EQ(watcher->read_line(), "TITLE Vesk Travel");
    EXPECT_EQ(watcher->read_line(), "MENU /MenuBar");
    EXPECT_EQ(watcher->read_line(), "LAYOUT 1 Open,Quit");
    EXPECT_EQ(watcher->read_line(), "EVENT ok");
    // The click reaches the callback on another thread, hence the wait. It is an ASSERT because
    // the next line indexes the vector, which would be out of range with no event.
    ASSERT_TRUE(eventually([&] { return events.size() == 1; }));
    EXPECT_EQ(events.seen[0], TrayEvent{TrayEvent::MenuItem{1}});

    // A watcher that starts later gets the item again, through the
    // NameOwnerChanged handler; changes made meanwhile are what it reads.
    watcher->stop();
    // No watcher is running at this point; the setters have to succeed all the same and keep the
    // new values for the next one.
    ASSERT_TRUE(registration->set_title("Two trips").ok());
    ASSERT_TRUE(registration->set_menu({DbusMenuItem{1, "Only", true, true, false, MenuToggle::None, {}}}).ok());
    auto second = start_watcher();
    EXPECT_EQ(second->wait_for("REGISTERED"), "REGISTERED " + service);
    EXPECT_EQ(second->read_line(), "TITLE Two trips");
    EXPECT_EQ(second->read_line(), "MENU /MenuBar");
    // The exported menu had revision 1 and the one set_menu call raised it to 2; the new title did
    // not count.
    EXPECT_EQ(second->read_line(), "LAYOUT 2 Only");
    // Exactly one registration per new watcher.
    EXPECT_EQ(second->read_line(), "EVENT ok");
    // A second registration would print another REGISTERED line. Silence is the expected result,
    // so this wait runs its full time, and one second replaces the longer default.
    EXPECT_FALSE(second->read_line(std::chrono::seconds(1)).has_value());

    // Dropping the registration releases the name and the objects.
    { auto gone = std::move(*registration); }
    // The objects are gone as soon as the destructor returns and are checked at once; the release
    // of the name is polled for.
    EXPECT_TRUE(connection.child_nodes("/").empty());
    EXPECT_TRUE(eventually([&] { return !name_has_owner(connection, service); }));
}

TEST(StatusItemRegistration, NamesCountUpAndASecondItemIsRefused) {
    if (sandbox_kind()) GTEST_SKIP() << "running inside a sandbox";
    // Two connections, because the object paths are fixed and one connection can therefore carry a
    // single item.
    DbusConnection first_connection = connect_session_bus().value();
    DbusConnection second_connection = connect_session_bus().value();
    Events events;
    // No watcher: the export succeeds without registering.
    auto first = export_status_item(first_connection, values(), menu(), events.callback());
    ASSERT_TRUE(first.ok()) << first.error().to_string();
    auto refused = export_status_item(first_connection, values(), menu(), events.callback());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(),
              "D-Bus protocol error: /StatusNotifierItem is already exported");
    // The first item is untouched.
    EXPECT_EQ(first_connection.child_nodes("/"),
              (std::vector<std::string>{"MenuBar", "StatusNotifierItem"}));
    EXPECT_TRUE(name_has_owner(first_connection, first->service_name()));
    auto second = export_status_item(second_connection, values(), menu(), events.callback());
    ASSERT_TRUE(second.ok()) << second.error().to_string();
    // The counter runs across the connections of the process, and the refused export in between
    // spent no number: had it done so, the difference would be 2.
    EXPECT_EQ(name_number(second->service_name()), name_number(first->service_name()) + 1);
}

TEST(StatusItemRegistration, WatcherErrorUndoesTheExport) {
    if (sandbox_kind()) GTEST_SKIP() << "running inside a sandbox";
    auto watcher = start_watcher("--fail");
    DbusConnection connection = connect_session_bus().value();
    Events events;
    auto failed = export_status_item(connection, values(), menu(), events.callback());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().to_string(), "org.freedesktop.DBus.Error.Failed: no tray here");
    EXPECT_TRUE(connection.child_nodes("/").empty());
    // The name taken for the attempt is released and its number is spent.
    DbusConnection other = connect_session_bus().value();
    // Stopped before the next attempt, which this watcher would refuse as well.
    watcher->stop();
    auto next = export_status_item(other, values(), menu(), events.callback());
    ASSERT_TRUE(next.ok()) << next.error().to_string();
    // The failed export returned no name to ask for, so it is worked out from the next one: if
    // that ends in -7, the attempt had used -6.
    const std::string spent = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                              std::to_string(name_number(next->service_name()) - 1);
    EXPECT_TRUE(eventually([&] { return !name_has_owner(other, spent); }));
}

// A watcher that goes away while the item registers leaves the item as if
// no watcher had been there: exported, and registered with the next one.
TEST(StatusItemRegistration, AWatcherGoneDuringTheRegistrationIsWaitedFor) {
    if (sandbox_kind()) GTEST_SKIP() << "running inside a sandbox";
    auto vanishing = start_watcher("--vanish");
    DbusConnection connection = connect_session_bus().value();
    Events events;
    auto registration = export_status_item(connection, values(), menu(), events.callback());
    // Shows that the registration did reach the watcher before it went; otherwise this would only
    // repeat the case of no watcher at all.
    EXPECT_EQ(vanishing->wait_for("VANISHING"), "VANISHING");
    // Losing the watcher is not reported as a failure, whereas an error reply from one that stays
    // undoes the export.
    ASSERT_TRUE(registration.ok()) << registration.error().to_string();
    EXPECT_EQ(connection.child_nodes("/"), (std::vector<std::string>{"MenuBar", "StatusNotifierItem"}));
    auto next = start_watcher();
    EXPECT_EQ(next->wait_for("REGISTERED"), "REGISTERED " + registration->service_name());
}

// A watcher replaced by another while the item registers (a panel started
// again with its successor taking the name over) refuses the item as it
// goes: the item stays exported, and the successor, which the
// NameOwnerChanged handler already told, keeps it.
TEST(StatusItemRegistration, AWatcherReplacedDuringTheRegistrationHandsTheItemOn) {
    if (sandbox_kind()) GTEST_SKIP() << "running inside a sandbox";
    constexpr std::string_view kWatcher = "org.kde.StatusNotifierWatcher";
    // D-Bus lets a name change hands only if its owner allowed replacement and the newcomer asks
    // to replace, so each side needs its own flag.
    constexpr std::uint32_t kAllowReplacement = 1;
    constexpr std::uint32_t kReplaceExisting = 2;
    DbusConnection leaving = connect_session_bus().value();
    DbusConnection successor = connect_session_bus().value();
    std::mutex mutex;
    std::vector<std::string> kept;
    ASSERT_TRUE(successor
                    .export_object("/StatusNotifierWatcher",
                                   make_object_handler([&](const IncomingCall& call) -> HandlerReply {
                                       // Runs on the successor's reader thread while the test
                                       // thread polls the list.
                                       std::lock_guard lock(mutex);
                                       if (auto service = call.body.at(0).as_str()) kept.emplace_back(*service);
                                       return std::vector<DbusValue>{};
                                   }))
                    .ok());
    ASSERT_TRUE(leaving
                    .export_object("/StatusNotifierWatcher",
                                   make_object_handler([&](const IncomingCall&) -> HandlerReply {
                                       // On the leaving watcher's reader thread; the
                                       // successor's connection is free to wait.
                                       auto took = request_name(successor, kWatcher, kReplaceExisting);
                                       // A reply of 1 means that the caller is now the owner. A
                                       // failed request is turned into 0, so it fails this check
                                       // instead of being dereferenced.
                                       EXPECT_EQ(took.ok() ? *took : 0u, 1u);
                                       return vesk_process::Err(DbusError::remote(
                                           "org.freedesktop.DBus.Error.Failed", "replaced"));
                                   }))
                    .ok());
    // Taken only after both objects are exported, so that whoever owns the name can already answer
    // a registration.
    ASSERT_EQ(request_name(leaving, kWatcher, kAllowReplacement).value(), 1u);

    DbusConnection connection = connect_session_bus().value();
    Events events;
    auto registration = export_status_item(connection, values(), menu(), events.callback());
    ASSERT_TRUE(registration.ok()) << registration.error().to_string();
    EXPECT_EQ(connection.child_nodes("/"), (std::vector<std::string>{"MenuBar", "StatusNotifierItem"}));
    EXPECT_TRUE(name_has_owner(connection, registration->service_name()));
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return kept == std::vector<std::string>{registration->service_name()};
    }));
}

TEST(StatusItemRegistration, SandboxKeepsTheUniqueName) {
    // Declared first so that it is undone last: the variable stays set while the item is exported
    // and until the registration is gone.
    ScopedEnv snap("SNAP", "");
    EXPECT_TRUE(sandbox_kind());
    auto watcher = start_watcher();
    DbusConnection connection = connect_session_bus().value();
    Events events;
    auto registration = export_status_item(connection, values(), menu(), events.callback());
    ASSERT_TRUE(registration.ok()) << registration.error().to_string();
    EXPECT_EQ(registration->service_name(), connection.unique_name());
    // The item is registered under the connection's unique name, so there is no name of its own to
    // own or release.
    EXPECT_FALSE(registration->owns_name());
    EXPECT_EQ(watcher->wait_for("REGISTERED"), "REGISTERED " + connection.unique_name());
}

TEST(StatusItemRegistration, SettersSignalTheirChanges) {
    DbusConnection connection = connect_session_bus().value();
    DbusConnection listener = connect_session_bus().value();
    Events events;
    auto registration = export_status_item(connection, values(), menu(), events.callback());
    ASSERT_TRUE(registration.ok()) << registration.error().to_string();
    // The bus passes broadcast signals only to connections that asked for them, and the handler
    // added next picks them out on arrival. Both have to be in place before the first setter runs.
    ASSERT_TRUE(add_match(listener, "type='signal',sender='" + connection.unique_name() + "'").ok());
    std::mutex mutex;
    std::vector<std::string> signals;
    listener.add_match_handler(MatchRule{}.sender(connection.unique_name()),
                               make_match_callback([&](const DbusConnection&, const DbusMessage& m) {
                                   // Each signal becomes its member followed by the signatures of
                                   // its arguments, as in "LayoutUpdated u i", so the order and
                                   // the types are compared in one list.
                                   std::string text = *m.member;
                                   for (const DbusValue& v : m.body) text += " " + v.signature();
                                   std::lock_guard lock(mutex);
                                   signals.push_back(text);
                               }));
    ASSERT_TRUE(registration->set_title("t").ok());
    ASSERT_TRUE(registration->set_tooltip("tip").ok());
    ASSERT_TRUE(registration->set_icon("other", {}).ok());
    ASSERT_TRUE(registration->set_menu(menu()).ok());
    // The same menu again: it is not compared with the current one, so it signals and raises the
    // revision once more.
    ASSERT_TRUE(registration->set_menu(menu()).ok());
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return signals.size() == 5;
    }));
    EXPECT_EQ(signals, (std::vector<std::string>{"NewTitle", "NewToolTip", "NewIcon",
                                                 "LayoutUpdated u i", "LayoutUpdated u i"}));
    // The export starts at revision 1 and the two set_menu calls add one each.
    EXPECT_EQ(registration->state()->snapshot().menu_revision, 3u);

    // A registration moved away from cannot be used any more.
    StatusItemRegistration moved = std::move(*registration);
    // Use after the move is a fatal error that is thrown, not an error in the result, so reaching
    // ADD_FAILURE means that the call returned normally.
    try {
        (void)registration->set_title("late");
        ADD_FAILURE() << "no fatal error";
    } catch (const vesk_process::FatalError& e) {
        EXPECT_STREQ(e.what(), "vesk: status item registration used after it was moved");
    }
}

}  // namespace
}  // namespace vesk_platform_linux
