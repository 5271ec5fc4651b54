// The executor's input, value, row, menu, toolbar and web arms over a mock
// toolkit: which events they post, in which order and with which payloads,
// and every refusal's text and retry flag.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/automation/automation_state.h"
#include "vesk/core/core_state.h"
#include "vesk/core/element_id/element_id.h"
#include "vesk/core/layout/stack_layout.h"
#include "vesk/core/list/list_config.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/menu/edit_commands.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/piece_ops/piece_op_registry.h"
#include "vesk/core/shield/shield.h"
#include "vesk/core/toolbar/search_fields.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/toolkit/mock_tree.h"
#include "vesk/core/toolkit/transfer.h"
#include "vesk/core/tree/key.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/core/tree_driver/tree_list.h"
#include "vesk/script/arms.h"
#include "vesk/script/executor.h"
#include "vesk/script/step_helpers.h"
#include "vesk/spec/node_sets.h"

namespace vesk_script {
namespace {

namespace event = vesk_core::event;
using vesk_core::KeyInput;
using vesk_core::MenuItem;
using vesk_core::NodeEvent;
using vesk_core::NodeId;

// The family string has to match the `arms_button` ids used in the JSON steps below, because the
// evidence and catalogue tests look for it by that spelling. Other ids in these tests, such as
// `shown`, are left undeclared on purpose so that steps on them yield no evidence.
constexpr vesk_core::ElementIdDeclaration kTapTarget{"arms_button", "vesk-script-tests", "1.0"};
// This runs at static initialisation, before any fixture exists. The catalogue test relies on the
// declaration still being there after the `reset_core_state()` that SetUp makes, so it must stay
// outside the per-test state.
const vesk_core::DeclarationRegistration kTapTargetRegistration{kTapTarget};

// One event as the tap saw it. The target is a node's packed id, or `kAppTarget` for an event
// addressed to the application rather than a node, as the `pointer` step's is.
struct Posted {
    std::uint64_t target;
    NodeEvent event;
    vesk_core::SyntheticModifiers modifiers;  // as they stood when it was posted
};

// The shared fixture. Each test builds nodes in a mock tree, runs a step from JSON text and
// compares the returned Response with what the event tap recorded. Because the tap sits on the
// posting side, a test can prove both that an event went to the right node and that a refused step
// posted none.
class ArmsTest : public ::testing::Test {
protected:
    // The order matters: the core is reset before the mock tree is installed, so the handles kept
    // here belong to the fresh state, and the tap goes in last. Web evaluations are reset
    // separately, since a pending one would otherwise be carried from one test's polls into the
    // next.
    void SetUp() override {
        vesk_core::reset_core_state();
        const vesk_core::MockTreeHandles handles = vesk_core::install_mock_tree();
        mock_ = handles.mock;
        tree_ = handles.tree;
        vesk_core::set_event_tap([this](std::uint64_t target, const NodeEvent& e) {
            // The event arrives by reference, so it is cloned to outlive the call. The modifiers
            // have to be sampled here, during the post: a step holds them only while it runs, and
            // reading them after `run` returns would show none.
            posted_.push_back({target, e.clone(), vesk_core::synthetic_modifiers()});
        });
        reset_web_evaluations();
    }
    void TearDown() override {
        // The tap captures `this`, so it is removed before the rest is torn down; an event posted
        // during or after the reset would otherwise reach a fixture that is going away.
        vesk_core::set_event_tap(std::nullopt);
        reset_web_evaluations();
        vesk_core::reset_core_state();
    }

    // A native node under the main root with an element id and a laid-out
    // frame of the given size.
    NodeId element(const std::string& id, double width = 100, double height = 40,
                   std::string_view kind = "vesk.box") {
        // The size is set on the native view before layout runs, since the layout pass is what
        // turns it into a frame. With the default 100 x 40 a step that aims at the centre lands on
        // (50, 20), the point many expectations below use.
        const NodeId node = vesk_core::add_native_node(tree_->main_root(), kind, {}, {});
        mock_->set_natural_size(tree_->native_view(node), vesk_core::Size{width, height});
        vesk_core::tree_assign_element_id(node, id);
        tree_->request_layout();
        tree_->layout();
        // Drops whatever building and laying out the node posted, so a test counts only its steps'
        // events. It also means that calling `element` halfway through a test discards the events
        // recorded so far.
        posted_.clear();
        return node;
    }

    // A stack under `parent` (the window's root when none) holding one node
    // of `kind`, named `id` unless that is empty: the stack is a region of
    // the window to turn off, the node a control in it with no flag of its
    // own.
    struct Grouped {
        // The node to pass to `set_enabled` when a test wants the inner node disabled only through
        // its ancestor.
        NodeId group;
        NodeId inner;
    };
    // Unlike `element`, this sets no natural size, runs no layout and does not clear `posted_`.
    // Callers that check for silence clear the record themselves, and the pointer steps on such an
    // inner node are expected at (0, 0).
    Grouped grouped(std::string_view kind = "vesk.box", const std::string& id = "inner",
                    std::optional<NodeId> parent = std::nullopt) {
        const NodeId group = vesk_core::add_layout_node(
            parent.value_or(tree_->main_root()),
            std::make_shared<vesk_core::StackLayout>(0, vesk_core::StackAlignment::Start,
                                                     vesk_core::StackAxis::Vertical),
            {}, false);
        const NodeId inner = vesk_core::add_native_node(group, kind, {}, {});
        // An empty id leaves the node unnamed, so steps can reach it only through a named
        // ancestor. The gesture test uses that for the canvas inside `framed`.
        if (!id.empty()) vesk_core::tree_assign_element_id(inner, id);
        return {group, inner};
    }

    // A list element whose row count is whatever `rows` holds at the time.
    NodeId counted_list(const std::string& id, std::shared_ptr<std::uint64_t> rows) {
        const NodeId list = element(id, 200, 200, "vesk.list");
        vesk_core::ListConfig config;
        // The lambda owns a share of the counter and reads it at every call. A test can therefore
        // change `*rows` between steps and the same registered list reports the new count, with no
        // second registration.
        config.row_count = [rows = std::move(rows)] { return *rows; };
        // Gives every row a distinct key that starts at 1, so row 0 has key 1 and row 2 has key 3.
        // Steps still address rows by index, not by this key.
        config.item_key = [](std::uint64_t item) { return item + 1; };
        vesk_core::list_register(list, std::move(config));
        return list;
    }

    // Runs the step exactly once, with no retry loop around it. That is why a retryable refusal
    // shows up here as a plain failed Response, and why the web tests have to call `run`
    // repeatedly to act out the polling.
    Response run(const char* json) {
        auto step = Step::from_json_text(json);
        EXPECT_TRUE(step) << json;
        return run_step(std::move(step).value(), 1);
    }

    // Keeps the posting order and drops events for other targets. An empty result therefore says
    // only that this node got nothing; tests that need complete silence check `posted_` itself.
    std::vector<NodeEvent> events_to(NodeId node) const {
        std::vector<NodeEvent> out;
        for (const Posted& p : posted_) {
            if (p.target == node.packed()) out.push_back(p.event);
        }
        return out;
    }

    // Compares the whole error text, not a part of it, so rewording a message in an arm breaks the
    // tests here. The retry flag is checked with it because it decides whether a caller should
    // poll again or give up.
    static void expect_failure(const Response& r, const std::string& error, bool retryable) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.value_or("<none>"), error);
        EXPECT_EQ(r.retryable, retryable) << error;
    }

    // Both pointers are borrowed from the handles that `install_mock_tree` returns in SetUp. They
    // are null until then, so nothing may use them in a constructor or a member initialiser.
    vesk_core::MockToolkit* mock_ = nullptr;
    vesk_core::Tree* tree_ = nullptr;
    std::vector<Posted> posted_;
};

// Repeat 0 counts as one tap, the same as leaving the member out, while repeat 3 gives six events:
// Activated, Tap, Activated, Tap, Activated, Tap. The point is the centre of the 100 x 40 frame,
// (50, 20).
TEST_F(ArmsTest, TapPostsActivationThenTapPerRepeatAtTheCentre) {
    const NodeId button = element("arms_button", 100, 40);
    for (const auto& [json, taps] : std::vector<std::pair<const char*, int>>{
             {R"({"op":"tap","id":"arms_button"})", 1},
             {R"({"op":"tap","id":"arms_button","repeat":0})", 1},
             {R"({"op":"tap","id":"arms_button","repeat":3})", 3},
         }) {
        SCOPED_TRACE(json);
        posted_.clear();
        const Response r = run(json);
        EXPECT_TRUE(r.ok) << r.error.value_or("");
        std::vector<NodeEvent> expected;
        for (int i = 0; i < taps; ++i) {
            expected.push_back(NodeEvent(event::Activated{}));
            expected.push_back(NodeEvent(event::Tap{50, 20}));
        }
        // Comparing whole vectors checks count, order and payload at once. Activating after the
        // tap, or sending three activations and then three taps, would fail here.
        EXPECT_EQ(events_to(button), expected);
        // A declared id on a successful interaction gives one evidence entry.
        ASSERT_EQ(r.id_evidence.size(), 1u);
        EXPECT_EQ(r.id_evidence[0].family, "arms_button");
    }
    posted_.clear();
    EXPECT_TRUE(run(R"({"op":"tap","id":"arms_button","at":[3,4]})").ok);
    // `at` replaces the centre with a point in the element's own coordinates. Reading the last
    // event is enough, since the Tap follows its Activated.
    EXPECT_EQ(events_to(button).back(), NodeEvent(event::Tap{3, 4}));
}

