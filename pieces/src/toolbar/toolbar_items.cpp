/*
 * Turns toolbar item descriptions into the records the toolbar shows and keeps those records
 * current. A conversion reads the present values, registers actions with the current owner and
 * starts effects that push later changes to an item by slot and id. Clicks travel the other way:
 * an action passes the click to the application, then sends the widget the state really held where
 * that is needed. toolbar_rebuild_effect repeats the conversion under a fresh owner when the
 * locale changes and disposes the previous owner, which takes the old actions with it.
 */
#include "vesk/pieces/toolbar/toolbar_items.h"

#include <algorithm>
#include <utility>

#include "vesk/core/menu/menus.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/localization/localization.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"

namespace vesk_pieces {
namespace {

using vesk_core::ToolbarEvent;
using vesk_core::ToolbarItemKind;
using vesk_core::ToolbarItemUpdate;

// A menu action that goes with the current owner.
std::uint64_t scoped_menu_action(const ToolbarCallback& handler) {
    // Calls straight through the callback, so the handler must not be null; the callers test it
    // first and use action 0 for an item without one.
    return vesk_core::register_scoped([handler] { (*handler)(); });
}

// A toolbar action that goes with the current owner.
std::uint64_t scoped_toolbar_action(std::function<void(const ToolbarEvent&)> handler) {
    const std::uint64_t action = vesk_core::register_toolbar_action(std::move(handler));
    // The cleanup ties the registration to the owner current at this call, so a conversion has to
    // run inside the owner that is meant to hold its actions.
    vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [action] { vesk_core::remove_toolbar_action(action); });
    return action;
}

// An effect that pushes the value whenever it differs from the one the
// conversion read (and from the last one pushed).
template <typename T, typename Compute, typename MakeChange>
void push_changes(T start, const ToolbarConversion& context, std::string id, Compute compute, MakeChange change) {
    // The start value must be the one put into the converted record. If it were already the newer
    // value, the effect would see no difference and the item would stay on the old one.
    vesk_reactive::property_effect_from<T>(
        std::move(start), std::move(compute),
        [slot = context.slot, id = std::move(id), change = std::move(change)](const T& value) {
            vesk_core::update_toolbar_item(slot, ToolbarItemUpdate{id, change(value)});
        });
}

// Brings a stored index into the range of the segments: with three segments, 7 becomes 2. An empty
// list gives 0, which also keeps count - 1 from wrapping round.
std::uint64_t shown_index(std::uint64_t selected, std::size_t count) {
    return count == 0 ? 0 : std::min<std::uint64_t>(selected, count - 1);
}

// After a click has been written: the widget shows what was clicked, and
// the records follow it. When the handler put the value back, or the shown
// value does not follow what was written, the effect that pushes the value
// sees no change from its last run and sends nothing, so the item would
// go on showing a state the application does not hold.
template <typename T, typename MakeChange>
void show_what_is_held(vesk_core::ToolbarSlot slot, const std::string& id, const T& clicked, const T& held,
                       MakeChange change) {
    // With segment 2 clicked and 0 held, this sends 0. When the two are equal the widget already
    // shows the right state.
    if (held != clicked) vesk_core::update_toolbar_item(slot, ToolbarItemUpdate{id, change(held)});
}

// Submenus are converted by recursion, so their actions belong to the same owner as the top level
// and go together with it. Titles, enabled and checked states are read once here, with no effect
// following them, so a change reaches the menu through another conversion.
std::vector<vesk_core::MenuItem> convert_menu(const std::vector<ToolbarMenuEntry>& entries) {
    std::vector<vesk_core::MenuItem> out;
    out.reserve(entries.size());
    for (const ToolbarMenuEntry& entry : entries) {
        if (const auto* item = std::get_if<ToolbarMenuEntry::Item>(&entry.value)) {
            vesk_core::MenuItem::Item converted;
            converted.label = item->title.get();
            converted.id = item->element_id;
            converted.action = item->handler ? scoped_menu_action(item->handler) : 0;
            converted.enabled = item->enabled;
            converted.checked = item->checked;
            out.emplace_back(std::move(converted));
        } else if (const auto* submenu = std::get_if<ToolbarMenuEntry::Submenu>(&entry.value)) {
            out.emplace_back(vesk_core::MenuItem::Submenu{submenu->title.get(), convert_menu(submenu->entries), {}});
        } else {
            out.emplace_back(vesk_core::MenuItem::Separator{});
        }
    }
    return out;
}

}  // namespace

