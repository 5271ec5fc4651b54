#include "vesk/piece_map_canvas/expression/legacy_filter.h"

#include <algorithm>
#include <unordered_map>

#include "detail/json_equality.h"
#include "vesk/piece_map_canvas/expression/expr_value.h"

namespace vesk_piece_map_canvas {

using Json = nlohmann::json;

namespace {

bool is_comparison(std::string_view op) {
    return op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=";
}

const char* json_type_name(const Json& value) {
    if (value.is_boolean()) return "boolean";
    if (value.is_number()) return "number";
    if (value.is_string()) return "string";
    return "object";
}

bool is_string_equal(const Json& value, std::string_view text) {
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

// Classification recurses through "any" and "all" only. Past this depth a
// filter is left to the expression parser, which refuses the nesting itself.
constexpr std::size_t kMaxClassifyDepth = 2048;

// The syntax of each "any" and "all" classified so far, by address. The
// conversion meets every one of them again on its way down; classifying each
// anew would walk the filter once per level of its nesting.
using SyntaxMemo = std::unordered_map<const Json*, FilterSyntax>;

FilterSyntax classify(const Json& filter, std::size_t depth, SyntaxMemo* memo);

// The elements of `filter` from `first` on, as the elements of an "any" or
// "all" at `depth`: the first expression makes the whole an expression.
FilterSyntax classify_elements(const Json& filter, std::size_t first, std::size_t depth, SyntaxMemo* memo) {
    bool legacy = false;
    for (std::size_t i = first; i < filter.size(); ++i) {
        FilterSyntax element = classify(filter[i], depth + 1, memo);
        if (element == FilterSyntax::Expression) return FilterSyntax::Expression;
        if (element == FilterSyntax::Legacy) legacy = true;
    }
    return legacy ? FilterSyntax::Legacy : FilterSyntax::Either;
}

FilterSyntax classify(const Json& filter, std::size_t depth, SyntaxMemo* memo) {
    ++legacy_filter_work().filters_classified;
    if (filter.is_boolean()) return FilterSyntax::Either;
    if (!filter.is_array() || filter.empty()) return FilterSyntax::Legacy;
    if (!filter[0].is_string()) return FilterSyntax::Expression;
    // A view, so that each comparison below with a short literal is a length
    // test and an inline compare.
    const std::string_view op = filter[0].get_ref<const std::string&>();
    if (op.empty() || op.size() > 4) return FilterSyntax::Expression;
    std::size_t n = filter.size();
    if (is_comparison(op)) {
        return n == 3 && !filter[1].is_array() && !filter[2].is_array() ? FilterSyntax::Legacy
                                                                        : FilterSyntax::Expression;
    }
    if (op == "in") {
        if (n < 3 || (filter[1].is_string() && !filter[2].is_array())) return FilterSyntax::Legacy;
        return FilterSyntax::Expression;
    }
    if (op == "!in" || op == "!has" || op == "none") return FilterSyntax::Legacy;
    if (op == "has") {
        if (n == 1 || is_string_equal(filter[1], "$id") || is_string_equal(filter[1], "$type"))
            return FilterSyntax::Legacy;
        return n == 2 ? FilterSyntax::Either : FilterSyntax::Expression;
    }
    if (op == "any" || op == "all") {
        if (n == 1) return FilterSyntax::Either;
        if (depth >= kMaxClassifyDepth) return FilterSyntax::Expression;
        if (memo != nullptr) {
            auto known = memo->find(&filter);
            if (known != memo->end()) return known->second;
        }
        FilterSyntax syntax = classify_elements(filter, 1, depth, memo);
        if (memo != nullptr) memo->emplace(&filter, syntax);
        return syntax;
    }
    return FilterSyntax::Expression;
}

}  // namespace

FilterSyntax classify_filter(const Json& filter) { return classify(filter, 0, nullptr); }

LegacyFilterWork& legacy_filter_work() {
    thread_local LegacyFilterWork work;
    return work;
}

ExpectedTypes::ExpectedTypes(std::initializer_list<Pair> pairs) {
    for (const Pair& pair : pairs) record(pair.first, pair.second);
}

bool ExpectedTypes::KeyLess::operator()(std::string_view a, std::string_view b) const {
    ++legacy_filter_work().key_comparisons;
    return a < b;
}

void ExpectedTypes::record(std::string_view key, std::string_view type_name) {
    auto position = index_.lower_bound(key);
    if (position != index_.end() && !index_.key_comp()(key, position->first)) {
        pairs_[position->second].second = std::string(type_name);
        return;
    }
    index_.emplace_hint(position, std::string(key), pairs_.size());
    pairs_.emplace_back(std::string(key), std::string(type_name));
}

Json legacy_key_expression(std::string_view key) {
    if (key == "$id") return Json::array({"id"});
    if (key == "$type") return Json::array({"geometry-type"});
    return Json::array({"get", key});
}

Json convert_comparison_filter(std::string_view op, std::string_view key, const Json& value,
                               ExpectedTypes& types) {
    if (key == "$type") return Json::array({op, Json::array({"geometry-type"}), value});
    Json getter = legacy_key_expression(key);
    if (value.is_null()) {
        if (key == "$id") return Json::array({op, std::move(getter), nullptr});
        if (op == "==")
            return Json::array({"all", Json::array({"has", key}), Json::array({"==", std::move(getter), nullptr})});
        if (op == "!=")
            return Json::array({"any", Json::array({"!", Json::array({"has", key})}),
                                Json::array({"!=", std::move(getter), nullptr})});
        return Json::array({op, std::move(getter), nullptr});
    }
    const char* type_name = json_type_name(value);
    types.record(key, type_name);
    return Json::array({op, std::move(getter), value});
}

Json convert_in_filter(std::string_view key, const std::vector<Json>& values, bool negated) {
    if (values.empty()) return negated;
    Json getter = legacy_key_expression(key);
    std::string_view first_type = json_type_name(values.front());
    // Numbers that "match" refuses as labels keep one comparison each.
    bool uniform = (first_type == "string" || first_type == "number") &&
                   std::all_of(values.begin(), values.end(),
                               [&](const Json& value) { return json_type_name(value) == first_type; }) &&
                   (first_type == "string" || std::all_of(values.begin(), values.end(), detail::is_match_label_number));
    if (uniform) {
        // Sorted by their to-string text, so numbers order as text (10 before 2).
        std::vector<std::pair<std::string, const Json*>> keyed;
        keyed.reserve(values.size());
        for (const Json& value : values) keyed.emplace_back(value_to_text(value_from_json(value)), &value);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Json labels = Json::array();
        const std::pair<std::string, const Json*>* previous = nullptr;
        bool same_number_twice = false;
        for (const auto& entry : keyed) {
            if (previous != nullptr && detail::json_equal(*previous->second, *entry.second)) continue;
            // One number written two ways (1 and 1.0, 100 and 1e2) is two
            // values here but one label to "match", which refuses the pair
            // and with it the whole style: such a list keeps a comparison per
            // value instead. Equal numbers have equal texts, so they meet here.
            if (previous != nullptr && previous->first == entry.first && entry.second->is_number()) {
                same_number_twice = true;
                break;
            }
            labels.push_back(*entry.second);
            previous = &entry;
        }
        if (!same_number_twice) return Json::array({"match", std::move(getter), std::move(labels), !negated, negated});
    }
    Json out = Json::array({negated ? "all" : "any"});
    for (const Json& value : values) out.push_back(Json::array({negated ? "!=" : "==", getter, value}));
    return out;
}

Json convert_has_filter(std::string_view key) {
    if (key == "$id") return Json::array({"!=", Json::array({"id"}), nullptr});
    if (key == "$type") return true;
    return Json::array({"has", key});
}

Json expected_type_guard(const ExpectedTypes& types) {
    if (types.empty()) return true;
    Json checks = Json::array();
    for (const auto& [key, name] : types.pairs()) {
        Json subject = key == "$id" ? Json::array({"id"}) : Json::array({"get", key});
        checks.push_back(Json::array({"==", Json::array({"typeof", std::move(subject)}), name}));
    }
    if (checks.size() == 1) return std::move(checks[0]);
    Json all = Json::array({"all"});
    for (Json& check : checks) all.push_back(std::move(check));
    return all;
}

namespace {

Json convert(const Json& filter, ExpectedTypes& types, SyntaxMemo& memo);

// ["any", C1, ..., Cm] of the elements of `filter` from `first` on. Each
// child is guarded by the types its own comparisons expect, so a property of
// another type fails that child instead of the whole filter.
Json convert_any_elements(const Json& filter, std::size_t first, SyntaxMemo& memo) {
    Json any = Json::array({"any"});
    for (std::size_t i = first; i < filter.size(); ++i) {
        ExpectedTypes child_types;
        Json child = convert(filter[i], child_types, memo);
        Json guard = expected_type_guard(child_types);
        if (guard.is_boolean() && guard.get<bool>()) {
            any.push_back(std::move(child));
        } else {
            any.push_back(Json::array({"case", std::move(guard), std::move(child), false}));
        }
    }
    return any;
}

Json convert(const Json& filter, ExpectedTypes& types, SyntaxMemo& memo) {
    if (classify(filter, 0, &memo) != FilterSyntax::Legacy) return filter;
    if (!filter.is_array() || filter.size() <= 1) return true;
    const std::string& op = filter[0].get_ref<const std::string&>();
    std::string key = filter[1].is_string() ? filter[1].get<std::string>() : std::string();
    std::size_t n = filter.size();
    if (is_comparison(op)) return convert_comparison_filter(op, key, filter[2], types);
    if (op == "in" || op == "!in") {
        std::vector<Json> values(filter.begin() + 2, filter.end());
        return convert_in_filter(key, values, op == "!in");
    }
    if (op == "has") return convert_has_filter(key);
    if (op == "!has") return Json::array({"!", convert_has_filter(key)});
    if (op == "all") {
        Json all = Json::array({"all"});
        for (std::size_t i = 1; i < n; ++i) all.push_back(convert(filter[i], types, memo));
        if (all.size() == 2) return std::move(all[1]);
        return all;
    }
    if (op == "any") return convert_any_elements(filter, 1, memo);
    if (op == "none") {
        // ["!", ["any", F1, ..., Fm]], that "any" converted like any filter:
        // as written when one of F1 ... Fm is an expression. Its elements are
        // read where they stand rather than copied into a new "any" first.
        if (classify_elements(filter, 1, 0, &memo) == FilterSyntax::Legacy)
            return Json::array({"!", convert_any_elements(filter, 1, memo)});
        Json any = Json::array({"any"});
        for (std::size_t i = 1; i < n; ++i) any.push_back(filter[i]);
        return Json::array({"!", std::move(any)});
    }
    return filter;
}

}  // namespace

Json convert_legacy_filter(const Json& filter, ExpectedTypes& types) {
    SyntaxMemo memo;
    return convert(filter, types, memo);
}

}  // namespace vesk_piece_map_canvas
