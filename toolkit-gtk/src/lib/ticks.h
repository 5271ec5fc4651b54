#pragma once
// Per-frame callbacks on a widget's frame clock. The body runs inside the
// panic guard and answers whether the tick continues; its state is freed
// when GTK removes the tick (by the answer, by remove_tick or with the
// widget). A contained panic removes the tick.

#include <cstddef>
#include <functional>

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk::detail {

enum class TickNext { Continue, Stop };

guint add_tick(GtkWidget* widget, std::function<TickNext(GtkWidget*, GdkFrameClock*)> body);

// The ticks added on this thread that GTK has not removed yet (for the
// tests: a widget that draws no frames keeps every tick it is given).
std::size_t live_tick_count();

}  // namespace vesk_toolkit_gtk::detail
