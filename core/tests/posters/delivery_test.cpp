// Delivery through the main poster: URLs, deep links and documents queued
// from any thread, task wakes and dialog answers. The main poster is set
// once per process, so this program installs one over GLib's default main
// context and iterates that context itself.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "tree_test_support.h"
#include "vesk/core/documents/open_documents.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/present/presentations.h"
#include "vesk/core/present/ui_tasks.h"
#include "vesk/core/urls/open_urls.h"
#include "vesk/reactive/poster.h"

namespace vesk_core::testing {
namespace {

gboolean run_job(gpointer data) {
    auto* job = static_cast<vesk_reactive::Job*>(data);
    run_posted_task([job] { (*job)(); });
    delete job;
    return G_SOURCE_REMOVE;
}

void install_glib_poster() {
    vesk_reactive::install_main_poster(
        [](vesk_reactive::Job job) { g_idle_add(run_job, new vesk_reactive::Job(std::move(job))); });
}

// Runs every job posted so far and those they post.
void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

class Delivery : public ::testing::Test {
protected:
    void SetUp() override {
        capture_logger().take();
        capture_logger().set_capturing(true);
        saved_level_ = vesk_process::max_level();
        vesk_process::set_max_level(vesk_process::Level::Debug);
        reset_core_state();
    }
    void TearDown() override {
        drain();
        take_pending_deep_link();
        reset_core_state();
        capture_logger().set_capturing(false);
        vesk_process::set_max_level(saved_level_);
    }
    // A level that shows any first segment and records what it was asked.
    void add_level() {
        auto h = std::make_shared<RouteHandler>();
        h->open = [this](std::string_view s) {
            opened_.emplace_back(s);
            shown_ = std::string(s);
            return !s.starts_with("nowhere");
        };
        h->current_segment = [this] { return shown_; };
        h->path = [this] { return shown_.empty() ? std::vector<std::string>{} : std::vector<std::string>{shown_}; };
        h->is_active = [] { return true; };
        h->push = [](std::string_view) { return true; };
        register_route_handler(h);
    }
    std::vector<std::string> opened_;
    std::string shown_;
    vesk_process::Level saved_level_ = vesk_process::Level::Off;
};

// Runs first: nothing is installed yet.
TEST_F(Delivery, WithoutAMainPosterEverythingWaits) {
    ASSERT_FALSE(vesk_reactive::main_poster_installed());
    add_level();
    queue_open_url("vesk://waiting");
    store_pending_deep_link("also-waiting");
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(launch_deep_link(), "also-waiting");
    install_glib_poster();
    deliver_open_urls();  // what the launch does once the poster exists
    drain();
    EXPECT_EQ(opened_, std::vector<std::string>{"waiting"});
}

TEST_F(Delivery, UrlsFromSeveralThreadsArriveInTheOrderEachQueuedThem) {
    std::vector<std::string> seen;
    add_open_url_handler([&](std::string_view url) {
        seen.emplace_back(url);
        return true;
    });
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int n = 0; n < kEach; ++n) queue_open_url(std::to_string(t) + ":" + std::to_string(n));
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(seen.empty());  // delivery happens on this thread only
    drain();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
    std::map<int, int> next;
    for (const std::string& url : seen) {
        const int t = std::stoi(url.substr(0, url.find(':')));
        EXPECT_EQ(std::stoi(url.substr(url.find(':') + 1)), next[t]++) << url;
    }
    EXPECT_TRUE(opened_.empty());
}

TEST_F(Delivery, HandlersComeFirstAndTheRestLosesItsScheme) {
    add_level();
    std::vector<std::string> offered;
    add_open_url_handler([&](std::string_view url) {
        offered.emplace_back(url);
        return url.starts_with("mailto:");
    });
    for (const std::string url : {"mailto:a@b.example", "vesk://trips/paris", "settings"}) {
        queue_open_url(url);
        drain();
    }
    queue_open_url("");
    drain();
    EXPECT_EQ(offered, (std::vector<std::string>{"mailto:a@b.example", "vesk://trips/paris", "settings"}));
    EXPECT_EQ(opened_, (std::vector<std::string>{"trips", "settings"}));
}

TEST_F(Delivery, OfTwoFallThroughUrlsOnlyTheSecondIsRouted) {
    add_level();
    queue_open_url("vesk://trips");
    queue_open_url("vesk://settings");
    drain();
    EXPECT_EQ(opened_, std::vector<std::string>{"settings"});
}

TEST_F(Delivery, ALinkEqualToTheRoutePathDoesNothing) {
    add_level();
    ASSERT_TRUE(open_url("trips"));
    opened_.clear();
    capture_logger().take();
    store_pending_deep_link("trips");
    drain();
    EXPECT_TRUE(opened_.empty());
    EXPECT_TRUE(capture_logger().take().empty());
}

TEST_F(Delivery, AnUnmatchedLinkIsWarnedWithItsControlCharactersEscaped) {
    add_level();
    capture_logger().take();
    store_pending_deep_link("nowhere\n[forged] line\x7f");
    drain();
    const auto lines = records_for("vesk_core::nav");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, vesk_process::Level::Warn);
    EXPECT_EQ(lines[0].message, "requested route nowhere\\x0a[forged] line\\x7f did not match");
}

