// Drag and drop, the tray and the launcher, each beside its peer in the same
// run:
//  - encoding one 64 MiB representation against one memcpy of its bytes
//    (meant to stay within 1.5 x); decoding it, which shares the data and so
//    costs the same at any size (meant to stay under 1 ms);
//  - the drop read loop (64 KiB chunks on the main context) over a 64 MiB
//    GMemoryInputStream against g_input_stream_read_all on the same stream
//    (meant to stay within 1.3 x);
//  - an unchanged 10-item status item list, which sends nothing (no peer:
//    reported in microseconds);
//  - a launcher update on the cached connection against
//    emit_launcher_entry_update on a connection held by the benchmark
//    (meant to stay within 1.1 x).
// The tray and launcher run on the private session bus of
// testing/with-display-bus.

#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstring>

#include "display_bus.h"
#include "ratio_reporter.h"
#include "vesk/core/toolkit/status_item.h"
#include "vesk/core/toolkit/transfer.h"
#include "vesk/platform_linux/dbus/connection.h"
#include "vesk/toolkit_gtk/shell/launcher_entry.h"
#include "vesk/toolkit_gtk/shell/tray.h"
#include "vesk/toolkit_gtk/transfer/transfer.h"

namespace {

using vesk_core::SharedBytes;
using vesk_core::TransferItem;
using vesk_core::TransferPayload;

// This is 67,108,864 - 64 = 67,108,800 bytes. All the 64 MiB cases use this one constant, so both
// sides of a ratio handle the same number of bytes.
constexpr std::size_t kBig = 64u * 1024 * 1024 - 64;

// Builds a payload of one item with one text/plain representation. The buffer is moved into
// SharedBytes, so building it makes no second copy of the data here.
TransferPayload big_payload(std::size_t size) {
    SharedBytes::Buffer data(size, 0x5a);
    return TransferPayload{{TransferItem{{{"text/plain", SharedBytes(std::move(data))}}}}};
}

// The payload is built before the loop, so only the encoding is timed. The encoded result is
// released at the end of each pass and that release counts too, as it does for the copy in
// memcpy_64mib.
void encode_64mib(benchmark::State& state) {
    const TransferPayload payload = big_payload(kBig);
    for (auto _ : state) {
        auto bytes = vesk_core::encode_transfer_payload(payload);
        benchmark::DoNotOptimize(bytes->data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kBig));
}
BENCHMARK(encode_64mib)->Unit(benchmark::kMillisecond)->UseRealTime();

void memcpy_64mib(benchmark::State& state) {
    const SharedBytes::Buffer source(kBig, 0x5a);
    for (auto _ : state) {
        // The destination is allocated inside the loop, so the time covers allocating and
        // releasing a buffer as well as copying into it.
        SharedBytes::Buffer copy(source.size());
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kBig));
}
BENCHMARK(memcpy_64mib)->Unit(benchmark::kMillisecond)->UseRealTime();

void decode_shared(benchmark::State& state) {
    // Encoded once, before the timing starts; every pass then decodes the same shared bytes.
    const SharedBytes bytes(*vesk_core::encode_transfer_payload(big_payload(std::size_t(state.range(0)))));
    for (auto _ : state) {
        auto payload = vesk_core::decode_transfer_payload(bytes);
        benchmark::DoNotOptimize(payload->items.data());
    }
}
// The largest argument holds about 65,536 times the bytes of the smallest (67,108,800 / 1,024), so
// a decoder that copied its data would show up at once as a time that grows along the row.
BENCHMARK(decode_shared)->Arg(1024)->Arg(1 << 20)->Arg(kBig)->Unit(benchmark::kMicrosecond)->UseRealTime();

GInputStream* big_stream() {
    // The block is filled once, on the first call, and kept until the process ends. It has to come
    // from g_malloc, because g_bytes_new_take takes it over and would release it with g_free.
    static GBytes* bytes = [] {
        auto* data = static_cast<std::uint8_t*>(g_malloc(kBig));
        std::memset(data, 0x5a, kBig);
        return g_bytes_new_take(data, kBig);
    }();
    // Each call returns a new stream that starts at the first byte, over the same block. The
    // caller owns the stream and must unref it.
    return g_memory_input_stream_new_from_bytes(bytes);
}

void read_loop_64mib(benchmark::State& state) {
    for (auto _ : state) {
        GInputStream* stream = big_stream();
        bool done = false;
        std::size_t size = 0;
        // The callback writes to locals of this pass by reference, so the pass must not end before
        // it has run; the loop below turns the main context until done is set. An empty optional
        // is recorded as size 0.
        vesk_toolkit_gtk::read_input_stream(stream, {}, [&](std::optional<SharedBytes::Buffer> bytes) {
            done = true;
            size = bytes ? bytes->size() : 0;
        });
        while (!done) g_main_context_iteration(nullptr, TRUE);
        g_object_unref(stream);
        // A failed read (size 0) or a short one marks the run as an error, so no time is reported
        // for less work than the peer does.
        if (size != kBig) state.SkipWithError("the read loop lost bytes");
    }
}
BENCHMARK(read_loop_64mib)->Unit(benchmark::kMillisecond)->UseRealTime();

