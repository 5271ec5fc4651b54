// Real drags on the private X server: a payload dragged between two views
// of one window, and a reorderable list's row dragged to a new place.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>

#include "display_support.h"
#include "synthetic_input.h"
#include "vesk/core/list/list_config.h"
#include "vesk/core/list/row_diff.h"
#include "vesk/core/tree/props.h"
#include "vesk/toolkit_gtk/list_views.h"
#include "vesk/toolkit_gtk/transfer/transfer.h"

namespace vesk_toolkit_gtk::testing {
namespace {

using vesk_core::DropEvent;
using vesk_core::DropInfo;
using vesk_core::DropTargetSpec;
using vesk_core::SharedBytes;
using vesk_core::TransferItem;
using vesk_core::TransferPayload;

GtkWidget* square(int size) {
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, size, size);
    return area;
}

// A reorderable list of rows 50 high, node 41, as the toolkit builds it.
vesk_core::ViewRef reorderable_list(GtkToolkit& toolkit) {
    vesk_core::ListProps props;
    props.row_height = vesk_core::RowHeight::fixed(50);
    props.reorderable = true;
    return toolkit.create_view("vesk.list", std::any(props), 41);
}

// The callbacks of `rows` rows `height` px tall that take every move where
// it is asked and record it in `moved`.
std::shared_ptr<vesk_core::ListCallbacks> recording_moves(std::uint64_t rows, double height,
                                                          std::vector<std::pair<std::uint64_t, std::uint64_t>>& moved) {
    auto callbacks = std::make_shared<vesk_core::ListCallbacks>();
    callbacks->row_count = [rows] { return rows; };
    callbacks->bind = [](std::uint64_t, const vesk_core::ViewRef&) {};
    callbacks->cell_height = [height](const vesk_core::ViewRef&) { return height; };
    callbacks->move_target = [](std::uint64_t, std::uint64_t to) { return static_cast<std::int64_t>(to); };
    callbacks->move = [&moved](std::uint64_t from, std::uint64_t to) { moved.emplace_back(from, to); };
    return callbacks;
}

// The same over the rows whose keys `keys` holds, which the test may
// change while the list shows them: the count and the keys follow it.
std::shared_ptr<vesk_core::ListCallbacks> recording_keyed_moves(
    std::vector<std::uint64_t>& keys, double height, std::vector<std::pair<std::uint64_t, std::uint64_t>>& moved) {
    auto callbacks = recording_moves(0, height, moved);
    callbacks->row_count = [&keys] { return std::uint64_t{keys.size()}; };
    callbacks->row_key = [&keys](std::uint64_t row) { return row < keys.size() ? keys[row] : 0; };
    return callbacks;
}

// The list shown in a raised window of its own (windows other tests left
// open may lie where a plain new window would appear), its rows laid out;
// none when no window could be shown.
GtkWindow* show_list(GtkWidget* widget, GtkWidget* list_view) {
    GtkWindow* window = show_in_window(widget);
    if (window == nullptr) return nullptr;
    EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(list_view) && gtk_widget_get_height(list_view) > 0; }));
    iterate_for(std::chrono::milliseconds(100));
    return window;
}

// A drag source and a drop target side by side, 40 px apart.
struct SideBySide {
    GtkWidget* box;
    GtkWidget* source;
    GtkWidget* target;
};
SideBySide source_beside_target() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 40);
    GtkWidget* source = square(120);
    GtkWidget* target = square(120);
    gtk_box_append(GTK_BOX(box), source);
    gtk_box_append(GTK_BOX(box), target);
    return {box, source, target};
}

struct DropTrace {
    int enter = 0;
    int leave = 0;
    int motion = 0;
    std::vector<DropEvent> drops;
};

std::shared_ptr<DropTargetSpec> traced_target(DropTrace& trace, std::vector<std::string> accepted) {
    auto spec = std::make_shared<DropTargetSpec>();
    spec->accepted = std::move(accepted);
    spec->on_enter = [&trace](const DropInfo&) { ++trace.enter; };
    spec->on_leave = [&trace] { ++trace.leave; };
    spec->on_motion = [&trace](const DropInfo&) { ++trace.motion; };
    spec->on_drop = [&trace](const DropEvent& event) {
        trace.drops.push_back(event);
        return true;
    };
    return spec;
}

