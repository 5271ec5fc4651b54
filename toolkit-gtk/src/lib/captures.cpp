// Captures of windows, dialogs and views as PNG bytes through the window's
// own renderer, the wait for a freshly painted frame, and what a view shows
// read from its widget.
#include <adwaita.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "control_records.h"
#include "toolkit_state.h"
#include "vesk/toolkit_gtk/capture_scale.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "windows.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;
using Capture = vesk_process::Result<Toolkit::Bytes, std::string>;

namespace {

// A presented dialog's opening animation runs this long.
constexpr gint64 kPresentationMicros = 400'000;

Capture capture_error(const char* text) { return vesk_process::Err(std::string(text)); }

Capture capture_widget(GtkWidget* widget) {
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    if (width <= 0 || height <= 0) return capture_error("zero-size window");
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    g_object_unref(paintable);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (node == nullptr) return capture_error("empty render node");
    // The widget's own box, also without a scale: the node's bounds cover
    // only what was drawn, which would crop the image to its children.
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    if (const std::optional<double> scale = capture_scale()) {
        const auto s = static_cast<float>(*scale);
        const bool dark = adw_style_manager_get_dark(adw_style_manager_get_default());
        const GdkRGBA backdrop = dark ? GdkRGBA{34 / 255.f, 34 / 255.f, 38 / 255.f, 1}
                                      : GdkRGBA{250 / 255.f, 250 / 255.f, 251 / 255.f, 1};
        // The renderer makes a whole pixel of a part one at the right and
        // bottom edges (a side of 291 at 1.125 is 327.375 pixels, rendered
        // as 328): the backdrop reaches to the image's last pixels, which a
        // backdrop of the widget's size alone would leave partly clear.
        const double pixel_width = std::ceil(width * *scale);
        const double pixel_height = std::ceil(height * *scale);
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(pixel_width / *scale),
                                                          static_cast<float>(pixel_height / *scale));
        GtkSnapshot* scaled = gtk_snapshot_new();
        gtk_snapshot_scale(scaled, s, s);
        gtk_snapshot_append_color(scaled, &backdrop, &bounds);
        gtk_snapshot_append_node(scaled, node);
        gsk_render_node_unref(node);
        node = gtk_snapshot_free_to_node(scaled);
        if (node == nullptr) return capture_error("empty render node");
        viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(pixel_width), static_cast<float>(pixel_height));
    }
    GtkNative* native = gtk_widget_get_native(widget);
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (native == nullptr || renderer == nullptr) {
        gsk_render_node_unref(node);
        return capture_error(native == nullptr ? "no native" : "no renderer");
    }
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    GBytes* png = gdk_texture_save_to_png_bytes(texture);
    g_object_unref(texture);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(png, &size));
    Toolkit::Bytes bytes(data, data + size);
    g_bytes_unref(png);
    return bytes;
}

// The first widget named "sheet" in CSS, the widget itself first, then its
// children in order, depth first.
GtkWidget* find_sheet(GtkWidget* widget) {
    if (g_strcmp0(gtk_widget_get_css_name(widget), "sheet") == 0) return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = find_sheet(child)) return found;
    return nullptr;
}

std::shared_ptr<vesk_spec::CaptureSlot> capture_slot(GtkWidget* widget) {
    auto& table = detail::toolkit_state().capture_slots;
    if (auto slot = table.get(widget); slot && *slot) return *slot;
    auto slot = std::make_shared<vesk_spec::CaptureSlot>();
    table.insert(widget, slot);
    detail::purge_when_finalized(G_OBJECT(widget));
    return slot;
}

// The text of a button: its label child, or the first label of a box child;
// none for a button that shows no label (an icon).
std::optional<std::string> button_text(GtkWidget* button) {
    GtkWidget* child = gtk_button_get_child(GTK_BUTTON(button));
    if (child && GTK_IS_LABEL(child)) return gtk_label_get_text(GTK_LABEL(child));
    if (child && GTK_IS_BOX(child))
        for (GtkWidget* c = gtk_widget_get_first_child(child); c; c = gtk_widget_get_next_sibling(c))
            if (GTK_IS_LABEL(c)) return gtk_label_get_text(GTK_LABEL(c));
    return std::nullopt;
}

std::uint8_t shown_state(GtkWidget* widget) {
    GtkRoot* root = gtk_widget_get_root(widget);
    if (root && gtk_widget_get_mapped(GTK_WIDGET(root))) return gtk_widget_is_drawable(widget) ? 1 : 0;
    if (!gtk_widget_get_visible(widget)) return 0;
    for (GtkWidget* current = widget;;) {
        if (!gtk_widget_get_child_visible(current)) return 0;
        GtkWidget* parent = gtk_widget_get_parent(current);
        if (parent == nullptr) return 2;
        if (!gtk_widget_get_visible(parent)) return 0;
        current = parent;
    }
}

// What a picker shows selected: the drop-down's item, else the label of the
// first active toggle button, else that of the first active check button;
// none while nothing is selected.
std::optional<std::string> picker_text(const detail::PickerRecord& record) {
    if (record.drop_down != nullptr) {
        GObject* item = G_OBJECT(gtk_drop_down_get_selected_item(record.drop_down));
        if (item && GTK_IS_STRING_OBJECT(item)) return gtk_string_object_get_string(GTK_STRING_OBJECT(item));
        return std::nullopt;
    }
    for (GtkToggleButton* button : record.toggle_buttons)
        if (gtk_toggle_button_get_active(button)) {
            const char* label = gtk_button_get_label(GTK_BUTTON(button));
            return label ? label : "";
        }
    for (GtkCheckButton* button : record.check_buttons)
        if (gtk_check_button_get_active(button)) {
            const char* label = gtk_check_button_get_label(button);
            return label ? label : "";
        }
    return std::nullopt;
}

