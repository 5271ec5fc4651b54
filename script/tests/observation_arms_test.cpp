// The observing arms over a mock toolkit: assertions against the node
// records and the native snapshots the mock answers, focus and its wait,
// screenshot verdicts and pixel sampling over PNG captures the test makes,
// and the window, route, dialog, audit and size-class steps over the core.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "png_fixtures.h"
#include "vesk/core/tree/updates.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/conformance/conformance.h"
#include "vesk/core/core_state.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/layout/stack_layout.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/present/presentations.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/toolkit/mock_tree.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/windows/windows.h"
#include "vesk/process/base64.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"
#include "vesk/script/executor.h"
#include "vesk/script/observation_arms.h"
#include "vesk/spec/capture/host_frames.h"
#include "vesk/spec/placeholder.h"
#include "vesk/spec/temp_dir.h"

namespace vesk_script {
namespace {

using vesk_core::NodeId;
using vesk_core::ViewSnapshot;

// One process-wide host probe, answering what the test sets.
std::atomic<bool> g_host_ready{true};
// The initializer runs during static initialization, so the probe is in place before the first
// test. The lambda captures nothing and loads the flag when it is called, so a test changes the
// host's answer just by storing to the flag.
const bool kProbeAdded = [] {
    vesk_spec::add_host_frame_probe([] { return g_host_ready.load(); });
    return true;
}();

// Fixture that drives single steps from their JSON text against a tree whose toolkit is a mock. A
// test places elements, tells the mock what their native views answer, runs a step and compares
// the whole response. The state behind it is global rather than held in the fixture, so SetUp and
// TearDown both reset it.
class ObservationTest : public ::testing::Test {
protected:
    // Both resets come before the mock tree is installed, so nothing an earlier test left behind
    // reaches the new tree. One test also calls this by hand inside a loop, straight after the
    // framework has called it, so it has to bear being run repeatedly.
    void SetUp() override {
        vesk_core::reset_core_state();
        reset_observation_state();
        // The flag outlives a test, and the screenshot wait test leaves it false. Without this
        // store, later screenshot steps would keep waiting for a host frame.
        g_host_ready = true;
        const vesk_core::MockTreeHandles handles = vesk_core::install_mock_tree();
        mock_ = handles.mock;
        tree_ = handles.tree;
        stack_ = vesk_core::add_layout_node(
            tree_->main_root(),
            std::make_shared<vesk_core::StackLayout>(10, vesk_core::StackAlignment::Start, vesk_core::StackAxis::Vertical),
            {}, false);
    }
    // Must bear being called twice in a row, because the test that loops over cases calls it
    // itself before the framework does.
    void TearDown() override {
        reset_observation_state();
        vesk_core::reset_core_state();
    }

    // Adds an element with a native view under the shared stack and gives it an id. The natural
    // size is set on the mock view before layout runs, since layout is what turns it into a frame.
    NodeId element(const std::string& id, double width = 100, double height = 40, std::string_view kind = "vesk.box",
                   const std::any& props = {}) {
        const NodeId node = vesk_core::add_native_node(stack_, kind, props, {});
        mock_->set_natural_size(tree_->native_view(node), vesk_core::Size{width, height});
        vesk_core::tree_assign_element_id(node, id);
        // Laying out at once means the element has its frame when this returns; callers
        // dereference tree_frame() straight away. The pass covers the whole tree, so it can also
        // place nodes added earlier.
        tree_->request_layout();
        tree_->layout();
        return node;
    }
    // An element with no native view.
    NodeId layout_element(const std::string& id) {
        // No layout pass runs here, so the node has no frame until something else lays out the
        // tree. Tests that expect "has no frame" therefore call this after their last element().
        const NodeId node =
            vesk_core::add_layout_node(stack_, std::make_shared<vesk_core::DefaultLayout>(), {}, false);
        vesk_core::tree_assign_element_id(node, id);
        return node;
    }
    // The node needs a native view, so this is for nodes made by element(). The answer is taken by
    // value: changing the caller's ViewSnapshot afterwards has no effect until snapshot() is
    // called again.
    void snapshot(NodeId node, ViewSnapshot answer) { mock_->set_snapshot_answer(tree_->native_view(node), answer); }

    // Goes through the JSON parser, so the field names and defaults of a step are tested along
    // with its arm. The request number matters where an arm counts attempts or stamps a capture;
    // tests about that pass their own number, the others share 1.
    Response run(const std::string& json, std::uint32_t request = 1) {
        auto step = Step::from_json_text(json);
        EXPECT_TRUE(step) << json;
        return run_step(std::move(step).value(), request);
    }

    // Compares the full error text, not a part of it. Whether a failure is retryable is spelled
    // out by each caller because it does not follow from the kind of mismatch: a wrong native
    // value is retryable, a wrong displayed opacity is not.
    static void expect_failure(const Response& r, const std::string& error, bool retryable) {
        EXPECT_FALSE(r.ok) << error;
        EXPECT_EQ(r.error.value_or("<none>"), error);
        EXPECT_EQ(r.retryable, retryable) << error;
    }
    // Expects a success that carries data naming what could not be read. It differs from a plain
    // success, which has no data, so a script can tell "matched" from "could not be compared".
    static void expect_unread(const Response& r, std::vector<std::string> names) {
        EXPECT_TRUE(r.ok) << r.error.value_or("");
        EXPECT_EQ(r.data, unread_data(names));
    }

