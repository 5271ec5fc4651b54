// The inline city search of the Discover screen, apart from the screen's own
// file: the list piece's templates are the heaviest part of either.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "screen_parts.h"
#include "vesk/app/cities.h"
#include "vesk/app/element_ids.h"
#include "vesk/app/screens.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/leaves/text_field.h"
#include "vesk/pieces/structure/list.h"
#include "vesk/pieces/structure/list_item.h"
#include "vesk/pieces/structure/row_effects.h"

// The list's build with its effects and configuration (over a hundred
// functions) is compiled once in city_list_build.cpp.
extern template vesk_core::NodeId vesk_pieces::List<std::uint32_t, std::uint32_t>::build(vesk_core::NodeId) &&;

namespace vesk_app {

using detail::localized;
using vesk_core::ElementId;
using vesk_pieces::BoxedPiece;
using vesk_pieces::Label;

// As tall as the Discover screen's map.
constexpr double kCityListHeight = 320;

BoxedPiece city_search_field(const AppState& state) {
    return vesk_pieces::box_piece(vesk_pieces::TextField(state.search)
                                      .placeholder(localized("search_cities"))
                                      .id(ElementId(ids::kCitySearch)));
}

BoxedPiece city_list(const AppState& state) {
    using CityList = vesk_pieces::List<std::uint32_t, std::uint32_t>;
    const auto open = std::make_shared<const std::function<void(const std::uint32_t&)>>(
        [state](const std::uint32_t& city) { open_city(state, city); });
    auto rows = [search = state.search] {
        const std::string query = search_query(search.get());
        std::vector<std::uint32_t> out;
        for (std::uint32_t n = 0; n < kCityCount; ++n)
            if (city_matches_search(query, n)) out.push_back(n);
        return out;
    };
    // A cell is built once and rebound to other cities as the native list
    // recycles it (scrolling, a search): its name, country and id are read
    // through the handle, so that they follow the city it shows now.
    auto row = [](const CityList::Handle& handle) -> BoxedPiece {
        vesk_pieces::ListItem item(vesk_pieces::Source<std::string>::computed(
            [handle] { return vesk_localization_ui::render_localized(city_key(handle.get())); }));
        item.subtitle = vesk_pieces::Source<std::string>::computed(
            [handle] { return std::string(city_country(handle.get())); });
        return vesk_pieces::box_piece(std::move(item).after_build_effect([handle](vesk_core::NodeId node) {
            vesk_pieces::row_element_id_effect([handle] { return vesk_pieces::decimal_key(handle.key()); },
                                               ids::kCityRow, node);
        }));
    };
    const vesk_pieces::ViewBuilder empty = std::make_shared<const std::function<BoxedPiece()>>(
        [] { return vesk_pieces::box_piece(Label(localized("no_cities")).padding(12)); });
    return vesk_pieces::box_piece(
        CityList::of(std::move(rows), [](const std::uint32_t& city) { return city; }, std::move(row))
            .on_activate(open)
            .on_select(open)
            .empty_view(empty)
            .frame_height(kCityListHeight)
            .fill(vesk_pieces::kFillHorizontal)
            .id(ElementId(ids::kCityList)));
}

}  // namespace vesk_app
