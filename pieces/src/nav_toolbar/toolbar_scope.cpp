/*
 * Registers toolbar items for navigation pages and views under the toolbar scope that owns them. A
 * scope is pushed as the top owner while code runs inside it, and register_page_toolbar_items
 * takes its owner from there, so it has to be called within the scope meant. A fixed list of items
 * is added at once and gets an effect only for labels that can change, while a function source
 * starts empty and is filled by a rebuild effect.
 */
#include "vesk/pieces/nav_toolbar/toolbar_scope.h"

#include <string>

#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/window_functions.h"
#include "vesk/localization/localization.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"

namespace vesk_pieces {
namespace {

using LabelPairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Copies of an item's text sources, kept for the relabelling effect after the item itself has been
// moved away.
struct LabelSources {
    std::optional<Source<std::string>> label;
    std::optional<Source<std::string>> tooltip;
};

// Tracked when called inside an effect's compute.
LabelPairs resolve_labels(const std::vector<LabelSources>& sources) {
    LabelPairs out;
    out.reserve(sources.size());
    for (const LabelSources& s : sources) {
        std::string label = s.label ? s.label->get_tracked() : std::string();
        std::optional<std::string> tooltip;
        if (s.tooltip) tooltip = s.tooltip->get_tracked();
        out.emplace_back(std::move(label), std::move(tooltip));
    }
    return out;
}

}  // namespace

// Works on a copy of the record and returns a new scope, so the one passed in keeps its enclosing
// owner. Without a top owner, or with a null or empty scope, the argument comes back unchanged.
ToolbarScope scope_in_top_owner(const ToolbarScope& scope) {
    vesk_core::ToolbarHandle top = vesk_core::top_toolbar_owner();
    if (!top) return scope;
    std::optional<ToolbarScopeRecord> record = scope ? *scope : std::nullopt;
    if (!record) return scope;
    record->enclosing = std::move(top);
    return make_toolbar_scope(std::move(*record));
}

ToolbarOwnerGuard::ToolbarOwnerGuard(const ToolbarScope& scope, const ToolbarScopeRecord& record) {
    // The scope cell is the owner's handle: items registered inside keep it
    // alive, and a nested scope finds it as its enclosing owner.
    vesk_core::push_toolbar_owner(
        vesk_core::ToolbarScope{record.page, record.nav, std::static_pointer_cast<void>(scope), record.owner_flag});
}

// Pops whichever owner is on top, so nested guards must end in reverse order.
ToolbarOwnerGuard::~ToolbarOwnerGuard() { vesk_core::pop_toolbar_owner(); }

// Building inside the scope lets toolbar items registered by the piece find that scope as their
// owner.
NodeId build_in_scope(const ToolbarScope& scope, BoxedPiece piece, NodeId parent) {
    return with_toolbar_scope(scope, [&] { return build_boxed(std::move(piece), parent); });
}

std::uint64_t register_page_toolbar_items(ToolbarItemsSource items, NodeId target) {
    const ToolbarConversion context{vesk_core::ToolbarSlot{target}, vesk_core::toolbar_scope_flag()};
    const vesk_core::ToolbarHandle handle = vesk_core::top_toolbar_owner();
    std::uint64_t key = 0;
    if (auto* fixed = std::get_if<std::vector<PieceToolbarItem>>(&items)) {
        std::vector<LabelSources> labels;
        bool reactive = false;
        labels.reserve(fixed->size());
        for (const PieceToolbarItem& item : *fixed) {
            // The sources have to be copied before the items are moved into convert_toolbar_items
            // below.
            labels.push_back(LabelSources{item.label, item.tooltip});
            // One label or tooltip that is not fixed is enough to make the whole list reactive.
            reactive = reactive || (item.label && !item.label->is_fixed()) || (item.tooltip && !item.tooltip->is_fixed());
        }
        key = vesk_core::add_toolbar_items(context.slot, convert_toolbar_items(std::move(*fixed), context), handle);
        if (reactive) {
            // Resolved in its own statement because labels is moved into the lambda below, and the
            // order in which arguments of one call are evaluated is not fixed. Untracked, so the
            // surrounding build does not depend on the texts.
            LabelPairs start = vesk_reactive::untrack([&] { return resolve_labels(labels); });
            vesk_reactive::property_effect_from<LabelPairs>(
                std::move(start), [labels = std::move(labels)] { return resolve_labels(labels); },
                [key](const LabelPairs& pairs) {
                    std::vector<vesk_core::ToolbarLabel> relabel;
                    relabel.reserve(pairs.size());
                    // The pairs keep the order of the fixed items and carry no ids, so this order
                    // is what links a text to its item.
                    for (const auto& [label, tooltip] : pairs) relabel.push_back(vesk_core::ToolbarLabel{label, tooltip});
                    vesk_core::relabel_toolbar_items(key, relabel);
                });
        }
    } else {
        // The empty contribution provides a key now, which the rebuild effect needs to put its
        // items in place later.
        key = vesk_core::add_toolbar_items(context.slot, {}, handle);
        toolbar_rebuild_effect(key, context, std::get<ToolbarItemsFn>(std::move(items)));
    }
    vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [key] { vesk_core::remove_toolbar_contribution(key); });
    return key;
}

PieceToolbarItem sidebar_toggle_item(NodeId split_view) {
    PieceToolbarItem item;
    item.id = "vesk::sidebar_toggle";
    item.label = Source<std::string>::computed([] { return vesk_localization::tr("vesk_toggle_sidebar"); });
    item.icon = vesk_core::Icon{vesk_core::Icon::Symbol{kSidebarSymbol}};
    item.placement = 1;
    item.handler = std::make_shared<const std::function<void()>>([split_view] { vesk_core::toggle_sidebar(split_view); });
    return item;
}

void build_nav_toolbar(const ToolbarScope& owner, bool show_toggle, NodeId split_view,
                       std::vector<std::optional<ToolbarItemsSource>> sources) {
    with_toolbar_scope(owner, [&] {
        // The toggle is registered ahead of the other sources, and left out when toolbars are
        // unsupported.
        if (show_toggle && vesk_core::tree_support(vesk_core::Cap::Toolbar) != vesk_core::CapSupport::Unsupported) {
            std::vector<PieceToolbarItem> toggle;
            toggle.push_back(sidebar_toggle_item(split_view));
            register_page_toolbar_items(std::move(toggle), split_view);
        }
        for (std::optional<ToolbarItemsSource>& source : sources) {
            if (!source) break;
            register_page_toolbar_items(std::move(*source), split_view);
        }
    });
}

}  // namespace vesk_pieces