    // Both pointers are borrowed from install_mock_tree() and replaced whenever SetUp runs, so
    // neither may be kept across a reset.
    vesk_core::MockToolkit* mock_ = nullptr;
    vesk_core::Tree* tree_ = nullptr;
    NodeId stack_;  // a vertical stack under the main root holds the elements
};

// --- Element assertions -------------------------------------------------------------

TEST_F(ObservationTest, PresenceAndHiddenness) {
    const NodeId shown = element("shown");
    // A width of 0 leaves the element present but without a visible area: assert_visible fails on
    // it and assert_hidden accepts it.
    element("flat", 0, 40);
    layout_element("unplaced");
    const NodeId natively_hidden = element("natively_hidden");
    ViewSnapshot hidden_view;
    // A native answer of 0 makes an element count as hidden even though its frame is 100 by 40.
    hidden_view.shown = 0;
    snapshot(natively_hidden, hidden_view);
    const NodeId unknown = element("unknown");
    ViewSnapshot unknown_view;
    // 2 is neither the 0 of a hidden view nor the 1 of a shown one. Such an answer does not count
    // as hidden, so assert_hidden fails below.
    unknown_view.shown = 2;
    snapshot(unknown, unknown_view);
    (void)shown;

    EXPECT_TRUE(run(R"({"op":"assert_visible","id":"shown"})").ok);
    expect_failure(run(R"({"op":"assert_visible","id":"flat"})"), R"("flat" has no visible frame)", true);
    // A missing element is retryable, since a later turn may still add it.
    expect_failure(run(R"({"op":"assert_visible","id":"nope"})"), R"(no element "nope")", true);
    EXPECT_TRUE(run(R"({"op":"assert_missing","id":"nope"})").ok);
    expect_failure(run(R"({"op":"assert_missing","id":"shown"})"), R"(element "shown" is present)", true);
    // Four separate grounds for being hidden: no such element, no width, no native view, and a
    // native view that answers 0. assert_missing, by contrast, is satisfied only by the first.
    for (const char* id : {"nope", "flat", "unplaced", "natively_hidden"}) {
        EXPECT_TRUE(run(std::string(R"({"op":"assert_hidden","id":")") + id + "\"}").ok) << id;
    }
    expect_failure(run(R"({"op":"assert_hidden","id":"shown"})"), R"(element "shown" is shown)", true);
    expect_failure(run(R"({"op":"assert_hidden","id":"unknown"})"), R"(element "unknown" is shown)", true);
}

TEST_F(ObservationTest, TextAndValue) {
    const NodeId label = element("label");
    // The text is wrapped in the direction isolates U+2068 and U+2069, yet "Paris" has to match,
    // so the marks are left out of the comparison.
    vesk_core::tree_set_value_text(label, "\u2068Paris\u2069", 3.4);
    element("empty");
    element("switch", 40, 20, "vesk.toggle", vesk_core::ToggleProps(true));

    // The JSON type of the expected value picks what it is held against: a number goes to the
    // numeric value, a string to the text, a boolean to the flag. So 3 matches 3.4 while "3" is
    // compared with "Paris" and fails. Null and arrays match nothing. An assert_text without a
    // text expects the empty string.
    const std::vector<std::tuple<std::string, bool>> cases = {
        {R"({"op":"assert_text","id":"label","text":"Paris"})", true},
        {R"({"op":"assert_text","id":"empty"})", true},
        {R"({"op":"assert_value","id":"label","value":3})", true},
        {R"({"op":"assert_value","id":"label","value":"Paris"})", true},
        {R"({"op":"assert_value","id":"switch","value":true})", true},
        {R"({"op":"assert_value","id":"switch","value":false})", false},
        {R"({"op":"assert_value","id":"label","value":"3"})", false},
        {R"({"op":"assert_value","id":"label","value":null})", false},
        {R"({"op":"assert_value","id":"label","value":[3]})", false},
    };
    for (const auto& [json, ok] : cases) EXPECT_EQ(run(json).ok, ok) << json;
    // The numeric match allows less than one half: 3.4 passed for 3 above, and 3.5 fails for it
    // here.
    vesk_core::tree_set_value_text(label, "x", 3.5);
    // The message lists the text, the value and the flag together, so a step that compared the
    // wrong kind can be recognised from the error alone.
    expect_failure(run(R"({"op":"assert_value","id":"label","value":3})"),
                   R"("label": expected 3, probe text="x" value=3.5 flag=false)", true);
    expect_failure(run(R"({"op":"assert_text","id":"label"})"), R"("label": expected "", found "x")", true);
    expect_failure(run(R"({"op":"assert_text","id":"empty","text":"Paris"})"),
                   R"("empty": expected "Paris", found "")", true);
}

TEST_F(ObservationTest, NativeState) {
    const NodeId scale = element("scale");
    ViewSnapshot view;
    // The allowance grows with the expected number. At 100 a deviation of 0.09 passes and 0.2
    // fails; at 0.5 a deviation of 0.0005 passes and 0.002 fails. A fixed allowance could not meet
    // both, as it would have to be at least 0.09 and below 0.002.
    view.value = 100.09;
    view.text = "Volume";
    view.active = true;
    view.shown = 1;
    snapshot(scale, view);
    layout_element("viewless");

    EXPECT_TRUE(run(R"({"op":"assert_native","id":"scale","number":100,"checked":true,"visible":true})").ok);
    // Here the isolates are in the expected text and missing from the native one, so they are
    // ignored on that side as well.
    EXPECT_TRUE(run(R"({"op":"assert_native","id":"scale","text":"\u2068Volume\u2069"})").ok);
    view.value = 100.2;
    snapshot(scale, view);
    // Every mismatch goes into one message, joined with "; ", so one run shows both the wrong
    // number and the wrong checked state.
    expect_failure(run(R"({"op":"assert_native","id":"scale","number":100,"checked":false})"),
                   "\"scale\": native number 100.2 \u2260 expected 100; native checked true \u2260 expected false",
                   true);
    view.value = 0.5005;
    snapshot(scale, view);
    EXPECT_TRUE(run(R"({"op":"assert_native","id":"scale","number":0.5})").ok);
    view.value = 0.502;
    snapshot(scale, view);
    // The text mismatch comes before the number mismatch although the step names the number first:
    // the order is the arm's, not the script's.
    expect_failure(run(R"({"op":"assert_native","id":"scale","number":0.5,"text":"Mute"})"),
                   "\"scale\": native text \"Volume\" \u2260 expected \"Mute\"; native number 0.502 \u2260 expected 0.5",
                   true);
    // The framework's own enabled state is asked first.
    vesk_core::tree_update_node(scale, vesk_core::ButtonUpdate{vesk_core::ButtonUpdate::Enabled{false}}, false);
    // The message says "Vesk has", not "native": the disagreement is with the framework's own
    // record, and the mock's snapshot has no part in it.
    expect_failure(run(R"({"op":"assert_native","id":"scale","enabled":true})"),
                   R"("scale": Vesk has enabled=false, expected true)", true);
    // A view that shows no text, number or checked state (an image, a plain
    // box) has none of them read: nothing to compare, so nothing mismatches.
    const NodeId picture = element("picture");
    // A default ViewSnapshot leaves the text, value and active state unset, which is how the mock
    // says that a view has none of them.
    snapshot(picture, ViewSnapshot{});
    expect_unread(run(R"({"op":"assert_native","id":"picture","text":"Rome","number":3,"checked":true})"),
                  {"text", "number", "checked"});
    // Without a native view nothing is read natively.
    expect_unread(run(R"({"op":"assert_native","id":"viewless","checked":true,"number":1})"), {"number", "checked"});
    // With nothing asked for there is nothing left unread, so the answer has no data even though
    // the element has no native view.
    EXPECT_FALSE(run(R"({"op":"assert_native","id":"viewless"})").data.has_value());
}

TEST_F(ObservationTest, Frames) {
    // The framework's width is 101 while the native view will report 101.5, so an error shows
    // which of the two frames was out.
    const NodeId box = element("box", 101, 40);
    const NodeId other = element("other", 50, 50);
    // Dereferencing is fine here because element() has already run layout for both nodes.
    const vesk_core::Frame frame = *vesk_core::tree_frame(box);
    const vesk_core::Frame other_frame = *vesk_core::tree_frame(other);
    ViewSnapshot view;
    view.frame = vesk_core::Rect{frame.x, frame.y, 101.5, 40};
    snapshot(box, view);
    snapshot(other, ViewSnapshot{});  // no native frame

    EXPECT_TRUE(run(R"({"op":"assert_frame","id":"box","height":40})").ok);
    // With no tolerance in the step, the native 101.5 is 1.5 away from 100, which is too far.
    expect_failure(run(R"({"op":"assert_frame","id":"box","width":100})"),
                   "\"box\": native width 101.5 \u2260 100", true);
    // Tolerance 2 around 99 reaches up to 101. The framework's 101 lies exactly on that limit, and
    // the native 101.5 is 2.5 away, so the error names the native width.
    expect_failure(run(R"({"op":"assert_frame","id":"box","width":99,"tolerance":2})"),
                   "\"box\": native width 101.5 \u2260 99", true);
    // Relative to an element whose view reports no frame: the framework's
    // frame alone, and the native one named unread.
    const std::string relative = R"({"op":"assert_frame","id":"box","relative_to":"other","x":)" +
                                 std::to_string(frame.x - other_frame.x) + "}";
    // The expected x is the distance between the two framework frames, so that half matches. The
    // native half needs both views' frames and "other" reports none, hence a success that names
    // "frame" as unread.
    expect_unread(run(relative), {"frame"});
    // The measured value is written with one decimal, the expected one as the script gave it.
    expect_failure(run(R"({"op":"assert_frame","id":"box","relative_to":"other","y":1000})"),
                   "\"box\": vesk y " + fmt::format("{:.1f}", frame.y - other_frame.y) + " \u2260 1000", true);
    layout_element("unplaced");
    // Fails although no coordinate was asked for: having a frame is a condition of the step
    // itself. The next check holds the reference element to the same condition.
    expect_failure(run(R"({"op":"assert_frame","id":"unplaced"})"), R"("unplaced" has no frame)", true);
    expect_failure(run(R"({"op":"assert_frame","id":"box","relative_to":"unplaced"})"), R"("unplaced" has no frame)",
                   true);
}

TEST_F(ObservationTest, DisplayedState) {
    const NodeId box = element("box");
    vesk_core::ViewDisplayState shown;
    // Opacity is allowed to be 0.05 off: 0.96 passes for 1 here and 0.94 fails further down.
    // Translation gets more room, as tx 4.5 passes against 4.
    shown.opacity = 0.96;
    shown.translation = vesk_core::Point{4, 0};
    shown.background = vesk_geometry::Color{1, 0, 0, 1};
    mock_->set_displayed_answer(tree_->native_view(box), shown);
    mock_->set_displayed_answer(tree_->native_view(box), shown);

    EXPECT_TRUE(run(R"({"op":"assert_displayed","id":"box","opacity":1,"tx":4.5,"background":"#ff0000"})").ok);
    // Not retryable, because the fault is in the step's own text and waiting cannot change it.
    expect_failure(run(R"({"op":"assert_displayed","id":"box","background":"red"})"),
                   R"(assert_displayed: "red" is not #rrggbb)", false);
    // The frame is the mock's: none reported here.
    expect_unread(run(R"({"op":"assert_displayed","id":"box","width":100,"height":40})"), {"frame"});
    // The state has to be handed to the mock again after the change; altering the local variable
    // alone is not enough to rely on.
    shown.opacity = 0.94;
    mock_->set_displayed_answer(tree_->native_view(box), shown);
    // The colour is compared channel by channel. Red is 1 against 0 and green 0 against 1, so both
    // are listed, while blue is 0 on both sides and is left out.
    expect_failure(run(R"({"op":"assert_displayed","id":"box","opacity":1,"background":"#00ff00"})"),
                   "\"box\": displayed opacity 0.940 \u2260 expected 1.000 \u00b10.05; displayed background 1.000 "
                   "\u2260 expected 0.000 \u00b10.05; displayed background 0.000 \u2260 expected 1.000 \u00b10.05",
                   false);
}

// What a step's own turn runs can take its element away or build it anew:
// the step answers for what carries the id after that turn, never for a
// node that is gone.
TEST_F(ObservationTest, AnElementItsOwnTurnRemovesOrRebuilds) {
    // An empty error stands for a plain success. Each case is a removal or a rebuild that happens
    // inside the step's own turn.
    const struct {
        const char* what;
        const char* step;
        bool rebuilt;  // a new node takes the id (its opacity 1) or none does
        std::optional<std::string> error;  // retryable; none: success without data
    } cases[] = {
        {"assert_displayed, removed", R"({"op":"assert_displayed","id":"toast","opacity":1})", false,
         R"(no element "toast")"},
        {"assert_displayed, rebuilt", R"({"op":"assert_displayed","id":"toast","opacity":1})", true, std::nullopt},
        {"focus, removed", R"({"op":"focus","id":"toast"})", false, R"(no element "toast")"},
    };
    // SetUp and TearDown are called by hand so that each case starts with a fresh tree and no
    // "toast" from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The element shows at half opacity, so reading it would fail.
        const NodeId toast = element("toast");
        // 0.5 lies far outside the allowance around 1. In the rebuilt case a success can therefore
        // only come from reading the new node, not the old one.
        vesk_core::ViewDisplayState half;
        half.opacity = 0.5;
        mock_->set_displayed_answer(tree_->native_view(toast), half);
        // The effect gets an owner of its own so that the case can dispose of it before the tree
        // it works on is reset.
        const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::child_of(vesk_reactive::Owner::root());
        vesk_reactive::Signal<bool> dismissed(false);
        vesk_reactive::with_owner(owner, [&] {
            // Reading the signal on the first run is what subscribes the effect, so the read has
            // to come before the early return. The second run, with dismissed true, removes the
            // node and, if the case wants it, builds another under the same id.
            vesk_reactive::Effect::create([this, dismissed, toast, rebuilt = c.rebuilt] {
                if (!dismissed.get()) return;
                // The old node goes first, so the id is never carried by two nodes at once.
                vesk_core::tree_remove_node(toast);
                if (!rebuilt) return;
                const NodeId fresh = element("toast");
                vesk_core::ViewDisplayState opaque;
                opaque.opacity = 1;
                mock_->set_displayed_answer(tree_->native_view(fresh), opaque);
            });
        });
        // Lets the effect settle while dismissed is still false. The write that follows is then
        // the only thing left for the next turn to act on.
        vesk_reactive::Runtime::run_turn();
        // Written outside a turn: the effect waits for the next one, the
        // step's own.
        dismissed.set(true);
        // Shows that the write alone has not run the effect. If the node were already gone, the
        // step would merely find no element and the case would prove nothing.
        ASSERT_TRUE(vesk_core::tree_contains(toast));
        const Response answer = run(c.step);
        // The node has disappeared during run(), so the step did run the pending effect in its own
        // turn.
        EXPECT_FALSE(vesk_core::tree_contains(toast));
        if (c.error) {
            expect_failure(answer, *c.error, true);
        } else {
            EXPECT_TRUE(answer.ok) << answer.error.value_or("");
            // The streamed dump() is evaluated only when the check fails, that is, when there is
            // data to dump.
            EXPECT_FALSE(answer.data) << answer.data->dump();
        }
        // Disposed before TearDown because the effect captures the fixture and would go on working
        // with its tree.
        vesk_reactive::Owner::dispose(owner);
        TearDown();
    }
}

TEST_F(ObservationTest, OpenedUrlsAnnouncementsAndPlaceholders) {
    // Capture has to be on for record_opened_url() to return true and for the URL to be listed.
    vesk_core::set_conformance_capture(true);
    EXPECT_TRUE(vesk_core::record_opened_url("https://a.example/"));
    // Written straight into the conformance state, isolates included, so that the checks below can
    // tell what is compared from what is printed.
    vesk_core::conformance_state().announcements.borrow_mut()->value().push_back("\u2068Saved\u2069");
    EXPECT_TRUE(run(R"({"op":"assert_opened_url","url":"https://a.example/"})").ok);
    // The quote inside the URL comes back escaped, which keeps the message unambiguous. The list
    // shows what was opened instead.
    expect_failure(run(R"({"op":"assert_opened_url","url":"b\"c"})"),
                   R"("b\"c" was not opened (opened: ["https://a.example/"]))", true);
    EXPECT_TRUE(run(R"({"op":"assert_announced","text":"Saved"})").ok);
    expect_failure(run(R"({"op":"assert_announced","text":"Gone"})"),
                   R"("Gone" was not announced (announced: ["\u{2068}Saved\u{2069}"]))", true);
    vesk_core::set_conformance_capture(false);
    // With capture off the list is empty, although a URL was recorded earlier in this test.
    expect_failure(run(R"({"op":"assert_opened_url","url":"x"})"), R"("x" was not opened (opened: []))", true);

    // Two kinds are recorded so that one can be allowed and the other left over; the error must
    // name test.alpha and not test.zeta.
    vesk_spec::placeholder_record("test.zeta", "mock");
    vesk_spec::placeholder_record("test.alpha", "mock");
    const Response left = run(R"({"op":"assert_no_placeholders","allow":["test.zeta"]})");
    EXPECT_FALSE(left.ok);
    EXPECT_TRUE(left.retryable);
    // Searched for rather than compared in full, since placeholders of other kinds may be recorded
    // as well.
    EXPECT_NE(left.error->find("rendered a placeholder for test.alpha \u2014 no renderer"), std::string::npos)
        << *left.error;
    EXPECT_EQ(left.error->find("test.zeta"), std::string::npos);
    std::string allow_all = R"({"op":"assert_no_placeholders","allow":[)";
    bool first = true;
    // The list is built from what has actually been recorded, not from the two names above, so the
    // check holds whatever else has taken a placeholder by now.
    for (std::string_view kind : vesk_spec::placeholders_taken()) {
        allow_all += (first ? "\"" : ",\"") + std::string(kind) + "\"";
        first = false;
    }
    EXPECT_TRUE(run(allow_all + "]}").ok);
}

// --- Focus ----------------------------------------------------------------------------

TEST_F(ObservationTest, FocusToleratesAToolkitThatNeverReportsItPerRequest) {
    // The mock sends no focus report by itself, so it stands in for a toolkit that never confirms
    // one.
    element("field");
    const std::string step = R"({"op":"focus","id":"field"})";
    const std::string waiting = R"("field": waiting for the toolkit to report focused=true)";
    // Ten attempts under one request fail with a retryable wait. The eleventh succeeds but names
    // "focused" as unread, so a missing report does not hold up the script for good.
    for (int attempt = 0; attempt < 10; ++attempt) expect_failure(run(step, 40), waiting, true);
    expect_unread(run(step, 40), {"focused"});
    // Another request starts counting afresh, even after misses of an
    // unfinished one.
    for (int attempt = 0; attempt < 5; ++attempt) expect_failure(run(step, 41), waiting, true);
    expect_failure(run(step, 42), waiting, true);
    // 10 + 1 + 5 + 1 attempts: focus is asked of the toolkit on each of them, including the one
    // that gives up waiting.
    EXPECT_EQ(mock_->count("focus_view"), 17u);
}

TEST_F(ObservationTest, FocusAndAssertFocusedFollowTheReports) {
    const NodeId field = element("field");
    const NodeId other = element("other");
    // Without a report an element counts as unfocused, so asking for focused=false succeeds at
    // once.
    expect_failure(run(R"({"op":"assert_focused","id":"field"})"),
                   R"("field": expected focused=true, found focused=false)", true);
    EXPECT_TRUE(run(R"({"op":"assert_focused","id":"field","focused":false})").ok);
    // The focus state follows this event from the toolkit, not the request to focus. From here on
    // "field" is focused.
    mock_->emit_to(tree_->native_view(field), vesk_core::NodeEvent(vesk_core::event::FocusChanged{true}));
    // With the report in, the step succeeds on its first attempt and has no data, unlike the
    // success after ten misses.
    EXPECT_TRUE(run(R"({"op":"focus","id":"field"})", 50).ok);
    EXPECT_FALSE(run(R"({"op":"focus","id":"field"})", 50).data.has_value());
    EXPECT_TRUE(run(R"({"op":"assert_focused","id":"field"})").ok);
    expect_failure(run(R"({"op":"assert_focused","id":"other"})"),
                   R"("other": expected focused=true, found focused=false)", true);
    // Taking focus away waits for a report too. The last one said true, so the step keeps waiting.
    expect_failure(run(R"({"op":"focus","id":"field","focused":false})", 51),
                   R"("field": waiting for the toolkit to report focused=false)", true);
    (void)other;
    expect_failure(run(R"({"op":"focus","id":"nope"})"), R"(no element "nope")", true);
}

// --- Screenshots ----------------------------------------------------------------------

png_fixtures::Bytes solid_png(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> rgb) {
    // Makes an RGB PNG of one colour. The rows are packed without padding, three bytes a pixel, so
    // the index modulo 3 gives the channel; a 4 by 3 image has 36 bytes.
    png_fixtures::Spec spec;
    spec.width = width;
    spec.height = height;
    spec.color_type = PNG_COLOR_TYPE_RGB;
    png_fixtures::Bytes rows(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = rgb[i % 3];
    return png_fixtures::write_png(spec, rows);
}

TEST_F(ObservationTest, ScreenshotVerdictsForRendersThatAlwaysFail) {
    // The toolkit answers, but with an error. The step does not pass that text on; it reports that
    // there is nothing to capture yet.
    mock_->set_window_image_answer(vesk_process::Err(std::string("cannot render")));
    const std::string step = R"({"op":"screenshot","name":"s"})";
    // Thirty attempts fail as retryable before the step decides that rendering does not work here,
    // which leaves time for a window that is merely slow to appear.
    for (int attempt = 0; attempt < 30; ++attempt) {
        expect_failure(run(step, 60), "the window has nothing to capture yet", true);
    }
    // The thirty-first attempt is a success with a flag and no image, so a script goes on where
    // screenshots cannot be made.
    const Response verdict = run(step, 60);
    EXPECT_TRUE(verdict.ok);
    EXPECT_TRUE(verdict.screenshot_unsupported);
    EXPECT_FALSE(verdict.png_base64.has_value());
    // Known unsupported: every later screenshot answers at once.
    EXPECT_TRUE(run(step, 61).screenshot_unsupported);
    EXPECT_TRUE(run(step, 62).screenshot_unsupported);

    // One success, then thirty failures in a row are needed again.
    const png_fixtures::Bytes image = solid_png(4, 3, {1, 2, 3});
    mock_->set_window_image_answer(image);
    const Response shot = run(step, 63);
    EXPECT_TRUE(shot.ok);
    EXPECT_FALSE(shot.screenshot_unsupported);
    // The bytes are passed through as the toolkit gave them: the answer is the base64 form of
    // exactly this PNG, not of one encoded anew.
    EXPECT_EQ(shot.png_base64, vesk_process::base64_encode(std::span<const std::uint8_t>(image)));
    // The revision is the number of the request that took the picture.
    EXPECT_EQ(shot.capture_revision, 63u);
    mock_->set_window_image_answer(vesk_process::Err(std::string("cannot render")));
    for (int attempt = 0; attempt < 30; ++attempt) {
        expect_failure(run(step, 64), "the window has nothing to capture yet", true);
    }
    EXPECT_TRUE(run(step, 64).screenshot_unsupported);
    // After a capture has once succeeded, the verdict holds for that attempt only: the next
    // request waits again, where requests 61 and 62 were answered at once.
    expect_failure(run(step, 65), "the window has nothing to capture yet", true);
}

TEST_F(ObservationTest, ScreenshotWaitsAndOutOfProcessCaptures) {
    // Two attempts find the checkpoint pending and the third gets through. All run under request
    // 70, so the waiting belongs to one screenshot.
    mock_->set_checkpoint_pending(2);
    const std::string step = R"({"op":"screenshot","name":"s","in_process":false})";
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Response waiting = run(step, 70);
        expect_failure(waiting, "waiting for screenshot render checkpoint", true);
        // fast_poll marks the short waits for a frame, here and for a host's frame below.
        EXPECT_TRUE(waiting.fast_poll);
    }
    const Response done = run(step, 70);
    EXPECT_TRUE(done.ok);
    EXPECT_EQ(done.capture_revision, 70u);
    // With in_process false the step only makes the window ready. The answer has the revision but
    // no image, and the toolkit is not asked to render one.
    EXPECT_FALSE(done.png_base64.has_value());
    for (const auto& call : mock_->calls_named("capture_after_paint")) EXPECT_EQ(call.other, 70u);
    EXPECT_EQ(mock_->count("window_image"), 0u);

    // Retryable, as a window with that key may still open.
    expect_failure(run(R"({"op":"screenshot","name":"s","window":"side"})"), R"(no window "side")", true);
    mock_->set_checkpoint_error(std::string("window is gone"));
    // A checkpoint that fails outright ends the step, whereas one that is pending only delays it.
    expect_failure(run(step), "screenshot readiness: window is gone", false);
    // Each obstacle is cleared before the next is set, so that every error below has a single
    // cause.
    mock_->set_checkpoint_error(std::nullopt);
    mock_->set_animations_settled(false);
    expect_failure(run(step), "ui transitions still settling", true);
    mock_->set_animations_settled(true);
    // Read by the probe registered at the top; the next SetUp sets it back to true.
    g_host_ready = false;
    const Response host = run(step);
    expect_failure(host, "waiting for a host's pending frame", true);
    EXPECT_TRUE(host.fast_poll);
}

TEST_F(ObservationTest, ScreenshotOfAWindowByKeyRendersItsDialog) {
    // An ordinary element serves as the root of the registered window. What the step looks up is
    // the key "side".
    const NodeId side = element("side_root");
    vesk_core::register_window(side, std::string("side"), true,
                               vesk_reactive::Owner::child_of(vesk_reactive::Owner::root()));
    const png_fixtures::Bytes image = solid_png(2, 2, {9, 9, 9});
    // Only the dialog image is given an answer. Together with the two call counts below, this
    // shows that a window named by key is rendered through dialog_image and the main window is
    // left alone.
    mock_->set_dialog_image_answer(image);
    const Response shot = run(R"({"op":"screenshot","name":"s","window":"side"})", 80);
    EXPECT_TRUE(shot.ok) << shot.error.value_or("");
    EXPECT_EQ(shot.png_base64, vesk_process::base64_encode(std::span<const std::uint8_t>(image)));
    EXPECT_EQ(shot.capture_revision, 80u);
    EXPECT_EQ(mock_->count("dialog_image"), 1u);
    EXPECT_EQ(mock_->count("window_image"), 0u);
    // A dialog that cannot be rendered gives the same retryable message as a main window that
    // cannot.
    mock_->set_dialog_image_answer(vesk_process::Err(std::string("dialog not presented")));
    expect_failure(run(R"({"op":"screenshot","name":"s","window":"side"})", 81),
                   "the window has nothing to capture yet", true);
}

// --- Pixel sampling -------------------------------------------------------------------

class SamplePixelTest : public ObservationTest {
protected:
    // The base SetUp must come first, as element() needs its tree and stack. The frame is read
    // last, once both elements are laid out; capture() and the outside-the-capture test rely on
    // it, so elements added later must not move the box.
    void SetUp() override {
        ObservationTest::SetUp();
        element("pad", 400, 60);  // places the box below the top edge where the stack allows
        box_ = element("box", 100, 40);
        frame_ = *vesk_core::tree_frame_in_root(box_);
    }
    // A capture of the 400 × 300 window, white, with the box painted.
    void capture(std::array<std::uint8_t, 3> rgb, std::uint32_t width = 400, std::uint32_t height = 300) {
        png_fixtures::Spec spec;
        spec.width = width;
        spec.height = height;
        spec.color_type = PNG_COLOR_TYPE_RGB;
        // The scale comes from the width alone; a capture 800 pixels wide has two pixels to a
        // window point.
        const double scale = width / 400.0;
        png_fixtures::Bytes rows(static_cast<std::size_t>(width) * height * 3, 0xff);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const double wx = x / scale;
                // Any height beyond 300 points is taken to lie above the content, so y is shifted
                // by it. Both sizes used here shift by nothing: 300 / 1 - 300 and 600 / 2 - 300
                // are 0.
                const double wy = y / scale - (height / scale - 300);
                // The left and top edges belong to the box, the right and bottom ones do not, so
                // neighbouring pixels stay white.
                if (wx >= frame_.x && wx < frame_.x + frame_.width && wy >= frame_.y && wy < frame_.y + frame_.height) {
                    for (int c = 0; c < 3; ++c) rows[(static_cast<std::size_t>(y) * width + x) * 3 + c] = rgb[c];
                }
            }
        }
        mock_->set_window_image_answer(png_fixtures::write_png(spec, rows));
    }
    // x and y are fractions of the box, from 0 at its left or top edge to 1 at the far one. The
    // doubled braces are literal ones to fmt. Extra fields are pasted in after the colour, so they
    // must start with a comma.
    std::string sample(double x, double y, const std::string& color, const std::string& extra = "") {
        return fmt::format(R"({{"op":"sample_pixel","id":"box","x":{},"y":{},"color":"{}"{}}})", x, y, color, extra);
    }

    NodeId box_;
    vesk_core::Frame frame_;
};

TEST_F(SamplePixelTest, CentreCornerAndTolerance) {
    // 0xbf is 191, which is 64 below the expected 255 and still passes without a tolerance. 0xbe
    // is 65 below and fails, so the default allowance is 64 per channel; a tolerance of 65 lets it
    // through.
    capture({0xbf, 0, 0});
    EXPECT_TRUE(run(sample(0.5, 0.5, "#ff0000")).ok);
    // The box's own top left corner counts as part of it, and the digits of a colour may be upper
    // case.
    EXPECT_TRUE(run(sample(0, 0, "#FF0000")).ok);
    // 1.5 is half a box width beyond the right edge. Leaving the box is allowed as long as the
    // point is within the capture, so the step reads the white background there.
    expect_failure(run(sample(1.5, 0.5, "#ff0000")), "\"box\" at (1.5, 0.5): #ffffff \u2260 #ff0000", true);
    capture({0xbe, 0, 0});
    expect_failure(run(sample(0.5, 0.5, "#ff0000")), "\"box\" at (0.5, 0.5): #be0000 \u2260 #ff0000", true);
    EXPECT_TRUE(run(sample(0.5, 0.5, "#ff0000", R"(,"tolerance":65)")).ok);
    // A capture twice the window's size maps through the scale.
    capture({0, 0x80, 0}, 800, 600);
    // Tolerance 0 demands the exact colour, so a point mapped without the factor of two could not
    // slip through on the allowance.
    EXPECT_TRUE(run(sample(0.5, 0.5, "#008000", R"(,"tolerance":0)")).ok);
    // 0.99 of 100 points is pixel 198 of the box's 200, just inside; 1.0 would be the first pixel
    // past it.
    EXPECT_TRUE(run(sample(0.99, 0.99, "#008000", R"(,"tolerance":0)")).ok);
}

TEST_F(SamplePixelTest, OutsideTheCaptureOnEverySide) {
    capture({0xff, 0, 0});
    // Repeats the rounding the message uses: the fraction becomes a point in the window, rounded
    // to a whole number.
    const auto px = [&](double x) { return static_cast<long>(std::round(x * frame_.width + frame_.x)); };
    const auto py = [&](double y) { return static_cast<long>(std::round(y * frame_.height + frame_.y)); };
    // One point for each side. The box is 100 by 40, so -5 is 500 points left of its edge, 10 is
    // 1000 to the right, and -10 and 10 are 400 up and down, all beyond a capture of 400 by 300.
    const std::vector<std::pair<double, double>> points = {{-5, 0.5}, {10, 0.5}, {0.5, -10}, {0.5, 10}};
    for (const auto& [x, y] : points) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        expect_failure(run(sample(x, y, "#ff0000")),
                       fmt::format("\"box\": ({}, {}) is outside the capture", px(x), py(y)), false);
    }
    // JSON has no way to write NaN, so the step is built directly and handed to run_arm(),
    // bypassing the parser. The bad coordinate has to be refused, not turned into a pixel index;
    // the good one is still printed.
    ops::SamplePixel nan_step{"box", std::numeric_limits<double>::quiet_NaN(), 0.5, "#ff0000", std::nullopt};
    expect_failure(run_arm(nan_step, 1), fmt::format("\"box\": (NaN, {}) is outside the capture", py(0.5)), false);
}

TEST_F(SamplePixelTest, WaitsRefusalsAndUnreadPixels) {
    // The colour is refused before the picture matters: the mock has no usable capture at this
    // point, and the error is still about the colour.
    expect_failure(run(sample(0.5, 0.5, "red")), R"(sample_pixel: "red" is not #rrggbb)", false);
    // The mock's default capture is no PNG.
    expect_unread(run(sample(0.5, 0.5, "#ff0000")), {"pixel"});
    capture({0xff, 0, 0});
    mock_->set_checkpoint_pending(1);
    const Response waiting = run(sample(0.5, 0.5, "#ff0000"));
    expect_failure(waiting, "waiting for a render checkpoint", true);
    EXPECT_TRUE(waiting.fast_poll);
    // A failed checkpoint is final here as it is for screenshots, while a failed capture, set up
    // next, may be tried again.
    mock_->set_checkpoint_error(std::string("no window to capture"));
    expect_failure(run(sample(0.5, 0.5, "#ff0000")), "sample_pixel readiness: no window to capture", false);
    mock_->set_checkpoint_error(std::nullopt);
    mock_->set_window_image_answer(vesk_process::Err(std::string("no window")));
    expect_failure(run(sample(0.5, 0.5, "#ff0000")), "sample_pixel capture: no window", true);
    // The capture is still set to fail, yet the error is about the frame, so the element is
    // checked before a picture is taken.
    layout_element("unplaced");
    expect_failure(run(R"({"op":"sample_pixel","id":"unplaced","x":0,"y":0,"color":"#000000"})"),
                   R"("unplaced" has no frame)", true);
    // A toolkit without snapshots makes the step succeed with the pixel unread. The capture would
    // still fail, so support is asked about first.
    mock_->set_support_answer(vesk_core::Cap::Snapshot, vesk_core::CapSupport::Unsupported);
    expect_unread(run(sample(0.5, 0.5, "#ff0000")), {"pixel"});
}

// --- Windows, routes, dialogs, audit, size classes -----------------------------------

// A navigation level: the first segment it shows, or the segments pushed
// below a level above it.
struct Level {
    // Segments that open() accepts besides the empty one; any other is refused and leaves the
    // stack as it was.
    std::set<std::string> opens;
    std::vector<std::string> stack;
    std::uint64_t depth = 0;
    // Decides whether push() and back() work at all. A level with false can only have its first
    // segment replaced.
    bool pushes = false;

    // Wraps the level in a handler for the core. The callbacks hold a pointer to this Level and
    // see its stack live, so it must stay at its address for as long as they may be called; only
    // depth is copied.
    vesk_core::RouteHandlerRef handler() {
        auto h = std::make_shared<vesk_core::RouteHandler>();
        // Replaces whatever the level shows. An empty segment is accepted by every level and just
        // clears it.
        h->open = [this](std::string_view s) {
            if (!s.empty() && !opens.contains(std::string(s))) return false;
            stack.clear();
            if (!s.empty()) stack.emplace_back(s);
            return true;
        };
        h->push = [this](std::string_view s) {
            if (!pushes) return false;
            stack.emplace_back(s);
            return true;
        };
        h->back = [this] {
            if (!pushes || stack.empty()) return false;
            stack.pop_back();
            return true;
        };
        // Reports the first segment, the one that open() set, and not the last one pushed; path()
        // gives the whole stack.
        h->current_segment = [this] { return stack.empty() ? std::string() : stack.front(); };
        h->path = [this] { return stack; };
        // Both levels have the same priority and are both active, so they differ only in depth.
        h->priority = [] { return std::uint64_t{0}; };
        h->is_active = [] { return true; };
        h->depth = depth;
        return h;
    }
};

TEST_F(ObservationTest, RoutesAndBack) {
    // "trip/42" needs both levels: the top one opens "trip", and the nested one, a level deeper,
    // takes "42" as a pushed segment.
    Level top{{"trip"}, {}, 0, false};
    Level nested{{}, {}, 1, true};
    // With no handler registered there is no current route at all, printed as None. Both failures
    // are retryable.
    expect_failure(run(R"({"op":"assert_route","route":"trip/42"})"), R"(expected route "trip/42", current None)",
                   true);
    expect_failure(run(R"({"op":"navigate","route":"trip/42"})"), R"(no route "trip/42")", true);
    vesk_core::register_route_handler(top.handler());
    vesk_core::register_route_handler(nested.handler());
    // The scheme is cut off a deep link, a route goes as it is.
    EXPECT_TRUE(run(R"({"op":"deep_link","url":"vesk://trip/42"})").ok);
    EXPECT_EQ(nested.stack, (std::vector<std::string>{"42"}));
    EXPECT_TRUE(run(R"({"op":"assert_route","route":"trip/42"})").ok);
    // The whole path has to match; a route that is only the beginning of the current one fails.
    expect_failure(run(R"({"op":"assert_route","route":"trip"})"), R"(expected route "trip", current Some("trip/42"))",
                   true);
    // No level opens "hotel". The error quotes the link in full, scheme included.
    expect_failure(run(R"({"op":"deep_link","url":"vesk://hotel/1"})"), R"(no route for "vesk://hotel/1")", true);
    expect_failure(run(R"({"op":"navigate","route":"vesk://trip/7"})"), R"(no route "vesk://trip/7")", true);
    EXPECT_TRUE(run(R"({"op":"navigate","route":"trip/7"})").ok);
    // The stack is {"7"} and not {"42", "7"}: navigating sets the route anew instead of adding to
    // the one shown.
    EXPECT_EQ(nested.stack, (std::vector<std::string>{"7"}));
    // Pops "7" from the nested level. "trip" then remains, as the top level does not push and so
    // refuses to go back.
    EXPECT_TRUE(run(R"({"op":"nav_back"})").ok);
    EXPECT_TRUE(run(R"({"op":"assert_route","route":"trip"})").ok);
    // Nothing left to pop: a compact window fails, a wide one goes on.
    const NodeId root = tree_->main_root();
    (void)vesk_core::set_size_class(root, vesk_core::SizeClasses{2, 0});
    // The second number of SizeClasses is the width, so the window is compact here. Set to 2
    // below, the same two steps succeed with nothing to pop.
    expect_failure(run(R"({"op":"nav_back"})"), "nothing to pop", true);
    expect_failure(run(R"({"op":"nav_back","native":true})"), "nothing to pop", true);
    (void)vesk_core::set_size_class(root, vesk_core::SizeClasses{2, 2});
    EXPECT_TRUE(run(R"({"op":"nav_back"})").ok);
    EXPECT_TRUE(run(R"({"op":"nav_back","native":true})").ok);
    // Unsettled transitions hold up a native back even in the wide window, where it would
    // otherwise have succeeded.
    mock_->set_animations_settled(false);
    expect_failure(run(R"({"op":"nav_back","native":true})"), "ui transitions still settling", true);
}

TEST_F(ObservationTest, WindowsAndOpenUrl) {
    // Closing a window that is not there counts as done, and the toolkit is not called for it.
    EXPECT_TRUE(run(R"({"op":"close_window","window":"nothing"})").ok);
    EXPECT_TRUE(run(R"({"op":"close_window"})").ok);
    EXPECT_EQ(mock_->count("close_window"), 0u);
    EXPECT_TRUE(run(R"({"op":"open_url","url":""})").ok);
}

// An alert with nothing but a heading, which is what the title checks compare.
vesk_core::PresentationRequest alert(std::string heading) {
    return vesk_core::PresentationRequest{vesk_core::AlertRequest{std::move(heading), {}, std::nullopt, 0}};
}

// Polls once with an empty waker, so nothing will be woken; an empty result means that the dialog
// is still unanswered.
std::optional<vesk_core::PresentationValue> answer_of(vesk_core::PresentationAnswer& answer) {
    return answer.poll(vesk_async::Waker{});
}

TEST_F(ObservationTest, DialogsLookAtTheNewestPresentation) {
    expect_failure(run(R"({"op":"assert_presented"})"), "no modal presented", true);
    expect_failure(run(R"({"op":"respond","button":1})"), "no modal to respond to", true);
    EXPECT_TRUE(run(R"({"op":"assert_not_presented"})").ok);
    // Scripted mode is set while nothing is pending, because a change of mode is refused as soon
    // as a dialog waits for its answer.
    EXPECT_TRUE(run(R"({"op":"dialog_mode","mode":"scripted"})").ok);
    vesk_core::PresentationAnswer first = vesk_core::present_dialog(alert("First"));
    vesk_core::PresentationAnswer second = vesk_core::present_dialog(alert("\u2068Second\u2069"));
    // Two dialogs are pending and the later one is looked at. Its isolates are dropped for the
    // comparison and in the title error, but the unanswered-presentation error prints them
    // escaped.
    EXPECT_TRUE(run(R"({"op":"assert_presented","title":"Second"})").ok);
    expect_failure(run(R"({"op":"assert_presented","title":"First"})"), R"(modal title "Second" != expected "First")",
                   true);
    expect_failure(run(R"({"op":"assert_not_presented"})"),
                   R"(unanswered presentation: "\u{2068}Second\u{2069}")", true);
    expect_failure(run(R"({"op":"dialog_mode","mode":"native"})"),
                   "answer pending dialogs with respond before changing dialog_mode", false);
    // Asking for the mode already in force is accepted even with dialogs pending, since nothing
    // changes.
    EXPECT_TRUE(run(R"({"op":"dialog_mode","mode":"scripted"})").ok);

    // The text takes precedence over the button: the answer is "typed", not 1. Only the newest
    // dialog is answered, and "First" then becomes the newest.
    EXPECT_TRUE(run(R"({"op":"respond","button":1,"text":"typed"})").ok);
    EXPECT_EQ(answer_of(second), vesk_core::PresentationValue{std::string("typed")});
    EXPECT_FALSE(answer_of(first).has_value());
    EXPECT_TRUE(run(R"({"op":"assert_presented","title":"First"})").ok);
    // Dismissing takes precedence over the button too, so the answer is empty and not button 0.
    EXPECT_TRUE(run(R"({"op":"respond","dismiss":true,"button":0})").ok);
    EXPECT_EQ(answer_of(first), vesk_core::PresentationValue{std::monostate{}});

    // What the step names decides the type of the answer: a button gives its number, nothing at
    // all an empty value, a path a list with one entry. An absolute path is kept, a relative one
    // is placed in the test's temporary directory, and a path wins over a button.
    const std::vector<std::pair<std::string, vesk_core::PresentationValue>> answers = {
        {R"({"op":"respond","button":2})", std::uint64_t{2}},
        {R"({"op":"respond"})", std::monostate{}},
        {R"({"op":"respond","path":"/tmp/x"})", std::vector<std::string>{"/tmp/x"}},
        {R"({"op":"respond","path":"out.txt","button":1})",
         std::vector<std::string>{(std::filesystem::path(vesk_spec::spec_temp_dir()) / "out.txt").string()}},
    };
    for (const auto& [json, value] : answers) {
        // Presented anew in each round, so the answer polled belongs to this step alone.
        vesk_core::PresentationAnswer pending = vesk_core::present_dialog(alert("Next"));
        EXPECT_TRUE(run(json).ok) << json;
        EXPECT_EQ(answer_of(pending), value) << json;
    }
    EXPECT_TRUE(run(R"({"op":"assert_not_presented"})").ok);
}

TEST_F(ObservationTest, RespondClosesANativeDialog) {
    // The mode has not been touched, so the dialog goes to the toolkit, which the call count
    // confirms.
    vesk_core::PresentationAnswer shown = vesk_core::present_dialog(alert("Native"));
    EXPECT_EQ(mock_->count("present_dialog"), 1u);
    expect_failure(run(R"({"op":"dialog_mode","mode":"scripted"})"),
                   "answer pending dialogs with respond before changing dialog_mode", false);
    EXPECT_TRUE(run(R"({"op":"respond","button":0})").ok);
    // Answering from the script also has to take the native dialog off the screen, exactly once.
    EXPECT_EQ(mock_->count("cancel_dialog"), 1u);
    // The dialog's own dismissal finds nothing pending.
    EXPECT_EQ(answer_of(shown), vesk_core::PresentationValue{std::uint64_t{0}});
}

TEST_F(ObservationTest, AuditFindingsAndUnreadAccessibility) {
    AuditRecord ok{"ok", "Go", std::nullopt, 1, 0, {}};
    ok.native.accessibility_reported = true;
    ok.native.identifier = "ok";
    ok.native.label = "Go";
    ok.native.role = 1;
    // Expects no label and level 1, while its native side has a label and level 3. The first audit
    // below still finds nothing: an absent expectation is not compared, and a differing heading
    // level is not reported.
    AuditRecord heading{"title", std::nullopt, std::nullopt, kRoleHeading, 1, {}};
    heading.native = ok.native;
    heading.native.identifier = "title";
    heading.native.role = kRoleHeading;
    heading.native.role_level = 3;
    AuditRecord bad{"bad", "Save", "3", 1, 0, {}};
    // Leaves the native identifier and value unset and gets the role and label wrong, so that each
    // of the four comparisons yields a line.
    bad.native.accessibility_reported = true;
    bad.native.role = 2;
    bad.native.label = "Store";
    AuditRecord hidden = bad;
    // Carries the same four mismatches as "bad" but is not visible natively, and so must yield no
    // lines.
    hidden.element_id = "hidden";
    hidden.native.visible = false;
    // Its native side reports no accessibility, so it gives no lines but sets skipped. That keeps
    // an unread element from passing for a correct one.
    AuditRecord silent{"silent", "X", std::nullopt, 1, 0, {}};

    // Starts as true to show that audit_lines() writes the flag itself and clears it when nothing
    // was skipped.
    bool skipped = true;
    EXPECT_TRUE(audit_lines({ok, heading, hidden}, skipped).empty());
    EXPECT_FALSE(skipped);
    // The lines for one element come as identifier, role, label and value. "silent" adds none,
    // though the record expects a label.
    EXPECT_EQ(audit_lines({ok, bad, silent}, skipped),
              (std::vector<std::string>{"bad: native identifier None \u2260 \"bad\"",
                                        "bad: role Toggle \u2260 expected Button",
                                        "bad: label Some(\"Store\") \u2260 expected \"Save\"",
                                        "bad: value None \u2260 expected \"3\""}));
    EXPECT_TRUE(skipped);
    EXPECT_EQ(role_name(kRoleHeading, 2), "Heading(2)");
    // Every role byte by the name its AccessibilityRole carries.
    const std::vector<std::string> names{"None",  "Button", "Toggle", "Slider",   "TextField", "Heading(0)", "Image",
                                         "Meter", "Group",  "Tree",   "TreeItem", "Tab",       "TabList"};
    // The index in the list is the role byte, so the order of the names matters. A heading carries
    // its level, here 0.
    for (std::uint8_t role = 0; role < names.size(); ++role) EXPECT_EQ(role_name(role, 0), names[role]) << int(role);

    // Over the tree: the seam carries no accessibility data, so nothing is
    // audited and the answer says so.
    element("one");
    expect_unread(run(R"({"op":"a11y_audit"})"), {"accessibility"});
    expect_unread(run(R"({"op":"a11y_audit","id":"one"})"), {"accessibility"});
    // An unknown id is an error and not an unread answer, and it can be retried.
    expect_failure(run(R"({"op":"a11y_audit","id":"two"})"), R"(a11y_audit: no element "two")", true);
}

TEST_F(ObservationTest, SizeClassAndResize) {
    const NodeId root = tree_->main_root();
    (void)vesk_core::set_size_class(root, vesk_core::SizeClasses{2, 2});
    EXPECT_TRUE(run(R"({"op":"size_class","width":"compact"})").ok);
    // SizeClasses holds the height first and the width second: compact width turns {2, 2} into {2,
    // 0} and keeps the height. Large by medium below gives {1, 3}, so the numbers run from compact
    // 0 over medium 1 and expanded 2 to large 3.
    EXPECT_EQ(vesk_core::size_class_untracked(root), (vesk_core::SizeClasses{2, 0}));
    EXPECT_TRUE(run(R"({"op":"size_class","width":"large","height":"medium"})").ok);
    EXPECT_EQ(vesk_core::size_class_untracked(root), (vesk_core::SizeClasses{1, 3}));
    // Names are matched by case, and an unknown one is an error in the script, hence not
    // retryable.
    expect_failure(run(R"({"op":"size_class","width":"Compact"})"),
                   R"(size_class: unknown width "Compact" (auto|compact|medium|expanded|large|extra-large))", false);
    // "auto" is a value for the width only.
    expect_failure(run(R"({"op":"size_class","width":"medium","height":"auto"})"),
                   R"(size_class: unknown height "auto" (compact|medium|expanded))", false);
    // An automatic width ends the override, and the height is not even looked at, so "bogus"
    // passes. The classes set at the start, {2, 2}, are back.
    EXPECT_TRUE(run(R"({"op":"size_class","width":"auto","height":"bogus"})").ok);
    EXPECT_EQ(vesk_core::size_class_untracked(root), (vesk_core::SizeClasses{2, 2}));

    // The mock window does not change its classes when resized; they stay as the test set them.
    // 840 wants an expanded width, which is what {2, 2} reports.
    EXPECT_TRUE(run(R"({"op":"resize","width":840,"height":600})").ok);
    // Succeeds without a height although the window still reports an expanded width, so no class
    // is checked in this case.
    EXPECT_TRUE(run(R"({"op":"resize","width":100})").ok);
    // An override left by size_class is dropped first.
    EXPECT_TRUE(run(R"({"op":"size_class","width":"compact"})").ok);
    // Were the compact override still in force, the window would report compact and a width of
    // 1000 would fail.
    EXPECT_TRUE(run(R"({"op":"resize","width":1000,"height":700})").ok);
    // Half a point under 840 wants medium while the window still reports expanded. The failure is
    // retryable, as the window's report may catch up.
    expect_failure(run(R"({"op":"resize","width":839.5,"height":600})"),
                   "resize to 839.5x600 wants width Medium, window reports Some(SizeClass { width: Expanded, height: "
                   "Expanded }) (a width within a few points of a breakpoint can fall the other side of it once "
                   "safe-area insets come out \u2014 aim for mid-bucket)",
                   true);
    (void)vesk_core::set_size_class(root, vesk_core::SizeClasses{1, 0});
    // 700 wants a medium width and the window reports compact; the 500 that follows wants compact
    // and passes.
    EXPECT_NE(run(R"({"op":"resize","width":700,"height":600})").error->find("Some(SizeClass { width: Compact, height: Medium })"),
              std::string::npos);
    EXPECT_TRUE(run(R"({"op":"resize","width":500,"height":600})").ok);
}

// Large and small numbers come back in a failure as the script wrote them,
// never in exponent form ("1e+05", "1e-05").
TEST_F(ObservationTest, MessagesWriteNumbersInPlainDecimal) {
    const NodeId box = element("box", 100, 40);
    // The numbers are chosen large or small enough that a general floating-point format would
    // switch to an exponent.
    vesk_core::tree_set_value_text(box, "x", 2000000);
    ViewSnapshot view;
    view.value = 250000;
    snapshot(box, view);
    vesk_core::ViewDisplayState shown;
    shown.opacity = 0.5;
    mock_->set_displayed_answer(tree_->native_view(box), shown);
    (void)vesk_core::set_size_class(tree_->main_root(), vesk_core::SizeClasses{2, 2});

    // Each entry pairs a step with the part of its error that holds the number. The frame case
    // speaks of the "vesk" width because the snapshot has no native frame, and measured opacities
    // keep three decimals while the tolerance is written in full.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"op":"resize","width":100000,"height":100000})", "resize to 100000x100000 wants width ExtraLarge"},
        {R"({"op":"resize","width":0.0000001,"height":0})", "resize to 0.0000001x0 wants width Compact"},
        {R"({"op":"assert_value","id":"box","value":1000000})", "value=2000000 flag=false"},
        {R"({"op":"assert_native","id":"box","number":100000})", "native number 250000 \u2260 expected 100000"},
        {R"({"op":"assert_frame","id":"box","width":100000})", "vesk width 100.0 \u2260 100000"},
        {R"({"op":"assert_displayed","id":"box","opacity":1,"tolerance":0.00001})",
         "displayed opacity 0.500 \u2260 expected 1.000 \u00b10.00001"},
    };
    for (const auto& [json, part] : cases) {
        const Response r = run(json);
        EXPECT_FALSE(r.ok) << json;
        EXPECT_NE(r.error.value_or("").find(part), std::string::npos) << json << "\n" << r.error.value_or("<none>");
    }
}

TEST_F(ObservationTest, ResizeWithoutKnownClasses) {
    // Nothing has set size classes for this tree, so the window reports None, and that is a
    // mismatch rather than a pass.
    EXPECT_NE(run(R"({"op":"resize","width":1600,"height":900})").error->find("wants width ExtraLarge, window reports None"),
              std::string::npos);
}

}  // namespace
}  // namespace vesk_script
