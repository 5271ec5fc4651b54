// veskscript documents written as YAML, byte for byte, and the YAML scalar
// rules checked against an independent reader.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "vesk/script_protocol/format/script_document.h"
#include "vesk/script_protocol/format/yaml_writer.h"

namespace vesk_script_protocol {
namespace {

using nlohmann::json;

Step step_of(const char* text) {
    auto step = Step::from_json_text(text);
    EXPECT_TRUE(step) << text;
    return step ? std::move(*step) : Step(ops::Undo{});
}

std::string yaml_of(std::vector<ScriptStep> flow, JsonMap extras = {}, bool on_failure = false) {
    ScriptDocument document;
    document.flow = std::move(flow);
    document.extras = std::move(extras);
    document.on_failure = on_failure;
    return document.to_yaml();
}

TEST(ScriptDocumentYaml, WritesTheRecordedFlowLayout) {
    const std::string expected =
        "flow:\n"
        "- tap:\n"
        "    id: open_trip\n"
        "    if_present: false\n"
        "    modifiers: []\n"
        "- input:\n"
        "    id: trip_name\n"
        "    text: Paris weekend\n"
        "- set_value:\n"
        "    id: stay_slider\n"
        "    value: 7.0\n"
        "on_failure: stop\n";
    EXPECT_EQ(yaml_of({{step_of(R"({"op":"tap","id":"open_trip"})"), {}},
                       {step_of(R"({"op":"input","id":"trip_name","text":"Paris weekend"})"), {}},
                       {step_of(R"({"op":"set_value","id":"stay_slider","value":7})"), {}}},
                      {}, true),
              expected);
}

TEST(ScriptDocumentYaml, EdgeCasesOfEntriesAndExtras) {
    struct Case {
        const char* name;
        std::vector<ScriptStep> flow;
        JsonMap extras;
        const char* yaml;
    };
    const std::vector<Case> cases = {
        {"empty flow", {}, {}, "flow: []\n"},
        {"unit and all-null steps",
         {{step_of(R"(["undo"])"), {}}, {step_of(R"(["wait_idle"])"), {}}, {step_of(R"(["menu"])"), {}}},
         {},
         "flow:\n- undo: null\n- wait_idle: null\n- menu: null\n"},
        {"nav_back without native ignores an extra native",
         {{step_of(R"({"op":"nav_back"})"), {{"native", true}}}},
         {},
         "flow:\n- nav_back: null\n"},
        {"nav_back with native",
         {{step_of(R"({"op":"nav_back","native":true})"), {}}},
         {},
         "flow:\n- nav_back:\n    native: true\n"},
        {"select leaves out a false if_present",
         {{step_of(R"({"op":"select","id":"list","index":-1})"), {}}},
         {},
         "flow:\n- select:\n    id: list\n    index: -1\n"},
        {"extras stay, null ones too, and an extra named like an absent field keeps it as null",
         {{step_of(R"({"op":"tap","id":"a"})"), {{"note", nullptr}, {"repeat", 5}, {"op", "x"}, {"zeta", {1, 2}}}}},
         {},
         "flow:\n- tap:\n    id: a\n    if_present: false\n    modifiers: []\n    note: null\n"
         "    repeat: null\n    zeta:\n    - 1\n    - 2\n"},
        {"document extras around flow, without their own flow and on_failure",
         {{step_of(R"(["undo"])"), {}}},
         {{"name", "smoke"}, {"author", "qa"}, {"on_failure", "keep going"}, {"flow", 1}},
         "author: qa\nflow:\n- undo: null\nname: smoke\n"},
        {"texts that read as other types are quoted, multi-line texts are literal blocks",
         {{step_of(R"({"op":"input","id":"true","text":"42"})"), {}},
          {step_of(R"({"op":"input","id":"note","text":"line one\nline two\n"})"), {}},
          {step_of(R"({"op":"input","id":"note","text":"a\n  b"})"), {}}},
         {},
         "flow:\n- input:\n    id: 'true'\n    text: '42'\n"
         "- input:\n    id: note\n    text: |\n      line one\n      line two\n"
         "- input:\n    id: note\n    text: |-\n      a\n        b\n"},
        {"nested values of steps",
         {{step_of(R"({"op":"assert_value","id":"v","value":{"a":[[1,{"b":null}],[]],"c":{}}})"), {}},
          {step_of(R"({"op":"drag","id":"d","from":[0,0.5],"to":[1e300,-2]})"), {}}},
         {},
         "flow:\n- assert_value:\n    id: v\n    value:\n      a:\n      - - 1\n        - b: null\n"
         "      - []\n      c: {}\n"
         "- drag:\n    from:\n    - 0.0\n    - 0.5\n    id: d\n    modifiers: []\n    to:\n"
         "    - 1.0e+300\n    - -2.0\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(yaml_of(c.flow, c.extras), c.yaml) << c.name;
}

TEST(ScriptDocumentYaml, YamlForStepsWritesCopiesInOrder) {
    const std::vector<Step> steps = {step_of(R"({"op":"tap","id":"x"})"), step_of(R"(["redo"])")};
    EXPECT_EQ(ScriptDocument::yaml_for_steps(steps),
              "flow:\n- tap:\n    id: x\n    if_present: false\n    modifiers: []\n- redo: null\n");
}

TEST(ScriptStepJson, StepFieldsReplaceExtrasAndFlowEntriesDropNullFields) {
    ScriptStep entry{step_of(R"({"op":"wait_for","id":"a"})"), {{"id", "extra"}, {"label", "x"}}};
    EXPECT_EQ(entry.to_json_object(),
              json::parse(R"({"id":"a","label":"x","op":"wait_for","timeout_secs":null})"));
    EXPECT_EQ(entry.to_flow_entry(), json::parse(R"({"wait_for":{"id":"a","label":"x"}})"));
}

// The scalar form of one string value, as the writer puts it after "k: ".
std::string scalar(const std::string& text) {
    auto yaml = write_yaml(json::object({{"k", text}}));
    EXPECT_TRUE(yaml);
    std::string out = *yaml;
    return out.substr(3, out.size() - 4);
}

TEST(YamlScalars, PlainWhereSafeQuotedOtherwise) {
    struct Case {
        std::string text;
        std::string written;
    };
    for (const Case& c : std::vector<Case>{
             {"open_trip", "open_trip"}, {"Paris weekend", "Paris weekend"},
             {"Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC", "Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC"},
             {"vesk::search", "vesk::search"}, {"city_row:new%20york", "city_row:new%20york"},
             {"2 adults", "2 adults"}, {"deadbeef", "deadbeef"},
             {"true", "'true'"}, {"False", "'False'"}, {"yes", "'yes'"}, {"off", "'off'"},
             {"null", "'null'"}, {"~", "'~'"}, {"42", "'42'"}, {"-1.5", "'-1.5'"}, {"1e3", "'1e3'"},
             {"0x1F", "'0x1F'"}, {".inf", "'.inf'"}, {"12:30", "'12:30'"}, {"2026-12-21", "'2026-12-21'"},
             // Date and time, which a YAML 1.1 reader takes as a timestamp.
             {"2026-12-21T09:30:00Z", "'2026-12-21T09:30:00Z'"}, {"2026-1-2t9:30:00", "'2026-1-2t9:30:00'"},
             {"2026-12-21 09:30:00.5 +1", "'2026-12-21 09:30:00.5 +1'"},
             {"2026-12-21T09:30:00+01:00", "'2026-12-21T09:30:00+01:00'"},
             {"2026-12-21T09:30", "2026-12-21T09:30"}, {"2026-12-21 at 9:30:00", "2026-12-21 at 9:30:00"},
             {"", "''"}, {" lead", "' lead'"}, {"trail ", "'trail '"}, {"a: b", "'a: b'"},
             {"a #b", "'a #b'"}, {"- x", "'- x'"}, {"#x", "'#x'"}, {"it's", "it's"},
             {"'q'", "'''q'''"}, {"*ref", "'*ref'"}, {"key:", "'key:'"},
             {"tab\there", "'tab\there'"}, {"bell\x07", "\"bell\\x07\""}, {"cr\r", "\"cr\\r\""},
             {"del\x7f", "\"del\\x7f\""},
             // The line and paragraph separators break lines for a YAML 1.1 reader.
             {"a\xE2\x80\xA8" "b", "\"a\\u2028b\""}, {"end\xE2\x80\xA9", "\"end\\u2029\""},
             {"a\xE2\x80\xA8" "b\nc", "\"a\\u2028b\\nc\""},
         }) {
        EXPECT_EQ(scalar(c.text), c.written) << c.text;
    }
}

TEST(YamlScalars, EveryStringReadsBackAsTheSameString) {
    const std::vector<std::string> texts = {
        "plain", "true", "NO", "y", "42", "-0", "3.0", ".5", "1_000", "0o17", "+12", "null", "~", "",
        " x ", "a: b", "a #b", "- x", "? x", ": x", "[x]", "{x}", "x,y", "!tag", "&a", "*a", "|x", ">x",
        "%x", "@x", "`x", "'", "\"", "\\", "line\nbreak", "two\n\n", "\nleading", "  indented\nnext",
        "tab\tin", "ctrl\x01", "del\x7f", "nel\xC2\x85", "bom\xEF\xBB\xBF", "...", "---", "=", "<<",
        "caf\xC3\xA9", "multi\nline\twith tab", "ends with colon:", "trailing\n",
        "ls\xE2\x80\xA8" "x", "ps\xE2\x80\xA9\nline",
        // Noncharacters are valid UTF-8: escaped where YAML cannot carry them, never replaced.
        "non\xEF\xBF\xBE" "char", "non\xEF\xBF\xBF" "char", "\xEF\xBF\xBE\nline", "\x01\xEF\xB7\x90",
    };
    for (const std::string& text : texts) {
        auto yaml = write_yaml(json::object({{"k", text}, {text, 1}}));
        ASSERT_TRUE(yaml) << text;
        const YAML::Node root = YAML::Load(*yaml);
        const YAML::Node value = root["k"];
        ASSERT_TRUE(value.IsScalar()) << *yaml;
        EXPECT_EQ(value.Scalar(), text) << *yaml;
        EXPECT_TRUE(root[text].IsDefined()) << "key " << *yaml;
        if (value.Tag() == "?") {
            // Plain: no reader may take it for a boolean, null or number.
            bool as_bool = false;
            double as_double = 0;
            EXPECT_FALSE(YAML::convert<bool>::decode(value, as_bool)) << *yaml;
            EXPECT_FALSE(YAML::convert<double>::decode(value, as_double)) << *yaml;
            EXPECT_FALSE(value.IsNull()) << *yaml;
        }
    }
}

TEST(YamlKeys, KeysOfAnyLengthReadBack) {
    // A reader refuses "key: value" with a key over 1024 characters (some
    // count bytes: 600 two-byte letters), so a longer key is written in the
    // explicit form.
    const std::string at_limit(1024, 'k');
    const std::string over_limit(1025, 'k');
    EXPECT_EQ(write_yaml(json::object({{at_limit, 1}})).value(), at_limit + ": 1\n");
    EXPECT_EQ(write_yaml(json::object({{over_limit, 1}})).value(), "? " + over_limit + "\n: 1\n");

    const std::string e_acute = "\xC3\xA9";
    std::string wide;
    for (int i = 0; i < 600; ++i) wide += e_acute;
    const std::vector<std::string> keys = {
        at_limit, over_limit, std::string(1022, 'q'), "true" + std::string(1100, 'x'),
        std::string(1100, 'a') + ": b", wide, std::string(2000, 'z') + "\nline",
    };
    const std::vector<json> values = {
        1, "text", "two\nlines", json::array({1, "a"}), json::object({{"inner", json::array({true})}}),
        json::array(), nullptr,
    };
    for (const std::string& key : keys) {
        for (const json& value : values) {
            // The key inside a flow entry beside a short key, first in an
            // array item, and at the top.
            const json members = json::object({{key, value}, {"z", 3}});
            const json entry = json::object({{"input", json::object({{"args", members}})}});
            const json document =
                json::object({{"flow", json::array({entry})}, {"items", json::array({members})}, {key, value}});
            auto yaml = write_yaml(document);
            ASSERT_TRUE(yaml);
            YAML::Node root;
            ASSERT_NO_THROW(root = YAML::Load(*yaml)) << *yaml;
            const YAML::Node args = root["flow"][0]["input"]["args"];
            ASSERT_TRUE(args[key].IsDefined()) << *yaml;
            EXPECT_EQ(args["z"].as<int>(), 3) << *yaml;
            EXPECT_EQ(root["items"][0]["z"].as<int>(), 3) << *yaml;
            for (const YAML::Node& read : {args[key], root["items"][0][key], root[key]}) {
                if (value.is_string()) {
                    EXPECT_EQ(read.Scalar(), value.get<std::string>()) << *yaml;
                } else if (value.is_number()) {
                    EXPECT_EQ(read.as<int>(), value.get<int>()) << *yaml;
                } else if (value.is_null()) {
                    EXPECT_TRUE(read.IsNull()) << *yaml;
                } else if (value.is_array()) {
                    EXPECT_EQ(read.size(), value.size()) << *yaml;
                    EXPECT_TRUE(read.IsSequence()) << *yaml;
                } else {
                    EXPECT_TRUE(read["inner"][0].as<bool>()) << *yaml;
                }
            }
        }
    }
}

TEST(YamlValues, WritesTopLevelScalarsAndRefusesBinary) {
    EXPECT_EQ(write_yaml(json(nullptr)).value(), "null\n");
    EXPECT_EQ(write_yaml(json::array()).value(), "[]\n");
    EXPECT_EQ(write_yaml(json::array({1, "a"})).value(), "- 1\n- a\n");
    EXPECT_FALSE(write_yaml(json::object({{"b", json::binary({1})}})));
}

}  // namespace
}  // namespace vesk_script_protocol
