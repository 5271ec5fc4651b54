// PMTiles archives from a small writer: tile ids, directories, opening over
// a server that honours or ignores Range, runs, leaf chains and the bounds
// on what one archive may make the reader fetch or keep.

#include <gtest/gtest.h>

#include "map_data_support.h"
#include "vesk/piece_map_canvas/source/pmtiles.h"

namespace vesk_piece_map_canvas {
namespace {

using map_data_testing::ArchiveLayout;
using map_data_testing::build_archive;
using map_data_testing::Bytes;
using map_data_testing::bytes_of;
using map_data_testing::encode_directory;
using map_data_testing::Entry;
using map_data_testing::FileServer;
using map_data_testing::run;
using map_data_testing::ServeMode;

// The test servers answer under this address, and error texts quote it, so changing it means
// changing the expected texts too. Archive tests serve a built file here, open it through the
// server's client, and then read tiles. Where a test counts the requests of later reads, it clears
// the log after opening, because the opening GET is logged as well.
constexpr const char* kUrl = "https://tiles.example.org/world.pmtiles";

std::string error_text(const LoadError& error) { return error.to_text(); }

// Ids number the zoom levels one after another, so level z starts at the sum of 4^k for k below z:
// 1 for z 1, 5 for z 2. Within a level they follow a Hilbert curve, not rows. That is why (2, 1,
// 1) is 5 + 2 = 7, and why (2, 3, 0), the last of the 16 tiles, is 5 + 15 = 20. Later tests rely
// on 7 and 20.
TEST(PmtilesTileId, KnownIds) {
    struct Case {
        std::uint8_t z;
        std::uint32_t x;
        std::uint32_t y;
        std::uint64_t id;
    };
    const Case cases[] = {
        {0, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 1, 2}, {1, 1, 1, 3}, {1, 1, 0, 4},
        {2, 0, 0, 5}, {2, 1, 1, 7}, {2, 3, 0, 20},
        // The base alone at z 31, and z above 31 read as 31.
        {31, 0, 0, 1537228672809129301ull}, {40, 0, 0, 1537228672809129301ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pmtiles_tile_id(c.z, c.x, c.y), c.id) << int(c.z) << "/" << c.x << "/" << c.y;
    }
}

TEST(PmtilesDirectory, DecodesEntries) {
    // The contiguous entry must take its offset from the one before it: 0 + 10 = 10, not the 0
    // written here. A run length of 0 marks a pointer to a leaf directory and has to survive
    // decoding, since tile lookup depends on it.
    Bytes bytes = encode_directory({{.tile_id = 5, .offset = 0, .length = 10, .run_length = 1},
                                    {.tile_id = 7, .offset = 0, .length = 4, .run_length = 3, .contiguous = true},
                                    {.tile_id = 20, .offset = 100, .length = 9, .run_length = 0}});
    auto entries = decode_directory(bytes);
    ASSERT_TRUE(entries) << entries.error().to_text();
    // Directory entries list id, offset, length and run length, an order that differs from the
    // columns of the encoded bytes.
    Directory expected{{5, 0, 10, 1}, {7, 10, 4, 3}, {20, 100, 9, 0}};
    EXPECT_EQ(*entries, expected);
}

TEST(PmtilesDirectory, FaultsHaveTheirTexts) {
    map_data_testing::Proto overflow;
    // The second id is stored as a difference from the first, so adding 1 to the largest 64-bit
    // value would wrap around to 0. The decoder has to refuse this instead of producing ids that
    // run backwards.
    overflow.varint(2).varint(0xFFFFFFFFFFFFFFFFull).varint(1).varint(1).varint(1).varint(1).varint(1).varint(1);
    map_data_testing::Proto long_varint;
    // One entry, then an id of ten continuation bytes and a final one. A 64-bit value needs at
    // most ten bytes, so the eleventh is the fault.
    long_varint.varint(1).raw({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
    struct Case {
        const char* what;
        Bytes bytes;
        std::string text;
    };
    // The bytes are columns: the count, then all id differences, run lengths, lengths and offsets,
    // so an entry takes at least four bytes. The count is held against a quarter of the whole
    // size: 7 bytes allow one entry and refuse two, while the 4 bytes of "cut" allow one and fail
    // only when its offset is missing. The conditional in the third case pins a one-entry
    // directory at 5 bytes; any other size would select empty bytes, whose error text differs, and
    // the case would fail.
    const Case cases[] = {
        {"empty", {}, "truncated"},
        {"zero entries", {0, 0, 0, 0, 0}, "entry count does not fit the directory"},
        {"count beyond a quarter", encode_directory({{.length = 1}}).size() == 5 ? Bytes{2, 0, 0, 1, 1, 1, 1} : Bytes{},
         "entry count does not fit the directory"},
        {"huge count", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0}, "entry count does not fit the directory"},
        {"id overflow", overflow.data(), "tile id overflow"},
        {"run too large", map_data_testing::Proto().varint(1).varint(0).varint(0x100000000ull).varint(1).varint(1).data(),
         "run length too large"},
        {"length too large", map_data_testing::Proto().varint(1).varint(0).varint(1).varint(0x100000000ull).varint(1).data(),
         "length too large"},
        {"length 0", Bytes{1, 0, 1, 0, 1}, "entry length 0"},
        {"first offset 0", Bytes{1, 0, 1, 1, 0}, "offset 0 for the first entry"},
        {"cut", Bytes{1, 0, 1, 1}, "truncated"},
        {"varint too long", long_varint.data(), "varint too long"},
    };
    for (const auto& c : cases) {
        auto result = decode_directory(c.bytes);
        ASSERT_FALSE(result) << c.what;
        // Comparing the full text shows that the intended check fired, not merely that some check
        // did.
        EXPECT_EQ(error_text(result.error()), "invalid: PMTiles directory: " + c.text) << c.what;
    }
}

TEST(PmtilesHeader, RefusalsInOrder) {
    Bytes good = build_archive({.root = encode_directory({{.length = 1}})});
    // Works on a copy, so each case differs from a valid archive in exactly one byte and its
    // refusal can only come from that byte.
    auto with = [&good](std::size_t at, std::uint8_t value) {
        Bytes copy = good;
        copy[at] = value;
        return copy;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::string text;
    };
    // Position 7 holds the version, and 97 and 98 hold the internal and tile compression codes. A
    // wrong version is "unsupported" while the others are "invalid", so the two kinds of error
    // stay apart. The short case stops at 126 bytes, one fewer than a header needs.
    const Case cases[] = {
        {"short", Bytes(good.begin(), good.begin() + 126), "invalid: PMTiles: header shorter than 127 bytes"},
        {"magic", with(0, 'p'), "invalid: PMTiles: bad magic"},
        {"version", with(7, 2), "unsupported: PMTiles version 2"},
        {"internal compression", with(97, 5), "invalid: PMTiles: compression 5"},
        {"tile compression", with(98, 9), "invalid: PMTiles: compression 9"},
    };
    for (const auto& c : cases) {
        auto result = parse_pmtiles_header(c.bytes);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(error_text(result.error()), c.text) << c.what;
    }
    // The unchanged archive must still parse, otherwise the refusals above would prove nothing.
    // The parser is handed the whole file here and accepts bytes beyond the header.
    auto header = parse_pmtiles_header(good);
    ASSERT_TRUE(header);
    EXPECT_DOUBLE_EQ(header->min_lon, -180);
    EXPECT_DOUBLE_EQ(header->max_lat, 85);
    EXPECT_EQ(header->max_zoom, 14);
    EXPECT_TRUE(header->clustered);
}

TEST(PmtilesDecompress, CodesZeroToFour) {
    Bytes plain = bytes_of("directory bytes");
    Bytes packed = map_data_testing::gzip_of(plain);
    // Code 0 leaves the compression open, so the bytes decide: a gzip member is unpacked and
    // anything else is returned as it is. Code 1 states that there is no compression, and even
    // gzip bytes then pass through untouched.
    EXPECT_EQ(*decompress_pmtiles(0, packed), plain);
    EXPECT_EQ(*decompress_pmtiles(0, plain), plain);
    EXPECT_EQ(*decompress_pmtiles(1, packed), packed);
    EXPECT_EQ(*decompress_pmtiles(2, packed), plain);
    // Code 2 promises gzip, so plain bytes are an error here, unlike under code 0. Codes 3 and 4
    // are refused by name whatever the data holds.
    EXPECT_EQ(decompress_pmtiles(2, plain).error().to_text(), "invalid: gzip: not a gzip member");
    EXPECT_EQ(decompress_pmtiles(3, plain).error().to_text(), "unsupported: PMTiles brotli compression");
    EXPECT_EQ(decompress_pmtiles(4, plain).error().to_text(), "unsupported: PMTiles zstd compression");
}

// A small archive: tile 0 (z 0), a run of three from id 10, and one more.
ArchiveLayout small_layout() {
    ArchiveLayout layout;
    // The bars are separators that no entry covers, so a read that is off by one byte shows up in
    // the text. "zero" fills bytes 0 to 3, "run" 5 to 7 and "five" 9 to 12, matching the offsets
    // and lengths in the root directory.
    layout.tiles = bytes_of("zero|run|five");
    layout.root = encode_directory({{.tile_id = 0, .offset = 0, .length = 4},
                                    {.tile_id = 10, .offset = 5, .length = 3, .run_length = 3},
                                    {.tile_id = 20, .offset = 9, .length = 4}});
    layout.metadata = bytes_of(R"({"attribution":"<a href=\"https://naturalearthdata.com\">Natural Earth</a>"})");
    return layout;
}

// Folds the three outcomes of a read into one comparable value: nullopt for a tile the archive
// does not have, a text starting with "error: " for a failed read or unpacking, and otherwise the
// tile's unpacked bytes. The failure has to be tested first, because only a successful result
// holds the optional that is looked at next.
std::optional<std::string> tile_text(const std::shared_ptr<const PmtilesArchive>& archive, TileId tile) {
    auto read = run(read_pmtiles_tile(archive, tile));
    if (!read) return "error: " + read.error().to_text();
    if (!*read) return std::nullopt;
    auto plain = unpack_tile(std::move(**read));
    return plain ? map_data_testing::text_of(*plain) : "error: " + plain.error().to_text();
}

TEST(PmtilesArchive, OpensAndReadsOverEveryServerKind) {
    // Both modes must give the same tiles. Each pass builds its own server, so the request log and
    // the opened archive start fresh.
    for (ServeMode mode : {ServeMode::Ranges, ServeMode::WholeFile}) {
        FileServer server;
        server.set_mode(mode);
        server.serve(kUrl, build_archive(small_layout()));
        auto opened = run(open_pmtiles(kUrl, server.client()));
        ASSERT_TRUE(opened) << opened.error().to_text();
        std::shared_ptr<const PmtilesArchive> archive = *opened;
        // One request at opening: the small archive lies in the first block.
        EXPECT_EQ(server.requests(), std::vector<std::string>{std::string("GET ") + kUrl + " bytes=0-16383"});
        EXPECT_EQ(archive->attribution(), "<a href=\"https://naturalearthdata.com\">Natural Earth</a>");
        EXPECT_EQ(archive->bounds(), (TileBounds{-180, -85, 180, 85}));

        EXPECT_EQ(tile_text(archive, {0, 0, 0}), "zero");
        // Ids 10, 11 and 12 share the run's bytes; 13 and 9 have none.
        std::uint8_t z = 2;
        // Walks all 16 tiles of zoom 2, which have the ids 5 to 20. That covers both neighbours of
        // the run as well as the last tile, and the expected text is picked by id because x and y
        // do not follow id order.
        for (std::uint32_t x = 0; x < 4; ++x) {
            for (std::uint32_t y = 0; y < 4; ++y) {
                std::uint64_t id = pmtiles_tile_id(z, x, y);
                auto text = tile_text(archive, {z, x, y});
                if (id >= 10 && id <= 12) {
                    EXPECT_EQ(text, "run") << id;
                } else if (id == 20) {
                    EXPECT_EQ(text, "five");
                } else {
                    EXPECT_EQ(text, std::nullopt) << id;
                }
            }
        }
        // The log still holds the opening request, so it is cleared before checking that the next
        // read sends none. Zoom 15 lies above the archive's 14, which is enough to answer without
        // asking the server.
        server.clear_requests();
        EXPECT_EQ(tile_text(archive, {15, 0, 0}), std::nullopt);  // above the maximum zoom
        EXPECT_TRUE(server.requests().empty());
    }
}

// A server that ignores ranges sends the whole file to every read: the
// archive keeps the one its opening read brought, and a screenful of tiles
// costs no further download of the file each.
TEST(PmtilesArchive, AServerThatIgnoresRangesIsReadOnce) {
    ArchiveLayout layout = small_layout();
    // The gap makes the file longer than the 16384 bytes asked for at opening, so serving
    // everything from one request works only if the archive keeps the entire body it was sent.
    layout.gap = 20000;
    FileServer server;
    server.set_mode(ServeMode::WholeFile);
    server.serve(kUrl, build_archive(layout));
    auto opened = run(open_pmtiles(kUrl, server.client()));
    ASSERT_TRUE(opened) << opened.error().to_text();
    EXPECT_EQ(tile_text(*opened, {0, 0, 0}), "zero");
    std::size_t found = 0;
    for (std::uint32_t x = 0; x < 4; ++x) {
        for (std::uint32_t y = 0; y < 4; ++y) {
            const std::uint64_t id = pmtiles_tile_id(2, x, y);
            const auto text = tile_text(*opened, {2, x, y});
            if (id >= 10 && id <= 12) {
                EXPECT_EQ(text, "run") << id;
            } else if (id == 20) {
                EXPECT_EQ(text, "five");
            }
            // Counts any answer, error texts included. The total of 4 (ids 10, 11, 12 and 20)
            // therefore also rules out an unexpected answer for an id that the branches above do
            // not check.
            if (text) found += 1;
        }
    }
    EXPECT_EQ(found, 4u);
    // Seventeen tiles were read by now, yet the log shows just the opening request. It is not
    // cleared before this point, so a repeated download would appear here.
    EXPECT_EQ(server.requests(), std::vector<std::string>{std::string("GET ") + kUrl + " bytes=0-16383"});
}

TEST(PmtilesArchive, OpeningFailures) {
    struct Case {
        const char* what;
        ArchiveLayout layout;
        std::string text;
    };
    ArchiveLayout tile_type = small_layout();
    tile_type.tile_type = 2;
    ArchiveLayout type_zero = small_layout();
    type_zero.tile_type = 0;
    ArchiveLayout empty_root = small_layout();
    // A count of zero entries. An archive with no root entry is refused at opening, not treated as
    // an archive without tiles.
    empty_root.root = {0, 0, 0, 0};
    ArchiveLayout bad_metadata = small_layout();
    bad_metadata.metadata = bytes_of("{\"attribution\": ");
    ArchiveLayout no_metadata = small_layout();
    no_metadata.metadata.reset();
    ArchiveLayout gzip_metadata = small_layout();
    gzip_metadata.internal_compression = 2;
    // With internal compression 2 both the root directory and the metadata must be packed, since
    // plain bytes under that code are a gzip error. The metadata is valid JSON but an array, which
    // costs the archive nothing: it still opens.
    gzip_metadata.root = map_data_testing::gzip_of(gzip_metadata.root);
    gzip_metadata.metadata = map_data_testing::gzip_of(bytes_of("[1, 2]"));
    // Tile type 0 opens while a type known to be something other than MVT is refused. Absent
    // metadata is accepted too, but metadata that is present and cannot be parsed stops the
    // opening.
    const Case cases[] = {
        {"tile type 2", tile_type, "unsupported: PMTiles tile type 2 (only MVT archives draw)"},
        {"tile type 0", type_zero, "ok"},
        {"empty root", empty_root, "invalid: PMTiles directory: entry count does not fit the directory"},
        {"metadata not JSON", bad_metadata, "invalid: PMTiles metadata: "},
        {"no metadata", no_metadata, "ok"},
        {"gzip directories, metadata not an object", gzip_metadata, "ok"},
    };
    for (const auto& c : cases) {
        FileServer server;
        server.serve(kUrl, build_archive(c.layout));
        auto opened = run(open_pmtiles(kUrl, server.client()));
        std::string text = opened ? "ok" : opened.error().to_text();
        // Only the start is compared, because the JSON parser's own message follows the metadata
        // prefix.
        EXPECT_TRUE(text.starts_with(c.text)) << c.what << ": " << text;
        if (opened && !c.layout.metadata) {
            EXPECT_EQ((*opened)->attribution(), std::nullopt) << c.what;
        }
    }
}

TEST(PmtilesRanges, ShortAnswersAndStatuses) {
    // The opening read of a small archive may come back short; a later range
    // past byte 16384 may not.
    ArchiveLayout layout = small_layout();
    layout.gap = 20000;
    FileServer server;
    server.serve(kUrl, build_archive(layout));
    server.set_mode(ServeMode::ShortRanges);
    auto opened = run(open_pmtiles(kUrl, server.client()));
    // The first request alone does not complete the opening here: the gap makes it read past the
    // opening block, and the short answer to that later range is what fails.
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().to_text(), "invalid: PMTiles: https://tiles.example.org/world.pmtiles answered fewer bytes than asked");

