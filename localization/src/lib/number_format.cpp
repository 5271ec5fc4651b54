// Locale-aware numbers and dates in messages. Rounding is done here, exactly,
// on the shortest decimal of the float; ICU only writes the rounded digits
// with the locale's separators and numbering system, and the locale's date
// patterns.
#include "vesk/localization/number_format.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "vesk/process/numeric.h"
#include "icu_locale.h"

namespace vesk_localization {

using fluent::Args;
using fluent::Number;
using fluent::NumberOptions;
using fluent::NumberStyle;
using fluent::Value;

namespace {

// Both caps bound the zeros an option can add. count_option() may return the largest size_t there
// is, and padding to that length would exhaust memory.
constexpr std::size_t kMaxFractionDigits = 20;
constexpr std::size_t kMaxIntegerDigits = 21;

// Leaves at least one digit ("000" becomes "0").
void strip_leading_zeros(std::string& digits) {
    // Stops one short of the end, so an integer part never becomes empty here.
    std::size_t n = 0;
    while (n + 1 < digits.size() && digits[n] == '0') ++n;
    digits.erase(0, n);
}

// Digits as text, so that rounding and shifting work on decimal places and bring in no binary
// error. The value is integer, point, fraction; an empty fraction means there is no point.
struct Decimal {
    bool negative = false;
    std::string integer = "0";  // no leading zeros unless it is "0"
    std::string fraction;
};

// Writes out the exponent of the shortest form. "1.5e-7" gives digits "15" and point 1, moved by
// -7 to -6: integer "0", fraction "00000015" with the six zeros first.
Decimal to_decimal(double value) {
    std::string s = vesk_process::format_shortest(value);
    Decimal d;
    if (!s.empty() && s[0] == '-') {
        d.negative = true;
        s.erase(0, 1);
    }
    std::string mantissa = s;
    int exponent = 0;
    if (auto e = s.find('e'); e != std::string::npos) {
        mantissa = s.substr(0, e);
        std::string_view exp = std::string_view(s).substr(e + 1);
        if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
        exponent = vesk_process::parse_integer<int>(exp).value_or(0);
    }
    std::string digits;
    // How many of `digits` stand before the decimal point. It may be negative or past the end once
    // the exponent is added.
    int point;
    if (auto dot = mantissa.find('.'); dot != std::string::npos) {
        digits = mantissa.substr(0, dot);
        digits.append(mantissa, dot + 1);
        point = static_cast<int>(dot);
    } else {
        digits = mantissa;
        point = static_cast<int>(mantissa.size());
    }
    point += exponent;
    if (point <= 0) {
        d.integer.assign(1, '0');
        d.fraction.assign(static_cast<std::size_t>(-point), '0');
        d.fraction += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // The point lies at or behind the last digit, so zeros fill the gap: "1e21" has one digit
        // and point 22, which appends 21 zeros.
        d.integer = digits;
        d.integer.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        d.integer = digits.substr(0, static_cast<std::size_t>(point));
        d.fraction = digits.substr(static_cast<std::size_t>(point));
    }
    strip_leading_zeros(d.integer);
    return d;
}

// Multiplies by 100 by moving the point, which stays exact where a multiplication of doubles might
// not. 0.256 becomes integer "025", stripped to "25", and fraction "6".
void shift_left_two(Decimal& d) {
    for (int k = 0; k < 2; ++k) {
        d.integer.push_back(d.fraction.empty() ? '0' : d.fraction.front());
        if (!d.fraction.empty()) d.fraction.erase(0, 1);
    }
    strip_leading_zeros(d.integer);
}

// Keeps the first `keep` digits of integer+fraction, rounding half to even;
// dropped integer digits become zeros.
void round_keep(Decimal& d, std::size_t keep) {
    std::string all = d.integer + d.fraction;
    // Nothing to drop. Missing places are not padded here; rounded() does that afterwards where a
    // minimum asks for it.
    if (keep >= all.size()) return;
    const std::size_t int_len = d.integer.size();
    char first = all[keep];
    // Tells a true half from something above it: 2.5 is a tie and goes to the even 2, while 2.51
    // goes up to 3. 3.5 is a tie too and goes to 4.
    bool rest_nonzero = all.find_first_not_of('0', keep + 1) != std::string::npos;
    bool up;
    if (first > '5') up = true;
    else if (first < '5') up = false;
    else if (rest_nonzero) up = true;
    else up = keep > 0 && ((all[keep - 1] - '0') % 2 == 1);
    std::string kept = all.substr(0, keep);
    bool carry_out = false;
    if (up) {
        std::size_t i = kept.size();
        bool carry = true;
        // Adds one to the last kept digit and runs left through the nines. If it leaves the loop
        // still carrying, every kept digit was 9 and is now 0.
        while (carry && i > 0) {
            --i;
            if (kept[i] == '9') {
                kept[i] = '0';
            } else {
                ++kept[i];
                carry = false;
            }
        }
        carry_out = carry;
    }
    if (carry_out) kept.insert(kept.begin(), '1');
    // The carry adds a digit in front, so the point moves with it. 9.995 kept to three digits
    // turns "999" into "1000", and with an integer length of 2 reads 10.00.
    std::size_t new_int_len = int_len + (carry_out ? 1 : 0);
    // Rounding inside the integer part must keep the magnitude: 12345 kept to two digits is "12",
    // filled up to "12000".
    if (kept.size() < new_int_len) kept.append(new_int_len - kept.size(), '0');
    d.integer = kept.substr(0, new_int_len);
    d.fraction = kept.substr(new_int_len);
    if (d.integer.empty()) d.integer.assign(1, '0');
    strip_leading_zeros(d.integer);
}

void strip_fraction_zeros(Decimal& d) {
    while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.pop_back();
}

bool is_zero(const Decimal& d) {
    return d.integer == "0" && d.fraction.find_first_not_of('0') == std::string::npos;
}

// Applies the options in a fixed order: percent shift, rounding, zero padding of the fraction,
// zero padding of the integer. Infinity and NaN have no digits and give nullopt.
std::optional<Decimal> rounded(double value, const NumberOptions& o) {
    if (!std::isfinite(value)) return std::nullopt;
    Decimal d = to_decimal(value);
    // Before rounding, so that the digit limits count places of the percentage: 0.1256 is 12.56
    // first and then, with no limits given, rounds to 13.
    if (o.style == NumberStyle::Percent) shift_left_two(d);
    // Either significant-digit option switches the fraction-digit options off completely.
    if (o.minimum_significant_digits || o.maximum_significant_digits) {
        if (o.maximum_significant_digits) {
            // At least one digit is kept, so a maximum of 0 acts as 1. Counting starts at the
            // first digit that is not zero: 0.00456 to two digits is 0.0046.
            std::size_t m = std::max<std::size_t>(*o.maximum_significant_digits, 1);
            std::string all = d.integer + d.fraction;
            std::size_t first = all.find_first_not_of('0');
            // A count past the digits there are keeps them all; added to
            // `first` unbounded, a saturated count would wrap to keep none.
            if (first != std::string::npos) round_keep(d, first + std::min(m, all.size()));
            strip_fraction_zeros(d);
        }
        if (o.minimum_significant_digits) {
            std::size_t n = std::max<std::size_t>(*o.minimum_significant_digits, 1);
            n = std::min<std::size_t>(n, kMaxFractionDigits + kMaxIntegerDigits);
            std::string all = d.integer + d.fraction;
            std::size_t first = all.find_first_not_of('0');
            // Zero counts as having one significant digit. 0.05 has one as well, so a minimum of 3
            // appends two zeros and gives 0.0500.
            std::size_t significant = first == std::string::npos ? 1 : all.size() - first;
            if (significant < n) d.fraction.append(n - significant, '0');
        }
    } else {
        std::size_t min_fraction = std::min(o.minimum_fraction_digits.value_or(0), kMaxFractionDigits);
        // Without a maximum, a plain number shows up to three places, or more if the minimum asks
        // for more; a percentage shows just the minimum. So 0.12345 reads 0.123 by default.
        std::size_t max_fraction = o.maximum_fraction_digits
                                       ? *o.maximum_fraction_digits
                                       : (o.style == NumberStyle::Percent ? min_fraction : std::max<std::size_t>(min_fraction, 3));
        max_fraction = std::min(max_fraction, kMaxFractionDigits);
        round_keep(d, d.integer.size() + max_fraction);
        strip_fraction_zeros(d);
        // Runs after the trailing zeros are gone, so only the wanted ones come back: 1.5 with a
        // minimum of 2 gives 1.50.
        if (d.fraction.size() < min_fraction) d.fraction.append(min_fraction - d.fraction.size(), '0');
    }
    if (o.minimum_integer_digits) {
        std::size_t n = std::min(*o.minimum_integer_digits, kMaxIntegerDigits);
        // A minimum of 3 turns 7 into "007". format_number() later takes the width for ICU from
        // the length made here.
        if (d.integer.size() < n) d.integer.insert(0, n - d.integer.size(), '0');
    }
    if (is_zero(d)) d.negative = false;
    return d;
}

std::string decimal_text(const Decimal& d) {
    std::string s = d.negative ? "-" : "";
    s += d.integer;
    if (!d.fraction.empty()) s += "." + d.fraction;
    return s;
}

// The two base formatters of a locale; both stay empty if ICU cannot read the locale, and
// format_number() then writes plain text.
struct NumberFormatters {
    std::optional<icu::number::LocalizedNumberFormatter> grouped;
    std::optional<icu::number::LocalizedNumberFormatter> plain;
};

// Called from within the builder of another slot of the same cache, so the cache must allow one
// slot to be built while another is. An unreadable locale leaves an empty entry.
NumberFormatters& number_formatters(fluent::FormatterCache& cache) {
    return cache.slot<NumberFormatters>("decimal-format", [&cache] {
        auto f = std::make_unique<NumberFormatters>();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = detail::icu_locale(cache.locale(), status);
        if (U_FAILURE(status) || locale.isBogus()) return f;
        f->grouped = icu::number::NumberFormatter::withLocale(locale).grouping(UNUM_GROUPING_AUTO);
        f->plain = icu::number::NumberFormatter::withLocale(locale).grouping(UNUM_GROUPING_OFF);
        return f;
    });
}

// Absent, or not a number, gives nullopt and leaves the option as it was. Negative counts and NaN
// become 0.
std::optional<std::size_t> count_option(const Args& named, std::string_view name) {
    const Value* v = named.get(name);
    if (v == nullptr) return std::nullopt;
    if (const Number* n = v->as_number()) {
        // A count past every size (a literal of hundreds of digits, read as
        // infinity) saturates as a merely huge one does.
        if (std::isnan(n->value) || n->value < 0) return std::size_t{0};
        return vesk_process::saturating_cast<std::size_t>(n->value);
    }
    return std::nullopt;
}

const std::string* text_option(const Args& named, std::string_view name) {
    const Value* v = named.get(name);
    return v == nullptr ? nullptr : v->as_text();
}

// Lays the named arguments over the options the number already carries. An absent argument or an
// unknown style name changes nothing, so NUMBER applied to the result of another NUMBER keeps the
// earlier settings.
void merge_number_options(NumberOptions& o, const Args& named) {
    if (const std::string* style = text_option(named, "style")) {
        if (*style == "decimal") o.style = NumberStyle::Decimal;
        else if (*style == "currency") o.style = NumberStyle::Currency;
        else if (*style == "percent") o.style = NumberStyle::Percent;
    }
    if (const std::string* currency = text_option(named, "currency")) o.currency = *currency;
    if (const std::string* display = text_option(named, "currencyDisplay")) {
        if (*display == "symbol") o.currency_display = fluent::CurrencyDisplay::Symbol;
        else if (*display == "code") o.currency_display = fluent::CurrencyDisplay::Code;
        else if (*display == "name") o.currency_display = fluent::CurrencyDisplay::Name;
    }
    // Any text but "false" turns grouping on; a value that is not text is ignored.
    if (const std::string* grouping = text_option(named, "useGrouping")) o.use_grouping = *grouping != "false";
    if (auto n = count_option(named, "minimumIntegerDigits")) o.minimum_integer_digits = n;
    if (auto n = count_option(named, "minimumFractionDigits")) o.minimum_fraction_digits = n;
    if (auto n = count_option(named, "maximumFractionDigits")) o.maximum_fraction_digits = n;
    if (auto n = count_option(named, "minimumSignificantDigits")) o.minimum_significant_digits = n;
    if (auto n = count_option(named, "maximumSignificantDigits")) o.maximum_significant_digits = n;
}

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes exactly "YYYY-MM-DD". The day is checked against 31 only, so "2024-02-31" passes here and
// is refused later by the strict calendar in datetime_as_string().
std::optional<FluentDate> parse_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    std::string_view y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
    if (!all_digits(y) || !all_digits(m) || !all_digits(d)) return std::nullopt;
    int month = (m[0] - '0') * 10 + (m[1] - '0');
    int day = (d[0] - '0') * 10 + (d[1] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    return FluentDate{*vesk_process::parse_integer<std::int32_t>(y), static_cast<std::uint8_t>(month),
                      static_cast<std::uint8_t>(day)};
}

std::optional<FluentTime> parse_time(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the end so that the last part is stored too. An empty text gives a single
    // empty part and fails the count below.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ':') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    int values[3] = {0, 0, 0};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Each part needs two digits: "09:30" is a time, "9:30" is not. Missing seconds stay 0.
        if (parts[i].size() != 2 || !all_digits(parts[i])) return std::nullopt;
        values[i] = (parts[i][0] - '0') * 10 + (parts[i][1] - '0');
    }
    if (values[0] > 23 || values[1] > 59 || values[2] > 59) return std::nullopt;
    return FluentTime{static_cast<std::uint8_t>(values[0]), static_cast<std::uint8_t>(values[1]),
                      static_cast<std::uint8_t>(values[2])};
}

// Unicode white space at both ends goes.
std::string trim_unicode_space(const std::string& text) {
    // In UTF-16, stepped by code point with moveIndex32, so a surrogate pair is never split at
    // either end.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    int32_t begin = 0, end = u.length();
    while (begin < end && u_isUWhiteSpace(u.char32At(begin))) begin = u.moveIndex32(begin, 1);
    while (end > begin) {
        int32_t prev = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(prev))) break;
        end = prev;
    }
    std::string out;
    u.tempSubStringBetween(begin, end).toUTF8String(out);
    return out;
}

