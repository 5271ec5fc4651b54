// The bundled world map: its route, its archive opened through it, every
// tile decoded and bucketed for its own style.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "map_data_support.h"
#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/mvt/vector_tile.h"
#include "vesk/piece_map_canvas/source/bundled_map.h"
#include "vesk/piece_map_canvas/source/fetch.h"
#include "vesk/piece_map_canvas/source/pmtiles.h"
#include "vesk/piece_map_canvas/source/vector_source.h"

namespace vesk_piece_map_canvas {
namespace {

using map_data_testing::run;

// Builds an HTTP client whose backend is a simulation holding one route, the one over the bundled
// map folder, so the tests reach style.json and world.pmtiles through the same fetch and
// open_source calls a real client would serve. The route tests compare status, body and range
// headers with the files on disk. The map tests parse the style, open its "world" source and walk
// the tiles of zoom 0 to 5, once through the decoder and once through the raw geometry words.
struct BundledNetwork {
    BundledNetwork() {
        auto simulation = vesk_part_http::Simulation::create(std::make_shared<vesk_part_http::TimerSimClock>());
        simulation->add_route(bundled_map_route(bundled_map_folder(VESK_SOURCE_DIR)));
        vesk_part_http::ClientConfig config;
        config.backend = std::make_shared<vesk_part_http::SimulatedBackend>(simulation);
        client = vesk_part_http::HttpClient::build(std::move(config));
    }
    // The initializer runs before the constructor body, so the client from create() exists only
    // until the body assigns the simulated one.
    vesk_part_http::HttpClient client = vesk_part_http::HttpClient::create();
};

// Binary mode keeps the bytes as they are on disk, which the body comparisons rely on. A file that
// can't be opened gives an empty string, not an error.
std::string file_text(const char* name) {
    std::ifstream in(bundled_map_folder(VESK_SOURCE_DIR) / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(BundledMapRoute, AnswersOnlyItsTwoFiles) {
    BundledNetwork network;
    std::string archive = file_text("world.pmtiles");
    // A PMTiles header alone takes 127 bytes. The check also has to stand before the table below,
    // where archive.substr(7) would throw on a text shorter than 7.
    ASSERT_GT(archive.size(), 127u);
    struct Case {
        std::string url;
        // Without a value the request carries no Range header and asks for the whole file.
        std::optional<std::string> range;
        std::uint16_t status;
        // Without a value the body isn't compared, only the status.
        std::optional<std::string> body;
    };
    // Range ends are inclusive: 0-6 is seven bytes, the magic "PMTiles", and 7- is all the rest,
    // so the two together make up the archive. 99999999 lies past the 4 MiB the archive may take,
    // hence 416. A query string makes a different URL and gets 404, while the dot segments of
    // /data/../style.json resolve to /style.json and get the style.
    const Case cases[] = {
        {std::string(kBundledArchiveUrl), "bytes=0-6", 206, "PMTiles"},
        {std::string(kBundledArchiveUrl), "bytes=7-", 206, archive.substr(7)},
        {std::string(kBundledArchiveUrl), std::nullopt, 200, archive},
        {std::string(kBundledArchiveUrl), "bytes=99999999-", 416, std::nullopt},
        {std::string(kBundledStyleUrl), std::nullopt, 200, file_text("style.json")},
        {"https://map.vesk.invalid/ATTRIBUTION", std::nullopt, 404, std::nullopt},
        {"https://map.vesk.invalid/world.pmtiles?x=1", std::nullopt, 404, std::nullopt},
        {"https://map.vesk.invalid/data/../style.json", std::nullopt, 200, file_text("style.json")},
    };
    for (const auto& c : cases) {
        auto request = map_request(c.url);
        // header() is called on the moved request and its result assigned back, so the request
        // stays usable for the fetch below.
        if (c.range) request = std::move(request).header("Range", *c.range);
        auto response = run(fetch(network.client, std::move(request)));
        ASSERT_TRUE(response) << c.url << ": " << response.error().to_text();
        EXPECT_EQ(response->status, c.status) << c.url;
        if (c.body) {
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a mismatch,
            // and here they can be megabytes of binary data.
            EXPECT_TRUE(map_data_testing::text_of(response->body) == *c.body) << c.url;
        }
    }
    // The same URL answers 200 to the table's request, so the 404 comes from the method alone.
    auto post = map_request(std::string(kBundledStyleUrl));
    post.method = vesk_part_http::HttpMethod::Post;
    EXPECT_EQ(run(fetch(network.client, std::move(post)))->status, 404);
}

// The route over a folder of the test's own, whose files change after the
// route is made.
TEST(BundledMapRoute, AnswersFromTheFilesOpenedWhenMade) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vesk-bundled-route-" + std::to_string(::getpid()));
    // A failed ASSERT returns before the cleanup at the end of the test, so a folder of the same
    // name may be left from an earlier run.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next step runs.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    };
    // 21 bytes, at offsets 0 to 20, with "archive" at 8 to 14. The ranges in the table are counted
    // on this text.
    write("world.pmtiles", "PMTiles archive bytes");
    // A second name of the archive, to cut it short later.
    std::filesystem::create_hard_link(folder / "world.pmtiles", folder / "kept");
    // A folder in the style's place: no regular file, so no answer.
    std::filesystem::create_directory(folder / "style.json");
    auto simulation = vesk_part_http::Simulation::create(std::make_shared<vesk_part_http::TimerSimClock>());
    // The files are opened here: what the route should serve has to be written before this line,
    // and the changes it should not notice come after it.
    simulation->add_route(bundled_map_route(folder));
    vesk_part_http::ClientConfig config;
    config.backend = std::make_shared<vesk_part_http::SimulatedBackend>(simulation);
    const vesk_part_http::HttpClient client = vesk_part_http::HttpClient::build(std::move(config));
    const auto get = [&](std::string_view url, std::optional<std::string> range) {
        auto request = map_request(std::string(url));
        if (range) request = std::move(request).header("Range", *range);
        return run(fetch(client, std::move(request)));
    };

    // The archive's name given to another file: the route still reads the
    // one it opened, as when it held the bytes read at the start.
    write("replacement", "another archive entirely, longer");
    // The rename puts a new file under the name and leaves the old one's bytes alone. Writing
    // straight to world.pmtiles would truncate the very file the route has open, and the cases
    // below would test something else.
    std::filesystem::rename(folder / "replacement", folder / "world.pmtiles");
    struct Case {
        std::string_view url;
        std::optional<std::string> range;
        std::uint16_t status;
        std::optional<std::string> body;
        std::optional<std::string> content_range;
    };
    // The file ends at offset 20, so 15-99 is clipped to 15-20, six bytes, and reported with the
    // total 21. A range starting at 21 has no byte to give and is refused with 416.
    const Case cases[] = {
        {kBundledArchiveUrl, std::nullopt, 200, "PMTiles archive bytes", std::nullopt},
        {kBundledArchiveUrl, "bytes=8-14", 206, "archive", "bytes 8-14/21"},
        {kBundledArchiveUrl, "bytes=15-99", 206, " bytes", "bytes 15-20/21"},
        {kBundledArchiveUrl, "bytes=21-", 416, std::nullopt, std::nullopt},
        {kBundledStyleUrl, std::nullopt, 404, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.range.value_or("whole"));
        auto response = get(c.url, c.range);
        ASSERT_TRUE(response) << response.error().to_text();
        EXPECT_EQ(response->status, c.status);
        if (c.body) {
            EXPECT_EQ(map_data_testing::text_of(response->body), *c.body);
        }
        // Stays empty when the header is absent, so the comparison also proves that whole and
        // refused answers carry no Content-Range.
        std::optional<std::string> content_range;
        for (const auto& [name, value] : response->headers)
            if (name == "Content-Range") content_range = value;
        EXPECT_EQ(content_range, c.content_range);
    }
    // Cut short since it was opened: what it no longer has is an error, not
    // a short or padded answer.
    std::filesystem::resize_file(folder / "kept", 5);
    auto cut = get(kBundledArchiveUrl, "bytes=0-9");
    ASSERT_TRUE(cut) << cut.error().to_text();
    EXPECT_EQ(cut->status, 500);
    std::filesystem::remove_all(folder);
}

TEST(BundledMap, EveryTileDecodesUnderItsStyle) {
    BundledNetwork network;
    auto style_json = nlohmann::json::parse(file_text("style.json"));
    auto style = parse_style(style_json);
    ASSERT_TRUE(style) << style.error().to_text();
    // Shared and const because the decode jobs below each take a reference to the same style. The
    // source spec is a reference into it, so the style has to outlive the loop.
    auto shared_style = std::make_shared<const Style>(std::move(*style));
    const auto& spec = shared_style->sources.at("world");
    auto source = run(open_source(network.client, spec));
    ASSERT_TRUE(source) << source.error().to_text();
    // The two zoom limits checked here are the bounds written into the loop below. An archive with
    // other levels needs both changed.
    EXPECT_EQ((*source)->min_zoom(), 0);
    EXPECT_EQ((*source)->max_zoom(), 5);
    ASSERT_TRUE((*source)->attribution());
    EXPECT_NE((*source)->attribution()->find("https://www.naturalearthdata.com/"), std::string::npos);

    std::size_t tiles = 0;
    std::size_t places = 0;
    for (std::uint8_t z = 0; z <= 5; ++z) {
        // Level z has 2^z columns and as many rows, so the loops visit 1 + 4 + 16 + 64 + 256 +
        // 1024 = 1365 tiles.
        for (std::uint32_t x = 0; x < (1u << z); ++x) {
            for (std::uint32_t y = 0; y < (1u << z); ++y) {
                auto fetched = run((*source)->fetch_tile({z, x, y}));
                ASSERT_TRUE(fetched) << fetched.error().to_text();
                // Two layers of result: the outer one holds an error, the inner one is empty when
                // the archive has no such tile, which is no failure.
                if (!*fetched) continue;
                ++tiles;
                auto decoded = tile_decode_job({std::move(**fetched), "world", shared_style, {z, x, y}});
                // The zoom is a std::uint8_t, which a stream would print as a character, hence
                // int(z).
                ASSERT_TRUE(decoded) << int(z) << "/" << x << "/" << y << ": " << decoded.error().to_text();
                for (const auto& layer : (*decoded)->layers()) {
                    // Level 0 is a single tile, so the count below is assigned rather than summed.
                    if (layer.name != "places" || z != 0) continue;
                    places = layer.features.size();
                    for (const auto& feature : layer.features) {
                        EXPECT_EQ(feature.type(), GeomType::Point);
                        // The map asks for "name:" and the language before the
                        // region: the application's Chinese (zh-CN) reads name:zh.
                        for (const char* key : {"name", "name:fr", "name:de", "name:ja", "name:zh", "name:ko",
                                                "name:ar", "rank"}) {
                            EXPECT_TRUE(feature.properties.contains(key)) << key;
                        }
                    }
                }
                // A tile that decodes but yields no bucket has nothing the style draws, which
                // would mean the archive and the style don't match.
                EXPECT_GT((*decoded)->bucket_count(), 0u);
            }
        }
    }
    // The lower bound catches a source that reports nearly all tiles as missing, for which the
    // loop would pass with little checked. The upper one is the full count of 1365, so at least
    // one tile must be absent.
    EXPECT_GT(tiles, 100u);
    EXPECT_LT(tiles, 1365u) << "open ocean tiles are left out";
    EXPECT_GE(places, 60u);
    EXPECT_LE(file_text("world.pmtiles").size(), std::size_t{4} << 20);
}


// What the polygon rings of the bundled archive break of the vector tile
// format, read from the geometry commands themselves: the decoder closes a
// ring on its own, so once decoded a ring that repeats its first point
// before ClosePath looks like any other.
struct RingFaults {
    // Counts rings that reached ClosePath. One left open is counted in unclosed alone.
    std::size_t rings = 0;
    std::size_t zero_area = 0;
    std::size_t first_not_exterior = 0;
    std::size_t repeats_first = 0;
    std::size_t unclosed = 0;
    std::vector<std::string> examples;

    // The counter is one of this object's own members, passed by reference. Counting goes on after
    // the tenth example, so the totals stay exact while the failure message stays short.
    void fault(std::size_t& counter, const std::string& where, const char* what) {
        ++counter;
        if (examples.size() < 10) examples.push_back(where + ": " + what);
    }
};

using Field = std::pair<std::uint32_t, WireType>;

// Calls `each(field, reader)` for every field of the message in `reader`;
// the reader stands after the field's key, and `each` must read or skip it.
template <typename Each>
void read_fields(WireReader& reader, Each each) {
    // read_key tells three cases apart: an error fails the test, an empty key is the end of the
    // message, and otherwise it holds field number and wire type. ASSERT_TRUE returns from the
    // function it stands in, which must be void, so the helpers here report through RingFaults and
    // not by return value.
    while (true) {
        auto key = reader.read_key();
        ASSERT_TRUE(key) << key.error();
        if (!*key) return;
        each(**key, reader);
    }
}

void check_ring(const std::vector<std::pair<std::int64_t, std::int64_t>>& ring, bool first, const std::string& where,
                RingFaults& faults) {
    ++faults.rings;
    // Twice the area by the surveyor's formula, in tile units (y down):
    // positive for an exterior ring, negative for a hole.
    std::int64_t area = 0;
    // The modulo joins the last point to the first, so the ring needs no repeated point. For
    // (0,0), (4,0), (4,4), (0,4) the terms are 0, 16, 16 and 0: 32, twice the area of 16. A
    // repeated first point would add a term of 0, so the area can't reveal it and it is checked
    // separately below. An empty ring skips the loop and counts as zero area.
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& [x0, y0] = ring[i];
        const auto& [x1, y1] = ring[(i + 1) % ring.size()];
        area += x0 * y1 - x1 * y0;
    }
    if (area == 0) faults.fault(faults.zero_area, where, "ring of zero area");
    // A first ring of zero area is counted here as well as above, so one ring can add two faults.
    if (first && area <= 0) faults.fault(faults.first_not_exterior, where, "first ring is no exterior ring");
    // A ring of one point has equal ends by nature, so it is left out.
    if (ring.size() > 1 && ring.back() == ring.front()) {
        faults.fault(faults.repeats_first, where, "ring repeats its first point before ClosePath");
    }
}

// Replays the command words of one polygon feature and hands a ring to check_ring when its
// ClosePath comes. A malformed command fails the test and ends this feature; a broken ring is only
// counted.
void check_polygon(const std::vector<std::uint32_t>& words, const std::string& where, RingFaults& faults) {
    // The cursor carries over from ring to ring: neither ClosePath nor MoveTo resets it, since the
    // next MoveTo is relative to the last point. Resetting it would shift later rings, though not
    // their area.
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> ring;
    bool open = false;
    std::size_t rings = 0;
    // Zigzag puts the sign in the lowest bit: 6 gives 3, and 5 gives 2 with all bits flipped,
    // which is -3.
    auto zigzag = [](std::uint32_t word) {
        return static_cast<std::int64_t>(static_cast<std::int32_t>((word >> 1) ^ (0u - (word & 1u))));
    };
    // The body advances i itself, by one for a command word and by two for a point.
    for (std::size_t i = 0; i < words.size();) {
        // The low three bits are the command, the rest its repeat count: 9 is one MoveTo, 26 is
        // three LineTo, 15 is one ClosePath.
        std::uint32_t command = words[i] & 7;
        std::uint32_t count = words[i] >> 3;
        ++i;
        if (command == 7) {
            ASSERT_TRUE(open) << where << ": ClosePath without a ring";
            check_ring(ring, rings == 0, where + fmt::format(" ring {}", rings), faults);
            ++rings;
            // A second ClosePath without a MoveTo between them then fails the assertion above.
            open = false;
            continue;
        }
        ASSERT_TRUE(command == 1 || command == 2) << where << ": command " << command;
        // Checked before the points are read, so words[i + 1] below stays within the vector
        // whatever count the word claims.
        ASSERT_LE(i + 2 * std::size_t{count}, words.size()) << where;
        if (command == 1) {
            // The ring left open is dropped by the clear below without an area check.
            if (open) faults.fault(faults.unclosed, where, "ring without ClosePath");
            ring.clear();
            open = true;
        }
        for (std::uint32_t n = 0; n < count; ++n, i += 2) {
            x += zigzag(words[i]);
            y += zigzag(words[i + 1]);
            ring.emplace_back(x, y);
        }
    }
    if (open) faults.fault(faults.unclosed, where, "ring without ClosePath");
}

// Walks tile, layer and feature as three nested messages. By the vector tile format, field 3 of a
// tile is a layer, fields 1 and 2 of a layer are its name and a feature, and fields 3 and 4 of a
// feature are its geometry type and command words.
void check_tile(std::span<const std::uint8_t> bytes, const std::string& tile, RingFaults& faults) {
    WireReader reader(bytes);
    read_fields(reader, [&](Field field, WireReader& in) {
        if (field.first != 3) {
            ASSERT_TRUE(in.skip_field(field.second));
            return;
        }
        auto layer_bytes = in.read_bytes();
        ASSERT_TRUE(layer_bytes) << tile << ": " << layer_bytes.error();
        WireReader layer(*layer_bytes);
        std::string name;
        std::size_t feature_index = 0;
        read_fields(layer, [&](Field layer_field, WireReader& in_layer) {
            if (layer_field.first == 1) {
                auto text = in_layer.read_bytes();
                ASSERT_TRUE(text);
                name.assign(text->begin(), text->end());
                return;
            }
            if (layer_field.first != 2) {
                ASSERT_TRUE(in_layer.skip_field(layer_field.second));
                return;
            }
            auto feature_bytes = in_layer.read_bytes();
            ASSERT_TRUE(feature_bytes);
            WireReader feature(*feature_bytes);
            // Type and geometry are gathered first and judged after the whole feature is read, so
            // their order doesn't matter. A feature that names no type keeps 0 and isn't checked
            // as a polygon.
            std::uint64_t type = 0;
            std::vector<std::uint32_t> words;
            read_fields(feature, [&](Field feature_field, WireReader& in_feature) {
                if (feature_field.first == 3) {
                    auto value = in_feature.read_varint();
                    ASSERT_TRUE(value);
                    type = *value;
                } else if (feature_field.first == 4) {
                    ASSERT_TRUE(in_feature.read_packed_u32(feature_field.second, words));
                } else {
                    ASSERT_TRUE(in_feature.skip_field(feature_field.second));
                }
            });
            // The name comes before the features in these tiles, so it is known here.
            if (type == 3) check_polygon(words, fmt::format("{} {} feature {}", tile, name, feature_index), faults);
            // Points and lines count too, so the number in a message is the feature's position in
            // its layer.
            ++feature_index;
        });
    });
}

TEST(BundledMap, EveryPolygonRingHasAreaAndStartsWithItsExterior) {
    BundledNetwork network;
    auto style = parse_style(nlohmann::json::parse(file_text("style.json")));
    ASSERT_TRUE(style) << style.error().to_text();
    auto source = run(open_source(network.client, style->sources.at("world")));
    ASSERT_TRUE(source) << source.error().to_text();
    RingFaults faults;
    for (std::uint8_t z = 0; z <= 5; ++z) {
        for (std::uint32_t x = 0; x < (1u << z); ++x) {
            for (std::uint32_t y = 0; y < (1u << z); ++y) {
                auto fetched = run((*source)->fetch_tile({z, x, y}));
                ASSERT_TRUE(fetched) << fetched.error().to_text();
                if (!*fetched) continue;
                // Unpacked but not decoded: the check needs the command words as they are stored.
                auto bytes = unpack_tile(std::move(**fetched));
                ASSERT_TRUE(bytes) << bytes.error().to_text();
                check_tile(*bytes, fmt::format("{}/{}/{}", z, x, y), faults);
            }
        }
    }
    std::string examples;
    for (const auto& example : faults.examples) examples += "\n  " + example;
    // No rings would also mean no faults, so the zero below only counts once enough rings were
    // seen.
    EXPECT_GT(faults.rings, 1000u);
    EXPECT_EQ(faults.zero_area + faults.first_not_exterior + faults.repeats_first + faults.unclosed, 0u)
        << "of " << faults.rings << " rings, " << faults.zero_area << " have zero area, "
        << faults.first_not_exterior << " start a feature without being exterior, " << faults.repeats_first
        << " repeat their first point before ClosePath, " << faults.unclosed << " are not closed" << examples;
}

}  // namespace
}  // namespace vesk_piece_map_canvas
