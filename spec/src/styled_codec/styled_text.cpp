/*
 * Converts between styled runs and resolved text styles, and tidies the runs and paragraphs of a
 * document. A reader builds runs with run_from_style, then passes them through merge_runs and
 * finish_ranges; needs_span and font_feature_settings tell what markup a run calls for.
 */
#include "vesk/spec/styled_codec/styled_text.h"

#include <algorithm>

#include "vesk/spec/styled_codec/font_feature_tags.h"

namespace vesk_spec {

namespace {

std::optional<Color> resolve_optional(const std::optional<ThemeColor>& colour,
                                      const vesk_core::Palette& palette) {
    if (!colour) return std::nullopt;
    return vesk_core::resolve_theme_color(*colour, palette);
}

std::optional<ThemeColor> fixed_optional(const std::optional<Color>& colour) {
    if (!colour) return std::nullopt;
    return ThemeColor::fixed(*colour);
}

// Stops at 0 at the latest, which is_char_boundary accepts. Offset 1 inside a two-byte first
// character goes back to 0.
std::size_t floor_boundary(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    while (!is_char_boundary(text, offset)) --offset;
    return offset;
}

bool decoration_needs_attributes(const std::optional<Decoration>& line) {
    return line && (line->color || line->style != 0);
}

}  // namespace

TextStyle base_style(Font font) {
    TextStyle style;
    style.font = font;
    return style;
}

// Leaves out start and end, so runs can be compared by look alone. A style field added to
// StyledRun has to be copied here and in run_from_style, or it is lost on the way.
TextStyle resolve_run(const StyledRun& run, const vesk_core::Palette& palette) {
    TextStyle style;
    style.foreground = resolve_optional(run.foreground, palette);
    style.background = resolve_optional(run.background, palette);
    style.font = run.font;
    style.scale = run.scale;
    style.italic = run.italic;
    style.tabular_digits = run.tabular_digits;
    style.monospace = run.monospace;
    style.small_caps = run.small_caps;
    style.oldstyle_digits = run.oldstyle_digits;
    style.weight = run.weight;
    style.link = run.link;
    style.underline = run.underline;
    style.strikethrough = run.strikethrough;
    return style;
}

StyledRun run_from_style(const TextStyle& style, std::size_t start, std::size_t end) {
    StyledRun run;
    run.font = style.font;
    run.scale = style.scale;
    run.italic = style.italic;
    run.tabular_digits = style.tabular_digits;
    run.monospace = style.monospace;
    run.small_caps = style.small_caps;
    run.oldstyle_digits = style.oldstyle_digits;
    run.weight = style.weight;
    run.link = style.link;
    run.foreground = fixed_optional(style.foreground);
    run.background = fixed_optional(style.background);
    run.underline = style.underline;
    run.strikethrough = style.strikethrough;
    run.start = start;
    run.end = end;
    return run;
}

// Joins neighbours first and drops base-looking runs last. Styles are compared after resolving, so
// different theme colours that come out the same in this palette count as equal.
std::vector<StyledRun> merge_runs(std::vector<StyledRun> runs, Font base) {
    const vesk_core::Palette palette = vesk_core::theme_palette();
    std::vector<StyledRun> merged;
    std::vector<TextStyle> styles;  // resolved style of each merged run
    merged.reserve(runs.size());
    styles.reserve(runs.size());
    for (StyledRun& run : runs) {
        if (run.start >= run.end) continue;
        TextStyle style = resolve_run(run, palette);
        // Runs 0 to 3 and 3 to 5 of one look become 0 to 5; a gap between them prevents it.
        if (!merged.empty() && merged.back().end == run.start && styles.back() == style) {
            merged.back().end = run.end;
            continue;
        }
        // `style` was resolved before the run is moved from. Both lists have to grow together, as
        // the loop below pairs them by index.
        merged.push_back(std::move(run));
        styles.push_back(std::move(style));
    }
    const TextStyle plain = base_style(base);
    std::vector<StyledRun> kept;
    kept.reserve(merged.size());
    for (std::size_t i = 0; i < merged.size(); ++i)
        if (!(styles[i] == plain)) kept.push_back(std::move(merged[i]));
    return kept;
}

// The end of the text is a boundary, anything past it is not. Inside, UTF-8 continuation bytes
// have the top bits 10, which the mask tests.
bool is_char_boundary(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset >= text.size()) return offset <= text.size();
    return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

void finish_ranges(StyledDocument& document) {
    const std::string_view text = document.text;
    for (StyledRun& run : document.runs) {
        run.start = floor_boundary(text, run.start);
        run.end = floor_boundary(text, run.end);
    }
    for (ParagraphStyle& paragraph : document.paragraphs) {
        paragraph.start = floor_boundary(text, paragraph.start);
        paragraph.end = floor_boundary(text, paragraph.end);
    }
    // Done after clamping, because that can empty a range that was not empty before.
    std::erase_if(document.runs, [](const StyledRun& run) { return run.start >= run.end; });
    std::erase_if(document.paragraphs, [](const ParagraphStyle& p) { return p.start >= p.end; });
}

bool needs_span(const StyledRun& run, MarkupMode mode) {
    if (run.foreground || run.background) return true;
    if (!(run.scale == 1.0)) return true;
    if (!font_feature_tags(run).empty()) return true;
    if (decoration_needs_attributes(run.underline) || decoration_needs_attributes(run.strikethrough))
        return true;
    // Monospace calls for a span in Pango mode only.
    return mode == MarkupMode::Pango && run.monospace != 0;
}

std::vector<std::string> font_feature_settings(std::span<const std::string_view> tags) {
    std::vector<std::string> settings;
    settings.reserve(tags.size());
    for (std::string_view tag : tags) settings.push_back(std::string(tag).append(" 1"));
    return settings;
}

}  // namespace vesk_spec
