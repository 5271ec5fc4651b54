// The libcurl backend beside libcurl driven directly, in the same run,
// against this program's own keep-alive HTTP/1.1 server on loopback (plain
// C++ threads, so the server is not what is measured):
//
// - sequential 1 KiB GETs through the backend's sink and credits beside
//   `curl_easy_perform` on one reused handle: time per request and the
//   ratio (the goal is at most 1.3x), and what a bare hand-off to a thread
//   and back costs beside it: "floor_ratio" is the ratio a backend whose
//   worker did nothing else would reach; "ratio_block_on_to_easy_perform"
//   is the same requests awaited through `vesk_async::LocalExecutor::
//   block_on`, the project's own blocking waiter, measured alternately;
// - 64 concurrent 1 KiB GETs beside a plain multi loop driving 64 handles on
//   one thread: requests per second and the ratio (at least 1x). The loop
//   keeps as many idle connections as the backend does, and both connect
//   before the clock starts, so neither side's batches connect (the
//   connects per batch are reported);
// - a 256 MiB body through credits beside libcurl's own write callback:
//   MB/s of both and the ratio (at least 0.9x).
//
// The backend's events arrive on its worker thread, so its side has a
// waiter the peer's loop does not: that waiter is woken once, when what it
// waits for is in, and outside the lock it then takes.
//
// Only this program links libcurl; the backend opens the same library by
// name.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "vesk/async/local_executor.h"
#include "vesk/part_http/linux/curl_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
using vesk_part_http::ExchangeEvent;

constexpr std::size_t kSmall = 1024;
constexpr std::uint64_t kBig = 256ull << 20;

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Keep-alive HTTP/1.1: "/small" answers 1 KiB, "/big" 256 MiB. One thread
// per connection; the process ends with them still running.
class BenchServer {
public:
    BenchServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 128);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        std::thread([this] {
            for (;;) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                accepted_.fetch_add(1, std::memory_order_relaxed);
                std::thread([fd] { serve(fd); }).detach();
            }
        }).detach();
    }

    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Connections accepted so far.
    std::uint64_t accepted() const { return accepted_.load(std::memory_order_relaxed); }

private:
    static void serve(int fd) {
        static const std::string small_answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSmall) + "\r\n\r\n" + std::string(kSmall, 's');
        static const std::string big_head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBig) + "\r\n\r\n";
        static const std::string block(1 << 20, 'b');
        std::string pending;
        char buffer[16384];
        for (;;) {
            std::size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                pending.append(buffer, static_cast<std::size_t>(n));
            }
            bool big = pending.compare(0, 9, "GET /big ") == 0;
            pending.erase(0, end + 4);
            bool ok = true;
            if (big) {
                ok = send_all(fd, big_head.data(), big_head.size());
                for (std::uint64_t sent = 0; ok && sent < kBig; sent += block.size())
                    ok = send_all(fd, block.data(), block.size());
            } else {
                ok = send_all(fd, small_answer.data(), small_answer.size());
            }
            if (!ok) {
                ::close(fd);
                return;
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<std::uint64_t> accepted_{0};
};

BenchServer& server() {
    static BenchServer* s = new BenchServer;
    return *s;
}

// Waits for exchanges to end; grants one credit per chunk, as the client's
// window does.
struct Pump {
    std::mutex mutex;
    std::condition_variable cv;
    int finished = 0;
    int awaited = 1;
    bool failed = false;
    std::uint64_t bytes = 0;
    // The task awaiting the pump through `PumpFuture`, if any.
    vesk_async::Waker waker;
};

// Ready (true unless an exchange failed) once `count` exchanges ended.
struct PumpFuture {
    using Output = bool;
    Pump* pump;
    int count;
    vesk_async::Poll<bool> poll(const vesk_async::Waker& waker) {
        std::lock_guard lock(pump->mutex);
        if (pump->finished >= count) return !pump->failed;
        pump->awaited = count;
        pump->waker = waker;
        return vesk_async::kPending;
    }
};

struct Exchange {
    std::shared_ptr<vesk_part_http::ExchangeHandle> handle;
};

