// The PNG reader and the screenshot arm, each beside its peer in the same
// run:
// - the reader's inflate of a 1040 × 860 and a 2560 × 1600 RGBA capture
//   against zlib's inflate of the same stream (meant to stay within 2×);
// - a pixel of the top row against one of the bottom row of the large
//   capture (only the rows up to the pixel are decoded: meant to stay
//   within 5 %);
// - the screenshot arm over the mock against tree_window_image plus
//   base64_encode called directly (meant to stay within 1.15×);
// - base64_encode of 4 MB against OpenSSL's EVP_EncodeBlock (meant to reach
//   at least 0.5× its throughput).
// The captures are made here: window-like content (flat panels, bars of
// text-like noise), filtered with Sub as GTK's encoder mostly chooses, and
// compressed by zlib at its default level.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "mock_tree.h"
#include "ratio_reporter.h"
#include "vesk/core/tree/image_functions.h"
#include "vesk/process/base64.h"
#include "vesk/script/executor.h"
#include "vesk/script/png/png_reader.h"
#include "vesk/script_protocol/step.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One synthetic screenshot kept in three forms that describe the same pixels: raw compresses to
// zlib, and zlib is the only image data inside png. Each row of raw is one filter byte plus width
// × 4 bytes, so the 1040 × 860 capture has 4161 × 860 = 3,578,460 bytes there.
struct Capture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes raw;   // filtered rows, as inflate gives them back
    Bytes zlib;  // the zlib stream of an IDAT
    Bytes png;
};

// Appends v most significant byte first, the order PNG uses for lengths, sizes and checksums: 1040
// becomes 0, 0, 4, 16.
void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Appends one PNG chunk. type must have at least four characters, as exactly four are copied.
void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    // Taken after the length field, because the CRC covers the type and the data but not the
    // length.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Deterministic: the generator is seeded with the width and drawn from in pixel order, so the same
// size gives the same bytes in every run and both sides of a ratio work on equal input.
Capture make_capture(std::uint32_t width, std::uint32_t height) {
    Capture c{width, height, {}, {}, {}};
    std::mt19937 random(width);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            const bool sidebar = x < width / 4;
            const bool header = y < 48;
            // Text bands cover rows 13 to 25 of every 40 and the first 150 of every 200 columns.
            // Rows below 48 belong to the header, so the first band starts at y = 53.
            const bool text = (y % 40) > 12 && (y % 40) < 26 && (x % 200) < 150 && !header;
            std::uint8_t base = header ? 235 : sidebar ? 242 : 250;
            // About a third of a band's pixels turn dark, 40 to 159; the rest keep the panel's
            // colour. This noise is what keeps the stream from collapsing into long runs.
            if (text && (random() % 3 == 0)) base = static_cast<std::uint8_t>(40 + random() % 120);
            p[0] = base;
            p[1] = base;
            p[2] = static_cast<std::uint8_t>(base + (sidebar ? 3 : 0));
            p[3] = 255;
        }
    }
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    c.raw.reserve((row + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        c.raw.push_back(1);  // Sub
        const std::uint8_t* r = pixels.data() + y * row;
        // Each byte minus the same channel of the pixel to its left, modulo 256: 40 after 250 is
        // stored as 46. The first pixel has no left neighbour and is stored as it is. The
        // subtraction reads the unfiltered pixels, not the bytes already written to raw, and flat
        // panels become zeros.
        for (std::size_t i = 0; i < row; ++i) c.raw.push_back(static_cast<std::uint8_t>(r[i] - (i >= 4 ? r[i - 4] : 0)));
    }
    // size goes in as the worst-case capacity and comes back as the length written, hence the
    // second resize that cuts off the unused tail.
    uLongf size = compressBound(static_cast<uLong>(c.raw.size()));
    c.zlib.resize(size);
    compress2(c.zlib.data(), &size, c.raw.data(), static_cast<uLong>(c.raw.size()), Z_DEFAULT_COMPRESSION);
    c.zlib.resize(size);
    c.png = {137, 80, 78, 71, 13, 10, 26, 10};
    Bytes header;
    put32(header, width);
    put32(header, height);
    // Eight bits per channel, colour type 6 (RGBA), the standard compression and filter methods,
    // no interlacing. It has to agree with the four bytes per pixel used above.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk(c.png, "IHDR", header);
    chunk(c.png, "IDAT", c.zlib);
    chunk(c.png, "IEND", {});
    return c;
}

// The first call builds both captures, whichever is asked for. The benchmarks therefore call it
// before their timed loops, and the references stay valid until the program exits.
const Capture& capture(int which) {
    static const Capture small = make_capture(1040, 860);
    static const Capture large = make_capture(2560, 1600);
    return which == 0 ? small : large;
}

void reader_inflate(benchmark::State& state) {
    const Capture& c = capture(static_cast<int>(state.range(0)));
    // Skips the two-byte zlib header, since the reader's inflate is given the bare deflate data.
    // The four-byte checksum at the end of the stream stays in the span.
    const std::span<const std::uint8_t> deflate = std::span<const std::uint8_t>(c.zlib).subspan(2);
    for (auto _ : state) {
        auto out = vesk_script::inflate(deflate, c.raw.size());
        vesk_bench::check(out && *out == c.raw, "the reader's inflate gives the rows back");
        benchmark::DoNotOptimize(out->data());
    }
}