void convert_toolbar_item(PieceToolbarItem item, const ToolbarConversion& context,
                          std::vector<vesk_core::ToolbarItem>& out) {
    vesk_core::ToolbarItem converted;
    // Copied rather than moved, because the closures and effects below need the id again.
    converted.id = item.id;
    // An absent label becomes an empty string, while an absent tooltip is left unset.
    converted.label = item.label ? item.label->get() : std::string();
    if (item.tooltip) converted.tooltip = item.tooltip->get();
    converted.icon = std::move(item.icon);
    converted.hint_a = item.first_flag;
    converted.hint_b = item.second_flag;
    converted.bar_hint = context.owner_flag;
    converted.placement = item.placement;
    const ToolbarCallback handler = item.handler;

    if (std::holds_alternative<ToolbarButtonKind>(item.kind)) {
        converted.kind.value = ToolbarItemKind::Button{};
        converted.action = handler ? scoped_menu_action(handler) : 0;
    } else if (auto* selection = std::get_if<ToolbarSelectionKind>(&item.kind)) {
        ToolbarItemKind::Segmented segmented;
        segmented.segments.reserve(selection->choices.size());
        for (const ToolbarChoice& choice : selection->choices) {
            segmented.segments.push_back(vesk_core::Segment{choice.label.get(), choice.icon});
        }
        const std::size_t count = segmented.segments.size();
        // Read untracked because this can run inside the rebuild effect, where a tracked read
        // would convert the whole toolbar again at every selection.
        segmented.selected = shown_index(selection->selected.get_untracked(), count);
        // Saved before the segments are moved into the record, as it seeds the effect below.
        const std::uint64_t shown = segmented.selected;
        converted.kind.value = std::move(segmented);
        converted.action = scoped_toolbar_action(
            [binding = selection->selected, handler, count, slot = context.slot, id = item.id](const ToolbarEvent& event) {
                const auto* select = std::get_if<ToolbarEvent::Select>(&event.value);
                if (!select) return;
                // The write comes before the handler, so the handler finds the new selection in
                // place. The binding is read again only after it, to notice a handler that chose
                // another index.
                binding.set(select->index);
                if (handler) (*handler)();
                show_what_is_held(slot, id, select->index, shown_index(binding.get_untracked(), count),
                                  [](std::uint64_t index) { return ToolbarItemUpdate::SetSelected{index}; });
            });
        // The count is captured as a number because the segments of this record do not change; the
        // effect clamps with it just as the click action does.
        push_changes<std::uint64_t>(
            shown, context, item.id, [binding = selection->selected, count] { return shown_index(binding.get(), count); },
            [](std::uint64_t index) { return ToolbarItemUpdate::SetSelected{index}; });
    } else if (auto* bound = std::get_if<ToolbarBoundToggleKind>(&item.kind)) {
        const bool on = bound->value.get();
        converted.kind.value = ToolbarItemKind::Toggle{on};
        converted.action = scoped_toolbar_action(
            [value = bound->value, target = bound->target, handler, slot = context.slot, id = item.id](
                const ToolbarEvent& event) {
                const auto* toggle = std::get_if<ToolbarEvent::Toggle>(&event.value);
                if (!toggle) return;
                target.set(toggle->on);
                if (handler) (*handler)();
                // Reads value although the click was written to target: the two are separate, and
                // the toggle has to show what value answers even when it does not follow the
                // write.
                show_what_is_held(slot, id, toggle->on, value.get(),
                                  [](bool on) { return ToolbarItemUpdate::SetOn{on}; });
            });
        push_changes<bool>(
            on, context, item.id, [value = bound->value] { return value.get_tracked(); },
            [](bool state) { return ToolbarItemUpdate::SetOn{state}; });
    } else if (auto* callback = std::get_if<ToolbarCallbackToggleKind>(&item.kind)) {
        const bool on = callback->value.get();
        converted.kind.value = ToolbarItemKind::Toggle{on};
        converted.action = scoped_toolbar_action(
            [value = callback->value, change = callback->change, slot = context.slot, id = item.id](
                const ToolbarEvent& event) {
                const auto* toggle = std::get_if<ToolbarEvent::Toggle>(&event.value);
                if (!toggle) return;
                // The callback gets no argument, so it runs only when the click asks for a state
                // other than the one held. With true held, a click reporting true calls nothing.
                if (toggle->on != value.get() && change) (*change)();
                // The toolbar shows what the application holds, not what
                // was clicked.
                vesk_core::update_toolbar_item(slot, ToolbarItemUpdate{id, ToolbarItemUpdate::SetOn{value.get()}});
            });
        // Carries changes that come from elsewhere in the application; the action above only
        // answers clicks.
        push_changes<bool>(
            on, context, item.id, [value = callback->value] { return value.get_tracked(); },
            [](bool state) { return ToolbarItemUpdate::SetOn{state}; });
    } else if (auto* menu = std::get_if<ToolbarMenuKind>(&item.kind)) {
        converted.kind.value = ToolbarItemKind::Menu{convert_menu(menu->entries)};
        // The action of the menu item itself, separate from the actions its entries registered
        // during convert_menu.
        converted.action = handler ? scoped_menu_action(handler) : 0;
    } else if (std::holds_alternative<ToolbarCaptionKind>(item.kind)) {
        converted.kind.value = ToolbarItemKind::Text{};
    } else {
        converted.kind.value = ToolbarItemKind::Separator{};
    }

    converted.enabled = item.enabled.get();
    // Applies to every kind, captions and separators included. A fixed state is settled by the
    // record, so only one that can change gets an effect.
    if (!item.enabled.is_fixed()) {
        push_changes<bool>(
            converted.enabled, context, item.id, [enabled = item.enabled] { return enabled.get_tracked(); },
            [](bool state) { return ToolbarItemUpdate::SetEnabled{state}; });
    }
    out.push_back(std::move(converted));
}

