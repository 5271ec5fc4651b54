// List and tree views: splice refreshes, reloads, selection snapping back
// from headers, visible-range reports, scrolling, and the tree's
// expansion and selection events.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "container_support.h"
#include "synthetic_input.h"
#include "vesk/core/list/list_config.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree_driver/tree_list.h"
#include "vesk/toolkit_gtk/list_views.h"

namespace vesk_toolkit_gtk::testing {
namespace {

using vesk_core::ListCallbacks;
using vesk_core::ListProps;
using vesk_core::ListUpdate;
using vesk_core::RowHeight;
using vesk_core::RowOp;
using vesk_core::ScrolledRange;

constexpr std::uint64_t kNode = 41;

struct Splice {
    guint position, removed, added;
    friend bool operator==(const Splice&, const Splice&) = default;
};

// The string list behind a list view.
GListModel* rows_model(GtkWidget* list_view) {
    GtkSelectionModel* selection = gtk_list_view_get_model(GTK_LIST_VIEW(list_view));
    if (GTK_IS_SINGLE_SELECTION(selection)) return gtk_single_selection_get_model(GTK_SINGLE_SELECTION(selection));
    return gtk_no_selection_get_model(GTK_NO_SELECTION(selection));
}

// The gesture through which a secondary click on `widget` opens a menu.
GtkGesture* secondary_click(GtkWidget* widget) {
    GtkGesture* click = nullptr;
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        GObject* controller = G_OBJECT(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(controller) &&
            gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(controller)) == GDK_BUTTON_SECONDARY)
            click = GTK_GESTURE(controller);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return click;
}

class ListViews : public BackendTest {
protected:
    // A list of `rows` rows of 50 px in a 200 × 500 window.
    void build(std::uint64_t rows, bool selectable = false, bool sectioned = false) {
        rows_ = rows;
        ListProps props;
        props.row_height = RowHeight::fixed(50);
        props.selectable = selectable;
        props.sectioned = sectioned;
        view_ = toolkit_->create_view("vesk.list", std::any(props), kNode);
        widget_ = widget_of(view_);
        list_view_ = list_view_of(widget_);
        ASSERT_NE(list_view_, nullptr);
        callbacks_ = std::make_shared<ListCallbacks>();
        callbacks_->row_count = [this] { return rows_; };
        callbacks_->bind = [this](std::uint64_t row, const vesk_core::ViewRef&) { bound_.push_back(row); };
        callbacks_->cell_height = [](const vesk_core::ViewRef&) { return 50.0; };
        callbacks_->scrolled = [this](const ScrolledRange& r) { ranges_.push_back(r); };
        callbacks_->range_changed = [](std::uint64_t, std::uint64_t, double) {};
        if (with_headers_)
            callbacks_->is_section_header = [this](std::uint64_t row) { return headers_.contains(row); };
        callbacks_->bind_hidden = [this](std::uint64_t row, const vesk_core::ViewRef&) { pinned_.push_back(row); };
        toolkit_->configure_list(view_, callbacks_);
        if (before_window_) before_window_();
        window_.emplace(widget_, 200, 500);
        g_signal_connect(rows_model(list_view_), "items-changed", G_CALLBACK(+[](GListModel*, guint p, guint r, guint a, gpointer data) {
            static_cast<std::vector<Splice>*>(data)->push_back({p, r, a});
        }), &splices_);
        ASSERT_TRUE(iterate_until([&] { return g_list_model_get_n_items(rows_model(list_view_)) == rows; }));
        iterate_for(std::chrono::milliseconds(50));
        splices_.clear();
    }
    void update(ListUpdate update) { toolkit_->update_view(view_, "vesk.list", std::any(std::move(update)), nullptr); }
    void refresh() { iterate_for(std::chrono::milliseconds(80)); }
    // A selectable list whose rows have the keys `keys` holds when asked (so
    // that a test changes them under the list), with the row `chosen`
    // chosen by the user.
    GtkSingleSelection* build_with_chosen_key(const std::vector<std::uint64_t>& keys, guint chosen) {
        build(keys.size(), true);
        callbacks_->row_count = [&keys] { return std::uint64_t{keys.size()}; };
        callbacks_->row_key = [&keys](std::uint64_t row) { return row < keys.size() ? keys[row] : 0; };
        GtkSingleSelection* selection = GTK_SINGLE_SELECTION(gtk_list_view_get_model(GTK_LIST_VIEW(list_view_)));
        gtk_single_selection_set_selected(selection, chosen);
        refresh();
        return selection;
    }
    GtkWidget* scroller() { return GTK_IS_OVERLAY(widget_) ? gtk_overlay_get_child(GTK_OVERLAY(widget_)) : widget_; }
    GtkAdjustment* adjustment() { return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller())); }
    // The pinned box: the overlay's other child.
    GtkWidget* pinned_box() {
        for (GtkWidget* c = gtk_widget_get_first_child(widget_); c; c = gtk_widget_get_next_sibling(c))
            if (c != scroller()) return c;
        return nullptr;
    }
    double box_top() {
        graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
        graphene_point_t at = GRAPHENE_POINT_INIT(0, 0);
        if (!gtk_widget_compute_point(pinned_box(), widget_, &origin, &at)) return -1000;
        return at.y;
    }

    std::uint64_t rows_ = 0;
    std::set<std::uint64_t> headers_;
    bool with_headers_ = true;
    std::vector<std::uint64_t> pinned_;
    vesk_core::ViewRef view_;
    GtkWidget* widget_ = nullptr;
    GtkWidget* list_view_ = nullptr;
    std::shared_ptr<ListCallbacks> callbacks_;
    std::vector<std::uint64_t> bound_;
    std::vector<ScrolledRange> ranges_;
    std::vector<Splice> splices_;
    std::optional<SizedWindow> window_;
    // Run once the list is configured, before it is put in a window.
    std::function<void()> before_window_;
};

TEST_F(ListViews, BatchesBecomeOneSpliceEach) {
    build(10);
    rows_ = 13;
    update(ListUpdate{ListUpdate::ApplyOps{{RowOp::insert(3), RowOp::insert(4), RowOp::insert(5)}}});
    refresh();
    EXPECT_EQ(splices_, (std::vector<Splice>{{3, 0, 3}}));
    splices_.clear();
    rows_ = 10;
    update(ListUpdate{ListUpdate::ApplyOps{{RowOp::remove(5), RowOp::remove(4), RowOp::remove(3)}}});
    refresh();
    EXPECT_EQ(splices_, (std::vector<Splice>{{3, 3, 0}}));
}

// A button replaced in its row while the keyboard is on it (an Edit that
// becomes a Save) leaves the focus to the list view, which puts it on what
// the row shows in its place, rather than having it passed on to the next
// row's control as in a page of containers.
TEST_F(ListViews, AControlReplacedInItsRowHandsTheFocusToItsReplacement) {
    build(3);
    // Shared with the callbacks, which the list calls until it goes.
    struct Shown {
        std::map<std::uint64_t, std::pair<vesk_core::ViewRef, vesk_core::ViewRef>> rows;  // row: cell, button
    };
    auto shown = std::make_shared<Shown>();
    callbacks_->bind = [this, shown](std::uint64_t row, const vesk_core::ViewRef& cell) {
        for (const auto& [at, views] : shown->rows)
            if (views.first == cell) return;
        vesk_core::ViewRef button = toolkit_->create_view("vesk.button", vesk_core::ButtonProps{"Edit"}, 50 + row);
        toolkit_->attach_view(cell, button, 0);
        toolkit_->place_view(button, vesk_core::Rect{0, 0, 100, 40}, nullptr);
        shown->rows[row] = {cell, button};
    };
    toolkit_->configure_list(view_, callbacks_);
    ASSERT_TRUE(iterate_until([&] { return shown->rows.size() == 3; }));
    refresh();
    focus_window(window_->window());
    const auto [cell, edit] = shown->rows.at(0);
    ASSERT_TRUE(gtk_widget_grab_focus(widget_of(edit)));

    toolkit_->detach_view(cell, edit);
    vesk_core::ViewRef save = toolkit_->create_view("vesk.button", vesk_core::ButtonProps{"Save"}, 60);
    toolkit_->attach_view(cell, save, 0);
    toolkit_->place_view(save, vesk_core::Rect{0, 0, 100, 40}, nullptr);
    refresh();
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_->window()));
    EXPECT_EQ(focus, widget_of(save)) << "focus on "
                                      << (focus && GTK_IS_BUTTON(focus) ? gtk_button_get_label(GTK_BUTTON(focus)) : "another widget");
}

