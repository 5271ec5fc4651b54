// The map's reads over real libcurl, against a Python file server on the
// loopback interface that the test starts and stops itself.

#include <gtest/gtest.h>

// Fixtures name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "loopback_server.h"
#include "map_data_support.h"
#include "vesk/async/timer.h"
#include "vesk/async/waker.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/source/bundled_map.h"
#include "vesk/piece_map_canvas/source/fetch.h"
#include "vesk/piece_map_canvas/source/pmtiles.h"
#include "vesk/piece_map_canvas/source/vector_source.h"
#include "vesk/testing/frozen_timers.h"

namespace vesk_piece_map_canvas {
namespace {

// GoogleTest builds a new fixture object for each test, so every test has its own server process
// and port. Members go in reverse order, so the client is destroyed before the server stops.
class Loopback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kProxiesCleared);
        // Port 0 means the server did not start. A fatal failure in SetUp keeps the test body from
        // running.
        ASSERT_GT(server.port(), 0);
    }
    LoopbackServer server{bundled_map_folder(VESK_SOURCE_DIR).string()};
    vesk_part_http::HttpClient client = vesk_part_http::HttpClient::create();
};

TEST_F(Loopback, OpensTheBundledArchiveAndDecodesEveryTile) {
    for (const char* mode : {"ranges", "whole"}) {
        StyleSource spec{StyleSource::Vector{}};
        std::get<StyleSource::Vector>(spec.kind).url = server.url(mode, "world.pmtiles");
        auto source = map_data_testing::run(open_source(client, spec));
        ASSERT_TRUE(source) << mode << ": " << source.error().to_text();
        // Every tile through ranges; against the server that sends the whole
        // file each time, the first four zoom levels.
        std::uint8_t top = std::string_view(mode) == "ranges" ? 5 : 3;
        // Counts only the tiles that exist and decode. Through zoom 3 there are 1 + 4 + 16 + 64 =
        // 85 positions, and through zoom 5 there are 1365, so the check for more than 40 keeps a
        // run of empty answers from passing.
        std::size_t tiles = 0;
        for (std::uint8_t z = 0; z <= top; ++z) {
            for (std::uint32_t x = 0; x < (1u << z); ++x) {
                for (std::uint32_t y = 0; y < (1u << z); ++y) {
                    auto fetched = map_data_testing::run((*source)->fetch_tile({z, x, y}));
                    ASSERT_TRUE(fetched) << fetched.error().to_text();
                    // A successful fetch without a value means the archive has no tile at this
                    // position, which is no failure.
                    if (!*fetched) continue;
                    auto decoded = tile_decode_job({std::move(**fetched), "world", nullptr, {z, x, y}});
                    ASSERT_TRUE(decoded) << decoded.error().to_text();
                    ++tiles;
                }
            }
        }
        EXPECT_GT(tiles, 40u) << mode;
    }
}

TEST_F(Loopback, ShortRangesStatusesAndGzipBodies) {
    // The opening read may come back short (the archive's directories lie
    // in its first 16 KiB); a tile further in may not.
    auto opened = map_data_testing::run(open_pmtiles(server.url("short", "world.pmtiles"), client));
    ASSERT_TRUE(opened) << opened.error().to_text();
    // Unlike the opening read, a tile read must get every byte it asked for, so a short answer has
    // to surface as an error and not as a truncated tile.
    auto far = map_data_testing::run(read_pmtiles_tile(*opened, {5, 20, 10}));
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error().to_text(),
              "invalid: PMTiles: " + server.url("short", "world.pmtiles") + " answered fewer bytes than asked");

    auto via = [&](const std::string& mode) {
        // The template has no placeholders for the tile's position, so the request goes to the
        // same URL whatever tile is asked for, and the mode alone decides the answer.
        auto tile_source = *build_template_source(client, {.tiles = {server.url(mode, "style.json")}});
        return map_data_testing::run(tile_source->fetch_tile({1, 0, 0}));
    };
    // 204 and 404 both count as "no tile here": the fetch succeeds and holds nothing. A 500 is an
    // error that carries the URL and the status.
    auto empty = via("204");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty);
    auto missing = via("404");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    auto failed = via("500");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), LoadError::status(server.url("500", "style.json"), 500));
    auto packed = via("gzip");
    ASSERT_TRUE(packed);
    ASSERT_TRUE(*packed);
    // The fetched tile still has to go through unpack_tile; the opening brace then shows that the
    // JSON text came out.
    auto plain = unpack_tile(std::move(**packed));
    ASSERT_TRUE(plain);
    EXPECT_EQ(map_data_testing::text_of(*plain).substr(0, 1), "{");
}