// Another application (the display tests' child program, run with `argv`)
// drags from its window at the screen's origin onto a view of ours with the
// drop target `spec`, 400 px to its right. Returns once `done` holds (a
// failure if it never does within `limit`), with a little more time for
// what the drag's end still sends, and both windows gone.
void drag_from_other_application(std::vector<std::string> argv, const std::shared_ptr<DropTargetSpec>& spec,
                                 const std::function<bool()>& done, std::chrono::milliseconds limit) {
    Child other(std::move(argv));
    ASSERT_TRUE(other.wait_for("READY")) << "the other application did not start";
    GtkWidget* target = square(150);
    attach_drop_target(target, spec);
    GtkWindow* window = show_in_window(target);
    ASSERT_NE(window, nullptr);
    move_window(window, 400, 0);
    int to_x = 0, to_y = 0;
    ASSERT_TRUE(root_point(target, 75, 75, to_x, to_y));
    drag_on_root(100, 100, to_x, to_y);
    EXPECT_TRUE(iterate_until(done, limit));
    iterate_for(std::chrono::milliseconds(100));
    close_window(window);
    other.stop();
}

TEST(Transfer, ADragBetweenTwoViewsDeliversTheWholePayload) {
    ensure_gtk();
    const auto [box, source, target] = source_beside_target();

    const TransferPayload payload{{TransferItem{{{"text/plain", SharedBytes::copy_of("first")},
                                                 {"text/uri-list", SharedBytes::copy_of("file:///first")}}},
                                   TransferItem{{{"text/plain", SharedBytes::copy_of("second")}}}}};
    std::vector<std::pair<double, double>> presses;
    attach_drag_source(source, [&](double x, double y) {
        presses.emplace_back(x, y);
        return std::make_shared<TransferPayload>(payload);
    });
    DropTrace trace;
    auto spec = traced_target(trace, {"text/plain"});
    attach_drop_target(target, spec);

    GtkWindow* window = show_in_window(box);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(drag(source, 60, 60, target, 60, 50));
    EXPECT_TRUE(iterate_until([&] { return !trace.drops.empty(); }, std::chrono::seconds(5)));
    iterate_for(std::chrono::milliseconds(100));
    close_window(window);

    ASSERT_EQ(trace.drops.size(), 1u);
    EXPECT_EQ(trace.drops[0].payload, payload);
    EXPECT_TRUE(trace.drops[0].local);
    EXPECT_NEAR(trace.drops[0].y, 50, 2);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(trace.enter, 1);
    EXPECT_GE(trace.motion, 1);
    EXPECT_EQ(trace.leave, 1);
    EXPECT_FALSE(*spec->hovering);
}

