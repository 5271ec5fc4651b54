/*
 * Ties a paned's drag gestures and keyboard focus to its children's visibility, through
 * notify::visible handlers on both children. One entry point records the gestures and sets their
 * phases at once, then again at each change; the other acts only when a child turns invisible. The
 * handlers reach the paned through weak references, so they do not keep it alive.
 */
#include "paned_handles.h"

#include <memory>
#include <utility>
#include <vector>

#include "vesk/toolkit_gtk/main_loop.h"

namespace vesk_toolkit_gtk::detail {
namespace {

struct DividerGestures {
    std::shared_ptr<GWeakRef> paned;
    // Each drag gesture with the phase GtkPaned gave it.
    std::vector<std::pair<std::shared_ptr<GWeakRef>, GtkPropagationPhase>> gestures;
};

// Recomputes from the current state of both children, so it may run any number of times. A gesture
// recorded in the capture phase goes to GTK_PHASE_NONE when the start child hides, and back to
// capture once both show.
void follow_children(const DividerGestures& record) {
    // g_weak_ref_get returns a strong reference or null, hence the unref at the end of each path
    // that got one.
    auto* paned = static_cast<GtkWidget*>(g_weak_ref_get(record.paned.get()));
    if (paned == nullptr) return;
    GtkWidget* start = gtk_paned_get_start_child(GTK_PANED(paned));
    GtkWidget* end = gtk_paned_get_end_child(GTK_PANED(paned));
    const bool shown = start != nullptr && end != nullptr && gtk_widget_get_visible(start) && gtk_widget_get_visible(end);
    for (const auto& [weak, phase] : record.gestures) {
        auto* gesture = static_cast<GtkEventController*>(g_weak_ref_get(weak.get()));
        if (gesture == nullptr) continue;
        const GtkPropagationPhase wanted = shown ? phase : GTK_PHASE_NONE;
        if (gtk_event_controller_get_propagation_phase(gesture) != wanted) {
            // A drag under way ends with the handle it started on.
            if (!shown) gtk_event_controller_reset(gesture);
            gtk_event_controller_set_propagation_phase(gesture, wanted);
        }
        g_object_unref(gesture);
    }
    g_object_unref(paned);
}

}  // namespace

void drag_divider_only_while_shown(GtkWidget* paned) {
    auto record = std::make_shared<DividerGestures>();
    record->paned = share_weak_ref(paned);
    // Run this once per paned: a second run while a child is hidden would record GTK_PHASE_NONE as
    // the phase to restore.
    GListModel* controllers = gtk_widget_observe_controllers(paned);
    for (guint i = 0, n = g_list_model_get_n_items(controllers); i < n; ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        // The mouse's GtkGestureDrag and the touchscreen's GtkGesturePan,
        // which derives from it.
        if (GTK_IS_GESTURE_DRAG(controller))
            record->gestures.emplace_back(share_weak_ref(controller),
                                          gtk_event_controller_get_propagation_phase(controller));
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    for (GtkWidget* child : {gtk_paned_get_start_child(GTK_PANED(paned)), gtk_paned_get_end_child(GTK_PANED(paned))}) {
        if (child == nullptr) continue;
        connect_signal<GObject*, GParamSpec*>(child, "notify::visible",
                                              [record](GObject*, GParamSpec*) { follow_children(*record); });
    }
    // A child already hidden sends no notification, so the first state is applied here.
    follow_children(*record);
}

void focus_shown_side_when_hidden(GtkWidget* paned) {
    std::shared_ptr<GWeakRef> weak = share_weak_ref(paned);
    for (GtkWidget* child : {gtk_paned_get_start_child(GTK_PANED(paned)), gtk_paned_get_end_child(GTK_PANED(paned))}) {
        if (child == nullptr) continue;
        connect_signal<GObject*, GParamSpec*>(child, "notify::visible", [weak](GObject* object, GParamSpec*) {
            // The signal comes for showing as well; only hiding has a focus to move.
            if (gtk_widget_get_visible(GTK_WIDGET(object))) return;
            auto* divider = static_cast<GtkWidget*>(g_weak_ref_get(weak.get()));
            if (divider == nullptr) return;
            GtkRoot* root = gtk_widget_get_root(divider);
            GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
            // Told before GTK moves the focus: it may still be inside.
            if (focus != nullptr && (focus == divider || gtk_widget_is_ancestor(focus, GTK_WIDGET(object)))) {
                GtkWidget* start = gtk_paned_get_start_child(GTK_PANED(divider));
                // With the start child hiding this picks the end child, and the reverse; if that
                // one is hidden too, the focus is left to GTK.
                GtkWidget* shown = GTK_WIDGET(object) == start ? gtk_paned_get_end_child(GTK_PANED(divider)) : start;
                if (shown != nullptr && gtk_widget_get_visible(shown)) gtk_widget_child_focus(shown, GTK_DIR_TAB_FORWARD);
            }
            g_object_unref(divider);
        });
    }
}

}  // namespace vesk_toolkit_gtk::detail
