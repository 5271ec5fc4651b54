#pragma once
// Property updates of containers, covers, navigation containers and menus,
// split views and inspectors. Each function checks the update's type first
// and the widget's class next; anything else is ignored without a word.
// Values the widget already shows cause no GTK call, and the backend's own
// changes raise the record's flag so that no user event comes back.

#include <any>

#include <gtk/gtk.h>

#include "vesk/core/toolkit/records.h"

namespace vesk_toolkit_gtk {

class GtkToolkit;

// "vesk.container": ContainerUpdate (the widget is a VeskFixed). A new
// background runs from the shown one under the animation in effect.
void update_container(GtkWidget* widget, const std::any& update, const vesk_core::AnimationRef& animation);
// "vesk.cover": CoverUpdate (the widget is a GtkFixed). Presenting puts the
// cover over the toolkit's content view; both present and dismiss report.
void update_cover(GtkToolkit& toolkit, GtkWidget* widget, const std::any& update);
// "vesk.nav": NavUpdate or NavTabBarVisible.
void update_nav(GtkWidget* widget, const std::any& update);
// "vesk.nav_menu": NavMenuUpdate.
void update_nav_menu(GtkWidget* widget, const std::any& update);
// "vesk.split": SplitUpdate.
void update_split(GtkWidget* widget, const std::any& update);
// "vesk.inspector": InspectorUpdate.
void update_inspector(GtkWidget* widget, const std::any& update);
// A container whose shadow must not be cut off opens the overflow of the
// shadow-tracked containers around it, up to the first that is not one or
// is open already.
void open_shadow_ancestors(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk
