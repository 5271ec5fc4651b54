#include "vesk/piece_map_canvas/style/property_value.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "expression/detail/direct_eval.h"
#include "expression/detail/flat_program.h"
#include "expression/detail/json_equality.h"
#include "style/detail/compile.h"
#include "vesk/piece_map_canvas/expression/analysis.h"
#include "vesk/piece_map_canvas/expression/legacy_function.h"
#include "vesk/piece_map_canvas/style/text_field_rewrite.h"

namespace vesk_piece_map_canvas {

using Json = nlohmann::json;
using vesk_process::Err;

namespace {

constexpr std::string_view kZoomPlacementMessage =
    "\"zoom\" expression may only be used as input to a top-level \"step\" or \"interpolate\" expression.";

const Json* find_member(const Json* object, std::string_view key) {
    if (object == nullptr || !object->is_object()) return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

LoadError layer_error(std::string_view layer_id, std::string_view key, const LoadError& inner) {
    return LoadError::invalid(fmt::format("layer {}: {}: {}", layer_id, key, inner.to_text()));
}

// An expression array or a legacy function object, as opposed to a constant.
bool written_as_expression(const Json& written) {
    if (written.is_object()) return true;
    return written.is_array() && !written.empty() && written[0].is_string() &&
           is_expression_operator(written[0].get_ref<const std::string&>());
}

// What an absent `key` compiles to, made once per key and shared by every
// layer that leaves the key out: the default is the spec's, the same for all
// of them, and the record is never changed once made. Without the sharing a
// style of many bare layers would cost a compiled tree per slot of each.
std::shared_ptr<const PropertyValue::Compiled> default_record(std::string_view key, const PropertySpec& spec) {
    // Keyed by the slot keys of the layer records, a fixed set. Never
    // destroyed: a style may still be read on a loader thread while the
    // process exits.
    static std::mutex& mutex = *new std::mutex;
    static auto& records = *new std::map<std::string, std::shared_ptr<const PropertyValue::Compiled>, std::less<>>;
    std::lock_guard lock(mutex);
    auto found = records.find(key);
    if (found != records.end()) return found->second;
    ExprValue default_value = spec.default_value ? *spec.default_value : ExprValue();
    ExprType type = type_of_value(default_value);
    CompiledExpression compiled =
        analyze_expression(Expression{std::move(type), ExpressionKind::Literal{default_value}, std::string()});
    ExprValue constant = default_value;
    auto record = std::make_shared<const PropertyValue::Compiled>(
        PropertyValue::Compiled{std::move(compiled), std::move(default_value), std::move(constant)});
    records.emplace(std::string(key), record);
    return record;
}

// The property at `key` compiled against `spec`, or its default.
vesk_process::Result<PropertyValue, LoadError> build_property(const Json* written, const PropertySpec& spec,
                                                              std::string_view layer_id, std::string_view key,
                                                              BuildBudget* budget) {
    if (written == nullptr) {
        std::shared_ptr<const PropertyValue::Compiled> record = default_record(key, spec);
        const bool feature_constant = record->compiled.feature_constant;
        return PropertyValue(std::move(record), feature_constant, spec.data_driven);
    }
    ExprValue default_value = spec.default_value ? *spec.default_value : ExprValue();
    auto compiled =
        compile_property(*written, spec, interpolatable_for(spec.type), token_strings_for(spec.type), budget);
    if (!compiled) return Err(layer_error(layer_id, key, compiled.error()));
    bool feature_constant = compiled->feature_constant;
    std::optional<ExprValue> constant;
    if (!written_as_expression(*written) && feature_constant) {
        // A constant reads nothing of its context (a label text with tokens
        // reads its feature, so it has none); its typed value (a colour text
        // already a colour) is what the drawing compares with the default.
        EvalResult value = compiled->expression.evaluate(EvalContext{});
        constant = value ? std::move(value).value() : ExprValue();
    }
    return PropertyValue{std::move(compiled).value(), std::move(default_value), feature_constant, std::move(constant),
                         spec.data_driven};
}

const ExprValue::Array* list_elements(const ExprValue& value, const ExprValue& fallback) {
    if (value.is_array()) return &value.as_array();
    if (fallback.is_array()) return &fallback.as_array();
    return nullptr;
}

// The record with the flat form of its tree, which the evaluators run first.
CompiledExpression compiled_with_flat_form(Expression tree, bool feature_constant, bool zoom_constant) {
    CompiledExpression compiled{std::move(tree), std::nullopt, feature_constant, zoom_constant, nullptr};
    compiled.flat = detail::FlatProgram::lower(compiled.expression);
    return compiled;
}

}  // namespace

PropertyValue::PropertyValue() {
    static const std::shared_ptr<const Compiled> empty = std::make_shared<const Compiled>();
    record_ = empty;
    flat_ = record_->compiled.flat.get();
}

PropertyValue::PropertyValue(CompiledExpression compiled, ExprValue default_value, bool feature_constant,
                             std::optional<ExprValue> constant, bool data_driven)
    : PropertyValue(std::make_shared<const Compiled>(
                        Compiled{std::move(compiled), std::move(default_value), std::move(constant)}),
                    feature_constant, data_driven) {}

PropertyValue::PropertyValue(std::shared_ptr<const Compiled> record, bool feature_constant, bool data_driven)
    : feature_constant(feature_constant),
      data_driven(data_driven),
      record_(std::move(record)),
      flat_(record_->compiled.flat.get()) {}

Interpolatable interpolatable_for(const ExprType& type) {
    if (type.is(ExprType::Tag::Number) || type.is(ExprType::Tag::Color)) return Interpolatable::Yes;
    bool numbers = type.is_array() && type.item() != nullptr && type.item()->is(ExprType::Tag::Number);
    return numbers ? Interpolatable::Yes : Interpolatable::No;
}

TokenStrings token_strings_for(const ExprType& type) {
    bool tokens = type.is(ExprType::Tag::Formatted) || type.is(ExprType::Tag::ResolvedImage);
    return tokens ? TokenStrings::Yes : TokenStrings::No;
}

vesk_process::Result<ExprValue, LoadError> CompiledExpression::evaluate_typed(const EvalContext& context) const {
    if (flat) {
        double number = 0;
        bool truth = false;
        if (flat->run_number(context, number)) return ExprValue(number);
        if (flat->run_boolean(context, truth)) return ExprValue(truth);
    }
    EvalResult result = expression.evaluate(context);
    if (result) return std::move(result).value();
    if (error_fallback) return *error_fallback;
    const EvalError& error = result.error();
    return Err(LoadError::invalid(fmt::format("expression{}: {}", error.key, error.message)));
}

namespace {

// PropertyValue::evaluate past the flat form's answer: the direct walk (when
// the tree is number-typed and has no flat form) and then the full walk,
// the fallback and the default. Out of line, so that the flat form's answer
// returns from a small frame.
[[gnu::noinline]] ExprValue evaluate_in_full(const PropertyValue& property, const EvalContext& context) {
    const CompiledExpression& compiled = property.compiled();
    const Expression& tree = compiled.expression;
    const bool tried_direct = tree.type.is(ExprType::Tag::Number);
    if (tried_direct && compiled.flat == nullptr) {
        double number = 0;
        if (detail::direct_number(tree, context, number)) return ExprValue(number);
    }
    EvalResult value = tried_direct ? detail::evaluate_walk(tree, context) : tree.evaluate(context);
    if (value) {
        if (!value->is_null()) return std::move(value).value();
    } else if (compiled.error_fallback && !compiled.error_fallback->is_null()) {
        return *compiled.error_fallback;
    }
    return property.default_value();
}

}  // namespace

// The renderer's and the tile sorter's reads skip evaluate_typed: they drop
// errors unseen, so building the error text would be wasted per feature.
ExprValue PropertyValue::evaluate(const EvalContext& context) const {
    // A number (never null) or a truth value straight from the flat form
    // (whose kind is the tree's type), without building an evaluation
    // result; anything else takes the general road. The flat form hands
    // back where the direct walk would, so the full walk follows it.
    if (flat_ != nullptr) return flat_->evaluate(context, *this, evaluate_in_full);
    return evaluate_in_full(*this, context);
}

std::vector<double> PropertyValue::evaluate_number_list(const EvalContext& context) const {
    ExprValue value = evaluate(context);
    const ExprValue::Array* elements = list_elements(value, default_value());
    return elements != nullptr ? value_number_list(*elements) : std::vector<double>();
}

std::vector<std::string> PropertyValue::evaluate_text_list(const EvalContext& context) const {
    ExprValue value = evaluate(context);
    const ExprValue::Array* elements = list_elements(value, default_value());
    return elements != nullptr ? value_text_list(*elements) : std::vector<std::string>();
}

vesk_process::Result<PropertyValue, LoadError> read_property(const PropertyContext& context, std::string_view key) {
    PropertySpec spec = property_spec(key);
    // "paint" and "layout" form one namespace; "paint" wins a key written in both.
    const Json* written = find_member(context.paint, key);
    if (written == nullptr) written = find_member(context.layout, key);
    return build_property(written, spec, context.layer_id, key, context.budget);
}

vesk_process::Result<PropertyValue, LoadError> read_extrusion_property(const Json* paint, std::string_view layer_id,
                                                                       std::string_view key, BuildBudget* budget) {
    PropertySpec spec = property_spec(key);
    std::string extrusion_key;
    for (std::size_t at = 0; at < key.size();) {
        if (key.substr(at, 5) == "fill-") {
            extrusion_key += "fill-extrusion-";
            at += 5;
        } else {
            extrusion_key += key[at];
            ++at;
        }
    }
    return build_property(find_member(paint, extrusion_key), spec, layer_id, key, budget);
}

bool is_expression_operator(std::string_view name) {
    static constexpr std::string_view kOperators[] = {
        // Special forms.
        "literal", "array", "boolean", "number", "string", "object", "to-boolean", "to-color", "to-number",
        "to-string", "==", "!=", "<", ">", "<=", ">=", "at", "in", "index-of", "slice", "length", "let", "var",
        "case", "coalesce", "match", "step", "interpolate", "interpolate-hcl", "interpolate-lab", "collator",
        "number-format", "format", "image", "global-state", "semiliteral",
        // Recognised and refused.
        "within", "distance", "elevation", "accumulated", "line-progress", "heatmap-density", "resolved-locale",
        "is-supported-script",
        // Built-in functions.
        "error", "typeof", "to-rgba", "rgb", "rgba", "has", "get", "feature-state", "properties",
        "geometry-type", "id", "zoom", "+", "*", "-", "/", "%", "ln2", "pi", "e", "^", "sqrt", "log10", "ln",
        "log2", "sin", "cos", "tan", "asin", "acos", "atan", "min", "max", "abs", "round", "floor", "ceil",
        "all", "any", "!", "upcase", "downcase", "concat", "split", "join",
    };
    // Sorted once with, for each first byte, the range of names that start
    // with it: a name is compared with those few only.
    struct Table {
        std::vector<std::string_view> names;
        std::array<std::pair<std::uint8_t, std::uint8_t>, 256> ranges{};
    };
    static const Table table = [] {
        Table out{std::vector<std::string_view>(std::begin(kOperators), std::end(kOperators)), {}};
        std::sort(out.names.begin(), out.names.end());
        for (std::size_t i = 0; i < out.names.size(); ++i) {
            auto& range = out.ranges[static_cast<unsigned char>(out.names[i].front())];
            if (range.first == range.second) range.first = static_cast<std::uint8_t>(i);
            range.second = static_cast<std::uint8_t>(i + 1);
        }
        return out;
    }();
    if (name.empty()) return false;
    const auto range = table.ranges[static_cast<unsigned char>(name.front())];
    for (std::size_t i = range.first; i < range.second; ++i) {
        if (table.names[i] == name) return true;
    }
    return false;
}

vesk_process::Result<CompiledExpression, LoadError> compile_property(const Json& value, const PropertySpec& spec,
                                                                     Interpolatable interpolatable,
                                                                     TokenStrings token_strings,
                                                                     BuildBudget* budget) {
    if (detail::json_deeper_than(value, kMaxStyleValueDepth))
        return Err(LoadError::invalid(fmt::format("value is nested deeper than {} levels", kMaxStyleValueDepth)));
    Json converted;
    const Json* source = &value;
    if (value.is_array()) {
        bool is_expression = !value.empty() && value[0].is_string() &&
                             is_expression_operator(value[0].get_ref<const std::string&>());
        if (!is_expression) {
            converted = Json::array({"literal", value});
            source = &converted;
        }
    } else if (value.is_object()) {
        FunctionTarget target{.type = spec.type,
                              .property_default = spec.default_value,
                              .interpolatable = interpolatable == Interpolatable::Yes,
                              .token_strings = token_strings == TokenStrings::Yes};
        JsonResult function = convert_function(value, target);
        if (!function) return Err(std::move(function).error());
        converted = std::move(function).value();
        detail::grow_budget_for_conversion(budget, value, converted);
        source = &converted;
    } else if (value.is_string() && (spec.type.is(ExprType::Tag::Formatted) || spec.token_text)) {
        // A text in the token syntax reads those feature properties instead of
        // showing its braces: a label text ("{name}") as it does once the
        // label-language rewrite has turned it into an expression, so labels
        // read the same with or without a language; an icon's name
        // ("{maki}-11") by the rule of a zoom function's stops, so that a text
        // and a one-stop function of that text name one image.
        const std::string& text = value.get_ref<const std::string&>();
        if (text.find('{') != std::string::npos) {
            const bool label = spec.type.is(ExprType::Tag::Formatted);
            converted = label ? convert_label_tokens(text) : convert_token_string(text);
            if (!converted.is_string()) {
                detail::grow_budget_for_conversion(budget, value, converted);
                source = &converted;
            }
        }
    }

    // The value as written was bounded above; a converted one is checked again.
    auto compiled = source == &value ? detail::compile_bounded_expression(*source, spec.type, budget)
                                     : compile_expression(*source, spec.type, budget);
    if (!compiled) return compiled;
    if (!compiled->feature_constant && !spec.data_driven)
        return Err(LoadError::invalid("data expressions not supported"));

    // A tree without a "zoom" call has no zoom curve to place.
    if (compiled->zoom_constant) return compiled;
    ZoomCurve curve = find_zoom_curve(compiled->expression);
    if (const auto* message = std::get_if<std::string>(&curve)) return Err(LoadError::invalid(*message));
    if (std::holds_alternative<std::monostate>(curve) && !compiled->zoom_constant)
        return Err(LoadError::invalid(std::string(kZoomPlacementMessage)));
    return compiled;
}

vesk_process::Result<CompiledExpression, LoadError> compile_expression(const Json& json,
                                                                       const std::optional<ExprType>& expected,
                                                                       BuildBudget* budget) {
    if (detail::json_deeper_than(json, kMaxStyleValueDepth))
        return Err(LoadError::invalid(fmt::format("value is nested deeper than {} levels", kMaxStyleValueDepth)));
    return detail::compile_bounded_expression(json, expected, budget);
}

vesk_process::Result<CompiledExpression, LoadError> detail::compile_bounded_expression(
    const Json& json, const std::optional<ExprType>& expected, BuildBudget* budget) {
    TypeAnnotation annotation = TypeAnnotation::Assert;
    std::optional<ExprType> parser_type;
    if (expected) {
        if (expected->is(ExprType::Tag::String)) annotation = TypeAnnotation::Coerce;
        if (expected->is(ExprType::Tag::Enum)) {
            parser_type = ExprType::string();
        } else if (!expected->is(ExprType::Tag::Value)) {
            parser_type = expected;
        }
    }

    ParseContext context(budget);
    std::optional<Expression> tree = Expression::parse(context, json, parser_type, annotation);
    if (tree && context.errors().empty()) {
        // A parse that made no "zoom" call built a tree without one.
        if (context.made_zoom_call()) return analyze_expression(std::move(*tree));
        const bool feature_constant = is_feature_constant(*tree);
        return compiled_with_flat_form(std::move(*tree), feature_constant, true);
    }

    return Err(parse_failure_error(context.errors()));
}

LoadError parse_failure_error(const std::vector<ParseError>& errors) {
    for (const ParseError& error : errors) {
        if (error.unsupported) return LoadError::unsupported(error.message);
    }
    if (errors.empty()) return LoadError::invalid("expression: could not be parsed");
    std::string joined;
    for (const ParseError& error : errors) {
        if (!joined.empty()) joined += "; ";
        joined += fmt::format("expression{}: {}", error.key, error.message);
    }
    return LoadError::invalid(std::move(joined));
}

CompiledExpression analyze_expression(Expression tree) {
    const bool feature_constant = is_feature_constant(tree);
    const bool zoom_constant = !reads_zoom(tree);
    return compiled_with_flat_form(std::move(tree), feature_constant, zoom_constant);
}

namespace {

// filter_accepts past the flat form's answer, out of line for the same
// reason as evaluate_in_full.
[[gnu::noinline]] bool filter_accepts_in_full(const CompiledExpression& filter, const EvalContext& context) {
    const Expression& tree = filter.expression;
    const bool tried_direct = tree.type.is(ExprType::Tag::Boolean);
    if (tried_direct && filter.flat == nullptr) {
        bool truth = false;
        if (detail::direct_boolean(tree, context, truth)) return truth;
    }
    EvalResult value = tried_direct ? detail::evaluate_walk(tree, context) : tree.evaluate(context);
    const ExprValue* outcome = value ? &*value : filter.error_fallback ? &*filter.error_fallback : nullptr;
    return outcome != nullptr && outcome->is_boolean() && outcome->as_boolean();
}

}  // namespace

bool filter_accepts(const std::optional<CompiledExpression>& filter, const EvalContext& context) {
    if (!filter) return true;
    // A flat form of another kind than a truth value hands back at once.
    if (const detail::FlatProgram* flat = filter->flat.get()) {
        return flat->accepts(context, *filter, filter_accepts_in_full);
    }
    return filter_accepts_in_full(*filter, context);
}

std::vector<double> value_number_list(const ExprValue::Array& elements) {
    std::vector<double> out;
    for (const ExprValue& element : elements) {
        if (element.is_number()) out.push_back(element.as_number());
    }
    return out;
}

std::vector<std::string> value_text_list(const ExprValue::Array& elements) {
    std::vector<std::string> out;
    for (const ExprValue& element : elements) {
        if (element.is_string()) out.push_back(element.as_string());
    }
    return out;
}

}  // namespace vesk_piece_map_canvas
