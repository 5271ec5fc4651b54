/*
 * Converts expression values to and from JSON, writes them as text, derives their types and
 * measures them. Most functions switch on the index of the value's variant, so the case numbers
 * must follow the order of its alternatives, and a new alternative needs a look at each switch.
 * Containers are handled by recursion, except in value_size_bytes, which keeps its own list of
 * pending values. The text forms all share number_to_text, and value_to_text and
 * value_to_json_text call each other for the kinds they do not write themselves.
 */
#include "vesk/piece_map_canvas/expression/expr_value.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vesk_piece_map_canvas {

// Index 5, the array, is the one that reaches the code below the switch; its type is worked out
// from its elements.
ExprType type_of_value(const ExprValue& value) {
    switch (value.data().index()) {
    case 0: return ExprType::null();
    case 1: return ExprType::boolean();
    case 2: return ExprType::number();
    case 3: return ExprType::string();
    case 4: return ExprType::color();
    case 6: return ExprType::object();
    case 7: return ExprType::formatted();
    case 8: return ExprType::resolved_image();
    case 9: return ExprType::collator();
    default: break;
    }
    const ExprValue::Array& elements = value.as_array();
    std::optional<ExprType> item;
    for (const ExprValue& element : elements) {
        ExprType type = type_of_value(element);
        if (!item) {
            item = std::move(type);
        } else if (!ExprType::equals(*item, type) || type.is_array()) {
            // Two different element types make the item value, and so does a second element that
            // is itself an array, even one of equal type. So [1, "a"] is array<value, 2> and [[1],
            // [2]] is array<value, 2>, but [[1]] keeps array<array<number, 1>, 1>. Nothing later
            // can change the item, hence the break.
            item = ExprType::value();
            break;
        }
    }
    // An empty array ends here with no item and becomes array<value, 0>, the form the subtype
    // check treats specially.
    return ExprType::array(item ? std::move(*item) : ExprType::value(), elements.size());
}

// Ends the lifetime of data_ in place. The caller must not read or destroy it again unless a new
// Storage has been constructed there.
void ExprValue::destroy_owning() noexcept { data_.~Storage(); }

ExprValue value_from_json(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::null: return {};
    case nlohmann::json::value_t::boolean: return ExprValue(json.get<bool>());
    case nlohmann::json::value_t::number_unsigned:
        // Numbers are held as doubles, so whole numbers beyond 2^53 may be rounded:
        // 9007199254740993 becomes 9007199254740992.
        return ExprValue(static_cast<double>(json.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_integer:
        return ExprValue(static_cast<double>(json.get<std::int64_t>()));
    case nlohmann::json::value_t::number_float: return ExprValue(json.get<double>());
    case nlohmann::json::value_t::string: return ExprValue(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        // The array itself rather than the json iterator, which tests the
        // value's kind at every step.
        const auto& source = json.get_ref<const nlohmann::json::array_t&>();
        ExprValue::Array elements;
        elements.reserve(source.size());
        for (const auto& element : source) elements.push_back(value_from_json(element));
        return ExprValue(std::move(elements));
    }
    case nlohmann::json::value_t::object: {
        ExprValue::Object members;
        for (const auto& [key, member] : json.items()) members.emplace(key, value_from_json(member));
        return ExprValue(std::move(members));
    }
    default: return {};  // binary and discarded values never come from the reader
    }
}

nlohmann::json value_to_json(const ExprValue& value) {
    switch (value.data().index()) {
    case 0: return nullptr;
    case 1: return value.as_boolean();
    case 2: {
        double number = value.as_number();
        // JSON has no notation for NaN or the infinities, so they turn into null and do not
        // survive a round trip.
        if (!std::isfinite(number)) return nullptr;
        return number;
    }
    case 3: return value.as_string();
    case 4: return color_to_text(value.as_color());
    case 5: {
        nlohmann::json out = nlohmann::json::array();
        for (const ExprValue& element : value.as_array()) out.push_back(value_to_json(element));
        return out;
    }
    case 6: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, member] : value.as_object()) out[key] = value_to_json(member);
        return out;
    }
    // Formatted text becomes its joined sections, an image its name and a collator the string
    // "{}".
    default: return value_to_text(value);
    }
}

