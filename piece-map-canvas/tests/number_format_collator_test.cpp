/*
 * Pins down how numbers are formatted and how strings are collated, both by direct calls to
 * format_number, collator_compare and collation_key and through expressions written as JSON.
 * Direct calls check the rules row by row, while the expression tests check that options reach
 * those functions whether they are literals or computed from feature properties. Parse failures
 * are compared as text made of the error's key, a space and the message, so an error at the root
 * starts with a space. Evaluated strings are compared with their JSON quotes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "expression_support.h"
#include "vesk/piece_map_canvas/expression/collator.h"
#include "vesk/piece_map_canvas/expression/number_format.h"

namespace vesk_piece_map_canvas {
namespace {

using testing::parse_errors;

TEST(NumberFormat, DigitsRoundingAndGrouping) {
    using O = std::optional<double>;
    using S = std::optional<std::string>;
    // An empty optional leaves that option unset, so the defaults apply: at most three fraction
    // digits for plain numbers and units, and two for most currencies in the table.
    struct Row {
        double value;
        S currency;
        S unit;
        O min;
        O max;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Ties round away from zero: 2.5 with no fraction digits gives 3, where rounding to even would
    // give 2. A minimum above the maximum wins, so 5 and 2 print 1.12346, while a maximum below a
    // currency's own minimum lowers that minimum, so one dollar with a maximum of 1 is $1.0.
    // Fractional digit counts are truncated, 2.9 acting as 2, and a NaN count is ignored. A
    // negative number that rounds to nothing keeps its sign, but negative zero itself prints
    // without one.
    const Row rows[] = {
        {1234.5, {}, {}, {}, {}, "1,234.5"},
        {1234.5678, {}, {}, {}, {}, "1,234.568"},
        {0.1 + 0.2, {}, {}, {}, {}, "0.3"},
        {999.9996, {}, {}, {}, {}, "1,000"},
        {0.0005, {}, {}, {}, {}, "0.001"},
        {0.0004, {}, {}, {}, {}, "0"},
        {1e21, {}, {}, {}, {}, "1,000,000,000,000,000,000,000"},
        {1e-7, {}, {}, {}, {}, "0"},
        {-1e-7, {}, {}, {}, {}, "-0"},
        {-0.0, {}, {}, {}, {}, "0"},
        {nan, {}, {}, {}, {}, "NaN"},
        {-inf, {}, {}, {}, {}, "-Infinity"},
        {5, "USD", {}, {}, {}, "$5.00"},
        {-3, "EUR", {}, {}, {}, "-\u20AC3.00"},
        {5.5, "JPY", {}, {}, {}, "\u00A56"},
        {1, "SEK", {}, {}, {}, "SEK\u00A01.00"},
        {1, "usd", {}, {}, {}, "usd\u00A01.00"},
        {1, "CHF", {}, {}, {}, "CHF\u00A01.00"},
        {12, {}, "kilometer-per-hour", {}, {}, "12 km/h"},
        {50, {}, "percent", {}, {}, "50%"},
        {2, {}, "furlong", {}, {}, "2 furlong"},
        {3, {}, "day", {}, {}, "3 days"},
        {20, {}, "celsius", {}, {}, "20\u00B0C"},
        {1, {}, {}, 2.0, {}, "1.00"},
        {2.5, {}, {}, {}, 0.0, "3"},
        {1.123456, {}, {}, 5.0, 2.0, "1.12346"},
        {1.1234567891234566, {}, {}, {}, 25.0, "1.1234567891234566"},
        {1.5, {}, {}, -1.0, {}, "1.5"},
        {1, {}, {}, 2.9, {}, "1.00"},
        {1.25, "USD", {}, {}, 1.0, "$1.3"},
        {1, "USD", {}, {}, 1.0, "$1.0"},
        {9.99, {}, {}, {}, 1.0, "10"},
        {1, {}, {}, nan, {}, "1"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(format_number(row.value, row.currency, row.unit, row.min, row.max), row.text) << row.text;
    }
}

TEST(NumberFormat, ParseRules) {
    EXPECT_EQ(parse_errors(R"(["number-format", 1])"), " Expected two arguments.");
    EXPECT_EQ(parse_errors(R"(["number-format", 1, 2])"), " NumberFormat options argument must be an object.");
    EXPECT_EQ(parse_errors(R"(["number-format", 1, {"currency": "", "unit": "meter"}])"), "parsed");
    EXPECT_EQ(parse_errors(R"(["number-format", 1, {"currency": "USD", "unit": "meter"}])"),
              " NumberFormat options `currency` and `unit` are mutually exclusive");
    // Errors in an option's value carry the key [1], although the options object is element 2 of
    // the expression. The digit option checked in the next test reports the same key.
    EXPECT_EQ(parse_errors(R"(["number-format", 1, {"locale": ["+", 1, 2]}])"),
              "[1] Expected string but found number instead.");
    // The locale is accepted but does not change the separators: de-DE still gives a comma for
    // thousands and a point for the fraction.
    EXPECT_EQ(testing::outcome(R"(["number-format", ["get", "v"], {"locale": "de-DE", "min-fraction-digits": 1}])",
                               testing::with_properties(R"({"v": 1234.5})")),
              R"("1,234.5")");
    EXPECT_EQ(testing::outcome(R"(["number-format", ["get", "v"], {"unit": ["get", "u"]}])",
                               testing::with_properties(R"({"v": 3, "u": "mile"})")),
              R"("3 mi")");
}

// A digit count of 0 asks for no fraction digits (or none beyond the
// currency's own minimum), written as a literal as well as computed; the
// empty option values still leave the defaults.
TEST(NumberFormat, ZeroDigitOptionsAreKept) {
    struct Row {
        const char* options;
        const char* text;
    };
    // The value is 2.5 in each row, so the text shows which limits were used. "3" means no
    // fraction digits were allowed and "2.5" means the default maximum stayed. For dollars,
    // "$2.50" shows the currency's minimum of two digits and "$2.5" shows that minimum lowered to
    // 0 with the maximum left at 2. A count of -1 acts as 0.
    const Row rows[] = {
        {R"({"max-fraction-digits": 0})", R"("3")"},
        {R"({"max-fraction-digits": 0.0})", R"("3")"},
        {R"({"max-fraction-digits": ["get", "zero"]})", R"("3")"},
        {R"({"max-fraction-digits": -1})", R"("3")"},
        {R"({"max-fraction-digits": null})", R"("2.5")"},
        {R"({"max-fraction-digits": false})", R"("2.5")"},
        {R"({"min-fraction-digits": 0, "max-fraction-digits": 0})", R"("3")"},
        {R"({"currency": "USD", "max-fraction-digits": 0})", R"("$3")"},
        {R"({"currency": "USD", "min-fraction-digits": 0})", R"("$2.5")"},
        {R"({"currency": "USD", "min-fraction-digits": ["get", "zero"]})", R"("$2.5")"},
        {R"({"currency": "USD", "min-fraction-digits": null})", R"("$2.50")"},
        {R"({"unit": "kilometer", "max-fraction-digits": 0})", R"("3 km")"},
    };
    // The zero is also supplied as a property, so a computed option is not known until evaluation
    // and takes a different path from the literal one.
    const auto inputs = testing::with_properties(R"({"v": 2.5, "zero": 0})");
    for (const Row& row : rows) {
        std::string expression = std::string(R"(["number-format", ["get", "v"], )") + row.options + "]";
        EXPECT_EQ(testing::outcome(expression, inputs), row.text) << row.options;
    }
    EXPECT_EQ(parse_errors(R"(["number-format", 1, {"max-fraction-digits": "0"}])"),
              "[1] Expected number but found string instead.");
}

TEST(Collator, TableDrivenOrder) {
    struct Row {
        const char* a;
        const char* b;
        bool case_sensitive;
        bool diacritic_sensitive;
        int order;
    };
    // Base letters decide first, and accents and case count only when their flag is set. Lower
    // case sorts before upper case and a plain letter before an accented one. With case
    // sensitivity "a" still precedes "B", which a byte comparison would reverse. The dotless i and
    // the slashed o fold to i and o, but the sharp s is not expanded to "ss" and sorts after it.
    const Row rows[] = {
        {"a", "B", false, false, -1},
        {"a", "B", true, true, -1},
        {"a", "A", false, false, 0},
        {"a", "A", true, false, -1},
        {"\u00e9", "e", false, false, 0},
        {"\u00e9", "e", false, true, 1},
        {"\u00c9", "e", true, true, 1},
        {"ab", "a", false, false, 1},
        {"", "", true, true, 0},
        {"", "a", false, false, -1},
        {"\u0131", "i", false, false, 0},
        {"\u00f8", "o", false, false, 0},
        {"\u00df", "ss", false, false, 1},
        {"r\u00e9sum\u00e9", "resume", false, false, 0},
        {"r\u00e9sum\u00e9", "resume", false, true, 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(collator_compare(row.a, row.b, row.case_sensitive, row.diacritic_sensitive), row.order)
            << row.a << " vs " << row.b;
    }
    // The key splits one code point into its base letter, an accent rank and a case rank. The ae
    // ligature has no single base letter and stays its own base.
    EXPECT_EQ(collation_key(U'\u00c5').base, U'a');
    EXPECT_EQ(collation_key(U'\u00c5').accented, 1);
    EXPECT_EQ(collation_key(U'\u00c5').uppercase, 1);
    EXPECT_EQ(collation_key(U'\u00e6').base, U'\u00e6');
}

// A name typed on one system and stored on another arrives precomposed or as
// a base letter and combining marks; both are the same text to a reader.
TEST(Collator, CanonicallyEquivalentFormsCompareAlike) {
    struct Row {
        const char* a;
        const char* b;
        bool case_sensitive;
        bool diacritic_sensitive;
        int order;
    };
    // Beyond Latin letters, the rows compose three Hangul jamo into one syllable, and a katakana
    // letter with its combining mark into one character. "Zurich" precedes "Zurigo" because c
    // comes before g once the accent is ignored.
    const Row rows[] = {
        {"Zu\u0308rich", "Z\u00fcrich", true, true, 0},
        {"Zu\u0308rich", "Zurich", false, false, 0},
        {"Zu\u0308rich", "Zurich", false, true, 1},
        {"Zu\u0308rich", "Zurigo", false, false, -1},
        {"U\u0308", "\u00fc", true, true, 1},
        {"\u1112\u1161\u11ab", "\ud55c", true, true, 0},
        {"\u30cf\u309a\u30ea", "\u30d1\u30ea", true, true, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(collator_compare(row.a, row.b, row.case_sensitive, row.diacritic_sensitive), row.order)
            << row.a << " vs " << row.b;
        // Swapping the arguments must negate the result; an order without this property could not
        // be used for sorting.
        EXPECT_EQ(collator_compare(row.b, row.a, row.case_sensitive, row.diacritic_sensitive), -row.order)
            << row.b << " vs " << row.a;
    }
    const auto equal = [](const char* collator) {
        return std::string(R"(["==", "Z\u00fcrich", ["get", "name"])") + collator + "]";
    };
    const auto decomposed = testing::with_properties(R"({"name": "Zu\u0308rich"})");
    EXPECT_EQ(testing::outcome(equal(R"(, ["collator", {"diacritic-sensitive": true}])"), decomposed), "true");
    EXPECT_EQ(testing::outcome(equal(R"(, ["collator", {}])"), decomposed), "true");
    // Without a collator strings compare by their bytes.
    EXPECT_EQ(testing::outcome(equal(""), decomposed), "false");
}

// The marks on a letter are put in their canonical order 30 at a time, the
// run Unicode's stream-safe form allows, and not across those places: a name
// of many thousands of marks, which held a comparison for a time in the
// square of their number, costs a plain pass.
TEST(Collator, LongRunsOfMarksAreOrderedThirtyAtATime) {
    // Canonical order puts class 220 before class 230, so sorting a whole alternating run gives
    // exactly the text that ordered builds for the same number of pairs.
    const auto alternating = [](int pairs) {
        std::string text = "e";
        for (int i = 0; i < pairs; ++i) text += "\u0316\u0301";  // below (220), then above (230)
        return text;
    };
    const auto ordered = [](int pairs) {
        std::string text = "e";
        for (int i = 0; i < pairs; ++i) text += "\u0316";
        for (int i = 0; i < pairs; ++i) text += "\u0301";
        return text;
    };
    struct Row {
        int pairs;
        int order;
    };
    // 15 pairs are 30 marks and fit one block, so both texts become equal. With 16 pairs the first
    // block of the alternating text sorts to 15 marks below and 15 above, while the ordered text
    // has a sixteenth mark below at that place, so they differ.
    const Row rows[] = {{1, 0}, {15, 0}, {16, -1}, {40, -1}};
    for (const Row& row : rows) {
        EXPECT_EQ(collator_compare(alternating(row.pairs), ordered(row.pairs), true, true), row.order) << row.pairs;
        EXPECT_EQ(collator_compare(alternating(row.pairs), alternating(row.pairs), true, true), 0) << row.pairs;
    }
    // A letter past a long run still composes with its own marks.
    const std::string tail = "e\u0301";
    EXPECT_EQ(collator_compare(alternating(40) + tail, alternating(40) + "\u00e9", true, true), 0);
    // This is 200,000 marks on one letter; work in the square of that number would be some 40
    // billion steps.
    EXPECT_EQ(collator_compare(alternating(100000), alternating(100000), true, true), 0);
}

TEST(Collator, OptionsAndValues) {
    EXPECT_EQ(parse_errors(R"(["collator"])"), " Expected one argument.");
    EXPECT_EQ(parse_errors(R"(["collator", 5])"), " Collator options argument must be an object.");
    EXPECT_EQ(parse_errors(R"(["collator", {"case-sensitive": null}])"),
              "[1] Expected boolean but found null instead.");
    ExprValue with_locale = testing::value_of(R"(["collator", {"case-sensitive": true, "locale": "fr"}])");
    // The diacritic flag is not given in the expression and defaults to false.
    EXPECT_EQ(with_locale, ExprValue(ExprValue::Collator{true, false, "fr"}));
    // These values leave the locale unset instead of failing, unlike the null given to
    // case-sensitive above, which is a type error.
    for (const char* absent : {"null", "false", "0", R"("")"}) {
        ExprValue value = testing::value_of(std::string(R"(["collator", {"locale": )") + absent + "}]");
        EXPECT_FALSE(value.as_collator().locale.has_value()) << absent;
    }
    // The locale comes from a property, so the collator can only be built during evaluation.
    // Turkish and English give the same answer, since the locale does not alter how these letters
    // fold.
    const char* compare = R"(["==", "a", ["get", "b"], ["collator", {"case-sensitive": false, "locale": ["get", "l"]}]])";
    EXPECT_EQ(testing::outcome(compare, testing::with_properties(R"({"b": "A", "l": "tr"})")), "true");
    EXPECT_EQ(testing::outcome(compare, testing::with_properties(R"({"b": "A", "l": "en"})")), "true");
}

}  // namespace
}  // namespace vesk_piece_map_canvas