// Consumes the items and keeps their order. The actions belong to the owner current during the
// call, so the caller decides their lifetime by choosing that owner.
std::vector<vesk_core::ToolbarItem> convert_toolbar_items(std::vector<PieceToolbarItem> items,
                                                          const ToolbarConversion& context) {
    std::vector<vesk_core::ToolbarItem> out;
    out.reserve(items.size());
    for (PieceToolbarItem& item : items) convert_toolbar_item(std::move(item), context, out);
    return out;
}

vesk_reactive::ReactiveKey toolbar_rebuild_effect(std::uint64_t key, ToolbarConversion context, ToolbarItemsFn items) {
    // The owner of the conversion shown now; disposed once the next one
    // is in place.
    auto kept = std::make_shared<std::optional<vesk_reactive::OwnerKey>>();
    // The closure shares `kept` by pointer, so the owner stored by one run is still there for the
    // next.
    return vesk_reactive::Effect::create([key, context, items = std::move(items), kept] {
        (void)vesk_localization::locale_signal().get();
        // A new owner for each run lets the old and new actions exist side by side until the swap
        // below.
        const vesk_reactive::OwnerKey conversion = vesk_reactive::Owner::create();
        std::vector<vesk_core::ToolbarItem> converted =
            vesk_reactive::with_owner(conversion, [&] { return convert_toolbar_items((*items)(), context); });
        // Exchanged only after the conversion has finished, so a throw while converting leaves
        // `kept` naming the earlier owner. On the first run it is empty and there is nothing to
        // dispose.
        const std::optional<vesk_reactive::OwnerKey> previous = std::exchange(*kept, conversion);
        // The old items' actions go with their owner, also when one of its
        // cleanups throws: the bar must get the new items all the same, or
        // it would keep buttons that no longer do anything.
        if (previous) {
            try {
                vesk_reactive::Owner::dispose(*previous);
            } catch (...) {
                vesk_core::set_toolbar_items(key, std::move(converted));
                throw;
            }
        }
        vesk_core::set_toolbar_items(key, std::move(converted));
    });
}

}  // namespace vesk_pieces