// Nullopt has two meanings, which is_none tells apart: "none" hides the part, while an absent or
// unknown name leaves the default to the caller. "full" is treated as "long".
std::optional<DateTimeStyle> style_option(const Args& named, std::string_view name, bool& is_none) {
    is_none = false;
    const std::string* text = text_option(named, name);
    if (text == nullptr) return std::nullopt;
    if (*text == "full" || *text == "long") return DateTimeStyle::Long;
    if (*text == "medium") return DateTimeStyle::Medium;
    if (*text == "short") return DateTimeStyle::Short;
    if (*text == "none") is_none = true;
    return std::nullopt;
}

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) {
    // Moves the origin to 1 March of year 0. With years starting in March the leap day is the last
    // day of its year, and the month arithmetic below needs no special case for it.
    z += 719468;
    // 400 Gregorian years have 146097 days. Division truncates toward zero, so negative days are
    // lowered first: -1 lands in era -1, and the day within the era stays between 0 and 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March, 0 to 11. Day 0 (1970-01-01) gives doy 306 and mp 10, which is
    // January; January and February belong to the next calendar year, hence the 1 added to 1969
    // below.
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// A long time is written with ICU's medium pattern, because the long one adds a time zone, and
// these values carry none.
icu::DateFormat::EStyle icu_style(DateTimeStyle s, bool time_part) {
    switch (s) {
    case DateTimeStyle::Long: return time_part ? icu::DateFormat::kMedium : icu::DateFormat::kLong;
    case DateTimeStyle::Medium: return icu::DateFormat::kMedium;
    case DateTimeStyle::Short: return icu::DateFormat::kShort;
    }
    return icu::DateFormat::kMedium;
}

}  // namespace

