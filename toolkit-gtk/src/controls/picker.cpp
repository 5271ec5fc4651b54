// The single-choice picker ("vesk.picker"): a drop-down, a linked row of
// toggle buttons or a column of radio-style check buttons, all reporting the
// chosen index (NodeEvent 6) and sharing one guard flag with the code that
// changes their choices.
#include <algorithm>

#include "lib/control_builders.h"
#include "lib/control_records.h"
#include "lib/shell_records.h"
#include "lib/shown_text.h"
#include "vesk/spec/placeholder.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/menus.h"
#include "vesk/toolkit_gtk/native_kind.h"
#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk::detail {

namespace event = vesk_core::event;

namespace {

constexpr std::uint8_t kDropDown = 0;
constexpr std::uint8_t kSegmented = 1;

GtkStringList* string_list(const std::vector<std::string>& choices) {
    GtkStringList* list = gtk_string_list_new(nullptr);
    for (const std::string& choice : choices) gtk_string_list_append(list, detail::shown_text(choice).c_str());
    return list;
}

// One choice button's report: only a button that became active reports,
// and nothing while the backend itself changes the buttons.
void connect_choice(GtkWidget* button, const ChangeFlag& flag, std::uint64_t node, std::uint64_t index) {
    connect_signal<GtkWidget*>(button, "toggled", [flag, node, index](GtkWidget* widget) {
        if (*flag) return;
        const bool active = GTK_IS_TOGGLE_BUTTON(widget) ? gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget))
                                                         : gtk_check_button_get_active(GTK_CHECK_BUTTON(widget));
        if (active) emit_node_event(node, event::Selected{index});
    });
}

GtkToggleButton* new_toggle_button(const std::string& label, GtkToggleButton* group) {
    GtkWidget* button = gtk_toggle_button_new_with_label(detail::shown_text(label).c_str());
    if (group) gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), group);
    return GTK_TOGGLE_BUTTON(g_object_ref_sink(button));
}

GtkCheckButton* new_check_button(const std::string& label, GtkCheckButton* group) {
    GtkWidget* button = gtk_check_button_new_with_label(detail::shown_text(label).c_str());
    if (group) gtk_check_button_set_group(GTK_CHECK_BUTTON(button), group);
    return GTK_CHECK_BUTTON(g_object_ref_sink(button));
}

GtkWidget* build_drop_down(const vesk_core::PickerProps& props, std::uint64_t node, PickerRecord& record) {
    GtkStringList* list = string_list(props.options);
    GtkWidget* drop_down = gtk_drop_down_new(G_LIST_MODEL(list), nullptr);
    // Past the end (or past 32 bits) GTK selects nothing.
    gtk_drop_down_set_selected(GTK_DROP_DOWN(drop_down),
                               static_cast<guint>(std::min<std::uint64_t>(props.selected, GTK_INVALID_LIST_POSITION)));
    record.drop_down = GTK_DROP_DOWN(drop_down);
    pop_down_when_unmapped(drop_down);
    connect_signal<GObject*, GParamSpec*>(
        drop_down, "notify::selected", [flag = record.programmatic, node](GObject* object, GParamSpec*) {
            if (*flag) return;
            const guint position = gtk_drop_down_get_selected(GTK_DROP_DOWN(object));
            if (position == GTK_INVALID_LIST_POSITION) return;
            emit_node_event(node, event::Selected{position});
        });
    return drop_down;
}

// Every button is connected as it is made; the initial choice is then
// selected under the guard, so building reports nothing.
GtkWidget* build_buttons(const vesk_core::PickerProps& props, std::uint64_t node, PickerRecord& record) {
    const bool segmented = props.style == kSegmented;
    record.segmented = segmented;
    GtkWidget* box = segmented ? gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0) : gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    if (segmented) gtk_widget_add_css_class(box, "linked");
    gtk_widget_set_halign(box, GTK_ALIGN_START);
    for (std::size_t i = 0; i < props.options.size(); ++i) {
        GtkWidget* button = nullptr;
        if (segmented) {
            GtkToggleButton* made = new_toggle_button(
                props.options[i], record.toggle_buttons.empty() ? nullptr : record.toggle_buttons[0]);
            record.toggle_buttons.push_back(made);
            button = GTK_WIDGET(made);
        } else {
            GtkCheckButton* made =
                new_check_button(props.options[i], record.check_buttons.empty() ? nullptr : record.check_buttons[0]);
            record.check_buttons.push_back(made);
            button = GTK_WIDGET(made);
        }
        connect_choice(button, record.programmatic, node, i);
        gtk_box_append(GTK_BOX(box), button);
    }
    if (props.selected < props.options.size()) {
        FlagScope quiet(*record.programmatic);
        if (segmented) gtk_toggle_button_set_active(record.toggle_buttons[props.selected], TRUE);
        else gtk_check_button_set_active(record.check_buttons[props.selected], TRUE);
    }
    return box;
}

