// The public style-expression corpus, case by case, with this system's
// deliberate differences (piece-map-canvas/conformance/expected-differences.json).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "runner.h"

namespace vesk_piece_map_canvas {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Parsing runs with exceptions turned off, so a missing or malformed file gives a discarded value
// instead of throwing. Callers must therefore check the result before using it.
Json read(const fs::path& path) {
    std::ifstream in(path);
    return Json::parse(in, nullptr, false);
}

// Reads the listed differences into a map, judges each case against its entry if it has one, and
// removes the entries it used. What remains at the end names no case in the corpus and fails the
// test, so the list can't go out of date unnoticed.
TEST(StyleExpressionConformance, EveryCasePassesOrDiffersAsListed) {
    fs::path root = fs::path(VESK_SOURCE_DIR) / "piece-map-canvas" / "conformance" / "cases" / "tests";
    // The directory iterator below throws when its root is missing, so the test stops here with
    // the path in its message.
    ASSERT_TRUE(fs::is_directory(root)) << root;
    Json list = read(fs::path(VESK_SOURCE_DIR) / "piece-map-canvas" / "conformance" / "expected-differences.json");
    ASSERT_TRUE(list.is_array());
    std::map<std::string, Json> differences;
    for (const Json& entry : list) {
        // An entry without a stated reason fails the test, which keeps each difference explained.
        ASSERT_TRUE(entry.contains("reason") && !entry["reason"].get<std::string>().empty()) << entry.dump();
        differences[entry.at("case").get<std::string>()] = entry;
    }
    int cases = 0;
    for (const auto& file : fs::recursive_directory_iterator(root)) {
        if (file.path().filename() != "test.json") continue;
        ++cases;
        // The case's name is its directory relative to the root. generic_string writes it with
        // forward slashes on every platform, so it matches the names in the list.
        std::string name = fs::relative(file.path().parent_path(), root).generic_string();
        Json test = read(file.path());
        ASSERT_FALSE(test.is_discarded()) << name;
        auto listed = differences.find(name);
        // A null second argument means the case must match its own expectation. Otherwise the
        // pointer refers into the map, so the entry may be erased only after this call.
        auto failure = conformance::judge_case(test, listed == differences.end() ? nullptr : &listed->second);
        EXPECT_FALSE(failure.has_value()) << name << ": " << failure.value_or("");
        if (listed != differences.end()) differences.erase(listed);
    }
    // Without this check an empty corpus directory would pass.
    EXPECT_GT(cases, 0);
    for (const auto& [name, entry] : differences) ADD_FAILURE() << "listed but not in the corpus: " << name;
}

TEST(StyleExpressionConformance, RunnerReportsWhatDiffers) {
    Json test = Json::parse(R"({"expression": ["+", 1, 2], "expected": {"compiled": {"result": "success",
        "isFeatureConstant": true, "isZoomConstant": true, "type": "number"}, "outputs": [4]}, "inputs": [[{}, {}]]})");
    // 1 + 2 gives 3.0 where the case expects 4, and the message names the path of the first
    // difference.
    EXPECT_EQ(conformance::judge_case(test, nullptr).value_or(""), ".outputs[0]: expected 4, found 3.0");
    // The listed output 3 accepts the found 3.0, so numbers are compared by value and not by how
    // they are written.
    Json listed = Json::parse(R"({"case": "x", "reason": "r", "expected": {"outputs": [3]}})");
    EXPECT_FALSE(conformance::judge_case(test, &listed).has_value());
    // A listed difference excuses only the exact result it records; any other result still fails.
    Json stale = Json::parse(R"({"case": "x", "reason": "r", "expected": {"outputs": [5]}})");
    EXPECT_EQ(conformance::judge_case(test, &stale).value_or(""), "differs other than listed: .outputs[0]: expected 5, found 3.0");
    test["expected"]["outputs"] = Json::array({3});
    // Once the case expects 3 itself, the entry is no longer needed, and that too is reported as a
    // failure.
    EXPECT_EQ(conformance::judge_case(test, &listed).value_or(""), "listed as a deliberate difference but matches the case");
    EXPECT_TRUE(conformance::judge_case(Json::array(), nullptr).has_value());
    // A case whose expectation is no object fails by itself, without ending
    // the run of the cases after it.
    // A case nested far deeper than any real one is refused, not run: its
    // copy, run and message would recurse once per level.
    const auto nested = [](std::size_t arrays) {
        return Json::parse(std::string(R"({"expression": 1, "expected": {"compiled": )") + std::string(arrays, '[') +
                           std::string(arrays, ']') + "}}");
    };
    const std::string too_deep = "the case nests arrays and objects deeper than 1000 levels";
    EXPECT_EQ(conformance::judge_case(nested(200000), nullptr).value_or(""), too_deep);
    // The outer object and "expected" add two levels to the arrays. So 999 arrays make 1001 levels
    // and are refused, while 998 make exactly 1000 and are let through.
    EXPECT_EQ(conformance::judge_case(nested(999), nullptr).value_or(""), too_deep);
    // The fallback is the refusal text, so this passes only if the case fails with some other
    // message; no failure at all would not do.
    EXPECT_NE(conformance::judge_case(nested(998), nullptr).value_or(too_deep), too_deep);
    for (const char* expected : {R"("3")", "[3]", "null", "3"}) {
        Json odd = Json::parse(std::string(R"({"expression": ["+", 1, 2], "expected": )") + expected + "}");
        EXPECT_EQ(conformance::judge_case(odd, nullptr).value_or(""), "the case's \"expected\" member is not an object")
            << expected;
    }
    Json malformed = Json::parse(R"({"expression": 1, "propertySpec": 5, "inputs": [7], "expected": {}})");
    // Wrongly typed members must still give a result with a "compiled" member, rather than an
    // exception that would end the whole run.
    EXPECT_TRUE(conformance::run_case(malformed).contains("compiled"));
}

