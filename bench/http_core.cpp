// The HTTP client's hot paths, each beside its peer where one exists:
//
// - Reading and writing back 10,000 mixed URLs (schemes, upper-case hosts,
//   ports, IPv4 and IPv6 hosts, dot segments, queries, fragments) through
//   the URL layer, and through libcurl's URL API (curl_url_set then
//   curl_url_get of the whole URL). The "ratio_to_curl" counter is the URL
//   layer's time over libcurl's on the same mix in the same run; the target
//   is at most 1.5.
// - The Cookie header and the storing of a response head with five
//   Set-Cookie headers on a full jar (3,000 cookies over 300 domains); no
//   peer: the target is at most 50 microseconds each.
// - Simulated exchanges per second on the manual clock (head, two chunks,
//   completion); no peer.
#include <curl/curl.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "vesk/part_http/client/cookie_jar.h"
#include "vesk/part_http/client/url.h"
#include "vesk/part_http/simulation/simulation.h"

namespace {

using namespace vesk_part_http;

// Builds the URLs once, on the first call, and returns the same list afterwards, so both parsers
// read identical text.
const std::vector<std::string>& url_mix() {
    static const std::vector<std::string> urls = [] {
        // Repeated entries act as weights: three of these seven are plain "https", and below, half
        // of the ports and three of four fragments are empty.
        const std::vector<std::string> schemes = {"http", "https", "https", "https", "HTTPS", "ws", "wss"};
        const std::vector<std::string> hosts = {"tiles.example.com", "API.Example.org", "cdn-3.maps.example.net",
                                                "192.168.0.17", "[2001:db8::17]", "www.example.co.uk",
                                                "static.travel.example", "10.0.0.1"};
        const std::vector<std::string> ports = {"", "", "", ":80", ":443", ":8080"};
        // "/a/b/../c/./d" makes the parsers resolve dot segments, giving "/a/c/d". The empty path
        // puts a query or fragment straight after the host or port.
        const std::vector<std::string> paths = {"/", "/styles/basic/style.json", "/tiles/14/8529/5741.pbf",
                                                "/a/b/../c/./d", "/search", "/v1/sprites/sprite@2x.png",
                                                "/docs/index.html", ""};
        const std::vector<std::string> queries = {"", "", "?key=abc123", "?q=caf%C3%A9&page=2", "?x=1&y=2&z=3"};
        const std::vector<std::string> fragments = {"", "", "", "#top"};
        // A fixed seed repeats the same mix on each run of a build, which keeps results
        // comparable.
        std::mt19937 random(11);
        auto pick = [&](const std::vector<std::string>& from) {
            // The distribution includes both ends, hence the size less one.
            return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
        };
        std::vector<std::string> out;
        for (int i = 0; i < 10000; ++i)
            out.push_back(pick(schemes) + "://" + pick(hosts) + pick(ports) + pick(paths) + pick(queries) +
                          pick(fragments));
        return out;
    }();
    return urls;
}

// Returns the total length of the written URLs, which gives the caller a value that depends on all
// the work. A URL that does not parse adds nothing.
std::size_t parse_with_url_layer(const std::vector<std::string>& urls) {
    std::size_t total = 0;
    for (const std::string& text : urls) {
        auto url = Url::parse(text);
        if (url) {
            std::string written = url->href();
            total += written.size();
        }
    }
    return total;
}

// Uses one handle for the whole list, as setting a full URL replaces the parts left by the one
// before. A refused URL is skipped and adds nothing to the total.
std::size_t parse_with_curl(CURLU* handle, const std::vector<std::string>& urls) {
    std::size_t total = 0;
    for (const std::string& text : urls) {
        if (curl_url_set(handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) continue;
        char* written = nullptr;
        if (curl_url_get(handle, CURLUPART_URL, &written, 0) == CURLUE_OK) {
            total += std::strlen(written);
            // The text was allocated by libcurl and has to go back through its own free function,
            // once per URL.
            curl_free(written);
        }
    }
    return total;
}

// Returns the total for all passes, not the average, so two results compare directly only when
// their pass counts match. f must return a value, because that value is what keeps the compiler
// from dropping the call.
template <typename F>
double seconds_for(F f, int passes) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i) benchmark::DoNotOptimize(f());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void url_layer(benchmark::State& state) {
    const auto& urls = url_mix();
    for (auto _ : state) benchmark::DoNotOptimize(parse_with_url_layer(urls));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * urls.size()));
    CURLU* handle = curl_url();
    // Ten passes make 100,000 URLs for each side. They run after the benchmark loop, outside its
    // reported time, and a ratio below 1 means the URL layer was faster.
    const double ours = seconds_for([&] { return parse_with_url_layer(urls); }, 10);
    const double theirs = seconds_for([&] { return parse_with_curl(handle, urls); }, 10);
    curl_url_cleanup(handle);
    state.counters["ratio_to_curl"] = ours / theirs;
}
BENCHMARK(url_layer)->Unit(benchmark::kMillisecond);

