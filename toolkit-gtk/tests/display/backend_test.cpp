// The sink, creation dispatch, capability probes, accessibility and the
// launcher entry, on the private display and bus.
#include <algorithm>
#include <limits>

#include "display_support.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/props.h"
#include "vesk/spec/placeholder.h"
#include "vesk/toolkit_gtk/capabilities.h"
#include "vesk/toolkit_gtk/native_kind.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/app_services.h"
#include "vesk/toolkit_gtk/shell/launcher_entry.h"
#include "vesk/toolkit_gtk/shell/window_shell.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

// Adds nothing to BackendTest but a suite name of its own; the toolkit_ and log_ that the tests
// use come from the base fixture.
class Backend : public BackendTest {};

// Asks for the list anew on each call, so a test can compare what it says right after a
// create_view. Kinds are compared as whole strings.
bool placeholder_taken(std::string_view kind) {
    auto taken = vesk_spec::placeholders_taken();
    return std::find(taken.begin(), taken.end(), kind) != taken.end();
}

// --- The sink -------------------------------------------------------------------

TEST(EventSink, EventsBeforeASinkAreDropped) {
    // Clears whatever sink is there, so the next event has no receiver. If it were queued instead
    // of dropped, it would be delivered once the log is installed, and the log would hold two
    // events.
    install_event_sink(nullptr);
    emit_node_event(3, event::Activated{});  // nothing to reach, nothing happens
    EventLog log;
    install_event_sink(log.sink());
    // Uses another node and another event type than the dropped one, so the checks below can tell
    // a late delivery of node 3 from this event.
    emit_node_event(4, event::Toggled{true});
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].node, 4u);
    EXPECT_EQ(log.events[0].event, NodeEvent(event::Toggled{true}));
}

