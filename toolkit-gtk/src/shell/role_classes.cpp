/*
 * Builds one label colour rule per palette role and installs them all as one style sheet on the
 * default display.
 */
#include "vesk/toolkit_gtk/shell/role_classes.h"

#include <gtk/gtk.h>

#include <string>

#include "vesk/toolkit_gtk/theme_roles.h"

namespace vesk_toolkit_gtk {
namespace {

// Owns one reference to the provider and drops it when the thread ends. A set provider also marks
// the sheet as installed.
struct RoleSheet {
    GtkCssProvider* provider = nullptr;
    ~RoleSheet() {
        if (provider != nullptr) g_object_unref(provider);
    }
};
thread_local RoleSheet t_roles;

}  // namespace

std::string role_style_sheet(RoleColorForm form) {
    std::string sheet;
    for (std::uint8_t role = 0; role < vesk_core::kPaletteRoles; ++role)
        sheet += "label.vesk-role-" + std::to_string(role) + " { color: " + std::string(role_expression(role, form)) +
                 "; }\n";
    // Role 0 gives a rule for "label.vesk-role-0", so a label takes a role's colour by its class
    // alone.
    return sheet;
}

void install_role_style_classes() {
    if (t_roles.provider != nullptr) return;
    GdkDisplay* display = gdk_display_get_default();
    // Nothing is recorded without a display, so a later call tries again.
    if (display == nullptr) return;
    const std::string sheet = role_style_sheet(running_role_color_form());
    t_roles.provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(t_roles.provider, sheet.data(), static_cast<gssize>(sheet.size()));
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(t_roles.provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace vesk_toolkit_gtk
