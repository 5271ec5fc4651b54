// The map's loading tasks over the simulated network, installed process-wide
// for this program: the style (inline, fetched, refused, malformed), its
// sources, the sprite sheet and tiles decoded on the blocking pool, and the
// generations that make late answers vanish.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "view_test_support.h"
#include "vesk/core/present/ui_tasks.h"
#include "vesk/part_http/client/network_environment.h"
#include "vesk/part_http/simulation/simulation.h"
#include "vesk/piece_map_canvas/render/raster_tiles.h"
#include "vesk/piece_map_canvas/source/bundled_map.h"
#include "vesk/piece_map_canvas/source/vector_source.h"
#include "vesk/piece_map_canvas/view/map_loading.h"
#include "vesk/process/log.h"

namespace map_view_testing {
namespace {

using vesk_piece_map::MapStatus;
using vesk_reactive::Runtime;
using namespace std::chrono_literals;

// The .invalid domain is reserved and never resolves, so a request that escaped the simulation
// could not reach a real host.
constexpr std::string_view kHost = "https://test.vesk.invalid/";

// What the scripted host answers (or how the exchange fails), by URL;
// unknown URLs get 404.
struct Script {
    // Guards both containers below: the route handler locks it for each request, and the tests
    // lock it to script answers and read requests back.
    std::mutex mutex;
    std::map<std::string, vesk_part_http::RouteResult> answers;
    std::vector<std::string> requests;
};

struct Network {
    // Moves only when a test advances it, so an answer with a delay arrives exactly when the test
    // lets that much simulated time pass.
    std::shared_ptr<vesk_part_http::ManualSimClock> clock = std::make_shared<vesk_part_http::ManualSimClock>();
    std::shared_ptr<vesk_part_http::Simulation> simulation = vesk_part_http::Simulation::create(clock);
    std::shared_ptr<Script> script = std::make_shared<Script>();
};

// Built on first use and then shared by every test of the program, because the simulation is
// installed process-wide. It is never deleted, so nothing is torn down at exit while a task could
// still use it. State left in the script is cleared by MapLoading::SetUp().
Network& network() {
    static Network* net = [] {
        auto* n = new Network();
        n->simulation->set_intercept_all(true);
        // The bundled map is served from the source tree by its own route, so its requests never
        // show up in the script's list.
        n->simulation->add_route(bundled_map_route(bundled_map_folder(VESK_SOURCE_DIR)));
        n->simulation->add_route(vesk_part_http::make_http_route(
            [](std::string_view, std::string_view url) { return url.starts_with(kHost); },
            [script = n->script](const vesk_part_http::PreparedRequest& request) -> vesk_part_http::RouteResult {
                std::lock_guard lock(script->mutex);
                // Recorded before the lookup, so a request that ends in the default 404 is listed
                // as well.
                script->requests.push_back(request.url);
                auto it = script->answers.find(request.url);
                if (it == script->answers.end()) return vesk_part_http::SimResponse{.status = 404};
                return it->second;
            }));
        vesk_part_http::NetworkEnvironment::process_wide()->install_simulation(n->simulation);
        return n;
    }();
    return *net;
}

// The body goes in as one chunk. An empty text still adds a chunk of zero bytes, which makes a 200
// with an empty body.
vesk_part_http::SimResponse answer(std::string body, std::uint16_t status = 200) {
    vesk_part_http::SimResponse r;
    r.status = status;
    r.body.push_back(vesk_part_http::Bytes(body.begin(), body.end()));
    return r;
}

// Tests script the host with serve(), create a view, and then move the simulated clock with
// settle() or drain_network(). Nothing arrives by itself: without one of these, or a direct
// advance of the clock, a load stays where it is.
class MapLoading : public MapViewTest {
protected:
    void SetUp() override {
        MapViewTest::SetUp();
        Network& net = network();
        // The script outlives each test, so the answers and requests of the test before must go,
        // under the same lock the route handler takes.
        std::lock_guard lock(net.script->mutex);
        net.script->answers.clear();
        net.script->requests.clear();
        net.simulation->set_offline(false);
    }
    // Replaces an earlier answer for the same path, which lets a test change what the next load
    // gets. The path is matched as it stands, query included.
    void serve(const std::string& path, vesk_part_http::RouteResult response) {
        std::lock_guard lock(network().script->mutex);
        network().script->answers.insert_or_assign(std::string(kHost) + path, std::move(response));
    }
    // Returns a copy made under the lock, so the caller can walk it while more requests come in.
    std::vector<std::string> requests() {
        std::lock_guard lock(network().script->mutex);
        return network().script->requests;
    }
    // Moves simulated time and runs the woken tasks until `done` holds
    // (at most ten real seconds: tile jobs run on the blocking pool).
    template <typename P>
    bool settle(P done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            // The order matters: advancing the clock makes answers due, the posted jobs resume the
            // tasks waiting for them, and the turn then runs effects on what those tasks wrote.
            // The short real sleep gives the decoding threads time.
            network().clock->advance(10ms);
            run_posted_jobs();
            Runtime::run_turn();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Lets every answer in flight arrive.
    void drain_network() {
        for (int i = 0; i < 50; ++i) {
            network().clock->advance(100ms);
            run_posted_jobs();
        }
    }
    MapStatus status() const { return map().status.get_untracked(); }
    // True for a failed load too, so tests check afterwards which of the two ends was reached.
    bool loaded() const { return !status().is_loading(); }
    std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (auto& r : vesk_core::testing::records_for(kViewLogTarget)) {
            if (r.level == vesk_process::Level::Warn) out.push_back(r.message);
        }
        return out;
    }
};

TEST_F(MapLoading, AnInlineStyleAfterBlanksIsTheDocumentItselfAndWithoutSourcesIsReadyAtOnce) {
    make_view(std::string("  ") + kEmptyStyle);
    // Checked without settle(): an inline style with no sources needs no task to finish, so the
    // status is ready as soon as the view exists.
    EXPECT_EQ(status(), MapStatus::ready());
    EXPECT_TRUE(requests().empty());
    EXPECT_NE(view_->inner.borrow()->style, nullptr);
}

TEST_F(MapLoading, ALayerThatCanNeverDrawIsWarnedByNameWhileTheStyleLoads) {
    vesk_core::testing::capture_logger().take();
    make_view(R"({"version": 8, "sources": {}, "layers": [
        {"id": "land", "type": "background"},
        {"id": "hills", "type": "hillshade", "source": "dem"}]})");
    EXPECT_EQ(status(), MapStatus::ready());
    EXPECT_NE(view_->inner.borrow()->style, nullptr);
    const std::vector<std::string> warned = warnings();
    // The background layer adds no warning, and the undrawn layer neither fails the status nor
    // keeps the style from being stored.
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0], "vesk-piece-map: style: layer hills: type \"hillshade\" is not drawn");
}