TEST_F(ListViews, AMismatchingBatchWarnsOnceAndReloadsKeepingTheOffset) {
    build(100);
    gtk_adjustment_set_value(adjustment(), 300);
    LogCapture& log = capture_log();
    rows_ = 102;
    update(ListUpdate{ListUpdate::ApplyOps{{RowOp::insert(0)}}});
    refresh();
    const auto warnings = log.matching("vesk_toolkit_gtk", "list splice of");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "list splice of 1 deltas does not fit the 100 rows shown (source has 102): reloading");
    EXPECT_EQ(splices_, (std::vector<Splice>{{100, 0, 2}}));
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment()), 300);
}

TEST_F(ListViews, AReloadShrinksWithOneSpliceAndGrowsAtTheEnd) {
    build(10);
    rows_ = 4;
    update(ListUpdate{ListUpdate::Reload{}});
    refresh();
    EXPECT_EQ(splices_, (std::vector<Splice>{{4, 6, 0}}));
    splices_.clear();
    rows_ = 7;
    update(ListUpdate{ListUpdate::Reload{}});
    refresh();
    EXPECT_EQ(splices_, (std::vector<Splice>{{4, 0, 3}}));
}

TEST_F(ListViews, SelectingAHeaderSnapsBackAndEmitsNothing) {
    headers_ = {0, 5};
    build(10, true);
    GtkSingleSelection* selection = GTK_SINGLE_SELECTION(gtk_list_view_get_model(GTK_LIST_VIEW(list_view_)));
    gtk_single_selection_set_selected(selection, 2);
    gtk_single_selection_set_selected(selection, 5);
    refresh();
    const auto selected = log_.of_kind<vesk_core::event::Selected>();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].node, kNode);
    EXPECT_EQ(selected[0].event.get_if<vesk_core::event::Selected>()->index, 2u);
    EXPECT_EQ(gtk_single_selection_get_selected(selection), 2u);
    // A selection sent by an update selects without an event.
    update(ListUpdate{ListUpdate::SetSelection{{7}}});
    refresh();
    EXPECT_EQ(gtk_single_selection_get_selected(selection), 7u);
    EXPECT_EQ(log_.of_kind<vesk_core::event::Selected>().size(), 1u);
}

// A reload (the rows filtered to nothing and back, reordered, or a batch
// too large for row operations) keeps the user's selection on the row they
// chose, found by its key, and on no row once it has gone: never on
// whatever row came to stand where it was.
TEST_F(ListViews, AReloadKeepsTheSelectionOnTheSelectedRowsKey) {
    struct Case {
        const char* name;
        guint chosen;
        std::vector<std::vector<std::uint64_t>> reloads;  // the keys after each reload
        guint expected;
    };
    const std::vector<std::uint64_t> start{100, 101, 102, 103, 104, 105};
    const Case cases[] = {
        {"filtered to nothing and back to other rows", 3, {{}, {200, 201, 202, 203, 204}}, GTK_INVALID_LIST_POSITION},
        // As when row operations take the selected row out: it has gone.
        {"filtered to nothing and back to the same rows", 3, {{}, start}, GTK_INVALID_LIST_POSITION},
        {"rows changed, the selected one stays", 3, {{102, 103, 110}, {103, 111}}, 0},
        {"reordered", 1, {{105, 104, 103, 102, 101, 100}}, 4},
        {"the selected row went", 2, {{100, 101, 103, 104, 105}}, GTK_INVALID_LIST_POSITION},
        {"rows arrived above", 0, {{90, 91, 92, 100, 101, 102, 103, 104, 105}}, 3},
    };
    std::vector<std::uint64_t> keys;  // outlives every list built below
    for (const Case& c : cases) {
        keys = start;
        GtkSingleSelection* selection = build_with_chosen_key(keys, c.chosen);
        for (const auto& after : c.reloads) {
            keys = after;
            update(ListUpdate{ListUpdate::Reload{}});
            refresh();
        }
        EXPECT_EQ(gtk_single_selection_get_selected(selection), c.expected) << c.name;
        // The reloads told the application nothing: only the user's choice.
        EXPECT_EQ(log_.of_kind<vesk_core::event::Selected>().size(), 1u) << c.name;
        log_.events.clear();
        window_.reset();
    }
}

// Row operations under the user's selection: rows arrive above it, it
// moves, or it goes. The selection stays on the row they chose.
TEST_F(ListViews, RowOperationsKeepTheSelectionOnTheSelectedRow) {
    struct Case {
        const char* name;
        guint chosen;
        std::vector<std::uint64_t> after;
        std::vector<RowOp> ops;
        guint expected;
    };
    const std::vector<std::uint64_t> start{100, 101, 102, 103, 104, 105};
    const Case cases[] = {
        {"a row arrives above", 1, {99, 100, 101, 102, 103, 104, 105}, {RowOp::insert(0)}, 2},
        {"the selected row moves down", 1, {100, 102, 103, 104, 101, 105}, {RowOp::move(1, 4)}, 4},
        {"the selected row moves to the top", 3, {103, 100, 101, 102, 104, 105}, {RowOp::move(3, 0)}, 0},
        {"another row moves past it", 2, {101, 102, 100, 103, 104, 105}, {RowOp::move(0, 2)}, 1},
        {"the selected row goes", 2, {100, 101, 103, 104, 105}, {RowOp::remove(2)}, GTK_INVALID_LIST_POSITION},
    };
    std::vector<std::uint64_t> keys;  // outlives every list built below
    for (const Case& c : cases) {
        keys = start;
        GtkSingleSelection* selection = build_with_chosen_key(keys, c.chosen);
        keys = c.after;
        update(ListUpdate{ListUpdate::ApplyOps{c.ops}});
        refresh();
        EXPECT_EQ(gtk_single_selection_get_selected(selection), c.expected) << c.name;
        EXPECT_EQ(log_.of_kind<vesk_core::event::Selected>().size(), 1u) << c.name;
        log_.events.clear();
        window_.reset();
    }
}

// The rows change (filtered, sorted, one gone) and the person chooses a
// row before the list has shown the change: the choice is reported as the
// row they saw, at its place among the rows the application holds now, and
// as no row when that row has gone; the refresh after it reports nothing.
TEST_F(ListViews, AChoiceOnRowsNotRefreshedYetNamesTheRowShown) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> after;
        std::vector<RowOp> ops;
        guint shown;  // the position chosen
        std::uint64_t reported;
    };
    const std::vector<std::uint64_t> start{100, 101, 102, 103, 104, 105};
    const Case cases[] = {
        {"filtered: a row above went", {101, 102, 103, 104, 105}, {RowOp::remove(0)}, 2, 1},
        {"filtered: the chosen row went", {100, 101, 103, 104, 105}, {RowOp::remove(2)}, 2, vesk_core::kNoIndex},
        {"sorted: the last row first", {105, 100, 101, 102, 103, 104}, {RowOp::move(5, 0)}, 1, 2},
        {"sorted: the chosen row last", {100, 102, 103, 104, 105, 101}, {RowOp::move(1, 5)}, 1, 5},
        {"rows arrived above", {98, 99, 100, 101, 102, 103, 104, 105}, {RowOp::insert(0), RowOp::insert(1)}, 0, 2},
    };
    std::vector<std::uint64_t> keys;  // outlives every list built below
    for (const Case& c : cases) {
        keys = start;
        GtkSingleSelection* selection = build_with_chosen_key(keys, GTK_INVALID_LIST_POSITION);
        keys = c.after;
        update(ListUpdate{ListUpdate::ApplyOps{c.ops}});
        gtk_single_selection_set_selected(selection, c.shown);
        refresh();
        const auto selected = log_.of_kind<vesk_core::event::Selected>();
        ASSERT_EQ(selected.size(), 1u) << c.name;
        EXPECT_EQ(selected[0].event.get_if<vesk_core::event::Selected>()->index, c.reported) << c.name;
        // The refresh carried the chosen row where the report said.
        EXPECT_EQ(gtk_single_selection_get_selected(selection),
                  c.reported == vesk_core::kNoIndex ? GTK_INVALID_LIST_POSITION : c.reported)
            << c.name;
        log_.events.clear();
        window_.reset();
    }
}

