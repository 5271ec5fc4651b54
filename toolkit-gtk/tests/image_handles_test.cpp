// Image handles over encoded files made here with gdk-pixbuf's own savers.
#include <cstring>
#include <random>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "vesk/core/tree/node_event.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/image_format.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace vesk_core;
using Bytes = std::vector<std::uint8_t>;

// A width × height image with a gradient, so scaling and compression have
// something to work on; alpha when asked.
Bytes encoded_image(int width, int height, const char* saver, bool alpha = false) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guchar* p = pixels + y * stride + x * channels;
            p[0] = static_cast<guchar>(x * 255 / std::max(width - 1, 1));
            p[1] = static_cast<guchar>(y * 255 / std::max(height - 1, 1));
            p[2] = 128;
            if (alpha) p[3] = 200;
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, saver, &error, nullptr)) << saver;
    g_clear_error(&error);
    g_object_unref(pixbuf);
    Bytes out(buffer, buffer + size);
    g_free(buffer);
    return out;
}

// A JPEG of a few hundred bytes whose frame header says width × height:
// libjpeg decodes it, filling in the rows the data lacks.
Bytes jpeg_declaring(std::uint16_t width, std::uint16_t height) {
    Bytes bytes = encoded_image(8, 8, "jpeg");
    for (std::size_t at = 2; at + 9 <= bytes.size();) {
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xC0) {
            bytes[at + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[at + 6] = static_cast<std::uint8_t>(height);
            bytes[at + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[at + 8] = static_cast<std::uint8_t>(width);
            return bytes;
        }
        at += 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
    }
    ADD_FAILURE() << "the saver wrote no baseline frame header";
    return bytes;
}

// A GIF of 30 bytes: one frame of width × height with two colours and one
// coded pixel.
Bytes gif_declaring(std::uint16_t width, std::uint16_t height) {
    const auto low = [](std::uint16_t v) { return static_cast<std::uint8_t>(v); };
    const auto high = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
    return Bytes{'G', 'I', 'F', '8', '9', 'a', low(width), high(width), low(height), high(height), 0x80, 0, 0,
                 0, 0, 0, 0xFF, 0xFF, 0xFF,
                 ',', 0, 0, 0, 0, low(width), high(width), low(height), high(height), 0,
                 2, 2, 0x44, 0x01, 0, ';'};
}

// Width and height of encoded bytes, read back by gdk-pixbuf.
std::pair<int, int> size_of(const Bytes& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    std::pair<int, int> size{-1, -1};
    if (pixbuf) size = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
    g_object_unref(loader);
    return size;
}

class ImageHandles : public ::testing::Test {
protected:
    void SetUp() override {
        toolkit_ = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        toolkit_->set_event_sink([this](std::uint64_t node, NodeEvent event) {
            EXPECT_EQ(node, std::numeric_limits<std::uint64_t>::max());
            events_.push_back(std::move(event));
        });
    }

    ImageOutcome decode(std::uint64_t image, const Bytes& bytes) {
        events_.clear();
        toolkit_->decode_image(7, image, bytes);
        EXPECT_EQ(events_.size(), 1u);
        const auto* decoded = events_.back().get_if<event::ImageDecoded>();
        EXPECT_TRUE(decoded);
        EXPECT_EQ(decoded->request, 7u);
        return decoded->outcome;
    }

    event::ImageEncoded encode(std::uint64_t image, EncodeOptions options) {
        events_.clear();
        toolkit_->encode_image(9, image, options);
        EXPECT_EQ(events_.size(), 1u);
        const auto* encoded = events_.back().get_if<event::ImageEncoded>();
        EXPECT_TRUE(encoded);
        EXPECT_EQ(encoded->request, 9u);
        return *encoded;
    }

    std::unique_ptr<GtkToolkit> toolkit_;
    std::vector<NodeEvent> events_;
};

TEST(ImageFormat, SniffsLeadingBytes) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}, 0},
        {"PNG signature cut short", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, 255},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, 1},
        {"JPEG, three bytes", {0xFF, 0xD8, 0xFF}, 1},
        {"GIF87a", {'G', 'I', 'F', '8', '7', 'a'}, 3},
        {"GIF89a and more", {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3}, 3},
        {"GIF88a", {'G', 'I', 'F', '8', '8', 'a'}, 255},
        {"BM alone", {'B', 'M'}, 4},
        {"BMP", {'B', 'M', 0x36, 0, 0, 0}, 4},
        {"TIFF little-endian", {0x49, 0x49, 0x2A, 0x00, 8}, 5},
        {"TIFF big-endian", {0x4D, 0x4D, 0x00, 0x2A}, 5},
        {"WebP", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, 2},
        {"RIFF without WEBP", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 255},
        {"HEIF heic", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}, 6},
        {"HEIF mif1", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'm', 'i', 'f', '1'}, 6},
        {"ftyp of another brand", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}, 255},
        {"eleven bytes", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i'}, 255},
        {"three unknown bytes", {1, 2, 3}, 255},
        {"one byte", {'B'}, 255},
        {"nothing", {}, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(sniff_image_format(c.bytes), c.expected) << c.name;
}

TEST(ImageFormat, EncoderArithmetic) {
    EXPECT_EQ(jpeg_quality_text(0.855), "86");
    EXPECT_EQ(jpeg_quality_text(2.0), "100");
    EXPECT_EQ(jpeg_quality_text(-0.3), "0");
    EXPECT_EQ(jpeg_quality_text(0.005), "1");
    EXPECT_EQ(jpeg_quality_text(std::nan("")), "0");

    using Size = std::optional<std::pair<int, int>>;
    EXPECT_EQ(scaled_encode_size(400, 200, 100, 100), (Size{{100, 50}}));
    EXPECT_EQ(scaled_encode_size(400, 200, 1000, 1000), Size{});
    EXPECT_EQ(scaled_encode_size(400, 200, 400, 400), Size{});
    EXPECT_EQ(scaled_encode_size(3, 3, 1, 1), (Size{{1, 1}}));
    EXPECT_EQ(scaled_encode_size(1000, 3, 100, 100), (Size{{100, 1}}));
    EXPECT_EQ(scaled_encode_size(0, 200, 100, 100), Size{});
    EXPECT_EQ(scaled_encode_size(400, 200, std::nan(""), 100), (Size{{200, 100}}));
    EXPECT_EQ(scaled_encode_size(400, 200, std::nan(""), std::nan("")), Size{});
}

TEST_F(ImageHandles, DecodesEveryEncodableFormat) {
    struct Case {
        const char* saver;
        std::uint8_t format;
        bool alpha;
    };
    const Case cases[] = {{"png", 0, true}, {"png", 0, false}, {"jpeg", 1, false}, {"bmp", 4, false}, {"tiff", 5, true}};
    std::uint64_t id = 1;
    for (const Case& c : cases) {
        const Bytes bytes = encoded_image(40, 30, c.saver, c.alpha);
        ImageOutcome outcome = decode(id, bytes);
        ASSERT_TRUE(std::holds_alternative<ImageInfo>(outcome)) << c.saver;
        const ImageInfo info = std::get<ImageInfo>(outcome);
        EXPECT_EQ(info.width, 40u) << c.saver;
        EXPECT_EQ(info.height, 30u) << c.saver;
        EXPECT_EQ(info.scale, 1.0);
        EXPECT_EQ(info.format, c.format) << c.saver;
        EXPECT_EQ(toolkit_->image_info(id), info);
        ++id;
    }
}

TEST_F(ImageHandles, RoundTripsThroughEachEncoder) {
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(decode(1, encoded_image(64, 48, "png"))));
    EXPECT_EQ(toolkit_->image_format_codes(), (std::vector<std::uint8_t>{0, 1, 5, 4}));
    for (std::uint8_t format : toolkit_->image_format_codes()) {
        event::ImageEncoded encoded = encode(1, EncodeOptions{std::nullopt, std::nullopt, format});
        ASSERT_TRUE(encoded.outcome) << int(format);
        EXPECT_EQ(sniff_image_format(*encoded.outcome), format);
        ImageOutcome again = decode(2, *encoded.outcome);
        ASSERT_TRUE(std::holds_alternative<ImageInfo>(again)) << int(format);
        EXPECT_EQ(std::get<ImageInfo>(again).width, 64u);
        EXPECT_EQ(std::get<ImageInfo>(again).height, 48u);
        EXPECT_EQ(std::get<ImageInfo>(again).format, format);
    }
}