    FileServer secret;
    const char* with_key = "https://user:pw@tiles.example.org/world.pmtiles?key=abc#frag";
    secret.serve(with_key, build_archive(layout));
    secret.set_mode(ServeMode::ShortRanges);
    // Offset 17000 lies past the opening block, so the short answer is an error. Its text must
    // keep host and path for diagnosis but drop the user part and the fragment, and show an
    // ellipsis where the query was.
    auto hidden = run(fetch_range(secret.client(), with_key, 17000, 100));
    ASSERT_FALSE(hidden);
    EXPECT_EQ(hidden.error().to_text(), "invalid: PMTiles: https://tiles.example.org/world.pmtiles?\u2026 answered fewer bytes than asked");

    FileServer statuses;
    statuses.set_status(kUrl, 500);
    auto refused = run(fetch_range(statuses.client(), kUrl, 0, 10));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), LoadError::status(kUrl, 500));

    // A whole-file answer is cut to the range; a body that ends before the
    // range does, or before it starts, is a short answer.
    FileServer whole;
    whole.set_mode(ServeMode::WholeFile);
    whole.serve(kUrl, bytes_of("0123456789"));
    // Bytes 3 to 6 are cut from the ten that were sent. The next two ranges fail: 8 to 107 finds
    // only two bytes, and 11 starts after the end of the body.
    EXPECT_EQ(*run(fetch_range(whole.client(), kUrl, 3, 4)), bytes_of("3456"));
    EXPECT_FALSE(run(fetch_range(whole.client(), kUrl, 8, 100)));
    EXPECT_FALSE(run(fetch_range(whole.client(), kUrl, 11, 1)));
    // So too past the opening block: a whole file too short for the range
    // (cut, or replaced by a shorter one) is a short answer.
    FileServer cut;
    cut.set_mode(ServeMode::WholeFile);
    cut.serve(kUrl, ByteBuffer(20000, 7));
    // 19000 + 1000 ends exactly at the last of the 20000 bytes and succeeds; asking for one byte
    // more must fail and not return the 1000 that exist.
    EXPECT_EQ(run(fetch_range(cut.client(), kUrl, 19000, 1000))->size(), 1000u);
    auto short_tile = run(fetch_range(cut.client(), kUrl, 19000, 1001));
    ASSERT_FALSE(short_tile);
    EXPECT_EQ(short_tile.error().to_text(),
              "invalid: PMTiles: https://tiles.example.org/world.pmtiles answered fewer bytes than asked");
    whole.clear_requests();
    // An empty range is answered locally. A Range header names its first and last byte, so it has
    // no way to ask for zero bytes.
    EXPECT_TRUE(run(fetch_range(whole.client(), kUrl, 5, 0))->empty());
    EXPECT_TRUE(whole.requests().empty());
}

