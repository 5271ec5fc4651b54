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

#include "vesk/core/styled_run.h"
#include "vesk/core/theme.h"
#include "vesk/geometry/color.h"

namespace vesk_spec {

using vesk_core::ThemeColor;
using vesk_geometry::Color;

// Font, Decoration and StyledRun live in core, where the label records that
// carry runs are defined; these are their names here.
using vesk_core::Decoration;
using vesk_core::Font;
using vesk_core::kWeightBold;
using vesk_core::kWeightUnset;
using vesk_core::StyledRun;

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
