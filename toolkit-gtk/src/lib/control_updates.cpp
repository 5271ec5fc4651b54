// The update branches of the controls: labels' text, buttons, toggles,
// sliders, text fields, text areas, pickers, progress indicators and images.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "control_builders.h"
#include "control_records.h"
#include "property_updates.h"
#include "shown_text.h"
#include "textarea/text_area.h"
#include "toolkit_state.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/shell/image_assets.h"
#include "vesk/toolkit_gtk/shell/text_input.h"
#include "vesk/toolkit_gtk/vector/svg_paintable.h"

namespace vesk_toolkit_gtk::detail {

using namespace vesk_core;

namespace {

// A widget kept weakly by deferred work, which checks it is still there.
class WeakWidget {
public:
    // Copies of a WeakWidget share one weak reference, so closures holding one can be copied
    // freely.
    explicit WeakWidget(GtkWidget* widget) : ref_(std::make_shared<Ref>(widget)) {}
    // A strong reference for the caller to drop, or null once it is gone.
    GtkWidget* lock() const { return static_cast<GtkWidget*>(g_weak_ref_get(&ref_->ref)); }

private:
    // GObject remembers the address of a GWeakRef, which therefore must not be moved or copied
    // bytewise; keeping it on the heap gives it a fixed place.
    struct Ref {
        explicit Ref(GtkWidget* widget) { g_weak_ref_init(&ref, widget); }
        // Runs with the last copy and unregisters the address before its memory is freed.
        ~Ref() { g_weak_ref_clear(&ref); }
        GWeakRef ref;
    };
    std::shared_ptr<Ref> ref_;
};

// The caller must already have checked that the widget is a switch or a check button, as anything
// but a switch is treated as the latter.
bool toggle_active(GtkWidget* widget) {
    if (GTK_IS_SWITCH(widget)) return gtk_switch_get_active(GTK_SWITCH(widget));
    return gtk_check_button_get_active(GTK_CHECK_BUTTON(widget));
}

void select_picker_index(GtkWidget* picker, std::uint64_t index) {
    const auto found = control_state().pickers.get(picker);
    if (!found || !*found) return;
    PickerRecord& record = **found;
    // Changing the selection runs the picker's handlers before the GTK call returns, so the flag
    // has to stay set for the whole scope to keep them from reporting it.
    FlagScope quiet(*record.programmatic);
    if (record.drop_down) {
        // Past the end GTK would select nothing; an index without a choice
        // changes nothing instead.
        GListModel* model = gtk_drop_down_get_model(record.drop_down);
        if (model == nullptr || index >= g_list_model_get_n_items(model)) return;
        if (gtk_drop_down_get_selected(record.drop_down) != index)
            gtk_drop_down_set_selected(record.drop_down, static_cast<guint>(index));
    } else if (index < record.toggle_buttons.size()) {
        // The index was checked against the number of buttons: index 3 in a row of three reaches
        // no branch and leaves the selection alone.
        gtk_toggle_button_set_active(record.toggle_buttons[index], TRUE);
    } else if (index < record.check_buttons.size()) {
        gtk_check_button_set_active(record.check_buttons[index], TRUE);
    }
}

bool is_drop_down_picker(GtkWidget* picker) {
    const auto found = control_state().pickers.get(picker);
    return found && *found && (*found)->drop_down != nullptr;
}

void apply_choices(GtkWidget* picker, const std::vector<std::string>& choices) {
    if (is_drop_down_picker(picker)) {
        // The drop-down's popover may be showing the old model: the new one
        // is set once GTK is done with the current event.
        ++control_state().deferred_choice_updates;
        // The choices are copied into the closure, because the caller's list may be gone by the
        // time it runs.
        defer_update_work([weak = WeakWidget(picker), choices] {
            // Counted down before the widget is looked up, so that a picker destroyed meanwhile
            // does not leave the count raised and later selections deferred without need.
            --control_state().deferred_choice_updates;
            GtkWidget* widget = weak.lock();
            if (widget == nullptr) return;
            if (const auto node = control_node(widget)) picker_apply_choices(widget, choices, *node);
            // Drops the strong reference taken by lock, which kept the picker alive while its
            // choices were replaced.
            g_object_unref(widget);
        });
        return;
    }
    // Pickers made of buttons have no popover that could be showing the old list, so their choices
    // change at once.
    if (const auto node = control_node(picker)) picker_apply_choices(picker, choices, *node);
}

}  // namespace

void update_button(GtkWidget* widget, const ButtonUpdate& update) {
    if (!GTK_IS_BUTTON(widget)) return;
    std::visit(
        [widget](const auto& change) {
            using T = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<T, ButtonUpdate::Title>) {
                // GTK may make a new label here if the button was showing something else, so the
                // ellipsis is applied again after each title.
                gtk_button_set_label(GTK_BUTTON(widget), detail::shown_text(change.title).c_str());
                ellipsize_labels(widget);
            } else if constexpr (std::is_same_v<T, ButtonUpdate::Content>) {
                // Any placement other than zero is passed on as showing the icon alone.
                apply_button_icon(widget, change.title, change.icon, change.icon_placement != 0);
            } else if constexpr (std::is_same_v<T, ButtonUpdate::Enabled>) {
                detail::set_sensitive_keeping_focus(widget, change.enabled);
            } else if constexpr (std::is_same_v<T, ButtonUpdate::Checked>) {
                set_button_checked(widget, change.checked);
            } else if constexpr (std::is_same_v<T, ButtonUpdate::Style>) {
                apply_button_style(widget, change.style);
            }
        },
        update.value);
}

