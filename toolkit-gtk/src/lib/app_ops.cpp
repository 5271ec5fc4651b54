// Operations on the application rather than a node: the launcher badge and
// progress, the status item, the hold, quitting and opening URLs.
#include <algorithm>
#include <cctype>

#include "vesk/process/log.h"
#include "vesk/spec/renderer.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/shell/app_services.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

namespace {

// Links come from application text: only the schemes a desktop handler may
// be trusted with are launched.
bool launchable_scheme(std::string_view scheme) {
    std::string lower(scheme);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "http" || lower == "https" || lower == "mailto";
}

}  // namespace

void GtkToolkit::set_app_badge(const AppBadge& badge) {
    if (std::holds_alternative<std::string>(badge)) return;
    LauncherState state = launcher_state();
    if (const auto* count = std::get_if<std::uint32_t>(&badge)) {
        state.count_visible = *count != 0;
        state.count = *count;
    } else {
        state.count_visible = false;
        state.count = 0;
    }
    update_launcher_entry(state);
}

void GtkToolkit::set_app_progress(std::uint64_t kind, double value) {
    LauncherState state = launcher_state();
    if (kind <= 1) {
        state.progress_visible = false;
        state.urgent.reset();
    } else {
        state.progress_visible = true;
        state.progress = value;
        if (kind <= 3)
            state.urgent.reset();
        else
            state.urgent = true;
    }
    update_launcher_entry(state);
}

// The tray item arrives with the shell's status items; until then a
// description changes nothing.
void GtkToolkit::set_status_item(const StatusItemDescription&) {}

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
