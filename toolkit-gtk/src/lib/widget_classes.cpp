// The backend's three widget classes, registered by hand so that a name
// already taken is caught, with their C++ instance data kept as GObject
// private data: constructed in place at instance init, destroyed at
// finalize.
#include "vesk/toolkit_gtk/widget_classes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <unordered_map>

#include "vesk/process/borrow_cell.h"
#include "vesk/process/fatal.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/process/numeric.h"
#include "vesk/spec/node_sets.h"
#include "vesk/toolkit_gtk/input/hit_testing.h"

namespace vesk_toolkit_gtk {

namespace {

// --- Registration ------------------------------------------------------------

template <typename Data>
struct ClassInfo {
    // Holds two values in turn: what g_type_add_instance_private returned at registration, then
    // the final offset once class_init has adjusted it. data() gives the right address only after
    // that adjustment, which GObject makes certain by running class_init before the first instance
    // is built.
    gint private_offset = 0;
    gpointer parent_class = nullptr;

    Data* data(gpointer instance) const {
        return static_cast<Data*>(G_STRUCT_MEMBER_P(instance, private_offset));
    }
};

// Builds the type with its parent's own class and instance sizes, so no new struct is declared;
// the C++ data goes into a private block of data_size bytes instead. Both checks come before any
// registration: GTK must be up, and the name must be free in the process-wide type table, or the
// process ends with a message.
GType register_class(const char* name, GType parent, GClassInitFunc class_init,
                     GInstanceInitFunc instance_init, gsize data_size, gint* private_offset) {
    if (!gtk_is_initialized())
        vesk_process::fatal(std::string("vesk_toolkit_gtk: GTK is not initialised; cannot register ") + name);
    if (g_type_from_name(name) != 0)
        vesk_process::fatal(std::string("vesk_toolkit_gtk: a type named ") + name + " is already registered");
    GTypeQuery query;
    g_type_query(parent, &query);
    GTypeInfo info{};
    info.class_size = static_cast<guint16>(query.class_size);
    info.class_init = class_init;
    info.instance_size = static_cast<guint16>(query.instance_size);
    info.instance_init = instance_init;
    GType type = g_type_register_static(parent, name, &info, GTypeFlags(0));
    *private_offset = g_type_add_instance_private(type, data_size);
    return type;
}

// --- VeskCell ------------------------------------------------------------------

struct CellData {
    // The keys hold no reference and are never dereferenced here, only compared. An entry left
    // behind after its child is gone still counts towards the height in cell_measure, so
    // vesk_cell_forget_child has to take it out.
    std::unordered_map<GtkWidget*, vesk_core::Rect> frames;
    // The three callables sit behind shared pointers so that a caller can copy the pointer, end
    // the borrow and only then call. A callable may therefore replace itself while it is running.
    vesk_process::BorrowCell<std::shared_ptr<const CellSizeHook>> size_hook;
    vesk_process::BorrowCell<std::shared_ptr<const CellLayout>> layout;
    vesk_process::BorrowCell<std::shared_ptr<const CellMeasure>> measure;
    // The width the layout callable last ran for. 0 makes the next allocation with a positive
    // width run it again.
    int last_width = 0;
    // True only while the layout callable runs; vesk_cell_set_child_frame reads it to leave out
    // the resize request.
    bool laying_out = false;
    // In pane mode the cell asks for no space and gives its whole area to each child; otherwise it
    // places children by their frames.
    bool pane_mode = false;
};

ClassInfo<CellData> g_cell;

// Rounds up so that a fractional size is not cut off: 20.1 becomes 21. NaN is answered first, as
// it has no integer value, and counts as 0.
int ceil_to_int(double value) {
    if (std::isnan(value)) return 0;
    return vesk_process::saturating_cast<int>(std::ceil(value));
}

int round_to_int(double value) {
    if (std::isnan(value)) return 0;
    return vesk_process::saturating_cast<int>(std::round(value));
}

// The width is recorded before the check for a callable, so a cell without one does not come back
// here at each allocation of the same width. The local shared pointer keeps the callable alive
// even if it installs another one.
void run_cell_layout(GtkWidget* cell, CellData& data, int width) {
    std::shared_ptr<const CellLayout> layout = *data.layout.borrow();
    data.last_width = width;
    if (!layout || !*layout) return;
    data.laying_out = true;
    vesk_process::ffi_guard([&] { (*layout)(cell, static_cast<double>(width)); });
    data.laying_out = false;
}

// Answers 0 for the width, and for both directions in pane mode, so the cell never forces its
// parent to grow sideways. The height comes from the measure callable or, failing that, from the
// lowest frame edge. The proposed width is ignored: frames reflect the last layout that ran.
void cell_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural,
                  int* minimum_baseline, int* natural_baseline) {
    // Set before the guarded block, so that the early returns still leave a defined answer for the
    // output pointers.
    int size = 0;
    vesk_process::ffi_guard([&] {
        CellData& data = *g_cell.data(widget);
        if (data.pane_mode || orientation == GTK_ORIENTATION_HORIZONTAL) return;
        std::shared_ptr<const CellMeasure> measure = *data.measure.borrow();
        if (measure && *measure) {
            double measured = (*measure)(widget);
            // Zero, a negative number and NaN all fail this test and fall through to the frames.
            if (measured > 0) {
                size = ceil_to_int(measured);
                return;
            }
        }
        // Frames at y 10 with height 20.5 and at y 40 with height 12 give 31 and 52, so the cell
        // asks for 52. Starting from 0 keeps frames that lie wholly above the cell from giving a
        // negative size.
        int largest = 0;
        for (const auto& [child, frame] : data.frames)
            largest = std::max(largest, ceil_to_int(frame.y + frame.height));
        size = std::max(largest, 0);
    });
    if (minimum) *minimum = size;
    if (natural) *natural = size;
    if (minimum_baseline) *minimum_baseline = -1;
    if (natural_baseline) *natural_baseline = -1;
}

// GTK wants a widget measured before it is allocated, and never given less than its minimum. The
// height is measured for the width the child will really get: asked for 80 with a minimum of 100,
// it is measured and allocated at 100.
void allocate_at(GtkWidget* child, double x, double y, int width, int height) {
    int min_width = 0;
    int min_height = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &min_width, nullptr, nullptr, nullptr);
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, std::max(width, min_width), &min_height,
                       nullptr, nullptr, nullptr);
    graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    // gtk_widget_allocate takes over this transform, so it is not released here.
    GskTransform* transform = gsk_transform_translate(nullptr, &origin);
    gtk_widget_allocate(child, std::max(width, min_width), std::max(height, min_height), -1, transform);
}

