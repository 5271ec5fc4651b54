// Map styles: reading a full street-map style document (about 115 layers of
// sources, legacy filters and functions and expressions), and sorting and
// styling 100,000 features with it at zoom 14: for each feature, every layer
// of its source layer runs filter_accepts, and every layer that accepts it
// evaluates all its paint and layout properties.
//
// No peer runs here: the per-expression comparison with the reference
// evaluator belongs to the expression benchmark; this one times the whole
// style pass, compared between runs of this program only.
//
// "items_per_second" of BM_StyleFeatures is features per second.

#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/style/style.h"
#include "vesk/piece_map_canvas/style/text_field_rewrite.h"

namespace {

using namespace vesk_piece_map_canvas;
using Json = nlohmann::json;

// Also the divisor of the per-feature counters, so those stay averages if this number changes.
constexpr std::size_t kFeatures = 100'000;
constexpr double kZoom = 14;

// Reads and parses the file once, on the first call, and returns the same document afterwards.
// Both benchmarks start from it, so neither times file access or JSON parsing.
const Json& style_document() {
    static const Json document = [] {
        std::ifstream in(VESK_SOURCE_DIR "/piece-map-canvas/tests/data/street-style.json", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        Json parsed = Json::parse(text.str());
        // Rewrites the document in place before anyone sees it, so both benchmarks work with the
        // localized text fields.
        localize_text_fields(parsed, "de");
        return parsed;
    }();
    return document;
}

// Parses the style once and keeps it for the life of the process, so BM_StyleFeatures can hold
// pointers to its layers. A style that does not load throws with the parser's message, since there
// would be nothing to measure.
const Style& style() {
    static const Style parsed = [] {
        auto result = parse_style(style_document());
        if (!result) throw std::runtime_error("benchmark style does not load: " + result.error().to_text());
        return std::move(result).value();
    }();
    return parsed;
}

// Keeps the source layer name beside the feature, because BM_StyleFeatures uses it to pick the
// style layers before any filter sees the data.
struct Feature {
    std::string source_layer;
    TileFeature data;
};

// Features in the mix of a city tile: mostly roads, buildings and land use,
// some labels and points of interest.
std::vector<Feature> make_features() {
    struct Kind {
        const char* layer;
        std::uint8_t geometry;
        std::vector<const char*> classes;
        int weight;
    };
    // The last number is the weight of the kind. The weights add up to 100, so each one is the
    // expected percentage of features: about 30 in 100 are roads and 25 are buildings.
    const std::vector<Kind> kinds = {
        {"transportation", 2, {"motorway", "trunk", "primary", "secondary", "tertiary", "minor", "residential", "service", "path", "rail"}, 30},
        {"building", 3, {"building"}, 25},
        {"landuse", 3, {"residential", "commercial", "industrial", "retail", "school", "parking"}, 10},
        {"landcover", 3, {"wood", "grass", "sand", "wetland"}, 6},
        {"water", 3, {"lake", "river", "ocean"}, 3},
        {"waterway", 2, {"river", "stream", "canal"}, 3},
        {"transportation_name", 2, {"primary", "secondary", "minor"}, 8},
        {"poi", 1, {"shop", "cafe", "bus", "school"}, 8},
        {"place", 1, {"city", "town", "suburb", "village"}, 2},
        {"housenumber", 1, {"housenumber"}, 4},
        {"boundary", 2, {"boundary"}, 1},
    };
    std::vector<std::size_t> table;
    // Repeats each kind's index as often as its weight, so one uniform draw gives the weighted
    // choice. In the 100 entries, 0 to 29 mean transportation, 30 to 54 building, 55 to 64 landuse
    // and so on.
    for (std::size_t k = 0; k < kinds.size(); ++k) table.insert(table.end(), static_cast<std::size_t>(kinds[k].weight), k);
    // The repeated empty entries set the odds: four draws in six give an empty value, one a bridge
    // and one a tunnel.
    static const char* const brunnels[] = {"", "", "", "", "bridge", "tunnel"};
    // A fixed seed gives the same features in every run, which comparing runs with each other
    // depends on.
    std::mt19937 random(11);
    std::vector<Feature> out(kFeatures);
    for (std::size_t i = 0; i < kFeatures; ++i) {
        const Kind& kind = kinds[table[random() % table.size()]];
        Feature& feature = out[i];
        feature.source_layer = kind.layer;
        TileFeature& data = feature.data;
        data.geometry_type = kind.geometry;
        data.id = ExprValue(static_cast<double>(i));
        data.properties["class"] = ExprValue(kind.classes[random() % kind.classes.size()]);
        data.properties["rank"] = ExprValue(static_cast<double>(random() % 30));
        data.properties["name"] = ExprValue(random() % 3 == 0 ? "Bahnhofstrasse" : "Limmatquai");
        // Only about half the features get this property, so a lookup of it meets both the present
        // and the missing case.
        if (random() % 2 == 0) data.properties["name:de"] = ExprValue("Bahnhofstraße");
        data.properties["brunnel"] = ExprValue(brunnels[random() % 6]);
        data.properties["lanes"] = ExprValue(static_cast<double>(1 + random() % 4));
        // Gives -1, 0 or 1. The cast to int comes before the subtraction because the generator's
        // result is unsigned, and 0 - 1 would wrap to a huge number.
        data.properties["oneway"] = ExprValue(static_cast<double>(static_cast<int>(random() % 3) - 1));
        // Gives 2, 4 or 6.
        data.properties["admin_level"] = ExprValue(static_cast<double>(2 * (1 + random() % 3)));
        data.properties["ref"] = ExprValue("A1");
        data.properties["ref_length"] = ExprValue(2.0);
        data.properties["housenumber"] = ExprValue("12a");
        data.properties["capital"] = ExprValue(static_cast<double>(random() % 3));
    }
    return out;
}

void BM_ParseStyle(benchmark::State& state) {
    const Json& document = style_document();
    for (auto _ : state) {
        auto parsed = parse_style(document);
        // A style that fails to parse is reported as an error, with the parser's text, and not as
        // a fast parse.
        if (!parsed) state.SkipWithError(parsed.error().to_text().c_str());
        benchmark::DoNotOptimize(parsed);
    }
    // Counts the layers in the JSON document, so the time can be read against the size of the
    // input.
    state.counters["layers"] = static_cast<double>(document["layers"].size());
}
BENCHMARK(BM_ParseStyle)->Unit(benchmark::kMicrosecond);

void BM_StyleFeatures(benchmark::State& state) {
    const Style& loaded = style();
    std::map<std::string, std::vector<const StyleLayer*>, std::less<>> by_source_layer;
    for (const StyleLayer& layer : loaded.layers) {
        // Layers without a source layer are left out, as no feature could select them. The others
        // keep their order from the style, and the pointers stay valid because the style is never
        // changed or freed.
        if (layer.source_layer) by_source_layer[*layer.source_layer].push_back(&layer);
    }
    const std::vector<Feature> features = make_features();
    std::size_t accepted = 0;
    std::size_t evaluations = 0;
    for (auto _ : state) {
        for (const Feature& feature : features) {
            auto layers = by_source_layer.find(feature.source_layer);
            // A feature whose source layer no style layer uses costs just the lookup, but still
            // counts in the averages below.
            if (layers == by_source_layer.end()) continue;
            // One context per feature serves all the filters and property evaluations of its
            // layers.
            EvalContext context{.zoom = kZoom, .feature = &feature.data};
            for (const StyleLayer* layer : layers->second) {
                if (!filter_accepts(layer->filter, context)) continue;
                ++accepted;
                for_each_property(layer->kind, [&](std::string_view, const PropertyValue& property) {
                    // Keeps the compiler from dropping an evaluation whose result nobody reads.
                    benchmark::DoNotOptimize(property.evaluate(context));
                    ++evaluations;
                });
            }
        }
    }
    // Three iterations count as 300,000 items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFeatures));
    // The totals run over all iterations, so they are divided by iterations times features. With
    // two iterations, 500,000 acceptances over 200,000 features give 2.5 layers per feature.
    state.counters["accepted_per_feature"] =
        static_cast<double>(accepted) / static_cast<double>(state.iterations() * kFeatures);
    state.counters["properties_per_feature"] =
        static_cast<double>(evaluations) / static_cast<double>(state.iterations() * kFeatures);
}
BENCHMARK(BM_StyleFeatures)->Unit(benchmark::kMillisecond);

}  // namespace
