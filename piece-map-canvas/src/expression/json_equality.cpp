/*
 * Orders JSON values, tests them for equality, bounds their nesting, and tells which numbers are
 * whole and within a fixed magnitude. Ordering and equality walk both values together over an
 * explicit stack of pairs, so deep input uses heap instead of call stack. Both count the stored
 * type as part of the value: an integer 1 and a floating 1.0 differ. The depth check recurses
 * while shallow and moves to a list further down.
 */
#include "detail/json_equality.h"

#include <cmath>
#include <utility>
#include <vector>

namespace vesk_piece_map_canvas::detail {

namespace {

// Reads b as the type of a, so the caller must have found both types equal first.
bool same_scalar(const nlohmann::json& a, const nlohmann::json& b) {
    using T = nlohmann::json::value_t;
    switch (a.type()) {
    case T::null: return true;
    case T::boolean: return a.get<bool>() == b.get<bool>();
    case T::number_integer: return a.get<std::int64_t>() == b.get<std::int64_t>();
    case T::number_unsigned: return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case T::number_float: return a.get<double>() == b.get<double>();
    case T::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    default: return false;  // binary and discarded values never come from the reader
    }
}

template <typename T>
int three_way(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Needs equal types, as same_scalar does. Two nulls reach the default and compare equal.
int compare_scalar(const nlohmann::json& a, const nlohmann::json& b) {
    using T = nlohmann::json::value_t;
    switch (a.type()) {
    case T::boolean: return three_way(a.get<bool>(), b.get<bool>());
    case T::number_integer: return three_way(a.get<std::int64_t>(), b.get<std::int64_t>());
    case T::number_unsigned: return three_way(a.get<std::uint64_t>(), b.get<std::uint64_t>());
    // The reader gives no NaN, so < orders every floating number.
    case T::number_float: return three_way(a.get<double>(), b.get<double>());
    case T::string: return three_way(a.get_ref<const std::string&>(), b.get_ref<const std::string&>());
    default: return 0;
    }
}

}  // namespace

int json_compare(const nlohmann::json& a, const nlohmann::json& b) {
    // Pairs still to compare, in order; the first unequal pair decides.
    std::vector<std::pair<const nlohmann::json*, const nlohmann::json*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [left, right] = pending.back();
        pending.pop_back();
        // Values of different types are ordered by the type's enum position alone, whatever they
        // contain.
        if (left->type() != right->type()) return three_way(static_cast<int>(left->type()), static_cast<int>(right->type()));
        if (left->is_array()) {
            // Size decides before content: [9] sorts before [1, 2].
            if (left->size() != right->size()) return three_way(left->size(), right->size());
            // Pushed from last to first, because the stack pops from the back and element 0 must
            // be compared first.
            for (std::size_t i = left->size(); i-- > 0;) pending.emplace_back(&(*left)[i], &(*right)[i]);
        } else if (left->is_object()) {
            if (left->size() != right->size()) return three_way(left->size(), right->size());
            // Every key is compared before a value is looked at, so the pairs wait here:
            // {"a":2,"b":0} sorts before {"a":1,"c":0} because "b" < "c", although 2 > 1.
            std::vector<std::pair<const nlohmann::json*, const nlohmann::json*>> members;
            auto l = left->begin();
            auto r = right->begin();
            for (; l != left->end(); ++l, ++r) {
                if (int order = l.key().compare(r.key()); order != 0) return order < 0 ? -1 : 1;
                members.emplace_back(&l.value(), &r.value());
            }
            for (auto it = members.rbegin(); it != members.rend(); ++it) pending.push_back(*it);
        } else if (int order = compare_scalar(*left, *right); order != 0) {
            return order;
        }
    }
    return 0;
}

bool json_equal(const nlohmann::json& a, const nlohmann::json& b) {
    std::vector<std::pair<const nlohmann::json*, const nlohmann::json*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [left, right] = pending.back();
        pending.pop_back();
        if (left->type() != right->type()) return false;
        if (left->is_array()) {
            if (left->size() != right->size()) return false;
            // Order does not matter here, since one unequal pair anywhere settles the answer.
            for (std::size_t i = 0; i < left->size(); ++i) pending.emplace_back(&(*left)[i], &(*right)[i]);
        } else if (left->is_object()) {
            if (left->size() != right->size()) return false;
            auto l = left->begin();
            auto r = right->begin();
            for (; l != left->end(); ++l, ++r) {
                if (l.key() != r.key()) return false;
                pending.emplace_back(&l.value(), &r.value());
            }
        } else if (!same_scalar(*left, *right)) {
            return false;
        }
    }
    return true;
}

namespace {

// The walk below a depth the recursion does not go past: a list of pending
// values instead of the stack.
bool deeper_by_list(const nlohmann::json& json, std::size_t start, std::size_t limit) {
    // Each entry carries the number of containers around its value, starting from the depth the
    // recursion had reached.
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&json, start}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        if (depth + 1 > limit) return true;
        for (const nlohmann::json& element : *value) pending.emplace_back(&element, depth + 1);
    }
    return false;
}

// Real style values are a few levels deep: they are walked on the stack
// without allocating, and only deeper ones fall back to the list.
constexpr std::size_t kRecursionDepth = 32;

bool deeper_from(const nlohmann::json& json, std::size_t depth, std::size_t limit) {
    if (!json.is_structured()) return false;
    // A container counts as a level even when empty, a scalar does not: [[1]] is two levels, so it
    // exceeds a limit of 1 but not of 2. Stopping here also keeps the walk from going below the
    // limit.
    if (depth + 1 > limit) return true;
    if (depth >= kRecursionDepth) return deeper_by_list(json, depth, limit);
    // The containers themselves, not the json iterator, which tests the
    // value's kind at every step; scalars need no call.
    if (json.is_array()) {
        for (const nlohmann::json& element : json.get_ref<const nlohmann::json::array_t&>()) {
            if (element.is_structured() && deeper_from(element, depth + 1, limit)) return true;
        }
        return false;
    }
    for (const auto& member : json.get_ref<const nlohmann::json::object_t&>()) {
        if (member.second.is_structured() && deeper_from(member.second, depth + 1, limit)) return true;
    }
    return false;
}

}  // namespace

bool json_deeper_than(const nlohmann::json& json, std::size_t limit) { return deeper_from(json, 0, limit); }

// The argument must be a number. 2.0 passes and 2.5 does not; an infinity equals its own
// truncation, so the magnitude test is what refuses it.
bool is_match_label_number(const nlohmann::json& number) {
    const double value = number.get<double>();
    return value == std::trunc(value) && std::fabs(value) <= 9007199254740991.0;
}

}  // namespace vesk_piece_map_canvas::detail