// Allocates either as a pane, where every child covers the cell, or by frames, where the layout
// callable may first compute them anew for the new width.
void cell_size_allocate(GtkWidget* widget, int width, int height, int) {
    vesk_process::ffi_guard([&] {
        CellData& data = *g_cell.data(widget);
        if (data.pane_mode) {
            // The hook finishes before the walk over the children begins, so a child it adds or
            // removes is already accounted for in this pass.
            std::shared_ptr<const CellSizeHook> hook = *data.size_hook.borrow();
            if (hook && *hook) vesk_process::ffi_guard([&] { (*hook)(width, height); });
            for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
                 child = gtk_widget_get_next_sibling(child))
                allocate_at(child, 0, 0, width, height);
            return;
        }
        // Has to come before the frames are read below. An allocation that changes only the height
        // skips it, since layout depends on the width alone.
        if (width > 0 && width != data.last_width) run_cell_layout(widget, data, width);
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
             child = gtk_widget_get_next_sibling(child)) {
            // A child nobody has given a frame still has to be allocated; asking for 0 by 0 leaves
            // it at its minimum size in the top left corner.
            auto it = data.frames.find(child);
            if (it == data.frames.end()) {
                allocate_at(child, 0, 0, 0, 0);
                continue;
            }
            const vesk_core::Rect& frame = it->second;
            allocate_at(child, std::isnan(frame.x) ? 0 : frame.x, std::isnan(frame.y) ? 0 : frame.y,
                        round_to_int(frame.width), round_to_int(frame.height));
        }
    });
}

// GTK expects a widget to have let go of its children before it is finalized. Dispose can run more
// than once; a second run finds no children and an empty map.
void cell_dispose(GObject* object) {
    vesk_process::ffi_guard([&] {
        GtkWidget* widget = GTK_WIDGET(object);
        while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
        g_cell.data(object)->frames.clear();
    });
    G_OBJECT_CLASS(g_cell.parent_class)->dispose(object);
}

// The data was built with placement new, so its destructor is called by hand, and before chaining
// up, because the parent's finalize ends with the memory being freed.
void cell_finalize(GObject* object) {
    g_cell.data(object)->~CellData();
    G_OBJECT_CLASS(g_cell.parent_class)->finalize(object);
}