void zlib_inflate(benchmark::State& state) {
    const Capture& c = capture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Bytes out(c.raw.size());
        // Holds the capacity on entry and the decoded length on return, so it is set anew in each
        // iteration.
        uLongf size = static_cast<uLongf>(out.size());
        const int result = uncompress(out.data(), &size, c.zlib.data(), static_cast<uLong>(c.zlib.size()));
        vesk_bench::check(result == Z_OK && size == c.raw.size(), "zlib gives the rows back");
        benchmark::DoNotOptimize(out.data());
    }
}

// Opens the large capture once, outside the timing, so the loop measures only the pixel read. The
// bottom case reads row 1599, the top case row 0.
void pixel_at_row(benchmark::State& state, bool bottom) {
    const Capture& c = capture(1);
    auto image = vesk_script::png_open(c.png);
    vesk_bench::check(image.ok(), "the capture opens");
    const std::uint64_t y = bottom ? c.height - 1 : 0;
    for (auto _ : state) {
        auto pixel = vesk_script::png_read_pixel(*image, c.width / 2, y);
        vesk_bench::check(pixel && pixel->has_value(), "the pixel is read");
        benchmark::DoNotOptimize(*pixel);
    }
}
void top_row_pixel(benchmark::State& state) { pixel_at_row(state, false); }
void bottom_row_pixel(benchmark::State& state) { pixel_at_row(state, true); }

// A mock tree whose window renders to the small capture.
void install_capturing_tree() {
    // Both screenshot benchmarks call this before their loop and reset the core state after it, so
    // they start from the same setup.
    vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
    tree.mock->set_window_image_answer(capture(0).png);
}

void screenshot_arm(benchmark::State& state) {
    install_capturing_tree();
    std::uint32_t request = 1;
    for (auto _ : state) {
        // The step is parsed anew each time because execute_step is handed it by move; parsing
        // thus counts towards the arm's time.
        auto step = vesk_script_protocol::Step::from_json_text(R"({"op":"screenshot","name":"bench"})");
        vesk_script_protocol::Response response = vesk_script::execute_step(std::move(step).value(), request++);
        vesk_bench::check(response.ok && response.png_base64.has_value(), "the arm answers the image");
        benchmark::DoNotOptimize(response.png_base64->data());
    }
    vesk_core::reset_core_state();
}

void direct_capture(benchmark::State& state) {
    install_capturing_tree();
    for (auto _ : state) {
        auto image = vesk_core::tree_window_image();
        vesk_bench::check(image.ok(), "the window renders");
        std::string text = vesk_process::base64_encode(std::span<const std::uint8_t>(*image));
        benchmark::DoNotOptimize(text.data());
    }
    vesk_core::reset_core_state();
}

const Bytes& four_megabytes() {
    static const Bytes data = [] {
        Bytes out(4 << 20);
        std::mt19937 random(4);
        for (auto& b : out) b = static_cast<std::uint8_t>(random());
        return out;
    }();
    return data;
}

void vesk_base64(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = vesk_process::base64_encode(std::span<const std::uint8_t>(four_megabytes()));
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (4 << 20));
}

void openssl_base64(benchmark::State& state) {
    const Bytes& data = four_megabytes();
    for (auto _ : state) {
        // Four characters per started group of three bytes, plus one for the NUL that
        // EVP_EncodeBlock writes: 4,194,304 bytes need 5,592,408 + 1. The returned count leaves
        // the NUL out, so the resize drops it.
        std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(),
                                      static_cast<int>(data.size()));
        text.resize(static_cast<std::size_t>(n));
        benchmark::DoNotOptimize(text.data());
    }
    // Counts input bytes, not encoded characters, as the peer above does.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (4 << 20));
}

}  // namespace

// The arguments become the /0 and /1 suffixes that main looks up. Times are reported in each
// benchmark's own unit, so the two sides of a ratio must share one.
BENCHMARK(reader_inflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(zlib_inflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(top_row_pixel)->Unit(benchmark::kMicrosecond);
BENCHMARK(bottom_row_pixel)->Unit(benchmark::kMicrosecond);
BENCHMARK(screenshot_arm)->Unit(benchmark::kMicrosecond);
BENCHMARK(direct_capture)->Unit(benchmark::kMicrosecond);
BENCHMARK(vesk_base64)->Unit(benchmark::kMillisecond);
BENCHMARK(openssl_base64)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Gives 0 when either side has no time, for instance because a filter left it out, instead of
    // dividing by zero.
    const auto ratio = [&](const char* a, const char* b) {
        const double x = reporter.time_of(a);
        const double y = reporter.time_of(b);
        return x > 0 && y > 0 ? x / y : 0.0;
    };
    std::printf("inflate 1040 x 860: %.2f x zlib (meant to stay within 2)\n",
                ratio("reader_inflate/0", "zlib_inflate/0"));
    std::printf("inflate 2560 x 1600: %.2f x zlib (meant to stay within 2)\n",
                ratio("reader_inflate/1", "zlib_inflate/1"));
    std::printf("top-row pixel: %.1f %% of the bottom-row pixel (meant to stay within 5 %%)\n",
                100 * ratio("top_row_pixel", "bottom_row_pixel"));
    std::printf("screenshot arm: %.2f x window image plus base64 (meant to stay within 1.15)\n",
                ratio("screenshot_arm", "direct_capture"));
    // A ratio of times, inverted for printing: both sides encode the same data, so taking twice as
    // long means 0.5 × the throughput.
    const double base64 = ratio("vesk_base64", "openssl_base64");
    std::printf("base64_encode: %.2f x EVP_EncodeBlock's throughput (meant to reach 0.5)\n",
                base64 > 0 ? 1 / base64 : 0.0);
    benchmark::Shutdown();
    return 0;
}
