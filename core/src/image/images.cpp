/*
 * Runs image work as pollable requests: the first poll of a `DecodeImage` or `Rasterize` enters a
 * request in the registry's pending table and hands its number to the tree. `deliver_image_event`
 * later finds the entry by that number and passes the outcome to a callback or to the slot the
 * future reads. A successful result becomes an `ImageHandle`, whose last owner releases the image.
 * Releases go through `release_image`, which queues the id while the tree is busy until
 * `drain_deferred_releases` runs.
 */
#include "vesk/core/image/images.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "vesk/core/core_state.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/process/numeric.h"

namespace vesk_core {
namespace {

// The entry must be in the table before the tree hears of the request, since an answer given
// inside that call is looked up there at once. The caller's `image_id` is written here too,
// because `finish` later builds the handle from it.
template <typename Outcome>
std::uint64_t start_request(PendingImageTable<Outcome>& table, const ImageSlot<Outcome>& slot,
                            std::uint64_t& image_id) {
    ImageRegistry& registry = image_registry();
    const std::uint64_t request = registry.next_request_id++;
    image_id = registry.next_image_id++;
    table.borrow_mut()->emplace(request, PendingImageRequest<Outcome>{image_id, slot, {}});
    return request;
}

// Algorithm of every delivery: the entry's callback takes the result, else
// a slot still wanted does, else a successful image is released.
template <typename Outcome>
void complete(PendingImageTable<Outcome>& table, std::uint64_t request, Outcome outcome) {
    std::optional<PendingImageRequest<Outcome>> entry;
    {
        // The entry is moved out and the borrow ends with this block, so a callback or a woken
        // task may start another request in the same table.
        auto pending = table.borrow_mut();
        auto it = pending->find(request);
        // A number that is unknown or already delivered is ignored, so an entry is completed at
        // most once.
        if (it == pending->end()) return;
        entry.emplace(std::move(it->second));
        pending->erase(it);
    }
    if (entry->callback) {
        std::move(entry->callback)(std::move(outcome));
        return;
    }
    std::optional<vesk_async::Waker> waker;
    bool wanted = false;
    if (entry->slot) {
        auto state = entry->slot->borrow_mut();
        if (!state->abandoned) {
            wanted = true;
            state->result = std::move(outcome);
            // The waker is taken out here but called after the slot's borrow has ended, since
            // waking may lead straight back to the slot.
            waker = std::exchange(state->waker, std::nullopt);
        }
    }
    if (wanted) {
        if (waker) waker->wake();
        return;
    }
    if (detail::is_success(outcome)) release_image(entry->image_id);
}

// NaN fails the first test; zero and negative values fail the second.
bool positive_finite(double v) { return std::isfinite(v) && v > 0; }

// A partly covered pixel counts as a whole one: length 10.2 at scale 2 is 20.4, so 21 pixels. The
// saturating cast keeps a huge product from wrapping round to a small size.
std::uint32_t side_pixels(double length, double scale) {
    return vesk_process::saturating_cast<std::uint32_t>(std::ceil(length * scale));
}

}  // namespace

std::string_view image_error_text(ImageError error) {
    switch (error) {
        case ImageError::NotDecodable: return "the bytes are not a decodable image";
        case ImageError::CannotEncode: return "this backend cannot encode that format";
        case ImageError::Unavailable: return "image support is unavailable on this backend";
        case ImageError::Released: return "the image was released";
    }
    // A value that matches no case above reads as an undecodable image.
    return "the bytes are not a decodable image";
}

std::string export_error_text(const ExportError& error) {
    switch (error.code) {
        case ExportError::Code::Unavailable: return "this export is unavailable on this backend";
        case ExportError::Code::TooLarge:
            return fmt::format("a {} × {} pixel bitmap is too large to render", error.width, error.height);
        case ExportError::Code::Empty: return "the drawing has no size or the PDF has no pages";
        // `Failed` leaves the switch for the line below, the one text that carries the error's own
        // message.
        case ExportError::Code::Failed: break;
    }
    return fmt::format("rendering failed: {}", error.message);
}

ImageHandle::ImageHandle(std::uint64_t id, ImageInfo info) : shared_(std::make_shared<const Shared>(id, info)) {}

// This may run after the core state or its tree has gone; `release_image` then returns without
// doing anything.
ImageHandle::Shared::~Shared() { release_image(id); }

ImageRegistry& image_registry() {
    CoreState& state = core_state();
    if (!state.images) state.images = std::make_shared<ImageRegistry>();
    return *state.images;
}

// Answers nothing while there is no tree or a tree call is running, even when the values are
// already cached.
std::optional<ExportCapabilities> image_capabilities() {
    CoreState& state = core_state();
    if (!state.tree || state.tree_guard != 0) return std::nullopt;
    ImageRegistry& registry = image_registry();
    // 2 marks a value not asked for yet. The three are filled together, so testing the first is
    // enough, and a failed query leaves the 2 in place so that the next call asks again.
    if (registry.capabilities[0] == 2) {
        const auto caps = export_capabilities();
        if (!caps) return std::nullopt;
        registry.capabilities[0] = caps->raster ? 1 : 0;
        registry.capabilities[1] = caps->pdf ? 1 : 0;
        registry.capabilities[2] = caps->png ? 1 : 0;
    }
    return ExportCapabilities{registry.capabilities[0] == 1, registry.capabilities[1] == 1,
                              registry.capabilities[2] == 1};
}

void reset_image_capabilities() {
    ImageRegistry& registry = image_registry();
    std::fill(std::begin(registry.capabilities), std::end(registry.capabilities), std::uint8_t{2});
}

std::pair<std::uint32_t, std::uint32_t> pixel_size(double width, double height, double scale) {
    return {side_pixels(width, scale), side_pixels(height, scale)};
}

void release_image(std::uint64_t id) {
    CoreState* state = try_core_state();
    if (!state || !state->tree) return;
    // A handle can be dropped in the middle of a tree call, when the tree must not be entered a
    // second time.
    if (state->tree_guard != 0) {
        // The pump that ends the current tree call comes back for it.
        state->deferred_image_releases.push_back(id);
        state->events_pending = 1;
        return;
    }
    with_tree([id](ElementTree& t) { t.release_image(id); });
}

void drain_deferred_releases() {
    CoreState& state = core_state();
    if (state.deferred_image_releases.empty()) return;
    std::vector<std::uint64_t> ids;
    // The loop walks a private list, because a release during it, or the branch below, may append
    // to the shared queue.
    ids.swap(state.deferred_image_releases);
    for (std::uint64_t id : ids) {
        // Tested again for each id: one that can't be released now goes back into the queue for a
        // later drain.
        if (state.tree && state.tree_guard == 0) {
            with_tree([id](ElementTree& t) { t.release_image(id); });
        } else {
            state.deferred_image_releases.push_back(id);
        }
    }
}

void deliver_image_event(const NodeEvent& event) {
    ImageRegistry& registry = image_registry();
    if (const auto* e = event.get_if<event::ImageDecoded>()) {
        complete(registry.pending_decodes, e->request, e->outcome);
    } else if (const auto* e = event.get_if<event::ImageEncoded>()) {
        complete(registry.pending_encodes, e->request, e->outcome);
    } else if (const auto* e = event.get_if<event::RasterExported>()) {
        complete(registry.pending_rasters, e->request, e->outcome);
    } else if (const auto* e = event.get_if<event::PdfExported>()) {
        complete(registry.pending_pdfs, e->request, e->outcome);
    }
}

namespace detail {

// Success is read from the alternative the outcome holds; `complete` uses it to tell whether an
// unwanted result leaves something to release.
bool is_success(const ImageOutcome& outcome) { return std::holds_alternative<ImageInfo>(outcome); }
bool is_success(const RasterOutcome& outcome) { return std::holds_alternative<ImageInfo>(outcome); }
bool is_success(const EncodeOutcome& outcome) { return outcome.has_value(); }
bool is_success(const PdfOutcome& outcome) { return std::holds_alternative<std::vector<std::uint8_t>>(outcome); }

void abandon_image_result(std::uint64_t image_id, bool successful_result_untaken) {
    // A result still on its way is released when it arrives (the delivery
    // sees the abandoned slot); one already here is released now.
    if (successful_result_untaken) release_image(image_id);
}

}  // namespace detail

std::optional<DecodeImage::Output> DecodeImage::finish() {
    auto result = take_result();
    if (!result) return std::nullopt;
    // From here on the handle owns the image, so nothing else may release this id.
    if (const auto* info = std::get_if<ImageInfo>(&*result)) return Output(ImageHandle(image_id_, *info));
    return Output(vesk_process::Err(std::get<ImageError>(*result)));
}

vesk_async::Poll<DecodeImage::Output> DecodeImage::poll(const vesk_async::Waker& waker) {
    if (auto done = finish()) return done;
    if (!started_) {
        // Set before any early return, so that a later poll never starts the work twice.
        started_ = true;
        auto bytes = std::move(bytes_);
        if (cap_support(Cap::ImageDecode) == CapSupport::Unsupported) {
            return Output(vesk_process::Err(ImageError::Unavailable));
        }
        const std::uint64_t request = start_request(image_registry().pending_decodes, slot_, image_id_);
        // The shared bytes are const and may have other owners, so the tree gets its own copy; a
        // null pointer becomes an empty vector. This future's share is dropped before the call.
        std::vector<std::uint8_t> copy = bytes ? *bytes : std::vector<std::uint8_t>{};
        bytes.reset();
        tree_decode_image(request, image_id_, std::move(copy));
        // The answer may have come during the call, when no waker was stored to be woken, so the
        // slot is checked once more before waiting.
        if (auto done = finish()) return done;
    }
    // Stored at each pending poll, since a later poll may bring a different waker.
    store_waker(waker);
    return vesk_async::kPending;
}

std::optional<Rasterize::Output> Rasterize::finish() {
    auto result = take_result();
    if (!result) return std::nullopt;
    if (const auto* info = std::get_if<ImageInfo>(&*result)) return Output(ImageHandle(image_id_, *info));
    return Output(vesk_process::Err(std::get<ExportError>(std::move(*result))));
}

vesk_async::Poll<Rasterize::Output> Rasterize::poll(const vesk_async::Waker& waker) {
    if (auto done = finish()) return done;
    if (!started_) {
        started_ = true;
        auto drawing = std::move(drawing_);
        if (cap_support(Cap::CanvasBitmap) == CapSupport::Unsupported) {
            return Output(vesk_process::Err(ExportError{ExportError::Code::Unavailable, 0, 0, {}}));
        }
        // Checked before the pixel size is computed, so no NaN or infinite side reaches the
        // integer cast.
        if (!positive_finite(width_) || !positive_finite(height_) || !positive_finite(scale_)) {
            return Output(vesk_process::Err(ExportError{ExportError::Code::Empty, 0, 0, {}}));
        }
        // The sides are kept for the error text: 300.2 by 200 at scale 2 is reported as 601 × 400.
        const auto [pw, ph] = pixel_size(width_, height_, scale_);
        if (!raster_fits(pw, ph)) {
            return Output(vesk_process::Err(ExportError{ExportError::Code::TooLarge, pw, ph, {}}));
        }
        const std::uint64_t request = start_request(image_registry().pending_rasters, slot_, image_id_);
        // The tree gets the unrounded size and the scale, not the pixel counts checked above.
        tree_export_raster(request, image_id_, std::move(drawing), width_, height_, scale_);
        if (auto done = finish()) return done;
    }
    store_waker(waker);
    return vesk_async::kPending;
}

// Nothing starts until the returned object is polled.
DecodeImage decode_image(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    return DecodeImage(std::move(bytes));
}

Rasterize rasterize(std::shared_ptr<const DrawCommandStream> drawing, double width, double height, double scale) {
    return Rasterize(std::move(drawing), width, height, scale);
}

}  // namespace vesk_core
