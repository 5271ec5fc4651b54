#pragma once
// Paint and layout properties compiled once, when the style is read, and
// evaluated per feature and zoom while drawing.
//
//   auto width = read_property(PropertyContext{.layer_id = id, .paint = paint}, "line-width");
//   if (!width) return Err(width.error());
//   ExprValue value = width->evaluate(EvalContext{.zoom = 12, .feature = &feature});
//
// After compilation everything here is read-only: any number of threads may
// evaluate the same values at once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vesk/piece_map_canvas/expression/eval_context.h"
#include "vesk/piece_map_canvas/expression/expr_type.h"
#include "vesk/piece_map_canvas/expression/expr_value.h"
#include "vesk/piece_map_canvas/expression/expression.h"
#include "vesk/piece_map_canvas/style/load_error.h"
#include "vesk/piece_map_canvas/style/property_spec.h"
#include "vesk/process/result.h"

namespace vesk_piece_map_canvas {

// A style value nested deeper than this is refused before anything walks it;
// the expression parser accepts far less nesting than this anyway.
inline constexpr std::size_t kMaxStyleValueDepth = 1024;

namespace detail {
class FlatProgram;
}

struct CompiledExpression {
    Expression expression;
    // When present, an evaluation failure yields a copy of this instead of an
    // error (a layer filter rejects the feature with false).
    std::optional<ExprValue> error_fallback;
    // The tree reads no feature data.
    bool feature_constant = true;
    // No node of the tree is a "zoom" call.
    bool zoom_constant = true;
    // The flat form of `expression` that analyze_expression made (null for
    // trees outside its shapes), which evaluation runs first; copies share
    // it. Code that replaces `expression` afterwards resets it.
    std::shared_ptr<const detail::FlatProgram> flat;

    // The tree's value, the fallback on an evaluation error, or the error as
    // "invalid: expression{key}: {message}".
    vesk_process::Result<ExprValue, LoadError> evaluate_typed(const EvalContext& context) const;
};

struct PropertyValue {
    // What one value compiled to, read-only once built. A key a layer does
    // not write gets the one record its default compiles to, shared by every
    // layer: a style of many bare layers then costs a pointer per slot, not
    // a compiled tree, and copies of a value share its record too.
    struct Compiled {
        CompiledExpression compiled;
        // The spec's default; null when the spec has none.
        ExprValue default_value;
        // The value of a property written as a constant (or absent, then its
        // default); none when the style wrote an expression, a function or a
        // label text or an icon name with "{name}" tokens.
        std::optional<ExprValue> constant;
    };

    // The null literal with a null default.
    PropertyValue();
    PropertyValue(CompiledExpression compiled, ExprValue default_value, bool feature_constant,
                  std::optional<ExprValue> constant, bool data_driven);
    PropertyValue(std::shared_ptr<const Compiled> record, bool feature_constant, bool data_driven);
    // Copies only, moves included: a copy shares the record, and a value
    // moved from keeps its record and so still evaluates.
    PropertyValue(const PropertyValue&) = default;
    PropertyValue& operator=(const PropertyValue&) = default;

    const CompiledExpression& compiled() const { return record_->compiled; }
    const ExprValue& default_value() const { return record_->default_value; }
    const std::optional<ExprValue>& constant() const { return record_->constant; }

    // A copy of the compiled expression's flag, for the renderer.
    bool feature_constant = true;
    // The property table's data_driven flag: whether it may read feature data.
    bool data_driven = true;

    // The value for one feature at one zoom; null results and evaluation
    // errors give a copy of the default, silently. Never fails.
    ExprValue evaluate(const EvalContext& context) const;
    // For list-typed properties: the numbers (or texts) among the elements of
    // the value when it is an array, else of the default when that is one.
    std::vector<double> evaluate_number_list(const EvalContext& context) const;
    std::vector<std::string> evaluate_text_list(const EvalContext& context) const;

private:
    // Never null.
    std::shared_ptr<const Compiled> record_;
    // The record's flat form, kept here so that evaluation reaches it in one
    // step from the slot.
    const detail::FlatProgram* flat_ = nullptr;
};

// What the layer reader hands over for one layer; all borrowed.
struct PropertyContext {
    std::string_view layer_id;
    // The layer's "paint" and "layout" objects; null when absent or not objects.
    const nlohmann::json* paint = nullptr;
    const nlohmann::json* layout = nullptr;
    // What the layer's document may still build; null: no bound beyond each
    // expression's own.
    BuildBudget* budget = nullptr;
};

// Looks `key` up in "paint", then in "layout", and compiles it against its
// spec; an absent key is its default. Errors read "layer {id}: {key}: {inner}".
vesk_process::Result<PropertyValue, LoadError> read_property(const PropertyContext& context,
                                                             std::string_view key);
// The colour and opacity of a "fill-extrusion" layer: `key` ("fill-color" or
// "fill-opacity") is looked up as its "fill-extrusion-" key, in "paint" only.
vesk_process::Result<PropertyValue, LoadError> read_extrusion_property(const nlohmann::json* paint,
                                                                       std::string_view layer_id,
                                                                       std::string_view key,
                                                                       BuildBudget* budget = nullptr);

enum class Interpolatable { No, Yes };
enum class TokenStrings { No, Yes };

// The legacy-function flags of a property's value type: curves interpolate
// numbers, colours and arrays of numbers; zoom-function texts of formatted
// and image properties read "{tokens}".
Interpolatable interpolatable_for(const ExprType& type);
TokenStrings token_strings_for(const ExprType& type);

// Compiles one written value (constant, expression array or legacy function
// object) and applies the spec's data rule and the placement rule of "zoom".
// A formatted text holding "{name}" tokens reads those properties, and so
// does a text for a spec with token_text (the icon's image name).
// With a budget, the parse also draws on its document's (BuildBudget).
vesk_process::Result<CompiledExpression, LoadError> compile_property(const nlohmann::json& value,
                                                                     const PropertySpec& spec,
                                                                     Interpolatable interpolatable,
                                                                     TokenStrings token_strings,
                                                                     BuildBudget* budget = nullptr);

// Parses with a fresh context: string types coerce, every other type asserts;
// an enumeration is expected as a string and the value type expects nothing.
vesk_process::Result<CompiledExpression, LoadError> compile_expression(const nlohmann::json& json,
                                                                       const std::optional<ExprType>& expected,
                                                                       BuildBudget* budget = nullptr);

CompiledExpression analyze_expression(Expression tree);

// The error of a failed parse: the first refused operator alone as
// Unsupported, else every error as "expression{key}: {message}" joined with
// "; ", else "expression: could not be parsed".
LoadError parse_failure_error(const std::vector<ParseError>& errors);

// Whether `name` is an operator of the expression language, refused ones
// included: such an array is an expression, any other array a constant.
bool is_expression_operator(std::string_view name);

// The feature passes with no filter, or when the filter yields exactly true.
bool filter_accepts(const std::optional<CompiledExpression>& filter, const EvalContext& context);

// The numbers (texts) among `elements`, in order; everything else skipped.
std::vector<double> value_number_list(const ExprValue::Array& elements);
std::vector<std::string> value_text_list(const ExprValue::Array& elements);

}  // namespace vesk_piece_map_canvas
