// Image handles: decoding and encoding a generated 4000 × 3000 image in JPEG
// and PNG through the backend (GtkToolkit::decode_image / encode_image, which
// answer with an application-level event), beside the same gdk-pixbuf and
// GdkTexture calls made directly (the peer). After the runs the program
// prints each backend/direct ratio; they are meant to stay within 1.1.

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <cstdio>
#include <vector>

#include "ratio_reporter.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// The report text in main spells out 4000 x 3000 as a literal, so a change of size here has to be
// made there as well.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// The saver argument is a gdk-pixbuf format name. The pixbuf lives only inside this function; what
// the caller gets is an owned copy of the encoded bytes.
Bytes make_image(const char* saver) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Rows may be padded, so a row starts at y * stride and not at y * 12000; only the
            // step within a row is three bytes per pixel.
            guchar* p = pixels + y * stride + x * 3;
            // The casts keep the low eight bits, so the gradients repeat every 256 pixels: x =
            // 300, y = 5 gives red 44, green 5 and blue 297 & 0xFF = 41.
            p[0] = static_cast<guchar>(x);
            p[1] = static_cast<guchar>(y);
            p[2] = static_cast<guchar>((x ^ y) & 0xFF);
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    // The first nullptr declines error details; the second ends the variadic list of saver
    // options, so the saver's defaults apply.
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, saver, nullptr, nullptr);
    g_object_unref(pixbuf);
    Bytes out(buffer, buffer + size);
    g_free(buffer);
    return out;
}

// The image is encoded once, on the first call, and the reference stays valid until the program
// exits. BENCHMARK_CAPTURE evaluates its arguments before entering the benchmark function, so this
// cost falls outside the timed loop.
const Bytes& jpeg() {
    static const Bytes bytes = make_image("jpeg");
    return bytes;
}
const Bytes& png() {
    static const Bytes bytes = make_image("png");
    return bytes;
}

// All backend benchmarks share this one toolkit, built on first use. Its sink consumes each event
// and drops it, so results don't pile up between iterations.
vesk_toolkit_gtk::GtkToolkit& toolkit() {
    static auto instance = [] {
        auto t = vesk_toolkit_gtk::GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        t->set_event_sink([](std::uint64_t, vesk_core::NodeEvent event) { benchmark::DoNotOptimize(event); });
        return t;
    }();
    return *instance;
}

// Every iteration passes the same image id, and the release comes after the loop, outside the
// measured time.
void backend_decode(benchmark::State& state, const Bytes& bytes) {
    for (auto _ : state) toolkit().decode_image(1, 1, bytes);
    toolkit().release_image(1);
}

void direct_decode(benchmark::State& state, const Bytes& bytes) {
    for (auto _ : state) {
        // g_bytes_new copies the encoded input, and that copy is part of the measured time.
        GBytes* buffer = g_bytes_new(bytes.data(), bytes.size());
        GdkTexture* texture = gdk_texture_new_from_bytes(buffer, nullptr);
        g_bytes_unref(buffer);
        GdkPixbuf* pixbuf = gdk_pixbuf_get_from_texture(texture);
        benchmark::DoNotOptimize(pixbuf);
        g_object_unref(pixbuf);
        g_object_unref(texture);
    }
}

// Format 0 selects PNG and 1 selects JPEG, as in direct_encode. The source is decoded under id 2
// before timing starts, and that id is then encoded repeatedly.
void backend_encode(benchmark::State& state, const Bytes& source, std::uint8_t format) {
    toolkit().decode_image(1, 2, source);
    // The 0.9 pairs with the "90" given to the JPEG saver in direct_encode; if they differ, the
    // ratio compares unequal work.
    for (auto _ : state) toolkit().encode_image(2, 2, vesk_core::EncodeOptions{0.9, std::nullopt, format});
    toolkit().release_image(2);
}

void direct_encode(benchmark::State& state, const Bytes& source, std::uint8_t format) {
    GBytes* buffer = g_bytes_new(source.data(), source.size());
    GdkTexture* texture = gdk_texture_new_from_bytes(buffer, nullptr);
    g_bytes_unref(buffer);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_texture(texture);
    for (auto _ : state) {
        // PNG is written from the texture and JPEG from the pixbuf, so both objects must outlive
        // the loop. Either branch also times a copy into a Bytes vector.
        if (format == 0) {
            GBytes* encoded = gdk_texture_save_to_png_bytes(texture);
            gsize size = 0;
            const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(encoded, &size));
            Bytes copy(data, data + size);
            benchmark::DoNotOptimize(copy);
            g_bytes_unref(encoded);
        } else {
            gchar* out = nullptr;
            gsize size = 0;
            char key[] = "quality";
            char value[] = "90";
            // Keys and values are parallel arrays, matched by index and ended by a null entry.
            char* keys[] = {key, nullptr};
            char* values[] = {value, nullptr};
            gdk_pixbuf_save_to_bufferv(pixbuf, &out, &size, "jpeg", keys, values, nullptr);
            Bytes copy(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<std::uint8_t*>(out) + size);
            benchmark::DoNotOptimize(copy);
            g_free(out);
        }
    }
    g_object_unref(pixbuf);
    g_object_unref(texture);
}

// main finds its timings by these names, so each backend_ entry needs a direct_ entry with the
// same suffix.
BENCHMARK_CAPTURE(backend_decode, jpeg, jpeg())->Name("backend_decode_jpeg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(direct_decode, jpeg, jpeg())->Name("direct_decode_jpeg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(backend_decode, png, png())->Name("backend_decode_png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(direct_decode, png, png())->Name("direct_decode_png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(backend_encode, jpeg, jpeg(), 1)->Name("backend_encode_jpeg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(direct_encode, jpeg, jpeg(), 1)->Name("direct_encode_jpeg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(backend_encode, png, png(), 0)->Name("backend_encode_png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(direct_encode, png, png(), 0)->Name("direct_encode_png")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"decode_jpeg", "decode_png", "encode_jpeg", "encode_png"}) {
        const double backend = reporter.time_of(std::string("backend_") + name);
        const double direct = reporter.time_of(std::string("direct_") + name);
        // A pair is reported only when both times are positive, which also rules out dividing by
        // zero. For example, 110 ms against 100 ms prints a ratio of 1.10.
        if (backend > 0 && direct > 0)
            std::printf("%s 4000 x 3000: backend %.1f ms, direct %.1f ms, ratio %.2f (meant to stay within 1.1)\n",
                        name, backend, direct, backend / direct);
    }
    benchmark::Shutdown();
    return 0;
}