// The same for a row activated (a double click, Enter) before the list has
// shown the change: the row seen is reported at its place among the rows
// the application holds now, and nothing when that row has gone.
TEST_F(ListViews, ARowActivatedOnRowsNotRefreshedYetIsTheRowShown) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> after;
        std::vector<RowOp> ops;
        guint shown;  // the position activated
        std::optional<std::uint64_t> reported;
    };
    const std::vector<std::uint64_t> start{100, 101, 102, 103, 104, 105};
    const Case cases[] = {
        {"filtered: a row above went", {101, 102, 103, 104, 105}, {RowOp::remove(0)}, 2, 1},
        {"filtered: the activated row went", {100, 101, 103, 104, 105}, {RowOp::remove(2)}, 2, std::nullopt},
        {"sorted: the last row first", {105, 100, 101, 102, 103, 104}, {RowOp::move(5, 0)}, 1, 2},
        {"sorted: the activated row last", {100, 102, 103, 104, 105, 101}, {RowOp::move(1, 5)}, 1, 5},
        {"rows arrived above", {98, 99, 100, 101, 102, 103, 104, 105}, {RowOp::insert(0), RowOp::insert(1)}, 0, 2},
        {"nothing changed", start, {}, 3, 3},
    };
    std::vector<std::uint64_t> keys;  // outlives every list built below
    for (const Case& c : cases) {
        keys = start;
        build_with_chosen_key(keys, GTK_INVALID_LIST_POSITION);
        log_.events.clear();
        keys = c.after;
        if (!c.ops.empty()) update(ListUpdate{ListUpdate::ApplyOps{c.ops}});
        // What a double click or Enter on the row runs.
        gtk_widget_activate_action(list_view_, "list.activate-item", "u", c.shown);
        refresh();
        const auto activated = log_.of_kind<vesk_core::event::RowActivated>();
        ASSERT_EQ(activated.size(), c.reported ? 1u : 0u) << c.name;
        if (c.reported) {
            EXPECT_EQ(activated[0].event.get_if<vesk_core::event::RowActivated>()->index, *c.reported) << c.name;
            EXPECT_EQ(keys[*c.reported], start[c.shown]) << c.name;
        }
        log_.events.clear();
        window_.reset();
    }
}

TEST_F(ListViews, VisibleRangesFollowTheScrollOffset) {
    build(100);
    gtk_adjustment_set_value(adjustment(), 1000);
    ASSERT_TRUE(iterate_until([&] { return !ranges_.empty() && ranges_.back().first == 20; }));
    EXPECT_EQ(ranges_.back().last, 29u);
    EXPECT_DOUBLE_EQ(ranges_.back().remaining, 5000 - 1000 - 500);
    gtk_adjustment_set_value(adjustment(), 4500);
    ASSERT_TRUE(iterate_until([&] { return ranges_.back().last == 99; }));
    EXPECT_EQ(ranges_.back().remaining, 0);
}

TEST_F(ListViews, ScrollingReachesTheRowAndTheEnd) {
    build(100);
    EXPECT_TRUE(toolkit_->scroll_list(view_, vesk_core::ScrollListRequest{1, 40, false, 1}));
    ASSERT_TRUE(iterate_until([&] { return gtk_adjustment_get_value(adjustment()) == 2000; }));
    update(ListUpdate{ListUpdate::ScrollToEnd{}});
    ASSERT_TRUE(iterate_until([&] { return gtk_adjustment_get_value(adjustment()) == 4500; }));
    EXPECT_TRUE(iterate_until([&] { return toolkit_->animations_settled(); }));

    auto label = toolkit_->create_view("vesk.label", std::any(), 1);
    EXPECT_FALSE(toolkit_->scroll_list(label, vesk_core::ScrollListRequest{1, 3, false, 0}));
}

// A list built with a remembered position is scrolled there as soon as it
// has its rows, before GTK has laid it out: the request waits for the
// list's size rather than ending on the top row, where every row is
// estimated before there is a page.
TEST_F(ListViews, ScrollingAskedForBeforeTheListIsLaidOutLandsOnceItIs) {
    struct Case {
        const char* name;
        vesk_core::ScrollListRequest request;
        double value;
    };
    for (const Case& c : {Case{"a row", {1, 40, false, 1}, 2000}, Case{"the end", {0, 0, false, 0}, 4500}}) {
        SCOPED_TRACE(c.name);
        window_.reset();
        before_window_ = [&] { EXPECT_TRUE(toolkit_->scroll_list(view_, c.request)); };
        build(100);
        EXPECT_TRUE(iterate_until([&] { return gtk_adjustment_get_value(adjustment()) == c.value; }))
            << gtk_adjustment_get_value(adjustment());
        EXPECT_TRUE(iterate_until([&] { return toolkit_->animations_settled(); }));
        EXPECT_EQ(gtk_adjustment_get_value(adjustment()), c.value);
    }
}

// An offset into the rows (the automation's scroll_to with x and y) scrolls
// the list's rows there, sectioned lists with their pinned header included.
TEST_F(ListViews, AnOffsetScrollsTheRowsThere) {
    for (const bool sectioned : {false, true}) {
        SCOPED_TRACE(sectioned ? "sectioned" : "plain");
        window_.reset();
        build(100, false, sectioned);
        toolkit_->scroll_to_offset(view_, vesk_core::Rect{0, 1200, 200, 500}, false);
        ASSERT_TRUE(iterate_until([&] { return gtk_adjustment_get_value(adjustment()) == 1200; }));
        EXPECT_TRUE(iterate_until([&] { return !ranges_.empty() && ranges_.back().first == 24; }))
            << "the rows shown follow";
    }
}

TEST_F(ListViews, ThePinnedHeaderShowsTheTopSectionsHeader) {
    headers_ = {0, 10, 20, 30};
    build(40, false, true);
    ASSERT_TRUE(GTK_IS_OVERLAY(widget_));
    gtk_adjustment_set_value(adjustment(), 620);  // row 12 at the top, in section 10
    ASSERT_TRUE(iterate_until([&] { return !pinned_.empty() && pinned_.back() == 10 && box_top() >= 0; }));
    EXPECT_EQ(box_top(), 0);
    // Near the next header the box moves up by the overlap.
    gtk_adjustment_set_value(adjustment(), 980);  // row 20 starts 20 px below the top
    ASSERT_TRUE(iterate_until([&] { return box_top() < 0; }));
    EXPECT_GT(box_top(), -50);
    // A row scrolled to under a pinned header ends below it.
    EXPECT_TRUE(toolkit_->scroll_list(view_, vesk_core::ScrollListRequest{1, 25, false, 1}));
    ASSERT_TRUE(iterate_until([&] { return toolkit_->animations_settled(); }));
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment()), 25 * 50 - gtk_widget_get_height(pinned_box()));
}

TEST_F(ListViews, WithoutSectionHeadersThePinnedBoxStaysHidden) {
    with_headers_ = false;
    build(40, false, true);
    gtk_adjustment_set_value(adjustment(), 620);
    iterate_for(std::chrono::milliseconds(80));
    EXPECT_LT(box_top(), 0);
    EXPECT_TRUE(pinned_.empty());
}

TEST_F(ListViews, RemovalTakesTheRecordAlong) {
    build(5);
    toolkit_->remove_view(view_);
    EXPECT_FALSE(toolkit_->scroll_list(view_, vesk_core::ScrollListRequest{1, 3, false, 0}));
    EXPECT_EQ(list_view_of(widget_), nullptr);
    update(ListUpdate{ListUpdate::Reload{}});
    refresh();
    EXPECT_TRUE(splices_.empty());
}