// An archive cut short (a download that stopped) whose header and root
// directory survive: a tile the cut reached is a short answer, over every
// server kind and wherever in the file it lies, never its first bytes
// passed off as the tile.
TEST(PmtilesRanges, ACutArchiveAnswersNoPartOfATile) {
    struct Case {
        const char* what;
        ServeMode mode;
        std::size_t gap;
    };
    // Crosses both server kinds with both positions, because the bytes can reach the reader by a
    // range answer or from a whole body, and each way needs its own length check.
    const Case cases[] = {
        {"ranges, within the opening block", ServeMode::Ranges, 0},
        {"whole file, within the opening block", ServeMode::WholeFile, 0},
        {"ranges, past the opening block", ServeMode::Ranges, 20000},
        {"whole file, past the opening block", ServeMode::WholeFile, 20000},
    };
    for (const auto& c : cases) {
        ArchiveLayout layout = small_layout();
        layout.gap = c.gap;
        Bytes file = build_archive(layout);
        file.resize(file.size() - 2);  // "five" loses "ve"
        FileServer server;
        server.set_mode(c.mode);
        server.serve(kUrl, file);
        auto opened = run(open_pmtiles(kUrl, server.client()));
        ASSERT_TRUE(opened) << c.what << ": " << opened.error().to_text();
        // The cut leaves this tile's bytes alone, so it must still read: the damage is reported
        // for the tile it reached, not for the whole archive.
        EXPECT_EQ(tile_text(*opened, {0, 0, 0}), "zero") << c.what;
        // Tile (2, 3, 0) is id 20, the entry for "five", of which only "fi" is left.
        EXPECT_EQ(tile_text(*opened, {2, 3, 0}),
                  "error: invalid: PMTiles: https://tiles.example.org/world.pmtiles answered fewer bytes than asked")
            << c.what;
    }
}

