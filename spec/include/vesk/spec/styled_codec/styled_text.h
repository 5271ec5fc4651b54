#pragma once
// Rich text: a UTF-8 text and a flat list of styled runs over byte ranges of
// it. Each run carries the complete style of its range; text outside every
// run has the base style of the place where it is shown.
//
// The markup reader produces a `StyledDocument` (runs normalised by
// `merge_runs` and `finish_ranges`, plus paragraph records); the markdown
// reader a `StyledText`. Offsets are byte offsets and always fall on
// character boundaries.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/theme.h"
#include "vesk/geometry/color.h"

namespace vesk_spec {

using vesk_core::ThemeColor;
using vesk_geometry::Color;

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

// The resolved form of a run's style, in which runs are compared: colours
// are concrete. Equality is field by field with IEEE comparison, so a NaN
// anywhere makes two styles unequal.
struct TextStyle {
    std::optional<Color> foreground;
    std::optional<Color> background;
    Font font = Font::named(0);
    double scale = 1.0;
    std::uint8_t italic = 0;
    std::uint8_t tabular_digits = 0;
    std::uint8_t monospace = 0;
    std::uint8_t small_caps = 0;
    std::uint8_t oldstyle_digits = 0;
    std::uint8_t weight = kWeightUnset;
    std::optional<std::string> link;
    std::optional<Decoration> underline;
    std::optional<Decoration> strikethrough;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// The base style of `font`: scale 1, no flags, weight unset, no colours,
// link or lines.
TextStyle base_style(Font font);

// `run`'s style with its colours resolved against `palette`.
TextStyle resolve_run(const StyledRun& run, const vesk_core::Palette& palette);

// `style` as a run over [start, end); colours become fixed theme colours.
StyledRun run_from_style(const TextStyle& style, std::size_t start, std::size_t end);

struct ParagraphStyle {
    // 0 not a list item; 1 a list item outside any list; 2 inside a list.
    std::uint32_t list_kind = 0;
    // For list_kind 2: unordered items count from 0, ordered from 1.
    std::uint32_t item_number = 0;
    std::size_t start = 0;
    // One past the paragraph's closing newline (or the text's end).
    std::size_t end = 0;
    double indent = 0;  // pixels
    double margin_top = 0;
    double margin_bottom = 0;
    std::uint8_t align = 0;  // 0 start, 1 center, 2 end, 3 justify
    std::uint8_t list_depth = 0;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

struct StyledText {
    std::string text;
    std::vector<StyledRun> runs;
};

struct StyledDocument {
    std::string text;
    std::vector<StyledRun> runs;
    std::vector<ParagraphStyle> paragraphs;
};

// Normalises runs in text order: drops empty runs, joins a run to the one
// before when they touch and resolve to equal styles (against the thread's
// palette), then removes runs whose style is the base style of `base`.
std::vector<StyledRun> merge_runs(std::vector<StyledRun> runs, Font base);

// Clamps every run and paragraph range to the text and down to a character
// boundary, then removes the ranges that became empty.
void finish_ranges(StyledDocument& document);

// Whether `offset` (at most the text's length) starts a character.
bool is_char_boundary(std::string_view text, std::size_t offset);

// The markup a Pango writer produces: Pango markup, or CSS-styled markup
// (where monospace is a code element).
enum class MarkupMode { Pango, Css };

// Whether the writer needs a span with attributes for `run` rather than the
// simple element tags.
bool needs_span(const StyledRun& run, MarkupMode mode);

// Pango feature settings for OpenType tags: each tag followed by " 1".
std::vector<std::string> font_feature_settings(std::span<const std::string_view> tags);

}  // namespace vesk_spec
