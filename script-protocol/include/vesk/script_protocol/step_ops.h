#pragma once
// The 69 ops of an automation step, one record each, in op-table order.
//
// The records only hold a step's fields. Everything else about a field (its
// wire name, its kind, whether it is required, optional or defaulted, and how
// it is written) is stated once, in the op table of step_table.cpp, which the
// reader, the writer and the tests all walk. A defaulted field's default is
// the initializer below: the reader starts from a value-initialized record.
//
// Names: each record is named after the op's variant name (`Tap` for "tap").
// They live in `ops` because one variant name, `DialogMode`, is also the name
// of the enumeration its field holds.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk_script_protocol {

// A point in the executor's coordinates: x, then y.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The `args` of a step: one JSON value per key, sorted by key in ascending
// byte order.
using Args = std::map<std::string, nlohmann::json>;

// The `shots` field of run_tests.
enum class ShotPolicy : std::uint8_t { Never = 0, OnFailure = 1, Always = 2 };

// The `mode` field of dialog_mode.
enum class DialogMode : std::uint8_t { Native = 0, Scripted = 1 };

namespace ops {

using Text = std::string;
using OptText = std::optional<std::string>;
using OptNumber = std::optional<double>;
using Texts = std::vector<std::string>;
using OptTexts = std::optional<std::vector<std::string>>;
using OptPoint = std::optional<Point>;
using OptCount = std::optional<std::uint32_t>;
using OptFlag = std::optional<bool>;

#define VESK_STEP_EQ(T) friend bool operator==(const T&, const T&) = default

struct IdCatalog { VESK_STEP_EQ(IdCatalog); };
struct IdMounted { VESK_STEP_EQ(IdMounted); };
struct WaitFor { Text id; OptNumber timeout_secs; VESK_STEP_EQ(WaitFor); };
struct WaitIdle { VESK_STEP_EQ(WaitIdle); };
struct MemoryUsage { std::optional<std::uint64_t> fail_if_above; VESK_STEP_EQ(MemoryUsage); };
struct MemoryWatch { std::uint64_t interval_ms = 0; VESK_STEP_EQ(MemoryWatch); };
struct ScrollTo { Text id; OptText edge; OptNumber x; OptNumber y; VESK_STEP_EQ(ScrollTo); };
struct Tap {
    Text id;
    bool if_present = false;
    OptCount repeat;
    OptPoint at;
    Texts modifiers;
    VESK_STEP_EQ(Tap);
};
struct Key { Text key; OptText id; Texts modifiers; OptText phase; VESK_STEP_EQ(Key); };
struct Press { Text id; OptPoint at; bool release = false; VESK_STEP_EQ(Press); };
struct LongPress { Text id; OptPoint at; VESK_STEP_EQ(LongPress); };
struct DoubleTap { Text id; OptPoint at; VESK_STEP_EQ(DoubleTap); };
struct Touches { Text id; std::vector<Point> points; OptText phase; VESK_STEP_EQ(Touches); };
struct Pointer { Text kind; VESK_STEP_EQ(Pointer); };
struct Drop {
    Text id;
    Texts files;
    OptText text;
    OptPoint at;
    OptText phase;
    VESK_STEP_EQ(Drop);
};
struct Drag {
    Text id;
    Point from;
    Point to;
    OptCount steps;
    Texts modifiers;
    OptPoint velocity;
    VESK_STEP_EQ(Drag);
};
struct Hover { Text id; OptPoint at; bool leave = false; VESK_STEP_EQ(Hover); };
struct Pan { Text id; Point by; OptCount steps; VESK_STEP_EQ(Pan); };
struct Pinch { Text id; double scale = 0; OptCount steps; VESK_STEP_EQ(Pinch); };
struct Rotate { Text id; double rotation = 0; OptCount steps; VESK_STEP_EQ(Rotate); };
struct Submit { Text id; VESK_STEP_EQ(Submit); };
struct Input { Text id; OptText text; OptText key; std::optional<Args> args; VESK_STEP_EQ(Input); };
struct SetValue { Text id; double value = 0; VESK_STEP_EQ(SetValue); };
struct Toggle { Text id; OptFlag value; VESK_STEP_EQ(Toggle); };
struct Activate { Text id; std::uint64_t index = 0; VESK_STEP_EQ(Activate); };
struct Select { Text id; std::int64_t index = 0; bool if_present = false; VESK_STEP_EQ(Select); };
struct Reorder { Text id; std::uint64_t from = 0; std::uint64_t to = 0; VESK_STEP_EQ(Reorder); };
struct Undo { VESK_STEP_EQ(Undo); };
struct Redo { VESK_STEP_EQ(Redo); };
struct Expand { Text id; Text row; bool expanded = true; VESK_STEP_EQ(Expand); };
struct TreeMove {
    Text id;
    Text row;
    OptText parent;
    std::optional<std::uint64_t> index;
    VESK_STEP_EQ(TreeMove);
};
struct DeleteRow { Text id; std::uint64_t row = 0; VESK_STEP_EQ(DeleteRow); };
struct SwipeRow {
    Text id;
    std::uint64_t row = 0;
    OptText edge;
    std::uint64_t action = 0;
    OptText label;
    OptText key;
    VESK_STEP_EQ(SwipeRow);
};
struct WebEval {
    Text id;
    Text script;
    OptText contains;
    OptText text;
    OptNumber timeout_secs;
    VESK_STEP_EQ(WebEval);
};
struct ContextMenu {
    Text id;
    bool if_present = false;
    OptText item_id;
    OptText item;
    OptText key;
    OptTexts path;
    VESK_STEP_EQ(ContextMenu);
};
struct Menu { OptText id; OptText item; OptText key; OptTexts path; VESK_STEP_EQ(Menu); };
struct Toolbar {
    Text item;
    OptText text;
    OptText key;
    std::optional<Args> args;
    OptFlag on;
    std::optional<std::uint64_t> index;
    bool submit = false;
    VESK_STEP_EQ(Toolbar);
};
struct AssertVisible { Text id; VESK_STEP_EQ(AssertVisible); };
struct AssertMissing { Text id; VESK_STEP_EQ(AssertMissing); };
struct AssertHidden { Text id; VESK_STEP_EQ(AssertHidden); };
struct AssertText {
    Text id;
    OptText text;
    OptText key;
    std::optional<Args> args;
    OptNumber timeout_secs;
    VESK_STEP_EQ(AssertText);
};
struct AssertValue { Text id; nlohmann::json value; VESK_STEP_EQ(AssertValue); };
struct AssertFrame {
    Text id;
    OptNumber width;
    OptNumber height;
    OptNumber x;
    OptNumber y;
    OptText relative_to;
    OptNumber tolerance;
    VESK_STEP_EQ(AssertFrame);
};
struct AssertDisplayed {
    Text id;
    OptNumber opacity;
    OptNumber tx;
    OptNumber ty;
    OptNumber width;
    OptNumber height;
    OptText background;
    OptNumber tolerance;
    VESK_STEP_EQ(AssertDisplayed);
};
struct SamplePixel {
    Text id;
    double x = 0;
    double y = 0;
    Text color;
    std::optional<std::uint8_t> tolerance;
    VESK_STEP_EQ(SamplePixel);
};
struct AssertOpenedUrl { Text url; VESK_STEP_EQ(AssertOpenedUrl); };
struct AssertAnnounced { Text text; VESK_STEP_EQ(AssertAnnounced); };
struct AssertNative {
    Text id;
    OptText text;
    OptNumber number;
    OptFlag checked;
    OptFlag enabled;
    OptFlag visible;
    VESK_STEP_EQ(AssertNative);
};
struct AssertNoPlaceholders { Texts allow; VESK_STEP_EQ(AssertNoPlaceholders); };
struct CloseWindow { OptText window; VESK_STEP_EQ(CloseWindow); };
struct Screenshot {
    Text name;
    OptNumber timeout_secs;
    OptText window;
    bool in_process = true;
    VESK_STEP_EQ(Screenshot);
};
struct Pause { double secs = 0; VESK_STEP_EQ(Pause); };
struct DeepLink { Text url; VESK_STEP_EQ(DeepLink); };
struct OpenUrl { Text url; VESK_STEP_EQ(OpenUrl); };
struct Navigate { Text route; VESK_STEP_EQ(Navigate); };
struct NavBack { bool native = false; VESK_STEP_EQ(NavBack); };
struct AssertRoute { Text route; VESK_STEP_EQ(AssertRoute); };
struct DialogMode { vesk_script_protocol::DialogMode mode = vesk_script_protocol::DialogMode::Native; VESK_STEP_EQ(DialogMode); };
struct AssertNotPresented { VESK_STEP_EQ(AssertNotPresented); };
struct AssertPresented { OptText title; VESK_STEP_EQ(AssertPresented); };
struct Respond {
    std::optional<std::int64_t> button;
    OptText text;
    OptText path;
    bool dismiss = false;
    VESK_STEP_EQ(Respond);
};
struct A11yAudit { OptText id; VESK_STEP_EQ(A11yAudit); };
struct Tests { VESK_STEP_EQ(Tests); };
struct RunTests {
    Texts filter;
    ShotPolicy shots = ShotPolicy::OnFailure;
    OptNumber timeout_secs;
    OptNumber case_timeout_secs;
    VESK_STEP_EQ(RunTests);
};
struct Focus { Text id; OptFlag focused; VESK_STEP_EQ(Focus); };
struct AssertFocused { Text id; OptFlag focused; VESK_STEP_EQ(AssertFocused); };
struct ExpectExit { OptNumber within; VESK_STEP_EQ(ExpectExit); };
struct SizeClass { Text width; OptText height; VESK_STEP_EQ(SizeClass); };
struct Resize { OptNumber width; OptNumber height; bool restore = false; VESK_STEP_EQ(Resize); };

#undef VESK_STEP_EQ

}  // namespace ops
}  // namespace vesk_script_protocol
