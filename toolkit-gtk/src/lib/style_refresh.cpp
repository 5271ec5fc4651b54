#include "vesk/toolkit_gtk/shell/image_assets.h"
#include "vesk/toolkit_gtk/vector/svg_paintable.h"
#include "vesk/toolkit_gtk/style_refresh.h"
#include "vesk/toolkit_gtk/shell/theme.h"

#include <adwaita.h>

#include "control_builders.h"
#include "control_records.h"
#include "label_records.h"
#include "toolkit_state.h"
#include "vesk/toolkit_gtk/containers.h"
#include "vesk/toolkit_gtk/labels.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/core/text_measure.h"

namespace vesk_toolkit_gtk {

namespace {

// A widget held while its record copy is applied.
struct Held {
    GtkWidget* widget;
    explicit Held(GtkWidget* w) : widget(GTK_WIDGET(g_object_ref(w))) {}
    Held(Held&& other) noexcept : widget(std::exchange(other.widget, nullptr)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (widget) g_object_unref(widget);
    }
};

bool runs_follow_theme(const detail::LabelRecord& record) {
    if (!record.styled) return false;
    for (const vesk_core::StyledRun& run : record.styled->runs)
        if (is_theme_dependent(run.foreground) || is_theme_dependent(run.background)) return true;
    return false;
}

// Labels: collected with copies of their records first (the table is not
// borrowed while they are applied), then applied.
void refresh_label_records(bool theme_only) {
    std::vector<std::pair<Held, detail::LabelRecord>> collected;
    detail::label_tables().labels.for_each([&](vesk_spec::NativeHandle handle, const detail::LabelRecord& record) {
        if (theme_only && !is_theme_dependent(record.color) && !runs_follow_theme(record)) return;
        collected.emplace_back(Held(static_cast<GtkWidget*>(handle)), record);
    });
    for (auto& [label, record] : collected) {
        record.widget = label.widget;
        apply_label_record(label.widget, record);
    }
}

void refresh_images() {
    std::vector<std::pair<Held, detail::ImageRecord>> collected;
    detail::control_state().images.for_each([&](vesk_spec::NativeHandle handle, const detail::ImageRecord& record) {
        if (is_theme_dependent(record.color) || (!record.color && record.tint))
            collected.emplace_back(Held(static_cast<GtkWidget*>(handle)), record);
    });
    for (auto& [picture, record] : collected)
        load_image_content(GTK_PICTURE(picture.widget), record.source, record.color, record.tint);

    // Images in the appearance's own colour that no other step builds
    // again (the header bar's items), when the switch changed that colour.
    const bool dark = adw_style_manager_get_dark(adw_style_manager_get_default()) != FALSE;
    std::vector<std::pair<Held, detail::AppearanceImage>> stale;
    detail::control_state().appearance_images.for_each(
        [&](vesk_spec::NativeHandle handle, const detail::AppearanceImage& kept) {
            if (kept.drawn_dark != dark) stale.emplace_back(Held(static_cast<GtkWidget*>(handle)), kept);
        });
    for (auto& [image, kept] : stale) {
        if (!detail::redraw_for_appearance(image.widget, kept, dark)) continue;
        detail::control_state().appearance_images.with_mut(
            image.widget, [dark](detail::AppearanceImage& shown) { shown.drawn_dark = dark; });
    }
}

// Tinted buttons whose tint follows the theme, and buttons of any style
// that show an icon (drawn again in the new content colour).
void refresh_buttons() {
    std::vector<std::pair<Held, vesk_core::ButtonStyle>> collected;
    const auto& contents = detail::control_state().button_contents;
    detail::control_state().buttons.for_each([&](vesk_spec::NativeHandle handle, const detail::ButtonRecord& record) {
        const bool tinted = record.style.variant == 3;
        const auto content = contents.get(handle);
        const bool has_icon = content && !std::holds_alternative<std::monostate>(content->icon.value);
        if ((tinted && is_theme_dependent(record.style.tint)) || (!tinted && has_icon))
            collected.emplace_back(Held(static_cast<GtkWidget*>(handle)), record.style);
    });
    for (auto& [button, style] : collected) detail::apply_button_style(button.widget, style);
}

// Surfaces whose fill, gradient stops, border or shadow follow the theme.
void refresh_surfaces() {
    std::vector<std::pair<Held, SurfaceDecoration>> collected;
    detail::toolkit_state().surfaces.for_each(
        [&](vesk_spec::NativeHandle handle, const std::shared_ptr<SurfaceRecord>& record) {
            if (record && is_theme_dependent(record->decoration))
                collected.emplace_back(Held(static_cast<GtkWidget*>(handle)), record->decoration);
        });
    for (auto& [widget, decoration] : collected) apply_surface_style(widget.widget, decoration);
}

// Navigation-menu rows whose images carry a theme-dependent colour, or no
// colour (the appearance's own), get their content again; other rows are
// left alone.
void refresh_navigation_menus() {
    std::vector<std::pair<Held, vesk_core::NavMenuRows>> collected;
    detail::toolkit_state().nav_menu_filled_rows.for_each(
        [&](vesk_spec::NativeHandle handle, const vesk_core::NavMenuRows& rows) {
            collected.emplace_back(Held(static_cast<GtkWidget*>(handle)), rows);
        });
    for (auto& [list_box, rows] : collected) detail::nav_menu_refresh_colours(GTK_LIST_BOX(list_box.widget), rows);
}

// Rows whose icon's tint follows the theme, and rows whose icon has no
// tint: that one is drawn in the appearance's own content colour (dark
// grey or white), which a switch changes as well.
void refresh_list_items() {
    std::vector<std::pair<Held, vesk_core::ListItemProps>> collected;
    auto& tables = detail::label_tables();
    tables.list_items.for_each([&](vesk_spec::NativeHandle handle, const vesk_core::ListItemProps& props) {
        const bool default_tint = !props.tint && !std::holds_alternative<std::monostate>(props.icon.value);
        if ((is_theme_dependent(props.tint) || default_tint) && tables.list_item_rows.contains(handle))
            collected.emplace_back(Held(static_cast<GtkWidget*>(handle)), props);
    });
    for (auto& [row, props] : collected) apply_list_item(row.widget, props);
}

// The steps this module keeps records for; the others come registered.
StyleRefresher built_in_step(StyleRefreshStep step) {
    switch (step) {
        case StyleRefreshStep::Labels: return [] { refresh_label_records(true); };
        case StyleRefreshStep::Images: return &refresh_images;
        case StyleRefreshStep::Buttons: return &refresh_buttons;
        case StyleRefreshStep::ListItems: return &refresh_list_items;
        case StyleRefreshStep::Surfaces: return &refresh_surfaces;
        case StyleRefreshStep::NavigationMenus: return &refresh_navigation_menus;
        default: return {};
    }
}

}  // namespace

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
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const StyleRefresher step = steps[i] ? steps[i] : built_in_step(static_cast<StyleRefreshStep>(i));
        if (step) step();
    }
}

