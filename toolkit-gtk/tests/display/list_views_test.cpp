// List and tree views: splice refreshes, reloads, selection snapping back
// from headers, visible-range reports, scrolling, and the tree's
// expansion and selection events.
#include <algorithm>
#include <set>

#include "container_support.h"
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

class ListViews : public BackendTest {
protected:
    // A list of `rows` rows of 50 px in a 200 × 500 window.
    void build(std::uint64_t rows, bool selectable = false) {
        rows_ = rows;
        ListProps props;
        props.row_height = RowHeight::fixed(50);
        props.selectable = selectable;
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
        callbacks_->is_section_header = [this](std::uint64_t row) { return headers_.contains(row); };
        toolkit_->configure_list(view_, callbacks_);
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
    GtkAdjustment* adjustment() { return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget_)); }

    std::uint64_t rows_ = 0;
    std::set<std::uint64_t> headers_;
    vesk_core::ViewRef view_;
    GtkWidget* widget_ = nullptr;
    GtkWidget* list_view_ = nullptr;
    std::shared_ptr<ListCallbacks> callbacks_;
    std::vector<std::uint64_t> bound_;
    std::vector<ScrolledRange> ranges_;
    std::vector<Splice> splices_;
    std::optional<SizedWindow> window_;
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

TEST_F(ListViews, RemovalTakesTheRecordAlong) {
    build(5);
    toolkit_->remove_view(view_);
    EXPECT_FALSE(toolkit_->scroll_list(view_, vesk_core::ScrollListRequest{1, 3, false, 0}));
    EXPECT_EQ(list_view_of(widget_), nullptr);
    update(ListUpdate{ListUpdate::Reload{}});
    refresh();
    EXPECT_TRUE(splices_.empty());
}

// --- Trees ---------------------------------------------------------------------

class TreeViews : public BackendTest {};

TEST_F(TreeViews, ExpansionAndSelectionReportKeys) {
    vesk_core::TreeProps props;
    auto view = toolkit_->create_view("vesk.tree", std::any(props), kNode);
    GtkWidget* widget = widget_of(view);
    GtkWidget* list_view = list_view_of(widget);
    ASSERT_NE(list_view, nullptr);
    auto callbacks = std::make_shared<vesk_core::TreeListCallbacks>();
    callbacks->child_count = [](std::optional<std::uint64_t> parent) -> std::uint64_t {
        return !parent ? 2 : *parent == 10 ? 1 : 0;
    };
    callbacks->child_at = [](std::optional<std::uint64_t> parent, std::uint64_t index) -> std::optional<std::uint64_t> {
        if (!parent) return index == 0 ? 10 : 20;
        return 11;
    };
    callbacks->cell_height = [](const vesk_core::ViewRef&) { return std::optional<double>(30.0); };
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
    iterate_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(model)), 2u);
    EXPECT_TRUE(gtk_selection_model_is_selected(model, 0));
    EXPECT_EQ(log_.of_kind<vesk_core::event::TreeRowExpanded>().size(), 1u);
    EXPECT_EQ(log_.of_kind<vesk_core::event::TreeSelectionChanged>().size(), 1u);
}

}  // namespace
}  // namespace vesk_toolkit_gtk::testing