// The offline map's route answers 404 for a file it could not open; the
// cause (gone, no regular file, no permission, too large) is said once,
// when the route is made, or the log would show only the 404.
TEST_F(MapLoading, ABundledMapFileThatCannotBeOpenedIsWarnedWithWhy) {
    // The process id keeps runs side by side from sharing the folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vesk-bundled-unopened-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    // A directory in place of the style file gives the "not a regular file" cause, while the
    // archive is simply absent. One folder thus covers both warnings.
    std::filesystem::create_directories(folder / "style.json");
    vesk_core::testing::capture_logger().take();
    (void)bundled_map_route(folder);
    const std::vector<std::string> warned = warnings();
    // Removed before the comparison, so a failed check leaves nothing on disk; from here on
    // `folder` only serves to build path texts.
    std::filesystem::remove_all(folder);
    const std::string archive = (folder / "world.pmtiles").string();
    const std::string style = (folder / "style.json").string();
    EXPECT_EQ(warned, (std::vector<std::string>{
                          "vesk-piece-map: bundled map: no file at " + archive +
                              ": No such file or directory; its requests answer 404",
                          "vesk-piece-map: bundled map: " + style + " is not a regular file; its requests answer 404",
                      }));
}

vesk_part_http::SimResponse answer_with(std::string body, vesk_part_http::Headers headers) {
    vesk_part_http::SimResponse r = answer(std::move(body));
    r.headers = std::move(headers);
    return r;
}

// The bytes of `text` as one gzip member with a stored block.
std::string gzipped(std::string_view text) {
    // The explicit length is needed because the literal holds zero bytes, where construction from
    // a plain C string would stop.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    out += '\x01';
    // A stored block carries a 16-bit length, so this helper works for texts of up to 65535 bytes.
    const auto n = static_cast<std::uint16_t>(text.size());
    // The length and its complement follow each other, low byte first. A text of 300 bytes,
    // 0x012C, writes 2C 01 and then D3 FE.
    for (std::uint16_t v : {n, static_cast<std::uint16_t>(~n)}) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    }
    out += text;
    out += std::string(8, '\0');  // trailer, never checked
    return out;
}

// Each case goes through two loads of one view. The first must fail with the same text in the
// status and in the log; the second, started by a language change, must reach ready once the
// document is fixed.
TEST_F(MapLoading, RefusedOrMalformedStylesFailWithTheirTextAndALaterLanguageLoadsAgain) {
    struct Case {
        std::string path;
        vesk_part_http::SimResponse response;
        // Only the start is compared where the JSON parser adds its own words, so the test does
        // not depend on that wording.
        std::string status_prefix;
        // What the answer was instead of JSON, ending the text; empty when
        // nothing in the answer says.
        std::string reason;
    };
    // The portal page has a byte order mark and blanks before its markup, which the detection must
    // skip. The bare page has no Content-Type, so its reason names no type. One header name is in
    // lower case, as header names match in any case.
    const Case cases[] = {
        {"missing.json", answer("nope", 404), "style: https://test.vesk.invalid/missing.json answered 404", ""},
        {"garbage.json", answer("{not json"), "style: invalid: style JSON: ", ""},
        {"array.json", answer("[1, 2]"), "style: invalid: ", ""},
        {"v7.json", answer(R"({"version": 7, "sources": {}, "layers": []})"), "style: invalid: ", ""},
        // A network's sign-in page, answered with 200 in place of the style.
        {"portal.json",
         answer_with("\xEF\xBB\xBF\r\n  <!DOCTYPE html><html><body>Sign in to the network</body></html>",
                     {{"Content-Type", "text/html; charset=utf-8"}}),
         "style: invalid: style JSON: ", "; the answer is an HTML page (text/html), not JSON"},
        {"bare-page.json", answer("<html><body>It works!</body></html>"), "style: invalid: style JSON: ",
         "; the answer is an HTML page, not JSON"},
        {"xhtml.json", answer_with(R"(<?xml version="1.0"?><html/>)", {{"Content-Type", "application/xhtml+xml"}}),
         "style: invalid: style JSON: ", "; the answer is an HTML page (application/xhtml+xml), not JSON"},
        {"empty.json", answer(""), "style: invalid: style JSON: ", "; the answer is empty"},
        {"blank.json", answer(" \r\n"), "style: invalid: style JSON: ", "; the answer holds only blanks"},
        {"denied.json",
         answer_with(R"(<?xml version="1.0" encoding="UTF-8"?><Error><Code>AccessDenied</Code></Error>)",
                     {{"content-type", "application/xml"}}),
         "style: invalid: style JSON: ", "; the answer is an XML document (application/xml), not JSON"},
        {"packed.json",
         answer_with(gzipped(kEmptyStyle), {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}}),
         "style: invalid: style JSON: ",
         "; the answer is gzip-compressed (Content-Encoding gzip), which the map did not ask for"},
        {"brotli.json", answer_with("\x0b\x02\x80{}\x03", {{"Content-Encoding", "br"}}),
         "style: invalid: style JSON: ",
         "; the answer is compressed (Content-Encoding br), which the map did not ask for"},
    };
    for (const Case& c : cases) {
        serve(c.path, c.response);
        // The view lives under an owner of its own, so disposing of that owner at the end of the
        // round ends the view and its effects before the next case creates another.
        const vesk_reactive::OwnerKey scope = vesk_reactive::Owner::create();
        vesk_reactive::with_owner(scope, [&] { make_view(std::string(kHost) + c.path); });
        ASSERT_TRUE(settle([&] { return loaded(); })) << c.path;
        ASSERT_TRUE(status().is_failed());
        EXPECT_TRUE(status().text.starts_with(c.status_prefix)) << status().text;
        if (c.reason.empty()) {
            // An answer that gives no hint must not earn an invented one, so the phrase must be
            // missing altogether.
            EXPECT_EQ(status().text.find("; the answer is"), std::string::npos) << status().text;
        } else {
            EXPECT_TRUE(status().text.ends_with(c.reason)) << status().text;
        }
        const std::vector<std::string> warned = warnings();
        ASSERT_EQ(warned.size(), 1u) << c.path;
        EXPECT_EQ(warned[0], "vesk-piece-map: " + status().text);

        // The view goes on: the document is fixed and the language changes.
        serve(c.path, answer(kEmptyStyle));
        // The language is part of what a load depends on: changing it starts a new load in the
        // next turn, which fetches the style again.
        options().set_language("de");
        Runtime::run_turn();
        EXPECT_EQ(status(), MapStatus::loading());
        ASSERT_TRUE(settle([&] { return loaded(); }));
        EXPECT_EQ(status(), MapStatus::ready()) << c.path;
        // The options outlive the view of this round, so the language goes back to unset for the
        // next case.
        options().set_language(std::nullopt);
        vesk_reactive::Owner::dispose(scope);
        // Lets answers still under way arrive now, where no view takes them, and not during the
        // next case.
        drain_network();
    }
}