void cell_class_init(gpointer klass, gpointer) {
    // Turns the registration-time value into the real offset; without it data() would point at the
    // wrong memory in cell_init.
    g_type_class_adjust_private_offset(klass, &g_cell.private_offset);
    g_cell.parent_class = g_type_class_peek_parent(klass);
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->dispose = &cell_dispose;
    object_class->finalize = &cell_finalize;
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->measure = &cell_measure;
    widget_class->size_allocate = &cell_size_allocate;
}

// GObject hands over zeroed memory, which is not yet a constructed map or shared pointer;
// placement new makes it one.
void cell_init(GTypeInstance* instance, gpointer) { new (g_cell.data(instance)) CellData(); }

// --- VeskFixed -------------------------------------------------------------------

struct FixedData {
    InputRecord input;
    FixedDecoration decoration;
};

ClassInfo<FixedData> g_fixed;

void fixed_finalize(GObject* object) {
    g_fixed.data(object)->~FixedData();
    G_OBJECT_CLASS(g_fixed.parent_class)->finalize(object);
}

void fixed_class_init(gpointer klass, gpointer) {
    g_type_class_adjust_private_offset(klass, &g_fixed.private_offset);
    g_fixed.parent_class = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = &fixed_finalize;
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    // Hit testing and drawing are replaced; measuring and allocation stay those of GtkFixed. The
    // parent's drawing remains reachable through vesk_fixed_snapshot_children.
    widget_class->contains = &contains_with_slop;
    widget_class->snapshot = &snapshot_decorated;
}

void fixed_init(GTypeInstance* instance, gpointer) { new (g_fixed.data(instance)) FixedData(); }

// --- VeskCanvas ------------------------------------------------------------------

struct CanvasData {
    InputRecord input;
};

ClassInfo<CanvasData> g_canvas;

void canvas_finalize(GObject* object) {
    g_canvas.data(object)->~CanvasData();
    G_OBJECT_CLASS(g_canvas.parent_class)->finalize(object);
}

void canvas_class_init(gpointer klass, gpointer) {
    g_type_class_adjust_private_offset(klass, &g_canvas.private_offset);
    g_canvas.parent_class = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = &canvas_finalize;
    GTK_WIDGET_CLASS(klass)->contains = &contains_with_slop;
}

void canvas_init(GTypeInstance* instance, gpointer) { new (g_canvas.data(instance)) CanvasData(); }

// Gives null for null and for any other kind of widget, which turns the setters below into no-ops
// on them.
CellData* cell_data(GtkWidget* widget) {
    return is_vesk_cell(widget) ? g_cell.data(widget) : nullptr;
}

FixedData* fixed_data(GtkWidget* widget) {
    return is_vesk_fixed(widget) ? g_fixed.data(widget) : nullptr;
}

}  // namespace

// Registers on the first call only. The once guard also makes threads that arrive meanwhile wait
// for the finished type rather than register the name twice, which register_class treats as fatal.
GType vesk_cell_get_type() {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        GType registered = register_class("VeskCell", GTK_TYPE_WIDGET, &cell_class_init, &cell_init,
                                          sizeof(CellData), &g_cell.private_offset);
        g_once_init_leave(&type, registered);
    }
    return static_cast<GType>(type);
}

GType vesk_fixed_get_type() {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        GType registered = register_class("VeskFixed", GTK_TYPE_FIXED, &fixed_class_init, &fixed_init,
                                          sizeof(FixedData), &g_fixed.private_offset);
        g_once_init_leave(&type, registered);
    }
    return static_cast<GType>(type);
}

GType vesk_canvas_get_type() {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        GType registered = register_class("VeskCanvas", GTK_TYPE_DRAWING_AREA, &canvas_class_init,
                                          &canvas_init, sizeof(CanvasData), &g_canvas.private_offset);
        g_once_init_leave(&type, registered);
    }
    return static_cast<GType>(type);
}

// Even this question registers the class if it is the first use, so GTK has to be initialised
// before it is asked about a widget.
bool is_vesk_cell(GtkWidget* widget) {
    return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, vesk_cell_get_type());
}
bool is_vesk_fixed(GtkWidget* widget) {
    return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, vesk_fixed_get_type());
}
bool is_vesk_canvas(GtkWidget* widget) {
    return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, vesk_canvas_get_type());
}

