#pragma once
// The navigation menu's further node events and flags, for menus that
// other producers of node events drive (no GTK widget reports 55 or 57):
//
//   57 show request  when the shown flag reads false, the show-request
//                    callable; then the flag's value is sent again
//   55 regroup       the current rows, flattened without subscribing, are
//                    checked by the regroup rules; only a move reaches the
//                    callable (refusals and no-ops call nothing)
//
// and the effect that sends the shown flag whenever it changes, the node
// reference that receives the menu's node, and the initial model update.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/decorators/node_ref.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/pieces/nav/regroup.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"

namespace vesk_pieces {

// The regroup event's "no row to land before".
inline constexpr std::uint64_t kNoBeforeRow = ~std::uint64_t{0};

template <typename Route>
struct NavMenuRegroup {
    std::shared_ptr<const std::function<void(const RegroupMove<Route>&)>> on_regroup;
    MobilityTest<Route> mobility;
    std::shared_ptr<const NavModel<Route>> model;
};

template <typename Route>
struct NavMenuEvents {
    NodeRef node_ref;
    bool initial_update = false;
    std::optional<vesk_reactive::Binding<bool>> shown;
    std::shared_ptr<const std::function<void()>> on_show_request;
    std::optional<NavMenuRegroup<Route>> regroup;
};

namespace detail {
inline void nav_menu_send(NodeId node, vesk_core::NavMenuUpdate update) {
    vesk_core::tree_update_node(node, std::any(std::move(update)), false);
}
}  // namespace detail

// The regroup reaction: before (all ones: none), dragged row and the first
// row of the target section, as the event's first three words.
template <typename Route>
void nav_menu_regroup(const NavMenuRegroup<Route>& regroup, const vesk_core::event::Kind55& drag) {
    if (!regroup.model || !regroup.on_regroup || !regroup.mobility) return;
    NavRows<Route> table = vesk_reactive::untrack([&] { return regroup.model->flatten(); });
    const SectionModel<Route> sections = SectionModel<Route>::from_table(std::move(table));
    const std::uint64_t before = drag.values[0];
    const std::uint64_t limit = sections.size();
    // Indices past the rows are refused by the rules; clamping keeps them
    // past the rows on every platform width.
    const auto index = [&](std::uint64_t v) { return static_cast<std::size_t>(v > limit ? limit : v); };
    const RegroupOutcome<Route> outcome =
        regroup_rows(sections, regroup.mobility, index(drag.values[1]), index(drag.values[2]),
                     before == kNoBeforeRow ? std::nullopt : std::optional<std::size_t>(index(before)));
    if (const auto* move = std::get_if<RegroupMove<Route>>(&outcome)) (*regroup.on_regroup)(*move);
}

template <typename Route>
void attach_nav_menu_events(NodeId node, NavMenuEvents<Route> events, std::optional<vesk_core::NavMenuModel> initial,
                            std::optional<std::uint32_t> selected) {
    events.node_ref.set(node);
    if (events.initial_update && initial) {
        if (selected) {
            detail::nav_menu_send(node, {vesk_core::NavMenuUpdate::SelectedModel{std::move(*initial), *selected}});
        } else {
            detail::nav_menu_send(node, {vesk_core::NavMenuUpdate::Model{std::move(*initial)}});
        }
    }
    if (events.shown) {
        vesk_reactive::property_effect([shown = *events.shown] { return shown.get(); },
                                       [node](const bool& value) {
                                           detail::nav_menu_send(node, {vesk_core::NavMenuUpdate::Shown{value}});
                                       });
    }
    if (events.on_show_request) {
        vesk_core::register_event_handler(
            node, [node, shown = events.shown, request = events.on_show_request](const vesk_core::NodeEvent& event) {
                if (!event.is<vesk_core::event::Kind57>()) return;
                const auto read = [&] { return shown ? shown->get_untracked() : false; };
                if (!read()) (*request)();
                detail::nav_menu_send(node, {vesk_core::NavMenuUpdate::Shown{read()}});
            });
    }
    if (events.regroup) {
        vesk_core::register_event_handler(node, [regroup = *events.regroup](const vesk_core::NodeEvent& event) {
            if (const auto* drag = event.get_if<vesk_core::event::Kind55>()) nav_menu_regroup(regroup, *drag);
        });
    }
}

}  // namespace vesk_pieces