TEST_F(MapLoading, ASourceWithNoUsableZoomRangeIsWarnedByName) {
    struct Case {
        const char* zooms;
        const char* warned;
    };
    // 10 to 5 is an empty range and 23 to 24 lies wholly above the map's limit of 22. 5 to 5 is a
    // range of one zoom level and is usable, so nullptr stands for no warning.
    const Case cases[] = {
        {R"j("minzoom": 10, "maxzoom": 5)j",
         "vesk-piece-map: source t: minzoom 10 is above its maxzoom 5, so its layers are not drawn"},
        {R"j("minzoom": 23, "maxzoom": 24)j",
         "vesk-piece-map: source t: minzoom 23 is above 22, the highest the map takes, so its layers are not drawn"},
        {R"j("minzoom": 5, "maxzoom": 5)j", nullptr},
    };
    for (const Case& c : cases) {
        vesk_core::testing::capture_logger().take();
        const vesk_reactive::OwnerKey scope = vesk_reactive::Owner::create();
        vesk_reactive::with_owner(scope, [&] {
            make_view(std::string(R"j({"version": 8, "layers": [], "sources": {"t": {"type": "vector", )j") + c.zooms +
                      R"j(, "tiles": ["https://test.vesk.invalid/t/{z}/{x}/{y}.pbf"]}}})j");
        });
        ASSERT_TRUE(settle([&] { return loaded(); })) << c.zooms;
        // A source without a usable range is left undrawn but does not fail the load.
        EXPECT_EQ(status(), MapStatus::ready()) << c.zooms;
        const std::vector<std::string> warned = warnings();
        if (c.warned == nullptr) {
            EXPECT_TRUE(warned.empty()) << c.zooms;
        } else {
            EXPECT_EQ(warned, std::vector<std::string>{c.warned}) << c.zooms;
        }
        vesk_reactive::Owner::dispose(scope);
        drain_network();
    }
}

TEST_F(MapLoading, ATemplatePlaceholderTheMapDoesNotFillIsWarnedBySource) {
    struct Case {
        const char* tile_template;
        std::vector<std::string> warned;
    };
    const std::string lead = "vesk-piece-map: source t: tile template ";
    const std::string tail = ", which the map does not fill, so its tiles are not found";
    // {-y} and a repeated {z} are filled and stay quiet. {s} occurs twice but is reported once.
    // {ratio} is found in the query even though the quoted address cuts the query off, so the key
    // does not reach the log. A brace that is never closed is no placeholder.
    const Case cases[] = {
        {"https://test.vesk.invalid/t/{z}/{x}/{y}/{-y}/{z}.pbf", {}},
        {"https://test.vesk.invalid/t/{quadkey}.pbf",
         {lead + "https://test.vesk.invalid/t/{quadkey}.pbf has {quadkey}" + tail}},
        {"https://{s}.test.vesk.invalid/{z}/{x}/{y}{s}.pbf?key=secret&r={ratio}",
         {lead + "https://{s}.test.vesk.invalid/{z}/{x}/{y}{s}.pbf?\u2026 has {s}" + tail,
          lead + "https://{s}.test.vesk.invalid/{z}/{x}/{y}{s}.pbf?\u2026 has {ratio}" + tail}},
        {"https://test.vesk.invalid/{z}/{x}/{y}{", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile_template);
        vesk_core::testing::capture_logger().take();
        const vesk_reactive::OwnerKey scope = vesk_reactive::Owner::create();
        vesk_reactive::with_owner(scope, [&] {
            // The doubled braces are fmt's escape for single ones in the JSON. The template comes
            // in as an argument, so its own braces are copied and not read as fields.
            make_view(fmt::format(R"({{"version": 8, "layers": [], "sources": {{"t": {{"type": "vector",
                "tiles": ["{}"]}}}}}})",
                                  c.tile_template));
        });
        ASSERT_TRUE(settle([&] { return loaded(); }));
        EXPECT_EQ(status(), MapStatus::ready());
        EXPECT_EQ(warnings(), c.warned);
        vesk_reactive::Owner::dispose(scope);
        drain_network();
    }
}