namespace {

// Writes the shortest round-trip digits of `value` in exponent form with the
// exponent unpadded ("1.5e-7", "1e+21").
std::string exponent_text(double value) {
    // The shortest round-trip form of a double in exponent notation takes some two dozen
    // characters at most, so the conversion cannot run out of room and ec is not tested.
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::scientific);
    std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    std::size_t e = text.find('e');
    std::string out(text.substr(0, e));
    std::string_view exponent = text.substr(e + 1);
    char sign = '+';
    // to_chars writes at least two exponent digits. For "1.5e-07" the digits part is "1.5" and the
    // exponent "-07"; the sign is taken off first so that the zeros can be stripped from the
    // front, leaving "7".
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
        sign = exponent.front();
        exponent.remove_prefix(1);
    }
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    out += 'e';
    out += sign;
    out += exponent;
    return out;
}

}  // namespace

// Picks the notation by magnitude: whole numbers below 1e21 in full, fractions from 1e-6 up in
// plain decimals, the rest with an exponent. So 5 gives "5", 0.25 gives "0.25", 1e21 gives "1e+21"
// and 0.00000015 gives "1.5e-7".
std::string number_to_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Catches negative zero too, which to_chars would write as "-0".
    if (value == 0) return "0";
    double magnitude = std::fabs(value);
    std::array<char, 512> buffer{};
    // NaN and the infinities must be gone by now: infinity minus its truncation is NaN and would
    // miss this test.
    if (value - std::trunc(value) == 0 && magnitude < 1e21) {
        // Precision 0 writes the exact integer, every digit of it.
        auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, 0);
        return std::string(buffer.data(), end);
    }
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed);
        return std::string(buffer.data(), end);
    }
    return exponent_text(value);
}

std::string color_to_text(const StyleColor& color) {
    // Scales a component from 0..1 to 0..255 and rounds halves up: 0.5 gives 127.5, plus 0.5 is
    // 128, so "128". Alpha is written unscaled.
    auto byte = [](double component) { return number_to_text(std::floor(component * 255 + 0.5)); };
    return fmt::format("rgba({},{},{},{})", byte(color.red), byte(color.green), byte(color.blue),
                       number_to_text(color.alpha));
}

// Null becomes an empty text here, unlike in the JSON form, and a string comes back without
// quotes. Arrays, objects and collators fall through to the JSON text.
std::string value_to_text(const ExprValue& value) {
    switch (value.data().index()) {
    case 0: return {};
    case 1: return value.as_boolean() ? "true" : "false";
    case 2: return number_to_text(value.as_number());
    case 3: return value.as_string();
    case 4: return color_to_text(value.as_color());
    case 7: {
        std::string out;
        for (const FormattedSection& section : value.as_formatted().sections) out += section.text;
        return out;
    }
    case 8: return value.as_image().name;
    default: return value_to_json_text(value);
    }
}

std::string quote_json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// Formatted text goes back to value_to_text, which writes that kind itself. A kind that each of
// the two functions passed to the other would recurse without end.
std::string value_to_json_text(const ExprValue& value) {
    switch (value.data().index()) {
    case 0: return "null";
    case 1: return value.as_boolean() ? "true" : "false";
    case 2: {
        double number = value.as_number();
        return std::isfinite(number) ? number_to_text(number) : "null";
    }
    case 3: return quote_json_string(value.as_string());
    case 4: {
        const StyleColor& c = value.as_color();
        // The colour components are written multiplied by alpha: red 1 at alpha 0.5 gives "r":0.5
        // and "a":0.5. color_to_text does not multiply, so the two forms differ for translucent
        // colours.
        return fmt::format("{{\"r\":{},\"g\":{},\"b\":{},\"a\":{}}}", number_to_text(c.red * c.alpha),
                           number_to_text(c.green * c.alpha), number_to_text(c.blue * c.alpha),
                           number_to_text(c.alpha));
    }
    case 5: {
        std::string out = "[";
        bool first = true;
        for (const ExprValue& element : value.as_array()) {
            if (!first) out += ',';
            first = false;
            out += value_to_json_text(element);
        }
        return out + "]";
    }
    case 6: {
        std::string out = "{";
        bool first = true;
        for (const auto& [key, member] : value.as_object()) {
            if (!first) out += ',';
            first = false;
            out += quote_json_string(key);
            out += ':';
            out += value_to_json_text(member);
        }
        return out + "}";
    }
    case 7: return quote_json_string(value_to_text(value));
    case 8: {
        const ExprValue::Image& image = value.as_image();
        return fmt::format("{{\"name\":{},\"available\":{}}}", quote_json_string(image.name),
                           image.available ? "true" : "false");
    }
    default: return "{}";
    }
}

