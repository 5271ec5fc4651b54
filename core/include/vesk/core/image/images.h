#pragma once
// Native images without blocking: encoded bytes decoded into a native image
// and drawings rendered into a native raster, both answered later by the
// backend as application-level events.
//
// decode_image and rasterize answer futures that do nothing until their
// first poll. The first poll checks the backend's capability, and for a
// raster the size, before anything reaches the backend; then it hands the
// work to the tree, whose pump may deliver the answer before the call
// returns. A result is an ImageHandle: copies share one native image, and
// the last one dropped releases it. Dropping a future before its result
// arrives abandons the request; the image is released as soon as it exists.
//
// A release made while the tree is taken (a handle dropped inside a tree
// call) waits in CoreState::deferred_image_releases for the pump that ends
// that call. Request and image ids start at 1 and are never reused.
//
// User-interface thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/async/future.h"
#include "vesk/async/once_function.h"
#include "vesk/async/waker.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/image_functions.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/result.h"

namespace vesk_core {

// "the bytes are not a decodable image", ...
std::string_view image_error_text(ImageError error);
// "a 8192 × 8193 pixel bitmap is too large to render", ...
std::string export_error_text(const ExportError& error);

// A shared reference to a native image kept by the backend under `id`.
class ImageHandle {
public:
    // Takes over the image: the last copy dropped releases `id`.
    ImageHandle(std::uint64_t id, ImageInfo info);

    std::uint64_t id() const { return shared_->id; }
    const ImageInfo& info() const { return shared_->info; }
    // The copies alive, this one included.
    long use_count() const { return shared_.use_count(); }

private:
    struct Shared {
        std::uint64_t id = 0;
        ImageInfo info;
        Shared(std::uint64_t i, ImageInfo in) : id(i), info(in) {}
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;
        ~Shared();
    };
    std::shared_ptr<const Shared> shared_;
};

// The result cell an awaiting future shares with its pending request.
template <typename Outcome>
struct ImageSlotState {
    std::optional<Outcome> result;
    std::optional<vesk_async::Waker> waker;
    bool abandoned = false;
};
template <typename Outcome>
using ImageSlot = std::shared_ptr<vesk_process::BorrowCell<ImageSlotState<Outcome>>>;

template <typename Outcome>
struct PendingImageRequest {
    std::uint64_t image_id = 0;
    ImageSlot<Outcome> slot;
    // Receives the result in place of the slot when set.
    vesk_async::OnceFunction<void(Outcome)> callback;
};
template <typename Outcome>
using PendingImageTable = vesk_process::BorrowCell<std::map<std::uint64_t, PendingImageRequest<Outcome>>>;

// The image registry of CoreState, made on first use.
struct ImageRegistry {
    PendingImageTable<ImageOutcome> pending_decodes;
    PendingImageTable<EncodeOutcome> pending_encodes;
    PendingImageTable<RasterOutcome> pending_rasters;
    PendingImageTable<PdfOutcome> pending_pdfs;
    std::uint64_t next_request_id = 1;
    std::uint64_t next_image_id = 1;
    // Raster, PDF and PNG support, each 2 until asked, then 0 or 1.
    std::uint8_t capabilities[3] = {2, 2, 2};
};

ImageRegistry& image_registry();

// The backend's export capabilities, asked once and kept; none while no
// tree is installed or the tree is taken (and then not kept).
std::optional<ExportCapabilities> image_capabilities();
// Forgets the kept answer; install_tree asks afresh for the new backend.
void reset_image_capabilities();

// For each side, the logical size times the scale rounded up, clamped to
// 0 .. 4,294,967,295.
std::pair<std::uint32_t, std::uint32_t> pixel_size(double width, double height, double scale);

inline constexpr std::uint32_t kMaxRasterSide = 16384;
inline constexpr std::uint64_t kMaxRasterPixels = 67108864;

// Whether a raster of that many pixels is within the sizes the core renders
// (at most kMaxRasterSide a side and kMaxRasterPixels in all).
inline constexpr bool raster_fits(std::uint32_t pixel_width, std::uint32_t pixel_height) {
    return pixel_width <= kMaxRasterSide && pixel_height <= kMaxRasterSide &&
           static_cast<std::uint64_t>(pixel_width) * pixel_height <= kMaxRasterPixels;
}

// Releases the native image now, or after the current tree call when the
// tree is taken. Nothing without a core state or a tree.
void release_image(std::uint64_t id);
// The pump's first step: the deferred releases, in order; those that still
// cannot run stay queued.
void drain_deferred_releases();
// Kinds 39 to 42 from the pump: completes the pending request of the
// event's kind and id; an answer nobody waits for is dropped, its image
// released.
void deliver_image_event(const NodeEvent& event);

namespace detail {

// What both futures share: the slot, the request's image id and whether the
// request was sent.
template <typename Outcome>
class ImageFutureBase {
public:
    ImageFutureBase() : slot_(std::make_shared<vesk_process::BorrowCell<ImageSlotState<Outcome>>>()) {}
    ImageFutureBase(ImageFutureBase&&) noexcept = default;
    ImageFutureBase& operator=(ImageFutureBase&&) = delete;
    ImageFutureBase(const ImageFutureBase&) = delete;
    ImageFutureBase& operator=(const ImageFutureBase&) = delete;

protected:
    ~ImageFutureBase();
    std::optional<Outcome> take_result() {
        auto state = slot_->borrow_mut();
        return std::exchange(state->result, std::nullopt);
    }
    void store_waker(const vesk_async::Waker& waker) {
        std::optional<vesk_async::Waker> old;
        {
            auto state = slot_->borrow_mut();
            old = std::exchange(state->waker, waker);
        }
    }

