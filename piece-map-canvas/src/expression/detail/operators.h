#pragma once
// The parse and evaluation routines of the operator families. Private to the
// expression module: the parser's dispatch and the evaluator's walk call them.

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/expression/expression.h"

namespace vesk_piece_map_canvas::detail {

using Json = nlohmann::json;
using OptType = std::optional<ExprType>;
using Parsed = std::optional<Expression>;

// Builds a node at the context's current key, in place: a parsed node is
// large, and every move of it up the parse costs.
template <typename Kind>
Parsed make_node(const ParseContext& context, ExprType type, Kind&& kind) {
    return Parsed(std::in_place, std::move(type), std::forward<Kind>(kind), context.key_text());
}
// The display of a JSON value's kind in the parser's messages: "number",
// "boolean", "string" or "object" (null, arrays and objects).
const char* json_kind_name(const Json& json);
// A JSON number as a double (integers converted to the nearest double).
std::optional<double> json_number(const Json& json);
// Truthy option values: absent, null, false, 0 and "" count as absent.
bool json_option_present(const Json& object, std::string_view key);
EvalError eval_error(const Expression& node, std::string message);
// False (with the error recorded) when a literal JSON value nests deeper than
// the parse's bound.
bool check_literal_depth(ParseContext& context, const Json& json);
// check_literal_depth, then the bytes the literal value will take counted
// against the parse's value budget; false with the error recorded.
bool check_literal(ParseContext& context, const Json& json);

// Built-in calls.
Parsed parse_builtin_call(ParseContext& context, const Json& array);
EvalResult evaluate_call(const Expression& node, const ExpressionKind::Call& call,
                         const EvalContext& context);
// The one-argument math functions (sqrt .. ceil); NaN for any other op.
double unary_math(BuiltinOp op, double x);
// The constants "ln2", "pi" and "e"; NaN for any other op.
constexpr double math_constant(BuiltinOp op) {
    switch (op) {
    case BuiltinOp::Ln2: return 0.6931471805599453;
    case BuiltinOp::Pi: return 3.141592653589793;
    case BuiltinOp::E: return 2.718281828459045;
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}
// "-", "/", "%" and "^" of two numbers; inline, as the evaluators' loops
// call it per feature. NaN for any other op.
inline double binary_math(BuiltinOp op, double a, double b) {
    switch (op) {
    case BuiltinOp::Subtract: return a - b;
    case BuiltinOp::Divide: return a / b;
    case BuiltinOp::Remainder: return std::fmod(a, b);
    case BuiltinOp::Power: return std::pow(a, b);
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

// Coercions.
EvalResult evaluate_coercion(const Expression& node, const ExpressionKind::Coercion& coercion,
                             const EvalContext& context);
double string_to_number(std::string_view text);

// Decisions and comparisons.
Parsed parse_case(ParseContext& context, const Json& array, const OptType& expected);
Parsed parse_match(ParseContext& context, const Json& array, const OptType& expected);
Parsed parse_step(ParseContext& context, const Json& array, const OptType& expected);
Parsed parse_comparison(ParseContext& context, std::string_view name, const Json& array);
EvalResult evaluate_case(const ExpressionKind::Case& node, const EvalContext& context);
EvalResult evaluate_match(const ExpressionKind::Match& node, const EvalContext& context);
EvalResult evaluate_step(const Expression& node, const ExpressionKind::Step& step,
                         const EvalContext& context);
EvalResult evaluate_comparison(const Expression& node, const ExpressionKind::Comparison& comparison,
                               const EvalContext& context);

// Interpolation.
struct Stops {
    std::vector<double> labels;
    std::vector<Expression> outputs;
};
// The stops from `first_index` on. With `fix_list_length`, an expected
// array<number> of no length takes the length of the first output.
std::optional<Stops> parse_stops(ParseContext& context, std::string_view name, const Json& array,
                                 std::size_t first_index, OptType& output_type, bool fix_list_length = false);
Parsed parse_interpolate(ParseContext& context, std::string_view name, const Json& array,
                         const OptType& expected);
EvalResult evaluate_interpolate(const Expression& node,
                                const ExpressionKind::Interpolate& interpolate,
                                const EvalContext& context);
double interpolation_factor(InterpolationKind kind, const std::array<double, 4>& parameters, double value,
                            double lower, double upper);
vesk_process::Result<std::size_t, EvalError> find_stop_index(const std::vector<double>& labels,
                                                             double value, const std::string& key);

// Bindings and global state.
Parsed parse_let(ParseContext& context, const Json& array, const OptType& expected);
Parsed parse_var(ParseContext& context, const Json& array);
Parsed parse_global_state(ParseContext& context, const Json& array);

// Formatted text and images.
Parsed parse_format(ParseContext& context, const Json& array);
Parsed parse_image(ParseContext& context, const Json& array);
EvalResult evaluate_format(const ExpressionKind::Format& format, const EvalContext& context);
EvalResult evaluate_image(const ExpressionKind::Image& image, const EvalContext& context);

// Number formatting and collators.
Parsed parse_number_format(ParseContext& context, const Json& array);
EvalResult evaluate_number_format(const ExpressionKind::NumberFormat& node,
                                  const EvalContext& context);
Parsed parse_collator(ParseContext& context, const Json& array);
EvalResult evaluate_collator(const ExpressionKind::Collator& node, const EvalContext& context);

// Arrays and strings.
Parsed parse_at(ParseContext& context, const Json& array, const OptType& expected);
Parsed parse_in(ParseContext& context, const Json& array);
Parsed parse_index_of(ParseContext& context, const Json& array);
Parsed parse_slice(ParseContext& context, const Json& array);
Parsed parse_length(ParseContext& context, const Json& array);
Parsed parse_semiliteral(ParseContext& context, const Json& array);
EvalResult evaluate_at(const Expression& node, const ExpressionKind::At& at,
                       const EvalContext& context);
EvalResult evaluate_in(const Expression& node, const ExpressionKind::In& in,
                       const EvalContext& context);
EvalResult evaluate_index_of(const Expression& node, const ExpressionKind::IndexOf& index_of,
                             const EvalContext& context);
EvalResult evaluate_slice(const Expression& node, const ExpressionKind::Slice& slice,
                          const EvalContext& context);
EvalResult evaluate_length(const Expression& node, const ExpressionKind::Length& length,
                           const EvalContext& context);

}  // namespace vesk_piece_map_canvas::detail
