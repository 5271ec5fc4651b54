#pragma once
// The navigation split view's values: the routes it is generic over, the
// sidebar destinations (items and dynamic groups), the reorder settings, the
// model a build derives from the destinations and the ten row columns it
// flattens them into, the sidebar rows made from those columns with their
// keys, and the rule that accepts or refuses a reorder of sidebar rows.
//
// A route's key is its `path()` text, used everywhere a route is named:
// row keys, page caches, persistence and route handlers. Two routes are the
// same destination when their keys are equal byte for byte.
//
// Row keys: an item row is "item:" and its route key; a section header row
// is "header:" and the section id of the item that opens the section, or
// that item's route key when the section has no id. Nothing makes keys
// unique: equal route keys give equal item keys.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/core/menu/menu_item.h"
#include "vesk/core/text.h"
#include "vesk/core/theme.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/pieces/decorators/piece.h"
#include "vesk/pieces/nav/any_route.h"
#include "vesk/pieces/nav/regroup.h"
#include "vesk/pieces/sources/source.h"
#include "vesk/pieces/structure/sidebar_rows.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// What the view needs of a route: its key, a parse from a stored key, an
// optional title, a default value (the route of an empty stack), equality
// and copying.
template <typename R>
concept NavRoute = std::copyable<R> && std::equality_comparable<R> && std::default_initializable<R> &&
                   requires(const R& route, std::string_view text) {
                       { route.path() } -> std::convertible_to<std::string_view>;
                       { R::parse(text) } -> std::same_as<std::optional<R>>;
                       { route.title() } -> std::same_as<std::optional<vesk_core::Text>>;
                   };

template <typename Route>
std::string route_key(const Route& route) {
    return std::string(std::string_view(route.path()));
}

template <typename Route>
using PageBuilder = std::shared_ptr<const std::function<BoxedPiece(const Route&)>>;

struct NavSection {
    std::optional<std::string> id;
    vesk_core::Text title;
};

// One sidebar destination.
template <typename Route>
struct NavItem {
    Route route;
    vesk_core::Text title;
    std::vector<vesk_core::MenuItem> actions;
    std::optional<std::string> icon_name;
    std::optional<vesk_core::Text> badge;
    std::optional<std::string> alternate_icon_name;
    std::optional<NavSection> section;  // this item opens a section
    std::optional<vesk_core::ThemeColor> icon_tint;
    std::optional<vesk_core::ThemeColor> alternate_icon_tint;
    PageBuilder<Route> page_builder;  // overrides the view's own
    std::optional<vesk_core::Text> page_title;
    std::uint8_t page_flag = 0;

    NavItem(Route route, vesk_core::Text title) : route(std::move(route)), title(std::move(title)) {}
};

// An item, or a dynamic group evaluated each time the rows are flattened
// (so what it reads tracked makes the sidebar follow it).
template <typename Route>
struct NavEntry {
    using Group = std::shared_ptr<const std::function<std::vector<NavItem<Route>>()>>;
    std::variant<NavItem<Route>, Group> value;
};

// 0 reorder, 1 regroup (rows also move between sections).
enum class NavReorderMode : std::uint8_t { Reorder = 0, Regroup = 1 };

template <typename Route>
struct NavReorder {
    NavReorderMode mode = NavReorderMode::Reorder;
    // 0 the row is fixed; any other value it may move; 2 also free to change
    // section.
    std::shared_ptr<const std::function<std::uint8_t(const Route&)>> mobility;
    // The moved row's route and the route of the row at the target.
    std::shared_ptr<const std::function<void(Route, Route)>> on_move;
    // Regroup mode: told each move the regroup rules accept (the row, the
    // row it lands before, the target section's key); the application
    // rewrites its entries, and the sidebar follows them.
    std::shared_ptr<const std::function<void(const RegroupMove<Route>&)>> on_regroup;
};