TEST_F(Delivery, AnUnmatchedLinkIsWarnedWithoutTheUserNameAndPasswordItCarries) {
    // A URL named on the command line loses its scheme on its way to the
    // router: "https://nowhere:s3cret@example.com/trip" is warned as a route.
    add_level();
    capture_logger().take();
    store_pending_deep_link("nowhere:s3cret@example.com/trip");
    drain();
    const auto lines = records_for("vesk_core::nav");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "requested route \u2026@example.com/trip did not match");

    struct Case { const char* link; const char* shown; };
    const Case cases[] = {
        {"https://alice:s3cret@example.com/trip?x=1", "https://\u2026@example.com/trip?x=1"},
        {"https://ghp_token@example.com", "https://\u2026@example.com"},
        {"ftp://a@b:c@example.com:21/f", "ftp://\u2026@example.com:21/f"},
        {"bob:pw@otherhost", "\u2026@otherhost"},
        {"vesk://trips/alice@example.com", "vesk://trips/alice@example.com"},
        {"trips/alice@example.com", "trips/alice@example.com"},
        // Without "://", a link may be one whose scheme was taken off, so
        // what stands before an "@" in its first segment is withheld too.
        {"mailto:alice@example.com", "\u2026@example.com"},
        {"@alice/profile", "@alice/profile"},
        {"https://example.com/?to=a@b", "https://example.com/?to=a@b"},
        {"x\n://a:b@host", "x\\x0a://a:b@host"},
        {"https://a\n:b@host", "https://\u2026@host"},
    };
    for (const Case& c : cases) EXPECT_EQ(printable_link(c.link), c.shown) << c.link;
}

TEST_F(Delivery, BatchesWaitForAHandlerAndUrlsLeaveThem) {
    std::vector<std::string> urls;
    add_open_url_handler([&](std::string_view url) {
        urls.emplace_back(url);
        return true;
    });
    queue_open_documents({"", "notes.txt", "vesk://trips", "file:///tmp/a.txt", "c:\\docs\\a.txt"});
    queue_open_documents({"dir/a:b"});
    queue_open_documents({"", "x-y.z://only-a-url"});
    drain();
    EXPECT_EQ(urls, (std::vector<std::string>{"vesk://trips", "x-y.z://only-a-url"}));
    std::vector<std::vector<std::string>> batches;
    set_open_documents_handler([&](std::vector<std::string> batch) { batches.push_back(std::move(batch)); });
    EXPECT_TRUE(batches.empty());  // delivered through the poster
    drain();
    EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{
                           {"notes.txt", "file:///tmp/a.txt", "c:\\docs\\a.txt"}, {"dir/a:b"}}));
    queue_open_documents({"later.txt"});
    drain();
    EXPECT_EQ(batches.back(), std::vector<std::string>{"later.txt"});
}

// Ready at its third poll; keeps its last waker where a test can reach it.
struct WakeableFuture {
    using Output = vesk_async::Unit;
    std::shared_ptr<std::atomic<int>> polls;
    std::shared_ptr<vesk_async::Waker> waker;
    vesk_async::Poll<vesk_async::Unit> poll(const vesk_async::Waker& w) {
        *waker = w;
        if (++*polls >= 3) return vesk_async::Unit{};
        return vesk_async::kPending;
    }
};

TEST_F(Delivery, AWakeFromAnotherThreadOnlyPosts) {
    auto polls = std::make_shared<std::atomic<int>>(0);
    auto waker = std::make_shared<vesk_async::Waker>();
    const auto id = spawn_ui_task(WakeableFuture{polls, waker});
    ASSERT_NE(id, 0u);
    EXPECT_EQ(polls->load(), 1);
    const vesk_async::Waker copy = *waker;
    std::thread([copy] {
        copy.wake();
        copy.wake();
    }).join();
    EXPECT_EQ(polls->load(), 1);
    drain();
    // Each posted wake polled once more; the third poll finished it.
    EXPECT_EQ(polls->load(), 3);
    EXPECT_EQ(pending_task_count(), 0u);
}

// Awaits one dialog's answer.
struct AwaitAnswer {
    using Output = vesk_async::Unit;
    PresentationAnswer answer;
    std::shared_ptr<std::optional<PresentationValue>> out;
    vesk_async::Poll<vesk_async::Unit> poll(const vesk_async::Waker& waker) {
        auto value = answer.poll(waker);
        if (!value) return vesk_async::kPending;
        *out = std::move(*value);
        return vesk_async::Unit{};
    }
};

TEST_F(Delivery, AnAnsweredDialogWakesItsTask) {
    ASSERT_TRUE(set_dialog_mode(kDialogsScripted).ok());
    auto out = std::make_shared<std::optional<PresentationValue>>();
    PresentationAnswer answer = present_dialog(PresentationRequest{ChooseFolderRequest{"Pick"}});
    const std::uint64_t presentation = answer.id();
    spawn_ui_task(AwaitAnswer{std::move(answer), out});
    EXPECT_EQ(presentation_shown_natively(presentation), 0);
    complete_presentation(presentation, std::string("/home/a"));
    complete_presentation(presentation, std::string("/home/b"));
    EXPECT_FALSE(out->has_value());
    drain();
    EXPECT_EQ(*out, PresentationValue(std::string("/home/a")));
    EXPECT_EQ(presentation_shown_natively(presentation), 2);
    EXPECT_EQ(pending_task_count(), 0u);
}

}  // namespace
}  // namespace vesk_core::testing
