// Legacy filter arrays: which syntax a filter uses, and the expression each
// legacy form becomes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "expression_support.h"
#include "vesk/piece_map_canvas/expression/legacy_filter.h"

namespace vesk_piece_map_canvas {
namespace {

using Json = nlohmann::json;

// The filter is kept as JSON text, so a row can also be a bare scalar or an object, and a failing
// row can print it as written. The expected value is Either for forms that settle nothing by
// themselves, such as true or ["has", "k"].
struct ClassifyCase {
    const char* filter;
    FilterSyntax expected;
};

// The operator alone does not decide the syntax; the number and kind of its operands count too.
// ["==", "k", 1] is Legacy, while a fourth element, or an array on either side of the comparison,
// makes it Expression.
TEST(LegacyFilter, ClassifiesEachForm) {
    // The rows for "all" and "any" fix how children combine: one Expression child outweighs a
    // Legacy one, and a Legacy child outweighs Either. So ["all", true, ["==", "k", 1]] is Legacy,
    // and a group that is empty or holds nothing but Either children stays Either.
    const ClassifyCase cases[] = {
        {"true", FilterSyntax::Either},
        {"5", FilterSyntax::Legacy},
        {"\"a\"", FilterSyntax::Legacy},
        {"{}", FilterSyntax::Legacy},
        {"null", FilterSyntax::Legacy},
        {"[]", FilterSyntax::Legacy},
        {"[1, 2]", FilterSyntax::Expression},
        {"[\"\", 2]", FilterSyntax::Expression},
        {"[\"match\", 1]", FilterSyntax::Expression},
        {"[\"==\", \"k\", 1]", FilterSyntax::Legacy},
        {"[\"==\", \"k\", 1, 2]", FilterSyntax::Expression},
        {"[\"==\", \"k\", [\"get\", \"k\"]]", FilterSyntax::Expression},
        {"[\"<=\", [\"get\", \"k\"], 1]", FilterSyntax::Expression},
        {"[\"in\"]", FilterSyntax::Legacy},
        {"[\"in\", \"k\"]", FilterSyntax::Legacy},
        {"[\"in\", \"k\", 1, 2]", FilterSyntax::Legacy},
        {"[\"in\", \"k\", [\"literal\", [1]]]", FilterSyntax::Expression},
        {"[\"in\", 1, 2]", FilterSyntax::Expression},
        {"[\"!in\", [\"anything\"]]", FilterSyntax::Legacy},
        {"[\"!has\", \"k\"]", FilterSyntax::Legacy},
        {"[\"none\"]", FilterSyntax::Legacy},
        {"[\"has\"]", FilterSyntax::Legacy},
        {"[\"has\", \"k\"]", FilterSyntax::Either},
        {"[\"has\", \"$id\"]", FilterSyntax::Legacy},
        {"[\"has\", \"$type\", 1]", FilterSyntax::Legacy},
        {"[\"has\", \"k\", [\"properties\"]]", FilterSyntax::Expression},
        {"[\"any\"]", FilterSyntax::Either},
        {"[\"all\"]", FilterSyntax::Either},
        {"[\"all\", true, [\"has\", \"k\"]]", FilterSyntax::Either},
        {"[\"all\", true, [\"==\", \"k\", 1]]", FilterSyntax::Legacy},
        {"[\"any\", [\"==\", \"k\", 1], [\"==\", [\"get\", \"k\"], 1]]", FilterSyntax::Expression},
    };
    for (const ClassifyCase& c : cases) {
        EXPECT_EQ(classify_filter(Json::parse(c.filter)), c.expected) << c.filter;
    }
}

// Both members are JSON text. The expected side is parsed and dumped again before the comparison,
// so spacing in a row does not matter, but the order of array elements and the kind of each number
// do.
struct ConvertCase {
    const char* filter;
    const char* expected;
};

// A child of "any" is wrapped in a "case" that first checks the types recorded while that child
// was converted, and gives false when they do not match. A child that records none, such as
// ["has", "k"] or a comparison of "$type", is left without a guard, while "$id" does get one.
TEST(LegacyFilter, ConvertsEachForm) {
    // In the "in" rows, values that are all strings or all numbers become one "match" whose labels
    // are free of duplicates and ordered by their text, which is why 10, 9, 2 comes out as 10, 2,
    // 9. Mixed kinds, booleans and nulls become one comparison per value instead, and there
    // duplicates stay.
    const ConvertCase cases[] = {
        {"[]", "true"},
        {"7", "true"},
        {"\"k\"", "true"},
        {"{\"a\": 1}", "true"},
        {"[\"in\"]", "true"},
        {"[\"none\"]", "true"},
        {"[\"any\"]", "[\"any\"]"},
        {"[\"all\"]", "[\"all\"]"},
        {"[\"has\", \"k\"]", "[\"has\", \"k\"]"},
        {"[\"has\", \"$type\"]", "true"},
        {"[\"!has\", \"$type\"]", "[\"!\", true]"},
        {"[\"!has\", \"k\"]", "[\"!\", [\"has\", \"k\"]]"},
        {"[\"has\", \"$id\"]", "[\"!=\", [\"id\"], null]"},
        {"[\"==\", \"$type\", \"Polygon\"]", "[\"==\", [\"geometry-type\"], \"Polygon\"]"},
        {"[\"<\", \"$id\", 5]", "[\"<\", [\"id\"], 5]"},
        {"[\"==\", \"$id\", null]", "[\"==\", [\"id\"], null]"},
        {"[\"==\", \"k\", null]", "[\"all\", [\"has\", \"k\"], [\"==\", [\"get\", \"k\"], null]]"},
        {"[\"!=\", \"k\", null]", "[\"any\", [\"!\", [\"has\", \"k\"]], [\"!=\", [\"get\", \"k\"], null]]"},
        {"[\"<=\", \"k\", null]", "[\"<=\", [\"get\", \"k\"], null]"},
        {"[\"==\", \"k\", 1, 2]", "[\"==\", \"k\", 1, 2]"},
        {"[\"==\", \"k\", [\"get\", \"k\"]]", "[\"==\", \"k\", [\"get\", \"k\"]]"},
        {"[\"==\", 3, 1]", "[\"==\", [\"get\", \"\"], 1]"},
        {"[\"in\", \"k\"]", "false"},
        {"[\"!in\", \"k\"]", "true"},
        {"[\"in\", \"$type\", \"Polygon\", \"LineString\", \"Polygon\"]",
         "[\"match\", [\"geometry-type\"], [\"LineString\", \"Polygon\"], true, false]"},
        {"[\"in\", \"k\", 10, 9, 2]", "[\"match\", [\"get\", \"k\"], [10, 2, 9], true, false]"},
        {"[\"!in\", \"k\", \"b\", \"a\"]", "[\"match\", [\"get\", \"k\"], [\"a\", \"b\"], false, true]"},
        {"[\"in\", \"k\", 1, \"Point\"]",
         "[\"any\", [\"==\", [\"get\", \"k\"], 1], [\"==\", [\"get\", \"k\"], \"Point\"]]"},
        {"[\"!in\", \"k\", true]", "[\"all\", [\"!=\", [\"get\", \"k\"], true]]"},
        {"[\"in\", \"k\", null, null]", "[\"any\", [\"==\", [\"get\", \"k\"], null], [\"==\", [\"get\", \"k\"], null]]"},
        {"[\"all\", [\"==\", \"k\", 1]]", "[\"==\", [\"get\", \"k\"], 1]"},
        {"[\"all\", [\"==\", \"k\", 1], [\"has\", \"j\"]]", "[\"all\", [\"==\", [\"get\", \"k\"], 1], [\"has\", \"j\"]]"},
        {"[\"any\", [\"==\", \"k\", 1]]",
         "[\"any\", [\"case\", [\"==\", [\"typeof\", [\"get\", \"k\"]], \"number\"], [\"==\", [\"get\", \"k\"], 1], false]]"},
        {"[\"any\", [\"has\", \"k\"], [\"==\", \"$type\", \"Point\"]]",
         "[\"any\", [\"has\", \"k\"], [\"==\", [\"geometry-type\"], \"Point\"]]"},
        {"[\"any\", [\"==\", \"$id\", 3]]",
         "[\"any\", [\"case\", [\"==\", [\"typeof\", [\"id\"]], \"number\"], [\"==\", [\"id\"], 3], false]]"},
        // The later comparison's type replaces the earlier one for the same key.
        {"[\"any\", [\"all\", [\"==\", \"k\", 1], [\"==\", \"k\", \"Point\"]]]",
         "[\"any\", [\"case\", [\"==\", [\"typeof\", [\"get\", \"k\"]], \"string\"], "
         "[\"all\", [\"==\", [\"get\", \"k\"], 1], [\"==\", [\"get\", \"k\"], \"Point\"]], false]]"},
        {"[\"any\", [\"all\", [\"==\", \"a\", 1], [\"!=\", \"b\", true]]]",
         "[\"any\", [\"case\", [\"all\", [\"==\", [\"typeof\", [\"get\", \"a\"]], \"number\"], "
         "[\"==\", [\"typeof\", [\"get\", \"b\"]], \"boolean\"]], "
         "[\"all\", [\"==\", [\"get\", \"a\"], 1], [\"!=\", [\"get\", \"b\"], true]], false]]"},
        // A nested "any" guards its own children and records nothing outside.
        {"[\"any\", [\"all\", [\"any\", [\"==\", \"a\", 1]], [\"has\", \"b\"]]]",
         "[\"any\", [\"all\", [\"any\", [\"case\", [\"==\", [\"typeof\", [\"get\", \"a\"]], \"number\"], "
         "[\"==\", [\"get\", \"a\"], 1], false]], [\"has\", \"b\"]]]"},
        {"[\"none\", [\"==\", \"k\", 1], [\"has\", \"j\"]]",
         "[\"!\", [\"any\", [\"case\", [\"==\", [\"typeof\", [\"get\", \"k\"]], \"number\"], "
         "[\"==\", [\"get\", \"k\"], 1], false], [\"has\", \"j\"]]]"},
        {"[\"none\", [\"has\", \"j\"]]", "[\"!\", [\"any\", [\"has\", \"j\"]]]"},
        {"[\"none\", [\"none\", [\"==\", \"k\", 1]], [\"has\", \"j\"]]",
         "[\"!\", [\"any\", [\"!\", [\"any\", [\"case\", [\"==\", [\"typeof\", [\"get\", \"k\"]], \"number\"], "
         "[\"==\", [\"get\", \"k\"], 1], false]]], [\"has\", \"j\"]]]"},
        // One expression among the elements keeps every element as written.
        {"[\"none\", [\"==\", \"k\", 1], [\"==\", [\"get\", \"k\"], 2]]",
         "[\"!\", [\"any\", [\"==\", \"k\", 1], [\"==\", [\"get\", \"k\"], 2]]]"},
    };
    for (const ConvertCase& c : cases) {
        // The conversion writes the types it meets into this argument, so each row starts with an
        // empty one and takes over no keys from the row before.
        ExpectedTypes types;
        // Comparing the dumped text keeps 1 and 1.0 apart, which the == of nlohmann::json would
        // treat as equal.
        EXPECT_EQ(convert_legacy_filter(Json::parse(c.filter), types).dump(), Json::parse(c.expected).dump())
            << c.filter;
    }
}

// 1 and 1.0 are not JSON-equal, so both stay; as labels of a "match" they
// would be one label twice, which "match" refuses, so such a list keeps a
// comparison per value.
TEST(LegacyFilter, InKeepsValuesOfDifferentNumberKinds) {
    // The last argument selects the negated form: false gives "any" over "==", and true below
    // gives a "match" that yields false for its labels and true otherwise.
    Json converted = convert_in_filter("k", {Json::parse("1"), Json::parse("1"), Json::parse("1.0")}, false);
    EXPECT_EQ(converted.dump(), R"(["any",["==",["get","k"],1],["==",["get","k"],1],["==",["get","k"],1.0]])");
    // Index 0 of each array is its operator, so [1][2] is the value of the first comparison and
    // [3][2] that of the third. Each must keep the number kind it was parsed with.
    EXPECT_TRUE(converted[1][2].is_number_integer() && converted[3][2].is_number_float()) << converted.dump();
    // Numbers that all differ still make one "match".
    EXPECT_EQ(convert_in_filter("k", {Json::parse("10"), Json::parse("2"), Json::parse("9")}, true).dump(),
              R"(["match",["get","k"],[10,2,9],false,true])");
}

TEST(LegacyFilter, TopLevelComparisonsRecordTypesButGetNoGuard) {
    // Filled by the call below. Key "a" is compared with 1 and later with true, so it must end as
    // "boolean" and not "number".
    ExpectedTypes types;
    Json converted = convert_legacy_filter(Json::parse(R"(["all", ["==", "a", 1], ["==", "b", "x"], ["==", "a", true]])"),
                                           types);
    // No "case" appears here because the "all" is not a child of an "any"; the types are still
    // handed back to the caller.
    EXPECT_EQ(converted.dump(), Json::parse(R"(["all", ["==", ["get", "a"], 1], ["==", ["get", "b"], "x"],
                                                       ["==", ["get", "a"], true]])").dump());
    ExpectedTypes expected{{"a", "boolean"}, {"b", "string"}};
    EXPECT_EQ(types, expected);
    // With no types to check the guard is the JSON literal true; a string would dump with quotes
    // around it.
    EXPECT_EQ(expected_type_guard({}).dump(), "true");
}

// A generated "all" may compare thousands of distinct keys; looking each one
// up among the keys recorded before it cost the square of their number
// (200,000 keys held the thread for twenty seconds).
TEST(LegacyFilter, ManyDistinctKeysAreRecordedInProportionToTheirNumber) {
    constexpr std::size_t kKeys = 20000;
    Json all = Json::array({"all"});
    for (std::size_t i = 0; i < kKeys; ++i) all.push_back(Json::array({"==", "k" + std::to_string(i), i}));
    // A second comparison of a key already recorded, this time with a string. It must change the
    // type of k7 without adding another check.
    all.push_back(Json::array({"==", "k7", "seven"}));
    ExpectedTypes types;
    // The counter keeps running across conversions, so only the difference between two readings
    // belongs to this one.
    const std::uint64_t before = legacy_filter_work().key_comparisons;
    // The "any" around the list is what makes the conversion build a guard; a top-level "all"
    // would get none and leave no checks to look at.
    Json converted = convert_legacy_filter(Json::array({"any", all}), types);
    const std::uint64_t comparisons = legacy_filter_work().key_comparisons - before;
    // One guard check per key, in the order first recorded; the later
    // comparison of k7 replaced its type in place.
    ASSERT_EQ(converted[1][0], "case") << converted[1].dump().substr(0, 200);
    const Json& checks = converted[1][1];
    // One element for the leading "all" and one per distinct key. The repeated k7 would make it
    // one more if it were recorded twice. The indexing below relies on this size, hence the
    // ASSERT.
    ASSERT_EQ(checks.size(), kKeys + 1);
    for (std::size_t i : {std::size_t{0}, std::size_t{7}, kKeys - 1}) {
        // A check has the form ["==", ["typeof", ["get", key]], type], so [1][1][1] reaches the
        // key and [2] the type name. The + 1 skips the "all".
        EXPECT_EQ(checks[i + 1][1][1][1], "k" + std::to_string(i)) << i;
        EXPECT_EQ(checks[i + 1][2], i == 7 ? "string" : "number") << i;
    }
    // The bound is 1,280,000 for 20,000 keys. Comparing each key with those before it would take
    // about 200,000,000, so linear search fails clearly while a lookup of a few dozen steps
    // passes.
    EXPECT_LE(comparisons, 64 * kKeys);
}

// Each "all", "any" and "none" was classified again, with everything under
// it, on the way down, and a "none" copied its elements first: a filter
// nested 100 levels over 100,000 comparisons took seconds to convert.
TEST(LegacyFilter, NestedFiltersConvertInProportionToTheirSize) {
    constexpr std::size_t kLeaves = 2000;
    constexpr std::size_t kDepth = 200;
    for (const char* wrapper : {"all", "any", "none"}) {
        const Json filter = testing::nested_legacy_filter(wrapper, kLeaves, kDepth);
        ExpectedTypes types;
        const std::uint64_t before = legacy_filter_work().filters_classified;
        Json converted = convert_legacy_filter(filter, types);
        const std::uint64_t classified = legacy_filter_work().filters_classified - before;
        // The bound is 4 * 2,200 = 8,800. Classifying the 2,000 comparisons again at each of 200
        // levels would come to about 400,000.
        EXPECT_LE(classified, 4 * (kLeaves + kDepth)) << wrapper;
        // The comparisons come through whole under the wrappers ("!", "any"
        // and the type guard of the innermost "any").
        const Json* inner = &converted;
        // An array of two elements is an operator with a single child, so the walk steps to index
        // 1. A "case" has four elements, with its guarded body at index 2. The walk ends at the
        // list of comparisons, whose size is neither.
        while (inner->is_array() && (inner->size() == 2 || (*inner)[0] == "case"))
            inner = &(*inner)[inner->size() == 2 ? 1 : 2];
        ASSERT_TRUE(inner->is_array()) << wrapper;
        EXPECT_EQ(inner->size(), kLeaves + 1) << wrapper;
        // The operator sits at index 0, so index kLeaves is the last comparison. It must be
        // converted like the others and carry no guard of its own.
        EXPECT_EQ((*inner)[kLeaves].dump(), Json::parse(R"(["==", ["get", "k"], 1999])").dump()) << wrapper;
    }
}

TEST(LegacyFilter, DeepNestingIsLeftToTheParser) {
    Json filter = Json::parse(R"(["==", "k", 1])");
    // Moving the filter into the new array avoids copying the whole nest at each of the 5,000
    // rounds.
    for (int i = 0; i < 5000; ++i) filter = Json::array({"all", std::move(filter)});
    // The same shape nested a few levels deep would be Legacy. Past some depth the classifier
    // answers Expression instead of descending further, so the filter is not converted and the
    // expression parser gets to deal with its depth. The 200 levels of the test above still count
    // as legacy.
    EXPECT_EQ(classify_filter(filter), FilterSyntax::Expression);
}

}  // namespace
}  // namespace vesk_piece_map_canvas
