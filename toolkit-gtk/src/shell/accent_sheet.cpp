/*
 * Turns the application's tint into a small style sheet and keeps it loaded for the default
 * display, in step with the light or dark appearance. follow_accent_tint applies the sheet once
 * and again at each change of appearance, and each time the text is reloaded into one provider per
 * thread. Without a display nothing is loaded.
 */
#include "vesk/toolkit_gtk/shell/accent_sheet.h"

#include <adwaita.h>

#include "vesk/toolkit_gtk/main_loop.h"

namespace vesk_toolkit_gtk {
namespace {

using vesk_geometry::Color;

struct ProviderSlot {
    GtkCssProvider* provider = nullptr;
    ~ProviderSlot() {
        if (provider != nullptr) g_object_unref(provider);
    }
};
thread_local ProviderSlot t_accent;

}  // namespace

std::string accent_style_sheet(const vesk_geometry::AppTint& tint, bool dark, RoleColorForm form) {
    const Color accent = dark ? tint.dark : tint.light;
    // Needed only for the named-color form below, where the accent used as text is adjusted to
    // stand out from this background.
    const Color background = dark ? Color{0x1C / 255.0, 0x1C / 255.0, 0x1E / 255.0, 1} : Color::white();
    const std::string bg = accent.to_hex();
    const std::string fg = Color::readable_on(accent).to_hex();
    if (form == RoleColorForm::Variable) {
        return ":root { --accent-bg-color: " + bg + "; --accent-fg-color: " + fg + "; }";
    }
    return "@define-color accent_bg_color " + bg + "; @define-color accent_fg_color " + fg +
           "; @define-color accent_color " + accent.with_min_contrast(background).to_hex() + ";";
}

GtkCssProvider* accent_style_provider() {
    if (t_accent.provider == nullptr) {
        GdkDisplay* display = gdk_display_get_default();
        // Nothing is stored without a display, so a later call tries again.
        if (display == nullptr) return nullptr;
        t_accent.provider = gtk_css_provider_new();
        gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(t_accent.provider),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    return t_accent.provider;
}

void apply_theme_css(const vesk_geometry::AppTint& tint, bool dark) {
    GtkCssProvider* provider = accent_style_provider();
    if (provider == nullptr) return;
    const std::string sheet = accent_style_sheet(tint, dark, running_role_color_form());
    // Loading replaces the provider's earlier rules, so a change of appearance needs no new
    // registration.
    gtk_css_provider_load_from_data(provider, sheet.data(), static_cast<gssize>(sheet.size()));
}

void follow_accent_tint(const vesk_geometry::AppTint& tint) {
    if (gdk_display_get_default() == nullptr) return;
    AdwStyleManager* manager = adw_style_manager_get_default();
    apply_theme_css(tint, adw_style_manager_get_dark(manager) != FALSE);
    // The signal reports changes only, hence the direct call before it. A second call adds another
    // handler; they run in the order they were connected, so the latest tint wins.
    connect_signal<AdwStyleManager*, GParamSpec*>(
        manager, "notify::dark", [tint](AdwStyleManager* m, GParamSpec*) {
            apply_theme_css(tint, adw_style_manager_get_dark(m) != FALSE);
        });
}

}  // namespace vesk_toolkit_gtk
