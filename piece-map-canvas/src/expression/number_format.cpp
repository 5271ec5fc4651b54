// "number-format" and the self-contained number formatter.

#include "vesk/piece_map_canvas/expression/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "detail/operators.h"

namespace vesk_piece_map_canvas {

namespace {

// One row of the currency table. The digits serve as both minimum and maximum fraction digits
// unless the caller overrides them.
struct Currency {
    std::string_view code;
    std::string_view symbol;
    int digits;
};

// A code missing from this table is still accepted: format_number then prints the code itself with
// a no-break space and two digits. Symbols carry whatever spacing they need, as the last row does.
constexpr Currency kCurrencySymbols[] = {
    {"USD", "$", 2},      {"EUR", "\u20AC", 2},  {"GBP", "\u00A3", 2},   {"JPY", "\u00A5", 0},
    {"CNY", "CN\u00A5", 2}, {"INR", "\u20B9", 2}, {"KRW", "\u20A9", 0},   {"CAD", "CA$", 2},
    {"AUD", "A$", 2},     {"CHF", "CHF\u00A0", 2},
};

// The suffix includes its own leading space where one is wanted, so format_number appends it
// unchanged; percent and the temperature units have none.
struct Unit {
    std::string_view name;
    std::string_view suffix;
};

constexpr Unit kUnitSuffixes[] = {
    {"mile", " mi"},        {"foot", " ft"},         {"inch", " in"},          {"yard", " yd"},
    {"gram", " g"},         {"hour", " hr"},         {"byte", " byte"},        {"meter", " m"},
    {"pound", " lb"},       {"liter", " L"},         {"second", " sec"},       {"minute", " min"},
    {"degree", " deg"},     {"percent", "%"},        {"kilogram", " kg"},      {"kilobyte", " kB"},
    {"megabyte", " MB"},    {"gigabyte", " GB"},     {"kilometer", " km"},     {"centimeter", " cm"},
    {"millimeter", " mm"},  {"fahrenheit", "\u00B0F"}, {"milliliter", " mL"},  {"mile-per-hour", " mph"},
    {"meter-per-second", " m/s"}, {"kilometer-per-hour", " km/h"}, {"celsius", "\u00B0C"}, {"day", " days"},
};

// Brings a digit count into the range 0 to 20, dropping the fraction: 2.9 gives 2, -1 and 0.5 give
// 0, 25 gives 20. NaN is handled first because clamp would pass it through, and converting NaN to
// int is undefined.
int digit_option(double option) {
    if (std::isnan(option)) return 0;
    return static_cast<int>(std::clamp(std::trunc(option), 0.0, 20.0));
}

}  // namespace

// Works on decimal text: settle the affixes and digit limits, round the digits to the maximum,
// trim or pad zeros to the minimum, then group the integer part. For example, 1234.5 in USD gives
// "$1,234.50". If both currency and unit are passed, the currency wins; the parser refuses that
// pair earlier.
std::string format_number(double value, const std::optional<std::string>& currency,
                          const std::optional<std::string>& unit, std::optional<double> min_fraction_digits,
                          std::optional<double> max_fraction_digits) {
    std::string prefix;
    std::string suffix;
    int default_min = 0;
    int default_max = 3;
    if (currency) {
        // This prefix stands unless the table has the code. The loop need not stop at a match
        // since codes do not repeat.
        prefix = *currency + "\u00A0";
        int digits = 2;
        for (const Currency& entry : kCurrencySymbols) {
            if (entry.code == *currency) {
                prefix = entry.symbol;
                digits = entry.digits;
            }
        }
        default_min = digits;
        default_max = digits;
    } else if (unit) {
        suffix = " " + *unit;
        for (const Unit& entry : kUnitSuffixes) {
            if (entry.name == *unit) suffix = entry.suffix;
        }
    }
    int minimum = default_min;
    int maximum = default_max;
    // A minimum alone may push the maximum up: for a plain number, 5 gives the range 5 to 5, while
    // 1 gives 1 to 3.
    if (min_fraction_digits && !max_fraction_digits) {
        minimum = digit_option(*min_fraction_digits);
        maximum = std::max(minimum, default_max);
    } else if (max_fraction_digits && !min_fraction_digits) {
        // A maximum alone may pull the minimum down: for USD, 0 gives 0 to 0, while 4 gives 2 to
        // 4.
        maximum = digit_option(*max_fraction_digits);
        minimum = std::min(default_min, maximum);
    } else if (min_fraction_digits && max_fraction_digits) {
        // When both are given and conflict, the minimum wins: 4 and 2 give 4 to 4. The later steps
        // rely on minimum not exceeding maximum.
        minimum = digit_option(*min_fraction_digits);
        maximum = std::max(minimum, digit_option(*max_fraction_digits));
    }

    std::string sign = value < 0 ? "-" : "";
    // Values without digits leave here, since the splitting and rounding below need ordinary
    // decimal text. The affixes are still applied, and NaN has no sign because it compares false
    // with 0.
    if (std::isnan(value)) return sign + prefix + "NaN" + suffix;
    if (std::isinf(value)) return sign + prefix + "Infinity" + suffix;

    double magnitude = std::fabs(value);
    std::string text = number_to_text(magnitude);
    // Text in exponent form cannot be split at the point, so it is written again in fixed
    // notation. That call already rounds to the maximum, so the rounding step below finds nothing
    // to cut. The longest result has 309 integer digits, a point and 20 decimals, well within the
    // buffer.
    if (text.find('e') != std::string::npos) {
        char buffer[512];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, maximum);
        text.assign(buffer, end);
    }
    std::size_t point = text.find('.');
    std::string integer = text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);

    // Rounds half up on the decimal text, not the binary value: text "1.005" with a maximum of 2
    // becomes "1.01". The deciding digit must be read before resize drops it.
    if (fraction.size() > static_cast<std::size_t>(maximum)) {
        bool round_up = fraction[static_cast<std::size_t>(maximum)] >= '5';
        fraction.resize(static_cast<std::size_t>(maximum));
        if (round_up) {
            // Integer and fraction are joined so that a carry can cross the point. For 9.996 with
            // two digits, "999" turns into "000", the leftover carry makes it "1000", and the
            // split gives "10" and "00".
            std::string digits = integer + fraction;
            std::size_t i = digits.size();
            bool carry = true;
            while (carry && i > 0) {
                --i;
                if (digits[i] == '9') {
                    digits[i] = '0';
                } else {
                    ++digits[i];
                    carry = false;
                }
            }
            if (carry) digits.insert(digits.begin(), '1');
            // Splitting is counted from the end, because the integer part may have gained a digit
            // while the fraction kept its length.
            integer = digits.substr(0, digits.size() - fraction.size());
            fraction = digits.substr(digits.size() - fraction.size());
        }
    }
    while (fraction.size() > static_cast<std::size_t>(minimum) && fraction.back() == '0') fraction.pop_back();
    while (fraction.size() < static_cast<std::size_t>(minimum)) fraction.push_back('0');

    std::string grouped;
    for (std::size_t i = 0; i < integer.size(); ++i) {
        // Counts the digits from this one to the end. In 1234567 a comma falls before 2 (6 left)
        // and before 5 (3 left); the test on i keeps 123 from starting with one.
        std::size_t after = integer.size() - i;
        if (i > 0 && after % 3 == 0) grouped += ',';
        grouped += integer[i];
    }
    std::string number = grouped;
    if (!fraction.empty()) number += "." + fraction;
    return sign + prefix + number + suffix;
}

