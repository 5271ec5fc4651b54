#pragma once
// The travel application's launch configuration over the framework's
// defaults.

#include "vesk/core/toolkit/app_config.h"

namespace vesk_app {

// Vesk Travel's application id. The installed desktop entry, metainfo and
// icons are named after it (app/data/), so a change here renames them too.
inline constexpr const char* kAppId = "org.vesk.Travel";

// Default locale "en", the seven catalogues ("ar", "de", "en", "fr", "ja",
// "ko", "zh-CN"), a 1040 × 860 window that shrinks to 320 × 400 at least,
// version "0.2.0", the id kAppId and the name function (the translation of "app_title" in
// the current locale). The name stays "Vesk" until start-up calls the
// function after the locale switch.
vesk_core::AppConfig app_config();

}  // namespace vesk_app
