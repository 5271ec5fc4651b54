// The label-language rewrite of symbol layers' "text-field".

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/style/text_field_rewrite.h"

namespace vesk_piece_map_canvas {
namespace {

using Json = nlohmann::json;

// The "text-field" of a one-layer document after the rewrite.
Json rewritten(const char* layer, std::string_view language) {
    Json document = Json::object();
    document["layers"] = Json::array({Json::parse(layer)});
    localize_text_fields(document, language);
    return document["layers"][0];
}

TEST(TextFieldRewrite, Cases) {
    struct Case {
        const char* layer;
        const char* language;
        const char* expected;
    };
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rewritten(c.layer, c.language), Json::parse(c.expected)) << c.layer << " / " << c.language;
    }
}

TEST(TextFieldRewrite, SecondRewriteWrapsAgain) {
    Json document = Json::parse(R"j({"layers": [{"type": "symbol", "layout": {"text-field": ["get", "name"]}}]})j");
    localize_text_fields(document, "de");
    localize_text_fields(document, "de");
    EXPECT_EQ(document["layers"][0]["layout"]["text-field"],
              Json::parse(R"j(["coalesce", ["get", "name:de"], ["coalesce", ["get", "name:de"], ["get", "name"]]])j"));
}

TEST(TextFieldRewrite, DocumentsWithoutLayersAreLeftAlone) {
    for (const char* text : {"[]", "{}", R"j({"layers": {}})j", R"j({"layers": "x"})j"}) {
        Json document = Json::parse(text);
        localize_text_fields(document, "de");
        EXPECT_EQ(document, Json::parse(text));
    }
}

TEST(TextFieldRewrite, LabelTokens) {
    EXPECT_EQ(convert_label_tokens(""), Json(""));
    EXPECT_EQ(convert_label_tokens("plain"), Json("plain"));
    EXPECT_EQ(convert_label_tokens("a{b"), Json("a{b"));
    EXPECT_EQ(convert_label_tokens("{x}!"),
              Json::parse(R"j(["concat", ["to-string", ["coalesce", ["get", "x"], ""]], "!"])j"));
}

}  // namespace
}  // namespace vesk_piece_map_canvas