// The evidence follows each step's own id and class when steps change
// between a declared id, an undeclared one and back, and when one id is
// used by steps of different classes.
TEST_F(ArmsTest, EvidenceFollowsEachStepsIdAndClass) {
    // Two elements, of which only the first carries a declared id. Both exist and are visible, so
    // the missing evidence for `shown` comes from the missing declaration and not from a failed
    // step.
    element("arms_button", 100, 40);
    element("shown");
    using vesk_script_protocol::IdEvidence;
    const IdEvidence interaction{"arms_button", StepClass::Interaction};
    const IdEvidence assertion{"arms_button", StepClass::Assertion};
    struct Case {
        const char* json;
        std::vector<IdEvidence> evidence;
    };
    // The order of the rows is the point of the test. A repeat, a change of class on the same id,
    // undeclared ids in between and a return to the first id would each expose evidence left over
    // from an earlier step. `arms_button:x` yields nothing, although its part before the colon is
    // the declared name.
    const Case cases[] = {
        {R"({"op":"tap","id":"arms_button"})", {interaction}},
        {R"({"op":"tap","id":"arms_button"})", {interaction}},
        {R"({"op":"assert_visible","id":"arms_button"})", {assertion}},
        {R"({"op":"tap","id":"shown"})", {}},
        {R"({"op":"key","id":"shown","key":"a"})", {}},
        {R"({"op":"key","id":"arms_button","key":"a"})", {interaction}},
        {R"({"op":"tap","id":"gone"})", {}},
        {R"({"op":"tap","id":"arms_button"})", {interaction}},
        {R"({"op":"tap","id":"arms_button:x"})", {}},
        {R"({"op":"assert_visible","id":"arms_button"})", {assertion}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Only the evidence is compared. The rows naming `gone` and `arms_button:x` address no
        // element, and for them the expectation is simply an empty list.
        EXPECT_EQ(run(c.json).id_evidence, c.evidence);
    }
}

TEST_F(ArmsTest, TapRefusals) {
    // Width alone does not make a frame visible: 100 x 0 is refused. The refusal is retryable,
    // since a later layout may give the element some height.
    element("flat", 100, 0);
    element("shown");
    expect_failure(run(R"({"op":"tap","id":"gone"})"), R"(no element "gone")", true);
    expect_failure(run(R"({"op":"tap","id":"flat"})"), R"("flat" has no visible frame)", true);
    // The JSON escapes decode to q"b\s, and the message escapes the id again, so the quoted part
    // of the error looks just like the JSON source. An id with quotes or backslashes must survive
    // that round trip.
    expect_failure(run(R"({"op":"tap","id":"q\"b\\s"})"), R"(no element "q\"b\\s")", true);
    // The one refusal in this group that is not retryable: a repeat count above the bound stays
    // wrong however long the caller waits, whereas a missing or flat element may still appear.
    expect_failure(run(R"({"op":"tap","id":"shown","repeat":10001})"), "tap: repeat 10001 is above 10000", false);

    // An absent id with if_present does nothing, but the settle check
    // still comes first.
    const Response absent = run(R"({"op":"tap","id":"gone","if_present":true})");
    EXPECT_TRUE(absent.ok);
    EXPECT_TRUE(absent.id_evidence.empty());
    // The same step that has just succeeded is now refused. This pins the order in which the arm
    // works: settling is checked before the element is looked up, so `if_present` cannot hide a
    // transition that is still running.
    mock_->set_animations_settled(false);
    expect_failure(run(R"({"op":"tap","id":"gone","if_present":true})"), "ui transitions still settling", true);
    expect_failure(run(R"({"op":"wait_idle"})"), "ui transitions still settling", true);
    mock_->set_animations_settled(true);
    EXPECT_TRUE(run(R"({"op":"wait_idle"})").ok);
    // Covers the whole test, as nothing has cleared the record since the second `element` call:
    // neither the refusals nor the successful `if_present` and `wait_idle` steps posted an event.
    EXPECT_TRUE(posted_.empty());
}

TEST_F(ArmsTest, TapRefusesADisabledElementOnlyOnceItIsFoundAndVisible) {
    auto stack = [](NodeId parent) {
        return vesk_core::add_layout_node(
            parent,
            std::make_shared<vesk_core::StackLayout>(0, vesk_core::StackAlignment::Start,
                                                     vesk_core::StackAxis::Vertical),
            {}, false);
    };
    // Sets size and id but runs no layout. The nodes are built first and laid out together further
    // down; without that pass the boxes would have no frames and the disabled cases would be
    // answered with the visible-frame message.
    auto box = [&](NodeId parent, const char* id, double height) {
        const NodeId node = vesk_core::add_native_node(parent, "vesk.box", {}, {});
        mock_->set_natural_size(tree_->native_view(node), vesk_core::Size{20, height});
        vesk_core::tree_assign_element_id(node, id);
        return node;
    };
    const NodeId column = stack(tree_->main_root());
    const NodeId off = box(column, "off", 10);
    const NodeId off_flat = box(column, "off_flat", 0);
    // Disabled through an ancestor: the record's enabled flag covers the
    // subtree, not only the node's own setting.
    const NodeId group = stack(column);
    const NodeId inner = box(group, "inner", 10);
    tree_->request_layout();
    tree_->layout();
    // Disabling comes after the layout, so `off` has a frame and can be refused only for its flag.
    // `off_flat` is both disabled and without height, which shows which of the two checks is made
    // first.
    tree_->set_enabled(off, false);
    tree_->set_enabled(off_flat, false);
    tree_->set_enabled(group, false);
    posted_.clear();
    struct Case {
        const char* step;
        const char* error;
    };
    for (const Case& c : {
             // The rows pin the order of the checks: existence, then frame, then the enabled flag.
             // `off_flat` reports its frame although it is also disabled, and `if_present` excuses
             // only an absent element, so it does not turn the refusal of `inner` into a success.
             Case{R"({"op":"tap","id":"off"})", R"("off" is disabled)"},
             Case{R"({"op":"tap","id":"off","at":[1,1],"repeat":2})", R"("off" is disabled)"},
             Case{R"({"op":"tap","id":"off_flat"})", R"("off_flat" has no visible frame)"},
             Case{R"({"op":"tap","id":"inner"})", R"("inner" is disabled)"},
             Case{R"({"op":"tap","id":"inner","if_present":true})", R"("inner" is disabled)"},
         }) {
        SCOPED_TRACE(c.step);
        const Response r = run(c.step);
        expect_failure(r, c.error, true);
        EXPECT_TRUE(r.id_evidence.empty());
    }
    EXPECT_TRUE(posted_.empty());
    // Enabling the group is enough, because `inner` had no disabled flag of its own. The tap then
    // lands at (10, 5), the centre of its 20 x 10 frame.
    tree_->set_enabled(group, true);
    EXPECT_TRUE(run(R"({"op":"tap","id":"inner"})").ok);
    EXPECT_EQ(events_to(inner), (std::vector<NodeEvent>{NodeEvent(event::Activated{}), NodeEvent(event::Tap{10, 5})}));
}

TEST_F(ArmsTest, PressOnAFramelessNodeUsesTheOrigin) {
    // These steps, unlike `tap`, do not ask for a visible frame. With a 0 x 0 element the centre
    // works out as (0, 0), and `at` still overrides it, as the release at (1, 2) shows.
    const NodeId flat = element("flat", 0, 0);
    EXPECT_TRUE(run(R"({"op":"press","id":"flat"})").ok);
    EXPECT_TRUE(run(R"({"op":"press","id":"flat","release":true,"at":[1,2]})").ok);
    EXPECT_TRUE(run(R"({"op":"long_press","id":"flat"})").ok);
    EXPECT_TRUE(run(R"({"op":"double_tap","id":"flat"})").ok);
    EXPECT_TRUE(run(R"({"op":"hover","id":"flat","leave":true})").ok);
    // A press and its release are the same event with the last field true or false. For the hover,
    // 2 in the last field stands for the pointer leaving.
    EXPECT_EQ(events_to(flat), (std::vector<NodeEvent>{
                                   NodeEvent(event::Press{0, 0, true}),
                                   NodeEvent(event::Press{1, 2, false}),
                                   NodeEvent(event::LongPress{0, 0}),
                                   NodeEvent(event::DoubleTap{0, 0}),
                                   NodeEvent(event::Hover{0, 0, 2}),
                               }));
}

// No press, swipe or pinch of a person's reaches a disabled control, and
// the event queue drops each such event to a disabled group: a gesture step
// on either is refused and posts nothing, where it answered success with
// nothing done (or handed a control disabled by its own flag what its
// native widget never reports). A release and the pointer leaving still
// go, as the queue lets them through, so a press or hover begun before is
// ended.
TEST_F(ArmsTest, GestureStepsRefuseADisabledElement) {
    const NodeId own = element("own", 100, 40, "vesk.button");
    // Disables the button through the widget's own update, not through the tree's `set_enabled`.
    // The arms have to notice both ways, so this node covers one and the grouped node the other.
    vesk_core::tree_update_node(own, std::any(vesk_core::ButtonUpdate{vesk_core::ButtonUpdate::Enabled{false}}), false);
    const auto [group, inner] = grouped("vesk.box");
    // An enabled decoration whose gestures go to a canvas inside a disabled
    // group within it.
    const NodeId framed = element("framed", 200, 100);
    const auto [framed_group, canvas] = grouped("vesk.canvas", "", framed);
    // Recording the four kinds on the canvas is what makes it the carrier of these gestures. Steps
    // addressed to `framed` are then directed to it, and its disabled group decides the answer
    // even though `framed` itself is enabled.
    for (vesk_core::GestureKind kind : {vesk_core::GestureKind::Drag, vesk_core::GestureKind::Pan,
                                        vesk_core::GestureKind::Pinch, vesk_core::GestureKind::Rotate}) {
        tree_->record_gesture(canvas, kind);
    }
    tree_->set_enabled(group, false);
    tree_->set_enabled(framed_group, false);
    posted_.clear();
    // These are fragments without braces or id; the `refused` helper completes them. They are the
    // steps that post a press, hover or touch directly, as opposed to the four gesture families
    // listed after them.
    const char* const pointer_steps[] = {
        R"("op":"press")",
        R"("op":"press","at":[1,2])",
        R"("op":"long_press")",
        R"("op":"double_tap","at":[5,5])",
        R"("op":"hover")",
        R"("op":"touches","points":[[1,2],[3,4]])",
        R"("op":"touches","points":[],"phase":"ended")",
    };
    const char* const family_steps[] = {
        R"("op":"drag","from":[0,0],"to":[40,0],"velocity":[1,0],"modifiers":["shift"])",
        R"("op":"pan","by":[40,0])",
        R"("op":"pinch","scale":2)",
        R"("op":"rotate","rotation":1)",
    };
    // Builds `{"op":"press","id":"own"}` from a fragment and an id; the doubled braces in the
    // format string produce the literal ones. The error has to name the id the step gave, so for
    // `framed` it is that name and not the inner canvas.
    const auto refused = [&](const char* step, const char* id) {
        const std::string json = fmt::format(R"({{{},"id":"{}"}})", step, id);
        SCOPED_TRACE(json);
        const Response r = run(json.c_str());
        expect_failure(r, fmt::format(R"("{}" is disabled)", id), true);
        EXPECT_TRUE(r.id_evidence.empty());
    };
    for (const char* id : {"own", "inner"}) {
        for (const char* step : pointer_steps) refused(step, id);
    }
    // `framed` takes part only in this loop, because the canvas inside it was recorded as a
    // carrier for these four kinds alone. `own` is refused here too, although no gesture was
    // recorded on it.
    for (const char* id : {"own", "inner", "framed"}) {
        for (const char* step : family_steps) refused(step, id);
    }
    // A bad touch phase is reported as for an enabled element.
    expect_failure(run(R"({"op":"touches","id":"inner","points":[],"phase":"lifted"})"),
                   R"(unknown touch phase "lifted" (began, moved, ended or cancelled))", false);
    EXPECT_TRUE(posted_.empty());
    // One of the refused drags asked for `shift`. A refusal has to leave no synthetic modifier
    // held, or later steps would run as if the key were still down.
    EXPECT_EQ(vesk_core::synthetic_modifiers(), vesk_core::SyntheticModifiers{});

    // The two exceptions: ending a press and leaving a hover pass even on disabled elements. `own`
    // has a 100 x 40 frame, so its release is at (50, 20), while the leave on `inner` is at (0,
    // 0).
    EXPECT_TRUE(run(R"({"op":"press","id":"own","release":true})").ok);
    EXPECT_TRUE(run(R"({"op":"hover","id":"inner","leave":true})").ok);
    EXPECT_EQ(events_to(own), std::vector<NodeEvent>{NodeEvent(event::Press{50, 20, false})});
    EXPECT_EQ(events_to(inner), std::vector<NodeEvent>{NodeEvent(event::Hover{0, 0, 2})});

    // Enabled again, each takes the steps as before.
    vesk_core::tree_update_node(own, std::any(vesk_core::ButtonUpdate{vesk_core::ButtonUpdate::Enabled{true}}), false);
    tree_->set_enabled(group, true);
    tree_->set_enabled(framed_group, true);
    posted_.clear();
    EXPECT_TRUE(run(R"({"op":"press","id":"own"})").ok);
    EXPECT_TRUE(run(R"({"op":"long_press","id":"inner"})").ok);
    EXPECT_TRUE(run(R"({"op":"pinch","id":"framed","scale":2,"steps":1})").ok);
    EXPECT_EQ(events_to(own), std::vector<NodeEvent>{NodeEvent(event::Press{50, 20, true})});
    EXPECT_EQ(events_to(inner), std::vector<NodeEvent>{NodeEvent(event::LongPress{0, 0})});
    // With one step a pinch posts began, one change and ended, hence three events. They arrive at
    // the canvas and not at `framed`, which the step named.
    EXPECT_EQ(events_to(canvas).size(), 3u);
}

TEST_F(ArmsTest, GestureFamiliesPostBeganChangedEnded) {
    const NodeId area = element("area", 200, 100);
    struct Case {
        const char* json;
        std::vector<NodeEvent> expected;
    };
    // The last field of the gesture events is the phase: 0 began, 1 changed, 2 ended. A drag
    // without `steps` takes four, so x runs 0, 25, 50, 75, 100 and the ended event repeats the
    // last position. `steps` 0 counts as one, giving a single change at (20, 30) with translation
    // (10, 20). A velocity adds a Drop between the last change and the end.
    const Case cases[] = {
        {R"({"op":"drag","id":"area","from":[0,0],"to":[100,0]})",
         {NodeEvent(event::Drag{0, 0, 0, 0, 0}), NodeEvent(event::Drag{25, 0, 25, 0, 1}),
          NodeEvent(event::Drag{50, 0, 50, 0, 1}), NodeEvent(event::Drag{75, 0, 75, 0, 1}),
          NodeEvent(event::Drag{100, 0, 100, 0, 1}), NodeEvent(event::Drag{100, 0, 100, 0, 2})}},
        {R"({"op":"drag","id":"area","from":[10,10],"to":[20,30],"steps":0,"velocity":[5,6]})",
         {NodeEvent(event::Drag{10, 10, 0, 0, 0}), NodeEvent(event::Drag{20, 30, 10, 20, 1}),
          NodeEvent(event::Drop{5, 6, vesk_core::GestureKind::Drag}), NodeEvent(event::Drag{20, 30, 10, 20, 2})}},
        {R"({"op":"pan","id":"area","by":[40,0],"steps":4})",
         {NodeEvent(event::Pan{0, 0, 100, 50, 0}), NodeEvent(event::Pan{10, 0, 100, 50, 1}),
          NodeEvent(event::Pan{10, 0, 100, 50, 1}), NodeEvent(event::Pan{10, 0, 100, 50, 1}),
          NodeEvent(event::Pan{10, 0, 100, 50, 1}), NodeEvent(event::Pan{0, 0, 100, 50, 2})}},
        {R"({"op":"pinch","id":"area","scale":2})",
         {NodeEvent(event::Pinch{1, 100, 50, 0}), NodeEvent(event::Pinch{1.25, 100, 50, 1}),
          NodeEvent(event::Pinch{1.5, 100, 50, 1}), NodeEvent(event::Pinch{1.75, 100, 50, 1}),
          NodeEvent(event::Pinch{2, 100, 50, 1}), NodeEvent(event::Pinch{2, 100, 50, 2})}},
        {R"({"op":"rotate","id":"area","rotation":1,"steps":2})",
         {NodeEvent(event::Rotate{0, 100, 50, 0}), NodeEvent(event::Rotate{0.5, 100, 50, 1}),
          NodeEvent(event::Rotate{1, 100, 50, 1}), NodeEvent(event::Rotate{1, 100, 50, 2})}},
    };
    // The families differ in what a change carries. Pan sends the movement of that step alone, 40
    // / 4 = 10 each time, and 0 at both ends. Pinch and rotate send the running total: scale goes
    // 1, 1.25, 1.5, 1.75, 2 and the rotation 0, 0.5, 1, with the end repeating the last value. The
    // centre of the 200 x 100 area, (100, 50), goes with them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        posted_.clear();
        EXPECT_TRUE(run(c.json).ok);
        EXPECT_EQ(events_to(area), c.expected);
    }
    for (const char* op : {"drag", "pan", "pinch", "rotate"}) {
        // One text serves the four operations by carrying the members of all of them; each step
        // reads its own and takes no offence at the others. The message must begin with the
        // operation's name, so it is built from the same loop variable.
        const std::string json = std::string(R"({"op":")") + op +
                                 R"(","id":"area","from":[0,0],"to":[1,1],"by":[1,1],"scale":2,"rotation":1,)" +
                                 R"("steps":20000})";
        expect_failure(run(json.c_str()), std::string(op) + ": steps 20000 is above 10000", false);
    }
}

