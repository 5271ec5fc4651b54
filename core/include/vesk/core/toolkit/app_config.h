#pragma once
// The launch configuration of an application, moved into `run`, and the
// description a window is opened with. A default-constructed AppConfig has
// the framework's defaults: name "Vesk", a 480 × 640 window with native
// decorations, resizable, a header bar and the standard backdrop.
//
// The tree reads only the initial content size; the backend and its window
// shell read the rest, and whatever else they need in `details`.

#include <any>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vesk/localization/localization.h"

namespace vesk_core {

struct AppConfig {
    // Minimum content size (width, height); the shell adds its header bar's
    // height to the minimum height.
    std::optional<std::pair<double, double>> min_size;
    // Shown as the main window's title.
    std::string name = "Vesk";
    // The application's reverse-DNS id: its bus name, the name of its
    // desktop entry and icon, its window's class and its folders' names
    // (vesk/core/app_dirs.h). VESK_APP_ID still overrides it; when absent,
    // each of those keeps its framework default.
    std::optional<std::string> app_id;
    // The display name of the launch record and the clean-exit line; `run`
    // fills it from `name` when absent.
    std::optional<std::string> title;
    std::optional<std::string> version;
    // Key under which the main window's frame is remembered.
    std::optional<std::string> frame_key;
    // Initial size in logical pixels; the backend truncates to whole pixels.
    double width = 480;
    double height = 640;
    // For the caller to switch to, with `catalogs`, before `run`
    // (vesk_localization_ui::switch_locale_and_notify): `run` reads neither.
    std::optional<std::string_view> default_locale;
    std::span<const vesk_localization::Catalog> catalogs;
    // For the caller to call before `run`, its answer replacing `name`;
    // `run` does not call it.
    std::function<std::string()> name_provider;
    // 0 a header bar above the content, 1 window controls floating over the
    // content, 2 no header bar.
    std::uint8_t title_bar = 0;
    bool decorated = true;
    bool resizable = true;
    // 4 asks the shell for a transparent window.
    std::uint8_t backdrop = 3;

    // Keep a new secondary window hidden instead of presenting it at once.
    bool hidden = false;
    std::any details;
};

}  // namespace vesk_core