    ImageSlot<Outcome> slot_;
    std::uint64_t image_id_ = 0;
    bool started_ = false;
};

}  // namespace detail

class DecodeImage : public detail::ImageFutureBase<ImageOutcome> {
public:
    using Output = vesk_process::Result<ImageHandle, ImageError>;
    explicit DecodeImage(std::shared_ptr<const std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {}
    DecodeImage(DecodeImage&&) noexcept = default;
    ~DecodeImage() = default;

    vesk_async::Poll<Output> poll(const vesk_async::Waker& waker);

private:
    std::optional<Output> finish();
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

class Rasterize : public detail::ImageFutureBase<RasterOutcome> {
public:
    using Output = vesk_process::Result<ImageHandle, ExportError>;
    Rasterize(std::shared_ptr<const DrawCommandStream> drawing, double width, double height, double scale)
        : drawing_(std::move(drawing)), width_(width), height_(height), scale_(scale) {}
    Rasterize(Rasterize&&) noexcept = default;
    ~Rasterize() = default;

    vesk_async::Poll<Output> poll(const vesk_async::Waker& waker);

private:
    std::optional<Output> finish();
    std::shared_ptr<const DrawCommandStream> drawing_;
    double width_;
    double height_;
    double scale_;
};

// Nothing happens before the first poll.
DecodeImage decode_image(std::shared_ptr<const std::vector<std::uint8_t>> bytes);
// Width and height in logical pixels.
Rasterize rasterize(std::shared_ptr<const DrawCommandStream> drawing, double width, double height, double scale);

namespace detail {
void abandon_image_result(std::uint64_t image_id, bool successful_result_untaken);
bool is_success(const ImageOutcome& outcome);
bool is_success(const RasterOutcome& outcome);
bool is_success(const EncodeOutcome& outcome);
bool is_success(const PdfOutcome& outcome);

template <typename Outcome>
ImageFutureBase<Outcome>::~ImageFutureBase() {
    if (!slot_) return;  // moved from
    bool untaken_success = false;
    std::optional<vesk_async::Waker> waker;
    std::optional<Outcome> result;
    {
        auto state = slot_->borrow_mut();
        state->abandoned = true;
        waker = std::exchange(state->waker, std::nullopt);
        result = std::exchange(state->result, std::nullopt);
    }
    untaken_success = result && is_success(*result);
    if (started_) abandon_image_result(image_id_, untaken_success);
}
}  // namespace detail

}  // namespace vesk_core