void read_all_64mib(benchmark::State& state) {
    for (auto _ : state) {
        GInputStream* stream = big_stream();
        // The peer knows the size beforehand and fills one buffer in a single blocking call, with
        // no turns of the main loop. The buffer is allocated in each pass, so that cost is part of
        // the time.
        SharedBytes::Buffer buffer(kBig);
        gsize read = 0;
        g_input_stream_read_all(stream, buffer.data(), buffer.size(), &read, nullptr, nullptr);
        benchmark::DoNotOptimize(buffer.data());
        g_object_unref(stream);
    }
}
BENCHMARK(read_all_64mib)->Unit(benchmark::kMillisecond)->UseRealTime();

void unchanged_status_items(benchmark::State& state) {
    std::vector<vesk_core::StatusItemDescription> items(10);
    // Gives ten items distinct ids, item-0 to item-9, each with a one-entry menu whose action runs
    // from 1 to 10.
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].id = "item-" + std::to_string(i);
        items[i].title = "Item " + std::to_string(i);
        vesk_core::MenuItem::Item entry;
        entry.label = "Open";
        entry.action = i + 1;
        items[i].menu = {vesk_core::MenuItem{entry}};
    }
    // This untimed call shows the items, so each timed call below passes a list equal to the one
    // already shown. Without it the first pass would also pay for creating them.
    vesk_toolkit_gtk::set_status_items(items);
    // If the items are not all shown, the error set here keeps the timed loop from running, so the
    // figure cannot stand for a list that was never put up.
    if (vesk_toolkit_gtk::shown_status_items().size() != items.size()) state.SkipWithError("items were not shown");
    for (auto _ : state) vesk_toolkit_gtk::set_status_items(items);
    // An empty list replaces the ten items, so they do not stay up during the launcher benchmarks
    // that follow.
    vesk_toolkit_gtk::set_status_items({});
}
BENCHMARK(unchanged_status_items)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Both launcher benchmarks send these same values, so their times differ by the path taken and not
// by the content of the update.
vesk_platform_linux::LauncherProps launcher_values() {
    vesk_platform_linux::LauncherProps props;
    props.count = 3;
    props.progress = 0.5;
    return props;
}

void launcher_update_cached(benchmark::State& state) {
    const auto props = launcher_values();
    // The first update runs untimed, which keeps the cost of any first-time set-up out of the
    // loop.
    vesk_toolkit_gtk::update_launcher_entry(props);
    for (auto _ : state) vesk_toolkit_gtk::update_launcher_entry(props);
}
BENCHMARK(launcher_update_cached)->Unit(benchmark::kMicrosecond)->UseRealTime();

void launcher_emit_held(benchmark::State& state) {
    // The connection is opened once, outside the loop, and then reused. If that fails the
    // benchmark ends with an error and no time.
    auto connection = vesk_platform_linux::connect_session_bus();
    if (!connection) {
        state.SkipWithError("no session bus");
        return;
    }
    const auto props = launcher_values();
    // The id is looked up once here, so the loop times the emit alone.
    const std::string id = vesk_toolkit_gtk::launcher_application_id();
    for (auto _ : state) (void)vesk_platform_linux::emit_launcher_entry_update(connection.value(), id, props);
}
BENCHMARK(launcher_emit_held)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Prints our time over the peer's, for example 12 ms against 10 ms as 1.20. Nothing is printed
// unless both times are positive, which covers a filtered run and avoids dividing by zero. The
// goal is only printed: exceeding it does not change the exit code.
void ratio(const vesk_bench::RatioReporter& reporter, const char* ours, const char* peer, const char* what,
           double goal) {
    const double a = reporter.time_of(ours);
    const double b = reporter.time_of(peer);
    if (a > 0 && b > 0) std::printf("%s: ratio %.2f (meant to stay within %.1f)\n", what, a / b, goal);
}

}  // namespace

int main(int argc, char** argv) {
    // This comes before Initialize, which removes the flags it recognises from argv, so the
    // wrapper gets the full command line.
    const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_SHELL_TRANSFER_BENCH_WRAPPED", "shell_transfer");
    if (failed != 0) return failed;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions. Both sides of each pair are registered with
    // the same time unit, so the quotient needs no conversion.
    ratio(reporter, "encode_64mib", "memcpy_64mib", "encode 64 MiB against memcpy", 1.5);
    ratio(reporter, "read_loop_64mib", "read_all_64mib", "read loop 64 MiB against g_input_stream_read_all", 1.3);
    ratio(reporter, "launcher_update_cached", "launcher_emit_held", "launcher update against a held emit", 1.1);
    const double unchanged = reporter.time_of("unchanged_status_items");
    if (unchanged > 0) std::printf("unchanged 10-item status list: %.1f us per call\n", unchanged);
    benchmark::Shutdown();
    return 0;
}
