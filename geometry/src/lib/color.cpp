#include "vesk/geometry/color.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "vesk/process/numeric.h"

namespace vesk_geometry {

namespace {

constexpr double kMinContrast = 4.5;
// The UTF-8 walk uses 32-bit offsets; no colour text comes near this.
constexpr std::size_t kMaxText = 1 << 20;
constexpr Color kDarkBackground{28.0 / 255.0, 28.0 / 255.0, 30.0 / 255.0, 1.0};

// ---- Text helpers ---------------------------------------------------------

// The length of the code point at `text[i]` and whether it is Unicode
// White_Space. Malformed UTF-8 counts as one byte that is not white space.
struct CodePoint {
    std::size_t length;
    bool is_space;
};

CodePoint code_point_at(std::string_view text, std::size_t i) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto size = static_cast<std::int32_t>(text.size());
    auto offset = static_cast<std::int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(bytes, offset, size, c);
    return {static_cast<std::size_t>(offset) - i, c >= 0 && u_isUWhiteSpace(c)};
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        CodePoint cp = code_point_at(text, begin);
        if (!cp.is_space) break;
        begin += cp.length;
    }
    // Walk forward again to find where the last non-space code point ends;
    // walking backwards through UTF-8 would need its own validation.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        CodePoint cp = code_point_at(text, i);
        i += cp.length;
        if (!cp.is_space) end = i;
    }
    return text.substr(begin, end - begin);
}

// Splits at runs of white space, stopping after `limit` words: the caller
// refuses more anyway, and a long text should not cost a long vector.
std::vector<std::string_view> split_words(std::string_view text, std::size_t limit) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size() && words.size() < limit;) {
        CodePoint cp = code_point_at(text, i);
        if (cp.is_space) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += cp.length;
    }
    if (start != std::string_view::npos && words.size() < limit) words.push_back(text.substr(start));
    return words;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x) == y;
    });
}

// One word of the number form: an optional sign, digits with an optional
// decimal point (digits on at least one side), an optional exponent; or inf,
// infinity or nan in any case. The grammar is checked here because
// from_chars refuses a leading "+" and accepts "nan(...)".
std::optional<double> parse_number_word(std::string_view word) {
    bool negative = false;
    std::string_view body = word;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

    std::size_t i = 0;
    std::size_t int_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
    std::size_t frac_digits = 0;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;

    // The grammar is valid, so only the magnitude can be out of range.
    // parse_number then gives an infinity or zero by where the first
    // significant digit stands: "0.00...01" with hundreds of zeros is tiny
    // and "100...0e-1" huge, which the exponent's sign alone does not tell.
    std::optional<double> value = vesk_process::parse_number(body);
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
}

// Clamps to 0..1 and keeps NaN as NaN (std::clamp would too, but only by
// accident of its comparisons).
double clamp_unit(double v) {
    if (std::isnan(v)) return v;
    return std::min(1.0, std::max(0.0, v));
}

std::optional<Color> parse_hex_digits(std::string_view digits) {
    std::array<int, 8> values{};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i >= values.size()) return std::nullopt;
        values[i] = hex_value(digits[i]);
    }
    switch (digits.size()) {
    case 3:
    case 4: {
        Color c{values[0] / 15.0, values[1] / 15.0, values[2] / 15.0, 1.0};
        if (digits.size() == 4) c.a = values[3] / 15.0;
        return c;
    }
    case 6:
    case 8: {
        auto pair = [&](int k) { return (values[2 * k] * 16 + values[2 * k + 1]) / 255.0; };
        Color c{pair(0), pair(1), pair(2), 1.0};
        if (digits.size() == 8) c.a = pair(3);
        return c;
    }
    default: return std::nullopt;
    }
}

// ---- Colour science -------------------------------------------------------

double decode_srgb(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double encode_srgb(double c) {
    return c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c;
}

struct Linear {
    double r;
    double g;
    double b;
};

// OKLab to linear sRGB before any clamping.
Linear oklab_to_linear(const Oklab& lab) {
    double l_ = lab.l + 0.3963377774 * lab.a + 0.2158037573 * lab.b;
    double m_ = lab.l - 0.1055613458 * lab.a - 0.0638541728 * lab.b;
    double s_ = lab.l - 0.0894841775 * lab.a - 1.2914855480 * lab.b;
    double l = l_ * l_ * l_;
    double m = m_ * m_ * m_;
    double s = s_ * s_ * s_;
    return {
        4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
        -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
        -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s,
    };
}

bool in_gamut(const Linear& lin) {
    auto ok = [](double v) { return v >= -0.0001 && v <= 1.0001; };
    return ok(lin.r) && ok(lin.g) && ok(lin.b);
}

bool in_gamut(double lightness, double chroma, double hue_radians) {
    return in_gamut(oklab_to_linear(
        {lightness, chroma * std::cos(hue_radians), chroma * std::sin(hue_radians)}));
}

int hex_byte(double v) {
    double scaled = std::round(clamp_unit(v) * 255.0);
    // NaN stays NaN through clamp and round; saturating_cast turns it into 0.
    return vesk_process::saturating_cast<int>(std::min(255.0, std::max(0.0, scaled)));
}

}  // namespace

