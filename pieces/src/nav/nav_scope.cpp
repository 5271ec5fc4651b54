/*
 * Keeps, for each thread, the stack of navigation scopes and the stack of scope entries in force,
 * and a count of sidebars by scope depth. The guards push when constructed and pop the top when
 * destroyed, so they must end in reverse order. A phase byte tells destructors and cleanups
 * whether the thread's state still exists, and a borrow flag on each stack makes reentrant use
 * fatal.
 */
#include "vesk/pieces/nav/nav_scope.h"

#include <string>

#include "vesk/core/nav/navigation.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/owner.h"

namespace vesk_pieces {

// The page map and page button stay shared with the caller, while the handler list, counter and
// setting are new cells for this view.
NavScope NavScope::for_view(NodeId nav_node, std::shared_ptr<std::map<NodeId, vesk_core::Size>> page_map,
                            std::shared_ptr<bool> page_button) {
    NavScope frame;
    frame.nav_node = nav_node;
    frame.page_map = std::move(page_map);
    frame.back_handlers = std::make_shared<std::vector<NavBackHandler>>();
    frame.page_button = std::move(page_button);
    frame.counter = std::make_shared<std::uint64_t>(0);
    frame.setting = std::make_shared<std::uint8_t>(2);
    return frame;
}

namespace {

struct NavBuildState {
    std::vector<NavScope> frames;
    bool frames_borrowed = false;
    std::vector<ScopeEntry> entries;
    bool entries_borrowed = false;
    // Sidebars registered per scope depth.
    std::map<std::size_t, std::uint64_t> sidebars;
};

// Trivially destructible, so it still reads after the holder below is gone.
thread_local std::uint8_t state_phase = 0;

// The destructor body runs before the state member is destroyed. Guards or cleanups set off by
// that destruction therefore already see phase 2 and return early.
struct StateHolder {
    std::unique_ptr<NavBuildState> state;
    ~StateHolder() { state_phase = 2; }
};
thread_local StateHolder state_holder;

NavBuildState& build_state() {
    if (state_phase == 2) vesk_process::fatal("vesk: navigation scope state used after its thread's destruction");
    if (!state_holder.state) {
        state_holder.state = std::make_unique<NavBuildState>();
        state_phase = 1;
    }
    return *state_holder.state;
}

// One exclusive borrow of a list for the length of one operation.
class ListBorrow {
public:
    // Keeps a reference, so the flag must outlive the borrow. A second borrow of the same list
    // during the first ends in the fatal call.
    explicit ListBorrow(bool& flag) : flag_(flag) {
        if (flag_) vesk_process::fatal("already borrowed");
        flag_ = true;
    }
    ~ListBorrow() { flag_ = false; }
    ListBorrow(const ListBorrow&) = delete;
    ListBorrow& operator=(const ListBorrow&) = delete;

private:
    bool& flag_;
};

}  // namespace

std::optional<NavScope> current_nav_scope() {
    NavBuildState& s = build_state();
    ListBorrow borrow(s.frames_borrowed);
    // An empty frame on top hides the scopes below it: the search does not go further down, though
    // the frame still counts in nav_scope_depth.
    if (s.frames.empty() || s.frames.back().is_empty()) return std::nullopt;
    return s.frames.back();
}

std::size_t nav_scope_depth() {
    NavBuildState& s = build_state();
    ListBorrow borrow(s.frames_borrowed);
    return s.frames.size();
}

std::vector<ScopeEntry> scope_entries_snapshot() {
    NavBuildState& s = build_state();
    ListBorrow borrow(s.entries_borrowed);
    std::vector<ScopeEntry> out;
    out.reserve(s.entries.size());
    for (const ScopeEntry& entry : s.entries) out.push_back(entry);
    return out;
}

// Without a depth in the context the caller gets a new cell at 0, which nothing else shares.
std::shared_ptr<std::uint64_t> route_depth_context() {
    if (std::optional<RouteDepthContext> found =
            vesk_reactive::use_context<RouteDepthContext>(vesk_reactive::Owner::current());
        found && found->depth) {
        return found->depth;
    }
    return std::make_shared<std::uint64_t>(0);
}

void register_sidebar(std::string_view) {
    // The depth is captured now because the stack may have changed by the time the cleanup runs,
    // and the cleanup must lower the count that was raised here.
    const std::size_t depth = nav_scope_depth();
    ++build_state().sidebars[depth];
    vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [depth] {
        // Checks the phase instead of calling build_state, which is fatal once the thread's state
        // is gone.
        if (state_phase != 1) return;
        auto& sidebars = state_holder.state->sidebars;
        // Two sidebars at depth 1 count 2, then 1, and the entry is erased at 0, so the map holds
        // only depths that have sidebars.
        if (auto found = sidebars.find(depth); found != sidebars.end() && --found->second == 0) sidebars.erase(found);
    });
}

std::uint64_t sidebars_at_depth(std::size_t depth) {
    const auto& sidebars = build_state().sidebars;
    auto found = sidebars.find(depth);
    return found == sidebars.end() ? 0 : found->second;
}

NavScopeGuard::NavScopeGuard(NavScope frame) {
    NavBuildState& s = build_state();
    ListBorrow borrow(s.frames_borrowed);
    s.frames.push_back(std::move(frame));
}

NavScopeGuard::~NavScopeGuard() {
    if (state_phase != 1) return;
    NavBuildState& s = *state_holder.state;
    std::optional<NavScope> popped;
    {
        ListBorrow borrow(s.frames_borrowed);
        if (s.frames.empty()) return;
        popped = std::move(s.frames.back());
        s.frames.pop_back();
    }
    // The frame's cells are released with the list free again.
}

ScopeEntryGuard::ScopeEntryGuard(ScopeEntry entry) {
    NavBuildState& s = build_state();
    ListBorrow borrow(s.entries_borrowed);
    s.entries.push_back(std::move(entry));
}

ScopeEntryGuard::~ScopeEntryGuard() {
    if (state_phase != 1) return;
    NavBuildState& s = *state_holder.state;
    // Declared outside the block so that the entry is destroyed after the borrow ends. Code run by
    // its release can then use the entry list without hitting the fatal check.
    ScopeEntry popped;
    {
        ListBorrow borrow(s.entries_borrowed);
        if (s.entries.empty()) return;
        popped = std::move(s.entries.back());
        s.entries.pop_back();
    }
}

bool outside_nav_scope() {
    return !vesk_reactive::use_context<NavContextMarker>(vesk_reactive::Owner::current()).has_value();
}

void navigate(std::string_view key, std::optional<std::string_view> title) {
    if (!outside_nav_scope()) return;
    // A key is one segment; reported raw, a key holding "/" or "?" would be
    // written as a path to other levels or with a query, and the core's own
    // report of the path it then shows would follow as a second navigation.
    vesk_core::report_navigation(vesk_core::encode_route_segment(key), title.value_or(std::string_view()));
}

namespace detail {
std::uint8_t nav_scope_state_phase() { return state_phase; }
}  // namespace detail

}  // namespace vesk_pieces
