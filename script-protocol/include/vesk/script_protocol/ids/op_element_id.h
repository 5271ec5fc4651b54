#pragma once
// The first element id of one op, read from its members where the op's type
// is known while compiling (the executor, inside its visit of the step).
// It answers as first_step_element_text for the step holding the op: the
// members read are the ones the op table lists under the id names, which
// the table's own translation unit checks while compiling.

#include <optional>
#include <string>
#include <type_traits>

#include "vesk/script_protocol/step_ops.h"

namespace vesk_script_protocol {

namespace detail {

inline const std::string* id_text(const std::string& member) { return &member; }
inline const std::string* id_text(const std::optional<std::string>& member) {
    return member ? &*member : nullptr;
}

}  // namespace detail

// The op's "id", "relative_to" and "item_id" members when they hold texts,
// then, for a toolbar op, its "item": the first of them, or null.
template <typename Op>
const std::string* first_op_element_text(const Op& op) {
    if constexpr (requires { op.id; }) {
        if (const std::string* text = detail::id_text(op.id)) return text;
    }
    if constexpr (requires { op.relative_to; }) {
        if (const std::string* text = detail::id_text(op.relative_to)) return text;
    }
    if constexpr (requires { op.item_id; }) {
        if (const std::string* text = detail::id_text(op.item_id)) return text;
    }
    if constexpr (std::is_same_v<Op, ops::Toolbar>) {
        return detail::id_text(op.item);
    } else {
        return nullptr;
    }
}

}  // namespace vesk_script_protocol