TEST_F(ImageHandles, ScalesDownNeverUp) {
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(decode(1, encoded_image(400, 200, "png"))));
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(decode(2, encoded_image(3, 3, "png"))));
    struct Case {
        std::uint64_t image;
        std::uint32_t max_size;
        std::uint8_t format;
        std::pair<int, int> expected;
    };
    const Case cases[] = {
        {1, 100, 1, {100, 50}}, {1, 1000, 1, {400, 200}}, {1, 100, 0, {100, 50}},
        {1, 100, 4, {100, 50}}, {1, 100, 5, {100, 50}},   {2, 1, 0, {1, 1}},
    };
    for (const Case& c : cases) {
        event::ImageEncoded encoded = encode(c.image, EncodeOptions{std::nullopt, c.max_size, c.format});
        ASSERT_TRUE(encoded.outcome) << c.max_size;
        EXPECT_EQ(sniff_image_format(*encoded.outcome), c.format);
        EXPECT_EQ(size_of(*encoded.outcome), c.expected) << c.max_size << " " << int(c.format);
    }
}

TEST_F(ImageHandles, JpegQualityReachesTheSaver) {
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(decode(1, encoded_image(200, 200, "png"))));
    auto low = encode(1, EncodeOptions{0.05, std::nullopt, 1});
    auto high = encode(1, EncodeOptions{1.0, std::nullopt, 1});
    auto beyond = encode(1, EncodeOptions{7.0, std::nullopt, 1});
    ASSERT_TRUE(low.outcome && high.outcome && beyond.outcome);
    EXPECT_LT(low.outcome->size(), high.outcome->size());
    EXPECT_EQ(*high.outcome, *beyond.outcome);
    // Quality means nothing to the other savers.
    auto png_a = encode(1, EncodeOptions{0.05, 500, 0});
    auto png_b = encode(1, EncodeOptions{1.0, 500, 0});
    ASSERT_TRUE(png_a.outcome && png_b.outcome);
    EXPECT_EQ(*png_a.outcome, *png_b.outcome);
}