void curl_url_api(benchmark::State& state) {
    const auto& urls = url_mix();
    CURLU* handle = curl_url();
    for (auto _ : state) benchmark::DoNotOptimize(parse_with_curl(handle, urls));
    curl_url_cleanup(handle);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * urls.size()));
}
BENCHMARK(curl_url_api)->Unit(benchmark::kMillisecond);

// One fixed time for storing and for looking up, so cookie expiry does not depend on the day the
// program runs.
const WallTime kNow{1'700'000'000, 0};

// Stores ten cookies for each of 300 hosts. The names c0 to c9 differ within a host, so none
// replaces another and the total stored is 3,000.
std::shared_ptr<CookieJar> full_jar() {
    auto jar = CookieJar::create();
    for (int d = 0; d < 300; ++d) {
        Headers headers;
        // Mixes scopes: every third cookie has the path "/", the others "/docs", and odd ones name
        // the parent domain while even ones stay with the host. For d = 0, i = 3 gives c3 with
        // path "/" and domain d0.example; i = 4 gives c4 with path "/docs" and no domain.
        for (int i = 0; i < 10; ++i)
            headers.emplace_back("Set-Cookie", fmt::format("c{}=value{}; Path=/{}; Max-Age=86400{}", i, i,
                                                           i % 3 == 0 ? "" : "docs", i % 2 ? "; Domain=d" + std::to_string(d) + ".example" : ""));
        jar->store_response_cookies(Url::parse(fmt::format("https://www.d{}.example/docs/x", d)).value(), headers,
                                    kNow);
    }
    return jar;
}

void cookie_header_on_a_full_jar(benchmark::State& state) {
    auto jar = full_jar();
    // By the standard matching rules all ten cookies of this one host apply to the page, through
    // either path and either domain form. The other 2,990 belong to other hosts.
    const Url url = Url::parse("https://www.d150.example/docs/page").value();
    for (auto _ : state) benchmark::DoNotOptimize(jar->cookie_header_for(url, kNow));
    state.counters["cookies"] = static_cast<double>(jar->cookies().size());
}
BENCHMARK(cookie_header_on_a_full_jar)->Unit(benchmark::kMicrosecond);

void storing_five_set_cookies_on_a_full_jar(benchmark::State& state) {
    auto jar = full_jar();
    const Url url = Url::parse("https://www.d150.example/docs/page").value();
    // The first header is no cookie, so the jar also has to pass over an unrelated one.
    Headers headers = {{"Content-Type", "text/html"}};
    // A cookie is identified by name, domain and path. Here c2 and c4 match stored ones, while c0
    // differs in path, c1 in domain and c3 in both. Max-Age takes precedence over Expires by the
    // cookie standard, though the date still has to be read.
    for (int i = 0; i < 5; ++i)
        headers.emplace_back("Set-Cookie", fmt::format("c{}=fresh; Path=/docs; Max-Age=3600; Secure; HttpOnly; "
                                                       "Expires=Sun, 06 Nov 2034 08:49:37 GMT",
                                                       i));
    for (auto _ : state) jar->store_response_cookies(url, headers, kNow);
    state.counters["cookies"] = static_cast<double>(jar->cookies().size());
}
BENCHMARK(storing_five_set_cookies_on_a_full_jar)->Unit(benchmark::kMicrosecond);

void simulated_exchanges(benchmark::State& state) {
    // Simulated time moves by explicit advances, so the 5 ms latency costs no real waiting.
    auto clock = std::make_shared<ManualSimClock>();
    auto simulation = Simulation::create(clock);
    simulation->set_latency(std::chrono::milliseconds(5));
    simulation->add_route(make_http_route([](std::string_view, std::string_view) { return true; },
                                          [](const PreparedRequest&) -> RouteResult {
                                              // Two body parts of 512 bytes, so one exchange
                                              // carries two chunks.
                                              return SimResponse{.body = {Bytes(512), Bytes(512)}};
                                          }));
    SimulatedBackend backend(simulation);
    std::size_t completed = 0;
    for (auto _ : state) {
        PreparedRequest request;
        request.method = "GET";
        request.url = "https://sim.example/tile.pbf";
        auto handle = backend.start_exchange(
            std::move(request), make_exchange_sink([&completed](ExchangeEvent event) {
                // Counts exchanges that reached Complete. The rate below uses this count instead
                // of the iterations, so one that failed would not raise it.
                if (std::holds_alternative<Complete>(event)) ++completed;
            }));
        // Four credits cover both chunks, so the sink need not grant more. They are given before
        // the clock moves, and the 10 ms step then goes past the 5 ms latency.
        handle->grant_credits(4);
        clock->advance(std::chrono::milliseconds(10));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(completed));
}
BENCHMARK(simulated_exchanges);

}  // namespace