std::string buffer_text(GtkTextBuffer* buffer) {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, false);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

}  // namespace

Capture GtkToolkit::window_image() {
    if (content_ == nullptr) return capture_error("no window");
    return capture_widget(content_);
}

Capture GtkToolkit::root_image() {
    if (content_ == nullptr) return capture_error("no window");
    GtkRoot* root = gtk_widget_get_root(content_);
    if (root == nullptr) return capture_error("no window root");
    return capture_widget(GTK_WIDGET(root));
}

Capture GtkToolkit::dialog_image(const ViewRef& view) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return capture_error("no window");
    if (auto dialog = detail::dialog_window_state(widget)) {
        if (dialog->dialog == nullptr || !dialog->presented_at) return capture_error("dialog not presented");
        GtkWidget* sheet = find_sheet(GTK_WIDGET(dialog->dialog));
        return capture_widget(sheet ? sheet : GTK_WIDGET(dialog->dialog));
    }
    return capture_widget(widget);
}

vesk_process::Result<CheckpointState, std::string> GtkToolkit::capture_after_paint(const ViewRef& view,
                                                                                   std::uint32_t token) {
    GtkWidget* target = widget_of(view);
    if (target != nullptr) {
        if (auto dialog = detail::dialog_window_state(target)) {
            // The tree takes a dialog that was never presented for an error,
            // not for a wait that would never end.
            if (dialog->dialog == nullptr || !dialog->presented_at)
                return vesk_process::Err(std::string("dialog not presented"));
            if (g_get_monotonic_time() - *dialog->presented_at < kPresentationMicros) return CheckpointState::Pending;
            target = GTK_WIDGET(dialog->dialog);
        }
    } else {
        target = content_;
        if (target == nullptr) return vesk_process::Err(std::string("no window to capture"));
    }
    GdkFrameClock* clock = gtk_widget_get_frame_clock(target);
    if (clock == nullptr) return CheckpointState::Pending;
    std::shared_ptr<vesk_spec::CaptureSlot> slot = capture_slot(target);
    if (slot->begin(token)) {
        auto handler = std::make_shared<gulong>(0);
        std::weak_ptr<vesk_spec::CaptureSlot> weak = slot;
        *handler = connect_signal<GdkFrameClock*>(clock, "after-paint", [handler, weak, token](GdkFrameClock* c) {
            g_signal_handler_disconnect(c, *handler);
            if (auto live = weak.lock()) live->deliver(token, std::nullopt);
        });
        gtk_widget_queue_draw(target);
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    }
    if (std::holds_alternative<vesk_spec::CaptureDelivered>(slot->take())) return CheckpointState::Ready;
    return CheckpointState::Pending;
}

ViewSnapshot GtkToolkit::snapshot_view(const ViewRef& view) {
    ViewSnapshot snapshot;
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return snapshot;
    snapshot.enabled = gtk_widget_is_sensitive(widget);
    snapshot.shown = shown_state(widget);
    if (gtk_widget_get_mapped(widget)) {
        // libadwaita 1.2 has no toolbar view: the window's toast overlay
        // holds what would be its content.
        if (GtkWidget* reference = gtk_widget_get_ancestor(widget, ADW_TYPE_TOAST_OVERLAY)) {
            graphene_rect_t bounds;
            if (gtk_widget_compute_bounds(widget, reference, &bounds))
                snapshot.frame = Rect{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
        }
    }
    if (auto picker = detail::control_state().pickers.get(widget); picker && *picker) {
        snapshot.text = picker_text(**picker);
        return snapshot;
    }
    if (GTK_IS_LABEL(widget)) {
        snapshot.text = gtk_label_get_text(GTK_LABEL(widget));
    } else if (GTK_IS_BUTTON(widget)) {
        snapshot.text = button_text(widget);
        snapshot.active = GTK_IS_TOGGLE_BUTTON(widget)
                              ? gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget))
                              : (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_CHECKED) != 0;
    } else if (GTK_IS_SWITCH(widget)) {
        snapshot.active = gtk_switch_get_active(GTK_SWITCH(widget));
    } else if (GTK_IS_CHECK_BUTTON(widget)) {
        snapshot.active = gtk_check_button_get_active(GTK_CHECK_BUTTON(widget));
    } else if (GTK_IS_SCALE(widget)) {
        snapshot.value = gtk_range_get_value(GTK_RANGE(widget));
    } else if (GTK_IS_PROGRESS_BAR(widget)) {
        snapshot.value = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget));
    } else if (GTK_IS_ENTRY(widget)) {
        // A password entry shows no text.
        if (gtk_entry_get_visibility(GTK_ENTRY(widget)))
            snapshot.text = gtk_editable_get_text(GTK_EDITABLE(widget));
    } else if (auto area = detail::control_state().text_areas.get(widget); area && *area && (*area)->buffer) {
        snapshot.text = buffer_text((*area)->buffer);
    }
    return snapshot;
}

}  // namespace vesk_toolkit_gtk