TEST_F(Loopback, ATileJsonAnsweredWithAPageOrUnaskedCodingSaysWhatCame) {
    struct Case {
        const char* mode;
        std::string reason;
    };
    const Case cases[] = {
        {"portal", "; the answer is an HTML page (text/html), not JSON"},
        // The redirect to the page's own host names it (its query hidden).
        {"to-sign-in", "; the answer is an HTML page (text/html) from http://localhost:" +
                           std::to_string(server.port()) + "/portal/sign-in?\u2026, not JSON"},
        {"encoded", "; the answer is gzip-compressed (Content-Encoding gzip), which the map did not ask for"},
    };
    for (const Case& c : cases) {
        StyleSource spec{StyleSource::Vector{}};
        std::get<StyleSource::Vector>(spec.kind).url = server.url(c.mode, "style.json");
        auto source = map_data_testing::run(open_source(client, spec));
        ASSERT_FALSE(source) << c.mode;
        const std::string text = source.error().to_text();
        // Only the two ends of the message are compared, because the middle holds the JSON
        // parser's own wording.
        EXPECT_TRUE(text.starts_with("invalid: TileJSON: not JSON: ")) << text;
        EXPECT_TRUE(text.ends_with(c.reason)) << text;
    }
}

using vesk_testing::FrozenTimers;

class WakeCount final : public vesk_async::WakeTarget {
public:
    void wake() override {
        std::lock_guard lock(mutex_);
        // The flag is set under the mutex because a wake can come from another thread. It is never
        // cleared, so a wake that arrives before wait() is not lost.
        woken_ = true;
        cv_.notify_all();
    }
    // Waits, boundedly, for a wake.
    bool wait() {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wake-ups; false means ten seconds passed without a
        // wake.
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return woken_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

TEST_F(Loopback, TheViewsClientEndsAStalledOrDrippingAnswerAtItsDeadline) {
    for (const char* mode : {"stall", "drip"}) {
        SCOPED_TRACE(mode);
        FrozenTimers timers;
        vesk_part_http::ClientConfig config = map_client_config();
        // The client takes its timers from the frozen service, so the advances below reach the
        // deadline without waiting for it in real time.
        config.timers = timers.service;
        const vesk_part_http::HttpClient view_client = vesk_part_http::HttpClient::build(std::move(config));
        vesk_part_http::ResponseFuture future = view_client.send(map_request(server.url(mode, "tile.mvt")));
        auto target = std::make_shared<WakeCount>();
        const vesk_async::Waker waker(target);
        // The first poll hands over the waker that target->wait() depends on later, and shows that
        // the answer is not there yet.
        ASSERT_FALSE(future.poll(waker));
        if (std::string_view(mode) == "drip") {
            // The deadline ends the body too: wait until bytes are flowing.
            auto dripped = [&] {
                // The question goes through the fixture's own client, not the one with frozen
                // timers. A failed request gives -1, which the loop treats like 0 and tries again.
                auto state = map_data_testing::run(fetch(client, map_request(server.url("state", "dripped"))));
                return state ? std::atoi(state->text().c_str()) : -1;
            };
            // At most 500 tries with 10 ms pauses, about five seconds plus the time of the
            // requests.
            for (int i = 0; i < 500 && dripped() <= 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_GT(dripped(), 0);
        }
        // The two advances bracket the deadline: one millisecond before it the request must still
        // be pending, and the last millisecond must end it.
        timers.advance(kMapRequestDeadline - std::chrono::milliseconds(1));
        ASSERT_FALSE(future.poll(waker)) << "ended before its deadline";
        timers.advance(std::chrono::milliseconds(1));
        // The end is signalled through the waker, so the test waits for that before it polls for
        // the result.
        ASSERT_TRUE(target->wait()) << "no end at the deadline";
        auto result = future.poll(waker);
        ASSERT_TRUE(result);
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->error(), vesk_part_http::HttpError::timed_out());
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
