// Legacy function objects: the expression each kind of function becomes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/expression/legacy_function.h"

namespace vesk_piece_map_canvas {
namespace {

using Json = nlohmann::json;

// The default of 1.0 is the value that ends a categorical result when the function has no
// "default" of its own, as in the row with boolean inputs, whose expected case ends in 1. Being
// interpolatable makes "interpolate" the form for stops that name no type.
FunctionTarget number_target() {
    return FunctionTarget{.type = ExprType::number(), .property_default = ExprValue(1.0), .interpolatable = true};
}
// interpolatable stays unset here, so stops without a type become "step". The order of the three
// names matters: the identity enumeration row expects them as the match labels in this same order.
FunctionTarget enum_target() {
    return FunctionTarget{.type = ExprType::enumeration({"butt", "round", "square"}),
                          .property_default = ExprValue("butt")};
}
// There is no property default on purpose: the categorical image row shows that the result then
// ends in empty text, where a number target without a default ends in null. token_strings turns
// "{icon}" in a zoom function's output into a property lookup.
FunctionTarget image_target() {
    return FunctionTarget{.type = ExprType::resolved_image(), .token_strings = true};
}
// This differs from the image target in having a default, the empty string. Its row checks that a
// token with text on both sides becomes a concat of the three pieces.
FunctionTarget formatted_target() {
    return FunctionTarget{.type = ExprType::formatted(), .property_default = ExprValue(""), .token_strings = true};
}

// One row of the table: function and expected are JSON texts, parsed when the row runs, and name
// appears in the failure message.
struct Case {
    const char* name;
    const char* function;
    FunctionTarget target;
    const char* expected;
};

// nlohmann's own == compares numbers by value across kinds, so a base of 2
// written by the converter as 2.0 matches the 2 of the expectation.
TEST(LegacyFunction, ConvertsEachKind) {
    // In a step, the first stop gives up its input and becomes the base output: [0, "round"], [10,
    // "butt"] turns into "round", 10, "butt". A lone stop would leave no label, so its output is
    // repeated under the label 0, even when its input was 5, as in the interval property row. This
    // explains repeated inputs too: from 0→1, 0→2, 5→3 an interval keeps 1, 0, 2, 5, 3, because
    // only the second stop still carries the label 0, while interpolate drops the second stop and
    // keeps 0→1 and 5→3.
    const Case cases[] = {
        {"exponential zoom", R"({"stops": [[0, 1], [10, 5]], "base": 2})", number_target(),
         R"(["interpolate", ["exponential", 2], ["zoom"], 0, 1, 10, 5])"},
        {"linear when no base", R"({"stops": [[0, 1], [10, 5]]})", number_target(),
         R"(["interpolate", ["linear"], ["zoom"], 0, 1, 10, 5])"},
        {"interval when not interpolatable", R"({"stops": [[0, "round"], [10, "butt"]]})", enum_target(),
         R"(["step", ["zoom"], "round", 10, "butt"])"},
        {"single interval stop", R"({"stops": [[0, 1]], "type": "interval"})", number_target(),
         R"(["step", ["zoom"], 1, 0, 1])"},
        {"repeated input drops the second", R"({"stops": [[0, 1], [0, 2], [5, 3]]})", number_target(),
         R"(["interpolate", ["linear"], ["zoom"], 0, 1, 5, 3])"},
        {"repeated input in interval mode", R"({"stops": [[0, 1], [0, 2], [5, 3]], "type": "interval"})",
         number_target(), R"(["step", ["zoom"], 1, 0, 2, 5, 3])"},
        {"lab colour space", R"({"stops": [[0, "red"], [5, "blue"]], "colorSpace": "lab"})", number_target(),
         R"(["interpolate-lab", ["linear"], ["zoom"], 0, "red", 5, "blue"])"},
        {"hcl colour space", R"({"stops": [[0, 1]], "colorSpace": "hcl"})", number_target(),
         R"(["interpolate-hcl", ["linear"], ["zoom"], 0, 1])"},
        {"colour space is case-sensitive", R"({"stops": [[0, 1]], "colorSpace": "LAB"})", number_target(),
         R"(["interpolate", ["linear"], ["zoom"], 0, 1])"},
        {"array and null outputs are literals", R"({"stops": [[0, [1, 2]], [4, null]], "type": "interval"})",
         number_target(), R"(["step", ["zoom"], ["literal", [1, 2]], 4, ["literal", null]])"},
        {"stop that is not an array", R"({"stops": [7, [1]], "type": "interval"})", number_target(),
         R"(["step", ["zoom"], ["literal", null], 1, ["literal", null]])"},
        {"single token output", R"({"stops": [[0, "{icon}"]]})", image_target(),
         R"(["step", ["zoom"], ["to-string", ["get", "icon"]], 0, ["to-string", ["get", "icon"]]])"},
        {"text without tokens", R"({"stops": [[0, "plain"], [2, "a{}b"]]})", image_target(),
         R"(["step", ["zoom"], "plain", 2, "a{}b"])"},
        {"text around a token", R"({"stops": [[0, "A{N}B"]]})", formatted_target(),
         R"(["step", ["zoom"], ["concat", "A", ["get", "N"], "B"], 0, ["concat", "A", ["get", "N"], "B"]])"},
        {"property function outputs are never tokenized",
         R"({"property": "p", "type": "categorical", "stops": [["a", "{x}"]]})", image_target(),
         R"(["match", ["get", "p"], "a", "{x}", ""])"},
        {"exponential property function", R"({"property": "h", "stops": [[0, 1], [100, 9]]})", number_target(),
         R"(["interpolate", ["linear"], ["number", ["get", "h"]], 0, 1, 100, 9])"},
        {"property function with default guard", R"({"property": "h", "stops": [[0, 1]], "default": 3})",
         number_target(),
         R"(["case", ["==", ["typeof", ["get", "h"]], "number"],
             ["interpolate", ["linear"], ["number", ["get", "h"]], 0, 1], 3])"},
        {"interval property function", R"({"property": "h", "type": "interval", "stops": [[5, 1]]})",
         number_target(), R"(["step", ["number", ["get", "h"]], 1, 0, 1])"},
        {"categorical with boolean inputs",
         R"({"property": "b", "type": "categorical", "stops": [[true, 1], [true, 2], ["x", 3]]})",
         number_target(), R"(["case", ["==", ["get", "b"], true], 1, ["==", ["get", "b"], true], 2,
                                       ["==", ["get", "b"], "x"], 3, 1])"},
        {"categorical match drops repeats",
         R"({"property": "c", "type": "categorical", "stops": [["a", 1], ["a", 2], ["b", 3]], "default": 0})",
         number_target(), R"(["match", ["get", "c"], "a", 1, "b", 3, 0])"},
        {"categorical image without defaults ends in empty text",
         R"({"property": "c", "type": "categorical", "stops": [["a", "x"]]})", image_target(),
         R"(["match", ["get", "c"], "a", "x", ""])"},
        {"categorical number without defaults ends in null",
         R"({"property": "c", "type": "categorical", "stops": [["a", 1]]})",
         FunctionTarget{.type = ExprType::number(), .interpolatable = true},
         R"(["match", ["get", "c"], "a", 1, null])"},
        {"categorical falls back to the spec default",
         R"({"property": "c", "type": "categorical", "stops": [["a", "round"]]})", enum_target(),
         R"(["match", ["get", "c"], "a", "round", "butt"])"},
        {"identity with default", R"({"property": "p", "default": 1})", number_target(),
         R"(["number", ["get", "p"], 1])"},
        {"identity without default", R"({"property": "p"})", number_target(), R"(["get", "p"])"},
        {"identity string", R"({"property": "p"})", FunctionTarget{.type = ExprType::string()},
         R"(["string", ["get", "p"]])"},
        {"identity enumeration", R"({"property": "p", "default": "round"})", enum_target(),
         R"(["match", ["get", "p"], ["butt", "round", "square"], ["get", "p"], "round"])"},
        {"identity array", R"({"property": "p", "default": [1, 2]})",
         FunctionTarget{.type = ExprType::array(ExprType::number())},
         R"(["array", "number", null, ["get", "p"], ["literal", [1, 2]]])"},
        {"identity colour", R"({"property": "p", "default": "red"})", FunctionTarget{.type = ExprType::color()},
         R"(["to-color", ["get", "p"], "red"])"},
        {"identity value", R"({"property": "p", "default": null})", FunctionTarget{.type = ExprType::value()},
         R"(["coalesce", ["get", "p"], ["literal", null]])"},
        {"identity without property", R"({})", number_target(), R"(["get", null])"},
        {"zoom and property groups by zoom",
         R"({"property": "h", "base": 3, "stops": [[{"zoom": 0, "value": 1}, 2], [{"zoom": 10, "value": 1}, 4],
                                                   [{"zoom": 0, "value": 5}, 6]]})",
         number_target(),
         R"(["interpolate", ["linear"], ["zoom"],
             0, ["interpolate", ["linear"], ["number", ["get", "h"]], 1, 2, 5, 6],
             10, ["interpolate", ["linear"], ["number", ["get", "h"]], 1, 4]])"},
        {"zoom and property in step mode",
         R"({"property": "h", "type": "categorical", "stops": [[{"zoom": 3, "value": "a"}, "round"]]})",
         enum_target(),
         R"(["step", ["zoom"], ["match", ["get", "h"], "a", "round", "butt"], 0,
             ["match", ["get", "h"], "a", "round", "butt"]])"},
    };
    for (const Case& c : cases) {
        // Json::parse throws on malformed text, so a typing mistake in a row ends the test with an
        // exception and not with a failed comparison.
        JsonResult converted = convert_function(Json::parse(c.function), c.target);
        // This has to be an ASSERT because the next line dereferences the result. It also leaves
        // the test at the first row that fails to convert, so later rows do not run.
        ASSERT_TRUE(converted.ok()) << c.name << ": " << converted.error().to_text();
        // The comparison is structural, so line breaks and spaces in the expected text do not
        // matter, but the order of array elements does.
        EXPECT_EQ(*converted, Json::parse(c.expected)) << c.name << ": " << converted->dump();
    }
}

