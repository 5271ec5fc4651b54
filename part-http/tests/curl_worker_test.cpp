// The worker's turn over a library of the tests' own, run by hand: when its
// poll may sleep, and what it waits on.
#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "fake_curl.h"
#include "linux/curl_worker.h"

namespace vesk_part_http {
namespace {

using detail::CurlWorker;
using testing::FakeCurl;

bool never_start(const std::string&, vesk_async::OnceFunction<void()>) { return false; }

detail::StartCommand plain_get(std::uint64_t id = 3, std::string url = "http://127.0.0.1:1/") {
    detail::TransferSpec spec;
    spec.request.method = "GET";
    spec.request.url = std::move(url);
    spec.id = id;
    spec.sink = make_exchange_sink([](ExchangeEvent) {});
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
    const std::size_t polls_before = FakeCurl::polls.size();
    worker.turn();
    // No poll that may sleep (none at all, or one that returns at once).
    for (std::size_t i = polls_before; i < FakeCurl::polls.size(); ++i) EXPECT_EQ(FakeCurl::polls[i].first, 0);
    EXPECT_EQ(worker.transfer_count(), 0u);
    worker.turn();
    EXPECT_EQ(worker.transfer_count(), 1u);
    EXPECT_EQ(FakeCurl::polls.back().first, 1000);
    FakeCurl::on_perform = nullptr;
}

// A completed plain-HTTP transfer's handle is reset and serves the next
// one; a handle that may hold TLS sessions, or whose transfer failed, is
// freed.
TEST(CurlWorkerHandles, OnlyCompletedPlainHttpHandlesAreReused) {
    struct Case {
        const char* name;
        std::string url;
        bool certificate;
        CURLcode result;
        bool reused;
    };
    const Case cases[] = {
        {"plain http", "http://127.0.0.1:1/", false, CURLE_OK, true},
        {"https", "https://127.0.0.1:1/", false, CURLE_OK, false},
        {"client certificate", "http://127.0.0.1:1/", true, CURLE_OK, false},
        {"failed", "http://127.0.0.1:1/", false, CURLE_COULDNT_CONNECT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCurl::reset();
        detail::CurlLibrary lib = FakeCurl::library();
        lib.fn.easy_reset = FakeCurl::easy_reset;
        CurlWorker worker(&lib, never_start);
        detail::StartCommand first = plain_get(1, c.url);
        if (c.certificate) first.spec.client_certificate = ClientCertificate{};
        worker.submit(std::move(first));
        worker.run_queued_commands();
        detail::Transfer* transfer = worker.find_transfer(1);
        ASSERT_NE(transfer, nullptr);
        CURL* easy = transfer->easy;
        for (std::string line : {"HTTP/1.1 200 OK\r\n", "\r\n"})
            detail::curl_header_callback(line.data(), 1, line.size(), transfer);
        worker.complete(easy, c.result);

        worker.submit(plain_get(2, c.url));
        worker.run_queued_commands();
        ASSERT_NE(worker.find_transfer(2), nullptr);
        EXPECT_EQ(worker.find_transfer(2)->easy == easy, c.reused);
        EXPECT_EQ(FakeCurl::resets, c.reused ? std::vector<CURL*>{easy} : std::vector<CURL*>{});
        EXPECT_EQ(FakeCurl::cleaned, c.reused ? std::vector<CURL*>{} : std::vector<CURL*>{easy});
    }
}

// A burst's handles are all kept for the next burst; those beyond the
// steady sixteen are freed once nothing has run for a second, and a
// transfer that runs meanwhile keeps them.
TEST(CurlWorkerHandles, ABurstsHandlesAreKeptUntilTheWorkerRestsASecond) {
    FakeCurl::reset();
    detail::CurlLibrary lib = FakeCurl::library();
    lib.fn.easy_reset = FakeCurl::easy_reset;
    CurlWorker worker(&lib, never_start);
    auto now = std::chrono::steady_clock::time_point{};
    worker.set_clock([&] { return now; });
    // Runs `count` exchanges at once to their end; returns their handles.
    std::uint64_t next_id = 1;
    auto burst = [&](int count) {
        std::vector<std::uint64_t> ids;
        for (int i = 0; i < count; ++i) {
            ids.push_back(next_id);
            worker.submit(plain_get(next_id++));
        }
        worker.run_queued_commands();
        std::vector<CURL*> handles;
        for (std::uint64_t id : ids) {
            detail::Transfer* transfer = worker.find_transfer(id);
            EXPECT_NE(transfer, nullptr);
            if (!transfer) continue;
            handles.push_back(transfer->easy);
            for (std::string line : {"HTTP/1.1 200 OK\r\n", "\r\n"})
                detail::curl_header_callback(line.data(), 1, line.size(), transfer);
        }
        for (CURL* easy : handles) worker.complete(easy, CURLE_OK);
        return handles;
    };

    const std::vector<CURL*> first = burst(40);
    EXPECT_TRUE(FakeCurl::cleaned.empty());
    worker.turn();
    now += std::chrono::milliseconds(900);
    worker.turn();
    // The next burst, within the second, runs on the same 40 handles.
    std::vector<CURL*> second = burst(40);
    EXPECT_EQ(std::set<CURL*>(second.begin(), second.end()), std::set<CURL*>(first.begin(), first.end()));
    EXPECT_TRUE(FakeCurl::cleaned.empty());
    // Its start began the second again.
    now += std::chrono::milliseconds(500);
    worker.turn();
    EXPECT_TRUE(FakeCurl::cleaned.empty());

    // A transfer running across the second keeps the spares.
    worker.turn();
    worker.submit(plain_get(next_id++));
    worker.run_queued_commands();
    now += std::chrono::seconds(2);
    worker.turn();
    EXPECT_TRUE(FakeCurl::cleaned.empty());
    worker.complete(worker.find_transfer(next_id - 1)->easy, CURLE_COULDNT_CONNECT);
    ASSERT_EQ(FakeCurl::cleaned.size(), 1u);  // a failed transfer's handle is never kept

    // At rest: freed down to sixteen a second after the last transfer.
    worker.turn();
    now += std::chrono::milliseconds(999);
    worker.turn();
    EXPECT_EQ(FakeCurl::cleaned.size(), 1u);
    now += std::chrono::milliseconds(1);
    worker.turn();
    EXPECT_EQ(FakeCurl::cleaned.size(), 1u + (39 - 16));
    // Kept ones serve the next exchanges.
    const std::vector<CURL*> third = burst(16);
    EXPECT_EQ(FakeCurl::cleaned.size(), 1u + (39 - 16));
    for (CURL* easy : third) EXPECT_EQ(std::count(FakeCurl::cleaned.begin(), FakeCurl::cleaned.end(), easy), 0);
}

// What a submit from another thread writes to wake the worker sleeping in
// its poll: one wake-up for the first command, none for the rest of the
// batch, and none for a grant to an exchange that runs (its socket wakes the
// worker, which takes the grant first), but a grant to a paused exchange
// or to a WebSocket must wake it.
TEST(CurlWorkerWakeUps, OnlyWhatTheSleepingWorkerNeedsWakesIt) {
    using Submit = std::function<void(CurlWorker&)>;
    auto exchange_grant = [](CurlWorker& w) { w.submit(detail::GrantCreditsCommand{1, 1, true}); };
    auto cancel = [](CurlWorker& w) { w.submit(detail::CancelCommand{1}); };
    struct Case {
        const char* name;
        bool paused;
        Submit submit;
        std::uint64_t wakeups;
        bool cancels;
    };
    const Case cases[] = {
        {"grant to a running exchange", false, exchange_grant, 0, false},
        {"grant to a paused exchange", true, exchange_grant, 1, false},
        {"grant to a WebSocket", false, [](CurlWorker& w) { w.submit(detail::GrantCreditsCommand{1, 1, false}); }, 1,
         false},
        {"cancel", false, cancel, 1, true},
        {"a batch of starts", false,
         [](CurlWorker& w) {
             for (std::uint64_t id : {7, 8, 9}) w.submit(plain_get(id));
         },
         1, false},
        {"a grant, then a cancel", false,
         [&](CurlWorker& w) {
             exchange_grant(w);
             cancel(w);
         },
         1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCurl::reset();
        detail::CurlLibrary lib = FakeCurl::library();
        CurlWorker worker(&lib, never_start);
        worker.submit(plain_get(1));
        worker.run_queued_commands();
        detail::Transfer* transfer = worker.find_transfer(1);
        ASSERT_NE(transfer, nullptr);
        if (c.paused) {
            char byte = 'b';
            ASSERT_EQ(detail::curl_write_callback(&byte, 1, 1, transfer), std::size_t{CURL_WRITEFUNC_PAUSE});
        }
        worker.take_wakeups();
        std::uint64_t written = 0;
        bool submitted = false;
        FakeCurl::on_poll = [&] {
            if (std::exchange(submitted, true)) return;
            c.submit(worker);
            written = worker.take_wakeups();
        };
        worker.turn();
        EXPECT_EQ(written, c.wakeups);
        // Woken or not, the next turn runs the commands.
        worker.turn();
        transfer = worker.find_transfer(1);
        EXPECT_EQ(transfer == nullptr, c.cancels);
        if (transfer) {
            EXPECT_FALSE(transfer->paused);
        }
    }
}

}  // namespace
}  // namespace vesk_part_http
