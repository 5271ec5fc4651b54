// A deterministic mutation run per reader: flipped bytes, cuts and huge
// lengths written into valid inputs. Each answer is a value or a LoadError
// whose text carries the reader's prefix; the sanitizer run checks that
// nothing crashes or reads out of bounds on the way.

#include <gtest/gtest.h>

// Fixtures name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <random>

#include "map_data_support.h"
#include "vesk/piece_map_canvas/mvt/vector_tile.h"
#include "vesk/piece_map_canvas/source/gzip.h"
#include "vesk/piece_map_canvas/source/pmtiles.h"
#include "vesk/piece_map_canvas/source/vector_source.h"

namespace vesk_piece_map_canvas {
namespace {

using map_data_testing::Bytes;
using map_data_testing::Proto;

// Mutants of `seed`: single flips, cuts, and varint-sized runs of 0xFF.
std::vector<Bytes> mutants(const Bytes& seed, std::uint32_t salt) {
    // The generator is seeded only with the caller's salt, so each run makes the same mutants and
    // a failing one can be reproduced. The salts passed below run from 1 to 6, one for each set of
    // inputs.
    std::mt19937 random(salt);
    std::vector<Bytes> out;
    for (int round = 0; round < 400; ++round) {
        Bytes copy = seed;
        // An empty input gets one byte, as the modulo on the next line would otherwise divide by
        // zero.
        if (copy.empty()) copy.push_back(0);
        std::size_t at = random() % copy.size();
        switch (round % 4) {
            case 0: copy[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
            // The cut point is below the size, so at least one byte goes, and a cut at 0 leaves an
            // empty input.
            case 1: copy.resize(at); break;
            case 2:
                // Eight bytes of 0xFF carry the varint continuation bit and 0x0F ends the number,
                // which reads as 2^60 - 1. Near the end of the input the run is cut short, leaving
                // a varint with no last byte.
                for (int i = 0; i < 9 && at + static_cast<std::size_t>(i) < copy.size(); ++i) {
                    copy[at + static_cast<std::size_t>(i)] = i == 8 ? 0x0F : 0xFF;
                }
                break;
            default: copy[at] = static_cast<std::uint8_t>(random()); break;
        }
        out.push_back(std::move(copy));
    }
    return out;
}

void expect_prefix(const LoadError& error, std::string_view prefix, const char* reader) {
    std::string text = error.to_text();
    EXPECT_NE(text.find(prefix), std::string::npos) << reader << ": " << text;
}

// In vector tile terms the first feature is a square: 9 moves to (0,0), 26 draws three lines by
// the zigzag steps (+4,0), (0,+4) and (-4,0), and 15 closes the ring. The second holds two points,
// (1,1) and (3,3).
Bytes sample_tile() {
    Proto layer;
    layer.text(1, "l").text(3, "k").text(3, "n").message(4, Proto().text(1, "v")).message(4, Proto().uint(5, 7));
    layer.message(2, Proto().uint(1, 3).uint(3, 3).packed(2, {0, 0, 1, 1}).packed(4, {9, 0, 0, 26, 8, 0, 0, 8, 7, 0, 15}));
    layer.message(2, Proto().uint(3, 1).packed(4, {17, 2, 2, 4, 4}));
    layer.uint(5, 4096).uint(15, 2);
    return Proto().message(3, layer).message(3, Proto().text(1, "empty")).data();
}

TEST(Mutations, VectorTiles) {
    for (const Bytes& input : mutants(sample_tile(), 1)) {
        // A mutant may still decode, for instance when the change only touches a name or a
        // coordinate, so success is accepted without looking at the value.
        auto result = decode_vector_tile(input);
        if (!result) expect_prefix(result.error(), "invalid: mvt: ", "mvt");
    }
}

TEST(Mutations, GzipMembers) {
    // Flags 2, 4, 8 and 16 announce the header checksum, extra field, name and comment, so
    // mutations can also land in the optional parts of a gzip header.
    Bytes member = map_data_testing::gzip_member(sample_tile(), {.flags = 2 | 4 | 8 | 16, .extra = {1, 2, 3},
                                                                 .name = "tile", .comment = "c"});
    for (const Bytes& input : mutants(member, 2)) {
        auto result = gunzip(input);
        if (!result) expect_prefix(result.error(), "invalid: gzip: ", "gzip");
    }
}

TEST(Mutations, PmtilesHeadersAndDirectories) {
    // A run length of 3 covers tile ids 5 to 7, and a run length of 0 marks a pointer to a leaf
    // directory. The length 70000 takes three varint bytes.
    Bytes directory = map_data_testing::encode_directory(
        {{.tile_id = 0, .offset = 0, .length = 4}, {.tile_id = 5, .offset = 0, .length = 9, .run_length = 3, .contiguous = true},
         {.tile_id = 300, .offset = 1000, .length = 70000, .run_length = 0}});
    for (const Bytes& input : mutants(directory, 3)) {
        auto result = decode_directory(input);
        if (!result) expect_prefix(result.error(), "invalid: PMTiles directory: ", "directory");
    }
    Bytes archive = map_data_testing::build_archive({.root = directory, .tiles = Bytes(20, 1)});
    for (const Bytes& input : mutants(archive, 4)) {
        auto result = parse_pmtiles_header(input);
        if (!result) expect_prefix(result.error(), "PMTiles", "header");
    }
    // Whole archives through the reader, tile reads included.
    for (const Bytes& input : mutants(archive, 5)) {
        map_data_testing::FileServer server;
        server.serve("https://h/a.pmtiles", input);
        auto opened = map_data_testing::run(open_pmtiles("https://h/a.pmtiles", server.client()));
        if (!opened) {
            std::string text = opened.error().to_text();
            // Opening fetches and decompresses as well as parses, so three wordings are accepted
            // here.
            EXPECT_TRUE(text.find("PMTiles") != std::string::npos || text.find("gzip: ") != std::string::npos ||
                        text.find(" answered ") != std::string::npos)
                << text;
            continue;
        }
        for (std::uint32_t x = 0; x < 2; ++x) {
            auto tile = map_data_testing::run(read_pmtiles_tile(*opened, {1, x, 0}));
            if (!tile) expect_prefix(tile.error(), "PMTiles", "tile read");
        }
    }
}

TEST(Mutations, TileJson) {
    std::string text = R"({"tiles": ["https://a/{z}/{x}/{y}"], "minzoom": 1, "maxzoom": 9, "bounds": [-1, -2, 3, 4],
        "scheme": "xyz", "attribution": "x"})";
    // Mutation works on bytes, so the parser also meets text that is no longer valid UTF-8, such
    // as a run of 0xFF.
    for (const Bytes& input : mutants(map_data_testing::bytes_of(text), 6)) {
        auto result = parse_tilejson(map_data_testing::text_of(input));
        if (!result) expect_prefix(result.error(), "invalid: TileJSON: ", "tilejson");
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