// A menu open on a row acts on that row. A reload binds the rows shown
// again in place: a menu whose row no longer sits there closes, rather than
// staying open over the row that came to its place; one whose row stayed
// stays open.
TEST_F(ListViews, ARowMenuClosesWhenAReloadPutsAnotherRowInItsPlace) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> after;
        bool stays_open;
    };
    const std::vector<std::uint64_t> start{100, 101, 102, 103, 104, 105, 106};
    const Case cases[] = {
        {"its row is removed", {100, 101, 102, 104, 105, 106}, false},
        {"its row moves to the end", {100, 101, 102, 104, 105, 106, 103}, false},
        {"another row is renamed", start, true},
        {"a row arrives below it", {100, 101, 102, 103, 104, 99, 105, 106}, true},
    };
    std::vector<std::uint64_t> keys;  // outlives every list built below
    for (const Case& c : cases) {
        keys = start;
        build(keys.size());
        callbacks_->row_count = [&keys] { return std::uint64_t{keys.size()}; };
        callbacks_->row_key = [&keys](std::uint64_t row) { return row < keys.size() ? keys[row] : 0; };
        std::map<std::uint64_t, vesk_core::ViewRef> shown;  // row → its cell
        callbacks_->bind = [&](std::uint64_t row, const vesk_core::ViewRef& cell) { shown[row] = cell; };
        update(ListUpdate{ListUpdate::Reload{}});
        refresh();
        ASSERT_TRUE(shown.contains(3)) << c.name;
        GtkWidget* holder = widget_of(shown[3]);
        toolkit_->set_context_menu_builder(shown[3], 0, [](vesk_core::Point) {
            vesk_core::MenuItem::Item item;
            item.label = "Delete";
            item.action = 4;
            return std::vector<vesk_core::MenuItem>{vesk_core::MenuItem(item)};
        });
        GtkGesture* click = secondary_click(holder);
        ASSERT_NE(click, nullptr) << c.name;
        g_signal_emit_by_name(click, "pressed", 1, 10.0, 10.0);
        GtkWidget* menu = nullptr;
        for (GtkWidget* child = gtk_widget_get_first_child(holder); child; child = gtk_widget_get_next_sibling(child))
            if (GTK_IS_POPOVER_MENU(child) && gtk_widget_get_visible(child)) menu = child;
        ASSERT_NE(menu, nullptr) << c.name;
        g_object_ref(menu);
        keys = c.after;
        update(ListUpdate{ListUpdate::Reload{}});
        refresh();
        ASSERT_TRUE(gtk_widget_get_mapped(holder)) << c.name;
        EXPECT_EQ(gtk_widget_get_visible(menu), c.stays_open) << c.name;
        g_object_unref(menu);
        window_.reset();
    }
}

// --- Trees ---------------------------------------------------------------------

class TreeViews : public BackendTest {
protected:
    struct ShownTree {
        vesk_core::ViewRef view;
        GtkWidget* widget = nullptr;
        GtkWidget* list_view = nullptr;
    };

    // A fresh tree view, not yet configured.
    ShownTree create_tree() {
        ShownTree tree;
        tree.view = toolkit_->create_view("vesk.tree", std::any(vesk_core::TreeProps{}), kNode);
        tree.widget = widget_of(tree.view);
        tree.list_view = list_view_of(tree.widget);
        return tree;
    }

    // Callbacks of a tree whose rows are 30 px high, with the children
    // `count` and `at` answer.
    static std::shared_ptr<vesk_core::TreeListCallbacks> rows_of(
        std::function<std::uint64_t(std::optional<vesk_core::TreeKey>)> count,
        std::function<std::optional<vesk_core::TreeKey>(std::optional<vesk_core::TreeKey>, std::uint64_t)> at) {
        auto callbacks = std::make_shared<vesk_core::TreeListCallbacks>();
        callbacks->child_count = std::move(count);
        callbacks->child_at = std::move(at);
        callbacks->cell_height = [](const vesk_core::ViewRef&) { return std::optional<double>(30.0); };
        return callbacks;
    }

    // 10 (11 (111), 12), 20: two roots, the first holding a row with a row inside.
    static std::shared_ptr<vesk_core::TreeListCallbacks> nested_rows() {
        return rows_of(
            [](std::optional<std::uint64_t> parent) -> std::uint64_t {
                if (!parent) return 2;
                return *parent == 10 ? 2 : *parent == 11 ? 1 : 0;
            },
            [](std::optional<std::uint64_t> parent, std::uint64_t index) -> std::optional<std::uint64_t> {
                if (!parent) return index == 0 ? 10 : 20;
                if (*parent == 10) return index == 0 ? 11 : 12;
                return 111;
            });
    }

    // The keys of the rows the view's model holds, in order.
    static std::vector<std::uint64_t> shown_keys(GtkWidget* list_view) {
        std::vector<std::uint64_t> keys;
        GListModel* model = G_LIST_MODEL(gtk_list_view_get_model(GTK_LIST_VIEW(list_view)));
        for (guint i = 0; model != nullptr && i < g_list_model_get_n_items(model); ++i) {
            auto* row = GTK_TREE_LIST_ROW(g_list_model_get_item(model, i));
            auto* item = GTK_STRING_OBJECT(gtk_tree_list_row_get_item(row));
            keys.push_back(std::stoull(gtk_string_object_get_string(item)));
            g_object_unref(item);
            g_object_unref(row);
        }
        return keys;
    }

    // The mapped row widget showing `key`, a child of the view; null when none.
    static GtkWidget* shown_row(GtkWidget* list_view, std::uint64_t key) {
        for (GtkWidget* w = gtk_widget_get_first_child(list_view); w; w = gtk_widget_get_next_sibling(w)) {
            GtkWidget* expander = gtk_widget_get_first_child(w);
            if (expander == nullptr || !GTK_IS_TREE_EXPANDER(expander) || !gtk_widget_get_mapped(w)) continue;
            GtkTreeListRow* row = gtk_tree_expander_get_list_row(GTK_TREE_EXPANDER(expander));
            auto* item = row ? GTK_STRING_OBJECT(gtk_tree_list_row_get_item(row)) : nullptr;
            const bool match = item != nullptr && std::stoull(gtk_string_object_get_string(item)) == key;
            if (item) g_object_unref(item);
            if (match) return w;
        }
        return nullptr;
    }

    // What the person's click on the expander of the row showing `key` does.
    static void set_row_open(GtkWidget* list_view, std::uint64_t key, bool open) {
        GListModel* model = G_LIST_MODEL(gtk_list_view_get_model(GTK_LIST_VIEW(list_view)));
        const std::vector<std::uint64_t> now = shown_keys(list_view);
        const auto at = std::find(now.begin(), now.end(), key);
        ASSERT_NE(at, now.end()) << key;
        auto* row = GTK_TREE_LIST_ROW(g_list_model_get_item(model, static_cast<guint>(at - now.begin())));
        gtk_tree_list_row_set_expanded(row, open);
        g_object_unref(row);
    }

    // Reloads the rows and waits until the view shows the new model.
    void reload(const ShownTree& tree) {
        GtkSelectionModel* before = gtk_list_view_get_model(GTK_LIST_VIEW(tree.list_view));
        toolkit_->update_view(tree.view, "vesk.tree", std::any(vesk_core::TreeUpdate{vesk_core::TreeUpdate::Reload{}}),
                              nullptr);
        ASSERT_TRUE(iterate_until([&] { return gtk_list_view_get_model(GTK_LIST_VIEW(tree.list_view)) != before; }));
    }
};

