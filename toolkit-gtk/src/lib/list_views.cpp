// List and tree views: the virtual row model and its idle refresh from
// queued row operations, row holders, selection, the visible-range
// reports, drag to reorder, the list's side of animated scrolling, and the
// tree's model, expansion and selection.
#include "vesk/toolkit_gtk/list_views.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "toolkit_state.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/process/log.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/scroll/scroll_targets.h"
#include "vesk/toolkit_gtk/scroll/scrolling.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/menus.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/scroll_animation.h"
#include "vesk/toolkit_gtk/transfer/transfer.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {

using vesk_core::ScrollListRequest;
using vesk_core::ViewRef;
using detail::NativeList;
using detail::NativeTree;
using vesk_core::ListCallbacks;
using vesk_core::TreeListCallbacks;

namespace {

constexpr std::uint32_t kNone = GTK_INVALID_LIST_POSITION;

const char kListSheet[] =
    "listview.vesk-list > row { padding-top: 0; padding-bottom: 0; }.vesk-list-pinned { background-color: "
    "@view_bg_color; box-shadow: 0 1px alpha(currentColor, 0.12); }";
const char kSeparatorSheet[] =
    "listview.vesk-separators > row.activatable { border-bottom: 1px solid alpha(currentColor, 0.18); }";

void install_sheet_once(bool& installed, const char* text) {
    if (installed) return;
    installed = true;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, text, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider), 600);
    g_object_unref(provider);
}

struct SheetFlags {
    bool list = false;
    bool separators = false;
};
thread_local SheetFlags g_sheets;

std::shared_ptr<NativeList> list_record(GtkWidget* widget) {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr || widget == nullptr) return nullptr;
    return state->containers.lists.get(widget).value_or(nullptr);
}

std::shared_ptr<NativeTree> tree_record(GtkWidget* widget) {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr || widget == nullptr) return nullptr;
    return state->containers.trees.get(widget).value_or(nullptr);
}

std::shared_ptr<ListCallbacks> config_of(const NativeList& list) { return *list.configuration->borrow(); }

// A list's key in the row drag record: its list view.
std::uint64_t list_key(const NativeList& list) { return reinterpret_cast<std::uintptr_t>(list.list_view); }

std::uint64_t row_count_of(const ListCallbacks* config) {
    return config && config->row_count ? config->row_count() : 0;
}

std::uint32_t item_count(const NativeList& list) { return g_list_model_get_n_items(list.model); }

GtkAdjustment* vertical(GtkWidget* scrolled_window) {
    return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_window));
}

std::uint64_t saturating_floor(double value) {
    if (!(value > 0)) return 0;
    return vesk_process::saturating_cast<std::uint64_t>(std::floor(value));
}

// The newer GTK scrolling functions, looked up by name in the running
// process (absent on this GTK: the estimate stands in).
struct NativeScrolling {
    using ScrollTo = void (*)(GtkListView*, guint, int, void*);
    using InfoNew = void* (*)();
    using SetEnable = void (*)(void*, gboolean);
    ScrollTo scroll_to = nullptr;
    InfoNew info_new = nullptr;
    SetEnable enable_vertical = nullptr;
    SetEnable enable_horizontal = nullptr;
    bool available() const { return scroll_to && info_new && enable_vertical && enable_horizontal; }
};

const NativeScrolling& native_scrolling() {
    static const NativeScrolling found = [] {
        NativeScrolling s;
        s.scroll_to = reinterpret_cast<NativeScrolling::ScrollTo>(dlsym(RTLD_DEFAULT, "gtk_list_view_scroll_to"));
        s.info_new = reinterpret_cast<NativeScrolling::InfoNew>(dlsym(RTLD_DEFAULT, "gtk_scroll_info_new"));
        s.enable_vertical =
            reinterpret_cast<NativeScrolling::SetEnable>(dlsym(RTLD_DEFAULT, "gtk_scroll_info_set_enable_vertical"));
        s.enable_horizontal = reinterpret_cast<NativeScrolling::SetEnable>(
            dlsym(RTLD_DEFAULT, "gtk_scroll_info_set_enable_horizontal"));
        return s;
    }();
    return found;
}

bool native_scroll_to(GtkWidget* list_view, std::uint64_t row) {
    if (row > std::numeric_limits<std::uint32_t>::max()) return false;
    const NativeScrolling& s = native_scrolling();
    if (!s.available()) return false;
    void* info = s.info_new();
    if (info == nullptr) return false;
    s.enable_vertical(info, true);
    s.enable_horizontal(info, false);
    s.scroll_to(GTK_LIST_VIEW(list_view), static_cast<guint>(row), 0, info);
    return true;
}

struct RealizedRow {
    std::uint64_t position = 0;
    double top = 0;
    double height = 0;
};

std::vector<RealizedRow> realized_rows(const NativeList& list) {
    std::vector<RealizedRow> out;
    for (const auto& [holder, item] : list.bound_items) {
        GtkWidget* row = gtk_widget_get_parent(holder);
        if (row == nullptr || !gtk_widget_get_visible(row) || !gtk_widget_get_child_visible(row)) continue;
        graphene_rect_t bounds;
        if (!gtk_widget_compute_bounds(row, list.list_view, &bounds)) continue;
        out.push_back(RealizedRow{gtk_list_item_get_position(item), bounds.origin.y, bounds.size.height});
    }
    return out;
}

void apply_row_flags(GtkListItem* item, std::uint32_t position, const ListCallbacks& config) {
    const bool special = (config.is_section_header && config.is_section_header(position)) ||
                         (config.is_special_row && config.is_special_row(position));
    gtk_list_item_set_selectable(item, !special);
    gtk_list_item_set_activatable(item, !special);
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(item), "focusable") != nullptr)
        g_object_set(item, "focusable", !special, nullptr);
}

// The holder's sizing pair: lay the cell out for a width, then answer its
// height. The closures hold the holder's view weakly (the holder owns them).
void hand_sizing(GtkWidget* holder, const vesk_core::ViewRef& view, const std::shared_ptr<ListCallbacks>& config) {
    std::weak_ptr<vesk_core::View> weak = view;
    std::weak_ptr<ListCallbacks> callbacks = config;
    vesk_cell_set_sizing(
        holder,
        [weak, callbacks](GtkWidget*, double width) {
            auto v = weak.lock();
            auto c = callbacks.lock();
            if (v && c && c->measure) c->measure(v, width);
        },
        [weak, callbacks](GtkWidget*) -> double {
            auto v = weak.lock();
            auto c = callbacks.lock();
            return v && c && c->cell_height ? c->cell_height(v) : 0.0;
        });
}

void bind_holder(NativeList& list, GtkWidget* holder, GtkListItem* item, const std::shared_ptr<ListCallbacks>& config,
                 bool resize) {
    const std::uint32_t position = gtk_list_item_get_position(item);
    list.positions[holder] = position;
    // A reload binds the shown holders again in place, without their
    // leaving the window: a menu (or popover) open in a holder whose row is
    // not the one there now would act on a row no longer shown under it, so
    // it closes.
    if (config->row_key && position < row_count_of(config.get())) {
        const std::uint64_t key = config->row_key(position);
        const auto [known, added] = list.row_keys.try_emplace(holder, key);
        if (!added && known->second != key) {
            known->second = key;
            pop_down_menus_in(holder);
        }
    }
    apply_row_flags(item, position, *config);
    auto view = list.holder_views.find(holder);
    if (view == list.holder_views.end()) return;
    const vesk_core::ViewRef cell = view->second;
    if (config->bind) config->bind(position, cell);
    hand_sizing(holder, cell, config);
    if (resize) gtk_widget_queue_resize(holder);
}

// Every bound row below `rows`, in position order.
void rebind_all(NativeList& list, std::uint64_t rows, const std::shared_ptr<ListCallbacks>& config) {
    std::vector<std::pair<GtkWidget*, GtkListItem*>> bound(list.bound_items.begin(), list.bound_items.end());
    std::sort(bound.begin(), bound.end(), [](const auto& a, const auto& b) {
        return gtk_list_item_get_position(a.second) < gtk_list_item_get_position(b.second);
    });
    for (auto& [holder, item] : bound) {
        if (!config || gtk_list_item_get_position(item) >= rows) continue;
        if (!list.bound_items.contains(holder)) continue;
        bind_holder(list, holder, item, config, true);
    }
}

void splice_model(NativeList& list, std::uint32_t position, std::uint32_t removals, std::uint32_t additions) {
    std::vector<const char*> empty(static_cast<std::size_t>(additions) + 1, "");
    empty.back() = nullptr;
    gtk_string_list_splice(GTK_STRING_LIST(list.model), position, removals, empty.data());
}

// Remembers the selected row and, when the list names its rows' keys, the
// key of the row there now.
void remember_selection(NativeList& list, std::uint32_t position) {
    if (!list.selection) return;
    *list.selection->last = position;
    const std::shared_ptr<ListCallbacks> config = config_of(list);
    const bool keyed = position != kNone && config && config->row_key && position < row_count_of(config.get());
    list.selection->last_key = keyed ? std::optional<std::uint64_t>(config->row_key(position)) : std::nullopt;
}

// Selects the remembered row again. A reload (or a reorder's) may have
// brought other rows, taken some away or moved them: the row is then the
// one with the remembered key, and none when no row has it, rather than
// whichever row came to the remembered place.
void select_last(NativeList& list) {
    if (!list.selection) return;
    std::uint32_t last = *list.selection->last;
    const std::shared_ptr<ListCallbacks> config = config_of(list);
    const std::optional<std::uint64_t> key = list.selection->last_key;
    if (last != kNone && key && config && config->row_key) {
        const std::uint64_t rows = std::min<std::uint64_t>(row_count_of(config.get()), item_count(list));
        if (!(last < rows && config->row_key(last) == *key)) {
            last = kNone;
            for (std::uint64_t row = 0; row < rows; ++row) {
                if (config->row_key(row) == *key) {
                    last = static_cast<std::uint32_t>(row);
                    break;
                }
            }
            *list.selection->last = last;
            if (last == kNone) list.selection->last_key.reset();
        }
    }
    gtk_single_selection_set_selected(list.selection->model, last < item_count(list) ? last : kNone);
}

// The holder of the row whose widgets hold the keyboard focus, if one does.
GtkWidget* focused_holder(NativeList& list) {
    GtkRoot* root = gtk_widget_get_root(list.list_view);
    GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
    if (focus == nullptr || !gtk_widget_is_ancestor(focus, list.list_view)) return nullptr;
    for (const auto& [holder, item] : list.bound_items) {
        GtkWidget* row = gtk_widget_get_parent(holder);
        if (row != nullptr && (focus == row || gtk_widget_is_ancestor(focus, row))) return holder;
    }
    return nullptr;
}

