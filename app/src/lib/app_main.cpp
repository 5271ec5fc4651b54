#include "vesk/app/app_main.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "vesk/app/app_config.h"
#include "vesk/app/map_style.h"
#include "vesk/app/root_view.h"
#include "vesk/core/locale_environment.h"
#include "vesk/core/logger.h"
#include "vesk/core/nav_state_store.h"
#include "vesk/core/run.h"
#include "vesk/localization/localization.h"
#include "vesk/localization_ui/tr.h"
#include "vesk/part_preferences/file/preferences.h"
#include "vesk/script/server.h"

namespace vesk_app {

namespace {

// VESK_MAP_STYLE's choice; for the offline map, its route is installed
// when the files are found in the program's resource folders, else the
// style stays the bundled URL, which then fails to load like any
// unreachable style (the missing folder is logged).
void choose_style_from_environment() {
    const char* value = std::getenv("VESK_MAP_STYLE");
    MapStyleChoice choice = choose_map_style(value ? std::optional<std::string_view>(value) : std::nullopt);
    if (choice.bundled) {
        if (const std::optional<std::filesystem::path> folder = bundled_map_folder()) {
            install_bundled_map(*folder);
        }
    }
    use_map_style(std::move(choice.style));
}

}  // namespace

void app_main(const BackendFactory& make_backend) {
    // First, while no thread of the program runs: the automation server's
    // thread and the backend read the environment.
    (void)vesk_core::drop_unusable_locale_variables();
    vesk_core::AppConfig config = app_config();
    vesk_script::start_script_server();
    std::unique_ptr<vesk_core::Toolkit> backend = make_backend();
    vesk_localization::register_locales(backend->preferred_locales());
    if (!vesk_core::nav_state_store_installed()) vesk_part_preferences::nav_state_store();
    if (config.default_locale) vesk_localization_ui::switch_locale_and_notify(*config.default_locale, config.catalogs);
    if (config.name_provider) config.name = config.name_provider();
    // The logger now rather than at run, so that a missing map folder is told.
    vesk_core::install_logger();
    choose_style_from_environment();
    vesk_core::run(std::move(backend), std::move(config), [] { return app_root_view(); });
}

}  // namespace vesk_app