TEST_F(TreeViews, ExpansionAndSelectionReportKeys) {
    const auto [view, widget, list_view] = create_tree();
    ASSERT_NE(list_view, nullptr);
    auto callbacks = rows_of(
        [](std::optional<std::uint64_t> parent) -> std::uint64_t { return !parent ? 2 : *parent == 10 ? 1 : 0; },
        [](std::optional<std::uint64_t> parent, std::uint64_t index) -> std::optional<std::uint64_t> {
            if (!parent) return index == 0 ? 10 : 20;
            return 11;
        });
    std::vector<std::uint64_t> bound;
    callbacks->bind_row = [&](const vesk_core::ViewRef&, std::uint64_t key) { bound.push_back(key); };
    toolkit_->configure_tree(view, callbacks);
    SizedWindow window(widget, 200, 300);
    GtkSelectionModel* model = nullptr;
    ASSERT_TRUE(iterate_until([&] {
        model = gtk_list_view_get_model(GTK_LIST_VIEW(list_view));
        return model != nullptr && g_list_model_get_n_items(G_LIST_MODEL(model)) == 2;
    }));
    auto* first = GTK_TREE_LIST_ROW(g_list_model_get_item(G_LIST_MODEL(model), 0));
    gtk_tree_list_row_set_expanded(first, true);
    g_object_unref(first);
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(model)), 3u);
    const auto expanded = log_.of_kind<vesk_core::event::TreeRowExpanded>();
    ASSERT_EQ(expanded.size(), 1u);
    EXPECT_EQ(*expanded[0].event.get_if<vesk_core::event::TreeRowExpanded>(),
              (vesk_core::event::TreeRowExpanded{10, true}));

    gtk_selection_model_select_item(model, 2, true);
    const auto selected = log_.of_kind<vesk_core::event::TreeSelectionChanged>();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].event.get_if<vesk_core::event::TreeSelectionChanged>()->rows,
              std::vector<std::uint64_t>{20});
    ASSERT_TRUE(iterate_until([&] { return std::count(bound.begin(), bound.end(), 11) > 0; }));

    // Programmatic changes emit nothing: collapse and select by update.
    toolkit_->update_view(view, "vesk.tree", std::any(vesk_core::TreeUpdate{vesk_core::TreeUpdate::SetExpanded{10, false}}), nullptr);
    toolkit_->update_view(view, "vesk.tree", std::any(vesk_core::TreeUpdate{vesk_core::TreeUpdate::SetSelection{{10}}}), nullptr);
    // Both land from idle callbacks, which a loaded machine may reach only
    // after a while: waited for, then a little longer for any event.
    EXPECT_TRUE(iterate_until([&] {
        return g_list_model_get_n_items(G_LIST_MODEL(model)) == 2u && gtk_selection_model_is_selected(model, 0);
    }));
    iterate_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(model)), 2u);
    EXPECT_TRUE(gtk_selection_model_is_selected(model, 0));
    EXPECT_EQ(log_.of_kind<vesk_core::event::TreeRowExpanded>().size(), 1u);
    EXPECT_EQ(log_.of_kind<vesk_core::event::TreeSelectionChanged>().size(), 1u);
}

// The tree's rows change (a row renamed, one added below the view): the
// rows reload, and the person reading halfway down stays where they were
// rather than being thrown back to the top.
TEST_F(TreeViews, AReloadKeepsTheScrollOffset) {
    const ShownTree tree = create_tree();
    const auto& [view, widget, list_view] = tree;
    ASSERT_NE(list_view, nullptr);
    std::uint64_t roots = 40;
    toolkit_->configure_tree(
        view, rows_of([&](std::optional<std::uint64_t> parent) -> std::uint64_t { return parent ? 0 : roots; },
                      [](std::optional<std::uint64_t> parent, std::uint64_t index) -> std::optional<std::uint64_t> {
                          if (parent) return std::nullopt;
                          return 100 + index;
                      }));
    SizedWindow window(widget, 200, 300);
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget));
    ASSERT_TRUE(iterate_until([&] { return gtk_adjustment_get_upper(adjustment) > 900; }));
    gtk_adjustment_set_value(adjustment, 450);
    iterate_for(std::chrono::milliseconds(80));
    ASSERT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment), 450);

    // As many rows as before (a row renamed), then one more.
    for (const std::uint64_t count : {40, 41}) {
        roots = count;
        reload(tree);
        iterate_for(std::chrono::milliseconds(80));
        EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(gtk_list_view_get_model(GTK_LIST_VIEW(list_view)))), count);
        EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment), 450) << count << " rows";
    }
    // A row revealed right after a reload is shown, not the offset kept.
    GtkSelectionModel* before = gtk_list_view_get_model(GTK_LIST_VIEW(list_view));
    toolkit_->update_view(view, "vesk.tree", std::any(vesk_core::TreeUpdate{vesk_core::TreeUpdate::Reload{}}), nullptr);
    toolkit_->update_view(view, "vesk.tree", std::any(vesk_core::TreeUpdate{vesk_core::TreeUpdate::Reveal{140}}), nullptr);
    ASSERT_TRUE(iterate_until([&] { return gtk_list_view_get_model(GTK_LIST_VIEW(list_view)) != before; }));
    iterate_for(std::chrono::milliseconds(80));
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment), 41 * 30 - 300);
    // At the top a reload changes nothing on the adjustment; the person's
    // next scroll after it stands.
    gtk_adjustment_set_value(adjustment, 0);
    reload(tree);
    iterate_for(std::chrono::milliseconds(80));
    gtk_adjustment_set_value(adjustment, 300);
    iterate_for(std::chrono::milliseconds(80));
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment), 300);
}

// The person selects a row, collapses its parent and opens it again: the
// row is shown selected again, as the application still has it, and the
// collapse reported no change of selection; a reload keeps it as well.
TEST_F(TreeViews, ARowHiddenByACollapseComesBackSelected) {
    const ShownTree tree = create_tree();
    const auto& [view, widget, list_view] = tree;
    ASSERT_NE(list_view, nullptr);
    // 10, 11 (110, 111)
    toolkit_->configure_tree(
        view, rows_of([](std::optional<std::uint64_t> parent) -> std::uint64_t { return !parent ? 2 : *parent == 11 ? 2 : 0; },
                      [](std::optional<std::uint64_t> parent, std::uint64_t index) -> std::optional<std::uint64_t> {
                          if (!parent) return 10 + index;
                          return *parent * 10 + index;
                      }));
    SizedWindow window(widget, 200, 300);
    GtkSelectionModel* model = nullptr;
    ASSERT_TRUE(iterate_until([&] {
        model = gtk_list_view_get_model(GTK_LIST_VIEW(list_view));
        return model != nullptr && g_list_model_get_n_items(G_LIST_MODEL(model)) == 2;
    }));
    iterate_for(std::chrono::milliseconds(50));
    auto* parent = GTK_TREE_LIST_ROW(g_list_model_get_item(G_LIST_MODEL(model), 1));
    gtk_tree_list_row_set_expanded(parent, true);
    iterate_for(std::chrono::milliseconds(50));
    gtk_selection_model_select_item(model, 3, true);  // 111
    iterate_for(std::chrono::milliseconds(50));
    gtk_tree_list_row_set_expanded(parent, false);
    iterate_for(std::chrono::milliseconds(50));
    gtk_tree_list_row_set_expanded(parent, true);
    g_object_unref(parent);
    EXPECT_TRUE(iterate_until([&] {
        return g_list_model_get_n_items(G_LIST_MODEL(model)) == 4 && gtk_selection_model_is_selected(model, 3);
    }));
    iterate_for(std::chrono::milliseconds(50));
    for (guint i = 0; i < 3; ++i) EXPECT_FALSE(gtk_selection_model_is_selected(model, i)) << i;
    // A reload of the rows keeps the person's selection too.
    reload(tree);
    model = gtk_list_view_get_model(GTK_LIST_VIEW(list_view));
    iterate_for(std::chrono::milliseconds(50));
    ASSERT_EQ(g_list_model_get_n_items(G_LIST_MODEL(model)), 4u);
    for (guint i = 0; i < 4; ++i) EXPECT_EQ(gtk_selection_model_is_selected(model, i), i == 3) << i;
    const auto selected = log_.of_kind<vesk_core::event::TreeSelectionChanged>();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].event.get_if<vesk_core::event::TreeSelectionChanged>()->rows, std::vector<std::uint64_t>{111});
}

// The rows reload (an item renamed, one added): the rows the person opened
// stay open and nothing tells the application they closed, since the old
// model's rows going away is no collapse of the person's.
TEST_F(TreeViews, AReloadKeepsTheOpenedRowsOpen) {
    const ShownTree tree = create_tree();
    const auto& [view, widget, list_view] = tree;
    ASSERT_NE(list_view, nullptr);
    toolkit_->configure_tree(view, nested_rows());
    SizedWindow window(widget, 200, 300);
    auto rows = [&] { return shown_keys(list_view); };
    // The person opens 10, then 11 once its row is shown.
    auto open = [&](std::uint64_t key) { set_row_open(list_view, key, true); };
    ASSERT_TRUE(iterate_until([&] { return rows().size() == 2; }));
    iterate_for(std::chrono::milliseconds(50));
    open(10);
    iterate_for(std::chrono::milliseconds(50));
    open(11);
    const std::vector<std::uint64_t> opened{10, 11, 111, 12, 20};
    ASSERT_EQ(rows(), opened);
    const std::size_t reported = log_.of_kind<vesk_core::event::TreeRowExpanded>().size();
    ASSERT_EQ(reported, 2u);

    for (int round = 0; round < 2; ++round) {
        reload(tree);
        iterate_for(std::chrono::milliseconds(80));
        EXPECT_EQ(rows(), opened) << "reload " << round;
        EXPECT_EQ(log_.of_kind<vesk_core::event::TreeRowExpanded>().size(), reported) << "reload " << round;
    }
}

