#include "ticks.h"

#include "vesk/process/ffi_guard.h"

namespace vesk_toolkit_gtk::detail {

namespace {

struct TickBox {
    std::function<TickNext(GtkWidget*, GdkFrameClock*)> body;
};

gboolean run_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer data) {
    auto* box = static_cast<TickBox*>(data);
    const TickNext next =
        vesk_process::ffi_guard(TickNext::Stop, [&] { return box->body(widget, clock); });
    return next == TickNext::Continue ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void drop_tick(gpointer data) { delete static_cast<TickBox*>(data); }

}  // namespace

guint add_tick(GtkWidget* widget, std::function<TickNext(GtkWidget*, GdkFrameClock*)> body) {
    return gtk_widget_add_tick_callback(widget, &run_tick, new TickBox{std::move(body)}, &drop_tick);
}

}  // namespace vesk_toolkit_gtk::detail
