// The PNG reader against libpng and its inflater against zlib: every pixel
// of fixtures in each colour type, depth and filter the reader takes, the
// refusals, streams cut at every byte, forged headers and random damage.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "png_fixtures.h"
#include "vesk/script/png/png_reader.h"

namespace vesk_script {
namespace {

using png_fixtures::Bytes;
using png_fixtures::Spec;

std::string read_error(const Bytes& file, std::uint64_t x, std::uint64_t y) {
    auto image = png_open(file);
    if (!image) return image.error();
    auto pixel = png_read_pixel(*image, x, y);
    return pixel ? std::string("<ok>") : pixel.error();
}

// Raw DEFLATE from zlib (no header) at a level and strategy.
Bytes raw_deflate(const Bytes& input, int level, int strategy) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(::deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Text-like runs with repeats near and far, and a stretch of noise, so a
// stream holds literals, short and long matches and overlapping copies.
Bytes mixed_input(std::size_t size) {
    Bytes out;
    std::mt19937 random(7);
    const std::string words[] = {"vesk ", "travel ", "window ", "capture ", "aaaaaaaaaaaa", "pixel\n"};
    while (out.size() < size) {
        if (out.size() % 1000 < 200) {
            out.push_back(static_cast<std::uint8_t>(random()));
        } else {
            const std::string& w = words[random() % std::size(words)];
            out.insert(out.end(), w.begin(), w.end());
        }
    }
    out.resize(size);
    return out;
}

TEST(PngReader, EveryPixelMatchesLibpngForEachFormatAndFilter) {
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                           PNG_ALL_FILTERS};
    for (int color : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        for (int depth : {8, 16}) {
            for (int filter : filters) {
                SCOPED_TRACE(testing::Message() << "color " << color << " depth " << depth << " filter " << filter);
                Spec spec;
                spec.color_type = color;
                spec.bit_depth = depth;
                spec.filters = filter;
                const Bytes file = png_fixtures::write_png(spec);
                std::uint32_t width = 0;
                std::uint32_t height = 0;
                const Bytes expected = png_fixtures::libpng_rgba(file, width, height);
                auto image = png_open(file);
                ASSERT_TRUE(image) << image.error();
                EXPECT_EQ(image->width, spec.width);
                EXPECT_EQ(image->height, spec.height);
                for (std::uint32_t y = 0; y < height; ++y) {
                    for (std::uint32_t x = 0; x < width; ++x) {
                        auto pixel = png_read_pixel(*image, x, y);
                        ASSERT_TRUE(pixel) << pixel.error();
                        ASSERT_TRUE(pixel->has_value());
                        const std::uint8_t* e = expected.data() + (static_cast<std::size_t>(y) * width + x) * 4;
                        ASSERT_EQ(**pixel, (PngPixel{e[0], e[1], e[2], e[3]})) << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(PngReader, FirstPixelOfAnUnfilteredRgbaImageAndHighBytesOf16Bits) {
    Bytes raw = {0, 10, 20, 30, 40, 50, 60, 70, 80};  // filter 0, two RGBA pixels
    auto rgba = png_open(png_fixtures::make_png(png_fixtures::ihdr(2, 1, 8, 6), png_fixtures::zlib_compress(raw)));
    ASSERT_TRUE(rgba);
    EXPECT_EQ(png_read_pixel(*rgba, 0, 0)->value(), (PngPixel{10, 20, 30, 40}));
    EXPECT_EQ(png_read_pixel(*rgba, 1, 0)->value(), (PngPixel{50, 60, 70, 80}));

    Bytes wide = {0, 0xab, 0x01, 0xcd, 0x02, 0xef, 0x03};  // one 16-bit RGB pixel
    auto rgb16 = png_open(png_fixtures::make_png(png_fixtures::ihdr(1, 1, 16, 2), png_fixtures::zlib_compress(wide)));
    ASSERT_TRUE(rgb16);
    EXPECT_EQ(png_read_pixel(*rgb16, 0, 0)->value(), (PngPixel{0xab, 0xcd, 0xef, 255}));
}

TEST(PngReader, RefusesWhatItDoesNotTake) {
    Spec palette;
    palette.color_type = PNG_COLOR_TYPE_PALETTE;
    EXPECT_EQ(read_error(png_fixtures::write_png(palette), 0, 0), "PNG color type 3");
    for (int depth : {1, 2, 4}) {
        Spec grey;
        grey.color_type = PNG_COLOR_TYPE_GRAY;
        grey.bit_depth = depth;
        EXPECT_EQ(read_error(png_fixtures::write_png(grey), 0, 0), "PNG bit depth " + std::to_string(depth));
    }
    // Interlacing is judged first, whatever else the header holds.
    Spec interlaced;
    interlaced.interlace = PNG_INTERLACE_ADAM7;
    EXPECT_EQ(read_error(png_fixtures::write_png(interlaced), 0, 0), "interlaced PNG");
    Bytes odd = png_fixtures::make_png(png_fixtures::ihdr(1, 1, 3, 5, 1), png_fixtures::zlib_compress({0, 0}));
    EXPECT_EQ(read_error(odd, 0, 0), "interlaced PNG");
    EXPECT_EQ(read_error(png_fixtures::make_png(png_fixtures::ihdr(1, 1, 3, 2), {}), 0, 0), "PNG bit depth 3");
}

TEST(PngReader, ChunkWalkErrors) {
    const Bytes sig = png_fixtures::signature();
    const Bytes good = png_fixtures::write_png(Spec{});
    Bytes short_ihdr = sig;
    png_fixtures::chunk(short_ihdr, "IHDR", Bytes(12, 1));
    Bytes no_header = sig;
    png_fixtures::chunk(no_header, "tEXt", Bytes(10, 'a'));
    png_fixtures::chunk(no_header, "IEND", {});
    Bytes truncated(good.begin(), good.end() - 20);  // into the IDAT data
    Bytes no_idat = sig;
    png_fixtures::chunk(no_idat, "IHDR", png_fixtures::ihdr(2, 2, 8, 6));
    png_fixtures::chunk(no_idat, "IEND", {});
    Bytes one_byte_idat = sig;
    png_fixtures::chunk(one_byte_idat, "IHDR", png_fixtures::ihdr(2, 2, 8, 6));
    png_fixtures::chunk(one_byte_idat, "IDAT", {0x78});
    const std::vector<std::tuple<const char*, Bytes, std::string>> cases = {
        {"empty", {}, "not a PNG"},
        {"seven bytes", Bytes(sig.begin(), sig.begin() + 7), "not a PNG"},
        {"bad signature", Bytes{137, 80, 78, 71, 13, 10, 26, 11, 0, 0, 0, 0, 0, 0, 0, 0}, "not a PNG"},
        {"signature only", sig, "no IHDR"},
        {"fifteen bytes", Bytes(good.begin(), good.begin() + 15), "no IHDR"},
        {"no IHDR chunk", no_header, "no IHDR"},
        {"chunk past the end", truncated, "truncated PNG chunk"},
        {"short IHDR", short_ihdr, "short IHDR"},
        {"no IDAT", no_idat, "empty IDAT"},
        {"one byte of IDAT", one_byte_idat, "empty IDAT"},
    };
    for (const auto& [name, file, error] : cases) EXPECT_EQ(read_error(file, 0, 0), error) << name;
}

TEST(PngReader, JoinsIdatChunksAndIgnoresOtherChunksAndCheckValues) {
    Spec spec;
    spec.width = 40;
    spec.height = 30;
    const Bytes rows = png_fixtures::sample_rows(spec);
    const Bytes reference = png_fixtures::write_png(spec, rows);
    spec.idat_size = 64;  // libpng splits its stream into many chunks
    const Bytes split = png_fixtures::write_png(spec, rows);
    // Rebuild the split file with a text chunk between every two chunks and
    // every check value zeroed.
    Bytes damaged = png_fixtures::signature();
    for (std::size_t offset = 8; offset + 12 <= split.size();) {
        const std::uint32_t length = (split[offset] << 24) | (split[offset + 1] << 16) | (split[offset + 2] << 8) |
                                     split[offset + 3];
        const char type[5] = {static_cast<char>(split[offset + 4]), static_cast<char>(split[offset + 5]),
                              static_cast<char>(split[offset + 6]), static_cast<char>(split[offset + 7]), 0};
        const Bytes data(split.begin() + offset + 8, split.begin() + offset + 8 + length);
        png_fixtures::chunk(damaged, type, data, true);
        if (std::string(type) != "IEND") png_fixtures::chunk(damaged, "tEXt", {'k', 0, 'v'}, true);
        offset += 12 + length;
    }
    auto a = png_open(reference);
    auto b = png_open(damaged);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->data, a->data);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{39, 0}, std::pair{17, 13}, std::pair{39, 29}})
        EXPECT_EQ(png_read_pixel(*b, x, y)->value(), png_read_pixel(*a, x, y)->value());
}

TEST(PngReader, FiltersAreReadOnlyUpToTheWantedRow) {
    // Three RGB rows of one pixel; row 1 carries filter 5.
    const Bytes raw = {0, 1, 2, 3, 5, 4, 5, 6, 0, 7, 8, 9};
    auto image = png_open(png_fixtures::make_png(png_fixtures::ihdr(1, 3, 8, 2), png_fixtures::zlib_compress(raw)));
    ASSERT_TRUE(image);
    EXPECT_EQ(png_read_pixel(*image, 0, 0)->value(), (PngPixel{1, 2, 3, 255}));
    EXPECT_EQ(png_read_pixel(*image, 0, 1).error(), "PNG filter 5");
    EXPECT_EQ(png_read_pixel(*image, 0, 2).error(), "PNG filter 5");
    // Outside is nothing, not an error, even past a broken row.
    for (auto [x, y] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 0}, {0, 3}, {~0ull, ~0ull}}) {
        auto pixel = png_read_pixel(*image, x, y);
        ASSERT_TRUE(pixel);
        EXPECT_FALSE(pixel->has_value());
    }
}

TEST(PngReader, StreamsThatEndEarly) {
    Bytes raw(1 + 3 * 64, 0);
    for (std::size_t i = 1; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 31);
    // Two rows in the stream, three in the header: the final block ends first.
    Bytes two_rows = raw;
    two_rows.insert(two_rows.end(), raw.begin(), raw.end());
    const Bytes header = png_fixtures::ihdr(64, 3, 8, 2);
    EXPECT_EQ(read_error(png_fixtures::make_png(header, png_fixtures::zlib_compress(two_rows)), 0, 1), "<ok>");
    EXPECT_EQ(read_error(png_fixtures::make_png(header, png_fixtures::zlib_compress(two_rows)), 0, 2),
              "short image data");
    // The stream cut inside a code.
    Bytes three_rows = two_rows;
    three_rows.insert(three_rows.end(), raw.begin(), raw.end());
    Bytes stream = png_fixtures::zlib_compress(three_rows, 9);
    stream.resize(stream.size() / 2);
    EXPECT_EQ(read_error(png_fixtures::make_png(header, stream), 0, 2), "deflate data ran out");
}

TEST(PngReader, ForgedSizesAskForNoHugeAllocation) {
    const Bytes stream = png_fixtures::zlib_compress(Bytes(1 + 4, 0));
    const Bytes huge = png_fixtures::ihdr(0xFFFFFFFFu, 0xFFFFFFFFu, 16, 6);
    auto image = png_open(png_fixtures::make_png(huge, stream));
    ASSERT_TRUE(image);
    // (y + 1) × stride beyond 64 bits.
    EXPECT_EQ(png_read_pixel(*image, 0, 0xFFFFFFF0u).error(), "PNG too large");
    // Within 64 bits but far beyond the data: the stream ends, nothing is
    // allocated for the claimed rows.
    EXPECT_EQ(png_read_pixel(*image, 5, 1000).error(), "short image data");
    EXPECT_EQ(png_read_pixel(*image, 0, 0).error(), "short image data");
}

TEST(PngReader, SurvivesRandomDamage) {
    Spec spec;
    spec.width = 24;
    spec.height = 16;
    const Bytes file = png_fixtures::write_png(spec);
    std::mt19937 random(2024);
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = file;
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % damaged.size();
            switch (random() % 3) {
                case 0: damaged[at] = static_cast<std::uint8_t>(random()); break;
                case 1: damaged[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
                default: damaged.resize(at); break;
            }
            if (damaged.empty()) break;
        }
        auto image = png_open(damaged);
        if (!image) continue;
        for (std::uint64_t y : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{15}}) {
            auto pixel = png_read_pixel(*image, random() % 30, y);
            if (!pixel) {
                EXPECT_FALSE(pixel.error().empty());
            }
        }
    }
}

TEST(Inflate, MatchesZlibOnStoredFixedAndDynamicStreams) {
    const Bytes input = mixed_input(5000);
    std::vector<std::pair<int, int>> settings;
    for (int level = 0; level <= 9; ++level) settings.emplace_back(level, Z_DEFAULT_STRATEGY);
    settings.emplace_back(6, Z_FIXED);
    for (const auto& [level, strategy] : settings) {
        SCOPED_TRACE(testing::Message() << "level " << level << " strategy " << strategy);
        const Bytes stream = raw_deflate(input, level, strategy);
        auto whole = inflate(stream, input.size());
        ASSERT_TRUE(whole) << whole.error();
        EXPECT_EQ(*whole, input);
        // Past the end of the data: the final block ends it.
        auto more = inflate(stream, input.size() * 2);
        ASSERT_TRUE(more);
        EXPECT_EQ(*more, input);
        // Every cut is an error or a true prefix, never a crash.
        for (std::size_t cut = 0; cut < stream.size(); ++cut) {
            auto part = inflate(std::span<const std::uint8_t>(stream).first(cut), input.size());
            if (part) {
                ASSERT_LE(part->size(), input.size() + 258);
                ASSERT_GE(part->size(), input.size()) << cut;
                ASSERT_TRUE(std::equal(input.begin(), input.end(), part->begin())) << cut;
            } else {
                ASSERT_FALSE(part.error().empty());
            }
        }
    }
}

TEST(Inflate, StopsAtTheWantedLength) {
    const Bytes input = mixed_input(100000);
    const Bytes stream = raw_deflate(input, 6, Z_DEFAULT_STRATEGY);
    // A cut stream still gives the wanted length when that much is in it.
    auto head = inflate(std::span<const std::uint8_t>(stream).first(stream.size() / 2), 1000);
    ASSERT_TRUE(head) << head.error();
    ASSERT_GE(head->size(), 1000u);
    ASSERT_LT(head->size(), 1000u + 258);
    EXPECT_TRUE(std::equal(head->begin(), head->end(), input.begin()));
}

// Bits in DEFLATE order: values from their low bit, Huffman codes from
// their high bit.
struct BitWriter {
    Bytes out;
    int used = 8;
    void bit(unsigned b) {
        if (used == 8) {
            out.push_back(0);
            used = 0;
        }
        out.back() = static_cast<std::uint8_t>(out.back() | ((b & 1u) << used++));
    }
    void value(unsigned v, int n) {
        for (int i = 0; i < n; ++i) bit(v >> i);
    }
    void code(unsigned c, int n) {
        for (int i = n - 1; i >= 0; --i) bit(c >> i);
    }
};

// A zlib bomb: one fixed block of a zero literal and then maximal matches
// at distance 1 (13 bits for 258 zeros), `size` bytes in all.
Bytes zero_bomb(std::size_t size) {
    BitWriter w;
    w.value(1, 1);
    w.value(1, 2);
    w.code(0x30, 8);  // literal 0
    while (w.out.size() + 2 < size) {
        w.code(0xC5, 8);  // length symbol 285: 258
        w.code(0, 5);     // distance symbol 0: 1
    }
    w.code(0, 7);  // end of block
    return w.out;
}

TEST(PngReader, ABombOfCompressedZerosIsRefusedPastTheCap) {
    // 2 MiB that would inflate to about 330 MiB, in an image claiming
    // 65535 x 65535 RGBA (17 GB of rows).
    const Bytes stream = zero_bomb(2u << 20);
    Bytes zlib = {0x78, 0x01};
    zlib.insert(zlib.end(), stream.begin(), stream.end());
    auto image = png_open(png_fixtures::make_png(png_fixtures::ihdr(65535, 65535, 8, 6), zlib));
    ASSERT_TRUE(image) << image.error();
    constexpr std::uint64_t stride = 1 + 65535 * 4;
    constexpr std::uint64_t last_row_within = kMaxInflatedBytes / stride - 1;
    static_assert((last_row_within + 1) * stride <= kMaxInflatedBytes);
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> cases = {
        {0, 0, "<ok>"},
        {65534, last_row_within, "<ok>"},
        {0, last_row_within + 1, "inflated data over 64 MiB"},
        {65534, 65534, "inflated data over 64 MiB"},
    };
    for (const auto& [x, y, expected] : cases) {
        auto pixel = png_read_pixel(*image, x, y);
        EXPECT_EQ(pixel ? std::string("<ok>") : pixel.error(), expected) << x << "," << y;
        if (pixel) {
            EXPECT_EQ(pixel->value(), (PngPixel{0, 0, 0, 0}));
        }
    }
    // The inflater itself: up to the cap the stream is read, past it refused.
    auto at_cap = inflate(stream, kMaxInflatedBytes);
    ASSERT_TRUE(at_cap) << at_cap.error();
    EXPECT_GE(at_cap->size(), kMaxInflatedBytes);
    EXPECT_LT(at_cap->size(), kMaxInflatedBytes + 258);
    EXPECT_EQ(inflate(stream, std::uint64_t{1} << 40).error(), "inflated data over 64 MiB");
    // A stream that ends below the cap is still only short.
    EXPECT_EQ(read_error(png_fixtures::make_png(png_fixtures::ihdr(65535, 65535, 8, 6),
                                                png_fixtures::zlib_compress(Bytes(1 << 20, 0))),
                         0, 65534),
              "short image data");
}

TEST(PngReader, TheLastRowOfA4096SquareRgbaCaptureIsRead) {
    // A window of 1024 x 1024 captured at scale 4: 4096 rows of 4096 RGBA
    // pixels, each row with its filter byte, 4 KiB more than 64 MiB of rows.
    constexpr std::uint32_t side = 4096;
    constexpr std::size_t stride = 1 + side * 4;
    Bytes raw(stride * side, 0);
    const std::size_t last = (side - 1) * stride + 1 + (side - 1) * 4;
    for (std::uint8_t c = 0; c < 4; ++c) raw[last + c] = static_cast<std::uint8_t>(10 + c);
    raw[(side - 1) * stride + 1] = 99;  // the last row's first red
    auto image = png_open(png_fixtures::make_png(png_fixtures::ihdr(side, side, 8, 6), png_fixtures::zlib_compress(raw)));
    ASSERT_TRUE(image) << image.error();
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, PngPixel>> cases = {
        {0, 0, {0, 0, 0, 0}},
        {side - 1, side - 2, {0, 0, 0, 0}},
        {0, side - 1, {99, 0, 0, 0}},
        {side - 1, side - 1, {10, 11, 12, 13}},
    };
    for (const auto& [x, y, expected] : cases) {
        auto pixel = png_read_pixel(*image, x, y);
        ASSERT_TRUE(pixel) << x << "," << y << ": " << pixel.error();
        EXPECT_EQ(pixel->value(), expected) << x << "," << y;
    }
}

// A dynamic block header with 257 literal/length and 1 distance lengths and
// code-length code lengths for 16, 17, 18, 0 (in that order).
BitWriter dynamic_header(std::initializer_list<unsigned> first_four) {
    BitWriter w;
    w.value(1, 1);
    w.value(2, 2);
    w.value(0, 5);
    w.value(0, 5);
    w.value(0, 4);  // four code-length code lengths
    for (unsigned length : first_four) w.value(length, 3);
    return w;
}

TEST(Inflate, ErrorTexts) {
    BitWriter bad_type;
    bad_type.value(7, 3);
    BitWriter bad_length;  // fixed block, symbol 286
    bad_length.value(1, 1);
    bad_length.value(1, 2);
    bad_length.code(0xC6, 8);
    // A dynamic block whose distance code has symbols 30 and 31 (the fixed
    // code has only 30 symbols): literal/length 256 and 257 and distance 30
    // and 31 get one bit each, through code-length codes 18 (0), 0 (10) and
    // 1 (11).
    BitWriter bad_distance;
    bad_distance.value(1, 1);
    bad_distance.value(2, 2);
    bad_distance.value(1, 5);    // 258 literal/length lengths
    bad_distance.value(31, 5);   // 32 distance lengths
    bad_distance.value(14, 4);   // 18 code-length code lengths
    for (unsigned length : {0u, 0u, 1u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 2u})
        bad_distance.value(length, 3);
    for (unsigned zeros : {138u, 118u}) {
        bad_distance.code(0, 1);
        bad_distance.value(zeros - 11, 7);
    }
    bad_distance.code(3, 2);
    bad_distance.code(3, 2);
    bad_distance.code(0, 1);
    bad_distance.value(30 - 11, 7);
    bad_distance.code(3, 2);
    bad_distance.code(3, 2);
    bad_distance.code(1, 1);  // length 3
    bad_distance.code(0, 1);  // distance symbol 30
    BitWriter before_start;  // 'a', then length 3 at distance 2
    before_start.value(1, 1);
    before_start.value(1, 2);
    before_start.code(0x30 + 'a', 8);
    before_start.code(1, 7);
    before_start.code(1, 5);
    BitWriter cut_code;  // half a literal
    cut_code.value(1, 1);
    cut_code.value(1, 2);
    cut_code.code(0x3, 4);
    // 16, 17, 18, 0 with lengths 1, 0, 0, 1: 0 is code 0, 16 is code 1.
    BitWriter no_previous = dynamic_header({1, 0, 0, 1});
    no_previous.code(1, 1);
    no_previous.value(0, 8);
    // 18 and 0 with code 1 and 0: two runs of 138 zeros pass 258 lengths.
    BitWriter too_many = dynamic_header({0, 0, 1, 1});
    too_many.code(1, 1);
    too_many.value(127, 7);
    too_many.code(1, 1);
    too_many.value(127, 7);
    // The fixed distance code has no symbol 30: its bits start no code.
    BitWriter fixed_distance;
    fixed_distance.value(1, 1);
    fixed_distance.value(1, 2);
    fixed_distance.code(0x30 + 'a', 8);
    fixed_distance.code(1, 7);
    fixed_distance.code(30, 5);
    fixed_distance.value(0xFFFF, 16);
    // Only 0 has a code: a 1 bit starts none, 15 bits later it is refused.
    BitWriter no_code = dynamic_header({0, 0, 0, 1});
    no_code.value(0xFFFF, 16);
    BitWriter no_code_short = dynamic_header({0, 0, 0, 1});
    no_code_short.value(0x3F, 6);

    const std::vector<std::tuple<const char*, Bytes, std::string>> cases = {
        {"empty", {}, "deflate data ran out"},
        {"block type 3", bad_type.out, "bad deflate block type"},
        {"length symbol 286", bad_length.out, "bad length code"},
        {"distance symbol 30", bad_distance.out, "bad distance code"},
        {"fixed distance bits 11110", fixed_distance.out, "bad Huffman code"},
        {"distance before the start", before_start.out, "distance before the start"},
        {"cut inside a code", cut_code.out, "deflate data ran out"},
        {"stored without lengths", Bytes{0x01, 0x05, 0x00}, "short stored block"},
        {"stored without its bytes", Bytes{0x01, 0x05, 0x00, 0xfa, 0xff, 'a'}, "short stored block"},
        {"repeat first", no_previous.out, "repeat with no previous length"},
        {"too many lengths", too_many.out, "too many code lengths"},
        {"no code in 15 bits", no_code.out, "bad Huffman code"},
        {"no code before the end", no_code_short.out, "deflate data ran out"},
    };
    for (const auto& [name, stream, error] : cases) {
        auto result = inflate(stream, 100);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), error) << name;
    }
    // A stored block copies its bytes (the complement is not compared).
    auto stored = inflate(Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, 3);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (Bytes{'a', 'b', 'c'}));
}

}  // namespace
}  // namespace vesk_script