// A reload binds the shown holders again where they stand, so the focus
// would stay at its place while the row it was on (one just dragged
// elsewhere, or moved by the items) now shows at another: the focus goes
// with the row, found by the key it showed, when that row is shown.
void refocus_row(NativeList& list, GtkWidget* holder, std::optional<std::uint64_t> key) {
    if (holder == nullptr || !key) return;
    if (auto now = list.row_keys.find(holder); now != list.row_keys.end() && now->second == *key) return;
    for (const auto& [other, item] : list.bound_items) {
        auto shown = list.row_keys.find(other);
        if (shown == list.row_keys.end() || shown->second != *key) continue;
        GtkWidget* row = gtk_widget_get_parent(other);
        if (row != nullptr && gtk_widget_get_mapped(row)) gtk_widget_grab_focus(row);
        return;
    }
}

// Rebuilds the model from the row count, keeping the scroll offset.
void reload_rows(NativeList& list, std::uint64_t rows, const std::shared_ptr<ListCallbacks>& config) {
    GtkAdjustment* v = vertical(list.scrolled_window);
    const double value = gtk_adjustment_get_value(v);
    GtkWidget* focused = focused_holder(list);
    std::optional<std::uint64_t> focused_key;
    if (auto shown = focused != nullptr ? list.row_keys.find(focused) : list.row_keys.end(); shown != list.row_keys.end())
        focused_key = shown->second;
    const std::uint32_t n = item_count(list);
    const std::uint32_t target = static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, std::numeric_limits<std::uint32_t>::max()));
    if (n < target) splice_model(list, n, 0, target - n);
    if (n > target) splice_model(list, target, n - target, 0);
    rebind_all(list, rows, config);
    if (!scroll_job_generation(list.scrolled_window)) gtk_adjustment_set_value(v, value);
    refocus_row(list, focused, focused_key);
}

void refresh(const std::shared_ptr<NativeList>& list) {
    std::vector<vesk_core::RowOp> ops = std::move(*list->pending_operations.borrow_mut());
    list->pending_operations.borrow_mut()->clear();
    bool reload = std::exchange(list->reload_pending, false);
    list->refresh_scheduled = false;
    const std::shared_ptr<ListCallbacks> config = config_of(*list);
    const std::uint64_t rows = row_count_of(config.get());
    if (list->selection) *list->selection->suppress = true;
    if (!reload) {
        const std::uint32_t n = item_count(*list);
        if (auto splices = list_change_runs(n, ops, rows)) {
            for (const ListChangeRun& s : *splices) splice_model(*list, s.position, s.removed, s.added);
            if (splices->size() > 1) {
                rebind_all(*list, rows, config);
            } else {
                for (auto& [holder, item] : list->bound_items) list->positions[holder] = gtk_list_item_get_position(item);
            }
        } else {
            VESK_WARN("vesk_toolkit_gtk", "list splice of {} deltas does not fit the {} rows shown (source has {}): reloading",
                      ops.size(), n, rows);
            reload = true;
        }
    }
    if (reload) reload_rows(*list, rows, config);
    if (list->selection) {
        if (reload) {
            select_last(*list);
        } else if (!*list->selection->pending) {
            const std::uint32_t now = gtk_single_selection_get_selected(list->selection->model);
            if (now == kNone && *list->selection->last != kNone && list->selection->last_key) {
                // A moved row is taken out and put in again as a new row,
                // which the selection model does not keep selected: the row
                // is found again by its key (and none is selected if it went).
                select_last(*list);
            } else {
                remember_selection(*list, now);
            }
        }
        *list->selection->suppress = false;
    }
    ++list->refresh_count;
    list->range_report_pending = true;
}

void schedule_refresh(const std::shared_ptr<NativeList>& list) {
    if (list->refresh_scheduled) return;
    list->refresh_scheduled = true;
    std::weak_ptr<NativeList> weak = list;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
        if (auto l = weak.lock()) refresh(l);
    });
}

void list_queue_ops(const std::shared_ptr<NativeList>& list, std::optional<std::vector<vesk_core::RowOp>> ops) {
    {
        auto pending = list->pending_operations.borrow_mut();
        if (!ops) {
            list->reload_pending = true;
            pending->clear();
        } else if (!list->reload_pending) {
            pending->insert(pending->end(), ops->begin(), ops->end());
        }
    }
    schedule_refresh(list);
}

// The row the person chose at a shown position, among the rows the list
// holds now. Until the refresh after a change of the rows (a filter, a
// sort, a row gone) applies its operations the shown rows are the old
// ones, so the position is carried through those operations, as the
// refresh will carry the row; none when the row chosen has gone.
std::uint32_t chosen_row(NativeList& list, std::uint32_t position) {
    if (position == kNone || list.reload_pending) return position;
    std::uint64_t row = position;
    for (const vesk_core::RowOp& op : *list.pending_operations.borrow()) {
        switch (op.tag) {
            case vesk_core::RowOpTag::Insert:
                if (row >= op.a) ++row;
                break;
            case vesk_core::RowOpTag::Remove:
                if (row == op.a) return kNone;
                if (row > op.a) --row;
                break;
            case vesk_core::RowOpTag::Move:
                // Taken out, then put in at the target.
                if (row == op.a) {
                    row = op.b;
                } else {
                    if (row > op.a) --row;
                    if (row >= op.b) ++row;
                }
                break;
        }
    }
    return row < kNone ? static_cast<std::uint32_t>(row) : kNone;
}

void list_scroll_now(const std::shared_ptr<NativeList>& list, std::uint64_t mode, std::uint64_t value) {
    start_scroll_animation(list->scrolled_window, list, ListScrollRequest{mode, value, false, 0});
}

// --- Visible range ------------------------------------------------------------

void check_visible_range(NativeList& list) {
    if (list.refresh_scheduled) return;
    list.reported_refresh = list.refresh_count;
    if (!list.range_report_pending) return;
    const std::shared_ptr<ListCallbacks> config = config_of(list);
    if (!config || !config->scrolled) {
        list.range_report_pending = false;
        list.range_retries = 0;
        return;
    }
    const std::uint32_t n = item_count(list);
    GtkAdjustment* v = vertical(list.scrolled_window);
    const double value = gtk_adjustment_get_value(v);
    const double page = gtk_adjustment_get_page_size(v);
    const double upper = gtk_adjustment_get_upper(v);
    auto stay_pending = [&] {
        if (n > 0 && list.range_retries < std::numeric_limits<std::uint32_t>::max()) ++list.range_retries;
    };
    if (n == 0 || !(page > 0)) {
        stay_pending();
        return;
    }
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;
    for (const RealizedRow& row : realized_rows(list)) {
        if (!(row.top < page - 0.5) || !(row.height > 0) || !(row.top + row.height > 0.5)) continue;
        first = std::min(first.value_or(row.position), row.position);
        last = std::max(last.value_or(row.position), row.position);
    }
    if (!first && list.uniform_rows && !config->is_special_row) {
        const double average = upper / static_cast<double>(n);
        if (average > 0) {
            const double from = std::max(value, 0.0);
            std::uint64_t a = saturating_floor(from / average);
            const double end = std::ceil((from + page) / average) - 1;
            std::uint64_t b = saturating_floor(end);
            b = std::max(b, a);
            first = std::min<std::uint64_t>(a, n - 1);
            last = std::min<std::uint64_t>(b, n - 1);
        }
    }
    if (!first) {
        stay_pending();
        return;
    }
    const double remaining = std::max(upper - value - page, 0.0);
    const auto callback = config->scrolled;
    list.range_report_pending = false;
    list.range_retries = 0;
    callback(vesk_core::ScrolledRange{*first, *last, remaining});
}

bool list_settling(NativeList& list) {
    const std::shared_ptr<ListCallbacks> config = config_of(list);
    if (!config || !config->scrolled || !gtk_widget_get_mapped(list.list_view)) return false;
    if (list.refresh_scheduled) return true;
    GtkAdjustment* v = vertical(list.scrolled_window);
    if (list.range_report_pending && list.range_retries <= 29 && item_count(list) > 0 &&
        gtk_adjustment_get_page_size(v) > 0) {
        gtk_widget_queue_draw(list.list_view);
        return true;
    }
    return false;
}

// --- Pinned section headers ---------------------------------------------------------

bool is_header_row(const ListCallbacks& config, std::uint64_t row) {
    return config.is_section_header && config.is_section_header(row);
}

GdkRectangle hidden_box(int width, int holder_height) {
    return GdkRectangle{0, -(holder_height + 1), width, std::max(holder_height, 1)};
}

// The header of the section `top` lies in: the nearest header at or above
// it, with a cache of the last answer that spares most of the walk.
std::optional<std::uint64_t> header_above(detail::PinnedHeader& pinned, const ListCallbacks& config, std::uint64_t top) {
    std::optional<std::uint64_t> header;
    if (pinned.cache_valid && top >= pinned.cached_header && top <= pinned.cached_top) {
        header = pinned.cached_header;
    } else if (pinned.cache_valid && top > pinned.cached_top) {
        for (std::uint64_t row = top; row > pinned.cached_top && !header; --row)
            if (is_header_row(config, row)) header = row;
        if (!header && is_header_row(config, pinned.cached_top)) header = pinned.cached_top;
        if (!header) header = pinned.cached_header;
    } else {
        for (std::uint64_t row = top + 1; row-- > 0 && !header;)
            if (is_header_row(config, row)) header = row;
    }
    if (!header) {
        pinned.cache_valid = false;
        return std::nullopt;
    }
    pinned.cache_valid = true;
    pinned.cached_top = top;
    pinned.cached_header = *header;
    return header;
}

void request_pinned_rebuild(const std::shared_ptr<detail::PinnedHeader>& pinned, std::uint64_t header,
                            std::weak_ptr<NativeList> weak) {
    pinned->pending_row = header;
    if (std::exchange(pinned->rebuild_pending, true)) return;
    std::weak_ptr<detail::PinnedHeader> weak_pinned = pinned;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [weak_pinned, weak] {
        auto p = weak_pinned.lock();
        auto list = weak.lock();
        if (!p || !list) return;
        p->rebuild_pending = false;
        const std::shared_ptr<ListCallbacks> config = config_of(*list);
        if (config && config->bind_hidden) config->bind_hidden(p->pending_row, p->holder_view);
        if (config) hand_sizing(p->holder, p->holder_view, config);
        p->shown = true;
        p->shown_row = p->pending_row;
        gtk_widget_queue_resize(p->holder);
        gtk_widget_queue_allocate(p->overlay);
    });
}

