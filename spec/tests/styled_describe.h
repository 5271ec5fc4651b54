/*
 * Prints only what departs from a default: a field adds its word when it is set, so a plain run
 * comes out as its bare range and an empty list as an empty string. The form for a list of runs
 * calls the one for a single run, which hands colours and line decorations to the two helpers
 * above it. The words come in the fixed order of the code, whatever order the markup used, and
 * expected strings must follow that order.
 */
#pragma once
// A readable one-line form of runs and paragraph records, so table tests can
// state expectations compactly: "[0,4) weight=6 | [5,7) italic".

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vesk/process/numeric.h"
#include "vesk/spec/styled_codec/styled_text.h"

namespace vesk_spec::testing {

// A fixed colour prints its components, as in "(1,0,0,1)"; a role prints its index, with "@" and
// the opacity if it has one. What is neither prints as "adaptive", without its details.
inline std::string describe_colour(const ThemeColor& colour) {
    if (const auto* fixed = std::get_if<Color>(&colour.value))
        return fmt::format("({},{},{},{})", vesk_process::format_shortest(fixed->r),
                           vesk_process::format_shortest(fixed->g), vesk_process::format_shortest(fixed->b),
                           vesk_process::format_shortest(fixed->a));
    if (const auto* role = std::get_if<ThemeColor::Role>(&colour.value))
        return role->opacity ? fmt::format("role{}@{}", role->index, *role->opacity) : fmt::format("role{}", role->index);
    return "adaptive";
}

// A plain line adds nothing, so the caller's word stands alone. A red line of style 2 gives
// "((1,0,0,1)2)", and a colour with style 0 still prints the 0.
inline std::string describe_decoration(const Decoration& line) {
    if (!line.color && line.style == 0) return "";
    return fmt::format("({}{})", line.color ? describe_colour(*line.color) : "", line.style);
}

inline std::string describe(const StyledRun& run, Font base) {
    std::string out = fmt::format("[{},{})", run.start, run.end);
    // The font is compared with the base the caller passes, which should be the one given to the
    // reader; otherwise unstyled runs print a size or font too.
    if (!(run.font == base)) {
        if (auto size = run.font.size()) out += fmt::format(" size={}", vesk_process::format_shortest(*size));
        else out += fmt::format(" font={}", run.font.tag());
    }
    if (!(run.scale == 1.0)) out += " scale=" + vesk_process::format_shortest(run.scale);
    if (run.weight != kWeightUnset) out += fmt::format(" weight={}", run.weight);
    if (run.italic) out += " italic";
    if (run.monospace) out += " mono";
    if (run.tabular_digits) out += " tnum";
    if (run.small_caps) out += " smcp";
    if (run.oldstyle_digits) out += " onum";
    if (run.link) out += " link=" + *run.link;
    if (run.foreground) out += " fg=" + describe_colour(*run.foreground);
    if (run.background) out += " bg=" + describe_colour(*run.background);
    if (run.underline) out += " underline" + describe_decoration(*run.underline);
    if (run.strikethrough) out += " strike" + describe_decoration(*run.strikethrough);
    return out;
}

inline std::string describe(const std::vector<StyledRun>& runs, Font base) {
    std::string out;
    for (const StyledRun& run : runs) {
        // A described run starts with "[" and is never empty, so an empty string here means that
        // no run came before.
        if (!out.empty()) out += " | ";
        out += describe(run, base);
    }
    return out;
}

inline std::string describe(const std::vector<ParagraphStyle>& paragraphs) {
    std::string out;
    for (const ParagraphStyle& p : paragraphs) {
        if (!out.empty()) out += " | ";
        out += fmt::format("[{},{})", p.start, p.end);
        // The item number prints whenever there is a list kind, even when it is 0, so "item=0" is
        // part of the expected text.
        if (p.list_kind) out += fmt::format(" list={} item={}", p.list_kind, p.item_number);
        if (p.list_depth) out += fmt::format(" depth={}", p.list_depth);
        if (p.indent != 0) out += " indent=" + vesk_process::format_shortest(p.indent);
        if (p.margin_top != 0) out += " top=" + vesk_process::format_shortest(p.margin_top);
        if (p.margin_bottom != 0) out += " bottom=" + vesk_process::format_shortest(p.margin_bottom);
        if (p.align) out += fmt::format(" align={}", p.align);
    }
    return out;
}

}  // namespace vesk_spec::testing