void start_exchange(vesk_part_http::HttpBackend& backend, const std::string& url, const std::shared_ptr<Pump>& pump) {
    auto exchange = std::make_shared<Exchange>();
    vesk_part_http::PreparedRequest request;
    request.method = "GET";
    request.url = url;
    auto sink = vesk_part_http::make_exchange_sink([pump, exchange](ExchangeEvent event) {
        if (auto* chunk = std::get_if<vesk_part_http::BodyChunk>(&event)) {
            {
                std::lock_guard lock(pump->mutex);
                pump->bytes += chunk->bytes.size();
            }
            exchange->handle->grant_credits(1);
        } else if (vesk_part_http::is_final(event)) {
            exchange->handle.reset();
            bool reached = false;
            vesk_async::Waker waker;
            {
                std::lock_guard lock(pump->mutex);
                pump->failed = pump->failed || std::holds_alternative<vesk_part_http::Failed>(event);
                reached = ++pump->finished >= pump->awaited;
                if (reached) waker = std::exchange(pump->waker, vesk_async::Waker());
            }
            // The waiter wants them all: it is woken once, by the last.
            if (reached) {
                pump->cv.notify_all();
                waker.wake();
            }
        }
    });
    auto handle = backend.start_exchange(std::move(request), std::move(sink));
    exchange->handle = handle;
    handle->grant_credits(4);
}

bool wait_for(Pump& pump, int count) {
    std::unique_lock lock(pump.mutex);
    pump.awaited = count;
    pump.cv.wait(lock, [&] { return pump.finished >= count; });
    return !pump.failed;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void* bytes) {
    *static_cast<std::uint64_t*>(bytes) += size * count;
    return size * count;
}

CURL* plain_handle(const std::string& url, std::uint64_t* bytes) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, bytes);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 65536L);
    return easy;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds per round trip of a hand-off with nothing in it: an eventfd write
// wakes a thread polling it, which answers through a condition variable, as
// the backend's worker is woken and wakes its waiter.
double bare_hand_off_seconds(int round_trips) {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::mutex mutex;
    std::condition_variable cv;
    int answered = 0;
    std::thread worker([&] {
        for (int i = 0; i < round_trips; ++i) {
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, 1000);
            std::uint64_t count = 0;
            if (::read(fd, &count, sizeof count) < 0) continue;
            {
                std::lock_guard lock(mutex);
                ++answered;
            }
            cv.notify_one();
        }
    });
    auto start = Clock::now();
    for (int i = 0; i < round_trips; ++i) {
        const std::uint64_t one = 1;
        if (::write(fd, &one, sizeof one) < 0) break;
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(2), [&] { return answered > i; })) break;
    }
    auto end = Clock::now();
    worker.join();
    ::close(fd);
    return seconds(end - start) / round_trips;
}

void sequential_1k_gets(benchmark::State& state) {
    constexpr int kBatch = 200;
    auto backend = vesk_part_http::curl_backend_new({});
    std::string url = server().url("/small");
    std::uint64_t bytes = 0;
    CURL* easy = plain_handle(url, &bytes);
    vesk_async::LocalExecutor executor;
    double ours = 0, theirs = 0, blocked_on = 0;
    for (auto _ : state) {
        auto pump = std::make_shared<Pump>();
        auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            start_exchange(*backend, url, pump);
            if (!wait_for(*pump, i + 1)) state.SkipWithError("a backend exchange failed");
        }
        auto middle = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("curl_easy_perform failed");
        auto end = Clock::now();
        auto awaited = std::make_shared<Pump>();
        for (int i = 0; i < kBatch; ++i) {
            start_exchange(*backend, url, awaited);
            if (!executor.block_on(PumpFuture{awaited.get(), i + 1}))
                state.SkipWithError("a backend exchange failed");
        }
        auto last = Clock::now();
        ours += seconds(middle - start);
        theirs += seconds(end - middle);
        blocked_on += seconds(last - end);
    }
    curl_easy_cleanup(easy);
    double requests = double(state.iterations()) * kBatch;
    double hand_off = bare_hand_off_seconds(2000);
    state.counters["backend_us_per_request"] = ours / requests * 1e6;
    state.counters["easy_perform_us_per_request"] = theirs / requests * 1e6;
    state.counters["ratio_backend_to_easy_perform"] = ours / theirs;
    state.counters["ratio_block_on_to_easy_perform"] = blocked_on / theirs;
    state.counters["block_on_sleeps_per_request"] = double(executor.sleeps()) / requests;
    state.counters["bare_hand_off_us"] = hand_off * 1e6;
    state.counters["floor_ratio"] = (theirs / requests + hand_off) / (theirs / requests);
}
BENCHMARK(sequential_1k_gets)->Unit(benchmark::kMillisecond)->UseRealTime();

