#include "vesk/piece_map_canvas/expression/analysis.h"

#include <algorithm>

namespace vesk_piece_map_canvas {

namespace {

template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

void add(std::vector<const Expression*>& out, const std::optional<Box<Expression>>& node) {
    if (node) out.push_back(&node->get());
}

void add_all(std::vector<const Expression*>& out, const std::vector<Expression>& nodes) {
    for (const Expression& node : nodes) out.push_back(&node);
}

const char* zoom_curve_message() {
    return "\"zoom\" expression may only be used as input to a top-level \"step\" or \"interpolate\" expression.";
}

}  // namespace

std::vector<const Expression*> Expression::children(const Expression& node) {
    std::vector<const Expression*> out;
    std::visit(Overloaded{
                   [](const ExpressionKind::Literal&) {},
                   [](const ExpressionKind::Var&) {},
                   [](const ExpressionKind::GlobalState&) {},
                   [&](const ExpressionKind::Assertion& k) { add_all(out, k.args); },
                   [&](const ExpressionKind::Coercion& k) { add_all(out, k.args); },
                   [&](const ExpressionKind::Call& k) { add_all(out, k.args); },
                   [&](const ExpressionKind::Coalesce& k) { add_all(out, k.args); },
                   [&](const ExpressionKind::Semiliteral& k) { add_all(out, k.elements); },
                   [&](const ExpressionKind::Let& k) {
                       for (const LetBinding& binding : k.bindings) out.push_back(&binding.value.get());
                       out.push_back(&k.body.get());
                   },
                   [&](const ExpressionKind::At& k) {
                       out.push_back(&k.index.get());
                       out.push_back(&k.array.get());
                   },
                   [&](const ExpressionKind::In& k) {
                       out.push_back(&k.needle.get());
                       out.push_back(&k.haystack.get());
                   },
                   [&](const ExpressionKind::IndexOf& k) {
                       out.push_back(&k.needle.get());
                       out.push_back(&k.haystack.get());
                       add(out, k.from_index);
                   },
                   [&](const ExpressionKind::Slice& k) {
                       out.push_back(&k.input.get());
                       out.push_back(&k.start.get());
                       add(out, k.end);
                   },
                   [&](const ExpressionKind::Length& k) { out.push_back(&k.input.get()); },
                   [&](const ExpressionKind::Image& k) { out.push_back(&k.name.get()); },
                   [&](const ExpressionKind::Case& k) {
                       for (std::size_t i = 0; i < k.conditions.size(); ++i) {
                           out.push_back(&k.conditions[i]);
                           out.push_back(&k.outputs[i]);
                       }
                       out.push_back(&k.otherwise.get());
                   },
                   [&](const ExpressionKind::Match& k) {
                       out.push_back(&k.input.get());
                       add_all(out, k.outputs);
                       out.push_back(&k.otherwise.get());
                   },
                   [&](const ExpressionKind::Step& k) {
                       out.push_back(&k.input.get());
                       add_all(out, k.outputs);
                   },
                   [&](const ExpressionKind::Interpolate& k) {
                       out.push_back(&k.input.get());
                       add_all(out, k.outputs);
                   },
                   [&](const ExpressionKind::Comparison& k) {
                       out.push_back(&k.lhs.get());
                       out.push_back(&k.rhs.get());
                       add(out, k.collator);
                   },
                   [&](const ExpressionKind::Collator& k) {
                       out.push_back(&k.case_sensitive.get());
                       out.push_back(&k.diacritic_sensitive.get());
                       add(out, k.locale);
                   },
                   [&](const ExpressionKind::NumberFormat& k) {
                       out.push_back(&k.number.get());
                       add(out, k.currency);
                       add(out, k.unit);
                       add(out, k.min_fraction_digits);
                       add(out, k.max_fraction_digits);
                   },
                   [&](const ExpressionKind::Format& k) {
                       for (const FormatSectionExpr& section : k.sections) {
                           out.push_back(&section.content.get());
                           add(out, section.font_scale);
                           add(out, section.text_font);
                           add(out, section.text_color);
                           add(out, section.vertical_align);
                       }
                   },
               },
               node.kind);
    return out;
}

bool is_feature_constant(const Expression& node) {
    if (const auto* call = node.as<ExpressionKind::Call>()) {
        switch (call->op) {
        case BuiltinOp::Get:
        case BuiltinOp::Has:
            if (call->args.size() == 1) return false;
            break;
        case BuiltinOp::FeatureState:
        case BuiltinOp::Properties:
        case BuiltinOp::GeometryType:
        case BuiltinOp::Id: return false;
        default: break;
        }
    }
    for (const Expression* child : Expression::children(node)) {
        if (!is_feature_constant(*child)) return false;
    }
    return true;
}

bool contains_zoom(const std::vector<const Expression*>& nodes) {
    for (const Expression* node : nodes) {
        if (node->is_call(BuiltinOp::Zoom)) return true;
        if (contains_zoom(Expression::children(*node))) return true;
    }
    return false;
}

bool is_constant(const Expression& node) {
    if (const auto* var = node.as<ExpressionKind::Var>()) return is_constant(var->bound.get());
    if (node.is_call(BuiltinOp::Error) || node.is<ExpressionKind::Collator>() ||
        node.is<ExpressionKind::GlobalState>())
        return false;
    std::vector<const Expression*> kids = Expression::children(node);
    bool wrapper = node.is<ExpressionKind::Assertion>() || node.is<ExpressionKind::Coercion>();
    for (const Expression* child : kids) {
        if (wrapper ? !is_constant(*child) : !child->is<ExpressionKind::Literal>()) return false;
    }
    return is_feature_constant(node) && !node.is_call(BuiltinOp::Zoom) && !contains_zoom(kids);
}

ZoomCurve find_zoom_curve(const Expression& node) {
    ZoomCurve result;
    if (const auto* let = node.as<ExpressionKind::Let>()) {
        result = find_zoom_curve(let->body.get());
        if (std::holds_alternative<std::string>(result)) return result;
    } else if (const auto* coalesce = node.as<ExpressionKind::Coalesce>()) {
        for (const Expression& arg : coalesce->args) {
            ZoomCurve candidate = find_zoom_curve(arg);
            if (std::holds_alternative<std::string>(candidate)) return candidate;
            if (std::holds_alternative<const Expression*>(candidate)) {
                result = candidate;
                break;
            }
        }
    } else if (const auto* step = node.as<ExpressionKind::Step>()) {
        if (step->input->is_call(BuiltinOp::Zoom)) result = &node;
    } else if (const auto* interpolate = node.as<ExpressionKind::Interpolate>()) {
        if (interpolate->input->is_call(BuiltinOp::Zoom)) result = &node;
    }
    for (const Expression* child : Expression::children(node)) {
        ZoomCurve found = find_zoom_curve(*child);
        if (std::holds_alternative<std::string>(found)) {
            result = std::move(found);
        } else if (const auto* curve = std::get_if<const Expression*>(&found)) {
            if (std::holds_alternative<std::monostate>(result)) {
                result = std::string(zoom_curve_message());
            } else if (const auto* current = std::get_if<const Expression*>(&result); current && *current == *curve) {
                // The same curve found again through a "let" body or a "coalesce" argument.
            } else {
                result = std::string(
                    "Only one zoom-based \"step\" or \"interpolate\" subexpression may be used in an expression.");
            }
        }
    }
    return result;
}

std::size_t expression_height(const Expression& node) {
    std::size_t tallest = 0;
    if (const auto* var = node.as<ExpressionKind::Var>()) tallest = expression_height(var->bound.get());
    for (const Expression* child : Expression::children(node)) tallest = std::max(tallest, expression_height(*child));
    return tallest + 1;
}

std::size_t expression_size(const Expression& node) {
    std::size_t size = 1;
    if (const auto* var = node.as<ExpressionKind::Var>()) size += expression_size(var->bound.get());
    for (const Expression* child : Expression::children(node)) size += expression_size(*child);
    return size;
}

std::size_t expression_value_bytes(const Expression& node, std::size_t limit) {
    std::size_t total = 0;
    std::vector<const Expression*> pending{&node};
    while (!pending.empty() && total <= limit) {
        const Expression* next = pending.back();
        pending.pop_back();
        if (const auto* literal = next->as<ExpressionKind::Literal>()) {
            total += value_size_bytes(literal->value, limit - total);
        } else if (const auto* var = next->as<ExpressionKind::Var>()) {
            pending.push_back(&var->bound.get());
        }
        for (const Expression* child : Expression::children(*next)) pending.push_back(child);
    }
    return total;
}

}  // namespace vesk_piece_map_canvas
