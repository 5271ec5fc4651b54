// Parenting, removal and placement on the private display: where a child
// goes for each kind of parent, what detach and remove leave behind, how a
// frame becomes an allocation, and the size requests.
#include <cmath>

#include "../../src/lib/container_records.h"
#include "../../src/lib/parenting.h"
#include "../../src/lib/toolkit_state.h"
#include "display_support.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/props.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

// Gives each test its own toolkit, built with an empty renderer list, and its own event log.
// Widgets that the toolkit does not create are wrapped with view_of, so attach_view and
// detach_view can be driven against parents of many kinds. Only tests that check allocations or
// pixels call show; the others work on widgets that are never in a window.
class Parenting : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        toolkit_ = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        toolkit_->set_event_sink(log_.sink());
    }
    void TearDown() override {
        if (window_) gtk_window_destroy(window_);
        // The sink has to go while log_ still exists. Members are destroyed in reverse order of
        // declaration, so log_ goes before toolkit_, and an event sent after that would have no
        // log to arrive in.
        install_event_sink(nullptr);
    }

    ViewRef view_of(GtkWidget* widget) { return GtkView::retain(widget); }
    // A plain container serves as the child in most tests and, being a fixed itself, as a parent
    // too. The default node number is enough where a test does not tell nodes apart.
    ViewRef leaf(std::uint64_t node = 1) { return toolkit_->create_view("vesk.container", ContainerProps{}, node); }

    // Shows `content` in a window of its own and waits for its allocation.
    void show(GtkWidget* content, int width = 400, int height = 300) {
        // Call this at most once per test: window_ holds one window, and TearDown destroys only
        // that one.
        window_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window_, width, height);
        gtk_window_set_child(window_, content);
        gtk_window_present(window_);
        settle(content);
    }
    // Iterates until `widget` has been allocated since the last resize.
    static void settle(GtkWidget* widget) {
        // A widget that is mapped already passes this at once, so on later calls it is the fixed
        // 60 ms of main loop below that lets a new layout run. A failed ASSERT returns from settle
        // only; the calling test carries on.
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(widget); }));
        iterate_for(std::chrono::milliseconds(60));
    }

    std::unique_ptr<GtkToolkit> toolkit_;
    EventLog log_;
    GtkWindow* window_ = nullptr;
};

