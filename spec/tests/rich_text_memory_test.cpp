// What the rich-text readers hold while they read, measured at the allocator:
// markup and markdown may come from outside (a map source's attribution), so
// what a reader makes must stay within a small multiple of its input however
// the input nests its tags and links.
//
// This program replaces the global operator new and delete to track the bytes
// live at any moment and their peak (vesk/testing/counting_heap.h).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vesk/spec/markdown/markdown.h"
#include "vesk/spec/styled_codec/styled_html.h"
#include "vesk/testing/counting_heap.h"

namespace vesk_spec {
namespace {

std::string repeated(std::string_view part, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += part;
    return out;
}

// The runs and text a reader gave, kept for checks after the measurement.
struct Read {
    std::string text;
    std::vector<StyledRun> runs;
};

// A long target over text that changes style at every character, or over
// thousands of nested tags: each run or open element that copied the target
// multiplied it (20 KB of target and 8 KB of emphasis or tags made 80 MB).
TEST(RichTextMemory, ALongLinkOverManyStylesStaysInProportion) {
    const std::string target = "https://example.org/" + std::string(20000, 'u');
    const std::string html_link = "<a href=\"" + target + "\">";
    struct Case {
        const char* name;
        std::string input;
        std::function<Read(const std::string&)> read;
        std::string text;
    };
    const auto markdown = [](const std::string& input) {
        StyledText out = parse_markdown(input, Font::named(3));
        return Read{std::move(out.text), std::move(out.runs)};
    };
    const auto markup = [](const std::string& input) {
        StyledDocument out = parse_styled_html(input, Font::named(6));
        return Read{std::move(out.text), std::move(out.runs)};
    };
    const std::vector<Case> cases = {
        {"markdown emphasis inside one link", "[" + repeated("*a*b", 2000) + "](" + target + ")", markdown,
         repeated("ab", 2000)},
        {"markup tags inside one link", html_link + repeated("<b>x</b>y", 2000) + "</a>", markup,
         repeated("xy", 2000)},
        {"markup tags nested in a link", html_link + repeated("<b>", 4000) + "x", markup, "x"},
        {"markup blocks nested in a link", html_link + repeated("<div>", 4000) + "x", markup, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read read;
        const std::size_t peak = vesk_testing::heap_peak_during([&] { read = c.read(c.input); });
        EXPECT_LE(peak, 256 * c.input.size() + (std::size_t{1} << 20));
        EXPECT_EQ(read.text, c.text);
        // The first runs of the link, all an ordinary text would have,
        // still carry the target.
        ASSERT_FALSE(read.runs.empty());
        EXPECT_EQ(read.runs.front().link, target);
    }
}

}  // namespace
}  // namespace vesk_spec