void update_toggle(GtkWidget* widget, const ToggleUpdate& update) {
    if (!GTK_IS_SWITCH(widget) && !GTK_IS_CHECK_BUTTON(widget)) return;
    if (const auto* on = std::get_if<ToggleUpdate::Value>(&update.value)) {
        // No flag: a changed state is reported like the user's change.
        if (toggle_active(widget) == on->on) return;
        if (GTK_IS_SWITCH(widget)) gtk_switch_set_active(GTK_SWITCH(widget), on->on);
        else gtk_check_button_set_active(GTK_CHECK_BUTTON(widget), on->on);
    } else if (const auto* enabled = std::get_if<ToggleUpdate::Enabled>(&update.value)) {
        detail::set_sensitive_keeping_focus(widget, enabled->enabled);
    }
}

void update_slider(GtkWidget* widget, const SliderUpdate& update) {
    if (!GTK_IS_SCALE(widget)) return;
    if (const auto* value = std::get_if<SliderUpdate::Value>(&update.value)) {
        // NaN fails the comparison and changes nothing.
        if (!(std::fabs(gtk_range_get_value(GTK_RANGE(widget)) - value->value) > 0.001)) return;
        // Set only once the value is known to change. With the slider at 0.5, a value of 0.5005 is
        // within the 0.001 tolerance and has already returned, while 0.502 gets here.
        FlagScope quiet(control_state().suppress_range_changed);
        gtk_range_set_value(GTK_RANGE(widget), value->value);
    } else if (const auto* enabled = std::get_if<SliderUpdate::Enabled>(&update.value)) {
        detail::set_sensitive_keeping_focus(widget, enabled->enabled);
    }
}

void update_text_field(GtkWidget* widget, const TextFieldUpdate& update) {
    if (!GTK_IS_ENTRY(widget)) return;
    if (const auto* text = std::get_if<TextFieldUpdate::Text>(&update.value)) {
        // The echo of the user's own typing would move the cursor.
        if (text->keep != 0) return;
        // Writing the same text again would disturb the cursor and selection for nothing.
        if (shows_program_text(GTK_EDITABLE(widget), text->text)) return;
        FlagScope quiet(control_state().suppress_entry_changed);
        set_program_text(GTK_EDITABLE(widget), text->text.c_str());
    } else if (const auto* placeholder = std::get_if<TextFieldUpdate::Placeholder>(&update.value)) {
        // A missing placeholder is passed as null, which removes the one shown. The temporary
        // string lives until the call ends, so its pointer stays valid for GTK.
        gtk_entry_set_placeholder_text(GTK_ENTRY(widget),
                                       placeholder->text ? detail::shown_text(*placeholder->text).c_str() : nullptr);
    } else if (const auto* enabled = std::get_if<TextFieldUpdate::Enabled>(&update.value)) {
        detail::set_sensitive_keeping_focus(widget, enabled->enabled);
    } else if (const auto* selection = std::get_if<TextFieldUpdate::Selection>(&update.value)) {
        // Positions in an editable count characters, not bytes: "né" takes three bytes in UTF-8
        // but counts as two.
        const auto count = static_cast<std::uint64_t>(g_utf8_strlen(gtk_editable_get_text(GTK_EDITABLE(widget)), -1));
        // Clamping comes before the narrowing to int, as a huge position could otherwise turn
        // negative, which GTK takes to mean the end of the text.
        const std::uint64_t start = std::min(selection->start, count);
        const std::uint64_t end = std::min(selection->end, count);
        // The ends may come in either order: 9 and 2 in a text of five characters are clamped to 5
        // and 2, then select from 2 to 5.
        gtk_editable_select_region(GTK_EDITABLE(widget), static_cast<int>(std::min(start, end)),
                                   static_cast<int>(std::max(start, end)));
    }
}