// Takes the colour components on the 0..255 scale and alpha on 0..1, bounds included. Returns
// nothing when they fit, otherwise the message; a colour component out of range is reported before
// a bad alpha.
std::optional<std::string> check_rgba_components(double red, double green, double blue,
                                                 std::optional<double> alpha) {
    // NaN fails both comparisons and so counts as out of range.
    auto within = [](double v, double hi) { return v >= 0 && v <= hi; };
    // Called only once a check has failed, so valid input builds no text. A missing alpha is left
    // out of the list: "300, 0, 0".
    auto components = [&] {
        std::string out = fmt::format("{}, {}, {}", number_to_text(red), number_to_text(green),
                                      number_to_text(blue));
        if (alpha) out += ", " + number_to_text(*alpha);
        return out;
    };
    if (!within(red, 255) || !within(green, 255) || !within(blue, 255)) {
        return fmt::format("Invalid rgba value [{}]: 'r', 'g', and 'b' must be between 0 and 255.",
                           components());
    }
    if (alpha && !within(*alpha, 1)) {
        return fmt::format("Invalid rgba value [{}]: 'a' must be between 0 and 1.", components());
    }
    return std::nullopt;
}

// False for null, false, 0, NaN and the empty string. Everything else is true, including empty
// arrays and objects.
bool truthiness(const ExprValue& value) {
    switch (value.data().index()) {
    case 0: return false;
    case 1: return value.as_boolean();
    case 2: {
        double number = value.as_number();
        return !(number == 0 || std::isnan(number));
    }
    case 3: return !value.as_string().empty();
    default: return true;
    }
}

// Estimates the memory a value takes: the size of ExprValue for each value in the tree plus the
// bytes of its texts. Spare capacity and the containers' own bookkeeping are not counted. The
// explicit list of pending values keeps deep nesting from using up the call stack.
std::size_t value_size_bytes(const ExprValue& value, std::size_t limit) {
    constexpr std::size_t kPerValue = sizeof(ExprValue);
    std::size_t total = 0;
    std::vector<const ExprValue*> pending{&value};
    // Counting stops once the total passes the limit, so a result above it means "too large" and
    // is not the full size. With limit 0 just the outermost value is counted.
    while (!pending.empty() && total <= limit) {
        const ExprValue* next = pending.back();
        pending.pop_back();
        total += kPerValue;
        if (next->is_string()) {
            total += next->as_string().size();
        } else if (next->is_array()) {
            for (const ExprValue& element : next->as_array()) pending.push_back(&element);
        } else if (next->is_object()) {
            for (const auto& [key, member] : next->as_object()) {
                total += key.size();
                pending.push_back(&member);
            }
        } else if (next->is_formatted()) {
            for (const FormattedSection& section : next->as_formatted().sections) {
                total += sizeof(FormattedSection) + section.text.size() + section.image.value_or("").size() +
                         section.vertical_align.value_or("").size();
                if (section.text_font) {
                    for (const std::string& font : *section.text_font) total += font.size() + sizeof(std::string);
                }
            }
        } else if (next->is_image()) {
            total += next->as_image().name.size();
        } else if (next->is_collator()) {
            total += next->as_collator().locale.value_or("").size();
        }
    }
    return total;
}

}  // namespace vesk_piece_map_canvas