TEST_F(ImageHandles, FailuresAreAnsweredWithTheirCodes) {
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(decode(1, encoded_image(20, 20, "png"))));
    for (std::uint8_t format : {std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{6}, std::uint8_t{255}})
        for (std::optional<std::uint32_t> max_size : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{10}}) {
            auto encoded = encode(1, EncodeOptions{std::nullopt, max_size, format});
            EXPECT_FALSE(encoded.outcome) << int(format);
            EXPECT_EQ(encoded.error, ImageError::CannotEncode) << int(format);
        }
    auto unknown = encode(42, EncodeOptions{});
    EXPECT_FALSE(unknown.outcome);
    EXPECT_EQ(unknown.error, ImageError::Released);

    toolkit_->release_image(1);
    EXPECT_FALSE(toolkit_->image_info(1));
    auto released = encode(1, EncodeOptions{});
    EXPECT_EQ(released.error, ImageError::Released);
    toolkit_->release_image(1);  // again: nothing
}

TEST_F(ImageHandles, BadBytesGiveErrorZeroAndKeepTheTable) {
    const Bytes good = encoded_image(16, 16, "png");
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(decode(5, good)));
    std::mt19937 random(29);
    Bytes noise(4096);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    const Bytes jpeg = encoded_image(16, 16, "jpeg");
    const Bytes inputs[] = {
        Bytes{},
        Bytes(good.begin(), good.begin() + 40),
        Bytes(jpeg.begin(), jpeg.begin() + 20),
        noise,
        Bytes{'B', 'M'},
    };
    std::uint64_t id = 100;
    for (const Bytes& bytes : inputs) {
        ImageOutcome outcome = decode(id, bytes);
        ASSERT_TRUE(std::holds_alternative<ImageError>(outcome)) << bytes.size();
        EXPECT_EQ(std::get<ImageError>(outcome), ImageError::NotDecodable);
        EXPECT_FALSE(toolkit_->image_info(id));
        ++id;
    }
    EXPECT_TRUE(toolkit_->image_info(5));
}

// Decoded images are kept as pixels, so bytes that declare more pixels
// than the largest raster the core renders itself would take memory out of
// all proportion to their size: they are refused before any pixel is made.
TEST_F(ImageHandles, BytesDeclaringMorePixelsThanARasterAreRefused) {
    // Just over 8192 × 8192 pixels, from a few dozen or hundred bytes.
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case refused[] = {
        {"JPEG 8193 x 8193", jpeg_declaring(8193, 8193)},
        {"JPEG 65500 x 1025", jpeg_declaring(65500, 1025)},
        {"GIF 8193 x 8193", gif_declaring(8193, 8193)},
    };
    std::uint64_t id = 200;
    for (const Case& c : refused) {
        ImageOutcome outcome = decode(id, c.bytes);
        ASSERT_TRUE(std::holds_alternative<ImageError>(outcome)) << c.name;
        EXPECT_EQ(std::get<ImageError>(outcome), ImageError::NotDecodable) << c.name;
        EXPECT_FALSE(toolkit_->image_info(id)) << c.name;
        ++id;
    }
    // The same forms at a size within the bound decode as before.
    const Case decoded[] = {{"JPEG", jpeg_declaring(1024, 768)}, {"GIF", gif_declaring(1024, 768)}};
    for (const Case& c : decoded) {
        ImageOutcome outcome = decode(id, c.bytes);
        ASSERT_TRUE(std::holds_alternative<ImageInfo>(outcome)) << c.name;
        EXPECT_EQ(std::get<ImageInfo>(outcome).width, 1024u) << c.name;
        EXPECT_EQ(std::get<ImageInfo>(outcome).height, 768u) << c.name;
        ++id;
    }
}

TEST_F(ImageHandles, DecodingAgainReplacesTheEntry) {
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(decode(3, encoded_image(10, 10, "png"))));
    ASSERT_TRUE(std::holds_alternative<ImageInfo>(decode(3, encoded_image(30, 20, "jpeg"))));
    ASSERT_TRUE(toolkit_->image_info(3));
    EXPECT_EQ(toolkit_->image_info(3)->width, 30u);
    EXPECT_EQ(toolkit_->image_info(3)->format, 1u);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