// Checks the whole error text, including the "invalid: " prefix. The wording depends on the kind
// of function: the zoom message puts the type in quotes, the property message does not.
TEST(LegacyFunction, RejectsUnknownTypes) {
    struct Failure {
        const char* function;
        const char* message;
    };
    // "categorical" is refused here only because the function has no property; with one, the table
    // above converts it. "identity" is refused when stops are present, while a function with
    // neither stops nor a type is converted as an identity. The last row shows that stops with
    // zoom-and-value inputs end in the same property message.
    const Failure cases[] = {
        {R"({"stops": [[0, 1]], "type": "categorical"})", "invalid: Unknown zoom function type \"categorical\""},
        {R"({"stops": [[0, 1]], "type": "identity"})", "invalid: Unknown zoom function type \"identity\""},
        {R"({"property": "p", "stops": [[0, 1]], "type": "identity"})", "invalid: Unknown property function type identity"},
        {R"({"property": "p", "stops": [[{"zoom": 1, "value": 1}, 1]], "type": "odd"})",
         "invalid: Unknown property function type odd"},
    };
    for (const Failure& c : cases) {
        JsonResult converted = convert_function(Json::parse(c.function), number_target());
        ASSERT_FALSE(converted.ok()) << c.function;
        EXPECT_EQ(converted.error().to_text(), c.message);
    }
}

