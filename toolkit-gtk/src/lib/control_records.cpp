/*
 * Creates the side tables that hold the control widgets' records and finds in them the node a
 * control was built for.
 */
#include "control_records.h"

#include "control_builders.h"

namespace vesk_toolkit_gtk::detail {

ControlState::ControlState()
    : buttons(vesk_spec::SideTable<ButtonRecord>::create()),
      button_contents(vesk_spec::SideTable<ButtonContent>::create()),
      images(vesk_spec::SideTable<ImageRecord>::create()),
      appearance_images(vesk_spec::SideTable<AppearanceImage>::create()),
      spinners(vesk_spec::SideTable<double>::create()),
      pickers(vesk_spec::SideTable<std::shared_ptr<PickerRecord>>::create()),
      text_areas(vesk_spec::SideTable<std::shared_ptr<TextAreaRecord>>::create()),
      nodes(vesk_spec::SideTable<std::uint64_t>::create()) {}

ControlState& control_state() {
    // Each thread gets its own tables on its first call, so the returned reference must stay on
    // that thread.
    thread_local ControlState state;
    return state;
}

std::optional<std::uint64_t> control_node(GtkWidget* widget) { return control_state().nodes.get(widget); }

}  // namespace vesk_toolkit_gtk::detail
