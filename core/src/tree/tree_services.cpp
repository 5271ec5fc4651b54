// Operations that hand a request straight to the backend, or answer from
// the tree alone.
#include <cmath>

#include "vesk/core/tree/tree.h"

namespace vesk_core {

// The plain forwards in this file use backend_ without testing it, so a backend has to be in place
// before any of them is called.
bool Tree::is_dark() { return backend_->is_dark(); }
vesk_geometry::Color Tree::role_color(std::uint8_t role) { return backend_->role_color(role); }
bool Tree::reduce_motion() { return backend_->reduce_motion(); }
void Tree::set_color_scheme(std::uint8_t scheme) { backend_->set_color_scheme(scheme); }
void Tree::set_app_badge(const AppBadge& badge) { backend_->set_app_badge(badge); }

// The request goes to the view that native_target finds for the node. If it finds none, nothing is
// sent and the caller is not told; focus and set_cursor behave the same way.
void Tree::show_toast(NodeId node, std::string_view text) {
    if (auto target = native_target(node)) backend_->show_toast(target->view, text);
}

void Tree::announce(std::string_view text, std::uint8_t priority) {
    // Priority 0 is polite; anything above asks for an interruption.
    backend_->announce(text, priority > 0);
}

void Tree::focus(NodeId node, bool focused) {
    if (auto target = native_target(node)) backend_->focus_view(target->view, focused);
}

double Tree::system_text_scale() {
    const double scale = backend_->text_scale();
    // Zero, negative, infinite and NaN scales all become 1.0, so callers can multiply or divide by
    // the result without a check. A scale of 1.5 passes unchanged.
    return scale > 0 && std::isfinite(scale) ? scale : 1.0;
}

void Tree::set_cursor(NodeId node, std::optional<Cursor> cursor) {
    if (auto target = native_target(node)) backend_->set_cursor(target->view, std::move(cursor));
}

// Only sets a mark on the node; no layout is requested and the backend is not told.
void Tree::mark_tweaked(NodeId node) {
    if (Node* n = nodes_.get(node)) n->tweaked = 1;
}

std::optional<std::pair<double, double>> Tree::main_window_decoration() {
    main_root();  // fatal without roots, like every main-window question
    return std::nullopt;
}

CapSupport Tree::snapshot_support() { return backend_->support(Cap::Snapshot); }
std::vector<FontFamily> Tree::font_families() { return backend_->font_families(); }

std::optional<TextMetrics> Tree::measure_text(std::string_view text, const FontDescription& font,
                                              double size) {
    return backend_->measure_text(text, font, size);
}

bool Tree::animations_settled() { return backend_->animations_settled(); }
void Tree::quit() { backend_->quit(); }
void Tree::set_status_item(const std::vector<StatusItemDescription>& items) { backend_->set_status_item(items); }
void Tree::set_app_progress(std::uint64_t state, double value) {
    backend_->set_app_progress(state, value);
}
void Tree::hold_application(bool hold) { backend_->hold_application(hold); }
std::vector<MonitorRecord> Tree::monitors() { return backend_->monitors(); }

// A code that cap_from_code does not know is answered as unsupported without asking the backend.
CapSupport Tree::support(std::uint8_t cap_code) {
    auto cap = cap_from_code(cap_code);
    return cap ? backend_->support(*cap) : CapSupport::Unsupported;
}

// Only phase 6 depends on the backend. Phases 4 and 5 are answered with no, and every other number
// with yes, including numbers that belong to no phase.
bool Tree::lifecycle_supported(std::uint8_t phase) {
    if (phase == 6) return backend_->delivers_memory_warnings();
    return phase != 4 && phase != 5;
}

// The request id is the caller's handle on the dialog: cancel_dialog names the dialog by the same
// number.
void Tree::present_dialog(std::uint64_t request_id, const DialogRequest& request) {
    backend_->present_dialog(request_id, request);
}

void Tree::cancel_dialog(std::uint64_t request_id) { backend_->cancel_dialog(request_id); }
void Tree::open_url(std::string_view url) { backend_->open_url(url); }

// The answer is false for any input; the number is ignored and the node only has its view held for
// the length of the block.
bool Tree::reserved_view_query(std::uint64_t, std::optional<NodeId> node) {
    if (node) {
        if (const Node* n = nodes_.get(*node); n && n->native_view) {
            ViewRef held = n->native_view;  // held and released
        }
    }
    return false;
}

void Tree::call_boxed(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                      std::function<void(const void*)> callback) {
    // The callback runs once, before this returns, and receives a null pointer, so it must not
    // read through its argument. The four numbers are ignored. An empty function is skipped, as
    // calling one would throw.
    if (callback) callback(nullptr);
}

}  // namespace vesk_core
