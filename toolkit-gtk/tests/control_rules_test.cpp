// The pure rules of the custom controls: the measure minimum, the texts
// their events and labels carry, and the text area's font class.
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "../src/controls/locale_text.h"

#include "../src/textarea/text_area.h"
#include "vesk/toolkit_gtk/controls/controls.h"

namespace vesk_toolkit_gtk {
namespace {

using vesk_core::Date;
using vesk_core::Font;

TEST(ControlMinimums, NaturalSizesAreRaisedToTheMinimum) {
    struct Case {
        vesk_spec::MeasuredSize natural, minimum, expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Width and height are raised separately, so 100 by 10 against 96 by 24 gives 100 by 24. A NaN
    // size must yield the minimum; since comparisons with NaN are false, the order of operands
    // matters in a rule built on them.
    const Case cases[] = {
        {{40, 10}, {96, 24}, {96, 24}},
        {{130, 30}, {96, 24}, {130, 30}},
        {{100, 10}, {96, 24}, {100, 24}},
        {{nan, nan}, {120, 24}, {120, 24}},
    };
    for (const Case& c : cases) {
        const vesk_spec::MeasuredSize got = raise_to_minimum(c.natural, c.minimum);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
    }
}

TEST(ControlTexts, TimeTextTakesWholeSecondsModuloADay) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double h, m, s;
        const char* text;
    };
    // Each part is cut to a whole number by itself, so 1.9 hours is 1 and not 1:54, and seconds
    // appear only when they are not 0. Negative parts borrow from the day before: -1 second gives
    // 23:59:59. NaN counts as 0. For 1e300 hours the expected 07:00 fits a value held at the
    // largest 64-bit integer, as 2^63 - 1 leaves 7 modulo 24.
    const Case cases[] = {
        {23, 0, 0, "23:00"},   {10, 15, 0, "10:15"},  {10, 15, 5, "10:15:05"}, {9, 5, 30, "09:05:30"},
        {24, 0, 0, "00:00"},   {-1, 0, 0, "23:00"},   {0, 0, -1, "23:59:59"},  {1.9, 2.9, 3.9, "01:02:03"},
        {nan, nan, 7, "00:00:07"}, {1e300, 0, 0, "07:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(time_text_of(c.h, c.m, c.s), c.text) << c.h << " " << c.m << " " << c.s;
}

TEST(ControlTexts, NumbersAreShortestWithoutExponentAndColoursWidenEachComponent) {
    struct Case {
        double value;
        const char* text;
    };
    // The text has just enough digits to read back as the same double. 0.2f is not the double 0.2,
    // so once widened it needs 0.20000000298023224, and colour components show the same effect.
    const Case cases[] = {{3.0, "3"}, {2.5, "2.5"}, {0.1, "0.1"}, {-4.0, "-4"}, {1e21, "1000000000000000000000"},
                          {1.5e-7, "0.00000015"}, {static_cast<double>(0.2f), "0.20000000298023224"}};
    for (const Case& c : cases) EXPECT_EQ(control_number_text(c.value), c.text);
    EXPECT_EQ(color_text_of(1, 0, 0, 1), "1 0 0 1");
    EXPECT_EQ(color_text_of(0.2f, 0.5f, 1, 0.25f), "0.20000000298023224 0.5 1 0.25");
}

TEST(ControlTexts, DateTextAndTheLabelInTheGivenLocale) {
    EXPECT_EQ(date_text_of(Date{2026, 3, 7}), "2026-03-07");
    EXPECT_EQ(date_text_of(Date{33, 12, 1}), "0033-12-01");
    // Days that do not exist keep the date text.
    for (const Date& refused : {Date{2026, 2, 30}, Date{2026, 13, 1}, Date{2026, 4, 0}})
        EXPECT_EQ(date_label_of(refused, "de"), date_text_of(refused));
    // The label follows the locale it is given, never the C library's.
    const std::string saved = std::setlocale(LC_TIME, nullptr);
    // The earlier name was copied into a string, because a later setlocale call may overwrite the
    // text it returned. With LC_TIME set to C.UTF-8, a label that followed the C library could not
    // come out in German form.
    std::setlocale(LC_TIME, "C.UTF-8");
    EXPECT_EQ(date_label_of(Date{2026, 3, 7}, "de"), "07.03.2026");
    EXPECT_EQ(date_label_of(Date{2026, 3, 7}, "en-US"), "Mar 7, 2026");
    EXPECT_EQ(date_label_of(Date{2026, 3, 7}, "de-DE@euro"), "07.03.2026");
    // A failed EXPECT does not leave the test, so the process-wide locale is put back even then.
    std::setlocale(LC_TIME, saved.c_str());
}

// Numbers the spin buttons show and read: the locale's digits and decimal
// separator, zero-filled to the asked width, and typed text read back in
// the locale's form or in plain ASCII.
TEST(ControlTexts, NumbersInTheLocalesDigitsAndTheirReading) {
    struct Case {
        double value;
        int fraction;
        int integer;
        const char* locale;
        const char* text;
    };
    // Thousands are not grouped, so 1234.5 with two decimals is 1234.50. The negative Arabic text
    // begins with the mark U+061C before the minus sign, and the reading has to accept it, because
    // each text is parsed again and must give the exact value.
    const Case cases[] = {
        {7, 0, 2, "de", "07"},
        {7, 0, 2, "ar", "\u0660\u0667"},
        {2.5, 1, 1, "ar", "\u0662\u066b\u0665"},
        {2.5, 1, 1, "fr", "2,5"},
        {1234.5, 2, 1, "en-US", "1234.50"},
        {-3, 0, 1, "ja", "-3"},
        // Tags written the C library's way, with "_", are the same locales
        // for the reading as for the writing.
        {2.5, 1, 1, "de_DE", "2,5"},
        {7, 0, 2, "ar_EG", "\u0660\u0667"},
        {-2.5, 1, 1, "ar_EG", "\u061c-\u0662\u066b\u0665"},
        {1234.5, 2, 1, "pt_BR", "1234,50"},
        // The C library's modifier (LANG=de_DE@euro leaves it in the tag)
        // and codeset (VESK_LOCALE=de_DE.UTF-8).
        {2.5, 1, 1, "de-DE@euro", "2,5"},
        {2.5, 1, 1, "de-DE.UTF-8", "2,5"},
    };
    for (const Case& c : cases) {
        const std::string text = detail::locale_number_text(c.value, c.fraction, c.integer, false, c.locale);
        EXPECT_EQ(text, c.text) << c.locale << " " << c.value;
        EXPECT_EQ(detail::parse_locale_number(text, c.locale), c.value) << c.locale << " " << text;
    }
    EXPECT_EQ(detail::parse_locale_number(" 4.5 ", "ar"), 4.5) << "ASCII digits are read in every locale";
    EXPECT_EQ(detail::parse_locale_number("1,5", "de"), 1.5);
    // Blank text, trailing letters and the words nan and inf, which strtod would take, all give no
    // number.
    for (const char* refused : {"", "  ", "abc", "1,5x", "nan", "inf"})
        EXPECT_EQ(detail::parse_locale_number(refused, "en-US"), std::nullopt) << refused;
}

TEST(TextAreaFonts, ClassAndRuleOfATextStyle) {
    struct Case {
        vesk_core::Font font;
        const char* class_name;
        const char* rule;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The class name holds the size in hundredths of a pixel and the weight: 10.125px is 1012.5
    // hundredths and rounds to 1013, while the rule keeps 10.125px. NaN, infinite and negative
    // sizes fall back to 13px, and 1e9 is held at 16383.75px. The family "Serif" does not appear
    // in the rule.
    const Case cases[] = {
        {Font::named(4), "vesk-text-area-1300-600", ".vesk-text-area-1300-600 { font-size: 13px; font-weight: 600; }"},
        {Font::named(2), "vesk-text-area-1700-400", ".vesk-text-area-1700-400 { font-size: 17px; font-weight: 400; }"},
        {Font::sized(10.125), "vesk-text-area-1013-400",
         ".vesk-text-area-1013-400 { font-size: 10.125px; font-weight: 400; }"},
        {Font::sized(nan), "vesk-text-area-1300-400", ".vesk-text-area-1300-400 { font-size: 13px; font-weight: 400; }"},
        {Font::sized(-2), "vesk-text-area-1300-400", ".vesk-text-area-1300-400 { font-size: 13px; font-weight: 400; }"},
        {Font::custom(std::numeric_limits<double>::infinity(), "Serif"), "vesk-text-area-1300-400",
         ".vesk-text-area-1300-400 { font-size: 13px; font-weight: 400; }"},
        {Font::sized(1e9), "vesk-text-area-1638375-400",
         ".vesk-text-area-1638375-400 { font-size: 16383.75px; font-weight: 400; }"},
    };
    for (const Case& c : cases) {
        vesk_core::TextStyle style;
        style.font = c.font;
        const detail::TextAreaFont font = detail::text_area_font(style);
        EXPECT_EQ(detail::text_area_font_class(font), c.class_name);
        EXPECT_EQ(detail::text_area_font_rule(font), c.rule);
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
