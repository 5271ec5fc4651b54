// Style expressions: parse-and-compile cost of realistic expressions, and the
// evaluation cost per feature of the four shapes that dominate tile sorting
// and drawing, over 100,000 features at zoom 7.5.
//
// "ns_per_eval" is the time of one evaluation (the counter prints in
// seconds with an SI prefix, so 45n is 45 nanoseconds).

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/expression/expression.h"

namespace {

using namespace vesk_piece_map_canvas;
using Json = nlohmann::json;

constexpr std::size_t kFeatures = 100'000;
constexpr double kZoom = 7.5;

const char* const kInterpolate = R"(["interpolate", ["exponential", 1.5], ["zoom"],
    5, ["*", ["get", "width"], 0.5], 10, ["get", "width"], 16, ["*", ["get", "width"], 4]])";
const char* const kMatch = R"(["match", ["get", "class"],
    "motorway", "#e892a2", "trunk", "#f9b29c", ["primary", "secondary"], "#fcd6a4",
    "tertiary", "#ffffff", ["minor", "service"], "#f5f5f5", "#dddddd"])";
const char* const kCase = R"(["case", [">", ["get", "rank"], 10], ["*", ["get", "rank"], 0.25],
    ["==", ["get", "class"], "motorway"], ["+", ["get", "width"], 2], ["/", ["get", "width"], 3]])";
const char* const kFilter = R"(["all", ["in", ["get", "class"], ["literal", ["motorway", "trunk", "primary"]]],
    [">=", ["get", "rank"], 5], ["!=", ["get", "name"], ""]])";

std::vector<TileFeature> make_features() {
    static const char* const classes[] = {"motorway", "trunk", "primary", "secondary", "tertiary", "minor", "service", "path"};
    std::mt19937 random(7);
    std::vector<TileFeature> features(kFeatures);
    for (std::size_t i = 0; i < kFeatures; ++i) {
        TileFeature& feature = features[i];
        feature.geometry_type = 2;
        feature.id = ExprValue(static_cast<double>(i));
        feature.properties["class"] = ExprValue(classes[random() % 8]);
        feature.properties["rank"] = ExprValue(static_cast<double>(random() % 20));
        feature.properties["width"] = ExprValue(1.0 + static_cast<double>(random() % 8));
        feature.properties["name"] = ExprValue(random() % 4 == 0 ? "" : "Main Street");
    }
    return features;
}

const std::vector<TileFeature>& features() {
    static const std::vector<TileFeature> all = make_features();
    return all;
}

Expression compile(const char* text, ExprType expected) {
    auto tree = parse_expression(Json::parse(text), expected);
    if (!tree) throw std::runtime_error("benchmark expression does not compile: " + tree.error().front().message);
    return std::move(*tree);
}

void evaluate_all_features(benchmark::State& state, const char* text, ExprType expected) {
    Expression tree = compile(text, std::move(expected));
    const std::vector<TileFeature>& all = features();
    for (auto _ : state) {
        for (const TileFeature& feature : all) {
            EvalContext context;
            context.zoom = kZoom;
            context.feature = &feature;
            EvalResult value = tree.evaluate(context);
            benchmark::DoNotOptimize(value);
        }
    }
    state.counters["ns_per_eval"] = benchmark::Counter(static_cast<double>(state.iterations() * kFeatures),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ParseAndCompile(benchmark::State& state) {
    const std::vector<Json> sources = {
        Json::parse(kInterpolate), Json::parse(kMatch), Json::parse(kCase), Json::parse(kFilter),
        Json::parse(R"x(["format", ["get", "name"], {"font-scale": 1.2}, "\n", {}, ["number-format", ["get", "ele"], {"unit": "meter"}], {"font-scale": 0.8}])x"),
        Json::parse(R"x(["interpolate-hcl", ["linear"], ["zoom"], 4, "hsl(35, 57%, 88%)", 12, "rgba(230, 220, 200, 0.8)"])x"),
        Json::parse(R"x(["let", "r", ["get", "rank"], ["step", ["zoom"], ["var", "r"], 8, ["*", ["var", "r"], 2], 12, ["*", ["var", "r"], 4]]])x"),
    };
    for (auto _ : state) {
        for (const Json& source : sources) {
            auto tree = parse_expression(source);
            benchmark::DoNotOptimize(tree);
        }
    }
    state.counters["ns_per_expression"] = benchmark::Counter(static_cast<double>(state.iterations() * sources.size()),
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseAndCompile);

void BM_InterpolateOnZoom(benchmark::State& state) { evaluate_all_features(state, kInterpolate, ExprType::number()); }
BENCHMARK(BM_InterpolateOnZoom)->Unit(benchmark::kMillisecond);

void BM_MatchOnClass(benchmark::State& state) { evaluate_all_features(state, kMatch, ExprType::color()); }
BENCHMARK(BM_MatchOnClass)->Unit(benchmark::kMillisecond);

void BM_CaseWithArithmetic(benchmark::State& state) { evaluate_all_features(state, kCase, ExprType::number()); }
BENCHMARK(BM_CaseWithArithmetic)->Unit(benchmark::kMillisecond);

void BM_AllInGreaterEqualFilter(benchmark::State& state) { evaluate_all_features(state, kFilter, ExprType::boolean()); }
BENCHMARK(BM_AllInGreaterEqualFilter)->Unit(benchmark::kMillisecond);

}  // namespace
