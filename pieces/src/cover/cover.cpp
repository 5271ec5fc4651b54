#include "vesk/pieces/cover/cover.h"

#include <functional>
#include <utility>
#include <vector>

#include "vesk/core/ambient/ambient.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/shield/shield.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/core/tree/window_functions.h"
#include "vesk/pieces/nav/nav_scope.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"

namespace vesk_pieces {
namespace {

using PresentedSignal = vesk_reactive::Signal<std::optional<std::string>>;

thread_local std::uint64_t t_presentation_counter = 0;

// The presents of covers built inside a cover's content while that content
// is being built. The backend stacks covers in the order it is told to
// present them, and the outer cover presents only once its content is built
// (its focus goes to the first control of that content): a cover the content
// shows at once (its key already held) would otherwise be stacked beneath
// the cover it belongs to, unseen, while its key counts as shown. They are
// sent right after the outer cover's own present, innermost last.
struct PendingPresents {
    int building = 0;  // content builds under way on this thread
    std::vector<std::function<void()>> presents;
};
thread_local PendingPresents t_pending;

void present_or_defer(std::function<void()> present) {
    if (t_pending.building > 0) {
        t_pending.presents.push_back(std::move(present));
        return;
    }
    present();
}

// Builds a cover's content with the presents of the covers inside it held
// back; returns them, to be sent once the cover has presented. On a failure
// they are dropped with the content they belong to.
template <typename Build>
std::vector<std::function<void()>> build_holding_presents(Build&& build) {
    std::vector<std::function<void()>> outer = std::exchange(t_pending.presents, {});
    ++t_pending.building;
    try {
        build();
    } catch (...) {
        --t_pending.building;
        t_pending.presents = std::move(outer);
        throw;
    }
    --t_pending.building;
    return std::exchange(t_pending.presents, std::move(outer));
}

// What the cover's effects and handler share. The shown key is copied out
// of its cell before any build or tree call, which may come back here.
struct CoverShared {
    vesk_core::CoverLayout::SizeCell size = std::make_shared<std::optional<vesk_core::Size>>();
    bool dismiss_pending = false;
    std::uint64_t presentation = 0;
    vesk_process::BorrowCell<std::optional<std::string>> shown;
    std::optional<vesk_reactive::OwnerKey> content_owner;
    // A present sent with no dismiss after it: the backend shows the cover.
    bool on_screen = false;
    // The presented value the effect saw last (none before its first run).
    std::optional<std::optional<std::string>> seen;

