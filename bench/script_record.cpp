// The recorder's flush after the 1,000th recorded action against writing
// the same bytes plainly.
//
// A mock tree holds 999 recorded taps and a text field; each iteration
// types into the field, which replaces the 1,000th step (typing into one
// field merges), so every action renders the whole 1,000-step document and
// replaces the file beside it (a temporary file renamed over it, no flush
// to disk). The peer writes the same document with open, write and close
// into a file of its own. The printed ratio is meant to stay within 3.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "mock_tree.h"
#include "ratio_reporter.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/script/record/recorder.h"

namespace {

namespace event = vesk_core::event;
using vesk_core::NodeEvent;
using vesk_core::NodeId;

constexpr int kSteps = 1'000;

std::filesystem::path bench_folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                                   ("vesk-script-record-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

struct Recording {
    NodeId field;
    std::filesystem::path path;
};

Recording recording_of_999_taps() {
    const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
    vesk_script::reset_recorder();
    const NodeId button = vesk_core::add_native_node(tree.root, "vesk.box", {}, {});
    vesk_core::tree_assign_element_id(button, "save_trip");
    const NodeId field = vesk_core::add_native_node(tree.root, "vesk.box", {}, {});
    vesk_core::tree_assign_element_id(field, "trip_name");
    Recording out{field, bench_folder() / "recording.yaml"};
    std::freopen("/dev/null", "w", stderr);  // the echo of every action
    vesk_script::recorder_install(out.path);
    for (int i = 0; i + 1 < kSteps; ++i) vesk_core::post_event(button, NodeEvent(event::Activated{}));
    vesk_core::post_event(field, NodeEvent(event::TextChanged{"P"}));
    return out;
}

void BM_RecordedActionFlush(benchmark::State& state) {
    const Recording recording = recording_of_999_taps();
    std::uint64_t typed = 0;
    for (auto _ : state) {
        vesk_core::post_event(recording.field, NodeEvent(event::TextChanged{typed++ % 2 ? "Paris" : "Porto"}));
    }
    vesk_bench::check(std::filesystem::file_size(recording.path) > 50'000, "the document holds the steps");
    vesk_script::reset_recorder();
    vesk_core::reset_core_state();
    std::filesystem::remove_all(recording.path.parent_path());
}
BENCHMARK(BM_RecordedActionFlush);

void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
    const Recording recording = recording_of_999_taps();
    const std::string bytes = [&] {
        FILE* file = std::fopen(recording.path.c_str(), "rb");
        std::string text(std::filesystem::file_size(recording.path), '\0');
        vesk_bench::check(file && std::fread(text.data(), 1, text.size(), file) == text.size(), "read back");
        std::fclose(file);
        return text;
    }();
    vesk_script::reset_recorder();
    vesk_core::reset_core_state();
    const std::filesystem::path plain = recording.path.parent_path() / "plain.yaml";
    for (auto _ : state) {
        const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        vesk_bench::check(fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
                          "plain write");
        ::close(fd);
    }
    std::filesystem::remove_all(recording.path.parent_path());
}
BENCHMARK(BM_PlainWriteOfTheSameBytes);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double flush = reporter.time_of("BM_RecordedActionFlush");
    const double plain = reporter.time_of("BM_PlainWriteOfTheSameBytes");
    if (flush > 0 && plain > 0) {
        std::printf("1,000th action's flush against writing its bytes plainly: %.2fx (goal 3x)\n", flush / plain);
    }
    benchmark::Shutdown();
    return 0;
}