TEST(PmtilesRanges, HugeEntriesAreRefusedBeforeAnyRequest) {
    ArchiveLayout layout = small_layout();
    // 4294967295 still fits the 32 bits a directory length may have, so decoding accepts it and
    // the archive opens. The limit on the size of a fetch is what stops it, at the time the tile
    // is read.
    layout.root = encode_directory({{.tile_id = 0, .offset = 0, .length = 0xFFFFFFFFu}});
    FileServer server;
    server.serve(kUrl, build_archive(layout));
    auto opened = run(open_pmtiles(kUrl, server.client()));
    ASSERT_TRUE(opened) << opened.error().to_text();
    server.clear_requests();
    EXPECT_EQ(tile_text(*opened, {0, 0, 0}), "error: invalid: PMTiles: range of 4294967295 bytes is too large");
    EXPECT_TRUE(server.requests().empty());
}

// Leaf chains of one to four levels over tile id 7 (z 2, x 1, y 1).
ArchiveLayout chain_layout(int depth) {
    ArchiveLayout layout;
    layout.tiles = bytes_of("deep tile");
    Bytes leaves;
    // The deepest directory comes first, because a pointer needs the offset and size of the
    // directory it names. With depth 2 the tile's directory goes to offset 0 and a pointer to it
    // to offset 5, and the root then names offset 5.
    Bytes below = encode_directory({{.tile_id = 7, .offset = 0, .length = 9}});
    std::vector<Bytes> levels;
    for (int level = 0; level < depth; ++level) {
        std::uint64_t at = leaves.size();
        leaves.insert(leaves.end(), below.begin(), below.end());
        // The entry starts at id 0 so that the search for id 7 falls to it: a leaf pointer covers
        // the ids from its own up to the next entry.
        below = encode_directory({{.tile_id = 0, .offset = at, .length = static_cast<std::uint32_t>(below.size()),
                                   .run_length = 0}});
    }
    layout.root = below;
    layout.leaves = leaves;
    return layout;
}