// The mobility the regroup rules read: 0 fixed, 2 free to change section
// but kept in its own section's order, anything else movable. Without a
// mobility callable every row is movable.
template <typename Route>
MobilityTest<Route> regroup_mobility(const NavReorder<Route>& reorder) {
    return std::make_shared<const std::function<RowMobility(const Route&)>>(
        [mobility = reorder.mobility](const Route& route) {
            if (!mobility) return RowMobility::Movable;
            switch ((*mobility)(route)) {
                case 0: return RowMobility::Fixed;
                case 2: return RowMobility::Sorted;
                default: return RowMobility::Movable;
            }
        });
}

// The preferred presentation family.
enum class NavStyle : std::uint8_t { AdaptiveTabs = 0, Tabs = 1, Sidebar = 2 };

// Presentations: the one byte every navigation part passes around.
inline constexpr std::uint8_t kSideBySide = 0;
inline constexpr std::uint8_t kStacked = 1;
inline constexpr std::uint8_t kTabbed = 2;
inline constexpr std::uint8_t kTabbedSecond = 3;
inline constexpr std::uint8_t kNoPresentationOverride = 255;

// The flattened sidebar: ten columns of equal length, one element per
// destination in order, dynamic groups expanded in place.
template <typename Route>
struct NavRows {
    std::vector<Route> routes;                                        // 0
    std::vector<std::string> titles;                                  // 1
    std::vector<std::optional<std::string>> icon_names;               // 2
    std::vector<std::optional<std::string>> badges;                   // 3
    std::vector<std::optional<std::string>> alternate_icon_names;     // 4
    std::vector<std::optional<vesk_core::ThemeColor>> alternate_icon_tints;  // 5
    std::vector<std::optional<std::string>> section_titles;           // 6
    std::vector<std::optional<std::string>> section_ids;              // 7
    std::vector<std::optional<vesk_core::ThemeColor>> icon_tints;     // 8
    std::vector<std::vector<vesk_core::MenuItem>> actions;            // 9

    std::size_t size() const { return routes.size(); }
    // Structural equality of every column (colours by components, so a NaN
    // component always differs).
    friend bool operator==(const NavRows&, const NavRows&) = default;
    // Appends one item; texts resolve tracked, so a flatten inside an effect
    // follows them.
    void push(const NavItem<Route>& item) {
        routes.push_back(item.route);
        titles.push_back(item.title.resolve());
        icon_names.push_back(item.icon_name);
        badges.push_back(item.badge ? std::optional<std::string>(item.badge->resolve()) : std::nullopt);
        alternate_icon_names.push_back(item.alternate_icon_name);
        alternate_icon_tints.push_back(item.alternate_icon_tint);
        section_titles.push_back(item.section ? std::optional<std::string>(item.section->title.resolve())
                                              : std::nullopt);
        section_ids.push_back(item.section ? item.section->id : std::nullopt);
        icon_tints.push_back(item.icon_tint);
        actions.push_back(item.actions);
    }
};

// The shared record a build derives from the destinations. Page builders
// are kept by route key (a later item with the same key replaces an earlier
// one); dynamic groups register theirs each time they are flattened.
template <typename Route>
class NavModel {
public:
    NavModel(std::vector<NavEntry<Route>> entries, PageBuilder<Route> default_page_builder)
        : default_page_builder_(std::move(default_page_builder)) {
        for (NavEntry<Route>& entry : entries) {
            if (auto* item = std::get_if<NavItem<Route>>(&entry.value); item && item->page_builder) {
                page_builders_[route_key(item->route)] = std::exchange(item->page_builder, nullptr);
            }
            entries_.push_back(std::move(entry));
        }
    }

    NavRows<Route> flatten() const {
        NavRows<Route> rows;
        for (const NavEntry<Route>& entry : entries_) {
            if (const auto* item = std::get_if<NavItem<Route>>(&entry.value)) {
                rows.push(*item);
                continue;
            }
            const auto& group = std::get<typename NavEntry<Route>::Group>(entry.value);
            if (!group) continue;
            for (NavItem<Route>& item : (*group)()) {
                if (item.page_builder) {
                    DynamicBorrow borrow(*this);
                    dynamic_page_builders_[route_key(item.route)] = item.page_builder;
                }
                rows.push(item);
            }
        }
        return rows;
    }