// An id on a decoration (a sized, labelled frame) around the node whose
// handlers take the gesture, as an application names its map: the steps'
// events reach the inner node's handlers, where a person's fingers would.
// A carrier at the addressed node keeps them there.
TEST_F(ArmsTest, GestureStepsReachTheNodeInsideTheAddressedDecoration) {
    // Two nested frames lie between the named element and the canvas, so the search for a carrier
    // has to go deeper than the direct children. The badge is added after the canvas and has no
    // gesture recorded, so it must not be chosen.
    const NodeId frame = element("framed", 200, 100);
    const NodeId inner_frame = vesk_core::add_native_node(frame, "vesk.box", {}, {});
    const NodeId canvas = vesk_core::add_native_node(inner_frame, "vesk.canvas", {}, {});
    vesk_core::add_native_node(inner_frame, "vesk.box", {}, {});  // a badge over the canvas
    const NodeId held = element("held", 200, 100);
    const NodeId held_child = vesk_core::add_native_node(held, "vesk.canvas", {}, {});
    using vesk_core::GestureKind;
    for (GestureKind kind : {GestureKind::Drag, GestureKind::Pan, GestureKind::Pinch, GestureKind::Rotate}) {
        tree_->record_gesture(canvas, kind);
        // Recorded on `held` and on its child alike. With a carrier at both levels the addressed
        // node has to win, so the step must look at the node itself before it searches below.
        tree_->record_gesture(held, kind);
        tree_->record_gesture(held_child, kind);
    }
    // Two records are kept on purpose: these vectors show that the node's handlers really ran,
    // while the tap's record shows only what was posted and to whom.
    std::vector<std::uint8_t> handled;
    vesk_core::register_event_handler(canvas, [&](const NodeEvent& e) { handled.push_back(e.kind()); });
    std::vector<std::uint8_t> held_handled;
    vesk_core::register_event_handler(held, [&](const NodeEvent& e) { held_handled.push_back(e.kind()); });
    struct Case {
        const char* op;
        std::uint8_t kind;
    };
    const Case cases[] = {{R"("op":"drag","from":[0,0],"to":[40,0])", event::Drag::kKind},
                          {R"("op":"pan","by":[40,0])", event::Pan::kKind},
                          {R"("op":"pinch","scale":2)", event::Pinch::kKind},
                          {R"("op":"rotate","rotation":1)", event::Rotate::kKind}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        handled.clear();
        held_handled.clear();
        posted_.clear();
        // Two steps make four events: began, two changes, ended. The same four are then expected
        // from the handler's record and from the tap, with none at the frame the step named.
        EXPECT_TRUE(run(fmt::format(R"({{{},"id":"framed","steps":2}})", c.op).c_str()).ok);
        // Began, two changes, ended.
        EXPECT_EQ(std::count(handled.begin(), handled.end(), c.kind), 4);
        EXPECT_TRUE(events_to(frame).empty());
        EXPECT_EQ(events_to(canvas).size(), 4u);
        // The second half of each case: the same operation on `held` stays there, and its child,
        // also a carrier of the gesture, gets nothing.
        EXPECT_TRUE(run(fmt::format(R"({{{},"id":"held","steps":2}})", c.op).c_str()).ok);
        EXPECT_EQ(std::count(held_handled.begin(), held_handled.end(), c.kind), 4);
        EXPECT_TRUE(events_to(held_child).empty());
    }
}

