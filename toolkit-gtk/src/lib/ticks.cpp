/*
 * Gives GTK a heap-allocated TickBox as the tick's user data, so that the body lives from add_tick
 * until GTK calls drop_tick. The box's constructor and destructor keep the thread's count, which
 * therefore follows the boxes themselves.
 */
#include "ticks.h"

#include <utility>

#include "vesk/process/ffi_guard.h"

namespace vesk_toolkit_gtk::detail {

namespace {

thread_local std::size_t t_live_ticks = 0;

struct TickBox {
    explicit TickBox(std::function<TickNext(GtkWidget*, GdkFrameClock*)> b) : body(std::move(b)) { ++t_live_ticks; }
    ~TickBox() { --t_live_ticks; }
    TickBox(const TickBox&) = delete;
    TickBox& operator=(const TickBox&) = delete;
    std::function<TickNext(GtkWidget*, GdkFrameClock*)> body;
};

gboolean run_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer data) {
    auto* box = static_cast<TickBox*>(data);
    // The fallback is Stop, so a body that throws answers G_SOURCE_REMOVE and is not called again.
    const TickNext next =
        vesk_process::ffi_guard(TickNext::Stop, [&] { return box->body(widget, clock); });
    return next == TickNext::Continue ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void drop_tick(gpointer data) { delete static_cast<TickBox*>(data); }

}  // namespace

guint add_tick(GtkWidget* widget, std::function<TickNext(GtkWidget*, GdkFrameClock*)> body) {
    return gtk_widget_add_tick_callback(widget, &run_tick, new TickBox(std::move(body)), &drop_tick);
}

std::size_t live_tick_count() { return t_live_ticks; }

}  // namespace vesk_toolkit_gtk::detail
