#pragma once
// compile_expression for a source whose nesting the caller has bounded
// already: compile_property and compile_filter check the value as written
// and pass it on unconverted, so a second walk over it would find nothing.

#include <optional>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/style/property_value.h"

namespace vesk_piece_map_canvas::detail {

vesk_process::Result<CompiledExpression, LoadError> compile_bounded_expression(
    const nlohmann::json& json, const std::optional<ExprType>& expected, BuildBudget* budget);

}  // namespace vesk_piece_map_canvas::detail
