#pragma once
// Colour values: parsing from text, hexadecimal output, WCAG 2 contrast and
// conversions through OKLab and OKLCH.
//
// A `Color` holds sRGB-encoded (not linear) red, green and blue and a straight
// (not premultiplied) alpha, each nominally 0..1. Every operation is a pure
// function of its arguments and may be called from any thread.
//
// Where components are clamped is part of each operation's contract and
// differs between them on purpose: contrast clamps before decoding,
// `to_oklab` converts the components as they are, `from_oklab` clamps its
// encoded output. Values outside 0..1 therefore survive a trip through OKLab
// only as far as the sRGB gamut allows.

#include <optional>
#include <string>
#include <string_view>

namespace vesk_geometry {

// OKLab lightness `l` and the two opponent axes `a` (green-red) and `b`
// (blue-yellow).
struct Oklab {
    double l = 0;
    double a = 0;
    double b = 0;
};

struct Color {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }

    // Reads "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (the "#" is optional,
    // digits of either case), or three or four decimal numbers separated by
    // white space ("0.5 0.5 0.5", "1 0 0 0.25"), each clamped to 0..1. Text
    // made only of hexadecimal digits is always read as hexadecimal, so
    // "100" is (1/15, 0, 0), not three numbers. White space around the text
    // is ignored. Anything else gives nothing.
    static std::optional<Color> parse(std::string_view text);

    // "#rrggbb", or "#rrggbbaa" when alpha is below 1 (or not a number).
    // Components are clamped to 0..1 and rounded half away from zero.
    std::string to_hex() const;

    // WCAG 2 relative luminance of the clamped components; alpha is ignored.
    double relative_luminance() const;

    // WCAG 2 contrast ratio, 1 (equal luminance) to 21 (black on white).
    // Symmetric in its arguments.
    static double contrast_ratio(const Color& x, const Color& y);

    // Opaque black or white, whichever contrasts more with `background`;
    // a tie gives black.
    static Color readable_on(const Color& background);

    // This colour with its OKLCH lightness moved, in steps of 0.01, until it
    // contrasts with `background` by at least 4.5 (lighter on a dark
    // background, darker on a light one), keeping its chroma, hue and alpha.
    // Returns the colour unchanged when it already meets 4.5, and the last
    // candidate tried (lightness at 0 or 1) when no lightness does.
    Color with_min_contrast(const Color& background) const;

    // OKLab of the red, green and blue components as given (not clamped).
    Oklab to_oklab() const;

    // The sRGB colour of `lab`: negative linear values become 0 and the
    // encoded components and `alpha` are clamped to 0..1.
    static Color from_oklab(const Oklab& lab, double alpha);

    // The opaque sRGB colour of OKLCH lightness, chroma and hue in degrees.
    // A colour outside the sRGB gamut keeps its lightness and hue and has its
    // chroma reduced (by bisection) until it fits. A hue that is not finite
    // (NaN marks an undefined hue) gives the grey of that lightness.
    static Color from_oklch(double lightness, double chroma, double hue_degrees);

    friend bool operator==(const Color&, const Color&) = default;
};

// The application's tint: one colour for light and one for dark appearance,
// both opaque.
struct AppTint {
    Color light;
    Color dark;

    // Reads "#light/#dark" (two colours, each starting with "#"), or a single
    // "#colour" whose dark variant is derived to stay readable against the
    // dark window background #1c1c1e. The number form of `Color::parse` is not
    // accepted, and a text with a bad side is refused whole.
    static std::optional<AppTint> parse(std::string_view text);

    friend bool operator==(const AppTint&, const AppTint&) = default;
};

}  // namespace vesk_geometry