TEST_F(MapLoading, ATemplateOfThousandsOfPlaceholdersIsWarnedAFewTimesInLinesOfBoundedSize) {
    std::string tile_template = "https://test.vesk.invalid/{z}/{x}/{y}";
    // Names {p0} to {p2999}, all different, so merging repeats cannot shorten the list. The
    // template grows to about 19,900 bytes.
    for (int i = 0; i < 3000; ++i) tile_template += "{p" + std::to_string(i) + "}";
    vesk_core::testing::capture_logger().take();
    make_view(R"({"version": 8, "layers": [], "sources": {"t": {"type": "vector", "tiles": [")" + tile_template +
              R"("]}}})");
    ASSERT_TRUE(settle([&] { return loaded(); }));
    EXPECT_EQ(status(), MapStatus::ready());
    const std::vector<std::string> warned = warnings();
    // The count is capped, so thousands of unfilled placeholders cannot flood the log.
    ASSERT_EQ(warned.size(), kMostUnfilledPlaceholders);
    EXPECT_EQ(warned[0], "vesk-piece-map: source t: tile template " + vesk_process::log_excerpt(tile_template) +
                             " has {p0}, which the map does not fill, so its tiles are not found");
    // The address is quoted as an excerpt; the 200 bytes leave room for the words around it.
    for (const std::string& line : warned) EXPECT_LE(line.size(), vesk_process::kLogExcerptBytes + 200);
}

// One source opens and one fails. The failure must stand whichever answer comes first, while the
// good source is still stored and its credit shown.
TEST_F(MapLoading, AFailedSourceKeepsTheMapFailedWhileTheOtherOpensAndCredits) {
    serve("good.json",
          answer(R"({"tiles": ["https://test.vesk.invalid/t/{z}/{x}/{y}.pbf"], "attribution": "<a href=\"https://tiles.example/\">Example tiles</a> | &copy; OpenStreetMap contributors"})"));
    serve("bad.json", answer("oops", 500));
    const std::string style = R"({"version": 8, "layers": [], "sources": {
        "b-good": {"type": "vector", "url": "https://test.vesk.invalid/good.json"},
        "a-bad": {"type": "vector", "url": "https://test.vesk.invalid/bad.json"}}})";
    make_view(style);
    // Waits for both ends: the good source stored, and the status past loading. Either condition
    // alone could hold before the other source had answered.
    ASSERT_TRUE(settle([&] { return view_->inner.borrow()->sources.count("b-good") == 1 && loaded(); }));
    drain_network();
    EXPECT_EQ(status(),
              MapStatus::failed("source a-bad: https://test.vesk.invalid/bad.json answered 500"));
    EXPECT_EQ(view_->inner.borrow()->sources.size(), 1u);
    // The attribution is split at the bar and its markup removed. The OpenStreetMap part adds no
    // entry of its own, so two parts remain: the map's own credit and this source's.
    EXPECT_EQ(map().attribution.get_untracked(), std::string(kProviderCredit) + " \xC2\xB7 Example tiles");
    const std::vector<AttributionPart> parts = view_->attribution_entries.get_untracked();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].link, "https://tiles.example/");
    // Sources start in byte order of their names.
    const std::vector<std::string> asked = requests();
    ASSERT_GE(asked.size(), 2u);
    // "a-bad" is asked for first although the style lists it second.
    EXPECT_EQ(asked[0], "https://test.vesk.invalid/bad.json");
}

