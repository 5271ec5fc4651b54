// The shell's drawing paths, each beside its peer in the same run, with the
// ratio printed at the end:
// - playback of a 10,000-record tile-like stream (fills, strokes, paths and
//   200 texts) on a 1024² surface against the same drawing made with direct
//   cairo and Pango calls;
// - the alpha blur of a 1024² mask at sigma 32 against sigma 8 (the box
//   passes cost the same at any radius) and the exact Gaussian at sigma 1.5;
// - a 20-page PDF export against the same pages drawn into a cairo PDF
//   surface directly;
// - measure_text against one Pango layout measured with
//   pango_layout_get_extents;
// - the markup of a 100 KB styled text with 5,000 runs against
//   pango_parse_markup reading that markup.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "vesk/core/tree/text_style.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"
#include "vesk/toolkit_gtk/shell/draw_shadow.h"
#include "vesk/toolkit_gtk/shell/styled_text_markup.h"
#include "vesk/toolkit_gtk/text_styles.h"

namespace {

using namespace vesk_toolkit_gtk;

// --- A tile-like drawing ------------------------------------------------------------------

struct Shape {
    // The tests in tile_shapes set this, and three places must agree on it: tile_stream and the
    // two direct cairo loops. In the switches, 3 falls to the default branch.
    int kind;  // 0 fill rect, 1 stroke line, 2 fill path, 3 text
    // A fill reads w and h as its size and a line reads them as the offset from its start to its
    // end. A path starts at x, y and a text is placed there; neither of these reads w or h.
    double x, y, w, h;
    std::uint32_t colour;
    std::vector<std::pair<double, double>> points;
    std::string text;
};

// The seed is fixed, so each call returns the same 10,000 shapes. The stream player and its cairo
// peer rely on this, as each calls the function for itself and must draw the same picture. The mix
// comes to 5,333 fills, 2,667 lines, 1,800 paths and 200 texts.
std::vector<Shape> tile_shapes() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0, 1000);
    std::uniform_real_distribution<double> small(2, 24);
    std::vector<Shape> shapes;
    for (int i = 0; i < 10000; ++i) {
        Shape s{};
        // The top byte is forced to 0xFF, so each shape is opaque and only red, green and blue
        // vary.
        s.colour = 0xFF000000u | static_cast<std::uint32_t>(random() & 0xFFFFFF);
        s.x = at(random);
        s.y = at(random);
        s.w = small(random);
        s.h = small(random);
        // The order of the tests matters, because the conditions overlap: 150 divides by 50, 5 and
        // 3 and becomes a text, 15 divides by 5 and 3 and becomes a path, and 9 becomes a line.
        // Testing for 5 first would leave no texts.
        if (i % 50 == 0) {
            s.kind = 3;
            s.text = "Rua Augusta " + std::to_string(i);
        } else if (i % 5 == 0) {
            s.kind = 2;
            for (int k = 0; k < 6; ++k) s.points.push_back({s.x + small(random), s.y + small(random)});
        } else if (i % 3 == 0) {
            s.kind = 1;
        } else {
            s.kind = 0;
        }
        shapes.push_back(std::move(s));
    }
    return shapes;
}

// Two decimals keep the path data short: 12.3 becomes "12.30". A path point in the stream can
// therefore differ from the shape's own double by up to about 0.005.
std::string decimal(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

// Encodes the shapes as flat records of nine numbers, an operation followed by eight operands, so
// 10,000 shapes give 90,000 doubles. Path data and text strings go into the separate texts list,
// and no operand tells a string's place there. Only the order ties them together, so strings must
// be pushed in the order of their records.
vesk_core::DrawCommandStream tile_stream(const std::vector<Shape>& shapes) {
    vesk_core::DrawCommandStream stream;
    const auto record = [&](double op, std::initializer_list<double> operands) {
        stream.commands.push_back(op);
        stream.commands.insert(stream.commands.end(), operands.begin(), operands.end());
        // Fills the record up to eight operands with zeros: six operands would leave seven
        // numbers, and 7 + 8 - 6 gives the full nine. A list of more than eight would be cut back
        // to eight.
        stream.commands.resize(stream.commands.size() + 8 - operands.size(), 0.0);
    };
    for (const Shape& s : shapes) {
        // A double holds each 32-bit integer exactly, so the packed colour survives being stored
        // among the coordinates.
        const auto c = static_cast<double>(s.colour);
        switch (s.kind) {
            case 0: record(0, {s.x, s.y, s.w, s.h, 0, 0, 0, c}); break;
            // The end point is absolute here, hence the sums. The 1.5 has to match the line width
            // set in the direct cairo loops, or the two sides would not draw the same lines.
            case 1: record(6, {s.x, s.y, s.x + s.w, s.y + s.h, 0, 0, 1.5, c}); break;
            case 2: {
                std::string data = "M " + decimal(s.x) + " " + decimal(s.y);
                for (auto [x, y] : s.points) data += " L " + decimal(x) + " " + decimal(y);
                data += " Z";
                // The geometry travels in the string, such as "M 10.00 20.00 L 15.50 22.25 ... Z",
                // so the colour is the one operand in use.
                record(15, {0, 0, 0, 0, 0, 0, 0, c});
                stream.texts.push_back(std::move(data));
                break;
            }
            default:
                // The 12 is also the size given to font_description_from in the direct loops;
                // change them together.
                record(7, {s.x, s.y, 0, 0, 12, 0, 0, c});
                stream.texts.push_back(s.text);
                break;
        }
    }
    return stream;
}

// Unpacks 0xAARRGGBB into cairo's 0 to 1 range: 0xFFFF8000 gives red 1, green 128/255 or about
// 0.502, blue 0 and alpha 1.
void rgba(cairo_t* cr, std::uint32_t c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0);
}

