// The evaluation walk: dispatch on the node kind, and the rows no operator
// family owns (literals, assertions, coalesce, bindings, global state).

#include <fmt/format.h>

#include "detail/direct_eval.h"
#include "detail/operators.h"
#include "vesk/piece_map_canvas/expression/expression.h"

namespace vesk_piece_map_canvas {

using vesk_process::Err;

namespace {

// Evaluates an expression node to a value or an error, and holds the comparison rules for values.
// Expression::evaluate first tries the direct walk that suits the node's static type, then falls
// back to evaluate_walk, which marks the thread as being in the full walk and dispatches on the
// node kind. Rows call evaluate on their operands, which see the mark and dispatch at once.
// Overloaded merges one lambda per kind into the visitor, so a kind without a matching lambda does
// not compile.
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
    // A present false is a plain mismatch, whereas an absent result says nothing about the value.
    switch (type.kind()) {
    case Tag::Number: return value.is_number();
    case Tag::String: return value.is_string();
    case Tag::Boolean: return value.is_boolean();
    case Tag::Object: return value.is_object();
    case Tag::Color: return value.is_color();
    default: return std::nullopt;
    }
}

// Returns the first argument whose value fits the node's type. A mismatch moves on to the next
// argument, but an argument that fails ends the assertion with its own error. A number assertion
// over "a" and 5 gives 5; over "a" and true it fails and names boolean, the type seen last.
EvalResult evaluate_assertion(const Expression& node, const ExpressionKind::Assertion& assertion,
                              const EvalContext& context) {
    if (assertion.args.empty()) return Err(detail::eval_error(node, "Expected a value."));
    ExprType last_type = ExprType::null();
    for (const Expression& arg : assertion.args) {
        EvalResult value = arg.evaluate(context);
        if (!value) return value;
        // Only a present true is accepted here. A mismatch also continues to the general check,
        // which needs the value's type, and that type is kept for the message.
        if (scalar_matches(node.type, *value) == std::optional<bool>(true)) return value;
        last_type = type_of_value(*value);
        if (!check_subtype(node.type, last_type)) return value;
    }
    return Err(detail::eval_error(
        node, fmt::format("Expected value to be of type {}, but found {} instead.",
                          ExprType::to_text(node.type), ExprType::to_text(last_type))));
}

// Returns the first value that is neither null nor an unavailable image; an error in an argument
// is returned at once and not skipped.
EvalResult evaluate_coalesce(const ExpressionKind::Coalesce& coalesce, const EvalContext& context) {
    std::optional<std::string> unavailable_image;
    for (std::size_t i = 0; i < coalesce.args.size(); ++i) {
        EvalResult value = coalesce.args[i].evaluate(context);
        if (!value) return value;
        if (value->is_image() && !value->as_image().available) {
            // Keeps the first missing name, not the latest: for unavailable images "a" and then
            // "b" the result is the text "a". The name is returned only if the last argument is
            // itself an unavailable image; if a null comes last, the result is null.
            if (!unavailable_image) unavailable_image = value->as_image().name;
            if (i + 1 == coalesce.args.size()) return ExprValue(std::move(*unavailable_image));
            continue;
        }
        if (!value->is_null()) return value;
    }
    return ExprValue();
}

EvalResult evaluate_global_state(const ExpressionKind::GlobalState& global, const EvalContext& context) {
    // No state, an empty state and an unknown name all read as null, not as an error.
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

// The node kind's row of the full walk.
EvalResult dispatch(const Expression& node, const EvalContext& context) {
    // The rows for "let" and variables show that bindings are evaluated on use: "let" runs just
    // its body, and each variable evaluates its bound expression again.
    return std::visit(
        Overloaded{
            [&](const ExpressionKind::Literal& literal) -> EvalResult { return literal.value; },
            [&](const ExpressionKind::Assertion& assertion) {
                return evaluate_assertion(node, assertion, context);
            },
            [&](const ExpressionKind::Coercion& coercion) {
                return detail::evaluate_coercion(node, coercion, context);
            },
            [&](const ExpressionKind::Call& call) { return detail::evaluate_call(node, call, context); },
            [&](const ExpressionKind::Let& let) { return let.body->evaluate(context); },
            [&](const ExpressionKind::Var& var) { return var.bound->evaluate(context); },
            [&](const ExpressionKind::At& at) { return detail::evaluate_at(node, at, context); },
            [&](const ExpressionKind::In& in) { return detail::evaluate_in(node, in, context); },
            [&](const ExpressionKind::IndexOf& index_of) {
                return detail::evaluate_index_of(node, index_of, context);
            },
            [&](const ExpressionKind::Slice& slice) { return detail::evaluate_slice(node, slice, context); },
            [&](const ExpressionKind::Length& length) {
                return detail::evaluate_length(node, length, context);
            },
            [&](const ExpressionKind::Case& node) { return detail::evaluate_case(node, context); },
            [&](const ExpressionKind::Coalesce& coalesce) { return evaluate_coalesce(coalesce, context); },
            [&](const ExpressionKind::Match& match) { return detail::evaluate_match(match, context); },
            [&](const ExpressionKind::Step& step) { return detail::evaluate_step(node, step, context); },
            [&](const ExpressionKind::Interpolate& interpolate) {
                return detail::evaluate_interpolate(node, interpolate, context);
            },
            [&](const ExpressionKind::Comparison& comparison) {
                return detail::evaluate_comparison(node, comparison, context);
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
        node.kind);
}

// Set while the full walk runs on this thread: the operands it evaluates
// take the full walk too, so a tree the direct walk gives up on is tried
// directly once, at its root, and not again at every level below.
thread_local bool in_full_walk = false;

// Sets the mark for the length of a scope and puts the old value back on every way out, an
// exception included. A mark left set would keep later evaluations on this thread from trying the
// direct walk.
class FullWalk {
public:
    // Saves the previous value instead of assuming false, so a nested walk that ends does not
    // clear the mark of the one around it.
    FullWalk() : outer_(in_full_walk) { in_full_walk = true; }
    FullWalk(const FullWalk&) = delete;
    FullWalk& operator=(const FullWalk&) = delete;
    ~FullWalk() { in_full_walk = outer_; }

private:
    bool outer_;
};

}  // namespace

namespace detail {

// Goes straight to the full walk. The guard has to exist before dispatch, as the operands check
// the mark while dispatch runs.
EvalResult evaluate_walk(const Expression& node, const EvalContext& context) {
    FullWalk walk;
    return dispatch(node, context);
}

}  // namespace detail

EvalResult Expression::evaluate(const EvalContext& context) const {
    // The direct walk was already given up on further up, so trying it again at each level would
    // repeat work on the same subtrees.
    if (in_full_walk) return dispatch(*this, context);
    if (type.is(ExprType::Tag::Number)) {
        double number = 0;
        // On false the number is ignored and control drops to the full walk at the end, which
        // finds the value or reports the error.
        if (detail::direct_number(*this, context, number)) return ExprValue(number);
    } else if (type.is(ExprType::Tag::Boolean)) {
        bool truth = false;
        if (detail::direct_boolean(*this, context, truth)) return ExprValue(truth);
    } else {
        detail::Scratch scratch;
        if (const ExprValue* value = detail::direct_value(*this, context, scratch)) {
            // Moving is allowed just for the value in the local scratch. Other pointers lead to
            // values owned by the tree, the feature or a static, which must be copied. The scratch
            // is tested first because an empty optional must not be dereferenced.
            if (scratch && value == &*scratch) return std::move(*scratch);
            return *value;
        }
    }
    return detail::evaluate_walk(*this, context);
}

// Evaluates in order and keeps one value per expression. The first error discards the values
// gathered so far, and later expressions are not run.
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

// Never fails: kinds that do not match are unequal and have no order. So 1 and "1" give false for
// Equal, true for NotEqual and false for <. Kinds without a case here, such as objects, are
// unequal even to themselves.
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
        // Without this test NaN would leave order at 0 and make <= and >= true.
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
