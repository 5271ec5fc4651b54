// The label-language rewrite of symbol layers' "text-field".

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/render/property_eval.h"
#include "vesk/piece_map_canvas/style/style.h"
#include "vesk/piece_map_canvas/style/text_field_rewrite.h"

namespace vesk_piece_map_canvas {
namespace {

using Json = nlohmann::json;

// The "text-field" of a one-layer document after the rewrite.
Json rewritten(const char* layer, std::string_view language) {
    // The document is built around the given text, so a case can put anything in the layer's
    // place, even the bare number 7. localize_text_fields edits the document in place, and the
    // layer is returned by value because the document ends with this call.
    Json document = Json::object();
    // Json::array keeps the one-element list an array. A Json brace-initialized from a single Json
    // may turn into a copy of that element instead, depending on the compiler.
    document["layers"] = Json::array({Json::parse(layer)});
    localize_text_fields(document, language);
    return document["layers"][0];
}

TEST(TextFieldRewrite, Cases) {
    struct Case {
        const char* layer;
        const char* language;
        // This is the whole layer, not just the field, so a case also fails when the rewrite
        // touches another member.
        const char* expected;
    };
    // A string without braces, such as "Main Street", is fixed text and stays, while a lone "{" is
    // wrapped although it holds no token. A token runs from a "{" to the next "}", so "{a{b}c"
    // reads the property "a{b" and keeps "c" as text. The layer type must be exactly "symbol" and
    // the field must sit in "layout": "Symbol", "line" and "paint" come back unchanged.
    const Case cases[] = {
        {R"j({"type": "symbol", "layout": {"text-field": "{name}"}})j", "de",
         R"j({"type": "symbol", "layout": {"text-field": ["coalesce", ["get", "name:de"],
             ["to-string", ["coalesce", ["get", "name"], ""]]]}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": "{name}"}})j", " \t de\u3000",
         R"j({"type": "symbol", "layout": {"text-field": ["coalesce", ["get", "name:de"],
             ["to-string", ["coalesce", ["get", "name"], ""]]]}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": "{name}"}})j", "  ",
         R"j({"type": "symbol", "layout": {"text-field": "{name}"}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": "{name}"}})j", "",
         R"j({"type": "symbol", "layout": {"text-field": "{name}"}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": ["get", "name"]}})j", "de",
         R"j({"type": "symbol", "layout": {"text-field": ["coalesce", ["get", "name:de"], ["get", "name"]]}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": "Main Street"}})j", "de",
         R"j({"type": "symbol", "layout": {"text-field": "Main Street"}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": 5}})j", "de", R"j({"type": "symbol", "layout": {"text-field": 5}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": "{"}})j", "de",
         R"j({"type": "symbol", "layout": {"text-field": ["coalesce", ["get", "name:de"], "{"]}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": "{}"}})j", "de",
         R"j({"type": "symbol", "layout": {"text-field": ["coalesce", ["get", "name:de"],
             ["to-string", ["coalesce", ["get", ""], ""]]]}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": "{ref} {name}"}})j", "fr",
         R"j({"type": "symbol", "layout": {"text-field": ["coalesce", ["get", "name:fr"],
             ["concat", ["to-string", ["coalesce", ["get", "ref"], ""]], " ",
                        ["to-string", ["coalesce", ["get", "name"], ""]]]]}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": "{name_en} ({name})"}})j", "ja",
         R"j({"type": "symbol", "layout": {"text-field": ["coalesce", ["get", "name:ja"],
             ["concat", ["to-string", ["coalesce", ["get", "name_en"], ""]], " (",
                        ["to-string", ["coalesce", ["get", "name"], ""]], ")"]]}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": "{a{b}c"}})j", "de",
         R"j({"type": "symbol", "layout": {"text-field": ["coalesce", ["get", "name:de"],
             ["concat", ["to-string", ["coalesce", ["get", "a{b"], ""]], "c"]]}})j"},
        {R"j({"type": "line", "layout": {"text-field": "{name}"}})j", "de",
         R"j({"type": "line", "layout": {"text-field": "{name}"}})j"},
        {R"j({"type": "Symbol", "layout": {"text-field": "{name}"}})j", "de",
         R"j({"type": "Symbol", "layout": {"text-field": "{name}"}})j"},
        {R"j({"type": "symbol", "paint": {"text-field": "{name}"}})j", "de",
         R"j({"type": "symbol", "paint": {"text-field": "{name}"}})j"},
        {R"j({"type": "symbol"})j", "de", R"j({"type": "symbol"})j"},
        {R"j(7)j", "de", R"j(7)j"},
        // A zoom step prefers the name in each output; a step on another
        // input, and an interpolation, are wrapped whole.
        {R"j({"type": "symbol", "layout": {"text-field": ["step", ["zoom"], ["get", "ref"], 6, ["get", "name"]]}})j", "de",
         R"j({"type": "symbol", "layout": {"text-field": ["step", ["zoom"],
             ["coalesce", ["get", "name:de"], ["get", "ref"]], 6, ["coalesce", ["get", "name:de"], ["get", "name"]]]}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": ["let", "n", ["get", "name"], ["let", "r", ["get", "ref"],
             ["step", ["zoom"], ["var", "r"], 6, ["var", "n"]]]]}})j", "de",
         R"j({"type": "symbol", "layout": {"text-field": ["let", "n", ["get", "name"], ["let", "r", ["get", "ref"],
             ["step", ["zoom"], ["coalesce", ["get", "name:de"], ["var", "r"]], 6,
                                ["coalesce", ["get", "name:de"], ["var", "n"]]]]]}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": ["let", "n", ["get", "name"], ["var", "n"]]}})j", "de",
         R"j({"type": "symbol", "layout": {"text-field": ["coalesce", ["get", "name:de"],
             ["let", "n", ["get", "name"], ["var", "n"]]]}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": ["step", ["get", "rank"], ["get", "ref"], 2, ["get", "name"]]}})j", "de",
         R"j({"type": "symbol", "layout": {"text-field": ["coalesce", ["get", "name:de"],
             ["step", ["get", "rank"], ["get", "ref"], 2, ["get", "name"]]]}})j"},
        {R"j({"type": "symbol", "layout": {"text-field": ["interpolate", ["linear"], ["zoom"], 0, "a", 5, "b"]}})j", "de",
         R"j({"type": "symbol", "layout": {"text-field": ["coalesce", ["get", "name:de"],
             ["interpolate", ["linear"], ["zoom"], 0, "a", 5, "b"]]}})j"},
    };
    for (const Case& c : cases) {
        // Both sides are parsed values, so the line breaks and indentation inside the expected
        // texts do not matter.
        EXPECT_EQ(rewritten(c.layer, c.language), Json::parse(c.expected)) << c.layer << " / " << c.language;
    }
}