// The stream is encoded before the loop, so only playback is timed. Each run gets a new cairo
// context and so starts from the default state, while the surface is kept and drawn over without
// being cleared, just as in the direct peer.
void BM_PlayTileStream(benchmark::State& state) {
    const vesk_core::DrawCommandStream stream = tile_stream(tile_shapes());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 1024);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        play_draw_commands(cr, stream, 1);
        cairo_destroy(cr);
    }
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_PlayTileStream)->Unit(benchmark::kMillisecond);

void BM_DirectCairoTile(benchmark::State& state) {
    const std::vector<Shape> shapes = tile_shapes();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1024, 1024);
    // Made once outside the loop; each layout takes its own copy, so one description serves all
    // the texts and is freed at the end.
    PangoFontDescription* font = font_description_from("", 0, false, 12);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        for (const Shape& s : shapes) {
            rgba(cr, s.colour);
            switch (s.kind) {
                case 0:
                    cairo_rectangle(cr, s.x, s.y, s.w, s.h);
                    cairo_fill(cr);
                    break;
                case 1:
                    cairo_set_line_width(cr, 1.5);
                    cairo_move_to(cr, s.x, s.y);
                    cairo_line_to(cr, s.x + s.w, s.y + s.h);
                    cairo_stroke(cr);
                    break;
                case 2:
                    cairo_move_to(cr, s.x, s.y);
                    for (auto [x, y] : s.points) cairo_line_to(cr, x, y);
                    cairo_close_path(cr);
                    cairo_fill(cr);
                    break;
                default: {
                    PangoLayout* layout = pango_cairo_create_layout(cr);
                    pango_layout_set_font_description(layout, font);
                    pango_layout_set_text(layout, s.text.c_str(), -1);
                    cairo_move_to(cr, s.x, s.y);
                    pango_cairo_show_layout(cr, layout);
                    // Showing a layout does not clear the path as fill and stroke do, so the point
                    // left by cairo_move_to is dropped here and the next shape starts from an
                    // empty path.
                    cairo_new_path(cr);
                    g_object_unref(layout);
                    break;
                }
            }
        }
        cairo_destroy(cr);
    }
    pango_font_description_free(font);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_DirectCairoTile)->Unit(benchmark::kMillisecond);

// --- Alpha blur ---------------------------------------------------------------------------

void BM_BlurAlpha(benchmark::State& state) {
    // Benchmark arguments are integers, so sigma is passed in tenths: 15 means 1.5, 80 means 8 and
    // 320 means 32.
    const double sigma = static_cast<double>(state.range(0)) / 10.0;
    std::vector<std::uint8_t> mask(1024 * 1024);
    std::mt19937 random(3);
    for (auto& b : mask) b = static_cast<std::uint8_t>(random() % 2 ? 255 : 0);
    std::vector<std::uint8_t> work = mask;
    for (auto _ : state) {
        // The blur works in place, so the mask is restored before each run; otherwise later runs
        // would blur an already smoothed image. The copy is kept out of the measured time.
        state.PauseTiming();
        work = mask;
        state.ResumeTiming();
        box_blur_alpha(work.data(), work.size(), 1024, 1024, 1024, sigma);
        benchmark::DoNotOptimize(work.data());
    }
}
// The argument becomes part of the reported name, as in "BM_BlurAlpha/320", which main looks up.
// The run at 15 is reported but enters no ratio.
BENCHMARK(BM_BlurAlpha)->Arg(15)->Arg(80)->Arg(320)->Unit(benchmark::kMillisecond);