// A target that leaves the screen while a drag hovers over it (its page
// switched, its row taken out) has been left: its leave runs and its
// hovering clears. Shown again, it takes the next drag, entered anew.
TEST(Transfer, ATargetLeavingTheScreenUnderADragIsLeft) {
    ensure_gtk();
    struct Case {
        const char* name;
        bool taken_out;
    };
    const Case cases[] = {{"hidden", false}, {"taken out of its parent", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [box, source, target] = source_beside_target();
        attach_drag_source(source, [](double, double) {
            return std::make_shared<TransferPayload>(
                TransferPayload{{TransferItem{{{"text/plain", SharedBytes::copy_of("x")}}}}});
        });
        DropTrace trace;
        auto spec = traced_target(trace, {"text/plain"});
        attach_drop_target(target, spec);
        int drags_ended = 0;
        GListModel* controllers = gtk_widget_observe_controllers(source);
        for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
            GObject* controller = G_OBJECT(g_list_model_get_item(controllers, i));
            if (GTK_IS_DRAG_SOURCE(controller)) {
                g_signal_connect_swapped(controller, "drag-end", G_CALLBACK(+[](int* n) { ++*n; }), &drags_ended);
            }
            g_object_unref(controller);
        }
        g_object_unref(controllers);
        GtkWindow* window = show_in_window(box);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(drag(source, 60, 60, target, 60, 60, [&, box = box, target = target] {
            ASSERT_EQ(trace.enter, 1);
            if (c.taken_out) {
                g_object_ref(target);
                gtk_box_remove(GTK_BOX(box), target);
            } else {
                gtk_widget_set_visible(target, false);
            }
            settle();
            EXPECT_EQ(trace.leave, 1) << "left as it went";
            EXPECT_FALSE(*spec->hovering);
        }));
        // The drag dropped on nothing: the source takes another once GTK
        // has ended it and slid its icon back (half a second).
        EXPECT_TRUE(iterate_until([&] { return drags_ended > 0; }));
        iterate_for(std::chrono::milliseconds(1000));
        EXPECT_TRUE(trace.drops.empty());
        EXPECT_EQ(trace.leave, 1);

        if (c.taken_out) {
            gtk_box_append(GTK_BOX(box), target);
            g_object_unref(target);
        } else {
            gtk_widget_set_visible(target, true);
        }
        ASSERT_TRUE(iterate_until([&, target = target] { return gtk_widget_get_mapped(target); }));
        settle();
        ASSERT_TRUE(drag(source, 60, 60, target, 60, 60));
        EXPECT_TRUE(iterate_until([&] { return !trace.drops.empty(); }, std::chrono::seconds(5)));
        iterate_for(std::chrono::milliseconds(100));
        EXPECT_EQ(trace.enter, 2) << "the next drag enters it again";
        EXPECT_EQ(trace.drops.size(), 1u);
        close_window(window);
    }
}

TEST(Transfer, ATargetThatRefusesGetsNoDrop) {
    ensure_gtk();
    const auto [box, source, target] = source_beside_target();
    attach_drag_source(source, [](double, double) {
        return std::make_shared<TransferPayload>(
            TransferPayload{{TransferItem{{{"text/plain", SharedBytes::copy_of("x")}}}}});
    });
    DropTrace trace;
    auto spec = traced_target(trace, {"image/png"});
    attach_drop_target(target, spec);
    GtkWindow* window = show_in_window(box);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(drag(source, 60, 60, target, 60, 60));
    iterate_for(std::chrono::milliseconds(300));
    close_window(window);
    EXPECT_TRUE(trace.drops.empty());
    EXPECT_EQ(trace.enter, 0);
    EXPECT_EQ(trace.leave, 0);
}

// A view given a new drop target, or a new drag source, uses the new one
// alone: the one it replaced sees nothing more.
TEST(Transfer, ANewTargetOrSourceReplacesTheOldOne) {
    ensure_gtk();
    const auto [box, source, target] = source_beside_target();
    std::vector<std::string> asked;
    auto offering = [&asked](const char* text) {
        return [text, &asked](double, double) {
            asked.emplace_back(text);
            return std::make_shared<TransferPayload>(
                TransferPayload{{TransferItem{{{"text/plain", SharedBytes::copy_of(text)}}}}});
        };
    };
    attach_drag_source(source, offering("old"));
    attach_drag_source(source, offering("new"));
    DropTrace old_trace, new_trace;
    auto old_spec = traced_target(old_trace, {"text/plain"});
    auto new_spec = traced_target(new_trace, {"text/plain"});
    attach_drop_target(target, old_spec);
    attach_drop_target(target, new_spec);

    GtkWindow* window = show_in_window(box);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(drag(source, 60, 60, target, 60, 60));
    EXPECT_TRUE(iterate_until([&] { return !new_trace.drops.empty(); }, std::chrono::seconds(5)));
    iterate_for(std::chrono::milliseconds(300));
    close_window(window);

    ASSERT_EQ(new_trace.drops.size(), 1u);
    const TransferPayload expected{{TransferItem{{{"text/plain", SharedBytes::copy_of("new")}}}}};
    EXPECT_EQ(new_trace.drops[0].payload, expected);
    EXPECT_EQ(asked, std::vector<std::string>{"new"});
    EXPECT_TRUE(old_trace.drops.empty());
    EXPECT_EQ(old_trace.enter, 0);
    EXPECT_FALSE(*old_spec->hovering);
}