TEST(EventSink, ASinkMayEmitAndReplaceItself) {
    EventLog second;
    std::vector<std::uint64_t> first_seen;
    bool first_alive_after_replacing = false;
    // The lambda takes marker by value and everything else by reference. The closure thereby owns
    // a share of it, and watch expires exactly when the last copy of the closure is destroyed.
    auto marker = std::make_shared<int>(1);
    std::weak_ptr<int> watch = marker;
    // Emitting node 1 runs as follows: 1 is recorded, the nested event 2 is recorded by this same
    // sink, the sink is replaced, and event 3 goes to second. That leaves {1, 2} here and a single
    // event there.
    install_event_sink([&, marker](std::uint64_t node, NodeEvent) {
        first_seen.push_back(node);
        // Only node 1 takes this branch. The nested event 2 skips it, which ends the recursion
        // after one level.
        if (node == 1) {
            emit_node_event(2, event::Activated{});  // re-entrant: reaches this sink again
            install_event_sink(second.sink());
            // The lambda is still running, and its captures live inside the closure. Replacing the
            // sink must therefore not destroy the old closure yet, or the lines after it would
            // read freed captures.
            first_alive_after_replacing = !watch.expired();
            emit_node_event(3, event::Activated{});  // reaches the new sink
        }
    });
    // Drops the test's own share. From here on watch speaks for the installed closure alone, which
    // makes the expiry check below meaningful.
    marker.reset();
    emit_node_event(1, event::Activated{});
    EXPECT_EQ(first_seen, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_TRUE(first_alive_after_replacing);
    EXPECT_TRUE(watch.expired()) << "the replaced sink is released once its call returns";
    ASSERT_EQ(second.events.size(), 1u);
    EXPECT_EQ(second.events[0].node, 3u);
    install_event_sink(nullptr);
}

// A sink a test leaves installed goes when the test ends: the next test,
// whatever its fixture, reaches nothing of the one before. The pair runs in
// this order; the second, run alone, has nothing to look at.
std::weak_ptr<int> sink_left_installed;
// Tells the second test whether the first ran in this process. The weak pointer can't tell, as one
// that was never set also counts as expired and the check would pass without having looked at
// anything.
bool sink_left_by_the_first = false;

// The local marker dies with the test body, so the closure's copy is the last one left. Whether
// the weak pointer has expired then shows whether the sink was released.
TEST(EventSinkBetweenTests, ATestEndsWithItsSinkInstalled) {
    auto marker = std::make_shared<int>(0);
    // A weak reference, so that this global does not itself keep the marker alive into the next
    // test.
    sink_left_installed = marker;
    sink_left_by_the_first = true;
    install_event_sink([marker](std::uint64_t, NodeEvent) { ++*marker; });
}

TEST(EventSinkBetweenTests, TheNextTestStartsWithoutIt) {
    if (!sink_left_by_the_first) GTEST_SKIP() << "runs after EventSinkBetweenTests.ATestEndsWithItsSinkInstalled";
    EXPECT_TRUE(sink_left_installed.expired()) << "the sink of the test before is still installed";
    emit_node_event(1, event::Activated{});
    // The lock succeeds only if the expectation above has already failed. It then adds whether the
    // event just emitted really ran the old sink, which would have raised the count from 0 to 1.
    if (auto marker = sink_left_installed.lock()) {
        EXPECT_EQ(*marker, 0) << "an event reached the test before";
    }
}

// --- Creation dispatch ---------------------------------------------------------------

TEST_F(Backend, CreatesTheWidgetOfEachKind) {
    // One row per creation: type is the widget class to expect, and placeholder says whether the
    // kind must show up in the list of placeholders taken.
    struct Case {
        const char* kind;
        std::any props;
        GType type;
        bool placeholder;
    };
    // Kept as a variable because the text check after the loop builds a second label from it.
    LabelProps label;
    label.text = "Hello";
    const Case cases[] = {
        {"vesk.container", ContainerProps{}, vesk_fixed_get_type(), false},
        {"vesk.container", LabelProps{}, vesk_fixed_get_type(), false},
        {"vesk.label", label, GTK_TYPE_LABEL, false},
        {"vesk.button", ButtonProps{"Go", true, false}, GTK_TYPE_BUTTON, false},
        {"vesk.toggle", ToggleProps{true, true}, GTK_TYPE_SWITCH, false},
        {"vesk.slider", SliderProps{0.25, true}, GTK_TYPE_SCALE, false},
        {"vesk.text_field", TextFieldProps{"typed", true}, GTK_TYPE_ENTRY, false},
        {"vesk.text_area", TextAreaProps{"lines"}, GTK_TYPE_OVERLAY, false},
        {"vesk.picker", PickerProps{{"a", "b"}, 1, true}, GTK_TYPE_DROP_DOWN, false},
        {"vesk.progress", ProgressProps{0.5}, GTK_TYPE_PROGRESS_BAR, false},
        {"vesk.nav_menu", NavMenuProps{}, GTK_TYPE_SCROLLED_WINDOW, false},
        {"vesk.canvas", std::any{}, vesk_canvas_get_type(), false},
        {"vesk.scroll", std::any{}, GTK_TYPE_SCROLLED_WINDOW, false},
        {"vesk.nav_page", std::any{}, GTK_TYPE_FIXED, false},
        {"vesk.split", std::any{}, vesk_cell_get_type(), false},
        {"vesk.inspector", std::any{}, vesk_cell_get_type(), false},
        {"vesk.split_pane", std::any{}, GTK_TYPE_FIXED, false},
        {"vesk.divider", std::any{}, GTK_TYPE_SEPARATOR, true},
        {"vesk.cover", std::any{}, GTK_TYPE_FIXED, true},
    };
    for (const Case& c : cases) {
        // The view holds the widget's reference and goes at the end of each round, so widget must
        // not be used beyond it.
        ViewRef view = toolkit_->create_view(c.kind, c.props, 12);
        GtkWidget* widget = widget_of(view);
        ASSERT_NE(widget, nullptr) << c.kind;
        // An is-a check: a subclass of the listed type passes too.
        EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(widget, c.type))
            << c.kind << " built " << G_OBJECT_TYPE_NAME(widget);
        // A new GTK widget starts with a floating reference, which the first container would take
        // over. The view must have sunk it, or view and container would both count on the same
        // reference.
        EXPECT_FALSE(g_object_is_floating(widget));
        // A false row holds only while nothing earlier has put the kind on the list; a label
        // created from wrong props, as in the next test, would do so. The divider and cover rows
        // build real widgets and are still expected on it.
        EXPECT_EQ(placeholder_taken(c.kind), c.placeholder) << c.kind;
    }
    ViewRef text = toolkit_->create_view("vesk.label", label, 1);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget_of(text))), "Hello");
    ViewRef cover = toolkit_->create_view("vesk.cover", std::any{}, 2);
    EXPECT_FALSE(gtk_widget_get_visible(widget_of(cover)));
    // One reference, the view's.
    EXPECT_EQ(G_OBJECT(widget_of(cover))->ref_count, 1u);
}