std::optional<std::string> round_decimal(double value, const NumberOptions& options) {
    auto d = rounded(value, options);
    if (!d) return std::nullopt;
    return decimal_text(*d);
}

// Gives the text before and after the digits. The digits already formatted decide first: if they
// are Arabic-Indic, the Arabic percent sign follows whatever the tag says.
std::pair<std::string, std::string> percent_affixes(std::string_view tag, std::string_view digits) {
    // Arabic-Indic digits U+0660..U+0669 are D9 A0..D9 A9 in UTF-8.
    for (std::size_t i = 0; i + 1 < digits.size(); ++i) {
        auto a = static_cast<unsigned char>(digits[i]);
        auto b = static_cast<unsigned char>(digits[i + 1]);
        if (a == 0xD9 && b >= 0xA0 && b <= 0xA9) return {"", "\u066A"};
    }
    std::size_t cut = tag.find_first_of("-_");
    std::string_view language = tag.substr(0, cut);
    std::string_view region;
    if (cut != std::string_view::npos) {
        std::string_view rest = tag.substr(cut + 1);
        std::string_view second = rest.substr(0, rest.find_first_of("-_"));
        // Only a two-letter subtag directly after the language counts as a region: "de-CH" has
        // one, the "u" of "de-u-nu-latn" is none.
        if (second.size() == 2) region = second;
    }
    if (language.size() != 2) return {"", "%"};
    // The spaces are no-break ones, narrow for French, so the sign never wraps onto a line of its
    // own.
    if (language == "fr") return {"", region == "CH" ? "%" : "\u202F%"};
    if (language == "de") return {"", (region == "CH" || region == "LI") ? "%" : "\u00A0%"};
    for (std::string_view l : {"es", "ca", "sv", "nb", "nn", "no", "da", "fi", "ru", "cs", "sk"})
        if (language == l) return {"", "\u00A0%"};
    if (language == "tr") return {"%", ""};
    if (language == "eu") return {"%\u00A0", ""};
    return {"", "%"};
}

