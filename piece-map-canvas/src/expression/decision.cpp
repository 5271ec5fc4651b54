// "case", "match", "step" and the six comparisons.

#include <cmath>

#include <fmt/format.h>

#include "detail/operators.h"
#include "vesk/piece_map_canvas/expression/collator.h"

namespace vesk_piece_map_canvas::detail {

using vesk_process::Err;

namespace {

// The output type of "case", "match" and "step": the expected type unless it
// is value; otherwise the first output's type.
OptType initial_output_type(const OptType& expected) {
    // An empty result means "not known yet": the parsers fill it in from the first output they
    // read.
    if (expected && !expected->is(ExprType::Tag::Value)) return expected;
    return std::nullopt;
}

}  // namespace

// The arguments are condition and output pairs followed by a fallback, hence the odd count. With
// five arguments the loop runs for i = 1 and 3, and array[5] is the fallback. The count is taken
// after the operator name, so array must hold at least that.
Parsed parse_case(ParseContext& context, const Json& array, const OptType& expected) {
    std::size_t n = array.size() - 1;
    if (n < 3) {
        context.error(fmt::format("Expected at least 3 arguments, but found only {}.", n));
        return std::nullopt;
    }
    if (n % 2 == 0) {
        context.error("Expected an odd number of arguments.");
        return std::nullopt;
    }
    OptType output = initial_output_type(expected);
    // Asked before the reserves below, so that an oversized array is turned down before memory is
    // set aside for it.
    if (!context.room_for_nodes(n)) return std::nullopt;
    std::vector<Expression> conditions;
    std::vector<Expression> outputs;
    conditions.reserve(n / 2);
    outputs.reserve(n / 2);
    for (std::size_t i = 1; i < n; i += 2) {
        Parsed condition = context.parse_argument(array[i], i, ExprType::boolean());
        if (!condition) return std::nullopt;
        Parsed result = context.parse_argument(array[i + 1], i + 1, output);
        if (!result) return std::nullopt;
        // The first output settles the type for the later outputs and the fallback when the caller
        // expects none. At least three arguments mean at least one pass through the loop, so
        // output is set when it is dereferenced at the end.
        if (!output) output = result->type;
        conditions.push_back(std::move(*condition));
        outputs.push_back(std::move(*result));
    }
    Parsed otherwise = context.parse_argument(array[n], n, output);
    if (!otherwise) return std::nullopt;
    return make_node(context, *output,
                     ExpressionKind::Case{std::move(conditions), std::move(outputs), Box<Expression>(std::move(*otherwise))});
}

// array[1] is the input, pairs of labels and output start at 2, and array[n] is the fallback. The
// branches are parsed first, so their errors are met before those of the input or fallback.
Parsed parse_match(ParseContext& context, const Json& array, const OptType& expected) {
    std::size_t n = array.size() - 1;
    // The rest relies on this check to leave at least one pair: label_type and output are
    // dereferenced at the end without a test.
    if (!context.expect_paired_arguments(n)) return std::nullopt;
    OptType output = initial_output_type(expected);
    OptType label_type;
    std::vector<Expression> outputs;
    outputs.reserve((n - 2) / 2);
    // The labels go straight into the index the evaluation searches, sized
    // once for all of them.
    TextIndex labels;
    std::size_t label_count = 0;
    // A list counts with its length and a single label as one: [1, 2] and 7 make three.
    for (std::size_t i = 2; i < n; i += 2) label_count += array[i].is_array() ? array[i].size() : 1;
    // A label takes about what a node takes (its text and index entry): the
    // labels count as nodes, before the index is sized for them.
    if (!context.add_nodes(label_count) || !context.room_for_nodes(n / 2)) return std::nullopt;
    labels.reserve(label_count);
    // Declared outside the loops because text may be a view of it, and must still be readable at
    // the insert.
    std::string number_text;
    for (std::size_t i = 2; i < n; i += 2) {
        const Json& labels_json = array[i];
        const bool several = labels_json.is_array();
        if (several && labels_json.empty()) {
            context.error("Expected at least one branch label.", {i});
            return std::nullopt;
        }
        const std::size_t count = several ? labels_json.size() : 1;
        for (std::size_t k = 0; k < count; ++k) {
            const Json& label = several ? labels_json[k] : labels_json;
            std::string_view text;
            ExprType type = ExprType::string();
            if (std::optional<double> number = json_number(label)) {
                // Up to this bound, 2^53 - 1, a double holds integers exactly, so two different
                // labels cannot collapse into one value.
                if (std::fabs(*number) > 9007199254740991.0) {
                    context.error("Branch labels must be integers no larger than 9007199254740991.", {i});
                    return std::nullopt;
                }
                if (*number != std::trunc(*number)) {
                    context.error("Numeric branch labels must be integer values.", {i});
                    return std::nullopt;
                }
                // Numbers are indexed by their text, which lets one index serve both kinds of
                // label. evaluate_match has to build its key with the same number_to_text, or no
                // number would be found.
                number_text = number_to_text(*number);
                text = number_text;
                type = ExprType::number();
            } else if (label.is_string()) {
                text = label.get_ref<const std::string&>();
            } else {
                context.error("Branch labels must be numbers or strings.", {i});
                return std::nullopt;
            }
            // The first label fixes the type and the others are checked against it. Numbers and
            // strings therefore do not meet in the index, where the number 1 and the string "1"
            // could share a text.
            if (!label_type) {
                label_type = type;
            } else if (auto message = check_subtype(*label_type, type)) {
                context.error(std::move(*message), {i});
                return std::nullopt;
            }
            // A label met before keeps its first branch: the index then
            // stays the same size.
            const std::size_t before = labels.size();
            // The branch's output is parsed and pushed after its labels, so the current size of
            // outputs is the index it will get. With labels ["a", "b"] and then "c", a and b are
            // stored with 0 and c with 1.
            labels.insert(text, static_cast<std::uint32_t>(outputs.size()));
            if (labels.size() == before) {
                context.error("Branch labels must be unique.", {i});
                return std::nullopt;
            }
        }
        // Errors inside a branch output carry the key of its labels.
        Parsed result = context.parse_argument(array[i + 1], i, output);
        if (!result) return std::nullopt;
        if (!output) output = result->type;
        outputs.push_back(std::move(*result));
    }
    Parsed input = context.parse_argument(array[1], 1, ExprType::value());
    if (!input) return std::nullopt;
    Parsed otherwise = context.parse_argument(array[n], n, output);
    if (!otherwise) return std::nullopt;
    // A type known now is compared with the labels now. An input of type value is let through, and
    // evaluate_match looks at the actual value.
    if (!input->type.is(ExprType::Tag::Value)) {
        if (auto message = check_subtype(*label_type, input->type)) {
            context.error(std::move(*message), {1});
            return std::nullopt;
        }
    }
    return make_node(context, *output,
                     ExpressionKind::Match{std::move(*label_type), std::move(outputs), Box<Expression>(std::move(*input)),
                                           Box<Expression>(std::move(*otherwise)), std::move(labels)});
}

// The input is parsed as a number before the stops. parse_stops gets output and has to leave it
// set when the caller expected no type, since it is dereferenced right after.
Parsed parse_step(ParseContext& context, const Json& array, const OptType& expected) {
    std::size_t n = array.size() - 1;
    if (!context.expect_paired_arguments(n)) return std::nullopt;
    Parsed input = context.parse_argument(array[1], 1, ExprType::number());
    if (!input) return std::nullopt;
    OptType output = initial_output_type(expected);
    std::optional<Stops> stops = parse_stops(context, "step", array, 1, output);
    if (!stops) return std::nullopt;
    return make_node(context, *output,
                     ExpressionKind::Step{std::move(stops->labels), std::move(stops->outputs), std::move(*input)});
}

// Stops at the first true condition. Later conditions and the outputs not chosen are not
// evaluated, so an error in them does not surface, while an error in a condition that is reached
// ends the whole expression.
EvalResult evaluate_case(const ExpressionKind::Case& node, const EvalContext& context) {
    for (std::size_t i = 0; i < node.conditions.size(); ++i) {
        EvalResult condition = node.conditions[i].evaluate(context);
        if (!condition) return condition;
        if (truthiness(*condition)) return node.outputs[i].evaluate(context);
    }
    return node.otherwise->evaluate(context);
}

// Looks the input up in the index built by parse_match and evaluates only the branch found, or the
// fallback.
EvalResult evaluate_match(const ExpressionKind::Match& node, const EvalContext& context) {
    EvalResult input = node.input->evaluate(context);
    if (!input) return input;
    bool numeric = node.input_type.is(ExprType::Tag::Number);
    // A value of another type than the labels is not an error but a miss. The test must come
    // before the lookup, which reads the input as a number or a string according to the label
    // type.
    if (numeric ? !input->is_number() : !input->is_string()) return node.otherwise->evaluate(context);
    const std::uint32_t* found = numeric ? node.labels.find(number_to_text(input->as_number()))
                                         : node.labels.find(input->as_string());
    if (found == nullptr) return node.otherwise->evaluate(context);
    return node.outputs[*found].evaluate(context);
}

// Picks an output by the position of the input among the ascending labels. With labels 0, 10 and
// 20, an input of -5 gives the first output and 20 or 25 the last; what lies strictly between the
// ends goes to find_stop_index.
EvalResult evaluate_step(const Expression& node, const ExpressionKind::Step& step, const EvalContext& context) {
    // With one output there is nothing to choose, so the input is not evaluated and an error in it
    // does not surface.
    if (step.outputs.size() == 1) return step.outputs.front().evaluate(context);
    EvalResult input = step.input->evaluate(context);
    if (!input) return input;
    // If this yields NaN, both comparisons below are false and the value reaches find_stop_index,
    // whose error, if any, is returned.
    double value = input->number_or_nan();
    if (step.labels.front() >= value) return step.outputs.front().evaluate(context);
    if (value >= step.labels.back()) return step.outputs.back().evaluate(context);
    auto index = find_stop_index(step.labels, value, node.key);
    if (!index) return Err(std::move(index).error());
    return step.outputs[*index].evaluate(context);
}

namespace {

struct ComparisonName {
    std::string_view name;
    ComparisonOp op;
};
// Read by comparison_name for error messages; parse_comparison works out the operator from the
// name itself. A new operator needs a change in both places, since one missing here would be
// reported as "==".
constexpr ComparisonName kComparisons[] = {
    {"==", ComparisonOp::Equal},    {"!=", ComparisonOp::NotEqual},  {"<", ComparisonOp::Less},
    {">", ComparisonOp::Greater},   {"<=", ComparisonOp::LessEqual}, {">=", ComparisonOp::GreaterEqual},
};

std::string_view comparison_name(ComparisonOp op) {
    for (const ComparisonName& entry : kComparisons) {
        if (entry.op == op) return entry.name;
    }
    return "==";
}

bool is_equality(ComparisonOp op) { return op == ComparisonOp::Equal || op == ComparisonOp::NotEqual; }

// Value is accepted because the real type is not known until evaluation. Null and boolean can be
// tested for equality but have no order, so "<" on two booleans is refused, and the remaining
// types are refused for all six operators.
bool is_comparable(ComparisonOp op, const ExprType& type) {
    using Tag = ExprType::Tag;
    Tag kind = type.kind();
    if (kind == Tag::Number || kind == Tag::String || kind == Tag::Value) return true;
    return is_equality(op) && (kind == Tag::Null || kind == Tag::Boolean);
}

}  // namespace

// Parses both sides without an expected type and then checks them: each on its own, then against
// each other. name must not be empty, as its first byte is read.
Parsed parse_comparison(ParseContext& context, std::string_view name, const Json& array) {
    std::size_t n = array.size() - 1;
    if (n != 2 && n != 3) {
        context.error("Expected two or three arguments.");
        return std::nullopt;
    }
    // The name is one of the six: its first byte and length tell which.
    ComparisonOp op = ComparisonOp::Equal;
    switch (name.front()) {
    case '!': op = ComparisonOp::NotEqual; break;
    case '<': op = name.size() == 2 ? ComparisonOp::LessEqual : ComparisonOp::Less; break;
    case '>': op = name.size() == 2 ? ComparisonOp::GreaterEqual : ComparisonOp::Greater; break;
    default: break;
    }
    Parsed lhs = context.parse_argument(array[1], 1, ExprType::value());
    if (!lhs) return std::nullopt;
    if (!is_comparable(op, lhs->type)) {
        context.error(fmt::format("\"{}\" comparisons are not supported for type '{}'.", name,
                                  ExprType::to_text(lhs->type)),
                      {1});
        return std::nullopt;
    }
    Parsed rhs = context.parse_argument(array[2], 2, ExprType::value());
    if (!rhs) return std::nullopt;
    if (!is_comparable(op, rhs->type)) {
        context.error(fmt::format("\"{}\" comparisons are not supported for type '{}'.", name,
                                  ExprType::to_text(rhs->type)),
                      {2});
        return std::nullopt;
    }
    using Tag = ExprType::Tag;
    bool lhs_value = lhs->type.is(Tag::Value);
    bool rhs_value = rhs->type.is(Tag::Value);
    // Different known types are refused at parse time, even for "==". If one side is of type
    // value, the decision waits.
    if (lhs->type.kind() != rhs->type.kind() && !lhs_value && !rhs_value) {
        context.error(fmt::format("Cannot compare types '{}' and '{}'.", ExprType::to_text(lhs->type),
                                  ExprType::to_text(rhs->type)));
        return std::nullopt;
    }
    // An ordering with just one untyped side wraps that side in an assertion of the other's type.
    // With a number on the right, an untyped left side becomes an assertion that it is a number.
    // Equality is left alone, as values of different types may be compared there.
    if (!is_equality(op) && lhs_value != rhs_value) {
        // A reference to lhs or rhs itself: the expression is moved into the assertion and the
        // assertion is put back in the same place. typed refers to the other side and is not
        // touched by the move.
        Expression& untyped = lhs_value ? *lhs : *rhs;
        const ExprType& typed = lhs_value ? rhs->type : lhs->type;
        std::vector<Expression> args;
        args.push_back(std::move(untyped));
        untyped = std::move(*make_node(context, typed, ExpressionKind::Assertion{std::move(args)}));
    }
    // Taken after the wrapping, so an ordering keeps the flag only when both sides are untyped.
    // evaluate_comparison uses it to decide whether types must be checked at run time.
    bool has_untyped = lhs->type.is(Tag::Value) || rhs->type.is(Tag::Value);
    std::optional<Box<Expression>> collator;
    if (n == 3) {
        // A side of type value may still turn out to be a string, so it is enough to allow a
        // collator. Two numbers or two booleans are refused.
        bool stringy = lhs->type.kind() == Tag::String || rhs->type.kind() == Tag::String ||
                       lhs->type.is(Tag::Value) || rhs->type.is(Tag::Value);
        if (!stringy) {
            context.error("Cannot use collator to compare non-string types.");
            return std::nullopt;
        }
        Parsed parsed = context.parse_argument(array[3], 3, ExprType::collator());
        if (!parsed) return std::nullopt;
        collator = Box<Expression>(std::move(*parsed));
    }
    return make_node(context, ExprType::boolean(),
                     ExpressionKind::Comparison{std::move(collator), std::move(*lhs), std::move(*rhs), op, has_untyped});
}

// Evaluates left, then right, and returns the first failure. The collator comes last and only if
// it is needed.
EvalResult evaluate_comparison(const Expression& node, const ExpressionKind::Comparison& comparison,
                               const EvalContext& context) {
    EvalResult lhs = comparison.lhs->evaluate(context);
    if (!lhs) return lhs;
    EvalResult rhs = comparison.rhs->evaluate(context);
    if (!rhs) return rhs;
    ComparisonOp op = comparison.op;
    // Orderings whose types were settled by the parser skip this check. With two untyped sides,
    // say a string and a number, there is no order to compute and an error is returned; equality
    // goes on with mixed types.
    if (!is_equality(op) && comparison.has_untyped_argument) {
        ExprType a = type_of_value(*lhs);
        ExprType b = type_of_value(*rhs);
        bool ok = a.kind() == b.kind() && (a.kind() == ExprType::Tag::Number || a.kind() == ExprType::Tag::String);
        if (!ok) {
            return Err(eval_error(node, fmt::format("Expected arguments for \"{}\" to be (string, string) or (number, number), but found ({}, {}) instead.",
                                                    comparison_name(op), ExprType::to_text(a), ExprType::to_text(b))));
        }
    }
    // A collator applies to two strings only. For other values it is not evaluated, so an error in
    // it does not surface, and compare_values decides.
    if (comparison.collator && lhs->is_string() && rhs->is_string()) {
        EvalResult collator = (*comparison.collator)->evaluate(context);
        if (!collator) return collator;
        if (collator->is_collator()) {
            const ExprValue::Collator& c = collator->as_collator();
            int order = collator_compare(lhs->as_string(), rhs->as_string(), c.case_sensitive, c.diacritic_sensitive);
            // Relies on collator_compare returning exactly -1, 0 or 1: "<=" is read as "not 1" and
            // ">=" as "not -1".
            switch (op) {
            case ComparisonOp::Equal: return ExprValue(order == 0);
            case ComparisonOp::NotEqual: return ExprValue(order != 0);
            case ComparisonOp::Less: return ExprValue(order == -1);
            case ComparisonOp::Greater: return ExprValue(order == 1);
            case ComparisonOp::LessEqual: return ExprValue(order != 1);
            case ComparisonOp::GreaterEqual: return ExprValue(order != -1);
            }
        }
    }
    // Also reached when there is a collator but a side is not a string, or when the collator
    // expression gave some other kind of value.
    return ExprValue(compare_values(*lhs, *rhs, op));
}

}  // namespace vesk_piece_map_canvas::detail
