// The value, row, history, context-menu and web arms. Value changes post
// the event a person's edit would give; row steps call the tree's row
// operations, which run no turn of their own.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vesk/core/list/list_functions.h"
#include "vesk/core/menu/edit_commands.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/shield/shield.h"
#include "vesk/core/text_entry.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree_driver/tree_list.h"
#include "vesk/reactive/runtime.h"
#include "vesk/script/arms.h"
#include "vesk/script/quoted.h"
#include "vesk/script/step_helpers.h"

namespace vesk_script {

namespace event = vesk_core::event;
using vesk_core::NodeEvent;

namespace {

void turn() { vesk_reactive::Runtime::run_turn(); }

Response answer_of(vesk_process::Status<Response> posted) {
    if (!posted) return std::move(posted).error();
    return Response::success();
}


// --- Web evaluations in flight ---------------------------------------------

struct Pending {};
struct Finished {
    std::string text;
};
struct Failed {
    std::string text;
};
using EvalCell = std::variant<Pending, Finished, Failed>;

struct Evaluation {
    std::uint32_t polls = 0;
    std::shared_ptr<EvalCell> cell;
};

std::map<std::pair<std::string, std::string>, Evaluation>& evaluations() {
    thread_local std::map<std::pair<std::string, std::string>, Evaluation> table;
    return table;
}

// The engine's result as the step compares it: a JSON document that is one
// string reads as that string's content.
std::string result_text(const std::string& raw) {
    auto parsed = nlohmann::json::parse(raw, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_string()) return parsed.get<std::string>();
    return raw;
}

}  // namespace

void reset_web_evaluations() { evaluations().clear(); }

Response run_arm(const ops::Submit& op) {
    return answer_of(post_event_to_element(op.id, NodeEvent(event::Submitted{})));
}

Response run_arm(const ops::Input& op) {
    std::string text;
    if (op.key) {
        text = localize_key(*op.key, args_json(op.args));
    } else if (op.text) {
        text = *op.text;
    }
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    // A person cannot type into a disabled field (nor one in a disabled
    // group), while the native control takes a text set on it all the
    // same: the step would change the application's value and answer
    // success. It waits, as a tap does, for the field to be enabled.
    if (is_disabled(*node)) return disabled_element(op.id);
    vesk_core::enter_text(*node, std::move(text));
    turn();
    return Response::success();
}

Response run_arm(const ops::SetValue& op) {
    if (auto first = post_event_to_element(op.id, NodeEvent(event::ValueChanging{op.value})); !first) {
        return std::move(first).error();
    }
    return answer_of(post_event_to_element(op.id, NodeEvent(event::ValueCommitted{op.value})));
}

namespace {

// The refusal of a step naming row `index` of a list that has fewer rows;
// none for a row it has, or a node that is no list. The rows may still be
// on their way, so the step is retried.
std::optional<Response> row_out_of_range(std::string_view step, const std::string& id, vesk_core::NodeId node,
                                         std::uint64_t index) {
    auto config = vesk_core::tree_list_config(node);
    if (!config || !config->row_count) return std::nullopt;
    const std::uint64_t rows = config->row_count();
    if (index < rows) return std::nullopt;
    return Response::failure(
        fmt::format("{} {}: row {} is out of range for {} rows", step, vesk_script::quoted(id), index, rows), true);
}

}  // namespace

Response run_arm(const ops::Toggle& op) {
    bool on = false;
    if (op.value) {
        on = *op.value;
    } else {
        auto record = read_node_record(op.id);
        if (!record) return std::move(record).error();
        on = record->checked == 0;
    }
    return answer_of(post_event_to_element(op.id, NodeEvent(event::Toggled{on})));
}

Response run_arm(const ops::Activate& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    // A list ignores the activation of a row it does not have; answering
    // success would let a script pass that activated nothing.
    if (auto refused = row_out_of_range("activate", op.id, *node, op.index)) return std::move(*refused);
    return answer_of(post_event_to_element(op.id, NodeEvent(event::RowActivated{op.index})));
}

Response run_arm(const ops::Select& op) {
    if (auto skipped = skip_if_absent(op.if_present, op.id)) return std::move(*skipped);
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    auto record = read_node_record(op.id);
    if (!record) return std::move(record).error();
    if (vesk_core::tree_kind(*node) == "vesk.picker") {
        const auto options = static_cast<std::int64_t>(record->options.size());
        if (op.index < 0 || op.index >= options) {
            return Response::failure(fmt::format("select {}: index {} is out of range for {} options", vesk_script::quoted(op.id),
                                                 op.index, options),
                                     false);
        }
    }
    // A row past a list's end reads there as no row: the step would clear
    // the selection and answer success.
    if (op.index >= 0) {
        if (auto refused = row_out_of_range("select", op.id, *node, static_cast<std::uint64_t>(op.index)))
            return std::move(*refused);
    }
    // The event carries the index as the list reported it: a negative one
    // passes as its two's-complement form, which lists read as none.
    return answer_of(
        post_event_to_element(op.id, NodeEvent(event::Selected{static_cast<std::uint64_t>(op.index)})));
}

Response run_arm(const ops::Reorder& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    auto moved = vesk_core::list_move_row(*node, op.from, op.to);
    if (!moved) {
        return Response::failure(fmt::format("reorder {} {}->{}: {}", vesk_script::quoted(op.id), op.from, op.to, moved.error()),
                                 false);
    }
    return Response::success();
}

Response run_arm(const ops::DeleteRow& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    auto deleted = vesk_core::list_delete_row(*node, op.row);
    if (!deleted) {
        return Response::failure(fmt::format("delete_row {} {}: {}", vesk_script::quoted(op.id), op.row, deleted.error()), false);
    }
    return Response::success();
}

Response run_arm(const ops::SwipeRow& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    std::uint8_t edge = 1;
    if (op.edge) {
        if (*op.edge == "trailing") {
            edge = 1;
        } else if (*op.edge == "leading") {
            edge = 0;
        } else {
            return Response::failure(
                fmt::format("swipe_row {}: edge {} (leading|trailing)", vesk_script::quoted(op.id), vesk_script::quoted(*op.edge)), false);
        }
    }
    std::optional<std::string> expected;
    if (op.label) {
        expected = *op.label;
    } else if (op.key) {
        expected = localize_key(*op.key, std::nullopt);
    }
    std::optional<std::string_view> expected_view;
    if (expected) expected_view = *expected;
    auto swiped = vesk_core::list_swipe_row(*node, op.row, edge, op.action, expected_view);
    if (!swiped) {
        return Response::failure(fmt::format("swipe_row {} {}: {}", vesk_script::quoted(op.id), op.row, swiped.error()), false);
    }
    return Response::success();
}

namespace {

// The tree list at `id` and the key of its row `row`, or the step's
// failure: no element, "{op} {}: no tree at this node", "{op} {}: no row {}".
struct TreeRow {
    vesk_core::NodeId node;
    std::shared_ptr<const vesk_core::TreeListConfig> model;
    vesk_core::TreeKey key = 0;
};
vesk_process::Result<TreeRow, Response> tree_row(std::string_view op, const std::string& id, const std::string& row) {
    auto node = resolve_node(id);
    if (!node) return vesk_process::Err(std::move(node).error());
    auto model = vesk_core::tree_config_of(*node);
    if (!model || !model->key_from_text) {
        return vesk_process::Err(
            Response::failure(fmt::format("{} {}: no tree at this node", op, vesk_script::quoted(id)), false));
    }
    const std::optional<vesk_core::TreeKey> key = model->key_from_text(row);
    if (!key) {
        return vesk_process::Err(Response::failure(
            fmt::format("{} {}: no row {}", op, vesk_script::quoted(id), vesk_script::quoted(row)), true));
    }
    return TreeRow{*node, std::move(model), *key};
}

}  // namespace

Response run_arm(const ops::Expand& op) {
    auto found = tree_row("expand", op.id, op.row);
    if (!found) return std::move(found).error();
    return answer_of(post_event_to_element(op.id, NodeEvent(event::TreeRowExpanded{found->key, op.expanded})));
}

Response run_arm(const ops::TreeMove& op) {
    auto found = tree_row("tree_move", op.id, op.row);
    if (!found) return std::move(found).error();
    std::optional<vesk_core::TreeKey> parent;
    if (op.parent) {
        parent = found->model->key_from_text(*op.parent);
        if (!parent) {
            return Response::failure(fmt::format("tree_move {}: no parent row {}", vesk_script::quoted(op.id),
                                                 vesk_script::quoted(*op.parent)),
                                     true);
        }
    }
    // The last argument says whether an index was asked for: without it the
    // tree hands its move handler no index at all.
    auto moved = vesk_core::tree_move_row(found->node, found->key, parent.has_value(), parent.value_or(0),
                                          op.index.value_or(vesk_core::kNoIndex), op.index ? 1 : 0);
    if (!moved) {
        return Response::failure(fmt::format("tree_move {} {}: {}", vesk_script::quoted(op.id),
                                             vesk_script::quoted(op.row), moved.error()),
                                 false);
    }
    return Response::success();
}

Response run_arm(const ops::Undo&) {
    if (!vesk_core::dispatch_history_command(static_cast<std::uint8_t>(vesk_core::HistoryCommand::Undo))) {
        return Response::failure("no undo stack installed", false);
    }
    turn();
    return Response::success();
}

Response run_arm(const ops::Redo&) {
    if (!vesk_core::dispatch_history_command(static_cast<std::uint8_t>(vesk_core::HistoryCommand::Redo))) {
        return Response::failure("no undo stack installed", false);
    }
    turn();
    return Response::success();
}

Response run_arm(const ops::ContextMenu& op) {
    if (auto skipped = skip_if_absent(op.if_present, op.id)) return std::move(*skipped);
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    // A disabled control takes no secondary click or long press, so a
    // person never sees its menu: the step would run a command nobody can
    // reach and answer success.
    if (is_disabled(*node)) return disabled_element(op.id);
    const std::optional<vesk_core::MenuBuilder> builder = vesk_core::tree_menu_for(*node);
    if (!builder || !*builder) {
        return Response::failure(fmt::format("context_menu {}: the element has no menu", vesk_script::quoted(op.id)), true);
    }
    const std::vector<vesk_core::MenuItem> entries = (*builder)(gesture_point(*node, std::nullopt));

    std::string label;
    if (op.item_id) {
        // Only ids match: the label plays no part.
    } else if (op.item) {
        label = *op.item;
    } else if (op.key) {
        label = localize_key(*op.key, std::nullopt);
    } else {
        return Response::failure("context_menu: needs `item_id:`, `item:` or `key:`", false);
    }

    const auto path = localize_path(op.path.value_or(std::vector<std::string>{}));
    const std::vector<MenuMatch> matches = menu_matches(entries, label, op.key, op.item_id, path);
    const std::string description = op.item_id ? "id " + vesk_script::quoted(*op.item_id) : vesk_script::quoted(label);

    if (matches.empty()) {
        return Response::failure(fmt::format("context_menu {}: no item {}", vesk_script::quoted(op.id), description), true);
    }
    if (matches.size() > 1) {
        return Response::failure(
            fmt::format("context_menu {}: {} is ambiguous; add a path", vesk_script::quoted(op.id), description), false);
    }
    const MenuMatch& match = matches.front();
    if (match.action == 0) {
        return Response::failure(
            fmt::format("context_menu {}: {} runs a native command (no vesk action)", vesk_script::quoted(op.id), description),
            false);
    }
    if (!match.enabled) {
        return Response::failure(fmt::format("context_menu {}: {} is disabled", vesk_script::quoted(op.id), description), true);
    }
    vesk_core::dispatch_menu_action(match.action);
    turn();
    return Response::success();
}

Response run_arm(const ops::WebEval& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    const std::pair<std::string, std::string> key{op.id, op.script};
    const std::string awaiting = fmt::format("web_eval {}: awaiting the engine", vesk_script::quoted(op.id));

    std::shared_ptr<EvalCell> cell;
    {
        auto& table = evaluations();
        if (auto found = table.find(key); found != table.end()) cell = found->second.cell;
    }
    if (!cell) {
        auto fresh = std::make_shared<EvalCell>(Pending{});
        std::weak_ptr<EvalCell> weak = fresh;
        // The callback may run at any later time on this thread; it only
        // writes the shared cell, and nothing once the entry is gone.
        const bool ran = vesk_core::invoke_node_capability(
            *node, vesk_core::kWebViewEval, op.script, [weak](std::any outcome) {
                auto target = weak.lock();
                if (!target) return;
                if (const auto* result = std::any_cast<vesk_core::WebEvalOutcome>(&outcome)) {
                    if (result->ok) {
                        *target = Finished{result->text};
                    } else {
                        *target = Failed{result->text};
                    }
                } else if (const auto* text = std::any_cast<std::string>(&outcome)) {
                    *target = Finished{*text};
                } else {
                    *target = Failed{"the evaluator answered something that is not a text"};
                }
            });
        if (!ran) {
            return Response::failure(
                fmt::format("web_eval {}: not a web view (or no webview piece registered an evaluator)", vesk_script::quoted(op.id)),
                false);
        }
        evaluations()[key] = Evaluation{0, std::move(fresh)};
        return Response::failure(awaiting, true);
    }

    if (std::holds_alternative<Pending>(*cell)) {
        auto& table = evaluations();
        auto found = table.find(key);
        if (found != table.end() && ++found->second.polls > 25) table.erase(found);
        return Response::failure(awaiting, true);
    }
    evaluations().erase(key);
    if (const auto* failed = std::get_if<Failed>(cell.get())) {
        return Response::failure(fmt::format("web_eval {}: {}", vesk_script::quoted(op.id), failed->text), true);
    }
    const std::string result = result_text(std::get<Finished>(*cell).text);
    if (op.contains && result.find(*op.contains) == std::string::npos) {
        return Response::failure(fmt::format("web_eval {}: result {} does not contain {}", vesk_script::quoted(op.id),
                                             vesk_script::quoted(result), vesk_script::quoted(*op.contains)),
                                 true);
    }
    if (op.text && result != *op.text) {
        return Response::failure(
            fmt::format("web_eval {}: result {}, expected {}", vesk_script::quoted(op.id), vesk_script::quoted(result), vesk_script::quoted(*op.text)), true);
    }
    return Response::success();
}

}  // namespace vesk_script
