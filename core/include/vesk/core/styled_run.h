#pragma once
// A styled run: a byte range of a text with the complete style of that range
// (font, scale, flags, weight, link, colours, lines). Labels carry their runs
// in their props; the rich-text readers and writers (vesk/spec/styled_codec/)
// make and read them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/core/theme.h"

namespace vesk_core {

// A font choice: one of eleven named text styles (sized by the consumer from
// its own base size), an explicit size in pixels, or an explicit size and
// family.
class Font {
public:
    static constexpr std::size_t kNamedStyles = 11;
    static constexpr std::size_t kSizedTag = 11;
    static constexpr std::size_t kCustomTag = 12;

    // Named text style 0..10.
    static constexpr Font named(std::size_t style) { return Font(style, 0.0, {}); }
    static constexpr Font sized(double pixels) { return Font(kSizedTag, pixels, {}); }
    // `family` must be a static string.
    static constexpr Font custom(double pixels, std::string_view family) {
        return Font(kCustomTag, pixels, family);
    }

    // 0..10 for the named styles, 11 sized, 12 custom.
    std::size_t tag() const { return tag_; }
    bool is_named() const { return tag_ < kNamedStyles; }
    // The explicit size; nothing for a named style.
    std::optional<double> size() const {
        return is_named() ? std::nullopt : std::optional<double>(size_);
    }
    // The family of a custom font; empty otherwise.
    std::string_view family() const { return family_; }

    // Equal tags, and for sized and custom fonts equal sizes (and families).
    friend bool operator==(const Font& x, const Font& y) {
        if (x.tag_ != y.tag_) return false;
        if (x.tag_ == kSizedTag) return x.size_ == y.size_;
        if (x.tag_ == kCustomTag) return x.size_ == y.size_ && x.family_ == y.family_;
        return true;
    }

private:
    constexpr Font(std::size_t tag, double size, std::string_view family)
        : tag_(tag), size_(size), family_(family) {}
    std::size_t tag_;
    double size_;
    std::string_view family_;
};

// An underline or strikethrough line.
struct Decoration {
    // None: the text's own colour.
    std::optional<ThemeColor> color;
    // Line style 0..3; the readers of this module always produce 0.
    std::uint8_t style = 0;
    friend bool operator==(const Decoration&, const Decoration&) = default;
};

// Weight index 6: bold (CSS 700). Index n means CSS weight n × 100 + 100.
inline constexpr std::uint8_t kWeightBold = 6;
inline constexpr std::uint8_t kWeightUnset = 255;

struct StyledRun {
    Font font = Font::named(0);
    double scale = 1.0;  // multiplies the font's size
    std::uint8_t italic = 0;
    std::uint8_t tabular_digits = 0;   // OpenType "tnum"
    std::uint8_t monospace = 0;        // code
    std::uint8_t small_caps = 0;       // OpenType "smcp"
    std::uint8_t oldstyle_digits = 0;  // OpenType "onum"
    std::uint8_t weight = kWeightUnset;
    // The link target exactly as written in the source.
    std::optional<std::string> link;
    std::optional<ThemeColor> foreground;
    std::optional<ThemeColor> background;
    std::optional<Decoration> underline;
    std::optional<Decoration> strikethrough;
    std::size_t start = 0;
    std::size_t end = 0;
};

}  // namespace vesk_core
