// The response line: member order, omissions, value forms and the fallback
// line.

#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vesk/script_protocol/json_writer.h"
#include "vesk/script_protocol/response.h"

namespace vesk_script_protocol {
namespace {

using nlohmann::json;

std::string written(const Response& response) {
    std::string out;
    EXPECT_TRUE(response.write_json(out));
    return out;
}

TEST(ResponseLine, WritesMembersInDeclaredOrderAndLeavesOutTheAbsent) {
    Response plain;
    plain.ok = true;
    EXPECT_EQ(written(plain), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");

    Response bad_token;
    bad_token.error = "bad token";
    EXPECT_EQ(written(bad_token),
              R"({"ok":false,"error":"bad token","retryable":false,"screenshot_unsupported":false})");

    Response full;
    full.ok = true;
    full.retryable = true;
    full.error = "e";
    full.png_base64 = "iVBO";
    full.screenshot_unsupported = true;
    full.capture_revision = 0;
    full.fast_animations = false;
    full.data = nullptr;
    full.id_evidence = {{"city_row", StepClass::Interaction}, {"vesk::search", StepClass::Negative}};
    full.memory_sample = MemorySample{std::nullopt, "resident_set"};
    full.main_thread_stalled = true;
    full.fast_poll = true;
    EXPECT_EQ(written(full),
              R"({"id_evidence":[{"family":"city_row","class":"interaction"},)"
              R"({"family":"vesk::search","class":"negative"}],"ok":true,"error":"e",)"
              R"("retryable":true,"png_base64":"iVBO","screenshot_unsupported":true,)"
              R"("capture_revision":0,"fast_animations":false,"data":null,)"
              R"("memory_sample":{"bytes":null,"metric":"resident_set"},"main_thread_stalled":true})");
}

TEST(ResponseLine, WritesValuesInTheirExactForms) {
    Response r;
    r.ok = true;
    r.capture_revision = std::numeric_limits<std::uint32_t>::max();
    r.memory_sample = MemorySample{123456789012ULL, "resident_set"};
    r.data = json::parse(R"({"version":"1","family":"f","keyed":true})");
    EXPECT_EQ(written(r),
              R"({"ok":true,"retryable":false,"screenshot_unsupported":false,"capture_revision":4294967295,)"
              R"("data":{"family":"f","keyed":true,"version":"1"},)"
              R"("memory_sample":{"bytes":123456789012,"metric":"resident_set"}})");
}

TEST(JsonWriter, WritesShortestNumbersAndEscapesExactly) {
    struct Case {
        json value;
        const char* text;
    };
    for (const Case& c : {
             Case{2.0, "2.0"}, Case{0.1, "0.1"}, Case{-0.0, "-0.0"}, Case{1e300, "1e+300"},
             Case{std::numeric_limits<double>::infinity(), "null"}, Case{std::nan(""), "null"},
             Case{json(UINT64_MAX), "18446744073709551615"}, Case{json(INT64_MIN), "-9223372036854775808"},
             Case{"a\"b\\c\n\x01\x1f\x7f/\b\f\r\t", R"("a\"b\\c\n\u0001\u001f)" "\x7f" R"(/\b\f\r\t")"},
             Case{"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
             Case{json::array({json::object(), json::array(), nullptr, true}), "[{},[],null,true]"},
         }) {
        std::string out;
        ASSERT_TRUE(append_json(out, c.value));
        EXPECT_EQ(out, c.text);
    }
}

TEST(JsonWriter, ReplacesInvalidUtf8SoTheLineStaysValidJson) {
    Response r;
    r.error = std::string("bad \xFF\xC3 and \xE2\x82 end \xC0\xAF");
    r.data = json::object({{std::string("k\xFE"), std::string("\xED\xA0\x80")}});
    const std::string line = written(r);
    EXPECT_NE(line.find(R"("error":"bad )" "\xEF\xBF\xBD\xEF\xBF\xBD" " and " "\xEF\xBF\xBD" " end "
                        "\xEF\xBF\xBD\xEF\xBF\xBD" "\""),
              std::string::npos)
        << line;
    const json parsed = json::parse(line);  // throws on invalid UTF-8
    EXPECT_EQ(parsed["data"].begin().key(), "k\xEF\xBF\xBD");
}

TEST(JsonWriter, WritesDeeplyNestedDataWithoutRecursion) {
    json deep = json::array();
    for (int i = 0; i < 100000; ++i) deep = json::array({std::move(deep)});
    std::string out;
    ASSERT_TRUE(append_json(out, deep));
    EXPECT_EQ(out.size(), 2u * 100001u);
}

TEST(ResponseLine, FallsBackToTheFixedLineWhenDataCannotBeWritten) {
    Response r;
    r.ok = true;
    r.data = json::binary({1, 2, 3});
    std::string out;
    EXPECT_FALSE(r.write_json(out));
    EXPECT_EQ(r.to_line(), "{\"ok\":false}\n");
    EXPECT_EQ(std::string(R"({"ok":false})").size(), 12u);
    r.data = json::array({1});
    EXPECT_EQ(r.to_line(), "{\"ok\":true,\"retryable\":false,\"screenshot_unsupported\":false,\"data\":[1]}\n");
}

}  // namespace
}  // namespace vesk_script_protocol
