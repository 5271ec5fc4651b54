#pragma once
// `Step`: one automation action or check, a tagged union of 69 ops.
//
// Every channel of automation speaks in steps: a request line carries one,
// a veskscript document lists them, the recorder produces them and the
// conformance runner builds them. A step owns its texts, lists and JSON
// values and refers to nothing else.
//
//   auto step = Step::from_json_text(R"({"op":"tap","id":"open_trip"})");
//   if (const auto* tap = step->get_if<ops::Tap>()) use(tap->id);

#include <cstddef>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "vesk/process/result.h"
#include "vesk/script_protocol/read_error.h"
#include "vesk/script_protocol/step_ops.h"

namespace vesk_script_protocol {

namespace detail {
class JsonTextReader;
}

class Step {
public:
    // The alternatives stand in op-table order: the index of an alternative
    // is the op's index on the wire.
    using Value = std::variant<
        ops::IdCatalog, ops::IdMounted, ops::WaitFor, ops::WaitIdle, ops::MemoryUsage,
        ops::MemoryWatch, ops::ScrollTo, ops::Tap, ops::Key, ops::Press, ops::LongPress,
        ops::DoubleTap, ops::Touches, ops::Pointer, ops::Drop, ops::Drag, ops::Hover, ops::Pan,
        ops::Pinch, ops::Rotate, ops::Submit, ops::Input, ops::SetValue, ops::Toggle,
        ops::Activate, ops::Select, ops::Reorder, ops::Undo, ops::Redo, ops::Expand,
        ops::TreeMove, ops::DeleteRow, ops::SwipeRow, ops::WebEval, ops::ContextMenu, ops::Menu,
        ops::Toolbar, ops::AssertVisible, ops::AssertMissing, ops::AssertHidden, ops::AssertText,
        ops::AssertValue, ops::AssertFrame, ops::AssertDisplayed, ops::SamplePixel,
        ops::AssertOpenedUrl, ops::AssertAnnounced, ops::AssertNative, ops::AssertNoPlaceholders,
        ops::CloseWindow, ops::Screenshot, ops::Pause, ops::DeepLink, ops::OpenUrl, ops::Navigate,
        ops::NavBack, ops::AssertRoute, ops::DialogMode, ops::AssertNotPresented,
        ops::AssertPresented, ops::Respond, ops::A11yAudit, ops::Tests, ops::RunTests,
        ops::Focus, ops::AssertFocused, ops::ExpectExit, ops::SizeClass, ops::Resize>;

    static constexpr std::size_t kOpCount = std::variant_size_v<Value>;

    template <typename Op,
              typename = std::enable_if_t<std::is_constructible_v<Value, Op&&>>>
    Step(Op op) : value_(std::move(op)) {}

    std::size_t op_index() const { return value_.index(); }
    // The op's wire name ("tap"), a static text of the op table.
    std::string_view op_name() const;
    static std::string_view op_name(std::size_t op_index);

    const Value& value() const { return value_; }
    Value& value() { return value_; }
    template <typename Op>
    const Op* get_if() const { return std::get_if<Op>(&value_); }
    template <typename Op>
    Op* get_if() { return std::get_if<Op>(&value_); }

    // The op index whose name equals `name` byte for byte, or the
    // unknown-variant refusal listing all 69 names in table order.
    static vesk_process::Result<std::size_t, ReadError> op_from_name(std::string_view name);

    // Reads one step from a text that holds exactly one JSON value (white
    // space around it allowed). Errors carry their position in the text.
    static vesk_process::Result<Step, ReadError> from_json_text(std::string_view text);

    // Reads the step at the reader's position and consumes exactly that
    // value; used by the request reader. Entering the step's object or array
    // counts one level of the reader's nesting limit.
    static vesk_process::Result<Step, ReadError> from_json_text(detail::JsonTextReader& reader);

    // Reads a step from an already parsed value, taken over by the call.
    // Errors carry no position.
    static vesk_process::Result<Step, ReadError> from_json_value(nlohmann::json value);

    // The step as a JSON object holding "op" and the op's fields (members in
    // ascending key order, as every nlohmann::json object). Never fails.
    nlohmann::json to_json_value() const;

    friend bool operator==(const Step&, const Step&) = default;

private:
    Value value_;
};

}  // namespace vesk_script_protocol