// Another application drags plain text from its window at the screen's
// origin onto a target of ours beside it.
TEST(Transfer, PlainTextFromAnotherApplication) {
    ensure_gtk();
    DropTrace trace;
    drag_from_other_application({VESK_GTK_CHILD, "drag-source"}, traced_target(trace, {"text/plain"}),
                                [&] { return !trace.drops.empty(); }, std::chrono::seconds(5));
    ASSERT_EQ(trace.drops.size(), 1u);
    const TransferPayload expected{{TransferItem{{{"text/plain", SharedBytes::copy_of("plain words")}}}}};
    EXPECT_EQ(trace.drops[0].payload, expected);
    EXPECT_FALSE(trace.drops[0].local);
}

// Another application's drop that gives nothing: the transfer bytes it
// offers first do not decode. No drop reaches the target, and the drag
// still ends there: hovering clears and on_leave runs.
TEST(Transfer, ADropThatGivesNothingStillLeavesTheTarget) {
    ensure_gtk();
    DropTrace trace;
    const auto spec = traced_target(trace, {"text/plain"});
    drag_from_other_application({VESK_GTK_CHILD, "drag-source", "garbled"}, spec,
                                [&] { return trace.leave > 0; }, std::chrono::seconds(10));
    EXPECT_EQ(trace.enter, 1);
    EXPECT_EQ(trace.leave, 1);
    EXPECT_TRUE(trace.drops.empty());
    EXPECT_FALSE(*spec->hovering);
}

// Rows change under a row's drag: a row above it goes, or the dragged row
// itself. The drop moves the row the person picked up, wherever it is now,
// and nothing when it has gone; never the row that took its place.
TEST(Transfer, AListRowDraggedWhileTheRowsChangeMovesThatRow) {
    ensure_gtk();
    struct Case {
        const char* name;
        std::uint64_t removed;  // the row the application takes out mid-drag
        std::vector<std::pair<std::uint64_t, std::uint64_t>> moved;
    };
    const Case cases[] = {
        // Row 2 (key 102) is dragged to y = 225; row 0 goes, so it is row 1
        // and the drop lands on row 4.
        {"a row above goes", 0, {{1, 4}}},
        {"the dragged row goes", 2, {}},
    };
    for (const Case& c : cases) {
        auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        vesk_core::ViewRef view = reorderable_list(*toolkit);
        GtkWidget* widget = widget_of(view);
        GtkWidget* list_view = list_view_of(widget);
        ASSERT_NE(list_view, nullptr);
        std::vector<std::uint64_t> keys{100, 101, 102, 103, 104, 105};
        std::vector<std::pair<std::uint64_t, std::uint64_t>> moved;
        toolkit->configure_list(view, recording_keyed_moves(keys, 50, moved));
        GtkWindow* window = show_list(widget, list_view);
        ASSERT_NE(window, nullptr);

        GListModel* rows = G_LIST_MODEL(gtk_list_view_get_model(GTK_LIST_VIEW(list_view)));
        ASSERT_TRUE(drag(list_view, 100, 125, list_view, 100, 225, [&] {
            EXPECT_TRUE(current_row_drag()) << c.name << ": the drag is open";
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(c.removed));
            toolkit->update_view(view, "vesk.list",
                                 std::any(vesk_core::ListUpdate{vesk_core::ListUpdate::ApplyOps{{vesk_core::RowOp::remove(c.removed)}}}),
                                 nullptr);
            EXPECT_TRUE(iterate_until([&] { return g_list_model_get_n_items(rows) == keys.size(); })) << c.name;
            iterate_for(std::chrono::milliseconds(100));
        }));
        iterate_for(std::chrono::milliseconds(300));
        EXPECT_EQ(moved, c.moved) << c.name;
        EXPECT_FALSE(current_row_drag()) << c.name;
        close_window(window);
    }
}