// Where the pinned box goes this allocation.
GdkRectangle place_pinned_box(const std::shared_ptr<detail::PinnedHeader>& pinned, const std::shared_ptr<NativeList>& owner) {
    NativeList& list = *owner;
    const int width = std::max(gtk_widget_get_width(pinned->overlay), 1);
    const int holder_height = gtk_widget_get_height(pinned->holder);
    const std::shared_ptr<ListCallbacks> config = config_of(list);
    if (!config || !config->is_section_header) return GdkRectangle{0, -2, width, 1};
    std::optional<RealizedRow> top;
    std::vector<RealizedRow> rows = realized_rows(list);
    std::sort(rows.begin(), rows.end(), [](const RealizedRow& a, const RealizedRow& b) { return a.position < b.position; });
    for (const RealizedRow& row : rows) {
        if (row.top <= 0.5 && row.top + row.height > 0.5) {
            top = row;
            break;
        }
    }
    if (!top) return hidden_box(width, holder_height);
    if (!config->scrolled && config->range_changed) config->range_changed(top->position, top->position, 0);
    const std::optional<std::uint64_t> header = header_above(*pinned, *config, top->position);
    if (!header) return hidden_box(width, holder_height);
    if (*header == top->position && top->top >= -0.5) return hidden_box(width, holder_height);
    if (!pinned->shown || pinned->shown_row != *header) {
        request_pinned_rebuild(pinned, *header, owner);
        return hidden_box(width, holder_height);
    }
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t at = GRAPHENE_POINT_INIT(0, 0);
    if (!gtk_widget_compute_point(pinned->list_view, pinned->overlay, &origin, &at)) at = origin;
    const int list_width = std::max(gtk_widget_get_width(pinned->list_view), 1);
    int h = 0;
    gtk_widget_measure(pinned->holder, GTK_ORIENTATION_VERTICAL, list_width, &h, nullptr, nullptr, nullptr);
    int y = 0;
    for (const RealizedRow& row : rows) {
        if (row.position <= top->position || !is_header_row(*config, row.position)) continue;
        if (row.top < h) y = std::min(0, static_cast<int>(std::floor(row.top)) - h);
        break;
    }
    return GdkRectangle{static_cast<int>(at.x), y, list_width, std::max(h, 1)};
}

// Wheel scrolling over the pinned box goes to the list underneath.
void forward_scrolls(GtkWidget* widget, GtkWidget* scrolled) {
    attach_wheel_forwarding(widget, vertical(scrolled), {});
}

GtkWidget* wrap_in_pinned_header(const std::shared_ptr<NativeList>& list) {
    auto pinned = std::make_shared<detail::PinnedHeader>();
    pinned->list_view = list->list_view;
    pinned->overlay = gtk_overlay_new();
    gtk_widget_set_overflow(list->scrolled_window, GTK_OVERFLOW_HIDDEN);
    gtk_widget_set_overflow(pinned->overlay, GTK_OVERFLOW_HIDDEN);
    gtk_overlay_set_child(GTK_OVERLAY(pinned->overlay), list->scrolled_window);
    pinned->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(pinned->box, "vesk-list-pinned");
    pinned->holder = vesk_cell_new();
    gtk_widget_set_overflow(pinned->holder, GTK_OVERFLOW_HIDDEN);
    gtk_box_append(GTK_BOX(pinned->box), pinned->holder);
    pinned->holder_view = GtkView::retain(pinned->holder);
    gtk_accessible_update_state(GTK_ACCESSIBLE(pinned->box), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    forward_scrolls(pinned->box, list->scrolled_window);
    forward_scrolls(pinned->holder, list->scrolled_window);
    gtk_overlay_add_overlay(GTK_OVERLAY(pinned->overlay), pinned->box);
    std::weak_ptr<NativeList> weak = list;
    std::weak_ptr<detail::PinnedHeader> weak_pinned = pinned;
    g_signal_connect_data(
        pinned->overlay, "get-child-position",
        G_CALLBACK(+[](GtkOverlay*, GtkWidget* child, GdkRectangle* rect, gpointer data) -> gboolean {
            return vesk_process::ffi_guard(FALSE, [&]() -> gboolean {
                auto* boxed = static_cast<std::pair<std::weak_ptr<NativeList>, std::weak_ptr<detail::PinnedHeader>>*>(data);
                auto l = boxed->first.lock();
                auto p = boxed->second.lock();
                if (!l || !p || child != p->box) return FALSE;
                *rect = place_pinned_box(p, l);
                return TRUE;
            });
        }),
        new std::pair<std::weak_ptr<NativeList>, std::weak_ptr<detail::PinnedHeader>>(weak, weak_pinned),
        +[](gpointer data, GClosure*) {
            delete static_cast<std::pair<std::weak_ptr<NativeList>, std::weak_ptr<detail::PinnedHeader>>*>(data);
        },
        GConnectFlags(0));
    GtkAdjustment* v = vertical(list->scrolled_window);
    for (const char* signal : {"value-changed", "changed"}) {
        connect_signal<GtkAdjustment*>(v, signal, [weak_pinned](GtkAdjustment*) {
            if (auto p = weak_pinned.lock()) gtk_widget_queue_allocate(p->overlay);
        });
    }
    // The pinned holder measures its cell like the row holders.
    list->pinned_header = pinned;
    return pinned->overlay;
}

// After a refresh: the next placement looks for the pinned header afresh.
void forget_pinned_header(const std::shared_ptr<NativeList>& list) {
    if (!list->pinned_header) return;
    std::weak_ptr<detail::PinnedHeader> weak = list->pinned_header;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
        auto p = weak.lock();
        if (!p) return;
        p->shown = false;
        p->cache_valid = false;
        gtk_widget_queue_allocate(p->overlay);
    });
}

double pinned_header_offset(NativeList& list, std::uint64_t row) {
    const std::shared_ptr<ListCallbacks> config = config_of(list);
    if (!list.pinned_header || !config || !config->is_section_header || is_header_row(*config, row)) return 0;
    const detail::PinnedHeader& pinned = *list.pinned_header;
    const int holder_height = gtk_widget_get_height(pinned.holder);
    if (pinned.shown && holder_height > 0) return holder_height;
    for (const auto& [holder, item] : list.bound_items) {
        GtkWidget* row_widget = gtk_widget_get_parent(holder);
        if (!is_header_row(*config, gtk_list_item_get_position(item)) || row_widget == nullptr) continue;
        if (gtk_widget_get_child_visible(row_widget) && gtk_widget_get_height(row_widget) > 0)
            return gtk_widget_get_height(row_widget);
    }
    return 0;
}

// --- Row holders ------------------------------------------------------------------

// The list view scrolls by itself while a drag's pointer waits near its
// top or bottom edge, and stops when the drag's pointer leaves it. A drop
// (or a cancel) with the pointer still in that edge band sends no leave,
// so the list would go on scrolling to its end after the row has landed:
// once the row's drag is over, the list view is told the drag has left.
void stop_drag_autoscroll(GtkWidget* list_view) {
    GListModel* controllers = gtk_widget_observe_controllers(list_view);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_DROP_CONTROLLER_MOTION(controller)) g_signal_emit_by_name(controller, "leave");
        g_object_unref(controller);
    }
    g_object_unref(controllers);
}

void connect_factory(GtkListItemFactory* factory, std::weak_ptr<NativeList> weak) {
    connect_signal<GtkListItemFactory*, GtkListItem*>(factory, "setup", [weak](GtkListItemFactory*, GtkListItem* item) {
        auto list = weak.lock();
        if (!list) return;
        GtkWidget* holder = vesk_cell_new();
        gtk_widget_set_overflow(holder, GTK_OVERFLOW_HIDDEN);
        list->holders[item] = holder;
        list->holder_views[holder] = GtkView::retain(holder);
        if (list->reorderable) {
            GtkDragSource* source = gtk_drag_source_new();
            gtk_drag_source_set_actions(source, GDK_ACTION_MOVE);
            // The row table of a list: a holder's bound position, as the
            // application's rows hold it (the refresh may not have shown
            // their change yet); a row taken out is not picked up.
            RowDragSource row_source;
            row_source.list = list_key(*list);
            row_source.row = [weak, holder]() -> std::optional<std::uint64_t> {
                auto l = weak.lock();
                if (!l) return std::nullopt;
                auto bound = l->bound_items.find(holder);
                if (bound == l->bound_items.end()) return std::nullopt;
                const std::uint32_t position = chosen_row(*l, gtk_list_item_get_position(bound->second));
                if (position == kNone) return std::nullopt;
                const std::shared_ptr<ListCallbacks> config = config_of(*l);
                l->drag_key = config && config->row_key ? std::optional<std::uint64_t>(config->row_key(position))
                                                        : std::nullopt;
                return position;
            };
            g_signal_connect_data(
                source, "prepare",
                G_CALLBACK(+[](GtkDragSource* s, double x, double y, gpointer data) -> GdkContentProvider* {
                    return vesk_process::ffi_guard(static_cast<GdkContentProvider*>(nullptr), [&] {
                        return row_drag_prepare(s, x, y, *static_cast<RowDragSource*>(data));
                    });
                }),
                new RowDragSource(std::move(row_source)),
                +[](gpointer data, GClosure*) { delete static_cast<RowDragSource*>(data); }, GConnectFlags(0));
            // The pinned header lies over the top rows and over the band
            // along the list's top edge: while a row is dragged it lets the
            // pointer through to the rows under it, so that the row can be
            // dropped there and the list scrolls up while the row is held
            // at its top.
            connect_signal<GtkDragSource*, GdkDrag*>(source, "drag-begin", [weak](GtkDragSource*, GdkDrag*) {
                if (auto l = weak.lock(); l && l->pinned_header) gtk_widget_set_can_target(l->pinned_header->box, false);
            });
            connect_signal<GtkDragSource*, GdkDrag*, gboolean>(source, "drag-end", [weak](GtkDragSource*, GdkDrag*, gboolean) {
                clear_row_drag();
                auto l = weak.lock();
                if (!l) return;
                stop_drag_autoscroll(l->list_view);
                if (l->pinned_header) gtk_widget_set_can_target(l->pinned_header->box, true);
            });
            gtk_widget_add_controller(holder, GTK_EVENT_CONTROLLER(source));
        }
        gtk_list_item_set_child(item, holder);
    });
    connect_signal<GtkListItemFactory*, GtkListItem*>(factory, "bind", [weak](GtkListItemFactory*, GtkListItem* item) {
        auto list = weak.lock();
        if (!list) return;
        auto holder = list->holders.find(item);
        const std::shared_ptr<ListCallbacks> config = config_of(*list);
        if (holder == list->holders.end() || !config || !config->row_count) return;
        list->bound_items[holder->second] = item;
        bind_holder(*list, holder->second, item, config, false);
    });
    connect_signal<GtkListItemFactory*, GtkListItem*>(factory, "unbind", [weak](GtkListItemFactory*, GtkListItem* item) {
        auto list = weak.lock();
        if (!list) return;
        auto holder = list->holders.find(item);
        if (holder == list->holders.end()) return;
        list->bound_items.erase(holder->second);
        const std::shared_ptr<ListCallbacks> config = config_of(*list);
        auto view = list->holder_views.find(holder->second);
        if (config && config->unbind && view != list->holder_views.end()) config->unbind(view->second);
    });
    connect_signal<GtkListItemFactory*, GtkListItem*>(factory, "teardown", [weak](GtkListItemFactory*, GtkListItem* item) {
        auto list = weak.lock();
        if (!list) return;
        auto holder = list->holders.find(item);
        if (holder == list->holders.end()) return;
        GtkWidget* cell = holder->second;
        list->holders.erase(holder);
        list->bound_items.erase(cell);
        list->positions.erase(cell);
        list->row_keys.erase(cell);
        vesk_core::ViewRef view;
        if (auto it = list->holder_views.find(cell); it != list->holder_views.end()) {
            view = std::move(it->second);
            list->holder_views.erase(it);
        }
        gtk_list_item_set_child(item, nullptr);
        const std::shared_ptr<ListCallbacks> config = config_of(*list);
        if (config && config->release && view) config->release(view);
    });
}

