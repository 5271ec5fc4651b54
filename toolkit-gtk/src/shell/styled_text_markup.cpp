#include "vesk/toolkit_gtk/shell/styled_text_markup.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "lib/shown_text.h"
#include "vesk/process/numeric.h"
#include "vesk/spec/styled_codec/styled_text.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/shell/font_feature_tags.h"

namespace vesk_toolkit_gtk {

namespace {

bool on_boundary(std::string_view text, std::size_t offset) {
    return offset == 0 || offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// "#rrggbb", channels clamped and truncated.
std::string colour_text(const vesk_core::ThemeColor& color) {
    const vesk_core::Color c = resolve_color(color);
    const auto byte = [](double v) { return static_cast<unsigned>(std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0) * 255.0); };
    return fmt::format("#{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
}

const char* underline_name(std::uint8_t style) {
    switch (style) {
        case 1: return "double";
        case 3: return "error";
        default: return "single";
    }
}

enum class EscapeFor { Text, AttributeValue };

void escape_valid_markup(std::string& out, std::string_view text, EscapeFor place = EscapeFor::Text) {
    for (char c : text) {
        switch (c) {
            // GTK reads markup as a C string: a NUL would end it with its
            // elements open, and Pango would refuse all of it (the label
            // keeping the text it showed before). No text shows a NUL.
            case '\0': break;
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            // The markup reader, as XML's, turns a tab, line feed or
            // carriage return written as itself in an attribute value into
            // a blank: a link target holding one came back from its click
            // with a space there. Written as references they come back.
            case '\t': out += place == EscapeFor::AttributeValue ? "&#9;" : "\t"; break;
            case '\n': out += place == EscapeFor::AttributeValue ? "&#10;" : "\n"; break;
            case '\r': out += place == EscapeFor::AttributeValue ? "&#13;" : "\r"; break;
            default: out += c;
        }
    }
}

// Appends text[from, to) escaped. Markup reads a CR LF as one line feed,
// but a CR that ends one element and the LF that starts the next as two: a
// run beginning or ending between them showed an empty line that the text
// does not have. The CR of such a pair is left out; its LF comes next.
void escape_piece(std::string& out, std::string_view text, std::size_t from, std::size_t to) {
    if (to > from && to < text.size() && text[to - 1] == '\r' && text[to] == '\n') --to;
    escape_markup(out, text.substr(from, to - from));
}

}  // namespace

void escape_markup(std::string& out, std::string_view text) {
    // Pango refuses markup with a byte that is no UTF-8 whole (the label
    // showed nothing): each such byte shows as U+FFFD, as in plain text.
    escape_valid_markup(out, detail::shown_text(text));
}

std::string styled_text_markup(std::string_view text, std::span<const vesk_core::StyledRun> runs, double base_size,
                               double largest_size) {
    std::string out;
    out.reserve(text.size() + 24 * runs.size());
    std::size_t written = 0;
    for (const vesk_core::StyledRun& run : runs) {
        if (run.start > run.end || run.end > text.size() || !on_boundary(text, run.start) ||
            !on_boundary(text, run.end) || run.start < written)
            continue;
        escape_piece(out, text, written, run.start);
        if (run.link) {
            out += "<a href=\"";
            escape_valid_markup(out, detail::shown_text(*run.link), EscapeFor::AttributeValue);
            out += "\">";
        }
        const std::vector<std::string_view> features = font_feature_tags(run);
        const bool coloured_underline = run.underline && (run.underline->color || run.underline->style != 0);
        const bool marked_strike = run.strikethrough && (run.strikethrough->color || run.strikethrough->style != 0);
        const bool span = run.foreground || run.background || run.scale != 1.0 || !features.empty() || run.monospace ||
                          coloured_underline || marked_strike;
        if (span) {
            out += "<span";
            if (run.foreground) out += fmt::format(" foreground=\"{}\"", colour_text(*run.foreground));
            if (run.background) out += fmt::format(" background=\"{}\"", colour_text(*run.background));
            if (run.monospace) out += " font_family=\"monospace\"";
            if (run.scale != 1.0) {
                const double size = run.font.size().value_or(base_size);
                const double points = std::min(std::max(run.scale * size, 1.0), std::max(largest_size, 1.0));
                out += fmt::format(" size=\"{}\"", std::isnan(points) ? 1024 : vesk_process::saturating_cast<int>(std::round(points * 1024)));
            }
            if (!features.empty()) {
                std::vector<std::string> settings = vesk_spec::font_feature_settings(features);
                out += " font_features=\"";
                for (std::size_t i = 0; i < settings.size(); ++i) {
                    if (i) out += ", ";
                    out += settings[i];
                }
                out += "\"";
            }
            if (coloured_underline) {
                out += fmt::format(" underline=\"{}\"", underline_name(run.underline->style));
                if (run.underline->color) out += fmt::format(" underline_color=\"{}\"", colour_text(*run.underline->color));
            }
            if (marked_strike) {
                out += " strikethrough=\"true\"";
                if (run.strikethrough->color)
                    out += fmt::format(" strikethrough_color=\"{}\"", colour_text(*run.strikethrough->color));
            }
            out += ">";
        }
        const bool bold = run.weight != vesk_core::kWeightUnset && run.weight >= 5;
        const bool plain_underline = run.underline && !coloured_underline;
        const bool plain_strike = run.strikethrough && !marked_strike;
        if (bold) out += "<b>";
        if (run.italic) out += "<i>";
        if (plain_underline) out += "<u>";
        if (plain_strike) out += "<s>";
        escape_piece(out, text, run.start, run.end);
        if (plain_strike) out += "</s>";
        if (plain_underline) out += "</u>";
        if (run.italic) out += "</i>";
        if (bold) out += "</b>";
        if (span) out += "</span>";
        if (run.link) out += "</a>";
        written = run.end;
    }
    escape_markup(out, text.substr(written));
    return out;
}

}  // namespace vesk_toolkit_gtk