// A zoom-and-property function with `count` stops whose zoom is `zoom(i)`.
template <typename Zoom>
Json zoom_and_property(std::size_t count, Zoom zoom) {
    Json stops = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        // The value is the stop's index, so no two stops share a label. That matters because a
        // categorical match drops repeated labels, which would lower the counts that levels_of
        // reports. The zoom arrives as a Json and keeps its number kind, so 1 and 1.0 stay
        // distinct on the way in.
        stops.push_back(Json::array({Json{{"zoom", zoom(i)}, {"value", static_cast<std::uint64_t>(i)}}, 1}));
    }
    // The categorical type makes each zoom level's output a "match", the shape whose size
    // levels_of relies on.
    return Json{{"property", "p"}, {"type", "categorical"}, {"stops", std::move(stops)}};
}

// The zoom levels of a converted zoom-and-property function, in order, with
// the number of stops each level kept.
std::string levels_of(const Json& converted) {
    std::string out;
    // Index 3 skips "interpolate", its ["linear"] and ["zoom"]; from there labels and outputs
    // alternate. The bound on i + 1 makes sure a label is read only when its output follows.
    for (std::size_t i = 3; i + 1 < converted.size(); i += 2) {
        if (!out.empty()) out += " ";
        // Each level is ["match", G, label, output, ..., fallback].
        out += converted[i].dump() + ":" + std::to_string((converted[i + 1].size() - 3) / 2);
    }
    return out;
}

