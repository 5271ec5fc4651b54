/*
 * Pins how expression values and their types behave at the edges by comparing results with exact
 * strings and values. Cases build an ExprValue directly, or parse JSON text with the shared json
 * helper and hand it to value_from_json. The lifetime test takes one value per storage kind from
 * one_of_each_kind and crosses each kind with each other; the remaining tests are small and share
 * no state. Several type and color checks compare whole messages, so a change of wording fails
 * here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "expression_support.h"
#include "vesk/piece_map_canvas/expression/expr_value.h"

namespace vesk_piece_map_canvas {
namespace {

using testing::json;

TEST(NumberToText, FollowsTheNumberToTextRule) {
    struct Row {
        double value;
        const char* text;
    };
    // 1e20 and 0.000001 still print plain digits, while 1e21 and 1e-7 already use an exponent,
    // with a plus sign when it is positive. Negative zero loses its sign. 2^60 must print its
    // exact digits, not the shortest ones padded with zeros.
    const Row rows[] = {
        {-0.0, "0"},
        {5, "5"},
        {-3, "-3"},
        {1e20, "100000000000000000000"},
        {std::ldexp(1.0, 60), "1152921504606846976"},
        {1e21, "1e+21"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {0.000001, "0.000001"},
        {0.0000001, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {-2.5e30, "-2.5e+30"},
        {-2.5, "-2.5"},
        {123456.789, "123456.789"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const Row& row : rows) EXPECT_EQ(number_to_text(row.value), row.text) << row.text;
}

TEST(ValueText, ToStringAndJsonTextOfValues) {
    // NaN has no JSON form, so inside JSON text it becomes null, while plain text keeps the word
    // NaN.
    ExprValue nan_array(ExprValue::Array{std::numeric_limits<double>::quiet_NaN()});
    EXPECT_EQ(value_to_json_text(nan_array), "[null]");
    EXPECT_EQ(value_to_text(ExprValue(std::numeric_limits<double>::quiet_NaN())), "NaN");
    EXPECT_EQ(value_to_text(value_from_json(json(R"(["a", 1, true, null])"))), R"(["a",1,true,null])");
    EXPECT_EQ(value_to_text(value_from_json(json(R"({"b": 1, "a": 2})"))), R"({"a":2,"b":1})");
    EXPECT_EQ(value_to_text(ExprValue()), "");
    EXPECT_EQ(color_to_text(StyleColor{1, 0, 0, 1}), "rgba(255,0,0,1)");
    EXPECT_EQ(color_to_text(StyleColor{1, 0, 0, 0.5}), "rgba(255,0,0,0.5)");
    // 0.5 * 255 is 127.5, which rounds up to 128.
    EXPECT_EQ(color_to_text(StyleColor{0.5, 0, 0, 1}), "rgba(128,0,0,1)");
    // JSON text multiplies the channels by alpha, so red 1 at alpha 0.5 gives r 0.5, where the
    // rgba text above keeps 255.
    EXPECT_EQ(value_to_json_text(ExprValue(StyleColor{1, 0, 0, 0.5})), R"({"r":0.5,"g":0,"b":0,"a":0.5})");
    EXPECT_EQ(value_to_json_text(ExprValue(ExprValue::Image{true, "pin"})), R"({"name":"pin","available":true})");
    EXPECT_EQ(value_to_json_text(ExprValue(ExprValue::Collator{})), "{}");
    // The quotes, backslash, newline and control byte are escaped, but the slash and the two UTF-8
    // bytes pass through unchanged.
    EXPECT_EQ(value_to_json_text(ExprValue("a\"b\\c\n\x01/\xC3\xA9")), "\"a\\\"b\\\\c\\n\\u0001/\xC3\xA9\"");
    ExprValue::Formatted formatted{{FormattedSection{"ab", {}, {}, {}, {}, {}}, FormattedSection{"", "img", {}, {}, {}, {}}}};
    EXPECT_EQ(value_to_text(ExprValue(formatted)), "ab");
    EXPECT_EQ(value_to_json_text(ExprValue(formatted)), "\"ab\"");
}

// One value of every kind, those that own memory with enough of it that a
// copy cannot live in place: copies, moves and assignments from any kind to
// any other must leave equal values behind and free what the old value held
// (the sanitizer builds see a leak or a double free).
std::vector<ExprValue> one_of_each_kind() {
    const std::string long_text(64, 'x');
    ExprValue::Object object;
    object.emplace(long_text, ExprValue(ExprValue::Array{ExprValue(long_text), ExprValue(2.0)}));
    // The entries follow the order of the alternatives in ExprValue::Storage, since the lifetime
    // test expects entry i to have variant index i. A new kind needs its entry at the matching
    // place, or the size check there stops the test.
    return {
        ExprValue(),
        ExprValue(true),
        ExprValue(2.5),
        ExprValue(long_text),
        ExprValue(StyleColor{0.1, 0.2, 0.3, 0.4}),
        ExprValue(ExprValue::Array{ExprValue(long_text), ExprValue(ExprValue::Array{ExprValue(long_text)})}),
        ExprValue(object),
        ExprValue(ExprValue::Formatted{{FormattedSection{long_text, long_text, 1.5, std::vector<std::string>{long_text}, {}, {}}}}),
        ExprValue(ExprValue::Image{true, long_text}),
        ExprValue(ExprValue::Collator{true, false, long_text}),
    };
}

TEST(ExprValueLifetime, CopiesMovesAndAssignmentsBetweenEveryKind) {
    const std::vector<ExprValue> originals = one_of_each_kind();
    ASSERT_EQ(originals.size(), std::variant_size_v<ExprValue::Storage>);
    for (std::size_t i = 0; i < originals.size(); ++i) {
        EXPECT_EQ(originals[i].data().index(), i);
        ExprValue copy(originals[i]);
        EXPECT_EQ(copy, originals[i]) << "copy of kind " << i;
        ExprValue moved(std::move(copy));
        EXPECT_EQ(moved, originals[i]) << "move of kind " << i;
        // The kinds held in a block of their own give the block away; what
        // is left still reads as its kind, empty.
        if (copy.is_object()) {
            EXPECT_TRUE(copy.as_object().empty());
        } else if (copy.is_image()) {
            EXPECT_TRUE(copy.as_image().name.empty());
        } else if (copy.is_collator()) {
            EXPECT_FALSE(copy.as_collator().locale.has_value());
        }
        EXPECT_EQ(ExprValue(copy).data().index(), i) << "copy of a moved-from kind " << i;
        // Each pass starts target as kind j, copies kind i over it, then moves kind j back in. One
        // pair so covers copy assignment from i onto j and move assignment from j onto i,
        // including i equal to j.
        for (std::size_t j = 0; j < originals.size(); ++j) {
            ExprValue target(originals[j]);
            target = originals[i];
            EXPECT_EQ(target, originals[i]) << "kind " << j << " assigned kind " << i;
            ExprValue source(originals[j]);
            target = std::move(source);
            EXPECT_EQ(target, originals[j]) << "kind " << i << " moved kind " << j;
            source = originals[i];  // a moved-from value takes a new one
            EXPECT_EQ(source, originals[i]);
            // The assignment goes through a second name for the same object, so freeing the old
            // contents before copying them would lose the value.
            const ExprValue& same = target;
            target = same;
            EXPECT_EQ(target, originals[j]) << "kind " << j << " assigned itself";
        }
    }
    EXPECT_EQ(ExprValue(2.5).number_or_nan(), 2.5);
    EXPECT_TRUE(std::isnan(ExprValue("2.5").number_or_nan()));
    EXPECT_TRUE(std::isnan(ExprValue().number_or_nan()));
}

TEST(ValueJson, NumbersNeverBecomeNonFiniteJson) {
    EXPECT_TRUE(value_to_json(ExprValue(std::numeric_limits<double>::infinity())).is_null());
    EXPECT_EQ(value_to_json(ExprValue(StyleColor{1, 0, 0, 1})), "rgba(255,0,0,1)");
    // 2^64 - 1 is beyond the signed 64-bit range and has no exact double, so both sides round to
    // 2^64. A detour through a signed integer would turn it negative.
    EXPECT_EQ(value_from_json(json("18446744073709551615")).as_number(), 18446744073709551615.0);
    EXPECT_EQ(value_from_json(json("-5")).as_number(), -5.0);
}

TEST(TypeOfValue, ArraysTakeTheirItemTypeFromTheElements) {
    struct Row {
        const char* value;
        const char* type;
    };
    // Elements of one primitive type give that item type; mixed or absent elements give value. Two
    // nested arrays also give value, even when both are array<number, 1>, while a single nested
    // array keeps its own type.
    const Row rows[] = {
        {R"([1, "x"])", "array<value, 2>"}, {"[1, 2]", "array<number, 2>"}, {"[]", "array<value, 0>"},
        {"[[1], [2]]", "array<value, 2>"},  {"[[1]]", "array<array<number, 1>, 1>"},
        {"{}", "object"},                   {"null", "null"},
    };
    for (const Row& row : rows) EXPECT_EQ(type_of_value(value_from_json(json(row.value))).to_text(), row.type) << row.value;
}

TEST(CheckSubtype, ArraysLengthsEnumsValueAndError) {
    using T = ExprType;
    auto message = [](const T& e, const T& f) { return check_subtype(e, f).value_or("ok"); };
    EXPECT_EQ(message(T::array(T::number()), T::array(T::value(), 0)), "ok");
    // An empty array literal has type array<value, 0>. It passes above, where the expected length
    // is open, but here length 2 is required and 0 does not meet it.
    EXPECT_EQ(message(T::array(T::number(), 2), T::array(T::value(), 0)),
              "Expected array<number, 2> but found array<value, 0> instead.");
    EXPECT_EQ(message(T::array(T::number()), T::array(T::number(), 3)), "ok");
    EXPECT_EQ(message(T::array(T::number(), 3), T::array(T::number())),
              "Expected array<number, 3> but found array<number> instead.");
    EXPECT_EQ(message(T::string(), T::enumeration({"a"})), "ok");
    EXPECT_EQ(message(T::enumeration({"a"}), T::string()), "ok");
    // value accepts the string array below but refuses a collator, so it does not match
    // everything.
    EXPECT_EQ(message(T::value(), T::collator()), "Expected value but found collator instead.");
    EXPECT_EQ(message(T::number(), T::error()), "ok");
    EXPECT_EQ(message(T::value(), T::array(T::string(), 2)), "ok");
    EXPECT_EQ(message(T::color(), T::string()), "Expected color but found string instead.");
}

TEST(ExprTypeEquality, AbsentItemDiffersFromValueItem) {
    ExprType absent = ExprType::array();
    ExprType value = ExprType::array(ExprType::value());
    // Both types print as array, so their text cannot tell them apart and only equals shows the
    // difference.
    EXPECT_EQ(absent.to_text(), "array");
    EXPECT_EQ(value.to_text(), "array");
    EXPECT_FALSE(ExprType::equals(absent, value));
    EXPECT_TRUE(ExprType::equals(ExprType::enumeration({"a", "b"}), ExprType::enumeration({"a", "b"})));
    EXPECT_FALSE(ExprType::equals(ExprType::enumeration({"a", "b"}), ExprType::enumeration({"b", "a"})));
    EXPECT_EQ(ExprType::array(ExprType::string()).to_text(), "array<string>");
    EXPECT_EQ(ExprType::enumeration({"a"}).to_text(), "string");
}

TEST(RgbaComponents, ChecksChannelsThenAlpha) {
    EXPECT_FALSE(check_rgba_components(255, 0, 0, 1));
    EXPECT_EQ(check_rgba_components(256, 0, 0, std::nullopt).value_or(""),
              "Invalid rgba value [256, 0, 0]: 'r', 'g', and 'b' must be between 0 and 255.");
    EXPECT_EQ(check_rgba_components(0, 0, 0, 1.5).value_or(""),
              "Invalid rgba value [0, 0, 0, 1.5]: 'a' must be between 0 and 1.");
    // NaN fails every ordered comparison, so testing only for below 0 or above 255 would let it
    // through. It must yield a message.
    EXPECT_TRUE(check_rgba_components(std::nan(""), 0, 0, 1));
}

TEST(Truthiness, FalseOnlyForNullFalseZeroNanAndEmptyText) {
    EXPECT_FALSE(truthiness(ExprValue()));
    EXPECT_FALSE(truthiness(ExprValue(false)));
    EXPECT_FALSE(truthiness(ExprValue(0.0)));
    EXPECT_FALSE(truthiness(ExprValue(-0.0)));
    EXPECT_FALSE(truthiness(ExprValue(std::nan(""))));
    EXPECT_FALSE(truthiness(ExprValue("")));
    // Text is judged by its length, not its number, so "0" is true although 0.0 is false. Empty
    // arrays and objects are true as well.
    EXPECT_TRUE(truthiness(ExprValue("0")));
    EXPECT_TRUE(truthiness(ExprValue(ExprValue::Array{})));
    EXPECT_TRUE(truthiness(ExprValue(ExprValue::Object{})));
}

}  // namespace
}  // namespace vesk_piece_map_canvas