TEST_F(Backend, WrongPropsAndUnknownKindsBecomePlaceholders) {
    // The last rows are kinds that nearly match: another case, a trailing blank, a shortened name.
    // They must end as placeholders, so the lookup neither folds case nor trims nor accepts a
    // prefix.
    struct Case {
        const char* kind;
        // False for vesk.list_item alone, which gets the placeholder label like the others but is
        // not put on the list.
        bool recorded;
    };
    // Each with props of a type its builder does not take.
    const Case cases[] = {
        {"vesk.label", true},       {"vesk.button", true},       {"vesk.toggle", true},
        {"vesk.slider", true},      {"vesk.text_field", true},   {"vesk.progress", true},
        {"vesk.text_area", true},   {"vesk.picker", true},       {"vesk.nav_menu", true},
        {"vesk.list", true},        {"vesk.tree", true},         {"vesk.image", true},
        {"vesk.list_item", false},  {"vesk.list_cell", true},
        {"vesk.Label", true},       {"vesk.label ", true},       {"vesk.lab", true},
        {"vesk.piece.stepper", true},
    };
    for (const Case& c : cases) {
        // The kind text lives only for this call, as the tree's kinds do.
        std::string kind(c.kind);
        ViewRef view = toolkit_->create_view(kind, std::any(std::string("not props")), 5);
        GtkWidget* widget = widget_of(view);
        ASSERT_TRUE(GTK_IS_LABEL(widget)) << c.kind << " built " << G_OBJECT_TYPE_NAME(widget);
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(widget)), placeholder_text(c.kind));
        // Overwrites the characters in place, at the same length. A list that had kept a view of
        // this string instead of a copy would now read as a row of '#', and the lookup by c.kind,
        // which points at a literal, would miss.
        kind.assign(kind.size(), '#');
        EXPECT_EQ(placeholder_taken(c.kind), c.recorded) << c.kind;
    }
}

// A renderer that counts its builds and teardowns.
int g_renderer_builds = 0;
// Both counters are globals because the renderer's lambdas capture nothing. The test sets them to
// zero before use, so it can be repeated in one process.
int g_renderer_teardowns = 0;

// Registers a kind of its own whose build hands over a floating button. The toolkit has to sink
// that reference, which the test checks through g_object_is_floating.
vesk_spec::Renderer counting_renderer() {
    vesk_spec::Renderer renderer;
    renderer.kind = "vesk.test.counted";
    renderer.build = [](Toolkit&, const std::any&, std::uint64_t) -> vesk_spec::NativeHandle {
        ++g_renderer_builds;
        return gtk_button_new_with_label("rendered");
    };
    renderer.update = [](Toolkit&, vesk_spec::NativeHandle, const std::any&) {};
    renderer.teardown = [](Toolkit&, vesk_spec::NativeHandle) { ++g_renderer_teardowns; };
    return renderer;
}

// Takes over a kind that ends as a placeholder when no renderer is registered for it. It sets
// neither update nor teardown, so the toolkit has to cope with both being empty.
vesk_spec::Renderer list_cell_renderer() {
    vesk_spec::Renderer renderer;
    renderer.kind = "vesk.list_cell";
    renderer.build = [](Toolkit&, const std::any&, std::uint64_t) -> vesk_spec::NativeHandle {
        return g_object_ref_sink(gtk_fixed_new());  // already owned
    };
    return renderer;
}

TEST(Renderers, RegisteredKindsAreBuiltByTheirRenderer) {
    // A plain TEST without the fixture, so it makes this call itself before any widget is created.
    ensure_gtk();
    // The registry is built from the factory functions, and the toolkit made from it belongs to
    // this test, so the two renderers do not reach the fixture's toolkit_.
    const vesk_spec::RendererFactory factories[] = {&counting_renderer, &list_cell_renderer};
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build(factories));
    g_renderer_builds = g_renderer_teardowns = 0;
    ViewRef counted = toolkit->create_view("vesk.test.counted", std::any(), 1);
    EXPECT_TRUE(GTK_IS_BUTTON(widget_of(counted)));
    EXPECT_FALSE(g_object_is_floating(widget_of(counted)));
    EXPECT_EQ(g_renderer_builds, 1);
    ViewRef cell = toolkit->create_view("vesk.list_cell", std::any(), 2);
    EXPECT_TRUE(GTK_IS_FIXED(widget_of(cell)));
    // This build returned a reference that was already sunk, unlike the button's. The toolkit must
    // adopt it as it is: one more ref would read 2 here and keep the widget alive after its view.
    EXPECT_EQ(G_OBJECT(widget_of(cell))->ref_count, 1u);
    toolkit->teardown_custom_view("vesk.test.counted", counted);
    toolkit->teardown_custom_view("vesk.list_cell", cell);  // no teardown: nothing
    toolkit->teardown_custom_view("vesk.unknown", cell);
    // Three teardown calls, one count: only the counted kind has a callback. The cell's renderer
    // has none, and the unknown kind has no renderer at all.
    EXPECT_EQ(g_renderer_teardowns, 1);
}

