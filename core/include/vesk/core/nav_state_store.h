#pragma once
// The navigation-state store: where navigation pieces remember their current
// route under a persistence key. The core holds one store per thread; the
// preferences store provides the default one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_core {

class NavStateStore {
public:
    virtual ~NavStateStore() = default;
    virtual std::optional<std::string> load(std::string_view key) = 0;
    virtual void save(std::string_view key, std::string_view value) = 0;
};

// Replaces (and releases) any store installed before.
void install_nav_state_store(std::shared_ptr<NavStateStore> store);
bool nav_state_store_installed();
// The store's answer, or none without a store. The store is called with the
// core released, so it may use the core itself.
std::optional<std::string> load_nav_state(std::string_view key);
void save_nav_state(std::string_view key, std::string_view value);

// --- The names navigation views use ------------------------------------
// A view keeps its top route's key under its restore key: read it back at
// build (none without a store or a stored value) and write it on change.
inline std::optional<std::string> nav_store_get(std::string_view key) { return load_nav_state(key); }
inline void nav_store_set(std::string_view key, std::string_view value) { save_nav_state(key, value); }

}  // namespace vesk_core
