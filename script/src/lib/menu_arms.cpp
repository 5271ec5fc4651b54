// The menu and toolbar arms, and the menu lookup the context-menu arm
// shares. Both read the core's models and run actions through the core;
// neither touches a widget.

#include <any>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vesk/core/automation/automation_state.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/reactive/runtime.h"
#include "vesk/script/arms.h"
#include "vesk/script/quoted.h"
#include "vesk/script/step_helpers.h"

namespace vesk_script {

namespace {

void turn() { vesk_reactive::Runtime::run_turn(); }

// Indexed by the numeric value of MenuRole, so the order must follow that enum. A list that is too
// short still compiles and leaves empty keys at its end.
constexpr std::array<std::string_view, vesk_core::kMenuRoleCount> kRoleKeys = {
    "vesk_cut",        "vesk_copy",     "vesk_paste",      "vesk_select_all", "vesk_undo",
    "vesk_redo",       "vesk_delete",   "vesk_about",      "vesk_quit",       "vesk_preferences",
    "vesk_minimize",   "vesk_close",    "vesk_fullscreen", "vesk_new_window", "vesk_check_for_updates",
};

// Holds references and a view into the arguments of menu_matches, so it must not outlive that
// call.
struct Lookup {
    std::string_view label;
    const std::optional<std::string>& key;
    const std::optional<std::string>& id;
    const std::vector<std::pair<std::string, std::string>>& path;
};

bool is_named(const vesk_core::MenuItem::Item& item, const Lookup& lookup) {
    // A given id decides alone: an item with the right label but another id, or none, is no match.
    if (lookup.id) return item.id && *item.id == *lookup.id;
    // The test for an empty label keeps unlabelled items from matching a lookup whose label is
    // empty too.
    if (!item.label.empty() && item.label == lookup.label) return true;
    return lookup.key && item.role && menu_role_key(*item.role) == *lookup.key;
}

// Compares the path with the innermost titles, so a script may leave out the outer ones. For
// titles File, Export and the path Export, n is 1 and first is 1, so only Export is compared. An
// empty path fits everywhere. Each step may match either text of its pair.
bool path_fits(const std::vector<std::string>& titles, const Lookup& lookup) {
    const std::size_t n = lookup.path.size();
    if (titles.size() < n) return false;
    const std::size_t first = titles.size() - n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& title = titles[first + i];
        if (title != lookup.path[i].first && title != lookup.path[i].second) return false;
    }
    return true;
}

// Walks depth first, with `titles` holding the submenus around the current entries; each push is
// undone after its subtree, so siblings see the same path. A submenu adds to the path but is never
// a match itself.
void walk(const std::vector<vesk_core::MenuItem>& entries, const Lookup& lookup, std::vector<std::string>& titles,
          std::vector<MenuMatch>& out) {
    for (const vesk_core::MenuItem& entry : entries) {
        if (const auto* submenu = std::get_if<vesk_core::MenuItem::Submenu>(&entry.value)) {
            titles.push_back(submenu->title);
            walk(submenu->entries, lookup, titles, out);
            titles.pop_back();
        } else if (const auto* item = std::get_if<vesk_core::MenuItem::Item>(&entry.value)) {
            if (is_named(*item, lookup) && path_fits(titles, lookup)) {
                // Disabled items and items without an action are collected as well, so that the
                // menu arm can say why it refuses them instead of calling them missing. The titles
                // are copied, as the walk goes on changing them.
                out.push_back(MenuMatch{item->action, item->enabled, titles});
            }
        }
    }
}


// The standard application actions a key may name when no menu item does.
std::uint64_t standard_action_for(std::string_view key) {
    using vesk_core::StandardAction;
    if (key == "vesk_about") return vesk_core::standard_action_id(StandardAction::About);
    if (key == "vesk_new_window") return vesk_core::standard_action_id(StandardAction::NewWindow);
    if (key == "vesk_preferences") return vesk_core::standard_action_id(StandardAction::Preferences);
    if (key == "vesk_check_for_updates") return vesk_core::standard_action_id(StandardAction::CheckForUpdates);
    // Zero means that no action exists; run_arm tests for it before dispatching.
    return 0;
}

}  // namespace