TEST_F(Backend, FinalizedWidgetsLeaveTheSideTables) {
    GtkWidget* window = gtk_window_new();
    // Keeps the object alive through gtk_window_destroy, so that the unref below is the point
    // where it is finalized and its side table entry has to go.
    g_object_ref(window);
    AppConfig description;
    vesk_toolkit_gtk::build_window_frame(GTK_WINDOW(window), adw_header_bar_new(), gtk_fixed_new(), description);
    EXPECT_NE(header_bar_of(GTK_WINDOW(window)), nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
    // From here on window is a bare address that serves as a lookup key and must not be
    // dereferenced. That is why the check below uses reinterpret_cast: the GTK_WINDOW macro may
    // inspect the instance, which is gone.
    g_object_unref(window);
    // The address may be reused by the next window: it must inherit nothing.
    EXPECT_EQ(header_bar_of(reinterpret_cast<GtkWindow*>(window)), nullptr);
}

// --- Capabilities -------------------------------------------------------------------

TEST_F(Backend, ProbedCapabilities) {
    // GTK 4.8 has no gtk_accessible_announce.
    EXPECT_EQ(announce_available(), GTK_CHECK_VERSION(4, 14, 0));
    // The capability has to agree with the probe, whichever way the GTK version in use decides it.
    EXPECT_EQ(toolkit_->support(Cap::Announce),
              announce_available() ? CapSupport::Native : CapSupport::Unsupported);
    // Xvfb composites nothing.
    EXPECT_EQ(toolkit_->support(Cap::TransparentWindow), CapSupport::Unsupported);
    EXPECT_EQ(toolkit_->support(Cap::NavLargeTitle), CapSupport::Unsupported);
    EXPECT_EQ(toolkit_->support(Cap::HitSlop), CapSupport::Native);
    EXPECT_EQ(toolkit_->support(Cap::AppProgress), CapSupport::Partial);
}

TEST_F(Backend, StatusItemFollowsTheWatcher) {
    // The same toolkit_ is asked before, during and after the watcher's life, so an answer
    // remembered from the first call would fail the later checks.
    EXPECT_EQ(toolkit_->support(Cap::StatusItem), CapSupport::Unsupported);
    Child watcher({"/usr/bin/python3",
                   std::string(VESK_SOURCE_DIR) + "/platform-linux/tests/display/status_notifier_watcher.py"});
    // The script has to report that it is up first; asking before that could still give
    // Unsupported.
    ASSERT_TRUE(watcher.wait_for("READY")) << "the watcher did not start";
    EXPECT_EQ(toolkit_->support(Cap::StatusItem), CapSupport::Native);
    watcher.stop();
    // That the watcher is gone is noticed some time after stop(), so the answer is polled while
    // the main loop runs, for at most five seconds.
    EXPECT_TRUE(iterate_until([&] { return toolkit_->support(Cap::StatusItem) == CapSupport::Unsupported; },
                              std::chrono::seconds(5)));
}

// --- Accessibility --------------------------------------------------------------------

TEST_F(Backend, AccessibleIdentity) {
    struct Case {
        std::uint8_t role_kind;
        GtkAccessibleRole expected;
    };
    // LABEL is the role a label has by itself. Rows 0 and 40 therefore expect no change, while 1,
    // 5, 9 and 12 expect the role to be replaced.
    const Case cases[] = {
        {0, GTK_ACCESSIBLE_ROLE_LABEL},  // kept
        {1, GTK_ACCESSIBLE_ROLE_BUTTON},
        {5, GTK_ACCESSIBLE_ROLE_HEADING},
        {9, GTK_ACCESSIBLE_ROLE_TREE},
        {12, GTK_ACCESSIBLE_ROLE_TAB_LIST},
        {40, GTK_ACCESSIBLE_ROLE_LABEL},  // unknown kinds keep the role too
    };
    for (const Case& c : cases) {
        LabelProps props;
        // A fresh label for each row, so a role set by one row cannot carry over into the next.
        ViewRef view = toolkit_->create_view("vesk.label", props, 1);
        AccessibilityRecord record;
        record.role = c.role_kind;
        record.label = "Title";
        record.identifier = "screen::title";
        toolkit_->set_accessible_identity(view, record);
        GtkWidget* widget = widget_of(view);
        EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget)), c.expected) << int(c.role_kind);
        EXPECT_STREQ(gtk_widget_get_name(widget), "screen::title");
    }
}