// The person opens a row and a row inside it, then closes the outer row
// and opens it again: only the outer row's changes are reported (GTK
// tells of every shown row inside going away as if it had closed), and
// the inner row shows open again, as the application still has it.
TEST_F(TreeViews, ClosingARowKeepsTheRowsOpenedInsideIt) {
    const ShownTree tree = create_tree();
    const auto& [view, widget, list_view] = tree;
    ASSERT_NE(list_view, nullptr);
    toolkit_->configure_tree(view, nested_rows());
    SizedWindow window(widget, 200, 300);
    auto rows = [&] { return shown_keys(list_view); };
    // What the person's click on a row's expander does.
    auto set_open = [&](std::uint64_t key, bool open) {
        set_row_open(list_view, key, open);
        iterate_for(std::chrono::milliseconds(50));
    };
    auto reported = [&] {
        std::vector<std::pair<std::uint64_t, bool>> out;
        for (const auto& e : log_.of_kind<vesk_core::event::TreeRowExpanded>()) {
            const auto* ev = e.event.get_if<vesk_core::event::TreeRowExpanded>();
            out.emplace_back(ev->row, ev->expanded);
        }
        return out;
    };
    ASSERT_TRUE(iterate_until([&] { return rows().size() == 2; }));
    iterate_for(std::chrono::milliseconds(50));
    set_open(10, true);
    set_open(11, true);
    ASSERT_EQ(rows(), (std::vector<std::uint64_t>{10, 11, 111, 12, 20}));
    set_open(10, false);
    EXPECT_EQ(rows(), (std::vector<std::uint64_t>{10, 20}));
    set_open(10, true);
    EXPECT_TRUE(iterate_until([&] { return rows() == std::vector<std::uint64_t>{10, 11, 111, 12, 20}; }));
    const std::vector<std::pair<std::uint64_t, bool>> expected{{10, true}, {11, true}, {10, false}, {10, true}};
    EXPECT_EQ(reported(), expected);
    // A reload afterwards changes nothing of it.
    reload(tree);
    iterate_for(std::chrono::milliseconds(80));
    EXPECT_EQ(rows(), (std::vector<std::uint64_t>{10, 11, 111, 12, 20}));
    EXPECT_EQ(reported(), expected);
}

// The application reveals a row inside rows it opens in the same turn (a
// search result deep in a closed part of the tree): the view scrolls to
// where the row is once the opened rows are laid out, not to where the
// rows laid out before the opening put it.
TEST_F(TreeViews, ARowRevealedInsideRowsJustOpenedIsShown) {
    const ShownTree tree = create_tree();
    const auto& [view, widget, list_view] = tree;
    ASSERT_NE(list_view, nullptr);
    // Roots 0 .. 9; root 0 holds 1000 .. 1199.
    toolkit_->configure_tree(
        view, rows_of([](std::optional<std::uint64_t> parent) -> std::uint64_t { return !parent ? 10 : *parent == 0 ? 200 : 0; },
                      [](std::optional<std::uint64_t> parent, std::uint64_t index) -> std::optional<std::uint64_t> {
                          return parent ? 1000 + index : index;
                      }));
    SizedWindow window(widget, 200, 300);
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget));
    ASSERT_TRUE(iterate_until([&] { return gtk_adjustment_get_upper(adjustment) >= 300; }));
    iterate_for(std::chrono::milliseconds(50));
    toolkit_->update_view(view, "vesk.tree", std::any(vesk_core::TreeUpdate{vesk_core::TreeUpdate::SetExpanded{0, true}}),
                          nullptr);
    toolkit_->update_view(view, "vesk.tree", std::any(vesk_core::TreeUpdate{vesk_core::TreeUpdate::Reveal{1150}}), nullptr);
    // Row 1150 is row 151 of 210: its top at 4530.
    EXPECT_TRUE(iterate_until([&] {
        const double top = gtk_adjustment_get_value(adjustment);
        return top <= 4530 && 4530 + 30 <= top + 300;
    })) << gtk_adjustment_get_value(adjustment);
}

// The application removes the row that has the keyboard focus (the person
// deleted it, or the row it lies in): the focus stays where the person was,
// on the row that now stands there (the last row when none does), rather
// than going back to the tree's first row.
TEST_F(TreeViews, RemovingTheFocusedRowLeavesTheFocusWhereItStood) {
    struct Case {
        const char* name;
        std::uint64_t focused;          // clicked; 103 opened first when inside it
        std::uint64_t removed;          // taken away with the rows inside it
        std::uint64_t focused_after;
    };
    const std::vector<Case> cases = {
        {"a root", 103, 103, 104},
        {"a row inside the root removed", 1031, 103, 104},
        {"a row inside a root", 1031, 1031, 1032},
        {"the last row", 107, 107, 106},
    };
    for (const Case& c : cases) {
        const ShownTree shown = create_tree();
        ASSERT_NE(shown.list_view, nullptr) << c.name;
        // Roots 100 .. 107; 103 holds 1030 .. 1032.
        std::vector<std::uint64_t> roots = {100, 101, 102, 103, 104, 105, 106, 107};
        std::vector<std::uint64_t> inside = {1030, 1031, 1032};
        toolkit_->configure_tree(
            shown.view,
            rows_of([&](std::optional<std::uint64_t> parent) -> std::uint64_t {
                        if (!parent) return roots.size();
                        return *parent == 103 ? inside.size() : 0;
                    },
                    [&](std::optional<std::uint64_t> parent, std::uint64_t index) -> std::optional<std::uint64_t> {
                        const std::vector<std::uint64_t>& keys = parent ? inside : roots;
                        if ((parent && *parent != 103) || index >= keys.size()) return std::nullopt;
                        return keys[index];
                    }));
        GtkWindow* window = show_in_window(shown.widget);
        ASSERT_NE(window, nullptr) << c.name;
        auto row_widget = [&](std::uint64_t key) { return shown_row(shown.list_view, key); };
        // The key of the row holding the focus; 0 for none.
        auto focused = [&]() -> std::uint64_t {
            for (GtkWidget* w = gtk_root_get_focus(GTK_ROOT(window)); w; w = gtk_widget_get_parent(w)) {
                if (!GTK_IS_TREE_EXPANDER(w)) continue;
                GtkTreeListRow* row = gtk_tree_expander_get_list_row(GTK_TREE_EXPANDER(w));
                auto* item = row ? GTK_STRING_OBJECT(gtk_tree_list_row_get_item(row)) : nullptr;
                const std::uint64_t key = item ? std::stoull(gtk_string_object_get_string(item)) : 0;
                if (item) g_object_unref(item);
                return key;
            }
            return 0;
        };
        ASSERT_TRUE(iterate_until([&] { return row_widget(100) != nullptr && gtk_widget_get_height(row_widget(100)) > 0; }))
            << c.name;
        if (c.focused > 1000) {
            ASSERT_TRUE(click(row_widget(103), 1, 30, gtk_widget_get_height(row_widget(103)) / 2.0, kNoModifier)) << c.name;
            press_key(GDK_KEY_KP_Add, kNoModifier);
            ASSERT_TRUE(iterate_until([&] { return row_widget(c.focused) != nullptr; })) << c.name;
            iterate_for(std::chrono::milliseconds(50));
        }
        GtkWidget* row = row_widget(c.focused);
        ASSERT_NE(row, nullptr) << c.name;
        ASSERT_TRUE(click(row, 1, 30, gtk_widget_get_height(row) / 2.0, kNoModifier)) << c.name;
        ASSERT_TRUE(iterate_until([&] { return focused() == c.focused; })) << c.name;

        std::vector<std::uint64_t>& keys = c.removed > 1000 ? inside : roots;
        keys.erase(std::find(keys.begin(), keys.end(), c.removed));
        reload(shown);
        EXPECT_TRUE(iterate_until([&] { return focused() == c.focused_after; })) << c.name << ": " << focused();
        iterate_for(std::chrono::milliseconds(80));
        EXPECT_EQ(focused(), c.focused_after) << c.name;
        close_window(window);
    }
}

