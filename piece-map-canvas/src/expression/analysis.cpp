/*
 * Answers questions about a parsed expression tree without evaluating it: whether it depends on
 * the feature or the zoom, where its zoom curve is, and how large it is. The walks go through
 * detail::for_each_child, whose visitor returns true to go on and false to stop, and whose own
 * result tells whether the walk ran to its end. A variable's bound expression is followed
 * explicitly where it matters. Pointers handed out refer into the tree and are valid only as long
 * as it is.
 */
#include "vesk/piece_map_canvas/expression/analysis.h"

#include <algorithm>
#include <cstdint>

#include "detail/children.h"

namespace vesk_piece_map_canvas {

namespace {

const char* zoom_curve_message() {
    return "\"zoom\" expression may only be used as input to a top-level \"step\" or \"interpolate\" expression.";
}

}  // namespace

std::vector<const Expression*> Expression::children(const Expression& node) {
    std::vector<const Expression*> out;
    detail::for_each_child(node, [&](const Expression& child) {
        out.push_back(&child);
        return true;
    });
    return out;
}

namespace {

// Whether a "zoom" call occurs below `node`.
bool zoom_below(const Expression& node) {
    // Finding a zoom call makes the visitor return false, which ends the walk early; the negation
    // turns that into true. `node` itself is not tested, so callers that care check it separately.
    return !detail::for_each_child(node, [](const Expression& child) {
        return !child.is_call(BuiltinOp::Zoom) && !zoom_below(child);
    });
}

}  // namespace

bool is_feature_constant(const Expression& node) {
    if (const auto* call = node.as<ExpressionKind::Call>()) {
        switch (call->op) {
        case BuiltinOp::Get:
        case BuiltinOp::Has:
            // With one argument these read the current feature. With more they look into an object
            // given as an argument, so the answer depends on the children alone.
            if (call->args.size() == 1) return false;
            break;
        case BuiltinOp::FeatureState:
        case BuiltinOp::Properties:
        case BuiltinOp::GeometryType:
        case BuiltinOp::Id: return false;
        default: break;
        }
    }
    return detail::for_each_child(node, [](const Expression& child) { return is_feature_constant(child); });
}

bool contains_zoom(const std::vector<const Expression*>& nodes) {
    for (const Expression* node : nodes) {
        if (node->is_call(BuiltinOp::Zoom)) return true;
        if (zoom_below(*node)) return true;
    }
    return false;
}

bool reads_zoom(const Expression& node) { return node.is_call(BuiltinOp::Zoom) || zoom_below(node); }

// Tells whether the node's value is already settled. Apart from assertions and coercions, children
// must be literals and not merely constant: a sum whose argument is another sum fails until that
// inner one has been replaced by its literal.
bool is_constant(const Expression& node) {
    if (const auto* var = node.as<ExpressionKind::Var>()) return is_constant(var->bound.get());
    if (node.is_call(BuiltinOp::Error) || node.is<ExpressionKind::Collator>() ||
        node.is<ExpressionKind::GlobalState>())
        return false;
    bool wrapper = node.is<ExpressionKind::Assertion>() || node.is<ExpressionKind::Coercion>();
    bool literal_arguments = detail::for_each_child(node, [wrapper](const Expression& child) {
        return wrapper ? is_constant(child) : child.is<ExpressionKind::Literal>();
    });
    // Literal arguments are not enough: a "get" with a literal name still reads the feature, and a
    // zoom call passes the argument test because it has no argument that could fail it.
    return literal_arguments && is_feature_constant(node) && !node.is_call(BuiltinOp::Zoom) && !zoom_below(node);
}

namespace {

// find_zoom_curve's answer while it walks: the curve, or which of its two
// messages, made into text once at the top instead of at every node.
struct CurveSearch {
    enum class Kind : std::uint8_t { None, Curve, Misplaced, SecondCurve };
    Kind kind = Kind::None;
    // Set only when `kind` is Curve.
    const Expression* curve = nullptr;

