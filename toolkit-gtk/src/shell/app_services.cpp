/*
 * Covers what the program needs from the desktop around its windows: bundled fonts, the
 * application id, its icon and a hold that keeps the application running without a window. The id
 * is chosen from the environment, then the configuration, then a built-in value, skipping those
 * GApplication refuses. The hold is kept per thread and counts at most once, however often it is
 * asked for.
 */
#include "vesk/toolkit_gtk/shell/app_services.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "vesk/core/app_dirs.h"
#include "vesk/core/theme.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/log.h"
#include "vesk/process/program_resources.h"
#include "vesk/toolkit_gtk/shell/accent_sheet.h"
#include "vesk/toolkit_gtk/shell/fonts.h"
#include "vesk/toolkit_gtk/shell/icon_theme_preload.h"

namespace vesk_toolkit_gtk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk";

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and one that is not UTF-8 both give nullopt; a variable set to nothing
    // gives an empty string, which callers must check for.
    if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
    return std::string(value);
}

// The weak reference lets the application be finalized while held. GLib tracks a GWeakRef by its
// address, so this struct has to stay where it was built.
struct HoldCell {
    GWeakRef application;
    bool held = false;
    HoldCell() { g_weak_ref_init(&application, nullptr); }
    ~HoldCell() { g_weak_ref_clear(&application); }
};
vesk_process::BorrowCell<HoldCell>& hold_cell() {
    thread_local vesk_process::BorrowCell<HoldCell> cell;
    return cell;
}

}  // namespace

void register_app_fonts() {
    for (const fs::path& font : application_fonts()) {
        if (font.native().find('\0') != std::string::npos) continue;
        if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(font.c_str())))
            VESK_WARN(kTarget, "could not register bundled font {}", font.string());
    }
}

std::string application_id() {
    // An id GApplication refuses is dropped, and said so: the program would
    // otherwise run silently under the next one (at worst the built-in id,
    // which every such program shares, so a second one only activates the
    // first and exits).
    if (auto id = env_text("VESK_APP_ID"); id && !id->empty()) {
        if (g_application_id_is_valid(id->c_str())) return *id;
        // Only the desktop's id falls back: the program's settings and
        // window frames still go under a folder named after the variable.
        VESK_WARN(kTarget, "VESK_APP_ID {:?} is not a valid application id (reverse-DNS, such as org.example.App); "
                  "the desktop does not see the program by it, though its settings still go under a folder of "
                  "that name", *id);
    }
    if (std::optional<std::string> id = vesk_core::configured_app_id()) {
        if (g_application_id_is_valid(id->c_str())) return *id;
        VESK_WARN(kTarget, "the application id {:?} is not a valid application id (reverse-DNS, such as "
                  "org.example.App); the application runs as {}", *id, kBuiltInApplicationId);
    }
    return kBuiltInApplicationId;
}

void use_application_icon(const char* id) {
    if (id == nullptr || !g_application_id_is_valid(id)) return;
    if (GdkDisplay* display = gdk_display_get_default()) {
        if (std::optional<fs::path> program = vesk_process::program_path()) {
            std::error_code error;
            // A program at /opt/x/bin/app looks in /opt/x/share/icons; the ".." is resolved as
            // text, without touching the disk.
            const fs::path icons = (program->parent_path() / ".." / "share" / "icons").lexically_normal();
            if (fs::is_directory(icons, error))
                gtk_icon_theme_add_search_path(display_icon_theme(display), icons.c_str());
        }
    }
    gtk_window_set_default_icon_name(id);
}

void hold_application(bool hold, AdwApplication* application) {
    GApplication* to_hold = nullptr;
    GApplication* to_release = nullptr;
    {
        // The cell is borrowed only while the record changes. Hold and release are called after
        // the block, so code they set off can ask application_held() without meeting an open
        // borrow.
        auto cell = hold_cell().borrow_mut();
        if (hold) {
            // A second hold changes nothing, so one release is enough to undo any number of holds.
            if (application != nullptr && !cell->held) {
                cell->held = true;
                g_weak_ref_set(&cell->application, application);
                to_hold = G_APPLICATION(application);
            }
        } else if (cell->held) {
            cell->held = false;
            // Gives a strong reference, or null if the application is already gone, in which case
            // there is nothing to release. The unref below returns that reference.
            to_release = G_APPLICATION(g_weak_ref_get(&cell->application));
            g_weak_ref_set(&cell->application, nullptr);
        }
    }
    if (to_hold) g_application_hold(to_hold);
    if (to_release) {
        g_application_release(to_release);
        g_object_unref(to_release);
    }
}

bool application_held() { return hold_cell().borrow()->held; }

}  // namespace vesk_toolkit_gtk