TEST(PmtilesArchive, LeafChains) {
    // Three levels of leaves are allowed and the fourth is refused, so the loop tests both sides
    // of the limit.
    for (int depth = 1; depth <= 4; ++depth) {
        FileServer server;
        server.serve(kUrl, build_archive(chain_layout(depth)));
        auto opened = run(open_pmtiles(kUrl, server.client()));
        ASSERT_TRUE(opened) << opened.error().to_text();
        server.clear_requests();
        auto text = tile_text(*opened, {2, 1, 1});
        if (depth <= 3) {
            // The archive is tiny, yet every leaf and the tile cost a request: over a server that
            // honours ranges, the bytes of the opening block are not reused for them. On the
            // second read the leaves come from the map and only the tile is fetched again.
            EXPECT_EQ(text, "deep tile") << depth;
            // Each leaf is fetched, then the tile.
            EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(depth) + 1);
            server.clear_requests();
            EXPECT_EQ(tile_text(*opened, {2, 1, 1}), "deep tile");
            EXPECT_EQ(server.requests().size(), 1u) << "leaves are kept";
        } else {
            EXPECT_EQ(text, "error: invalid: PMTiles: leaf directories nested too deep");
            // The fourth leaf was read before the refusal.
            EXPECT_EQ(server.requests().size(), 4u);
        }
        // Tile (2, 0, 0) is id 5, below the only entry at 7, so a permitted chain ends in "no
        // tile". At depth 4 the walk fails before it can find that out.
        EXPECT_EQ(tile_text(*opened, {2, 0, 0}), depth <= 3 ? std::nullopt : std::optional<std::string>(
                                                                                  "error: invalid: PMTiles: leaf directories nested too deep"));
    }
}

