// The step vocabulary: the op table, reading from text and from values,
// writing, and the round trip of every op.

#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vesk/script_protocol/json_writer.h"
#include "vesk/script_protocol/step.h"
#include "vesk/script_protocol/step_table.h"

namespace vesk_script_protocol {
namespace {

using nlohmann::json;

// The written form of a step read from text, or "error: " and the message.
std::string read_text(std::string_view text) {
    auto step = Step::from_json_text(text);
    if (!step) return "error: " + step.error().message();
    return step->to_json_value().dump();
}

std::string read_value(const json& value) {
    auto step = Step::from_json_value(value);
    if (!step) return "error: " + step.error().message();
    return step->to_json_value().dump();
}

TEST(StepTable, HoldsTheVocabularyInTableOrder) {
    const auto table = step_op_table();
    ASSERT_EQ(table.size(), 69u);
    EXPECT_EQ(table.front().name, "id_catalog");
    EXPECT_EQ(table[7].name, "tap");
    EXPECT_EQ(table[57].variant, "DialogMode");
    EXPECT_EQ(table.back().name, "resize");

    std::set<std::string_view> unit, without_required;
    for (const OpInfo& op : table) {
        EXPECT_EQ(Step::op_name(op.index), op.name);
        if (op.fields.empty()) unit.insert(op.name);
        bool any_required = false, past_required = false;
        for (const FieldInfo& field : op.fields) {
            const bool required = field.presence == Presence::Required;
            EXPECT_FALSE(required && past_required) << op.name << ": required fields come first";
            past_required = past_required || !required;
            any_required = any_required || required;
        }
        if (!op.fields.empty() && !any_required) without_required.insert(op.name);
    }
    EXPECT_EQ(unit, (std::set<std::string_view>{"id_catalog", "id_mounted", "wait_idle", "undo",
                                                 "redo", "assert_not_presented", "tests"}));
    EXPECT_EQ(without_required,
              (std::set<std::string_view>{"memory_usage", "menu", "assert_no_placeholders",
                                          "close_window", "nav_back", "assert_presented",
                                          "respond", "a11y_audit", "run_tests", "expect_exit",
                                          "resize"}));
}

TEST(StepTable, DefaultsAreFalseOrEmptyButFourNamedOnes) {
    for (const OpInfo& op : step_op_table()) {
        for (const FieldInfo& field : op.fields) {
            if (field.presence != Presence::Defaulted) {
                EXPECT_TRUE(field.default_value.is_null());
                continue;
            }
            const std::string where = std::string(op.name) + "." + std::string(field.name);
            if (where == "expand.expanded" || where == "screenshot.in_process")
                EXPECT_EQ(field.default_value, json(true)) << where;
            else if (where == "run_tests.shots")
                EXPECT_EQ(field.default_value, json("on-failure")) << where;
            else if (where == "swipe_row.action")
                EXPECT_EQ(field.default_value, json(0u)) << where;
            else if (field.kind == FieldKind::Flag)
                EXPECT_EQ(field.default_value, json(false)) << where;
            else
                EXPECT_EQ(field.default_value, json::array()) << where;
        }
    }
}

// A value of each kind that differs from every default.
json sample(FieldKind kind) {
    switch (kind) {
        case FieldKind::Text: return "some text";
        case FieldKind::Number: return 2.5;
        case FieldKind::Byte: return 200u;
        case FieldKind::Count: return 4000000000u;
        case FieldKind::Unsigned: return UINT64_MAX;
        case FieldKind::Index: return 7u;
        case FieldKind::Signed: return -5;
        case FieldKind::Flag: return true;
        case FieldKind::Texts: return json::array({"a", "b"});
        case FieldKind::Point: return json::array({1.5, -2.0});
        case FieldKind::Points: return json::array({json::array({1.0, 2.0}), json::array({3.0, 4.5})});
        case FieldKind::Args: return json::object({{"a", 1}, {"b", json::array({true, nullptr})}});
        case FieldKind::Json: return json::object({{"k", json::array({1, "x", nullptr, -0.5})}});
        case FieldKind::MemorySize: return 1048576u;
        case FieldKind::DialogMode: return "scripted";
        case FieldKind::ShotPolicy: return "always";
    }
    return nullptr;
}

TEST(StepRoundTrip, EveryOpReadsWritesAndReadsBackInEveryForm) {
    for (const OpInfo& op : step_op_table()) {
        SCOPED_TRACE(std::string(op.name));
        json object = {{"op", op.name}};
        json array = json::array({op.name});
        for (const FieldInfo& field : op.fields) {
            object[std::string(field.name)] = sample(field.kind);
            array.push_back(sample(field.kind));
        }
        auto step = Step::from_json_value(object);
        ASSERT_TRUE(step) << step.error().text();
        EXPECT_EQ(step->op_name(), op.name);
        EXPECT_EQ(step->to_json_value(), object);

        auto from_array = Step::from_json_value(array);
        ASSERT_TRUE(from_array) << from_array.error().text();
        EXPECT_EQ(*from_array, *step);

        for (const json& form : {step->to_json_value(), array}) {
            std::string text;
            ASSERT_TRUE(append_json(text, form));
            auto again = Step::from_json_text(text);
            ASSERT_TRUE(again) << again.error().text() << " in " << text;
            EXPECT_EQ(*again, *step) << text;
        }
    }
}

TEST(StepRoundTrip, GivenOnlyRequiredFieldsTheRestTakeDefaultsOrNothing) {
    for (const OpInfo& op : step_op_table()) {
        SCOPED_TRACE(std::string(op.name));
        json object = {{"op", op.name}};
        for (const FieldInfo& field : op.fields)
            if (field.presence == Presence::Required) object[std::string(field.name)] = sample(field.kind);
        auto step = Step::from_json_value(object);
        ASSERT_TRUE(step) << step.error().text();
        const json written = step->to_json_value();
        for (const FieldInfo& field : op.fields) {
            const std::string name(field.name);
            if (field.presence == Presence::Required) continue;
            const bool omitted = (field.omission == Omission::WhenNone) ||
                                 (field.omission == Omission::WhenFalse);
            if (omitted) {
                EXPECT_FALSE(written.contains(name)) << name;
            } else if (field.presence == Presence::Defaulted) {
                EXPECT_EQ(written.at(name), field.default_value) << name;
            } else {
                EXPECT_TRUE(written.at(name).is_null()) << name;
            }
        }
        auto again = Step::from_json_value(written);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *step);
    }
}

TEST(StepRoundTrip, NonFiniteNumbersAreWrittenAsNull) {
    ops::Resize resize;
    resize.width = std::numeric_limits<double>::infinity();
    resize.height = 3.0;
    Step step = resize;
    EXPECT_EQ(step.to_json_value(), json::parse(R"({"op":"resize","width":null,"height":3.0,"restore":false})"));
    ops::Pause nan_pause;
    nan_pause.secs = std::nan("");
    Step pause = nan_pause;
    EXPECT_EQ(read_value(pause.to_json_value()), "error: invalid type: null, expected f64");
}

TEST(StepWriting, KeepsKeysInByteOrderAndLeavesOutTheThreeExceptions) {
    ops::Tap tap;
    tap.id = "a";
    ops::Screenshot shot;
    shot.name = "n";
    EXPECT_EQ(Step(tap).to_json_value().dump(),
              R"({"at":null,"id":"a","if_present":false,"modifiers":[],"op":"tap","repeat":null})");
    EXPECT_EQ(Step(ops::NavBack{}).to_json_value().dump(), R"({"op":"nav_back"})");
    EXPECT_EQ(Step(ops::NavBack{.native = true}).to_json_value().dump(), R"({"native":true,"op":"nav_back"})");
    EXPECT_EQ(Step(ops::Select{.id = "l", .index = 2}).to_json_value().dump(),
              R"({"id":"l","index":2,"op":"select"})");
    EXPECT_EQ(Step(shot).to_json_value().dump(),
              R"({"in_process":true,"name":"n","op":"screenshot","window":null})");
}

struct ReadCase {
    const char* text;
    const char* expected;  // the written step, or "error: " and the message
};

class StepReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StepReading, FromTextAndFromTheParsedValue) {
    const ReadCase& c = GetParam();
    std::string expected = c.expected;
    if (!expected.starts_with("error: ")) expected = json::parse(expected).dump();
    EXPECT_EQ(read_text(c.text), expected) << c.text;
    // The parsed value cannot tell repeated keys, member order or "-0"
    // apart; cases that depend on them are text-only.
    const std::string text = c.text;
    if (text.find("-0") != std::string::npos) return;
    std::vector<std::set<std::string>> open_objects;
    bool repeats = false;
    const json parsed = json::parse(text, [&](int, json::parse_event_t event, json& value) {
        if (event == json::parse_event_t::object_start) open_objects.emplace_back();
        if (event == json::parse_event_t::object_end) open_objects.pop_back();
        if (event == json::parse_event_t::key)
            repeats = repeats || !open_objects.back().insert(value.get<std::string>()).second;
        return true;
    });
    if (!repeats) {
        EXPECT_EQ(read_value(parsed), expected) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepReading,
    ::testing::Values(
        // Shapes and the op.
        ReadCase{R"({"op":"wait_idle","x":[1,{"y":2}]})", R"({"op":"wait_idle"})"},
        ReadCase{R"(["wait_idle"])", R"({"op":"wait_idle"})"},
        ReadCase{R"(["wait_idle",1])", "error: invalid length 1, expected 0 elements in sequence"},
        ReadCase{R"({"op":"undo","id":"x"})", R"({"op":"undo"})"},
        ReadCase{R"({"id":"a","op":"tap","zzz":[1]})",
                 R"({"op":"tap","id":"a","if_present":false,"repeat":null,"at":null,"modifiers":[]})"},
        ReadCase{R"({"id":"a"})", "error: missing field `op`"},
        ReadCase{"[]", "error: missing field `op`"},
        ReadCase{R"({"op":"tap","op":"tap","id":"a"})", "error: duplicate field `op`"},
        ReadCase{R"({"op":7})", "error: invalid type: integer `7`, expected variant identifier"},
        ReadCase{R"([true])", "error: invalid type: boolean `true`, expected variant identifier"},
        ReadCase{R"("tap")", "error: invalid type: string \"tap\", expected internally tagged enum Step"},
        ReadCase{"null", "error: invalid type: null, expected internally tagged enum Step"},
        ReadCase{"2.5", "error: invalid type: floating point `2.5`, expected internally tagged enum Step"},
        // Required, defaulted and optional fields.
        ReadCase{R"({"op":"tap"})", "error: missing field `id`"},
        ReadCase{R"({"op":"tap","Id":"a"})", "error: missing field `id`"},
        ReadCase{R"({"op":"tap","id":"a","id":"b"})", "error: duplicate field `id`"},
        ReadCase{R"({"op":"tap","at":"x","id":"a","id":"b"})",
                 "error: invalid type: string \"x\", expected an array of length 2"},
        ReadCase{R"({"op":"sample_pixel","id":"a","color":"#000000"})", "error: missing field `x`"},
        ReadCase{R"({"op":"expand","id":"t","row":"r"})", R"({"op":"expand","id":"t","row":"r","expanded":true})"},
        ReadCase{R"({"op":"screenshot","name":"n"})",
                 R"({"op":"screenshot","name":"n","window":null,"in_process":true})"},
        ReadCase{R"({"op":"swipe_row","id":"l","row":3})",
                 R"({"op":"swipe_row","id":"l","row":3,"edge":null,"action":0,"label":null,"key":null})"},
        ReadCase{R"({"op":"run_tests"})",
                 R"({"op":"run_tests","filter":[],"shots":"on-failure","timeout_secs":null,"case_timeout_secs":null})"},
        ReadCase{R"(["run_tests"])",
                 R"({"op":"run_tests","filter":[],"shots":"on-failure","timeout_secs":null,"case_timeout_secs":null})"},
        ReadCase{R"(["menu"])", R"({"op":"menu","id":null,"item":null,"key":null,"path":null})"},
        ReadCase{R"({"op":"nav_back"})", R"({"op":"nav_back"})"},
        ReadCase{R"({"op":"resize"})", R"({"op":"resize","width":null,"height":null,"restore":false})"},
        ReadCase{R"({"op":"tap","id":"a","if_present":null})", "error: invalid type: null, expected a boolean"},
        ReadCase{R"({"op":"toggle","id":"a","value":null})", R"({"op":"toggle","id":"a","value":null})"},
        ReadCase{R"({"op":"wait_for","id":"a","timeout_secs":null})", R"({"op":"wait_for","id":"a","timeout_secs":null})"},
        ReadCase{R"({"op":"assert_value","id":"a","value":null})", R"({"op":"assert_value","id":"a","value":null})"},
        ReadCase{R"({"op":"assert_value","id":"a"})", "error: missing field `value`"},
        ReadCase{R"(["assert_value","a",null])", R"({"op":"assert_value","id":"a","value":null})"},
        ReadCase{R"(["tap",null])", "error: invalid type: null, expected a string"},
        // Sequence form.
        ReadCase{R"(["tap"])", "error: invalid length 0, expected struct variant Step::Tap with 5 elements"},
        ReadCase{R"(["assert_visible"])",
                 "error: invalid length 0, expected struct variant Step::AssertVisible with 1 element"},
        ReadCase{R"(["drag","d",[0,0]])", "error: invalid length 2, expected struct variant Step::Drag with 6 elements"},
        ReadCase{R"(["tap","a"])",
                 R"({"op":"tap","id":"a","if_present":false,"repeat":null,"at":null,"modifiers":[]})"},
        ReadCase{R"(["tap","a",false,null,null,[],1])", "error: invalid length 6, expected 5 elements in sequence"},
        ReadCase{R"(["submit","a","b"])", "error: invalid length 2, expected 1 element in sequence"},
        // Kinds.
        ReadCase{R"({"op":"select","id":"l","index":-1})", R"({"op":"select","id":"l","index":-1})"},
        ReadCase{R"({"op":"activate","id":"l","index":-1})", "error: invalid value: integer `-1`, expected usize"},
        ReadCase{R"({"op":"memory_watch","interval_ms":-1})", "error: invalid value: integer `-1`, expected u64"},
        ReadCase{R"({"op":"memory_watch","interval_ms":18446744073709551616})",
                 "error: invalid type: floating point `18446744073709551616.0`, expected u64"},
        ReadCase{R"({"op":"memory_watch","interval_ms":18446744073709551615})",
                 R"({"op":"memory_watch","interval_ms":18446744073709551615})"},
        ReadCase{R"({"op":"select","id":"l","index":9223372036854775808})",
                 "error: invalid value: integer `9223372036854775808`, expected i64"},
        ReadCase{R"({"op":"tap","id":"a","repeat":2.0})", "error: invalid type: floating point `2.0`, expected u32"},
        ReadCase{R"({"op":"tap","id":"a","repeat":1e0})", "error: invalid type: floating point `1.0`, expected u32"},
        ReadCase{R"({"op":"tap","id":"a","repeat":4294967296})",
                 "error: invalid value: integer `4294967296`, expected u32"},
        ReadCase{R"({"op":"tap","id":"a","repeat":-0})", "error: invalid type: floating point `-0.0`, expected u32"},
        ReadCase{R"({"op":"tap","id":"a","repeat":0})",
                 R"({"op":"tap","id":"a","if_present":false,"repeat":0,"at":null,"modifiers":[]})"},
        ReadCase{R"({"op":"set_value","id":"s","value":3})", R"({"op":"set_value","id":"s","value":3.0})"},
        ReadCase{R"({"op":"set_value","id":"s","value":"3"})", "error: invalid type: string \"3\", expected f64"},
        ReadCase{R"({"op":"sample_pixel","id":"a","x":1,"y":2,"color":"#ffffff","tolerance":256})",
                 "error: invalid value: integer `256`, expected u8"},
        ReadCase{R"({"op":"sample_pixel","id":"a","x":1,"y":2,"color":"#ffffff","tolerance":255})",
                 R"({"op":"sample_pixel","id":"a","x":1.0,"y":2.0,"color":"#ffffff","tolerance":255})"},
        ReadCase{R"({"op":"drag","id":"d","from":[0,0],"to":[1]})",
                 "error: invalid length 1, expected an array of length 2"},
        ReadCase{R"({"op":"drag","id":"d","from":[0,0],"to":[1,2,3]})",
                 "error: invalid length 3, expected 2 elements in sequence"},
        ReadCase{R"({"op":"drag","id":"d","from":{},"to":[1,2]})", "error: invalid type: map, expected an array of length 2"},
        ReadCase{R"({"op":"drag","id":"d","from":[0,"0"],"to":[1,2]})", "error: invalid type: string \"0\", expected f64"},
        ReadCase{R"({"op":"touches","id":"t","points":[[0,1],[2]]})", "error: invalid length 1, expected an array of length 2"},
        ReadCase{R"({"op":"touches","id":"t","points":{}})", "error: invalid type: map, expected a sequence"},
        ReadCase{R"({"op":"tap","id":"a","modifiers":["shift",1]})", "error: invalid type: integer `1`, expected a string"},
        ReadCase{R"({"op":"input","id":"a","args":[]})", "error: invalid type: sequence, expected a map"},
        ReadCase{R"({"op":"input","id":"a","args":{"b":1,"a":2,"b":3}})",
                 R"({"op":"input","id":"a","text":null,"key":null,"args":{"a":2,"b":3}})"},
        ReadCase{R"({"op":"tap","id":1})", "error: invalid type: integer `1`, expected a string"},
        ReadCase{"{\"op\":\"tap\",\"id\":\"a\",\"if_present\":\"q\\\"\\t\\u0001\xC3\xA9\\u200b\"}",
                 "error: invalid type: string \"q\\\"\\t\\u{1}\xC3\xA9\\u{200b}\", expected a boolean"},
        // The two enumerations.
        ReadCase{R"({"op":"dialog_mode","mode":"scripted"})", R"({"op":"dialog_mode","mode":"scripted"})"},
        ReadCase{R"({"op":"dialog_mode","mode":{"scripted":null}})", R"({"op":"dialog_mode","mode":"scripted"})"},
        ReadCase{R"({"op":"dialog_mode","mode":{"scripted":{}}})", R"({"op":"dialog_mode","mode":"scripted"})"},
        ReadCase{R"({"op":"dialog_mode","mode":{}})", "error: invalid value: map, expected map with a single key"},
        ReadCase{R"({"op":"dialog_mode","mode":{"native":null,"scripted":null}})",
                 "error: invalid value: map, expected map with a single key"},
        ReadCase{R"({"op":"dialog_mode","mode":5})", "error: invalid type: integer `5`, expected string or map"},
        ReadCase{R"({"op":"dialog_mode","mode":"Native"})",
                 "error: unknown variant `Native`, expected `native` or `scripted`"},
        ReadCase{R"({"op":"dialog_mode","mode":{"scripted":1}})", "error: invalid type: integer `1`, expected unit"},
        ReadCase{R"({"op":"dialog_mode"})", "error: missing field `mode`"},
        ReadCase{R"({"op":"run_tests","shots":"sometimes"})",
                 "error: unknown variant `sometimes`, expected one of `never`, `on-failure`, `always`"},
        // Memory sizes.
        ReadCase{R"({"op":"memory_usage","fail_if_above":500})", R"({"op":"memory_usage","fail_if_above":500})"},
        ReadCase{R"({"op":"memory_usage","fail_if_above":"1G"})", R"({"op":"memory_usage","fail_if_above":1000000000})"},
        ReadCase{R"({"op":"memory_usage","fail_if_above":null})", R"({"op":"memory_usage","fail_if_above":null})"},
        ReadCase{R"({"op":"memory_usage","fail_if_above":"12 parsecs"})",
                 "error: memory size must be a non-negative whole byte count within u64, e.g. 500MB, 1G, or 512MiB"},
        ReadCase{R"({"op":"memory_usage","fail_if_above":-1})", "error: data did not match any variant of untagged enum Input"},
        ReadCase{R"({"op":"memory_usage","fail_if_above":1.5})", "error: data did not match any variant of untagged enum Input"},
        ReadCase{R"({"op":"memory_usage","fail_if_above":true})", "error: data did not match any variant of untagged enum Input"}));

TEST(StepReading, UnknownOpListsAllNamesInTableOrder) {
    std::string names;
    for (const OpInfo& op : step_op_table()) names += (names.empty() ? "`" : ", `") + std::string(op.name) + "`";
    EXPECT_EQ(read_text(R"({"op":"Tap"})"), "error: unknown variant `Tap`, expected one of " + names);
    EXPECT_TRUE(names.starts_with("`id_catalog`, `id_mounted`, `wait_for`,"));
    EXPECT_TRUE(names.ends_with("`size_class`, `resize`"));
}

TEST(StepReading, PositionsMarkTheOpWhereItStandsAndFieldsAfterTheStep) {
    struct Case {
        const char* text;
        std::size_t column;
    };
    for (const Case& c : {Case{R"({"op":"tap"})", 12}, Case{R"({"op":"Tap","id":1})", 11},
                          Case{R"({"op":"undo","op":"undo"})", 17},
                          Case{R"( {"op":"tap","id":5,"at":[1,2]}  )", 31},
                          Case{R"(["tap"])", 7}, Case{R"(["wait_idle", 1 ])", 17},
                          Case{R"({"op":"tap","id":"a"} x)", 23}}) {
        auto step = Step::from_json_text(c.text);
        ASSERT_FALSE(step) << c.text;
        EXPECT_EQ(step.error().position(), (TextPosition{1, c.column})) << c.text << ": " << step.error().text();
    }
}

TEST(StepReading, FromValueErrorsCarryNoPosition) {
    auto step = Step::from_json_value(json::parse(R"({"op":"tap"})"));
    ASSERT_FALSE(step);
    EXPECT_FALSE(step.error().position());
    EXPECT_EQ(step.error().text(), "missing field `id`");
}

}  // namespace
}  // namespace vesk_script_protocol
