// Toolkit::update_view: one property change of a node applied to its
// widget. The dispatch follows creation's classification of kinds; kinds
// without a branch of their own go to the renderer registry.
#include "property_updates.h"
#include "textarea/text_area.h"

#include "vesk/toolkit_gtk/container_updates.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/list_views.h"
#include "vesk/toolkit_gtk/labels.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/native_kind.h"

namespace vesk_toolkit_gtk {

namespace detail {

void defer_update_work(std::function<void()> job) { post_idle(G_PRIORITY_DEFAULT_IDLE, std::move(job)); }

namespace {

// Calls `branch` only when the update has the type the kind accepts; any
// other type is ignored without a word.
template <typename Update, typename Branch>
void when_update_is(const std::any& update, GtkWidget* widget, Branch branch) {
    if (const auto* typed = std::any_cast<Update>(&update)) branch(widget, *typed);
}

void update_through_renderer(GtkToolkit& toolkit, GtkWidget* widget, std::string_view kind, const std::any& update) {
    if (toolkit.renderers().size() == 0) return;
    const vesk_spec::Renderer* renderer = toolkit.renderers().find(kind);
    if (renderer == nullptr || renderer->update == nullptr) return;
    renderer->update(toolkit, widget, update);
}

}  // namespace
}  // namespace detail

void GtkToolkit::update_view(const vesk_core::ViewRef& view, std::string_view kind, const std::any& update,
                             const vesk_core::AnimationRef& animation) {
    using namespace vesk_core;
    using detail::when_update_is;
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return;
    switch (native_kind_of(kind)) {
        // --- Controls ---
        case NativeKind::Label: when_update_is<LabelUpdate>(update, widget, update_label); return;
        case NativeKind::Button: when_update_is<ButtonUpdate>(update, widget, detail::update_button); return;
        case NativeKind::Toggle: when_update_is<ToggleUpdate>(update, widget, detail::update_toggle); return;
        case NativeKind::Slider: when_update_is<SliderUpdate>(update, widget, detail::update_slider); return;
        case NativeKind::TextField:
            when_update_is<TextFieldUpdate>(update, widget, detail::update_text_field);
            return;
        case NativeKind::TextArea:
            when_update_is<TextAreaUpdate>(update, widget, detail::update_text_area);
            // The text area also takes its whole props record again.
            when_update_is<TextAreaProps>(update, widget, detail::update_text_area_props);
            return;
        case NativeKind::Picker: when_update_is<PickerUpdate>(update, widget, detail::update_picker); return;
        case NativeKind::Progress: when_update_is<ProgressUpdate>(update, widget, detail::update_progress); return;
        case NativeKind::Image: when_update_is<ImageUpdate>(update, widget, detail::update_image); return;

        // --- Containers, covers, navigation, split views and inspectors ---
        // (these branches test the update's type themselves)
        case NativeKind::Container: update_container(widget, update, animation); return;
        case NativeKind::Cover: update_cover(*this, widget, update); return;
        case NativeKind::Nav: update_nav(widget, update); return;
        case NativeKind::NavMenu: update_nav_menu(widget, update); return;
        case NativeKind::Split: update_split(widget, update); return;
        case NativeKind::Inspector: update_inspector(widget, update); return;

        case NativeKind::ListItem: when_update_is<ListItemUpdate>(update, widget, update_list_item); return;

        // --- Lists and trees: their records hand the changes on ---
        case NativeKind::List: apply_list_update(widget, update); return;
        case NativeKind::Tree: apply_tree_update(widget, update); return;

        // Built-in kinds that take no update of their own, and every other
        // kind: a renderer registered for the kind string may take it.
        case NativeKind::Divider:
        case NativeKind::Scroll:
        case NativeKind::Canvas:
        case NativeKind::NavPage:
        case NativeKind::ListCell:
        case NativeKind::InspectorPane:
        case NativeKind::SplitPane:
        case NativeKind::Other: detail::update_through_renderer(*this, widget, kind, update); return;
    }
}

}  // namespace vesk_toolkit_gtk
