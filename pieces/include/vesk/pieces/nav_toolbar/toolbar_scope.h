#pragma once
// Toolbar scopes of navigation pages: a page makes itself the toolbar owner
// while its content is built, so toolbar items declared inside the page
// belong to it; page toolbar items, the sidebar toggle item, and the
// scoped builders of the split view.
//
// A scope is a shared cell that is empty or holds the owner's two nodes
// (the page, which opened the scope, and the navigation node, whose bar
// receives the items), an enclosing owner's handle, an active flag and the
// owner byte the core carries unchanged. Pushing and popping the core's
// toolbar owner is a scope guard: a build that throws still pops.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/toolbar/toolbar_state.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/toolbar/toolbar_items.h"

namespace vesk_pieces {

struct ToolbarScopeRecord {
    NodeId page;
    NodeId nav;
    // The toolbar owner this scope is nested in (its handle), if any.
    vesk_core::ToolbarHandle enclosing;
    std::uint32_t flags = kScopeActive;
    std::uint8_t owner_flag = 0;

    static constexpr std::uint32_t kScopeActive = 1;
    bool is_active() const { return (flags & kScopeActive) != 0; }
};

using ToolbarScope = std::shared_ptr<std::optional<ToolbarScopeRecord>>;

inline ToolbarScope make_toolbar_scope(ToolbarScopeRecord record) {
    return std::make_shared<std::optional<ToolbarScopeRecord>>(std::move(record));
}
inline ToolbarScope empty_toolbar_scope() { return std::make_shared<std::optional<ToolbarScopeRecord>>(); }

// When the core has a top toolbar owner, a new scope wrapping `scope`
// nested in that owner; else `scope` itself.
ToolbarScope scope_in_top_owner(const ToolbarScope& scope);

// Pushes the record's owner onto the core's stack for the guard's life.
class ToolbarOwnerGuard {
public:
    ToolbarOwnerGuard(const ToolbarScope& scope, const ToolbarScopeRecord& record);
    ~ToolbarOwnerGuard();
    ToolbarOwnerGuard(const ToolbarOwnerGuard&) = delete;
    ToolbarOwnerGuard& operator=(const ToolbarOwnerGuard&) = delete;
};

// Runs `build` inside the scope's owner when the scope holds an active
// record, plainly otherwise.
template <typename F>
decltype(auto) with_toolbar_scope(const ToolbarScope& scope, F&& build) {
    const std::optional<ToolbarScopeRecord> record = scope ? *scope : std::nullopt;
    if (!record || !record->is_active()) return std::forward<F>(build)();
    ToolbarOwnerGuard guard(scope, *record);
    return std::forward<F>(build)();
}

NodeId build_in_scope(const ToolbarScope& scope, BoxedPiece piece, NodeId parent);
template <PieceType P>
NodeId build_in_scope(const ToolbarScope& scope, P piece, NodeId parent) {
    return with_toolbar_scope(scope, [&] { return std::move(piece).build(parent); });
}

// A page's items: a fixed list, or a callable whose list is converted again
// whenever what it reads (or the locale) changes.
using ToolbarItemsSource = std::variant<std::vector<PieceToolbarItem>, ToolbarItemsFn>;

// Registers the items for the top toolbar owner (the root without one),
// addressed by `target`; the current owner's disposal removes them. Answers
// the contribution's key.
std::uint64_t register_page_toolbar_items(ToolbarItemsSource items, NodeId target);

// The split view's sidebar toggle: "vesk::sidebar_toggle", the localized
// "vesk_toggle_sidebar" label, the sidebar symbol, at the start of the bar.
inline constexpr std::uint8_t kSidebarSymbol = 20;
PieceToolbarItem sidebar_toggle_item(NodeId split_view);

// The split view's toolbar: inside the owner, the sidebar toggle (when
// asked for and the backend has a toolbar) and each item source in order up
// to the first absent one.
void build_nav_toolbar(const ToolbarScope& owner, bool show_toggle, NodeId split_view,
                       std::vector<std::optional<ToolbarItemsSource>> sources);

}  // namespace vesk_pieces
