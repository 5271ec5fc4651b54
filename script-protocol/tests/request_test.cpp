// The request line: shapes, refusal texts with their positions, the depth
// limit, and a bounded randomized run over mutated lines.

#include <random>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vesk/script_protocol/json_writer.h"
#include "vesk/script_protocol/request.h"
#include "vesk/script_protocol/step_table.h"
#include "vesk/testing/counting_heap.h"

namespace vesk_script_protocol {
namespace {

// Folds both results into one text, so that a case needs a single expected string. An empty token
// leaves two blanks in a row, as in "ok  undo".
std::string outcome(std::string_view line) {
    auto request = read_request(line);
    if (!request) return request.error().text();
    return "ok " + request->token + " " + std::string(request->step.op_name());
}

struct LineCase {
    std::string line;
    std::string expected;  // "ok {token} {op}" or the whole error text
};

// Carries the parameter type for one test body, which the Shapes and Syntax lists below both feed.
class RequestLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(RequestLine, ReadsOrRefusesWithPosition) {
    EXPECT_EQ(outcome(GetParam().line), GetParam().expected) << GetParam().line;
}

// A bare member without the outer braces, to be spliced into lines that are put together from
// pieces.
const std::string kUndo = R"("step":{"op":"undo"})";

// Columns count from 1 and name the byte at which the fault was noticed: {"token":"t"} is 13 bytes
// long and its missing step shows only at the closing brace, column 13. A duplicate is reported at
// the end of the second key, before its value is read. Unknown members are skipped, yet their
// syntax still counts, as the unclosed array under "id" shows. The last case has a newline, after
// which the column starts again.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RequestLine,
    ::testing::Values(
        LineCase{R"({"token":"t","step":{"op":"undo"}})", "ok t undo"},
        LineCase{R"({"step":{"op":"undo"},"token":""})", "ok  undo"},
        LineCase{R"( ["t", ["tap","x"]] )", "ok t tap"},
        LineCase{"", "EOF while parsing a value at line 1 column 0"},
        LineCase{R"({})", "missing field `token` at line 1 column 2"},
        LineCase{R"({"token":"t"})", "missing field `step` at line 1 column 13"},
        LineCase{R"({"step":{"op":"undo"}})", "missing field `token` at line 1 column 22"},
        LineCase{R"([])", "invalid length 0, expected struct Request with 2 elements at line 1 column 2"},
        LineCase{R"(["t"])", "invalid length 1, expected struct Request with 2 elements at line 1 column 5"},
        LineCase{R"(["t",{"op":"undo"},1])", "trailing characters at line 1 column 20"},
        LineCase{R"(["t",{"op":"undo"},])", "trailing comma at line 1 column 20"},
        LineCase{R"(["t",{"op":"undo"}, )", "trailing characters at line 1 column 20"},
        LineCase{R"(["t",{"op":"undo"})", "EOF while parsing a list at line 1 column 18"},
        LineCase{R"({"Token":"t","step":{"op":"undo"}})", "missing field `token` at line 1 column 34"},
        LineCase{R"({"token":"t","id":{"a":[1,2]},"step":{"op":"undo"}})", "ok t undo"},
        LineCase{R"({"token":"t","id":{"a":[1,2},"step":{"op":"undo"}})",
                 "expected `,` or `]` at line 1 column 28"},
        LineCase{R"({"token":"t","token":"t","step":{"op":"undo"}})",
                 "duplicate field `token` at line 1 column 20"},
        LineCase{R"({"token":"t","step":{"op":"undo"},"step":{"op":"undo"}})",
                 "duplicate field `step` at line 1 column 40"},
        LineCase{R"({"token":5,"step":{"op":"undo"}})",
                 "invalid type: integer `5`, expected a string at line 1 column 10"},
        LineCase{R"({"token":[1],"step":{"op":"undo"}})",
                 "invalid type: sequence, expected a string at line 1 column 12"},
        LineCase{R"("hello")", "invalid type: string \"hello\", expected struct Request at line 1 column 7"},
        LineCase{"42", "invalid type: integer `42`, expected struct Request at line 1 column 2"},
        LineCase{"-1.5", "invalid type: floating point `-1.5`, expected struct Request at line 1 column 4"},
        LineCase{"true", "invalid type: boolean `true`, expected struct Request at line 1 column 4"},
        LineCase{"null", "invalid type: null, expected struct Request at line 1 column 4"},
        LineCase{R"({"token":"t","step":{"op":"undo"}}{"token":"t","step":{"op":"undo"}})",
                 "trailing characters at line 1 column 35"},
        LineCase{R"({"token":"t","step":{"op":"tap"}})", "missing field `id` at line 1 column 32"},
        LineCase{"{\"token\":\"t\",\n\"step\":{\"op\":\"tap\"}}", "missing field `id` at line 2 column 19"}));

// The list of names in the middle is left open and only its first and last entries are fixed, so
// an op added between them does not break the test. Column 31 is the closing quote of "Tap", not
// the end of the step.
TEST(RequestLineUnknownOp, IsRefusedWhereTheOpStands) {
    const std::string text = outcome(R"({"token":"t","step":{"op":"Tap","id":"x"}})");
    EXPECT_TRUE(text.starts_with("unknown variant `Tap`, expected one of `id_catalog`, ")) << text;
    EXPECT_TRUE(text.ends_with("`resize` at line 1 column 31")) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, RequestLine,
    ::testing::Values(
        LineCase{R"({"token":"t","x":[1)", "EOF while parsing a list at line 1 column 19"},
        LineCase{R"({"token":"t")", "EOF while parsing an object at line 1 column 12"},
        LineCase{R"({)", "EOF while parsing an object at line 1 column 1"},
        LineCase{R"({"token":"t)", "EOF while parsing a string at line 1 column 11"},
        LineCase{R"({"token":)", "EOF while parsing a value at line 1 column 9"},
        LineCase{R"({"token":"t",)", "EOF while parsing a value at line 1 column 13"},
        LineCase{R"({"token":-)", "EOF while parsing a value at line 1 column 10"},
        LineCase{R"({"token" "t"})", "expected `:` at line 1 column 10"},
        LineCase{R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
        LineCase{R"({"token":"t" "step":1})", "expected `,` or `}` at line 1 column 14"},
        LineCase{R"({"token":tru})", "expected ident at line 1 column 13"},
        LineCase{R"({"token":nul)", "EOF while parsing a value at line 1 column 12"},
        LineCase{R"({"token":x})", "expected value at line 1 column 10"},
        LineCase{R"({"token":"\q"})", "invalid escape at line 1 column 12"},
        LineCase{R"({"token":01})", "invalid number at line 1 column 11"},
        LineCase{R"({"token":-x})", "invalid number at line 1 column 11"},
        LineCase{R"({"token":1.})", "invalid number at line 1 column 12"},
        LineCase{R"({"token":1e+})", "invalid number at line 1 column 13"},
        LineCase{R"({"token":1e400})", "number out of range at line 1 column 14"},
        LineCase{R"({"token":-1e400})", "number out of range at line 1 column 15"},
        LineCase{R"({"token":1e-400})", "invalid type: floating point `0.0`, expected a string at line 1 column 15"},
        LineCase{R"({"token":"\uDC00"})", "invalid unicode code point at line 1 column 16"},
        LineCase{R"({1:2})", "key must be a string at line 1 column 2"},
        LineCase{R"({,})", "key must be a string at line 1 column 2"},
        LineCase{R"({"token":"\uD800x"})", "lone leading surrogate in hex escape at line 1 column 17"},
        LineCase{R"({"token":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 22"},
        LineCase{R"({"token":"\uD83D\uDE00","step":{"op":"undo"}})", "ok \xF0\x9F\x98\x80 undo"},
        LineCase{R"({"token":"t",})", "trailing comma at line 1 column 14"},
        LineCase{R"({"x":[1,],"token":"t"})", "trailing comma at line 1 column 9"},
        LineCase{R"({"token":"\u12"})", "unexpected end of hex escape at line 1 column 15"},
        LineCase{"{\"token\":\"a\x01\"}",
                 "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
        LineCase{"{\"token\":\"a\xFF\"}", "invalid unicode code point at line 1 column 12"}));

// Gives depth levels in 2 * depth bytes, balanced, with nothing in the innermost array.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(RequestDepth, CountsTheRequestAndEverythingInsideTheStep) {
    // Ends right where the value begins, so its length plus n is the column of the nth opening
    // bracket.
    const std::string head = R"({"token":"t","step":{"op":"assert_value","id":"a","value":)";
    // The request is level 1 and the step level 2: 125 more levels fit.
    EXPECT_EQ(outcome(head + nested_arrays(125) + "}}"), "ok t assert_value");
    // One level more: 2 + 126 = 128 is refused, where 127 was accepted.
    const std::string deeper = head + nested_arrays(126) + "}}";
    // The refusal comes at the bracket that opens the level too many and does not wait for the
    // rest of the text.
    EXPECT_EQ(outcome(deeper),
              "recursion limit exceeded at line 1 column " + std::to_string(head.size() + 126));
    // A skipped unknown field of the step counts too.
    EXPECT_EQ(outcome(R"({"token":"t","step":{"op":"undo","x":)" + nested_arrays(126) + "}}").substr(0, 24),
              "recursion limit exceeded");
    // Here the unknown field precedes the op, so the step has to be read past before its type is
    // known; the limit must hold on that path as well.
    EXPECT_EQ(outcome(R"({"token":"t","step":{"x":)" + nested_arrays(126) + R"(,"op":"undo"}})").substr(0, 24),
              "recursion limit exceeded");
}

TEST(RequestDepth, OtherMembersOfTheRequestAreSkippedWithoutLimitOrRecursion) {
    // Deep enough that a reader using a stack frame for each level would be likely to run out of
    // stack.
    const std::string deep = nested_arrays(200000);
    EXPECT_EQ(outcome(R"({"token":"t","x":)" + deep + "," + kUndo + "}"), "ok t undo");
    // The second brace stands where a key is expected, so this fails at once, however many follow.
    // The cut at 20 is the length of the expected text.
    EXPECT_EQ(outcome(R"({"token":"t","x":)" + std::string(200000, '{') ).substr(0, 20),
              "key must be a string");
    // 17 is the length of the text before the first bracket, so the error stands at the last byte
    // of the line.
    EXPECT_EQ(outcome(R"({"token":"t","x":)" + std::string(200000, '[')),
              "EOF while parsing a list at line 1 column " + std::to_string(17 + 200000));
    // Inside the step the same text is refused at the limit, not read deeper.
    EXPECT_EQ(outcome(R"({"token":"t","step":{"op":"undo","x":)" + deep + "}}").substr(0, 24),
              "recursion limit exceeded");
}

TEST(RequestDepth, ASkippedValueHoldsLittleMoreThanItsTextWhileItIsRead) {
    // Any local peer may send such a line before it shows a token; the
    // levels it opens must cost a few bytes each, not a container apiece.
    constexpr std::size_t kLevels = 500000;
    std::string objects = R"({"x":)";
    // Each level takes 5 bytes of text, so a fifth of the count gives a line about as long as the
    // one of open brackets. The objects are never closed, which leaves all the levels open when
    // the text ends.
    for (std::size_t i = 0; i < kLevels / 5; ++i) objects += R"({"k":)";
    const std::string lines[] = {
        R"({"token":"t","x":)" + nested_arrays(kLevels) + "," + kUndo + "}",
        R"({"token":"t","x":)" + std::string(kLevels, '['),
        objects,
    };
    for (const std::string& line : lines) {
        // The line is built before the measurement begins, so only what the reader itself
        // allocates is counted. Whether the line is accepted does not matter here, hence the
        // dropped result.
        const std::size_t peak = vesk_testing::heap_peak_during([&] { (void)read_request(line); });
        // For the line of 500017 bytes that only opens arrays the bound is 2000068 bytes, about
        // four for each level. A container object kept for every level would go well past it.
        EXPECT_LT(peak, 4 * line.size()) << line.substr(0, 24);
    }
}

// Valid request lines, one per op with every field set, as mutation seeds.
std::vector<std::string> seed_lines() {
    std::vector<std::string> lines;
    // Driven by the op table, so a new op or field gets into the seeds without a change here.
    for (const OpInfo& op : step_op_table()) {
        nlohmann::json step = {{"op", op.name}};
        for (const FieldInfo& field : op.fields) {
            switch (field.kind) {
                // Holds a character beyond ASCII and a newline, so the seeds contain both
                // multi-byte text and an escape for the edits to damage.
                case FieldKind::Text: step[std::string(field.name)] = "t\u00e9xt\n"; break;
                case FieldKind::Number: step[std::string(field.name)] = -1.25e-3; break;
                case FieldKind::Texts: step[std::string(field.name)] = {"a", ""}; break;
                case FieldKind::Point: step[std::string(field.name)] = {1, 2.5}; break;
                // In nlohmann's brace notation a list becomes an object only if each element is a
                // pair that begins with a string. This one stays an array of arrays, while the
                // nested lists under Args become objects.
                case FieldKind::Points: step[std::string(field.name)] = {{1, 2}}; break;
                case FieldKind::Args: step[std::string(field.name)] = {{"k", {{"n", nullptr}}}}; break;
                case FieldKind::Json: step[std::string(field.name)] = {1, "x", {{"y", false}}}; break;
                case FieldKind::DialogMode: step[std::string(field.name)] = "native"; break;
                case FieldKind::ShotPolicy: step[std::string(field.name)] = {{"never", nullptr}}; break;
                case FieldKind::MemorySize: step[std::string(field.name)] = "2 GiB"; break;
                case FieldKind::Flag: step[std::string(field.name)] = true; break;
                // Kinds without a case of their own get 3, so a new kind that does not accept that
                // number makes the check of the seeds fail.
                default: step[std::string(field.name)] = 3; break;
            }
        }
        std::string line = R"({"token":"secret","step":)";
        // An EXPECT and not an ASSERT, since the function returns a value.
        EXPECT_TRUE(append_json(line, step));
        // Adds a member the request does not know, so that edits also land in text the reader
        // skips.
        line += ',' + std::string(R"("extra":[{"a":"b"},null])") + '}';
        lines.push_back(std::move(line));
    }
    return lines;
}

TEST(RequestFuzz, MutatedLinesNeverCrashAndEveryRefusalIsAPositionedMessage) {
    const std::vector<std::string> seeds = seed_lines();
    // Each seed has to be accepted unchanged; otherwise its mutations would only try lines that
    // were already broken.
    for (const std::string& seed : seeds) ASSERT_TRUE(read_request(seed)) << outcome(seed);

    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 random(20261221);
    const std::string alphabet = "{}[]:,\"\\ -+.0123456789eEtrufalsn\x01\xC3\xA9\xFFuD8";
    // Uses [\s\S] because a dot does not match a newline, which a message may contain. The one
    // group captures the column.
    const std::regex refusal(R"([\s\S]+ at line [0-9]+ column ([0-9]+))");
    // Draws from 0 to n - 1, so n must not be 0: the subtraction would wrap round to the largest
    // value.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::size_t accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string line = seeds[pick(seeds.size())];
        const int edits = 1 + static_cast<int>(pick(4));
        // Erasing or cutting can use up the line, and pick needs a nonempty one, so the edits stop
        // there.
        for (int e = 0; e < edits && !line.empty(); ++e) {
            const std::size_t at = pick(line.size());
            // Replaces a byte, inserts one, erases up to three, cuts off the tail, or copies up to
            // 19 bytes from one place in the line to another. The last can double keys and
            // brackets, which single bytes rarely do. An erase that reaches past the end stops at
            // the end.
            switch (pick(5)) {
                case 0: line[at] = alphabet[pick(alphabet.size())]; break;
                case 1: line.insert(at, 1, alphabet[pick(alphabet.size())]); break;
                case 2: line.erase(at, 1 + pick(3)); break;
                case 3: line.resize(at); break;
                case 4: line.insert(at, line.substr(pick(line.size()), pick(20))); break;
            }
        }
        auto request = read_request(line);
        if (request) {
            ++accepted;
            // Whatever is accepted writes back and reads again as the same step.
            std::string again = R"({"token":"","step":)";
            // Only the step is written back, under an empty token, so the comparison below does
            // not depend on how the token was damaged.
            ASSERT_TRUE(append_json(again, request->step.to_json_value()));
            again += '}';
            auto reread = read_request(again);
            ASSERT_TRUE(reread) << line << " -> " << again << ": " << outcome(again);
            EXPECT_EQ(reread->step, request->step) << line;
            continue;
        }
        const std::string text = request.error().text();
        std::smatch match;
        // Has to match before the group is read below, since match[1] holds nothing otherwise.
        ASSERT_TRUE(std::regex_match(text, match, refusal)) << line << " -> " << text;
        EXPECT_FALSE(request.error().message().empty());
        // No edit puts in a raw newline, so the line is the first and the column can be at most
        // its length. A larger one would mean the reader counted bytes that are not there.
        EXPECT_LE(std::stoul(match[1].str()), line.size()) << line << " -> " << text;
    }
    // Shows that the branch that writes a step back and reads it again ran at least once.
    EXPECT_GT(accepted, 0u);
}

}  // namespace
}  // namespace vesk_script_protocol
