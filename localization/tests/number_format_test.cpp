// NUMBER, DATETIME and the number formatter, through real bundles.
#include <cmath>

#include <gtest/gtest.h>

#include "vesk/localization/number_format.h"

namespace vesk_localization {
namespace {

using fluent::Args;
using fluent::Number;
using fluent::NumberOptions;
using fluent::NumberStyle;
using fluent::Value;

std::string format_in(const std::string& locale, double value, NumberOptions options = {}) {
    fluent::FormatterCache cache(locale);
    return format_number(Value(Number{value, options}), cache).value_or("<none>");
}

// With default options a number is grouped and shows at most three fraction digits, without
// trailing zeros. Each options object below changes one field of those defaults, so a failing row
// points to one digit rule.
TEST(FormatNumber, RoundsHalfToEvenAndHonoursDigitOptions) {
    struct Case { double value; NumberOptions options; std::string expected; };
    NumberOptions no_grouping; no_grouping.use_grouping = false;
    NumberOptions min2; min2.minimum_fraction_digits = 2;
    NumberOptions max0; max0.maximum_fraction_digits = 0;
    // A significant-digit limit replaces the three-digit fraction limit instead of adding to it:
    // with the huge limit below, 0.0625 keeps all four of its fraction digits. In whole numbers it
    // writes zeros for the digits it drops, so 123456 becomes 123,000.
    NumberOptions sig3; sig3.maximum_significant_digits = 3;
    NumberOptions minsig4; minsig4.minimum_significant_digits = 4;
    NumberOptions int3; int3.minimum_integer_digits = 3;
    // A count beyond every digit a float has (a catalogue's
    // "maximumSignificantDigits: 100000000000000000000" saturates to this).
    NumberOptions sig_huge; sig_huge.maximum_significant_digits = SIZE_MAX;
    // Ties are judged on the decimal as written, not on the float's exact binary value: the float
    // 0.0005 lies slightly above the tie, yet goes to the even 0, while 0.0015 goes to 0.002. A
    // value that rounds to zero loses its sign (-0.0001 gives "0"), and a carry may add an integer
    // digit (9.9996 gives "10").
    const Case cases[] = {
        {1234.5, {}, "1,234.5"}, {1234.5, no_grouping, "1234.5"}, {2.0, {}, "2"},
        {0.12345, {}, "0.123"}, {0.0005, {}, "0"}, {0.0015, {}, "0.002"}, {1.5, min2, "1.50"},
        {2.5, max0, "2"}, {3.5, max0, "4"}, {-2.5, max0, "-2"}, {-0.0001, {}, "0"},
        {0.1 + 0.2, {}, "0.3"}, {9.9996, {}, "10"}, {123456, sig3, "123,000"}, {1.2355, sig3, "1.24"},
        {1.5, minsig4, "1.500"}, {7, int3, "007"}, {1e21, no_grouping, "1000000000000000000000"},
        {-1234567.891, {}, "-1,234,567.891"}, {0.5, sig_huge, "0.5"}, {0.0625, sig_huge, "0.0625"},
        {12.5, sig_huge, "12.5"},
    };
    // The rows carry no name, so the input value is streamed to tell which one failed.
    for (const Case& c : cases) EXPECT_EQ(format_in("en", c.value, c.options), c.expected) << c.value;
}

TEST(FormatNumber, PercentUsesTheLocaleAffixes) {
    // The percent style multiplies by 100 before it rounds, and shows no fraction digits unless
    // asked: 0.125 becomes 12.5, then 12.
    NumberOptions percent;
    percent.style = NumberStyle::Percent;
    EXPECT_EQ(format_in("en", 0.25, percent), "25%");
    EXPECT_EQ(format_in("fr", 0.25, percent), "25\u202F%");
    EXPECT_EQ(format_in("tr", 0.25, percent), "%25");
    EXPECT_EQ(format_in("de", 0.125, percent), "12\u00A0%");  // 12.5 rounds to the even 12
    // The region can change the affix of its language: "de" and "fr" put a no-break space before
    // the sign, their Swiss forms put none.
    EXPECT_EQ(format_in("de-CH", 0.5, percent), "50%");
    EXPECT_EQ(format_in("fr-CH", 0.5, percent), "50%");
    EXPECT_EQ(format_in("eu", 0.5, percent), "%\u00A050");
    // A sign comes before the number's prefix, as it does before its digits.
    EXPECT_EQ(format_in("tr", -0.25, percent), "-%25");
    // The minus sign is the locale's own too, here U+2212 and not the ASCII hyphen. It stays
    // outside the prefix, which keeps its no-break space before the digits.
    EXPECT_EQ(format_in("eu", -0.5, percent), "\u2212%\u00A050");
    EXPECT_EQ(format_in("en", -0.25, percent), "-25%");
    // Four things are localized at once: an Arabic letter mark (U+061C) ahead of the minus, the
    // minus itself, Arabic-Indic digits, and the Arabic percent sign U+066A.
    EXPECT_EQ(format_in("ar", -0.25, percent), "\u061C-\u0662\u0665\u066A");
}

TEST(FormatNumber, WritesLocaleSeparatorsAndNumberingSystems) {
    EXPECT_EQ(format_in("de", 1234.5), "1.234,5");
    EXPECT_EQ(format_in("fr", 1234.5), "1\u202F234,5");
    EXPECT_EQ(format_in("ja", 1234.5), "1,234.5");
    fluent::FormatterCache cache("en");
    // Text is refused even when it reads as a number; turning "12" into a number is the work of
    // number_function. NaN, on the next line, is a number and so gets a text.
    EXPECT_FALSE(format_number(Value("12"), cache));
    EXPECT_EQ(format_number(Value(std::nan("")), cache), "NaN");
}

TEST(PercentAffixes, ArabicIndicDigitsAndRegions) {
    // The second argument is the number's digits as already written, and the pair returned is what
    // goes before and after them. Arabic-Indic digits go with U+066A here.
    EXPECT_EQ(percent_affixes("ar", "\u0662\u0665"), (std::pair<std::string, std::string>{"", "\u066A"}));
    EXPECT_EQ(percent_affixes("de_LI", "5"), (std::pair<std::string, std::string>{"", "%"}));
    EXPECT_EQ(percent_affixes("es-419", "5"), (std::pair<std::string, std::string>{"", "\u00A0%"}));
    // A three-letter language has to be matched whole: cut to two letters, "fil" would be taken
    // for Finnish, which puts a space before its sign.
    EXPECT_EQ(percent_affixes("fil", "5"), (std::pair<std::string, std::string>{"", "%"}));
}

// A selector picks the plural category of the number as NUMBER shows it:
// rounded by its digit options, with the fraction digits it shows.
TEST(NumberFunction, PluralCategoryFollowsTheShownNumber) {
    struct Case {
        const char* locale;
        double value;
        const char* options;  // NUMBER's named arguments
        const char* category;
    };
    const Case cases[] = {
        {"en", 1.4, "maximumFractionDigits: 0", "one"},
        {"en", 1.5, "maximumFractionDigits: 0", "other"},  // 2, half to even
        {"en", 2.5, "maximumFractionDigits: 0", "other"},  // 2
        {"en", 0.4, "maximumFractionDigits: 0", "other"},  // 0
        {"en", 1.04, "maximumFractionDigits: 1", "one"},   // "1": a trailing zero is not shown
        {"en", 1, "minimumFractionDigits: 2", "other"},    // "1.00"
        {"en", 1.0001, "useGrouping: \"false\"", "one"},   // three fraction digits at most by default
        {"en", 1.4, "maximumSignificantDigits: 1", "one"},
        {"en", 1, "minimumSignificantDigits: 2", "other"},  // "1.0"
        {"en", 1, "minimumIntegerDigits: 3", "one"},        // "001" is still one
        {"en", 0.01, "style: \"percent\"", "other"},         // digit rules, not the percent scale
        {"de", 1.2, "maximumFractionDigits: 0", "one"},
        {"fr", 1.99, "maximumFractionDigits: 1", "other"},  // shows 2, not the 1.99 of "one"
        {"fr", 1.6, "maximumFractionDigits: 2", "one"},
        {"fr", 0.4, "maximumFractionDigits: 0", "one"},     // 0 is one in French
        {"ar", 2.6, "maximumFractionDigits: 0", "few"},     // 3
        {"ar", 10.6, "maximumFractionDigits: 0", "many"},   // 11
        {"ar", 2.4, "maximumFractionDigits: 0", "two"},
        {"ar", 0.2, "maximumFractionDigits: 0", "zero"},
        {"pl", 4.6, "maximumFractionDigits: 0", "many"},    // 5
        {"pl", 1.8, "maximumFractionDigits: 0", "few"},     // 2
        {"ru", 20.6, "maximumFractionDigits: 0", "one"},    // 21
        {"ja", 1.4, "maximumFractionDigits: 0", "other"},
        // Past the digits a float holds exactly, the category is still the
        // one of the decimal shown: its last digits and its size.
        {"ar", 1e23, "useGrouping: \"false\"", "other"},                // ...000: n % 100 is 0
        {"ar", 1e300, "useGrouping: \"false\"", "other"},
        {"ar", 20000000000000012.0, "useGrouping: \"false\"", "many"},  // n % 100 is 12
        {"fr", 1e21, "useGrouping: \"false\"", "many"},                 // a whole number of millions
        {"ru", 9007199254740992.0, "useGrouping: \"false\"", "few"},    // i % 10 is 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.value) + " " + c.options);
        // Each of the six plural categories gets a variant whose text is its own name, so the
        // formatted message is the name of the category chosen. "other" carries the star because a
        // Fluent select expression must have a default variant.
        std::string source = std::string("m = { NUMBER($n, ") + c.options +
                             ") ->\n [zero] zero\n [one] one\n [two] two\n [few] few\n [many] many\n"
                             " *[other] other\n}\n";
        auto resource = fluent::Resource::parse(source);
        // front() is evaluated just when the assertion fails, that is, when there is at least one
        // error to read. An ASSERT leaves the whole test, so later rows do not run after a bad
        // source.
        ASSERT_TRUE(resource->errors().empty()) << resource->errors().front().message;
        fluent::Bundle bundle(c.locale);
        bundle.add_resource(resource);
        bundle.add_function("NUMBER", number_function);
        bundle.set_number_formatter(format_number);
        Args args;
        // The argument goes in without options of its own; the digit rules come from the NUMBER
        // call in the message text alone.
        args.set("n", Value(c.value));
        std::vector<fluent::FormatError> errors;
        EXPECT_EQ(bundle.format_pattern(*bundle.message("m")->value, &args, errors), c.category);
        // "other" is also where a selector that matches nothing ends up, so the rows expecting it
        // need this check that nothing went wrong on the way.
        EXPECT_TRUE(errors.empty());
    }
}

TEST(NumberFunction, AcceptsNumbersAndNumericTextOnly) {
    Args named;
    named.set("maximumFractionDigits", Value(1.0));
    // A named argument in Fluent is a string or number literal, there being no booleans, so the
    // switch arrives as the text "false".
    named.set("useGrouping", Value("false"));
    Value from_text = number_function({Value("12.5")}, Args{});
    ASSERT_TRUE(from_text.as_number());
    EXPECT_EQ(from_text.as_number()->value, 12.5);
    Value merged = number_function({Value(1234.56)}, named);
    ASSERT_TRUE(merged.as_number());
    EXPECT_EQ(merged.as_number()->options.maximum_fraction_digits, 1u);
    EXPECT_FALSE(merged.as_number()->options.use_grouping);
    // Unreadable text, a missing argument and an empty value each come back as an error value, not
    // as an exception or a zero.
    EXPECT_TRUE(number_function({Value("abc")}, Args{}).is_error());
    EXPECT_TRUE(number_function({}, Args{}).is_error());
    EXPECT_TRUE(number_function({Value()}, Args{}).is_error());
}

// Fluent's number literals have no digit limit. One past the range of a float
// is the infinity or zero it rounds to, never a placeable that writes nothing,
// and a count written so saturates as a merely huge one does.
TEST(NumberFunction, LiteralsPastTheRangeOfAFloat) {
    // 400 nines are about 1e400, above the largest double (about 1.8e308). The tiny literal is
    // 1e-401, below the smallest one above zero (about 4.9e-324).
    const std::string huge(400, '9');
    const std::string tiny = "0." + std::string(400, '0') + "1";
    struct Case { std::string source; std::string expected; };
    // The isolation marks U+2068 and U+2069 surround a placeable that has text beside it; a
    // message that is a lone placeable gets none. The negative tiny literal becomes a zero and
    // loses its sign, but keeps fraction digits because it was written with them.
    const Case cases[] = {
        {"m = x { " + huge + " } y\n", "x \u2068inf\u2069 y"},
        {"m = x { -" + huge + " } y\n", "x \u2068-inf\u2069 y"},
        {"m = { -" + tiny + " }\n", "0.00000000000000000000"},  // twenty fraction digits at most
        {"m = { NUMBER(0.0625, maximumSignificantDigits: " + huge + ") }\n", "0.0625"},
    };
    for (const Case& c : cases) {
        // The sources run to hundreds of characters; the first 40 are enough to tell the rows
        // apart.
        SCOPED_TRACE(c.source.substr(0, 40));
        auto resource = fluent::Resource::parse(c.source);
        ASSERT_TRUE(resource->errors().empty()) << resource->errors().front().message;
        fluent::Bundle bundle("en");
        bundle.add_resource(resource);
        bundle.add_function("NUMBER", number_function);
        bundle.set_number_formatter(format_number);
        std::vector<fluent::FormatError> errors;
        // No message here refers to a variable, so null stands for the arguments.
        EXPECT_EQ(bundle.format_pattern(*bundle.message("m")->value, nullptr, errors), c.expected);
        EXPECT_TRUE(errors.empty());
    }
}

// A locale written the POSIX way, with "_", is the same locale: its numbers,
// dates and plural categories are the ones of the "-" form. The C library's
// modifier ("@euro", as LANG=de_DE@euro gives it) and codeset (".UTF-8", in a
// VESK_LOCALE written as LANG is) leave the locale as it is.
TEST(NumberFunction, LocalesWithUnderscoresFormatAsTheirHyphenedForm) {
    const char* source =
        "price = { NUMBER($n, minimumFractionDigits: 2) }\n"
        "share = { NUMBER($share, style: \"percent\") }\n"
        "day = { DATETIME($date, dateStyle: \"long\") }\n"
        "count = { $count ->\n [zero] zero\n [one] one\n [two] two\n [few] few\n [many] many\n *[other] other\n}\n";
    struct Case {
        const char* locale;
        double count;
        std::vector<std::string> expected;  // price, share, day, count
    };
    // The counts are picked so that the category depends on the locale being recognized: 0 is
    // "zero" in Arabic, 21 is "one" in Russian, and 1 is "other" in Japanese.
    const Case cases[] = {
        {"de_DE", 1, {"1.234,50", "26\u00A0%", "1. Januar 2027", "one"}},
        {"ar_EG", 0, {"\u0661\u066C\u0662\u0663\u0664\u066B\u0665\u0660", "\u0662\u0666\u066A",
                      "\u0661 \u064A\u0646\u0627\u064A\u0631 \u0662\u0660\u0662\u0667", "zero"}},
        {"ja_JP", 1, {"1,234.50", "26%", "2027\u5E741\u67081\u65E5", "other"}},
        {"ru_RU", 21, {"1\u00A0234,50", "26\u00A0%", "1 \u044F\u043D\u0432\u0430\u0440\u044F 2027\u202F\u0433.", "one"}},
        {"de-DE@euro", 1, {"1.234,50", "26\u00A0%", "1. Januar 2027", "one"}},
        {"ca_ES@valencia", 1, {"1.234,50", "26\u00A0%", "1 de gener de 2027", "one"}},
        {"ru-RU.UTF-8", 21, {"1\u00A0234,50", "26\u00A0%", "1 \u044F\u043D\u0432\u0430\u0440\u044F 2027\u202F\u0433.", "one"}},
    };
    // Parsing involves no locale, so one resource serves the bundles of all rows.
    auto resource = fluent::Resource::parse(source);
    ASSERT_TRUE(resource->errors().empty()) << resource->errors().front().message;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        fluent::Bundle bundle(c.locale);
        bundle.add_resource(resource);
        bundle.add_function("NUMBER", number_function);
        bundle.add_function("DATETIME", datetime_function);
        bundle.set_number_formatter(format_number);
        Args args;
        args.set("n", Value(1234.5));
        args.set("share", Value(0.256));
        args.set("date", Value("2027-01-01"));
        args.set("count", Value(c.count));
        std::vector<std::string> shown;
        // The ids follow the order of the expected vector, since the two are compared position by
        // position.
        for (const char* id : {"price", "share", "day", "count"}) {
            std::vector<fluent::FormatError> errors;
            shown.push_back(bundle.format_pattern(*bundle.message(id)->value, &args, errors));
            EXPECT_TRUE(errors.empty()) << id;
        }
        EXPECT_EQ(shown, c.expected);
    }
}

// The pointer is borrowed from the value, so callers keep the function's result in a named
// variable while they use it. Null means that the value holds no FluentDateTime.
const FluentDateTime* as_datetime(const Value& v) { return dynamic_cast<const FluentDateTime*>(v.as_custom()); }

TEST(DatetimeFunction, ReadsIsoTextAndEpochSeconds) {
    struct Case {
        Value input;
        std::optional<FluentDate> date;
        std::optional<FluentTime> time;
        std::optional<DateTimeStyle> date_style;
        std::optional<DateTimeStyle> time_style;
    };
    // A part missing from the input leaves both its field and its style empty; a part present
    // defaults to Medium for a date and Short for a time. Epoch seconds are rounded down, not
    // toward zero: -1 is the last second of 1969, and 86399.9 stays on 1 January. The day is not
    // checked against its month, so 31 February gets through here.
    const Case cases[] = {
        {Value("2024-03-05"), FluentDate{2024, 3, 5}, std::nullopt, DateTimeStyle::Medium, std::nullopt},
        {Value(" 2024-03-05T14:30 "), FluentDate{2024, 3, 5}, FluentTime{14, 30, 0}, DateTimeStyle::Medium, DateTimeStyle::Short},
        {Value("14:30:15"), std::nullopt, FluentTime{14, 30, 15}, std::nullopt, DateTimeStyle::Short},
        {Value("2024-02-31"), FluentDate{2024, 2, 31}, std::nullopt, DateTimeStyle::Medium, std::nullopt},
        {Value(0.0), FluentDate{1970, 1, 1}, FluentTime{0, 0, 0}, DateTimeStyle::Medium, DateTimeStyle::Short},
        {Value(-1.0), FluentDate{1969, 12, 31}, FluentTime{23, 59, 59}, DateTimeStyle::Medium, DateTimeStyle::Short},
        {Value(86399.9), FluentDate{1970, 1, 1}, FluentTime{23, 59, 59}, DateTimeStyle::Medium, DateTimeStyle::Short},
    };
    for (const Case& c : cases) {
        Value out = datetime_function({c.input}, Args{});
        const FluentDateTime* dt = as_datetime(out);
        ASSERT_NE(dt, nullptr);
        EXPECT_EQ(dt->date, c.date);
        EXPECT_EQ(dt->time, c.time);
        EXPECT_EQ(dt->date_style, c.date_style);
        EXPECT_EQ(dt->time_style, c.time_style);
    }
    // One bad part rejects the whole text, as with the valid date before hour 25. Rejected text is
    // returned as it came, so a message can still show it.
    for (const char* bad : {"2024-13-01", "2024-3-5", "2024-03-05-01", "25:00", "2024-03-05T25:00", "soon"}) {
        Value out = datetime_function({Value(bad)}, Args{});
        EXPECT_EQ(out, Value(bad)) << bad;
    }
    EXPECT_TRUE(datetime_function({}, Args{}).is_error());
    EXPECT_NE(datetime_function({Value(std::nan(""))}, Args{}).as_number(), nullptr);  // returned unchanged

    Args none_date;
    none_date.set("dateStyle", Value("none"));
    none_date.set("timeStyle", Value("long"));
    Value only_time_value = datetime_function({Value("2024-03-05 09:05")}, none_date);
    const FluentDateTime* only_time = as_datetime(only_time_value);
    ASSERT_NE(only_time, nullptr);
    // The style "none" hides the date although the input has one. The input also shows that a
    // space may stand in place of the "T".
    EXPECT_FALSE(only_time->date_style);
    EXPECT_EQ(only_time->time_style, DateTimeStyle::Long);
}

TEST(DatetimeText, FixedAndLocaleForms) {
    FluentDateTime v;
    v.date = FluentDate{2024, 3, 5};
    v.time = FluentTime{9, 5, 0};
    // Seconds are written just when they are not zero, as the 7 below shows.
    EXPECT_EQ(datetime_iso_text(v), "2024-03-05 09:05");
    v.time = FluentTime{9, 5, 7};
    EXPECT_EQ(datetime_iso_text(v), "2024-03-05 09:05:07");
    FluentDateTime t;
    t.time = FluentTime{9, 5, 0};
    EXPECT_EQ(datetime_iso_text(t), "09:05");

    fluent::FormatterCache en("en");
    FluentDateTime d;
    d.date = FluentDate{2024, 3, 5};
    d.date_style = DateTimeStyle::Medium;
    EXPECT_EQ(datetime_as_string(d, en), "Mar 5, 2024");
    d.date_style = DateTimeStyle::Long;
    EXPECT_EQ(datetime_as_string(d, en), "March 5, 2024");
    FluentDateTime time_only;
    time_only.time = FluentTime{14, 30, 0};
    time_only.time_style = DateTimeStyle::Short;
    std::string short_time = datetime_as_string(time_only, en);
    // The hour and the "PM" are looked for separately because the space between them depends on
    // the locale data: some releases use a plain space, others U+202F.
    EXPECT_NE(short_time.find("2:30"), std::string::npos) << short_time;
    EXPECT_NE(short_time.find("PM"), std::string::npos) << short_time;

    // 31 February is never shown as 2 March: the fixed text stands instead.
    FluentDateTime invalid;
    invalid.date = FluentDate{2024, 2, 31};
    invalid.date_style = DateTimeStyle::Medium;
    EXPECT_EQ(datetime_as_string(invalid, en), "2024-02-31");

    fluent::FormatterCache de("de");
    // This reuses d, whose style is still Long from the English check above.
    EXPECT_EQ(datetime_as_string(d, de), "5. März 2024");
}

TEST(DatetimeText, DatesBeforeTheGregorianReformShowTheirOwnDay) {
    // The dates are proleptic Gregorian throughout: before October 1582 the
    // shown day must not move to the Julian calendar's.
    struct Case { const char* locale; FluentDate date; std::string expected; };
    // The rows stand on both sides of the reform: 4 October 1582 was the last Julian day and 15
    // October the first Gregorian one. The Buddhist calendar changes the year alone, 1500 + 543 =
    // 2043, and must keep the day as well.
    const Case cases[] = {
        {"en", {1500, 1, 1}, "Jan 1, 1500"},
        {"en", {1582, 10, 4}, "Oct 4, 1582"},
        {"en", {1582, 10, 15}, "Oct 15, 1582"},
        {"de", {1000, 6, 15}, "15.06.1000"},
        {"en-u-ca-buddhist", {1500, 1, 1}, "Jan 1, 2043 BE"},
    };
    for (const Case& c : cases) {
        fluent::FormatterCache cache(c.locale);
        FluentDateTime v;
        v.date = c.date;
        v.date_style = DateTimeStyle::Medium;
        EXPECT_EQ(datetime_as_string(v, cache), c.expected) << c.locale << " " << c.date.year;
    }

    // Epoch seconds of 0001-01-01 00:00 UTC.
    Args date_only;
    // Epoch seconds always yield a time beside the date, so it is switched off to leave the date
    // text alone.
    date_only.set("timeStyle", Value("none"));
    // 62135596800 / 86400 = 719162 whole days before 1970, so the time is exactly midnight and one
    // second less would fall in the year before.
    Value first_day = datetime_function({Value(-62135596800.0)}, date_only);
    ASSERT_NE(as_datetime(first_day), nullptr);
    fluent::FormatterCache en("en");
    EXPECT_EQ(datetime_as_string(*as_datetime(first_day), en), "Jan 1, 1");
}

}  // namespace
}  // namespace vesk_localization
