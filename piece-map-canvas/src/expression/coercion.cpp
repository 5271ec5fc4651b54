// The conversions "to-number", "to-boolean", "to-color", "to-string", and
// the ones the parser inserts for formatted text and images.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "detail/operators.h"
#include "detail/unicode.h"
#include "vesk/process/numeric.h"
#include "vesk/piece_map_canvas/expression/color.h"

namespace vesk_piece_map_canvas::detail {

using vesk_process::Err;

namespace {

// Converts evaluated values to numbers, booleans, colours, formatted text, images and plain text,
// according to the type of the coercion node. Numbers and colours try their arguments in turn and
// fail only when none converts; the other targets look at the first argument alone. Text becomes a
// number through string_to_number, which handles special words and hexadecimal and passes the rest
// to the decimal parser. NaN serves as the sign of failure throughout the numeric helpers, and
// to_number turns it into an error.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Folds only A to Z, independent of locale; other bytes must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Checks the whole text against the grammar before converting it, and returns NaN for anything
// that does not match. The words for infinity and NaN are accepted here only after a sign, in any
// letter case.
double decimal_to_number(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        // The sign is removed because from_chars does not accept a leading plus; it is applied
        // again at the end. A second sign finds no digit and gives NaN.
        body.remove_prefix(1);
        if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity"))
            return negative ? -kInfinity : kInfinity;
        if (equals_ignoring_ascii_case(body, "nan")) return kNaN;
    }
    // Grammar: digits with an optional fraction (a digit on at least one side
    // of the point), then an optional exponent with digits.
    std::size_t i = 0;
    // Counts digits on both sides of the point together, so ".5" and "5." each have one and pass,
    // while "." has none.
    std::size_t mantissa_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return kNaN;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exponent_digits;
        if (exponent_digits == 0) return kNaN;
    }
    // Leftover text rejects the whole input: "12px" stops at i = 2 of 4.
    if (i != body.size()) return kNaN;
    std::string normal;
    if (body.front() == '.') normal = "0";
    normal += body;
    double value = 0;
    // On an out-of-range result from_chars leaves value untouched, so that case has to be read a
    // second way.
    auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // An underflow reads as zero and an overflow as infinity, told apart
        // by the number's order of magnitude, not the exponent's sign alone.
        value = vesk_process::parse_number(normal).value_or(kInfinity);
    } else if (ec != std::errc{} || ptr != normal.data() + normal.size()) {
        return kNaN;
    }
    return negative ? -value : value;
}

}  // namespace

// Empty or blank text is 0, not a failure. The order of the tests matters: the exact spellings of
// Infinity are accepted first, and the next test rejects every other unsigned spelling, so
// "INFINITY" is NaN.
double string_to_number(std::string_view input) {
    std::string_view text = trim_white_space(input);
    if (text.empty()) return 0;
    if (text == "Infinity" || text == "+Infinity") return kInfinity;
    if (text == "-Infinity") return -kInfinity;
    if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "nan") ||
        equals_ignoring_ascii_case(text, "infinity"))
        return kNaN;
    // Only an unsigned prefix counts as hexadecimal: "0x1F" is 31, while "-0x1F" goes to the
    // decimal grammar and fails at the 'x'.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::string_view rest = text.substr(2);
        if (rest.empty() || rest == "+" || rest == "-") return kNaN;
        if (rest.front() == '+') rest.remove_prefix(1);
        std::uint64_t value = 0;
        auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, 16);
        // Trailing characters, a minus sign and values beyond 64 bits all end as NaN.
        if (ec != std::errc{} || ptr != rest.data() + rest.size()) return kNaN;
        return static_cast<double>(value);
    }
    return decimal_to_number(text);
}

