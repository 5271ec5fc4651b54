// Style expressions against the JavaScript reference evaluator (run by
// bench/peers/style/run.cjs in the same run): three data-driven line-width
// expressions and one layer filter, evaluated over 100,000 generated features
// at zoom 7.5 through the map view's own entry points (PropertyValue::evaluate
// and filter_accepts), and compiled from parsed JSON as a style load does
// (compile_property with `property_spec("line-width")`, compile_filter).
//
// The features come from the peer's generator (mulberry32 from a fixed seed
// over weighted tables), rebuilt here so the project's figures exist without
// node. When the peer is installed (VESK_BENCH_PEERS, set by `./vesk bench`)
// the program first has it dump its features and its answers, checks that the
// features are these and that every answer of every expression is the
// project's; then, expression by expression, it takes its own figures and
// runs the peer right after them, `--pairs=N` times over (3 unless given),
// and prints each side's median over those turns and the ratio.
// The features come in two layouts: sharing one key and value table, as the
// features of a decoded tile layer do, and each with a table of its own,
// built one by one from an object of its properties, as features parsed
// from GeoJSON-like input are (the peer's features are objects of their own
// too, so both layouts are timed against the same peer figures). The hot
// rows evaluate as often over the first 1,000 features only: the
// evaluator's own cost with the features in cache, beside the full run's,
// which also pays for reading 100,000 features from memory.
// BM_ParseAndCompile, a mix of other operators, has no peer.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "pairs.h"

#include "vesk/piece_map_canvas/expression/expression.h"
#include "vesk/piece_map_canvas/style/property_value.h"
#include "vesk/piece_map_canvas/style/style_layer.h"

