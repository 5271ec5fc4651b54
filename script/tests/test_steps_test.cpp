// Test steps as protocol steps: every kind against the step a client gets
// for the same object, the refusals of numbers that are not finite, the
// labels of failure texts and the colour text.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vesk/script/conformance/test_steps.h"

namespace vesk_script {
namespace {

namespace ts = vesk_core::test_step;
using vesk_core::Point;
using vesk_core::TestStep;
using vesk_script_protocol::Step;
namespace ops = vesk_script_protocol::ops;

// Converts test steps with `to_step` and compares them with the steps the protocol reader builds
// from a client's JSON. The table in `every_kind` pairs each step with its JSON and its label, and
// the first test walks it through `convert` and `client_step`. The later tests look at single
// fields of converted steps, at numbers the conversion refuses or drops, and at the texts made by
// `label` and `rgb_hex`. The two constants here feed the cases with numbers that are not finite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Goes through `Step::from_json_text`, so the tests compare two `Step` values and not two JSON
// texts. The error is read only when parsing failed, and the failure message carries the JSON it
// belongs to.
Step client_step(const char* json) {
    auto step = Step::from_json_text(json);
    EXPECT_TRUE(step) << json << ": " << (step ? "" : step.error().text());
    return std::move(step).value();
}

// The converted step, or a wait_idle step after a reported failure.
Step convert(const TestStep& step) {
    auto converted = to_step(step);
    if (!converted) {
        // ADD_FAILURE records the failure and carries on. The ASSERT macros return without a
        // value, so they cannot be used in a function that returns a `Step`.
        ADD_FAILURE() << converted.error();
        return Step(ops::WaitIdle{});
    }
    return std::move(converted).value();
}

// One row of the table: the step to convert, the JSON it must equal once read, and the exact text
// `label` must give. The texts are plain pointers, so rows should use string literals, which
// outlive the returned vector.
struct Case {
    TestStep step;
    const char* json;   // what a client sends for it
    const char* label;
};

// Builds the table for the first test, which needs at least one row for each step kind. The four
// steps filled in by name set only some of their members; what they leave unset must be missing
// from the JSON as well. Several kinds share one op, such as `Tap` and `TapAt`, or `DropText` and
// `DropFiles`, so the fields tell them apart on the protocol side.
std::vector<Case> every_kind() {
    ts::AssertNative native;
    native.id = "n";
    native.text = "Paris";
    native.checked = true;
    ts::AssertFrame frame;
    frame.id = "f";
    frame.width = 10;
    frame.relative_to = "r";
    ts::AssertDisplayed displayed;
    displayed.id = "d";
    displayed.opacity = 0.5;
    // The pair is split over two protocol fields: {1, 2} becomes `"tx":1,"ty":2`.
    displayed.translation = std::pair<double, double>{1, 2};
    // The colour turns into text: 0.2 * 255 = 51 is 33 in hex, 0.4 gives 102 or 66, and 0.6 gives
    // 153 or 99, hence "#336699". The alpha has no place in it.
    displayed.background = vesk_geometry::Color{0.2, 0.4, 0.6, 1};
    ts::TreeMove move;
    move.id = "t";
    move.row = "a";
    move.parent = "p";
    move.index = 2;
    // Some rows are more than a copy of members. `Screenshot` gains `in_process`, `HoverLeave`
    // becomes a hover with `leave`, an empty `Respond` becomes `dismiss`, and an empty `ScrollTo`
    // edge is left out. Labels mostly start with the op name, but a screenshot is labelled "shot",
    // and a pause or a respond shows no detail.
    return {
        {ts::Tap{"open_trip"}, R"({"op":"tap","id":"open_trip"})", "tap open_trip"},
        {ts::Input{"name", "Paris"}, R"({"op":"input","id":"name","text":"Paris"})", "input name"},
        {ts::Toggle{"wifi", true}, R"({"op":"toggle","id":"wifi","value":true})", "toggle wifi"},
        {ts::SetValue{"volume", 0.25}, R"({"op":"set_value","id":"volume","value":0.25})", "set_value volume"},
        {ts::Select{"city", 3}, R"({"op":"select","id":"city","index":3})", "select city"},
        {ts::Focus{"name"}, R"({"op":"focus","id":"name"})", "focus name"},
        {ts::Submit{"form"}, R"({"op":"submit","id":"form"})", "submit form"},
        {ts::Navigate{"trips/1"}, R"({"op":"navigate","route":"trips/1"})", "navigate trips/1"},
        {ts::WaitIdle{}, R"({"op":"wait_idle"})", "wait_idle"},
        {ts::Pause{0.5}, R"({"op":"pause","secs":0.5})", "pause"},
        {ts::Screenshot{"home"}, R"({"op":"screenshot","name":"home","in_process":true})", "shot home"},
        {ts::AssertText{"title", "Trips"}, R"({"op":"assert_text","id":"title","text":"Trips"})", "assert_text title"},
        {ts::AssertVisible{"v"}, R"({"op":"assert_visible","id":"v"})", "assert_visible v"},
        {ts::AssertMissing{"m"}, R"({"op":"assert_missing","id":"m"})", "assert_missing m"},
        {ts::AssertHidden{"h"}, R"({"op":"assert_hidden","id":"h"})", "assert_hidden h"},
        {ts::HoverAt{"card", Point{1, 2}}, R"({"op":"hover","id":"card","at":[1,2]})", "hover card"},
        {ts::HoverLeave{"card"}, R"({"op":"hover","id":"card","leave":true})", "hover card"},
        {ts::Pan{"map", Point{5, -5}}, R"({"op":"pan","id":"map","by":[5,-5]})", "pan map"},
        {ts::Pinch{"map", 2}, R"({"op":"pinch","id":"map","scale":2})", "pinch map"},
        {ts::Rotate{"map", 45}, R"({"op":"rotate","id":"map","rotation":45})", "rotate map"},
        {ts::Drag{"pin", Point{0, 0}, Point{10, 10}}, R"({"op":"drag","id":"pin","from":[0,0],"to":[10,10]})",
         "drag pin"},
        {ts::TapAt{"open_trip", Point{10, 20}}, R"({"op":"tap","id":"open_trip","at":[10,20]})", "tap open_trip"},
        {ts::Key{"Enter", std::nullopt}, R"({"op":"key","key":"Enter"})", "key Enter"},
        {ts::KeyPhase{"a", std::string("field"), "down"}, R"({"op":"key","key":"a","id":"field","phase":"down"})",
         "key a"},
        {ts::Press{"b", true}, R"({"op":"press","id":"b","release":true})", "press b"},
        {ts::LongPress{"b"}, R"({"op":"long_press","id":"b"})", "long_press b"},
        {ts::DoubleTap{"b"}, R"({"op":"double_tap","id":"b"})", "double_tap b"},
        {ts::Touches{"c", {Point{1, 2}, Point{3, 4}}, "began"},
         R"({"op":"touches","id":"c","points":[[1,2],[3,4]],"phase":"began"})", "touches c"},
        {ts::DragWithVelocity{"p", Point{0, 0}, Point{1, 1}, Point{9, 8}},
         R"({"op":"drag","id":"p","from":[0,0],"to":[1,1],"velocity":[9,8]})", "drag p"},
        {ts::Pointer{"mouse"}, R"({"op":"pointer","kind":"mouse"})", "pointer mouse"},
        {ts::DropText{"z", "hello", "drop"}, R"({"op":"drop","id":"z","text":"hello","phase":"drop"})", "drop z"},
        {ts::DropFiles{"z", {"/a", "/b"}}, R"({"op":"drop","id":"z","files":["/a","/b"]})", "drop z"},
        {ts::AssertAnnounced{"Saved"}, R"({"op":"assert_announced","text":"Saved"})", "assert_announced Saved"},
        {ts::AssertValueNumber{"s", 3}, R"({"op":"assert_value","id":"s","value":3})", "assert_value s"},
        {ts::AssertValueBool{"s", true}, R"({"op":"assert_value","id":"s","value":true})", "assert_value s"},
        {ts::AssertFocused{"f", true}, R"({"op":"assert_focused","id":"f","focused":true})", "assert_focused f"},
        {ts::AssertRoute{"trips"}, R"({"op":"assert_route","route":"trips"})", "assert_route trips"},
        {ts::A11yAudit{std::string("root")}, R"({"op":"a11y_audit","id":"root"})", "a11y_audit"},
        {native, R"({"op":"assert_native","id":"n","text":"Paris","checked":true})", "assert_native n"},
        {frame, R"({"op":"assert_frame","id":"f","width":10,"relative_to":"r"})", "assert_frame f"},
        {displayed, R"({"op":"assert_displayed","id":"d","opacity":0.5,"tx":1,"ty":2,"background":"#336699"})",
         "assert_displayed d"},
        {ts::SamplePixel{"px", 1, 2, "#ff0000"}, R"({"op":"sample_pixel","id":"px","x":1,"y":2,"color":"#ff0000"})",
         "sample_pixel px"},
        {ts::AssertOpenedUrl{"https://a.invalid/"}, R"({"op":"assert_opened_url","url":"https://a.invalid/"})",
         "assert_opened_url https://a.invalid/"},
        {ts::Activate{"list", 4}, R"({"op":"activate","id":"list","index":4})", "activate list"},
        {ts::Reorder{"list", 1, 2}, R"({"op":"reorder","id":"list","from":1,"to":2})", "reorder list"},
        {ts::DeleteRow{"list", 5}, R"({"op":"delete_row","id":"list","row":5})", "delete_row list"},
        {ts::SwipeRow{"list", 1, 0, vesk_core::TestEdge::Trailing},
         R"({"op":"swipe_row","id":"list","row":1,"action":0,"edge":"trailing"})", "swipe_row list"},
        {ts::ScrollTo{"scroller", "bottom"}, R"({"op":"scroll_to","id":"scroller","edge":"bottom"})",
         "scroll_to scroller"},
        {ts::ScrollTo{"scroller", ""}, R"({"op":"scroll_to","id":"scroller"})", "scroll_to scroller"},
        {ts::Expand{"tree", "a", true}, R"({"op":"expand","id":"tree","row":"a","expanded":true})", "expand tree a"},
        {ts::NavBack{}, R"({"op":"nav_back"})", "nav_back"},
        {move, R"({"op":"tree_move","id":"t","row":"a","parent":"p","index":2})", "tree_move t a"},
        {ts::ContextMenu{"card", "Delete"}, R"({"op":"context_menu","id":"card","item":"Delete"})",
         "context_menu card Delete"},
        {ts::Menu{"file_open"}, R"({"op":"menu","id":"file_open"})", "menu file_open"},
        {ts::Toolbar{"add"}, R"({"op":"toolbar","item":"add"})", "toolbar add"},
        {ts::ToolbarToggle{"grid", true}, R"({"op":"toolbar","item":"grid","on":true})", "toolbar grid"},
        {ts::DialogMode{vesk_core::TestDialogMode::Scripted}, R"({"op":"dialog_mode","mode":"scripted"})",
         "dialog_mode"},
        {ts::AssertPresented{std::string("Delete?")}, R"({"op":"assert_presented","title":"Delete?"})",
         "assert_presented"},
        {ts::Respond{1}, R"({"op":"respond","button":1})", "respond"},
        {ts::Respond{std::nullopt}, R"({"op":"respond","dismiss":true})", "respond"},
        {ts::RespondText{"ok"}, R"({"op":"respond","text":"ok"})", "respond"},
    };
}

TEST(TestSteps, EveryKindIsTheStepAClientWouldSend) {
    // One flag for each step kind, indexed by `kind()`, which therefore has to stay below
    // `kKindCount`; the vector's `[]` does no range check.
    std::vector<bool> seen(TestStep::kKindCount, false);
    for (const Case& c : every_kind()) {
        // Adds the row's JSON to each failure reported in this pass, including those raised inside
        // `convert` and `client_step`.
        SCOPED_TRACE(c.json);
        seen[c.step.kind()] = true;
        EXPECT_EQ(convert(c.step), client_step(c.json));
        EXPECT_EQ(label(c.step), c.label);
    }
    // Catches a kind without a row: if a new kind raises `kKindCount` and the table is not
    // extended, its flag stays false and its number is printed.
    for (std::size_t kind = 0; kind < seen.size(); ++kind) EXPECT_TRUE(seen[kind]) << "kind " << kind;
}

TEST(TestSteps, FieldsNotSetKeepTheReadersDefaults) {
    // `get_if` hands out a pointer, so the converted step is kept in a named variable for as long
    // as its fields are read.
    const Step tap_at = convert(ts::TapAt{"open_trip", Point{10, 20}});
    const auto* tap = tap_at.get_if<ops::Tap>();
    // Stops the test here on a wrong op, since the lines below dereference the pointer.
    ASSERT_NE(tap, nullptr);
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma in `{10, 20}` would split the macro's arguments.
    EXPECT_EQ(tap->at, (vesk_script_protocol::Point{10, 20}));
    EXPECT_FALSE(tap->if_present);
    EXPECT_FALSE(tap->repeat);
    EXPECT_TRUE(tap->modifiers.empty());
    const Step plain_tap = convert(ts::Tap{"open_trip"});
    EXPECT_FALSE(plain_tap.get_if<ops::Tap>()->at);

    // A hover without a point sets neither field, which keeps it distinct from `HoverLeave`, where
    // `leave` is true.
    const Step hover = convert(ts::HoverAt{"card", std::nullopt});
    EXPECT_FALSE(hover.get_if<ops::Hover>()->at);
    EXPECT_FALSE(hover.get_if<ops::Hover>()->leave);

    // A response carries either a button or a dismissal. Button 1 leaves `dismiss` false, and no
    // button leaves `button` unset and turns `dismiss` on.
    const Step button_step = convert(ts::Respond{1});
    const auto* respond = button_step.get_if<ops::Respond>();
    EXPECT_EQ(respond->button, 1);
    EXPECT_FALSE(respond->dismiss);
    const Step dismiss_step = convert(ts::Respond{std::nullopt});
    const auto* dismiss = dismiss_step.get_if<ops::Respond>();
    EXPECT_FALSE(dismiss->button);
    EXPECT_TRUE(dismiss->dismiss);

    const Step shot_step = convert(ts::Screenshot{"home"});
    const auto* shot = shot_step.get_if<ops::Screenshot>();
    // The test step holds only a name; the conversion itself turns `in_process` on.
    EXPECT_TRUE(shot->in_process);
    EXPECT_FALSE(shot->window);
    EXPECT_FALSE(shot->timeout_secs);
    const Step scroll = convert(ts::ScrollTo{"s", ""});
    // The empty string stands for no edge, so the field is unset and does not hold an empty text.
    EXPECT_FALSE(scroll.get_if<ops::ScrollTo>()->edge);
}

TEST(TestSteps, NumbersThatAreNotFinite) {
    // A required number arrives as null and the reader refuses it.
    const std::vector<TestStep> refused = {
        ts::SetValue{"volume", kNaN},     ts::Pause{kInf},
        ts::Pinch{"map", -kInf},          ts::Rotate{"map", kNaN},
        ts::SamplePixel{"px", kNaN, 1, "#000000"},
        ts::Pan{"map", Point{kNaN, 0}},   ts::Drag{"p", Point{0, 0}, Point{0, kInf}},
        ts::TapAt{"t", Point{kNaN, 1}},   ts::HoverAt{"h", Point{1, kNaN}},
        ts::Touches{"c", {Point{1, 2}, Point{kNaN, 4}}, "began"},
        ts::DragWithVelocity{"p", Point{0, 0}, Point{1, 1}, Point{kNaN, 0}},
    };
    // Each step has one bad number, some of them inside a point or a list of points, and each must
    // be refused as a whole.
    for (const TestStep& step : refused) {
        const auto converted = to_step(step);
        ASSERT_FALSE(converted) << label(step);
        // A refusal reads as the step's label, a colon and a space, then the reason, so a failure
        // text tells which step it came from.
        EXPECT_TRUE(converted.error().starts_with(label(step) + ": ")) << converted.error();
        // The 2 counts the colon and the space, so the reason itself must not be empty. For the
        // pause, the label has 5 characters and the error must be longer than 7.
        EXPECT_GT(converted.error().size(), label(step).size() + 2);
    }
    // Compares with a literal prefix, where the loop relies on `label` for both sides.
    EXPECT_TRUE(to_step(ts::SetValue{"volume", kNaN}).error().starts_with("set_value volume: "));
    // A count its field cannot hold.
    EXPECT_TRUE(to_step(ts::Select{"city", ~std::uint64_t{0}}).error().starts_with("select city: "));

    // An optional number reads as absent; the expected value of a value
    // assertion takes any JSON value, so it expects null.
    ts::AssertFrame frame;
    frame.id = "f";
    // Only the width is dropped; the finite height next to it must still come through as 4.
    frame.width = kNaN;
    frame.height = 4;
    const Step frame_step = convert(frame);
    const auto* read = frame_step.get_if<ops::AssertFrame>();
    EXPECT_FALSE(read->width);
    EXPECT_EQ(read->height, 4);
    const Step value_step = convert(ts::AssertValueNumber{"s", kNaN});
    const auto* value = value_step.get_if<ops::AssertValue>();
    EXPECT_TRUE(value->value.is_null());

    ts::AssertDisplayed displayed;
    displayed.id = "d";
    // Here 0.5 * 255 = 127.5 rounds up to 128, which is 80 in hex, giving "#ff8000". The alpha of
    // 0.2 neither appears in the text nor dims the channels.
    displayed.background = vesk_geometry::Color{1, 0.5, 0, 0.2};
    const Step shown_step = convert(displayed);
    const auto* shown = shown_step.get_if<ops::AssertDisplayed>();
    EXPECT_EQ(shown->background, "#ff8000");
    // With no translation set, both halves are absent instead of being read as 0, which would be
    // an expectation of its own.
    EXPECT_FALSE(shown->tx);
    EXPECT_FALSE(shown->ty);
}

TEST(TestSteps, LabelsNameMembersVerbatim) {
    // An empty id keeps the space after the op name, so the label does not shrink to "tap".
    EXPECT_EQ(label(ts::Tap{""}), "tap ");
    // Quotes and the line break come out as they are, with no JSON escaping, so a label can span
    // more than one line.
    EXPECT_EQ(label(ts::Tap{"a \"b\"\n"}), "tap a \"b\"\n");
    EXPECT_EQ(label(ts::Expand{"tree", "a", false}), "expand tree a");
    EXPECT_EQ(label(ts::Pause{3}), "pause");
}

// Channels are limited to the range 0 to 1 before scaling: 1.7 and plus infinity give ff, -0.2 and
// minus infinity give 00. NaN also gives 00, and 0.001 * 255 = 0.255 rounds down to 0. The rows
// use alphas of 1, 0.2 and 0, and none of them affects the six digits.
TEST(TestSteps, RgbHex) {
    const struct {
        vesk_geometry::Color color;
        const char* hex;
    } cases[] = {
        {{0.2, 0.4, 0.6, 1}, "#336699"},
        {{1, 0.5, 0, 0.2}, "#ff8000"},  // 127.5 rounds away from zero
        {{1.7, -0.2, kNaN, 1}, "#ff0000"},
        {{kInf, -kInf, 0.001, 0}, "#ff0000"},
        {{0, 0, 1, 1}, "#0000ff"},
    };
    for (const auto& c : cases) EXPECT_EQ(rgb_hex(c.color), c.hex);
}

}  // namespace
}  // namespace vesk_script