TEST_F(Backend, AWidgetInAWindowKeepsItsRole) {
    GtkWidget* window = gtk_window_new();
    ViewRef view = toolkit_->create_view("vesk.label", LabelProps{}, 1);
    // The order is the point of this test. Role 1 turns a loose label into a BUTTON in the test
    // above; here the label is already in a window when the identity is set, and it stays a LABEL.
    gtk_window_set_child(GTK_WINDOW(window), widget_of(view));
    AccessibilityRecord record;
    record.role = 1;
    record.description = "still described";
    record.flag_a = 1;
    toolkit_->set_accessible_identity(view, record);
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget_of(view))), GTK_ACCESSIBLE_ROLE_LABEL);
    // The view holds a reference of its own, so the label outlives the window.
    gtk_window_destroy(GTK_WINDOW(window));
    // Announcing without a main window's content does nothing.
    toolkit_->announce("hello", true);
}

// --- Launcher entry ---------------------------------------------------------------------

struct LauncherUpdate {
    std::string path;
    std::string uri;
    std::map<std::string, std::string> values;  // printed values
};

TEST_F(Backend, LauncherUpdatesReachTheBus) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    std::vector<LauncherUpdate> updates;
    // Sender and object path are left open, so an update sent from a wrong path still arrives and
    // fails the path check, instead of looking like no update at all.
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* parameters,
            gpointer data) {
            LauncherUpdate update;
            update.path = path;
            const gchar* uri = nullptr;
            GVariantIter* iter = nullptr;
            // "&s" lends a string that belongs to parameters, so it is copied into the update. The
            // "a{sv}" part gives a new iterator, which has to be freed below.
            g_variant_get(parameters, "(&sa{sv})", &uri, &iter);
            update.uri = uri;
            const gchar* key = nullptr;
            GVariant* value = nullptr;
            // g_variant_iter_loop releases the previous value on each round and the last one at
            // the end. The body must not unref value, nor leave the loop early without doing so.
            while (g_variant_iter_loop(iter, "{&sv}", &key, &value)) {
                // Without type annotations a uint32 prints as 5 and a double as 1.0, which is the
                // form the expected maps use.
                gchar* printed = g_variant_print(value, FALSE);
                update.values[key] = printed;
                g_free(printed);
            }
            g_variant_iter_free(iter);
            static_cast<std::vector<LauncherUpdate>*>(data)->push_back(std::move(update));
        },
        &updates, nullptr);
    // The match rule goes to the bus without an answer; a round trip on the
    // same connection makes sure it is in place before the first update,
    // which another connection sends.
    GVariant* id = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (id) g_variant_unref(id);

    // The steps share one launcher state and depend on their order. After the badge is set to 5,
    // the progress step still expects count 5 along with its own values.
    struct Step {
        std::function<void()> act;
        std::map<std::string, std::string> expected;
    };
    // The first argument picks the state: 1 hides the bar and resets 0.3 to 0.0, 2 and 3 show it,
    // and 4 shows it and marks the entry urgent. Fractions are clamped, so 7.0 becomes 1.0.
    const Step steps[] = {
        {[&] { toolkit_->set_app_badge(AppBadge{std::uint32_t{5}}); },
         {{"count", "5"}, {"count-visible", "true"}, {"progress-visible", "false"}, {"urgent", "false"}}},
        {[&] { toolkit_->set_app_progress(4, 0.5); },
         {{"count", "5"}, {"progress", "0.5"}, {"progress-visible", "true"}, {"urgent", "true"}}},
        {[&] { toolkit_->set_app_progress(2, 7.0); },
         {{"progress", "1.0"}, {"progress-visible", "true"}, {"urgent", "false"}}},
        {[&] { toolkit_->set_app_badge(AppBadge{std::uint32_t{0}}); },
         {{"count", "0"}, {"count-visible", "false"}, {"progress", "1.0"}, {"progress-visible", "true"}}},
        {[&] { toolkit_->set_app_progress(1, 0.3); },
         {{"progress", "0.0"}, {"progress-visible", "false"}, {"urgent", "false"}}},
        // Docks draw the bar from the number alone: what is no fraction
        // arrives as one.
        {[&] { toolkit_->set_app_progress(3, std::numeric_limits<double>::quiet_NaN()); },
         {{"progress", "0.0"}, {"progress-visible", "true"}, {"urgent", "false"}}},
        {[&] { toolkit_->set_app_progress(2, -std::numeric_limits<double>::infinity()); },
         {{"progress", "0.0"}, {"progress-visible", "true"}}},
        {[&] { toolkit_->set_app_progress(4, std::numeric_limits<double>::infinity()); },
         {{"progress", "1.0"}, {"progress-visible", "true"}, {"urgent", "true"}}},
        {[&] { toolkit_->set_app_badge(AppBadge{std::numeric_limits<std::uint32_t>::max()}); },
         {{"count", "4294967295"}, {"count-visible", "true"}, {"progress", "1.0"}, {"urgent", "true"}}},
        {[&] { toolkit_->set_app_badge(AppBadge{}); },
         {{"count", "0"}, {"count-visible", "false"}, {"progress-visible", "true"}, {"urgent", "true"}}},
    };
    std::size_t expected_count = 0;
    for (const Step& step : steps) {
        step.act();
        ++expected_count;
        // Waits for this step's update before the next one acts, so updates.back() belongs to the
        // step just run. An update too many is caught by the exact count after the loop.
        ASSERT_TRUE(iterate_until([&] { return updates.size() >= expected_count; })) << expected_count;
        LauncherUpdate& update = updates.back();
        EXPECT_EQ(update.uri, std::string("application://") + kBuiltInApplicationId + ".desktop");
        // The object is named by the 64-bit FNV-1a hash of the desktop id "dev.vesk.App".
        EXPECT_EQ(update.path, "/com/canonical/unity/launcherentry/12234191556905089432");
        // Compares only the keys a step lists. A key missing from the update is inserted as an
        // empty string by operator[] and fails as a mismatch.
        for (const auto& [key, value] : step.expected)
            EXPECT_EQ(update.values[key], value) << "update " << expected_count << " " << key;
    }
    // A text badge sends nothing and keeps the state.
    const std::string before = launcher_props_text(current_launcher_props());
    toolkit_->set_app_badge(AppBadge{std::string("new")});
    // That nothing arrives can't be waited for, so the loop runs for a while to give a stray
    // update time to show up.
    iterate_for(std::chrono::milliseconds(200));
    EXPECT_EQ(updates.size(), expected_count);
    EXPECT_EQ(launcher_props_text(current_launcher_props()), before);
    // The callback writes through a raw pointer to updates, so the subscription has to end before
    // that local goes.
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_object_unref(bus);
}