void refresh_labels() {
    const StyleRefresher refresher = *detail::toolkit_state().font_refresher.borrow();
    if (refresher)
        refresher();
    else
        refresh_label_records(false);
}

void install_appearance_watcher() {
    auto& state = detail::toolkit_state();
    if (state.appearance_watched || gdk_display_get_default() == nullptr) return;
    state.appearance_watched = true;
    const auto theme_changed = [](AdwStyleManager*, GParamSpec*) { schedule_theme_refresh(); };
    AdwStyleManager* manager = adw_style_manager_get_default();
    connect_signal<AdwStyleManager*, GParamSpec*>(manager, "notify::dark", theme_changed);
    connect_signal<AdwStyleManager*, GParamSpec*>(manager, "notify::high-contrast", theme_changed);
    // "accent-color" arrived with libadwaita 1.6.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(manager), "accent-color") != nullptr)
        connect_signal<AdwStyleManager*, GParamSpec*>(manager, "notify::accent-color", theme_changed);
    if (GtkSettings* settings = gtk_settings_get_default()) {
        connect_signal<GtkSettings*, GParamSpec*>(settings, "notify::gtk-enable-animations",
                                                  [](GtkSettings*, GParamSpec*) { animations_setting_changed(); });
        connect_signal<GtkSettings*, GParamSpec*>(settings, "notify::gtk-xft-dpi", [](GtkSettings*, GParamSpec*) {
            post_idle(G_PRIORITY_DEFAULT_IDLE, [] {
                refresh_labels();
                // Every text now takes more or less room: without measuring
                // again, the open window kept the frames of the old size and
                // its texts ran over one another until it was rebuilt.
                vesk_core::refresh_text_scale();
            });
        });
        // Another interface font changes the room of every text drawn in it
        // (all but monospace and named families) as a new resolution does:
        // without measuring again, texts were cut short, wrapped inside
        // frames of the old font and ran over their neighbours.
        connect_signal<GtkSettings*, GParamSpec*>(settings, "notify::gtk-font-name", [](GtkSettings*, GParamSpec*) {
            post_idle(G_PRIORITY_DEFAULT_IDLE, [] { vesk_core::refresh_text_scale(); });
        });
    }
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
