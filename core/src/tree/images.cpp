// Images, canvas export and capture through the tree.

#include <algorithm>
#include <cstring>

#include "vesk/core/core_state.h"
#include "vesk/core/tree/image_functions.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/process/fatal.h"

namespace vesk_core {
namespace {

bool starts_with(std::span<const std::uint8_t> b, std::size_t at, std::string_view text) {
    // The length check comes first because memcmp would otherwise read past the span; input that
    // is too short simply does not match.
    if (b.size() < at + text.size()) return false;
    return std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

}  // namespace

// Compares leading signature bytes and returns a code: 0 PNG, 1 JPEG, 2 WebP, 3 GIF, 4 BMP, 5
// TIFF, 6 HEIF. Nothing after the signature is examined, so a truncated file can still get a code.
std::uint8_t detect_image_format(std::span<const std::uint8_t> b) {
    if (b.size() < 2) return kImageFormatUnknown;
    static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() >= 8 && std::equal(std::begin(png), std::end(png), b.begin())) return 0;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return 1;
    // A RIFF container keeps its chunk size in bytes 4 to 7, so the form type is compared at
    // offset 8. A WAV file also starts with "RIFF" but fails that second comparison.
    if (b.size() >= 12 && starts_with(b, 0, "RIFF") && starts_with(b, 8, "WEBP")) return 2;
    if (starts_with(b, 0, "GIF87a") || starts_with(b, 0, "GIF89a")) return 3;
    // Reads b[0] and b[1] without a check of its own; the size test at the top of the function
    // covers it.
    if (b[0] == 0x42 && b[1] == 0x4D) return 4;
    // TIFF stores the number 42 in the file's own byte order: 2A 00 after "II" and 00 2A after
    // "MM".
    if (b.size() >= 4 && ((b[0] == 0x49 && b[1] == 0x49 && b[2] == 0x2A && b[3] == 0x00) ||
                          (b[0] == 0x4D && b[1] == 0x4D && b[2] == 0x00 && b[3] == 0x2A))) {
        return 5;
    }
    // An ISO media file begins with a four-byte box size, then "ftyp", then the major brand at
    // offset 8. Only that brand is compared, so a file naming "heic" solely among its compatible
    // brands comes out as unknown.
    if (b.size() >= 12 && starts_with(b, 4, "ftyp") &&
        (starts_with(b, 8, "mif1") || starts_with(b, 8, "msf1") || starts_with(b, 8, "heic") ||
         starts_with(b, 8, "heix"))) {
        return 6;
    }
    return kImageFormatUnknown;
}

// No root and the main root both leave `view` default-constructed, and the backend receives it
// that way. Any other root must be a node that still has a native view; otherwise the caller gets
// an error and the backend is not asked.
vesk_process::Result<CheckpointState, std::string> Tree::capture_after_paint(std::optional<NodeId> root,
                                                                             std::uint32_t request) {
    ViewRef view;
    if (root) {
        if (*root != main_root()) {
            const Node* n = nodes_.get(*root);
            if (!n || !n->native_view) return vesk_process::Err(std::string("window is gone"));
            view = n->native_view;
        }
    }
    return backend_->capture_after_paint(view, request);
}

vesk_process::Result<ElementTree::Bytes, std::string> Tree::window_image() { return backend_->window_image(); }
vesk_process::Result<ElementTree::Bytes, std::string> Tree::root_image() { return backend_->root_image(); }

void Tree::decode_image(std::uint64_t request_id, std::uint64_t image_key, std::vector<std::uint8_t> bytes) {
    backend_->decode_image(request_id, image_key, bytes);
}

std::optional<ImageInfo> Tree::image_info(std::uint64_t image_key) { return backend_->image_info(image_key); }

void Tree::encode_image(std::uint64_t request_id, std::uint64_t image_key, EncodeOptions options) {
    backend_->encode_image(request_id, image_key, options);
}

std::vector<std::uint8_t> Tree::image_format_codes() { return backend_->image_format_codes(); }

void Tree::release_image(std::uint64_t image_key) { backend_->release_image(image_key); }

void Tree::export_raster(std::uint64_t request_id, std::uint64_t image_key,
                         std::shared_ptr<const DrawCommandStream> commands, double width, double height,
                         double scale) {
    backend_->export_raster(request_id, image_key, std::move(commands), width, height, scale);
}

void Tree::export_pdf(std::uint64_t request_id, std::vector<PdfPage> pages, PdfMetadata metadata) {
    backend_->export_pdf(request_id, std::move(pages), std::move(metadata));
}

// The main root is answered before the node lookup, so it needs no native view on its node. Other
// roots follow the same rule as in capture_after_paint.
vesk_process::Result<ElementTree::Bytes, std::string> Tree::window_or_dialog_image(NodeId root) {
    if (root == main_root()) return backend_->window_image();
    const Node* n = nodes_.get(root);
    if (!n || !n->native_view) return vesk_process::Err(std::string("window is gone"));
    ViewRef view = n->native_view;
    return backend_->dialog_image(view);
}

// --- Access functions -----------------------------------------------------------------

std::optional<ExportCapabilities> export_capabilities() {
    CoreState& state = core_state();
    // A non-zero tree_guard is turned away before the tree is touched, so a caller that is already
    // inside a guarded section gets nullopt instead of a nested entry. Callers must therefore read
    // nullopt as "cannot tell now", not as "unsupported".
    if (!state.tree || state.tree_guard != 0) return std::nullopt;
    ExportCapabilities caps;
    {
        // The inner block limits the guard's lifetime to the queries; it is released before caps
        // is returned.
        detail::TreeGuard guard(state);
        ElementTree& t = *state.tree;
        caps.raster = t.support(static_cast<std::uint8_t>(Cap::CanvasBitmap)) != CapSupport::Unsupported;
        caps.pdf = t.support(static_cast<std::uint8_t>(Cap::CanvasPdf)) != CapSupport::Unsupported;
        if (caps.raster) {
            const auto codes = t.image_format_codes();
            // Code 0 is PNG, as in detect_image_format. The list is fetched only when raster
            // export is supported; otherwise caps.png keeps its initial value.
            caps.png = std::find(codes.begin(), codes.end(), 0) != codes.end();
        }
    }
    return caps;
}

void tree_decode_image(std::uint64_t request_id, std::uint64_t image_key, std::vector<std::uint8_t> bytes) {
    // The lambda moves the captured parameter away, so it can deliver the bytes only on its first
    // run.
    with_tree([&](ElementTree& t) { t.decode_image(request_id, image_key, std::move(bytes)); });
}

void tree_export_raster(std::uint64_t request_id, std::uint64_t image_key,
                        std::shared_ptr<const DrawCommandStream> commands, double width, double height,
                        double scale) {
    with_tree([&](ElementTree& t) { t.export_raster(request_id, image_key, std::move(commands), width, height, scale); });
}

std::optional<TextMetrics> tree_measure_text(std::string_view text, const FontDescription& font, double size) {
    // The result has two layers: the outer one is empty when the tree could not be entered, the
    // inner one when measure_text has no answer. The return below folds both into nullopt, so
    // callers cannot tell them apart.
    auto answer = try_with_tree([&](ElementTree& t) { return t.measure_text(text, font, size); });
    return answer ? *answer : std::nullopt;
}

vesk_process::Result<ImageBytes, std::string> tree_window_image() {
    return with_tree([](ElementTree& t) { return t.window_image(); });
}

vesk_process::Result<ImageBytes, std::string> tree_window_or_dialog_image(NodeId root) {
    return with_tree([&](ElementTree& t) { return t.window_or_dialog_image(root); });
}

vesk_process::Result<CheckpointState, std::string> tree_capture_after_paint(std::optional<NodeId> root,
                                                                            std::uint32_t request) {
    return with_tree([&](ElementTree& t) { return t.capture_after_paint(root, request); });
}

std::optional<std::pair<double, double>> tree_main_window_decoration() {
    return with_tree([](ElementTree& t) { return t.main_window_decoration(); });
}

bool tree_animations_settled() {
    return with_tree([](ElementTree& t) { return t.animations_settled(); });
}

}  // namespace vesk_core