// The application opens many rows at once (a saved set of opened rows
// coming back, "expand all"): the rows it did not open are asked for their
// children a bounded number of times, not once more for every row opened.
TEST_F(TreeViews, OpeningManyRowsAtOnceWalksTheRowsOnce) {
    const auto [view, widget, list_view] = create_tree();
    ASSERT_NE(list_view, nullptr);
    // Roots 0 .. 2n-1, each with one child; the even ones are opened.
    constexpr std::uint64_t n = 150;
    std::uint64_t closed_asked = 0;
    toolkit_->configure_tree(
        view, rows_of(
                  [&](std::optional<std::uint64_t> parent) -> std::uint64_t {
                      if (!parent) return 2 * n;
                      if (*parent >= 2 * n) return 0;
                      if (*parent % 2 == 1) ++closed_asked;
                      return 1;
                  },
                  [](std::optional<std::uint64_t> parent, std::uint64_t index) -> std::optional<std::uint64_t> {
                      return parent ? 1000000 + *parent : index;
                  }));
    SizedWindow window(widget, 200, 300);
    GListModel* model = nullptr;
    ASSERT_TRUE(iterate_until([&] {
        model = G_LIST_MODEL(gtk_list_view_get_model(GTK_LIST_VIEW(list_view)));
        return model != nullptr && g_list_model_get_n_items(model) == 2 * n;
    }));
    iterate_for(std::chrono::milliseconds(50));
    closed_asked = 0;
    for (std::uint64_t key = 0; key < 2 * n; key += 2) {
        toolkit_->update_view(view, "vesk.tree",
                              std::any(vesk_core::TreeUpdate{vesk_core::TreeUpdate::SetExpanded{key, true}}), nullptr);
    }
    ASSERT_TRUE(iterate_until([&] { return g_list_model_get_n_items(model) == 3 * n; }));
    iterate_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_list_model_get_n_items(model), 3 * n);
    // A walk over the rows asks each closed row once; one walk, or two,
    // serve the whole run of changes.
    EXPECT_LE(closed_asked, 2 * n);
}

// Opening many rows with a row selected: each opened row puts the selection
// back on the rows it shows (a collapse may have hidden a selected child),
// and a run of them shares one such walk over all the rows rather than
// walking them once per row opened. A walk over a selected row changes the
// selection model twice (all unselected, that row selected again).
TEST_F(TreeViews, OpeningManyRowsWithOneSelectedPutsTheSelectionBackOnce) {
    // Several rows may be selected: the walk's unselecting and selecting
    // again show on the selection model.
    vesk_core::TreeProps props;
    props.selectable = 2;
    const vesk_core::ViewRef view = toolkit_->create_view("vesk.tree", std::any(props), kNode);
    GtkWidget* widget = widget_of(view);
    GtkWidget* list_view = list_view_of(widget);
    ASSERT_NE(list_view, nullptr);
    // Roots 0 .. 2n-1, each with one child; the even ones are opened.
    constexpr std::uint64_t n = 150;
    toolkit_->configure_tree(
        view, rows_of([](std::optional<std::uint64_t> parent) -> std::uint64_t { return !parent ? 2 * n : *parent < 2 * n ? 1 : 0; },
                      [](std::optional<std::uint64_t> parent, std::uint64_t index) -> std::optional<std::uint64_t> {
                          return parent ? 1000000 + *parent : index;
                      }));
    SizedWindow window(widget, 200, 300);
    GtkSelectionModel* model = nullptr;
    ASSERT_TRUE(iterate_until([&] {
        model = gtk_list_view_get_model(GTK_LIST_VIEW(list_view));
        return model != nullptr && g_list_model_get_n_items(G_LIST_MODEL(model)) == 2 * n;
    }));
    toolkit_->update_view(view, "vesk.tree", std::any(vesk_core::TreeUpdate{vesk_core::TreeUpdate::SetSelection{{1}}}),
                          nullptr);
    ASSERT_TRUE(iterate_until([&] { return gtk_selection_model_is_selected(model, 1); }));
    iterate_for(std::chrono::milliseconds(50));

    std::uint64_t changes = 0;
    const gulong counting = g_signal_connect(model, "selection-changed", G_CALLBACK(+[](GtkSelectionModel*, guint, guint, gpointer data) {
        ++*static_cast<std::uint64_t*>(data);
    }), &changes);
    for (std::uint64_t key = 0; key < 2 * n; key += 2) {
        toolkit_->update_view(view, "vesk.tree",
                              std::any(vesk_core::TreeUpdate{vesk_core::TreeUpdate::SetExpanded{key, true}}), nullptr);
    }
    ASSERT_TRUE(iterate_until([&] { return g_list_model_get_n_items(G_LIST_MODEL(model)) == 3 * n; }));
    iterate_for(std::chrono::milliseconds(100));
    g_signal_handler_disconnect(model, counting);
    // Root 1 now follows root 0 and its child.
    EXPECT_TRUE(gtk_selection_model_is_selected(model, 2));
    EXPECT_LE(changes, 4u);
}

// A secondary press on a tree row shows the row's menu; rows without
// entries, or whose entries leave nothing to choose, show nothing.
TEST_F(TreeViews, RowMenusOpenForTheRowUnderThePointer) {
    const auto [view, widget, list_view] = create_tree();
    auto callbacks =
        rows_of([](std::optional<std::uint64_t> parent) -> std::uint64_t { return parent ? 0 : 3; },
                [](std::optional<std::uint64_t>, std::uint64_t index) -> std::optional<std::uint64_t> {
                    return 10 * (index + 1);
                });
    std::vector<std::uint64_t> asked;
    callbacks->extra = [&](std::uint64_t key) -> std::any {
        asked.push_back(key);
        if (key == 30) return std::vector<vesk_core::MenuItem>{vesk_core::MenuItem(vesk_core::MenuItem::Separator{})};
        if (key != 20) return {};
        vesk_core::MenuItem::Item item;
        item.label = "Rename";
        item.action = 4;
        return std::vector<vesk_core::MenuItem>{vesk_core::MenuItem(item)};
    };
    int bound = 0;
    callbacks->bind_row = [&](const vesk_core::ViewRef&, std::uint64_t) { ++bound; };
    toolkit_->configure_tree(view, callbacks);
    SizedWindow window(widget, 200, 300);
    ASSERT_TRUE(iterate_until([&] { return bound >= 2; }));
    iterate_for(std::chrono::milliseconds(100));
    GtkGesture* click = secondary_click(list_view);
    ASSERT_NE(click, nullptr);
    // The menus anywhere in the tree: each hangs on its row.
    const auto popovers = [&] {
        int n = 0;
        std::vector<GtkWidget*> pending{list_view};
        while (!pending.empty()) {
            GtkWidget* at = pending.back();
            pending.pop_back();
            n += GTK_IS_POPOVER_MENU(at) ? 1 : 0;
            for (GtkWidget* c = gtk_widget_get_first_child(at); c; c = gtk_widget_get_next_sibling(c))
                pending.push_back(c);
        }
        return n;
    };
    g_signal_emit_by_name(click, "pressed", 1, 20.0, 10.0);  // the first row
    EXPECT_EQ(popovers(), 0);
    g_signal_emit_by_name(click, "pressed", 1, 20.0, 80.0);  // the third row
    EXPECT_EQ(popovers(), 0);
    g_signal_emit_by_name(click, "pressed", 1, 20.0, 45.0);  // the second row
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{10, 30, 20}));
    EXPECT_EQ(popovers(), 1);
}

