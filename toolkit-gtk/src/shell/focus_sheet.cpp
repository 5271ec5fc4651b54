/*
 * Adds one application-wide style sheet to the default display, holding the focus outline and a
 * bare look for buttons with custom content.
 */
#include "vesk/toolkit_gtk/shell/focus_sheet.h"

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk {

const char* const kFocusStyleSheet =
    ".vesk-focusable:focus-visible { outline: 2px solid alpha(@accent_color, 0.5); outline-offset: -2px; } "
    "button.vesk-custom-content, button.vesk-custom-content:hover, button.vesk-custom-content:active, "
    "button.vesk-custom-content:disabled { background: transparent; box-shadow: none; border-color: "
    "transparent; padding: 0; min-width: 0; min-height: 0; }";

void install_focus_style_sheet() {
    thread_local bool attempted = false;
    if (attempted) return;
    // Only the first call on a thread does any work, even when it finds no display.
    attempted = true;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kFocusStyleSheet, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display holds its own reference to the provider, so this drops only the local one.
    g_object_unref(provider);
}

}  // namespace vesk_toolkit_gtk
