#include "vesk/toolkit_gtk/container_records.h"

#include "toolkit_state.h"

namespace vesk_toolkit_gtk {

FlagCell new_flag_cell() { return std::make_shared<vesk_process::BorrowCell<bool>>(false); }

bool flag_is_set(const FlagCell& flag) { return flag && *flag->borrow(); }

FlagGuard::FlagGuard(FlagCell flag) : flag_(std::move(flag)) {
    if (flag_) *flag_->borrow_mut() = true;
}

FlagGuard::~FlagGuard() {
    if (flag_) *flag_->borrow_mut() = false;
}

namespace {

template <typename T>
std::shared_ptr<T> shared_entry(vesk_spec::SideTable<std::shared_ptr<T>> detail::ToolkitState::*table,
                                GtkWidget* widget) {
    auto* state = detail::toolkit_state_if_alive();
    if (state == nullptr || widget == nullptr) return nullptr;
    return (state->*table).get(widget).value_or(nullptr);
}

template <typename T>
std::optional<T> entry(vesk_spec::SideTable<T> detail::ToolkitState::*table, GtkWidget* widget) {
    auto* state = detail::toolkit_state_if_alive();
    if (state == nullptr || widget == nullptr) return std::nullopt;
    return (state->*table).get(widget);
}

}  // namespace

std::shared_ptr<NavContainerRecord> nav_container_of(GtkWidget* widget) {
    return shared_entry(&detail::ToolkitState::nav_containers, widget);
}
std::optional<NavPageRecord> nav_page_of(GtkWidget* widget) {
    return entry(&detail::ToolkitState::nav_pages, widget);
}
std::shared_ptr<NavMenuRecord> nav_menu_of(GtkWidget* widget) {
    return shared_entry(&detail::ToolkitState::nav_menus, widget);
}
std::shared_ptr<SplitRecord> split_record_of(GtkWidget* widget) {
    return shared_entry(&detail::ToolkitState::splits, widget);
}
std::shared_ptr<InspectorRecord> inspector_record_of(GtkWidget* widget) {
    return shared_entry(&detail::ToolkitState::inspectors, widget);
}
std::optional<PaneRecord> split_pane_of(GtkWidget* widget) {
    return entry(&detail::ToolkitState::split_panes, widget);
}
std::optional<PaneRecord> inspector_pane_of(GtkWidget* widget) {
    return entry(&detail::ToolkitState::inspector_panes, widget);
}

}  // namespace vesk_toolkit_gtk
