// The conformance view: the fixture's test build. It registers conformance
// tests of real pieces (a button tap, text input checked in the tree and
// in the GTK entry, a screenshot, a headless test) and roots its window in
// a test host, a region that shows the mounted test's page and otherwise
// the home content.
//
// The home content is what the recording tests act on: a text field
// ("FIELD <text>"), a button that counts presses ("PRESSED n") and a button
// that navigates to "trips" ("ROUTE trips"), each line printed on standard
// output. With VESK_FIXTURE_ACT=record the view itself types into the GTK
// entry and clicks both buttons through GTK calls, as a person would, and
// prints "ACTED" when done.
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixture_views.h"
#include "vesk/core/conformance/conformance.h"
#include "vesk/core/element_id/element_id.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/leaves/text_field.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/signal.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace {

namespace ts = vesk_core::test_step;
using vesk_core::ElementId;
using vesk_core::TestDriver;
using vesk_core::TestOutcome;
using vesk_core::TestStep;

// The tests below and their steps name these ids as plain strings, so a renamed id has to change
// in both places.
constexpr vesk_core::ElementIdDeclaration kTapButton{"conformance_button", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kTapCount{"conformance_count", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kInputField{"conformance_field", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kRecordField{"record_field", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kRecordPress{"record_press", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kRecordTrips{"record_trips", "vesk-script-fixture", "1.0"};
// The declarations are constexpr and therefore ready before these objects are constructed during
// static initialisation.
const vesk_core::DeclarationRegistration kTapButtonRegistration{kTapButton};
const vesk_core::DeclarationRegistration kTapCountRegistration{kTapCount};
const vesk_core::DeclarationRegistration kInputFieldRegistration{kInputField};
const vesk_core::DeclarationRegistration kRecordFieldRegistration{kRecordField};
const vesk_core::DeclarationRegistration kRecordPressRegistration{kRecordPress};
const vesk_core::DeclarationRegistration kRecordTripsRegistration{kRecordTrips};

// --- The tests' pages -------------------------------------------------------------

class ButtonPage final : public vesk_core::RootPiece {
public:
    vesk_core::NodeId build(vesk_core::NodeId parent) && override {
        using namespace vesk_pieces;
        // Copies of a signal share one value, so the press handler and the label can each hold
        // their own copy and still see the same count, after this function has returned.
        vesk_reactive::Signal<int> presses(0);
        // Reading with get() ties the label to the signal, so a press recomputes it: 0 gives "Not
        // pressed", 1 gives "Pressed 1", the exact text tap_and_count expects.
        auto count = Source<std::string>::computed(
            [presses] { return presses.get() == 0 ? std::string("Not pressed") : "Pressed " + std::to_string(presses.get()); });
        auto press = std::make_shared<const std::function<void()>>(
            [presses] { presses.set(presses.get_untracked() + 1); });
        return stack(12, 0, Label(std::move(count)).id(ElementId(kTapCount)),
                     Button(std::string("Tap me")).on_press(std::move(press)).id(ElementId(kTapButton)))
            .build(parent);
    }
};

class FieldPage final : public vesk_core::RootPiece {
public:
    vesk_core::NodeId build(vesk_core::NodeId parent) && override {
        using namespace vesk_pieces;
        // The signal is made anew in each build, so a mounted test finds an empty field.
        vesk_reactive::Signal<std::string> text(std::string{});
        return stack(12, 0, TextField(text).id(ElementId(kInputField))).build(parent);
    }
};

class PicturePage final : public vesk_core::RootPiece {
public:
    vesk_core::NodeId build(vesk_core::NodeId parent) && override {
        using namespace vesk_pieces;
        return stack(12, 0, Label(std::string("A page worth a picture"))).build(parent);
    }
};

// Wraps a factory rather than a page: a page is used up by its build, so each mounting needs a new
// one.
template <typename Page>
vesk_core::TestView page() {
    return std::make_shared<const std::function<std::unique_ptr<vesk_core::RootPiece>()>>(
        [] { return std::make_unique<Page>(); });
}

// --- The tests ----------------------------------------------------------------------

vesk_async::Task<TestOutcome> tap_and_count(TestDriver driver) {
    TestStep tap = ts::Tap{"conformance_button"};
    // A failed tap ends the test with its own outcome; going on would report a wrong text instead
    // of the real cause.
    if (auto tapped = co_await driver.play(std::move(tap)); !tapped.ok()) co_return tapped;
    // Holds only if the page started at zero and the tap pressed exactly once.
    TestStep check = ts::AssertText{"conformance_count", "Pressed 1"};
    co_return co_await driver.play(std::move(check));
}

vesk_async::Task<TestOutcome> type_and_read(TestDriver driver) {
    TestStep input = ts::Input{"conformance_field", "Porto"};
    if (auto typed = co_await driver.play(std::move(input)); !typed.ok()) co_return typed;
    // The tree's text, then (by the runner) the GTK entry's.
    TestStep check = ts::AssertText{"conformance_field", "Porto"};
    co_return co_await driver.play(std::move(check));
}

vesk_async::Task<TestOutcome> pause_briefly(TestDriver driver) {
    // The pause is in seconds, so this is 50 ms. It names no element, which lets it play without a
    // page.
    TestStep pause = ts::Pause{0.05};
    co_return co_await driver.play(std::move(pause));
}

// The body takes its driver by value, so the coroutine frame owns it across each co_await; a
// reference could outlive what it refers to.
template <typename Body>
vesk_core::TestBody body(Body function) {
    return std::make_shared<const std::function<vesk_async::Task<TestOutcome>(TestDriver)>>(function);
}

vesk_core::ConformanceTest button_tap() {
    vesk_core::ConformanceTest test;
    test.proves = {"kind:vesk.button"};
    test.view = page<ButtonPage>();
    test.body = body(&tap_and_count);
    return test;
}

vesk_core::ConformanceTest text_input() {
    vesk_core::ConformanceTest test;
    test.proves = {"kind:vesk.text_field"};
    test.view = page<FieldPage>();
    test.body = body(&type_and_read);
    return test;
}

// There is no body here: the page is mounted for the picture named in shots, and no steps are
// played.
vesk_core::ConformanceTest screenshot() {
    vesk_core::ConformanceTest test;
    test.shots = {"page"};
    test.view = page<PicturePage>();
    return test;
}

// With no view set, the region would have no page to show for this test and would keep the home
// content.
vesk_core::ConformanceTest headless_pause() {
    vesk_core::ConformanceTest test;
    test.headless = true;
    test.body = body(&pause_briefly);
    return test;
}

// The registry is given the function, not a finished test. The name is the test's identity, so it
// has to stay unique among these.
const vesk_core::TestRegistration kButtonTap{"fixture::conformance::button_tap", &button_tap};
const vesk_core::TestRegistration kTextInput{"fixture::conformance::text_input", &text_input};
const vesk_core::TestRegistration kScreenshot{"fixture::conformance::screenshot", &screenshot};
const vesk_core::TestRegistration kHeadless{"fixture::conformance::headless_pause", &headless_pause};

// --- The host ---------------------------------------------------------------------------

// A mounted test's page as a piece of the region.
class HostedPage final : public vesk_pieces::Piece {
public:
    explicit HostedPage(std::unique_ptr<vesk_core::RootPiece> page) : page_(std::move(page)) {}
    vesk_core::NodeId build(vesk_core::NodeId parent) && override {
        // Building consumes the page, so it is moved out first and page_ is left null; build can
        // run once. The page object dies on return, so the nodes it built must not refer back to
        // it.
        std::unique_ptr<vesk_core::RootPiece> held = std::move(page_);
        return std::move(*held).build(parent);
    }

private:
    std::unique_ptr<vesk_core::RootPiece> page_;
};

// Called again whenever the region returns to the home content, with new signals each time: the
// count restarts at 0 and the field is empty.
vesk_pieces::BoxedPiece home_content() {
    using namespace vesk_pieces;
    vesk_reactive::Signal<int> presses(0);
    vesk_reactive::Signal<std::string> text(std::string{});
    vesk_reactive::Effect::create([text] {
        const std::string now = text.get();
        // An empty text prints nothing, so the starting state leaves no FIELD line in the output.
        if (!now.empty()) fixture::print("FIELD " + now);
    });
    auto press = std::make_shared<const std::function<void()>>([presses] {
        presses.set(presses.get_untracked() + 1);
        fixture::print("PRESSED " + std::to_string(presses.get_untracked()));
    });
    // The button prints nothing itself; the ROUTE line comes from the handler's open in
    // register_route_level.
    auto trips = std::make_shared<const std::function<void()>>([] { (void)vesk_core::open_url("trips"); });
    // The order of the two buttons matters: act() finds them by position and takes the first for
    // Press and the second for Trips.
    return box_piece(stack(12, 0, TextField(text).id(ElementId(kRecordField)),
                           Button(std::string("Press")).on_press(std::move(press)).id(ElementId(kRecordPress)),
                           Button(std::string("Trips")).on_press(std::move(trips)).id(ElementId(kRecordTrips))));
}

// One navigation level: the shown segment, reported when it changes.
void register_route_level() {
    // The handler's functions outlive this call and must agree on one segment, so they share
    // ownership of the string.
    auto shown = std::make_shared<std::string>();
    vesk_core::RouteHandler level;
    level.open = [shown](std::string_view segment) {
        *shown = std::string(segment);
        fixture::print("ROUTE " + *shown);
        return true;
    };
    // False tells the caller that there was nothing to go back from. Going back empties the
    // segment without printing a ROUTE line.
    level.back = [shown] {
        if (shown->empty()) return false;
        shown->clear();
        return true;
    };
    level.current_segment = [shown] { return *shown; };
    // Refusing a push keeps this to a single level, so path never holds more than one segment:
    // {"trips"} after opening trips, empty after going back.
    level.push = [](std::string_view) { return false; };
    level.path = [shown] { return shown->empty() ? std::vector<std::string>{} : std::vector<std::string>{*shown}; };
    level.priority = [] { return std::uint64_t{0}; };
    level.is_active = [] { return true; };
    (void)vesk_core::register_route_handler(std::make_shared<const vesk_core::RouteHandler>(std::move(level)));
}

// --- Acting through GTK --------------------------------------------------------------------

void collect(GtkWidget* widget, std::vector<GtkWidget*>& buttons, GtkWidget*& entry) {
    // A widget is added before its children and siblings are visited in order, so the buttons come
    // out in the order they were placed in the stack.
    if (GTK_IS_BUTTON(widget)) buttons.push_back(widget);
    // The first match wins. Asking for GtkText picks the inner widget that holds the text, not the
    // GtkEntry around it, which is also editable.
    if (!entry && GTK_IS_EDITABLE(widget) && GTK_IS_TEXT(widget)) entry = widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        collect(child, buttons, entry);
    }
}

// One action per main-loop turn, 300 ms apart, so each is pumped before
// the next: type, press, go to trips.
gboolean act(gpointer data) {
    // The step number travels in the pointer value itself, so there is nothing to allocate or
    // free; the null passed at the start is step 0.
    const auto step = reinterpret_cast<std::uintptr_t>(data);
    GtkWidget* content = fixture::toolkit() ? fixture::toolkit()->content() : nullptr;
    std::vector<GtkWidget*> buttons;
    GtkWidget* entry = nullptr;
    if (content) collect(content, buttons, entry);
    // Both buttons are indexed below, so fewer than two means waiting. The retry passes the same
    // data on, so no step is skipped while the content is being built.
    if (!entry || buttons.size() < 2) {
        // Not shown yet: try again shortly.
        g_timeout_add(100, act, data);
        return G_SOURCE_REMOVE;
    }
    switch (step) {
        case 0: gtk_editable_set_text(GTK_EDITABLE(entry), "Lisbon"); break;
        // Emitting the signal runs the handlers connected to the button, as a real click would.
        case 1: g_signal_emit_by_name(buttons[0], "clicked"); break;
        case 2: g_signal_emit_by_name(buttons[1], "clicked"); break;
        // Step 3 comes 300 ms after the last click, so "ACTED" follows the effects of all three
        // actions. Nothing is scheduled after it, which ends the chain.
        default: fixture::print("ACTED"); return G_SOURCE_REMOVE;
    }
    g_timeout_add(300, act, reinterpret_cast<gpointer>(step + 1));
    // The next turn already has a timeout of its own; keeping this one as well would repeat the
    // step.
    return G_SOURCE_REMOVE;
}

class ConformanceRoot final : public vesk_core::RootPiece {
public:
    vesk_core::NodeId build(vesk_core::NodeId parent) && override {
        using namespace vesk_pieces;
        // Registered here and not in home_content, which runs again on rebuilds and would add
        // another handler each time.
        register_route_level();
        // The host bumps the generation; the region rebuilds from the test
        // mounted at that moment.
        vesk_reactive::Signal<std::uint64_t> generation(0);
        // The value is read untracked because the host only needs to change it; the number has no
        // meaning beyond being different from the last one.
        vesk_core::install_test_host([generation] { generation.set(generation.get_untracked() + 1); });
        const char* act_mode = std::getenv("VESK_FIXTURE_ACT");
        // The null check comes first, since a string_view must not be made from a null pointer. A
        // value other than "record" leaves the view to be driven from outside.
        if (act_mode && std::string_view(act_mode) == "record") g_timeout_add(500, act, nullptr);
        // Reading the generation here is what subscribes the region; the builder ignores the
        // number and asks for the mounted test instead.
        auto region = DynamicValue<std::uint64_t>::of(
            [generation]() -> std::optional<std::uint64_t> { return generation.get(); },
            [](const std::uint64_t&) -> BoxedPiece {
                const auto test = vesk_core::mounted_test();
                // Three things can be absent: a mounted test, its view, and the function inside
                // that view. In each case the home content is shown.
                if (test && test->view && *test->view) return std::make_unique<HostedPage>((*test->view)());
                return home_content();
            });
        return stack(12, 0, std::move(region)).build(parent);
    }
};

const fixture::FixtureViewRegistration kConformance{"conformance", [] { return std::make_unique<ConformanceRoot>(); }};

}  // namespace
