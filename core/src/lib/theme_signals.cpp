/*
 * Keeps the palette and the dark flag as signals in the core state's environment, so a reader of
 * current_palette or is_dark can follow later changes. The palette signal is made on first read,
 * the dark one on first read or first refresh. refresh_theme asks for both values again and pushes
 * them into the signals that exist; set_dark changes the scheme first and then refreshes.
 */
#include <cstdlib>

#include "vesk/core/core_state.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/process/fatal.h"
#include "vesk/process/utf8.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/owner.h"

namespace vesk_core {
namespace {

using vesk_reactive::Owner;
using vesk_reactive::Signal;

template <typename T>
Signal<T> signal_under_new_root(T value) {
    // A root of its own keeps the signal from being tied to whichever owner is current at the
    // first read, and from ending with it.
    return vesk_reactive::with_owner(Owner::new_root(), [&] { return Signal<T>(std::move(value)); });
}

Signal<Palette> palette_signal() {
    CoreState& state = core_state();
    {
        auto env = state.environment.borrow_mut();
        if (env->palette) return *env->palette;
        if (env->palette_initialising) vesk_process::fatal("vesk: the palette signal is already being initialised");
        // Set before the borrow ends: the backend is asked without the borrow held, and a nested
        // read arriving meanwhile stops at the check above instead of recursing.
        env->palette_initialising = true;
    }
    // Cleared also when asking the backend fails, so a later read may try again.
    struct Initialising {
        CoreState& state;
        ~Initialising() { state.environment.borrow_mut()->palette_initialising = false; }
    } initialising{state};
    const Palette palette = backend_palette().value_or(builtin_palette_from_env());
    install_theme_palette(palette);
    Signal<Palette> signal = signal_under_new_root(palette);
    state.environment.borrow_mut()->palette = signal;
    return signal;
}

}  // namespace

Palette current_palette() { return palette_signal().get(); }

bool is_dark() {
    CoreState& state = core_state();
    std::optional<Signal<bool>> signal = state.environment.borrow()->dark;
    if (!signal) {
        const bool dark = with_tree([](ElementTree& t) { return t.is_dark(); });
        signal = signal_under_new_root(dark);
        auto env = state.environment.borrow_mut();
        if (env->dark) {
            signal = env->dark;  // the tree call's flush made one meanwhile
        } else {
            env->dark = signal;
        }
    }
    return signal->get();
}

void refresh_theme() {
    const std::uint8_t dark = tree_is_dark();
    // With 2 there is no answer yet, so both signals and the installed palette stay as they are.
    if (dark == 2) return;
    CoreState& state = core_state();
    std::optional<Signal<bool>> dark_signal = state.environment.borrow()->dark;
    if (dark_signal) {
        dark_signal->set_if_changed(dark == 1);
    } else {
        Signal<bool> created = signal_under_new_root(dark == 1);
        state.environment.borrow_mut()->dark = created;
    }
    const Palette palette = backend_palette().value_or(builtin_palette_from_env());
    install_theme_palette(palette);
    const std::optional<Signal<Palette>> palette_signal = state.environment.borrow()->palette;
    if (palette_signal) palette_signal->set_if_changed(palette);
}

void refresh_theme_on_install() {
    refresh_theme();
    // Creates the palette signal now, untracked, so a computation that happens to be running does
    // not subscribe to it.
    vesk_reactive::untrack([] { return current_palette(); });
}

void set_dark(std::uint8_t scheme) {
    tree_set_color_scheme(scheme);
    refresh_theme();
}

std::optional<Palette> backend_palette() {
    const ThemePalette answer = tree_theme_palette();
    // No answer here makes callers fall back to the builtin palette.
    if (answer.dark == 2) return std::nullopt;
    Palette palette;
    palette.roles = answer.colors;
    palette.dark = answer.dark == 1;
    return palette;
}

std::optional<vesk_geometry::AppTint> app_tint_from_env() {
    const char* value = std::getenv("VESK_APP_TINT");
    if (value == nullptr || !vesk_process::is_valid_utf8(value)) return std::nullopt;
    return vesk_geometry::AppTint::parse(value);
}

}  // namespace vesk_core
