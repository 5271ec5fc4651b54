// The travel application's city illustrations in their shipped form: each SVG
// parsed once and rendered with rsvg_handle_render_document into a 1040 × 585
// surface, which is what the SVG paintable does on every snapshot. The peer,
// in the same run, is a flat 1040 × 585 PNG texture (decoded once) painted
// onto the same kind of surface; beside it the same PNG decoded and painted,
// the cost a raster asset pays once per page build. After the run the program
// prints the worst and the median illustration and their ratio to the peer;
// the goal is at most 8 ms per illustration.
#include <librsvg/rsvg.h>

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1040;
constexpr int kHeight = 585;
// The summary in main finds results by these names, so registration and lookup must share them.
// The slash matters: "svg_parse_all" does not begin with "svg/", which keeps the parse benchmark
// out of the illustration ranking.
const std::string kSvgPrefix = "svg/";
const std::string kTexturePaint = "png_texture_paint";
const std::string kPngDecodePaint = "png_decode_and_paint";

// A file that cannot be opened gives an empty string rather than an error here.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Members are initialised in declaration order, so surface must stay above cr, which is created
// from it. One object owns both, which is why helpers take it by reference.
struct Surface {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    ~Surface() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

void render_svg(benchmark::State& state, const std::string& svg) {
    GError* error = nullptr;
    // Parsing happens before the timed loop, so the figure covers rendering alone; parse_svgs
    // times the parsing.
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (handle == nullptr) {
        state.SkipWithError(error != nullptr ? error->message : "unreadable SVG");
        g_clear_error(&error);
        return;
    }
    Surface target;
    RsvgRectangle viewport{0, 0, kWidth, kHeight};
    for (auto _ : state) {
        if (!rsvg_handle_render_document(handle, target.cr, &viewport, &error)) {
            state.SkipWithError(error != nullptr ? error->message : "render failed");
            g_clear_error(&error);
            // Leaves the loop instead of returning, so that the handle is still released below.
            break;
        }
        // Flushing completes any pending drawing before the pixels are read directly, which keeps
        // that work inside the timed iteration.
        cairo_surface_flush(target.surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target.surface));
    }
    g_object_unref(handle);
}

void parse_svgs(benchmark::State& state, const std::vector<std::string>& svgs) {
    for (auto _ : state) {
        for (const std::string& svg : svgs) {
            RsvgHandle* handle =
                rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), nullptr);
            benchmark::DoNotOptimize(handle);
            if (handle != nullptr) g_object_unref(handle);
        }
    }
    // Items are illustrations, not passes: 10 iterations over 20 files count as 200.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(svgs.size()));
}

// A flat 1040 × 585 picture encoded as PNG in memory.
std::string flat_png() {
    Surface flat;
    cairo_set_source_rgb(flat.cr, 0.35, 0.55, 0.75);
    cairo_paint(flat.cr);
    std::string bytes;
    // Cairo hands over the encoded image in pieces, so the callback appends each one to the string
    // passed as closure.
    cairo_surface_write_to_png_stream(
        flat.surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    return bytes;
}

// Read cursor over bytes it does not own. The callback in decode_png keeps at no greater than the
// size, so the unsigned subtraction there cannot wrap.
struct PngReader {
    const std::string* bytes;
    std::size_t at = 0;
};

// The caller owns the returned surface and must destroy it. The reader can live on the stack
// because cairo finishes reading before the call returns.
cairo_surface_t* decode_png(const std::string& bytes) {
    PngReader reader{&bytes};
    return cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<PngReader*>(closure);
            // A short read is refused whole. With 100 bytes and at = 90, a request for 20 fails,
            // while a request for 10 succeeds and moves at to 100.
            if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
            std::copy_n(r->bytes->data() + r->at, length, data);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
}

// The context keeps a reference to texture as its source until the next call replaces it or the
// context is destroyed.
void paint(const Surface& target, cairo_surface_t* texture) {
    cairo_set_source_surface(target.cr, texture, 0, 0);
    cairo_paint(target.cr);
    cairo_surface_flush(target.surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target.surface));
}

void png_texture_paint(benchmark::State& state, const std::string& png) {
    // Decoded outside the loop, so only the painting is timed.
    cairo_surface_t* texture = decode_png(png);
    Surface target;
    for (auto _ : state) paint(target, texture);
    cairo_surface_destroy(texture);
}

void png_decode_and_paint(benchmark::State& state, const std::string& png) {
    Surface target;
    for (auto _ : state) {
        cairo_surface_t* texture = decode_png(png);
        paint(target, texture);
        // Drops this function's reference only. The pixels go when the next paint sets a new
        // source, or with target after the last iteration.
        cairo_surface_destroy(texture);
    }
}

// Keeps each benchmark's mean real time in milliseconds for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Aggregates and failed runs are left out, and a later run of the same name replaces the
        // earlier one. The adjusted time is in the run's own unit, so it is converted: 2500 in
        // microseconds becomes 2500 * 1e3 / 1e6 = 2.5 ms.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                milliseconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    std::map<std::string, double> milliseconds;
};

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = fs::path(VESK_SOURCE_DIR) / "app/artwork/svg";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".svg") files.push_back(entry.path());
    // Directory iteration has no specified order; sorting makes the registration order repeatable.
    std::sort(files.begin(), files.end());
    std::vector<std::string> svgs;
    for (const fs::path& file : files) {
        svgs.push_back(read_file(file));
        // The library stores its own copy of the text, so svgs may reallocate as it grows.
        benchmark::RegisterBenchmark((kSvgPrefix + file.stem().string()).c_str(), render_svg, svgs.back())
            ->Unit(benchmark::kMillisecond);
    }
    const std::string png = flat_png();
    benchmark::RegisterBenchmark(kTexturePaint.c_str(), png_texture_paint, png)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(kPngDecodePaint.c_str(), png_decode_and_paint, png)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("svg_parse_all", parse_svgs, svgs)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Time comes first in the pair, so sorting ranks by milliseconds and then by name.
    std::vector<std::pair<double, std::string>> renders;
    for (const auto& [name, ms] : reporter.milliseconds)
        if (name.starts_with(kSvgPrefix)) renders.emplace_back(ms, name.substr(kSvgPrefix.size()));
    // A command-line filter can exclude every illustration, and the indexing below needs at least
    // one.
    if (renders.empty()) return 0;
    std::sort(renders.begin(), renders.end());
    const auto& worst = renders.back();
    // Takes an actual entry so that its name can be printed; with an even count it is the upper
    // middle one, index 2 of 4.
    const auto& median = renders[renders.size() / 2];
    std::printf("\n%zu illustrations at %d x %d: worst %.2f ms (%s), median %.2f ms (%s); goal 8 ms each\n",
                renders.size(), kWidth, kHeight, worst.first, worst.second.c_str(), median.first,
                median.second.c_str());
    for (const std::string& peer : {kTexturePaint, kPngDecodePaint}) {
        auto it = reporter.milliseconds.find(peer);
        // A peer that was filtered out or failed has no entry, and a zero time cannot be a
        // divisor.
        if (it == reporter.milliseconds.end() || it->second <= 0) continue;
        // A worst render of 6 ms against a peer of 0.5 ms prints as 12.0.
        std::printf("%s: %.3f ms; worst / peer %.1f, median / peer %.1f\n", peer.c_str(), it->second,
                    worst.first / it->second, median.first / it->second);
    }
    return 0;
}