// Like any new GTK widget, the result carries a floating reference, which the parent it is put
// into takes over.
GtkWidget* vesk_cell_new() { return GTK_WIDGET(g_object_new(vesk_cell_get_type(), nullptr)); }
GtkWidget* vesk_fixed_new() { return GTK_WIDGET(g_object_new(vesk_fixed_get_type(), nullptr)); }
GtkWidget* vesk_canvas_new() { return GTK_WIDGET(g_object_new(vesk_canvas_get_type(), nullptr)); }

void vesk_cell_set_pane_mode(GtkWidget* cell, bool pane_mode) {
    if (CellData* data = cell_data(cell)) {
        data->pane_mode = pane_mode;
        gtk_widget_queue_resize(cell);
    }
}

void vesk_cell_set_size_hook(GtkWidget* cell, CellSizeHook hook) {
    CellData* data = cell_data(cell);
    if (!data) return;
    auto next = std::make_shared<const CellSizeHook>(std::move(hook));
    // Declared outside the block so that the old hook is destroyed after the borrow has ended:
    // what it captured may reach this cell again as it goes.
    std::shared_ptr<const CellSizeHook> previous;
    {
        auto slot = data->size_hook.borrow_mut();
        previous = std::exchange(*slot, std::move(next));
    }
}

void vesk_cell_set_child_frame(GtkWidget* cell, GtkWidget* child, vesk_core::Rect frame) {
    if (CellData* data = cell_data(cell)) {
        data->frames[child] = frame;
        // Inside its layout callable the cell is allocating already.
        if (!data->laying_out) gtk_widget_queue_resize(cell);
    }
}

void vesk_cell_forget_child(GtkWidget* cell, GtkWidget* child) {
    if (CellData* data = cell_data(cell)) data->frames.erase(child);
}

void vesk_cell_set_sizing(GtkWidget* cell, CellLayout layout, CellMeasure measure) {
    CellData* data = cell_data(cell);
    if (!data) return;
    auto next_layout = std::make_shared<const CellLayout>(std::move(layout));
    auto next_measure = std::make_shared<const CellMeasure>(std::move(measure));
    std::shared_ptr<const CellLayout> old_layout;
    std::shared_ptr<const CellMeasure> old_measure;
    {
        auto slot = data->layout.borrow_mut();
        old_layout = std::exchange(*slot, std::move(next_layout));
    }
    {
        auto slot = data->measure.borrow_mut();
        old_measure = std::exchange(*slot, std::move(next_measure));
    }
    // A cell that has a size is laid out at once, which also gives the measure callable fresh
    // frames. One without a size waits: resetting last_width makes its first allocation run the
    // layout.
    const int width = gtk_widget_get_width(cell);
    if (width > 0)
        run_cell_layout(cell, *data, width);
    else
        data->last_width = 0;
    // The measure callable decides the cell's height from now on.
    gtk_widget_queue_resize(cell);
}

bool vesk_cell_is_laying_out(GtkWidget* cell) {
    CellData* data = cell_data(cell);
    return data != nullptr && data->laying_out;
}

InputRecord* input_record(GtkWidget* widget) {
    if (is_vesk_fixed(widget)) return &g_fixed.data(widget)->input;
    if (is_vesk_canvas(widget)) return &g_canvas.data(widget)->input;
    return nullptr;
}

// Tests a point in the widget's own coordinates against its bounds widened by the slop, edges
// included. With width 100, leading 8 and trailing 2, right to left swaps the sides and x may run
// from -2 to 108. A record that is neither targetable nor has a node in the input set refuses
// every point.
bool input_record_contains(const InputRecord& record, double width, double height, double x,
                           double y, bool right_to_left) {
    if (!record.targetable && !(record.node && vesk_spec::node_in_input_set(*record.node))) return false;
    const vesk_core::Insets& slop = record.hit_slop;
    const double left = right_to_left ? slop.trailing : slop.leading;
    const double right = right_to_left ? slop.leading : slop.trailing;
    return y >= -slop.top && y <= height + slop.bottom && x >= -left && x <= width + right;
}

FixedDecoration* fixed_decoration(GtkWidget* widget) {
    FixedData* data = fixed_data(widget);
    return data ? &data->decoration : nullptr;
}

// Goes to the parent class directly; calling the widget's own snapshot would enter
// snapshot_decorated again.
void vesk_fixed_snapshot_children(GtkWidget* fixed, GtkSnapshot* snapshot) {
    GTK_WIDGET_CLASS(g_fixed.parent_class)->snapshot(fixed, snapshot);
}

}  // namespace vesk_toolkit_gtk