// Styles often carry imagery or relief beside their vector data: such a
// source is left out with a word, and the map it does not hold back is
// Ready, fetching nothing for it. A source of no type or an unknown one is
// a mistake in the style and still fails the map, as does a style with no
// vector data, which would show nothing.
TEST_F(MapLoading, ASourceOfAKindTheMapDoesNotDrawIsWarnedAndTheMapIsReady) {
    struct Case {
        const char* source;
        std::string warned;
        MapStatus status;
        // False leaves the style without any vector source. The same raster source that is only
        // warned about beside vector data then fails the map.
        bool beside_vector = true;
    };
    const std::string lead = "vesk-piece-map: source s: unsupported: ";
    const std::string tail = ", so its layers are not drawn";
    // The kinds the map knows but does not draw end with the note about undrawn layers. A misspelt
    // type and a missing one get the bare text, which is also the failure status; with no type the
    // name is empty, hence the two spaces.
    const Case cases[] = {
        {R"({"type": "raster", "tiles": ["https://test.vesk.invalid/r/{z}/{x}/{y}.png"], "tileSize": 256})",
         lead + "raster sources" + tail, MapStatus::ready()},
        {R"({"type": "raster", "url": "https://test.vesk.invalid/raster.json", "tileSize": 512, "scheme": "tms"})",
         lead + "raster sources" + tail, MapStatus::ready()},
        {R"({"type": "raster-dem", "url": "https://test.vesk.invalid/dem.json"})", lead + "raster-dem sources" + tail,
         MapStatus::ready()},
        {R"({"type": "geojson", "data": "https://test.vesk.invalid/pins.geojson"})", lead + "geojson sources" + tail,
         MapStatus::ready()},
        {R"({"type": "image", "url": "https://test.vesk.invalid/plan.png", "coordinates": []})",
         lead + "image sources" + tail, MapStatus::ready()},
        {R"({"type": "video", "urls": ["https://test.vesk.invalid/clip.mp4"], "coordinates": []})",
         lead + "video sources" + tail, MapStatus::ready()},
        {R"({"type": "vectr", "tiles": ["https://test.vesk.invalid/t/{z}/{x}/{y}.pbf"]})",
         lead + "vectr sources", MapStatus::failed("source s: unsupported: vectr sources")},
        {R"({"tiles": ["https://test.vesk.invalid/t/{z}/{x}/{y}.pbf"]})", lead + " sources",
         MapStatus::failed("source s: unsupported:  sources")},
        {R"({"type": "raster", "tiles": ["https://test.vesk.invalid/r/{z}/{x}/{y}.png"]})", lead + "raster sources",
         MapStatus::failed("source s: unsupported: raster sources"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        vesk_core::testing::capture_logger().take();
        {
            // Requests of the case before are dropped, since the check below walks the whole list.
            std::lock_guard lock(network().script->mutex);
            network().script->requests.clear();
        }
        const vesk_reactive::OwnerKey scope = vesk_reactive::Owner::create();
        vesk_reactive::with_owner(scope, [&] {
            const std::string vector =
                c.beside_vector ? R"("v": {"type": "vector", "tiles": ["https://test.vesk.invalid/t/{z}/{x}/{y}.pbf"]},)"
                                : "";
            make_view(std::string(R"({"version": 8, "layers": [
                {"id": "s-layer", "type": "raster", "source": "s"},
                {"id": "land", "type": "fill", "source": "v", "source-layer": "land"}], "sources": {)") + vector +
                      R"("s": )" + c.source + "}}");
        });
        // The count is 1 or 0 and compares with the flag directly, so the case without vector data
        // waits for no source.
        ASSERT_TRUE(settle([&] { return loaded() && view_->inner.borrow()->sources.count("v") == c.beside_vector; }));
        drain_network();
        EXPECT_EQ(status(), c.status);
        const std::vector<std::string> warned = warnings();
        // Counted, not compared as a whole list: other warnings may stand beside it, but this one
        // must come exactly once.
        EXPECT_EQ(std::count(warned.begin(), warned.end(), c.warned), 1);
        EXPECT_EQ(view_->inner.borrow()->sources.count("s"), 0u);
        // Tile requests of the vector source are allowed; a fetch of the skipped source's own
        // address is not.
        for (const std::string& url : requests()) EXPECT_TRUE(url.starts_with("https://test.vesk.invalid/t/")) << url;
        vesk_reactive::Owner::dispose(scope);
        drain_network();
    }
}

// A late success and a late failure are both tried: the first must not store its style, the second
// must not set the status or write a warning.
TEST_F(MapLoading, AnswersAfterANewLoadBeganAreNeitherStoredNorReported) {
    auto slow = [](vesk_part_http::SimResponse r) {
        r.delay = std::chrono::seconds(5);
        return r;
    };
    for (bool fails : {false, true}) {
        serve("slow.json", slow(fails ? answer("", 503) : answer(R"({"version": 8, "sources": {}, "layers": [
            {"id": "bg", "type": "background"}]})")));
        const vesk_reactive::OwnerKey scope = vesk_reactive::Owner::create();
        vesk_reactive::with_owner(scope, [&] { make_view(std::string(kHost) + "slow.json"); });
        // One second sends the request while its answer is still about four seconds away.
        network().clock->advance(1s);
        run_posted_jobs();
        EXPECT_TRUE(status().is_loading());
        const std::uint64_t first = view_->generation;
        // A new load begins, this time against a document that never answers.
        serve("slow.json", [] {
            // An hour is far beyond what this test advances, so the second load stays loading and
            // whatever changes must come from the first answer.
            vesk_part_http::SimResponse r = answer(kEmptyStyle);
            r.delay = std::chrono::hours(1);
            return r;
        }());
        options().set_language("fr");
        Runtime::run_turn();
        // The generation is what tells the loads apart: a task keeps the number it started with,
        // and its answer counts only while the view still has that number.
        EXPECT_EQ(view_->generation, first + 1);
        // Passes the five seconds of the first answer, so it has arrived by now.
        network().clock->advance(10s);
        run_posted_jobs();
        EXPECT_TRUE(status().is_loading()) << "the first answer arrived and was dropped";
        EXPECT_EQ(view_->inner.borrow()->style, nullptr);
        EXPECT_TRUE(warnings().empty());
        options().set_language(std::nullopt);
        vesk_reactive::Owner::dispose(scope);
        drain_network();
    }
}

// The same rule one step later: the style is already stored and only its source is under way when
// the new load begins.
TEST_F(MapLoading, ASourceThatAnswersAfterANewLoadIsNeitherStoredNorReported) {
    for (std::uint16_t code : {std::uint16_t{200}, std::uint16_t{500}}) {
        vesk_part_http::SimResponse tilejson =
            answer(R"({"tiles": ["https://test.vesk.invalid/t/{z}/{x}/{y}"], "attribution": "Late"})", code);
        tilejson.delay = std::chrono::seconds(5);
        serve("late.json", tilejson);
        vesk_part_http::SimResponse style = answer(R"({"version": 8, "layers": [], "sources": {
            "late": {"type": "vector", "url": "https://test.vesk.invalid/late.json"}}})");
        serve("style.json", style);
        const vesk_reactive::OwnerKey scope = vesk_reactive::Owner::create();
        vesk_reactive::with_owner(scope, [&] { make_view(std::string(kHost) + "style.json"); });
        // Waits for the style alone. settle() moves 10 ms a round, so the source's answer would
        // take about 500 rounds to fall due.
        ASSERT_TRUE(settle([&] { return view_->inner.borrow()->style != nullptr; }));
        // The second load is held at its style, so a source found afterwards could only come from
        // the first load.
        style.delay = std::chrono::hours(1);
        serve("style.json", style);
        options().set_language("nl");
        Runtime::run_turn();
        network().clock->advance(10s);
        run_posted_jobs();
        EXPECT_TRUE(view_->inner.borrow()->sources.empty()) << code;
        EXPECT_TRUE(status().is_loading()) << code;
        // The body names an attribution, so an empty text shows that the late source added no
        // credit.
        EXPECT_EQ(map().attribution.get_untracked(), "") << code;
        EXPECT_TRUE(warnings().empty()) << code;
        options().set_language(std::nullopt);
        vesk_reactive::Owner::dispose(scope);
        drain_network();
    }
}

TEST_F(MapLoading, ASpriteSheetKeepsItsIconsAndGainsItsDecodedImage) {
    const std::string base = std::string(kHost) + "sheet";
    serve("sheet@2x.json", answer(R"({"pin": {"x": 4, "y": 0, "width": 8, "height": 8, "pixelRatio": 2}})"));
    // Only the start looks like a PNG; the mock renderer answers for the decoding, so no real
    // picture is needed.
    serve("sheet@2x.png", answer(std::string("\x89PNG\r\n\x1A\nrest", 12)));
    make_view(R"({"version": 8, "sources": {}, "layers": [], "sprite": ")" + base + R"("})");
    ASSERT_TRUE(settle([&] {
        auto sprite = view_->inner.borrow()->sprite;
        // The icons and the image arrive in separate steps, so a sheet without its image is a
        // normal state while loading.
        return sprite && sprite->image.has_value();
    }));
    const auto sprite = view_->inner.borrow()->sprite;
    EXPECT_EQ(sprite->icons.at("pin"), (SpriteIcon{4, 0, 8, 8, 2}));
    // The names are sorted once at load; every drawing run shares them.
    ASSERT_NE(sprite->names, nullptr);
    EXPECT_TRUE(sprite->names->contains("pin"));
    // Names match as a whole: the start of a known name is not found.
    EXPECT_FALSE(sprite->names->contains("pi"));
    // Compares pointers: the drawing side must share the index built at load and not build it
    // again.
    EXPECT_EQ(render_sprite(sprite)->names, sprite->names);
    // Raised once for the sheet, which makes labels placed without its icons count as stale.
    EXPECT_EQ(view_->inner.borrow()->label_generation, 1u);
    EXPECT_TRUE(warnings().empty());
}

TEST(SpriteIndex, IconsNeedFourNumbersAndTheRatioDefaultsToOne) {
    // Three entries survive: "full", "plain" and "odd-ratio", whose text ratio falls back to 1. An
    // entry lacking one of the four numbers, or giving one as text, is dropped alone without
    // failing the index.
    const auto icons = parse_sprite_index(nlohmann::json::parse(R"({
        "full": {"x": 1, "y": 2.5, "width": 16, "height": 16, "pixelRatio": 2},
        "plain": {"x": 0, "y": 0, "width": 8, "height": 8},
        "odd-ratio": {"x": 0, "y": 0, "width": 8, "height": 8, "pixelRatio": "2"},
        "no-height": {"x": 0, "y": 0, "width": 8},
        "text-x": {"x": "0", "y": 0, "width": 8, "height": 8},
        "not-object": 5})"));
    ASSERT_TRUE(icons);
    EXPECT_EQ(icons->size(), 3u);
    EXPECT_EQ(icons->at("full"), (SpriteIcon{1, 2.5, 16, 16, 2}));
    EXPECT_EQ(icons->at("plain").pixel_ratio, 1);
    EXPECT_EQ(icons->at("odd-ratio").pixel_ratio, 1);
    // An empty object is a valid index with no icons; an array is an error.
    EXPECT_TRUE(parse_sprite_index(nlohmann::json::object())->empty());
    const auto array = parse_sprite_index(nlohmann::json::array());
    ASSERT_FALSE(array);
    EXPECT_EQ(array.error().to_text(), "invalid: sprite index is not an object");
}

// Each case breaks one step of loading the sheet and expects exactly one warning. The style's
// address carries a key, and the text after the question mark must not reach the log.
TEST_F(MapLoading, SpriteFailuresAreWarnedWithTheImageAddressRedacted) {
    const std::string base = std::string(kHost) + "sprites/base";
    const std::string style = R"({"version": 8, "sources": {}, "layers": [], "sprite": ")" + base + R"(?key=secret"})";
    struct Case {
        std::string name;
        // Left empty, the path is not served and the host answers 404; the same holds for the
        // image.
        std::optional<vesk_part_http::SimResponse> index;
        std::optional<vesk_part_http::RouteResult> image;
        bool decode_fails;
        std::string warning;
        std::size_t icons;
        // What the answer was instead of JSON, ending the warning.
        std::string reason;
    };
    // The query sits before "@2x...": the sheet's own URL carries the key.
    const std::string index_path = "sprites/base?key=secret@2x.json";
    const std::string image_path = "sprites/base?key=secret@2x.png";
    const Case cases[] = {
        {"array index", answer("[]"), std::nullopt, false,
         "vesk-piece-map: sprite: invalid: sprite index is not an object", 0, ""},
        {"index not JSON", answer("{"), std::nullopt, false, "vesk-piece-map: sprite: invalid: sprite index: ", 0, ""},
        {"index a sign-in page", answer_with("<html>Sign in</html>", {{"Content-Type", "text/html"}}), std::nullopt,
         false, "vesk-piece-map: sprite: invalid: sprite index: ", 0,
         "; the answer is an HTML page (text/html), not JSON"},
        {"index 404", std::nullopt, std::nullopt, false, "vesk-piece-map: sprite: https://test.vesk.invalid/", 0, ""},
        {"image refused", answer(R"({"pin": {"x": 0, "y": 0, "width": 8, "height": 8}})"), answer("", 403), false,
         "vesk-piece-map: sprite sheet: https://test.vesk.invalid/sprites/base?\xE2\x80\xA6 answered 403", 1, ""},
        // The fetch redacts the address inside the failure's text; the rest
        // of the text, a "?" of its own included, is logged whole.
        {"image exchange fails", answer(R"({"pin": {"x": 0, "y": 0, "width": 8, "height": 8}})"),
         vesk_process::Err(vesk_part_http::HttpError::other(std::string(kHost) + image_path +
                                                            " reset the connection (proxy?) after 0 bytes")),
         false,
         "vesk-piece-map: sprite sheet: https://test.vesk.invalid/sprites/base?\xE2\x80\xA6 reset the connection "
         "(proxy?) after 0 bytes",
         1, ""},
    };
    const std::vector<Case> more = {
        {"image not decodable", answer(R"({"pin": {"x": 0, "y": 0, "width": 8, "height": 8}})"), answer("GIF89a"),
         true, "vesk-piece-map: sprite sheet: the bytes are not a decodable image", 1, ""},
    };
    // The lambda returns the joined list by value, and the range-for keeps that value alive for
    // the whole loop.
    for (const Case& c : [&] {
             std::vector<Case> all(std::begin(cases), std::end(cases));
             all.insert(all.end(), more.begin(), more.end());
             return all;
         }()) {
        {
            std::lock_guard lock(network().script->mutex);
            network().script->answers.clear();
            network().script->requests.clear();
        }
        // The mock decides whether the bytes decode, not their content, so this must be set before
        // the sheet is loaded.
        mock().set_image_answer(c.decode_fails ? vesk_core::MockImageAnswer::Fail
                                               : vesk_core::MockImageAnswer::AtOnce);
        if (c.index) serve(index_path, *c.index);
        if (c.image) serve(image_path, *c.image);
        const vesk_reactive::OwnerKey scope = vesk_reactive::Owner::create();
        vesk_reactive::with_owner(scope, [&] { make_view(style); });
        drain_network();
        const std::vector<std::string> warned = warnings();
        ASSERT_EQ(warned.size(), 1u) << c.name;
        EXPECT_TRUE(warned[0].starts_with(c.warning)) << c.name << ": " << warned[0];
        if (!c.reason.empty()) {
            EXPECT_TRUE(warned[0].ends_with(c.reason)) << c.name << ": " << warned[0];
        }
        EXPECT_EQ(warned[0].find("secret"), std::string::npos) << c.name;
        EXPECT_EQ(status(), MapStatus::ready()) << "sprite failures leave the status alone";
        const auto sprite = view_->inner.borrow()->sprite;
        // A failed image leaves the icons in place: the index had already been read and stored.
        EXPECT_EQ(sprite ? sprite->icons.size() : 0u, c.icons) << c.name;
        if (c.icons == 0) {
            // Without a usable index the image is never asked for.
            for (const std::string& url : requests()) EXPECT_FALSE(url.ends_with(".png")) << c.name;
        }
        vesk_reactive::Owner::dispose(scope);
        drain_network();
    }
}

// Tile tests start the loading task directly instead of painting, after request_tile() has put the
// view in the state the task expects.
class MapTiles : public MapLoading {
protected:
    // Marks the tile wanted as the paint routine would, and starts its task.
    void request_tile(const std::string& source, TileId tile) {
        // The slot and the counter come before the task, which fills the one and lowers the other
        // when it ends.
        view_->inner.borrow_mut()->tiles[TileKey{source, tile}] = TileSlot::pending();
        options().pending_tiles.set(options().pending_tiles.get_untracked() + 1);
        // The task carries the view's present generation, so a load begun later turns its outcome
        // away.
        spawn_map_task(load_tiles_task(view_, view_->generation, source, tile));
    }
    // Returns a copy, so the borrow of the view's state ends here and the caller can run tasks
    // that change it. Empty means the tile was never asked for or is gone.
    std::optional<TileSlot> slot(const std::string& source, TileId tile) {
        auto inner = view_->inner.borrow();
        auto it = inner->tiles.find(TileKey{source, tile});
        if (it == inner->tiles.end()) return std::nullopt;
        return it->second;
    }
    // A missing slot does not count as settled, so a wait on a tile that vanished runs into the
    // time limit and does not pass.
    bool settled(const std::string& source, TileId tile) {
        const std::optional<TileSlot> s = slot(source, tile);
        return s && !s->is_pending();
    }
};

TEST_F(MapTiles, ATileOfTheBundledArchiveDecodesOnThePoolAndIsCached) {
    make_view(std::string(kBundledStyleUrl));
    ASSERT_TRUE(settle([&] { return loaded(); }));
    ASSERT_EQ(status(), MapStatus::ready());
    vesk_core::testing::capture_logger().take();
    const TileId root{0, 0, 0};
    request_tile("world", root);
    ASSERT_TRUE(settle([&] { return settled("world", root); }));
    const std::shared_ptr<const DecodedTile> tile = ready_tile(*view_, "world", root);
    ASSERT_NE(tile, nullptr);
    EXPECT_FALSE(tile->layers().empty());
    EXPECT_EQ(options().pending_tiles.get_untracked(), 0u);
    // One tile arrived, one step: label bitmaps placed before it now count as stale.
    EXPECT_EQ(view_->inner.borrow()->label_generation, 1u);
    bool logged = false;
    for (auto& r : vesk_core::testing::records_for(kViewLogTarget)) {
        logged = logged || (r.level == vesk_process::Level::Debug &&
                            r.message.starts_with("vesk-piece-map: tile world TileId { z: 0, x: 0, y: 0 }: ") &&
                            r.message.ends_with(" ms off the UI thread"));
    }
    EXPECT_TRUE(logged);
}

TEST_F(MapTiles, EveryTileRecordOfASourceWithAHugeNameAndAddressQuotesExcerpts) {
    // The name and the address come from the style; each failed tile's
    // record repeats both, so quoted whole they would add 40 kB per tile.
    const std::string name(20'000, 'n');
    const std::string segment(20'000, 'p');
    make_view(R"({"version": 8, "layers": [], "sources": {")" + name +
              R"(": {"type": "vector", "tiles": ["https://test.vesk.invalid/)" + segment + R"(/{z}/{x}/{y}.pbf"]}}})");
    ASSERT_TRUE(settle([&] { return loaded(); }));
    ASSERT_EQ(status(), MapStatus::ready());
    // The answers are scripted after the load and before the requests; two tiles show that the
    // bound holds for each record, not only for the first.
    for (int x = 0; x < 2; ++x) serve(segment + "/1/" + std::to_string(x) + "/0.pbf", answer("", 500));
    vesk_core::testing::capture_logger().take();
    for (std::uint32_t x = 0; x < 2; ++x) request_tile(name, {1, x, 0});
    ASSERT_TRUE(settle([&] { return settled(name, {1, 0, 0}) && settled(name, {1, 1, 0}); }));
    const std::vector<std::string> warned = warnings();
    ASSERT_EQ(warned.size(), 2u);
    for (const std::string& line : warned) {
        EXPECT_TRUE(line.starts_with("vesk-piece-map: tile " + vesk_process::log_excerpt(name) + " TileId { z: 1, x: "))
            << line.substr(0, 100);
        EXPECT_TRUE(line.ends_with("/0.pbf answered 500")) << line.substr(line.size() - 100);
        // Room for two excerpts, the name and the address, plus 100 bytes for the tile id and the
        // words between.
        EXPECT_LE(line.size(), 2 * vesk_process::kLogExcerptBytes + 100);
    }
}