// --- PDF ---------------------------------------------------------------------------------------

std::vector<Shape> page_shapes() {
    // Keeps the first 500 shapes, which still hold all four kinds: 267 fills, 133 lines, 90 paths
    // and 10 texts.
    std::vector<Shape> shapes = tile_shapes();
    shapes.resize(500);
    return shapes;
}

void BM_ExportPdf20Pages(benchmark::State& state) {
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    install_event_sink([](std::uint64_t, vesk_core::NodeEvent event) { benchmark::DoNotOptimize(event); });
    auto stream = std::make_shared<vesk_core::DrawCommandStream>(tile_stream(page_shapes()));
    // The 20 pages share one stream through the shared pointer, so the drawing is encoded once,
    // before timing starts.
    std::vector<vesk_core::PdfPage> pages(20, vesk_core::PdfPage{stream, 1024, 1024});
    for (auto _ : state) toolkit->export_pdf(1, pages, {});
    // Puts an empty sink in place so that the one installed above does not stay on for the
    // benchmarks that follow.
    install_event_sink({});
}
BENCHMARK(BM_ExportPdf20Pages)->Unit(benchmark::kMillisecond);

void BM_DirectCairoPdf20Pages(benchmark::State& state) {
    const vesk_core::DrawCommandStream stream = tile_stream(page_shapes());
    const std::vector<Shape> shapes = page_shapes();
    PangoFontDescription* font = font_description_from("", 0, false, 12);
    for (auto _ : state) {
        // A new vector for each run, so the cost of growing it to the size of the document is part
        // of the measured time.
        std::vector<std::uint8_t> bytes;
        // The lambda captures nothing, so the plus sign can turn it into the plain function
        // pointer cairo wants. The output vector reaches it through the closure pointer instead,
        // and the cast inside must match the type of &bytes.
        cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(
            +[](void* closure, const unsigned char* data, unsigned int length) {
                auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
                out->insert(out->end(), data, data + length);
                return CAIRO_STATUS_SUCCESS;
            },
            &bytes, 1024, 1024);
        for (int page = 0; page < 20; ++page) {
            cairo_t* cr = cairo_create(pdf);
            for (const Shape& s : shapes) {
                rgba(cr, s.colour);
                if (s.kind == 0) {
                    cairo_rectangle(cr, s.x, s.y, s.w, s.h);
                    cairo_fill(cr);
                } else if (s.kind == 1) {
                    cairo_set_line_width(cr, 1.5);
                    cairo_move_to(cr, s.x, s.y);
                    cairo_line_to(cr, s.x + s.w, s.y + s.h);
                    cairo_stroke(cr);
                } else if (s.kind == 2) {
                    cairo_move_to(cr, s.x, s.y);
                    for (auto [x, y] : s.points) cairo_line_to(cr, x, y);
                    cairo_close_path(cr);
                    cairo_fill(cr);
                } else {
                    PangoLayout* layout = pango_cairo_create_layout(cr);
                    pango_layout_set_font_description(layout, font);
                    pango_layout_set_text(layout, s.text.c_str(), -1);
                    cairo_move_to(cr, s.x, s.y);
                    pango_cairo_show_layout(cr, layout);
                    cairo_new_path(cr);
                    g_object_unref(layout);
                }
            }
            // Ends the current page and leaves a blank one for the next context; without it the 20
            // drawings would pile up on a single page.
            cairo_show_page(cr);
            cairo_destroy(cr);
        }
        // Finishing makes cairo write out the rest of the document through the callback, so it
        // must come while bytes is still alive and before its data is read.
        cairo_surface_finish(pdf);
        cairo_surface_destroy(pdf);
        benchmark::DoNotOptimize(bytes.data());
    }
    pango_font_description_free(font);
}
BENCHMARK(BM_DirectCairoPdf20Pages)->Unit(benchmark::kMillisecond);

// --- Text measurement ------------------------------------------------------------------------

constexpr const char* kLabel = "Lisbon, Portugal";

// The family, weight, size and label equal those of the Pango peer below, so both sides measure
// the same text.
void BM_MeasureText(benchmark::State& state) {
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    const vesk_core::FontDescription font{"DejaVu Sans", 400, 0};
    for (auto _ : state) benchmark::DoNotOptimize(toolkit->measure_text(kLabel, font, 15));
}
BENCHMARK(BM_MeasureText);