// The first controller of type `type` on `widget` or the nearest ancestor
// that has one.
GtkEventController* controller_above(GtkWidget* widget, GType type) {
    for (GtkWidget* w = widget; w != nullptr; w = gtk_widget_get_parent(w)) {
        GListModel* controllers = gtk_widget_observe_controllers(w);
        GtkEventController* found = nullptr;
        for (guint i = 0; i < g_list_model_get_n_items(controllers) && found == nullptr; ++i) {
            auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
            if (G_TYPE_CHECK_INSTANCE_TYPE(controller, type)) found = controller;
            g_object_unref(controller);
        }
        g_object_unref(controllers);
        if (found != nullptr) return found;
    }
    return nullptr;
}

// The rows change and the person picks a row up, or lets one go, before
// the list has shown the change (in the same turn): the drag holds the row
// they saw and lands on the row they saw under the pointer, both at their
// places among the application's rows. A row already taken out is neither
// picked up nor landed on.
TEST(Transfer, AListRowDraggedBeforeTheRowsRefreshIsTheRowShown) {
    ensure_gtk();
    enum class Changed { BeforePickUp, BeforeDrop };
    struct Case {
        const char* name;
        Changed when;
        std::uint64_t removed;  // the row the application has just taken out
        std::optional<std::uint64_t> dragged;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> moved;
    };
    // Row 2 (key 102) is picked up at y = 125 and let go at y = 225, on the
    // fifth row shown.
    const Case cases[] = {
        // Row 0 has gone: it is row 1, let go on row 4 of the refreshed rows.
        {"a row above went before the pick-up", Changed::BeforePickUp, 0, 1, {{1, 4}}},
        {"the picked row went before the pick-up", Changed::BeforePickUp, 2, std::nullopt, {}},
        // Row 3 has gone: the row shown under the pointer (key 104) is row 3.
        {"a row above the pointer went before the drop", Changed::BeforeDrop, 3, 2, {{2, 3}}},
        {"the row under the pointer went before the drop", Changed::BeforeDrop, 4, 2, {}},
    };
    for (const Case& c : cases) {
        auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        vesk_core::ViewRef view = reorderable_list(*toolkit);
        GtkWidget* widget = widget_of(view);
        GtkWidget* list_view = list_view_of(widget);
        ASSERT_NE(list_view, nullptr);
        std::vector<std::uint64_t> keys{100, 101, 102, 103, 104, 105};
        std::vector<std::pair<std::uint64_t, std::uint64_t>> moved;
        toolkit->configure_list(view, recording_keyed_moves(keys, 50, moved));
        GtkWindow* window = show_list(widget, list_view);
        ASSERT_NE(window, nullptr);
        GListModel* rows = G_LIST_MODEL(gtk_list_view_get_model(GTK_LIST_VIEW(list_view)));
        // The application takes the row out; the list shows it on its refresh.
        auto take_out = [&] {
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(c.removed));
            toolkit->update_view(view, "vesk.list",
                                 std::any(vesk_core::ListUpdate{vesk_core::ListUpdate::ApplyOps{{vesk_core::RowOp::remove(c.removed)}}}),
                                 nullptr);
        };
        auto shown = [&] {
            EXPECT_TRUE(iterate_until([&] { return g_list_model_get_n_items(rows) == keys.size(); })) << c.name;
            iterate_for(std::chrono::milliseconds(100));
        };

        if (c.when == Changed::BeforePickUp) take_out();
        // The drag's start on the third row shown, as GTK begins it once the
        // pointer has moved far enough with the button held.
        auto* source = controller_above(gtk_widget_pick(list_view, 100, 125, GTK_PICK_DEFAULT), GTK_TYPE_DRAG_SOURCE);
        ASSERT_NE(source, nullptr) << c.name;
        GdkContentProvider* content = nullptr;
        g_signal_emit_by_name(source, "prepare", 100.0, 25.0, &content);
        EXPECT_EQ(content != nullptr, c.dragged.has_value()) << c.name;
        if (content != nullptr) g_object_unref(content);
        const std::optional<RowDrag> drag = current_row_drag();
        EXPECT_EQ(drag ? std::optional<std::uint64_t>(drag->row) : std::nullopt, c.dragged) << c.name;
        if (c.when == Changed::BeforePickUp) shown();
        if (c.when == Changed::BeforeDrop) take_out();

        if (drag) {
            auto* target = controller_above(list_view, GTK_TYPE_DROP_TARGET);
            ASSERT_NE(target, nullptr) << c.name;
            GValue value = G_VALUE_INIT;
            g_value_init(&value, G_TYPE_UINT64);
            g_value_set_uint64(&value, drag->row);
            gboolean dropped = false;
            g_signal_emit_by_name(target, "drop", &value, 100.0, 225.0, &dropped);
            g_value_unset(&value);
            EXPECT_EQ(dropped != 0, !c.moved.empty()) << c.name;
        }
        shown();
        EXPECT_EQ(moved, c.moved) << c.name;
        clear_row_drag();
        close_window(window);
    }
}

