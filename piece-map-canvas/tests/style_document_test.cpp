// Style documents: the root keys, sources, sprite choice, layer failures,
// and a full street-map fixture.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/expression/legacy_filter.h"
#include "vesk/piece_map_canvas/style/style.h"
#include "vesk/piece_map_canvas/style/text_field_rewrite.h"
#include "vesk/process/log.h"

namespace vesk_piece_map_canvas {
namespace {

using Json = nlohmann::json;

// Checks how parse_style turns a whole style document into a Style or into one error text, and
// what undrawable_layers and the shared expression budget make of it. Documents written as text go
// through Json::parse first, so they must be well formed: nlohmann throws on a syntax error before
// the code under test runs. error_of turns success into the word ok so that outcomes compare as
// plain text, while style_of hands on the parsed Style. Two generators build text fields whose
// expansion outgrows their text, and the last test sends a fixture from disk down the same path.
std::string error_of(const std::string& text) {
    auto style = parse_style(Json::parse(text));
    return style ? "ok" : style.error().to_text();
}

// The expectation is not fatal, so after a failed parse the test goes on with an empty Style. A
// test that indexes into layers therefore has to assert their number first.
Style style_of(const std::string& text) {
    auto style = parse_style(Json::parse(text));
    EXPECT_TRUE(style.ok()) << text << ": " << (style ? "" : style.error().to_text());
    return style ? std::move(style).value() : Style{};
}

// The messages are compared whole, so each case also fixes how the source, layer and property
// names are put in front of the inner error.
TEST(StyleDocument, Failures) {
    // A label whose "let" levels each concatenate the previous text with
    // itself: 1.7 KB of JSON that folding would expand to 2^28 bytes.
    std::string label = R"("ab")";
    // Each pass binds the label so far to x and joins two uses of x, so the text grows by a fixed
    // amount while the folded string doubles.
    for (int level = 0; level < 28; ++level) {
        label = R"(["let", "x", ["concat", )" + label + R"(, ""], ["concat", ["var", "x"], ["var", "x"]]])";
    }
    struct Case {
        std::string document;
        std::string expected;
    };
    // The version has to be stored as an integer: nlohmann reads 8.0 and 8e0 as floating-point
    // numbers, so both are refused although they equal 8. Source a is reported before b because
    // nlohmann keeps object keys sorted, whatever their order in the text. In the last case each
    // [2][1] steps from a let into its bound value and on to the first argument of concat, and the
    // closing [3][2] is the second var in a let's body. The byte figure depends on the document's
    // size, so editing the label can change it.
    const Case cases[] = {
        {"[]", "invalid: style is not an object"},
        {"\"style\"", "invalid: style is not an object"},
        {"{}", "invalid: style version must be 8"},
        {R"({"version": 8.0})", "invalid: style version must be 8"},
        {R"({"version": "8"})", "invalid: style version must be 8"},
        {R"({"version": 7})", "invalid: style version must be 8"},
        {R"({"version": 8e0})", "invalid: style version must be 8"},
        // The version is checked first, sources before layers.
        {R"({"version": 9, "sources": {"a": 1}})", "invalid: style version must be 8"},
        {R"({"version": 8, "sources": {"a": 1}, "layers": [5]})", "invalid: source a is not an object"},
        {R"({"version": 8, "sources": {"b": 1, "a": 2}})", "invalid: source a is not an object"},
        {R"({"version": 8, "layers": [{"id": "one"}, {"id": 2}, {"id": "three"}]})", "invalid: layer without an id"},
        {R"({"version": 8, "layers": [{"id": "roads", "type": "line", "paint": {"line-width": ["zoom"]}}]})",
         "invalid: layer roads: line-width: invalid: \"zoom\" expression may only be used as input to a top-level "
         "\"step\" or \"interpolate\" expression."},
        {R"({"version": 8, "layers": [{"id": "labels", "type": "symbol", "layout": {"text-padding": ["get", "p"]}}]})",
         "invalid: layer labels: text-padding: invalid: data expressions not supported"},
        {R"({"version": 8, "layers": [{"id": "labels", "type": "symbol", "layout": {"text-field": )" + label + "}}]}",
         "invalid: layer labels: text-field: invalid: expression[2][1][2][1][2][1][2][1][2][1][2][1][2][1][2][1][2][1]"
         "[2][1][2][1][2][1][2][1][2][1][2][1][2][1][3][2]: The style's expressions are too large: their keys and values "
         "take more than 74384 bytes in all its layers."},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.document), c.expected) << c.document;
}

// A text field of `levels` nested lets over ["get", "p"], each binding the
// previous level and using it twice: every level triples the tree its JSON
// stands for, as each "var" holds a copy of what it names.
std::string tripling_field(int levels) {
    // The innermost field is 11 characters and each level adds 61, so ten levels give 11 + 10 * 61
    // = 621. The strings are written without spaces to keep that sum, which the budget test
    // checks.
    std::string field = R"(["get","p"])";
    for (int level = 0; level < levels; ++level) {
        field = R"(["let","x",["concat",)" + field + R"(,""],["concat",["var","x"],["var","x"]]])";
    }
    return field;
}

// Gives the layers the ids l0, l1 and so on, so that an error can be traced to the layer where the
// budget ran out. The layers have no source, which does not stop a style from loading. A count of
// 0 gives an empty layer list.
std::string symbol_layers(int count, int levels) {
    std::string layers;
    for (int index = 0; index < count; ++index) {
        // The comma goes before every layer but the first, since JSON allows no trailing comma.
        if (index > 0) layers += ", ";
        layers += R"({"id": "l)" + std::to_string(index) + R"(", "type": "symbol", "layout": {"text-field": )" +
                  tripling_field(levels) + "}}";
    }
    return R"({"version": 8, "layers": [)" + layers + "]}";
}

TEST(StyleDocument, LayersThatCanNeverDrawAreNamedWithWhy) {
    // Each layer below draws nothing at any zoom; the style loads all the same.
    const Style style = style_of(R"({"version": 8,
        "sources": {"streets": {"type": "vector", "tiles": ["https://tiles.invalid/{z}/{x}/{y}.pbf"]},
                    "dem": {"type": "raster-dem", "url": "https://dem.invalid/tiles.json"}},
        "layers": [
            {"id": "water", "type": "fill", "source": "streets", "source-layer": "water"},
            {"id": "land", "type": "background", "minzoom": 2},
            {"id": "heat", "type": "heatmap", "source": "streets", "source-layer": "poi"},
            {"id": "untyped", "source": "streets", "source-layer": "poi"},
            {"id": "roads", "type": "line", "source": "street", "source-layer": "road"},
            {"id": "rivers", "type": "line", "source-layer": "waterway"},
            {"id": "relief", "type": "fill", "source": "dem", "source-layer": "contour"},
            {"id": "pois", "type": "circle", "source": "streets"},
            {"id": "labels", "type": "symbol", "source": "streets", "source-layer": "place",
             "minzoom": 12, "maxzoom": 6},
            {"id": "edge", "type": "line", "source": "streets", "source-layer": "road", "minzoom": 9, "maxzoom": 9},
            {"id": "water", "type": "line", "source": "streets", "source-layer": "water", "maxzoom": 9}]})");
    // One line per layer, in layer order. The two layers named water and the layer land are
    // missing on purpose: a repeated id is no reason to report a layer, a background needs no
    // source, and a lone minzoom or maxzoom still leaves a range to draw in. The layer edge shows
    // that the upper bound is exclusive, as 9 to 9 holds no zoom at all.
    const std::vector<std::string> expected = {
        R"(layer heat: type "heatmap" is not drawn)",
        "layer untyped: no type, so it is not drawn",
        "layer roads: source street is not in the style, so it is not drawn",
        "layer rivers: no source, so it is not drawn",
        R"(layer relief: source dem is of type "raster-dem", which is not drawn)",
        "layer pois: no source-layer, so it is not drawn",
        "layer labels: minzoom 12 is not below maxzoom 6, so it is never drawn",
        "layer edge: minzoom 9 is not below maxzoom 9, so it is never drawn",
    };
    // Comparing the whole list also catches a line too many, such as a second reason for one
    // layer.
    EXPECT_EQ(undrawable_layers(style), expected);
    EXPECT_TRUE(undrawable_layers(style_of(R"({"version": 8, "layers": []})")).empty());
}