TEST_F(Parenting, EachParentKindTakesItsChild) {
    struct Case {
        const char* name;
        std::function<GtkWidget*()> make;
        // Where the child is expected: given the parent, the widget that
        // should become the child's parent (null: not attached).
        std::function<GtkWidget*(GtkWidget*)> holder;
    };
    const std::vector<Case> cases = {
        {"a container", [] { return vesk_fixed_new(); }, [](GtkWidget* p) { return p; }},
        {"a plain fixed", [] { return gtk_fixed_new(); }, [](GtkWidget* p) { return p; }},
        {"a cell", [] { return vesk_cell_new(); }, [](GtkWidget* p) { return p; }},
        {"a scroll view's content (a fixed in the viewport GTK adds)",
         [] {
             GtkWidget* scrolled = gtk_scrolled_window_new();
             // GtkFixed is not scrollable by itself, so GTK wraps it in a viewport. The scrolled
             // window's child is then that viewport, and the holder has to step through two levels
             // to reach the fixed.
             gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), gtk_fixed_new());
             return scrolled;
         },
         [](GtkWidget* p) {
             return gtk_viewport_get_child(GTK_VIEWPORT(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(p))));
         }},
        {"a scroll view's viewport content",
         [] {
             GtkWidget* scrolled = gtk_scrolled_window_new();
             GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
             gtk_viewport_set_child(GTK_VIEWPORT(viewport), vesk_cell_new());
             // A viewport is scrollable already and is not wrapped again, so the same two steps
             // lead to the cell here.
             gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), viewport);
             return scrolled;
         },
         [](GtkWidget* p) {
             return gtk_viewport_get_child(GTK_VIEWPORT(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(p))));
         }},
        {"a button takes nothing", [] { return gtk_button_new(); }, [](GtkWidget*) -> GtkWidget* { return nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRef parent = view_of(c.make());
        ViewRef child = leaf();
        GtkWidget* expected = c.holder(widget_of(parent));
        toolkit_->attach_view(parent, child, 0);
        // For the button the expected parent is null, so attaching must leave the child loose, and
        // the detach that follows must cope with a child that was never attached.
        EXPECT_EQ(gtk_widget_get_parent(widget_of(child)), expected);
        toolkit_->detach_view(parent, child);
        EXPECT_EQ(gtk_widget_get_parent(widget_of(child)), nullptr);
    }
    // An expander holds the child in its single slot.
    ViewRef expander = view_of(gtk_expander_new("more"));
    ViewRef slotted = leaf();
    toolkit_->attach_view(expander, slotted, 0);
    // Asked through the expander's own getter, because GtkExpander manages its child internally
    // and gtk_widget_get_parent would not answer the expander.
    EXPECT_EQ(gtk_expander_get_child(GTK_EXPANDER(widget_of(expander))), widget_of(slotted));
    toolkit_->detach_view(expander, slotted);
    EXPECT_EQ(gtk_expander_get_child(GTK_EXPANDER(widget_of(expander))), nullptr);
    // A scroll node's own widget is such a scroll view.
    ViewRef scroll = toolkit_->create_view("vesk.scroll", ScrollProps{}, 2);
    ViewRef child = leaf();
    toolkit_->attach_view(scroll, child, 0);
    // The child must land in the fixed inside the viewport, not directly under the scrolled
    // window, which takes only a single child.
    EXPECT_NE(gtk_widget_get_parent(widget_of(child)), widget_of(scroll));
    EXPECT_TRUE(GTK_IS_FIXED(gtk_widget_get_parent(widget_of(child))));
}

