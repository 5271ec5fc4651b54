#pragma once
// The small pieces a sidebar row is made of: the row's icon framed to
// 20 × 20 (`icon_slot`), the regions that switch part of a row when a row
// reading changes (`nav_dynamic_row`), and the row content builders the
// list and tree sidebars hand to their rows.
//
// Everything reads the row through its handle, tracked, so a row rebinding
// to another item rebuilds only what depends on the changed reading.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vesk/core/theme.h"
#include "vesk/core/tree/props.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/image/image.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/pieces/structure/sidebar_rows.h"

namespace vesk_pieces {

// Where a row's icon name comes from: a file path or a symbol name.
enum class IconSource : std::uint8_t { File = 0, Symbol = 1 };

namespace detail {

// An empty piece framed to a square of `side` points.
inline BoxedPiece square_spacer(double side) {
    return box_piece(EmptyPiece().frame(side, side));
}

// The row's icon image framed to 20 × 20, coloured by the tint the row has
// when it is built, and following that tint's changes.
template <typename Route>
BoxedPiece framed_row_icon(const SidebarHandle<Route>& handle, bool alternate, IconSource source) {
    const auto name = readers::icon_text<Route>(handle, alternate);
    const auto tint = readers::icon_image<Route>(handle, alternate);
    const std::optional<vesk_core::ThemeColor> first_tint = vesk_reactive::untrack(tint);
    if (source == IconSource::File) {
        Image image = Image::content(
            Source<vesk_core::ImageContent>::computed([name] { return vesk_core::ImageContent{name()}; }));
        if (first_tint) {
            image = std::move(image).tint(
                Source<vesk_core::ThemeColor>::computed([tint, t = *first_tint] { return tint().value_or(t); }));
        }
        return box_piece(std::move(image).frame(20, 20));
    }
    SymbolImage symbol(Source<std::string>::computed(name), SymbolWeight::Regular);
    if (first_tint) {
        symbol = std::move(symbol).color(
            Source<vesk_core::ThemeColor>::computed([tint, t = *first_tint] { return tint().value_or(t); }));
    }
    return box_piece(std::move(symbol).frame(20, 20));
}

}  // namespace detail

// The row's icon, framed to 20 × 20: with the presentation flag set the
// alternate pair (name and tint) is shown instead of the primary one. An
// image follows a change of its tint but can neither drop the tint nor take
// one it was built without, so the icon is built again whenever the row
// gains or loses a tint: a list cell rebound to another row as the sidebar
// scrolls, or a status colour that comes and goes, shows the row's own.
template <typename Route>
BoxedPiece icon_slot(SidebarHandle<Route> handle, bool alternate, IconSource source) {
    const auto tint = readers::icon_image<Route>(handle, alternate);
    auto build = [handle, alternate, source] { return detail::framed_row_icon<Route>(handle, alternate, source); };
    return box_piece(Dynamic::either([tint] { return tint().has_value(); }, build, build));
}

using PieceBuilder = std::function<BoxedPiece()>;

// First form: `marked` while the row's route is among the routes the marks
// source answers (never without a source or for a header), `otherwise`
// else.
template <typename Route>
Dynamic nav_dynamic_row(SidebarHandle<Route> handle, std::optional<RouteMarks<Route>> marks, PieceBuilder marked,
                        PieceBuilder otherwise) {
    return Dynamic::either(readers::route_listed<Route>(handle, std::move(marks)), std::move(marked),
                           std::move(otherwise));
}

// Second form: the row's icon, as a file while its name is an absolute
// path, as a symbol otherwise.
template <typename Route>
Dynamic nav_dynamic_row(SidebarHandle<Route> handle, bool alternate) {
    return Dynamic::either(readers::icon_is_file<Route>(handle, alternate),
                           [handle, alternate] { return icon_slot<Route>(handle, alternate, IconSource::File); },
                           [handle, alternate] { return icon_slot<Route>(handle, alternate, IconSource::Symbol); });
}

// Third form: the content while a test over the row (and an optional
// callable of the view) holds; nothing otherwise.
template <typename Route, typename Extra>
Dynamic nav_dynamic_row(SidebarHandle<Route> handle, Extra extra,
                        std::function<bool(const SidebarHandle<Route>&, const Extra&)> test, PieceBuilder content) {
    auto record = std::make_shared<const std::pair<SidebarHandle<Route>, Extra>>(std::move(handle), std::move(extra));
    return Dynamic::when([record, test = std::move(test)] { return test(record->first, record->second); },
                         std::move(content));
}

// The leading group of an item row: its icon, with the row's progress laid
// over it, centred, while the progress source names the row's route (the
// ring while it gives a number, a spacer while it gives none).
template <typename Route>
BoxedPiece sidebar_leading_group(const SidebarHandle<Route>& h, const std::optional<RouteProgress<Route>>& progress) {
    Dynamic icon = nav_dynamic_row<Route>(h, false);
    if (!progress) return box_piece(std::move(icon));
    const auto status = readers::route_progress<Route>(h, progress);
    Dynamic column = Dynamic::when([status] { return status() != 2; }, [h, progress, status] {
        return box_piece(Dynamic::either(
            [status] { return status() == 1; },
            [h, progress] { return box_piece(sidebar_progress_ring<Route>(h, progress).frame(20, 20)); },
            [] { return detail::square_spacer(20); }));
    });
    return box_piece(std::move(icon).overlay(std::move(column), Alignment::Center));
}

// The content builders of a sidebar's rows: a header shows its title; an
// item row shows its icon (when it has one) under its progress, its title,
// its badge (or a spacer while the row is marked) and its alternate icon
// (when it has one).
template <typename Route>
SidebarRowContent<Route> sidebar_row_content(std::optional<RouteMarks<Route>> marks,
                                             std::optional<RouteProgress<Route>> progress, bool tree) {
    SidebarRowContent<Route> content;
    content.is_header = [](const SidebarHandle<Route>& h) { return readers::header_test<Route>(h)(); };
    content.header = [tree](const SidebarHandle<Route>& h) -> BoxedPiece {
        Label title(Source<std::string>::computed(readers::title_text<Route>(h)), 9);
        if (tree) return box_piece(std::move(title).fill(kFillHorizontal).fill(kFillBoth));
        return box_piece(std::move(title).padding(EdgeInsets{0, 8, 0, 8}).fill(kFillHorizontal));
    };
    content.item = [marks, progress](const SidebarHandle<Route>& h) -> BoxedPiece {
        std::vector<BoxedPiece> parts;
        parts.push_back(box_piece(nav_dynamic_row<Route, int>(
            h, 0, [](const SidebarHandle<Route>& row, const int&) { return readers::has_icon_name<Route>(row)(); },
            [h, progress] { return sidebar_leading_group<Route>(h, progress); })));
        parts.push_back(box_piece(Label(Source<std::string>::computed(readers::title_text<Route>(h)), 6)
                                      .fill(kFillHorizontal)));
        parts.push_back(box_piece(nav_dynamic_row<Route>(
            h, marks, [] { return detail::square_spacer(16); },
            [h] { return box_piece(Label(Source<std::string>::computed(readers::badge_text<Route>(h)), 9)); })));
        parts.push_back(box_piece(nav_dynamic_row<Route, int>(
            h, 0,
            [](const SidebarHandle<Route>& row, const int&) { return readers::has_alternate_icon_name<Route>(row)(); },
            [h] { return box_piece(nav_dynamic_row<Route>(h, true)); })));
        // A row of the four, centred across.
        auto row = std::make_shared<Container<std::vector<BoxedPiece>>>(std::move(parts), 8, 1);
        return box_piece(FnPiece([row](NodeId parent) { return std::move(*row).build_row(parent, 1); })
                             .padding(EdgeInsets{0, 8, 0, 8})
                             .fill(kFillHorizontal));
    };
    return content;
}

}  // namespace vesk_pieces
