#pragma once
// The navigation sidebar's row record, the reader callables row builders
// hand to the pieces of a row, and the sidebar's list-row and tree-row
// pieces.
//
// Readers close over a copy of a RowHandle and read it tracked
// (RowHandle::with), so a reader evaluated inside an effect, memo or
// dynamic region follows the cell when the list rebinds it. Routes are
// compared by their key text (`path()`) on every evaluation.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/core/menu/menu_item.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/element_ids.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/pieces/structure/list_model.h"
#include "vesk/pieces/structure/row_effects.h"

namespace vesk_pieces {

// One row of the sidebar list or tree. A header has no route; its key is
// "header:" and the section id, an item's "item:" and the route key. The
// icon tints are the rows' icon images: one representation, an optional
// ThemeColor.
template <typename Route>
struct SidebarRow {
    std::optional<Route> route;
    std::string key;
    std::string title;
    std::vector<vesk_core::MenuItem> actions;
    std::optional<std::string> section_key;
    std::optional<std::string> section_id;
    std::optional<std::string> icon_name;
    std::optional<std::string> badge;
    std::optional<std::string> alternate_icon_name;
    std::optional<vesk_core::ThemeColor> icon_tint;
    std::optional<vesk_core::ThemeColor> alternate_icon_tint;

    bool is_header() const { return !route.has_value(); }
    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};

template <typename Route>
using SidebarHandle = RowHandle<SidebarRow<Route>, std::string>;

template <typename Route>
using RouteMarks = std::shared_ptr<const std::function<std::vector<Route>()>>;
template <typename Route>
using RouteProgress = std::shared_ptr<const std::function<std::vector<std::pair<Route, std::optional<double>>>()>>;

namespace readers {

template <typename Route>
auto header_test(SidebarHandle<Route> h) {
    return [h] { return h.with([](const SidebarRow<Route>& r) { return r.is_header(); }); };
}
template <typename Route>
auto has_icon_name(SidebarHandle<Route> h) {
    return [h] { return h.with([](const SidebarRow<Route>& r) { return r.icon_name.has_value(); }); };
}
template <typename Route>
auto has_alternate_icon_name(SidebarHandle<Route> h) {
    return [h] { return h.with([](const SidebarRow<Route>& r) { return r.alternate_icon_name.has_value(); }); };
}
template <typename Route>
auto title_text(SidebarHandle<Route> h) {
    return [h] { return h.with([](const SidebarRow<Route>& r) { return r.title; }); };
}
template <typename Route>
auto badge_text(SidebarHandle<Route> h) {
    return [h] { return h.with([](const SidebarRow<Route>& r) { return r.badge.value_or(std::string()); }); };
}
// The flag chooses the alternate field; there is no fallback to the other.
template <typename Route>
auto icon_text(SidebarHandle<Route> h, bool alternate) {
    return [h, alternate] {
        return h.with([alternate](const SidebarRow<Route>& r) {
            return (alternate ? r.alternate_icon_name : r.icon_name).value_or(std::string());
        });
    };
}
template <typename Route>
auto icon_is_file(SidebarHandle<Route> h, bool alternate) {
    return [h, alternate] {
        return h.with([alternate](const SidebarRow<Route>& r) {
            const std::optional<std::string>& name = alternate ? r.alternate_icon_name : r.icon_name;
            return name && !name->empty() && (*name)[0] == '/';
        });
    };
}
template <typename Route>
auto icon_image(SidebarHandle<Route> h, bool alternate) {
    return [h, alternate] {
        return h.with([alternate](const SidebarRow<Route>& r) { return alternate ? r.alternate_icon_tint : r.icon_tint; });
    };
}
template <typename Route>
auto actions(SidebarHandle<Route> h) {
    return [h] { return h.with([](const SidebarRow<Route>& r) { return r.actions; }); };
}
template <typename Route>
auto route_listed(SidebarHandle<Route> h, std::optional<RouteMarks<Route>> marks) {
    return [h, marks = std::move(marks)] {
        return h.with([&marks](const SidebarRow<Route>& r) {
            if (!r.route || !marks) return false;
            const std::string key(r.route->path());
            for (const Route& listed : (**marks)()) {
                if (std::string_view(listed.path()) == key) return true;
            }
            return false;
        });
    };
}
// 1 a number is present for the row's route, 0 the first matching pair has
// none, 2 no route, no source or no match.
template <typename Route>
auto route_progress(SidebarHandle<Route> h, std::optional<RouteProgress<Route>> progress) {
    return [h, progress = std::move(progress)] {
        return h.with([&progress](const SidebarRow<Route>& r) -> std::uint8_t {
            if (!r.route || !progress) return 2;
            const std::string key(r.route->path());
            for (const auto& [route, number] : (**progress)()) {
                if (std::string_view(route.path()) == key) return number ? 1 : 0;
            }
            return 2;
        });
    };
}

// The city row's label: its city reduced to its message key by `key_of`
// and translated by `translate` (both the application's).
template <typename KeyOf, typename Translate>
auto city_label(RowHandle<std::uint64_t, std::uint64_t> h, KeyOf key_of, Translate translate) {
    return [h, key_of = std::move(key_of), translate = std::move(translate)] {
        const std::string key = key_of(h.get());
        return translate(key);
    };
}

}  // namespace readers

// The modifier that gives a sidebar list row its tap: builds the piece,
// adds the tap gesture to its node and registers the sidebar's row tap
// reaction with the row's handle and the sidebar's value.
template <typename Handle, typename Value>
using RowTapReaction = std::shared_ptr<const std::function<void(const Handle&, const Value&, const vesk_core::NodeEvent&)>>;

template <typename Handle, typename Value>
class RowTapWrapper final : public Piece {
public:
    RowTapWrapper(BoxedPiece inner, Handle handle, Value value, RowTapReaction<Handle, Value> reaction)
        : inner_(std::move(inner)), handle_(std::move(handle)), value_(std::move(value)), reaction_(std::move(reaction)) {}
    NodeId build(NodeId parent) && override {
        const NodeId node = build_boxed(std::move(inner_), parent);
        vesk_core::tree_add_gesture(node, vesk_core::GestureKind::Tap);
        vesk_core::register_event_handler(
            node, [handle = std::move(handle_), value = std::move(value_), reaction = std::move(reaction_)](
                      const vesk_core::NodeEvent& event) {
                if (event.get_if<vesk_core::event::Tap>()) (*reaction)(handle, value, event);
            });
        return node;
    }
    static Modifier modifier(Handle handle, Value value, RowTapReaction<Handle, Value> reaction) {
        return [handle = std::move(handle), value = std::move(value),
                reaction = std::move(reaction)](BoxedPiece inner) mutable -> BoxedPiece {
            return std::make_unique<RowTapWrapper>(std::move(inner), std::move(handle), std::move(value),
                                                   std::move(reaction));
        };
    }

private:
    BoxedPiece inner_;
    Handle handle_;
    Value value_;
    RowTapReaction<Handle, Value> reaction_;
};

// The three content callables of a sidebar row's Dynamic: the header test,
// the section header builder and the item row builder, each over a handle.
template <typename Route>
struct SidebarRowContent {
    std::function<bool(const SidebarHandle<Route>&)> is_header;
    std::function<BoxedPiece(const SidebarHandle<Route>&)> header;
    std::function<BoxedPiece(const SidebarHandle<Route>&)> item;
};

namespace detail {

template <typename Route>
Dynamic sidebar_row_dynamic(const SidebarHandle<Route>& handle, const SidebarRowContent<Route>& content) {
    return Dynamic(std::make_shared<const std::function<bool()>>([h = handle, test = content.is_header] { return test(h); }),
                   std::make_shared<const std::function<BoxedPiece()>>([h = handle, b = content.header] { return b(h); }),
                   std::make_shared<const std::function<BoxedPiece()>>([h = handle, b = content.item] { return b(h); }));
}

template <typename Route>
NodeId finish_sidebar_row(const SidebarHandle<Route>& handle, NodeId node) {
    auto entries = readers::actions<Route>(handle);
    vesk_core::tree_context_menu_fn(node, [entries](vesk_core::Point) { return entries(); });
    vesk_core::pump_events();
    vesk_core::drain_posted_callbacks();
    return node;
}

// A list row's content region, filled both ways, with the row's "sidebar"
// element id kept by an after-build effect.
template <typename Route>
auto sidebar_row_region_with_id(SidebarHandle<Route> handle, const SidebarRowContent<Route>& content) {
    return sidebar_row_dynamic(handle, content).fill(kFillBoth).after_build_effect([handle](NodeId node) {
        row_element_id_effect([handle] { return handle.with([](const SidebarRow<Route>& r) { return r.key; }); },
                              ids::kSidebar, node);
    });
}

}  // namespace detail

// The sidebar's list row: the content region, filled both ways, the row's
// "sidebar" element id kept by an after-build effect, the tap wrapper, then
// the context menu of the row's actions.
template <typename Route, typename Value>
NodeId sidebar_list_row(SidebarHandle<Route> handle, Value value,
                        RowTapReaction<SidebarHandle<Route>, Value> tap, const SidebarRowContent<Route>& content,
                        NodeId cell) {
    auto piece = detail::sidebar_row_region_with_id(handle, content)
                     .with_modifier(RowTapWrapper<SidebarHandle<Route>, Value>::modifier(handle, std::move(value),
                                                                                          std::move(tap)));
    const NodeId node = std::move(piece).build(cell);
    return detail::finish_sidebar_row(handle, node);
}

// The row of the navigation view's own reorderable list: the content
// region, filled both ways, the row's "sidebar" element id kept by an
// after-build effect, then the context menu of the row's actions. The list
// itself answers picks and drags, so the row takes no tap of its own.
template <typename Route>
NodeId sidebar_reorder_list_row(SidebarHandle<Route> handle, const SidebarRowContent<Route>& content, NodeId cell) {
    const NodeId node = detail::sidebar_row_region_with_id(handle, content).build(cell);
    return detail::finish_sidebar_row(handle, node);
}

// The sidebar's tree row: the same content, only filled (the tree sets its
// rows' ids itself), then the context menu.
template <typename Route>
NodeId sidebar_tree_row(SidebarHandle<Route> handle, const SidebarRowContent<Route>& content, NodeId cell) {
    const NodeId node = detail::sidebar_row_dynamic(handle, content).fill(kFillBoth).build(cell);
    return detail::finish_sidebar_row(handle, node);
}

}  // namespace vesk_pieces

namespace vesk_pieces {

// The sidebar row's progress: the number of the first pair for the row's
// route (0 when that pair has none); 0 without a route, source or match.
template <typename Route>
double sidebar_row_progress(const SidebarHandle<Route>& handle, const std::optional<RouteProgress<Route>>& progress) {
    return handle.with([&progress](const SidebarRow<Route>& r) {
        if (!r.route || !progress) return 0.0;
        const std::string key(r.route->path());
        for (const auto& [route, number] : (**progress)()) {
            if (std::string_view(route.path()) == key) return number.value_or(0.0);
        }
        return 0.0;
    });
}

// The progress ring of a sidebar row, drawn in the row's icon tint.
template <typename Route>
Canvas sidebar_progress_ring(SidebarHandle<Route> handle, std::optional<RouteProgress<Route>> progress) {
    return row_progress_ring([handle, progress] { return sidebar_row_progress(handle, progress); },
                             [handle] { return handle.with([](const SidebarRow<Route>& r) { return r.icon_tint; }); });
}

}  // namespace vesk_pieces
