#pragma once
// The direct walk: the evaluator's fast road for trees whose evaluation
// succeeds. Numbers and booleans travel as plain doubles and bools, and
// values that already exist (literals, feature properties, the feature's id)
// are borrowed instead of copied; nothing is allocated. It covers the node
// kinds styles use per feature and answers false (or null) on anything else:
// an error anywhere, a kind it does not cover, a value of an unexpected kind.
// Then the caller runs the full walk, which gives the same answer or the
// error with its key and message. Evaluation is pure, so evaluating again
// is never seen.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/piece_map_canvas/expression/expression.h"

namespace vesk_piece_map_canvas::detail {

bool direct_number(const Expression& node, const EvalContext& context, double& out);
bool direct_boolean(const Expression& node, const EvalContext& context, bool& out);
// Where a computed value lives while its reader needs it; empty (and so
// free to make and drop) unless a value had to be built.
using Scratch = std::optional<ExprValue>;

// The node's value, borrowed from the tree or the context, or held in
// `scratch`; null when the full walk must decide.
const ExprValue* direct_value(const Expression& node, const EvalContext& context, Scratch& scratch);

// A key for the transparent lookups of property maps and match labels: the
// same byte order as std::string's (unsigned bytes, then length), compared
// inline; keys are short and usually differ in their first byte.
struct LookupKey {
    std::string_view text;
};

inline std::strong_ordering compare_keys(std::string_view a, std::string_view b) {
    std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x <=> y;
    }
    return a.size() <=> b.size();
}

inline bool operator<(const LookupKey& key, const std::string& text) { return compare_keys(key.text, text) < 0; }
inline bool operator<(const std::string& text, const LookupKey& key) { return compare_keys(text, key.text) < 0; }

// The null value reads of absent properties borrow.
extern const ExprValue kNull;
// The value "geometry-type" reads for a type code ("Unknown" outside 0..3).
const ExprValue& geometry_type_name(std::uint8_t code);

inline bool is_equality(ComparisonOp op) { return op == ComparisonOp::Equal || op == ComparisonOp::NotEqual; }

// compare_values for the pairs met per feature (two numbers, two texts)
// without a call; every other pair goes to compare_values itself.
inline bool quick_compare(const ExprValue& lhs, const ExprValue& rhs, ComparisonOp op) {
    const auto* a = std::get_if<double>(&lhs.data());
    const auto* b = std::get_if<double>(&rhs.data());
    if (a != nullptr && b != nullptr) {
        switch (op) {
        case ComparisonOp::Equal: return *a == *b;
        case ComparisonOp::NotEqual: return !(*a == *b);
        case ComparisonOp::Less: return *a < *b;
        case ComparisonOp::Greater: return *a > *b;
        case ComparisonOp::LessEqual: return *a <= *b;
        case ComparisonOp::GreaterEqual: return *a >= *b;
        }
    }
    if (is_equality(op)) {
        const auto* x = std::get_if<std::string>(&lhs.data());
        const auto* y = std::get_if<std::string>(&rhs.data());
        if (x != nullptr && y != nullptr) {
            bool equal = x->size() == y->size() && TextIndex::same_bytes(x->data(), y->data(), x->size());
            return op == ComparisonOp::Equal ? equal : !equal;
        }
    }
    return compare_values(lhs, rhs, op);
}

// The full walk alone, without trying the direct one first.
EvalResult evaluate_walk(const Expression& node, const EvalContext& context);

}  // namespace vesk_piece_map_canvas::detail
