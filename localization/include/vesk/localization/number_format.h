#pragma once
// Numbers and dates inside messages: the number formatter every bundle
// carries, and the NUMBER and DATETIME message functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/localization/fluent.h"

namespace vesk_localization {

enum class DateTimeStyle : std::uint8_t { Long, Medium, Short };

struct FluentDate {
    std::int32_t year = 1970;
    std::uint8_t month = 1;  // 1..12
    std::uint8_t day = 1;    // 1..31, not checked against the month
    friend bool operator==(const FluentDate&, const FluentDate&) = default;
};

struct FluentTime {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    friend bool operator==(const FluentTime&, const FluentTime&) = default;
};

// The value DATETIME produces; it writes itself in the bundle's locale.
class FluentDateTime final : public fluent::CustomValue {
public:
    std::optional<FluentDate> date;
    std::optional<FluentTime> time;
    std::optional<DateTimeStyle> date_style;
    std::optional<DateTimeStyle> time_style;

    std::string debug_text() const override;
    bool equals(const fluent::CustomValue& other) const override;
    std::shared_ptr<const fluent::CustomValue> duplicate() const override;
    std::string as_string(fluent::FormatterCache& cache) const override;
    std::string as_string_threadsafe() const override;

    friend bool operator==(const FluentDateTime& a, const FluentDateTime& b) {
        return a.date == b.date && a.time == b.time && a.date_style == b.date_style && a.time_style == b.time_style;
    }
};

// Writes a Fluent number in the cache's locale; nothing for other values.
std::optional<std::string> format_number(const fluent::Value& value, fluent::FormatterCache& cache);

fluent::Value number_function(const std::vector<fluent::Value>& positional, const fluent::Args& named);
fluent::Value datetime_function(const std::vector<fluent::Value>& positional, const fluent::Args& named);

// The prefix and suffix around percent digits in a locale.
std::pair<std::string, std::string> percent_affixes(std::string_view locale_tag, std::string_view digits);

std::string datetime_as_string(const FluentDateTime& value, fluent::FormatterCache& cache);
std::string datetime_iso_text(const FluentDateTime& value);

// Exposed for tests: the decimal text of `value` rounded by the options, before
// locale formatting (digits, "." and a leading "-").
std::optional<std::string> round_decimal(double value, const fluent::NumberOptions& options);

}  // namespace vesk_localization