// Nullopt means the value is no number at all. For a number there is always a text: where rounding
// or ICU gives none, its plain form is returned.
std::optional<std::string> format_number(const Value& value, fluent::FormatterCache& cache) {
    const Number* number = value.as_number();
    if (number == nullptr) return std::nullopt;
    auto d = rounded(number->value, number->options);
    if (!d) return number->plain_text();
    const int32_t fraction = static_cast<int32_t>(d->fraction.size());
    // The width stays 1 unless a minimum was asked for; taking the length every time would make a
    // formatter for each length of number.
    const int32_t integer_width = static_cast<int32_t>(number->options.minimum_integer_digits ? d->integer.size() : 1);
    // One formatter per shape, reused: ICU compiles a formatter after its
    // first uses, and building one per number costs far more than formatting.
    std::string key = fmt::format("decimal:{}:{}:{}", number->options.use_grouping ? 1 : 0, fraction, integer_width);
    auto& formatter = cache.slot<std::optional<icu::number::LocalizedNumberFormatter>>(key, [&] {
        auto f = std::make_unique<std::optional<icu::number::LocalizedNumberFormatter>>();
        NumberFormatters& formatters = number_formatters(cache);
        auto& base = number->options.use_grouping ? formatters.grouped : formatters.plain;
        // Both fraction limits equal the digits already there, so ICU neither rounds again nor
        // drops zeros: "1234.50" is asked for with exactly two places.
        if (base)
            f->emplace(base->precision(icu::number::Precision::minMaxFraction(fraction, fraction))
                           .integerWidth(icu::number::IntegerWidth::zeroFillTo(integer_width)));
        return f;
    });
    if (!formatter) return number->plain_text();
    std::string text = decimal_text(*d);
    UErrorCode status = U_ZERO_ERROR;
    // Passed as decimal text, not as a double, so that the digits rounded above are the ones
    // shown.
    icu::UnicodeString formatted = formatter->formatDecimal(text.c_str(), status).toString(status);
    if (U_FAILURE(status)) return number->plain_text();
    std::string digits;
    formatted.toUTF8String(digits);
    if (number->options.style == NumberStyle::Percent) {
        auto [prefix, suffix] = percent_affixes(cache.locale(), digits);
        // A prefix goes between the sign and the digits ("-%25" in Turkish),
        // so before the first digit of whatever numbering system.
        std::int32_t at = 0;
        const auto length = static_cast<std::int32_t>(digits.size());
        while (at < length) {
            std::int32_t next = at;
            UChar32 c = 0;
            U8_NEXT(digits.data(), next, length, c);
            if (c >= 0 && u_isdigit(c)) break;
            at = next;
        }
        // Without any digit `at` is the length, and the prefix lands at the end.
        digits.insert(static_cast<std::size_t>(at), prefix);
        return digits + suffix;
    }
    return digits;
}

