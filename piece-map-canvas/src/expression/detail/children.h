#pragma once
// The direct sub-expressions of a node, visited in evaluation order without
// building a list: the compile-time walks (constant folding at every node,
// the zoom and feature checks) run once per node and must not allocate.
// `visit` answers true to go on and false to stop; for_each_child answers
// false when a visit stopped it. A "var" reports no children although it
// holds its own copy of the bound expression.

#include <cstddef>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "vesk/piece_map_canvas/expression/expression.h"

namespace vesk_piece_map_canvas::detail {

// The position of kind K in the node variant, for a switch on it.
template <typename K, std::size_t I = 0>
constexpr std::size_t kind_index() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, ExpressionKind::Variant>, K>) {
        return I;
    } else {
        return kind_index<K, I + 1>();
    }
}

// The node's kind K, once a switch on kind_index has told which it is.
template <typename K>
const K& kind_of(const Expression& node) {
    return *std::get_if<K>(&node.kind);
}

template <typename Visit>
bool for_each_child(const Expression& node, Visit&& visit) {
    auto one = [&](const Box<Expression>& child) { return visit(child.get()); };
    auto maybe = [&](const std::optional<Box<Expression>>& child) { return !child || visit(child->get()); };
    auto all = [&](const std::vector<Expression>& children) {
        for (const Expression& child : children) {
            if (!visit(child)) return false;
        }
        return true;
    };
    using K = ExpressionKind;
    switch (node.kind.index()) {
    case kind_index<K::Literal>(): return true;
    case kind_index<K::Assertion>(): return all(std::get<K::Assertion>(node.kind).args);
    case kind_index<K::Coercion>(): return all(std::get<K::Coercion>(node.kind).args);
    case kind_index<K::Call>(): return all(std::get<K::Call>(node.kind).args);
    case kind_index<K::Let>(): {
        const auto& k = std::get<K::Let>(node.kind);
        for (const LetBinding& binding : k.bindings) {
            if (!one(binding.value)) return false;
        }
        return one(k.body);
    }
    case kind_index<K::Var>(): return true;
    case kind_index<K::At>(): {
        const auto& k = std::get<K::At>(node.kind);
        return one(k.index) && one(k.array);
    }
    case kind_index<K::In>(): {
        const auto& k = std::get<K::In>(node.kind);
        return one(k.needle) && one(k.haystack);
    }
    case kind_index<K::IndexOf>(): {
        const auto& k = std::get<K::IndexOf>(node.kind);
        return one(k.needle) && one(k.haystack) && maybe(k.from_index);
    }
    case kind_index<K::Slice>(): {
        const auto& k = std::get<K::Slice>(node.kind);
        return one(k.input) && one(k.start) && maybe(k.end);
    }
    case kind_index<K::Length>(): return one(std::get<K::Length>(node.kind).input);
    case kind_index<K::Case>(): {
        const auto& k = std::get<K::Case>(node.kind);
        for (std::size_t i = 0; i < k.conditions.size(); ++i) {
            if (!visit(k.conditions[i]) || !visit(k.outputs[i])) return false;
        }
        return one(k.otherwise);
    }
    case kind_index<K::Coalesce>(): return all(std::get<K::Coalesce>(node.kind).args);
    case kind_index<K::Match>(): {
        const auto& k = std::get<K::Match>(node.kind);
        return one(k.input) && all(k.outputs) && one(k.otherwise);
    }
    case kind_index<K::Step>(): {
        const auto& k = std::get<K::Step>(node.kind);
        return one(k.input) && all(k.outputs);
    }
    case kind_index<K::Interpolate>(): {
        const auto& k = std::get<K::Interpolate>(node.kind);
        return one(k.input) && all(k.outputs);
    }
    case kind_index<K::Comparison>(): {
        const auto& k = std::get<K::Comparison>(node.kind);
        return one(k.lhs) && one(k.rhs) && maybe(k.collator);
    }
    case kind_index<K::Collator>(): {
        const auto& k = std::get<K::Collator>(node.kind);
        return one(k.case_sensitive) && one(k.diacritic_sensitive) && maybe(k.locale);
    }
    case kind_index<K::NumberFormat>(): {
        const auto& k = std::get<K::NumberFormat>(node.kind);
        return one(k.number) && maybe(k.currency) && maybe(k.unit) && maybe(k.min_fraction_digits) &&
               maybe(k.max_fraction_digits);
    }
    case kind_index<K::Format>(): {
        for (const FormatSectionExpr& section : std::get<K::Format>(node.kind).sections) {
            if (!(one(section.content) && maybe(section.font_scale) && maybe(section.text_font) &&
                  maybe(section.text_color) && maybe(section.vertical_align)))
                return false;
        }
        return true;
    }
    case kind_index<K::Image>(): return one(std::get<K::Image>(node.kind).name);
    case kind_index<K::GlobalState>(): return true;
    case kind_index<K::Semiliteral>(): return all(std::get<K::Semiliteral>(node.kind).elements);
    }
    return true;
}

}  // namespace vesk_piece_map_canvas::detail