TEST_F(ArmsTest, TheStepEventBoundTakesExactlyTenThousand) {
    const NodeId area = element("area", 200, 100);
    struct Case {
        const char* op;
        const char* member;
        // The bound limits the count given in the step, not the events that come of it: 10000 taps
        // post 20000 events, and 10000 drag steps post 10002.
        std::size_t events_at_bound;  // began + each step + ended, or two per tap
    };
    const Case cases[] = {
        {"tap", "repeat", 2 * 10000}, {"drag", "steps", 10002}, {"pan", "steps", 10002},
        {"pinch", "steps", 10002},    {"rotate", "steps", 10002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // Builds one text with the members of every operation and puts `n` under the member this
        // case is about, `repeat` for the tap and `steps` for the rest.
        const auto json = [&](std::uint32_t n) {
            return fmt::format(R"({{"op":"{}","id":"area","from":[0,0],"to":[1,1],"by":[1,1],"scale":2,)"
                               R"("rotation":1,"{}":{}}})",
                               c.op, c.member, n);
        };
        posted_.clear();
        // The value at the bound is run first and must succeed in full; the next one, 10001, must
        // be refused. Together the two calls fix the comparison as "above", so an off-by-one in
        // either direction fails.
        const Response at_bound = run(json(kMaxStepEvents).c_str());
        EXPECT_TRUE(at_bound.ok) << at_bound.error.value_or("");
        EXPECT_EQ(events_to(area).size(), c.events_at_bound);
        expect_failure(run(json(kMaxStepEvents + 1).c_str()),
                       fmt::format("{}: {} 10001 is above 10000", c.op, c.member), false);
    }
}

TEST_F(ArmsTest, TapAndDragHoldSyntheticModifiersOnlyWhileTheyRun) {
    element("area");
    // Names are read without regard to case, and an unknown one such as `bogus` is dropped without
    // failing the step. Shift and command together come to the mask 3 checked below.
    EXPECT_TRUE(run(R"({"op":"tap","id":"area","modifiers":["Shift","CMD","bogus"]})").ok);
    EXPECT_TRUE(run(R"({"op":"drag","id":"area","from":[0,0],"to":[1,0],"steps":1,"modifiers":["option"]})").ok);
    EXPECT_TRUE(run(R"({"op":"tap","id":"area"})").ok);
    // The tap posts two events, the drag with one step three (began, changed, ended) and the last
    // tap two. The count is asserted first, because the loops below index into the record by these
    // positions: 0-1, 2-4 and 5-6.
    ASSERT_EQ(posted_.size(), 2u + 3u + 2u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(posted_[i].modifiers, (vesk_core::SyntheticModifiers{true, 3}));
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(posted_[i].modifiers, (vesk_core::SyntheticModifiers{true, 4}));
    // The last tap names no modifiers and must see a cleared state. That fails if either earlier
    // step leaves its modifiers behind.
    for (std::size_t i = 5; i < 7; ++i) EXPECT_EQ(posted_[i].modifiers, vesk_core::SyntheticModifiers{});
    EXPECT_EQ(vesk_core::synthetic_modifiers(), vesk_core::SyntheticModifiers{});
    // Several names share a bit, so six names come to 7. `control` adds no bit of 8 here, although
    // the key step gives exactly 8 for "Control"; the two readings of the name must not be merged.
    EXPECT_EQ(modifier_bits({"ctrl", "meta", "primary", "alt", "shift", "control"}), 7);
}

TEST_F(ArmsTest, KeyChoosesBetweenNamedKeysAndTypedText) {
    const NodeId field = element("field");
    // Listing a plain box in the node sets is what makes it take typed text. `button` below is
    // left out of both sets, so a key sent to it stays a named key.
    vesk_spec::node_sets_add_input(field.packed());
    vesk_spec::node_sets_add_text_input(field.packed());
    const NodeId button = element("button");
    // A text field takes text without being listed.
    const NodeId text_field = element("text_field", 100, 40, "vesk.text_field");
    using vesk_core::Key;
    // A named key carries no text, only the code looked up from its name. The `typed` helper below
    // is the other shape: it carries the text itself and no modifiers.
    auto named = [](std::string_view name, std::uint8_t mods, std::uint8_t phase = KeyInput::kPressed) {
        return NodeEvent(event::Key{KeyInput(std::nullopt, Key::from_name(name).code(), phase, mods)});
    };
    auto typed = [](std::string text, std::uint64_t key, std::uint8_t phase = KeyInput::kPressed) {
        return NodeEvent(event::Key{KeyInput(std::move(text), key, phase, 0)});
    };
    struct Case {
        const char* json;
        NodeId target;
        NodeEvent expected;
    };
    // A key becomes text only if the target takes text, no modifier is held, the phase is not `up`
    // and the name is not a command key such as Enter. So "a" on the field is typed, but with
    // `ctrl` it is a named key with mask 2. "Space" on the field is sent as a text of five
    // letters, which matches no single character and so gets `kNoSingleCharacterKey`; on the
    // button it is the named key.
    const Case cases[] = {
        {R"({"op":"key","id":"field","key":"a"})", field, typed("a", Key::character('a').code())},
        {R"({"op":"key","id":"field","key":"Enter"})", field, named("Enter", 0)},
        {R"({"op":"key","id":"field","key":"a","modifiers":["ctrl"]})", field, named("a", 2)},
        {R"({"op":"key","id":"field","key":"a","modifiers":["Control"]})", field, named("a", 8)},
        {R"({"op":"key","id":"field","key":"Space"})", field, typed("Space", kNoSingleCharacterKey)},
        {R"({"op":"key","id":"field","key":"a","phase":"up"})", field,
         named("a", 0, KeyInput::kReleased)},  // a release types nothing
        {R"({"op":"key","id":"field","key":"a","phase":"repeat"})", field,
         typed("a", Key::character('a').code(), KeyInput::kRepeated)},  // a held key types again
        {R"({"op":"key","id":"button","key":"Space"})", button, named("Space", 0)},
        {R"({"op":"key","id":"button","key":"x","phase":"repeat"})", button, named("x", 0, KeyInput::kRepeated)},
        {R"({"op":"key","id":"text_field","key":"s"})", text_field, typed("s", Key::character('s').code())},
        {R"({"op":"key","id":"text_field","key":"Enter"})", text_field, named("Enter", 0)},
        {R"({"op":"key","id":"text_field","key":"s","modifiers":["ctrl"]})", text_field, named("s", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        posted_.clear();
        EXPECT_TRUE(run(c.json).ok);
        const std::vector<NodeEvent> got_events = events_to(c.target);
        // Exactly one event per step. This has to be an assertion that stops the test, since the
        // next lines read the first element.
        ASSERT_EQ(got_events.size(), 1u);
        if (got_events[0].is<event::Key>()) {
            const KeyInput& got = got_events[0].get_if<event::Key>()->input;
            const KeyInput& want = c.expected.get_if<event::Key>()->input;
            EXPECT_EQ(got.text(), want.text());
            EXPECT_EQ(got.key(), want.key());
            EXPECT_EQ(got.phase(), want.phase());
            EXPECT_EQ(got.modifiers(), want.modifiers());
        }
    }

    // Phase names are matched exactly, including case, and a bad one is not retryable, because
    // waiting cannot make it valid.
    expect_failure(run(R"({"op":"key","id":"field","key":"a","phase":"Down"})"),
                   R"(unknown key phase "Down" (down, repeat or up))", false);
    // Without an id the key goes to the node that reported focus last.
    expect_failure(run(R"({"op":"key","key":"a"})"),
                   "nothing has focus \u2014 name an `id`, or `focus:` a piece first", true);
    // The focus event is what makes the field the target of a key step without an id. The record
    // is cleared afterwards, since this event went through the tap as well and would spoil the
    // count of one.
    vesk_core::post_event(field, NodeEvent(event::FocusChanged{true}));
    posted_.clear();
    EXPECT_TRUE(run(R"({"op":"key","key":"b"})").ok);
    EXPECT_EQ(events_to(field).size(), 1u);
    // Losing focus has to clear the remembered target. The same step that worked two lines earlier
    // now fails, instead of sending the key to a field that no longer has the keyboard.
    vesk_core::post_event(field, NodeEvent(event::FocusChanged{false}));
    EXPECT_FALSE(run(R"({"op":"key","key":"b"})").ok);
}

// The key step's refusals, in their order: a missing element before an
// unknown phase, and neither posts a key.
TEST_F(ArmsTest, KeyRefusesAMissingElementBeforeAnUnknownPhase) {
    const NodeId field = element("field");
    vesk_spec::node_sets_add_input(field.packed());
    vesk_spec::node_sets_add_text_input(field.packed());
    struct Case {
        const char* json;
        const char* message;
        bool retryable;
    };
    // The first row is wrong in both ways and must report the element. The last has neither an id
    // nor any focus, yet reports the phase. So the order is: a named element that is missing, then
    // the phase, then the lack of focus.
    const Case cases[] = {
        {R"({"op":"key","id":"nowhere","key":"a","phase":"Down"})", R"(no element "nowhere")", true},
        {R"({"op":"key","id":"nowhere","key":"a"})", R"(no element "nowhere")", true},
        {R"({"op":"key","id":"field","key":"a","phase":"sideways"})",
         R"(unknown key phase "sideways" (down, repeat or up))", false},
        {R"({"op":"key","key":"a","phase":"sideways"})", R"(unknown key phase "sideways" (down, repeat or up))",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        posted_.clear();
        expect_failure(run(c.json), c.message, c.retryable);
        EXPECT_TRUE(posted_.empty());
    }
}

// No key of a person's reaches a disabled control, which never has the
// keyboard: a key step naming one, or one in a disabled group, is refused
// and posts nothing, where the queue dropped the key (or the control's own
// key handlers took it) and the step answered success.
TEST_F(ArmsTest, KeyRefusesADisabledElement) {
    const NodeId own = element("own", 100, 40, "vesk.button");
    vesk_core::tree_update_node(own, std::any(vesk_core::ButtonUpdate{vesk_core::ButtonUpdate::Enabled{false}}), false);
    const auto [group, inner] = grouped("vesk.text_field");
    // Listed as a text input so that `"key":"a"` would be typed if the field were enabled. The
    // refusal has to cover typed text as well as named keys.
    vesk_spec::node_sets_add_text_input(inner.packed());
    tree_->set_enabled(group, false);
    posted_.clear();
    struct Case {
        const char* json;
        const char* message;
        bool retryable;
    };
    // A release is refused here as well, unlike the release of a press, which still goes to a
    // disabled element.
    const Case cases[] = {
        {R"({"op":"key","id":"own","key":"Enter"})", R"("own" is disabled)", true},
        {R"({"op":"key","id":"own","key":"Space","phase":"up"})", R"("own" is disabled)", true},
        {R"({"op":"key","id":"inner","key":"a"})", R"("inner" is disabled)", true},
        {R"({"op":"key","id":"inner","key":"s","modifiers":["ctrl"]})", R"("inner" is disabled)", true},
        // The phase is read first, as for an enabled element.
        {R"({"op":"key","id":"own","key":"a","phase":"sideways"})",
         R"(unknown key phase "sideways" (down, repeat or up))", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        expect_failure(run(c.json), c.message, c.retryable);
    }
    EXPECT_TRUE(posted_.empty());

    // With the group enabled the same field takes a key again, which shows that the refusals came
    // from the flag and not from the way the nodes were set up.
    tree_->set_enabled(group, true);
    EXPECT_TRUE(run(R"({"op":"key","id":"inner","key":"Enter"})").ok);
    ASSERT_EQ(events_to(inner).size(), 1u);
    EXPECT_EQ(events_to(inner)[0].kind(), event::Key::kKind);
}

TEST_F(ArmsTest, TouchesPointerAndScrollTargets) {
    const NodeId pad = element("pad");
    EXPECT_TRUE(run(R"({"op":"touches","id":"pad","points":[[1,2],[3,4]]})").ok);
    // Each point is given its index as the third value, 0 and 1 here, so the order of `points` in
    // the step decides which finger is which. Without a `phase` the step stands for touches that
    // have begun.
    EXPECT_EQ(events_to(pad), (std::vector<NodeEvent>{NodeEvent(
                                  event::Touches{{{1, 2, 0, 1.0, 0, 0}, {3, 4, 1, 1.0, 0, 0}}})}));
    // The trailing space is deliberate: names are compared exactly and are not trimmed.
    expect_failure(run(R"({"op":"touches","id":"pad","points":[],"phase":"began "})"),
                   R"(unknown touch phase "began " (began, moved, ended or cancelled))", false);

    posted_.clear();
    EXPECT_TRUE(run(R"({"op":"pointer","kind":"stylus"})").ok);
    ASSERT_EQ(posted_.size(), 1u);
    // The pointer step takes no id; it tells the application which kind of pointer is in use. The
    // event therefore goes to `kAppTarget`, and the stylus is sent as 2.
    EXPECT_EQ(posted_[0].target, vesk_core::kAppTarget);
    EXPECT_EQ(posted_[0].event, NodeEvent(event::PointerKindChanged{2}));
    expect_failure(run(R"({"op":"pointer","kind":"pen"})"), R"(unknown pointer kind "pen" (touch, mouse or stylus))",
                   false);

    // A misspelt edge cannot be mended by waiting, so it is not retryable. The scroll refusals
    // that follow are, since a missing element, scroll container or position may still come about
    // as the page builds.
    expect_failure(run(R"({"op":"scroll_to","id":"pad","edge":"Bottom"})"),
                   R"(scroll_to: unknown edge "Bottom" (top|bottom|leading|trailing))", false);
    expect_failure(run(R"({"op":"scroll_to","id":"pad","edge":"bottom","x":10})"),
                   R"(scroll_to: "pad" does not support this scroll target)", true);
    expect_failure(run(R"({"op":"scroll_to","id":"pad"})"), R"(scroll_to: "pad" has no enclosing scroll)", true);
    expect_failure(run(R"({"op":"scroll_to","id":"nowhere","y":200})"), R"(no element "nowhere")", true);
}

TEST_F(ArmsTest, CatalogueAndMountedIds) {
    const Response first = run(R"({"op":"id_catalog"})");
    ASSERT_TRUE(first.ok);
    // Asking twice has to give the same answer, so the catalogue must not depend on iteration
    // order or on earlier queries.
    EXPECT_EQ(first.data, run(R"({"op":"id_catalog"})").data);
    EXPECT_EQ(first.data->at("schema_version"), 1);
    bool found = false;
    // Searches for the family instead of expecting a single entry or a fixed position, because
    // other declarations linked into the test program may be listed too.
    for (const auto& entry : first.data->at("declarations")) {
        if (entry.at("family") == "arms_button") {
            found = true;
            EXPECT_EQ(entry.at("package"), "vesk-script-tests");
            EXPECT_EQ(entry.at("keyed"), false);
        }
    }
    EXPECT_TRUE(found);

    // With nothing mounted the answer is an empty array, not null, so a caller can loop over it
    // without a special case.
    EXPECT_EQ(run(R"({"op":"id_mounted"})").data, nlohmann::json::array());
    element("b");
    element("a");
    // Added as b, then a, but answered as a, b: the ids come sorted, independent of the order in
    // which the nodes were created.
    EXPECT_EQ(run(R"({"op":"id_mounted"})").data, (nlohmann::json{"a", "b"}));
}

// id_mounted answers what is on screen now, each id as a later step must
// name it: a removed page's ids go with its nodes, and a keyed row is
// listed by its full id rather than the name it was declared under.
TEST_F(ArmsTest, MountedIdsAreTheIdsThatNameANodeNow) {
    const NodeId page = element("page");
    element("trip_row:2");
    element("trip_row:10");
    const Response mounted = run(R"({"op":"id_mounted"})");
    // The order is that of text, not of numbers, so `trip_row:10` comes before `trip_row:2`.
    EXPECT_EQ(mounted.data, (nlohmann::json{"page", "trip_row:10", "trip_row:2"}));
    for (const auto& id : mounted.data.value_or(nlohmann::json::array())) {
        EXPECT_TRUE(vesk_core::tree_find_by_element_id(id.get<std::string>())) << id;
    }

    // The rows were added beside the page, not under it, so removing the page takes away its id
    // alone and the two rows remain listed.
    vesk_core::tree_remove_node(page);
    EXPECT_EQ(run(R"({"op":"id_mounted"})").data, (nlohmann::json{"trip_row:10", "trip_row:2"}));
}

TEST_F(ArmsTest, ValueStepsPostTheEditEvents) {
    const NodeId control = element("control");
    EXPECT_TRUE(run(R"({"op":"submit","id":"control"})").ok);
    EXPECT_TRUE(run(R"({"op":"set_value","id":"control","value":0.5})").ok);
    // Both toggles post `Toggled{true}`. The first step only posts its event and does not change
    // the checked state the second one reads, so turning over the still unchecked record gives
    // true again.
    EXPECT_TRUE(run(R"({"op":"toggle","id":"control","value":true})").ok);
    EXPECT_TRUE(run(R"({"op":"toggle","id":"control"})").ok);  // unchecked record: turns it on
    EXPECT_TRUE(run(R"({"op":"activate","id":"control","index":2})").ok);
    EXPECT_TRUE(run(R"({"op":"select","id":"control","index":3})").ok);  // not a picker: any index
    EXPECT_TRUE(run(R"({"op":"input","id":"control"})").ok);
    // input goes through the core's text entry, which also reports the
    // text it set as synthesized (kind 43) before the change itself.
    const std::vector<NodeEvent> value_events = events_to(control);
    std::vector<int> kinds;
    for (const NodeEvent& e : value_events) kinds.push_back(e.kind());
    // By step: submit is 2, set_value is 4 then 5, the two toggles are 3 and 3, activate is 7,
    // select is 6, and input is 43 then 1. A set_value thus reports a changing value before the
    // committed one, as a slider being released would.
    EXPECT_EQ(kinds, (std::vector<int>{2, 4, 5, 3, 3, 7, 6, 43, 1}));
    const std::vector<NodeEvent> expected{
        NodeEvent(event::Submitted{}),       NodeEvent(event::ValueChanging{0.5}), NodeEvent(event::ValueCommitted{0.5}),
        NodeEvent(event::Toggled{true}),     NodeEvent(event::Toggled{true}),      NodeEvent(event::RowActivated{2}),
        NodeEvent(event::Selected{3}),
    };
    // Guards the `std::equal` call, which reads as many recorded events as `expected` has entries.
    // Those are the first seven; of the two from `input`, the synthesized one is checked by kind
    // only and the change by value.
    ASSERT_EQ(value_events.size(), 9u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), value_events.begin()));
    // An `input` step without `text` enters the empty string, so it can be used to clear a field.
    EXPECT_EQ(value_events.back(), NodeEvent(event::TextChanged{""}));

    posted_.clear();
    expect_failure(run(R"({"op":"set_value","id":"absent","value":1})"), R"(no element "absent")", true);
    EXPECT_TRUE(posted_.empty());
    // `if_present` turns an absent element into a success that does nothing. The next line runs
    // the same step without it to show that the refusal is otherwise kept.
    EXPECT_TRUE(run(R"({"op":"select","id":"absent","index":0,"if_present":true})").ok);
    expect_failure(run(R"({"op":"select","id":"absent","index":0})"), R"(no element "absent")", true);
}

// A person cannot type into a disabled field, nor into one inside a
// disabled group: the input step is refused as a tap there is, and
// neither the field's text nor the application's value changes.
TEST_F(ArmsTest, InputRefusesADisabledFieldAndLeavesItsText) {
    const NodeId off = element("off", 100, 40, "vesk.text_field");
    const auto [group, inner] = grouped("vesk.text_field");
    tree_->set_enabled(off, false);
    tree_->set_enabled(group, false);
    // 1 << 20 is 1048576, far above the few characters entered here, so the texts read back below
    // are not affected by the limit.
    mock_->set_held_text_limit(1u << 20);
    posted_.clear();
    struct Case {
        const char* step;
        const char* error;
    };
    for (const Case& c : {
             Case{R"({"op":"input","id":"off","text":"Köln"})", R"("off" is disabled)"},
             Case{R"({"op":"input","id":"inner","text":"مرحبا"})", R"("inner" is disabled)"},
             Case{R"({"op":"input","id":"inner"})", R"("inner" is disabled)"},
         }) {
        SCOPED_TRACE(c.step);
        expect_failure(run(c.step), c.error, true);
    }
    EXPECT_TRUE(posted_.empty());
    // The mock's widget is read directly, as the missing event is not proof enough: a step could
    // set the field's text and be refused only afterwards.
    EXPECT_EQ(mock_->widget(tree_->native_view(off))->text, "");
    EXPECT_EQ(mock_->widget(tree_->native_view(inner))->text, "");

    tree_->set_enabled(group, true);
    EXPECT_TRUE(run(R"({"op":"input","id":"inner","text":"東京"})").ok);
    // The step's text arrives unchanged as UTF-8, and a real text field posts the change alone,
    // without the synthesized event that the plain box in the value test also gets.
    EXPECT_EQ(events_to(inner), (std::vector<NodeEvent>{NodeEvent(event::TextChanged{"東京"})}));
    EXPECT_EQ(mock_->widget(tree_->native_view(inner))->text, "東京");
}

// Nor can a person flip, slide, pick, submit or activate a disabled
// control: each value step is refused before it posts anything, for a
// control disabled by its own flag and for one in a disabled group.
TEST_F(ArmsTest, ValueStepsRefuseADisabledControl) {
    // Disabled through the toggle's own update, while `inner` is disabled through its group. The
    // loops below run the six steps against both, twelve refusals in all.
    const NodeId own = element("own", 100, 40, "vesk.toggle");
    vesk_core::tree_update_node(own, std::any(vesk_core::ToggleUpdate{vesk_core::ToggleUpdate::Enabled{false}}),
                                false);
    const auto [group, inner] = grouped("vesk.box");
    tree_->set_enabled(group, false);
    posted_.clear();
    for (const char* id : {"own", "inner"}) {
        for (const std::string& step : {
                 fmt::format(R"({{"op":"toggle","id":"{}","value":true}})", id),
                 fmt::format(R"({{"op":"toggle","id":"{}"}})", id),
                 fmt::format(R"({{"op":"set_value","id":"{}","value":0.5}})", id),
                 fmt::format(R"({{"op":"select","id":"{}","index":1}})", id),
                 fmt::format(R"({{"op":"submit","id":"{}"}})", id),
                 fmt::format(R"({{"op":"activate","id":"{}","index":0}})", id),
             }) {
            SCOPED_TRACE(step);
            expect_failure(run(step.c_str()), fmt::format(R"("{}" is disabled)", id), true);
        }
    }
    // Checked once after both loops. It matters most for `set_value`, which posts two events: a
    // refusal that came between them would leave a changing value with no commit.
    EXPECT_TRUE(posted_.empty());

    // Enabled again, each takes the steps as before.
    vesk_core::tree_update_node(own, std::any(vesk_core::ToggleUpdate{vesk_core::ToggleUpdate::Enabled{true}}),
                                false);
    tree_->set_enabled(group, true);
    EXPECT_TRUE(run(R"({"op":"toggle","id":"own","value":true})").ok);
    EXPECT_TRUE(run(R"({"op":"set_value","id":"inner","value":0.5})").ok);
    EXPECT_EQ(events_to(own), std::vector<NodeEvent>{NodeEvent(event::Toggled{true})});
    EXPECT_EQ(events_to(inner), (std::vector<NodeEvent>{NodeEvent(event::ValueChanging{0.5}),
                                                        NodeEvent(event::ValueCommitted{0.5})}));
}

TEST_F(ArmsTest, ActivateRefusesARowTheListDoesNotHave) {
    // Items are the list's model rows, as the step counts them; a row past
    // the end was ignored by the list while the step answered success.
    auto rows = std::make_shared<std::uint64_t>(3);
    const NodeId list = counted_list("list", rows);
    struct Case {
        // The count to put in the list before the step, so that one list serves every case.
        std::uint64_t rows;
        std::uint64_t index;
        const char* error;  // none: the activation is posted
    };
    // The boundary is at index 2 and index 3 for three rows: rows count from 0, so 3 is the first
    // one refused. 18446744073709551615 is the largest 64-bit value; it has to be printed and
    // compared in full, and would slip through if the index were narrowed or had one added to it.
    // An empty list refuses even row 0.
    const Case cases[] = {
        {3, 0, nullptr},
        {3, 2, nullptr},
        {3, 3, R"(activate "list": row 3 is out of range for 3 rows)"},
        {3, 18446744073709551615u, R"(activate "list": row 18446744073709551615 is out of range for 3 rows)"},
        {0, 0, R"(activate "list": row 0 is out of range for 0 rows)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} rows, index {}", c.rows, c.index));
        *rows = c.rows;
        posted_.clear();
        const Response r = run(fmt::format(R"({{"op":"activate","id":"list","index":{}}})", c.index).c_str());
        if (c.error == nullptr) {
            EXPECT_TRUE(r.ok) << r.error.value_or("");
            // The payload is the index from the step, unchanged, and not the list's item key,
            // which is one higher.
            EXPECT_EQ(events_to(list), std::vector<NodeEvent>{NodeEvent(event::RowActivated{c.index})});
        } else {
            // Retried: the rows may still be loading.
            expect_failure(r, c.error, true);
            EXPECT_TRUE(posted_.empty());
        }
    }
    expect_failure(run(R"({"op":"activate","id":"absent","index":0})"), R"(no element "absent")", true);
}

TEST_F(ArmsTest, SelectRefusesARowTheListDoesNotHave) {
    // A row past the end read as no row, so the step cleared the selection
    // and answered success; a negative index still asks for none.
    auto rows = std::make_shared<std::uint64_t>(3);
    const NodeId list = counted_list("list", rows);
    struct Case {
        std::uint64_t rows;
        // Signed here, unlike in the activate test, because a negative index is a valid request to
        // select nothing.
        std::int64_t index;
        const char* error;  // none: the selection is posted
    };
    // -1 is accepted even when the list is empty, while 0 is refused there. The range check must
    // therefore test for a negative index before it compares with the row count.
    const Case cases[] = {
        {3, 0, nullptr},
        {3, 2, nullptr},
        {3, -1, nullptr},
        {0, -1, nullptr},
        {3, 3, R"(select "list": row 3 is out of range for 3 rows)"},
        {0, 0, R"(select "list": row 0 is out of range for 0 rows)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} rows, index {}", c.rows, c.index));
        *rows = c.rows;
        posted_.clear();
        const Response r = run(fmt::format(R"({{"op":"select","id":"list","index":{}}})", c.index).c_str());
        if (c.error == nullptr) {
            EXPECT_TRUE(r.ok) << r.error.value_or("");
            // The request for no row travels as the same bits in an unsigned field: -1 becomes
            // 18446744073709551615 in the event, so a handler has to treat that value as "none".
            EXPECT_EQ(events_to(list),
                      std::vector<NodeEvent>{NodeEvent(event::Selected{static_cast<std::uint64_t>(c.index)})});
        } else {
            expect_failure(r, c.error, true);
            EXPECT_TRUE(posted_.empty());
        }
    }
}

TEST_F(ArmsTest, RowStepsWrapTheTreeOperationsErrors) {
    element("plain");
    // `plain` is an ordinary box. Each of the four steps puts its own name and the id in front of
    // the reason, and none is retryable, since a node of the wrong kind will not turn into a list
    // or tree.
    expect_failure(run(R"({"op":"reorder","id":"plain","from":0,"to":1})"),
                   R"(reorder "plain" 0->1: no list at this node)", false);
    // The edge is checked before the node: `plain` has no list either, but the message is about
    // the unknown edge "top".
    expect_failure(run(R"({"op":"swipe_row","id":"plain","row":0,"edge":"top","action":0})"),
                   R"(swipe_row "plain": edge "top" (leading|trailing))", false);
    expect_failure(run(R"({"op":"expand","id":"plain","row":"x"})"), R"(expand "plain": no tree at this node)",
                   false);
    expect_failure(run(R"({"op":"tree_move","id":"plain","row":"x"})"),
                   R"(tree_move "plain": no tree at this node)", false);
}

TEST_F(ArmsTest, TreeStepsFindRowsByText) {
    const NodeId tree = element("tree", 200, 200, "vesk.tree");
    // Records the arguments of the move callback. `index` means something only when `has_index` is
    // 1, so the test checks the flag for a move without an index and both values for the other.
    struct Move {
        vesk_core::TreeKey key;
        bool has_parent;
        std::uint64_t index;
        std::uint64_t has_index;
    };
    std::vector<Move> moves;
    vesk_core::TreeListConfig config;
    // The tree reports no children at all, so the steps cannot be finding their rows by walking
    // it. They depend on `key_from_text` alone, which knows "docs" as 7 and "home" as 9.
    config.child_count = [](std::optional<vesk_core::TreeKey>) { return std::uint64_t{0}; };
    config.child_at = [](std::optional<vesk_core::TreeKey>, std::uint64_t) {
        return std::optional<vesk_core::TreeKey>();
    };
    config.key_from_text = [](std::string_view text) -> std::optional<vesk_core::TreeKey> {
        if (text == "docs") return 7;
        if (text == "home") return 9;
        return std::nullopt;
    };
    // Returning false lets the move go ahead, as the two successful moves below show; the result
    // says whether a move is held back, not whether it is allowed.
    config.move_guard = [](auto...) { return false; };
    config.move = [&](vesk_core::TreeKey key, bool has_parent, vesk_core::TreeKey, std::uint64_t index,
                      std::uint64_t has_index) {
        moves.push_back({key, has_parent, index, has_index});
        return true;
    };
    vesk_core::tree_register_tree(tree, std::move(config));
    posted_.clear();

    EXPECT_TRUE(run(R"({"op":"expand","id":"tree","row":"docs","expanded":false})").ok);
    EXPECT_EQ(events_to(tree), (std::vector<NodeEvent>{NodeEvent(event::TreeRowExpanded{7, false})}));
    // An unknown row is retryable, unlike a node without a tree, because the data may still be
    // loading.
    expect_failure(run(R"({"op":"expand","id":"tree","row":"later"})"), R"(expand "tree": no row "later")", true);
    expect_failure(run(R"({"op":"tree_move","id":"tree","row":"docs","parent":"nope"})"),
                   R"(tree_move "tree": no parent row "nope")", true);
    // A parent that cannot be found has to stop the step before the callback runs. Moving the row
    // to the root instead would be a silent change to the application's data.
    EXPECT_TRUE(moves.empty());
    EXPECT_TRUE(run(R"({"op":"tree_move","id":"tree","row":"docs"})").ok);
    EXPECT_TRUE(run(R"({"op":"tree_move","id":"tree","row":"docs","parent":"home","index":1})").ok);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_FALSE(moves[0].has_parent);
    // Without `index` the flag is 0, which leaves the position to the application. It must not be
    // confused with an explicit index 0, which asks for the first place.
    EXPECT_EQ(moves[0].has_index, 0u);
    EXPECT_TRUE(moves[1].has_parent);
    EXPECT_EQ(moves[1].index, 1u);
    EXPECT_EQ(moves[1].has_index, 1u);
}

TEST_F(ArmsTest, UndoAndRedoNeedAnInstalledHandler) {
    // Not retryable: without a handler there is nothing that waiting for the interface would bring
    // about.
    expect_failure(run(R"({"op":"undo"})"), "no undo stack installed", false);
    std::vector<std::uint8_t> commands;
    vesk_core::set_history_command_handler([&](std::uint8_t c) { commands.push_back(c); });
    EXPECT_TRUE(run(R"({"op":"undo"})").ok);
    EXPECT_TRUE(run(R"({"op":"redo"})").ok);
    // The two steps share one handler and are told apart by the code it receives, 0 for undo and 1
    // for redo.
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{0, 1}));
}