// A cell's natural height is the lowest bottom edge among its placed children, rounded up, and its
// natural width ignores them. Here the bottoms are 0 + 120.2, giving 121, and 40 + 40 = 80.
// Removing the first child must bring the height down to 80, and detaching the second must bring
// it to 0, so both ways out have to drop the stored frame.
TEST_F(Parenting, RemovalLeavesNoFrameInTheCell) {
    GtkWidget* cell = vesk_cell_new();
    ViewRef parent = view_of(cell);
    ViewRef first = leaf(1);
    ViewRef second = leaf(2);
    toolkit_->attach_view(parent, first, 0);
    toolkit_->attach_view(parent, second, 1);
    toolkit_->place_view(first, {0, 0, 50, 120.2}, nullptr);
    toolkit_->place_view(second, {0, 40, 50, 40}, nullptr);
    // The width starts at -1 so that the 0 expected below can only have been written by the
    // measurement.
    int natural = 0, natural_width = -1;
    gtk_widget_measure(cell, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
    gtk_widget_measure(cell, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural_width, nullptr, nullptr);
    EXPECT_EQ(natural, 121);
    EXPECT_EQ(natural_width, 0);
    GtkWidget* first_widget = widget_of(first);
    // An extra reference keeps the raw pointer valid for the parent check after remove_view,
    // whatever that call releases.
    g_object_ref(first_widget);
    toolkit_->remove_view(first);
    EXPECT_EQ(gtk_widget_get_parent(first_widget), nullptr);
    gtk_widget_measure(cell, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
    EXPECT_EQ(natural, 80) << "the removed child's frame is gone";
    g_object_unref(first_widget);
    toolkit_->detach_view(parent, second);
    gtk_widget_measure(cell, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
    EXPECT_EQ(natural, 0);
}

TEST_F(Parenting, RemovalTakesTheWidgetOutOfAFixedAndKeepsTheTreesReference) {
    ViewRef parent = leaf(1);
    ViewRef child = leaf(2);
    toolkit_->attach_view(parent, child, 0);
    GtkWidget* widget = widget_of(child);
    // A weak reference observes the widget without keeping it alive, so it can tell when the last
    // strong reference has gone.
    GWeakRef watch;
    g_weak_ref_init(&watch, widget);
    toolkit_->remove_view(child);
    EXPECT_EQ(gtk_widget_get_parent(widget), nullptr);
    // g_weak_ref_get returns a new strong reference when the object is alive. It must be given
    // back before child.reset(), or the widget would outlive the view and the last check would
    // fail.
    GObject* alive = static_cast<GObject*>(g_weak_ref_get(&watch));
    EXPECT_NE(alive, nullptr) << "the view still holds its reference";
    if (alive) g_object_unref(alive);
    child.reset();
    EXPECT_EQ(g_weak_ref_get(&watch), nullptr) << "dropping the view releases it";
    g_weak_ref_clear(&watch);
}

// The split is assembled by hand and registered in the tables under its outer widget, which is how
// attach_view finds the panes. A child with a fixed role goes to that pane whatever its index; an
// automatic child is placed by index. What was attached where is kept in split->attached, and
// detach_view must keep that list in step.
TEST_F(Parenting, SplitPanesFollowRolesAndAutomaticChildrenTheirRecordedPane) {
    auto& tables = detail::container_tables();
    GtkWidget* outer = vesk_cell_new();
    auto split = std::make_shared<detail::SplitRecord>();
    split->start_cell = vesk_cell_new();
    split->end_cell = vesk_cell_new();
    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_paned_set_start_child(GTK_PANED(paned), split->start_cell);
    gtk_paned_set_end_child(GTK_PANED(paned), split->end_cell);
    gtk_widget_set_parent(paned, outer);
    split->paned = paned;
    ViewRef parent = view_of(outer);
    tables.splits.insert(outer, split);

    ViewRef end_pane = leaf(10);
    ViewRef automatic = leaf(11);
    // Each entry pairs the child's key with its role. This child is attached at index 0 and still
    // has to go to the end cell, which shows that the role wins over the index.
    tables.split_pane_roles.insert(widget_of(end_pane), {10, detail::kEndPane});
    tables.split_pane_roles.insert(widget_of(automatic), {11, detail::kAutomaticPane});
    toolkit_->attach_view(parent, end_pane, 0);
    toolkit_->attach_view(parent, automatic, 1);
    EXPECT_EQ(gtk_widget_get_parent(widget_of(end_pane)), split->end_cell);
    EXPECT_EQ(gtk_widget_get_parent(widget_of(automatic)), split->end_cell) << "index 1 is the end pane";
    ASSERT_EQ(split->attached.size(), 2u);
    // The table entry for this child carries key 11, yet the attached record must hold 0, so the
    // key alone does not identify an automatic child.
    EXPECT_EQ(split->attached[1].key, 0u) << "automatic children are recorded without a key";

    toolkit_->detach_view(parent, automatic);
    EXPECT_EQ(gtk_widget_get_parent(widget_of(automatic)), nullptr) << "taken from the pane it went into";
    ASSERT_EQ(split->attached.size(), 1u);
    // Detaching the automatic child must drop its own record and leave the other, although both
    // sit in the same pane.
    EXPECT_EQ(split->attached[0].child, widget_of(end_pane));
    toolkit_->detach_view(parent, end_pane);
    EXPECT_TRUE(split->attached.empty());
    EXPECT_EQ(gtk_widget_get_parent(widget_of(end_pane)), nullptr);
    toolkit_->remove_view(parent);
}

// Both containers reserve child 0 for something that is not a normal page, so the titles are
// offset by one: child 1 takes titles[0], child 2 takes titles[1]. The records are built by hand
// and registered under the container's widget before the first attach, because attach_view chooses
// its behaviour from them.
TEST_F(Parenting, ViewStackPagesAndTabs) {
    auto& tables = detail::container_tables();
    // A view stack: child 0 is hidden as p0, child 1 is p1 with the first
    // title; every attached page hears its size.
    GtkWidget* stack = adw_view_stack_new();
    auto record = std::make_shared<detail::NavContainerRecord>();
    record->kind = detail::NavKind::ViewStack;
    record->view_stack.emplace();
    record->view_stack->stack = ADW_VIEW_STACK(stack);
    *record->view_stack->titles->borrow_mut() = {"First"};
    tables.nav_containers.insert(stack, record);
    ViewRef parent = view_of(stack);
    ViewRef hidden = leaf(20);
    ViewRef first = leaf(21);
    tables.nav_page_nodes.insert(widget_of(first), 21);
    toolkit_->attach_view(parent, hidden, 0);
    toolkit_->attach_view(parent, first, 1);
    // Pages are looked up by a name made from "p" and the child index, so this also checks the
    // naming: an unknown name yields no child and then no page, which the ASSERTs below catch.
    AdwViewStackPage* p0 = adw_view_stack_get_page(ADW_VIEW_STACK(stack), adw_view_stack_get_child_by_name(ADW_VIEW_STACK(stack), "p0"));
    AdwViewStackPage* p1 = adw_view_stack_get_page(ADW_VIEW_STACK(stack), adw_view_stack_get_child_by_name(ADW_VIEW_STACK(stack), "p1"));
    ASSERT_NE(p0, nullptr);
    ASSERT_NE(p1, nullptr);
    EXPECT_FALSE(adw_view_stack_page_get_visible(p0));
    EXPECT_STREQ(adw_view_stack_page_get_title(p1), "First");
    // The hidden page is counted as well, so the record holds two pages although only one is
    // visible.
    ASSERT_EQ(record->pages.size(), 2u);
    toolkit_->detach_view(parent, first);
    EXPECT_EQ(adw_view_stack_get_child_by_name(ADW_VIEW_STACK(stack), "p1"), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(widget_of(first)), nullptr);

    // A tab view: child 0 goes to the side box; 1 and 2 become tabs, named
    // by the keys and titles; detaching one closes exactly its tab.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    auto tabs = std::make_shared<detail::NavContainerRecord>();
    tabs->kind = detail::NavKind::TabView;
    tabs->tab = std::make_shared<detail::TabRecord>();
    tabs->tab->tab_view = ADW_TAB_VIEW(adw_tab_view_new());
    tabs->tab->side_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(box), tabs->tab->side_box);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(tabs->tab->tab_view));
    *tabs->tab->keys.borrow_mut() = {"a", "b"};
    *tabs->tab->titles.borrow_mut() = {"Alpha", "Beta"};
    tables.nav_containers.insert(box, tabs);
    ViewRef tab_parent = view_of(box);
    ViewRef spare = leaf(30);
    ViewRef tab_a = leaf(31);
    ViewRef tab_b = leaf(32);
    tables.page_titles.insert(widget_of(tab_b), "");
    toolkit_->attach_view(tab_parent, spare, 0);
    toolkit_->attach_view(tab_parent, tab_a, 1);
    toolkit_->attach_view(tab_parent, tab_b, 2);
    EXPECT_EQ(gtk_widget_get_parent(widget_of(spare)), tabs->tab->side_box);
    // Three children are attached but only two become tabs, since the one at index 0 went to the
    // side box.
    ASSERT_EQ(adw_tab_view_get_n_pages(tabs->tab->tab_view), 2);
    EXPECT_STREQ(adw_tab_page_get_title(adw_tab_view_get_nth_page(tabs->tab->tab_view, 0)), "Alpha");
    EXPECT_STREQ(adw_tab_page_get_title(adw_tab_view_get_nth_page(tabs->tab->tab_view, 1)), "Beta");
    toolkit_->detach_view(tab_parent, tab_a);
    ASSERT_EQ(adw_tab_view_get_n_pages(tabs->tab->tab_view), 1);
    // After the first tab closes, the remaining one moves to position 0 and must still be "Beta";
    // a count alone would not show which tab was closed.
    EXPECT_STREQ(adw_tab_page_get_title(adw_tab_view_get_nth_page(tabs->tab->tab_view, 0)), "Beta");
    EXPECT_EQ(gtk_widget_get_parent(widget_of(tab_a)), nullptr);
    toolkit_->detach_view(tab_parent, spare);
    EXPECT_EQ(gtk_widget_get_parent(widget_of(spare)), nullptr);
    toolkit_->remove_view(tab_parent);
    toolkit_->remove_view(parent);
}

TEST_F(Parenting, FramesBecomeAllocations) {
    GtkWidget* cell = vesk_cell_new();
    show(cell);
    ViewRef parent = view_of(cell);
    ViewRef child = leaf(1);
    ViewRef tall = leaf(2);
    ViewRef unplaced = leaf(3);
    gtk_widget_set_size_request(widget_of(tall), -1, 40);
    toolkit_->attach_view(parent, child, 0);
    toolkit_->attach_view(parent, tall, 1);
    toolkit_->attach_view(parent, unplaced, 2);
    toolkit_->place_view(child, {10.4, 20.6, 99.5, 0.2}, nullptr);
    toolkit_->place_view(tall, {0, 0, 30, 10}, nullptr);
    settle(cell);
    // The result is not checked here: if the wait runs out, the EXPECT below fails and reports the
    // actual width.
    iterate_until([&] { return gtk_widget_get_width(widget_of(child)) == 100; });
    EXPECT_EQ(gtk_widget_get_width(widget_of(child)), 100);
    EXPECT_EQ(gtk_widget_get_height(widget_of(child)), 0);
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t at{};
    // Maps the child's own origin into the cell's coordinates, which gives its position with the
    // fraction kept.
    ASSERT_TRUE(gtk_widget_compute_point(widget_of(child), cell, &origin, &at));
    EXPECT_FLOAT_EQ(at.x, 10.4f);
    EXPECT_FLOAT_EQ(at.y, 20.6f);
    EXPECT_EQ(gtk_widget_get_height(widget_of(tall)), 40) << "never below its minimum";
    ASSERT_TRUE(gtk_widget_compute_point(widget_of(unplaced), cell, &origin, &at));
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);
    EXPECT_EQ(gtk_widget_get_width(widget_of(unplaced)), 0) << "its minimum size";
    // The toolkit's stored frame is the one from layout, unrounded, and not the allocation made
    // from it.
    auto placed = detail::toolkit_state().placements.get(widget_of(child));
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->x, 10.4);

    // Children of a fixed container are moved and sized by request; NaN
    // sizes become 0.
    ViewRef container = leaf(4);
    ViewRef inner = leaf(5);
    toolkit_->attach_view(container, inner, 0);
    toolkit_->place_view(inner, {3.5, 4.25, 20.5, std::nan("")}, nullptr);
    int w = 0, h = 0;
    gtk_widget_get_size_request(widget_of(inner), &w, &h);
    EXPECT_EQ(w, 21);
    EXPECT_EQ(h, 0);
    // (GTK 4.8's gtk_fixed_get_child_position answers 0 for a moved
    // child; the transform holds the position.)
    float x = 0, y = 0;
    gsk_transform_to_translate(gtk_fixed_get_child_transform(GTK_FIXED(widget_of(container)), widget_of(inner)), &x, &y);
    EXPECT_FLOAT_EQ(x, 3.5f);
    EXPECT_FLOAT_EQ(y, 4.25f);
}

