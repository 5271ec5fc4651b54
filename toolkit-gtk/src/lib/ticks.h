#pragma once
// Per-frame callbacks on a widget's frame clock. The body runs inside the
// panic guard and answers whether the tick continues; its state is freed
// when GTK removes the tick (by the answer, by remove_tick or with the
// widget). A contained panic removes the tick.

#include <functional>

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk::detail {

enum class TickNext { Continue, Stop };

guint add_tick(GtkWidget* widget, std::function<TickNext(GtkWidget*, GdkFrameClock*)> body);

}  // namespace vesk_toolkit_gtk::detail