// Two "Open" items in different submenus, a role item with no label, an
// item named by id only, a disabled one and one without an action.
std::vector<MenuItem> menu_fixture(std::uint64_t open_a, std::uint64_t open_b, std::uint64_t copy,
                                   std::uint64_t by_id) {
    // The defaults describe an ordinary enabled item, so each entry below names only what makes it
    // special. The id and role stay empty unless given, which lets the tests check that a label is
    // not taken for an id.
    auto item = [](std::string label, std::uint64_t action, std::optional<std::string> id = std::nullopt,
                   std::optional<vesk_core::MenuRole> role = std::nullopt, bool enabled = true) {
        MenuItem::Item entry;
        entry.label = std::move(label);
        entry.action = action;
        entry.id = std::move(id);
        entry.role = role;
        entry.enabled = enabled;
        return MenuItem{std::move(entry)};
    };
    auto submenu = [](std::string title, std::vector<MenuItem> entries) {
        return MenuItem{MenuItem::Submenu{std::move(title), std::move(entries), std::nullopt}};
    };
    // Each entry serves one case: two equal labels under different paths, a copy item that can be
    // found only by role, a disabled item, one whose action 0 means it has none, and one whose id
    // equals its label. Action 99 belongs to no registered command; its item is refused for being
    // disabled.
    return {
        submenu("File", {item("Open", open_a), submenu("Recent", {item("Open", open_b)})}),
        submenu("Edit", {item("", copy, std::nullopt, vesk_core::MenuRole::Copy),
                         item("Later", 99, std::nullopt, std::nullopt, false), item("Native", 0),
                         item("save", by_id, std::string("save"))}),
    };
}