// Leaves that point back into themselves, as a damaged or hostile archive
// may: the walk ends with the nesting error, whether the loop costs one
// fetch (a leaf naming its own offset, served from the leaf map after
// that) or two (two leaves naming each other).
TEST(PmtilesArchive, LeafLoopsEndWithAnError) {
    struct Case {
        const char* what;
        Bytes leaves;
        std::size_t fetches;
    };
    // Used both as root and as leaf: it points to five bytes at offset 0. In the pair, the
    // directory at offset 0 points to offset 5 and the one at offset 5 back to 0, so the walk goes
    // 0, 5, 0 until the nesting limit ends it.
    const Bytes self = encode_directory({{.tile_id = 0, .offset = 0, .length = 5, .run_length = 0}});
    Bytes pair = encode_directory({{.tile_id = 0, .offset = 5, .length = 5, .run_length = 0}});
    pair.insert(pair.end(), self.begin(), self.end());
    const Case cases[] = {{"itself", self, 1}, {"each other", pair, 2}};
    for (const auto& c : cases) {
        // The offsets and lengths above are written out as 5, so they hold only while a one-entry
        // directory encodes to that size.
        ASSERT_EQ(self.size(), 5u);
        ArchiveLayout layout;
        layout.tiles = bytes_of("t");
        layout.root = self;
        layout.leaves = c.leaves;
        FileServer server;
        server.serve(kUrl, build_archive(layout));
        auto opened = run(open_pmtiles(kUrl, server.client()));
        ASSERT_TRUE(opened) << c.what << ": " << opened.error().to_text();
        server.clear_requests();
        EXPECT_EQ(tile_text(*opened, {2, 1, 1}), "error: invalid: PMTiles: leaf directories nested too deep") << c.what;
        EXPECT_EQ(server.requests().size(), c.fetches) << c.what;
    }
}