// The rewrite does not look for an earlier wrap, so running it twice nests one coalesce in
// another. The label stays the same here, since both layers of the wrap ask for "name:de" first,
// but the expression grows with each run.
TEST(TextFieldRewrite, SecondRewriteWrapsAgain) {
    Json document = Json::parse(R"j({"layers": [{"type": "symbol", "layout": {"text-field": ["get", "name"]}}]})j");
    localize_text_fields(document, "de");
    localize_text_fields(document, "de");
    EXPECT_EQ(document["layers"][0]["layout"]["text-field"],
              Json::parse(R"j(["coalesce", ["get", "name:de"], ["coalesce", ["get", "name:de"], ["get", "name"]]])j"));
}

// Labels that change with the zoom: a style that loads without a label
// language loads with one too, and at every zoom its label prefers the name
// in that language over what the style shows there.
TEST(TextFieldRewrite, ZoomSteppedLabelsStillLoadAndPreferTheLanguage) {
    // In both fields the zoom feeds a step that is outermost or sits directly in a "let". The
    // style language restricts "zoom" to such a place, which is why the coalesce goes into each
    // output and not around the step. The first field also mixes a plain string output with a
    // "format" one.
    const char* fields[] = {
        R"j(["step", ["zoom"], ["get", "ref"], 6, ["format", ["get", "name"], {"font-scale": 1.2}]])j",
        R"j(["let", "r", ["get", "ref"], ["step", ["zoom"], ["var", "r"], 6, ["get", "name"]]])j",
    };
    struct Expected {
        double zoom;
        const char* properties;
        const char* label;
    };
    // The step changes at zoom 6, so zoom 3 takes the "ref" output and zoom 8 the "name" output.
    // With "name:de" present both give "Wien (de)"; without it the coalesce falls through to what
    // the step held, "V" at 3 and "Wien" at 8.
    const Expected expected[] = {
        {3, R"j({"ref": "V", "name": "Wien", "name:de": "Wien (de)"})j", "Wien (de)"},
        {8, R"j({"ref": "V", "name": "Wien", "name:de": "Wien (de)"})j", "Wien (de)"},
        {3, R"j({"ref": "V", "name": "Wien"})j", "V"},
        {8, R"j({"ref": "V", "name": "Wien"})j", "Wien"},
    };
    for (const char* field : fields) {
        // The field is spliced in as JSON text, and the closing "}}]}" ends the layout, the layer,
        // the layer list and the document. The layer may name source "s" while "sources" is empty:
        // parse_style still yields the layer.
        Json document = Json::parse(R"j({"version": 8, "sources": {}, "layers": [{"id": "places", "type": "symbol",
            "source": "s", "source-layer": "p", "layout": {"text-field": )j" + std::string(field) + "}}]}");
        // The rewrite works on the JSON, so it has to run before parse_style reads the document.
        localize_text_fields(document, "de");
        auto style = parse_style(document);
        ASSERT_TRUE(style) << field << ": " << style.error().to_text();
        // The pointer refers into the parsed style, which must stay alive while the label is
        // evaluated below. It is null when the layer is of another kind.
        const auto* symbol = style->layers.at(0).kind.as<LayerType::Symbol>();
        ASSERT_NE(symbol, nullptr);
        for (const Expected& e : expected) {
            TileFeature feature;
            feature.properties = value_from_json(Json::parse(e.properties)).as_object();
            // The context keeps only the feature's address, so the feature is declared first and
            // lives as long as the context.
            const EvalContext context{.zoom = e.zoom, .feature = &feature};
            // A "format" result is compared by its text alone: at zoom 8 the first field gives
            // "Wien", with no trace of the font scale.
            EXPECT_EQ(eval_text(symbol->properties->text_field, context), e.label)
                << field << " at zoom " << e.zoom << " with " << e.properties;
        }
    }
}