std::string_view menu_role_key(vesk_core::MenuRole role) {
    const auto index = static_cast<std::size_t>(role);
    // A role beyond the table gives an empty view rather than a read past its end.
    return index < kRoleKeys.size() ? kRoleKeys[index] : std::string_view{};
}

std::vector<MenuMatch> menu_matches(const std::vector<vesk_core::MenuItem>& entries, std::string_view label,
                                    const std::optional<std::string>& key, const std::optional<std::string>& id,
                                    const std::vector<std::pair<std::string, std::string>>& path) {
    const Lookup lookup{label, key, id, path};
    std::vector<std::string> titles;
    std::vector<MenuMatch> out;
    walk(entries, lookup, titles, out);
    return out;
}

// Builds the text shown for an ambiguous match. The item's own label is not part of it, so an item
// inside Export inside File gives "File ▸ Export" and a top-level item gives an empty string.
std::vector<std::string> menu_match_paths(const std::vector<MenuMatch>& matches) {
    std::vector<std::string> out;
    out.reserve(matches.size());
    for (const MenuMatch& match : matches) {
        std::string joined;
        for (std::size_t i = 0; i < match.path.size(); ++i) {
            if (i > 0) joined += " \u25b8 ";
            joined += match.path[i];
        }
        out.push_back(std::move(joined));
    }
    return out;
}

std::optional<vesk_core::ToolbarItem> find_toolbar_item(const std::vector<vesk_core::ToolbarItem>& items,
                                                        std::string_view item) {
    for (const vesk_core::ToolbarItem& candidate : items) {
        // The first item with the id wins, and it is returned as a copy, so the result does not
        // depend on the list staying alive.
        if (candidate.id == item) return candidate;
    }
    return std::nullopt;
}

Response run_arm(const ops::Menu& op) {
    std::string label;
    // The id comes before the item text, and the item text before the key. The label stays empty
    // for an id.
    if (op.id) {
        // Only ids match.
    } else if (op.item) {
        label = *op.item;
    } else if (op.key) {
        label = localize_key(*op.key, std::nullopt);
    } else {
        return Response::failure("menu: needs `id:`, `item:` or `key:`", false);
    }
    const auto path = localize_path(op.path.value_or(std::vector<std::string>{}));
    // The key goes along even when the label came from `item`, so without an id an entry can match
    // by its label or by its role.
    const std::vector<MenuMatch> matches = menu_matches(vesk_core::app_menu_items(), label, op.key, op.id, path);

    // The fallback is tried only after the menu itself gave no match, so an app's own item for the
    // role takes precedence over the standard action.
    if (op.key && matches.empty()) {
        if (const std::uint64_t action = standard_action_for(*op.key); action != 0) {
            vesk_core::dispatch_menu_action(action);
            turn();
            return Response::success();
        }
    }
    const std::string description = op.id ? "id " + vesk_script::quoted(*op.id) : vesk_script::quoted(label);
    // Retryable, so run_step_on_ui_thread asks again until the step's timeout, and an item that
    // appears in the meantime is found. An ambiguous match below ends the step at once.
    if (matches.empty()) return Response::failure(fmt::format("menu: no item {}", description), true);
    if (matches.size() > 1) {
        return Response::failure(fmt::format("menu: {} is ambiguous \u2014 disambiguate with path: {}", description,
                                             quoted_list(menu_match_paths(matches))),
                                 false);
    }
    const MenuMatch& match = matches.front();
    // Tested before the enabled flag, so a disabled item without an action fails for good instead
    // of being retried.
    if (match.action == 0) {
        return Response::failure(
            fmt::format("menu: {} runs a native selector (no vesk action) \u2014 not invokable from veskscript",
                        description),
            false);
    }
    // Retryable, as the item may become enabled while the step is being repeated.
    if (!match.enabled) return Response::failure(fmt::format("menu: {} is disabled", description), true);
    vesk_core::dispatch_menu_action(match.action);
    turn();
    return Response::success();
}

