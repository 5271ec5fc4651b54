#include "vesk/toolkit_gtk/shell/icon_theme_preload.h"

#include <system_error>
#include <thread>

namespace vesk_toolkit_gtk {

namespace {

// The main thread's record of the read under way. The worker gets the
// theme by value and touches nothing else; the join orders its end before
// whatever the main thread does next.
struct Preload {
    std::thread worker;
    GtkIconTheme* theme = nullptr;  // a reference held for the worker
};

// Never destroyed: a process that exits while a read is under way ends the
// worker with it rather than in a destructor.
Preload& preload() {
    static Preload& record = *new Preload;
    return record;
}

// Any name: asking for one makes GTK read every theme in the chain and its
// folders' caches, which is all the read ahead is for.
constexpr const char* kProbeName = "vesk-icon-theme-preload";

}  // namespace

void start_icon_theme_preload(GdkDisplay* display) {
    Preload& record = preload();
    if (display == nullptr || record.worker.joinable()) return;
    GtkIconTheme* theme = GTK_ICON_THEME(g_object_ref(gtk_icon_theme_get_for_display(display)));
    try {
        record.worker = std::thread([theme] { static_cast<void>(gtk_icon_theme_has_icon(theme, kProbeName)); });
    } catch (const std::system_error&) {
        g_object_unref(theme);
        return;
    }
    record.theme = theme;
}

void finish_icon_theme_preload() {
    Preload& record = preload();
    if (!record.worker.joinable()) return;
    record.worker.join();
    // After the join: the last reference is dropped on the main thread.
    g_object_unref(record.theme);
    record.theme = nullptr;
}

GtkIconTheme* display_icon_theme(GdkDisplay* display) {
    finish_icon_theme_preload();
    return display != nullptr ? gtk_icon_theme_get_for_display(display) : nullptr;
}

}  // namespace vesk_toolkit_gtk
