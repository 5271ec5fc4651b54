#include "vesk/toolkit_gtk/shell/theme.h"

#include <cstdlib>
#include <string>

#include "vesk/core/ambient/ambient.h"
#include "vesk/core/theme.h"
#include "vesk/process/fatal.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/shell/accent_sheet.h"
#include "vesk/toolkit_gtk/style_refresh.h"
#include "vesk/toolkit_gtk/view_animations.h"

namespace vesk_toolkit_gtk {

namespace {

constexpr std::uint8_t kUnmanaged = 2;

struct ThemeState {
    std::uint8_t system_animations = kUnmanaged;
    // Notifications of the shell's own writes still to come: GObject may
    // deliver a write's notification after the handler that wrote returns.
    unsigned self_changes = 0;
    bool refresh_pending = false;
    std::uint64_t refreshes = 0;
    bool list_rows_added = false;
    bool separators_added = false;
};
thread_local ThemeState t_theme;

// Idle jobs of the theme touch GTK and the core's per-thread state: only
// the thread that owns the default main context may run them.
void require_main_thread() {
    if (!g_main_context_is_owner(g_main_context_default()))
        vesk_process::fatal("vesk theme: an idle job ran on a thread that does not own the main context");
}

void add_sheet(const char* sheet) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, sheet, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display keeps its own reference for the rest of the thread.
    g_object_unref(provider);
}

void write_animations_off(GtkSettings* settings) {
    ++t_theme.self_changes;
    g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
}

bool animations_enabled(GtkSettings* settings) {
    gboolean enabled = FALSE;
    g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
    return enabled != FALSE;
}

}  // namespace

void theme_startup(AdwApplication*) {
    GtkSettings* settings = gtk_settings_get_default();
    const char* script = std::getenv("VESK_SCRIPT");
    const bool scripted = script != nullptr && script[0] != '\0';
    if ((scripted || vesk_core::reduce_motion()) && settings != nullptr) {
        const bool enabled = animations_enabled(settings);
        if (t_theme.system_animations == kUnmanaged) t_theme.system_animations = enabled ? 1 : 0;
        // Before the watcher is connected: this write notifies nobody.
        if (enabled) g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
    }
    AdwStyleManager* manager = adw_style_manager_get_default();
    if (auto tint = vesk_core::app_tint_from_env()) follow_accent_tint(*tint);
    install_appearance_watcher();
    if (const char* theme = std::getenv("VESK_THEME")) {
        const std::string value = theme;
        if (value == "light") adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);
        else if (value == "dark") adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_DARK);
    }
    add_sheet("viewport { background-color: @view_bg_color; }");
    // The theme dims an entry's placeholder to about 3:1 against the
    // entry's fill in the light style; at this opacity it keeps 4.5:1 in
    // both styles and still reads as a hint beside typed text.
    add_sheet("text > placeholder { opacity: 0.75; }");
    apply_layout_direction();
}

void apply_layout_direction() {
    // GTK has already chosen a direction from its own translation of the
    // C library's locale, which need not be the interface's language (an
    // Arabic desktop running the program in German, a Hebrew one for which
    // no catalogue exists): left as it is, GTK's containers would mirror
    // while the framework lays out and aligns left to right.
    gtk_widget_set_default_direction(vesk_core::is_rtl() ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
}

std::optional<bool> remembered_animation_setting() {
    if (t_theme.system_animations == kUnmanaged) return std::nullopt;
    return t_theme.system_animations == 1;
}

void animations_setting_changed() {
    if (t_theme.self_changes > 0) {
        --t_theme.self_changes;
        return;
    }
    GtkSettings* settings = gtk_settings_get_default();
    if (t_theme.system_animations != kUnmanaged) {
        if (settings != nullptr) {
            const bool enabled = animations_enabled(settings);
            t_theme.system_animations = enabled ? 1 : 0;
            if (enabled) write_animations_off(settings);
        }
    }
    vesk_core::refresh_reduce_motion();
    // Running animations go on to their ends; one that repeats for ever has
    // none, and would go on moving (and keep the interface from ever
    // settling) after the desktop asked for no motion.
    const bool reduced = t_theme.system_animations != kUnmanaged ? t_theme.system_animations == 0
                                                                 : settings != nullptr && !animations_enabled(settings);
    if (reduced || vesk_core::reduce_motion()) end_endless_animations();
}

void schedule_theme_refresh() {
    if (t_theme.refresh_pending) return;
    t_theme.refresh_pending = true;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [] {
        require_main_thread();
        t_theme.refresh_pending = false;
        ++t_theme.refreshes;
        refresh_styled_widgets();
    });
}

std::uint64_t theme_refresh_count() { return t_theme.refreshes; }

void install_list_rows_style_sheet() {
    if (t_theme.list_rows_added || gdk_display_get_default() == nullptr) return;
    t_theme.list_rows_added = true;
    add_sheet(
        "listview.vesk-list > row { padding-top: 0; padding-bottom: 0; }.vesk-list-pinned { background-color: "
        "@view_bg_color; box-shadow: 0 1px alpha(currentColor, 0.12); }");
}

void install_list_separators_style_sheet() {
    if (t_theme.separators_added || gdk_display_get_default() == nullptr) return;
    t_theme.separators_added = true;
    add_sheet("listview.vesk-separators > row.activatable { border-bottom: 1px solid alpha(currentColor, 0.18); }");
}

}  // namespace vesk_toolkit_gtk