namespace {

// The case labels are positions in the value's variant, so reordering its alternatives requires
// changing them here too.
double number_of(const ExprValue& value) {
    switch (value.data().index()) {
    case 0: return 0;
    case 1: return value.as_boolean() ? 1 : 0;
    case 2: return value.as_number();
    case 3: return string_to_number(value.as_string());
    case 5: {
        const ExprValue::Array& elements = value.as_array();
        if (elements.empty()) return 0;
        // An array converts only through a single element, read as text: one holding "12" gives
        // 12, an empty one gives 0, and a longer one fails.
        if (elements.size() != 1) return kNaN;
        const ExprValue& only = elements.front();
        return string_to_number(only.is_null() ? std::string("null") : value_to_text(only));
    }
    default: return kNaN;
    }
}

// Returns the first argument that converts, so "abc" followed by "7" gives 7. An argument whose
// evaluation fails ends the search at once instead of passing to the next.
EvalResult to_number(const Expression& node, const std::vector<Expression>& args, const EvalContext& context) {
    ExprValue last;
    for (const Expression& arg : args) {
        EvalResult value = arg.evaluate(context);
        if (!value) return value;
        double number = number_of(*value);
        if (!std::isnan(number)) return ExprValue(number);
        // Kept so that the error can show the last value tried.
        last = std::move(value).value();
    }
    return Err(eval_error(node, fmt::format("Could not convert {} to number.", value_to_json_text(last))));
}

EvalResult to_color(const Expression& node, const std::vector<Expression>& args, const EvalContext& context) {
    std::optional<std::string> pending;
    ExprValue last;
    for (const Expression& arg : args) {
        EvalResult value = arg.evaluate(context);
        if (!value) return value;
        // Cleared for each argument so that the final message describes the last one: a bad rgba
        // array followed by unreadable text reports the text.
        pending.reset();
        if (value->is_color()) return value;
        if (value->is_string()) {
            if (auto color = parse_css_color(value->as_string())) return ExprValue(*color);
        } else if (value->is_array()) {
            const ExprValue::Array& elements = value->as_array();
            if (elements.size() == 3 || elements.size() == 4) {
                double red = elements[0].number_or_nan();
                double green = elements[1].number_or_nan();
                double blue = elements[2].number_or_nan();
                // Left empty for three elements, so the check can tell an absent alpha from a
                // given one; the colour then uses 1.
                std::optional<double> alpha;
                if (elements.size() == 4) alpha = elements[3].number_or_nan();
                pending = check_rgba_components(red, green, blue, alpha);
                if (!pending) return ExprValue(StyleColor{red / 255, green / 255, blue / 255, alpha.value_or(1)});
            } else {
                pending = fmt::format("Invalid rgba value {}: expected an array containing either three or four numeric values.",
                                      value_to_json_text(*value));
            }
        }
        last = std::move(value).value();
    }
    if (pending) return Err(eval_error(node, std::move(*pending)));
    // A string is shown as it is, without the quotes that JSON text would add.
    std::string shown = last.is_string() ? last.as_string() : value_to_json_text(last);
    return Err(eval_error(node, fmt::format("Could not parse color from value '{}'", shown)));
}

}  // namespace

EvalResult evaluate_coercion(const Expression& node, const ExpressionKind::Coercion& coercion,
                             const EvalContext& context) {
    using Tag = ExprType::Tag;
    const std::vector<Expression>& args = coercion.args;
    // Guards the call to front() below.
    if (args.empty()) return Err(eval_error(node, "Expected a value."));
    if (node.type.is(Tag::Number)) return to_number(node, args, context);
    if (node.type.is(Tag::Color)) return to_color(node, args, context);
    EvalResult first = args.front().evaluate(context);
    if (!first) return first;
    if (node.type.is(Tag::Boolean)) return ExprValue(truthiness(*first));
    // The remaining targets all start from the same text form.
    std::string text = value_to_text(*first);
    if (node.type.is(Tag::Formatted)) {
        FormattedSection section;
        section.text = std::move(text);
        return ExprValue(ExprValue::Formatted{{std::move(section)}});
    }
    if (node.type.is(Tag::ResolvedImage)) {
        // Empty text means no image and becomes null.
        if (text.empty()) return ExprValue();
        return ExprValue(ExprValue::Image{false, std::move(text)});
    }
    return ExprValue(std::move(text));
}

}  // namespace vesk_piece_map_canvas::detail
