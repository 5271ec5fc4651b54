// Map data on the densest zoom-5 tile of the bundled world map.
//
// - Decoding the tile and prefilling its buckets for the bundled style, in
//   tiles per second, beside libprotobuf-lite parsing the same bytes into
//   messages generated from the decoder's field table (bench/map_data.proto).
//   The decoder does more (properties as values, geometry as points,
//   filters), so its budget is twice the parse.
// - gunzip of the tile's gzip member beside zlib's own inflate with
//   windowBits 31 (gzip framing, checks included); budget 1.1 times.
// The ratios are printed after the runs.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "map_data.pb.h"
#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/source/gzip.h"
#include "vesk/piece_map_canvas/source/pmtiles.h"
#include "ratio_reporter.h"

namespace {

using namespace vesk_piece_map_canvas;

// The stream is binary so the archive's bytes arrive unchanged. A file that can't be opened gives
// an empty string, not an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Both forms of one tile plus the style, so a benchmark and its reference work on identical input.
struct Fixture {
    ByteBuffer packed;
    ByteBuffer plain;
    std::shared_ptr<const Style> style;

    Fixture() {
        std::string folder = std::string(VESK_SOURCE_DIR) + "/piece-map-canvas/data/offline-map/";
        std::string archive = read_file(folder + "world.pmtiles");
        ByteBuffer bytes(archive.begin(), archive.end());
        auto header = parse_pmtiles_header(bytes);
        if (!header) return;
        ByteBuffer root(bytes.begin() + static_cast<std::ptrdiff_t>(header->root_offset),
                        bytes.begin() + static_cast<std::ptrdiff_t>(header->root_offset + header->root_length));
        // The root directory is stored compressed, with the header's internal compression, so it
        // has to be unpacked before its entries can be decoded.
        auto directory = decode_directory(*decompress_pmtiles(header->internal_compression, root));
        // The largest entry among the zoom-5 ids (1365 is the first id past them).
        const DirectoryEntry* densest = nullptr;
        for (const auto& entry : *directory) {
            // Zooms 0 to 4 take 1 + 4 + 16 + 64 + 256 = 341 ids and zoom 5 has 1024 tiles, hence
            // 341 to 1364. Density is judged by stored, compressed length, and on a tie the
            // earlier entry stays.
            if (entry.tile_id >= 341 && entry.tile_id < 1365 && (!densest || entry.length > densest->length)) {
                densest = &entry;
            }
        }
        // Entry offsets count from the start of the tile data section, not the archive: with the
        // section at 1000 and an entry offset of 200, the tile starts at byte 1200.
        auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(header->tile_data_offset + densest->offset);
        packed.assign(begin, begin + densest->length);
        plain = *gunzip(packed);
        auto parsed = parse_style(nlohmann::json::parse(read_file(folder + "style.json")));
        style = std::make_shared<const Style>(std::move(*parsed));
    }
};

const Fixture& fixture() {
    // Built on the first call and shared afterwards. Each benchmark calls this ahead of its loop,
    // so loading the archive stays out of the timings.
    static const Fixture instance;
    return instance;
}

void BM_DecodeAndPrefill(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto layers = decode_vector_tile(f.plain);
        // The layers are moved into the tile and the prefill then changes it, so every iteration
        // has to decode again. The id carries the right zoom, but its x and y are fixed rather
        // than taken from the chosen entry.
        DecodedTile tile(std::move(*layers), {5, 0, 0});
        prefill_buckets(tile, *f.style, "world");
        benchmark::DoNotOptimize(tile.bucket_count());
    }
    // A rate counter is divided by the measured time: 500 iterations in 2 s show as 250 tiles per
    // second.
    state.counters["tiles_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.plain.size()));
}
BENCHMARK(BM_DecodeAndPrefill);

void BM_ProtobufLiteParse(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        // A new message each time keeps allocation and destruction in the measurement; a reused
        // one would hold on to memory from the previous parse.
        vesk_bench::Tile tile;
        bool ok = tile.ParseFromArray(f.plain.data(), static_cast<int>(f.plain.size()));
        benchmark::DoNotOptimize(ok);
    }
    state.counters["tiles_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.plain.size()));
}
BENCHMARK(BM_ProtobufLiteParse);

void BM_Gunzip(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(gunzip(f.packed));
    // Throughput counts unpacked bytes, here and in the zlib run, so the two figures compare
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.plain.size()));
}
BENCHMARK(BM_Gunzip);

void BM_ZlibInflateGzip(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        // Allocated inside the loop because gunzip also produces a new buffer per call. The exact
        // output size is known, so a single inflate call can finish the stream.
        ByteBuffer out(f.plain.size());
        // Zeroing the struct selects zlib's default allocators, which inflateInit2 reads.
        z_stream stream{};
        // 31 is 15 for the largest window plus 16 to expect a gzip wrapper.
        inflateInit2(&stream, 31);
        stream.next_in = const_cast<Bytef*>(f.packed.data());
        stream.avail_in = static_cast<uInt>(f.packed.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        benchmark::DoNotOptimize(inflate(&stream, Z_FINISH));
        // Releases the state inflateInit2 allocated, which would otherwise leak on every
        // iteration.
        inflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.plain.size()));
}
BENCHMARK(BM_ZlibInflateGzip);


}  // namespace

int main(int argc, char** argv) {
    // Removes the library's own flags from argv, so whatever remains is reported as unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const Fixture& f = fixture();
    std::printf("densest z5 tile: %zu bytes packed, %zu plain\n", f.packed.size(), f.plain.size());
    // Prints only when both times are positive, which also rules out dividing by zero. Times of 3
    // and 2 give 1.50x. The budget is only printed: exceeding it leaves the exit code at 0.
    auto ratio = [&](const char* ours, const char* theirs, const char* what, double budget) {
        double a = reporter.time_of(ours);
        double b = reporter.time_of(theirs);
        if (a > 0 && b > 0) std::printf("%s: %.2fx the reference's time (budget %.1fx)\n", what, a / b, budget);
    };
    ratio("BM_DecodeAndPrefill", "BM_ProtobufLiteParse", "decode and prefill vs libprotobuf-lite parse", 2.0);
    ratio("BM_Gunzip", "BM_ZlibInflateGzip", "gunzip vs zlib inflate (windowBits 31)", 1.1);
    benchmark::Shutdown();
    return 0;
}
