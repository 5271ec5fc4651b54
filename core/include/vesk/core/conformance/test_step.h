#pragma once
// `TestStep`: one action or check of an in-process conformance test. A
// test's body hands them to its `TestDriver`; the automation side turns
// each into the protocol step a client would send for it and runs it
// through the same executor (script/: `to_step`, `label`).
//
//   TestStep tap = test_step::Tap{"save_trip"};
//   co_await driver.play(std::move(tap));
//   TestStep check = test_step::AssertText{"trip_name", "Paris"};
//   co_await driver.play(std::move(check));
//
// Each step is built in a named variable first: g++ 12 mis-copies a braced
// temporary inside a `co_await` operand, and the step's texts are then freed
// twice when it is destroyed.
//
// The alternatives stand in a fixed order: an alternative's index is the
// step's kind number. Members are named after the protocol field they fill.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/core/toolkit/records.h"
#include "vesk/geometry/color.h"

namespace vesk_core {

enum class TestEdge : std::uint8_t { Leading = 0, Trailing = 1 };
enum class TestDialogMode : std::uint8_t { Native = 0, Scripted = 1 };

namespace test_step {

using Text = std::string;
using OptText = std::optional<std::string>;
using OptNumber = std::optional<double>;
using OptFlag = std::optional<bool>;
using OptPoint = std::optional<Point>;

struct Tap { Text id; };
struct Input { Text id; Text text; };
struct Toggle { Text id; bool value = false; };
struct SetValue { Text id; double value = 0; };
struct Select { Text id; std::uint64_t index = 0; };
struct Focus { Text id; };
struct Submit { Text id; };
struct Navigate { Text route; };
struct WaitIdle {};
struct Pause { double secs = 0; };
struct Screenshot { Text name; };
struct AssertText { Text id; Text text; };
struct AssertVisible { Text id; };
struct AssertMissing { Text id; };
struct AssertHidden { Text id; };
struct HoverAt { Text id; OptPoint at; };
struct HoverLeave { Text id; };
struct Pan { Text id; Point by; };
struct Pinch { Text id; double scale = 0; };
struct Rotate { Text id; double rotation = 0; };
struct Drag { Text id; Point from; Point to; };
struct TapAt { Text id; Point at; };
struct Key { Text key; OptText id; };
struct KeyPhase { Text key; OptText id; Text phase; };
struct Press { Text id; bool release = false; };
struct LongPress { Text id; };
struct DoubleTap { Text id; };
struct Touches { Text id; std::vector<Point> points; Text phase; };
struct DragWithVelocity { Text id; Point from; Point to; Point velocity; };
struct Pointer { Text kind; };
struct DropText { Text id; Text text; Text phase; };
struct DropFiles { Text id; std::vector<Text> files; };
struct AssertAnnounced { Text text; };
struct AssertValueNumber { Text id; double value = 0; };
struct AssertValueBool { Text id; bool value = false; };
struct AssertFocused { Text id; bool focused = false; };
struct AssertRoute { Text route; };
struct A11yAudit { OptText id; };
struct AssertNative {
    Text id;
    OptText text;
    OptNumber number;
    OptFlag checked;
    OptFlag enabled;
    OptFlag visible;
};
struct AssertFrame {
    Text id;
    OptNumber width;
    OptNumber height;
    OptNumber x;
    OptNumber y;
    OptText relative_to;
    OptNumber tolerance;
};
struct AssertDisplayed {
    Text id;
    OptNumber opacity;
    std::optional<std::pair<double, double>> translation;  // (tx, ty)
    OptNumber width;
    OptNumber height;
    std::optional<vesk_geometry::Color> background;
    OptNumber tolerance;
};
struct SamplePixel { Text id; double x = 0; double y = 0; Text color; };
struct AssertOpenedUrl { Text url; };
struct Activate { Text id; std::uint64_t index = 0; };
struct Reorder { Text id; std::uint64_t from = 0; std::uint64_t to = 0; };
struct DeleteRow { Text id; std::uint64_t row = 0; };
struct SwipeRow { Text id; std::uint64_t row = 0; std::uint64_t action = 0; TestEdge edge = TestEdge::Leading; };
struct ScrollTo { Text id; Text edge; };  // an empty edge names none
struct Expand { Text id; Text row; bool expanded = false; };
struct NavBack {};
struct TreeMove { Text id; Text row; OptText parent; std::optional<std::uint64_t> index; };
struct ContextMenu { Text id; Text item; };
struct Menu { Text id; };
struct Toolbar { Text item; };
struct ToolbarToggle { Text item; bool on = false; };
struct DialogMode { TestDialogMode mode = TestDialogMode::Native; };
struct AssertPresented { OptText title; };
struct Respond { std::optional<std::uint64_t> button; };  // none: dismiss
struct RespondText { Text text; };

}  // namespace test_step

class TestStep {
public:
    using Value = std::variant<
        test_step::Tap, test_step::Input, test_step::Toggle, test_step::SetValue, test_step::Select,
        test_step::Focus, test_step::Submit, test_step::Navigate, test_step::WaitIdle, test_step::Pause,
        test_step::Screenshot, test_step::AssertText, test_step::AssertVisible, test_step::AssertMissing,
        test_step::AssertHidden, test_step::HoverAt, test_step::HoverLeave, test_step::Pan, test_step::Pinch,
        test_step::Rotate, test_step::Drag, test_step::TapAt, test_step::Key, test_step::KeyPhase,
        test_step::Press, test_step::LongPress, test_step::DoubleTap, test_step::Touches,
        test_step::DragWithVelocity, test_step::Pointer, test_step::DropText, test_step::DropFiles,
        test_step::AssertAnnounced, test_step::AssertValueNumber, test_step::AssertValueBool,
        test_step::AssertFocused, test_step::AssertRoute, test_step::A11yAudit, test_step::AssertNative,
        test_step::AssertFrame, test_step::AssertDisplayed, test_step::SamplePixel, test_step::AssertOpenedUrl,
        test_step::Activate, test_step::Reorder, test_step::DeleteRow, test_step::SwipeRow, test_step::ScrollTo,
        test_step::Expand, test_step::NavBack, test_step::TreeMove, test_step::ContextMenu, test_step::Menu,
        test_step::Toolbar, test_step::ToolbarToggle, test_step::DialogMode, test_step::AssertPresented,
        test_step::Respond, test_step::RespondText>;

    static constexpr std::size_t kKindCount = std::variant_size_v<Value>;

    template <typename S, typename = std::enable_if_t<std::is_constructible_v<Value, S&&>>>
    TestStep(S step) : value_(std::move(step)) {}

    std::size_t kind() const { return value_.index(); }
    const Value& value() const { return value_; }
    template <typename S>
    const S* get_if() const { return std::get_if<S>(&value_); }

private:
    Value value_;
};

static_assert(TestStep::kKindCount == 59);
static_assert(std::is_same_v<std::variant_alternative_t<8, TestStep::Value>, test_step::WaitIdle>);
static_assert(std::is_same_v<std::variant_alternative_t<10, TestStep::Value>, test_step::Screenshot>);

}  // namespace vesk_core