// --- URLs -----------------------------------------------------------------------------

TEST_F(Backend, OnlyWebAndMailLinksAreLaunched) {
    LogCapture& log = capture_log();
    struct Case {
        const char* url;
        bool refused;
    };
    // The scheme is matched whole and without regard to case: "HTTPS" and "MailTo" pass, while
    // "httpx" is refused although it starts with "http". Text without a scheme is refused with the
    // same message.
    const Case cases[] = {
        {"file:///etc/passwd", true}, {"javascript:alert(1)", true}, {"smb://host/share", true},
        {"no scheme at all", true},   {"HTTPS://example.invalid/", false}, {"MailTo:someone@example.invalid", false},
        {"http://example.invalid/", false}, {"httpx://example.invalid/", true},
    };
    for (const Case& c : cases) {
        toolkit_->open_url(c.url);
        const auto warned = log.matching("vesk_toolkit_gtk", "refused to open a URL with the scheme");
        // Several refused rows follow each other and each expects exactly one warning, so matching
        // has to give only those logged since the last call, not the sum.
        EXPECT_EQ(warned.size(), c.refused ? 1u : 0u) << c.url;
    }
    // Neither opening nor refusing a link may reach the application as a node event.
    EXPECT_TRUE(log_.events.empty());
}

}  // namespace
}  // namespace vesk_toolkit_gtk