// Only the options change here; rounding waits until format_number() runs. Text is accepted if it
// parses as a number, and anything else gives an error value.
Value number_function(const std::vector<Value>& positional, const Args& named) {
    if (positional.empty()) return Value::error();
    const Value& arg = positional.front();
    Number number;
    if (const Number* n = arg.as_number()) {
        number = *n;
    } else if (const std::string* text = arg.as_text()) {
        auto parsed = vesk_process::parse_double(*text);
        if (!parsed) return Value::error();
        number = Number{*parsed, {}};
    } else {
        return Value::error();
    }
    merge_number_options(number.options, named);
    return Value(number);
}

// Reads a date, a time or both from text, or seconds since 1970 in UTC from a number. Input that
// cannot be read is returned unchanged, so the message shows it as it was given.
Value datetime_function(const std::vector<Value>& positional, const Args& named) {
    if (positional.empty()) return Value::error();
    const Value& arg = positional.front();
    FluentDateTime result;
    if (const std::string* raw = arg.as_text()) {
        std::string text = trim_unicode_space(*raw);
        // With a "T" or a space both halves must parse. Otherwise a dash decides that the text is
        // a date, and without one it has to be a time.
        std::size_t split = text.find_first_of("T ");
        if (split != std::string::npos) {
            result.date = parse_date(std::string_view(text).substr(0, split));
            result.time = parse_time(std::string_view(text).substr(split + 1));
            if (!result.date || !result.time) return arg;
        } else if (text.find('-') != std::string::npos) {
            result.date = parse_date(text);
            if (!result.date) return arg;
        } else {
            result.time = parse_time(text);
            if (!result.time) return arg;
        }
    } else if (const Number* n = arg.as_number()) {
        if (!std::isfinite(n->value)) return arg;
        std::int64_t seconds = vesk_process::saturating_cast<std::int64_t>(n->value);
        std::int64_t days = seconds / 86400;
        std::int64_t r = seconds % 86400;
        // Division truncates toward zero, so times before 1970 borrow a day: -1 second is day -1
        // with 86399 seconds, 1969-12-31 23:59:59.
        if (r < 0) {
            r += 86400;
            --days;
        }
        std::int64_t year;
        unsigned month, day;
        civil_from_days(days, year, month, day);
        // Very large counts saturate and give years past 32 bits, which FluentDate cannot hold.
        if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max())
            return arg;
        result.date = FluentDate{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                                 static_cast<std::uint8_t>(day)};
        result.time = FluentTime{static_cast<std::uint8_t>(r / 3600), static_cast<std::uint8_t>((r / 60) % 60),
                                 static_cast<std::uint8_t>(r % 60)};
    } else {
        return arg;
    }
    bool none = false;
    auto date_style = style_option(named, "dateStyle", none);
    // A part set to "none" keeps its value but has no style, and datetime_as_string() leaves it
    // out. Without an option dates are medium and times short.
    if (result.date && !none) result.date_style = date_style.value_or(DateTimeStyle::Medium);
    // style_option() resets `none` first, so a hidden date does not hide the time.
    auto time_style = style_option(named, "timeStyle", none);
    if (result.time && !none) result.time_style = time_style.value_or(DateTimeStyle::Short);
    return Value(std::shared_ptr<const fluent::CustomValue>(std::make_shared<FluentDateTime>(result)));
}

