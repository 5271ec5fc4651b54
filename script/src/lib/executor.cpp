#include "vesk/script/executor.h"

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "vesk/core/ambient/ambient.h"
#include "vesk/core/element_id/element_id.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/script/arms.h"
// --- Conformance runner: the tests and run_tests arms. ---
#include "vesk/script/conformance/runner.h"
#include "vesk/script/memory/memory_usage.h"
#include "vesk/script/observation_arms.h"
#include "vesk/script_protocol/ids/element_id.h"
#include "vesk/script_protocol/ids/op_element_id.h"

namespace vesk_script {

namespace ops = vesk_script_protocol::ops;

namespace {

template <typename Op, typename... Ops>
constexpr bool is_one_of = (std::is_same_v<Op, Ops> || ...);

template <typename Op>
constexpr std::optional<StepClass> class_of_op() {
    if constexpr (is_one_of<Op, ops::ScrollTo, ops::Tap, ops::Key, ops::Drag, ops::Hover, ops::Pan, ops::Pinch,
                            ops::Rotate, ops::Submit, ops::Input, ops::SetValue, ops::Toggle, ops::Select,
                            ops::Reorder, ops::Expand, ops::TreeMove, ops::DeleteRow, ops::SwipeRow,
                            ops::ContextMenu, ops::Menu, ops::Toolbar, ops::Focus>) {
        return StepClass::Interaction;
    } else if constexpr (is_one_of<Op, ops::AssertVisible, ops::AssertText, ops::AssertValue, ops::AssertFrame,
                                   ops::AssertDisplayed, ops::AssertNative, ops::AssertFocused>) {
        return StepClass::Assertion;
    } else if constexpr (is_one_of<Op, ops::WaitFor>) {
        return StepClass::Observed;
    } else if constexpr (is_one_of<Op, ops::AssertMissing, ops::AssertHidden>) {
        return StepClass::Negative;
    } else {
        return std::nullopt;
    }
}

// A step's class, from its op: a script's own evaluation is an assertion
// when it says what to expect and an observation otherwise.
template <typename Op>
std::optional<StepClass> class_of(const Op& op) {
    if constexpr (std::is_same_v<Op, ops::WebEval>) {
        return op.contains || op.text ? StepClass::Assertion : StepClass::Observed;
    } else {
        return class_of_op<Op>();
    }
}

// The catalogue the evidence is checked against, indexed once from the
// declarations linked into the program; a conflict leaves none, and so
// does a program that declares nothing: an empty catalogue declares no id,
// so every step would ask it only to be told so.
const vesk_script_protocol::DeclarationIndex* evidence_catalogue() {
    static const vesk_script_protocol::DeclarationIndex* const catalogue =
        []() -> const vesk_script_protocol::DeclarationIndex* {
        const vesk_core::DeclarationTable& table = vesk_core::declarations();
        if (!table) return nullptr;
        static const vesk_script_protocol::DeclarationIndex index(table.value());
        return index.empty() ? nullptr : &index;
    }();
    return catalogue;
}

// The entry of `id` in the program's catalogue, kept for the last id asked:
// a script addresses one element step after step (keys typed into one
// field, taps on one button), and this catalogue never changes once made,
// so the last answer holds for as long as the id is the same. Kept per
// thread, as the steps of each thread's tree run on it.
const vesk_process::DeclarationEntry* program_declared_entry(const vesk_script_protocol::DeclarationIndex& catalogue,
                                                             const std::string& id) {
    struct Last {
        std::string id;
        const vesk_process::DeclarationEntry* entry = nullptr;
        bool known = false;
    };
    thread_local Last last;
    if (last.known && last.id == id) return last.entry;
    last.entry = catalogue.declared_entry(id);
    last.id = id;
    last.known = true;
    return last.entry;
}

}  // namespace

std::optional<StepClass> step_class_of(const Step& step) {
    return std::visit([](const auto& op) { return class_of(op); }, step.value());
}

std::vector<vesk_script_protocol::IdEvidence> evidence_for(
    const Response& answer, const std::string* first_id, std::optional<StepClass> step_class, bool present,
    const vesk_script_protocol::DeclarationIndex* catalogue) {
    if (!answer.ok || !first_id || !step_class || !present || !catalogue) return {};
    // The program's own catalogue lives as long as the program, so its last
    // answer can be kept; any other index is asked each time.
    const vesk_process::DeclarationEntry* entry = catalogue == evidence_catalogue()
                                                      ? program_declared_entry(*catalogue, *first_id)
                                                      : catalogue->declared_entry(*first_id);
    if (!entry) return {};
    return {vesk_script_protocol::IdEvidence{entry->name, *step_class}};
}

namespace {

// Dependent false: an op without an arm stops the build rather than
// answering at run time.
template <typename>
inline constexpr bool kNoArm = false;

template <typename Op>
Response run_op(const Op& op, std::uint32_t request_id) {
    if constexpr (is_one_of<Op, ops::Pause, ops::ExpectExit>) {
        // The client does the waiting and watches for the exit.
        return Response::success();
    } else if constexpr (std::is_same_v<Op, ops::MemoryUsage>) {
        return memory_usage_step(op.fail_if_above);
    } else if constexpr (requires { run_arm(op); }) {
        return run_arm(op);
    } else if constexpr (requires { run_arm(op, request_id); }) {
        // Arms that tie their work to the request: the capture
        // checkpoint, the focus wait.
        return run_arm(op, request_id);
    } else if constexpr (std::is_same_v<Op, ops::MemoryWatch>) {
        return Response::failure("memory_watch requires a transport connection", false);
    } else {
        static_assert(kNoArm<Op>, "every step op needs an arm: a run_arm overload in script/src");
    }
}

// One step whose op is known while compiling: its class, its presence
// lookup and its first id are read from the op itself, not found again
// through the step's alternatives by one dispatch each (the class, the
// presence and the id took three on every step, and the id's was a jump
// through the op table into a call that cost, per step, as much as a
// hash lookup of the tree).
template <typename Op>
Response run_typed_step(const Op& op, std::uint32_t request_id) {
    const std::optional<StepClass> step_class = class_of(op);
    bool present = true;
    if constexpr (is_one_of<Op, ops::Tap, ops::Select, ops::ContextMenu>) {
        if (op.if_present) present = vesk_core::tree_find_by_element_id(op.id).has_value();
    }

    // The arms read the step and never change it, so its ids are the same
    // after the arm as before; they are read only when evidence can follow.
    Response response = run_op(op, request_id);

    // Without a catalogue no id is declared, and the step's id is not read.
    const vesk_script_protocol::DeclarationIndex* catalogue = evidence_catalogue();
    if (response.ok && step_class && present && catalogue) {
        // The id comes as a pointer, not in an optional, which the call
        // would write in parts and the caller read back whole, a stall on
        // every step.
        if (auto evidence = evidence_for(response, vesk_script_protocol::first_op_element_text(op), step_class,
                                         present, catalogue);
            !evidence.empty()) {
            response.id_evidence = std::move(evidence);
        }
    }
    response.fast_animations = vesk_core::reduce_motion();
    return response;
}

}  // namespace

Response run_step(const Step& step, std::uint32_t request_id) {
    return std::visit([request_id](const auto& op) { return run_typed_step(op, request_id); }, step.value());
}

Response execute_step(const Step& step, std::uint32_t request_id) {
    return std::visit([request_id](const auto& op) { return run_op(op, request_id); }, step.value());
}

}  // namespace vesk_script