// --- Selection -------------------------------------------------------------------

void connect_selection(const std::shared_ptr<NativeList>& list, std::uint64_t node) {
    std::weak_ptr<NativeList> weak = list;
    connect_signal<GObject*, GParamSpec*>(list->selection->model, "notify::selected", [weak, node](GObject*, GParamSpec*) {
        auto l = weak.lock();
        if (!l || !l->selection || *l->selection->suppress) return;
        const std::shared_ptr<ListCallbacks> config = config_of(*l);
        const std::uint32_t position = chosen_row(*l, gtk_single_selection_get_selected(l->selection->model));
        if (position != kNone && config &&
            ((config->is_section_header && config->is_section_header(position)) ||
             (config->is_special_row && config->is_special_row(position)))) {
            post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
                auto again = weak.lock();
                if (!again || !again->selection) return;
                *again->selection->suppress = true;
                select_last(*again);
                *again->selection->suppress = false;
            });
            return;
        }
        remember_selection(*l, position);
        emit_node_event(node, vesk_core::NodeEvent(vesk_core::event::Selected{
                                  position == kNone ? vesk_core::kNoIndex : std::uint64_t{position}}));
    });
}

// --- Drag to reorder ----------------------------------------------------------------

// The dragged row, while a drag from this list is recorded. Rows may come
// and go while the drag is open, so the row is the one that has the key
// the picked-up row had (the recorded row follows it); none once that row
// has gone, which leaves the drop nothing to move.
std::optional<std::uint64_t> dragged_row(NativeList& list) {
    const std::optional<RowDrag> drag = current_row_drag();
    if (!drag || drag->list != list_key(list)) return std::nullopt;
    const std::shared_ptr<ListCallbacks> config = config_of(list);
    if (!list.drag_key || !config || !config->row_key) return drag->row;
    const std::uint64_t rows = row_count_of(config.get());
    if (drag->row < rows && config->row_key(drag->row) == *list.drag_key) return drag->row;
    for (std::uint64_t row = 0; row < rows; ++row) {
        if (config->row_key(row) != *list.drag_key) continue;
        if (detail::ToolkitState* state = detail::toolkit_state_if_alive()) {
            *state->current_row_drag.borrow_mut() = std::make_pair(drag->list, row);
        }
        return row;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> drop_row(NativeList& list, double y) {
    const std::shared_ptr<ListCallbacks> config = config_of(list);
    const std::optional<std::uint64_t> dragged = dragged_row(list);
    if (!dragged || !config || !config->move_target) return std::nullopt;
    const std::uint64_t rows = row_count_of(config.get());
    if (rows == 0) return std::nullopt;
    std::optional<std::uint64_t> candidate;
    std::optional<RealizedRow> lowest;
    for (const RealizedRow& row : realized_rows(list)) {
        if (y >= row.top && y < row.top + row.height) candidate = row.position;
        if (!lowest || row.position > lowest->position) lowest = row;
    }
    // The row under the pointer is the one shown there, which the rows still
    // waiting for the refresh may have moved; none to land on once gone.
    if (candidate) {
        const std::uint32_t shown = chosen_row(list, static_cast<std::uint32_t>(*candidate));
        if (shown == kNone) return std::nullopt;
        candidate = shown;
    }
    // Below the last row, in the room a short list leaves under its rows,
    // the row goes to the end; the estimate would count rows there that
    // are not, and rows as tall as their content may be shorter than it.
    if (!candidate && lowest && lowest->position == rows - 1 && y >= lowest->top + lowest->height) {
        candidate = rows - 1;
    }
    if (!candidate) {
        const double value = gtk_adjustment_get_value(vertical(list.scrolled_window));
        candidate = std::min(saturating_floor((value + y) / list.row_estimate), rows - 1);
    }
    const std::int64_t target = config->move_target(*dragged, *candidate);
    if (target < 0) return std::nullopt;
    return static_cast<std::uint64_t>(target);
}

void add_drop_target(const std::shared_ptr<NativeList>& list) {
    GtkDropTarget* target = gtk_drop_target_new(G_TYPE_UINT64, GDK_ACTION_MOVE);
    std::weak_ptr<NativeList> weak = list;
    g_signal_connect_data(
        target, "motion",
        G_CALLBACK(+[](GtkDropTarget*, double, double y, gpointer data) -> GdkDragAction {
            return vesk_process::ffi_guard(GdkDragAction(0), [&] {
                auto l = static_cast<std::weak_ptr<NativeList>*>(data)->lock();
                return l && drop_row(*l, y) ? GDK_ACTION_MOVE : GdkDragAction(0);
            });
        }),
        new std::weak_ptr<NativeList>(weak),
        +[](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<NativeList>*>(data); }, GConnectFlags(0));
    connect_signal_result<GtkDropTarget*, const GValue*, double, double>(
        target, "drop", [weak](GtkDropTarget*, const GValue*, double, double y) {
            auto l = weak.lock();
            if (!l) return Propagation::Proceed;
            const std::optional<std::uint64_t> row = drop_row(*l, y);
            if (!row) return Propagation::Proceed;
            const std::shared_ptr<ListCallbacks> config = config_of(*l);
            const std::optional<std::uint64_t> dragged = dragged_row(*l);
            if (dragged && *row != *dragged && config && config->move) {
                config->move(*dragged, *row);
                std::weak_ptr<NativeList> again = l;
                post_idle(G_PRIORITY_DEFAULT_IDLE, [again] {
                    auto list = again.lock();
                    if (!list) return;
                    if (list->selection) *list->selection->suppress = true;
                    reload_rows(*list, row_count_of(config_of(*list).get()), config_of(*list));
                    select_last(*list);
                    if (list->selection) *list->selection->suppress = false;
                });
            }
            return Propagation::Stop;
        });
    gtk_widget_add_controller(list->list_view, GTK_EVENT_CONTROLLER(target));
}

// --- Scrolled window -----------------------------------------------------------------

GtkWidget* list_scroller(GtkWidget* list_view) {
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_vexpand(scrolled, true);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list_view);
    pass_unscrollable_wheel_on(scrolled);
    return scrolled;
}

// User scrolling (a wheel that moves the list, a touch or a scroll-bar
// drag, a navigation key) reaches the tree's user-scrolled entry.
void attach_user_scroll_report(GtkWidget* scrolled, std::weak_ptr<NativeList> weak) {
    watch_user_scroll(scrolled, [weak] {
        if (auto l = weak.lock()) {
            const std::shared_ptr<ListCallbacks> config = config_of(*l);
            if (config && config->scroll_reset) config->scroll_reset();
        }
    });
}

void top_row_by_estimate(NativeList& list) {
    const std::shared_ptr<ListCallbacks> config = config_of(list);
    if (!config || !config->row_count || !config->range_changed || config->scrolled) return;
    const auto row_count = config->row_count;
    const auto top_row = config->range_changed;
    const std::uint64_t rows = row_count();
    const double value = std::max(gtk_adjustment_get_value(vertical(list.scrolled_window)), 0.0);
    const std::uint64_t row = rows == 0 ? 0 : std::min(saturating_floor(value / list.row_estimate), rows - 1);
    top_row(row, row, 0);
}

// The visible-range check after every painted frame while realized.
void watch_painted_frames(const std::shared_ptr<NativeList>& list) {
    std::weak_ptr<NativeList> weak = list;
    auto connection = std::make_shared<std::pair<GdkFrameClock*, gulong>>(nullptr, 0);
    connect_signal<GtkWidget*>(list->list_view, "realize", [weak, connection](GtkWidget* widget) {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
        if (clock == nullptr) return;
        connection->first = GDK_FRAME_CLOCK(g_object_ref(clock));
        connection->second = connect_signal<GdkFrameClock*>(clock, "after-paint", [weak](GdkFrameClock*) {
            if (auto l = weak.lock()) check_visible_range(*l);
        });
    });
    connect_signal<GtkWidget*>(list->list_view, "unrealize", [connection](GtkWidget*) {
        if (connection->first == nullptr) return;
        g_signal_handler_disconnect(connection->first, connection->second);
        g_object_unref(std::exchange(connection->first, nullptr));
    });
}

void register_list(GtkWidget* key, const std::shared_ptr<NativeList>& list) {
    auto& tables = detail::toolkit_state().containers;
    tables.lists.insert(key, list);
    detail::purge_when_finalized(G_OBJECT(key));
}

}  // namespace

// --- NativeList's geometry for the scroll jobs ----------------------------------------