void BM_PangoLayoutExtents(benchmark::State& state) {
    // The default font map belongs to Pango and is not released here; the context made from it is
    // owned by this function and is released after the loop.
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoFontDescription* font = font_description_from("DejaVu Sans", 400, false, 15);
    for (auto _ : state) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, kLabel, -1);
        PangoRectangle ink, logical;
        // Pango lays text out lazily, so asking for the extents is what triggers the shaping and
        // measuring. Without this call the loop would time little more than creating an object.
        pango_layout_get_extents(layout, &ink, &logical);
        benchmark::DoNotOptimize(logical.width);
        g_object_unref(layout);
    }
    pango_font_description_free(font);
    g_object_unref(context);
}
BENCHMARK(BM_PangoLayoutExtents);

// --- Markup --------------------------------------------------------------------------------------

struct StyledSample {
    std::string text;
    std::vector<vesk_core::StyledRun> runs;
};

// The sample word is 32 bytes long, so 3,200 copies give exactly 102,400 bytes. It contains <, >
// and &, which markup has to escape, and a two-byte é.
StyledSample styled_sample() {
    StyledSample sample;
    const std::string word = "Trip <to> Lisbon & Porto, caf\xC3\xA9 ";
    while (sample.text.size() < 100 * 1024) sample.text += word;
    // 102,400 / 5,000 rounds down to 20, so each run covers 10 bytes and leaves the next 10
    // unstyled. The runs are in order and never overlap, and the last one ends at 99,990, inside
    // the text.
    const std::size_t step = sample.text.size() / 5000;
    for (std::size_t i = 0; i < 5000; ++i) {
        vesk_core::StyledRun run;
        run.start = i * step;
        run.end = run.start + step / 2;
        // The differing divisors mix the styles: run 1 is only italic, run 2 sets none of them,
        // run 15 is italic with a colour and a weight, and run 105 has all four.
        run.italic = i % 2;
        if (i % 3 == 0) run.foreground = vesk_core::ThemeColor::fixed({1, 0.5, 0, 1});
        if (i % 5 == 0) run.weight = 6;
        if (i % 7 == 0) run.underline = vesk_core::Decoration{};
        sample.runs.push_back(run);
    }
    return sample;
}

void BM_StyledTextMarkup(benchmark::State& state) {
    const StyledSample sample = styled_sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(styled_text_markup(sample.text, sample.runs, 14, largest_point_size(96)));
}
BENCHMARK(BM_StyledTextMarkup)->Unit(benchmark::kMillisecond);

void BM_PangoParseMarkup(benchmark::State& state) {
    const StyledSample sample = styled_sample();
    // Built once before the loop, so only the parsing is timed, on the same markup the benchmark
    // above produces.
    const std::string markup = styled_text_markup(sample.text, sample.runs, 14, largest_point_size(96));
    for (auto _ : state) {
        PangoAttrList* attrs = nullptr;
        char* text = nullptr;
        pango_parse_markup(markup.c_str(), -1, 0, &attrs, &text, nullptr, nullptr);
        // A successful parse hands the caller a new attribute list and a new string. Both are
        // released on each pass, so their release counts towards the time.
        pango_attr_list_unref(attrs);
        g_free(text);
    }
}
BENCHMARK(BM_PangoParseMarkup)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints ours divided by the peer, so 11.5 against 10 shows as 1.15x. The line is left out
    // unless both times are above zero, which also rules out dividing by zero.
    const auto ratio = [&](const char* what, const char* ours, const char* peer) {
        const double a = reporter.time_of(ours);
        const double b = reporter.time_of(peer);
        if (a > 0 && b > 0) std::printf("%s: %.2fx\n", what, a / b);
    };
    // The names must match the registered benchmarks exactly, including any "/argument" ending.
    // The limits are only words in the label: nothing compares the ratio with them, and the exit
    // code does not depend on it.
    ratio("tile stream playback / direct cairo (at most 1.15)", "BM_PlayTileStream", "BM_DirectCairoTile");
    ratio("alpha blur sigma 32 / sigma 8 (at most 1.2)", "BM_BlurAlpha/320", "BM_BlurAlpha/80");
    ratio("20-page PDF export / direct cairo PDF (at most 1.2)", "BM_ExportPdf20Pages", "BM_DirectCairoPdf20Pages");
    ratio("measure_text / one Pango layout (at most 1.3)", "BM_MeasureText", "BM_PangoLayoutExtents");
    ratio("styled_text_markup / pango_parse_markup of its result (at most 0.5)", "BM_StyledTextMarkup",
          "BM_PangoParseMarkup");
    benchmark::Shutdown();
    return 0;
}
