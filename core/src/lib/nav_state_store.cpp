#include "vesk/core/nav_state_store.h"

#include "vesk/core/core_state.h"
#include "vesk/process/fatal.h"

namespace vesk_core {

namespace {

// Takes a reference to the installed store; the slot is free again before
// the store is called.
std::shared_ptr<NavStateStore> current_store() {
    CoreState& state = core_state();
    if (state.nav_state_store_guard != 0) vesk_process::fatal("already borrowed");
    return state.nav_state_store;
}

}  // namespace

void install_nav_state_store(std::shared_ptr<NavStateStore> store) {
    CoreState& state = core_state();
    if (state.nav_state_store_guard != 0) vesk_process::fatal("already borrowed");
    state.nav_state_store_guard = 1;
    std::shared_ptr<NavStateStore> previous = std::exchange(state.nav_state_store, std::move(store));
    state.nav_state_store_guard = 0;
    previous.reset();  // released outside the slot: its destructor may use the core
}

bool nav_state_store_installed() { return current_store() != nullptr; }

std::optional<std::string> load_nav_state(std::string_view key) {
    std::shared_ptr<NavStateStore> store = current_store();
    if (!store) return std::nullopt;
    return store->load(key);
}

void save_nav_state(std::string_view key, std::string_view value) {
    std::shared_ptr<NavStateStore> store = current_store();
    if (store) store->save(key, value);
}

}  // namespace vesk_core
