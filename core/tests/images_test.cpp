// Images, canvas export and capture through the tree.

#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/toolkit/app_config.h"
#include "vesk/core/tree/image_functions.h"

namespace vesk_core::testing {
namespace {

// Literal bytes, embedded zeros included.
template <std::size_t N>
std::vector<std::uint8_t> bytes(const char (&text)[N]) {
    // The array length N counts the literal's closing zero, so N - 1 drops it. Taking the length
    // from the type keeps zeros inside the text, such as the three that open the heic sample,
    // where a string length would stop at once.
    return {text, text + N - 1};
}

TEST(ImageFormat, DetectionByLeadingBytes) {
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
    const std::vector<std::uint8_t> webp = bytes("RIFF\x01\x02\x03\x04WEBP");
    // Eleven bytes end at "WEB", one short of the full mark at offsets 8 to 11, so the RIFF start
    // alone must not be enough.
    const std::vector<std::uint8_t> webp_short(webp.begin(), webp.begin() + 11);
    const struct {
        const char* name;
        std::vector<std::uint8_t> data;
        // 255 is the answer for data that matches no format, empty data included.
        std::uint8_t code;
    } cases[] = {
        {"png", png, 0},
        {"png cut short", std::vector<std::uint8_t>(png.begin(), png.begin() + 7), 255},
        {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, 1},
        {"webp", webp, 2},
        {"webp cut to 11", webp_short, 255},
        {"gif89a", bytes("GIF89a..."), 3},
        {"gif87a", bytes("GIF87a"), 3},
        {"bmp of two bytes", {0x42, 0x4D}, 4},
        {"two other bytes", {0x42, 0x4E}, 255},
        {"one byte", {0x42}, 255},
        {"empty", {}, 255},
        {"tiff le", {0x49, 0x49, 0x2A, 0x00}, 5},
        {"tiff be", {0x4D, 0x4D, 0x00, 0x2A}, 5},
        {"heic", bytes("\0\0\0\x18" "ftypheic"), 6},
        {"ftyp other brand", bytes("\0\0\0\x18" "ftypisom"), 255},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_image_format(c.data), c.code) << c.name;
}

class ImageTest : public TreeTest {};

TEST_F(ImageTest, ExportCapabilitiesFollowTheBackend) {
    EXPECT_EQ(export_capabilities(), (ExportCapabilities{true, true, true}));
    mock().set_support_answer(Cap::CanvasBitmap, CapSupport::Unsupported);
    // Forgets the calls of the first query, so the zero count below speaks for the second alone:
    // without canvas bitmaps the format codes are not even asked for.
    mock().clear_calls();
    EXPECT_EQ(export_capabilities(), (ExportCapabilities{false, true, false}));
    EXPECT_EQ(mock().count("image_format_codes"), 0u);
    // Inside with_tree's callback a nested query answers nullopt, even though the tree exists.
    with_tree([](ElementTree&) { EXPECT_EQ(export_capabilities(), std::nullopt); });
}

TEST_F(ImageTest, CapturesOfWindowsAndDialogs) {
    const NodeId main = root();
    EXPECT_EQ(tree_window_or_dialog_image(main).ok(), tree_window_image().ok());
    AppConfig config;
    const NodeId second = tree().open_window(config, 0).node;
    // An open second window is still refused here, with a different error from the one its id
    // gives once removed.
    EXPECT_EQ(tree_window_or_dialog_image(second).error(), "dialog not presented");
    tree().remove_window(second);
    EXPECT_EQ(tree_window_or_dialog_image(second).error(), "window is gone");
    EXPECT_EQ(tree_capture_after_paint(second, 1).error(), "window is gone");
    // Leaves only the two captures below in the record, so calls[0] is the one without a node and
    // calls[1] the one naming the main root.
    mock().clear_calls();
    ASSERT_TRUE(tree_capture_after_paint(std::nullopt, 1).ok());
    ASSERT_TRUE(tree_capture_after_paint(main, 1).ok());
    const auto calls = mock().calls_named("capture_after_paint");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].widget, calls[1].widget);  // both the main window (no view passed)
    EXPECT_EQ(tree_main_window_decoration(), std::nullopt);
}

TEST_F(ImageTest, ImageWorkIsForwarded) {
    // Two bytes suffice, since only the forwarding is counted and not a decoded result.
    tree_decode_image(1, 2, {0x42, 0x4D});
    EXPECT_EQ(mock().count("decode_image"), 1u);
    EXPECT_EQ(tree().image_format_codes(), mock().image_format_codes());
    EXPECT_TRUE(tree_measure_text("abc", FontDescription{}, 12).has_value());
    with_tree([](ElementTree&) { EXPECT_EQ(tree_measure_text("abc", FontDescription{}, 12), std::nullopt); });
}

}  // namespace
}  // namespace vesk_core::testing