TEST_F(ArmsTest, MenuStepFindsItemsByIdLabelKeyAndPath) {
    // The actions write their names here, so the test can tell which of the two equally labelled
    // items ran, not merely that one did.
    std::vector<std::string> ran;
    const auto open_a = vesk_core::register_menu_action([&] { ran.push_back("open a"); });
    const auto open_b = vesk_core::register_menu_action([&] { ran.push_back("open b"); });
    const auto copy = vesk_core::register_menu_action([&] { ran.push_back("copy"); });
    const auto by_id = vesk_core::register_menu_action([&] { ran.push_back("by id"); });
    *vesk_core::core_state().menus.app_menu.borrow_mut() = menu_fixture(open_a, open_b, copy, by_id);

    // A path only narrows a search; by itself it does not choose an item, so the step is refused
    // as incomplete.
    expect_failure(run(R"({"op":"menu","path":["File"]})"), "menu: needs `id:`, `item:` or `key:`", false);
    expect_failure(run(R"({"op":"menu","item":"Open"})"),
                   "menu: \"Open\" is ambiguous \u2014 disambiguate with path: [\"File\", \"File \u25b8 Recent\"]",
                   false);
    // The path is matched against the end of the item's parent chain. `["Recent"]` and
    // `["File","Recent"]` therefore both pick the nested item, and the expected log holds "open b"
    // twice.
    EXPECT_TRUE(run(R"({"op":"menu","item":"Open","path":["Recent"]})").ok);
    EXPECT_TRUE(run(R"({"op":"menu","item":"Open","path":["File","Recent"]})").ok);
    // The copy item has no label, so this succeeds only if the key is matched through the item's
    // role.
    EXPECT_TRUE(run(R"({"op":"menu","key":"vesk_copy"})").ok);
    EXPECT_TRUE(run(R"({"op":"menu","id":"save"})").ok);
    // An id never matches a label, even an equal one.
    expect_failure(run(R"({"op":"menu","id":"Open"})"), R"(menu: no item id "Open")", true);
    // A disabled item may be enabled later, so this is retryable. The item without an action,
    // checked next, will not gain one by waiting and is not.
    expect_failure(run(R"({"op":"menu","item":"Later"})"), R"(menu: "Later" is disabled)", true);
    expect_failure(run(R"({"op":"menu","item":"Native"})"),
                   "menu: \"Native\" runs a native selector (no vesk action) \u2014 not invokable from veskscript",
                   false);
    EXPECT_EQ(ran, (std::vector<std::string>{"open b", "open b", "copy", "by id"}));

    // The about key falls back to the core's registered action.
    expect_failure(run(R"({"op":"menu","key":"vesk_about"})"), R"(menu: no item "About")", true);
    // Until this call the about key found nothing, as the refusal just before shows. Registering
    // the standard action gives the step something to run, although the menu still has no such
    // item.
    vesk_core::set_standard_action_id(vesk_core::StandardAction::About,
                                      vesk_core::register_menu_action([&] { ran.push_back("about"); }));
    EXPECT_TRUE(run(R"({"op":"menu","key":"vesk_about"})").ok);
    EXPECT_EQ(ran.back(), "about");
}