namespace {

using namespace vesk_piece_map_canvas;
using Json = nlohmann::json;

constexpr std::size_t kFeatures = 100'000;
constexpr double kZoom = 7.5;
constexpr std::uint32_t kSeed = 20261221;

// The workload; bench/peers/style/run.cjs holds the same tables.
struct Workload {
    const char* id;
    const char* text;
};
constexpr std::array<Workload, 4> kWorkloads{{
    {"a", R"(["interpolate", ["linear"], ["zoom"], 0, ["get", "w"], 10, ["*", 2, ["get", "w"]], 20, ["*", 4, ["get", "w"]]])"},
    {"b", R"(["match", ["get", "class"], "motorway", 5, "trunk", 4, ["primary", "secondary"], 3, 1])"},
    {"c", R"(["case", ["==", ["get", "type"], "a"], ["+", ["get", "x"], 1], [">", ["get", "x"], 10], ["*", ["get", "x"], 2], 0])"},
    {"filter", R"(["all", ["==", ["geometry-type"], "LineString"], ["in", ["get", "class"], ["literal", ["motorway", "trunk", "primary"]]], [">=", ["zoom"], 5]])"},
}};

struct Weighted {
    const char* text;
    double number;
    double weight;
};
constexpr Weighted kClasses[] = {{"motorway", 0, 4}, {"trunk", 0, 5},      {"primary", 0, 10},
                                 {"secondary", 0, 12}, {"tertiary", 0, 14}, {"residential", 0, 30},
                                 {"service", 0, 15},  {"path", 0, 6},       {"track", 0, 4}};
constexpr Weighted kTypes[] = {{"a", 0, 40}, {"b", 0, 35}, {"c", 0, 25}};
constexpr Weighted kGeometries[] = {{nullptr, 1, 15}, {nullptr, 2, 60}, {nullptr, 3, 25}};

class Mulberry32 {
public:
    explicit Mulberry32(std::uint32_t seed) : state_(seed) {}
    double next() {
        state_ += 0x6d2b79f5u;
        std::uint32_t z = state_;
        z = (z ^ (z >> 15)) * (z | 1u);
        z ^= z + (z ^ (z >> 7)) * (z | 61u);
        return static_cast<double>(z ^ (z >> 14)) / 4294967296.0;
    }

private:
    std::uint32_t state_;
};

template <std::size_t N>
const Weighted& pick(Mulberry32& random, const Weighted (&table)[N]) {
    double total = 0;
    for (const Weighted& entry : table) total += entry.weight;
    double x = random.next() * total;
    for (const Weighted& entry : table) {
        x -= entry.weight;
        if (x < 0) return entry;
    }
    return table[N - 1];
}

// JavaScript's Math.round for the non-negative values generated here.
double js_round(double x) { return std::floor(x + 0.5); }

// The features as the tile decoder makes them from one layer: the layer's
// key and value tables (each distinct value once, as tile encoders write
// them) shared by every feature, which keeps its pairs of indices.
std::vector<TileFeature> make_features() {
    Mulberry32 random(kSeed);
    auto table = std::make_shared<PropertyTable>();
    const std::uint32_t w_key = table->add_key("w");
    const std::uint32_t class_key = table->add_key("class");
    const std::uint32_t type_key = table->add_key("type");
    const std::uint32_t x_key = table->add_key("x");
    std::map<double, std::uint32_t> numbers;
    std::map<std::string, std::uint32_t, std::less<>> texts;
    auto number = [&](double value) {
        auto [at, added] = numbers.try_emplace(value, 0);
        if (added) at->second = table->add_value(ExprValue(value));
        return at->second;
    };
    auto text = [&](const char* value) {
        auto [at, added] = texts.try_emplace(value, 0);
        if (added) at->second = table->add_value(ExprValue(value));
        return at->second;
    };
    std::vector<TileFeature> features(kFeatures);
    for (TileFeature& feature : features) {
        feature.geometry_type = static_cast<std::uint8_t>(pick(random, kGeometries).number);
        std::uint32_t w = number(js_round((0.5 + random.next() * 9.5) * 100) / 100);
        std::uint32_t class_name = text(pick(random, kClasses).text);
        std::uint32_t type = text(pick(random, kTypes).text);
        std::uint32_t x = number(js_round(random.next() * 2000) / 100);
        feature.properties = FeatureProperties(table, {{w_key, w}, {class_key, class_name}, {type_key, type}, {x_key, x}});
    }
    return features;
}

const std::vector<TileFeature>& features() {
    static const std::vector<TileFeature> all = make_features();
    return all;
}

// The same features, each built from an object of its own properties.
const std::vector<TileFeature>& own_features() {
    static const std::vector<TileFeature> all = [] {
        std::vector<TileFeature> out(kFeatures);
        const std::vector<TileFeature>& shared = features();
        for (std::size_t i = 0; i < kFeatures; ++i) {
            out[i].geometry_type = shared[i].geometry_type;
            out[i].properties = FeatureProperties(shared[i].properties.to_object());
        }
        return out;
    }();
    return all;
}

const PropertySpec& line_width_spec() {
    static const PropertySpec spec = property_spec("line-width");
    return spec;
}

const Json& source(std::size_t workload) {
    static const std::array<Json, 4> parsed = [] {
        std::array<Json, 4> out;
        for (std::size_t i = 0; i < kWorkloads.size(); ++i) out[i] = Json::parse(kWorkloads[i].text);
        return out;
    }();
    return parsed[workload];
}

bool is_filter(std::size_t workload) { return workload == 3; }

CompiledExpression compile_workload(std::size_t workload) {
    auto compiled = is_filter(workload) ? compile_filter(source(workload))
                                        : compile_property(source(workload), line_width_spec(), Interpolatable::Yes,
                                                           TokenStrings::No);
    if (!compiled) {
        std::fprintf(stderr, "benchmark expression %s does not compile: %s\n", kWorkloads[workload].id,
                     compiled.error().to_text().c_str());
        std::exit(1);
    }
    return std::move(compiled).value();
}

PropertyValue property(std::size_t workload) {
    CompiledExpression compiled = compile_workload(workload);
    bool feature_constant = compiled.feature_constant;
    return PropertyValue{std::move(compiled), line_width_spec().default_value.value_or(ExprValue()), feature_constant, std::nullopt, true};
}

// What one evaluation adds to the running sum, as the peer's +value does.
double evaluate_one(std::size_t workload, const PropertyValue& value, const std::optional<CompiledExpression>& filter,
                    const TileFeature& feature) {
    EvalContext context;
    context.zoom = kZoom;
    context.feature = &feature;
    if (is_filter(workload)) return filter_accepts(filter, context) ? 1 : 0;
    return value.evaluate(context).number_or_nan();
}

// Which features a row evaluates: all of them, or the first 1,000 as often;
// of the shared table, or each of its own.
enum class Features { All, Hot, Own, OwnHot };

void evaluate(benchmark::State& state, std::size_t workload, Features which) {
    const PropertyValue value = property(is_filter(workload) ? 0 : workload);
    const std::optional<CompiledExpression> filter = compile_workload(3);
    const bool own = which == Features::Own || which == Features::OwnHot;
    const std::vector<TileFeature>& all = own ? own_features() : features();
    double sink = 0;
    for (auto _ : state) {
        if (which == Features::All || which == Features::Own) {
            for (const TileFeature& feature : all) sink += evaluate_one(workload, value, filter, feature);
        } else {
            for (std::size_t i = 0; i < kFeatures; ++i) sink += evaluate_one(workload, value, filter, all[i % 1000]);
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["ns_per_eval"] = benchmark::Counter(static_cast<double>(state.iterations() * kFeatures),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void compile(benchmark::State& state, std::size_t workload) {
    for (auto _ : state) {
        auto compiled = is_filter(workload) ? compile_filter(source(workload))
                                            : compile_property(source(workload), line_width_spec(), Interpolatable::Yes,
                                                               TokenStrings::No);
        benchmark::DoNotOptimize(compiled);
    }
}

void BM_ParseAndCompile(benchmark::State& state) {
    const std::vector<Json> sources = {
        Json::parse(R"x(["format", ["get", "name"], {"font-scale": 1.2}, "\n", {}, ["number-format", ["get", "ele"], {"unit": "meter"}], {"font-scale": 0.8}])x"),
        Json::parse(R"x(["interpolate-hcl", ["linear"], ["zoom"], 4, "hsl(35, 57%, 88%)", 12, "rgba(230, 220, 200, 0.8)"])x"),
        Json::parse(R"x(["let", "r", ["get", "rank"], ["step", ["zoom"], ["var", "r"], 8, ["*", ["var", "r"], 2], 12, ["*", ["var", "r"], 4]]])x"),
        Json::parse(R"x(["match", ["get", "class"], "motorway", "#e892a2", "trunk", "#f9b29c", ["primary", "secondary"], "#fcd6a4", "#dddddd"])x"),
    };
    for (auto _ : state) {
        for (const Json& json : sources) {
            auto tree = parse_expression(json);
            benchmark::DoNotOptimize(tree);
        }
    }
    state.counters["ns_per_expression"] = benchmark::Counter(static_cast<double>(state.iterations() * sources.size()),
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Keeps each benchmark's time per iteration in ns while printing as usual.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            figures[run.benchmark_name()] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> figures;
};

std::string run_command(const std::string& command, int& status) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    status = pclose(pipe);
    return output;
}

std::string peer_command(const std::string& modules) {
    return "node '" VESK_SOURCE_DIR "/bench/peers/style/run.cjs' --modules '" + modules + "'";
}

// Has the peer dump its features and answers and checks both against the
// project's; false after printing the first difference.
bool check_against_peer(const std::string& modules) {
    char folder[] = "/tmp/vesk-expression-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::printf("peer check: cannot make a scratch folder\n");
        return false;
    }
    int status = 0;
    std::string output = run_command(peer_command(modules) + " --dump '" + folder + "' 2>&1", status);
    bool ok = status == 0;
    if (!ok) std::printf("peer dump failed: %s", output.c_str());
    std::ifstream feature_lines(std::string(folder) + "/features.ndjson");
    std::ifstream answer_lines(std::string(folder) + "/answers.tsv");
    const std::vector<TileFeature>& all = features();
    const std::vector<TileFeature>& own = own_features();
    std::array<PropertyValue, 3> values{property(0), property(1), property(2)};
    const std::optional<CompiledExpression> filter = compile_workload(3);
    std::string line;
    if (ok) std::getline(answer_lines, line);  // header
    for (std::size_t i = 0; ok && i < all.size(); ++i) {
        if (!std::getline(feature_lines, line)) {
            std::printf("peer check: the peer dumped %zu features, not %zu\n", i, all.size());
            ok = false;
            break;
        }
        Json dumped = Json::parse(line, nullptr, false);
        const TileFeature& feature = all[i];
        const FeatureProperties& p = feature.properties;
        bool same = dumped.is_object() && dumped.value("type", -1) == feature.geometry_type &&
                    dumped["properties"].value("w", -1.0) == p.at("w").as_number() &&
                    dumped["properties"].value("x", -1.0) == p.at("x").as_number() &&
                    dumped["properties"].value("class", "") == p.at("class").as_string() &&
                    dumped["properties"].value("type", "") == p.at("type").as_string();
        if (!same) {
            std::printf("peer check: feature %zu differs: the peer has %s\n", i, line.c_str());
            ok = false;
            break;
        }
        if (!std::getline(answer_lines, line)) {
            std::printf("peer check: the peer's answers end at feature %zu\n", i);
            ok = false;
            break;
        }
        std::vector<std::string> cells;
        for (std::size_t start = 0;;) {
            std::size_t tab = line.find('\t', start);
            cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        for (std::size_t w = 0; ok && w < kWorkloads.size(); ++w) {
            const PropertyValue& value = is_filter(w) ? values[0] : values[w];
            double shared_answer = evaluate_one(w, value, filter, feature);
            double own_answer = evaluate_one(w, value, filter, own[i]);
            double peer = is_filter(w) ? (cells.at(w + 1) == "true" ? 1 : 0) : std::strtod(cells.at(w + 1).c_str(), nullptr);
            if (cells.size() != 5 || shared_answer != peer || own_answer != peer) {
                std::printf("peer check: expression %s on feature %zu: project %.17g (own table %.17g), peer %s\n",
                            kWorkloads[w].id, i, shared_answer, own_answer, line.c_str());
                ok = false;
            }
        }
    }
    std::remove((std::string(folder) + "/features.ndjson").c_str());
    std::remove((std::string(folder) + "/answers.tsv").c_str());
    std::remove(folder);
    if (ok) {
        std::printf("peer check: the same %zu features, and every answer of the four expressions matches on both "
                    "layouts\n",
                    all.size());
    }
    return ok;
}

// The peer's figures for one expression: {eval ns, hot eval ns, compile ns},
// or negative after printing why there are none.
std::array<double, 3> run_peer(const std::string& modules, const char* id) {
    int status = 0;
    std::string output = run_command(peer_command(modules) + " --only " + id + " 2>&1", status);
    Json line = Json::parse(output, nullptr, false);
    if (status != 0 || !line.is_object() || !line.contains("evalNs")) {
        std::printf("peer %s: %s", id, output.empty() ? "no output\n" : output.c_str());
        return {-1, -1, -1};
    }
    return {line["evalNs"].get<double>(), line.value("hotNs", -1.0), line["compileNs"].get<double>()};
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = vesk_bench::take_pairs(argc, argv, "expression_bench");
    bool filtered = false;
    for (int i = 1; i < argc; ++i) filtered = filtered || std::string(argv[i]).rfind("--benchmark_filter", 0) == 0;
    const char* modules = std::getenv("VESK_BENCH_PEERS");
    const std::string folder = modules != nullptr ? std::string(modules) + "/style" : std::string();
    std::FILE* probe =
        folder.empty() ? nullptr
                       : std::fopen((folder + "/node_modules/@maplibre/maplibre-gl-style-spec/package.json").c_str(), "r");
    const bool have_peer = probe != nullptr && std::system("node --version >/dev/null 2>&1") == 0;
    if (probe != nullptr) std::fclose(probe);
    if (have_peer && !check_against_peer(folder)) return 1;

    // The rows of each expression; own and ownhot evaluate the features with
    // tables of their own.
    struct Row {
        const char* kind;
        Features which;
    };
    constexpr std::array<Row, 5> kRows{{{"eval", Features::All},
                                        {"hot", Features::Hot},
                                        {"own", Features::Own},
                                        {"ownhot", Features::OwnHot},
                                        {"compile", Features::All}}};
    for (const Row& row : kRows) {
        const bool compiles = std::string_view(row.kind) == "compile";
        for (std::size_t w = 0; w < kWorkloads.size(); ++w) {
            auto* registered = benchmark::RegisterBenchmark(
                (row.kind + std::string("_") + kWorkloads[w].id).c_str(),
                [w, row, compiles](benchmark::State& state) {
                    if (compiles) {
                        compile(state, w);
                    } else {
                        evaluate(state, w, row.which);
                    }
                });
            registered->Unit(compiles ? benchmark::kMicrosecond : benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("BM_ParseAndCompile", BM_ParseAndCompile);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter;
    if (!have_peer || filtered) {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        if (!have_peer) {
            std::printf("peer skipped: the JavaScript style evaluator is not installed (VESK_BENCH_PEERS unset, no "
                        "node, or no packages there; `./vesk bench` installs them)\n");
        }
        return 0;
    }
    // Each expression's own figures are taken right before its peer's, turn
    // by turn, so that both see the same load on a shared machine. The peer's
    // objects are its only layout, so both of the project's layouts are set
    // against its eval and hot figures.
    constexpr std::size_t kFigures = kRows.size();
    constexpr std::array<std::size_t, kFigures> kPeerFigure = {0, 1, 0, 1, 2};
    // Per expression, per figure: the project's and the peer's turns.
    std::map<std::string, std::array<std::vector<double>, kFigures>> own_turns;
    std::map<std::string, std::array<std::vector<double>, kFigures>> peer_turns;
    for (const Workload& workload : kWorkloads) {
        const std::string id = workload.id;
        for (int turn = 0; turn < pairs; ++turn) {
            for (const Row& row : kRows) reporter.figures.erase(std::string(row.kind) + "_" + id);
            benchmark::RunSpecifiedBenchmarks(&reporter, "^(eval|hot|own|ownhot|compile)_" + id + "$");
            const std::array<double, 3> peer = run_peer(folder, workload.id);
            if (peer[0] <= 0) break;
            for (std::size_t f = 0; f < kFigures; ++f) {
                const auto found = reporter.figures.find(std::string(kRows[f].kind) + "_" + id);
                if (found == reporter.figures.end() || peer[kPeerFigure[f]] <= 0) continue;
                // The evaluation rows time a pass over every feature.
                const bool per_pass = std::string_view(kRows[f].kind) != "compile";
                own_turns[id][f].push_back(per_pass ? found->second / kFeatures : found->second);
                peer_turns[id][f].push_back(peer[kPeerFigure[f]]);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks(&reporter, "^BM_ParseAndCompile$");
    benchmark::Shutdown();

    // Per figure: each side's median, their ratio, and the least and
    // greatest ratio of one turn.
    auto cell = [&](const std::string& id, std::size_t f) {
        const std::vector<double>& own = own_turns[id][f];
        const std::vector<double>& peer = peer_turns[id][f];
        double least = 0;
        double greatest = 0;
        for (std::size_t t = 0; t < own.size(); ++t) {
            const double ratio = own[t] / peer[t];
            least = t == 0 || ratio < least ? ratio : least;
            greatest = t == 0 || ratio > greatest ? ratio : greatest;
        }
        const double a = vesk_bench::median_of(own);
        const double b = vesk_bench::median_of(peer);
        char text[96];
        std::snprintf(text, sizeof text, "%9.1f %9.1f %5.2fx %5.2f-%.2f", a, b, a / b, least, greatest);
        return std::string(text);
    };
    std::printf("\nns per evaluation or compilation: vesk, peer, ratio of the medians, least-greatest ratio of one "
                "turn\n%-7s %-33s %-33s %-33s %-33s %-33s\n",
                "expr", "eval (shared table)", "hot (shared table)", "own (a table each)", "ownhot (a table each)",
                "compile");
    for (const Workload& workload : kWorkloads) {
        const std::string id = workload.id;
        bool complete = true;
        for (std::size_t f = 0; f < kFigures; ++f) {
            complete = complete && own_turns[id][f].size() == static_cast<std::size_t>(pairs);
        }
        if (!complete) continue;
        std::printf("%-7s", workload.id);
        for (std::size_t f = 0; f < kFigures; ++f) std::printf(" %-33s", cell(id, f).c_str());
        std::printf("\n");
    }
    if (pairs > 1) std::printf("(each figure the median of %d turns, the two sides alternating)\n", pairs);
    return 0;
}
