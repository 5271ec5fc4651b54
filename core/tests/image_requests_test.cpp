// Decoding and rasterizing through the tree: the futures, the size limits,
// handles and their releases, and answers that arrive late or never wanted.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "tree_test_support.h"
#include "vesk/async/local_executor.h"
#include "vesk/async/task.h"
#include "vesk/core/image/images.h"

namespace vesk_core::testing {
namespace {

// Counts wakes and schedules nothing, so a test can tell an answer that woke its waiter from one
// that had nobody to wake.
class CountingWake final : public vesk_async::WakeTarget {
public:
    void wake() override { ++wakes; }
    std::atomic<int> wakes{0};
};

// Drives the image futures by hand: nothing advances until a test polls, and the mock decides
// whether the answer comes during that poll or is held for later delivery.
class ImageRequestTest : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        wake_ = std::make_shared<CountingWake>();
        waker_ = vesk_async::Waker(wake_);
    }
    // An empty result means the future is still pending. All polls share one waker, so the wake
    // count covers every future in the test.
    template <typename F>
    auto poll(F& future) {
        return future.poll(waker_);
    }
    // The length matters to the tests: the mock reports the byte count as the width, so these
    // eight bytes decode to a width of 8.
    static std::shared_ptr<const std::vector<std::uint8_t>> png() {
        return std::make_shared<const std::vector<std::uint8_t>>(
            std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    }
    // The drawing passes through untouched; the mock never reads it.
    static std::shared_ptr<const DrawCommandStream> drawing() { return nullptr; }
    // Read from the mock's call log in call order, so the result shows double releases as well as
    // missing ones. Clearing the log also clears this history.
    std::vector<std::uint64_t> released() const {
        std::vector<std::uint64_t> ids;
        for (const auto& call : mock_->calls_named("release_image")) ids.push_back(call.other);
        return ids;
    }
    std::shared_ptr<CountingWake> wake_;
    vesk_async::Waker waker_;
};

TEST(ImageTexts, EveryErrorHasItsText) {
    EXPECT_EQ(image_error_text(ImageError::NotDecodable), "the bytes are not a decodable image");
    EXPECT_EQ(image_error_text(ImageError::CannotEncode), "this backend cannot encode that format");
    EXPECT_EQ(image_error_text(ImageError::Unavailable), "image support is unavailable on this backend");
    EXPECT_EQ(image_error_text(ImageError::Released), "the image was released");
    using C = ExportError::Code;
    EXPECT_EQ(export_error_text({C::Unavailable, 0, 0, {}}), "this export is unavailable on this backend");
    // The sizes appear only in the TooLarge text and the detail string only in the Failed text;
    // the other codes leave those fields unused.
    EXPECT_EQ(export_error_text({C::TooLarge, 8192, 8193, {}}), "a 8192 × 8193 pixel bitmap is too large to render");
    EXPECT_EQ(export_error_text({C::Empty, 0, 0, {}}), "the drawing has no size or the PDF has no pages");
    EXPECT_EQ(export_error_text({C::Failed, 0, 0, "out of memory"}), "rendering failed: out of memory");
}

TEST(ImageSizes, PixelSizeRoundsUpAndClamps) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double w, h, scale;
        std::uint32_t pw, ph;
    } cases[] = {
        {100, 50, 2, 200, 100},
        {100.2, 1, 1, 101, 1},
        {0.01, 0.5, 1, 1, 1},
        {-5, 3, 1, 0, 3},
        {1e12, inf, 1, 4294967295u, 4294967295u},
        {std::nan(""), 2, 1.5, 0, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pixel_size(c.w, c.h, c.scale), std::make_pair(c.pw, c.ph)) << c.w << " x " << c.h << " @" << c.scale;
    }
}