TEST(StyleExpressionConformance, FunctionObjectsAreReadAsLayerProperties) {
    // A function object is converted and compiled against the case's property
    // spec, as a layer property is; the flags and type are the compiled
    // property's, the outputs its evaluation.
    struct Row {
        const char* test;
        const char* actual;
    };
    // In the first row, zoom 5 is halfway between the stops 0 and 10, so the output is 1 + 0.5 *
    // (5 - 1) = 3. In the enum row the same zoom keeps "a", and "b" starts exactly at 10. In the
    // color row the feature without "p" gets the default, red.
    const Row rows[] = {
        {R"({"expression": {"stops": [[0, 1], [10, 5]]}, "propertySpec": {"type": "number"},
             "inputs": [[{"zoom": 5}, {}]]})",
         R"({"compiled": {"result": "success", "isFeatureConstant": true, "isZoomConstant": false, "type": "number"},
             "outputs": [3.0]})"},
        // Not interpolatable: an interval curve, and the enumeration compiles as a string.
        {R"({"expression": {"stops": [[0, "a"], [10, "b"]]}, "propertySpec": {"type": "enum", "values": {"a": {}, "b": {}}},
             "inputs": [[{"zoom": 5}, {}], [{"zoom": 10}, {}]]})",
         R"({"compiled": {"result": "success", "isFeatureConstant": true, "isZoomConstant": false, "type": "string"},
             "outputs": ["a", "b"]})"},
        {R"({"expression": {"property": "p", "type": "identity", "default": "#ff0000"}, "propertySpec": {"type": "color"},
             "inputs": [[{}, {"properties": {"p": "blue"}}], [{}, {"properties": {}}]]})",
         R"({"compiled": {"result": "success", "isFeatureConstant": false, "isZoomConstant": true, "type": "color"},
             "outputs": [[0.0, 0.0, 1.0, 1.0], [1.0, 0.0, 0.0, 1.0]]})"},
        // A data-constant property refuses a function of feature data.
        {R"({"expression": {"property": "p", "stops": [[0, 1]]}, "propertySpec": {"type": "number", "property-type": "data-constant"}})",
         R"({"compiled": {"result": "error", "errors": [{"key": "", "error": "invalid: data expressions not supported"}]}})"},
        {R"({"expression": {"stops": [[0, 1]], "type": "categorical"}, "propertySpec": {"type": "number"}})",
         R"({"compiled": {"result": "error", "errors": [{"key": "", "error": "invalid: Unknown zoom function type \"categorical\""}]}})"},
    };
    for (const Row& row : rows) {
        Json actual = conformance::run_case(Json::parse(row.test));
        // The second JSON text is compared with the whole result, flags and type included, and a
        // mismatch prints both the case and what was found.
        EXPECT_FALSE(conformance::find_difference(Json::parse(row.actual), actual).has_value())
            << row.test << "\n" << actual.dump();
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