namespace detail {

NativeList::~NativeList() {
    if (model) g_object_unref(model);
}

std::optional<std::uint64_t> NativeList::row_count() {
    if (model == nullptr) return std::nullopt;
    return g_list_model_get_n_items(model);
}

bool NativeList::busy() { return refresh_scheduled; }

std::uint64_t NativeList::update_counter() { return refresh_count; }

std::optional<std::pair<double, double>> NativeList::realized_row(std::uint64_t row) {
    for (const RealizedRow& r : realized_rows(*this)) {
        if (r.position == row) return std::make_pair(r.top, r.height);
    }
    return std::nullopt;
}

bool NativeList::estimate_is_exact(std::uint64_t, double, double) {
    const std::shared_ptr<ListCallbacks> config = config_of(*this);
    return uniform_rows && !(config && config->is_special_row);
}

bool NativeList::scroll_natively(std::uint64_t row) { return native_scroll_to(list_view, row); }

double NativeList::pinned_header_height(std::uint64_t row) { return pinned_header_offset(*this, row); }

void NativeList::reanchor() {
    std::optional<std::uint64_t> anchor;
    for (const RealizedRow& r : realized_rows(*this)) {
        if (r.height > 0 && r.top >= -0.5) anchor = std::min(anchor.value_or(r.position), r.position);
    }
    if (anchor) native_scroll_to(list_view, *anchor);
}

}  // namespace detail

// --- Building --------------------------------------------------------------------------

GtkWidget* build_list_view(const std::any& props, std::uint64_t node) {
    const auto* list_props = std::any_cast<vesk_core::ListProps>(&props);
    if (list_props == nullptr) return nullptr;
    auto list = std::make_shared<NativeList>();
    list->uniform_rows = list_props->row_height.is_fixed();
    list->row_estimate = list_props->row_height.is_fixed() ? std::max(list_props->row_height.value, 1.0) : 44.0;
    if (std::isnan(list->row_estimate)) list->row_estimate = 44.0;
    list->reorderable = list_props->reorderable;
    GtkStringList* strings = gtk_string_list_new(nullptr);
    list->model = G_LIST_MODEL(strings);

    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    connect_factory(factory, list);
    GtkSelectionModel* selection = nullptr;
    g_object_ref(strings);  // the selection model takes one
    if (list_props->selectable) {
        GtkSingleSelection* single = gtk_single_selection_new(G_LIST_MODEL(strings));
        gtk_single_selection_set_autoselect(single, false);
        gtk_single_selection_set_can_unselect(single, true);
        gtk_single_selection_set_selected(single, kNone);
        list->selection = detail::ListSelection{};
        list->selection->model = single;
        selection = GTK_SELECTION_MODEL(single);
    } else {
        selection = GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(strings)));
    }
    GtkWidget* list_view = gtk_list_view_new(selection, factory);
    list->list_view = list_view;
    list->inner = list_view;
    install_sheet_once(g_sheets.list, kListSheet);
    gtk_widget_add_css_class(list_view, "vesk-list");
    gtk_list_view_set_single_click_activate(GTK_LIST_VIEW(list_view), false);
    // The row activated is the one shown, which the rows still waiting for
    // the refresh may have moved or taken out.
    std::weak_ptr<NativeList> activated = list;
    connect_signal<GtkListView*, guint>(list_view, "activate", [activated, node](GtkListView*, guint position) {
        auto l = activated.lock();
        if (!l) return;
        const std::uint32_t row = chosen_row(*l, position);
        if (row == kNone) return;
        emit_node_event(node, vesk_core::NodeEvent(vesk_core::event::RowActivated{row}));
    });
    if (list_props->separators == 1) {
        install_sheet_once(g_sheets.separators, kSeparatorSheet);
        gtk_widget_add_css_class(list_view, "vesk-separators");
    }
    if (list->selection) connect_selection(list, node);

    GtkWidget* scrolled = list_scroller(list_view);
    list->scrolled_window = scrolled;
    std::weak_ptr<NativeList> weak = list;
    GtkAdjustment* v = vertical(scrolled);
    connect_signal<GtkAdjustment*>(v, "value-changed", [weak, pinned = list_props->sectioned](GtkAdjustment*) {
        if (auto l = weak.lock()) {
            l->range_report_pending = true;
            if (!pinned) top_row_by_estimate(*l);
        }
    });
    connect_signal<GtkAdjustment*>(v, "changed", [weak](GtkAdjustment*) {
        if (auto l = weak.lock()) l->range_report_pending = true;
    });
    attach_user_scroll_report(scrolled, weak);
    if (list->reorderable) add_drop_target(list);
    watch_painted_frames(list);
    GtkWidget* outer = list_props->sectioned ? wrap_in_pinned_header(list) : scrolled;
    register_list(outer, list);
    register_list(list_view, list);
    return outer;
}

GtkWidget* list_view_of(GtkWidget* widget) {
    if (auto list = list_record(widget)) return list->list_view;
    if (auto tree = tree_record(widget)) return tree->list_view;
    return nullptr;
}

bool lists_settling() {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return false;
    std::vector<std::shared_ptr<NativeList>> lists;
    state->containers.lists.for_each([&](auto widget, const std::shared_ptr<NativeList>& list) {
        if (list && reinterpret_cast<GtkWidget*>(widget) == list->list_view) lists.push_back(list);
    });
    bool settling = false;
    for (const auto& list : lists) settling = list_settling(*list) || settling;
    return settling;
}

// --- Trees -------------------------------------------------------------------------------

namespace {

std::shared_ptr<TreeListCallbacks> tree_config(const NativeTree& tree) { return *tree.configuration->borrow(); }

std::optional<std::uint64_t> parse_key(const char* text) {
    if (text == nullptr) return std::nullopt;
    std::uint64_t key = 0;
    const std::string_view s(text);
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), key);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return key;
}

// The key of a tree-list row (its item is the decimal key).
std::optional<std::uint64_t> row_key(GtkTreeListRow* row) {
    if (row == nullptr) return std::nullopt;
    GObject* item = G_OBJECT(gtk_tree_list_row_get_item(row));
    if (item == nullptr) return std::nullopt;
    std::optional<std::uint64_t> key =
        GTK_IS_STRING_OBJECT(item) ? parse_key(gtk_string_object_get_string(GTK_STRING_OBJECT(item))) : std::nullopt;
    g_object_unref(item);
    return key;
}

GtkStringList* children_model(const TreeListCallbacks& config, std::optional<std::uint64_t> parent) {
    GtkStringList* list = gtk_string_list_new(nullptr);
    const std::uint64_t count = config.child_count ? config.child_count(parent) : 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::optional<std::uint64_t> key = config.child_at ? config.child_at(parent, i) : std::nullopt;
        if (!key) continue;
        gtk_string_list_append(list, std::to_string(*key).c_str());
    }
    return list;
}

GtkSelectionModel* tree_selection(GtkWidget* list_view) {
    return gtk_list_view_get_model(GTK_LIST_VIEW(list_view));
}

void apply_tree_expansion(NativeTree& tree) {
    GtkSelectionModel* model = tree_selection(tree.list_view);
    if (model == nullptr) return;
    *tree.suppress = true;
    tree.walking_expansion = true;
    const std::set<std::uint64_t> expanded = *tree.expanded_keys->borrow();
    // Expanding inserts rows below, so the walk reads the count afresh.
    for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(model)); ++i) {
        auto* row = GTK_TREE_LIST_ROW(g_list_model_get_item(G_LIST_MODEL(model), i));
        if (row == nullptr) continue;
        if (gtk_tree_list_row_is_expandable(row)) {
            const std::optional<std::uint64_t> key = row_key(row);
            const bool want = key && expanded.contains(*key);
            if ((gtk_tree_list_row_get_expanded(row) != 0) != want) gtk_tree_list_row_set_expanded(row, want);
        }
        g_object_unref(row);
    }
    tree.walking_expansion = false;
    *tree.suppress = false;
}

// GTK shows the rows inside a row it opens closed, whatever they were when
// it closed: the rows below `opened` that are in the expanded set open
// again, each showing its own rows for the walk to go on through.
void reopen_rows_inside(NativeTree& tree, GtkTreeListRow* opened) {
    GListModel* model = G_LIST_MODEL(tree_selection(tree.list_view));
    if (model == nullptr) return;
    const guint depth = gtk_tree_list_row_get_depth(opened);
    const std::set<std::uint64_t> expanded = *tree.expanded_keys->borrow();
    const bool suppressed = std::exchange(*tree.suppress, true);
    tree.walking_expansion = true;
    for (guint i = gtk_tree_list_row_get_position(opened) + 1; i < g_list_model_get_n_items(model); ++i) {
        auto* row = GTK_TREE_LIST_ROW(g_list_model_get_item(model, i));
        if (row == nullptr) break;
        const bool inside = gtk_tree_list_row_get_depth(row) > depth;
        if (inside && gtk_tree_list_row_get_expanded(row) == 0) {
            // The set first: asking whether a row can open asks for its rows.
            const std::optional<std::uint64_t> key = row_key(row);
            if (key && expanded.contains(*key) && gtk_tree_list_row_is_expandable(row))
                gtk_tree_list_row_set_expanded(row, true);
        }
        g_object_unref(row);
        if (!inside) break;
    }
    tree.walking_expansion = false;
    *tree.suppress = suppressed;
}

void apply_tree_selection(NativeTree& tree) {
    GtkSelectionModel* model = tree_selection(tree.list_view);
    if (model == nullptr) return;
    *tree.suppress = true;
    const std::vector<std::uint64_t> keys = *tree.selected_keys->borrow();
    gtk_selection_model_unselect_all(model);
    for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(model)); ++i) {
        auto* row = GTK_TREE_LIST_ROW(g_list_model_get_item(G_LIST_MODEL(model), i));
        const std::optional<std::uint64_t> key = row_key(row);
        if (row) g_object_unref(row);
        if (key && std::find(keys.begin(), keys.end(), *key) != keys.end())
            gtk_selection_model_select_item(model, i, false);
    }
    *tree.suppress = false;
}

// The key of the row whose widgets hold the keyboard focus, if one does.
std::optional<std::uint64_t> focused_row_key(const NativeTree& tree) {
    GtkRoot* root = gtk_widget_get_root(tree.list_view);
    GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
    for (GtkWidget* w = focus; w != nullptr && w != tree.list_view; w = gtk_widget_get_parent(w)) {
        if (GTK_IS_TREE_EXPANDER(w)) return row_key(gtk_tree_expander_get_list_row(GTK_TREE_EXPANDER(w)));
    }
    return std::nullopt;
}