// Two limits apply after scaling: 16384 pixels a side and 8192 × 8192 in total. A 16384 square
// respects the first but has four times the allowed pixels. 4097 × 4 = 16388 shows that the scaled
// side counts. Zero, negative and non-finite sizes are reported as Empty, so an infinite height is
// not TooLarge.
TEST_F(ImageRequestTest, RasterLimitsAndEmptySizesFailBeforeTheBackend) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    using C = ExportError::Code;
    const struct {
        const char* name;
        double w, h, scale;
        std::optional<ExportError> error;  // none: rendered
    } cases[] = {
        {"exactly the pixel limit", 8192, 8192, 1, std::nullopt},
        {"the side limit", 16384, 1, 1, std::nullopt},
        {"one row over the pixel limit", 8192, 8193, 1, ExportError{C::TooLarge, 8192, 8193, {}}},
        {"one column over the side limit", 16385, 1, 1, ExportError{C::TooLarge, 16385, 1, {}}},
        {"over the limit by the scale", 4097, 10, 4, ExportError{C::TooLarge, 16388, 40, {}}},
        {"both sides at the limit", 16384, 16384, 1, ExportError{C::TooLarge, 16384, 16384, {}}},
        {"sides past 32 bits", 4e9, 1e10, 1, ExportError{C::TooLarge, 4000000000u, 4294967295u, {}}},
        {"zero width", 0, 10, 1, ExportError{C::Empty, 0, 0, {}}},
        {"negative scale", 10, 10, -1, ExportError{C::Empty, 0, 0, {}}},
        {"infinite height", 10, inf, 1, ExportError{C::Empty, 0, 0, {}}},
        {"NaN height", 10, nan, 1, ExportError{C::Empty, 0, 0, {}}},
    };
    for (const auto& c : cases) {
        // The log is cleared for each case, so the export counts below belong to this case alone.
        mock().clear_calls();
        auto future = rasterize(drawing(), c.w, c.h, c.scale);
        auto answer = poll(future);
        // Both outcomes are ready at the first poll: refusals never get as far as the backend, and
        // the mock answers at once by default.
        ASSERT_TRUE(answer.has_value()) << c.name;
        if (c.error) {
            ASSERT_FALSE(answer->ok()) << c.name;
            EXPECT_EQ(answer->error(), *c.error) << c.name;
            EXPECT_EQ(mock().count("export_raster"), 0u) << c.name;
        } else {
            ASSERT_TRUE(answer->ok()) << c.name;
            // The picture must have the size that pixel_size computes, so the limit check and the
            // backend can't disagree about rounding.
            const auto [pw, ph] = pixel_size(c.w, c.h, c.scale);
            EXPECT_EQ(answer->value().info().width, pw) << c.name;
            EXPECT_EQ(answer->value().info().height, ph) << c.name;
            EXPECT_EQ(mock().count("export_raster"), 1u) << c.name;
        }
    }
}

TEST_F(ImageRequestTest, UnsupportedCapabilitiesFailAtTheFirstPollWithoutBackendWork) {
    // These answers are changed after SetUp and still decide the requests below. Requests thus see
    // the current support, unlike image_capabilities, which keeps what it learned at installation.
    mock().set_support_answer(Cap::ImageDecode, CapSupport::Unsupported);
    mock().set_support_answer(Cap::CanvasBitmap, CapSupport::Unsupported);
    auto decode = decode_image(png());
    auto raster = rasterize(drawing(), 0, 0, 1);  // unavailable wins over empty
    auto decoded = poll(decode);
    auto rendered = poll(raster);
    ASSERT_TRUE(decoded && rendered);
    EXPECT_EQ(decoded->error(), ImageError::Unavailable);
    EXPECT_EQ(rendered->error(), (ExportError{ExportError::Code::Unavailable, 0, 0, {}}));
    EXPECT_EQ(mock().count("decode_image") + mock().count("export_raster"), 0u);
    // A partial answer is support enough.
    mock().set_support_answer(Cap::ImageDecode, CapSupport::Partial);
    auto again = decode_image(png());
    EXPECT_TRUE(poll(again).value().ok());
}

TEST_F(ImageRequestTest, NothingStartsBeforeTheFirstPollAndIdsCountFromOne) {
    auto first = decode_image(png());
    auto second = rasterize(drawing(), 10, 10, 1);
    EXPECT_EQ(mock().count("decode_image") + mock().count("export_raster"), 0u);
    // Polled in reverse order of creation on purpose: the numbers follow the first poll. Decodes
    // and rasters draw from the same sequence, so the decode becomes request 2.
    auto b = poll(second);
    auto a = poll(first);
    ASSERT_TRUE(a && b);
    // The raster was started first: request 1, image 1.
    EXPECT_EQ(mock().calls_named("export_raster").at(0).other, 1u);
    EXPECT_EQ(mock().calls_named("decode_image").at(0).other, 2u);
    EXPECT_EQ(b->value().id(), 1u);
    EXPECT_EQ(a->value().id(), 2u);
    EXPECT_EQ(a->value().info().width, 8u);  // the mock reports the byte count
}