TEST(StyleDocument, ALayerLineQuotesAnExcerptOfAHugeNameItShares) {
    // One source of a 100 kB type, and 500 layers of a few bytes each that
    // draw from it: quoted whole, the lines would hold 50 MB.
    const std::string type(100'000, 't');
    // The layers are a few dozen bytes each and share the one long type through the source s, so
    // the length of the report would come from repetition and not from the document.
    std::string layers;
    for (int i = 0; i < 500; ++i) {
        if (i > 0) layers += ", ";
        layers += R"({"id": "l)" + std::to_string(i) + R"(", "type": "fill", "source": "s", "source-layer": "x"})";
    }
    // This layer tests the other quoted name, its own id. It has no source either, yet the line
    // expected below names the type, so the type is looked at before the source.
    const std::string huge_id(50'000, 'i');
    layers += R"(, {"id": ")" + huge_id + R"(", "type": "hillshade"})";
    const Style style =
        style_of(R"({"version": 8, "sources": {"s": {"type": ")" + type + R"("}}, "layers": [)" + layers + "]}");
    const std::vector<std::string> lines = undrawable_layers(style);
    // Fatal, because the lines are indexed up to 500 below: 500 fill layers and the hillshade one.
    ASSERT_EQ(lines.size(), 501u);
    // The expected text is built with the same excerpt function, so these two checks do not depend
    // on how an excerpt is cut.
    const std::string excerpt = vesk_process::log_excerpt(type);
    EXPECT_EQ(lines[0], "layer l0: source s is of type \"" + excerpt + "\", which is not drawn");
    EXPECT_EQ(lines[500], "layer " + vesk_process::log_excerpt(huge_id) + ": type \"hillshade\" is not drawn");
    // A line can quote two names, the layer's id and a source or type, hence two excerpts; the 100
    // bytes leave room for the fixed words. This limit would catch an excerpt function that
    // returned the whole name.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 2 * vesk_process::kLogExcerptBytes + 100);
}

TEST(StyleDocument, WhatADocumentBuildsIsBoundedByItsSize) {
    // Ten levels are a 621-byte text field that would keep some 400,000
    // nodes (about 100 MB); four levels in one layer stay within the budget,
    // but sixteen such layers together do not. The failure names the layer
    // and the key where the document's budget ran out.
    EXPECT_EQ(tripling_field(10).size(), 621u);
    // The common part of the byte message, without the figure, because the budget differs from one
    // document to the next.
    const std::string too_large = "The style's expressions are too large: their keys and values take more than ";
    struct Case {
        std::string document;
        std::string expected;  // "ok", or the start of the error
    };
    // Every level triples the copies of the inner get: 3^2 = 9 for two levels, 3^4 = 81 for four
    // and 3^10 = 59049 for ten. Ten levels are refused in the first layer, however many layers
    // follow. With four levels the layers l0 to l3 still fit and l4 is refused, which shows that
    // the layers share one budget instead of each getting its own.
    const Case cases[] = {
        {symbol_layers(1, 10), "invalid: layer l0: text-field: invalid: expression"},
        {symbol_layers(16, 10), "invalid: layer l0: text-field: invalid: expression"},
        {symbol_layers(1, 4), "ok"},
        {symbol_layers(16, 4), "invalid: layer l4: text-field: invalid: expression"},
        {symbol_layers(16, 2), "ok"},
    };
    for (const Case& c : cases) {
        // Only the start and the end are compared, since the path into the expression and the byte
        // figure lie between them.
        std::string error = error_of(c.document);
        EXPECT_TRUE(error.starts_with(c.expected)) << c.document.size() << ": " << error;
        // The ending tells the byte limit from the node limit, whose message ends in nodes in all
        // its layers.
        if (c.expected != "ok") {
            EXPECT_NE(error.find(too_large), std::string::npos) << error;
            EXPECT_TRUE(error.ends_with(" bytes in all its layers.")) << error;
        }
    }

    // Every parse drawing on one budget takes from what the others left.
    BuildBudget budget{.node_limit = 8, .byte_limit = 1 << 20};
    // This sum has an operator and two numbers, the next one an operator and five. Together that
    // is 3 + 6 = 9 parts against a limit of 8 nodes, so the second is refused for what the first
    // has already taken. The byte limit of 1 MiB is far out of reach, which makes the node message
    // the one expected.
    EXPECT_TRUE(compile_expression(Json::parse(R"(["+", 1, 2])"), std::nullopt, &budget).ok());
    auto refused = compile_expression(Json::parse(R"(["+", 1, 2, 3, 4, 5])"), std::nullopt, &budget);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_text(),
              "invalid: expression: The style's expressions are too large: more than 8 nodes in all its layers.");
    // The refused expression compiles when no budget is passed, so the refusal came from the
    // shared budget and not from the expression itself.
    EXPECT_TRUE(compile_expression(Json::parse(R"(["+", 1, 2, 3, 4, 5])"), std::nullopt).ok());

    // Filters draw on the same budget.
    std::string filtered = R"({"version": 8, "layers": [{"id": "f", "type": "line", "filter": ["==", )" +
                           tripling_field(10) + R"(, "x"]}]})";
    // The same ten-level field now sits inside a comparison, and the error has to name filter
    // where it named text-field before.
    std::string error = error_of(filtered);
    EXPECT_TRUE(error.starts_with("invalid: layer f: filter: invalid: expression")) << error;
    EXPECT_NE(error.find(too_large), std::string::npos) << error;
}

// The budget is measured on the document as written, and the older syntax
// grows in its conversion: every child of a legacy "any" filter is wrapped in
// a check of the types it compares, every array output of a legacy function
// in a "literal". Styles of a few hundred layers in that syntax ran out of
// it, although the same layers written as expressions load; the older
// syntax now builds what its expression form would.
TEST(StyleDocument, LegacyFormsBuildWithinTheBudgetOfTheirExpressionForm) {
    // Both forms are built side by side from the same numbers. Json::array is spelled out because
    // nlohmann turns a brace list of pairs that start with strings into an object; the case table
    // below uses that very rule to make its objects.
    Json legacy_any = Json::array({"any"});
    Json expression_any = Json::array({"any"});
    for (int i = 0; i < 5; ++i) {
        legacy_any.push_back(Json::array(
            {"all", Json::array({"==", "a", i}), Json::array({"==", "b", i}), Json::array({">=", "c", i})}));
        // The guard checks that a, b and c are numbers before the body compares them. A missing
        // property has another type, so the case expression gives false where a comparison might
        // fail to evaluate.
        Json guard = Json::array({"all"});
        Json body = Json::array({"all"});
        for (const char* key : {"a", "b", "c"}) {
            guard.push_back(Json::array({"==", Json::array({"typeof", Json::array({"get", key})}), "number"}));
            // Only c is compared with >=, to match the third comparison of the legacy child.
            body.push_back(Json::array({key[0] == 'c' ? ">=" : "==", Json::array({"get", key}), i}));
        }
        expression_any.push_back(Json::array({"case", std::move(guard), std::move(body), false}));
    }
    Json legacy_dashes = Json::object({{"stops", Json::array()}});
    Json expression_dashes = Json::array({"interpolate", Json::array({"linear"}), Json::array({"zoom"})});
    for (int zoom = 0; zoom < 10; ++zoom) {
        // A legacy stop is one pair of zoom and dash array. The expression takes the two as
        // separate arguments and needs literal around the array, which would otherwise be read as
        // an expression.
        legacy_dashes["stops"].push_back(Json::array({zoom, Json::array({2, 1})}));
        expression_dashes.push_back(zoom);
        expression_dashes.push_back(Json::array({"literal", Json::array({2, 1})}));
    }
    struct Case {
        const char* name;
        Json legacy;
        Json expression;
    };
    const Case cases[] = {
        {"filter", Json{{"filter", legacy_any}}, Json{{"filter", expression_any}}},
        {"function", Json{{"paint", {{"line-dasharray", legacy_dashes}}}},
         Json{{"paint", {{"line-dasharray", expression_dashes}}}}},
    };
    // Makes 300 line layers with the same filter or paint and an id of their own, so that a small
    // excess per layer adds up to a refusal.
    auto document = [](const Json& members) {
        Json layers = Json::array();
        for (int j = 0; j < 300; ++j) {
            Json layer = members;
            // The copy is extended and not the shared members, which the next layer needs
            // unchanged.
            layer.update(Json{{"id", "l" + std::to_string(j)}, {"type", "line"}, {"source", "s"},
                              {"source-layer", "roads"}});
            layers.push_back(std::move(layer));
        }
        // The suffix in 8u gives the unsigned integer type that Json::parse would store for 8.
        return Json{{"version", 8u}, {"sources", {{"s", {{"type", "vector"}, {"url", "x"}}}}}, {"layers", layers}};
    };
    for (const Case& c : cases) {
        // The expression form goes first: if it fails too, the message shows that the budget is
        // too small for the layers themselves and not just for the conversion.
        for (const Json* members : {&c.expression, &c.legacy}) {
            auto style = parse_style(document(*members));
            ASSERT_TRUE(style.ok()) << c.name << (members == &c.legacy ? ", legacy: " : ", expressions: ")
                                    << style.error().to_text();
            EXPECT_EQ(style->layers.size(), 300u) << c.name;
        }
    }
}

TEST(StyleDocument, MinimalDocument) {
    // Containers of the wrong kind count as empty: layers is an object here and sources an array.
    // A name that is no string is dropped without an error. That differs from a wrong entry inside
    // a proper container, which fails the whole style.
    Style style = style_of(R"({"version": 8, "name": 3, "layers": {}, "sources": [], "metadata": {"x": 1}})");
    EXPECT_FALSE(style.name.has_value());
    EXPECT_FALSE(style.sprite.has_value());
    EXPECT_TRUE(style.sources.empty());
    EXPECT_TRUE(style.layers.empty());
    EXPECT_EQ(style_of(R"({"version": 8, "name": "Streets"})").name, std::optional<std::string>("Streets"));
}

TEST(StyleDocument, SpriteChoice) {
    struct Case {
        const char* sprite;
        std::optional<std::string> expected;
    };
    // A plain string is taken as it is. In a list the entry with the id default wins at any
    // position, and without one the first entry is used. The id is matched with its case, so
    // Default counts as an ordinary first entry. Once default is chosen there is no way back: its
    // url of 5 gives no sprite, although the next entry has a usable one.
    const Case cases[] = {
        {R"("https://example.org/sprite")", "https://example.org/sprite"},
        {R"([{"id": "a", "url": "A"}, {"id": "default", "url": "D"}])", "D"},
        {R"([{"id": "a", "url": "A"}])", "A"},
        {R"([])", std::nullopt},
        {R"([{"id": "default", "url": 5}, {"url": "B"}])", std::nullopt},
        {R"([7, {"id": "default", "url": "D"}])", "D"},
        {R"([{"id": "Default", "url": "A"}, {"url": "B"}])", "A"},
        {R"({"url": "A"})", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string document = std::string(R"({"version": 8, "sprite": )") + c.sprite + "}";
        EXPECT_EQ(style_of(document).sprite, c.expected) << c.sprite;
    }
}

TEST(StyleDocument, Sources) {
    Style style = style_of(R"({"version": 8, "sources": {
        "raster": {"type": "raster", "tiles": ["t"]},
        "empty": {},
        "odd": {"type": 5},
        "osm": {"type": "vector", "tiles": ["a", 1, "b"], "bounds": [1, "x", 2, 3, 4], "url": "u",
                "scheme": "tms", "attribution": "© OSM", "minzoom": 14.7, "maxzoom": 40},
        "clamped": {"type": "vector", "minzoom": -3, "maxzoom": -1, "bounds": [1, 2, 3], "tiles": "t"},
        "edges": {"type": "vector", "minzoom": 30, "maxzoom": "9", "bounds": [1, 2, 3, 4, 5], "url": 3}
    }})");
    // The sources are walked in name order, not in the order written, where raster came first.
    std::vector<std::string> names;
    for (const auto& [name, source] : style.sources) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"clamped", "edges", "empty", "odd", "osm", "raster"}));

    // Sources that are not vector sources are kept with their type, so that a layer drawing from
    // one can be told why it is not drawn. A missing type and one that is no string both become
    // the empty string.
    EXPECT_EQ(style.sources.at("raster").as<StyleSource::Other>()->type, "raster");
    EXPECT_EQ(style.sources.at("empty").as<StyleSource::Other>()->type, "");
    EXPECT_EQ(style.sources.at("odd").as<StyleSource::Other>()->type, "");

    const auto* osm = style.sources.at("osm").as<StyleSource::Vector>();
    ASSERT_NE(osm, nullptr);
    // Entries of the wrong type are skipped one by one: the 1 among the tiles goes, and so does
    // the x among the bounds, which leaves exactly the four numbers needed.
    EXPECT_EQ(osm->tiles, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(osm->bounds, (std::optional<std::array<double, 4>>{{1, 2, 3, 4}}));
    EXPECT_EQ(osm->url, std::optional<std::string>("u"));
    EXPECT_EQ(osm->scheme, std::optional<std::string>("tms"));
    EXPECT_EQ(osm->attribution, std::optional<std::string>("© OSM"));
    // The fraction is cut off, not rounded: 14.7 gives 14. The maxzoom of 40 is then held to the
    // upper limit of 30.
    EXPECT_EQ(osm->minzoom, std::optional<std::uint8_t>(14));
    EXPECT_EQ(osm->maxzoom, std::optional<std::uint8_t>(30));

    const auto* clamped = style.sources.at("clamped").as<StyleSource::Vector>();
    // Negative zooms are raised to 0 and not treated as missing.
    EXPECT_EQ(clamped->minzoom, std::optional<std::uint8_t>(0));
    EXPECT_EQ(clamped->maxzoom, std::optional<std::uint8_t>(0));
    // Three numbers make no bounds, and a bare string is not read as a list of one tile address.
    EXPECT_FALSE(clamped->bounds.has_value());
    EXPECT_TRUE(clamped->tiles.empty());

    const auto* edges = style.sources.at("edges").as<StyleSource::Vector>();
    // The limit of 30 is itself allowed. The maxzoom was written as a string and is left unset,
    // and five numbers are refused as bounds and not cut to four.
    EXPECT_EQ(edges->minzoom, std::optional<std::uint8_t>(30));
    EXPECT_FALSE(edges->maxzoom.has_value());
    EXPECT_FALSE(edges->bounds.has_value());
    EXPECT_FALSE(edges->url.has_value());
}