// The fallback that needs neither ICU nor a locale. Seconds appear only when they are not zero:
// "2024-05-06 10:30".
std::string datetime_iso_text(const FluentDateTime& v) {
    std::string out;
    if (v.date) {
        // Negated in 64 bits, because the smallest 32-bit year has no positive counterpart. Year
        // -5 is written "-0005".
        if (v.date->year < 0) out = fmt::format("-{:04}", -static_cast<std::int64_t>(v.date->year));
        else out = fmt::format("{:04}", v.date->year);
        out += fmt::format("-{:02}-{:02}", v.date->month, v.date->day);
    }
    if (v.time) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{:02}:{:02}", v.time->hour, v.time->minute);
        if (v.time->second != 0) out += fmt::format(":{:02}", v.time->second);
    }
    return out;
}

// Every failure on the way, be it the locale, the pattern or an impossible date, ends in the ISO
// text, so the result is never lost. With both parts hidden the ISO text is used as well.
std::string datetime_as_string(const FluentDateTime& v, fluent::FormatterCache& cache) {
    bool show_date = v.date && v.date_style;
    bool show_time = v.time && v.time_style;
    if (!show_date && !show_time) return datetime_iso_text(v);
    // When both parts are shown the date's length governs the time too: a medium date with a short
    // time uses medium for both. The time's own style counts only when it stands alone.
    DateTimeStyle length = show_date ? *v.date_style : *v.time_style;
    icu::DateFormat::EStyle date_style = show_date ? icu_style(length, false) : icu::DateFormat::kNone;
    icu::DateFormat::EStyle time_style = show_time ? icu_style(length, true) : icu::DateFormat::kNone;
    std::string key = fmt::format("datetime:{}:{}", static_cast<int>(date_style), static_cast<int>(time_style));
    struct Formats {
        std::unique_ptr<icu::DateFormat> format;
        std::unique_ptr<icu::GregorianCalendar> calendar;
    };
    Formats& formats = cache.slot<Formats>(key, [&] {
        auto f = std::make_unique<Formats>();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = detail::icu_locale(cache.locale(), status);
        // The empty entry stays in the cache, so later values of this shape go straight to the ISO
        // text.
        if (U_FAILURE(status) || locale.isBogus()) return f;
        f->format.reset(icu::DateFormat::createDateTimeInstance(date_style, time_style, locale));
        status = U_ZERO_ERROR;
        // Field values are plain calendar data, not instants: UTC throughout,
        // proleptic Gregorian, and no lenient roll-over (31 February stays
        // invalid rather than becoming 2 March).
        f->calendar = std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), locale, status);
        if (U_FAILURE(status)) {
            f->calendar.reset();
            return f;
        }
        f->calendar->setLenient(false);
        f->calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
        if (f->format) {
            // The instant is the proleptic date's; a format that reads it
            // back with the Julian calendar before October 1582 would show
            // another day (1500-01-01 as 23 December 1499). Calendars of
            // other systems (Persian, say) have no such switch.
            if (const auto* shown = dynamic_cast<const icu::GregorianCalendar*>(f->format->getCalendar())) {
                std::unique_ptr<icu::GregorianCalendar> proleptic(shown->clone());
                UErrorCode change_status = U_ZERO_ERROR;
                proleptic->setGregorianChange(-std::numeric_limits<double>::max(), change_status);
                // The format takes ownership here, hence the release. If the change failed, the
                // clone is freed and the format keeps its own calendar.
                if (U_SUCCESS(change_status)) f->format->adoptCalendar(proleptic.release());
            }
            // Has to follow adoptCalendar(): the zone is a property of the calendar, and the clone
            // brought the one the format was created with.
            f->format->setTimeZone(*icu::TimeZone::getGMT());
        }
        return f;
    });
    if (!formats.format || !formats.calendar) return datetime_iso_text(v);
    icu::GregorianCalendar& cal = *formats.calendar;
    // The calendar is shared by all values of this shape, and fields left from the last one,
    // milliseconds included, would mix into this one.
    cal.clear();
    FluentDate date = v.date.value_or(FluentDate{1970, 1, 1});
    FluentTime time = v.time.value_or(FluentTime{});
    // ICU counts months from 0, so January is 0.
    cal.set(date.year, date.month - 1, date.day, time.hour, time.minute, time.second);
    UErrorCode status = U_ZERO_ERROR;
    UDate instant = cal.getTime(status);
    // A strict calendar reports an impossible date only here, when the fields are turned into an
    // instant: 31 February ends as "2024-02-31".
    if (U_FAILURE(status)) return datetime_iso_text(v);
    icu::UnicodeString text;
    formats.format->format(instant, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string FluentDateTime::debug_text() const {
    auto style = [](const std::optional<DateTimeStyle>& s) -> std::string {
        if (!s) return "None";
        return *s == DateTimeStyle::Long ? "Some(Long)" : *s == DateTimeStyle::Medium ? "Some(Medium)" : "Some(Short)";
    };
    std::string d = date ? fmt::format("Some({}-{}-{})", date->year, date->month, date->day) : "None";
    std::string t = time ? fmt::format("Some({}:{}:{})", time->hour, time->minute, time->second) : "None";
    return fmt::format("FluentDateTime {{ date: {}, time: {}, date_style: {}, time_style: {} }}", d, t,
                       style(date_style), style(time_style));
}

// A value of another custom type fails the cast and is simply unequal.
bool FluentDateTime::equals(const fluent::CustomValue& other) const {
    const auto* o = dynamic_cast<const FluentDateTime*>(&other);
    return o != nullptr && *o == *this;
}

std::shared_ptr<const fluent::CustomValue> FluentDateTime::duplicate() const {
    return std::make_shared<FluentDateTime>(*this);
}

std::string FluentDateTime::as_string(fluent::FormatterCache& cache) const { return datetime_as_string(*this, cache); }

// Has no formatter cache and therefore no locale, so the ISO text is what it can give, and the
// styles do not matter.
std::string FluentDateTime::as_string_threadsafe() const { return datetime_iso_text(*this); }

}  // namespace vesk_localization
