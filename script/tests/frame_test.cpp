// The executor's frame and the pure parts of the hop and the server: texts,
// classes, evidence, parsers and the waits, none of which needs a loop.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "vesk/core/tree/key.h"
#include "vesk/script/executor.h"
#include "vesk/script/hop.h"
#include "vesk/script/memory/memory_usage.h"
#include "vesk/script/memory_watch/memory_watch.h"
#include "vesk/script/quoted.h"
#include "vesk/script/server.h"
#include "vesk/script/step_helpers.h"

namespace vesk_script {
namespace {

using vesk_script_protocol::IdEvidence;

Step step_of(const char* json) {
    auto step = Step::from_json_text(json);
    EXPECT_TRUE(step) << json << ": " << (step ? "" : step.error().text());
    return std::move(step).value();
}

TEST(Quoted, EscapesWhatWouldBeAmbiguous) {
    const std::pair<std::string, std::string> cases[] = {
        {"open_trip", R"("open_trip")"},
        {"", R"("")"},
        {"a\"b", R"("a\"b")"},
        {"back\\slash", R"("back\\slash")"},
        {"l1\nl2\r\t", R"("l1\nl2\r\t")"},
        {std::string("nul\0x", 5), R"("nul\0x")"},
        {"bell\x07", R"("bell\u{7}")"},
        {"del\x7f", R"("del\u{7f}")"},
        {"line\u2028para\u2029", R"("line\u{2028}para\u{2029}")"},
        {"zero\u200bwidth", R"("zero\u{200b}width")"},  // a format character
        {"caf\u00e9 \u6771\u4eac", "\"caf\u00e9 \u6771\u4eac\""},
        {"bad\xff", R"("bad\u{fffd}")"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(vesk_script::quoted(text), expected);
    }
}

TEST(StepClassTable, ChoosesTheClassByOp) {
    const std::pair<const char*, std::optional<StepClass>> cases[] = {
        {R"({"op":"tap","id":"a"})", StepClass::Interaction},
        {R"({"op":"focus","id":"a"})", StepClass::Interaction},
        {R"({"op":"menu","id":"a"})", StepClass::Interaction},
        {R"({"op":"assert_text","id":"a","text":"t"})", StepClass::Assertion},
        {R"({"op":"assert_focused","id":"a"})", StepClass::Assertion},
        {R"({"op":"wait_for","id":"a"})", StepClass::Observed},
        {R"({"op":"assert_missing","id":"a"})", StepClass::Negative},
        {R"({"op":"assert_hidden","id":"a"})", StepClass::Negative},
        {R"({"op":"web_eval","id":"w","script":"1"})", StepClass::Observed},
        {R"({"op":"web_eval","id":"w","script":"1","contains":"x"})", StepClass::Assertion},
        {R"({"op":"web_eval","id":"w","script":"1","text":"x"})", StepClass::Assertion},
        {R"({"op":"activate","id":"a","index":0})", std::nullopt},
        {R"({"op":"press","id":"a"})", std::nullopt},
        {R"({"op":"id_mounted"})", std::nullopt},
        {R"({"op":"memory_usage"})", std::nullopt},
        {R"({"op":"pause","secs":1})", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(step_class_of(step_of(json)), expected);
    }
}

TEST(Evidence, OnlyASuccessfulClassedStepOnADeclaredIdGetsOne) {
    const std::vector<vesk_process::DeclarationEntry> catalogue = {
        {"open_trip", "travel", "1.0", {}, false},
        {"city_row", "travel", "1.0", {}, true},
        {"vesk::search", "vesk", "1.0", {}, false},
    };
    const vesk_script_protocol::DeclarationIndex index(catalogue);
    const std::vector<vesk_process::DeclarationEntry> nothing;
    const vesk_script_protocol::DeclarationIndex empty(nothing);
    const Response ok = Response::success();
    const Response failed = Response::failure("no element", true);
    struct Case {
        const char* name;
        const Response* answer;
        std::optional<std::string> id;
        std::optional<StepClass> step_class;
        bool present;
        const vesk_script_protocol::DeclarationIndex* catalogue;
        std::vector<IdEvidence> expected;
    };
    const Case cases[] = {
        {"declared, interaction", &ok, "open_trip", StepClass::Interaction, true, &index,
         {{"open_trip", StepClass::Interaction}}},
        {"keyed family", &ok, "city_row:new%20york", StepClass::Assertion, true, &index,
         {{"city_row", StepClass::Assertion}}},
        {"family with ::", &ok, "vesk::search", StepClass::Observed, true, &index,
         {{"vesk::search", StepClass::Observed}}},
        {"failed step", &failed, "open_trip", StepClass::Interaction, true, &index, {}},
        {"no class", &ok, "open_trip", std::nullopt, true, &index, {}},
        {"no id", &ok, std::nullopt, StepClass::Interaction, true, &index, {}},
        {"if_present found nothing", &ok, "open_trip", StepClass::Interaction, false, &index, {}},
        {"undeclared", &ok, "close_trip", StepClass::Interaction, true, &index, {}},
        {"keyed id of a static family", &ok, "open_trip:x", StepClass::Interaction, true, &index, {}},
        {"static id of a keyed family", &ok, "city_row", StepClass::Interaction, true, &index, {}},
        {"key not canonical", &ok, "city_row:new york", StepClass::Interaction, true, &index, {}},
        {"declarations conflict", &ok, "open_trip", StepClass::Interaction, true, nullptr, {}},
        {"nothing declared", &ok, "open_trip", StepClass::Interaction, true, &empty, {}},
        {"nothing declared, keyed id", &ok, "city_row:new%20york", StepClass::Assertion, true, &empty, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(evidence_for(*c.answer, c.id ? &*c.id : nullptr, c.step_class, c.present, c.catalogue), c.expected);
    }
}

TEST(ExecuteStep, AnswersTheFrameOps) {
    EXPECT_EQ(execute_step(step_of(R"({"op":"pause","secs":-3})"), 1), Response::success());
    EXPECT_EQ(execute_step(step_of(R"({"op":"expect_exit","within":0})"), 1), Response::success());
    EXPECT_EQ(execute_step(step_of(R"({"op":"memory_watch","interval_ms":100})"), 1),
              Response::failure("memory_watch requires a transport connection", false));
}

TEST(Responses, PlainShapesWriteTheirShortForms) {
    EXPECT_EQ(Response::success().to_line(), "{\"ok\":true,\"retryable\":false,\"screenshot_unsupported\":false}\n");
    EXPECT_EQ(Response::failure("bad token", false).to_line(),
              "{\"ok\":false,\"error\":\"bad token\",\"retryable\":false,\"screenshot_unsupported\":false}\n");
}

TEST(HexRgb, TakesExactlyHashAndSixDigits) {
    using Rgb = std::array<std::uint8_t, 3>;
    const std::pair<const char*, std::optional<Rgb>> cases[] = {
        {"#1A2b3C", Rgb{26, 43, 60}}, {"#000000", Rgb{0, 0, 0}}, {"#ffFFff", Rgb{255, 255, 255}},
        {"#1A2b3", std::nullopt},     {"#1A2b3C4D", std::nullopt}, {"1A2b3C4", std::nullopt},
        {"#1A2b3G", std::nullopt},    {"", std::nullopt},          {"# 1a2b3", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_hex_rgb(text), expected);
    }
}

TEST(SizeClasses, NamesAreExactAndPrintAsTypeNames) {
    const std::pair<const char*, std::optional<std::uint8_t>> widths[] = {
        {"compact", 0}, {"medium", 1}, {"expanded", 2}, {"large", 3}, {"extra-large", 4},
        {"auto", std::nullopt}, {"Compact", std::nullopt}, {"extra_large", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, level] : widths) EXPECT_EQ(parse_width_class(text), level) << text;
    EXPECT_EQ(parse_height_class("expanded"), 2);
    EXPECT_EQ(parse_height_class("large"), std::nullopt);
    EXPECT_EQ(size_class_text(0, 1), "SizeClass { width: Compact, height: Medium }");
    EXPECT_EQ(size_class_text(4, 2), "SizeClass { width: ExtraLarge, height: Expanded }");
}

TEST(TextKeyInput, OneCharacterIsItsKeyAnythingElseTheMark) {
    // The key is the character as Key encodes it, so a handler reading
    // Key::from_code sees the character that was typed.
    EXPECT_EQ(text_key_input("a", 1),
              vesk_core::KeyInput("a", vesk_core::Key::character('a').code(), vesk_core::KeyInput::kPressed, 1));
    EXPECT_EQ(vesk_core::Key::from_code(text_key_input("\u00e9", 0).key()), vesk_core::Key::character(0xe9));
    EXPECT_EQ(vesk_core::Key::from_code(text_key_input("\U0001F600", 0).key()), vesk_core::Key::character(0x1F600));
    EXPECT_EQ(vesk_core::Key::from_code(kNoSingleCharacterKey), vesk_core::Key::named(vesk_core::Key::Kind::None));
    EXPECT_EQ(text_key_input("ab", 0).key(), kNoSingleCharacterKey);
    EXPECT_EQ(text_key_input("", 0).key(), kNoSingleCharacterKey);
    EXPECT_EQ(text_key_input("ab", 0).text(), std::optional<std::string>("ab"));
}

TEST(TextKeyInput, ThePhaseIsKeptAndAReleaseTypesNothing) {
    using vesk_core::KeyInput;
    const std::string long_text(40, 'z');  // past the small-string buffer
    struct Case {
        std::string text;
        std::uint8_t phase;
        std::optional<std::string> typed;
    };
    const Case cases[] = {
        {"a", KeyInput::kPressed, "a"},       {"a", KeyInput::kRepeated, "a"},
        {"a", KeyInput::kReleased, std::nullopt}, {long_text, KeyInput::kRepeated, long_text},
        {long_text, KeyInput::kReleased, std::nullopt},
    };
    for (const Case& c : cases) {
        const KeyInput input = text_key_input(c.text, KeyInput::kShift, c.phase);
        EXPECT_EQ(input.phase(), c.phase) << c.text;
        EXPECT_EQ(input.text(), c.typed) << c.text << " phase " << int(c.phase);
        EXPECT_EQ(input.modifiers(), KeyInput::kShift);
        EXPECT_EQ(input.key(), text_key_input(c.text, 0).key());  // the key does not depend on the phase
    }
}

TEST(MemoryUsage, FormatsAndJudgesTheReading) {
    struct Case {
        std::optional<std::uint64_t> reading;
        std::optional<std::uint64_t> limit;
        bool ok;
        const char* message;
        const char* suffix;
    };
    const Case cases[] = {
        {123'456'789, std::nullopt, true, "Memory usage: 123.46 MB (123456789 bytes) [resident_set]", ""},
        {524'288, 524'288, true,
         "Memory usage: 0.52 MB (524288 bytes) [resident_set]; limit 0.52 MB (524288 bytes)", ""},
        {524'288, 524'287, false,
         "Memory usage: 0.52 MB (524288 bytes) [resident_set]; limit 0.52 MB (524287 bytes)", "; exceeds limit"},
        {std::nullopt, std::nullopt, false, "Memory usage: unavailable [resident_set]",
         "; cannot measure current app memory"},
        {std::nullopt, 10, false, "Memory usage: unavailable [resident_set]; limit 0.00 MB (10 bytes)",
         "; cannot measure current app memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Response r = memory_usage_response(c.reading, c.limit);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_FALSE(r.retryable);
        if (c.ok) EXPECT_FALSE(r.error.has_value());
        else EXPECT_EQ(r.error, std::string(c.message) + c.suffix);
        const nlohmann::json data = {{"bytes", c.reading ? nlohmann::json(*c.reading) : nlohmann::json()},
                                     {"limit_bytes", c.limit ? nlohmann::json(*c.limit) : nlohmann::json()},
                                     {"message", c.message},
                                     {"metric", "resident_set"}};
        EXPECT_EQ(r.data, data);
    }
    // The members are written in ascending key order.
    EXPECT_NE(memory_usage_response(1, std::nullopt).to_line().find(R"("data":{"bytes":1,"limit_bytes":null,"message")"),
              std::string::npos);
}

TEST(MemoryUsage, TheStepReadsThisProcess) {
    const Response r = execute_step(step_of(R"({"op":"memory_usage","fail_if_above":"512KiB"})"), 1);
    ASSERT_TRUE(r.data);
    EXPECT_GT((*r.data)["bytes"].get<std::uint64_t>(), 524'288u);
    EXPECT_EQ(r.error.value_or("").ends_with("; exceeds limit"), true);
    EXPECT_NE(r.error->find("limit 0.52 MB (524288 bytes)"), std::string::npos);
}

TEST(MemoryWatchInterval, ZeroOrOneHundredToSixtyThousand) {
    const std::pair<std::uint64_t, bool> cases[] = {{0, true},      {1, false},      {99, false},
                                                    {100, true},    {60000, true},   {60001, false},
                                                    {1u << 31, false}, {UINT64_MAX, false}};
    for (const auto& [interval, valid] : cases) EXPECT_EQ(is_valid_watch_interval(interval), valid) << interval;
}

TEST(ScriptPort, DigitsWithOneOptionalPlus) {
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"80", 80},          {"+80", 80},           {"65535", 65535},         {"0", 0},
        {"0080", 80},        {" 80", std::nullopt}, {"80 ", std::nullopt},    {"-1", std::nullopt},
        {"65536", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},      {"++80", std::nullopt},
        {"8o", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, port] : cases) EXPECT_EQ(parse_script_port(text), port) << '"' << text << '"';
}

TEST(Token, MatchesOnlyTheSameBytes) {
    EXPECT_TRUE(token_matches("s3cret", "s3cret"));
    EXPECT_TRUE(token_matches("", ""));
    EXPECT_FALSE(token_matches("S3cret", "s3cret"));
    EXPECT_FALSE(token_matches("s3cre", "s3cret"));
    EXPECT_FALSE(token_matches("s3cret ", "s3cret"));
    EXPECT_FALSE(token_matches(std::string("s3cret\0", 7), "s3cret"));
}

TEST(MainWait, OnlyAPlainPositiveFiniteNumberCounts) {
    const std::pair<std::optional<std::string_view>, double> cases[] = {
        {std::nullopt, 30}, {"2", 2},       {"0.25", 0.25}, {"+1.5", 1.5}, {"1e1", 10},   {".5", 0.5},
        {"5.", 5},          {"2E-1", 0.2},  {"0", 30},      {"-1", 30},    {"-0", 30},    {"inf", 30},
        {"nan", 30},        {"infinity", 30}, {"1e400", 30}, {" 2", 30},   {"2 ", 30},    {"", 30},
        {"0x10", 30},       {"1e", 30},     {"abc", 30},    {"1,5", 30},   {"1e20", 1e9}, {"\xff", 30},
    };
    for (const auto& [text, secs] : cases) {
        SCOPED_TRACE(text ? std::string(*text) : "unset");
        EXPECT_DOUBLE_EQ(main_wait_secs(text), secs);
    }
}

TEST(StepTimeout, OnlyAPositiveTimeoutReplacesFiveSeconds) {
    const std::pair<const char*, double> cases[] = {
        {R"({"op":"assert_text","id":"a","text":"t","timeout_secs":12})", 12},
        {R"({"op":"assert_text","id":"a","text":"t","timeout_secs":0})", 5},
        {R"({"op":"assert_text","id":"a","text":"t","timeout_secs":-2})", 5},
        {R"({"op":"wait_for","id":"a","timeout_secs":2.5})", 2.5},
        {R"({"op":"wait_for","id":"a","timeout_secs":1e300})", kLongestStepTimeoutSecs},
        {R"({"op":"run_tests","timeout_secs":3600.5})", 3600},
        {R"({"op":"run_tests","timeout_secs":3599.5})", 3599.5},
        {R"({"op":"tap","id":"a"})", 5},
    };
    for (const auto& [json, secs] : cases) EXPECT_DOUBLE_EQ(step_timeout_secs(step_of(json)), secs) << json;
}

TEST(StallMessage, RoundsHalfToEven) {
    const std::pair<double, const char*> cases[] = {{2.5, "2s"}, {3.5, "4s"}, {5, "5s"}, {30, "30s"}, {0.4, "0s"},
                                                    {2.6, "3s"}};
    for (const auto& [secs, number] : cases) {
        EXPECT_EQ(stall_message(secs), std::string("main thread did not respond within ") + number +
                                           " — raise VESK_SCRIPT_MAIN_TIMEOUT_SECS if this machine is just slow");
    }
}

}  // namespace
}  // namespace vesk_script