// The key of the row that `widget` lies in: each row's widget, a child of
// the view, holds the row's expander first.
std::optional<std::uint64_t> row_key_of(GtkWidget* list_view, GtkWidget* widget) {
    while (widget != nullptr && gtk_widget_get_parent(widget) != list_view) widget = gtk_widget_get_parent(widget);
    GtkWidget* expander = widget != nullptr ? gtk_widget_get_first_child(widget) : nullptr;
    if (expander == nullptr || !GTK_IS_TREE_EXPANDER(expander)) return std::nullopt;
    return row_key(gtk_tree_expander_get_list_row(GTK_TREE_EXPANDER(expander)));
}

// The key of the row under a press, if one is.
std::optional<std::uint64_t> pressed_row_key(GtkWidget* list_view, GdkEvent* event) {
    GtkNative* native = gtk_widget_get_native(list_view);
    double x = 0;
    double y = 0;
    if (native == nullptr || !gdk_event_get_position(event, &x, &y)) return std::nullopt;
    double surface_x = 0;
    double surface_y = 0;
    gtk_native_get_surface_transform(native, &surface_x, &surface_y);
    GtkWidget* picked = gtk_widget_pick(GTK_WIDGET(native), x - surface_x, y - surface_y, GTK_PICK_DEFAULT);
    return row_key_of(list_view, picked);
}

// GTK moves the anchor of a range when it selects a row for a press or a
// key without Shift, and keeps it for Shift and for selecting all or none:
// which of these leads to a selection change is read from its input.
void watch_anchor_input(const std::shared_ptr<NativeTree>& tree) {
    GtkEventController* watch = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(watch, GTK_PHASE_CAPTURE);
    std::weak_ptr<NativeTree> weak = tree;
    connect_signal_result<GtkEventControllerLegacy*, GdkEvent*>(
        watch, "event", [weak](GtkEventControllerLegacy*, GdkEvent* event) {
            auto t = weak.lock();
            if (!t) return Propagation::Proceed;
            using Input = NativeTree::AnchorInput;
            const GdkEventType type = gdk_event_get_event_type(event);
            const GdkModifierType state = gdk_event_get_modifier_state(event);
            const bool shift = (state & GDK_SHIFT_MASK) != 0;
            if ((type == GDK_BUTTON_PRESS && gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY) ||
                type == GDK_TOUCH_BEGIN) {
                t->anchor_input = shift ? Input::Extends : Input::Moves;
                t->pressed_key = pressed_row_key(t->list_view, event);
            } else if (type == GDK_KEY_PRESS) {
                const guint key = gdk_key_event_get_keyval(event);
                const bool all_or_none = (state & GDK_CONTROL_MASK) != 0 && (key == GDK_KEY_a || key == GDK_KEY_A);
                t->anchor_input = all_or_none ? Input::Leaves : shift ? Input::Extends : Input::Moves;
                t->pressed_key.reset();
            }
            return Propagation::Proceed;
        });
    gtk_widget_add_controller(tree->list_view, watch);
}

// After the person's change of the selection: where GTK's anchor went.
// A Shift range with no anchor yet starts one where it was made.
void note_anchor(NativeTree& tree) {
    using Input = NativeTree::AnchorInput;
    if (tree.anchor_input == Input::Leaves || (tree.anchor_input == Input::Extends && tree.anchor_key)) return;
    GtkRoot* root = gtk_widget_get_root(tree.list_view);
    GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
    tree.anchor_key = tree.pressed_key ? tree.pressed_key : row_key_of(tree.list_view, focus);
}

// Gives the new rows of a reload the anchor the old ones had. GTK sets it
// only where it selects a row for the person, so the row is chosen as a
// Ctrl-click would choose it; the selection put back next undoes that.
void restore_anchor(NativeTree& tree) {
    if (!tree.multiple || !tree.anchor_key) return;
    GListModel* model = G_LIST_MODEL(tree_selection(tree.list_view));
    for (guint i = 0; model != nullptr && i < g_list_model_get_n_items(model); ++i) {
        auto* row = GTK_TREE_LIST_ROW(g_list_model_get_item(model, i));
        const std::optional<std::uint64_t> key = row_key(row);
        if (row) g_object_unref(row);
        if (key != tree.anchor_key) continue;
        *tree.suppress = true;
        gtk_widget_activate_action(tree.list_view, "list.select-item", "(ubb)", i, TRUE, FALSE);
        *tree.suppress = false;
        return;
    }
    tree.anchor_key.reset();
}

// The row whose widgets hold the keyboard focus and the rows it lies in,
// nearest first, each with the position it stands at.
std::vector<std::pair<std::uint64_t, guint>> focused_row_path(const NativeTree& tree) {
    std::vector<std::pair<std::uint64_t, guint>> path;
    GtkRoot* root = gtk_widget_get_root(tree.list_view);
    GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
    GtkTreeListRow* row = nullptr;
    for (GtkWidget* w = focus; w != nullptr && w != tree.list_view && row == nullptr; w = gtk_widget_get_parent(w)) {
        if (GTK_IS_TREE_EXPANDER(w)) row = gtk_tree_expander_get_list_row(GTK_TREE_EXPANDER(w));
    }
    if (row == nullptr) return path;
    g_object_ref(row);
    while (row != nullptr) {
        if (const std::optional<std::uint64_t> key = row_key(row)) path.emplace_back(*key, gtk_tree_list_row_get_position(row));
        GtkTreeListRow* parent = gtk_tree_list_row_get_parent(row);
        g_object_unref(row);
        row = parent;
    }
    return path;
}

// Gives the focus back to the row that had it before a reload, once the new
// rows are laid out, unless the focus has left the tree meanwhile. A row
// that has gone hands it to the row now standing where the rows that went
// with it stood (the outermost of them: the rows inside a removed row go
// too), or to the last row when the tree ends before; the new rows would
// start it on their first row.
void restore_tree_focus(NativeTree& tree) {
    const std::optional<std::uint64_t> key = std::exchange(tree.refocus_key, std::nullopt);
    const std::vector<std::pair<std::uint64_t, guint>> path = std::exchange(tree.refocus_path, {});
    if (!key) return;
    GtkRoot* root = gtk_widget_get_root(tree.list_view);
    GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
    if (focus == nullptr || (focus != tree.list_view && !gtk_widget_is_ancestor(focus, tree.list_view))) return;
    if (focused_row_key(tree) == key) return;
    std::optional<std::uint64_t> target = key;
    GListModel* model = G_LIST_MODEL(tree_selection(tree.list_view));
    const guint rows = model != nullptr ? g_list_model_get_n_items(model) : 0;
    std::unordered_set<std::uint64_t> shown;
    for (guint i = 0; i < rows; ++i) {
        auto* row = GTK_TREE_LIST_ROW(g_list_model_get_item(model, i));
        if (const std::optional<std::uint64_t> k = row_key(row)) shown.insert(*k);
        if (row) g_object_unref(row);
    }
    if (!shown.contains(*key)) {
        std::optional<guint> stood;
        for (const auto& [k, position] : path) {
            if (!shown.contains(k)) stood = position;
        }
        if (!stood || rows == 0) return;
        auto* row = GTK_TREE_LIST_ROW(g_list_model_get_item(model, std::min(*stood, rows - 1)));
        target = row_key(row);
        if (row) g_object_unref(row);
        if (!target || focused_row_key(tree) == target) return;
    }
    for (const auto& [holder, k] : tree.holder_keys) {
        if (k != *target) continue;
        GtkWidget* expander = gtk_widget_get_parent(holder);
        if (expander != nullptr && gtk_widget_get_mapped(expander)) gtk_widget_grab_focus(expander);
        return;
    }
}

void tree_refresh(const std::shared_ptr<NativeTree>& tree) {
    tree->refresh_scheduled = false;
    const std::shared_ptr<TreeListCallbacks> config = tree_config(*tree);
    if (!config) return;
    GtkStringList* root = children_model(*config, std::nullopt);
    std::weak_ptr<TreeListCallbacks> weak_config = config;
    auto* holder = new std::weak_ptr<TreeListCallbacks>(weak_config);
    GtkTreeListModel* model = gtk_tree_list_model_new(
        G_LIST_MODEL(root), false, false,
        +[](gpointer item, gpointer data) -> GListModel* {
            return vesk_process::ffi_guard(static_cast<GListModel*>(nullptr), [&]() -> GListModel* {
                auto c = static_cast<std::weak_ptr<TreeListCallbacks>*>(data)->lock();
                if (!c || !GTK_IS_STRING_OBJECT(item)) return nullptr;
                std::optional<std::uint64_t> key = parse_key(gtk_string_object_get_string(GTK_STRING_OBJECT(item)));
                if (!key) return nullptr;
                if (c->has_children && !c->has_children(*key)) return nullptr;
                GtkStringList* children = children_model(*c, key);
                if (g_list_model_get_n_items(G_LIST_MODEL(children)) == 0) {
                    g_object_unref(children);
                    return nullptr;
                }
                return G_LIST_MODEL(children);
            });
        },
        holder, +[](gpointer data) { delete static_cast<std::weak_ptr<TreeListCallbacks>*>(data); });
    GtkSelectionModel* selection = nullptr;
    if (tree->multiple) {
        selection = GTK_SELECTION_MODEL(gtk_multi_selection_new(G_LIST_MODEL(model)));
    } else {
        GtkSingleSelection* single = gtk_single_selection_new(G_LIST_MODEL(model));
        gtk_single_selection_set_autoselect(single, false);
        gtk_single_selection_set_can_unselect(single, true);
        gtk_single_selection_set_selected(single, kNone);
        selection = GTK_SELECTION_MODEL(single);
    }
    std::weak_ptr<NativeTree> weak = tree;
    const std::uint64_t node = tree->node;
    connect_signal<GtkSelectionModel*, guint, guint>(selection, "selection-changed", [weak, node](GtkSelectionModel* m, guint, guint) {
        auto t = weak.lock();
        if (!t || *t->suppress) return;
        std::vector<std::uint64_t> keys;
        for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(m)); ++i) {
            if (!gtk_selection_model_is_selected(m, i)) continue;
            auto* row = GTK_TREE_LIST_ROW(g_list_model_get_item(G_LIST_MODEL(m), i));
            if (auto key = row_key(row)) keys.push_back(*key);
            if (row) g_object_unref(row);
        }
        // Remembered so that rows hidden by a collapse come back selected.
        *t->selected_keys->borrow_mut() = keys;
        if (t->multiple) note_anchor(*t);
        emit_node_event(node, vesk_core::NodeEvent(vesk_core::event::TreeSelectionChanged{std::move(keys)}));
    });
    // A new model starts the view at its top. The rows reload in place, so
    // the offset the person scrolled to is kept, as a list's reload keeps
    // it: put back when the new rows are laid out (the adjustment's next
    // change, of its range or of the value the new model resets), unless a
    // scroll job is moving the view by then. Past the frame that lays them
    // out nothing is put back, so no later scroll of the person's is undone.
    tree->reload_offset = gtk_adjustment_get_value(vertical(tree->scrolled_window));
    // The new model would leave the focus on its first row.
    // A reload before the last one's rows were laid out keeps its row.
    if (!tree->refocus_key) {
        tree->refocus_key = focused_row_key(*tree);
        tree->refocus_path = focused_row_path(*tree);
    }
    gtk_widget_add_tick_callback(
        tree->list_view,
        +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            auto* state = static_cast<std::pair<std::weak_ptr<NativeTree>, int>*>(data);
            // The first tick comes before that frame's layout, the second after.
            if (++state->second < 2) return G_SOURCE_CONTINUE;
            if (auto t = state->first.lock()) {
                t->reload_offset.reset();
                restore_tree_focus(*t);
            }
            return G_SOURCE_REMOVE;
        },
        new std::pair<std::weak_ptr<NativeTree>, int>(tree, 0),
        +[](gpointer data) { delete static_cast<std::pair<std::weak_ptr<NativeTree>, int>*>(data); });
    gtk_list_view_set_model(GTK_LIST_VIEW(tree->list_view), selection);
    g_object_unref(selection);
    apply_tree_expansion(*tree);
    restore_anchor(*tree);
    apply_tree_selection(*tree);
}

