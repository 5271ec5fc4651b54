// Rich text and drawing: reading HTML-like markup and inline markdown, and
// encoding drawing items into the command stream.
//
// No peer: the markup subset and the command stream are the project's own,
// so the figures are compared between runs of this program only.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "vesk/spec/draw_commands.h"
#include "vesk/spec/markdown/markdown.h"
#include "vesk/spec/styled_codec/styled_html.h"

namespace {

using namespace vesk_spec;

// About 100 KB of attribution-like markup: links, inline styles, entities,
// blocks and lists.
std::string markup_document() {
    const std::string snippet =
        "<p style='text-align:center; margin-top: 4px'>&copy; <a href=\"https://example.org/copyright\">"
        "Map contributors</a> &amp; <b>tiles</b> <span style='color: rgb(10, 102, 255); font-size: 90%'>"
        "styled&nbsp;by</span> <i>someone</i></p>\n<ul><li>one &lt;item&gt;</li><li><code>two</code></li></ul>"
        "<blockquote>quoted &#x263A; text   with   spaces</blockquote><br/>";
    // Whole snippets are appended until the size reaches 102,400 bytes, so the text runs over by
    // less than one snippet and no tag or entity is cut in half.
    std::string doc;
    while (doc.size() < 100 * 1024) doc += snippet;
    return doc;
}

// The snippet holds no line feed, so the document is one long line. Each copy ends with markers it
// leaves open, and the markers of the next copy follow them directly.
std::string markdown_document() {
    const std::string snippet =
        "**Bold** and *emphasis*, `code`, ~~struck~~, [a link](https://example.org) and **unclosed *markers _ ";
    std::string doc;
    while (doc.size() < 100 * 1024) doc += snippet;
    return doc;
}

// Each pass adds five items: two fills, a stroke, a text and an instanced shape. 2,000 passes
// therefore give exactly 10,000, with x running from 0 to 2998.5.
std::vector<DrawItem> drawing_items() {
    std::vector<DrawItem> items;
    items.reserve(10000);
    StrokeStyle dashed;
    dashed.width = 2;
    dashed.dashes = {4, 2};
    for (int i = 0; items.size() < 10000; ++i) {
        const double x = i * 1.5;
        items.push_back(Fill{Rect{x, 2, 10, 10}, ThemeColor::role(0)});
        items.push_back(Stroke{Path{{MoveTo{x, 0}, LineTo{x + 10, 0}, QuadTo{x + 15, 5, x + 10, 10}, Close{}}, 0},
                               dashed, ThemeColor::fixed({0.2, 0.4, 0.6, 1})});
        Text label;
        label.text = "Label";
        label.x = x;
        label.size = 12;
        label.weight = 6;
        items.push_back(label);
        items.push_back(Fill{Points{{{x, 0}, {x + 4, 4}, {x, 8}}},
                             LinearGradient{{{0, ThemeColor::role(7)}, {1, ThemeColor::fixed({0, 0, 0, 0})}}, 0, 0, 1, 1}});
        // One item with five positions, so it counts once, not five times, in the items-per-second
        // figure.
        items.push_back(Instanced{Ellipse{0, 0, 3, 3}, {{x, 1}, {x, 2}, {x, 3}, {x, 4}, {x, 5}}, std::nullopt,
                                  ThemeColor::role(2)});
    }
    // Changes nothing while five items per pass divide 10,000 evenly; with another number per pass
    // it would trim the overshoot, as the loop tests the size only between passes.
    items.resize(10000);
    return items;
}

void parse_markup_100kb(benchmark::State& state) {
    const std::string doc = markup_document();
    // The document is built before the loop and stays out of the timing, while destroying each
    // parse result falls inside it. DoNotOptimize keeps the compiler from dropping the unused
    // result.
    for (auto _ : state) benchmark::DoNotOptimize(parse_styled_html(doc, Font::named(6)));
    // Uses the real document size, including the overshoot past 100 KB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(parse_markup_100kb)->Unit(benchmark::kMillisecond);

void parse_markdown_100kb(benchmark::State& state) {
    const std::string doc = markdown_document();
    for (auto _ : state) benchmark::DoNotOptimize(parse_markdown(doc, Font::named(3)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(parse_markdown_100kb)->Unit(benchmark::kMillisecond);

void encode_10k_draw_items(benchmark::State& state) {
    const std::vector<DrawItem> items = drawing_items();
    const vesk_core::Palette palette = vesk_core::builtin_light_palette();
    // Items and palette are reused unchanged, so each iteration encodes the same input.
    for (auto _ : state) benchmark::DoNotOptimize(encode_draw_commands(items, palette));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
}
BENCHMARK(encode_10k_draw_items)->Unit(benchmark::kMillisecond);

}  // namespace