TEST_F(Parenting, SizeRequests) {
    ViewRef container = leaf(1);
    int w = 0, h = 0;
    // This call rounds up, so that a small content size never becomes 0: 10.2 requests 11 and 0.1
    // requests 1. The outer request further down rounds to the nearest instead.
    toolkit_->set_size_request(container, 10.2, 0.1);
    gtk_widget_get_size_request(widget_of(container), &w, &h);
    EXPECT_EQ(w, 11);
    EXPECT_EQ(h, 1);
    // NaN becomes 0 and the upper limit is 1 << 20, that is 1048576. The limit has to apply before
    // the conversion to int, because converting a double outside the range of int is undefined in
    // C++.
    toolkit_->set_size_request(container, std::nan(""), 1e20);
    gtk_widget_get_size_request(widget_of(container), &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 1 << 20) << "no longer than a widget can be drawn";

    ViewRef scroll = toolkit_->create_view("vesk.scroll", ScrollProps{}, 2);
    // For a scroll view the request goes to the content inside the viewport, not to the scroll
    // view itself. 10.5 becomes 11 and 10.4 becomes 10.
    toolkit_->set_outer_size_request(scroll, 10.5, 10.4);
    // GTK puts a viewport around the scroll view's fixed content.
    GtkWidget* content = gtk_viewport_get_child(GTK_VIEWPORT(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget_of(scroll)))));
    gtk_widget_get_size_request(content, &w, &h);
    EXPECT_EQ(w, 11);
    EXPECT_EQ(h, 10);
    ViewRef label = toolkit_->create_view("vesk.label", LabelProps{}, 3);
    toolkit_->set_outer_size_request(label, 10.5, 10.4);
    gtk_widget_get_size_request(widget_of(label), &w, &h);
    // A label is left alone by the outer request: -1 is GTK's value for no request.
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);

    EXPECT_EQ(toolkit_->measure_view(container, "vesk.container", 100), std::nullopt) << "not measured natively";
}