TEST(StyleDocument, NumberAndStringLists) {
    // The last number is 2^64 - 1, which fits an unsigned 64-bit integer but no signed one. As a
    // double it becomes 2^64, so it must not turn negative on the way.
    Json elements = Json::parse(R"([1, -2, 2.5, "x", null, [3], 18446744073709551615])");
    EXPECT_EQ(json_number_list(elements), (std::vector<double>{1, -2, 2.5, 18446744073709551615.0}));
    // An empty string is still a string and stays in the list.
    EXPECT_EQ(json_string_list(Json::parse(R"(["a", 1, "", {"b": 2}])")), (std::vector<std::string>{"a", ""}));
}

TEST(StyleDocument, LayersKeepTheirOrderAndUnknownTypes) {
    Style style = style_of(R"({"version": 8, "layers": [
        {"id": "bg", "type": "background"}, {"id": "hill", "type": "hillshade"}, {"id": "bg", "type": "line"}]})");
    // The second layer named bg neither replaces the first nor is refused, and the hillshade layer
    // keeps its place, so positions match the document.
    ASSERT_EQ(style.layers.size(), 3u);
    EXPECT_EQ(style.layers[0].id, "bg");
    EXPECT_TRUE(style.layers[1].kind.is<LayerType::Other>());
    EXPECT_TRUE(style.layers[2].kind.is<LayerType::Line>());
}