// A reorderable list: dragging row 0 onto row 3 moves it there.
TEST(Transfer, AListRowDragsToANewPlace) {
    ensure_gtk();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    vesk_core::ViewRef view = reorderable_list(*toolkit);
    GtkWidget* widget = widget_of(view);
    GtkWidget* list_view = list_view_of(widget);
    ASSERT_NE(list_view, nullptr);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked, moved;
    auto callbacks = std::make_shared<vesk_core::ListCallbacks>();
    callbacks->row_count = [] { return std::uint64_t{6}; };
    callbacks->bind = [](std::uint64_t, const vesk_core::ViewRef&) {};
    callbacks->cell_height = [](const vesk_core::ViewRef&) { return 50.0; };
    callbacks->move_target = [&](std::uint64_t from, std::uint64_t to) -> std::int64_t {
        asked.emplace_back(from, to);
        return static_cast<std::int64_t>(to);
    };
    callbacks->move = [&](std::uint64_t from, std::uint64_t to) { moved.emplace_back(from, to); };
    toolkit->configure_list(view, callbacks);
    GtkWindow* window = show_list(widget, list_view);
    ASSERT_NE(window, nullptr);

    ASSERT_TRUE(drag(list_view, 100, 25, list_view, 100, 175));
    EXPECT_TRUE(iterate_until([&] { return !moved.empty(); }, std::chrono::seconds(5)));
    iterate_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().first, 0u);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0], (std::pair<std::uint64_t, std::uint64_t>{0, 3}));
    // The drag's end forgets the row.
    EXPECT_FALSE(current_row_drag());
    close_window(window);
}

// A short list leaves room below its rows: a row let go there lands at the
// end, whether the rows are of a fixed height or as tall as their content.
TEST(Transfer, AListRowLetGoBelowTheRowsLandsAtTheEnd) {
    ensure_gtk();
    struct Case {
        const char* name;
        vesk_core::RowHeight height;
    };
    const Case cases[] = {
        {"fixed rows", vesk_core::RowHeight::fixed(30)},
        {"rows as tall as their content", vesk_core::RowHeight::standard()},
    };
    for (const Case& c : cases) {
        auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        vesk_core::ListProps props;
        props.row_height = c.height;
        props.reorderable = true;
        vesk_core::ViewRef view = toolkit->create_view("vesk.list", std::any(props), 41);
        GtkWidget* widget = widget_of(view);
        GtkWidget* list_view = list_view_of(widget);
        ASSERT_NE(list_view, nullptr);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> moved;
        toolkit->configure_list(view, recording_moves(5, 30, moved));
        GtkWindow* window = show_list(widget, list_view);
        ASSERT_NE(window, nullptr);

        // Five rows of 30 fill 150 of the list's 300.
        ASSERT_TRUE(drag(list_view, 100, 15, list_view, 100, 160));
        EXPECT_TRUE(iterate_until([&] { return !moved.empty() && !current_row_drag(); }, std::chrono::seconds(3))) << c.name;
        EXPECT_EQ(moved, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 4}})) << c.name;
        close_window(window);
    }
}

