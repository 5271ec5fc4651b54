// Inline markdown: every construct, nesting, rollback of unclosed markers,
// and agreement with the literal backtracking definition on random inputs.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "styled_describe.h"
#include "vesk/spec/markdown/markdown.h"

namespace vesk_spec {
namespace {

// Passed both to the parser and to describe, and put on each run the oracle builds, so the two
// sides of a comparison start from the same font.
const Font kBase = Font::named(3);

// The runs string is in describe's notation, with half-open ranges that count bytes of the output
// text, not characters: in "café é" each é takes two bytes, so the last one is [6,8). Leaving it
// out means that no runs are expected.
struct Case {
    std::string source;
    std::string text;
    std::string runs = "";
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const StyledText out = parse_markdown(c.source, kBase);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(testing::describe(out.runs, kBase), c.runs);
    }
}

// An underscore is a marker inside a word too, so "snake_case_name" loses both and sets "case" in
// italic. A lone "~" is plain text. A backslash stays in the text when what follows is not
// punctuation, or when nothing follows.
TEST(Markdown, Constructs) {
    check({
        {"", ""},
        {"plain text", "plain text"},
        {"**bold** and *it*", "bold and it", "[0,4) weight=6 | [9,11) italic"},
        {"__b__ _i_", "b i", "[0,1) weight=6 | [2,3) italic"},
        {"`a*b*`", "a*b*", "[0,4) mono"},
        {"`a\\`b`", "a`b", "[0,3) mono"},
        {"~~gone~~", "gone", "[0,4) strike"},
        {"~x~", "~x~"},
        {"\\*not\\*", "*not*"},
        {"\\q \\", "\\q \\"},
        {"[site](x y )", "site", "[0,4) link=x y fg=role7 underline"},
        {"[a] (b)", "[a] (b)"},
        {"[a]", "[a]"},
        {"[a](b", "[a](b"},
        {"[**b**](u)", "b", "[0,1) weight=6 link=u fg=role7 underline"},
        {"# head\n- item", "# head\n- item"},
        {"snake_case_name", "snakecasename", "[5,9) italic"},
        {"caf\xc3\xa9 *\xc3\xa9*", "caf\xc3\xa9 \xc3\xa9", "[6,8) italic"},
    });
}

// A translated text puts U+2068 and U+2069 around each placeable: a target
// written as one opened nothing, since no address holds them. The link's
// text keeps its marks, which order it among text of the other direction.
TEST(Markdown, LinkTargetsLeaveOutIsolationMarks) {
    // Each mark is three bytes in UTF-8, which is why the link text around "Zürich" spans 3 + 7 +
    // 3 = 13 bytes. In the " #route " case the spaces lie between the marks, so trimming the raw
    // target alone would not reach them.
    const std::string open = "\u2068";
    const std::string close = "\u2069";
    check({
        {"[site](" + open + "https://example.org/a" + close + ")", "site",
         "[0,4) link=https://example.org/a fg=role7 underline"},
        {"[x](https://example.org/" + open + "guide" + close + "?q=" + open + "1" + close + ")", "x",
         "[0,1) link=https://example.org/guide?q=1 fg=role7 underline"},
        {"[x](" + open + " #route " + close + ")", "x", "[0,1) link=#route fg=role7 underline"},
        {"[" + open + "Z\xc3\xbcrich" + close + "](u)", open + "Z\xc3\xbcrich" + close,
         "[0,13) link=u fg=role7 underline"},
        {"[a](" + open + close + ")", "a", "[0,1) link= fg=role7 underline"},
    });
}

// A closing "*" also matches the first half of "**", so "*a **b** c*" is three italic spans in a
// row and has no bold. "[`](x)`](y)" is no link because the code span swallows the first "]".
// "****" opens and closes at once, leaving neither text nor a run.
TEST(Markdown, NestingAndRollback) {
    check({
        {"**a *b* c**", "a b c", "[0,2) weight=6 | [2,3) weight=6 italic | [3,5) weight=6"},
        {"*a **b** c*", "a b c", "[0,2) italic | [2,3) italic | [3,5) italic"},
        {"**unclosed", "**unclosed"},
        {"**x*", "*x", "[1,2) italic"},
        {"*a", "*a"},
        {"`open", "`open"},
        {"~~open", "~~open"},
        {"[open](x", "[open](x"},
        // The outer "[" takes its shape from the first "]", which the inner
        // link uses up: the outer text would close at a later "]", so it is
        // no link (read literally, " d" would be read twice).
        {"[a [b](c) d](e)", "[a b d](e)", "[3,4) link=c fg=role7 underline"},
        {"[x [y](z)](w)", "[x y](w)", "[3,4) link=z fg=role7 underline"},
        {"[`](x)`](y)", "[](x)](y)", "[1,5) mono"},
        {"[x *y](u)", "x *y", "[0,4) link=u fg=role7 underline"},
        {"*a [b* c](u)", "*a b* c", "[3,7) link=u fg=role7 underline"},
        {"~~a `b` c~~", "a b c", "[0,2) strike | [2,3) mono strike | [3,5) strike"},
        {"****", "", ""},
    });
}

// The reader as literally defined: parse ahead, and on failure roll back
// and take the marker as text. Exponential on unclosed markers, so only for
// short inputs; the reader under test must agree with it exactly.
class BacktrackingOracle {
public:
    // Keeps only a view, so the string passed in must outlive the call to parse.
    explicit BacktrackingOracle(std::string_view input) : input_(input) {}

