#include "vesk/core/ambient/ambient.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/process/numeric.h"
#include "vesk/process/utf8.h"
#include "vesk/reactive/owner.h"

namespace vesk_core {
namespace {

using vesk_reactive::Signal;

constexpr SizeClasses kUnknown{};

bool env_is_one(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string_view(value) == "1";
}

SafeArea take_initial_safe_area(AmbientStore& store) {
    if (store.pending_safe_area) {
        const SafeArea insets = *store.pending_safe_area;
        store.pending_safe_area.reset();
        return insets;
    }
    SafeArea insets;
    const char* top = std::getenv("VESK_SAFE_AREA_TOP");
    if (top != nullptr && vesk_process::is_valid_utf8(top)) {
        if (auto value = vesk_process::parse_double(top)) insets.top = *value;
    }
    return insets;
}

// The root's entry, made on first use. The signals are created under an
// owner of their own below the root owner, so that they outlive the effect
// or piece whose read made them, and go when the entry is forgotten.
AmbientEntry entry_for(NodeId root) {
    CoreState& state = core_state();
    auto store = state.ambient.borrow_mut();
    for (const AmbientEntry& entry : store->entries) {
        if (entry.root == root) return entry;
    }
    const SafeArea insets = take_initial_safe_area(*store);
    const OwnerKey owner = vesk_reactive::Owner::child_of(vesk_reactive::Owner::root());
    AmbientEntry entry = vesk_reactive::with_owner(owner, [&] {
        return AmbientEntry{root,
                            owner,
                            Signal<SizeClasses>(kUnknown),
                            Signal<SizeClasses>(kUnknown),
                            Signal<bool>(false),
                            Signal<SafeArea>(insets),
                            Signal<WindowControls>(WindowControls{})};
    });
    store->entries.push_back(entry);
    return entry;
}

std::optional<NodeId> main_root_now() {
    return try_with_tree([](ElementTree& t) { return t.main_root(); });
}

// The root pieces see: the toolbar's override, else the main root.
std::optional<NodeId> current_root() {
    if (auto override_root = core_state().toolbar.root_override) return override_root;
    return main_root_now();
}

void layout_pass() {
    try_with_tree([](ElementTree& t) { t.layout(); });
}

}  // namespace

std::uint8_t width_level(double width) {
    if (width >= 1600) return 4;
    if (width >= 1200) return 3;
    if (width >= 840) return 2;
    if (width >= 600) return 1;
    return 0;  // also NaN
}

std::uint8_t height_level(double height) {
    if (height >= 900) return 2;
    if (height >= 480) return 1;
    return 0;
}

SizeClasses compute_size_class(NodeId root, double width, double height) {
    const std::optional<NodeId> main = main_root_now();
    const bool is_main = main && *main == root;
    double effective_height = height;
    {
        auto store = core_state().ambient.borrow();
        for (const HeightAdjustment& adjustment : store->height_adjustments) {
            if (adjustment.width != width || adjustment.height != height) continue;
            const bool matches = adjustment.root ? *adjustment.root == root : is_main;
            if (!matches) continue;
            effective_height = height + adjustment.extra_height;
            break;
        }
    }
    return SizeClasses{height_level(effective_height), width_level(width)};
}

bool set_size_class(NodeId root, SizeClasses classes) {
    const AmbientEntry entry = entry_for(root);
    entry.natural_size_class.set(classes);
    if (entry.forced.get_untracked()) return true;
    if (entry.size_class.get_untracked() == classes) return false;
    entry.size_class.set(classes);
    layout_pass();
    return true;
}

SizeClasses size_class(NodeId root) { return entry_for(root).size_class.get(); }

SizeClasses size_class_untracked(NodeId root) { return entry_for(root).size_class.get_untracked(); }

SizeClasses window_size_class() {
    if (!has_tree()) return kUnknown;
    const std::optional<NodeId> root = current_root();
    if (!root) return kUnknown;
    return size_class(*root);
}

bool force_size_class(SizeClasses classes) {
    const std::optional<NodeId> main = main_root_now();
    if (!main) return false;
    const AmbientEntry entry = entry_for(*main);
    entry.forced.set(true);
    if (entry.size_class.get_untracked() == classes) return false;
    entry.size_class.set(classes);
    layout_pass();
    return true;
}

std::uint8_t unforce_size_class() {
    const std::optional<NodeId> main = main_root_now();
    if (!main) return 255;
    const AmbientEntry entry = entry_for(*main);
    entry.forced.set(false);
    const SizeClasses natural = entry.natural_size_class.get_untracked();
    if (natural.height == 255 || natural.width == 255) return 255;
    if (natural == entry.size_class.get_untracked()) return 0;
    entry.size_class.set(natural);
    layout_pass();
    return 1;
}

void forget_ambient_entry(NodeId root) {
    CoreState* state = try_core_state();
    if (state == nullptr) return;
    std::optional<OwnerKey> owner;
    {
        auto store = state->ambient.borrow_mut();
        if (auto it = std::find_if(store->entries.begin(), store->entries.end(),
                                   [&](const AmbientEntry& e) { return e.root == root; });
            it != store->entries.end()) {
            owner = it->owner;
            store->entries.erase(it);
        }
        std::erase_if(store->height_adjustments,
                      [&](const HeightAdjustment& a) { return a.root && *a.root == root; });
    }
    // Outside the borrow: the signals' readers are told as they go, and a
    // reader may ask after another root's entry.
    if (owner && state->reactive.dispose_owner) state->reactive.dispose_owner(*owner);
}

SafeArea initial_safe_area() { return take_initial_safe_area(*core_state().ambient.borrow_mut()); }

void set_pending_safe_area(SafeArea insets) { core_state().ambient.borrow_mut()->pending_safe_area = insets; }

void set_safe_area(NodeId root, SafeArea insets) { entry_for(root).safe_area.set(insets); }

SafeArea window_safe_area() {
    const std::optional<NodeId> root = current_root();
    if (!root) return SafeArea{};
    return entry_for(*root).safe_area.get();
}

std::optional<SafeArea> safe_area_override() {
    CoreState* state = try_core_state();
    if (state == nullptr) return std::nullopt;
    return state->ambient.borrow()->safe_area_override;
}

WindowControls window_controls(NodeId root) { return entry_for(root).window_controls.get(); }

bool reduce_motion() {
    static const bool forced = env_is_one("VESK_TEST_FAST") || env_is_one("VESK_REDUCE_MOTION");
    if (forced) return true;
    CoreState* state = try_core_state();
    return state != nullptr && state->backend_reduce_motion.value_or(false);
}

void refresh_reduce_motion() {
    const std::uint8_t answer = tree_reduce_motion();
    if (answer == 2) return;
    core_state().backend_reduce_motion = answer == 1;
}

bool is_rtl() {
    CoreState* state = try_core_state();
    if (state == nullptr) return false;
    if (!state->layout_rtl) {
        // Until localization sets it, the direction follows VESK_LOCALE.
        const char* locale = std::getenv("VESK_LOCALE");
        state->layout_rtl = locale != nullptr && vesk_process::is_valid_utf8(locale) && is_rtl_language(locale);
    }
    return *state->layout_rtl;
}

void set_rtl(bool right_to_left) { core_state().layout_rtl = right_to_left; }

}  // namespace vesk_core
