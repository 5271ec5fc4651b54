// Sources from style entries: the choice of kind, TileJSON, the merge,
// URL templates and template tile reads, over the simulated network.

#include <gtest/gtest.h>

// Fixtures name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "map_data_support.h"
#include "vesk/part_http/client/url.h"
#include "vesk/piece_map_canvas/source/fetch.h"
#include "vesk/piece_map_canvas/source/pmtiles.h"
#include "vesk/piece_map_canvas/source/vector_source.h"

namespace vesk_piece_map_canvas {
namespace {

using map_data_testing::build_archive;
using map_data_testing::Bytes;
using map_data_testing::bytes_of;
using map_data_testing::encode_directory;
using map_data_testing::FileServer;
using map_data_testing::run;

// Taking the vector entry by value lets each test pass a braced list that names only the members
// it needs.
StyleSource vector_source(StyleSource::Vector vector) { return StyleSource{std::move(vector)}; }

// A minimal archive with a single tile, enough for open_source to accept it as an archive.
Bytes archive_bytes() {
    map_data_testing::ArchiveLayout layout;
    layout.tiles = bytes_of("tile");
    // The entry must match the tile data: "tile" is 4 bytes long and starts at offset 0.
    layout.root = encode_directory({{.tile_id = 0, .offset = 0, .length = 4}});
    return build_archive(layout);
}

TEST(TileJson, Members) {
    // Numbers out of form are bent to fit: 3.7 is cut to 3 and 40 is held to 30. The string among
    // the bounds is skipped, and the four numbers that remain make a full box.
    auto full = parse_tilejson(R"({"tiles": ["https://a/{z}/{x}/{y}.pbf"], "minzoom": 3.7, "maxzoom": 40,
        "bounds": [-180, "x", -85, 180, 85], "scheme": "tms", "attribution": "© someone", "other": 1})");
    ASSERT_TRUE(full) << full.error().to_text();
    EXPECT_EQ(full->minzoom, 3);
    EXPECT_EQ(full->maxzoom, 30);
    EXPECT_EQ(full->bounds, (TileBounds{-180, -85, 180, 85}));
    EXPECT_EQ(full->scheme, "tms");
    EXPECT_EQ(full->attribution, "© someone");

    // A wrong type in an optional member makes that member absent and does not fail the document.
    // The string "3" is not read as a number, -2 is raised to 0, and three bounds are too few to
    // form a box.
    auto sparse = parse_tilejson(R"({"tiles": ["t"], "minzoom": "3", "maxzoom": -2, "bounds": [1, 2, 3],
        "scheme": 4, "attribution": null})");
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->minzoom, std::nullopt);
    EXPECT_EQ(sparse->maxzoom, 0);
    EXPECT_EQ(sparse->bounds, std::nullopt);
    EXPECT_EQ(sparse->scheme, std::nullopt);
    EXPECT_EQ(sparse->attribution, std::nullopt);

    struct Case {
        const char* text;
        const char* error;
    };
    // The tile list is the one strict member: a single template that is not a string rejects the
    // whole document, and a "tiles" of another type reads like a missing one.
    const Case cases[] = {
        {"[1, 2]", "invalid: TileJSON: not an object"},
        {"{}", "invalid: TileJSON: no tiles array"},
        {R"({"tiles": "t"})", "invalid: TileJSON: no tiles array"},
        {R"({"tiles": ["a", 3]})", "invalid: TileJSON: tile template not a string"},
        {R"({"tiles": []})", "invalid: TileJSON: tiles array is empty"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_tilejson(c.text).error().to_text(), c.error) << c.text;
    // Only the start of the text is checked, since the rest is the JSON parser's own wording.
    EXPECT_TRUE(parse_tilejson("{\"tiles\": [").error().to_text().starts_with("invalid: TileJSON: not JSON: "));
}