    // The page builder of a route key: its item's, a dynamic group's, or
    // the view's default.
    PageBuilder<Route> page_builder_for(std::string_view key) const {
        const std::string k(key);
        if (auto found = page_builders_.find(k); found != page_builders_.end()) return found->second;
        {
            DynamicBorrow borrow(*this);
            if (auto found = dynamic_page_builders_.find(k); found != dynamic_page_builders_.end())
                return found->second;
        }
        return default_page_builder_;
    }

    // The first page title given for the key (groups searched in place, so
    // a group is called), and whether any entry with the key sets the page
    // flag.
    std::optional<vesk_core::Text> page_title_for(std::string_view key) const {
        std::optional<vesk_core::Text> found;
        visit_items([&](const NavItem<Route>& item) {
            if (!found && item.page_title && route_key(item.route) == key) found = item.page_title;
        });
        return found;
    }
    bool page_flag_for(std::string_view key) const {
        bool flag = false;
        visit_items([&](const NavItem<Route>& item) {
            if (item.page_flag == 1 && route_key(item.route) == key) flag = true;
        });
        return flag;
    }

private:
    template <typename F>
    void visit_items(F f) const {
        for (const NavEntry<Route>& entry : entries_) {
            if (const auto* item = std::get_if<NavItem<Route>>(&entry.value)) {
                f(*item);
            } else if (const auto& group = std::get<typename NavEntry<Route>::Group>(entry.value)) {
                for (const NavItem<Route>& item : vesk_reactive::untrack([&] { return (*group)(); })) f(item);
            }
        }
    }

    struct DynamicBorrow {
        const NavModel& model;
        explicit DynamicBorrow(const NavModel& m) : model(m) {
            if (model.dynamic_borrowed_) vesk_process::fatal("already borrowed");
            model.dynamic_borrowed_ = true;
        }
        ~DynamicBorrow() { model.dynamic_borrowed_ = false; }
    };

    std::unordered_map<std::string, PageBuilder<Route>> page_builders_;
    std::vector<NavEntry<Route>> entries_;
    mutable std::unordered_map<std::string, PageBuilder<Route>> dynamic_page_builders_;
    mutable bool dynamic_borrowed_ = false;
    PageBuilder<Route> default_page_builder_;
};

// The sidebar rows of the columns, in display order: a header row before
// each item that opens a section, then the item row carrying the key of the
// section it belongs to. A column shorter than the routes is fatal.
template <typename Route>
std::vector<SidebarRow<Route>> sidebar_row_keys(NavRows<Route> rows) {
    const std::size_t n = rows.routes.size();
    if (rows.titles.size() != n || rows.icon_names.size() != n || rows.badges.size() != n ||
        rows.alternate_icon_names.size() != n || rows.alternate_icon_tints.size() != n ||
        rows.section_titles.size() != n || rows.section_ids.size() != n || rows.icon_tints.size() != n ||
        rows.actions.size() != n) {
        vesk_process::fatal("index out of range: the sidebar columns differ in length");
    }
    std::vector<SidebarRow<Route>> out;
    out.reserve(n);
    std::optional<std::string> section_key;
    for (std::size_t i = 0; i < n; ++i) {
        if (rows.section_titles[i]) {
            SidebarRow<Route> header;
            header.key = "header:" + (rows.section_ids[i] ? *rows.section_ids[i] : route_key(rows.routes[i]));
            header.title = std::move(*rows.section_titles[i]);
            header.section_id = rows.section_ids[i];
            section_key = header.key;
            out.push_back(std::move(header));
        }
        SidebarRow<Route> item;
        item.key = "item:" + route_key(rows.routes[i]);
        item.route = std::move(rows.routes[i]);
        item.title = std::move(rows.titles[i]);
        item.actions = std::move(rows.actions[i]);
        item.section_key = section_key;
        item.icon_name = std::move(rows.icon_names[i]);
        item.badge = std::move(rows.badges[i]);
        item.alternate_icon_name = std::move(rows.alternate_icon_names[i]);
        item.icon_tint = rows.icon_tints[i];
        item.alternate_icon_tint = rows.alternate_icon_tints[i];
        out.push_back(std::move(item));
    }
    return out;
}

