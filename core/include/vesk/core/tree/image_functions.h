#pragma once
// Images, canvas export and capture through the tree: format detection, the
// export capability record and the tree access functions.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/process/result.h"

namespace vesk_core {

// 0 PNG, 1 JPEG, 2 WebP, 3 GIF, 4 BMP, 5 TIFF, 6 HEIF, 255 not recognised.
inline constexpr std::uint8_t kImageFormatUnknown = 255;
std::uint8_t detect_image_format(std::span<const std::uint8_t> bytes);

struct ExportCapabilities {
    bool raster = false;
    bool pdf = false;
    bool png = false;
    friend bool operator==(const ExportCapabilities&, const ExportCapabilities&) = default;
};
// None when no tree is installed or the tree is taken.
std::optional<ExportCapabilities> export_capabilities();

using ImageBytes = std::vector<std::uint8_t>;
void tree_decode_image(std::uint64_t request_id, std::uint64_t image_key, std::vector<std::uint8_t> bytes);
void tree_export_raster(std::uint64_t request_id, std::uint64_t image_key,
                        std::shared_ptr<const DrawCommandStream> commands, double width, double height,
                        double scale);
std::optional<TextMetrics> tree_measure_text(std::string_view text, const FontDescription& font, double size);
vesk_process::Result<ImageBytes, std::string> tree_window_image();
vesk_process::Result<ImageBytes, std::string> tree_window_or_dialog_image(NodeId root);
vesk_process::Result<CheckpointState, std::string> tree_capture_after_paint(std::optional<NodeId> root,
                                                                            std::uint32_t request);
std::optional<std::pair<double, double>> tree_main_window_decoration();
bool tree_animations_settled();

}  // namespace vesk_core
