// Colour texts (named colours, "#" forms, rgb/rgba/hsl/hsla functions) and
// the Lab and HCL colour spaces used by interpolation.

#include "vesk/piece_map_canvas/expression/color.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "detail/unicode.h"
#include "vesk/process/numeric.h"

namespace vesk_piece_map_canvas {

namespace {

struct NamedColor {
    std::string_view name;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// Must be sorted by name in byte order, since named_color searches it by halves. The names must be
// lower case, because parse_css_color lowers its text before the lookup.
constexpr NamedColor kNamedColors[] = {
#include "detail/named_colors.inc"
};

std::optional<StyleColor> named_color(std::string_view name) {
    const NamedColor* end = std::end(kNamedColors);
    const NamedColor* found = std::lower_bound(
        std::begin(kNamedColors), end, name,
        [](const NamedColor& color, std::string_view key) { return color.name < key; });
    // lower_bound gives the first name not less than the key, so an unknown name lands on a
    // neighbour or on the end; both have to be ruled out.
    if (found == end || found->name != name) return std::nullopt;
    return StyleColor{found->red / 255.0, found->green / 255.0, found->blue / 255.0, 1.0};
}

// Takes lower-case digits only, which suits parse_css_color, where the text is lowered first. -1
// marks any other character.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A decimal number: optional sign, digits with an optional fraction (at
// least one digit on either side of the point), optional exponent.
std::optional<double> read_decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Refuses foreign characters early, among them the letters of "inf" and "nan" and a capital
    // 'E'. The order of the characters that pass is checked by the walk below.
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e')) return std::nullopt;
    }
    std::size_t i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    // The sign is left out of the converted text, as std::from_chars does not accept a leading
    // plus; a minus is put back at the return.
    std::size_t digits_start = i;
    std::size_t int_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++int_digits;
    std::size_t frac_digits = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++frac_digits;
    }
    // "5." and ".5" pass, while "." or a lone sign stops here. It also guarantees that body is not
    // empty when front() is called on it.
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < text.size() && text[i] == 'e') {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exp_digits;
        // Without this "1e" would get through the walk, although its exponent has no digits.
        if (exp_digits == 0) return std::nullopt;
    }
    // Leftover characters mean a misplaced sign or point, as in "1-2" or "1.2.3".
    if (i != text.size()) return std::nullopt;
    std::string_view body = text.substr(digits_start);
    std::string normal;
    // ".5" becomes "0.5", and that form is what both conversions below receive.
    if (body.front() == '.') normal = "0";
    normal += body;
    double value = 0;
    auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    // from_chars leaves value untouched when the number is out of range, so that case must not be
    // refused here but goes on to the second conversion.
    if (ptr != normal.data() + normal.size() && ec != std::errc::result_out_of_range) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Out of range: an overflow reads as infinity, an underflow as zero,
        // told apart by the number's order of magnitude ("0.000...1" is tiny
        // with no exponent at all).
        value = vesk_process::parse_number(normal).value_or(HUGE_VAL);
    }
    return negative ? -value : value;
}

// Keeps the number as written and records the unit beside it: "50%" gives value 50 with percent
// set, and the caller does the scaling. A lone "%" leaves an empty piece, which read_decimal
// refuses.
std::optional<ColorArgument> read_argument(std::string_view piece) {
    ColorArgument argument;
    if (!piece.empty() && piece.back() == '%') {
        argument.percent = true;
        piece.remove_suffix(1);
    }
    std::optional<double> value = read_decimal(piece);
    if (!value) return std::nullopt;
    argument.value = *value;
    return argument;
}

// Returns what stands between the prefix and the closing bracket: "rgb(1,2,3)" gives "1,2,3". The
// prefixes carry their opening bracket, so "rgba(" cannot be taken for "rgb(". The result is a
// view into text, whose storage must outlive it.
std::optional<std::string_view> function_inside(std::string_view text, std::string_view long_prefix,
                                                std::string_view short_prefix) {
    std::string_view rest;
    if (text.starts_with(long_prefix)) {
        rest = text.substr(long_prefix.size());
    } else if (text.starts_with(short_prefix)) {
        rest = text.substr(short_prefix.size());
    } else {
        return std::nullopt;
    }
    if (rest.empty() || rest.back() != ')') return std::nullopt;
    rest.remove_suffix(1);
    return rest;
}

// A missing fourth argument means opaque. "50%" gives 0.5, and a plain 5 is limited to 1.
double alpha_of(const std::vector<ColorArgument>& args) {
    if (args.size() < 4) return 1;
    double alpha = args[3].value;
    if (args[3].percent) alpha /= 100;
    return clamp01(alpha);
}

