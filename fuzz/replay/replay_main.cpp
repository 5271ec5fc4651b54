// Replays inputs through one fuzz target, the way libFuzzer hands them over:
//
//   vesk_fuzz_replay <target> <folder or file>...
//
// Each file is read whole into a block of exactly its size (so that the
// sanitized build sees a read past its end) and passed to the target once,
// folders' files in name order. The name of each input is printed before it
// runs, so a crash or trap names the seed that caused it. A target that is
// unknown, a path that cannot be read, or no input at all is a failure: a
// target without seeds replays nothing and proves nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "replay_targets.h"

namespace {

using vesk_fuzz_replay::kReplayTargetCount;
using vesk_fuzz_replay::kReplayTargets;
using vesk_fuzz_replay::ReplayTarget;

const ReplayTarget* find_target(const char* name) {
    for (std::size_t i = 0; i < kReplayTargetCount; ++i)
        if (std::strcmp(kReplayTargets[i].name, name) == 0) return &kReplayTargets[i];
    return nullptr;
}

// Adds `path`'s files (or `path` itself) to `inputs`; false when it cannot
// be read.
bool collect(const std::filesystem::path& path, std::vector<std::filesystem::path>& inputs) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        std::vector<std::filesystem::path> files;
        for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file(error)) files.push_back(it->path());
        if (error) {
            std::fprintf(stderr, "vesk_fuzz_replay: cannot list %s: %s\n", path.c_str(), error.message().c_str());
            return false;
        }
        std::sort(files.begin(), files.end());
        inputs.insert(inputs.end(), files.begin(), files.end());
        return true;
    }
    if (std::filesystem::is_regular_file(path, error)) {
        inputs.push_back(path);
        return true;
    }
    std::fprintf(stderr, "vesk_fuzz_replay: %s is no file or folder\n", path.c_str());
    return false;
}

bool replay(const ReplayTarget& target, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vesk_fuzz_replay: cannot open %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        std::fprintf(stderr, "vesk_fuzz_replay: cannot read %s\n", path.c_str());
        return false;
    }
    // new[] of zero bytes still answers a pointer of its own, as libFuzzer
    // hands an empty input.
    const auto block = std::make_unique<std::uint8_t[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    std::printf("%s: %s (%zu bytes)\n", target.name, path.c_str(), bytes.size());
    std::fflush(stdout);
    target.test_one_input(block.get(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vesk_fuzz_replay <target> <folder or file>...\n");
        return 2;
    }
    const ReplayTarget* target = find_target(argv[1]);
    if (target == nullptr) {
        std::fprintf(stderr, "vesk_fuzz_replay: no fuzz target named %s; the targets are:", argv[1]);
        for (std::size_t i = 0; i < kReplayTargetCount; ++i) std::fprintf(stderr, " %s", kReplayTargets[i].name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 2; i < argc; ++i)
        if (!collect(argv[i], inputs)) return 1;
    if (inputs.empty()) {
        std::fprintf(stderr, "vesk_fuzz_replay: no input to replay through %s\n", target->name);
        return 1;
    }
    for (const auto& input : inputs)
        if (!replay(*target, input)) return 1;
    std::printf("%s: replayed %zu inputs\n", target->name, inputs.size());
    return 0;
}
