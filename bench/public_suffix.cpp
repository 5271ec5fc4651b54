// Public-suffix lookups per second on a realistic mix of 100,000 host names:
// the compiled matchers beside Debian's libpsl, which loads the same list
// file at run time (psl_load_file) and answers psl_unregistrable_domain.
//
// The mix, fixed by a seed: half are names under the most used suffixes
// (com, org, net, de, co.uk, ...), two fifths are one or two labels in front
// of a rule drawn from the list (private hosting suffixes, wildcards, deep
// and internationalized rules included), and a tenth end in names no rule
// knows (internal names, mistyped top-level labels). All are lower-case, as
// the lookup's callers hand them over.
//
// After the run the program prints the two times per 100,000 hosts, their
// ratio, and how many hosts the two answer differently (meant to be none).
#include <libpsl.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"
#include "vesk/part_http/public_suffix/public_suffix.h"

namespace {

const std::string kListPath = std::string(VESK_SOURCE_DIR) + "/part-http/data/public-suffix-list/public_suffix_list.dat";

std::vector<std::string> list_rules() {
    std::vector<std::string> rules;
    std::FILE* file = std::fopen(kListPath.c_str(), "rb");
    if (file == nullptr) return rules;
    char line[1024];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        std::string_view text(line);
        if (text.starts_with("//")) continue;
        text = text.substr(0, text.find_first_of(" \t\r\n"));
        if (text.empty()) continue;
        std::string rule(text);
        if (rule.starts_with('!')) rule.erase(0, 1);
        if (rule.starts_with("*.")) rule.replace(0, 1, "cluster7");
        rules.push_back(std::move(rule));
    }
    std::fclose(file);
    return rules;
}

// Set by the peer's benchmark, which compares every answer once.
long hosts_answered_differently = -1;

const std::vector<std::string>& host_mix() {
    static const std::vector<std::string> hosts = [] {
        const std::vector<std::string> rules = list_rules();
        const std::vector<std::string> words = {"example", "shop", "news", "mail", "static", "maps", "tiles",
                                                "weather", "travel", "photos", "login", "video", "blog", "docs"};
        const std::vector<std::string> front = {"www", "api", "cdn", "img", "m", "app", "auth", "edge-3"};
        const std::vector<std::string> common = {"com", "com", "com", "com", "org", "net", "de", "co.uk",
                                                 "io", "fr", "co.jp", "com.au", "ru", "nl", "com.br"};
        const std::vector<std::string> unknown = {"local", "internal", "lan", "corp", "localhost", "cmo"};
        std::mt19937 random(7);
        const auto pick = [&](const std::vector<std::string>& from) {
            return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
        };
        std::vector<std::string> out;
        out.reserve(100000);
        while (out.size() < 100000) {
            const int kind = std::uniform_int_distribution<int>(0, 9)(random);
            if (kind < 5) {
                out.push_back(pick(front) + "." + pick(words) + "." + pick(common));
            } else if (kind < 9 && !rules.empty()) {
                std::string host = pick(words) + "." + pick(rules);
                if (kind % 2 == 0) host = pick(front) + "." + host;
                out.push_back(std::move(host));
            } else {
                out.push_back(pick(words) + "." + pick(unknown));
            }
        }
        return out;
    }();
    return hosts;
}

void compiled_matchers(benchmark::State& state) {
    const auto& hosts = host_mix();
    for (auto _ : state) {
        std::size_t total = 0;
        for (const std::string& host : hosts) {
            vesk_part_http::LabelIter labels(host);
            total += vesk_part_http::public_suffix_len(labels);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * hosts.size()));
}
BENCHMARK(compiled_matchers)->Unit(benchmark::kMillisecond);

void libpsl_unregistrable_domain(benchmark::State& state) {
    psl_ctx_t* psl = psl_load_file(kListPath.c_str());
    if (psl == nullptr) {
        state.SkipWithError("psl_load_file cannot read the list");
        return;
    }
    const auto& hosts = host_mix();
    for (auto _ : state) {
        std::size_t total = 0;
        for (const std::string& host : hosts) {
            const char* suffix = psl_unregistrable_domain(psl, host.c_str());
            total += suffix == nullptr ? 0 : host.size() - static_cast<std::size_t>(suffix - host.c_str());
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * hosts.size()));

    // How often the two answers differ on this mix.
    std::size_t differing = 0;
    for (const std::string& host : hosts) {
        const char* suffix = psl_unregistrable_domain(psl, host.c_str());
        const std::size_t theirs = suffix == nullptr ? 0 : host.size() - static_cast<std::size_t>(suffix - host.c_str());
        vesk_part_http::LabelIter labels(host);
        if (vesk_part_http::public_suffix_len(labels) != theirs) ++differing;
    }
    state.counters["hosts_answered_differently"] = static_cast<double>(differing);
    hosts_answered_differently = static_cast<long>(differing);
    psl_free(psl);
}
BENCHMARK(libpsl_unregistrable_domain)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both in milliseconds, the unit of both benchmarks.
    const double ours = reporter.time_of("compiled_matchers");
    const double theirs = reporter.time_of("libpsl_unregistrable_domain");
    if (ours > 0 && theirs > 0) {
        std::printf("public suffixes of 100,000 hosts: compiled %.2f ms, libpsl %.2f ms, ratio %.3f; "
                    "%ld hosts answered differently\n",
                    ours, theirs, ours / theirs, hosts_answered_differently);
    }
    benchmark::Shutdown();
    return hosts_answered_differently > 0 ? 1 : 0;
}