TEST_F(ImageRequestTest, TheLastHandleDropReleasesTheImageOnce) {
    auto future = decode_image(png());
    std::optional<ImageHandle> handle = poll(future).value().value();
    std::optional<ImageHandle> copy = handle;
    // Copies share one count, and the image is released when it reaches zero. Dropping the first
    // handle must send nothing, since the copy still refers to the image.
    EXPECT_EQ(handle->use_count(), 2);
    handle.reset();
    EXPECT_TRUE(released().empty());
    copy.reset();
    EXPECT_EQ(released(), std::vector<std::uint64_t>{1});
    EXPECT_EQ(mock().live_images(), 0u);
}

TEST_F(ImageRequestTest, ALateAnswerWakesTheWaiterAndARepollStartsNothing) {
    mock().set_image_answer(MockImageAnswer::Late);
    auto future = decode_image(png());
    // The first poll sends the request. Later polls only wait for its answer, so polling again
    // can't start a second decode.
    EXPECT_FALSE(poll(future).has_value());
    EXPECT_FALSE(poll(future).has_value());  // pending again, nothing new sent
    EXPECT_EQ(mock().count("decode_image"), 1u);
    EXPECT_EQ(wake_->wakes, 0);
    EXPECT_EQ(mock().deliver_held_images(), 1u);
    // Two polls were pending, yet the answer wakes the waiter just once.
    EXPECT_EQ(wake_->wakes, 1);
    auto answer = poll(future);
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(answer->value().id(), 1u);
    // Finished and taken: a further poll stores the waker and waits.
    EXPECT_FALSE(poll(future).has_value());
    EXPECT_EQ(mock().count("decode_image"), 1u);
}

TEST_F(ImageRequestTest, AbandonedRequestsReleaseTheirImages) {
    mock().set_image_answer(MockImageAnswer::Late);
    {
        // Dropped before the answer: released when it arrives, no handle made.
        auto future = decode_image(png());
        EXPECT_FALSE(poll(future).has_value());
    }
    // Dropping the future releases nothing by itself, because there is no image yet. The release
    // has to wait for the answer that brings its id.
    EXPECT_TRUE(released().empty());
    mock().deliver_held_images();
    EXPECT_EQ(released(), std::vector<std::uint64_t>{1});
    // The future that stored the waker is gone, so the late answer must not wake anyone.
    EXPECT_EQ(wake_->wakes, 0);
    {
        // Answered but never polled again: released when dropped.
        auto future = rasterize(drawing(), 20, 10, 1);
        EXPECT_FALSE(poll(future).has_value());
        mock().deliver_held_images();
        EXPECT_EQ(wake_->wakes, 1);
        // Still only the image from the first block: the second has arrived and is now owned by
        // the unpolled future, whose end releases it.
        EXPECT_EQ(released().size(), 1u);
    }
    EXPECT_EQ(released(), (std::vector<std::uint64_t>{1, 2}));
    {
        // Never polled: nothing was asked, nothing to release.
        auto future = decode_image(png());
    }
    // The one decode is from the first block; the future that was never polled added none.
    EXPECT_EQ(mock().count("decode_image"), 1u);
    EXPECT_EQ(mock().live_images(), 0u);
}

TEST_F(ImageRequestTest, BackendFailuresArriveAsErrors) {
    mock().set_image_answer(MockImageAnswer::Fail);
    auto decode = decode_image(png());
    auto raster = rasterize(drawing(), 10, 10, 1);
    auto decoded = poll(decode);
    auto rendered = poll(raster);
    ASSERT_TRUE(decoded && rendered);
    EXPECT_EQ(decoded->error(), ImageError::NotDecodable);
    EXPECT_EQ(export_error_text(rendered->error()), "rendering failed: mock renderer refused");
    // A failure brings no image, so neither error may lead to a release call.
    EXPECT_TRUE(released().empty());
}