// A file that cannot be opened gives an empty string, on which Json::parse then throws, so a
// missing fixture fails the test.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// A street map in the shape of a real one: vector sources, water, land use,
// roads by class with zoom-interpolated widths, buildings, labels with
// tokens, legacy filters and functions beside expressions.
TEST(StyleDocument, StreetMapFixtureLoadsCompletely) {
    Json document = Json::parse(read_file(VESK_SOURCE_DIR "/piece-map-canvas/tests/data/street-style.json"));
    // Rewrites the document in place before it is parsed, so the comparisons below are made
    // against the rewritten layers.
    localize_text_fields(document, "de");
    auto parsed = parse_style(document);
    ASSERT_TRUE(parsed.ok()) << parsed.error().to_text();
    const Style& style = *parsed;

    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(style.layers.size(), document["layers"].size());
    EXPECT_GE(style.layers.size(), 100u);
    EXPECT_EQ(style.sources.size(), document["sources"].size());

    std::size_t legacy_filters = 0;
    std::size_t symbol_layers = 0;
    for (std::size_t i = 0; i < style.layers.size(); ++i) {
        const Json& written = document["layers"][i];
        const StyleLayer& layer = style.layers[i];
        EXPECT_EQ(layer.id, written["id"].get<std::string>());
        // A filter must be present exactly where one was written, so none is dropped and none made
        // up.
        EXPECT_EQ(layer.filter.has_value(), written.contains("filter")) << layer.id;
        if (written.contains("filter") && classify_filter(written["filter"]) == FilterSyntax::Legacy) ++legacy_filters;
        EXPECT_FALSE(layer.kind.is<LayerType::Other>()) << layer.id;
        ASSERT_TRUE(written.contains("source") || written["type"] == "background") << layer.id;
        if (written.contains("source")) {
            EXPECT_TRUE(style.sources.count(*layer.source)) << layer.id;
        }

        // Every written property is one of the layer's slots.
        std::set<std::string> slots;
        // The slots come from the parsed layer, so a written key missing from them is one the
        // parser would ignore without a word.
        for_each_property(layer.kind, [&](std::string_view key, const PropertyValue&) { slots.emplace(key); });
        for (const char* group : {"paint", "layout"}) {
            if (!written.contains(group)) continue;
            for (const auto& [key, value] : written[group].items()) {
                // Visibility is read into the layer's own flag and has no slot.
                if (key == "visibility") continue;
                std::string slot = key;
                // A fill-extrusion layer is held as a fill layer, so its colour and opacity are
                // found under the fill names. Height and base have no slot there and are skipped.
                if (written["type"] == "fill-extrusion") {
                    if (key == "fill-extrusion-color") slot = "fill-color";
                    if (key == "fill-extrusion-opacity") slot = "fill-opacity";
                    if (key == "fill-extrusion-height" || key == "fill-extrusion-base") continue;
                }
                EXPECT_TRUE(slots.count(slot)) << layer.id << " " << key;
            }
        }
        if (const auto* symbol = layer.kind.as<LayerType::Symbol>()) {
            ++symbol_layers;
            // Both names are set, so a label that still read the plain name would show up as
            // Hauptstraße without the suffix.
            TileFeature feature;
            feature.properties.emplace("name", ExprValue("Hauptstraße"));
            feature.properties.emplace("name:de", ExprValue("Hauptstraße DE"));
            ExprValue label = symbol->properties->text_field.evaluate(EvalContext{.zoom = 14, .feature = &feature});
            if (!written["layout"].contains("text-field")) {
                // A symbol layer without a text field evaluates to the default, an empty string
                // that is not formatted, so it must leave before the checks below.
                EXPECT_EQ(label, ExprValue("")) << layer.id;
                continue;
            }
            // Every label of the fixture is rewritten, so the German name wins.
            ASSERT_TRUE(label.is_formatted()) << layer.id;
            EXPECT_EQ(value_to_text(label), "Hauptstraße DE") << layer.id;
        }
    }
    // Keeps the fixture useful: without these lower limits the checks inside the loop could pass
    // because hardly any layer reached them.
    EXPECT_GE(legacy_filters, 10u);
    EXPECT_GE(symbol_layers, 10u);
}

}  // namespace
}  // namespace vesk_piece_map_canvas
