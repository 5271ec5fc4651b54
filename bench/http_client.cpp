// The HTTP client's exchange engine, each measurement beside its peer where
// one exists:
//
// - Send to response over an instant in-process backend whose events come
//   from a thread of its own: one 1 KiB GET per iteration. No peer: the
//   target is at most 20 microseconds per exchange.
// - 256 MiB in 64 KiB chunks through the credit window and the body
//   collector. No peer: the target is at least 1 GB/s.
// - 1 KiB GETs through the whole client over libcurl to a server on
//   loopback, beside curl_easy_perform on one reused handle against the
//   same server. "ratio_to_curl" is the client's time per request over
//   libcurl's in the same run; the target is at most 1.2.
//   "ratio_block_on_to_curl" is the same with each response awaited
//   through `vesk_async::LocalExecutor::block_on`, the project's own
//   blocking waiter, instead of this program's.
// - MD5 of 1 MiB beside OpenSSL's EVP_md5; "ratio_to_openssl", target at
//   most 2.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "vesk/async/local_executor.h"
#include "vesk/part_http/client/http_client.h"
#include "vesk/part_http/client/md5.h"

namespace {

using namespace vesk_part_http;

// One thread running posted jobs in order.
class Worker {
public:
    // The members are set up in declaration order, so the lock, the queue and the stop flag exist
    // before the thread that reads them starts. That is why thread_ stays the last member.
    Worker() : thread_([this] { run(); }) {}
    // Stops the thread after the queue is drained: jobs posted before the stop still run, because
    // run() returns only once the queue is empty. It must not run on the worker thread itself,
    // since a thread cannot join itself.
    ~Worker() {
        {
            // The flag changes under the lock, so run() cannot check it, miss the change and then
            // sleep through the notification.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            // An empty queue here means that stop_ ended the wait. With jobs still queued, a stop
            // is ignored until they have run.
            if (jobs_.empty()) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            // The job runs without the lock. A sink called from a job may grant credits, which
            // posts to this same worker and would deadlock on the mutex if it were still held.
            lock.unlock();
            job();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

// Delivers `chunks` chunks of `chunk` bytes, one per credit, then Complete.
class InstantTransfer final : public ExchangeHandle, public std::enable_shared_from_this<InstantTransfer> {
public:
    // The worker and the chunk are held by reference, so the backend that owns them must outlive
    // the transfer.
    InstantTransfer(Worker& worker, ExchangeSink sink, const Bytes& chunk, std::uint64_t chunks)
        : worker_(worker), sink_(std::move(sink)), chunk_(chunk), remaining_(chunks) {}
    // Kept apart from the constructor because shared_from_this needs an owning shared_ptr, which
    // exists only after make_shared returns. start_exchange calls it before handing the transfer
    // out, so the head is queued ahead of any credit or cancel from the caller.
    void begin() {
        // The length is worked out before any chunk is taken off: 65536 bytes times 4096 chunks
        // gives 268435456. The captured shared_ptr keeps the transfer alive until the job has run,
        // even if the caller drops its handle.
        worker_.post([self = shared_from_this()] {
            (*self->sink_)(ResponseHead{self->chunk_.size() * self->remaining_, {}, "https://bench.example/", 200});
        });
    }
    // Sends up to count chunks in one job. Credits beyond the chunks left are dropped: a grant of
    // 4 on a one-chunk transfer sends that chunk, leaves the loop and sends Complete in the same
    // job. An empty sink means the transfer has ended or was cancelled, and the grant does
    // nothing.
    void grant_credits(std::uint32_t count) override {
        worker_.post([self = shared_from_this(), count] {
            for (std::uint32_t i = 0; i < count && self->sink_; ++i) {
                if (self->remaining_ == 0) break;
                --self->remaining_;
                (*self->sink_)(BodyChunk{self->chunk_});
            }
            // Complete needs no credit of its own. It follows the last chunk directly, or the
            // first grant if there were no chunks at all.
            if (self->remaining_ == 0 && self->sink_) {
                // The sink leaves the member before the last event goes out, so a later grant
                // finds it empty and Complete is sent at most once. The local keeps the callable
                // alive during the call.
                auto sink = std::move(self->sink_);
                self->sink_.reset();
                (*sink)(Complete{});
            }
        });
    }
    void answer_challenge(std::uint64_t, ChallengeResponse) override {}
    // Dropping the sink is posted as well, which keeps sink_ on one thread without a lock. Jobs
    // queued earlier still deliver their events first.
    void cancel() override {
        worker_.post([self = shared_from_this()] { self->sink_.reset(); });
    }

private:
    Worker& worker_;
    ExchangeSink sink_;  // touched only on the worker
    const Bytes& chunk_;
    std::uint64_t remaining_;
};

class InstantBackend final : public HttpBackend {
public:
    InstantBackend(std::size_t chunk_size, std::uint64_t chunks) : chunk_(chunk_size, 0x5a), chunks_(chunks) {}
    NetworkStatus network_status() override { return {}; }
    BackendCapabilities capabilities() override {
        BackendCapabilities caps;
        caps.client_redirects = true;
        return caps;
    }
    std::shared_ptr<ExchangeHandle> start_exchange(PreparedRequest, ExchangeSink sink) override {
        auto transfer = std::make_shared<InstantTransfer>(worker_, std::move(sink), chunk_, chunks_);
        transfer->begin();
        return transfer;
    }
    std::shared_ptr<WebSocketHandle> open_websocket(PreparedRequest, WebSocketSink) override { return nullptr; }

private:
    const Bytes chunk_;
    const std::uint64_t chunks_;
    // Declared last so that it is destroyed first: its destructor runs the remaining jobs and
    // joins while chunk_, which those jobs read, still exists.
    Worker worker_;
};

// Blocks the calling thread until a future is ready.
class Blocker final : public vesk_async::WakeTarget {
public:
    // The flag makes a wake stick: one that arrives while wait() is polling, before it sleeps, is
    // still seen.
    void wake() override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        cv_.notify_one();
    }
    // Polls, sleeps until woken and polls again until the future yields a result. self must own
    // this same object, as the waker built from it has to set the flag that this call watches. A
    // wake with nothing ready costs one more poll.
    ResponseResult wait(ResponseFuture future, const std::shared_ptr<Blocker>& self) {
        const vesk_async::Waker waker(self);
        while (true) {
            {
                std::lock_guard lock(mutex_);
                // Cleared before the poll, not after it. Clearing it afterwards could erase a wake
                // that came during the poll, and the thread would then sleep with nothing left to
                // wake it.
                woken_ = false;
            }
            // Polled without the lock, because a wake made from inside poll() takes the same
            // mutex.
            if (auto ready = future.poll(waker)) return std::move(*ready);
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return woken_; });
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

// The backends live as long as the program: the last exchange may let go of
// its client on the backend's own worker thread, which must not join itself.
HttpClient client_over(std::shared_ptr<HttpBackend> backend) {
    // The vector itself is on the heap and is not deleted, so static destruction at exit does not
    // release the backends either.
    static auto* kept = new std::vector<std::shared_ptr<HttpBackend>>();
    kept->push_back(backend);
    ClientConfig config;
    config.backend = std::move(backend);
    // No size limit is set, since the 256 MiB benchmark builds its client here too.
    config.max_body_size = std::nullopt;
    return HttpClient::build(std::move(config));
}

void instant_exchange_1kib(benchmark::State& state) {
    HttpClient client = client_over(std::make_shared<InstantBackend>(1024, 1));
    auto blocker = std::make_shared<Blocker>();
    for (auto _ : state) {
        ResponseResult result = blocker->wait(client.send(HttpRequest("https://bench.example/tile")), blocker);
        if (!result || result->body.size() != 1024) state.SkipWithError("the exchange failed");
    }
    state.counters["target_us"] = 20;
}
// Wall time is used because part of the exchange runs on the worker thread, which the CPU time of
// the calling thread would leave out.
BENCHMARK(instant_exchange_1kib)->Unit(benchmark::kMicrosecond)->UseRealTime();

void credits_and_collector_256mib(benchmark::State& state) {
    constexpr std::size_t kChunk = 64 << 10;
    // 268435456 bytes over 65536 per chunk gives 4096 chunks, and so 4096 credits for each body.
    constexpr std::uint64_t kChunks = (256u << 20) / kChunk;
    HttpClient client = client_over(std::make_shared<InstantBackend>(kChunk, kChunks));
    auto blocker = std::make_shared<Blocker>();
    for (auto _ : state) {
        ResponseResult result = blocker->wait(client.send(HttpRequest("https://bench.example/big")), blocker);
        if (!result || result->body.size() != kChunk * kChunks) state.SkipWithError("the exchange failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk * kChunks));
    state.counters["target_GBps"] = 1;
}
BENCHMARK(credits_and_collector_256mib)->Unit(benchmark::kMillisecond)->UseRealTime();

// A keep-alive HTTP/1.1 server on loopback answering every request with
// 1 KiB.
class LoopbackServer {
public:
    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so bind lets the kernel choose a free one, and getsockname then
        // reads back which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 64);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The accept loop captures the descriptor by value and does not touch the server object.
        // Each connection gets its own detached thread, so an idle keep-alive connection holds up
        // no other.
        std::thread([fd = listener_] {
            while (true) {
                const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) return;
                std::thread(serve, connection).detach();
            }
        }).detach();
    }
    std::string url() const { return fmt::format("http://127.0.0.1:{}/tile", port_); }

private:
    // Answers requests on one connection until the peer closes it or a read or write fails. The
    // blank line is taken as the end of a request, which holds for the GETs sent here because they
    // have no body.
    static void serve(int fd) {
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 1024\r\n\r\n" + std::string(1024, 'x');
        // Carries bytes over between reads, as one read may end in the middle of a request or hold
        // several.
        std::string pending;
        char buffer[4096];
        while (true) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            pending.append(buffer, std::size_t(got));
            std::size_t end;
            while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
                // Removes just the answered request and its four-byte terminator; whatever follows
                // it is the start of the next one.
                pending.erase(0, end + 4);
                if (::write(fd, response.data(), response.size()) != ssize_t(response.size())) {
                    ::close(fd);
                    return;
                }
            }
        }
        ::close(fd);
    }
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

// Started on first use and not destroyed, so its detached threads can run until the process ends.
LoopbackServer& server() {
    static LoopbackServer* instance = new LoopbackServer();
    return *instance;
}

// Reports every byte as taken, since libcurl aborts a transfer whose write callback returns a
// different count.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

double curl_seconds(CURL* handle, int requests) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) curl_easy_perform(handle);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The caller must clean the handle up. The temporary URL string may go after the call, because
// libcurl copies it.
CURL* reused_handle() {
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, server().url().c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
    return handle;
}

double client_seconds(const HttpClient& client, const std::shared_ptr<Blocker>& blocker, int requests) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) benchmark::DoNotOptimize(blocker->wait(client.send(HttpRequest(server().url())), blocker));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double block_on_seconds(const HttpClient& client, int requests) {
    // Built before the clock starts, so its setup is not part of the measured time.
    vesk_async::LocalExecutor executor;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) benchmark::DoNotOptimize(executor.block_on(client.send(HttpRequest(server().url()))));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void client_over_libcurl_1kib(benchmark::State& state) {
    ClientConfig config;
    config.environment = NetworkEnvironment::create();
    HttpClient client = HttpClient::build(config);
    auto blocker = std::make_shared<Blocker>();
    for (auto _ : state) {
        ResponseResult result = blocker->wait(client.send(HttpRequest(server().url())), blocker);
        if (!result || result->body.size() != 1024) state.SkipWithError("the exchange failed");
    }
    CURL* handle = reused_handle();
    constexpr int kRequests = 2000;
    // Untimed requests that open the connection first, so the timed run does not pay for
    // connecting. The client has already been warmed by the loop above.
    curl_seconds(handle, 50);
    const double theirs = curl_seconds(handle, kRequests);
    const double ours = client_seconds(client, blocker, kRequests);
    const double blocked_on = block_on_seconds(client, kRequests);
    curl_easy_cleanup(handle);
    // Both totals cover the same number of requests, so their quotient is the ratio per request:
    // 0.12 s against 0.10 s gives 1.2. These runs come after the benchmark loop and do not count
    // in its reported time.
    state.counters["ratio_to_curl"] = ours / theirs;
    state.counters["ratio_block_on_to_curl"] = blocked_on / theirs;
}
BENCHMARK(client_over_libcurl_1kib)->Unit(benchmark::kMicrosecond)->UseRealTime();

void curl_easy_reused_1kib(benchmark::State& state) {
    CURL* handle = reused_handle();
    for (auto _ : state) curl_easy_perform(handle);
    curl_easy_cleanup(handle);
}
BENCHMARK(curl_easy_reused_1kib)->Unit(benchmark::kMicrosecond)->UseRealTime();

const std::string& megabyte() {
    static const std::string data = [] {
        std::string out(1 << 20, '\0');
        // The low byte steps by an odd number, so any 256 bytes in a row are all different: the
        // first three are 7, 138 and 13 (269 less 256).
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = char(i * 131 + 7);
        return out;
    }();
    return data;
}

double openssl_md5_seconds(int passes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i) {
        EVP_Digest(megabyte().data(), megabyte().size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double own_md5_seconds(int passes) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i) benchmark::DoNotOptimize(md5(megabyte()));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void md5_1mib(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(md5(megabyte()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * megabyte().size()));
    // The loop above has already built the input, so neither side pays for that here.
    state.counters["ratio_to_openssl"] = own_md5_seconds(50) / openssl_md5_seconds(50);
}
// CPU time, the default, fits here because the hashing runs on the calling thread.
BENCHMARK(md5_1mib)->Unit(benchmark::kMicrosecond);

void openssl_md5_1mib(benchmark::State& state) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(megabyte().data(), megabyte().size(), digest, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * megabyte().size()));
}
BENCHMARK(openssl_md5_1mib)->Unit(benchmark::kMicrosecond);

}  // namespace