// The index of the first active button, if any.
template <typename Button, typename Active>
std::optional<std::size_t> first_active(const std::vector<Button*>& buttons, Active active) {
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (active(buttons[i])) return i;
    return std::nullopt;
}

template <typename Button>
void shorten(std::vector<Button*>& buttons, std::size_t count, GtkBox* box) {
    while (buttons.size() > count) {
        Button* button = buttons.back();
        buttons.pop_back();
        if (gtk_widget_get_parent(GTK_WIDGET(button)) == GTK_WIDGET(box)) gtk_box_remove(box, GTK_WIDGET(button));
        g_object_unref(button);
    }
}

}  // namespace

// Reached for "vesk.picker" only, so the placeholder names that kind.
GtkWidget* build_picker(GtkToolkit&, std::string_view, const std::any& props, std::uint64_t node) {
    const auto* picker = std::any_cast<vesk_core::PickerProps>(&props);
    if (picker == nullptr) {
        vesk_spec::placeholder_record("vesk.picker", "gtk");
        return gtk_label_new(placeholder_text("vesk.picker").c_str());
    }
    auto record = std::make_shared<PickerRecord>();
    GtkWidget* widget = picker->style == kDropDown ? build_drop_down(*picker, node, *record)
                                                   : build_buttons(*picker, node, *record);
    gtk_widget_set_sensitive(widget, picker->enabled);
    // The focus lands inside it (on the drop-down's button, one of the row's
    // buttons), never on the picker's own widget: its coming in and going
    // out anywhere inside is the picker's.
    add_focus_reporter(widget, node);
    insert_picker_record(widget, std::move(record));
    control_state().nodes.insert(widget, node);
    return widget;
}

bool picker_apply_choices(GtkWidget* picker, const std::vector<std::string>& choices, std::uint64_t node) {
    const std::optional<std::shared_ptr<PickerRecord>> found = control_state().pickers.get(picker);
    if (!found || !*found) return false;
    PickerRecord& record = **found;
    FlagScope quiet(*record.programmatic);

    if (record.drop_down) {
        const guint previous = gtk_drop_down_get_selected(record.drop_down);
        GtkStringList* list = string_list(choices);
        gtk_drop_down_set_model(record.drop_down, G_LIST_MODEL(list));
        g_object_unref(list);
        // Unsigned: a drop-down that had nothing selected (the invalid
        // position, all ones) ends on the last choice.
        if (!choices.empty())
            gtk_drop_down_set_selected(record.drop_down,
                                       std::min<guint>(previous, static_cast<guint>(choices.size() - 1)));
        return true;
    }
    // The row's form is the record's: a row built without choices, or left
    // without any, has no button to tell it by, and stayed empty for good
    // when its choices came.
    GtkBox* box = GTK_IS_BOX(picker) ? GTK_BOX(picker) : nullptr;
    const bool toggles = record.segmented;
    const std::optional<std::size_t> previous =
        toggles ? first_active(record.toggle_buttons, [](GtkToggleButton* b) { return gtk_toggle_button_get_active(b); })
                : first_active(record.check_buttons, [](GtkCheckButton* b) { return gtk_check_button_get_active(b); });
    for (std::size_t j = 0; j < choices.size(); ++j) {
        const std::string shown = detail::shown_text(choices[j]);
        const char* label = shown.c_str();
        if (toggles) {
            if (j < record.toggle_buttons.size()) {
                gtk_button_set_label(GTK_BUTTON(record.toggle_buttons[j]), label);
                continue;
            }
            GtkToggleButton* made =
                new_toggle_button(choices[j], record.toggle_buttons.empty() ? nullptr : record.toggle_buttons[0]);
            connect_choice(GTK_WIDGET(made), record.programmatic, node, j);
            if (box) gtk_box_append(box, GTK_WIDGET(made));
            record.toggle_buttons.push_back(made);
        } else {
            if (j < record.check_buttons.size()) {
                gtk_check_button_set_label(record.check_buttons[j], label);
                continue;
            }
            GtkCheckButton* made =
                new_check_button(choices[j], record.check_buttons.empty() ? nullptr : record.check_buttons[0]);
            connect_choice(GTK_WIDGET(made), record.programmatic, node, j);
            if (box) gtk_box_append(box, GTK_WIDGET(made));
            record.check_buttons.push_back(made);
        }
    }
    if (box) {
        shorten(record.toggle_buttons, choices.size(), box);
        shorten(record.check_buttons, choices.size(), box);
    }
    std::size_t target = 0;
    if (previous && !choices.empty()) target = std::min(*previous, choices.size() - 1);
    if (target < record.toggle_buttons.size()) gtk_toggle_button_set_active(record.toggle_buttons[target], TRUE);
    if (target < record.check_buttons.size()) gtk_check_button_set_active(record.check_buttons[target], TRUE);
    return true;
}

}  // namespace vesk_toolkit_gtk::detail
