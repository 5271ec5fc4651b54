#pragma once
// Small parts every screen shares: localized label sources, a row of
// pieces, the accent colour, the content's insets and the photograph's
// height rule.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/core/ambient/ambient.h"
#include "vesk/core/theme.h"
#include "vesk/localization_ui/tr.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/containers/scroll_view.h"
#include "vesk/pieces/decorators/layout_values.h"
#include "vesk/pieces/sources/source.h"

namespace vesk_app::detail {

using vesk_pieces::BoxedPiece;
using vesk_pieces::Source;

// The request's text in the current locale, followed as the locale (and any
// signal argument) changes.
inline Source<std::string> localized(vesk_localization_ui::Tr request) {
    return Source<std::string>::computed(
        [request = std::move(request)] { return vesk_localization_ui::render_localized(request); });
}
inline Source<std::string> localized(std::string_view key) { return localized(vesk_localization_ui::Tr(key)); }

// A request with one named argument.
vesk_localization_ui::Tr request_with(std::string_view key, std::string name, vesk_localization::ArgValue value);

// The collection line and the saved-trip heading: #166C68, #8DD2C5 when dark.
inline vesk_core::ThemeColor accent_color() {
    return vesk_core::ThemeColor::adaptive({22.0 / 255, 108.0 / 255, 104.0 / 255, 1},
                                           {141.0 / 255, 210.0 / 255, 197.0 / 255, 1});
}

// A photograph's frame height: 220 in a short window (height class 0), 300
// otherwise and without a tree.
inline double photo_height() { return vesk_core::window_size_class().height == 0 ? 220 : 300; }

// Insets of a page that clears the window's top safe area only.
inline vesk_pieces::EdgeInsets top_safe_area_insets() {
    return vesk_pieces::EdgeInsets{vesk_core::window_safe_area().top, 0, 0, 0};
}

// How far text and controls keep from the window's edges and from the
// sidebar. The pages' own containers have no insets (the photographs and
// maps run to the edges), so the groups of text and controls inside them
// carry these.
constexpr double kContentInset = 16;
inline vesk_pieces::EdgeInsets content_insets(double top = 0, double bottom = 0) {
    return vesk_pieces::EdgeInsets{top, kContentInset, bottom, kContentInset};
}

// A row of pieces, centred on one line, that wraps onto further lines
// (`spacing` apart) when the pieces do not fit side by side: a row of
// buttons in a narrow window, or in a language with long labels.
class Row : public vesk_pieces::Decoratable<Row> {
public:
    Row(double spacing, std::vector<BoxedPiece> children) : spacing_(spacing), children_(std::move(children)) {}
    vesk_core::NodeId build(vesk_core::NodeId parent) && {
        vesk_pieces::OverflowRow<std::vector<BoxedPiece>> row(vesk_pieces::stack_of(spacing_, 1, std::move(children_)),
                                                              kWrap);
        row.item_spacing = spacing_;
        row.line_spacing = spacing_;
        row.alignment = 1;
        return std::move(row).build(parent);
    }
    static constexpr std::uint64_t kWrap = 1;

private:
    double spacing_;
    std::vector<BoxedPiece> children_;
};

template <typename... P>
std::vector<BoxedPiece> pieces_of(P... pieces) {
    std::vector<BoxedPiece> out;
    (out.push_back(vesk_pieces::box_piece(std::move(pieces))), ...);
    return out;
}

}  // namespace vesk_app::detail
