#pragma once
// Property values in the older function syntax ({"stops": ..., "base": ...,
// "property": ..., "type": ...}) rewritten as expressions.
//
// The rewrite is JSON to JSON. Only an unknown function "type" fails here;
// everything else that is wrong in a function object (no "property", stop
// inputs of the wrong kind, unsorted stops) passes through and is reported,
// if at all, by the expression parser. Callers bound the nesting of the
// objects they pass.

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/expression/expr_type.h"
#include "vesk/piece_map_canvas/expression/expr_value.h"
#include "vesk/piece_map_canvas/style/load_error.h"
#include "vesk/process/result.h"

namespace vesk_piece_map_canvas {

using JsonResult = vesk_process::Result<nlohmann::json, LoadError>;

// What the converter knows of the property besides the function object.
struct FunctionTarget {
    // The property's value type and the default of its specification.
    ExprType type = ExprType::value();
    std::optional<ExprValue> property_default = std::nullopt;
    // Number, colour, or an array with number items: curves interpolate.
    bool interpolatable = false;
    // Formatted or resolved image: zoom-function string outputs read "{tokens}".
    bool token_strings = false;
};

// One stop: the input as written (null when the stop is not an array or is
// empty) and its output already converted for the function kind.
struct FunctionStop {
    nlohmann::json input;
    nlohmann::json output;
};

JsonResult convert_function(const nlohmann::json& function, const FunctionTarget& target);

// One property function over already converted stops; also one zoom level of
// a zoom-and-property function.
JsonResult convert_property_function(const nlohmann::json& function, const FunctionTarget& target,
                                     const std::vector<FunctionStop>& stops);

// The steps of the conversion.
// Booleans, numbers and strings as they are; null, arrays and objects as ["literal", value].
nlohmann::json literal_json(const nlohmann::json& value);
// "{name}" tokens of a label text as "get" calls joined by "concat".
nlohmann::json convert_token_string(std::string_view text);
nlohmann::json convert_stop_output(const nlohmann::json& output, bool tokenize);
enum class StepMode { Interpolate, Step };
void append_stop(nlohmann::json& array, const nlohmann::json& input, const nlohmann::json& output, StepMode mode);
void fix_single_step(nlohmann::json& array);

}  // namespace vesk_piece_map_canvas