Response run_arm(const ops::Toolbar& op) {
    using vesk_core::ToolbarEvent;
    std::optional<std::string> text;
    // A key takes precedence over `text`; with neither, `text` stays empty, which the branches
    // below read as no text given.
    if (op.key) {
        text = localize_key(*op.key, args_json(op.args));
    } else {
        text = op.text;
    }
    const std::string item_text = vesk_script::quoted(op.item);

    const std::optional<vesk_core::ToolbarItem> item =
        find_toolbar_item(vesk_core::published_toolbar_items(), op.item);
    if (!item) {
        // Reached only when the published toolbar has no item of this id, so a real search item is
        // handled like any other.
        if (op.item == "vesk::search") {
            if (const std::optional<vesk_core::NodeId> field = vesk_core::nav_search_node()) {
                if (!text) {
                    return Response::failure(
                        "toolbar: vesk::search rides the navigation surface here, which takes text (or key) only",
                        false);
                }
                // The field shows the text first, as if typed there: the
                // navigation takes the change for the field's own typing and
                // tells the field nothing back, which left it showing the
                // old text above results for the new one.
                vesk_core::tree_update_node(
                    *field, std::any(vesk_core::SearchFieldUpdate{vesk_core::SearchFieldUpdate::Text{*text}}), false);
                vesk_core::post_event(*field, vesk_core::NodeEvent(vesk_core::event::SearchChanged{*text}));
                // Posted after the change, so the handlers meet the new text before its
                // submission.
                if (op.submit) {
                    vesk_core::post_event(*field, vesk_core::NodeEvent(vesk_core::event::SearchSubmitted{*text}));
                }
                turn();
                return Response::success();
            }
        }
        return Response::failure(fmt::format("toolbar: no item {}", item_text), true);
    }

    if (!item->enabled) return Response::failure(fmt::format("toolbar: {} is disabled", item_text), false);
    if (item->action == 0) return Response::failure(fmt::format("toolbar: {} has no command", item_text), false);
    const bool toggle = item->kind.get_if<vesk_core::ToolbarItemKind::Toggle>() != nullptr;
    // A toggle is never flipped blindly: the script has to name the state it wants, so repeating
    // the step asks for the same state.
    if (toggle && !op.on && !text) {
        return Response::failure(
            fmt::format("toolbar: {} is a toggle \u2014 say `on: true` or `on: false`", item_text), false);
    }
    // Segmented items are finished inside this block; `on`, `text` and `submit` are not read for
    // them.
    if (const auto* segmented = item->kind.get_if<vesk_core::ToolbarItemKind::Segmented>()) {
        if (!op.index) {
            return Response::failure(fmt::format("toolbar: {} is segmented \u2014 say `index: <n>`", item_text),
                                     false);
        }
        const std::size_t count = segmented->segments.size();
        // The index counts from zero: with 3 segments, 0 to 2 pass and 3 is refused.
        if (*op.index >= count) {
            return Response::failure(
                fmt::format("toolbar: {} has {} segments, asked for {}", item_text, count, *op.index), false);
        }
        vesk_core::deliver_toolbar_event(item->action, ToolbarEvent{ToolbarEvent::Select{*op.index}});
        turn();
        return Response::success();
    }

    // Without this, a submit lacking text would fall into the branch below, which never looks at
    // `submit`, and answer success.
    if (op.submit && !text) {
        return Response::failure(fmt::format("toolbar: submitting {} needs `text:` (or `key:`)", item_text), false);
    }
    if (!text) {
        // Text, when given, outranks `on`; with neither, the item's action runs as a menu action
        // does.
        if (op.on) {
            vesk_core::deliver_toolbar_event(item->action, ToolbarEvent{ToolbarEvent::Toggle{*op.on}});
        } else {
            vesk_core::dispatch_menu_action(item->action);
        }
    } else {
        vesk_core::input_toolbar_text(item->action, ToolbarEvent{ToolbarEvent::Text{*text}});
        if (op.submit) {
            // Lets the effects of the new text run before the submission is delivered, so its
            // handler sees the state they leave.
            turn();
            vesk_core::deliver_toolbar_event(item->action, ToolbarEvent{ToolbarEvent::Submit{*text}});
        }
    }
    turn();
    return Response::success();
}

}  // namespace vesk_script
