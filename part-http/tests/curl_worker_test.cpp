// The worker's turn over a library of the tests' own, run by hand: when its
// poll may sleep, and what it waits on.
#include <gtest/gtest.h>

#include "fake_curl.h"
#include "linux/curl_worker.h"

namespace vesk_part_http {
namespace {

using detail::CurlWorker;
using testing::FakeCurl;

bool never_start(const std::string&, vesk_async::OnceFunction<void()>) { return false; }

detail::StartCommand plain_get() {
    detail::TransferSpec spec;
    spec.request.method = "GET";
    spec.request.url = "http://127.0.0.1:1/";
    spec.id = 3;
    return detail::StartCommand{std::move(spec)};
}

TEST(CurlWorkerTurn, ThePollSleepsOnlyWhileNoCommandWaits) {
    FakeCurl::reset();
    detail::CurlLibrary lib = FakeCurl::library();
    CurlWorker worker(&lib, never_start);

    // Idle: up to a second, on libcurl's sockets and the worker's wake-up.
    worker.turn();
    ASSERT_EQ(FakeCurl::polls.size(), 1u);
    EXPECT_EQ(FakeCurl::polls.back(), std::make_pair(1000, 1u));

    // A command queued while libcurl runs (as a sink called from a
    // transfer's callback queues one) keeps the poll from sleeping, and the
    // next turn runs it.
    bool queued = false;
    FakeCurl::on_perform = [&] {
        if (queued) return;
        queued = true;
        worker.submit(plain_get());
    };
    worker.turn();
    EXPECT_EQ(FakeCurl::polls.back().first, 0);
    EXPECT_EQ(worker.transfer_count(), 0u);
    worker.turn();
    EXPECT_EQ(worker.transfer_count(), 1u);
    EXPECT_EQ(FakeCurl::polls.back().first, 1000);
    FakeCurl::on_perform = nullptr;
}

}  // namespace
}  // namespace vesk_part_http
