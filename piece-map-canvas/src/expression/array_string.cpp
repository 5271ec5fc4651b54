// "at", "in", "index-of", "slice", "length" and "semiliteral".

#include <cmath>

#include <fmt/format.h>

#include "detail/operators.h"
#include "detail/unicode.h"

namespace vesk_piece_map_canvas::detail {

using vesk_process::Err;

namespace {

using Tag = ExprType::Tag;

// The check at parse time. Value is let through because the actual type is known only at
// evaluation, where is_needle_value checks again.
bool is_needle_type(const ExprType& type) {
    Tag kind = type.kind();
    return kind == Tag::Null || kind == Tag::Number || kind == Tag::String || kind == Tag::Boolean ||
           kind == Tag::Value;
}

bool is_needle_value(const ExprValue& value) {
    return value.is_null() || value.is_boolean() || value.is_number() || value.is_string();
}

// Null is spelled out so that it can be searched for in a string: a null needle is found in
// "nullable".
std::string needle_text(const ExprValue& needle) {
    return needle.is_null() ? std::string("null") : value_to_text(needle);
}

std::string type_text(const ExprValue& value) { return ExprType::to_text(type_of_value(value)); }

// Truncates toward zero (NaN gives 0); a negative position counts from the
// end (at least 0), a positive one is capped at `length`.
std::size_t resolve_position(double position, std::size_t length) {
    // With a length of 5, -2 gives 3, -9 gives 0, 2.7 gives 2 and 8 gives 5. The result is within
    // 0 to length before the cast, which would be undefined for a negative or too large double.
    double p = std::isnan(position) ? 0 : std::trunc(position);
    double l = static_cast<double>(length);
    if (p < 0) p = std::max(0.0, p + l);
    if (p > l) p = l;
    return static_cast<std::size_t>(p);
}

// Parses two arguments before looking at either, so both record errors.
bool parse_pair(ParseContext& context, const Json& array, const OptType& first, const OptType& second, Parsed& a,
                Parsed& b) {
    // Element 0 of the array is the operator's name, so argument numbers equal the positions in
    // the JSON array. That is also why the callers take one off the size to count arguments.
    a = context.parse_argument(array[1], 1, first);
    b = context.parse_argument(array[2], 2, second);
    return a && b;
}

}  // namespace

// The type expected of the result is passed on as the item type expected of the list, so a
// mismatch is reported at the list argument.
Parsed parse_at(ParseContext& context, const Json& array, const OptType& expected) {
    std::size_t n = array.size() - 1;
    if (n != 2) {
        context.error(fmt::format("Expected 2 arguments, but found {} instead.", n));
        return std::nullopt;
    }
    Parsed index;
    Parsed list;
    if (!parse_pair(context, array, ExprType::number(), ExprType::array(expected ? *expected : ExprType::value()),
                    index, list))
        return std::nullopt;
    // The node has the list's item type, or value if that is unknown. It must be copied before the
    // list is moved into the node below.
    ExprType type = list->type.item() ? *list->type.item() : ExprType::value();
    return make_node(context, std::move(type), ExpressionKind::At{std::move(*index), std::move(*list)});
}

// The haystack may have any type here; evaluate_in checks that it is a string or an array. Only
// the needle's type can be refused while parsing.
Parsed parse_in(ParseContext& context, const Json& array) {
    std::size_t n = array.size() - 1;
    if (n != 2) {
        context.error(fmt::format("Expected 2 arguments, but found {} instead.", n));
        return std::nullopt;
    }
    Parsed needle;
    Parsed haystack;
    if (!parse_pair(context, array, ExprType::value(), ExprType::value(), needle, haystack)) return std::nullopt;
    if (!is_needle_type(needle->type)) {
        context.error(fmt::format("Expected first argument to be of type boolean, string, number or null, but found {} instead",
                                  ExprType::to_text(needle->type)));
        return std::nullopt;
    }
    return make_node(context, ExprType::boolean(), ExpressionKind::In{std::move(*needle), std::move(*haystack)});
}

Parsed parse_index_of(ParseContext& context, const Json& array) {
    std::size_t n = array.size() - 1;
    if (n != 2 && n != 3) {
        context.error(fmt::format("Expected 2 or 3 arguments, but found {} instead.", n));
        return std::nullopt;
    }
    Parsed needle;
    Parsed haystack;
    if (!parse_pair(context, array, ExprType::value(), ExprType::value(), needle, haystack)) return std::nullopt;
    if (!is_needle_type(needle->type)) {
        context.error(fmt::format("Expected first argument to be of type boolean, string, number or null, but found {} instead",
                                  ExprType::to_text(needle->type)));
        return std::nullopt;
    }
    std::optional<Box<Expression>> from;
    // The start index is parsed only after the first two arguments have passed, so its errors are
    // not reported along with theirs. An omitted index stays empty, and evaluate_index_of then
    // starts at 0.
    if (n == 3) {
        Parsed parsed = context.parse_argument(array[3], 3, ExprType::number());
        if (!parsed) return std::nullopt;
        from = Box<Expression>(std::move(*parsed));
    }
    return make_node(context, ExprType::number(),
                     ExpressionKind::IndexOf{std::move(*needle), std::move(*haystack), std::move(from)});
}

Parsed parse_slice(ParseContext& context, const Json& array) {
    std::size_t n = array.size() - 1;
    if (n != 2 && n != 3) {
        context.error(fmt::format("Expected 2 or 3 arguments, but found {} instead.", n));
        return std::nullopt;
    }
    Parsed input;
    Parsed start;
    if (!parse_pair(context, array, ExprType::value(), ExprType::number(), input, start)) return std::nullopt;
    const ExprType& type = input->type;
    // Value is accepted because it may turn out to be a string or an array; evaluate_slice decides
    // when it has the actual input.
    if (!(type.kind() == Tag::String || type.is(Tag::Value) || type.is_array())) {
        context.error(fmt::format("Expected first argument to be of type array or string, but found {} instead",
                                  ExprType::to_text(type)));
        return std::nullopt;
    }
    std::optional<Box<Expression>> end;
    if (n == 3) {
        Parsed parsed = context.parse_argument(array[3], 3, ExprType::number());
        if (!parsed) return std::nullopt;
        end = Box<Expression>(std::move(*parsed));
    }
    // A slice has the type of its input. `type` refers into `input`, which is moved into the node
    // in the next statement, so a copy is made first.
    ExprType result = type;
    return make_node(context, std::move(result),
                     ExpressionKind::Slice{std::move(*input), std::move(*start), std::move(end)});
}

Parsed parse_length(ParseContext& context, const Json& array) {
    std::size_t n = array.size() - 1;
    if (n != 1) {
        context.error(fmt::format("Expected 1 argument, but found {} instead.", n));
        return std::nullopt;
    }
    // No type is expected of the argument, so a wrong one is reported by the message below, which
    // names both accepted types.
    Parsed input = context.parse_argument(array[1], 1, std::nullopt);
    if (!input) return std::nullopt;
    const ExprType& type = input->type;
    if (!(type.kind() == Tag::String || type.is(Tag::Value) || type.is_array())) {
        context.error(fmt::format("Expected argument of type string or array, but found {} instead.",
                                  ExprType::to_text(type)));
        return std::nullopt;
    }
    return make_node(context, ExprType::number(), ExpressionKind::Length{std::move(*input)});
}

// A value that is not an array becomes a plain literal. An array keeps its length, but its
// elements are parsed as expressions, so they can be computed at evaluation.
Parsed parse_semiliteral(ParseContext& context, const Json& array) {
    std::size_t n = array.size() - 1;
    if (n != 1) {
        context.error(fmt::format("'semiliteral' expression requires exactly one argument, but found {} instead.", n));
        return std::nullopt;
    }
    const Json& value = array[1];
    if (!value.is_array()) {
        if (!check_literal(context, value)) return std::nullopt;
        ExprValue literal = value_from_json(value);
        ExprType type = type_of_value(literal);
        return make_node(context, std::move(type), ExpressionKind::Literal{std::move(literal)});
    }
    // Asked before reserving, so an array with too many elements is refused before memory is set
    // aside for it.
    if (!context.room_for_nodes(value.size())) return std::nullopt;
    std::vector<Expression> elements;
    elements.reserve(value.size());
    std::optional<ExprType> item;
    for (std::size_t k = 0; k < value.size(); ++k) {
        // The path {1, k} places errors at element k of the first argument.
        Parsed element = context.parse_at(value[k], {1, k}, ExprType::value());
        if (!element) return std::nullopt;
        if (!item) {
            item = element->type;
        } else if (!ExprType::equals(*item, element->type) || element->type.is_array()) {
            item = ExprType::value();
        }
        elements.push_back(std::move(*element));
    }
    // The length becomes part of the type. An empty array gets item type value and length 0.
    std::uint64_t length = elements.size();
    return make_node(context, ExprType::array(item ? std::move(*item) : ExprType::value(), length),
                     ExpressionKind::Semiliteral{std::move(elements)});
}

// The index is evaluated before the list, so if both fail the index's error is returned. The
// bounds are tested before the whole-number check: 2.5 in a list of two elements is out of bounds,
// while 0.5 is not an integer.
EvalResult evaluate_at(const Expression& node, const ExpressionKind::At& at, const EvalContext& context) {
    EvalResult index_value = at.index->evaluate(context);
    if (!index_value) return index_value;
    EvalResult list = at.array->evaluate(context);
    if (!list) return list;
    double index = index_value->number_or_nan();
    if (!list->is_array()) {
        return Err(eval_error(node, fmt::format("Expected value to be of type array, but found {} instead.",
                                                type_text(*list))));
    }
    const ExprValue::Array& elements = list->as_array();
    if (index < 0) {
        return Err(eval_error(node, fmt::format("Array index out of bounds: {} < 0.", number_to_text(index))));
    }
    // The message names the last valid index, so index 3 in a list of three reads "3 > 2". In an
    // empty list index 0 reads "0 > -1".
    if (index >= static_cast<double>(elements.size())) {
        return Err(eval_error(node, fmt::format("Array index out of bounds: {} > {}.", number_to_text(index),
                                                number_to_text(static_cast<double>(elements.size()) - 1))));
    }
    // NaN passes both bounds tests, as its comparisons are false, but it differs from its own
    // floor and is caught here. After this the index is a whole number within the list, which the
    // cast below relies on.
    if (index != std::floor(index)) {
        return Err(eval_error(node, fmt::format("Array index must be an integer, but found {} instead.",
                                                number_to_text(index))));
    }
    return elements[static_cast<std::size_t>(index)];
}

// Searches a string for the needle's text, but compares array elements with the needle as values,
// without turning either into text.
EvalResult evaluate_in(const Expression& node, const ExpressionKind::In& in, const EvalContext& context) {
    EvalResult needle = in.needle->evaluate(context);
    if (!needle) return needle;
    EvalResult haystack = in.haystack->evaluate(context);
    if (!haystack) return haystack;
    // This comes before the needle check, so a haystack that counts as false gives false even with
    // a needle of an unsupported type.
    if (!truthiness(*haystack)) return ExprValue(false);
    if (!is_needle_value(*needle)) {
        return Err(eval_error(node, fmt::format("Expected first argument to be of type boolean, string, number or null, but found {} instead.",
                                                type_text(*needle))));
    }
    if (haystack->is_string()) {
        return ExprValue(find_text(haystack->as_string(), needle_text(*needle)) != std::string::npos);
    }
    if (haystack->is_array()) {
        for (const ExprValue& element : haystack->as_array()) {
            if (compare_values(element, *needle, ComparisonOp::Equal)) return ExprValue(true);
        }
        return ExprValue(false);
    }
    return Err(eval_error(node, fmt::format("Expected second argument to be of type array or string, but found {} instead.",
                                            type_text(*haystack))));
}

// Gives the position of the first match or -1. The start index counts differently for the two
// kinds of haystack: a negative one counts from the end of an array, but means the beginning of a
// string.
EvalResult evaluate_index_of(const Expression& node, const ExpressionKind::IndexOf& index_of,
                             const EvalContext& context) {
    EvalResult needle = index_of.needle->evaluate(context);
    if (!needle) return needle;
    EvalResult haystack = index_of.haystack->evaluate(context);
    if (!haystack) return haystack;
    if (!is_needle_value(*needle)) {
        return Err(eval_error(node, fmt::format("Expected first argument to be of type boolean, string, number or null, but found {} instead.",
                                                type_text(*needle))));
    }
    double from = 0;
    if (index_of.from_index) {
        EvalResult from_value = (*index_of.from_index)->evaluate(context);
        if (!from_value) return from_value;
        from = from_value->number_or_nan();
        // NaN means starting at 0, and fractions are cut toward zero: 1.9 becomes 1 and -1.9
        // becomes -1.
        from = std::isnan(from) ? 0 : std::trunc(from);
    }
    if (haystack->is_array()) {
        const ExprValue::Array& elements = haystack->as_array();
        double length = static_cast<double>(elements.size());
        // In an array of 5, -2 starts at 3 and -9 at 0. A start past the end, even an infinite
        // one, skips the loop and gives -1, so the cast inside it only sees valid positions.
        double start = from < 0 ? std::max(0.0, from + length) : from;
        for (double i = start; i < length; ++i) {
            if (compare_values(elements[static_cast<std::size_t>(i)], *needle, ComparisonOp::Equal)) return ExprValue(i);
        }
        return ExprValue(-1.0);
    }
    if (haystack->is_string()) {
        // A from-index past the end is capped there by the walk itself.
        const double capped = std::clamp(from, 0.0, static_cast<double>(haystack->as_string().size()));
        return ExprValue(
            character_index_of(haystack->as_string(), needle_text(*needle), static_cast<std::size_t>(capped)));
    }
    return Err(eval_error(node, fmt::format("Expected second argument to be of type array or string, but found {} instead.",
                                            type_text(*haystack))));
}

// The arguments are evaluated in the order input, start, end, and the first error is returned. The
// input's type is checked only afterwards, so an error in a position hides a wrong input type.
EvalResult evaluate_slice(const Expression& node, const ExpressionKind::Slice& slice, const EvalContext& context) {
    EvalResult input = slice.input->evaluate(context);
    if (!input) return input;
    EvalResult start_value = slice.start->evaluate(context);
    if (!start_value) return start_value;
    std::optional<double> end_position;
    if (slice.end) {
        EvalResult end_value = (*slice.end)->evaluate(context);
        if (!end_value) return end_value;
        end_position = end_value->number_or_nan();
    }
    // The positions can be resolved only once the length is known, which is counted differently
    // for strings and arrays. With length 5, a start of -2 and no end give 3 to 5.
    auto bounds = [&](std::size_t length) {
        std::size_t begin = resolve_position(start_value->number_or_nan(), length);
        std::size_t end = end_position ? resolve_position(*end_position, length) : length;
        // An end before the start is raised to it, so start 3 and end 1 give an empty result and
        // the iterators below are never in reverse order.
        return std::pair{begin, std::max(begin, end)};
    };
    if (input->is_string()) {
        // Decoding to code points makes positions count characters instead of bytes, so a cut
        // cannot fall inside a UTF-8 sequence.
        std::vector<char32_t> points = code_points(input->as_string());
        auto [begin, end] = bounds(points.size());
        return ExprValue(encode_utf8(points, begin, end));
    }
    if (input->is_array()) {
        const ExprValue::Array& elements = input->as_array();
        auto [begin, end] = bounds(elements.size());
        // The elements are copied, so the result does not depend on `input`, which ends with this
        // call.
        return ExprValue(ExprValue::Array(elements.begin() + static_cast<std::ptrdiff_t>(begin),
                                          elements.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return Err(eval_error(node, fmt::format("Expected first argument to be of type array or string, but found {} instead.",
                                            type_text(*input))));
}

EvalResult evaluate_length(const Expression& node, const ExpressionKind::Length& length, const EvalContext& context) {
    EvalResult input = length.input->evaluate(context);
    if (!input) return input;
    // Counts code points as evaluate_slice does, so a length can be used as a slice position. A
    // single "é" has length 1 although it takes two bytes in UTF-8.
    if (input->is_string()) return ExprValue(static_cast<double>(code_points(input->as_string()).size()));
    if (input->is_array()) return ExprValue(static_cast<double>(input->as_array().size()));
    return Err(eval_error(node, fmt::format("Expected value to be of type string or array, but found {} instead.",
                                            type_text(*input))));
}

}  // namespace vesk_piece_map_canvas::detail
