#pragma once
// Property updates: `GtkToolkit::update_view` classifies the node's kind as
// creation does and hands the update to the branch of that kind. The frame
// tests the update's type before it calls a branch; each branch tests the
// widget's class itself and does nothing for a widget of another class.
// Branches compare before they set, and raise the widget's
// programmatic-change flag around the backend's own writes, so nothing
// comes back as a user event.

#include <functional>

#include <gtk/gtk.h>

#include "vesk/core/tree/updates.h"

namespace vesk_toolkit_gtk::detail {

// Work an update must leave until GTK has caught up (layout, mapping, a
// model change): runs on an idle callback of the default main context at the
// default idle priority (200), after the current update pump, in the order
// it was scheduled. The job checks itself that its target still exists.
void defer_update_work(std::function<void()> job);

// --- Branches of the controls ----------------------------------------------------
void update_button(GtkWidget* widget, const vesk_core::ButtonUpdate& update);
void update_toggle(GtkWidget* widget, const vesk_core::ToggleUpdate& update);
void update_slider(GtkWidget* widget, const vesk_core::SliderUpdate& update);
void update_text_field(GtkWidget* widget, const vesk_core::TextFieldUpdate& update);
void update_text_area(GtkWidget* widget, const vesk_core::TextAreaUpdate& update);
void update_picker(GtkWidget* widget, const vesk_core::PickerUpdate& update);
void update_progress(GtkWidget* widget, const vesk_core::ProgressUpdate& update);
void update_image(GtkWidget* widget, const vesk_core::ImageUpdate& update);

}  // namespace vesk_toolkit_gtk::detail