void restore_tree_offset(NativeTree& tree, GtkAdjustment* v) {
    const std::optional<double> offset = std::exchange(tree.reload_offset, std::nullopt);
    if (!offset || scroll_job_generation(tree.scrolled_window)) return;
    const double reachable = std::max(gtk_adjustment_get_upper(v) - gtk_adjustment_get_page_size(v), 0.0);
    gtk_adjustment_set_value(v, std::min(*offset, reachable));
}

// Scrolls to the row of `key` by the rows' estimate: the row's share of
// the range, at most the range's end. False when no row has the key.
bool scroll_tree_to_key(NativeTree& tree, std::uint64_t key, bool laid_out) {
    GtkSelectionModel* model = tree_selection(tree.list_view);
    if (model == nullptr) return false;
    const guint rows = g_list_model_get_n_items(G_LIST_MODEL(model));
    for (guint i = 0; i < rows; ++i) {
        auto* row = GTK_TREE_LIST_ROW(g_list_model_get_item(G_LIST_MODEL(model), i));
        const std::optional<std::uint64_t> k = row_key(row);
        if (row) g_object_unref(row);
        if (k != key) continue;
        GtkAdjustment* v = vertical(tree.scrolled_window);
        const double upper = gtk_adjustment_get_upper(v);
        const double target = std::min(upper / rows * i, std::max(upper - gtk_adjustment_get_page_size(v), 0.0));
        // Rows reloaded and not laid out yet would start at their top: the
        // row is shown once they are.
        if (tree.reload_offset && !laid_out) {
            tree.reload_offset = target;
        } else {
            tree.reload_offset.reset();
            gtk_adjustment_set_value(v, target);
        }
        return true;
    }
    return false;
}

// Rows opened or reloaded just before a reveal (its ancestors, opened for
// it) are laid out only in the coming frame, and until then the range
// measures the rows as they were, which puts a row far inside them out of
// reach: the row is scrolled to again once that frame has laid them out,
// unless another reveal came meanwhile.
void reveal_after_layout(const std::shared_ptr<NativeTree>& tree, std::uint64_t key, std::uint64_t generation) {
    struct Pending {
        std::weak_ptr<NativeTree> tree;
        std::uint64_t key;
        std::uint64_t generation;
        int ticks = 0;
    };
    gtk_widget_add_tick_callback(
        tree->list_view,
        +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            return vesk_process::ffi_guard(G_SOURCE_REMOVE, [&]() -> gboolean {
                auto* pending = static_cast<Pending*>(data);
                // The first tick comes before that frame's layout, the second after.
                if (++pending->ticks < 2) return G_SOURCE_CONTINUE;
                auto t = pending->tree.lock();
                if (t && t->reveal_generation == pending->generation) scroll_tree_to_key(*t, pending->key, true);
                return G_SOURCE_REMOVE;
            });
        },
        new Pending{tree, key, generation}, +[](gpointer data) { delete static_cast<Pending*>(data); });
}

void schedule_tree_refresh(const std::shared_ptr<NativeTree>& tree) {
    if (tree->refresh_scheduled) return;
    tree->refresh_scheduled = true;
    std::weak_ptr<NativeTree> weak = tree;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
        if (auto t = weak.lock()) tree_refresh(t);
    });
}

void connect_tree_factory(GtkListItemFactory* factory, std::weak_ptr<NativeTree> weak) {
    connect_signal<GtkListItemFactory*, GtkListItem*>(factory, "setup", [weak](GtkListItemFactory*, GtkListItem* item) {
        auto tree = weak.lock();
        if (!tree) return;
        GtkWidget* expander = gtk_tree_expander_new();
        GtkWidget* holder = vesk_cell_new();
        gtk_widget_set_hexpand(holder, true);
        gtk_widget_set_overflow(holder, GTK_OVERFLOW_HIDDEN);
        gtk_tree_expander_set_child(GTK_TREE_EXPANDER(expander), holder);
        tree->holder_views[holder] = GtkView::retain(holder);
        tree->item_holders[item] = holder;
        gtk_list_item_set_child(item, expander);
    });
    connect_signal<GtkListItemFactory*, GtkListItem*>(factory, "bind", [weak](GtkListItemFactory*, GtkListItem* item) {
        auto tree = weak.lock();
        if (!tree) return;
        GtkWidget* expander = gtk_list_item_get_child(item);
        if (expander == nullptr || !GTK_IS_TREE_EXPANDER(expander)) return;
        GtkWidget* holder = gtk_tree_expander_get_child(GTK_TREE_EXPANDER(expander));
        auto* row = GTK_TREE_LIST_ROW(gtk_list_item_get_item(item));
        gtk_tree_expander_set_list_row(GTK_TREE_EXPANDER(expander), row);
        const std::optional<std::uint64_t> key = row_key(row);
        const std::shared_ptr<TreeListCallbacks> config = tree_config(*tree);
        const bool disabled = config && key && config->unselectable && config->unselectable(*key);
        gtk_list_item_set_selectable(item, !disabled);
        gtk_list_item_set_activatable(item, !disabled);
        if (!key || holder == nullptr) return;
        const std::uint64_t node = tree->node;
        const std::uint64_t k = *key;
        std::weak_ptr<NativeTree> w = weak;
        // One expansion watch per row object; a rebound row keeps its own.
        if (g_object_get_data(G_OBJECT(row), "vesk-expansion-watch") == nullptr) {
            g_object_set_data(G_OBJECT(row), "vesk-expansion-watch", GINT_TO_POINTER(1));
            connect_signal<GObject*, GParamSpec*>(row, "notify::expanded", [w, node, k](GObject* object, GParamSpec*) {
                auto t = w.lock();
                if (!t) return;
                auto* changed = GTK_TREE_LIST_ROW(object);
                // A row taken away (a row above it closed, the rows
                // reloaded) tells of every property, its expansion among
                // them, though nobody closed it: it keeps its place in the
                // expanded set for when it shows again.
                GObject* item = G_OBJECT(gtk_tree_list_row_get_item(changed));
                if (item == nullptr) return;
                g_object_unref(item);
                const bool expanded = gtk_tree_list_row_get_expanded(changed) != 0;
                // A collapse drops the selection of the rows it hides without
                // a word, so the selection stays theirs: shown again with them.
                // Rows opened in a run (every row opened at once) share one
                // walk, which puts back the whole selection.
                if (expanded && !t->reselect_scheduled) {
                    t->reselect_scheduled = true;
                    post_idle(G_PRIORITY_DEFAULT_IDLE, [w] {
                        auto again = w.lock();
                        if (!again) return;
                        again->reselect_scheduled = false;
                        apply_tree_selection(*again);
                    });
                }
                if (*t->suppress) return;
                if (expanded && !t->walking_expansion) reopen_rows_inside(*t, changed);
                {
                    auto keys = t->expanded_keys->borrow_mut();
                    if (expanded)
                        keys->insert(k);
                    else
                        keys->erase(k);
                }
                emit_node_event(node, vesk_core::NodeEvent(vesk_core::event::TreeRowExpanded{k, expanded}));
            });
        }
        tree->holder_keys[holder] = k;
        auto view = tree->holder_views.find(holder);
        if (!config || view == tree->holder_views.end()) return;
        const vesk_core::ViewRef cell = view->second;
        if (config->bind_row) config->bind_row(cell, k);
        std::weak_ptr<vesk_core::View> weak_view = cell;
        std::weak_ptr<TreeListCallbacks> weak_config = config;
        vesk_cell_set_sizing(
            holder,
            [weak_view, weak_config](GtkWidget*, double width) {
                auto v = weak_view.lock();
                auto c = weak_config.lock();
                if (v && c && c->layout_at_width) c->layout_at_width(v, width);
            },
            [weak_view, weak_config](GtkWidget*) -> double {
                auto v = weak_view.lock();
                auto c = weak_config.lock();
                return v && c && c->cell_height ? c->cell_height(v).value_or(0.0) : 0.0;
            });
    });
    // Unbind and teardown find the holder through the list item: a list item
    // going away with its widget has lost its child by the time they run.
    connect_signal<GtkListItemFactory*, GtkListItem*>(factory, "unbind", [weak](GtkListItemFactory*, GtkListItem* item) {
        auto tree = weak.lock();
        if (!tree) return;
        auto found = tree->item_holders.find(item);
        if (found == tree->item_holders.end()) return;
        GtkWidget* holder = found->second;
        tree->holder_keys.erase(holder);
        const std::shared_ptr<TreeListCallbacks> config = tree_config(*tree);
        auto view = tree->holder_views.find(holder);
        if (config && config->unbind && view != tree->holder_views.end()) config->unbind(view->second);
    });
    connect_signal<GtkListItemFactory*, GtkListItem*>(factory, "teardown", [weak](GtkListItemFactory*, GtkListItem* item) {
        auto tree = weak.lock();
        if (!tree) return;
        auto found = tree->item_holders.find(item);
        if (found == tree->item_holders.end()) return;
        GtkWidget* holder = found->second;
        tree->item_holders.erase(found);
        tree->holder_keys.erase(holder);
        vesk_core::ViewRef view;
        if (auto it = tree->holder_views.find(holder); it != tree->holder_views.end()) {
            view = std::move(it->second);
            tree->holder_views.erase(it);
        }
        const std::shared_ptr<TreeListCallbacks> config = tree_config(*tree);
        if (config && config->release && view) config->release(view);
    });
}