TEST(LegacyFunction, GroupsStopsByZoomInOrderOfFirstAppearance) {
    // A levels text with a colon is compared in full as "zoom:stops" pairs; one without a colon is
    // only the number of levels.
    struct Row {
        const char* name;
        Json function;
        std::string levels;  // for large rows: only the count of levels
    };
    // In the first row the zooms run 10, 3, 10, 3, 10, so 10 gets three stops and 3 gets two. The
    // expected "10:3 3:2" also fixes the order: 10 comes first because it was seen first, and the
    // levels are not sorted.
    const Row rows[] = {
        {"repeated zooms", zoom_and_property(5, [](std::size_t i) { return Json(i % 2 == 0 ? 10 : 3); }), "10:3 3:2"},
        // Equal as written numbers: the integer 1 and the floating 1.0 are
        // different zoom levels; 0.0 and -0.0 are the same one.
        {"number kinds", zoom_and_property(4, [](std::size_t i) {
             const Json zooms[] = {Json(1), Json(1.0), Json(0.0), Json(-0.0)};
             return zooms[i];
         }), "1:1 1.0:1 0.0:2"},
        // 80,000 distinct levels (2.9 MB of stops); grouping by searching the
        // levels seen so far took most of a minute.
        {"80000 levels", zoom_and_property(80000, [](std::size_t i) { return Json(static_cast<std::uint64_t>(i)); }),
         "80000"},
        {"2 levels of 40000", zoom_and_property(80000, [](std::size_t i) { return Json(i < 40000 ? 1 : 2); }),
         "1:40000 2:40000"},
    };
    FunctionTarget target = number_target();
    for (const Row& row : rows) {
        JsonResult converted = convert_function(row.function, target);
        ASSERT_TRUE(converted.ok()) << row.name;
        // levels_of needs this layout. In a "step" the first output sits at index 2 without a
        // label, so the same loop would miss the first level.
        ASSERT_EQ((*converted)[0], "interpolate") << row.name;
        std::string levels = levels_of(*converted);
        if (row.levels.find(':') == std::string::npos) {
            // With 80,000 levels the array holds 160,003 elements. Only the count and the first
            // three levels are checked, which avoids spelling out the whole expected text.
            EXPECT_EQ(std::to_string((converted->size() - 3) / 2), row.levels) << row.name;
            EXPECT_TRUE(levels.starts_with("0:1 1:1 2:1 ")) << row.name;
        } else {
            EXPECT_EQ(levels, row.levels) << row.name;
        }
    }
}

TEST(LegacyFunction, TokenStrings) {
    // A token runs from the nearest opening brace to its closing one, so "{a{b}" is the text "{a"
    // followed by the token b. Empty braces and a brace that is never closed stay plain text, and
    // spaces inside braces belong to the property name. A token on its own is wrapped in
    // to-string; inside a concat it is a bare get.
    const std::pair<const char*, const char*> cases[] = {
        {"{name}", R"(["to-string", ["get", "name"]])"},
        {"plain", R"("plain")"},
        {"{}", R"("{}")"},
        {"{a{b}", R"(["concat", "{a", ["get", "b"]])"},
        {"x{a}", R"(["concat", "x", ["get", "a"]])"},
        {"{a}{b}", R"(["concat", ["get", "a"], ["get", "b"]])"},
        {"{ a }", R"(["to-string", ["get", " a "]])"},
        {"{open", R"("{open")"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(convert_token_string(text), Json::parse(expected)) << text;
}

}  // namespace
}  // namespace vesk_piece_map_canvas
