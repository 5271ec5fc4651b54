#pragma once
// Layer filters in the older array syntax (["==", key, value], ["in", key,
// ...], ["!has", key]) recognised and rewritten as boolean expressions.
//
// The rewrite is JSON to JSON and never fails: whatever it returns is judged
// by the expression parser, whose messages are the only ones a bad legacy
// filter produces. The functions recurse through "all", "any" and "none";
// callers bound the nesting of what they pass (the layer reader refuses
// filters nested deeper than the expression parser could ever accept).

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk_piece_map_canvas {

enum class FilterSyntax {
    // Reads only as an expression.
    Expression,
    // A legacy filter, to be converted.
    Legacy,
    // Reads the same in both syntaxes; compiled as written.
    Either,
};

// Work counted on this thread, so that tests can see that a long filter
// converts in proportion to its length. Only ever added to.
struct LegacyFilterWork {
    // Key comparisons made while recording expected types.
    std::uint64_t key_comparisons = 0;
    // Filters and elements of filters whose syntax was looked at.
    std::uint64_t filters_classified = 0;
};
LegacyFilterWork& legacy_filter_work();

// The key and JSON type name ("boolean", "number", "string", "object") of
// each legacy comparison, at most one pair per key, in order of first record.
// Read only to guard the children of an "any". The keys are indexed, since
// an "all" written by hand or by a generator may compare thousands of
// distinct keys, and a search of the pairs for each would cost their square.
class ExpectedTypes {
public:
    using Pair = std::pair<std::string, std::string>;

    ExpectedTypes() = default;
    // Records the pairs in order.
    ExpectedTypes(std::initializer_list<Pair> pairs);

    // A key already held keeps its place and takes the new type name.
    void record(std::string_view key, std::string_view type_name);

    const std::vector<Pair>& pairs() const { return pairs_; }
    bool empty() const { return pairs_.empty(); }

    friend bool operator==(const ExpectedTypes& a, const ExpectedTypes& b) { return a.pairs_ == b.pairs_; }

private:
    // Compares keys and counts the comparisons (`LegacyFilterWork`).
    struct KeyLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    std::vector<Pair> pairs_;
    // Key to its position in `pairs_`.
    std::map<std::string, std::size_t, KeyLess> index_;
};

FilterSyntax classify_filter(const nlohmann::json& filter);

// The expression form of `filter`; a copy when it is not a legacy filter.
nlohmann::json convert_legacy_filter(const nlohmann::json& filter, ExpectedTypes& types);

// The steps of the conversion.
// "$id" reads the feature id, "$type" its geometry type, any other key a property.
nlohmann::json legacy_key_expression(std::string_view key);
nlohmann::json convert_comparison_filter(std::string_view op, std::string_view key,
                                         const nlohmann::json& value, ExpectedTypes& types);
// `values` are the elements from the third on.
nlohmann::json convert_in_filter(std::string_view key, const std::vector<nlohmann::json>& values,
                                 bool negated);
nlohmann::json convert_has_filter(std::string_view key);
nlohmann::json expected_type_guard(const ExpectedTypes& types);

}  // namespace vesk_piece_map_canvas