namespace detail {

// Checks the operands and compiles each option into an optional expression, so currency, unit and
// digit counts may depend on the data. An absent option stays empty and format_number supplies the
// default.
Parsed parse_number_format(ParseContext& context, const Json& array) {
    if (array.size() != 3) {
        context.error("Expected two arguments.");
        return std::nullopt;
    }
    Parsed number = context.parse_argument(array[1], 1, ExprType::number());
    if (!number) return std::nullopt;
    const Json& options = array[2];
    if (!options.is_object()) {
        context.error("NumberFormat options argument must be an object.");
        return std::nullopt;
    }
    bool failed = false;
    // With `keep_zero`, a number 0 counts as given rather than as an empty
    // option: a digit count of 0 is how a label asks for whole numbers, and
    // dropping it gave the default three fraction digits where -1, 0.5 or a
    // computed 0 (all read as 0) gave none.
    auto option = [&](const char* key, ExprType type, bool keep_zero = false) -> std::optional<Box<Expression>> {
        auto found = options.find(key);
        bool given = json_option_present(options, key) || (keep_zero && found != options.end() && found->is_number());
        // After one option fails the rest are skipped. An empty result means either absent or
        // failed, which is why the shared flag is tested once all options are read.
        if (failed || !given) return std::nullopt;
        Parsed parsed = context.parse_argument(*found, 1, std::move(type));
        if (!parsed) {
            failed = true;
            return std::nullopt;
        }
        return Box<Expression>(std::move(*parsed));
    };
    // The locale is compiled only to check it: formatting ignores it.
    option("locale", ExprType::string());
    auto currency = option("currency", ExprType::string());
    auto unit = option("unit", ExprType::string());
    auto min_digits = option("min-fraction-digits", ExprType::number(), true);
    auto max_digits = option("max-fraction-digits", ExprType::number(), true);
    if (failed) return std::nullopt;
    if (currency && unit) {
        context.error("NumberFormat options `currency` and `unit` are mutually exclusive");
        return std::nullopt;
    }
    return make_node(context, ExprType::string(),
                     ExpressionKind::NumberFormat{std::move(*number), std::move(currency), std::move(unit),
                                                  std::move(min_digits), std::move(max_digits)});
}

// Evaluates the number first, then the options in a fixed order, and returns the first error met.
// Options without an expression leave their output empty, which format_number reads as not given.
EvalResult evaluate_number_format(const ExpressionKind::NumberFormat& node, const EvalContext& context) {
    EvalResult number = node.number->evaluate(context);
    if (!number) return number;
    auto text_of = [&](const std::optional<Box<Expression>>& operand,
                       std::optional<std::string>& out) -> std::optional<EvalError> {
        if (!operand) return std::nullopt;
        EvalResult value = (*operand)->evaluate(context);
        if (!value) return std::move(value).error();
        out = value_to_text(*value);
        return std::nullopt;
    };
    auto number_of = [&](const std::optional<Box<Expression>>& operand,
                         std::optional<double>& out) -> std::optional<EvalError> {
        if (!operand) return std::nullopt;
        EvalResult value = (*operand)->evaluate(context);
        if (!value) return std::move(value).error();
        // A NaN count is not an error: digit_option turns it into 0 digits.
        out = value->number_or_nan();
        return std::nullopt;
    };
    std::optional<std::string> currency;
    std::optional<std::string> unit;
    std::optional<double> min_digits;
    std::optional<double> max_digits;
    if (auto error = text_of(node.currency, currency)) return vesk_process::Err(std::move(*error));
    if (auto error = text_of(node.unit, unit)) return vesk_process::Err(std::move(*error));
    if (auto error = number_of(node.min_fraction_digits, min_digits)) return vesk_process::Err(std::move(*error));
    if (auto error = number_of(node.max_fraction_digits, max_digits)) return vesk_process::Err(std::move(*error));
    return ExprValue(format_number(number->number_or_nan(), currency, unit, min_digits, max_digits));
}

}  // namespace detail

}  // namespace vesk_piece_map_canvas