void concurrent_64_gets(benchmark::State& state) {
    constexpr int kParallel = 64;
    auto backend = vesk_part_http::curl_backend_new({});
    std::string url = server().url("/small");
    std::uint64_t bytes = 0;
    CURLM* multi = curl_multi_init();
    // The backend keeps this many idle connections; on libcurl's default the
    // loop would connect again for part of every batch, which the backend
    // does not.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 128L);
    std::vector<CURL*> handles;
    for (int i = 0; i < kParallel; ++i) handles.push_back(plain_handle(url, &bytes));
    auto multi_batch = [&] {
        for (CURL* easy : handles) curl_multi_add_handle(multi, easy);
        int running = kParallel;
        while (running > 0) {
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE) curl_multi_remove_handle(multi, message->easy_handle);
            if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    };
    auto backend_batch = [&] {
        auto pump = std::make_shared<Pump>();
        pump->awaited = kParallel;
        for (int i = 0; i < kParallel; ++i) start_exchange(*backend, url, pump);
        return wait_for(*pump, kParallel);
    };
    // Both sides connected before the clock starts: the timed batches
    // compare exchanges on open connections (the counters below show it).
    if (!backend_batch()) state.SkipWithError("a backend exchange failed");
    multi_batch();
    double ours = 0, theirs = 0;
    std::uint64_t our_connects = 0, their_connects = 0;
    for (auto _ : state) {
        const std::uint64_t accepted_before = server().accepted();
        auto start = Clock::now();
        if (!backend_batch()) state.SkipWithError("a backend exchange failed");
        auto middle = Clock::now();
        const std::uint64_t accepted_between = server().accepted();
        multi_batch();
        auto end = Clock::now();
        ours += seconds(middle - start);
        theirs += seconds(end - middle);
        our_connects += accepted_between - accepted_before;
        their_connects += server().accepted() - accepted_between;
    }
    for (CURL* easy : handles) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    double requests = double(state.iterations()) * kParallel;
    state.counters["backend_requests_per_s"] = requests / ours;
    state.counters["multi_loop_requests_per_s"] = requests / theirs;
    state.counters["ratio_backend_to_multi_loop"] = theirs / ours;
    state.counters["backend_connects_per_batch"] = double(our_connects) / double(state.iterations());
    state.counters["multi_loop_connects_per_batch"] = double(their_connects) / double(state.iterations());
}
BENCHMARK(concurrent_64_gets)->Unit(benchmark::kMillisecond)->UseRealTime();

void body_256_mib(benchmark::State& state) {
    auto backend = vesk_part_http::curl_backend_new({});
    std::string url = server().url("/big");
    std::uint64_t bytes = 0;
    CURL* easy = plain_handle(url, &bytes);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto pump = std::make_shared<Pump>();
        auto start = Clock::now();
        start_exchange(*backend, url, pump);
        if (!wait_for(*pump, 1) || pump->bytes != kBig) state.SkipWithError("the backend's body was short");
        auto middle = Clock::now();
        bytes = 0;
        if (curl_easy_perform(easy) != CURLE_OK || bytes != kBig) state.SkipWithError("curl_easy_perform failed");
        auto end = Clock::now();
        ours += seconds(middle - start);
        theirs += seconds(end - middle);
    }
    curl_easy_cleanup(easy);
    double megabytes = double(state.iterations()) * double(kBig) / 1e6;
    state.counters["backend_MB_per_s"] = megabytes / ours;
    state.counters["write_callback_MB_per_s"] = megabytes / theirs;
    state.counters["ratio_backend_to_write_callback"] = theirs / ours;
}
BENCHMARK(body_256_mib)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