// The rows, in [start, end), whose presentation differs: title, icon name,
// badge, alternate icon name and tint, or icon tint. A change of route,
// section or actions is not reported here: those change the row keys or
// reload the sidebar whole.
template <typename Route>
std::vector<std::uint32_t> changed_rows(const NavRows<Route>& before, const NavRows<Route>& after, std::size_t start,
                                        std::size_t end) {
    std::vector<std::uint32_t> out;
    end = std::min({end, before.size(), after.size()});
    for (std::size_t i = start; i < end; ++i) {
        if (before.titles[i] != after.titles[i] || before.icon_names[i] != after.icon_names[i] ||
            before.badges[i] != after.badges[i] || before.alternate_icon_names[i] != after.alternate_icon_names[i] ||
            before.alternate_icon_tints[i] != after.alternate_icon_tints[i] ||
            before.icon_tints[i] != after.icon_tints[i]) {
            out.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return out;
}
template <typename Route>
std::vector<std::uint32_t> changed_rows(const NavRows<Route>& before, const NavRows<Route>& after) {
    return changed_rows(before, after, 0, std::min(before.size(), after.size()));
}

template <typename Route>
bool sidebar_rows_eq(const std::vector<SidebarRow<Route>>& a, const std::vector<SidebarRow<Route>>& b) {
    return a == b;
}

// The first route with the key, or none.
template <typename Route>
std::optional<Route> route_for_key(const std::vector<Route>& routes, std::string_view key) {
    for (const Route& route : routes)
        if (route_key(route) == key) return route;
    return std::nullopt;
}
// The index of the first route with the same key as `route`.
template <typename Route>
std::optional<std::size_t> route_position(const std::vector<Route>& routes, const Route& route) {
    const std::string key = route_key(route);
    for (std::size_t i = 0; i < routes.size(); ++i)
        if (route_key(routes[i]) == key) return i;
    return std::nullopt;
}

// The index of the first route of each key: many routes are found among
// the rows with one pass over them, not one pass for each.
template <typename Route>
std::unordered_map<std::string, std::size_t> first_route_positions(const std::vector<Route>& routes) {
    std::unordered_map<std::string, std::size_t> out;
    out.reserve(routes.size());
    for (std::size_t i = 0; i < routes.size(); ++i) out.try_emplace(route_key(routes[i]), i);
    return out;
}

inline constexpr std::string_view kReorderOutOfRange = "reorder denied: the row is fixed or the target is out of range";
inline constexpr std::string_view kReorderInTheWay = "reorder denied: a fixed row or a section header is in the way";

// Accepts a move of the displayed row at `from` to `to` (positions count
// header rows) and answers `to`, or refuses with one of the two texts. The
// moved row and every row between the two positions, both included, must be
// a movable item. An accepted move between two different items tells
// `on_move` first. Mobility is asked once per checked position, the moved
// row first, then the range from its lower end.
template <typename Route>
std::variant<std::size_t, std::string> reorder_rule(const std::vector<Route>& routes,
                                                    const std::vector<std::optional<std::string>>& section_titles,
                                                    const NavReorder<Route>& reorder, std::size_t from,
                                                    std::size_t to) {
    // Each displayed row: the route position of an item, none for a header.
    std::vector<std::optional<std::size_t>> displayed;
    displayed.reserve(routes.size() + section_titles.size());
    for (std::size_t j = 0; j < routes.size(); ++j) {
        if (j < section_titles.size() && section_titles[j]) displayed.emplace_back(std::nullopt);
        displayed.emplace_back(j);
    }
    auto movable = [&](std::size_t position) {
        return !reorder.mobility || (*reorder.mobility)(routes[position]) != 0;
    };
    if (routes.empty() || from >= displayed.size() || !displayed[from] || !movable(*displayed[from]) ||
        to >= displayed.size()) {
        return std::string(kReorderOutOfRange);
    }
    for (std::size_t k = std::min(from, to); k <= std::max(from, to); ++k) {
        if (!displayed[k] || !movable(*displayed[k])) return std::string(kReorderInTheWay);
    }
    if (*displayed[from] != *displayed[to] && reorder.on_move) {
        (*reorder.on_move)(routes[*displayed[from]], routes[*displayed[to]]);
    }
    return to;
}

}  // namespace vesk_pieces
