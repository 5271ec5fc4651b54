// Tooltip texts: every widget whose tooltip is a text of the program's
// (a node's tooltip, a header item's, a button's title) is given it here.
#include "tooltips.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include "vesk/toolkit_gtk/shell/styled_text_markup.h"

namespace vesk_toolkit_gtk::detail {

namespace {

// A tooltip is a few lines beside the pointer, but GTK sizes its window
// to the whole text, wrapped at about fifty characters: many kilobytes,
// or thousands of lines, made a window taller or wider than the renderer
// can draw (a critical, and a blank tooltip). What shows stops after this
// many characters or lines, with an ellipsis; a byte that is no UTF-8
// counts as one character.
constexpr std::size_t kTooltipCharacters = 2000;
constexpr std::size_t kTooltipLines = 40;

// Where a cut at `at` (a character boundary) keeps what a reader sees as
// one character whole: the start of the grapheme cluster it falls in, so
// that a flag, a joined emoji or a letter and its marks do not show half,
// and a line cut before its CR LF's line feed does not end in a CR that
// puts the ellipsis on a line of its own.
// A cluster that begins the text stays cut where it is, or a text of one
// endless cluster would show nothing.
std::size_t cluster_cut(std::string_view text, std::size_t at) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_SUCCESS(status) && clusters) clusters->setText(utext, status);
    std::size_t cut = at;
    if (U_SUCCESS(status) && clusters && !clusters->isBoundary(static_cast<std::int32_t>(at))) {
        const std::int32_t start = clusters->preceding(static_cast<std::int32_t>(at));
        if (start > 0) cut = static_cast<std::size_t>(start);
    }
    clusters.reset();
    utext_close(utext);
    return cut;
}

std::string shown_tooltip_text(std::string_view text) {
    const char* const start = text.data();
    const char* const end = start + text.size();
    std::size_t characters = 0;
    std::size_t lines = 1;
    for (const char* at = start; at < end;) {
        const gunichar c = g_utf8_get_char_validated(at, end - at);
        if (characters == kTooltipCharacters || (c == '\n' && lines == kTooltipLines))
            return std::string(text.substr(0, cluster_cut(text, static_cast<std::size_t>(at - start)))) + "\u2026";
        if (c == '\n') ++lines;
        ++characters;
        at = (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || c == 0) ? at + 1 : g_utf8_next_char(at);
    }
    return std::string(text);
}

}  // namespace

std::string tooltip_markup(std::string_view text) {
    // Escaped markup, since GTK shows a plain tooltip text as markup too: a
    // byte that is no UTF-8 made it refuse the whole text with a warning
    // when the tooltip was due, and the tooltip showed nothing, or the text
    // it showed last.
    std::string markup;
    escape_markup(markup, shown_tooltip_text(text));
    return markup;
}

void set_widget_tooltip(GtkWidget* widget, std::string_view text) {
    const std::string markup = tooltip_markup(text);
    gtk_widget_set_tooltip_markup(widget, markup.empty() ? nullptr : markup.c_str());
}

}  // namespace vesk_toolkit_gtk::detail
