// The evaluation walk: dispatch on the node kind, and the rows no operator
// family owns (literals, assertions, coalesce, bindings, global state).

#include <fmt/format.h>

#include "detail/operators.h"
#include "vesk/piece_map_canvas/expression/expression.h"

namespace vesk_piece_map_canvas {

using vesk_process::Err;

namespace {

template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// The subtype check for the common scalar cases, without building the
// value's type; absent when the general check must decide.
std::optional<bool> scalar_matches(const ExprType& type, const ExprValue& value) {
    using Tag = ExprType::Tag;
    switch (type.kind()) {
    case Tag::Number: return value.is_number();
    case Tag::String: return value.is_string();
    case Tag::Boolean: return value.is_boolean();
    case Tag::Object: return value.is_object();
    case Tag::Color: return value.is_color();
    default: return std::nullopt;
    }
}

EvalResult evaluate_assertion(const Expression& node, const ExpressionKind::Assertion& assertion,
                              const EvalContext& context) {
    if (assertion.args.empty()) return Err(detail::eval_error(node, "Expected a value."));
    ExprType last_type = ExprType::null();
    for (const Expression& arg : assertion.args) {
        EvalResult value = arg.evaluate(context);
        if (!value) return value;
        if (scalar_matches(node.type, *value) == std::optional<bool>(true)) return value;
        last_type = type_of_value(*value);
        if (!check_subtype(node.type, last_type)) return value;
    }
    return Err(detail::eval_error(
        node, fmt::format("Expected value to be of type {}, but found {} instead.",
                          ExprType::to_text(node.type), ExprType::to_text(last_type))));
}

EvalResult evaluate_coalesce(const ExpressionKind::Coalesce& coalesce, const EvalContext& context) {
    std::optional<std::string> unavailable_image;
    for (std::size_t i = 0; i < coalesce.args.size(); ++i) {
        EvalResult value = coalesce.args[i].evaluate(context);
        if (!value) return value;
        if (value->is_image() && !value->as_image().available) {
            if (!unavailable_image) unavailable_image = value->as_image().name;
            if (i + 1 == coalesce.args.size()) return ExprValue(std::move(*unavailable_image));
            continue;
        }
        if (!value->is_null()) return value;
    }
    return ExprValue();
}

EvalResult evaluate_global_state(const ExpressionKind::GlobalState& global, const EvalContext& context) {
    if (context.global_state == nullptr || context.global_state->empty()) return ExprValue();
    auto found = context.global_state->find(global.name);
    if (found == context.global_state->end()) return ExprValue();
    return found->second;
}

EvalResult evaluate_semiliteral(const ExpressionKind::Semiliteral& semiliteral, const EvalContext& context) {
    auto values = evaluate_all(semiliteral.elements, context);
    if (!values) return Err(std::move(values).error());
    return ExprValue(std::move(values).value());
}

}  // namespace

EvalResult Expression::evaluate(const EvalContext& context) const {
    return std::visit(
        Overloaded{
            [&](const ExpressionKind::Literal& literal) -> EvalResult { return literal.value; },
            [&](const ExpressionKind::Assertion& assertion) {
                return evaluate_assertion(*this, assertion, context);
            },
            [&](const ExpressionKind::Coercion& coercion) {
                return detail::evaluate_coercion(*this, coercion, context);
            },
            [&](const ExpressionKind::Call& call) { return detail::evaluate_call(*this, call, context); },
            [&](const ExpressionKind::Let& let) { return let.body->evaluate(context); },
            [&](const ExpressionKind::Var& var) { return var.bound->evaluate(context); },
            [&](const ExpressionKind::At& at) { return detail::evaluate_at(*this, at, context); },
            [&](const ExpressionKind::In& in) { return detail::evaluate_in(*this, in, context); },
            [&](const ExpressionKind::IndexOf& index_of) {
                return detail::evaluate_index_of(*this, index_of, context);
            },
            [&](const ExpressionKind::Slice& slice) { return detail::evaluate_slice(*this, slice, context); },
            [&](const ExpressionKind::Length& length) {
                return detail::evaluate_length(*this, length, context);
            },
            [&](const ExpressionKind::Case& node) { return detail::evaluate_case(node, context); },
            [&](const ExpressionKind::Coalesce& coalesce) { return evaluate_coalesce(coalesce, context); },
            [&](const ExpressionKind::Match& match) { return detail::evaluate_match(match, context); },
            [&](const ExpressionKind::Step& step) { return detail::evaluate_step(*this, step, context); },
            [&](const ExpressionKind::Interpolate& interpolate) {
                return detail::evaluate_interpolate(*this, interpolate, context);
            },
            [&](const ExpressionKind::Comparison& comparison) {
                return detail::evaluate_comparison(*this, comparison, context);
            },
            [&](const ExpressionKind::Collator& collator) {
                return detail::evaluate_collator(collator, context);
            },
            [&](const ExpressionKind::NumberFormat& number_format) {
                return detail::evaluate_number_format(number_format, context);
            },
            [&](const ExpressionKind::Format& format) { return detail::evaluate_format(format, context); },
            [&](const ExpressionKind::Image& image) { return detail::evaluate_image(image, context); },
            [&](const ExpressionKind::GlobalState& global) { return evaluate_global_state(global, context); },
            [&](const ExpressionKind::Semiliteral& semiliteral) {
                return evaluate_semiliteral(semiliteral, context);
            },
        },
        kind);
}

vesk_process::Result<std::vector<ExprValue>, EvalError> evaluate_all(
    const std::vector<Expression>& expressions, const EvalContext& context) {
    std::vector<ExprValue> values;
    values.reserve(expressions.size());
    for (const Expression& expression : expressions) {
        EvalResult value = expression.evaluate(context);
        if (!value) return Err(std::move(value).error());
        values.push_back(std::move(value).value());
    }
    return values;
}

bool compare_values(const ExprValue& lhs, const ExprValue& rhs, ComparisonOp op) {
    if (op == ComparisonOp::Equal || op == ComparisonOp::NotEqual) {
        bool equal = false;
        if (lhs.is_null() && rhs.is_null()) equal = true;
        else if (lhs.is_boolean() && rhs.is_boolean()) equal = lhs.as_boolean() == rhs.as_boolean();
        else if (lhs.is_number() && rhs.is_number()) equal = lhs.as_number() == rhs.as_number();
        else if (lhs.is_string() && rhs.is_string()) equal = lhs.as_string() == rhs.as_string();
        return op == ComparisonOp::Equal ? equal : !equal;
    }
    int order = 0;
    if (lhs.is_number() && rhs.is_number()) {
        double a = lhs.as_number();
        double b = rhs.as_number();
        if (std::isnan(a) || std::isnan(b)) return false;
        order = a < b ? -1 : (a > b ? 1 : 0);
    } else if (lhs.is_string() && rhs.is_string()) {
        // std::string compares as unsigned bytes through char_traits<char>.
        int c = lhs.as_string().compare(rhs.as_string());
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
        return false;
    }
    switch (op) {
    case ComparisonOp::Less: return order < 0;
    case ComparisonOp::Greater: return order > 0;
    case ComparisonOp::LessEqual: return order <= 0;
    case ComparisonOp::GreaterEqual: return order >= 0;
    default: return false;
    }
}

}  // namespace vesk_piece_map_canvas