TEST(PmtilesArchive, LeafMapKeepsWithinItsBound) {
    // Leaves of 400,000 entries each (9.6 MB of entries): the map keeps at
    // most three of them, dropping the least recently used.
    constexpr std::uint32_t kEntries = 400'000;
    ArchiveLayout layout;
    layout.tiles = bytes_of("t");
    std::vector<Entry> root;
    Bytes leaves;
    for (std::uint64_t leaf = 0; leaf < 5; ++leaf) {
        std::vector<Entry> entries;
        std::uint64_t first = 1 + leaf * kEntries;
        // All entries share one byte of tile data, which keeps the file small while the decoded
        // directories stay large. Ids run on without gaps: the first leaf holds 1 to 400000, the
        // second starts at 400001.
        for (std::uint32_t i = 0; i < kEntries; ++i) entries.push_back({.tile_id = first + i, .offset = 0, .length = 1});
        Bytes bytes = encode_directory(entries);
        // The offset is the size of the leaf section so far, so it must be taken before this
        // leaf's bytes are appended.
        root.push_back({.tile_id = first, .offset = leaves.size(), .length = static_cast<std::uint32_t>(bytes.size()),
                        .run_length = 0});
        leaves.insert(leaves.end(), bytes.begin(), bytes.end());
    }
    layout.root = encode_directory(root);
    layout.leaves = std::move(leaves);
    // Must be at least 11: the last id read below, 1600006, lies on zoom 11, and a tile above the
    // maximum zoom is answered as absent.
    layout.max_zoom = 14;
    FileServer server;
    server.serve(kUrl, build_archive(layout));
    auto opened = run(open_pmtiles(kUrl, server.client()));
    ASSERT_TRUE(opened) << opened.error().to_text();
    std::shared_ptr<const PmtilesArchive> archive = *opened;
    // Tile ids 1 + leaf * kEntries at z 10 and above: find (z, x, y) by id
    // through the z 10 block, which covers ids 349525..1747625.
    auto read_id = [&archive](std::uint64_t id) {
        std::uint8_t z = 0;
        std::uint64_t base = 0;
        while (base + (std::uint64_t{1} << (2 * z)) <= id) base += std::uint64_t{1} << (2 * z++);
        for (std::uint32_t x = 0; x < (1u << z); ++x) {
            for (std::uint32_t y = 0; y < (1u << z); ++y) {
                if (pmtiles_tile_id(z, x, y) == id) return tile_text(archive, {z, x, y});
            }
        }
        return std::optional<std::string>("no such tile");
    };
    for (std::uint64_t leaf = 0; leaf < 5; ++leaf) {
        EXPECT_EQ(read_id(1 + leaf * kEntries + 5), "t");
        // Checked after each read, so the map may not exceed its bound even between reads.
        EXPECT_LE(archive->cached_leaf_entries() * sizeof(DirectoryEntry), kLeafCacheBytes);
    }
    // Three leaves stay out of five. The first one, read longest ago, must be among those dropped.
    EXPECT_EQ(archive->cached_leaf_entries(), 3u * kEntries);
    EXPECT_EQ(archive->cached_leaf(0), nullptr);
}

}  // namespace
}  // namespace vesk_piece_map_canvas
