// Operations on the application rather than a node: the launcher badge and
// progress, the status item, the hold, quitting and opening URLs.
#include <algorithm>
#include <cmath>

#include "vesk/process/log.h"
#include "vesk/spec/renderer.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/shell/app_services.h"
#include "vesk/toolkit_gtk/shell/launcher_entry.h"
#include "vesk/toolkit_gtk/shell/tray.h"
#include "vesk/core/toolkit/status_item.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

namespace {

// Links come from application text: only the schemes a desktop handler may
// be trusted with are launched. A scheme is ASCII and matched without case
// by ASCII rules alone: the session's locale would keep "MAILTO" from
// matching under Turkish casing, where "I" has no single-byte lower case.
bool launchable_scheme(std::string_view scheme) {
    const auto is = [scheme](std::string_view wanted) {
        return scheme.size() == wanted.size() && g_ascii_strncasecmp(scheme.data(), wanted.data(), wanted.size()) == 0;
    };
    return is("http") || is("https") || is("mailto");
}

}  // namespace

// --- Launcher badge and progress ---
// Each operation changes its own fields of the current launcher values and
// keeps the others.
void GtkToolkit::set_app_badge(const AppBadge& badge) {
    vesk_platform_linux::LauncherProps props = current_launcher_props();
    if (const auto* count = std::get_if<std::uint32_t>(&badge)) {
        props.count = *count == 0 ? std::nullopt : std::optional<std::int64_t>(*count);
    } else if (std::holds_alternative<std::monostate>(badge)) {
        props.count.reset();
    } else {
        return;
    }
    update_launcher_entry(props);
}

void GtkToolkit::set_app_progress(std::uint64_t kind, double value) {
    vesk_platform_linux::LauncherProps props = current_launcher_props();
    // The bus takes 0..1; a NaN shows as empty.
    if (kind >= 2)
        props.progress = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    else
        props.progress.reset();
    if (kind >= 4)
        props.urgent = true;
    else
        props.urgent.reset();
    update_launcher_entry(props);
}

// --- Tray status items ---
void GtkToolkit::set_status_item(const std::vector<StatusItemDescription>& items) { set_status_items(items); }

void GtkToolkit::hold_application(bool hold) { vesk_toolkit_gtk::hold_application(hold, application_); }

void GtkToolkit::quit() {
    if (application_) g_application_quit(G_APPLICATION(application_));
}

void GtkToolkit::open_url(std::string_view url) {
    const std::string text(url);
    char* scheme = g_uri_parse_scheme(text.c_str());
    const std::string scheme_text = scheme ? scheme : "";
    g_free(scheme);
    if (!launchable_scheme(scheme_text)) {
        VESK_WARN("vesk_toolkit_gtk", "refused to open a URL with the scheme {}",
                  vesk_spec::quote_for_log(scheme_text));
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) g_clear_error(&error);
}

}  // namespace vesk_toolkit_gtk