// A secondary click or a long press opens the menu of the row under the
// pointer: the picked widget, up to its holder, gives the row's key.
void add_row_menus(const std::shared_ptr<NativeTree>& tree) {
    std::weak_ptr<NativeTree> weak = tree;
    auto open = [weak](double x, double y) {
        auto t = weak.lock();
        if (!t) return;
        GtkWidget* picked = gtk_widget_pick(t->list_view, x, y, GTK_PICK_DEFAULT);
        GtkWidget* holder = nullptr;
        for (GtkWidget* w = picked; w != nullptr && w != t->list_view; w = gtk_widget_get_parent(w)) {
            if (t->holder_keys.contains(w)) {
                holder = w;
                break;
            }
        }
        // A press beside the cell (on the row or its expander) finds the
        // holder whose row spans the press.
        for (auto it = t->holder_keys.begin(); holder == nullptr && it != t->holder_keys.end(); ++it) {
            GtkWidget* row = it->first;
            while (row != nullptr && gtk_widget_get_parent(row) != t->list_view) row = gtk_widget_get_parent(row);
            graphene_rect_t bounds;
            if (row == nullptr || !gtk_widget_get_mapped(row) || !gtk_widget_compute_bounds(row, t->list_view, &bounds))
                continue;
            if (y >= bounds.origin.y && y < bounds.origin.y + bounds.size.height) holder = it->first;
        }
        const std::shared_ptr<TreeListCallbacks> config = tree_config(*t);
        if (holder == nullptr || !config || !config->extra) return;
        const std::uint64_t key = t->holder_keys.at(holder);
        const std::any extra = config->extra(key);
        const auto* entries = std::any_cast<std::vector<vesk_core::MenuItem>>(&extra);
        if (entries == nullptr || !menu_has_entries(*entries)) return;
        // The menu hangs on its row's holder, not on the view: its entries
        // act on that row, so it closes when the row leaves the window
        // (removed, its parent collapsed, scrolled away) instead of staying
        // open over whichever row came to its place.
        graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
        graphene_point_t in_holder = at;
        if (!gtk_widget_compute_point(t->list_view, holder, &at, &in_holder)) in_holder = at;
        popup_at(popover_menu_for(holder, *entries), in_holder.x, in_holder.y);
    };
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
    connect_signal<GtkGestureClick*, int, double, double>(click, "pressed",
                                                          [open](GtkGestureClick*, int, double x, double y) { open(x, y); });
    gtk_widget_add_controller(tree->list_view, GTK_EVENT_CONTROLLER(click));
    GtkGesture* press = gtk_gesture_long_press_new();
    connect_signal<GtkGestureLongPress*, double, double>(press, "pressed",
                                                         [open](GtkGestureLongPress*, double x, double y) { open(x, y); });
    gtk_widget_add_controller(tree->list_view, GTK_EVENT_CONTROLLER(press));
}

}  // namespace

GtkWidget* build_tree_view(const std::any& props, std::uint64_t node) {
    const auto* tree_props = std::any_cast<vesk_core::TreeProps>(&props);
    if (tree_props == nullptr) return nullptr;
    auto tree = std::make_shared<NativeTree>();
    tree->node = node;
    tree->multiple = tree_props->selectable > 1;
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    connect_tree_factory(factory, tree);
    GtkWidget* list_view = gtk_list_view_new(nullptr, factory);
    tree->list_view = list_view;
    gtk_list_view_set_single_click_activate(GTK_LIST_VIEW(list_view), false);
    connect_signal<GtkListView*, guint>(list_view, "activate", [node](GtkListView*, guint position) {
        emit_node_event(node, vesk_core::NodeEvent(vesk_core::event::RowActivated{position}));
    });
    install_sheet_once(g_sheets.list, kListSheet);
    gtk_widget_add_css_class(list_view, "vesk-list");
    add_row_menus(tree);
    if (tree->multiple) watch_anchor_input(tree);
    GtkWidget* scrolled = list_scroller(list_view);
    tree->scrolled_window = scrolled;
    std::weak_ptr<NativeTree> weak = tree;
    for (const char* signal : {"changed", "value-changed"}) {
        connect_signal<GtkAdjustment*>(vertical(scrolled), signal, [weak](GtkAdjustment* v) {
            if (auto t = weak.lock(); t && t->reload_offset) restore_tree_offset(*t, v);
        });
    }
    auto& tables = detail::toolkit_state().containers;
    tables.trees.insert(scrolled, tree);
    tables.trees.insert(list_view, tree);
    detail::purge_when_finalized(G_OBJECT(scrolled));
    detail::purge_when_finalized(G_OBJECT(list_view));
    return scrolled;
}

// --- Updates ----------------------------------------------------------------------------

void apply_list_update(GtkWidget* widget, const std::any& update) {
    std::shared_ptr<NativeList> list = list_record(widget);
    const auto* value = std::any_cast<vesk_core::ListUpdate>(&update);
    if (!list || value == nullptr) return;
    using U = vesk_core::ListUpdate;
    std::visit(
        [&](const auto& change) {
            using C = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<C, U::Reload>) {
                list_queue_ops(list, std::nullopt);
                forget_pinned_header(list);
            } else if constexpr (std::is_same_v<C, U::ApplyOps>) {
                list_queue_ops(list, change.ops);
                forget_pinned_header(list);
            } else if constexpr (std::is_same_v<C, U::RowHeight>) {
                GtkWidget* holder = widget_of(change.cell);
                std::weak_ptr<NativeList> weak = list;
                if (holder == nullptr) return;
                post_idle_while_alive(G_PRIORITY_DEFAULT_IDLE, holder, [weak](gpointer object) {
                    auto l = weak.lock();
                    auto* cell = GTK_WIDGET(object);
                    if (!l) return;
                    if (l->bound_items.contains(cell)) gtk_widget_queue_resize(cell);
                    if (l->pinned_header && l->pinned_header->holder == cell) {
                        gtk_widget_queue_resize(cell);
                        gtk_widget_queue_allocate(l->pinned_header->overlay);
                    }
                });
            } else if constexpr (std::is_same_v<C, U::ScrollToEnd>) {
                list_scroll_now(list, 0, 0);
            } else if constexpr (std::is_same_v<C, U::ScrollToRow>) {
                list_scroll_now(list, 1, change.row);
            } else if constexpr (std::is_same_v<C, U::SetSelection>) {
                if (!list->selection) return;
                const std::uint64_t first = change.rows.empty() ? kNone : change.rows.front();
                remember_selection(*list, first > std::numeric_limits<std::uint32_t>::max()
                                              ? kNone
                                              : static_cast<std::uint32_t>(first));
                *list->selection->pending = true;
                std::weak_ptr<NativeList> weak = list;
                post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
                    auto l = weak.lock();
                    if (!l || !l->selection) return;
                    *l->selection->suppress = true;
                    select_last(*l);
                    *l->selection->suppress = false;
                    *l->selection->pending = false;
                });
            }
        },
        value->value);
}

void apply_tree_update(GtkWidget* widget, const std::any& update) {
    std::shared_ptr<NativeTree> tree = tree_record(widget);
    const auto* value = std::any_cast<vesk_core::TreeUpdate>(&update);
    if (!tree || value == nullptr) return;
    using U = vesk_core::TreeUpdate;
    std::weak_ptr<NativeTree> weak = tree;
    std::visit(
        [&](const auto& change) {
            using C = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<C, U::Reload>) {
                schedule_tree_refresh(tree);
            } else if constexpr (std::is_same_v<C, U::SetExpanded>) {
                {
                    auto keys = tree->expanded_keys->borrow_mut();
                    if (change.expanded)
                        keys->insert(change.key);
                    else
                        keys->erase(change.key);
                }
                if (!tree->expansion_scheduled) {
                    tree->expansion_scheduled = true;
                    post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
                        auto t = weak.lock();
                        if (!t) return;
                        t->expansion_scheduled = false;
                        apply_tree_expansion(*t);
                    });
                }
            } else if constexpr (std::is_same_v<C, U::SetSelection>) {
                *tree->selected_keys->borrow_mut() = change.keys;
                post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
                    if (auto t = weak.lock()) apply_tree_selection(*t);
                });
            } else if constexpr (std::is_same_v<C, U::Reveal>) {
                const std::uint64_t key = change.key;
                const std::uint64_t generation = ++tree->reveal_generation;
                post_idle(G_PRIORITY_DEFAULT_IDLE, [weak, key, generation] {
                    auto t = weak.lock();
                    if (!t || !scroll_tree_to_key(*t, key, false)) return;
                    reveal_after_layout(t, key, generation);
                });
            }
        },
        value->value);
}

// --- The toolkit's list operations ---------------------------------------------------

bool GtkToolkit::scroll_list(const ViewRef& view, ScrollListRequest request) {
    std::shared_ptr<NativeList> list = list_record(widget_of(view));
    if (!list) return false;
    start_scroll_animation(list->scrolled_window, list,
                          ListScrollRequest{request.mode, request.row, request.animated, request.anchor});
    return true;
}

void GtkToolkit::configure_list(const ViewRef& view, std::shared_ptr<ListCallbacks> callbacks) {
    if (callbacks && callbacks->range_changed && !callbacks->scrolled) callbacks->range_changed(0, 0, 0);
    std::shared_ptr<NativeList> list = list_record(widget_of(view));
    if (!list) return;
    *list->configuration->borrow_mut() = std::move(callbacks);
    list->range_report_pending = true;
    list_queue_ops(list, std::nullopt);
}

void GtkToolkit::configure_tree(const ViewRef& view, std::shared_ptr<TreeListCallbacks> callbacks) {
    std::shared_ptr<NativeTree> tree = tree_record(widget_of(view));
    if (!tree) return;
    *tree->configuration->borrow_mut() = std::move(callbacks);
    schedule_tree_refresh(tree);
}

}  // namespace vesk_toolkit_gtk