std::optional<Color> Color::parse(std::string_view text) {
    if (text.size() > kMaxText) return std::nullopt;
    std::string_view trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;

    std::string_view digits = trimmed;
    if (digits.front() == '#') {
        digits.remove_prefix(1);
        if (digits.empty()) return std::nullopt;
    }
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return hex_value(c) >= 0; }))
        return parse_hex_digits(digits);

    std::vector<std::string_view> words = split_words(trimmed, 5);
    if (words.size() < 3 || words.size() > 4) return std::nullopt;
    std::array<double, 4> values{0, 0, 0, 1};
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::optional<double> value = parse_number_word(words[i]);
        if (!value) return std::nullopt;
        values[i] = clamp_unit(*value);
    }
    return Color{values[0], values[1], values[2], values[3]};
}

std::string Color::to_hex() const {
    if (a >= 1.0) return fmt::format("#{:02x}{:02x}{:02x}", hex_byte(r), hex_byte(g), hex_byte(b));
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", hex_byte(r), hex_byte(g), hex_byte(b), hex_byte(a));
}

double Color::relative_luminance() const {
    return 0.2126 * decode_srgb(clamp_unit(r)) + 0.7152 * decode_srgb(clamp_unit(g))
        + 0.0722 * decode_srgb(clamp_unit(b));
}

double Color::contrast_ratio(const Color& x, const Color& y) {
    double yx = x.relative_luminance();
    double yy = y.relative_luminance();
    return (std::max(yx, yy) + 0.05) / (std::min(yx, yy) + 0.05);
}

Color Color::readable_on(const Color& background) {
    double with_black = contrast_ratio(background, black());
    double with_white = contrast_ratio(background, white());
    return with_black >= with_white ? black() : white();
}

Color Color::with_min_contrast(const Color& background) const {
    const double background_luminance = background.relative_luminance();
    const Oklab lab = to_oklab();
    const double chroma = std::hypot(lab.a, lab.b);
    double hue = std::fmod(std::atan2(lab.b, lab.a) * 180.0 / std::numbers::pi, 360.0);
    if (hue < 0) hue += 360.0;

    if (!(contrast_ratio(*this, background) < kMinContrast)) return *this;

    const double step = background_luminance < 0.18 ? 0.01 : -0.01;
    // Starting as the colour itself keeps the result defined when its
    // lightness lies outside 0..1 (or is NaN) and no candidate is formed.
    Color candidate = *this;
    double lightness = lab.l;
    while (lightness >= 0.0 && lightness <= 1.0) {
        lightness += step;
        candidate = from_oklch(lightness, chroma, hue);
        candidate.a = a;
        if (!(contrast_ratio(candidate, background) < kMinContrast)) return candidate;
    }
    return candidate;
}

Oklab Color::to_oklab() const {
    double lr = decode_srgb(r);
    double lg = decode_srgb(g);
    double lb = decode_srgb(b);
    double l = std::cbrt(0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb);
    double m = std::cbrt(0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb);
    double s = std::cbrt(0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb);
    return {
        0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
        1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
        0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s,
    };
}

Color Color::from_oklab(const Oklab& lab, double alpha) {
    Linear lin = oklab_to_linear(lab);
    auto channel = [](double v) { return clamp_unit(encode_srgb(std::max(v, 0.0))); };
    return {channel(lin.r), channel(lin.g), channel(lin.b), clamp_unit(alpha)};
}

Color Color::from_oklch(double lightness, double chroma, double hue_degrees) {
    const double l = clamp_unit(lightness);
    // A hue that is not a number (or an infinite one, whose cosine is not)
    // names no direction: the colour is the grey of its lightness, as it is
    // for chroma 0. Carried into the cosine it would make every component
    // NaN, even with chroma 0, where the hue plays no part.
    const bool has_hue = std::isfinite(hue_degrees);
    const double c = has_hue ? std::max(chroma, 0.0) : 0.0;
    const double h = has_hue ? hue_degrees * std::numbers::pi / 180.0 : 0.0;
    if (in_gamut(l, c, h)) return from_oklab({l, c * std::cos(h), c * std::sin(h)}, 1.0);

    // No colour of the sRGB gamut has an OKLCH chroma much above 0.32: the
    // search starts there, or a huge (or infinite) chroma would halve 24
    // times without coming near the boundary and end at grey.
    constexpr double kChromaAboveTheGamut = 0.5;
    double low = 0.0;
    double high = std::min(c, kChromaAboveTheGamut);
    for (int round = 0; round < 24; ++round) {
        double mid = (low + high) / 2.0;
        if (in_gamut(l, mid, h))
            low = mid;
        else
            high = mid;
    }
    return from_oklab({l, low * std::cos(h), low * std::sin(h)}, 1.0);
}

std::optional<AppTint> AppTint::parse(std::string_view text) {
    if (text.size() > kMaxText) return std::nullopt;
    auto hash_colour = [](std::string_view side) -> std::optional<Color> {
        std::string_view trimmed = trim(side);
        if (trimmed.empty() || trimmed.front() != '#') return std::nullopt;
        std::optional<Color> colour = Color::parse(trimmed);
        if (colour) colour->a = 1.0;
        return colour;
    };

    if (std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        std::optional<Color> light = hash_colour(text.substr(0, slash));
        std::optional<Color> dark = hash_colour(text.substr(slash + 1));
        if (!light || !dark) return std::nullopt;
        return AppTint{*light, *dark};
    }
    std::optional<Color> light = hash_colour(text);
    if (!light) return std::nullopt;
    return AppTint{*light, light->with_min_contrast(kDarkBackground)};
}

}  // namespace vesk_geometry
