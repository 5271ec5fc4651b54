// The HTML-like markup reader: whitespace, blocks and lists, entities, the
// CSS subset, attribute lookup and colour values.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "styled_describe.h"
#include "vesk/spec/styled_codec/styled_html.h"

namespace vesk_spec {
namespace {

// Given to both the reader and describe, so text that keeps the base font prints neither a size
// nor a font.
const Font kBase = Font::named(6);

// The two defaults are expectations, not gaps: a row that leaves out runs or paragraphs asserts
// that the reader made none.
struct Case {
    std::string markup;
    std::string text;
    std::string runs = "";
    std::string paragraphs = "";
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Names the markup in a failure, since the lines reported below are the same for all rows.
        SCOPED_TRACE(c.markup);
        const StyledDocument doc = parse_styled_html(c.markup, kBase);
        EXPECT_EQ(doc.text, c.text);
        EXPECT_EQ(testing::describe(doc.runs, kBase), c.runs);
        EXPECT_EQ(testing::describe(doc.paragraphs), c.paragraphs);
    }
}

TEST(StyledHtml, WhitespaceAndParagraphs) {
    // Breaks collapse as spaces do: two <br> in a row give one newline, and nested blocks leave no
    // empty line. A break shows only between two pieces of text, so "<p>x</p>" ends without one,
    // and the spaces on both sides of a break go. A leading space is kept, as a single one, and
    // <pre> gets no special treatment. A paragraph record appears only when it has something to
    // say, as with the margin here.
    check({
        {"", ""},
        {"plain", "plain"},
        {"  Hello", " Hello"},
        {"a\n\n b", "a b"},
        {"a\t\r\x0b\x0c b", "a b"},
        {"a\xc2\x85\xe2\x80\x83\xe3\x80\x80z", "a z"},  // NEL, em space, ideographic space
        {"<p>a</p><p>b</p>", "a\nb"},
        {"<p style='margin-top: 4px'>a</p>", "a", "", "[0,1) top=4"},
        {"a<br>b", "a\nb"},
        {"a<br/>b", "a\nb"},
        {"a<br><br>b", "a\nb"},
        {"a</br>b", "a\nb"},
        {"abc\n\n", "abc"},
        {"<p>x</p>", "x"},
        {"<p>a </p> b", "a\nb"},
        {"<pre>  a  b</pre>", " a b"},
        {"<div>a<div>b</div>c</div>", "a\nb\nc"},
    });
}

TEST(StyledHtml, ListsAndBlockquotes) {
    // Items of <ul> and a bare <li> have number 0, while <ol> counts from 1. A range takes in the
    // newline that ends its item: in "a\nb" the first item is [0,2) and the last, with no newline
    // after it, is [2,3). A <p> inside a <blockquote> does not take over its indent, and an
    // explicit margin-left replaces the default 24. Lengths may lack a unit or repeat "px", but
    // "1em" is ignored, and so is "Center" with a capital.
    check({
        {"<ul><li>a</li><li>b</li></ul>", "a\nb", "", "[0,2) list=2 item=0 | [2,3) list=2 item=1"},
        {"<ol><li>a</li><li>b</li></ol>", "a\nb", "", "[0,2) list=2 item=1 | [2,3) list=2 item=2"},
        {"<ul><li>a<ol><li>b</li></ol></li></ul>", "a\nb", "",
         "[0,2) list=2 item=0 | [2,3) list=2 item=1 depth=1"},
        {"<li>x</li>", "x", "", "[0,1) list=1 item=0"},
        {"<blockquote>q</blockquote>", "q", "", "[0,1) indent=24"},
        {"<blockquote><p>q</p></blockquote>", "q"},
        {"<blockquote style='margin-left: 8px'>q</blockquote>", "q", "", "[0,1) indent=8"},
        {"<li style='margin-left:10'>x</li>", "x", "", "[0,1) list=1 item=0 indent=10"},
        {"<p style='text-align:center'>a</p><p style='text-align: end'>b</p>", "a\nb", "",
         "[0,2) align=1 | [2,3) align=2"},
        {"<div style='text-align:justify; margin-bottom: 2.5pxpx'>a</div>", "a", "", "[0,1) bottom=2.5 align=3"},
        {"<p style='text-align:Center'>a</p>", "a"},
        {"<p style='margin-top: 1em'>a</p>", "a"},
        {"<p style='margin-block-start: 3px; margin-block-end: 5px; padding-inline-start: 7px'>a</p>", "a", "",
         "[0,1) indent=7 top=3 bottom=5"},
        {"<div style='color:red'>t</div>", "t"},
        {"</ul></ol></li>a", "a"},
    });
}

TEST(StyledHtml, InlineTags) {
    // Neighbouring runs of equal style come out as one, so two <b> elements side by side give
    // [0,2). An inner <a> without href removes the link from its own text, and the outer link
    // resumes after it. A heading drops the italic around it; <h4> has the neutral scale, so none
    // is printed. A "<" opens a tag even in prose: in "1 < 2 and 3 > 2" everything up to the ">"
    // is dropped, and the two spaces left around it collapse into one.
    check({
        {"<b>bold</b> text", "bold text", "[0,4) weight=6"},
        {"<strong>s</strong><i>i</i><em>e</em>", "sie", "[0,1) weight=6 | [1,3) italic"},
        {"<u>u</u><ins>i</ins>", "ui", "[0,2) underline"},
        {"<s>s</s><del>d</del><strike>k</strike>", "sdk", "[0,3) strike"},
        {"<tt>a</tt><kbd>b</kbd><code>c</code><samp>d</samp>", "abcd", "[0,4) mono"},
        {"<B>x</B>", "x", "[0,1) weight=6"},
        {"<b>a<i>b</i>c</b>", "abc", "[0,1) weight=6 | [1,2) weight=6 italic | [2,3) weight=6"},
        {"<b>a</b><b>b</b>", "ab", "[0,2) weight=6"},
        {"<b>x", "x", "[0,1) weight=6"},
        {"<blink>x</blink>", "x"},
        {"<a href='x'>link</a>", "link", "[0,4) link=x"},
        {"<a HREF=\"Case/Kept\">l</a>", "l", "[0,1) link=Case/Kept"},
        {"<a href='x'>a<a>b</a>c</a>", "abc", "[0,1) link=x | [2,3) link=x"},
        {"<h1>T</h1>", "T", "[0,1) scale=2 weight=6"},
        {"<h2 style='color:blue'>T</h2>", "T", "[0,1) scale=1.5 weight=6"},
        {"<h3>a</h3><h4>b</h4><h5>c</h5><h6>d</h6>", "a\nb\nc\nd",
         "[0,1) scale=1.17 weight=6 | [2,3) weight=6 | [4,5) scale=0.83 weight=6 | [6,7) scale=0.67 weight=6"},
        {"<i><h1>T</h1></i>", "T", "[0,1) scale=2 weight=6"},
        {"<script>var x;</script>after", "after"},
        {"<SCRIPT>a</ScRiPt>b", "b"},
        {"<script>never closed", ""},
        {"<b>x<style>p{}</style>y</b>", "xy", "[0,1) weight=6"},
        {"1 < 2 and 3 > 2", "1 2"},
        {"a < b", "a"},
        {"<b>a</b></b></b>c", "ac", "[0,1) weight=6"},
    });
}

// The space a styled element held before a block or line break is dropped
// with its style: nothing after the break takes it, and at the start of the
// text there is no space left to style.
TEST(StyledHtml, AStyledSpaceBeforeABreakStylesNothingAfterIt) {
    // In "<b>a </b><br>b" the bold text was two bytes long; the break removes the space, so the
    // run must shrink to [0,1) or it would cover the newline. A paragraph holding nothing but such
    // a space leaves no record either, although it has a margin.
    check({
        {"<i> </i><p>b</p>", "b"},
        {"<b> </b><br>c", "c"},
        {"<a href='u'>\n  </a>\n<div>d</div>", "d"},
        {"<i> </i><li>b</li>", "b", "", "[0,1) list=1 item=0"},
        {"<p style='margin-top:4px'><i> </i></p><p>z</p>", "z"},
        {"x<br><b> </b><p>y</p>", "x\ny"},
        {"<b>a </b><br>b", "a\nb", "[0,1) weight=6"},
        {"<b>a <i> </i></b><p>c", "a\nc", "[0,1) weight=6"},
    });
}

TEST(StyledHtml, Entities) {
    // What cannot be decoded stays as written: unknown names, a missing ";", a surrogate, a value
    // above 0x10FFFF. Names and the "x" are case sensitive, hex digits are not, and a leading "+"
    // is accepted. The 11 bytes are counted after the "&": "#000000065;" just fits, while one more
    // zero pushes the ";" to the twelfth. Decoded tabs and newlines collapse like typed ones.
    check({
        {"x &lt;y&gt; &amp; &#65;&#x42;", "x <y> & AB"},
        {"&quot;&apos;&#39;", "\"''"},
        {"&AMP; &bogus; &amp", "&AMP; &bogus; &amp"},
        {"&#xD800;", "&#xD800;"},
        {"&#x110000; &#-1; &#x; &#; &#X41;", "&#x110000; &#-1; &#x; &#; &#X41;"},
        {"&#+65;&#x+41;&#x4a;&#x4A;", "AAJJ"},
        {"a&nbsp;&nbsp;b", "a b"},
        {"a&#9;&#10;b", "a b"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#0000000065;", "&#0000000065;"},  // the ";" is beyond the 11 bytes
        {"&#000000065;", "A"},
        {"&#x1F600;", "\xf0\x9f\x98\x80"},
    });
}

TEST(StyledHtml, NumericEntitiesForNonTextCharactersBecomeReplacement) {
    // These numbers decode, unlike a surrogate, but are replaced by U+FFFD; 0x7f passes unchanged.
    // The expected literal is split before "b" because a hex escape would otherwise take the "b"
    // as another digit.
    check({
        {"a&#0;b", "a\xef\xbf\xbd" "b"},
        {"&#x1;&#x1b;&#xFFFE;&#xffff;", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"&#x7f;", "\x7f"},
    });
}

// A colour that cannot be read clears the one in force instead of leaving it: the inner "bogus"
// loses the red of its parent, and "background: nope" undoes the background-color before it.
// Components are not clamped, so 510 gives 2.
TEST(StyledHtml, InlineCss) {
    // Points become pixels at 4/3, so 12pt is size 16, while "%" and "em" set the scale. A later
    // pixel size replaces an earlier scale. Unlike a margin, a font size without a unit is
    // ignored. Bold begins at 600: 599 and "bolder" both remove the weight a <b> had set.
    // "text-decoration: none" leaves the underline of <u> in place.
    check({
        {"<span style='color: rgb(255, 0, 0)'>r</span>", "r", "[0,1) fg=(1,0,0,1)"},
        {"<span style='color: red'>r</span>", "r"},
        {"<span style='color: #00f'>b</span>", "b", "[0,1) fg=(0,0,1,1)"},
        {"<span style='color: 0 0.5 1'>b</span>", "b", "[0,1) fg=(0,0.5,1,1)"},
        {"<span style='color: rgb(510, 0, 0)'>r</span>", "r", "[0,1) fg=(2,0,0,1)"},
        {"<span style='color: rgba(255, 0, 0, 1)'>r</span>", "r"},
        {"<span style='background-color: #fff; background: nope'>w</span>", "w"},
        {"<span style='background: #ffffff'>w</span>", "w", "[0,1) bg=(1,1,1,1)"},
        {"<b style='color: #f00'>a<span style='color: bogus'>b</span></b>", "ab",
         "[0,1) weight=6 fg=(1,0,0,1) | [1,2) weight=6"},
        {"<span style='font-size: 12pt'>t</span>", "t", "[0,1) size=16"},
        {"<span style='font-size: 150%'>t</span>", "t", "[0,1) scale=1.5"},
        {"<span style='font-size: 2em'>t</span>", "t", "[0,1) scale=2"},
        {"<span style='font-size: 13px'>t</span>", "t", "[0,1) size=13"},
        {"<span style='font-size: 2em; font-size: 13px'>t</span>", "t", "[0,1) size=13"},
        {"<span style='font-size: large'>t</span>", "t"},
        {"<span style='font-size: 12'>t</span>", "t"},
        {"<span style='font-style: italic'>a</span><span style='font-style: oblique'>b</span>", "ab",
         "[0,2) italic"},
        {"<i style='font-style: normal'>a</i>", "a"},
        {"<span style='font-weight: bold'>a</span><span style='font-weight: 600'>b</span>"
         "<span style='font-weight: +700'>c</span>",
         "abc", "[0,3) weight=6"},
        {"<b><span style='font-weight: 599'>t</span></b>", "t"},
        {"<b style='font-weight: bolder'>t</b>", "t"},
        {"<span style='font-family: monospace'>a</span><span style='font-family: \"Courier New\"'>b</span>",
         "ab", "[0,2) mono"},
        {"<code style='font-family: serif'>a</code><span style='font-family: courier'>b</span>", "ab"},
        {"<span style='text-decoration: underline line-through'>a</span>", "a", "[0,1) underline strike"},
        {"<u style='text-decoration: none'>a</u>", "a", "[0,1) underline"},
        {"<span style='TEXT-DECORATION-LINE : underline ;;junk; :x'>a</span>", "a", "[0,1) underline"},
    });
}

TEST(FindAttribute, QuotingAndCase) {
    struct Row {
        std::string content;
        std::string name;
        std::optional<std::string> value;
    };
    // The content is the inside of a tag, with its name first and no brackets. A quoted value runs
    // to the same kind of quote, so "x'y" keeps its apostrophe; an unquoted one ends at
    // whitespace. An empty unquoted value and a quote that never closes both count as no
    // attribute.
    const std::vector<Row> rows = {
        {"a href='x y'", "href", "x y"},
        {"a href=\"x'y\"", "href", "x'y"},
        {"a href=x\ty", "href", "x"},
        {"a HREF=Up", "href", "Up"},
        {"a href=", "href", std::nullopt},
        {"a href", "href", std::nullopt},
        {"a href='open", "href", std::nullopt},
        {"a title=t href=h", "href", "h"},
        {"a\nhref=h", "href", "h"},
        {"a", "href", std::nullopt},
    };
    for (const Row& row : rows) {
        auto value = find_attribute(row.content, row.name);
        EXPECT_EQ(value ? std::optional<std::string>(std::string(*value)) : std::nullopt, row.value) << row.content;
    }
}

// Departure from a plain substring search: a name inside another
// attribute's value, or at the end of a longer name, is not the attribute.
TEST(FindAttribute, ValuesCannotSmuggleAttributes) {
    EXPECT_EQ(find_attribute("a title='x href=evil'", "href"), std::nullopt);
    EXPECT_EQ(find_attribute("a data-href=evil", "href"), std::nullopt);
    EXPECT_EQ(find_attribute("span title=\"style=color:red\"", "style"), std::nullopt);
    // The search goes on past the quoted lookalike and finds the real attribute after it.
    EXPECT_EQ(find_attribute("a title='x href=evil' href=good", "href"), "good");
    // The same rule seen through the whole reader: the text gets neither a link nor a colour.
    check({
        {"<a title='see href=evil'>t</a>", "t"},
        {"<span data-style='color:#f00'>t</span>", "t"},
    });
}

TEST(ParseCssColor, Forms) {
    struct Row {
        std::string value;
        std::optional<Color> colour;
    };
    // Components are divided by 255 and not clamped, so -255 gives -1. A fourth component is
    // accepted but ignored, and alpha stays 1. Fewer than three, or one that is not a number, give
    // no colour. The "rgb" prefix is case sensitive.
    const std::vector<Row> rows = {
        {"rgb(255, 0, 0)", Color{1, 0, 0, 1}},
        {"  rgb( 0 ,255, 51 )  ", Color{0, 1, 0.2, 1}},
        {"rgb(0,0,0,0.5)", Color{0, 0, 0, 1}},
        {"rgb(-255,0,0)", Color{-1, 0, 0, 1}},
        {"rgb(0,0)", std::nullopt},
        {"rgb(a,0,0)", std::nullopt},
        {"rgb()", std::nullopt},
        {"RGB(0,0,0)", std::nullopt},
        {"rgba(0,0,0,1)", std::nullopt},
        {"#ff0000", Color{1, 0, 0, 1}},
        {"red", std::nullopt},
        {"50%", std::nullopt},
    };
    // Exact comparison works here: 51 / 255 rounds to the same double as the literal 0.2.
    for (const Row& row : rows) EXPECT_EQ(parse_css_color(row.value), row.colour) << row.value;
}

// Numbers whose magnitude a double cannot hold: one too small reads as zero
// and one too large as infinity, whether the digits or the exponent make it
// so.
TEST(ParseCssColor, ComponentsBeyondTheDoubleRange) {
    // Doubles end near 1.8e308 and 4.9e-324, so 400 zeros pass both limits even after the small
    // exponents below: 1e400 with "e-10" is still 1e390. The longest exponents do not fit a 64-bit
    // integer either, so they test how the exponent itself is read.
    const std::string zeros(400, '0');
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        std::string component;
        double red;
    };
    const std::vector<Row> rows = {
        {"1e-400", 0},
        {"0." + zeros + "1", 0},
        {"0." + zeros + "1e10", 0},
        {"1e400", inf},
        {"1" + zeros, inf},
        {"1" + zeros + "e-10", inf},
        {"0.001e400", inf},
        {"1e-99999999999999999999999", 0},
        {"0.1e+99999999999999999999999", inf},
    };
    for (const Row& row : rows) {
        // Dividing by 255 keeps both extremes: 0 stays 0 and infinity stays infinite. The
        // parentheses around the Color stop the macro from splitting its braces at the commas.
        EXPECT_EQ(parse_css_color("rgb(" + row.component + ", 0, 0)"), (Color{row.red / 255, 0, 0, 1}))
            << row.component;
    }
    // Through the style reader, a margin that reads as zero leaves no paragraph record, while an
    // infinite font size is kept.
    check({
        {"<p style='margin-top: 0." + zeros + "1px'>a</p>", "a"},
        {"<span style='font-size: 1" + zeros + "e-10px'>t</span>", "t", "[0,1) size=inf"},
    });
}

TEST(StyledHtml, FinishedDocumentInvariants) {
    // Malformed markup of every kind still yields sorted, non-empty,
    // in-bounds ranges on character boundaries.
    const std::string inputs[] = {
        "<b>\xc3\xa9</b> <p>x</p>  <li>\xe2\x82\xac</li></b></p>",
        "<b>a </b></p><i>b",
        "\xff\xfe<b>\x80</b>",
        "<ul><ul><ul><li>deep</li>",
    };
    for (const std::string& input : inputs) {
        const StyledDocument doc = parse_styled_html(input, kBase);
        // Carries the end of the previous run. Runs may touch, as two styles side by side do, but
        // may not overlap or go backwards.
        std::size_t last_end = 0;
        for (const StyledRun& run : doc.runs) {
            EXPECT_LT(run.start, run.end) << input;
            EXPECT_LE(last_end, run.start) << input;
            EXPECT_LE(run.end, doc.text.size()) << input;
            // The inputs hold two- and three-byte characters as well as bytes that are not valid
            // UTF-8, so a range cut by a wrong byte count would land inside a character.
            EXPECT_TRUE(is_char_boundary(doc.text, run.start) && is_char_boundary(doc.text, run.end)) << input;
            last_end = run.end;
        }
        // Paragraph ranges are checked for being non-empty and within the text; their order is not
        // compared here.
        for (const ParagraphStyle& p : doc.paragraphs) {
            EXPECT_LT(p.start, p.end) << input;
            EXPECT_LE(p.end, doc.text.size()) << input;
        }
    }
}

}  // namespace
}  // namespace vesk_spec
