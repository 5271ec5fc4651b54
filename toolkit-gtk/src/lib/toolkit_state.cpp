#include "toolkit_state.h"

#include "vesk/process/fatal.h"
#include "vesk/process/ffi_guard.h"

namespace vesk_toolkit_gtk::detail {

namespace {

// Trivially destructible, so it still reads true after the holder below is
// gone (process-exit handlers run after the thread's values).
thread_local bool t_destroyed = false;

struct Holder {
    std::unique_ptr<ToolkitState> state;
    ~Holder() {
        // Marked first: releasing the records may finalize widgets, whose
        // purge must then find nothing rather than recreate the state.
        t_destroyed = true;
        state.reset();
    }
};
thread_local Holder t_holder;

const GQuark kPurgeWatched = g_quark_from_static_string("vesk-purge-watched");
const GQuark kNodeView = g_quark_from_static_string("vesk-node-view");

void on_finalized(gpointer, GObject* where_the_object_was) {
    vesk_process::ffi_guard([&] {
        if (toolkit_state_if_alive() == nullptr) return;
        purge_side_tables(reinterpret_cast<GtkWidget*>(where_the_object_was));
    });
}

}  // namespace

ToolkitState::ToolkitState()
    : escape_overlays(vesk_spec::SideTable<bool>::create()),
      half_height_overlays(vesk_spec::SideTable<bool>::create()),
      header_bars(vesk_spec::SideTable<GtkWidget*>::create()),
      content_areas(vesk_spec::SideTable<GtkWidget*>::create()),
      toast_overlays(vesk_spec::SideTable<GtkWidget*>::create()),
      // Containers, scroll views, canvases and covers.
      surfaces(vesk_spec::SideTable<std::shared_ptr<SurfaceRecord>>::create()),
      container_styles(vesk_spec::SideTable<vesk_core::ContainerProps>::create()),
      shadow_containers(vesk_spec::SideTable<bool>::create()),
      cover_nodes(vesk_spec::SideTable<std::uint64_t>::create()),
      canvas_streams(vesk_spec::SideTable<std::shared_ptr<const vesk_core::DrawCommandStream>>::create()),
      page_stacks(vesk_spec::SideTable<std::shared_ptr<PageStackState>>::create()),
      nav_menu_sections(vesk_spec::SideTable<std::vector<std::optional<std::string>>>::create()) {
    g_weak_ref_init(&*last_active_window.borrow_mut(), nullptr);
}

ToolkitState::~ToolkitState() { g_weak_ref_clear(&*last_active_window.borrow_mut()); }

ToolkitState& toolkit_state() {
    if (t_destroyed) vesk_process::fatal("vesk_toolkit_gtk: backend state used after its thread ended");
    if (!t_holder.state) t_holder.state = std::make_unique<ToolkitState>();
    return *t_holder.state;
}

ToolkitState* toolkit_state_if_alive() { return t_destroyed ? nullptr : t_holder.state.get(); }

void purge_side_tables(GtkWidget* widget) {
    vesk_spec::purge_native_handle(widget);
    // A cover whose node goes while it is shown (its page or row went) is no
    // overlay any more: a window resize or Escape would otherwise reach the
    // widget through this raw pointer after it is gone.
    if (!t_destroyed && t_holder.state) {
        std::size_t gone = 0;
        {
            auto stack = t_holder.state->overlay_stack.borrow_mut();
            gone = std::erase_if(*stack, [widget](const auto& entry) { return entry.first == widget; });
        }
        // What it lay over takes the focus again.
        if (gone > 0) hold_focus_under_covers();
    }
}

void purge_when_finalized(GObject* object) {
    if (g_object_get_qdata(object, kPurgeWatched) != nullptr) return;
    g_object_set_qdata(object, kPurgeWatched, GINT_TO_POINTER(1));
    g_object_weak_ref(object, &on_finalized, nullptr);
}

void mark_node_view(GtkWidget* widget) { g_object_set_qdata(G_OBJECT(widget), kNodeView, GINT_TO_POINTER(1)); }

bool is_node_view(GtkWidget* widget) { return g_object_get_qdata(G_OBJECT(widget), kNodeView) != nullptr; }

}  // namespace vesk_toolkit_gtk::detail