    // Good for one call, since the result is moved out and pos_ stays at the end. With no closer
    // the top level returns false, which is ignored here.
    StyledText parse() {
        parse_inline(0, std::nullopt, std::nullopt);
        return std::move(out_);
    }

private:
    // The four ranges are the ASCII punctuation characters, the only ones a backslash can escape.
    static bool punct(char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b >= 0x21 && b <= 0x2F) || (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x60) ||
               (b >= 0x7B && b <= 0x7E);
    }

    // The bits of flags are 1 for bold, 2 for italic, 4 for code and 8 for strikethrough, and they
    // add up: bold italic is 3. A link is kept apart from them and brings its own colour and
    // underline. The offsets s and e index out_.text.
    StyledRun run(std::size_t s, std::size_t e, int flags, const std::optional<std::string>& link) {
        StyledRun r;
        r.font = kBase;
        r.weight = (flags & 1) ? 6 : 255;
        r.italic = (flags & 2) ? 1 : 0;
        r.monospace = (flags & 4) ? 1 : 0;
        if (flags & 8) r.strikethrough = Decoration{};
        if (link) {
            r.link = *link;
            r.foreground = ThemeColor::role(7);
            r.underline = Decoration{};
        }
        r.start = s;
        r.end = e;
        return r;
    }

    // Inserts in order of start rather than appending, because the text before a marker gets its
    // run only after the marker's inside has been parsed. In "**a *b* c**" the run [2,3) is stored
    // first, then [0,2) goes in ahead of it.
    void push_run(std::size_t s, std::size_t e, int flags, const std::optional<std::string>& link) {
        // Empty stretches and text with no style get no run, so plain input gives an empty list.
        if (s >= e || (flags == 0 && !link)) return;
        auto it = out_.runs.begin();
        while (it != out_.runs.end() && it->start < e) ++it;
        out_.runs.insert(it, run(s, e, flags, link));
    }

    // Expects the marker at pos_. The inner flags apply between the markers and flags to the text
    // around them. On success it stores the pending text before the marker and moves the caller's
    // seg past the inner text; on failure it leaves text, runs, position and seg as they were.
    bool try_delimited(std::string marker, int inner, int flags, const std::optional<std::string>& link,
                       std::size_t& seg) {
        const std::size_t text_len = out_.text.size(), runs = out_.runs.size(), pos = pos_;
        pos_ += marker.size();
        if (parse_inline(inner, link, marker)) {
            push_run(seg, text_len, flags, link);
            seg = out_.text.size();
            return true;
        }
        // Cutting back to the old count is enough: runs added during the attempt start at or after
        // text_len, so push_run places them behind the earlier ones. The cut is needed because an
        // unclosed parse_inline still stores its runs.
        out_.runs.resize(runs);
        out_.text.resize(text_len);
        pos_ = pos;
        return false;
    }

