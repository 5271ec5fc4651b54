#include "vesk/toolkit_gtk/theme_settings.h"

#include <adwaita.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "toolkit_state.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/platform_linux/preferred_languages.h"
#include "vesk/process/fatal.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/shell/app_services.h"
#include "vesk/toolkit_gtk/shell/role_classes.h"
#include "vesk/toolkit_gtk/shell/theme.h"
#include "vesk/toolkit_gtk/theme_roles.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {
namespace {

constexpr std::array<const char*, 9> kWeightNames{"Ultra Light", "Thin",     "Light", "Regular", "Medium",
                                                  "Semibold",    "Bold",     "Heavy", "Black"};

double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

}  // namespace

double dpi_from_xft(int xft_dpi) { return xft_dpi < 1 ? 96.0 : xft_dpi / 1024.0; }

double screen_dpi() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return 96.0;
    int xft_dpi = 0;
    g_object_get(settings, "gtk-xft-dpi", &xft_dpi, nullptr);
    return dpi_from_xft(xft_dpi);
}

std::uint8_t weight_index(int pango_weight) {
    const int weight = std::clamp(pango_weight, 100, 900);
    // round(weight / 100) with halves up, then 100 is index 0.
    return static_cast<std::uint8_t>((weight + 50) / 100 - 1);
}

const char* weight_name(std::uint8_t index) {
    if (index >= kWeightNames.size()) vesk_process::fatal("font weight index " + std::to_string(index) + " is above 8");
    return kWeightNames[index];
}

std::string face_name(const char* own_name, std::uint8_t weight, bool italic) {
    if (own_name != nullptr && *own_name != '\0') return own_name;
    std::string name = weight_name(weight);
    if (italic) name += " Italic";
    return name;
}

// A scroll view's viewport holds the content to its right edge while it
// runs right to left, so one forced left to right inside a right-to-left
// window, left as the window runs, would open at the end of its content.
bool keeps_own_direction(std::string_view kind) {
    static constexpr std::array<std::string_view, 10> kStructural{
        "vesk.nav",      "vesk.list",      "vesk.tree",       "vesk.cover",      "vesk.split",
        "vesk.nav_page", "vesk.list_cell", "vesk.inspector",  "vesk.split_pane", "vesk.inspector_pane"};
    return std::find(kStructural.begin(), kStructural.end(), kind) != kStructural.end();
}

void apply_direction(GtkWidget* widget, bool right_to_left) {
    gtk_widget_set_direction(widget, right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
    // The children of a fixed widget, the given one included (a container's
    // own widget), are nodes of their own: each gets its own direction from
    // the core, and one forced the other way must keep it. So is a node's
    // widget held elsewhere inside this one (a disclosure's content, a
    // popover's), which the core would not visit again when its own
    // direction stays as it was.
    if (is_vesk_fixed(widget) || GTK_IS_FIXED(widget)) return;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (!detail::is_node_view(child)) apply_direction(child, right_to_left);
    }
}

// --- The toolkit's answers -------------------------------------------------------

bool GtkToolkit::is_dark() { return adw_style_manager_get_dark(adw_style_manager_get_default()) != FALSE; }

vesk_geometry::Color GtkToolkit::role_color(std::uint8_t role) {
    if (gdk_display_get_default() == nullptr) return role_fallback(role, is_dark());
    // Checks the role before GTK sees a class name nothing styles.
    (void)role_expression(role);
    install_role_style_classes();
    GtkWidget* probe = g_object_ref_sink(gtk_label_new(nullptr));
    const std::string role_class = "vesk-role-" + std::to_string(role);
    gtk_widget_add_css_class(probe, role_class.c_str());
    GdkRGBA rgba{};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(probe), &rgba);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(probe);
    return {clamp01(rgba.red), clamp01(rgba.green), clamp01(rgba.blue), clamp01(rgba.alpha)};
}

bool GtkToolkit::reduce_motion() {
    if (const std::optional<bool> remembered = remembered_animation_setting()) return !*remembered;
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return false;
    gboolean enabled = TRUE;
    g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
    return enabled == FALSE;
}

void GtkToolkit::set_color_scheme(std::uint8_t scheme) {
    const AdwColorScheme chosen = scheme == 1   ? ADW_COLOR_SCHEME_FORCE_DARK
                                  : scheme == 0 ? ADW_COLOR_SCHEME_FORCE_LIGHT
                                                : ADW_COLOR_SCHEME_DEFAULT;
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), chosen);
}

double GtkToolkit::text_scale() { return screen_dpi() / 96.0; }

std::vector<std::string> GtkToolkit::preferred_locales() { return vesk_platform_linux::preferred_languages(); }

std::vector<vesk_core::FontFamily> GtkToolkit::font_families() {
    std::vector<vesk_core::FontFamily> out;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** families = nullptr;
    int family_count = 0;
    pango_font_map_list_families(map, &families, &family_count);
    for (int i = 0; i < family_count; ++i) {
        vesk_core::FontFamily family{pango_font_family_get_name(families[i]), {}};
        PangoFontFace** faces = nullptr;
        int face_count = 0;
        pango_font_family_list_faces(families[i], &faces, &face_count);
        for (int f = 0; f < face_count; ++f) {
            PangoFontDescription* description = pango_font_face_describe(faces[f]);
            const std::uint8_t weight = weight_index(pango_font_description_get_weight(description));
            const bool italic = pango_font_description_get_style(description) != PANGO_STYLE_NORMAL;
            pango_font_description_free(description);
            family.faces.push_back({face_name(pango_font_face_get_face_name(faces[f]), weight, italic), weight, italic});
        }
        g_free(faces);
        out.push_back(std::move(family));
    }
    g_free(families);
    return out;
}

void GtkToolkit::set_direction(const vesk_core::ViewRef& view, std::string_view kind, bool right_to_left) {
    if (keeps_own_direction(kind)) return;
    if (GtkWidget* widget = widget_of(view)) apply_direction(widget, right_to_left);
}

}  // namespace vesk_toolkit_gtk