TEST(TemplateUrls, Expansion) {
    // The server is a temporary that ends with this statement. The sources in this test only
    // expand URLs and report their settings; they never fetch.
    auto xyz = *build_template_source(FileServer().client(),
                                      {.tiles = {"https://a/{z}/{x}/{y}/{-y}", "https://b/{z}/{x}/{y}/{-y}"}});
    // The template is picked by (x + y) modulo the number of templates: 2 + 1 = 3 gives index 1,
    // host b, and 2 + 2 = 4 gives index 0, host a. "{-y}" counts rows from the other end, 2^z - 1
    // - y, so at zoom 3 row 1 becomes 8 - 1 - 1 = 6.
    EXPECT_EQ(expand_tile_url(*xyz, {3, 2, 1}), "https://b/3/2/1/6");
    EXPECT_EQ(expand_tile_url(*xyz, {3, 2, 2}), "https://a/3/2/2/5");
    // (x + y) is taken without overflow.
    EXPECT_EQ(expand_tile_url(*xyz, {32, 0xFFFFFFFFu, 1}), "https://a/32/4294967295/1/4294967294");
    // With "tms" the plain "{y}" is flipped too, while "{-y}" keeps its meaning, so both give 6
    // for row 1 at zoom 3. A placeholder that occurs twice is filled both times.
    auto tms = *build_template_source(FileServer().client(), {.tiles = {"{z}/{x}/{y}/{-y}/{y}"}, .scheme = "tms"});
    EXPECT_TRUE(tms->tms());
    EXPECT_EQ(expand_tile_url(*tms, {3, 2, 1}), "3/2/6/6/6");
    // The scheme is matched by exact case: "TMS" is accepted without an error but leaves the rows
    // unflipped. Zooms that are not given default to 0 and 14.
    auto other_scheme = *build_template_source(FileServer().client(), {.tiles = {"t"}, .scheme = "TMS"});
    EXPECT_FALSE(other_scheme->tms());
    EXPECT_EQ(other_scheme->min_zoom(), 0);
    EXPECT_EQ(other_scheme->max_zoom(), 14);
    EXPECT_EQ(build_template_source(FileServer().client(), {}).error().to_text(),
              "invalid: vector source: no tile templates");
}

TEST(TemplateUrls, UnfilledPlaceholdersAreTheInnermostBracesNotFilled) {
    struct Case {
        std::string tile_template;
        std::vector<std::string> found;
    };
    // Braces with no "}" after them, before the last: the whole template is
    // one run of them, which a scan from each "{" to the next "}" went over
    // once per brace (this one for over ten minutes).
    const std::string run_of_braces = std::string(std::size_t{1} << 24, '{') + "quadkey}";
    // Here each "{a" opens a brace that is never closed, and the one closed pair, "{z}", is a
    // placeholder that gets filled, so nothing is to be found in about 8 MB of text.
    std::string nested_runs;
    for (int i = 0; i < 1 << 22; ++i) nested_runs += "{a";
    nested_runs += "{z}";
    // A name is reported once, in order of first appearance, however often it occurs: "{s}" stands
    // twice in the second template. In "{{quadkey}}" the inner pair counts, "{}" is reported as an
    // empty name, and braces without a partner are ignored.
    const Case cases[] = {
        {"https://h/{z}/{x}/{y}/{-y}.pbf", {}},
        {"https://{s}.h/{z}/{x}/{y}{r}.pbf?k={s}&p={prefix}", {"{s}", "{r}", "{prefix}"}},
        {"https://h/{a{z}/{{quadkey}}", {"{quadkey}"}},
        {"https://h/{}/}{x}{", {"{}"}},
        {"https://h/{z", {}},
        {run_of_braces, {"{quadkey}"}},
        {nested_runs, {}},
    };
    for (const Case& c : cases) {
        // The message is cut to 64 characters because two of the templates are megabytes long.
        EXPECT_EQ(unfilled_placeholders(c.tile_template), c.found) << c.tile_template.substr(0, 64);
    }
}