    // Returns whether the closer was found. On false, whatever was read is still in out_ and pos_
    // is at the end of the input, so a caller that wanted the closer must roll back. Here seg
    // marks where the text not yet covered by a run begins.
    bool parse_inline(int flags, const std::optional<std::string>& link, const std::optional<std::string>& closer) {
        std::size_t seg = out_.text.size();
        const int current = flags & ~4;
        bool closed = false;
        while (pos_ < input_.size()) {
            // Tested before escapes and openers, so a character that could either close this level
            // or open a new one closes it.
            if (closer && input_.substr(pos_).starts_with(*closer)) {
                pos_ += closer->size();
                closed = true;
                break;
            }
            const char c = input_[pos_];
            // Comes before the code check, so escapes work inside code as well: "`a\`b`" gives
            // "a`b" instead of closing at the second backtick.
            if (c == '\\' && pos_ + 1 < input_.size() && punct(input_[pos_ + 1])) {
                out_.text.push_back(input_[pos_ + 1]);
                pos_ += 2;
                continue;
            }
            bool done = false;
            // Inside code no marker opens anything; the empty branch leaves done false and the
            // character is copied below.
            if (flags & 4) {
            } else if (c == '*' || c == '_') {
                const bool twice = pos_ + 1 < input_.size() && input_[pos_ + 1] == c;
                done = twice ? try_delimited(std::string(2, c), current | 1, flags, link, seg)
                             : try_delimited(std::string(1, c), current | 2, flags, link, seg);
            } else if (c == '`') {
                done = try_delimited("`", current | 4, flags, link, seg);
            } else if (c == '~' && pos_ + 1 < input_.size() && input_[pos_ + 1] == '~') {
                done = try_delimited("~~", current | 8, flags, link, seg);
            } else if (c == '[') {
                // A raw search that ignores escapes and nesting, and fixes b and p before the text
                // is parsed. For "[site](x y )" b is 5 and p is 11, so the target is the four
                // bytes "x y ", trimmed to "x y".
                const std::size_t b = input_.find(']', pos_ + 1);
                if (b != std::string_view::npos && b + 1 < input_.size() && input_[b + 1] == '(') {
                    const std::size_t p = input_.find(')', b + 2);
                    if (p != std::string_view::npos) {
                        std::string target(input_.substr(b + 2, p - b - 2));
                        while (!target.empty() && target.back() == ' ') target.pop_back();
                        while (!target.empty() && target.front() == ' ') target.erase(0, 1);
                        const std::optional<std::string> inner_link = link ? link : std::optional(target);
                        const std::size_t text_len = out_.text.size(), runs = out_.runs.size(), pos = pos_;
                        ++pos_;
                        // Departure from the literal definition: the text must
                        // close at the "]" that gave the link its shape.
                        if (parse_inline(current, inner_link, std::string("]")) && pos_ == b + 1) {
                            // Skips the target, which was already read and must not show up as
                            // text.
                            pos_ = p + 1;
                            push_run(seg, text_len, flags, link);
                            seg = out_.text.size();
                            done = true;
                        } else {
                            out_.runs.resize(runs);
                            out_.text.resize(text_len);
                            pos_ = pos;
                        }
                    }
                }
            }
            // A failed marker gives up just one character as text, and the next one gets its own
            // try. In "**x*" the pair never closes, so the first "*" is copied and "*x*" is then
            // read as italic.
            if (!done) {
                out_.text.push_back(input_[pos_]);  // ASCII-only inputs
                ++pos_;
            }
        }
        // Stores the text after the last nested construct, whether or not the closer was found.
        if (out_.text.size() > seg && (flags != 0 || link)) out_.runs.push_back(run(seg, out_.text.size(), flags, link));
        return closed;
    }

    std::string_view input_;
    std::size_t pos_ = 0;
    StyledText out_;
};

TEST(Markdown, AgreesWithTheBacktrackingDefinition) {
    // Markers outnumber letters here, and "*", "_" and "~" are listed twice, so doubled markers
    // come up often.
    const std::string alphabet = "**__`~~[]()\\ ab";
    std::mt19937 random(20261221);
    for (int round = 0; round < 30000; ++round) {
        std::string source;
        // Lengths run from 0 to 16, which keeps the exponential oracle affordable. The fixed seed
        // and plain remainders give the same inputs with any standard library, which the standard
        // distributions do not promise.
        const std::size_t length = random() % 17;
        for (std::size_t i = 0; i < length; ++i) source.push_back(alphabet[random() % alphabet.size()]);
        const StyledText expected = BacktrackingOracle(source).parse();
        const StyledText actual = parse_markdown(source, kBase);
        ASSERT_EQ(actual.text, expected.text) << source;
        ASSERT_EQ(testing::describe(actual.runs, kBase), testing::describe(expected.runs, kBase)) << source;
    }
}

// Read literally, each of k nested links rereads the text after the
// innermost ")", so this 3 KB input gave about 1 MB of text.
TEST(Markdown, NestedBracketsDoNotAmplifyTheText) {
    const std::string source = std::string(1000, '[') + "a](x)" + std::string(1000, ' ') + "b" + std::string(1000, ']');
    MarkdownParseStats stats;
    const StyledText out = parse_markdown(source, kBase, &stats);
    EXPECT_LE(out.text.size(), source.size());
    // The source has 3,006 bytes, so the limit is 36,084 steps. Rereading the 1,000 spaces once
    // for each bracket would touch a million characters.
    EXPECT_LE(stats.steps, 12u * (source.size() + 1));
    // All the "[" share the same first "]", and only the innermost closes there; the others stay
    // as text.
    ASSERT_EQ(out.runs.size(), 1u);
    EXPECT_EQ(out.runs[0].link, "x");
}

TEST(Markdown, StepsStayLinearOnAdversarialInput) {
    const std::string patterns[] = {"*", "_", "~~", "`", "[", "*a_b~~c`d[e", "**x*y__z_", "[a](b *c ", "[`](x)"};
    for (const std::string& pattern : patterns) {
        std::string source;
        while (source.size() < 10000) source += pattern;
        // Gives each pattern the same limit of 120,012 steps and may cut the last repeat short:
        // the 11-byte pattern fits 909 times and leaves a single "*" at the end.
        source.resize(10000);
        MarkdownParseStats stats;
        const StyledText out = parse_markdown(source, kBase, &stats);
        EXPECT_LE(stats.steps, 12u * (source.size() + 1)) << pattern;
        EXPECT_LE(out.text.size(), source.size()) << pattern;
    }
}

}  // namespace
}  // namespace vesk_spec