// A row held at the bottom edge of a long list scrolls the list on to the
// rows below; once it is dropped there, the list stays where the row landed
// instead of running on to its end.
TEST(Transfer, AListStopsScrollingWhenARowIsDroppedAtItsEdge) {
    ensure_gtk();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    vesk_core::ViewRef view = reorderable_list(*toolkit);
    GtkWidget* widget = widget_of(view);
    GtkWidget* list_view = list_view_of(widget);
    ASSERT_NE(list_view, nullptr);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> moved;
    toolkit->configure_list(view, recording_moves(40, 50, moved));
    GtkWindow* window = show_list(widget, list_view);
    ASSERT_NE(window, nullptr);
    GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(gtk_widget_get_parent(list_view)));

    const double edge = gtk_widget_get_height(list_view) - 3;
    ASSERT_TRUE(drag(list_view, 100, 25, list_view, 100, edge, [&] {
        EXPECT_TRUE(iterate_until([&] { return gtk_adjustment_get_value(scroll) >= 200; })) << "the held row scrolls the list";
    }));
    EXPECT_TRUE(iterate_until([&] { return !moved.empty() && !current_row_drag(); }));
    iterate_for(std::chrono::milliseconds(100));
    const double landed = gtk_adjustment_get_value(scroll);
    iterate_for(std::chrono::milliseconds(500));
    EXPECT_EQ(gtk_adjustment_get_value(scroll), landed);
    EXPECT_LT(landed, gtk_adjustment_get_upper(scroll) - gtk_adjustment_get_page_size(scroll));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].first, 0u);
    close_window(window);
}

// A sectioned list pins its current section's header over its top rows.
// A row dragged up there lands on the row under the header, and held at
// the top edge it scrolls the list up, as it would without the header.
TEST(Transfer, AListRowDraggedUnderAPinnedHeaderReachesTheRowsThere) {
    ensure_gtk();
    struct Case {
        const char* name;
        double y;                 // where the row is let go, over the pinned header
        bool scrolls;             // held in the band along the top edge
    };
    const Case cases[] = {
        {"let go on the row under the header", 40, false},
        {"held at the top edge", 3, true},
    };
    for (const Case& c : cases) {
        auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        vesk_core::ListProps props;
        props.row_height = vesk_core::RowHeight::fixed(50);
        props.reorderable = true;
        props.sectioned = true;
        vesk_core::ViewRef view = toolkit->create_view("vesk.list", std::any(props), 41);
        GtkWidget* widget = widget_of(view);
        GtkWidget* list_view = list_view_of(widget);
        ASSERT_NE(list_view, nullptr);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> moved;
        auto callbacks = recording_moves(40, 50, moved);
        callbacks->bind_hidden = [](std::uint64_t, const vesk_core::ViewRef&) {};
        callbacks->is_section_header = [](std::uint64_t row) { return row % 10 == 0; };
        toolkit->configure_list(view, callbacks);
        GtkWindow* window = show_list(widget, list_view);
        ASSERT_NE(window, nullptr);
        GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(gtk_widget_get_parent(list_view)));
        // Row 12 at the top, under the pinned header of the section of row 10.
        gtk_adjustment_set_value(scroll, 600);
        EXPECT_TRUE(iterate_until([&] {
            GtkWidget* top = gtk_widget_pick(widget, 100, 10, GTK_PICK_DEFAULT);
            return top != nullptr && !gtk_widget_is_ancestor(top, list_view);
        })) << c.name << ": the header is pinned";

        ASSERT_TRUE(drag(list_view, 100, 125, list_view, 100, c.y, [&] {
            if (c.scrolls) {
                EXPECT_TRUE(iterate_until([&] { return gtk_adjustment_get_value(scroll) <= 400; }, std::chrono::seconds(3)))
                    << c.name << ": the held row scrolls the list up";
            }
        }));
        EXPECT_TRUE(iterate_until([&] { return !moved.empty() && !current_row_drag(); }, std::chrono::seconds(3))) << c.name;
        ASSERT_EQ(moved.size(), 1u) << c.name;
        EXPECT_EQ(moved[0].first, 14u) << c.name;
        if (!c.scrolls) {
            EXPECT_EQ(moved[0].second, 12u) << c.name;
        }
        // The header takes the pointer again once the drag is over.
        GtkWidget* top = gtk_widget_pick(widget, 100, 10, GTK_PICK_DEFAULT);
        EXPECT_TRUE(top != nullptr && !gtk_widget_is_ancestor(top, list_view)) << c.name;
        close_window(window);
    }
}