// A negative size from layout requests nothing below zero: GTK refuses a
// request under -1 (the widget would keep its last size) and reads -1 as
// "no request" (its natural size).
TEST_F(Parenting, NegativeSizesRequestZero) {
    struct Case {
        double width, height;
    };
    // The values cover the different ways of going wrong: -5 and -3 are below what GTK accepts, -1
    // is its "no request", -1.2 rounds up to -1, -0.6 rounds to -1 when taken to the nearest, and
    // -1e20 does not fit an int.
    const Case cases[] = {{-5, -3}, {-1, -1.2}, {-1e20, -0.6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        int w = -1, h = -1;
        ViewRef unparented = leaf(1);
        // A positive size goes in first, here and in the two blocks below. If GTK refused the
        // second request, the widget would still report 30 by 20, and the checks for 0 would show
        // it.
        toolkit_->place_view(unparented, {0, 0, 30, 20}, nullptr);
        toolkit_->place_view(unparented, {0, 0, c.width, c.height}, nullptr);
        gtk_widget_get_size_request(widget_of(unparented), &w, &h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);

        ViewRef root = leaf(2);
        toolkit_->set_size_request(root, 30, 20);
        toolkit_->set_size_request(root, c.width, c.height);
        gtk_widget_get_size_request(widget_of(root), &w, &h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);

        ViewRef scroll = toolkit_->create_view("vesk.scroll", ScrollProps{}, 3);
        toolkit_->set_outer_size_request(scroll, 30, 20);
        toolkit_->set_outer_size_request(scroll, c.width, c.height);
        GtkWidget* content = detail::content_of(widget_of(scroll));
        gtk_widget_get_size_request(content, &w, &h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk

namespace vesk_toolkit_gtk {
namespace {

// A child whose shadow must show opens the overflow of the plain
// containers it joins (those that track shadows), up to the first that is
// open already.
// The pixels of the top left `width` × `height` of `widget` as the window's
// renderer draws them, premultiplied BGRA.
std::vector<guchar> drawn_pixels(GtkWidget* widget, int width, int height) {
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
    // This consumes the snapshot, so it is not released separately. The node is null when the
    // widget drew nothing, and the function then returns an empty vector.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    std::vector<guchar> pixels;
    if (node != nullptr) {
        // The renderer belongs to the window, so the widget must be inside one that has been
        // shown.
        GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget));
        // Rendering is limited to this area, so the texture stays small however wide the widget
        // is.
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &area);
        pixels.resize(static_cast<std::size_t>(gdk_texture_get_width(texture)) * gdk_texture_get_height(texture) * 4);
        // Rows are packed without padding, at 4 bytes per pixel: an area of 300 by 60 fills 72000
        // bytes.
        gdk_texture_download(texture, pixels.data(), static_cast<gsize>(gdk_texture_get_width(texture)) * 4);
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return pixels;
}

// A frame far longer than the window (a fixed width of 1e9) was sized as
// given, and the renderer drew neither the box's fill nor its text: the
// piece vanished. The part of such a widget on screen is now drawn as that
// of a box the window's width: the same blue pixels, around the same text.
TEST_F(Parenting, AFrameLongerThanAWidgetCanBeDrawnStillShowsWhatIsOnScreen) {
    // The window's content is a cell, as in a list row, which takes no size
    // from its children, so the window keeps its own.
    GtkWidget* cell = vesk_cell_new();
    show(cell, 300, 60);
    ViewRef container = leaf(1);
    toolkit_->attach_view(view_of(cell), container, 0);
    toolkit_->place_view(container, {0, 0, 300, 60}, nullptr);
    ContainerProps filled;
    filled.background = Paint::solid(ThemeColor::fixed({0, 0, 1, 1}));
    ViewRef box = toolkit_->create_view("vesk.container", filled, 2);
    toolkit_->attach_view(container, box, 0);
    LabelProps props;
    props.text = "HHHH";
    ViewRef label = toolkit_->create_view("vesk.label", props, 3);
    toolkit_->attach_view(box, label, 0);
    // Gives the box and its label the same width, lets a layout run, then counts the pixels of the
    // container whose blue and alpha bytes, at offsets 0 and 3 of each pixel, are both over 128. A
    // picture with nothing in it counts 0.
    const auto blue_pixels = [&](double width) {
        toolkit_->place_view(box, {0, 0, width, 40}, nullptr);
        toolkit_->place_view(label, {0, 0, width, 40}, nullptr);
        iterate_for(std::chrono::milliseconds(60));
        std::size_t blue = 0;
        const std::vector<guchar> pixels = drawn_pixels(widget_of(container), 300, 60);
        for (std::size_t at = 0; at < pixels.size(); at += 4) blue += pixels[at] > 128 && pixels[at + 3] > 128 ? 1 : 0;
        return blue;
    };
    const std::size_t shown = blue_pixels(300);
    // The box covers 300 × 40 = 12000 pixels, and at least half of them must be blue. Without this
    // check, a box that is never drawn would give 0 for each width and the comparisons below would
    // pass.
    ASSERT_GT(shown, 300u * 20);
    // 1e7 and 1e9 fit an int but lie above the limit of 1 << 20, while 1e20 does not fit an int at
    // all.
    for (const double width : {1e7, 1e9, 1e20}) {
        SCOPED_TRACE(::testing::Message() << "width " << width);
        EXPECT_EQ(blue_pixels(width), shown);
        int w = 0, h = 0;
        gtk_widget_get_size_request(widget_of(label), &w, &h);
        EXPECT_LE(w, 1 << 20);
    }
}

TEST_F(Parenting, AttachingAShadowedChildOpensItsPlainAncestors) {
    ViewRef outer = leaf(1);
    ViewRef inner = leaf(2);
    // Overflow is set to hidden by hand first, so that a later "visible" can only come from
    // attaching the shadowed child.
    for (const ViewRef& v : {outer, inner}) gtk_widget_set_overflow(widget_of(v), GTK_OVERFLOW_HIDDEN);
    ContainerProps card;
    card.shadow = vesk_core::Shadow{vesk_core::ThemeColor::fixed({0, 0, 0, 0.3}), 0, 2, 6};
    ViewRef shadowed = toolkit_->create_view("vesk.container", card, 3);
    // The inner container joins the outer one before the shadowed child arrives, so the change has
    // to travel up through both ancestors in a single attach.
    toolkit_->attach_view(outer, inner, 0);
    toolkit_->attach_view(inner, leaf(4), 0);
    EXPECT_EQ(gtk_widget_get_overflow(widget_of(inner)), GTK_OVERFLOW_HIDDEN) << "a plain child opens nothing";
    toolkit_->attach_view(inner, shadowed, 1);
    EXPECT_EQ(gtk_widget_get_overflow(widget_of(inner)), GTK_OVERFLOW_VISIBLE);
    EXPECT_EQ(gtk_widget_get_overflow(widget_of(outer)), GTK_OVERFLOW_VISIBLE);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