void update_text_area(GtkWidget* widget, const TextAreaUpdate& update) {
    // A widget that is no text area has no record, so the update is dropped without a check of the
    // widget's type.
    const auto found = control_state().text_areas.get(widget);
    if (!found || !*found) return;
    TextAreaRecord& record = **found;
    if (const auto* text = std::get_if<TextAreaUpdate::Text>(&update.value)) {
        write_program_text(record, text->text);
    } else if (const auto* editable = std::get_if<TextAreaUpdate::Editable>(&update.value)) {
        gtk_text_view_set_editable(record.view, editable->editable);
    } else if (const auto* selectable = std::get_if<TextAreaUpdate::Selectable>(&update.value)) {
        set_selectable(record, selectable->selectable);
    }
}

void update_picker(GtkWidget* widget, const PickerUpdate& update) {
    if (const auto* selected = std::get_if<PickerUpdate::Selected>(&update.value)) {
        // If a list of one choice is to become three and index 2 is then selected, applying the
        // index at once would find it past the old list's end and lose it. The count covers all
        // the thread's drop-downs, so a selection may also wait for another picker's choices.
        if (is_drop_down_picker(widget) && control_state().deferred_choice_updates > 0) {
            // Behind the choices still waiting, so the index meets its list.
            defer_update_work([weak = WeakWidget(widget), index = selected->index] {
                GtkWidget* picker = weak.lock();
                if (picker == nullptr) return;
                select_picker_index(picker, index);
                // Balances the reference lock returned; leaving it out would keep the picker alive
                // for good.
                g_object_unref(picker);
            });
            return;
        }
        select_picker_index(widget, selected->index);
    } else if (const auto* enabled = std::get_if<PickerUpdate::Enabled>(&update.value)) {
        detail::set_sensitive_keeping_focus(widget, enabled->enabled);
    } else if (const auto* options = std::get_if<PickerUpdate::Options>(&update.value)) {
        apply_choices(widget, options->labels);
    } else if (const auto* shared = std::get_if<PickerUpdate::SharedOptions>(&update.value)) {
        // A null list means no change, not an empty picker.
        if (shared->labels) apply_choices(widget, *shared->labels);
    }
}

void update_progress(GtkWidget* widget, const ProgressUpdate& update) {
    if (const auto* fraction = std::get_if<ProgressUpdate::Fraction>(&update.value)) {
        if (!GTK_IS_PROGRESS_BAR(widget)) return;
        // NaN fails the comparison and changes nothing.
        if (!(std::fabs(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(widget)) - fraction->fraction) > 0.0001))
            return;
        // The comparison above uses the value before clamping: 1.5 on a bar at 0.5 sets 1.0, and a
        // repeated 1.5 sets 1.0 again, which changes nothing.
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget), std::clamp(fraction->fraction, 0.0, 1.0));
    } else if (const auto* spinning = std::get_if<ProgressUpdate::Byte>(&update.value)) {
        if (!GTK_IS_SPINNER(widget)) return;
        if (spinning->value != 0) gtk_spinner_start(GTK_SPINNER(widget));
        else gtk_spinner_stop(GTK_SPINNER(widget));
    }
}

void update_image(GtkWidget* widget, const ImageUpdate& update) {
    if (!GTK_IS_PICTURE(widget)) return;
    // This is a working copy; the change takes effect in the table only when it is inserted again
    // below.
    std::optional<ImageRecord> record = control_state().images.get(widget);
    if (const auto* tint = std::get_if<ImageUpdate::Tint>(&update.value)) {
        // An image without a record has no remembered source to load in the new colour, so the
        // tint is dropped.
        if (!record) return;
        record->color = tint->tint;
    } else if (const auto* content = std::get_if<ImageUpdate::Content>(&update.value)) {
        if (!record) {
            // Without a record there is no colour to keep either, so the content is shown as it
            // is.
            set_image_source(widget, content->content);
            return;
        }
        record->source = content->content;
    }
    // Source and colour are stored together, so changing one loads the image with the other as it
    // was, and a later reload finds the new pair.
    control_state().images.insert(widget, *record);
    load_image_content(GTK_PICTURE(widget), record->source, record->color, record->tint);
}

}  // namespace vesk_toolkit_gtk::detail
