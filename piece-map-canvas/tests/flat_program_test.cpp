// The flat form of compiled expressions must answer what the full walk
// answers whenever it answers at all, and hand back everything else. Each
// expression runs over features of a decoded layer (one shared key and value
// table), over features with tables of their own, and without a feature, at
// zooms below, between and above the stops.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../src/expression/detail/direct_eval.h"
#include "../src/expression/detail/flat_program.h"
#include "expression_support.h"
#include "vesk/piece_map_canvas/style/property_value.h"
#include "vesk/piece_map_canvas/style/style_layer.h"

namespace vesk_piece_map_canvas {
namespace {

using detail::FlatProgram;
using testing::json;

const char* const kProperties[] = {
    R"({"w": 2.5, "class": "motorway", "type": "a", "x": 3, "n": 1, "flag": true, "o": {"k": 4}})",
    R"({"w": 7, "class": "trunk", "type": "b", "x": 12.5, "n": 2, "flag": false, "o": {"k": "v"}})",
    R"({"w": 0, "class": "secondary", "type": "c", "x": -1, "n": 3, "name": "Main Street"})",
    R"({"w": "wide", "class": 5, "type": null, "x": "12", "n": "1", "flag": "yes"})",
    R"({"class": "", "type": "", "x": null, "w": [1, 2]})",
    R"({})",
};

// The same properties twice: as a decoded layer's features, which share
// one table holding every key and value once, and as features built by hand.
struct Features {
    std::vector<TileFeature> shared;
    std::vector<TileFeature> own;
};

Features make_features() {
    Features out;
    auto table = std::make_shared<PropertyTable>();
    std::vector<std::vector<FeatureProperties::Entry>> entries;
    std::vector<ExprValue> values;
    for (const char* text : kProperties) {
        ExprValue::Object object = value_from_json(json(text)).as_object();
        std::vector<FeatureProperties::Entry> feature_entries;
        for (const auto& [key, value] : object) {
            std::uint32_t key_index = 0;
            bool known = false;
            for (std::uint32_t k = 0; k < table->key_count(); ++k) {
                if (table->key(k) == key) {
                    key_index = k;
                    known = true;
                }
            }
            if (!known) key_index = table->add_key(key);
            feature_entries.push_back({key_index, 0});
            values.push_back(value);
        }
        entries.push_back(std::move(feature_entries));
    }
    std::size_t next_value = 0;
    for (auto& feature_entries : entries) {
        for (auto& entry : feature_entries) entry.value = table->add_value(values[next_value++]);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (bool shared : {true, false}) {
            TileFeature feature;
            if (shared) {
                feature.properties = FeatureProperties(table, entries[i]);
            } else {
                feature.properties = value_from_json(json(kProperties[i])).as_object();
            }
            feature.geometry_type = static_cast<std::uint8_t>(i % 5);  // 4 is out of range: "Unknown"
            if (i % 2 == 1) feature.id = ExprValue(static_cast<double>(i));
            (shared ? out.shared : out.own).push_back(std::move(feature));
        }
    }
    return out;
}

struct Source {
    const char* expression;
    std::optional<ExprType> expected;
    // Whether the tree has a flat form.
    bool lowered;
};

const Source kSources[] = {
    // The benchmark's four.
    {R"(["interpolate", ["linear"], ["zoom"], 0, ["get", "w"], 10, ["*", 2, ["get", "w"]], 20, ["*", 4, ["get", "w"]]])", ExprType::number(), true},
    {R"(["match", ["get", "class"], "motorway", 5, "trunk", 4, ["primary", "secondary"], 3, 1])", ExprType::number(), true},
    {R"(["case", ["==", ["get", "type"], "a"], ["+", ["get", "x"], 1], [">", ["get", "x"], 10], ["*", ["get", "x"], 2], 0])", ExprType::number(), true},
    {R"(["all", ["==", ["geometry-type"], "LineString"], ["in", ["get", "class"], ["literal", ["motorway", "trunk", "primary"]]], [">=", ["zoom"], 5]])", ExprType::boolean(), true},
    // Interpolation kinds, a computed input, one stop, and nesting.
    {R"(["interpolate", ["exponential", 1.5], ["get", "x"], 0, 1, 10, ["-", ["get", "w"]], 20, 3])", ExprType::number(), true},
    {R"(["interpolate", ["cubic-bezier", 0.1, 0.2, 0.7, 1], ["zoom"], 5, ["get", "w"], 9, 6])", ExprType::number(), true},
    {R"(["interpolate", ["linear"], ["sqrt", ["get", "x"]], 1, 10, 2, 20])", ExprType::number(), true},
    {R"(["interpolate", ["linear"], ["zoom"], 3, ["get", "w"]])", ExprType::number(), true},
    {R"(["interpolate", ["linear"], ["zoom"], 0, ["interpolate", ["linear"], ["get", "x"], 0, 0, 10, 100], 20, ["step", ["get", "x"], 1, 5, 2]])", ExprType::number(), true},
    {R"(["step", ["get", "x"], 0, 0, 1, 10, 2])", ExprType::number(), true},
    {R"(["step", ["zoom"], ["get", "w"], 5, 2, 10, ["*", ["get", "x"], 3]])", ExprType::number(), true},
    {R"(["step", ["zoom"], ["==", ["get", "type"], "a"], 7, ["!=", ["get", "type"], "a"], 20, false])", ExprType::boolean(), true},
    // Arithmetic of every built-in, NaN and infinities among the results.
    {R"(["/", ["^", ["get", "w"], 2], ["sqrt", ["abs", ["get", "x"]]]])", ExprType::number(), true},
    {R"(["round", ["+", ["ln2"], ["pi"], ["e"], ["floor", ["get", "x"]], ["ceil", ["get", "w"]]]])", ExprType::number(), true},
    {R"(["max", ["%", ["get", "x"], 3], ["min", ["sqrt", ["get", "x"]], ["-", ["get", "x"], 1]], ["log10", ["get", "w"]]])", ExprType::number(), true},
    {R"(["+", ["ln", ["get", "x"]], ["log2", ["get", "w"]], ["sin", ["get", "x"]], ["cos", ["get", "x"]], ["tan", ["get", "x"]], ["asin", ["get", "n"]], ["acos", ["get", "n"]], ["atan", ["get", "x"]]])", ExprType::number(), true},
    {R"(["min", ["sqrt", ["-", 0, ["get", "w"]]], 4])", ExprType::number(), true},
    {R"(["let", "v", ["get", "x"], ["max", ["var", "v"], ["min", 4, ["var", "v"]], ["%", ["var", "v"], 3]]])", ExprType::number(), true},
    // A property with a constant on either side, alone, as a branch's output
    // and beside another read of the same key.
    {R"(["-", ["get", "x"], 0.5])", ExprType::number(), true},
    {R"(["-", 10, ["get", "x"]])", ExprType::number(), true},
    {R"(["+", 1, ["get", "w"]])", ExprType::number(), true},
    {R"(["*", ["get", "x"], -3])", ExprType::number(), true},
    {R"(["case", ["has", "n"], ["-", ["get", "n"], 1], ["*", 2, ["get", "x"]]])", ExprType::number(), true},
    {R"(["-", ["*", ["get", "x"], 2], ["number", ["get", "x"]]])", ExprType::number(), true},
    // Branches.
    {R"(["match", ["get", "class"], ["motorway", "trunk"], ["get", "w"], "secondary", ["get", "x"], -1])", ExprType::number(), true},
    {R"(["match", ["geometry-type"], "Point", 1, "Polygon", 3, 0])", ExprType::number(), true},
    {R"(["match", ["get", "n"], 1, 10, [2, 3], 20, 0])", ExprType::number(), false},
    {R"(["case", ["get", "flag"], 1, ["has", "name"], 2, 3])", ExprType::number(), true},
    {R"(["case", ["boolean", ["get", "flag"], false], 1, 0])", ExprType::number(), false},
    {R"(["match", ["string", ["get", "type"]], "a", true, "b", ["get", "flag"], false])", ExprType::boolean(), true},
    // Comparisons: a property against a literal either way round, numbers,
    // texts, mixed kinds, the zoom, the geometry type, the id.
    {R"(["any", ["!", ["has", "w"]], ["<", ["get", "class"], "s"], ["!=", ["id"], 1]])", ExprType::boolean(), true},
    {R"(["all", ["<", ["get", "x"], 4], [">", 9, ["get", "x"]], ["<=", ["get", "x"], 3], [">=", 3, ["get", "x"]]])", ExprType::boolean(), true},
    {R"(["<", 2, ["get", "x"]])", ExprType::boolean(), true},
    {R"(["<=", 3, ["get", "x"]])", ExprType::boolean(), true},
    {R"([">", 3, ["get", "x"]])", ExprType::boolean(), true},
    {R"([">=", 3, ["get", "x"]])", ExprType::boolean(), true},
    {R"(["<", 5, ["zoom"]])", ExprType::boolean(), true},
    {R"(["any", ["==", ["get", "x"], 3], ["!=", 12.5, ["get", "x"]]])", ExprType::boolean(), true},
    {R"(["any", ["==", "a", ["get", "type"]], ["!=", ["get", "class"], "trunk"]])", ExprType::boolean(), true},
    {R"(["any", ["==", ["get", "class"], ["get", "type"]], [">", ["get", "x"], ["get", "w"]]])", ExprType::boolean(), true},
    {R"(["all", ["==", ["geometry-type"], "Point"], ["!=", "Polygon", ["geometry-type"]]])", ExprType::boolean(), true},
    {R"(["any", ["<", ["geometry-type"], "M"], ["==", ["id"], ["get", "n"]]])", ExprType::boolean(), true},
    {R"(["all", ["<", ["zoom"], 10], [">", 20, ["zoom"]], ["==", ["zoom"], ["get", "x"]]])", ExprType::boolean(), false},
    {R"(["all", ["<", ["zoom"], 10], [">", 20, ["zoom"]], ["!=", ["zoom"], 7.5]])", ExprType::boolean(), true},
    {R"(["any", ["==", ["sqrt", ["get", "x"]], ["sqrt", ["get", "x"]]], ["!=", ["sqrt", ["get", "x"]], 1]])", ExprType::boolean(), true},
    {R"(["<", ["string", ["get", "class"]], ["string", ["get", "type"]]])", ExprType::boolean(), true},
    {R"(["==", ["number", ["get", "x"]], 3])", ExprType::boolean(), true},
    {R"(["any", ["!=", 12.5, ["number", ["get", "x"]]], ["<", 2, ["number", ["get", "w"]]], [">", ["get", "x"], ["get", "w"]]])", ExprType::boolean(), true},
    {R"(["case", [">=", 4, ["get", "x"]], ["get", "w"], ["==", ["number", ["get", "n"]], 1], 2, 0])", ExprType::number(), true},
    {R"(["==", ["get", "class"], "MOTORWAY", ["collator", {"case-sensitive": false}]])", ExprType::boolean(), false},
    // Membership: texts, mixed literals, a literal text, bad needles.
    {R"(["in", ["get", "type"], ["literal", ["a", "c"]]])", ExprType::boolean(), true},
    {R"(["in", ["get", "x"], ["literal", [3, -1, "a", null]]])", ExprType::boolean(), true},
    {R"(["in", ["get", "type"], "abc"])", ExprType::boolean(), true},
    {R"(["in", ["get", "o"], ["literal", ["a"]]])", ExprType::boolean(), true},
    {R"(["in", ["get", "type"], ["get", "class"]])", ExprType::boolean(), false},
    {R"(["!", ["in", ["id"], ["literal", []]]])", ExprType::boolean(), true},
    // One operation alone, which runs without the loop: a property read,
    // against a literal or as a type, its presence, the geometry type.
    {R"(["==", ["get", "class"], "trunk"])", ExprType::boolean(), true},
    {R"(["!=", ["get", "type"], "a"])", ExprType::boolean(), true},
    {R"(["==", ["get", "x"], 3])", ExprType::boolean(), true},
    {R"([">=", ["get", "x"], 3])", ExprType::boolean(), true},
    {R"(["has", "name"])", ExprType::boolean(), true},
    {R"(["boolean", ["get", "flag"]])", ExprType::boolean(), true},
    {R"(["number", ["get", "w"]])", ExprType::number(), true},
    {R"(["==", ["geometry-type"], "LineString"])", ExprType::boolean(), true},
    {R"(["match", ["get", "type"], "a", 1, ["b", "c"], 2, 0])", ExprType::number(), true},
    // Outside the flat shapes.
    {R"(["coalesce", ["get", "missing"], ["get", "w"], 0])", ExprType::number(), false},
    {R"(["to-number", ["get", "x"]])", ExprType::number(), false},
    {R"(["get", "class"])", std::nullopt, false},
    {R"(["length", ["get", "class"]])", ExprType::number(), false},
};

bool same_number(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

std::string describe(const EvalResult& result) {
    if (!result) return "error " + result.error().key + " " + result.error().message;
    return value_to_json_text(*result);
}

TEST(FlatProgram, AnswersWhatTheFullWalkAnswersOrHandsBack) {
    const Features features = make_features();
    for (const Source& source : kSources) {
        auto tree = parse_expression(json(source.expression), source.expected);
        ASSERT_TRUE(tree) << source.expression << ": " << tree.error().front().message;
        std::shared_ptr<const FlatProgram> program = FlatProgram::lower(*tree);
        EXPECT_EQ(program != nullptr, source.lowered) << source.expression;
        if (program == nullptr) continue;
        for (const std::vector<TileFeature>* set : {&features.shared, &features.own}) {
            for (double zoom : {0.0, 7.5, 25.0}) {
                for (std::size_t i = 0; i <= set->size(); ++i) {
                    EvalContext context;
                    context.zoom = zoom;
                    context.feature = i < set->size() ? &(*set)[i] : nullptr;
                    EvalResult full = detail::evaluate_walk(*tree, context);
                    double number = 0;
                    bool truth = false;
                    std::string where = std::string(source.expression) + " at zoom " + std::to_string(zoom) +
                                        " on feature " + std::to_string(i) +
                                        (set == &features.shared ? " (shared table)" : " (own table)");
                    if (program->run_number(context, number)) {
                        ASSERT_TRUE(full && full->is_number()) << where << ": flat " << number << ", full walk " << describe(full);
                        EXPECT_TRUE(same_number(number, full->as_number())) << where << ": flat " << number << ", full walk " << describe(full);
                    } else if (program->run_boolean(context, truth)) {
                        ASSERT_TRUE(full && full->is_boolean()) << where << ": flat " << truth << ", full walk " << describe(full);
                        EXPECT_EQ(truth, full->as_boolean()) << where << ", full walk " << describe(full);
                    } else {
                        // Handing back is right only where the direct walk hands back too.
                        if (program->kind() == FlatProgram::Kind::Number) {
                            EXPECT_FALSE(detail::direct_number(*tree, context, number)) << where << ": handed back";
                        } else {
                            EXPECT_FALSE(detail::direct_boolean(*tree, context, truth)) << where << ": handed back";
                        }
                    }
                }
            }
        }
    }
}

// A curve on the zoom keeps its place per zoom for the features that follow;
// programs met in turn (more than share the per-thread records), one with
// two curves on the zoom, at zooms that move, repeat, and are NaN, must each
// answer what the full walk answers at that zoom.
TEST(FlatProgram, ZoomCurvesAnswerForTheZoomOfEachRun) {
    const char* const sources[] = {
        R"(["interpolate", ["linear"], ["zoom"], 0, ["get", "w"], 10, ["*", 2, ["get", "w"]], 20, 1])",
        R"(["interpolate", ["exponential", 2], ["zoom"], 5, 1, 8, ["get", "x"]])",
        R"(["step", ["zoom"], 0, 3, 1, 7.5, 2, 9, 3])",
        R"(["step", ["zoom"], ["get", "w"], 7, ["get", "x"]])",
        R"(["interpolate", ["linear"], ["zoom"], 1, ["step", ["zoom"], 10, 4, 20], 9, ["step", ["zoom"], 30, 8, 40]])",
        R"(["interpolate", ["linear"], ["zoom"], 2, 0, 4, 100])",
        R"(["interpolate", ["linear"], ["zoom"], 7, 0, 8, 100])",
        R"(["step", ["zoom"], ["==", ["get", "type"], "a"], 6, ["==", ["get", "type"], "b"]])",
        R"(["interpolate", ["cubic-bezier", 0.4, 0, 0.6, 1], ["zoom"], 6, 0, 12, ["get", "w"]])",
        R"(["interpolate", ["linear"], ["zoom"], 0, 5, 25, 6])",
    };
    std::vector<Expression> trees;
    std::vector<std::shared_ptr<const FlatProgram>> programs;
    for (const char* source : sources) {
        const bool truth = std::string(source).find("==") != std::string::npos;
        auto tree = parse_expression(json(source), truth ? ExprType::boolean() : ExprType::number());
        ASSERT_TRUE(tree) << source << ": " << tree.error().front().message;
        programs.push_back(FlatProgram::lower(*tree));
        ASSERT_NE(programs.back(), nullptr) << source;
        trees.push_back(std::move(tree).value());
    }
    const Features features = make_features();
    const double nan = std::nan("");
    for (double zoom : {7.5, 7.5, 3.0, 7.5, 25.0, nan, nan, 7.5, 0.0, -0.0, 10.0, 9.999, 4.0, 8.0, 7.0, 7.5}) {
        for (std::size_t f = 0; f <= features.shared.size(); ++f) {
            for (std::size_t p = 0; p < programs.size(); ++p) {
                EvalContext context;
                context.zoom = zoom;
                context.feature = f < features.shared.size() ? &features.shared[f] : nullptr;
                EvalResult full = detail::evaluate_walk(trees[p], context);
                const std::string where = std::string(sources[p]) + " at zoom " + std::to_string(zoom) + " on feature " +
                                          std::to_string(f);
                double number = 0;
                bool truth = false;
                if (programs[p]->run_number(context, number)) {
                    ASSERT_TRUE(full && full->is_number()) << where << ": flat " << number << ", full walk " << describe(full);
                    EXPECT_TRUE(same_number(number, full->as_number())) << where << ": flat " << number << ", full walk " << describe(full);
                } else if (programs[p]->run_boolean(context, truth)) {
                    ASSERT_TRUE(full && full->is_boolean()) << where << ": flat " << truth << ", full walk " << describe(full);
                    EXPECT_EQ(truth, full->as_boolean()) << where << ", full walk " << describe(full);
                } else {
                    EXPECT_FALSE(full && (full->is_number() || full->is_boolean())) << where << ": handed back, full walk " << describe(full);
                }
            }
        }
    }
}

// The flat form keeps the key ranks it found per table; a program run over
// features of tables that rank the same keys differently, in turns, must
// read each feature's own values.
TEST(FlatProgram, KeepsKeyRanksApartPerTable) {
    auto program = FlatProgram::lower(std::move(parse_expression(json(R"(["-", ["get", "b"], ["get", "a"]])"),
                                                                 ExprType::number())).value());
    ASSERT_NE(program, nullptr);
    // "a" ranks first in one table, "b" in the other ("a" is absent there
    // until a key is added, which ranks every key again).
    auto first = std::make_shared<PropertyTable>(std::vector<std::string>{"a", "b"},
                                                 std::vector<ExprValue>{ExprValue(1.0), ExprValue(10.0)});
    auto second = std::make_shared<PropertyTable>(std::vector<std::string>{"b", "c"},
                                                  std::vector<ExprValue>{ExprValue(100.0), ExprValue(1000.0)});
    TileFeature one;
    one.properties = FeatureProperties(first, {{0, 0}, {1, 1}});
    TileFeature two;
    two.properties = FeatureProperties(second, {{0, 0}, {1, 1}});
    for (int round = 0; round < 3; ++round) {
        double out = 0;
        EvalContext context;
        context.feature = &one;
        ASSERT_TRUE(program->run_number(context, out));
        EXPECT_EQ(out, 9);
        context.feature = &two;
        EXPECT_FALSE(program->run_number(context, out)) << "no \"a\": the assertion fails";
    }
    // A key added to the second table moves the ranks its new features use.
    std::uint32_t a = second->add_key("a");
    std::uint32_t value = second->add_value(ExprValue(50.0));
    TileFeature three;
    three.properties = FeatureProperties(second, {{0, 0}, {a, value}});
    double out = 0;
    EvalContext context;
    context.feature = &three;
    ASSERT_TRUE(program->run_number(context, out));
    EXPECT_EQ(out, 50);
    context.feature = &one;
    ASSERT_TRUE(program->run_number(context, out));
    EXPECT_EQ(out, 9);
}

// Features built one by one from objects of their own, as GeoJSON-like input
// is: features with the same keys share how their keys rank, and the program
// must still read each feature's own values, and rank anew for features
// whose keys differ (a key absent, one more before "b", keys added in
// another order), also past the few key lists a thread keeps.
TEST(FlatProgram, ReadsTheValuesOfFeaturesBuiltOneByOne) {
    auto program = FlatProgram::lower(std::move(parse_expression(json(R"(["-", ["get", "b"], ["get", "a"]])"),
                                                                 ExprType::number())).value());
    ASSERT_NE(program, nullptr);
    struct Case {
        const char* properties;
        std::optional<double> expected;  // none: the run hands back ("a" or "b" absent)
    };
    const Case cases[] = {
        {R"({"a": 1, "b": 10})", 9},
        {R"({"a": 2, "b": 20})", 18},
        {R"({"b": 30, "c": 0})", std::nullopt},
        {R"({"a": 3, "aa": 0, "b": 40})", 37},
        {R"({"a": 4, "b": 50})", 46},
        {R"({"A": 5, "b": 60, "a": 50})", 10},
        {R"({"a": 6})", std::nullopt},
    };
    std::vector<TileFeature> features;
    for (const Case& c : cases) {
        TileFeature feature;
        feature.properties = value_from_json(json(c.properties)).as_object();
        features.push_back(std::move(feature));
    }
    // The same properties with their keys added one at a time, last key first.
    for (const Case& c : cases) {
        const ExprValue::Object object = value_from_json(json(c.properties)).as_object();
        TileFeature feature;
        for (auto at = object.rbegin(); at != object.rend(); ++at) feature.properties[at->first] = at->second;
        features.push_back(std::move(feature));
    }
    const std::size_t count = std::size(cases);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < features.size(); ++i) {
            const Case& c = cases[i % count];
            EvalContext context;
            context.feature = &features[i];
            double out = 0;
            ASSERT_EQ(program->run_number(context, out), c.expected.has_value()) << c.properties;
            if (c.expected) {
                EXPECT_EQ(out, *c.expected) << c.properties;
            }
        }
    }
    // Many more key lists than a thread keeps, in turns: "b" ranks first
    // or second by the other key, and each feature reads its own values.
    std::vector<TileFeature> wide;
    for (int i = 0; i < 40; ++i) {
        ExprValue::Object object{{"a", ExprValue(static_cast<double>(i))},
                                 {"b", ExprValue(static_cast<double>(3 * i))},
                                 {(i % 2 == 0 ? "0k" : "zk") + std::to_string(i), ExprValue(0.0)}};
        TileFeature feature;
        feature.properties = FeatureProperties(object);
        wide.push_back(std::move(feature));
    }
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < wide.size(); ++i) {
            EvalContext context;
            context.feature = &wide[i];
            double out = 0;
            ASSERT_TRUE(program->run_number(context, out)) << i;
            EXPECT_EQ(out, 2.0 * static_cast<double>(i)) << i;
        }
    }
}

