// Text styles as Pango markup, the markup of styled runs, the names of
// generated icons, selection offsets and the text area's height range.
#include <pango/pango.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/core/tree/text_style.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/label_selection.h"
#include "vesk/toolkit_gtk/measurement.h"
#include "vesk/toolkit_gtk/shell/styled_text_markup.h"
#include "vesk/toolkit_gtk/text_styles.h"

namespace vesk_toolkit_gtk {
namespace {

using vesk_core::Decoration;
using vesk_core::Font;
using vesk_core::StyledRun;
using vesk_core::TextStyle;
using vesk_core::ThemeColor;

// Pango must accept every text the backend hands it as markup.
void expect_valid_markup(const std::string& markup) {
    // GLib requires the error pointer to be null before the call. The null outputs ask Pango for a
    // verdict alone, and the length -1 makes it read up to the terminating NUL.
    GError* error = nullptr;
    const gboolean parsed = pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, &error);
    EXPECT_TRUE(parsed) << markup << ": " << (error ? error->message : "");
    // Accepts a null error, so the success path needs no branch.
    g_clear_error(&error);
}

// With the weight unset, the markup falls back to the font's default, as when kind 4 gives 600.
// Callers that pass 12 assign the font themselves before using the style, so the size 0 set here
// for kinds outside the named range never reaches an expectation.
TextStyle style_of(std::uint64_t kind, double scale = 1.0, std::uint8_t weight = vesk_core::kWeightUnset) {
    TextStyle style;
    style.font = kind < Font::kNamedStyles ? Font::named(kind) : Font::sized(0);
    style.scale = scale;
    style.weight = weight;
    return style;
}

// Offsets are bytes of the unescaped text, with the end exclusive. Nothing is checked here, so
// tests can build inverted, empty and out-of-range runs, and every attribute not set afterwards
// keeps its StyledRun default.
StyledRun run_over(std::size_t start, std::size_t end) {
    StyledRun run;
    run.start = start;
    run.end = end;
    return run;
}

// A spacing or line height of 0 means unset: the markup then carries no letter_spacing or
// line_height attribute, as the expected strings of the plain cases show.
TextStyleLook look_of(TextStyle style, double spacing = 0, double line_height = 0,
                      std::optional<ThemeColor> foreground = std::nullopt) {
    return TextStyleLook{std::move(style), spacing, line_height, foreground};
}

// Fixes the dpi at 96 and passes no runs, so the result is one outer span around the escaped text.
// Sizes in it are in 1024ths of a point: 13 points give 13312.
std::string wrapped(const TextStyleLook& look, std::string_view text = "x") {
    return text_style_markup(look, text, {}, 96);
}

TEST(TextStyleMarkup, SizesWeightsFamiliesAndFeatures) {
    struct Case {
        const char* name;
        TextStyleLook look;
        std::string expected;
    };
    // The ampersand in the family has to come out as an entity, because the name lands inside a
    // quoted attribute.
    TextStyle custom = style_of(12);
    custom.font = Font::custom(20, "Serif & Co");
    // Copied after the custom font is set, so this style has both a family and the monospace flag.
    // The flag replaces the family name but leaves the font's 20 points, hence 20480 in both
    // cases.
    TextStyle mono_custom = custom;
    mono_custom.monospace = 1;
    TextStyle huge = style_of(12);
    huge.font = Font::sized(1e9);
    TextStyle flags = style_of(6);
    flags.italic = 1;
    flags.oldstyle_digits = 1;
    flags.tabular_digits = 1;
    flags.small_caps = 1;
    // Worked numbers: spacing 0.1 of 13 points at 96 dpi is 0.1 * 17.333 pixels * 1024 = 1774.9,
    // rounded to 1775. Scale 0.01 would give 0.13 points and is raised to one, 1024. A line height
    // of 0.5 on that one point is 0.67 pixels, raised to one pixel, again 1024. The size limit is
    // 65535 / 4 = 16383.75 pixels, which is 12287.8125 points or 12582720 units. A colour channel
    // of 0.5 rounds up to 80 in hex, while alpha 0.5 of 65535 is cut to 32767.
    const std::vector<Case> cases = {
        {"kind 4 takes its semibold default", look_of(style_of(4)), R"(<span size="13312" weight="600">x</span>)"},
        {"kind 0 at scale 0.01 keeps one point", look_of(style_of(0, 0.01)), R"(<span size="1024" weight="400">x</span>)"},
        {"index 0 is lighter than regular", look_of(style_of(6, 1, 0)), R"(<span size="13312" weight="200">x</span>)"},
        {"index 1 is thin", look_of(style_of(6, 1, 1)), R"(<span size="13312" weight="100">x</span>)"},
        {"kind 12 names its family", look_of(custom),
         R"(<span font_family="Serif &amp; Co" size="20480" weight="400">x</span>)"},
        {"monospace wins over the family", look_of(mono_custom),
         R"(<span font_family="monospace" size="20480" weight="400">x</span>)"},
        {"italic and the features in their order", look_of(flags),
         R"(<span size="13312" weight="400" style="italic" font_features="tnum 1, smcp 1, onum 1">x</span>)"},
        {"spacing 0.1 at 13 points and 96 dpi", look_of(style_of(6), 0.1, 0),
         R"(<span size="13312" weight="400" letter_spacing="1775">x</span>)"},
        {"a line height never below one pixel", look_of(style_of(6, 0.01), 0, 0.5),
         R"(<span size="1024" weight="400" line_height="1024">x</span>)"},
        {"a NaN scale keeps one point", look_of(style_of(6, std::nan(""))), R"(<span size="1024" weight="400">x</span>)"},
        // 16383.75 pixels at 96 dpi: FreeType sizes no font past 65535
        // device pixels, on displays of scale up to 4.
        {"a size past the largest is held there", look_of(huge), R"(<span size="12582720" weight="400">x</span>)"},
        {"a scale past it likewise", look_of(style_of(6, 1e300)), R"(<span size="12582720" weight="400">x</span>)"},
        {"a colour with half alpha", look_of(style_of(6), 0, 0, ThemeColor::fixed({1, 0.5, 0, 0.5})),
         R"(<span size="13312" weight="400" foreground="#ff8000" alpha="32767">x</span>)"},
        {"alpha 0 stays visible to Pango as 1", look_of(style_of(6), 0, 0, ThemeColor::fixed({0, 0, 0, 0})),
         R"(<span size="13312" weight="400" foreground="#000000" alpha="1">x</span>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string markup = wrapped(c.look);
        // The exact string fixes attribute order and rounding; the parse after it shows that Pango
        // takes those attributes and values, which a string comparison cannot tell.
        EXPECT_EQ(markup, c.expected);
        expect_valid_markup(markup);
    }
}

TEST(TextStyleMarkup, SpacingAndLineHeightFollowTheDpi) {
    // 13 points at 144 dpi are 26 pixels.
    EXPECT_DOUBLE_EQ(text_style_pixel_size(style_of(6), 144), 26.0);
    // 0.1 * 26 pixels * 1024 = 2662.4, rounded to the nearest unit. Negative spacing, which
    // tightens the text, rounds symmetrically.
    EXPECT_EQ(letter_spacing_units(0.1, 26.0), std::optional<int>(2662));
    EXPECT_EQ(letter_spacing_units(-0.1, 26.0), std::optional<int>(-2662));
    // 0.00001 * 26 * 1024 is about 0.27. A result of 0 units is reported as no value, so no
    // attribute is written for it.
    EXPECT_EQ(letter_spacing_units(0.00001, 26.0), std::nullopt) << "rounds to 0";
    EXPECT_EQ(letter_spacing_units(std::numeric_limits<double>::infinity(), 26.0), std::nullopt);
    // The factor multiplies the font's pixel size: 1.5 * 26 * 1024 = 39936. Zero and NaN mean no
    // line height.
    EXPECT_EQ(line_height_units(1.5, 26.0), std::optional<int>(39936));
    EXPECT_EQ(line_height_units(0, 26.0), std::nullopt);
    EXPECT_EQ(line_height_units(std::nan(""), 26.0), std::nullopt);
    // Held at the largest int, because converting a double outside int's range is undefined
    // behaviour in C++.
    EXPECT_EQ(line_height_units(1e300, 26.0), std::optional<int>(std::numeric_limits<int>::max()));
    // The largest size is one of pixels, at every dpi.
    for (const double dpi : {72.0, 96.0, 144.0, 288.0}) {
        TextStyle huge = style_of(12);
        huge.font = Font::sized(1e9);
        // The limit in points therefore moves with the dpi: 16383.75 points at 72 dpi, 12287.8125
        // at 96 and 8191.875 at 144.
        EXPECT_DOUBLE_EQ(text_style_pixel_size(huge, dpi), 16383.75) << dpi;
    }
}

TEST(TextStyleMarkup, RunsAreSizedRelativeToTheStyle) {
    // The nested span carries an absolute size worked out from the style's unscaled 13 points: 13
    // * 2 * 1024 = 26624. Its range covers "ab", and "cd" falls back to the outer span.
    StyledRun bigger = run_over(0, 2);
    bigger.scale = 2;
    const std::string markup = text_style_markup(look_of(style_of(6)), "abcd", std::vector<StyledRun>{bigger}, 96);
    EXPECT_EQ(markup, R"(<span size="13312" weight="400"><span size="26624">ab</span>cd</span>)");
    expect_valid_markup(markup);
    // The limit has to be applied to each run as well as to the outer span, since the factor
    // multiplies a size that was itself within range.
    bigger.scale = 1e9;
    EXPECT_EQ(text_style_markup(look_of(style_of(6)), "abcd", std::vector<StyledRun>{bigger}, 96),
              R"(<span size="13312" weight="400"><span size="12582720">ab</span>cd</span>)")
        << "held at the largest size";
}

// A run's scale is its whole scale, the style's included: a label at 1.25
// hands its markdown and link runs 1.25, which must size them as the label,
// not at 1.25 of the already scaled label.
TEST(TextStyleMarkup, ARunsScaleIncludesTheStyles) {
    struct Case {
        const char* name;
        double style_scale;
        double run_scale;
        std::string expected;
    };
    // In the first case both sizes are 13 * 1.25 * 1024 = 16640; applying the run's factor to the
    // scaled label would give 20800. A run of scale 1 writes no size and so inherits the label's
    // 26624, not the unscaled 13312.
    const std::vector<Case> cases = {
        {"the label's own scale", 1.25, 1.25, R"(<span size="16640" weight="400"><span size="16640"><b>ab</b></span>cd</span>)"},
        {"a run larger than its label", 1.25, 2, R"(<span size="16640" weight="400"><span size="26624"><b>ab</b></span>cd</span>)"},
        {"a run smaller than its label", 2, 0.5, R"(<span size="26624" weight="400"><span size="6656"><b>ab</b></span>cd</span>)"},
        {"scale 1 keeps the label's size", 2, 1, R"(<span size="26624" weight="400"><b>ab</b>cd</span>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StyledRun run = run_over(0, 2);
        // The weight gives every run a visible tag, so the scale 1 case still shows where the run
        // lies even though it has no size span.
        run.weight = 6;
        run.scale = c.run_scale;
        const std::string markup =
            text_style_markup(look_of(style_of(6, c.style_scale)), "abcd", std::vector<StyledRun>{run}, 96);
        EXPECT_EQ(markup, c.expected);
        expect_valid_markup(markup);
    }
}

TEST(StyledTextMarkup, RunsBecomeSpansTagsAndLinks) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<StyledRun> runs;
        std::string expected;
    };
    StyledRun italic = run_over(0, 3);
    italic.italic = 1;
    // A run's channel of 0.5 comes out as 7f, where the same channel in a style's foreground comes
    // out as 80.
    StyledRun orange = run_over(0, 3);
    orange.foreground = ThemeColor::fixed({1, 0.5, 0, 1});
    // A double underline needs a span attribute, as the u tag can express a single line alone. The
    // weight stays a b tag nested inside that span.
    StyledRun bold_double = run_over(0, 3);
    bold_double.weight = 6;
    bold_double.underline = Decoration{std::nullopt, 1};
    StyledRun plain_underline = run_over(0, 3);
    plain_underline.underline = Decoration{};
    // Without a font of its own the run scales the base size passed to styled_text_markup: 14 *
    // 1.5 * 1024 = 21504.
    StyledRun larger = run_over(0, 3);
    larger.scale = 1.5;
    // With its own font the base size plays no part: 20 * 0.5 * 1024 = 10240.
    StyledRun sized = run_over(0, 3);
    sized.font = Font::sized(20);
    sized.scale = 0.5;
    // Bytes 4 to 8 are "yz&w" in the raw text. Offsets are counted before escaping, so the longer
    // entity for the earlier "<" does not shift the link.
    StyledRun link = run_over(4, 8);
    link.link = "a<'b'>&c";
    // Attribute values are normalised when markup is read, turning a literal tab or line break
    // into a space; character references keep the target intact. Element text has no such rule, so
    // the tab there stays literal.
    StyledRun blanks = run_over(0, 3);
    blanks.link = "a\tb\nc\rd";
    StyledRun split = run_over(0, 1);  // ends inside "é"
    split.italic = 1;
    // The strike's colour calls for span attributes, and the family and the digit feature join it
    // in the same span rather than opening one each.
    StyledRun code = run_over(0, 3);
    code.monospace = 1;
    code.tabular_digits = 1;
    code.strikethrough = Decoration{ThemeColor::fixed({0, 0, 1, 1}), 0};
    const std::vector<Case> cases = {
        {"no runs: escaped text", "a<b & 'c'", {}, "a&lt;b &amp; &#39;c&#39;"},
        {"italic alone needs no span", "abcd", {italic}, "<i>abc</i>d"},
        {"a foreground span", "abcd", {orange}, R"(<span foreground="#ff7f00">abc</span>d)"},
        {"bold with a double underline", "abcd", {bold_double}, R"(<span underline="double"><b>abc</b></span>d)"},
        {"a plain underline is a tag", "abcd", {plain_underline}, "<u>abc</u>d"},
        {"size factor on the base size", "abcd", {larger}, R"(<span size="21504">abc</span>d)"},
        {"size factor on the run's own size", "abcd", {sized}, R"(<span size="10240">abc</span>d)"},
        {"escaped link targets and text", "x < yz&w", {link}, R"(x &lt; <a href="a&lt;&#39;b&#39;&gt;&amp;c">yz&amp;w</a>)"},
        {"blanks in a link target as references, in its text as they are", "a\tb\nc", {blanks},
         "<a href=\"a&#9;b&#10;c&#13;d\">a\tb</a>\nc"},
        {"a run cutting a character is skipped", "\xC3\xA9t\xC3\xA9", {split}, "\xC3\xA9t\xC3\xA9"},
        {"monospace, features and a coloured strike", "1234", {code},
         R"(<span font_family="monospace" font_features="tnum 1" strikethrough="true" strikethrough_color="#0000ff">123</span>4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 14 is the base size in points that run scales multiply, and the last argument caps the
        // result. Unlike text_style_markup, this call puts no outer span around the text.
        const std::string markup = styled_text_markup(c.text, c.runs, 14, largest_point_size(96));
        EXPECT_EQ(markup, c.expected);
        // Links are GtkLabel's own markup, which it strips before Pango
        // reads the rest; the display tests show them in labels.
        if (c.expected.find("<a ") == std::string::npos) expect_valid_markup(markup);
    }
}

TEST(StyledTextMarkup, BadRunsAreSkippedNotTrusted) {
    // The start is valid and the end is not: the whole run is dropped rather than clipped to the
    // text, so "cd" stays plain.
    StyledRun past_end = run_over(2, 40);
    past_end.italic = 1;
    StyledRun inverted = run_over(3, 1);
    inverted.italic = 1;
    StyledRun overlapping_a = run_over(0, 3);
    overlapping_a.italic = 1;
    StyledRun overlapping_b = run_over(2, 4);
    overlapping_b.italic = 1;
    EXPECT_EQ(styled_text_markup("abcd", std::vector<StyledRun>{past_end, inverted}, 14, largest_point_size(96)), "abcd");
    // The earlier run wins and the one that starts inside it is dropped whole, which leaves "d"
    // without italics although the second run covered it.
    const std::string overlapped =
        styled_text_markup("abcd", std::vector<StyledRun>{overlapping_a, overlapping_b}, 14, largest_point_size(96));
    EXPECT_EQ(overlapped, "<i>abc</i>d");
}

// Markup reads a CR LF as one line feed, but a CR and an LF on either side of
// a run's edge as two: the label showed an empty line the text lacks. Each
// text reads back as it would without runs, one line break per pair.
TEST(StyledTextMarkup, ARunEdgeInsideACrLfKeepsOneLineBreak) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t start, end;
        std::string expected;
        std::string read_back;
    };
    // When a tag would separate a CR from its LF, the CR is dropped and the LF stays on its own
    // side of the edge. In "a\r\nb" with the run 0 to 2, the run holds "a\r" and comes out as "a".
    // A pair with no tag between is copied unchanged, and a CR with no LF after it is kept, since
    // it is a line break by itself. Empty runs still write their tags, so they split a pair too.
    const std::vector<Case> cases = {
        {"a run ending between them", "a\r\nb", 0, 2, "<b>a</b>\nb", "a\nb"},
        {"a run starting between them", "a\r\nb", 2, 4, "a<b>\nb</b>", "a\nb"},
        {"a run of the CR alone", "a\r\nb", 1, 2, "a<b></b>\nb", "a\nb"},
        {"an empty run between them", "a\r\nb", 2, 2, "a<b></b>\nb", "a\nb"},
        {"two pairs, the run between", "a\r\n\r\nb", 2, 4, "a<b>\n</b>\nb", "a\n\nb"},
        {"a pair inside the run", "a\r\nb", 0, 4, "<b>a\r\nb</b>", "a\nb"},
        {"a lone CR at the run's end", "a\rb", 0, 2, "<b>a\r</b>b", "a\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StyledRun bold = run_over(c.start, c.end);
        bold.weight = 6;
        const std::string markup = styled_text_markup(c.text, std::vector<StyledRun>{bold}, 14, largest_point_size(96));
        EXPECT_EQ(markup, c.expected);
        // Pango allocates this string on success and the caller owns it, hence the g_free below.
        char* plain = nullptr;
        GError* error = nullptr;
        ASSERT_TRUE(pango_parse_markup(markup.c_str(), -1, 0, nullptr, &plain, nullptr, &error))
            << (error ? error->message : "");
        EXPECT_EQ(std::string(plain), c.read_back);
        g_free(plain);
    }
}

// Pango refuses markup with a byte that is no UTF-8 whole, so that a styled
// label of such a text (a file name in Latin-1) showed nothing at all: each
// such byte becomes U+FFFD, as Pango shows it in plain text, and the rest
// of the text and its runs show.
TEST(StyledTextMarkup, AByteThatIsNoUtf8ShowsAsAReplacementCharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t bold_end;
        std::string expected;
    };
    // Replacement goes byte by byte: a three-byte character missing its last byte gives two
    // U+FFFD, and after a stray lead byte reading resumes at the very next byte, so the "é" behind
    // it survives. Run offsets stay those of the input: 5 covers "caf", the one bad byte and the
    // space, although U+FFFD takes three bytes in the output.
    const std::vector<Case> cases = {
        {"a lone byte", "a\xFF<", 0, "a\uFFFD&lt;"},
        {"Latin-1 inside a run", "caf\xE9 au lait", 5, "<b>caf\uFFFD </b>au lait"},
        {"a character cut short at the end", "ab\xE2\x82", 0, "ab\uFFFD\uFFFD"},
        {"a lead byte before a valid character", "\xC3\xC3\xA9t\xC3\xA9", 0, "\uFFFD\u00E9t\u00E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StyledRun> runs;
        // A bold_end of 0 stands for no run at all, because an empty run can still write an empty
        // pair of tags.
        if (c.bold_end != 0) {
            runs.push_back(run_over(0, c.bold_end));
            runs.back().weight = 6;
        }
        const std::string markup = styled_text_markup(c.text, runs, 14, largest_point_size(96));
        EXPECT_EQ(markup, c.expected);
        expect_valid_markup(markup);
    }
    // A family name is escaped the same way.
    TextStyleLook look{style_of(3), 0, 0, std::nullopt};
    look.style.font = Font::custom(13, "Caf\xE9 Sans");
    expect_valid_markup(text_style_markup(look, "x", {}, 96));
}

// A NUL would end the C string GTK reads, cutting the markup inside an
// element or a link target: it is left out, and the rest shows.
TEST(StyledTextMarkup, ANulNeitherEndsTheMarkupNorShows) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string text;
        std::size_t bold_end;
        std::optional<std::string> link;
        std::string expected;
    };
    // The s suffix keeps the bytes after the NUL; a plain literal converted to std::string would
    // end there. Run offsets still count the NUL: in "ab\0c" the end 3 covers a, b and the NUL,
    // and the bold text is "ab".
    const std::vector<Case> cases = {
        {"after the run", "a\0bc"s, 1, std::nullopt, "<b>a</b>bc"},
        {"inside the run", "ab\0c"s, 3, std::nullopt, "<b>ab</b>c"},
        {"in a link target", "abc", 2, "x\0y"s, R"(<a href="xy"><b>ab</b></a>c)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StyledRun bold = run_over(0, c.bold_end);
        bold.weight = 6;
        bold.link = c.link;
        const std::string markup = styled_text_markup(c.text, std::vector<StyledRun>{bold}, 14, largest_point_size(96));
        EXPECT_EQ(markup, c.expected);
        // Pango's parser does not know the a element, which belongs to GtkLabel, so the link case
        // is compared as a string alone.
        if (!c.link) expect_valid_markup(markup);
    }
}

// Seeded random runs over text with multi-byte characters: runs past the
// end, inverted, overlapping or cutting a character, with every attribute.
// Whatever is skipped, the result is markup Pango accepts, and its text is
// the input's text.
TEST(StyledTextMarkup, RandomRunsAlwaysGiveValidMarkup) {
    // Holds the characters that need escaping and characters of two, three and four bytes. CR, NUL
    // and invalid bytes are left out on purpose of the comparison below: they do not read back
    // unchanged, so the text could not be compared with the input.
    const std::vector<std::string> pieces = {"a", "<", "&", "'", "\"", ">", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", " ", "\n"};
    for (unsigned seed = 1; seed <= 200; ++seed) {
        // Reseeded for each round and used without a distribution, whose results may differ
        // between standard libraries, so a seed printed by a failure can be replayed alone.
        std::mt19937 random(seed);
        std::string text;
        for (int i = 0; i < 30; ++i) text += pieces[random() % pieces.size()];
        std::vector<StyledRun> runs;
        std::size_t at = 0;
        for (int i = 0; i < 6; ++i) {
            StyledRun run = run_over(0, 0);
            // Seven times in eight the run starts 0 to 4 bytes after the previous end, which keeps
            // many runs ordered and usable. Otherwise it may start anywhere, up to 3 bytes past
            // the text, which produces overlaps and bad offsets.
            run.start = random() % 8 == 0 ? random() % (text.size() + 4) : at + random() % 5;
            // Usually 0 to 8 bytes long, so empty runs occur. The other choice ignores the start
            // and can therefore invert the run or end it up to 7 bytes past the text.
            run.end = random() % 8 == 0 ? random() % (text.size() + 8) : run.start + random() % 9;
            // Advances even when the run will be skipped, so later runs can begin past the end or,
            // after a jump back, inside an earlier run.
            at = run.end;
            run.italic = random() % 2;
            run.weight = static_cast<std::uint8_t>(random() % 2 ? random() % 9 : vesk_core::kWeightUnset);
            run.monospace = random() % 4 == 0;
            run.tabular_digits = random() % 4 == 0;
            run.small_caps = random() % 4 == 0;
            run.scale = random() % 3 == 0 ? 0.5 + (random() % 20) / 10.0 : 1.0;
            // The blue of 1.4 here and the red of -1 in the background lie outside 0 to 1, and
            // must still come out as colours Pango can parse.
            if (random() % 3 == 0) run.foreground = ThemeColor::fixed({(random() % 11) / 10.0, 0.2, 1.4, 1});
            if (random() % 4 == 0) run.background = ThemeColor::fixed({-1, 0.5, 0.25, 1});
            if (random() % 3 == 0)
                run.underline = Decoration{random() % 2 ? std::optional(ThemeColor::fixed({0, 1, 0, 1})) : std::nullopt,
                                           static_cast<std::uint8_t>(random() % 4)};
            if (random() % 3 == 0) run.strikethrough = Decoration{std::nullopt, static_cast<std::uint8_t>(random() % 2)};
            runs.push_back(run);
        }
        const std::string markup = styled_text_markup(text, runs, 14, largest_point_size(96));
        SCOPED_TRACE(markup);
        char* plain = nullptr;
        GError* error = nullptr;
        ASSERT_TRUE(pango_parse_markup(markup.c_str(), -1, 0, nullptr, &plain, nullptr, &error))
            << seed << ": " << (error ? error->message : "");
        // Parsing alone would miss text that was lost, repeated or moved where a run was skipped;
        // comparing the plain text catches that.
        EXPECT_EQ(std::string(plain), text) << seed;
        g_free(plain);
    }
}

TEST(AssetIconNames, PlainNamesKeepTheirNameOthersAreHashed) {
    struct Case {
        const char* name;
        bool plain;
    };
    // Plain names here consist of ASCII letters, digits, hyphens, underscores and single dots. Two
    // dots in a row, a slash, a space, a byte beyond ASCII or an empty name lead to the hashed
    // form.
    const std::vector<Case> cases = {
        {"city-berlin", true},     {"Photo_2.v1", true},        {"../escape", false},  {"/etc/passwd", false},
        {"a..b", false},           {"dir/name", false},         {"with space", false}, {"caf\xC3\xA9", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = asset_icon_file_stem(c.name);
        if (c.plain) {
            EXPECT_EQ(stem, std::string(c.name) + "-symbolic");
        } else {
            // 11 + 16 + 9 = 36 characters whatever the name's length. GTK recolours icons whose
            // name ends in "-symbolic", so both forms carry that suffix.
            ASSERT_EQ(stem.size(), std::string("vesk-asset-").size() + 16 + std::string("-symbolic").size());
            EXPECT_EQ(stem.rfind("vesk-asset-", 0), 0u);
            EXPECT_EQ(stem.find('/'), std::string::npos);
            EXPECT_EQ(stem.find(".."), std::string::npos);
        }
    }
    // The first 16 digits of SHA-256("../escape").
    EXPECT_EQ(asset_icon_file_stem("../escape"), "vesk-asset-" + std::string("1ba7343c47dc442d") + "-symbolic");
    // The hash depends on the name, so two names that cannot be used as they are do not end up
    // sharing one icon file.
    EXPECT_NE(asset_icon_file_stem("../a"), asset_icon_file_stem("../b"));
}

using Bytes = std::pair<std::uint64_t, std::uint64_t>;

TEST(LabelSelection, CharacterBoundsBecomeByteOffsets) {
    // The literal is split because b, c and d are hex digits and would otherwise be read as part
    // of the \xA9 escape. Characters start at bytes 0, 1, 3, 4 and 5, and the length is 6.
    const std::string text = "a\xC3\xA9" "bcd";  // five characters, the second of two bytes
    struct Case {
        int start;
        int end;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> expected;
    };
    // Bounds are put in order and clamped to the text before conversion: -4 becomes 0, and 40
    // becomes the end at byte 6. Equal bounds give no selection rather than an empty range.
    const std::vector<Case> cases = {
        {2, 5, Bytes(3, 6)},  // the last three characters
        {5, 2, Bytes(3, 6)},  // either order
        {1, 2, Bytes(1, 3)},  // the two-byte character alone
        {3, 40, Bytes(4, 6)},  // past the end: the text's length
        {2, 2, std::nullopt},
        {-4, 1, Bytes(0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        EXPECT_EQ(selection_bytes(text, c.start, c.end), c.expected);
    }
    EXPECT_EQ(selection_bytes("\xFF\xFE", 0, 1), std::optional<Bytes>(Bytes(0, 1))) << "invalid UTF-8 stays inside";
}

// A styled label shows its text through markup, which reads a CR, and a
// CR LF, as one line feed; a plain label keeps them. Either way the
// selection is counted in bytes of the text the label was given.
TEST(LabelSelection, CarriageReturnsCountAsGiven) {
    struct Case {
        const char* name;
        std::string given;
        std::string shown;
        bool markup;
        int start;
        int end;
        std::optional<Bytes> expected;
    };
    // Bounds count characters of the shown text. In "x\r\n\r\ny" the shown characters 1 to 3 are
    // the two line feeds, which stand for bytes 1 to 5 of the given text. A lone CR maps one to
    // one, so its offsets do not move.
    const std::vector<Case> cases = {
        {"after CR LF", "a\r\nbc", "a\nbc", true, 2, 4, Bytes(3, 5)},
        {"a lone CR selected", "a\rbc", "a\nbc", true, 1, 3, Bytes(1, 3)},
        {"two CR LF selected", "x\r\n\r\ny", "x\n\ny", true, 1, 3, Bytes(1, 5)},
        {"a plain label keeps them", "a\r\nbc", "a\r\nbc", false, 3, 5, Bytes(3, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The markup flag decides whether line breaks are mapped back; for a plain label the shown
        // offsets already fit the given text.
        EXPECT_EQ(given_selection_bytes(c.given, c.shown, c.markup, c.start, c.end), c.expected);
    }
}

// The limits are the line count times the line height plus 8 pixels: 3 * 20 + 8 = 68 and 5 * 20 +
// 8 = 108. A height between them passes unchanged.
TEST(TextAreaHeight, StaysInsideTheLineRange) {
    // Line height 20, three to five lines: 68 to 108 pixels.
    EXPECT_EQ(text_area_height(10, 20, 3, 5), 68);
    EXPECT_EQ(text_area_height(90, 20, 3, 5), 90);
    EXPECT_EQ(text_area_height(500, 20, 3, 5), 108);
    EXPECT_EQ(text_area_height(500, 20, 3, 0), 500) << "no maximum";
    // The minimum of five lines wins over the maximum of three, so the result is 5 * 20 + 8, not
    // 68.
    EXPECT_EQ(text_area_height(500, 20, 5, 3), 108) << "a maximum below the minimum keeps the minimum height";
}

}  // namespace
}  // namespace vesk_toolkit_gtk
