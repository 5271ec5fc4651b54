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

// A document's budget is measured on its values as written; a legacy filter
// or function grows when it is converted (type guards, literal wrappers),
// still in proportion to what was written. Grows the byte allowance of
// `budget` (when there is one) by what `converted` would have brought to it
// beyond `written`, so that the older syntax builds what its expression form
// would. The node allowance stays: the conversions make fewer nodes than it
// grants them as written, except the pieces of a token text, a few bytes
// each, which would otherwise make nodes far beyond the text's size.
void grow_budget_for_conversion(BuildBudget* budget, const nlohmann::json& written, const nlohmann::json& converted);

}  // namespace vesk_piece_map_canvas::detail