    bool is_error() const { return kind == Kind::Misplaced || kind == Kind::SecondCurve; }
};

// Works in two passes. The first names the curve this node may pass on: its own if it is a "step"
// or "interpolate" directly on zoom, else that of a "let" body or of the first "coalesce" argument
// that has one. The second searches the children and rejects any curve other than that one.
CurveSearch search_zoom_curve(const Expression& node) {
    using Kind = CurveSearch::Kind;
    CurveSearch result;
    if (const auto* let = node.as<ExpressionKind::Let>()) {
        result = search_zoom_curve(let->body.get());
        if (result.is_error()) return result;
    } else if (const auto* coalesce = node.as<ExpressionKind::Coalesce>()) {
        for (const Expression& arg : coalesce->args) {
            CurveSearch candidate = search_zoom_curve(arg);
            if (candidate.is_error()) return candidate;
            if (candidate.kind == Kind::Curve) {
                result = candidate;
                break;
            }
        }
    } else if (const auto* step = node.as<ExpressionKind::Step>()) {
        if (step->input->is_call(BuiltinOp::Zoom)) result = CurveSearch{Kind::Curve, &node};
    } else if (const auto* interpolate = node.as<ExpressionKind::Interpolate>()) {
        if (interpolate->input->is_call(BuiltinOp::Zoom)) result = CurveSearch{Kind::Curve, &node};
    }
    detail::for_each_child(node, [&](const Expression& child) {
        CurveSearch found = search_zoom_curve(child);
        if (found.is_error()) {
            result = found;
        } else if (found.kind == Kind::Curve) {
            // A curve in a child that this node does not pass on is misplaced, such as one inside
            // a sum. A second such child turns the result into SecondCurve, as does a zoom curve
            // nested in the output of another.
            if (result.kind == Kind::None) {
                result = CurveSearch{Kind::Misplaced, nullptr};
            } else if (result.kind == Kind::Curve && result.curve == found.curve) {
                // The same curve found again through a "let" body or a "coalesce" argument.
            } else {
                result = CurveSearch{Kind::SecondCurve, nullptr};
            }
        }
        return true;
    });
    return result;
}

}  // namespace

ZoomCurve find_zoom_curve(const Expression& node) {
    CurveSearch found = search_zoom_curve(node);
    switch (found.kind) {
    // None also covers a zoom call outside any curve, such as one added to a number. Callers tell
    // that apart from an expression without zoom by asking reads_zoom.
    case CurveSearch::Kind::None: return std::monostate{};
    case CurveSearch::Kind::Curve: return found.curve;
    case CurveSearch::Kind::Misplaced: return std::string(zoom_curve_message());
    case CurveSearch::Kind::SecondCurve:
        return std::string("Only one zoom-based \"step\" or \"interpolate\" subexpression may be used in an expression.");
    }
    return std::monostate{};
}

// A leaf has height 1. A variable counts one more than the expression bound to it, so depth hidden
// behind a "let" is included.
std::size_t expression_height(const Expression& node) {
    std::size_t tallest = 0;
    if (const auto* var = node.as<ExpressionKind::Var>()) tallest = expression_height(var->bound.get());
    detail::for_each_child(node, [&](const Expression& child) {
        tallest = std::max(tallest, expression_height(child));
        return true;
    });
    return tallest + 1;
}

std::size_t expression_size(const Expression& node) {
    std::size_t size = 1;
    // The bound expression is counted again at each use: two uses of a binding of size 5 add 12,
    // six for each variable node.
    if (const auto* var = node.as<ExpressionKind::Var>()) size += expression_size(var->bound.get());
    detail::for_each_child(node, [&](const Expression& child) {
        size += expression_size(child);
        return true;
    });
    return size;
}

// Adds up the key lengths with an explicit stack, so a deep tree does not use up the call stack.
// Bound expressions count once per reference, as in expression_size.
std::size_t expression_key_bytes(const Expression& node) {
    std::size_t total = 0;
    std::vector<const Expression*> pending{&node};
    while (!pending.empty()) {
        const Expression* next = pending.back();
        pending.pop_back();
        total += next->key.size();
        if (const auto* var = next->as<ExpressionKind::Var>()) pending.push_back(&var->bound.get());
        detail::for_each_child(*next, [&](const Expression& child) {
            pending.push_back(&child);
            return true;
        });
    }
    return total;
}

// Stops as soon as the total passes `limit`, so a result above it means only "too large" and is
// not the full size.
std::size_t expression_value_bytes(const Expression& node, std::size_t limit) {
    std::size_t total = 0;
    std::vector<const Expression*> pending{&node};
    while (!pending.empty() && total <= limit) {
        const Expression* next = pending.back();
        pending.pop_back();
        if (const auto* literal = next->as<ExpressionKind::Literal>()) {
            // The loop condition keeps total at or below limit here, so this unsigned subtraction
            // cannot wrap around.
            total += value_size_bytes(literal->value, limit - total);
        } else if (const auto* var = next->as<ExpressionKind::Var>()) {
            pending.push_back(&var->bound.get());
        }
        detail::for_each_child(*next, [&](const Expression& child) {
            pending.push_back(&child);
            return true;
        });
    }
    return total;
}

}  // namespace vesk_piece_map_canvas