    std::optional<std::string> shown_key() { return *shown.borrow(); }
    void set_shown(std::optional<std::string> key) { *shown.borrow_mut() = std::move(key); }
};

void send(NodeId node, vesk_core::CoverUpdate update) {
    vesk_core::tree_update_node(node, std::any(std::move(update)), false);
}

// Children first, then the owner that built them; the shown key goes with
// the content.
void tear_down(NodeId node, CoverShared& shared) {
    while (vesk_core::tree_child_count(node) > 0) {
        const std::optional<NodeId> first = vesk_core::tree_first_child(node);
        if (!first) break;
        vesk_core::tree_remove_node(*first);
    }
    if (std::optional<vesk_reactive::OwnerKey> owner = std::exchange(shared.content_owner, std::nullopt)) {
        // Also when a cleanup of the content fails: a key still marked as
        // shown would keep that key from ever being presented again.
        try {
            vesk_reactive::Owner::dispose(*owner);
        } catch (...) {
            shared.set_shown(std::nullopt);
            throw;
        }
    }
    shared.set_shown(std::nullopt);
}

// Asks the backend to take the cover down; the content goes once it
// confirms (event 60).
void dismiss(NodeId node, CoverShared& shared) {
    shared.dismiss_pending = true;
    shared.on_screen = false;
    send(node, vesk_core::CoverUpdate{vesk_core::CoverUpdate::Dismiss{}});
}

bool is_sheet_fallback(std::uint8_t sheet, std::uint8_t half_height) {
    return sheet != 0 && half_height == 0 &&
           vesk_core::tree_support(vesk_core::Cap::CoverSheet) == vesk_core::CapSupport::Unsupported;
}

vesk_core::RouteHandlerRef route_level(PresentedSignal presented) {
    auto handler = std::make_shared<vesk_core::RouteHandler>();
    // The empty segment asks the level for its root, which for a cover is
    // nothing shown; with nothing shown it declines, so that "/" still
    // reaches the level below.
    handler->open = [presented](std::string_view path) {
        if (path.empty()) return cover_ops::take_text(presented);
        return cover_ops::set_text(presented, path);
    };
    handler->back = [presented] { return cover_ops::take_text(presented); };
    handler->current_segment = [presented] { return cover_ops::read_text(presented); };
    handler->push = [](std::string_view) { return false; };
    handler->path = [presented] { return cover_ops::read_as_list(presented); };
    handler->priority = [] { return std::uint64_t{0}; };
    handler->is_active = [] { return true; };
    return handler;
}

}  // namespace

namespace cover_ops {

void clear_unless_shielded(const PresentedSignal& signal) {
    if (!vesk_core::shield_active()) signal.set(std::nullopt);
}

bool set_text(const PresentedSignal& signal, std::string_view text) {
    signal.set(std::string(text));
    return true;
}

bool take_text(const PresentedSignal& signal) {
    if (!signal.get_untracked()) return false;
    signal.set(std::nullopt);
    return true;
}

std::string read_text(const PresentedSignal& signal) { return signal.get_untracked().value_or(std::string()); }

std::vector<std::string> read_as_list(const PresentedSignal& signal) {
    std::optional<std::string> held = signal.get_untracked();
    if (!held) return {};
    return {std::move(*held)};
}

}  // namespace cover_ops

NodeId Cover::build(NodeId parent) && {
    const bool sheet_fallback = is_sheet_fallback(sheet_, half_height_);
    auto shared = std::make_shared<CoverShared>();
    const NodeId node = vesk_core::add_node(
        parent, "vesk.cover", std::any(vesk_core::CoverProps{sheet_, half_height_, first_style_, second_style_}),
        std::make_shared<vesk_core::CoverLayout>(shared->size), {}, false);
    const vesk_reactive::OwnerKey cover_owner = vesk_reactive::Owner::current();

    // The value last seen is the cover's own, taken before the work: a
    // presentation that fails is still seen, so that the key shown before it
    // presents again when the application asks for it, and the same failing
    // key is not built again on every turn after.
    vesk_reactive::reacting_effect(
        vesk_reactive::EffectPriority{}, [presented = presented_] { return presented.get(); },
        [node, shared, cover_owner, sheet_fallback, content = content_,
         background = background_](const std::optional<std::string>& value) {
            if (shared->seen && *shared->seen == value) return;
            shared->seen = value;
            if (!value) {
                shared->presentation = 0;
                if (shared->shown_key() && !shared->dismiss_pending) dismiss(node, *shared);
                return;
            }
            const std::string key = *value;
            if (!shared->dismiss_pending && shared->shown_key() == key) return;
            std::vector<std::function<void()>> inner_presents;
            // A replacement that fails has taken the shown content away
            // already: a cover left up would hide the window behind an empty
            // layer that no key is shown for, so neither the back keys nor
            // clearing the signal would take it down. It leaves the screen.
            try {
                tear_down(node, *shared);
                shared->dismiss_pending = false;
                shared->presentation = ++t_presentation_counter;
                const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::child_of(cover_owner);
                shared->content_owner = owner;
                inner_presents = build_holding_presents([&] {
                    vesk_reactive::with_owner(owner, [&] {
                        if (BoxedPiece piece = (*content)(key)) build_boxed(std::move(piece), node);
                    });
                });
            } catch (...) {
                if (shared->on_screen && !shared->dismiss_pending) dismiss(node, *shared);
                throw;
            }
            shared->set_shown(key);

            vesk_core::CoverUpdate::Present present;
            bool transparent = false;
            if (sheet_fallback) {
                const vesk_core::SizeClasses classes = vesk_core::window_size_class();
                transparent = classes.height != 0 || classes.width == 255;
            }
            if (transparent) {
                present.background = vesk_core::ThemeColor::fixed(vesk_core::Color{0, 0, 0, 0});
            } else if (background) {
                const CoverBackground b = (*background)(key);
                present.background = b.color;
                present.width = b.width;
                present.height = b.height;
            }
            present.shield = vesk_core::shield_active();
            present_or_defer([node, shared, present = std::move(present)] {
                // Gone meanwhile (replaced or dismissed before a deferred
                // present went out): nothing of it is to be shown.
                if (!shared->shown_key() || shared->dismiss_pending) return;
                send(node, vesk_core::CoverUpdate{present});
                shared->on_screen = true;
                vesk_core::tree_invalidate_layout(node);
                vesk_core::tree_relayout();
            });
            for (std::function<void()>& inner : inner_presents) present_or_defer(std::move(inner));
        });

    vesk_reactive::property_effect_from<bool>(
        vesk_reactive::untrack([] { return vesk_core::shield_active(); }), [] { return vesk_core::shield_active(); },
        [node, shared](const bool& up) {
            if (shared->shown_key()) send(node, vesk_core::CoverUpdate{vesk_core::CoverUpdate::Flag{up}});
        });

    vesk_core::register_event_handler(node, [node, shared, presented = presented_](const vesk_core::NodeEvent& event) {
        if (event.is<vesk_core::event::Kind60>()) {
            if (!shared->dismiss_pending) return;
            shared->dismiss_pending = false;
            tear_down(node, *shared);
        } else if (event.is<vesk_core::event::BackRequested>()) {
            if (presented.get_untracked()) vesk_reactive::untrack([&] { cover_ops::clear_unless_shielded(presented); });
        } else if (const auto* resized = event.get_if<vesk_core::event::Resized>()) {
            const vesk_core::Size size{resized->width, resized->height};
            const std::optional<vesk_core::Size> last = *shared->size;
            if (last && last->width == size.width && last->height == size.height) return;
            *shared->size = size;
            vesk_core::tree_invalidate_layout(node);
            vesk_core::tree_relayout();
        }
    });

    if (routed_ && outside_nav_scope()) {
        const std::uint64_t id = vesk_core::register_route_handler(route_level(presented_));
        vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [id] { vesk_core::unregister_nav_handler(id); });
    }
    return node;
}

}  // namespace vesk_pieces
