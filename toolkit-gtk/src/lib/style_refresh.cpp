#include "vesk/toolkit_gtk/style_refresh.h"

#include <adwaita.h>

#include "toolkit_state.h"
#include "vesk/toolkit_gtk/main_loop.h"

namespace vesk_toolkit_gtk {

void set_style_refresher(StyleRefreshStep step, StyleRefresher refresher) {
    (*detail::toolkit_state().style_refreshers.borrow_mut())[static_cast<std::size_t>(step)] = std::move(refresher);
}

void set_font_refresher(StyleRefresher refresher) {
    *detail::toolkit_state().font_refresher.borrow_mut() = std::move(refresher);
}

void refresh_styled_widgets() {
    vesk_core::refresh_theme();
    // Copied out: a step may register steps or refresh again.
    const std::array<StyleRefresher, kStyleRefreshSteps> steps = *detail::toolkit_state().style_refreshers.borrow();
    for (const StyleRefresher& step : steps)
        if (step) step();
}

void refresh_labels() {
    const StyleRefresher refresher = *detail::toolkit_state().font_refresher.borrow();
    if (refresher) refresher();
}

void install_appearance_watcher() {
    auto& state = detail::toolkit_state();
    if (state.appearance_watched || gdk_display_get_default() == nullptr) return;
    state.appearance_watched = true;
    const auto theme_changed = [](AdwStyleManager*, GParamSpec*) {
        post_idle(G_PRIORITY_DEFAULT_IDLE, [] { refresh_styled_widgets(); });
    };
    // libadwaita 1.2 notifies no accent colour.
    AdwStyleManager* manager = adw_style_manager_get_default();
    connect_signal<AdwStyleManager*, GParamSpec*>(manager, "notify::dark", theme_changed);
    connect_signal<AdwStyleManager*, GParamSpec*>(manager, "notify::high-contrast", theme_changed);
    if (GtkSettings* settings = gtk_settings_get_default())
        connect_signal<GtkSettings*, GParamSpec*>(settings, "notify::gtk-xft-dpi", [](GtkSettings*, GParamSpec*) {
            post_idle(G_PRIORITY_DEFAULT_IDLE, [] { refresh_labels(); });
        });
}

bool is_theme_dependent(const vesk_core::ThemeColor& color) {
    return !std::holds_alternative<vesk_core::Color>(color.value);
}

bool is_theme_dependent(const std::optional<vesk_core::ThemeColor>& color) {
    return color && is_theme_dependent(*color);
}

bool is_theme_dependent(const SurfaceDecoration& decoration) {
    if (decoration.border && is_theme_dependent(decoration.border->color)) return true;
    if (decoration.shadow && is_theme_dependent(decoration.shadow->color)) return true;
    if (!decoration.fill) return false;
    return std::visit(
        [](const auto& paint) {
            using P = std::decay_t<decltype(paint)>;
            if constexpr (std::is_same_v<P, vesk_core::ThemeColor>) {
                return is_theme_dependent(paint);
            } else {
                for (const vesk_core::GradientStop& stop : paint.stops)
                    if (is_theme_dependent(stop.color)) return true;
                return false;
            }
        },
        decoration.fill->value);
}

}  // namespace vesk_toolkit_gtk
