// The map piece the Discover screen and the planner share, apart from both
// screens: the map view's headers are the heaviest a screen file would parse.

#include <string>
#include <string_view>
#include <utility>

#include "vesk/app/map_style.h"
#include "vesk/app/screens.h"
#include "vesk/localization/localization.h"
#include "vesk/piece_map_canvas/view/map_view.h"

namespace vesk_app {

std::string map_label_language(std::string_view locale) {
    return std::string(locale.substr(0, locale.find_first_of("-_")));
}

TravelMap travel_map(const vesk_piece_map::MapState& map) {
    vesk_reactive::Memo<bool> style_ready([status = map.status] { return status.get().is_ready(); });
    vesk_piece_map_canvas::MapViewOptions options = vesk_piece_map_canvas::MapViewOptions::create(map);
    options.set_language(map_label_language(vesk_localization::locale_signal().get_untracked()));
    // The further signals are read only while the style is ready, so a
    // loading map follows nothing but its status.
    vesk_reactive::Memo<bool> ready([style_ready, pending = options.pending_tiles, stats = options.stats] {
        if (!style_ready.get()) return false;
        if (pending.get() != 0) return false;
        return stats.get().bitmaps != 0;
    });
    // Tile failures leave the status Ready: a map whose tiles all failed
    // would otherwise stand blank with no word. Once tiles draw again (the
    // network is back and the camera asks for new ones) the text goes, and
    // tiles loading behind drawn ones do not bring it back.
    vesk_reactive::Memo<bool> unavailable([status = map.status, failed = options.failed_tiles, stats = options.stats] {
        const vesk_piece_map::MapStatus now = status.get();
        if (!now.is_ready()) return now.is_failed();
        return failed.get() != 0 && stats.get().bitmaps == 0;
    });
    vesk_pieces::BoxedPiece piece = vesk_piece_map_canvas::map_view(current_map_style(), options);
    return TravelMap{std::move(piece), ready, unavailable, options};
}

}  // namespace vesk_app