// The person picks a row, drags it further down and goes on with the keys:
// the focus went with the row, as the selection did, so Down reaches the
// row below the moved one rather than the one that took its old place.
TEST(Transfer, AMovedListRowKeepsTheFocus) {
    ensure_gtk();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    // The keys report the input device: to a sink of this test's, not to
    // whatever an earlier test left on the thread.
    toolkit->set_event_sink([](std::uint64_t, vesk_core::NodeEvent) {});
    vesk_core::ListProps props;
    props.row_height = vesk_core::RowHeight::fixed(50);
    props.reorderable = true;
    props.selectable = true;
    vesk_core::ViewRef view = toolkit->create_view("vesk.list", std::any(props), 41);
    GtkWidget* widget = widget_of(view);
    GtkWidget* list_view = list_view_of(widget);
    ASSERT_NE(list_view, nullptr);
    // The items follow the move, as an application's do.
    std::vector<std::uint64_t> keys{100, 101, 102, 103, 104, 105};
    auto callbacks = std::make_shared<vesk_core::ListCallbacks>();
    callbacks->row_count = [&] { return std::uint64_t{keys.size()}; };
    callbacks->row_key = [&](std::uint64_t row) { return row < keys.size() ? keys[row] : 0; };
    callbacks->bind = [](std::uint64_t, const vesk_core::ViewRef&) {};
    callbacks->cell_height = [](const vesk_core::ViewRef&) { return 50.0; };
    callbacks->move_target = [](std::uint64_t, std::uint64_t to) { return static_cast<std::int64_t>(to); };
    callbacks->move = [&](std::uint64_t from, std::uint64_t to) {
        const std::uint64_t key = keys[from];
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(from));
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(to), key);
    };
    toolkit->configure_list(view, callbacks);
    GtkWindow* window = show_list(widget, list_view);
    ASSERT_NE(window, nullptr);
    auto* selection = GTK_SINGLE_SELECTION(gtk_list_view_get_model(GTK_LIST_VIEW(list_view)));
    // The row (of 50 px) that holds the focus; -1 for none.
    auto focused_row = [&]() -> int {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
        if (focus == nullptr || !gtk_widget_is_ancestor(focus, list_view)) return -1;
        graphene_point_t origin{0, 0}, at{};
        if (!gtk_widget_compute_point(focus, list_view, &origin, &at)) return -1;
        return static_cast<int>(at.y / 50 + 0.5);
    };

    ASSERT_TRUE(click(list_view, 1, 100, 25));
    ASSERT_TRUE(iterate_until([&] { return focused_row() == 0 && gtk_single_selection_get_selected(selection) == 0; }));
    // Well apart from the click, so that the press is no second click.
    iterate_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(drag(list_view, 100, 25, list_view, 100, 175));
    ASSERT_TRUE(iterate_until([&] { return keys[3] == 100 && !current_row_drag(); }));
    iterate_for(std::chrono::milliseconds(200));
    EXPECT_EQ(gtk_single_selection_get_selected(selection), 3u);
    EXPECT_EQ(focused_row(), 3);
    press_key(GDK_KEY_Down);
    EXPECT_TRUE(iterate_until([&] { return gtk_single_selection_get_selected(selection) == 4u; }, std::chrono::seconds(3)))
        << "selected " << gtk_single_selection_get_selected(selection);
    close_window(window);
}

}  // namespace
}  // namespace vesk_toolkit_gtk::testing