TEST_F(MapTiles, BadAndMissingTilesFailOnceAndTheCounterNeverGoesBelowZero) {
    // The fixed seed gives the same 512 bytes in every run, so the decoding error is repeatable.
    std::mt19937 random(7);
    std::string noise(512, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    serve("t/0/0/0.pbf", answer(noise));
    serve("t/1/1/1.pbf", answer(""));
    make_view(R"({"version": 8, "layers": [], "sources": {
        "t": {"type": "vector", "tiles": ["https://test.vesk.invalid/t/{z}/{x}/{y}.pbf"]}}})");
    ASSERT_TRUE(settle([&] { return loaded(); }));
    vesk_core::testing::capture_logger().take();

    request_tile("t", {0, 0, 0});
    request_tile("t", {1, 0, 1});  // 404: no data
    request_tile("t", {1, 1, 1});  // 200 with an empty body: zero bytes decode to no layers
    ASSERT_TRUE(settle([&] {
        return settled("t", {0, 0, 0}) && settled("t", {1, 0, 1}) && settled("t", {1, 1, 1});
    }));
    EXPECT_TRUE(slot("t", {0, 0, 0})->is_failed());
    // A 404 ends in a failed slot like a broken tile does, but without a warning; the single
    // record below belongs to the noise.
    EXPECT_TRUE(slot("t", {1, 0, 1})->is_failed());
    ASSERT_NE(ready_tile(*view_, "t", {1, 1, 1}), nullptr);
    // Ready with no layers, which is not the same as failed: an empty body is a valid tile with
    // nothing in it.
    EXPECT_TRUE(ready_tile(*view_, "t", {1, 1, 1})->layers().empty());
    const std::vector<std::string> warned = warnings();
    ASSERT_EQ(warned.size(), 1u) << "no data is no fault";
    EXPECT_TRUE(warned[0].starts_with("vesk-piece-map: tile t TileId { z: 0, x: 0, y: 0 }: invalid: mvt: "))
        << warned[0];
    EXPECT_EQ(options().pending_tiles.get_untracked(), 0u);

    // A task whose slot was pruned drops its outcome; one that finishes with
    // the counter already at 0 leaves it there.
    options().pending_tiles.set(0);
    // Started without request_tile(), so nothing raised the counter for this task; a plain
    // decrement at its end would take the count below zero.
    spawn_map_task(load_tiles_task(view_, view_->generation, "t", {1, 1, 1}));
    drain_network();
    // Waits up to half a second of real time for tasks still busy on the pool.
    for (int i = 0; i < 100 && vesk_core::pending_task_count() > 0; ++i) {
        std::this_thread::sleep_for(5ms);
        run_posted_jobs();
    }
    EXPECT_EQ(options().pending_tiles.get_untracked(), 0u);

    // A task of an old generation finishes without touching the view.
    request_tile("t", {1, 1, 1});
    // The tile task is in flight when this begins a new load, so its generation is out of date
    // when it ends.
    options().set_language("it");
    Runtime::run_turn();
    // Taken after the new load has begun, so any later change could only come from the old task.
    const std::uint64_t labels = view_->inner.borrow()->label_generation;
    drain_network();
    for (int i = 0; i < 100 && vesk_core::pending_task_count() > 0; ++i) {
        std::this_thread::sleep_for(5ms);
        run_posted_jobs();
        network().clock->advance(10ms);
    }
    EXPECT_EQ(options().pending_tiles.get_untracked(), 0u);
    EXPECT_EQ(view_->inner.borrow()->label_generation, labels);
}