// Expects digits that were checked already, as the -1 of hex_digit would enter the sum. In the
// short form a digit counts as doubled: '8' gives 8 * 17 = 136, the same as "88".
double hex_color_component(std::string_view digits, std::size_t width, std::size_t index) {
    std::size_t start = index * width;
    // Reached for the alpha of "#abc" or "#aabbcc": with three digits of width 1, index 3 would
    // end at 4, past the text, so the colour is opaque.
    if (start + width > digits.size()) return 1;
    if (width == 1) return hex_digit(digits[start]) * 17 / 255.0;
    return (hex_digit(digits[start]) * 16 + hex_digit(digits[start + 1])) / 255.0;
}

}  // namespace

// Reads the comma form "1, 2, 3, 0.5" or the white space form "1 2 3 / 0.5". A successful result
// holds three or four arguments, and parse_css_color indexes the first three on the strength of
// that. Units are kept but not judged here.
std::optional<std::vector<ColorArgument>> parse_color_arguments(std::string_view text) {
    text = detail::trim_white_space(text);
    std::vector<std::string_view> pieces;
    std::string_view alpha_piece;
    // One comma anywhere selects the comma form, in which a slash is refused, so the two forms
    // cannot be mixed.
    if (text.find(',') != std::string_view::npos) {
        if (text.find('/') != std::string_view::npos) return std::nullopt;
        std::size_t start = 0;
        // The piece after the last comma is stored before the loop ends, so "1,2,3," yields a
        // fourth, empty piece and is refused below.
        while (true) {
            std::size_t comma = text.find(',', start);
            std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            pieces.push_back(detail::trim_white_space(piece));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        if (pieces.size() != 3 && pieces.size() != 4) return std::nullopt;
        for (std::string_view piece : pieces) {
            if (piece.empty()) return std::nullopt;
        }
    } else {
        // With no slash, find gives npos and before is the whole text. With one, the rest becomes
        // the fourth piece: if it is empty or holds a second slash, read_decimal refuses it.
        std::size_t slash = text.find('/');
        std::string_view before = text.substr(0, slash);
        pieces = detail::split_white_space(before);
        if (pieces.size() != 3) return std::nullopt;
        if (slash != std::string_view::npos) pieces.push_back(detail::trim_white_space(text.substr(slash + 1)));
    }
    std::vector<ColorArgument> args;
    for (std::string_view piece : pieces) {
        std::optional<ColorArgument> argument = read_argument(piece);
        if (!argument) return std::nullopt;
        args.push_back(*argument);
    }
    return args;
}

// Tries the forms in turn: named colour, "transparent", "#" digits, rgb, hsl. Channels and alpha
// come out between 0 and 1, and a text that fits none of the forms gives nullopt.
std::optional<StyleColor> parse_css_color(std::string_view input) {
    // This lowered copy owns the characters that digits, inside and body view further down, so it
    // has to live until the end of the function.
    std::string text = detail::to_lower(detail::trim_white_space(input));
    if (text.empty()) return std::nullopt;
    if (auto named = named_color(text)) return named;
    if (text == "transparent") return StyleColor{0, 0, 0, 0};

    if (text.front() == '#') {
        // The view is made before substr so that digits points into text; substr on the string
        // itself would return a temporary that dies with the statement.
        std::string_view digits = std::string_view(text).substr(1);
        std::size_t n = digits.size();
        if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
        for (char c : digits) {
            if (hex_digit(c) < 0) return std::nullopt;
        }
        // Three or four digits use one per channel, six or eight use two. The fourth channel is
        // alpha, so "#f008" has an alpha of 8 * 17 / 255.
        std::size_t width = n <= 4 ? 1 : 2;
        return StyleColor{hex_color_component(digits, width, 0), hex_color_component(digits, width, 1),
                          hex_color_component(digits, width, 2), hex_color_component(digits, width, 3)};
    }

    if (auto inside = function_inside(text, "rgba(", "rgb(")) {
        auto args = parse_color_arguments(*inside);
        if (!args) return std::nullopt;
        int percents = 0;
        // Looks at the three colour channels only; alpha may have its own unit. "rgb(10%, 20, 30)"
        // counts one percent and is refused, while three percents switch the divisor from 255 to
        // 100.
        for (std::size_t i = 0; i < 3; ++i) percents += (*args)[i].percent ? 1 : 0;
        if (percents != 0 && percents != 3) return std::nullopt;
        double divisor = percents == 3 ? 100 : 255;
        return StyleColor{clamp01((*args)[0].value / divisor), clamp01((*args)[1].value / divisor),
                          clamp01((*args)[2].value / divisor), alpha_of(*args)};
    }

    auto inside = function_inside(text, "hsla(", "hsl(");
    if (!inside) return std::nullopt;
    std::string_view body = *inside;
    // Trailing white space goes too; the argument reader trims it anyway.
    body = detail::trim_white_space(body);
    // Cuts off the hue so that a "deg" suffix is dropped from it alone: "120deg 50% 50%" is
    // rebuilt as "120 50% 50%". A "deg" on a later argument stays and makes the number unreadable.
    // A bare "deg" leaves no hue and is refused as a missing argument.
    std::size_t token_end = detail::find_white_space_or(body, ',');
    std::string rebuilt;
    std::string_view token = body.substr(0, token_end);
    if (token.size() >= 3 && token.ends_with("deg")) token.remove_suffix(3);
    rebuilt += token;
    rebuilt += body.substr(token_end);
    auto args = parse_color_arguments(rebuilt);
    if (!args) return std::nullopt;
    // The hue must be a plain number, and saturation and lightness must be percents.
    if ((*args)[0].percent || !(*args)[1].percent || !(*args)[2].percent) return std::nullopt;
    // fmod keeps the sign of its first operand, so a hue of -30 stays -30 and needs the added 360
    // to become 330. Division by 30 then turns degrees into twelfths of the circle, here 11, the
    // unit that channel works in.
    double h = std::fmod((*args)[0].value, 360.0);
    if (h < 0) h += 360;
    h /= 30;
    double s = std::clamp((*args)[1].value, 0.0, 100.0) / 100;
    double l = std::clamp((*args)[2].value, 0.0, 100.0) / 100;
    double a = s * std::min(l, 1 - l);
    // The offsets 0, 8 and 4 pick red, green and blue. For hsl(120, 100%, 50%) h is 4 and both l
    // and a are 0.5: red has k = 4 and gives 0.5 - 0.5 = 0, green has k = 0 and gives 0.5 + 0.5 =
    // 1, blue has k = 8 and gives 0.
    auto channel = [&](double n) {
        double k = std::fmod(n + h, 12.0);
        return l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    return StyleColor{channel(0), channel(8), channel(4), alpha_of(*args)};
}

// Undoes the sRGB curve, goes through XYZ scaled to the white point, and ends in Lab with
// lightness from 0 to 100 for channels between 0 and 1. White has y = 1, so l = 116 - 16 = 100.
// Alpha is carried along unchanged.
LabColor rgb_to_lab(const StyleColor& color) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    double r = linear(color.red);
    double g = linear(color.green);
    double b = linear(color.blue);
    // Cube root with a straight line near zero. The g in lab_to_rgb is its inverse and its limit
    // 0.2069 is the cube root of this one, so the constants of both must change together.
    auto f = [](double v) {
        return v > 0.008856451679035631 ? std::cbrt(v) : v / 0.12841854934601665 + 0.13793103448275862;
    };
    double y = 0.2225045 * r + 0.7168786 * g + 0.0606169 * b;
    double fy = f(y);
    double fx = fy;
    double fz = fy;
    // For an exact grey fx and fz stay equal to fy, which makes a and b exactly 0. Going through
    // the matrices could leave a small rounding residue, and with it a trace of colour.
    if (!(r == g && g == b)) {
        double x = (0.4360747 * r + 0.3850649 * g + 0.1430804 * b) / 0.96422;
        double z = (0.0139322 * r + 0.0971045 * g + 0.7141733 * b) / 0.82521;
        fx = f(x);
        fz = f(z);
    }
    double l = 116 * fy - 16;
    // Written as a negation so that NaN becomes 0 along with negative results.
    if (!(l > 0)) l = 0;
    return LabColor{l, 500 * (fx - fy), 200 * (fy - fz), color.alpha};
}

// Runs the steps of rgb_to_lab backwards. A NaN in a or b counts as 0, since the term then falls
// back to fy.
StyleColor lab_to_rgb(const LabColor& lab) {
    double fy = (lab.l + 16) / 116;
    double fx = std::isnan(lab.a) ? fy : fy + lab.a / 500;
    double fz = std::isnan(lab.b) ? fy : fy - lab.b / 200;
    auto g = [](double v) {
        return v > 0.20689655172413793 ? v * v * v : (v - 0.13793103448275862) * 0.12841854934601665;
    };
    double y = g(fy);
    double x = 0.96422 * g(fx);
    double z = 0.82521 * g(fz);
    double r = 3.1338561 * x - 1.6168667 * y - 0.4906146 * z;
    double gr = -0.9787684 * x + 1.9161415 * y + 0.033454 * z;
    double b = 0.0719453 * x - 0.2289914 * y + 1.4052427 * z;
    // 0.00304, not the standard 0.0031308: kept for colour-exact output.
    auto gamma = [](double v) { return v <= 0.00304 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055; };
    // A blend in Lab can land outside what sRGB can show, so the channels are limited to 0 to 1.
    // NaN is passed through on purpose, as std::clamp is not meant for it.
    auto clamp = [](double v) { return std::isnan(v) ? v : std::clamp(v, 0.0, 1.0); };
    return StyleColor{clamp(gamma(r)), clamp(gamma(gr)), clamp(gamma(b)), lab.alpha};
}

namespace {

// t is not limited: 0 gives x, 1 gives y, and values outside that range extrapolate.
double blend(double x, double y, double t) { return x + (y - x) * t; }

}  // namespace

// Blends channel by channel in the chosen space. Rgb needs no conversion and its result is not
// clamped; the other spaces go through rgb_to_lab and lab_to_rgb, which clamps. Whatever is
// neither Rgb nor Lab is handled as hue and chroma. Alpha is blended linearly in all of them.
StyleColor interpolate_color(const StyleColor& from, const StyleColor& to, ColorSpace space, double t) {
    if (space == ColorSpace::Rgb) {
        return StyleColor{blend(from.red, to.red, t), blend(from.green, to.green, t),
                          blend(from.blue, to.blue, t), blend(from.alpha, to.alpha, t)};
    }
    LabColor a = rgb_to_lab(from);
    LabColor b = rgb_to_lab(to);
    if (space == ColorSpace::Lab) {
        return lab_to_rgb(LabColor{blend(a.l, b.l, t), blend(a.a, b.a, t), blend(a.b, b.b, t),
                                   blend(a.alpha, b.alpha, t)});
    }
    auto chroma = [](const LabColor& lab) { return std::sqrt(lab.b * lab.b + lab.a * lab.a); };
    // Hue in degrees from 0 up to 360, or NaN when there is none to speak of. Chroma below 0.00005
    // rounds to 0 here; atan2 on such small values would return an arbitrary direction and swing
    // the blend through unrelated colours.
    auto hue = [](const LabColor& lab, double c) {
        if (std::round(c * 10000) == 0) return std::numeric_limits<double>::quiet_NaN();
        double h = std::fmod(std::atan2(lab.b, lab.a) * 57.29577951308232, 360.0);
        return h < 0 ? h + 360 : h;
    };
    double c0 = chroma(a);
    double c1 = chroma(b);
    double h0 = hue(a, c0);
    double h1 = hue(b, c1);
    double h = 0;
    double c = 0;
    if (!std::isnan(h0) && !std::isnan(h1)) {
        // Takes the shorter way round the circle. From 350 to 10 delta is -340, and adding 360
        // makes it 20, so t = 0.5 gives 360, the same direction as 0. The hue may leave the 0 to
        // 360 range, which does not matter to cos and sin.
        double delta = h1 - h0;
        if (h1 > h0 && delta > 180) {
            delta -= 360;
        } else if (h0 > h1 && h0 - h1 > 180) {
            delta += 360;
        }
        h = h0 + delta * t;
        c = blend(c0, c1, t);
    } else if (!std::isnan(h0)) {
        // Only the start has a hue, so it is held for the whole blend instead of turning towards
        // an undefined one.
        h = h0;
        // The lightness is compared with 1, not 100, on purpose: styles are
        // tuned to the blends this rule gives.
        c = (b.l == 1 || b.l == 0) ? c0 : blend(c0, c1, t);
    } else if (!std::isnan(h1)) {
        // Mirror of the branch above: the end's hue is held, and its chroma is used in full when
        // the start's lightness is exactly 0 or 1.
        h = h1;
        c = (a.l == 1 || a.l == 0) ? c1 : blend(c0, c1, t);
    } else {
        // Neither end has a hue. Both chromas are then close to 0, so the angle of 0 chosen below
        // hardly shows.
        h = std::numeric_limits<double>::quiet_NaN();
        c = blend(c0, c1, t);
    }
    // Converts degrees to radians. A NaN hue must be replaced before cos and sin, which would
    // spread it into a and b.
    double angle = std::isnan(h) ? 0 : h * 0.017453292519943295;
    return lab_to_rgb(LabColor{blend(a.l, b.l, t), c * std::cos(angle), c * std::sin(angle),
                               blend(a.alpha, b.alpha, t)});
}

}  // namespace vesk_piece_map_canvas