TEST_F(ArmsTest, ContextMenuStepUsesTheElementsOwnMenu) {
    std::vector<std::string> ran;
    const auto open_a = vesk_core::register_menu_action([&] { ran.push_back("open a"); });
    const auto open_b = vesk_core::register_menu_action([&] { ran.push_back("open b"); });
    const NodeId row = element("row");
    element("bare");
    // The menu is built when it is asked for, so the action ids are captured by value. Copy and
    // the item with an id are given action 0, as no case here runs them.
    vesk_core::tree_context_menu_fn(row, [=](vesk_core::Point) { return menu_fixture(open_a, open_b, 0, 0); });

    // Retryable, because an application may attach the menu after the element appears.
    expect_failure(run(R"({"op":"context_menu","id":"bare","item":"Open"})"),
                   R"(context_menu "bare": the element has no menu)", true);
    expect_failure(run(R"({"op":"context_menu","id":"row"})"), "context_menu: needs `item_id:`, `item:` or `key:`",
                   false);
    // Unlike the menu bar's message, this one does not list the candidate paths; it only asks for
    // one.
    expect_failure(run(R"({"op":"context_menu","id":"row","item":"Open"})"),
                   R"(context_menu "row": "Open" is ambiguous; add a path)", false);
    expect_failure(run(R"({"op":"context_menu","id":"row","item_id":"Open"})"),
                   R"(context_menu "row": no item id "Open")", true);
    // Unlike the menu bar, a key that names nothing has no fallback.
    expect_failure(run(R"({"op":"context_menu","id":"row","key":"vesk_about"})"),
                   R"(context_menu "row": no item "About")", true);
    EXPECT_TRUE(run(R"({"op":"context_menu","id":"row","item":"Open","path":["File"]})").ok);
    // `if_present` covers an element that is missing. The log below holds a single entry, so this
    // successful step ran no command.
    EXPECT_TRUE(run(R"({"op":"context_menu","id":"gone","item":"Open","if_present":true})").ok);
    EXPECT_EQ(ran, std::vector<std::string>{"open a"});
}

// A disabled control, or one in a disabled group, opens no menu for a
// person: its step is refused and runs none of the menu's commands.
TEST_F(ArmsTest, ContextMenuStepRefusesADisabledElement) {
    std::vector<std::string> ran;
    const auto open_a = vesk_core::register_menu_action([&] { ran.push_back("open a"); });
    const auto open_b = vesk_core::register_menu_action([&] { ran.push_back("open b"); });
    const NodeId own = element("own", 100, 40, "vesk.button");
    const auto [group, inner] = grouped("vesk.box");
    // Both nodes get a working menu, so the refusals below can only come from the disabled state
    // and not from a missing menu.
    for (NodeId node : {own, inner})
        vesk_core::tree_context_menu_fn(node, [=](vesk_core::Point) { return menu_fixture(open_a, open_b, 0, 0); });
    vesk_core::tree_update_node(own, std::any(vesk_core::ButtonUpdate{vesk_core::ButtonUpdate::Enabled{false}}), false);
    tree_->set_enabled(group, false);

    expect_failure(run(R"({"op":"context_menu","id":"own","item":"Open","path":["File"]})"), R"("own" is disabled)",
                   true);
    // `if_present` does not help here either: the element is present, only disabled. The same item
    // runs once the group is enabled again below.
    expect_failure(run(R"({"op":"context_menu","id":"inner","item":"Open","path":["File"],"if_present":true})"),
                   R"("inner" is disabled)", true);
    EXPECT_TRUE(ran.empty());

    tree_->set_enabled(group, true);
    EXPECT_TRUE(run(R"({"op":"context_menu","id":"inner","item":"Open","path":["File"]})").ok);
    EXPECT_EQ(ran, std::vector<std::string>{"open a"});
}

TEST_F(ArmsTest, ToolbarStepChecksTheItemsKindInOrder) {
    std::vector<vesk_core::ToolbarEvent> delivered;
    // One action is shared by the items, so `delivered` collects their events in order. The
    // event's payload, not the action, tells what the user did.
    const auto action = vesk_core::register_toolbar_action([&](const vesk_core::ToolbarEvent& e) {
        delivered.push_back(e);
    });
    auto item = [&](std::string id, vesk_core::ToolbarItemKind kind, bool enabled = true,
                    std::uint64_t command = 0) {
        vesk_core::ToolbarItem out;
        out.id = std::move(id);
        out.kind = std::move(kind);
        out.enabled = enabled;
        // A command of 0 means "use the shared action", so this helper cannot produce an item
        // without one. That is why `without_command` has its action set to 0 by hand afterwards.
        out.action = command == 0 ? action : command;
        return out;
    };
    using Kind = vesk_core::ToolbarItemKind;
    vesk_core::ToolbarItem without_command = item("none", Kind{Kind::Button{}});
    without_command.action = 0;
    // Each item is of a kind that needs a different argument: a toggle needs `on`, the segmented
    // one an `index`, a search field a text when submitting. The disabled button and the one
    // without a command are refused before any argument matters.
    vesk_core::add_toolbar_items(vesk_core::ToolbarSlot{tree_->main_root()},
                                 {item("dark", Kind{Kind::Toggle{}}), item("off", Kind{Kind::Button{}}, false),
                                  without_command,
                                  item("view", Kind{Kind::Segmented{{{"a", {}}, {"b", {}}, {"c", {}}}, 0}}),
                                  item("find", Kind{Kind::Search{}})});
    vesk_core::request_toolbar_rebuild();

    // Not retryable, whereas a disabled menu item or element is. Callers that poll on the flag
    // will stop at once here.
    expect_failure(run(R"({"op":"toolbar","item":"off"})"), R"(toolbar: "off" is disabled)", false);
    expect_failure(run(R"({"op":"toolbar","item":"none"})"), R"(toolbar: "none" has no command)", false);
    expect_failure(run(R"({"op":"toolbar","item":"dark"})"),
                   "toolbar: \"dark\" is a toggle \u2014 say `on: true` or `on: false`", false);
    expect_failure(run(R"({"op":"toolbar","item":"view"})"),
                   "toolbar: \"view\" is segmented \u2014 say `index: <n>`", false);
    // Segments count from 0, so 2 is the last of three and 3 is the first refused. The message
    // gives the number of segments and the index asked for.
    expect_failure(run(R"({"op":"toolbar","item":"view","index":3})"),
                   R"(toolbar: "view" has 3 segments, asked for 3)", false);
    expect_failure(run(R"({"op":"toolbar","item":"find","submit":true})"),
                   "toolbar: submitting \"find\" needs `text:` (or `key:`)", false);
    expect_failure(run(R"({"op":"toolbar","item":"missing"})"), R"(toolbar: no item "missing")", true);
    // `vesk::search` is the name for the search field that belongs to the navigation. None is
    // registered here, and the toolbar's own item `find` must not be taken for it.
    expect_failure(run(R"({"op":"toolbar","item":"vesk::search","text":"x"})"), R"(toolbar: no item "vesk::search")",
                   true);
    EXPECT_TRUE(delivered.empty());

    EXPECT_TRUE(run(R"({"op":"toolbar","item":"dark","on":false})").ok);
    EXPECT_TRUE(run(R"({"op":"toolbar","item":"view","index":2})").ok);
    EXPECT_TRUE(run(R"({"op":"toolbar","item":"find","text":"rome","submit":true})").ok);
    using E = vesk_core::ToolbarEvent;
    // The last step gives both a text and `submit`, and yields two events in that order, so the
    // application has the text before it is told to search for it.
    EXPECT_EQ(delivered, (std::vector<E>{E{E::Toggle{false}}, E{E::Select{2}}, E{E::Text{"rome"}},
                                         E{E::Submit{"rome"}}}));
}

TEST_F(ArmsTest, ToolbarSearchRidesAnInContentField) {
    const NodeId field = element("search_field");
    // Registering the node makes `vesk::search` resolve to a field in the content, with no toolbar
    // item present. The step then posts events to the node instead of calling a toolbar action.
    vesk_core::register_search_field(field);
    expect_failure(run(R"({"op":"toolbar","item":"vesk::search"})"),
                   "toolbar: vesk::search rides the navigation surface here, which takes text (or key) only", false);
    EXPECT_TRUE(run(R"({"op":"toolbar","item":"vesk::search","text":"lis","submit":true})").ok);
    EXPECT_EQ(events_to(field), (std::vector<NodeEvent>{NodeEvent(event::SearchChanged{"lis"}),
                                                        NodeEvent(event::SearchSubmitted{"lis"})}));
    // The field shows the text the results are for, as if typed there: the
    // navigation takes the change for the field's own and tells it nothing.
    std::vector<std::string> shown;
    // The mock keeps the updates as `std::any`. The pointer form of `any_cast` gives null for
    // other types, so updates that are not for a search field, or not of its text, are passed
    // over.
    for (const std::any& u : mock_->updates_of(tree_->native_view(field))) {
        if (const auto* update = std::any_cast<vesk_core::SearchFieldUpdate>(&u))
            if (const auto* text = std::get_if<vesk_core::SearchFieldUpdate::Text>(&update->value))
                shown.push_back(text->text);
    }
    // Exactly one text update: entering the text sets the field once, and the submit that follows
    // does not set it again.
    EXPECT_EQ(shown, std::vector<std::string>{"lis"});
    vesk_core::unregister_search_field(field);
    // With the field unregistered the name resolves to nothing again, and the refusal is
    // retryable, as a page with a search field may still open.
    expect_failure(run(R"({"op":"toolbar","item":"vesk::search","text":"x"})"), R"(toolbar: no item "vesk::search")",
                   true);
}

// A test evaluator under the web-view capability: it keeps the completion
// so the test decides when, and with what, the engine answers.
class WebEvalTest : public ArmsTest {
protected:
    void SetUp() override {
        // The base part has to run first: it creates the tree that `element` adds the view to.
        ArmsTest::SetUp();
        view_ = element("web", 100, 100, "vesk.test_webview");
        // The evaluator is registered for the node's kind, not for the node. That is why an
        // element of another kind, such as the `plain` box below, is refused as not being a web
        // view.
        vesk_core::register_piece_op("vesk.test_webview", std::string(vesk_core::kWebViewEval),
                                     [this](NodeId, std::vector<std::any> args, vesk_core::PieceOpDone done) {
                                         ++calls_;
                                         if (immediate_) {
                                             // Completes inside the call, before the step that
                                             // started it has returned. The other branch leaves
                                             // the completion for the test to call later.
                                             done(*immediate_);
                                         } else {
                                             pending_ = std::move(done);
                                         }
                                         (void)args;
                                     });
    }
    // `calls_` counts evaluations started, which is how the tests tell a poll from a restart.
    // `pending_` holds the completion of the latest one only, so a new evaluation replaces it.
    NodeId view_;
    int calls_ = 0;
    std::optional<vesk_core::WebEvalOutcome> immediate_;
    vesk_core::PieceOpDone pending_;
};