// A row's menu acts on the row it was opened on. Open while that row leaves
// the window (removed, its parent collapsed, scrolled away), it closes
// rather than staying open over whichever row came to its place.
TEST_F(TreeViews, ARowMenuClosesWhenItsRowLeaves) {
    struct Case {
        const char* name;
        std::uint64_t opened_on;
        std::function<void(const ShownTree&, std::vector<std::uint64_t>&)> change;
    };
    const auto reloaded = [this](const ShownTree& tree) { reload(tree); };
    const Case cases[] = {
        {"its row is removed", 102,
         [&](const ShownTree& tree, std::vector<std::uint64_t>& roots) {
             roots.erase(std::find(roots.begin(), roots.end(), 102));
             reloaded(tree);
         }},
        {"its parent is collapsed", 1001,
         [this](const ShownTree& tree, std::vector<std::uint64_t>&) {
             toolkit_->update_view(tree.view, "vesk.tree",
                                   std::any(vesk_core::TreeUpdate{vesk_core::TreeUpdate::SetExpanded{100, false}}), nullptr);
         }},
        {"the list scrolls it away", 101,
         [](const ShownTree& tree, std::vector<std::uint64_t>&) {
             GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(tree.widget));
             gtk_adjustment_set_value(v, gtk_adjustment_get_upper(v));
         }},
    };
    for (const Case& c : cases) {
        const ShownTree tree = create_tree();
        std::vector<std::uint64_t> roots;
        for (std::uint64_t key = 100; key < 140; ++key) roots.push_back(key);
        auto callbacks = rows_of(
            [&](std::optional<std::uint64_t> parent) -> std::uint64_t {
                return !parent ? roots.size() : *parent == 100 ? 2 : 0;
            },
            [&](std::optional<std::uint64_t> parent, std::uint64_t index) -> std::optional<std::uint64_t> {
                if (parent) return 1000 + index;
                return index < roots.size() ? std::optional<std::uint64_t>(roots[index]) : std::nullopt;
            });
        callbacks->extra = [](std::uint64_t) -> std::any {
            vesk_core::MenuItem::Item item;
            item.label = "Delete";
            item.action = 4;
            return std::vector<vesk_core::MenuItem>{vesk_core::MenuItem(item)};
        };
        std::map<GtkWidget*, std::uint64_t> shown;
        callbacks->bind_row = [&](const vesk_core::ViewRef& cell, std::uint64_t key) { shown[widget_of(cell)] = key; };
        toolkit_->update_view(tree.view, "vesk.tree",
                              std::any(vesk_core::TreeUpdate{vesk_core::TreeUpdate::SetExpanded{100, true}}), nullptr);
        toolkit_->configure_tree(tree.view, callbacks);
        SizedWindow window(tree.widget, 200, 300);
        GtkWidget* holder = nullptr;
        ASSERT_TRUE(iterate_until([&] {
            for (const auto& [h, key] : shown)
                if (key == c.opened_on && gtk_widget_get_mapped(h)) holder = h;
            return holder != nullptr;
        })) << c.name;
        iterate_for(std::chrono::milliseconds(50));
        graphene_rect_t bounds;
        ASSERT_TRUE(gtk_widget_compute_bounds(holder, tree.list_view, &bounds)) << c.name;
        GtkGesture* click = secondary_click(tree.list_view);
        ASSERT_NE(click, nullptr);
        g_signal_emit_by_name(click, "pressed", 1, bounds.origin.x + bounds.size.width / 2,
                              bounds.origin.y + bounds.size.height / 2);
        GtkWidget* menu = nullptr;
        for (GtkWidget* w = tree.list_view; w != nullptr && menu == nullptr;) {
            for (GtkWidget* child = gtk_widget_get_first_child(w); child; child = gtk_widget_get_next_sibling(child))
                if (GTK_IS_POPOVER_MENU(child) && gtk_widget_get_visible(child)) menu = child;
            w = w == tree.list_view ? holder : nullptr;
        }
        ASSERT_NE(menu, nullptr) << c.name;
        g_object_ref(menu);
        c.change(tree, roots);
        EXPECT_TRUE(iterate_until([&] { return !gtk_widget_get_visible(menu); }, std::chrono::seconds(2))) << c.name;
        g_object_unref(menu);
    }
}

// Several rows selectable, chosen with real clicks and keys: the rows
// reload between two of the person's choices (an item renamed, one added
// at the top), and a Shift-click or Shift+arrow after it reaches from the
// row the range started at, as it would have without the reload, found by
// its key when it moved. Each choice is reported once.
TEST_F(TreeViews, AShiftRangeAfterAReloadStartsWhereItDidBefore) {
    enum class Act { Click, CtrlClick, ShiftClick, ShiftDown, CtrlA, Reload, ReloadWithRowOnTop };
    struct Step {
        Act act;
        std::uint64_t key = 0;  // the row clicked
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::uint64_t> reported;  // by the last step
    };
    const std::vector<Case> cases = {
        {"Shift-click from a Ctrl-clicked row",
         {{Act::Click, 101}, {Act::CtrlClick, 103}, {Act::Reload}, {Act::ShiftClick, 105}},
         {103, 104, 105}},
        {"Shift+Down twice, the rows reloading between",
         {{Act::Click, 102}, {Act::ShiftDown}, {Act::Reload}, {Act::ShiftDown}},
         {102, 103, 104}},
        {"select all leaves the range's start",
         {{Act::Click, 103}, {Act::ShiftDown}, {Act::ShiftDown}, {Act::CtrlA}, {Act::Reload}, {Act::ShiftClick, 106}},
         {103, 104, 105, 106}},
        {"the start moved down by a row added above it",
         {{Act::Click, 103}, {Act::ReloadWithRowOnTop}, {Act::ShiftClick, 101}},
         {101, 102, 103}},
    };
    for (const Case& c : cases) {
        vesk_core::TreeProps props;
        props.selectable = 2;
        const vesk_core::ViewRef view = toolkit_->create_view("vesk.tree", std::any(props), kNode);
        GtkWidget* widget = widget_of(view);
        const ShownTree shown{view, widget, list_view_of(widget)};
        ASSERT_NE(shown.list_view, nullptr) << c.name;
        // Roots 100 .. 107, and 99 above them once added.
        std::vector<std::uint64_t> roots = {100, 101, 102, 103, 104, 105, 106, 107};
        toolkit_->configure_tree(
            shown.view, rows_of([&](std::optional<std::uint64_t> parent) -> std::uint64_t { return parent ? 0 : roots.size(); },
                                [&](std::optional<std::uint64_t> parent, std::uint64_t index) -> std::optional<std::uint64_t> {
                                    if (parent || index >= roots.size()) return std::nullopt;
                                    return roots[index];
                                }));
        GtkWindow* window = show_in_window(widget);
        ASSERT_NE(window, nullptr) << c.name;
        ASSERT_TRUE(iterate_until([&] {
            GtkWidget* first = gtk_widget_get_first_child(shown.list_view);
            return first != nullptr && gtk_widget_get_height(first) > 0;
        })) << c.name;
        auto row_widget = [&](std::uint64_t key) { return shown_row(shown.list_view, key); };
        std::size_t reports = 0;
        for (const Step& step : c.steps) {
            reports = log_.of_kind<vesk_core::event::TreeSelectionChanged>().size();
            switch (step.act) {
                case Act::Click:
                case Act::CtrlClick:
                case Act::ShiftClick: {
                    GtkWidget* row = row_widget(step.key);
                    ASSERT_NE(row, nullptr) << c.name << ": " << step.key;
                    const unsigned modifiers =
                        step.act == Act::CtrlClick ? kControl : step.act == Act::ShiftClick ? kShift : kNoModifier;
                    ASSERT_TRUE(click(row, 1, 30, gtk_widget_get_height(row) / 2.0, modifiers)) << c.name;
                    break;
                }
                case Act::ShiftDown:
                    press_key(GDK_KEY_Down, kShift);
                    break;
                case Act::CtrlA:
                    press_key(GDK_KEY_a, kControl);
                    break;
                case Act::ReloadWithRowOnTop:
                    roots.insert(roots.begin(), 99);
                    [[fallthrough]];
                case Act::Reload:
                    reload(shown);
                    // Once the new rows are laid out, with the focus back on its row.
                    ASSERT_TRUE(iterate_until([&] { return row_widget(roots.back()) != nullptr; })) << c.name;
                    iterate_for(std::chrono::milliseconds(80));
                    break;
            }
        }
        const auto selected = log_.of_kind<vesk_core::event::TreeSelectionChanged>();
        ASSERT_EQ(selected.size(), reports + 1) << c.name;
        EXPECT_EQ(selected.back().event.get_if<vesk_core::event::TreeSelectionChanged>()->rows, c.reported) << c.name;
        close_window(window);
        log_.events.clear();
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk::testing
