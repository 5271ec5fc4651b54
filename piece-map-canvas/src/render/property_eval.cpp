/*
 * Evaluates style properties for a zoom and feature and hands back plain C++ values. Numbers,
 * flags, colors and strings share one pattern: use the result if its type fits, else the
 * property's default if that fits, else a fixed value, so a badly typed style value never stops
 * the caller. Image names and label text skip the default. is_given answers a different question,
 * whether a property counts as set, by comparing its constant with its default through same_value.
 */
#include "vesk/piece_map_canvas/render/property_eval.h"

#include <cmath>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "vesk/piece_map_canvas/expression/color.h"
#include "vesk/process/numeric.h"

namespace vesk_piece_map_canvas {

namespace {

// Same tag and payload, numbers compared as doubles, so NaN is never equal.
bool same_value(const ExprValue& a, const ExprValue& b);

// Calls same_value for each element, which calls back here for nested arrays, so [1, [2]] is
// compared to its full depth and order matters.
bool same_array(const ExprValue::Array& a, const ExprValue::Array& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_value(a[i], b[i])) return false;
    }
    return true;
}

bool same_value(const ExprValue& a, const ExprValue& b) {
    // Equal indexes guarantee that std::get below finds the same type in b and cannot throw.
    if (a.data().index() != b.data().index()) return false;
    return std::visit(
        [&](const auto& left) {
            using T = std::decay_t<decltype(left)>;
            const T& right = std::get<T>(b.data());
            if constexpr (std::is_same_v<T, ExprValue::Array>) {
                return same_array(left, right);
            } else if constexpr (std::is_same_v<T, Box<ExprValue::Object>>) {
                const ExprValue::Object& lefts = left.get();
                const ExprValue::Object& rights = right.get();
                // The loop checks only l against its end, so equal sizes are what keep r from
                // running past its own.
                if (lefts.size() != rights.size()) return false;
                for (auto l = lefts.begin(), r = rights.begin(); l != lefts.end(); ++l, ++r) {
                    if (l->first != r->first || !same_value(l->second, r->second)) return false;
                }
                return true;
            } else {
                // The remaining payloads compare their members as doubles,
                // texts and flags already.
                return left == right;
            }
        },
        a.data());
}

}  // namespace

// Whole numbers lose their fraction: 12.0 gives "12", while 2.5 goes to format_plain.
std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The bound also keeps the cast to long long in range; 1e15 and above go to format_plain.
    if (std::fabs(value) < 1e15 && value - std::trunc(value) == 0) {
        // Exactly an integer of at most 15 digits; adding 0 turns -0 into 0.
        return fmt::format("{}", static_cast<long long>(value + 0.0));
    }
    return vesk_process::format_plain(value);
}

// Nothing is converted: a property that evaluates to the string "4" yields the default, or 0 if
// the default is no number.
double eval_number(const PropertyValue& property, const EvalContext& context) {
    ExprValue value = property.evaluate(context);
    if (value.is_number()) return value.as_number();
    if (property.default_value().is_number()) return property.default_value().as_number();
    return 0;
}

bool eval_bool(const PropertyValue& property, const EvalContext& context) {
    ExprValue value = property.evaluate(context);
    if (value.is_boolean()) return value.as_boolean();
    if (property.default_value().is_boolean()) return property.default_value().as_boolean();
    return false;
}

// A string result is parsed as a CSS color, and one that fails to parse falls through to the
// default. The default is used only if it is already a color; otherwise the result is fully
// transparent.
StyleColor eval_color(const PropertyValue& property, const EvalContext& context) {
    ExprValue value = property.evaluate(context);
    if (value.is_color()) return value.as_color();
    if (value.is_string()) {
        if (auto parsed = parse_css_color(value.as_string())) return *parsed;
    }
    if (property.default_value().is_color()) return property.default_value().as_color();
    return StyleColor{0, 0, 0, 0};
}

// An empty string means no image and gives nullopt, but the name of an image value is returned as
// it is, even if empty.
std::optional<std::string> eval_image_name(const PropertyValue& property, const EvalContext& context) {
    ExprValue value = property.evaluate(context);
    if (value.is_image()) return value.as_image().name;
    if (value.is_string() && !value.as_string().empty()) return value.as_string();
    return std::nullopt;
}

// A number is not turned into text here, unlike in eval_text; it gives the default string or an
// empty one.
std::string eval_string(const PropertyValue& property, const EvalContext& context) {
    ExprValue value = property.evaluate(context);
    if (value.is_string()) return value.as_string();
    if (property.default_value().is_string()) return property.default_value().as_string();
    return std::string();
}

// Formatted text is flattened: sections "Main" and " St" give "Main St", and only their text is
// kept. Results of other types, such as booleans, give an empty string.
std::string eval_text(const PropertyValue& property, const EvalContext& context) {
    ExprValue value = property.evaluate(context);
    if (value.is_number()) return number_text(value.as_number());
    if (value.is_string()) return value.as_string();
    if (value.is_formatted()) {
        std::string text;
        for (const FormattedSection& section : value.as_formatted().sections) text += section.text;
        return text;
    }
    return std::string();
}

std::vector<double> eval_number_list(const PropertyValue& property, const EvalContext& context) {
    return property.evaluate_number_list(context);
}

std::vector<std::string> eval_string_list(const PropertyValue& property, const EvalContext& context) {
    return property.evaluate_text_list(context);
}

// A property without a constant counts as given, as does a constant that differs from the default.
// A constant equal to the default counts only when the property is not data driven: with default 1
// and constant 1, a data-driven property returns false. A NaN constant always counts, since
// same_value never finds it equal.
bool is_given(const PropertyValue& property) {
    if (!property.constant()) return true;
    if (!same_value(*property.constant(), property.default_value())) return true;
    return !property.data_driven;
}

}  // namespace vesk_piece_map_canvas
