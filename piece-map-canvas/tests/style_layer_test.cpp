// Style layers: kinds, the fixed property records and their reading order,
// filters, visibility, zoom range and the layer messages.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/style/style_layer.h"

namespace vesk_piece_map_canvas {
namespace {

using Json = nlohmann::json;

// Checks parse_layer and compile_filter on one layer or filter at a time, without a style around
// them. Kinds, property slots, visibility and zoom limits are read from the parsed StyleLayer, and
// property values and filters are evaluated against a small context to see which value or default
// won. layer_of hands on the layer, or an empty one after recording the failure, and error_of
// gives the error text. Contexts refer to a feature by address, so the feature has to stay alive
// while the context is in use.
StyleLayer layer_of(const char* text) {
    auto layer = parse_layer(Json::parse(text));
    EXPECT_TRUE(layer.ok()) << text << ": " << (layer ? "" : layer.error().to_text());
    return layer ? std::move(layer).value() : StyleLayer{};
}

// Success gives ok, so a case that parses against expectation shows up as a plain text difference.
std::string error_of(const char* text) {
    auto layer = parse_layer(Json::parse(text));
    return layer ? "ok" : layer.error().to_text();
}

// Nothing but the id is needed. The zoom defaults of 0 and 24 matter beyond this test, since a
// layer that writes one limit gets the other from here.
TEST(StyleLayer, BareLayerIsOtherWithDefaults) {
    StyleLayer layer = layer_of(R"({"id": "a"})");
    ASSERT_TRUE(layer.kind.is<LayerType::Other>());
    EXPECT_EQ(layer.kind.as<LayerType::Other>()->type, "");
    EXPECT_FALSE(layer.filter.has_value());
    EXPECT_FALSE(layer.source.has_value());
    EXPECT_FALSE(layer.source_layer.has_value());
    EXPECT_EQ(layer.minzoom, 0);
    EXPECT_EQ(layer.maxzoom, 24);
    EXPECT_TRUE(layer.visible);
}

TEST(StyleLayer, Kinds) {
    struct Case {
        const char* layer;
        std::size_t index;
        const char* other_type;
    };
    // The index is the position of the kind in its variant, so reordering the alternatives breaks
    // this table. A fill-extrusion shares index 1 with fill. Type names match exactly, so Line and
    // a name with a trailing blank are unknown types that keep their text. The raster case holds
    // two invalid properties and still loads, because the paint of an unknown type is not
    // compiled.
    const Case cases[] = {
        {R"({"id": "x", "type": "background"})", 0, nullptr},
        {R"({"id": "x", "type": "fill"})", 1, nullptr},
        {R"({"id": "x", "type": "fill-extrusion"})", 1, nullptr},
        {R"({"id": "x", "type": "line"})", 2, nullptr},
        {R"({"id": "x", "type": "symbol"})", 3, nullptr},
        {R"({"id": "x", "type": "circle"})", 4, nullptr},
        {R"({"id": "x", "type": "Line"})", 5, "Line"},
        {R"({"id": "x", "type": "line "})", 5, "line "},
        {R"({"id": "x", "type": 3})", 5, ""},
        {R"({"id": "x", "type": "raster", "paint": {"raster-opacity": ["nonsense"], "line-width": ["get"]}})", 5, "raster"},
    };
    for (const Case& c : cases) {
        StyleLayer layer = layer_of(c.layer);
        EXPECT_EQ(layer.kind.kind.index(), c.index) << c.layer;
        // A null name marks the cases with a known kind, which have no type text to compare.
        if (c.other_type != nullptr) {
            ASSERT_TRUE(layer.kind.is<LayerType::Other>()) << c.layer;
            EXPECT_EQ(layer.kind.as<LayerType::Other>()->type, c.other_type);
        }
    }
}

TEST(StyleLayer, Failures) {
    struct Case {
        const char* layer;
        const char* expected;
    };
    // A layer without a usable id cannot be named in its message, so those errors stand without a
    // prefix. The raster case shows that the filter is compiled even for a type whose properties
    // are ignored. A bad fill-extrusion-opacity is reported as fill-opacity, the name of the slot
    // and not of the key that was written.
    const Case cases[] = {
        {"[]", "invalid: layer is not an object"},
        {"null", "invalid: layer is not an object"},
        {R"({"id": 5, "type": "line"})", "invalid: layer without an id"},
        {R"({"type": "line"})", "invalid: layer without an id"},
        // The filter is compiled before any property.
        {R"({"id": "r", "type": "line", "filter": ["get"], "paint": {"line-width": "wide"}})",
         "invalid: layer r: filter: invalid: expression: Expected arguments of type (string) | (string, object), but found () "
         "instead."},
        // The first failing slot in slot order is reported.
        {R"({"id": "r", "type": "line", "paint": {"line-width": "wide", "line-color": 5}})",
         "invalid: layer r: line-color: invalid: expression: Expected color but found number instead."},
        {R"({"id": "labels", "type": "symbol", "layout": {"text-padding": ["get", "p"]}})",
         "invalid: layer labels: text-padding: invalid: data expressions not supported"},
        {R"({"id": "o", "type": "raster", "filter": ["within", {}]})", "invalid: layer o: filter: unsupported: within expression"},
        {R"({"id": "b", "type": "fill-extrusion", "paint": {"fill-extrusion-opacity": "thick"}})",
         "invalid: layer b: fill-opacity: invalid: expression: Expected number but found string instead."},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.layer), c.expected) << c.layer;
}

TEST(StyleLayer, PaintWinsOverLayout) {
    EvalContext context{.zoom = 10};
    // The line cap is a layout property by the style specification, but it is accepted under paint
    // as well.
    StyleLayer under_paint = layer_of(R"({"id": "l", "type": "line", "paint": {"line-cap": "round"}})");
    EXPECT_EQ(under_paint.kind.as<LayerType::Line>()->properties->line_cap.evaluate(context), ExprValue("round"));
    StyleLayer both = layer_of(
        R"({"id": "l", "type": "line", "paint": {"line-cap": "round"}, "layout": {"line-cap": "square", "line-join": "bevel"}})");
    const LineProperties& line = *both.kind.as<LayerType::Line>()->properties;
    // With round in paint and square in layout, round wins. The join is found in layout alone, and
    // the unset width falls back to 1, so the two groups are merged key by key.
    EXPECT_EQ(line.line_cap.evaluate(context), ExprValue("round"));
    EXPECT_EQ(line.line_join.evaluate(context), ExprValue("bevel"));
    EXPECT_EQ(line.line_width.evaluate(context), ExprValue(1.0));
}

TEST(StyleLayer, ExtrusionColourComesFromPaintOnly) {
    struct Case {
        const char* layer;
        StyleColor expected;
    };
    // The first two cases end in the default black: an extrusion does not take its colour from
    // fill-color, nor from its own key when that stands in layout. The wrong place is ignored
    // without an error.
    const Case cases[] = {
        {R"({"id": "b", "type": "fill-extrusion", "paint": {"fill-color": "red"}})", StyleColor{0, 0, 0, 1}},
        {R"({"id": "b", "type": "fill-extrusion", "layout": {"fill-extrusion-color": "red"}})", StyleColor{0, 0, 0, 1}},
        {R"({"id": "b", "type": "fill-extrusion", "paint": {"fill-extrusion-color": "red"}})", StyleColor{1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        StyleLayer layer = layer_of(c.layer);
        ASSERT_TRUE(layer.kind.is<LayerType::Fill>()) << c.layer;
        EXPECT_EQ(layer.kind.as<LayerType::Fill>()->properties->fill_color.evaluate(EvalContext{}), ExprValue(c.expected))
            << c.layer;
    }
    // The other fill slots read as for a fill layer, layout included.
    StyleLayer layer = layer_of(R"({"id": "b", "type": "fill-extrusion", "layout": {"fill-antialias": false}})");
    EXPECT_EQ(layer.kind.as<LayerType::Fill>()->properties->fill_antialias.evaluate(EvalContext{}), ExprValue(false));
}

TEST(StyleLayer, Visibility) {
    struct Case {
        const char* layer;
        bool visible;
    };
    // Just the exact lower-case string none in layout hides a layer. Other spellings, other types,
    // the paint group and a layout that is no object leave it visible.
    const Case cases[] = {
        {R"({"id": "v", "layout": {"visibility": "none"}})", false},
        {R"({"id": "v", "layout": {"visibility": "NONE"}})", true},
        {R"({"id": "v", "paint": {"visibility": "none"}})", true},
        {R"({"id": "v", "layout": {"visibility": "visible"}})", true},
        {R"({"id": "v", "layout": {"visibility": false}})", true},
        {R"({"id": "v", "layout": "none"})", true},
    };
    for (const Case& c : cases) EXPECT_EQ(layer_of(c.layer).visible, c.visible) << c.layer;
}

TEST(StyleLayer, Filters) {
    TileFeature road;
    road.properties.emplace("class", ExprValue("primary"));
    // Geometry type 2 is a line, which the case with $type and LineString below depends on.
    road.geometry_type = 2;
    EvalContext context{.zoom = 12, .feature = &road};

    StyleLayer null_filter = layer_of(R"({"id": "f", "type": "line", "filter": null})");
    // A written null counts as a filter that accepts everything, unlike a missing key, which
    // leaves the filter unset. Both let the feature through.
    ASSERT_TRUE(null_filter.filter.has_value());
    EXPECT_TRUE(filter_accepts(null_filter.filter, context));

    StyleLayer no_filter = layer_of(R"({"id": "f", "type": "line"})");
    EXPECT_FALSE(no_filter.filter.has_value());
    EXPECT_TRUE(filter_accepts(no_filter.filter, context));

    struct Case {
        const char* filter;
        bool accepted;
    };
    // Legacy and expression filters stand side by side. In the any case the class is compared with
    // the number 3, which is a plain mismatch and no failure, so the second comparison can still
    // accept. An empty filter accepts.
    const Case cases[] = {
        {R"(["==", "class", "primary"])", true},
        {R"(["in", "class", "primary", "secondary"])", true},
        {R"(["!in", "class", "primary", "secondary"])", false},
        {R"(["all", ["==", "$type", "LineString"], ["has", "class"]])", true},
        {R"(["any", ["==", "class", 3], ["==", "class", "primary"]])", true},
        {R"(["none", ["==", "class", "primary"]])", false},
        {R"(["==", ["get", "class"], "primary"])", true},
        // Evaluation fails (not a number): the fallback false rejects.
        {R"(["<", ["number", ["get", "class"]], 3])", false},
        {"[]", true},
    };
    for (const Case& c : cases) {
        auto compiled = compile_filter(Json::parse(c.filter));
        ASSERT_TRUE(compiled.ok()) << c.filter << ": " << compiled.error().to_text();
        // The fallback is what turns a failed evaluation into a rejected feature, so it must be
        // set on every compiled filter, not just on the one that fails here.
        EXPECT_EQ(compiled->error_fallback, std::optional<ExprValue>(false));
        EXPECT_EQ(filter_accepts(*compiled, context), c.accepted) << c.filter;
    }
}

// Legacy "in" and "!in" test equality with any number a style writes, so
// fractions and integers past 2^53 select features as integers do, and one
// number written two ways (2 and 2.0) is no repeated label that refuses the
// whole style.
TEST(StyleLayer, LegacyInFiltersOfAnyNumbers) {
    struct Case {
        const char* filter;
        double value;
        bool accepted;
    };
    // 9007199254740993 is 2^53 + 1, which no double can hold; it rounds to 2^53 and so matches the
    // feature's 9007199254740992. In the list 2, 3, 2.0 the repeated number must neither refuse
    // the filter nor hide the 3. 1e2 equals 100 in the same way, and -0.0 equals 0.
    const Case cases[] = {
        {R"(["in", "height", 1.5, 2.5])", 2.5, true},
        {R"(["in", "height", 1.5, 2.5])", 2, false},
        {R"(["!in", "height", 0.5])", 0.5, false},
        {R"(["!in", "height", 0.5])", 1, true},
        {R"(["in", "height", 3, 0.25])", 3, true},
        {R"(["in", "height", 1e300])", 1e300, true},
        {R"(["in", "height", 9007199254740993])", 9007199254740992.0, true},
        {R"(["in", "height", -9007199254740992])", 9007199254740992.0, false},
        {R"(["in", "height", 2, 3, 2.0])", 2, true},
        {R"(["in", "height", 2, 3, 2.0])", 3, true},
        {R"(["in", "height", 2, 3, 2.0])", 4, false},
        {R"(["!in", "height", 1, 1.0])", 1, false},
        {R"(["!in", "height", 1, 1.0])", 2, true},
        {R"(["in", "height", 1e2, 100])", 100, true},
        {R"(["in", "height", -0.0, 0])", 0, true},
    };
    for (const Case& c : cases) {
        auto compiled = compile_filter(Json::parse(c.filter));
        ASSERT_TRUE(compiled.ok()) << c.filter << ": " << compiled.error().to_text();
        // Made anew for each case, because emplace would keep the old height if the key were
        // already there.
        TileFeature feature;
        feature.properties.emplace("height", ExprValue(c.value));
        EvalContext context{.zoom = 12, .feature = &feature};
        EXPECT_EQ(filter_accepts(*compiled, context), c.accepted) << c.filter << " on " << c.value;
    }
}

TEST(StyleLayer, DeeplyNestedFiltersFailWithoutCrashing) {
    Json deep = Json::parse(R"(["==", "k", 1])");
    // Moving the value keeps each wrap cheap; copying would walk the whole nested value again on
    // every one of the 100000 passes.
    for (int i = 0; i < 100000; ++i) deep = Json::array({"any", std::move(deep)});
    // The value must stay intact here, since the same one is placed in a layer further down.
    auto refused = compile_filter(deep);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_text(), "invalid: value is nested deeper than 1024 levels");

    // Within the bound the legacy conversion runs; its guards double the
    // nesting, which the expression parser then refuses with its own message.
    Json nested = Json::parse(R"(["==", "k", 1])");
    // 300 levels pass the check for 1024, and doubled they make about 600 levels for the
    // expression parser to refuse.
    for (int i = 0; i < 300; ++i) nested = Json::array({"any", std::move(nested)});
    auto too_deep = compile_filter(nested);
    ASSERT_FALSE(too_deep.ok());
    // Searches for part of the text, so the parser's own limit is not fixed by this test.
    EXPECT_NE(too_deep.error().to_text().find("Expression is nested deeper than"), std::string::npos)
        << too_deep.error().to_text();

    Json layer = Json::parse(R"({"id": "deep", "type": "fill"})");
    // The value is given away here, after its last other use. Through parse_layer the same message
    // must come back with the layer and the filter named in front.
    layer["filter"] = std::move(deep);
    auto parsed = parse_layer(layer);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().to_text(), "invalid: layer deep: filter: invalid: value is nested deeper than 1024 levels");
}

TEST(StyleLayer, SourcesAndZoomRange) {
    StyleLayer layer = layer_of(
        R"({"id": "z", "type": "circle", "source": "osm", "source-layer": 7, "minzoom": 30, "maxzoom": 2})");
    EXPECT_EQ(layer.source, std::optional<std::string>("osm"));
    // A source-layer that is no string is dropped, and the layer still loads.
    EXPECT_FALSE(layer.source_layer.has_value());
    // Layer zooms are kept as written, even with the minimum above the maximum; vector sources, by
    // contrast, hold theirs between 0 and 30.
    EXPECT_EQ(layer.minzoom, 30);
    EXPECT_EQ(layer.maxzoom, 2);
    StyleLayer text_zoom = layer_of(R"({"id": "z", "minzoom": "5", "maxzoom": -1.5})");
    // A zoom written as a string falls back to the default, while -1.5 keeps both its sign and its
    // fraction.
    EXPECT_EQ(text_zoom.minzoom, 0);
    EXPECT_EQ(text_zoom.maxzoom, -1.5);
}

TEST(StyleLayer, RecordsReadEverySlotInOrder) {
    StyleLayer symbol = layer_of(R"({"id": "s", "type": "symbol"})");
    std::vector<std::string> keys;
    // The keys are copied into strings, so the list does not depend on how long the views passed
    // to the callback stay valid.
    for_each_property(symbol.kind, [&](std::string_view key, const PropertyValue&) { keys.emplace_back(key); });
    // The count and the three positions pin the slot order, which decides which error is reported
    // when several properties are wrong. Adding a symbol property means changing the count here.
    ASSERT_EQ(keys.size(), 35u);
    EXPECT_EQ(keys.front(), "symbol-placement");
    EXPECT_EQ(keys[4], "text-field");
    EXPECT_EQ(keys.back(), "icon-opacity");
    const SymbolProperties& properties = *symbol.kind.as<LayerType::Symbol>()->properties;
    // Evaluated without a zoom or a feature, so these are the built-in defaults: a list of two
    // fonts, and null for an icon that was not set.
    EXPECT_EQ(properties.text_font.evaluate(EvalContext{}),
              ExprValue(ExprValue::Array{"Open Sans Regular", "Arial Unicode MS Regular"}));
    EXPECT_TRUE(properties.icon_image.evaluate(EvalContext{}).is_null());

    std::size_t circle_slots = 0;
    // The temporary layer lives until the end of this statement, so its kind can be walked without
    // storing the layer.
    for_each_property(layer_of(R"({"id": "c", "type": "circle"})").kind,
                      [&](std::string_view, const PropertyValue&) { ++circle_slots; });
    EXPECT_EQ(circle_slots, 6u);
}

}  // namespace
}  // namespace vesk_piece_map_canvas