TEST(ArchiveUrls, WhichUrlsNameAnArchive) {
    struct Case {
        const char* url;
        std::optional<std::string> archive;
    };
    const Case cases[] = {
        {"pmtiles://https://h/world.pmtiles", "https://h/world.pmtiles"},
        {"pmtiles://https://h/tiles.json", "https://h/tiles.json"},
        {"PMTILES://https://h/a", std::nullopt},
        {"https://h/world.pmtiles?key=1#x", "https://h/world.pmtiles?key=1#x"},
        {"https://h/world.json#a.pmtiles", std::nullopt},
        {"https://h/WORLD.PMTILES", std::nullopt},
        {"https://h/tiles.json", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pmtiles_archive_url(c.url), c.archive) << c.url;
}

TEST(OpenSource, ChoosesTheKind) {
    FileServer server;
    server.serve("https://h/world.pmtiles", archive_bytes());
    server.serve("https://h/world.pmtiles?key=1", archive_bytes());
    server.serve("https://h/tiles.json", bytes_of(R"({"tiles": ["https://h/{z}/{x}/{y}.mvt"], "maxzoom": 14,
        "attribution": "TileJSON credit"})"));

    // A source of another kind is refused with its type name in the error.
    auto other = run(open_source(server.client(), StyleSource{StyleSource::Other{"raster"}}));
    EXPECT_EQ(other.error().to_text(), "unsupported: raster sources");

    auto archive = run(open_source(server.client(), vector_source({.url = "pmtiles://https://h/world.pmtiles"})));
    ASSERT_TRUE(archive) << archive.error().to_text();
    // open_source returns a common source type, so the cast is what tells an archive from a
    // template source.
    EXPECT_NE(dynamic_cast<const PmtilesArchive*>(archive->get()), nullptr);

    // The log still holds the requests of the open above, and the next check compares the whole
    // list.
    server.clear_requests();
    auto with_query = run(open_source(server.client(), vector_source({.url = "https://h/world.pmtiles?key=1"})));
    ASSERT_TRUE(with_query) << with_query.error().to_text();
    // The range is inclusive, so this is one read of the first 16384 bytes, and it is enough to
    // open this small archive. The query goes out with the request.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET https://h/world.pmtiles?key=1 bytes=0-16383"});

    // The style's maxzoom wins; the TileJSON's attribution fills the gap.
    auto tilejson = run(open_source(server.client(), vector_source({.url = "https://h/tiles.json", .maxzoom = 12})));
    ASSERT_TRUE(tilejson) << tilejson.error().to_text();
    // The style says 12 and the TileJSON 14.
    EXPECT_EQ((*tilejson)->max_zoom(), 12);
    EXPECT_EQ((*tilejson)->attribution(), "TileJSON credit");

    // Templates in the style: the URL is never fetched.
    server.clear_requests();
    auto inline_templates = run(open_source(
        server.client(), vector_source({.tiles = {"https://h/{z}/{x}/{y}"}, .url = "https://h/tiles.json",
                                        .attribution = "style credit", .minzoom = 2})));
    ASSERT_TRUE(inline_templates);
    // A template source asks for nothing when it opens; its requests come with the tiles.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ((*inline_templates)->min_zoom(), 2);
    EXPECT_EQ((*inline_templates)->attribution(), "style credit");

    EXPECT_EQ(run(open_source(server.client(), vector_source({}))).error().to_text(),
              "invalid: vector source: neither tiles nor url");
    // The capital ending does not name an archive, so the URL is fetched as a TileJSON and the
    // server, which has no such entry, answers 404.
    auto capital = run(open_source(server.client(), vector_source({.url = "https://h/WORLD.PMTILES"})));
    EXPECT_EQ(capital.error(), LoadError::status("https://h/WORLD.PMTILES", 404));
    // A 203 lies in the success range but is still an error for a TileJSON document.
    server.set_status("https://h/other.json", 203);
    EXPECT_EQ(run(open_source(server.client(), vector_source({.url = "https://h/other.json"}))).error(),
              LoadError::status("https://h/other.json", 203));
    // The client reaches only http and https.
    auto file = run(open_source(server.client(), vector_source({.url = "pmtiles://file:///etc/passwd"})));
    ASSERT_FALSE(file);
    // The failure is a request error, not a status, as there is no answer to take a status from.
    EXPECT_TRUE(file.error().is<LoadError::Request>()) << file.error().to_text();
}

TEST(TemplateTiles, Outcomes) {
    FileServer server;
    Bytes plain = bytes_of("plain tile");
    server.serve("https://h/3/2/1", plain);
    server.serve("https://h/3/2/2", map_data_testing::gzip_of(plain));
    // The first two bytes are the gzip signature, so the tile is taken as compressed and then
    // fails to unpack.
    server.serve("https://h/3/2/3", {0x1F, 0x8B, 1, 2});
    server.set_status("https://h/3/2/4", 204);
    server.set_status("https://h/3/2/5", 500);
    auto source = *build_template_source(server.client(), {.tiles = {"https://h/{z}/{x}/{y}"}, .minzoom = 2,
                                                           .maxzoom = 5});
    // Folds the nested outcome into one string: a failed fetch, a fetch that worked but found no
    // tile, a tile that does not unpack, or the unpacked text.
    auto read = [&source](TileId tile) -> std::string {
        auto fetched = run(source->fetch_tile(tile));
        if (!fetched) return "error: " + fetched.error().to_text();
        if (!*fetched) return "no data";
        auto bytes = unpack_tile(std::move(**fetched));
        return bytes ? map_data_testing::text_of(*bytes) : "error: " + bytes.error().to_text();
    };
    EXPECT_EQ(read({3, 2, 1}), "plain tile");
    EXPECT_EQ(read({3, 2, 2}), "plain tile");
    EXPECT_EQ(read({3, 2, 3}), "error: invalid: gzip: not a gzip member");
    // A 204 and a tile the server does not know both mean that the tile is empty, while a 500
    // stays an error, so that a failing server is not mistaken for an empty map.
    EXPECT_EQ(read({3, 2, 4}), "no data");
    EXPECT_EQ(read({3, 2, 6}), "no data");
    EXPECT_EQ(read({3, 2, 5}), "error: https://h/3/2/5 answered 500");
    server.clear_requests();
    // Zooms 1 and 6 lie outside the source's range of 2 to 5 and are answered without a request.
    EXPECT_EQ(read({1, 0, 0}), "no data");
    EXPECT_EQ(read({6, 0, 0}), "no data");
    EXPECT_TRUE(server.requests().empty());
}

TEST(Fetch, RequestsAndRedaction) {
    auto request = map_request("https://h/a");
    EXPECT_EQ(request.method, vesk_part_http::HttpMethod::Get);
    EXPECT_TRUE(request.headers.empty());
    // No timeout is set on the request itself.
    EXPECT_FALSE(request.timeout);
    EXPECT_TRUE(request.allow_expensive);
    EXPECT_TRUE(request.allow_constrained);

    struct Case {
        const char* url;
        const char* shown;
    };
    // The user information and the fragment are dropped, and a query shrinks to "?…" so that its
    // presence still shows. Text that is no URL is cut at its "?" as well. In "mailto:user@h" the
    // part before the "@" belongs to the address itself, so it stays.
    const Case cases[] = {
        {"https://user:secret@h/a/b?token=1#frag", "https://h/a/b?\u2026"},
        {"https://h/a#frag", "https://h/a"},
        {"https://h/a", "https://h/a"},
        {"https://h?x", "https://h?\u2026"},
        {"not a url ? at all", "not a url ?\u2026"},
        // Forms the URL reader takes as "https://user:secret@h/a" all the same.
        {"https:user:secret@h/a", "https:h/a"},
        {"HTTPS:/user:secret@h/a?k", "HTTPS:/h/a?\u2026"},
        {"https:\\\\user:secret@h/a", "https:\\\\h/a"},
        {" ht\ttps:user:secret@h", " ht\ttps:h"},
        {"wss:user:secret@h", "wss:h"},
        {"mailto:user@h", "mailto:user@h"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_url(c.url), c.shown) << c.url;
    // Confirms the premise of the odd forms above: the URL reader does find a password in them, so
    // leaving them as they are would print it.
    for (const char* url : {"https:user:secret@h/a", "HTTPS:/user:secret@h/a?k", "https:\\\\user:secret@h/a"}) {
        auto parsed = vesk_part_http::Url::parse(url);
        ASSERT_TRUE(parsed) << url;
        EXPECT_EQ(parsed->password(), "secret") << url;
    }
    // A status error redacts the URL when it is turned into text, so callers can pass the full
    // one.
    EXPECT_EQ(LoadError::status("https://u:p@h/x?k=v", 404).to_text(), "https://h/x?\u2026 answered 404");

    // A client error names the URL without its secrets.
    FileServer server;
    auto bad = run(fetch(server.client(), map_request("gopher://user:pw@h/x?key=1")));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_text().find("pw"), std::string::npos) << bad.error().to_text();
    EXPECT_EQ(bad.error().to_text().find("key=1"), std::string::npos) << bad.error().to_text();
}

}  // namespace
}  // namespace vesk_piece_map_canvas