TEST_F(WebEvalTest, AwaitsThenChecksTheResult) {
    const char* step = R"({"op":"web_eval","id":"web","script":"title","text":"ok"})";
    const std::string awaiting = R"(web_eval "web": awaiting the engine)";
    expect_failure(run(step), awaiting, true);
    // A second poll of the same step joins the evaluation already under way instead of starting
    // another; `calls_` is still 1 after the result has been read.
    expect_failure(run(step), awaiting, true);
    pending_(vesk_core::WebEvalOutcome{true, R"("ok")"});  // one JSON string reads as its content
    EXPECT_TRUE(run(step).ok);
    EXPECT_EQ(calls_, 1);

    // The earlier answer was used up when it was read, so the same step evaluates afresh and has
    // to wait again. A result kept for reuse would hide changes in the page.
    expect_failure(run(step), awaiting, true);
    pending_(vesk_core::WebEvalOutcome{true, "42"});
    expect_failure(run(step), R"(web_eval "web": result "42", expected "ok")", true);
    expect_failure(run(R"({"op":"web_eval","id":"web","script":"s","contains":"x"})"), awaiting, true);
    // With the first field false the text is the engine's error, and the step reports it as it is
    // instead of searching it for `contains`.
    pending_(vesk_core::WebEvalOutcome{false, "ReferenceError"});
    expect_failure(run(R"({"op":"web_eval","id":"web","script":"s","contains":"x"})"),
                   R"(web_eval "web": ReferenceError)", true);
}

TEST_F(WebEvalTest, RestartsAfterTwentySixPendingPolls) {
    const char* step = R"({"op":"web_eval","id":"web","script":"slow"})";
    // The first call starts the evaluation and the loop polls it 26 times without a second start.
    // The next poll gives up on the silent engine and starts again, so `calls_` becomes 2 on the
    // 28th run.
    run(step);
    for (int i = 0; i < 26; ++i) run(step);
    EXPECT_EQ(calls_, 1);
    run(step);
    EXPECT_EQ(calls_, 2);
}

TEST_F(WebEvalTest, ACompletionInsideTheCallStillAnswersAwaitingFirst) {
    immediate_ = vesk_core::WebEvalOutcome{true, "done"};
    const char* step = R"({"op":"web_eval","id":"web","script":"now","contains":"on"})";
    // Even with the result already in hand the first run answers "awaiting". The step behaves the
    // same whether the engine is fast or slow, and the second run checks the result: "done"
    // contains "on".
    expect_failure(run(step), R"(web_eval "web": awaiting the engine)", true);
    const Response second = run(step);
    EXPECT_TRUE(second.ok);
    // A web_eval with `contains` is an assertion; the id is not declared.
    EXPECT_TRUE(second.id_evidence.empty());
    expect_failure(run(R"({"op":"web_eval","id":"control_missing","script":"x"})"), R"(no element "control_missing")",
                   true);
    element("plain");
    expect_failure(run(R"({"op":"web_eval","id":"plain","script":"x"})"),
                   R"(web_eval "plain": not a web view (or no webview piece registered an evaluator))", false);
}

// --- The drop step ---------------------------------------------------------------

// A drop target whose callbacks write what they saw into one log.
class DropTest : public ArmsTest {
protected:
    // `accept_plain` takes "text/plain" and "text/uri-list" by format; the
    // drop answers `handled`.
    std::shared_ptr<vesk_core::DropTargetSpec> target(NodeId node, bool handled = true) {
        auto spec = std::make_shared<vesk_core::DropTargetSpec>();
        // The formats the target takes when it has no `accept` callback. An offer with neither of
        // them is refused before `on_drop` is asked.
        spec->accepted = {"text/uri-list", "text/plain"};
        // The event is stored before the answer is given, so `drops_` also counts drops the target
        // turns down. The refusal test uses that to tell a target that said no from one that was
        // not asked.
        spec->on_drop = [this, handled](const vesk_core::DropEvent& event) {
            drops_.push_back(event);
            log_.push_back("drop");
            return handled;
        };
        spec->on_enter = [this](const vesk_core::DropInfo& info) {
            entered_.push_back(info);
            log_.push_back("enter");
        };
        spec->on_leave = [this] { log_.push_back("leave"); };
        // The tree and the test share the spec. A test can therefore read its `hovering` mark
        // after a step, or set `accept` once the target is already enabled.
        tree_->enable_drop_target(node, spec);
        return spec;
    }

    // Flattens the payload to pairs of type and text, one for each representation. It loses the
    // grouping into items, so the test compares the number of items separately.
    static std::vector<std::pair<std::string, std::string>> items_of(const vesk_core::TransferPayload& payload) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const vesk_core::TransferItem& item : payload.items) {
            for (const vesk_core::TransferRepresentation& r : item.representations) {
                out.emplace_back(r.mime, std::string(r.data.text()));
            }
        }
        return out;
    }

    std::vector<vesk_core::DropEvent> drops_;
    std::vector<vesk_core::DropInfo> entered_;
    std::vector<std::string> log_;
};

TEST_F(DropTest, FilesBecomeOneUriListAndTextAPlainItem) {
    const NodeId zone = element("zone", 100, 40);
    target(zone);
    struct Case {
        const char* json;
        std::vector<std::pair<std::string, std::string>> items;
    };
    const std::vector<Case> cases = {
        {R"({"op":"drop","id":"zone","files":["/a b","/c"]})", {{"text/uri-list", "file:///a b\r\nfile:///c\r\n"}}},
        {R"({"op":"drop","id":"zone","files":["/c"],"text":"hello"})",
         {{"text/uri-list", "file:///c\r\n"}, {"text/plain", "hello"}}},
        {R"({"op":"drop","id":"zone","text":""})", {{"text/plain", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        drops_.clear();
        log_.clear();
        const Response answer = run(c.json);
        EXPECT_TRUE(answer.ok) << answer.error.value_or("");
        ASSERT_EQ(drops_.size(), 1u);
        EXPECT_EQ(items_of(drops_[0].payload), c.items);
        // Each of the step's items is a thing of its own.
        EXPECT_EQ(drops_[0].payload.items.size(), c.items.size());
        // The drop point is the centre of the 100 x 40 zone, and `local` is false, so the target
        // sees the drop as one from outside the application.
        EXPECT_EQ(drops_[0].x, 50);
        EXPECT_EQ(drops_[0].y, 20);
        EXPECT_FALSE(drops_[0].local);
        // Entered on the decision, left after the delivery.
        EXPECT_EQ(log_, (std::vector<std::string>{"enter", "drop", "leave"}));
    }
    // The offer lists the types in item order, with every action.
    ASSERT_FALSE(entered_.empty());
    // `entered_` is not cleared between the cases, so index 1 is the offer of the second one, the
    // case with both a file and a text.
    EXPECT_EQ(entered_[1].formats, (std::vector<std::string>{"text/uri-list", "text/plain"}));
    EXPECT_EQ(entered_[1].actions, (std::vector<vesk_core::DropAction>{vesk_core::DropAction::Copy,
                                                                       vesk_core::DropAction::Move,
                                                                       vesk_core::DropAction::Link}));
    EXPECT_TRUE(posted_.empty());  // a drop posts no event
}

TEST_F(DropTest, AnAncestorsTargetTakesTheDropAtTheElementsPoint) {
    // The element itself has no target, so the step has to walk up to the root for one. The 60 x
    // 30 frame gives the centre (30, 15), which differs from the root's, so the check below can
    // tell whose centre was used.
    element("inner", 60, 30);
    // The window root (400 x 300) is the target; the point is still the
    // addressed element's centre.
    auto spec = target(tree_->main_root());
    // Without items the payload is empty; this target takes anything.
    spec->accept = [](const vesk_core::DropInfo&) { return true; };
    EXPECT_TRUE(run(R"({"op":"drop","id":"inner"})").ok);
    ASSERT_EQ(drops_.size(), 1u);
    EXPECT_TRUE(drops_[0].payload.items.empty());
    EXPECT_EQ(drops_[0].x, 30);
    EXPECT_EQ(drops_[0].y, 15);
    EXPECT_TRUE(run(R"({"op":"drop","id":"inner","at":[5,6]})").ok);
    ASSERT_EQ(drops_.size(), 2u);
    EXPECT_EQ(drops_[1].x, 5);
    EXPECT_EQ(drops_[1].y, 6);
}

TEST_F(DropTest, EnterAndLeaveDriveTheHoveredMark) {
    const NodeId zone = element("zone");
    auto spec = target(zone);
    // `enter` alone leaves the drag hanging over the target, which is what makes the mark readable
    // between steps. A plain drop would enter, deliver and leave within one run.
    EXPECT_TRUE(run(R"({"op":"drop","id":"zone","text":"x","phase":"enter"})").ok);
    EXPECT_TRUE(*spec->hovering);
    EXPECT_TRUE(run(R"({"op":"drop","id":"zone","text":"x","phase":"enter"})").ok);
    EXPECT_TRUE(run(R"({"op":"drop","id":"zone","phase":"leave"})").ok);
    EXPECT_FALSE(*spec->hovering);
    // Leaving a target that is not hovered succeeds and does nothing; the log still holds a single
    // "leave".
    EXPECT_TRUE(run(R"({"op":"drop","id":"zone","phase":"leave"})").ok);
    // on_enter once for the first accepted motion, on_leave once.
    EXPECT_EQ(log_, (std::vector<std::string>{"enter", "leave"}));
    // An offer of no accepted type is refused, and clears the mark.
    EXPECT_TRUE(run(R"({"op":"drop","id":"zone","text":"x","phase":"enter"})").ok);
    // An offer without items has no format the target accepts. The answer is not retryable, and
    // although the target was hovered from the line before, the refusal must end that state.
    expect_failure(run(R"({"op":"drop","id":"zone","phase":"enter"})"), R"("zone" refuses this drag)", false);
    EXPECT_FALSE(*spec->hovering);
    EXPECT_TRUE(drops_.empty());
}

TEST_F(DropTest, RefusalsAndBadStepsAreReported) {
    element("bare");
    const NodeId zone = element("q\"b\\s");
    expect_failure(run(R"({"op":"drop","id":"nowhere","text":"x"})"), R"(no element "nowhere")", true);
    // Neither the element nor an ancestor has a target at this point, as the only one is enabled
    // on the next line and on another node. It is retryable, because a target may be attached
    // later.
    expect_failure(run(R"({"op":"drop","id":"bare","text":"x"})"), R"("bare" has no drop target)", true);
    target(zone, false);
    // The format decides before the target's own answer.
    expect_failure(run(R"({"op":"drop","id":"q\"b\\s"})"), R"("q\"b\\s" refused the drop)", false);
    EXPECT_TRUE(drops_.empty());
    // The message is the same as for the wrong format, but this time the target was asked and
    // answered false, which is why one drop is now recorded. Neither refusal is retryable.
    expect_failure(run(R"({"op":"drop","id":"q\"b\\s","text":"x"})"), R"("q\"b\\s" refused the drop)", false);
    EXPECT_EQ(drops_.size(), 1u);
    // Phase names are exact: a capital is refused, and so is the empty string, which is not
    // treated like a missing phase.
    for (const char* phase : {"Drop", "over", ""}) {
        SCOPED_TRACE(phase);
        const std::string json = std::string(R"({"op":"drop","id":"q\"b\\s","text":"x","phase":")") + phase + "\"}";
        expect_failure(run(json.c_str()),
                       std::string("unknown drop phase \"") + phase + "\" (enter, leave or drop)", false);
    }
    // Still the one drop from before the loop: an unknown phase is refused before the target is
    // asked.
    EXPECT_EQ(drops_.size(), 1u);
}

}  // namespace
}  // namespace vesk_script