// The load status stays Ready through tile failures: the count of failed
// tiles is what tells a screen that the map's tiles cannot be had. A tile
// the source has no data for is no failure, and a new load starts again.
TEST_F(MapTiles, TileLoadsThatEndInAnErrorAreCountedUntilTheNextLoad) {
    serve("t/0/0/0.pbf", answer("<html>Internal error</html>", 500));
    // Answered with 200, so the transfer succeeds and the error comes from decoding; it must count
    // just like the 500.
    serve("t/1/0/0.pbf", answer("<html>Sign in to the network</html>"));
    serve("t/1/1/1.pbf", answer(""));
    make_view(R"({"version": 8, "layers": [], "sources": {
        "t": {"type": "vector", "tiles": ["https://test.vesk.invalid/t/{z}/{x}/{y}.pbf"]}}})");
    ASSERT_TRUE(settle([&] { return loaded(); }));
    EXPECT_EQ(options().failed_tiles.get_untracked(), 0u);

    request_tile("t", {1, 1, 1});  // 200 with an empty body: drawn as nothing
    request_tile("t", {1, 0, 1});  // 404: no data
    ASSERT_TRUE(settle([&] { return settled("t", {1, 1, 1}) && settled("t", {1, 0, 1}); }));
    // Neither the empty tile nor the 404 adds to the count, though the 404 leaves a failed slot.
    EXPECT_EQ(options().failed_tiles.get_untracked(), 0u);

    request_tile("t", {0, 0, 0});  // 500
    request_tile("t", {1, 0, 0});  // a page in place of the tile
    ASSERT_TRUE(settle([&] { return settled("t", {0, 0, 0}) && settled("t", {1, 0, 0}); }));
    EXPECT_EQ(options().failed_tiles.get_untracked(), 2u);
    // The source opened, so the load itself stands; failed tiles show only in their own counter.
    EXPECT_EQ(status(), MapStatus::ready());
    EXPECT_EQ(options().pending_tiles.get_untracked(), 0u);

    options().set_language("it");
    Runtime::run_turn();
    // Back to zero as soon as the new load starts, before any of its answers.
    EXPECT_EQ(options().failed_tiles.get_untracked(), 0u);
}

TEST_F(MapTiles, ATaskForAnUnknownSourceEndsAtOnceLeavingItsSlot) {
    make_view();
    view_->inner.borrow_mut()->tiles[TileKey{"none", {0, 0, 0}}] = TileSlot::pending();
    options().pending_tiles.set(1);
    // With no such source there is nothing to fetch. The checks follow without settle(), so the
    // task must have ended in its first run, leaving both the slot and the counter as they were.
    spawn_map_task(load_tiles_task(view_, view_->generation, "none", {0, 0, 0}));
    EXPECT_TRUE(slot("none", {0, 0, 0})->is_pending());
    EXPECT_EQ(options().pending_tiles.get_untracked(), 1u);
}

}  // namespace
}  // namespace map_view_testing
