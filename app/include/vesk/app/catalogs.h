#pragma once
// The travel application's own message catalogues, compiled into the
// program. They are separate from the framework's catalogue (keys beginning
// "vesk_") and share no key with it; the configuration hands them to
// localization, which falls back to the default locale for a missing key.

#include <span>

#include "vesk/localization/localization.h"

namespace vesk_app {

// The seven catalogues as (locale tag, Fluent text) pairs, in the order
// "ar", "de", "en", "fr", "ja", "ko", "zh-CN". Every one defines the same
// keys, in the same order, with the same placeables.
std::span<const vesk_localization::Catalog> app_catalogs();

}  // namespace vesk_app
