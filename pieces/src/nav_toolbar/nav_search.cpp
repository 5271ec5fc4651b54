/*
 * Ties a search text binding either to a toolbar item or to a search field of the navigation node.
 * attach settles the mode, registers the item or field, and then sets up effects that carry text,
 * trigger and suggestions to it. The config.text cell holds what the field shows; both the typing
 * handler and the text effect write it, which keeps typed text from being echoed back. Cleanups on
 * the current owner undo the registrations.
 */
#include "vesk/pieces/nav_toolbar/nav_search.h"

#include <any>
#include <utility>

#include "vesk/core/toolbar/search_fields.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/core/tree/window_functions.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"

namespace vesk_pieces {
namespace {

// The item and its later updates carry this same id, so it must not differ between them.
constexpr std::string_view kSearchId = "vesk::search";
constexpr std::uint8_t kSearchOwnerFlag = 3;
constexpr std::uint8_t kSearchPlacement = 4;

bool unsupported(vesk_core::Cap cap) { return vesk_core::tree_support(cap) == vesk_core::CapSupport::Unsupported; }

vesk_core::ToolbarItem search_item(std::string text, std::string placeholder, std::uint64_t action,
                                   std::vector<std::string> suggestions = {}) {
    vesk_core::ToolbarItem item;
    item.id = std::string(kSearchId);
    // Copied here, before the next line moves the placeholder away.
    item.label = placeholder;
    item.kind.value = vesk_core::ToolbarItemKind::Search{std::move(text), std::move(placeholder), std::move(suggestions)};
    item.action = action;
    item.enabled = true;
    item.bar_hint = kSearchOwnerFlag;
    item.placement = kSearchPlacement;
    return item;
}

void send_field(NodeId nav, vesk_core::SearchFieldUpdate update) {
    vesk_core::tree_update_node(nav, std::any(std::move(update)), false);
}

}  // namespace

// The automatic request needs both toolbar capabilities, while an explicit toolbar request checks
// only the search one. Other values are returned unchanged, and attach then treats them as a field
// in the content.
std::uint8_t nav_search_mode(std::uint8_t requested) {
    if (requested == kSearchAutomatic) {
        if (unsupported(vesk_core::Cap::Toolbar)) return kSearchInContent;
        return unsupported(vesk_core::Cap::ToolbarSearch) ? kSearchInContent : kSearchInToolbar;
    }
    if (requested == kSearchInToolbar) return unsupported(vesk_core::Cap::ToolbarSearch) ? kSearchInContent : kSearchInToolbar;
    return requested;
}

std::uint8_t NavSearch::attach(NodeId nav, const ToolbarScope& owner, NavSearchConfig config) {
    const std::uint8_t mode = nav_search_mode(config.mode);
    const bool in_toolbar = mode == kSearchInToolbar;
    const vesk_core::ToolbarSlot slot{nav};
    const vesk_reactive::OwnerKey current = vesk_reactive::Owner::current();
    // Read untracked, so that code building this view does not come to depend on the search text.
    const std::string initial = config.binding.get_untracked();
    *config.text = initial;
    // The suggestions the field shows now: a new placeholder rebuilds the
    // item, which must not drop them.
    auto suggested = std::make_shared<std::vector<std::string>>();

    if (in_toolbar) {
        const std::uint64_t action = vesk_core::register_toolbar_action(
            [cell = config.text, binding = config.binding, submit = config.on_submit](const vesk_core::ToolbarEvent& event) {
                // The cell is written before the binding, so the text effect finds both equal and
                // sends nothing back. If "abc" is typed and the application cuts the binding to
                // "ab", the effect sees a difference and sends "ab" to the field.
                if (const auto* typed = std::get_if<vesk_core::ToolbarEvent::Text>(&event.value)) {
                    *cell = typed->text;
                    binding.set(typed->text);
                } else if (const auto* submitted = std::get_if<vesk_core::ToolbarEvent::Submit>(&event.value)) {
                    if (submit) (*submit)(submitted->text);
                }
            });
        vesk_reactive::on_cleanup(current, [action] { vesk_core::remove_toolbar_action(action); });
        const std::string placeholder = config.placeholder ? config.placeholder->get() : std::string();
        // The top owner is read inside with_toolbar_scope, so the item is added on behalf of the
        // given owner rather than whichever one surrounds this call.
        const std::uint64_t key = with_toolbar_scope(owner, [&] {
            return vesk_core::add_toolbar_items(slot, {search_item(initial, placeholder, action)},
                                                vesk_core::top_toolbar_owner());
        });
        vesk_reactive::on_cleanup(current, [key] { vesk_core::remove_toolbar_contribution(key); });
        // A fixed placeholder cannot change and needs no effect. For the others the effect starts
        // from the text the item was just created with.
        if (config.placeholder && !config.placeholder->is_fixed()) {
            vesk_reactive::property_effect_from<std::string>(
                placeholder, [source = *config.placeholder] { return source.get_tracked(); },
                [key, action, cell = config.text, suggested](const std::string& text) {
                    // Takes the text from the cell and not from initial, so what has been typed
                    // since the item was made survives the rebuild.
                    vesk_core::set_toolbar_items(key, {search_item(*cell, text, action, *suggested)});
                });
        }
    } else {
        vesk_core::register_search_field(nav);
        vesk_reactive::on_cleanup(current, [nav] { vesk_core::unregister_search_field(nav); });
    }

    // Compared with what the field shows (the cell), not with the text sent
    // last: typing that the application turns back before this effect runs
    // (a length cap of its own, at property priority) leaves the value at the
    // text sent last, and the field must still be given it.
    vesk_reactive::reacting_effect(
        vesk_reactive::EffectPriority{}, [binding = config.binding] { return binding.get(); },
        [nav, slot, in_toolbar, cell = config.text](const std::string& text) {
            if (*cell == text) return;
            *cell = text;
            // A toolbar item is addressed by slot and id, a content field by its node.
            if (in_toolbar) {
                vesk_core::update_toolbar_item(
                    slot, vesk_core::ToolbarItemUpdate{std::string(kSearchId), vesk_core::ToolbarItemUpdate::SetText{text}});
            } else {
                send_field(nav, vesk_core::SearchFieldUpdate{vesk_core::SearchFieldUpdate::Text{text}});
            }
        });

    // Unlike text and suggestions, the trigger value goes to the navigation node in both modes.
    if (config.trigger) {
        vesk_reactive::property_effect([trigger = config.trigger] { return (*trigger)(); },
                                       [nav](const std::int64_t& value) {
                                           send_field(nav, vesk_core::SearchFieldUpdate{
                                                               vesk_core::SearchFieldUpdate::Integer{value}});
                                       });
    }
    if (config.suggestions) {
        // The empty starting list matches the field, which has been given no suggestions yet. The
        // binding is read inside the compute step, so the list is worked out again as the search
        // text changes.
        vesk_reactive::property_effect_from<std::vector<std::string>>(
            {}, [binding = config.binding, suggest = config.suggestions] { return (*suggest)(binding.get()); },
            [nav, slot, in_toolbar, suggested](const std::vector<std::string>& list) {
                if (in_toolbar) {
                    *suggested = list;
                    vesk_core::update_toolbar_item(slot, vesk_core::ToolbarItemUpdate{
                                                             std::string(kSearchId),
                                                             vesk_core::ToolbarItemUpdate::SetSearchList{list}});
                } else {
                    send_field(nav, vesk_core::SearchFieldUpdate{vesk_core::SearchFieldUpdate::Suggestions{list}});
                }
            });
    }
    return mode;
}

}  // namespace vesk_pieces
