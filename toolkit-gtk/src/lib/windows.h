#pragma once
// Windows of the backend: the assembly around a content view, the records
// through which a window's state is reported, dialog-style windows and the
// main window's setup at the first activation.
//
// libadwaita 1.2 has no AdwDialog: a dialog-style window is a modal
// AdwWindow, transient for its parent and destroyed with it, with the same
// inner assembly as a top-level window. Its close request and its
// destruction stand for "closed"; its content size is its default size.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <adwaita.h>
#include <gtk/gtk.h>

#include "vesk/core/toolkit/app_config.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/main_loop.h"

namespace vesk_toolkit_gtk::detail {

struct BuiltWindow {
    GtkWindow* window = nullptr;  // one reference of the caller's
    GtkWidget* content = nullptr;
    GtkWidget* header_bar = nullptr;
};

BuiltWindow build_application_window(AdwApplication* application,
                                      const vesk_core::AppConfig& description, bool has_id,
                                      std::uint64_t id);

// The first activation: builds the main window, records content and
// application in the toolkit and calls the mount callable.
void setup_main_window(GtkToolkit& toolkit, const vesk_core::AppConfig& config,
                       const MountCallback& mount, AdwApplication* application);

// A further window opened over a parent: presented on the first idle after
// it is built.
struct DialogWindow;
std::shared_ptr<DialogWindow> open_dialog_window(const vesk_core::AppConfig& description,
                                                 std::uint64_t id, GtkWindow* parent,
                                                 std::uint8_t style, GtkWidget** content);
// Builds the dialog of the dialog-style window whose content view this is,
// when it has none yet; false for any other view.
bool build_dialog_window_for_content(GtkWidget* content);

// A dialog over the application's windows posts the application-active
// check as it gains or loses the keyboard, as those windows do: the
// application stays active while the person is in the dialog.
void follow_application_activity(GtkWindow* dialog);
// Closes a dialog-style window: a shown one as its close control does, one
// not shown yet at once, reported on the next idle. Once only.
void close_dialog_window(const std::shared_ptr<DialogWindow>& r);
// Closes the dialog-style windows opened over `parent`, which is going: GTK
// would leave them on screen over no window while anything still holds
// the parent.
void close_dialogs_over(GtkWindow* parent);
// Remembers an active window and posts the application-active check.
void note_window_active(GtkWindow* window);
// The parent a new dialog-style window is shown over, or null.
GtkWindow* dialog_parent(GtkToolkit& toolkit);

// --- What captures read of dialog-style windows ---
struct DialogWindowState {
    GtkWindow* dialog = nullptr;      // null until built (borrowed)
    std::optional<gint64> presented_at;  // monotonic microseconds
};
// The state of the dialog-style window whose content view this is; none
// for any other view.
std::optional<DialogWindowState> dialog_window_state(GtkWidget* content);

// Escape over the main window: the topmost overlay that takes it is asked
// to go back (its node gets BackRequested) and the key stops there.
Propagation escape_handling(guint keyval);
// Puts the window's Escape handling on it: a held Escape asks one cover
// to go, and its repeats go no further until it is released. It also
// numbers the key presses the window hands out, as every window the
// backend builds does.
void add_escape_keys(GtkWindow* window);
// The number of the key press that `widget`'s window is handing out: a
// held key's repeats keep the number of their press, so a handler that
// acted on a press can let its repeats go by. 0 in a window that numbers
// no presses (one the backend did not build).
std::uint64_t key_press_of(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk::detail