TEST_F(ImageRequestTest, AHandleDroppedInsideATreeCallIsReleasedByThePump) {
    auto future = rasterize(drawing(), 10, 10, 1);
    std::optional<ImageHandle> handle = poll(future).value().value();
    // While with_tree runs, the tree is in use and the release can't go through it. The id is
    // queued in deferred_image_releases and sent once the call is over, which is why the log is
    // empty inside and has the id afterwards.
    with_tree([&](ElementTree&) {
        handle.reset();
        EXPECT_EQ(core_state().deferred_image_releases, std::vector<std::uint64_t>{1});
        EXPECT_TRUE(released().empty());
    });
    EXPECT_EQ(released(), std::vector<std::uint64_t>{1});
    EXPECT_TRUE(core_state().deferred_image_releases.empty());
}

// How a loader task awaits an image: the future moves into the task's
// frame, the late answer wakes the task, and the handle it keeps is the
// only one.
vesk_async::Task<vesk_process::Unit> keep_decoded(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                  std::shared_ptr<std::optional<ImageHandle>> out) {
    auto answer = co_await decode_image(std::move(bytes));
    // On failure `out` stays empty. On success the local answer goes away with the finished task,
    // leaving `out` as the sole owner.
    if (answer.ok()) *out = answer.value();
    co_return vesk_process::Unit{};
}

TEST_F(ImageRequestTest, ATaskAwaitsALateImage) {
    mock().set_image_answer(MockImageAnswer::Late);
    auto out = std::make_shared<std::optional<ImageHandle>>();
    vesk_async::LocalExecutor executor;
    executor.spawn(keep_decoded(png(), out));
    // Runs the task up to its co_await, where the decode is sent and the task is suspended; it
    // stays alive with nothing left to run.
    executor.run_until_idle();
    EXPECT_EQ(executor.live_tasks(), 1u);
    EXPECT_FALSE(out->has_value());
    // Delivery only marks the task as ready. It resumes in the next run_until_idle, so `out` is
    // not filled before that.
    mock().deliver_held_images();
    executor.run_until_idle();
    EXPECT_EQ(executor.live_tasks(), 0u);
    ASSERT_TRUE(out->has_value());
    EXPECT_EQ((*out)->use_count(), 1);
    EXPECT_TRUE(released().empty());
    out->reset();
    EXPECT_EQ(released(), std::vector<std::uint64_t>{1});
}

TEST_F(ImageRequestTest, AnswersForUnknownRequestsAreDropped) {
    ImageInfo info;
    info.width = 3;
    // No request is outstanding: 77 was never given out, and 1 is the number a first request would
    // get. Neither answer may create a handle, a release or a pending entry.
    mock().emit(kAppTarget, NodeEvent(event::ImageDecoded{77, info}));
    mock().emit(kAppTarget, NodeEvent(event::RasterExported{1, info}));
    EXPECT_TRUE(released().empty());
    EXPECT_TRUE(image_registry().pending_decodes.borrow()->empty());
}

TEST_F(ImageRequestTest, CapabilitiesAreAskedOnceAtInstallation) {
    // Removes the support questions asked during installation from the log, so the zero below
    // shows that reading the capabilities asks nothing further.
    mock().clear_calls();
    EXPECT_EQ(image_capabilities(), (ExportCapabilities{true, true, true}));
    EXPECT_EQ(mock().count("support"), 0u);
    // Inside a tree call the capabilities can't be read, and the result is nullopt rather than a
    // set of false values.
    with_tree([](ElementTree&) { EXPECT_EQ(image_capabilities(), std::nullopt); });
    // A backend installed afterwards is asked afresh.
    auto other = std::make_unique<MockToolkit>();
    // Must be set before install_tree, since the answers are collected there. Only the PDF field,
    // the second, turns false.
    other->set_support_answer(Cap::CanvasPdf, CapSupport::Unsupported);
    // The root view has to be made before `other` is moved into the Tree, because the pointer is
    // null after that.
    auto view = other->create_window_root();
    install_tree(std::make_unique<Tree>(std::move(other), view, 100, 100));
    EXPECT_EQ(image_capabilities(), (ExportCapabilities{true, false, true}));
}

}  // namespace
}  // namespace vesk_core::testing
