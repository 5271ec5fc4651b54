/*
 * Checks how expressions bind names and how they build formatted text and images. Expression
 * sources go through outcome or parse_errors and are compared as text, while formatted values are
 * also opened section by section. Image results depend on a list of available names handed in with
 * the inputs. The last two tests fill that list with up to a hundred thousand names, to show that
 * the answers stay right and that a lookup stays cheap.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "expression_support.h"

namespace vesk_piece_map_canvas {
namespace {

using testing::outcome;
using testing::parse_errors;

TEST(Bindings, LetVarAndScopes) {
    struct Row {
        const char* expression;
        const char* expected;
    };
    // A repeated name takes its last value, and an inner "let" hides the outer one. The values of
    // one "let" cannot see each other's names: in the failing rows [4][1] points at the name
    // inside the "var" that is the value of "b". When the body is left out, the last value doubles
    // as the result, so "a", 1, "b", 2 gives 2. An empty name passes because it holds no forbidden
    // character, and null is reported as an object.
    const Row rows[] = {
        {R"(["let", "a", 1, ["+", ["var", "a"], 1]])", "2"},
        {R"(["let", "a", 1, "a", 2, ["var", "a"]])", "2"},
        {R"(["let", "a", 1, ["let", "a", 2, ["var", "a"]]])", "2"},
        {R"(["let", "a", 1, ["let", "b", ["var", "a"], ["var", "b"]]])", "1"},
        {R"(["let", "a", 1, "b", 2])", "2"},
        {R"(["let", "a", 1, "b", ["var", "a"], ["var", "b"]])",
         R"(parse error [4][1] Unknown variable "a". Make sure "a" has been bound in an enclosing "let" expression before using it.)"},
        {R"(["let", "a", 1, "b", ["var", "a"]])",
         R"(parse error [4][1] Unknown variable "a". Make sure "a" has been bound in an enclosing "let" expression before using it.)"},
        {R"(["let", "a-b", 1, 2])", "parse error [1] Variable names must contain only alphanumeric characters or '_'."},
        {R"(["let", "\u00e9", 1, 2])", "parse error [1] Variable names must contain only alphanumeric characters or '_'."},
        {R"(["let", "", 1, 2])", "2"},
        {R"(["let", 5, 1, 2])", "parse error [1] Expected string, but found number instead."},
        {R"(["let", null, 1, 2])", "parse error [1] Expected string, but found object instead."},
        {R"(["let", "a", 1])", "parse error  Expected at least 3 arguments, but found 2 instead."},
        {R"(["var", "a"])",
         R"(parse error [1] Unknown variable "a". Make sure "a" has been bound in an enclosing "let" expression before using it.)"},
        {R"(["var", 1])", "parse error  'var' expression requires exactly one string literal argument."},
        {R"(["var", "a", "b"])", "parse error  'var' expression requires exactly one string literal argument."},
        {R"(["+", ["let", "a", 1, ["+", "x", 1]], ["var", "a"]])", "parse error [1][3][1] Expected number but found string instead."},
        {R"(["global-state", null])", "parse error  Global state property must be defined."},
        {R"(["global-state", ["get", "k"]])", "parse error  Global state property must be string, but found object instead."},
        {R"(["global-state", true])", "parse error  Global state property must be string, but found boolean instead."},
        {R"(["global-state", "a", "b"])", "parse error  Expected 1 argument, but found 2 instead."},
    };
    for (const Row& row : rows) EXPECT_EQ(outcome(row.expression), row.expected) << row.expression;
}

TEST(Bindings, AFailedLetBodyLeavesTheScopeAsItWas) {
    // Only the fault inside the "let" body is expected; nothing is reported for the "var" that
    // follows it.
    EXPECT_EQ(parse_errors(R"(["+", ["let", "a", 1, ["+", "x", ["var", "a"]]], ["var", "a"]])"),
              "[1][3][1] Expected number but found string instead.");
    // The sibling after a successful let cannot see its names either.
    EXPECT_EQ(parse_errors(R"(["+", ["let", "a", 1, ["var", "a"]], ["var", "a"]])"),
              R"([2][1] Unknown variable "a". Make sure "a" has been bound in an enclosing "let" expression before using it.)");
}

// A key that is not there gives null and not an error, whether the state is empty, holds other
// keys or was not given to the evaluation at all.
TEST(Bindings, GlobalStateReadsTheContext) {
    testing::Inputs empty;
    empty.global_state = "{}";
    EXPECT_EQ(outcome(R"(["global-state", "k"])", empty), "null");
    testing::Inputs set;
    set.global_state = R"({"k": [1, 2]})";
    EXPECT_EQ(outcome(R"(["global-state", "k"])", set), "[1,2]");
    EXPECT_EQ(outcome(R"(["global-state", "other"])", set), "null");
    EXPECT_EQ(outcome(R"(["global-state", "k"])"), "null");
}

TEST(FormatAndImage, ParseMessages) {
    struct Row {
        const char* expression;
        const char* errors;
    };
    // An option written as a plain literal is checked while parsing, so "middle" is refused, but
    // one computed by "get" cannot be and parses. A bare array as a font list is read as a call of
    // an operator named "Helvetica". A number is refused as text unless "to-string" makes it a
    // string first. The last row reports two errors, one for the operand and one for the whole
    // "image".
    const Row rows[] = {
        {R"(["format"])", " Expected at least one argument."},
        {R"(["format", {}])", " First argument must be an image or text section."},
        {R"(["format", 5])", " Formatted text type must be 'string', 'value', 'image' or 'null'."},
        {R"(["format", ["to-string", 5]])", "parsed"},
        {R"(["format", "a", {"vertical-align": ""}])", " 'vertical-align' must be one of: 'bottom', 'center', 'top' but found '' instead."},
        {R"(["format", "a", {"vertical-align": "middle"}])", " 'vertical-align' must be one of: 'bottom', 'center', 'top' but found 'middle' instead."},
        {R"(["format", "a", {"vertical-align": ["get", "v"]}])", "parsed"},
        {R"(["format", "a", {"font-scale": 1}, {"font-scale": 2}])", R"([1] Bare objects invalid. Use ["literal", {...}] instead.)"},
        {R"(["format", "a", {"text-font": ["Helvetica"]}])", R"([1][0] Unknown expression "Helvetica". If you wanted a literal array, use ["literal", [...]].)"},
        {R"(["image"])", " Expected two arguments."},
        {R"(["image", "a", "b"])", " Expected two arguments."},
        {R"(["image", 5])", "[1] Expected string but found number instead. |  No image name provided."},
    };
    for (const Row& row : rows) EXPECT_EQ(parse_errors(row.expression), row.errors) << row.expression;
}

// The result refers into the value passed in, so the tests below keep each value in a named
// variable for as long as they look at its sections.
const ExprValue::Formatted& sections_of(const ExprValue& value) { return value.as_formatted(); }

TEST(FormatAndImage, SectionsAndOptions) {
    // A scale of 0 counts as not given, so the first section has none, while 1.2 in the second is
    // kept.
    ExprValue zero_scale = testing::value_of(R"(["format", "a", {"font-scale": 0}, "b", {"font-scale": 1.2}])");
    ASSERT_EQ(sections_of(zero_scale).sections.size(), 2u);
    EXPECT_FALSE(sections_of(zero_scale).sections[0].font_scale.has_value());
    EXPECT_EQ(sections_of(zero_scale).sections[1].font_scale, 1.2);

    // An image section has empty text and keeps its vertical alignment, but the font scale of 2 is
    // dropped.
    ExprValue image = testing::value_of(R"(["format", ["image", "marker"], {"font-scale": 2, "vertical-align": "top"}])");
    const FormattedSection& section = sections_of(image).sections.at(0);
    EXPECT_EQ(section.text, "");
    EXPECT_EQ(section.image, "marker");
    EXPECT_EQ(section.vertical_align, "top");
    EXPECT_FALSE(section.font_scale.has_value());

    testing::Inputs inputs;
    inputs.properties = R"({"f": "Noto Sans", "c": "#00ff00"})";
    // The missing property is null, which becomes a section with empty text and still carries its
    // styling. The colour arrives as a string and is converted: "#00ff00" gives green 1, red and
    // blue 0, and full opacity.
    ExprValue styled = testing::value_of(
        R"(["format", ["get", "missing"], {"text-font": ["array", "string", ["literal", ["A", "B"]]], "text-color": ["get", "c"]}])",
        inputs);
    const FormattedSection& first = sections_of(styled).sections.at(0);
    EXPECT_EQ(first.text, "");
    EXPECT_EQ(first.text_font, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(first.text_color, (StyleColor{0, 1, 0, 1}));
}

TEST(FormatAndImage, ImagesKnowWhetherTheyAreAvailable) {
    testing::Inputs listed;
    listed.images = ImageNames({"marker"});
    EXPECT_EQ(outcome(R"(["image", "marker"])", listed), R"({"name":"marker","available":true})");
    // With no list of names at all the image is still produced, only marked as not available.
    EXPECT_EQ(outcome(R"(["image", "marker"])"), R"({"name":"marker","available":false})");
    testing::Inputs named;
    named.properties = R"({"n": ""})";
    // An empty name gives null instead of an image that could never be found.
    EXPECT_EQ(outcome(R"(["image", ["get", "n"]])", named), "null");
}

// As many names as a sprite index from a style server may hold, in no order
// and with repeats, around the few the cases look for.
std::vector<std::string> crowded_names(std::size_t count, std::vector<std::string> wanted) {
    std::vector<std::string> names;
    // Counts down so that the names arrive in reverse order; testing before the decrement ends the
    // loop at 0 without wrapping the unsigned index. The six-digit padding makes 7 into
    // "icon-000007".
    for (std::size_t i = count; i-- > 0;) names.push_back(fmt::format("icon-{:06}", i));
    // For any count above 7 this name is already in the list, so it becomes a duplicate.
    names.push_back("icon-000007");
    // The wanted names go into the middle, so neither end of the unsorted list gives them away.
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(names.size() / 2), wanted.begin(), wanted.end());
    return names;
}

TEST(FormatAndImage, AvailabilityIsTheSameInALargeIndex) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // The misses sit close to real names, where an inexact search would go wrong: one past the
    // highest number, a shorter and a longer form of "marker", another letter case, and the bare
    // prefix shared by all the icons.
    const Case cases[] = {
        {"marker", R"({"name":"marker","available":true})"},
        {"caf\u00e9", R"({"name":"café","available":true})"},
        {"icon-000000", R"({"name":"icon-000000","available":true})"},
        {"icon-099999", R"({"name":"icon-099999","available":true})"},
        {"icon-000007", R"({"name":"icon-000007","available":true})"},
        {"icon-100000", R"({"name":"icon-100000","available":false})"},
        {"mark", R"({"name":"mark","available":false})"},
        {"markers", R"({"name":"markers","available":false})"},
        {"Marker", R"({"name":"Marker","available":false})"},
        {"icon-", R"({"name":"icon-","available":false})"},
        {"", "null"},
    };
    testing::Inputs large;
    large.images = ImageNames(crowded_names(100000, {"marker", "café"}));
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(fmt::format(R"(["image", "{}"])", c.name), large), c.expected) << c.name;
    }
}

TEST(FormatAndImage, ALookupComparesFewNamesHoweverManyTheIndexHolds) {
    auto tree = parse_expression(testing::json(R"(["image", ["get", "icon"]])"));
    ASSERT_TRUE(tree);
    // The same features are looked up in a small and a very large list, so a cost that grows with
    // the list shows in the second round.
    for (std::size_t count : {std::size_t{16}, std::size_t{100000}}) {
        const ImageNames names(crowded_names(count, {"pin"}));
        std::vector<TileFeature> features(2000);
        for (std::size_t i = 0; i < features.size(); ++i) {
            // Two of the three names exist in both lists. Of 2000 features, 667 ask for "pin", 667
            // for "icon-000003" and 666 for the absent one, hence the 1334 available images
            // expected below.
            const char* icon = i % 3 == 0 ? "pin" : i % 3 == 1 ? "icon-000003" : "absent";
            features[i].properties = {{"icon", ExprValue(icon)}};
        }
        // The counter is shared, so it is cleared for each round, and only after the list is
        // built, so that preparing the names is not charged to the lookups.
        image_name_work() = ImageNameWork{};
        std::size_t available = 0;
        for (const TileFeature& feature : features) {
            EvalResult value = tree->evaluate(EvalContext{.feature = &feature, .available_images = &names});
            ASSERT_TRUE(value && value->is_image());
            if (value->as_image().available) ++available;
        }
        EXPECT_EQ(available, 1334u);
        // A binary search: about log2(count) comparisons a lookup.
        EXPECT_LE(image_name_work().comparisons, features.size() * (std::bit_width(count) + 2)) << count;
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