// Compiled properties and filters run their flat form; copies share it and
// outlive the original, and the fallbacks stay those of the tree walks.
TEST(FlatProgram, CompiledPropertiesAndFiltersUseItThroughCopies) {
    const Features features = make_features();
    auto width = compile_property(json(R"(["*", ["get", "w"], 2])"), property_spec("line-width"), Interpolatable::Yes,
                                  TokenStrings::No);
    ASSERT_TRUE(width);
    ASSERT_NE(width->flat, nullptr);
    auto filter = compile_filter(json(R"([">", ["get", "x"], 2])"));
    ASSERT_TRUE(filter);
    ASSERT_NE(filter->flat, nullptr);
    std::optional<PropertyValue> value;
    std::optional<CompiledExpression> filter_copy;
    {
        PropertyValue original{*width, ExprValue(1.0), false, std::nullopt, true};
        value = original;
        filter_copy = *filter;
        width = vesk_process::Err(LoadError::invalid("dropped"));
        filter = vesk_process::Err(LoadError::invalid("dropped"));
    }
    // Feature 3 has a text "w" and a text "x", feature 4 a list and a null:
    // the width falls back to its default and the filter rejects.
    struct Expected {
        double width;
        bool passes;
    };
    const Expected expected[] = {{5, true}, {14, true}, {0, false}, {1, false}, {1, false}, {1, false}};
    for (std::size_t i = 0; i < features.shared.size(); ++i) {
        EvalContext context;
        context.feature = &features.shared[i];
        EXPECT_EQ(value->evaluate(context), ExprValue(expected[i].width)) << "feature " << i;
        EXPECT_EQ(filter_accepts(filter_copy, context), expected[i].passes) << "feature " << i;
        auto typed = filter_copy->evaluate_typed(context);
        ASSERT_TRUE(typed) << "feature " << i;
        EXPECT_EQ(*typed, ExprValue(expected[i].passes)) << "feature " << i;
    }
}

// Nested interpolations repeat their outputs in the flat code; past its
// bound the tree keeps the walks, at once.
TEST(FlatProgram, DeepNestingStaysWithTheTreeWalks) {
    std::string text = R"(["get", "w"])";
    for (int i = 0; i < 40; ++i) {
        text = R"(["interpolate", ["linear"], ["zoom"], 0, )" + text + ", 10, " + text + "]";
        if (text.size() > 200'000) break;
    }
    auto tree = parse_expression(json(text), ExprType::number());
    ASSERT_TRUE(tree);
    EXPECT_EQ(FlatProgram::lower(*tree), nullptr);
}

}  // namespace
}  // namespace vesk_piece_map_canvas