// A label written in the token syntax reads the feature's properties whether
// or not the map has a label language: without one it showed its braces.
TEST(TextFieldRewrite, TokenLabelsReadTheFeatureWithOrWithoutALanguage) {
    struct Case {
        // This is JSON text with its own quotes. The "\n" in the raw literal is therefore a JSON
        // escape, which the parser turns into the line break that the expected label holds.
        const char* field;
        const char* properties;
        const char* label;
    };
    // None of these features has "name:de", so with "de" the added coalesce falls through to the
    // written label and both passes expect the same text. The number 5 becomes "5" through
    // "to-string", and a missing "name" gives an empty label, not an error.
    const Case cases[] = {
        {R"j("{name}")j", R"j({"name": "Wien"})j", "Wien"},
        {R"j("{name:latin}\n{name:nonlatin}")j", R"j({"name:latin": "Moskva", "name:nonlatin": "Москва"})j",
         "Moskva\nМосква"},
        {R"j("{ref} ({name})")j", R"j({"ref": 5, "name": "Wien"})j", "5 (Wien)"},
        {R"j("{name}")j", R"j({})j", ""},
        // No token: the text is the label as written.
        {R"j("{")j", R"j({"name": "Wien"})j", "{"},
        {R"j("a}b{c")j", R"j({"name": "Wien"})j", "a}b{c"},
        {R"j("Main Street")j", R"j({"name": "Wien"})j", "Main Street"},
    };
    for (const Case& c : cases) {
        // The cast gives both list elements the type const char*; a bare nullptr beside "de" would
        // leave the loop's list without a single type to deduce.
        for (const char* language : {static_cast<const char*>(nullptr), "de"}) {
            Json document = Json::parse(R"j({"version": 8, "sources": {}, "layers": [{"id": "places", "type": "symbol",
                "source": "s", "source-layer": "p", "layout": {"text-field": )j" + std::string(c.field) + "}}]}");
            // Without a language this step is skipped, so the tokens have to be resolved by
            // parse_style or eval_text on their own.
            if (language != nullptr) localize_text_fields(document, language);
            auto style = parse_style(document);
            ASSERT_TRUE(style) << c.field << ": " << style.error().to_text();
            const auto* symbol = style->layers.at(0).kind.as<LayerType::Symbol>();
            ASSERT_NE(symbol, nullptr);
            TileFeature feature;
            feature.properties = value_from_json(Json::parse(c.properties)).as_object();
            // Any zoom would do here, as none of the labels depends on it.
            const EvalContext context{.zoom = 10, .feature = &feature};
            EXPECT_EQ(eval_text(symbol->properties->text_field, context), c.label)
                << c.field << " with " << c.properties << (language != nullptr ? " in de" : " without a language");
        }
    }
}

// The root may be an array, and "layers" may be absent or of the wrong type. Indexing a JSON array
// by a string key throws, and indexing an object by an absent key adds a null member, so the types
// have to be checked before "layers" is reached.
TEST(TextFieldRewrite, DocumentsWithoutLayersAreLeftAlone) {
    for (const char* text : {"[]", "{}", R"j({"layers": {}})j", R"j({"layers": "x"})j"}) {
        Json document = Json::parse(text);
        localize_text_fields(document, "de");
        // Comparing with a fresh parse also catches a "layers": null left behind by a lookup in
        // "{}".
        EXPECT_EQ(document, Json::parse(text));
    }
}

// The conversion is tested without a language here. Text that holds no complete token comes back
// as the same plain string, the empty one included; "{x}!" becomes a concat of the token's value
// and the literal "!". A label that is one token alone gets no concat, as the cases of the rewrite
// show.
TEST(TextFieldRewrite, LabelTokens) {
    EXPECT_EQ(convert_label_tokens(""), Json(""));
    EXPECT_EQ(convert_label_tokens("plain"), Json("plain"));
    EXPECT_EQ(convert_label_tokens("a{b"), Json("a{b"));
    EXPECT_EQ(convert_label_tokens("{x}!"),
              Json::parse(R"j(["concat", ["to-string", ["coalesce", ["get", "x"], ""]], "!"])j"));
}

}  // namespace
}  // namespace vesk_piece_map_canvas
