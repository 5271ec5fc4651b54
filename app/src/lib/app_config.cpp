/*
 * Builds a fresh configuration on each call. The name goes in as a callable, because its
 * translation depends on the locale current when it is called, not on this moment.
 */
#include "vesk/app/app_config.h"

#include "vesk/app/catalogs.h"
#include "vesk/localization_ui/tr.h"

namespace vesk_app {

vesk_core::AppConfig app_config() {
    vesk_core::AppConfig config;
    config.default_locale = "en";
    config.catalogs = app_catalogs();
    config.width = 1040;
    config.height = 860;
    config.min_size = std::pair<double, double>{320, 400};
    config.version = "0.2.0";
    config.app_id = std::string(kAppId);
    config.name_provider = [] { return vesk_localization_ui::render_localized(vesk_localization_ui::Tr("app_title")); };
    return config;
}

}  // namespace vesk_app
