#pragma once
// The application's entry: configuration, automation, the backend, the
// system languages, the navigation store, the start-up locale, the name,
// then the framework's run loop.

#include <functional>
#include <memory>

#include "vesk/core/toolkit/toolkit.h"

namespace vesk_app {

using BackendFactory = std::function<std::unique_ptr<vesk_core::Toolkit>()>;

// Runs the application over the backend `make_backend` creates (after the
// automation server has started) and returns when it has quit. Reads
// VESK_MAP_STYLE once, before the run.
void app_main(const BackendFactory& make_backend);

}  // namespace vesk_app
