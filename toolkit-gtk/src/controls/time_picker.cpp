// The time picker ("vesk.piece.timepicker"): a linked row of vertical spin
// buttons for hours, minutes and optionally seconds. Each wraps on its own
// (the hour does not carry), and every change the user makes is reported as
// "timepicker:value".
#include "controls/control_support.h"
#include "controls/date_time_measure.h"
#include "controls/locale_text.h"
#include "lib/toolkit_state.h"
#include "vesk/spec/controls/time_picker/time_props.h"
#include "vesk/toolkit_gtk/controls/controls.h"
#include "vesk/toolkit_gtk/main_loop.h"

namespace vesk_toolkit_gtk {

namespace {

using detail::ChangeFlag;
using detail::FlagScope;

struct TimeRecord {
    GtkSpinButton* hour = nullptr;
    GtkSpinButton* minute = nullptr;
    ChangeFlag guard = std::make_shared<bool>(false);
    // Absent without seconds.
    GtkSpinButton* second = nullptr;
};
using Table = detail::ControlTable<TimeRecord>;

GtkSpinButton* clock_spin(double max, std::uint8_t value) {
    GtkWidget* spin = gtk_spin_button_new_with_range(0, max, 1);
    gtk_spin_button_set_wrap(GTK_SPIN_BUTTON(spin), TRUE);
    gtk_orientable_set_orientation(GTK_ORIENTABLE(spin), GTK_ORIENTATION_VERTICAL);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
    // Two digits each, as a clock writes them, in the interface's digits.
    detail::show_spin_in_interface_locale(GTK_SPIN_BUTTON(spin), 2, false);
    return GTK_SPIN_BUTTON(spin);
}

vesk_spec::NativeHandle build(vesk_core::Toolkit&, const std::any& props, std::uint64_t node) {
    const auto& time = vesk_spec::renderer_props<vesk_spec::TimeProps>(props, "TimeProps");
    auto record = std::make_shared<TimeRecord>();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(box, "linked");
    gtk_widget_set_halign(box, GTK_ALIGN_START);
    record->hour = clock_spin(23, time.hour);
    record->minute = clock_spin(59, time.minute);
    if (time.show_seconds) record->second = clock_spin(59, time.second);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(record->hour));
    gtk_box_append(GTK_BOX(box), gtk_label_new(":"));
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(record->minute));
    if (record->second != nullptr) {
        gtk_box_append(GTK_BOX(box), gtk_label_new(":"));
        gtk_box_append(GTK_BOX(box), GTK_WIDGET(record->second));
    }
    gtk_widget_set_sensitive(box, time.enabled);
    // A clock reads hours first, left to right, in every script: the row
    // mirrored for a right-to-left interface showed 07:05 as 05:07. A
    // direction given to the node later mirrors the box again, so the row
    // turns back each time.
    gtk_widget_set_direction(box, GTK_TEXT_DIR_LTR);
    connect_signal<GtkWidget*, GtkTextDirection>(box, "direction-changed", [](GtkWidget* row, GtkTextDirection) {
        if (gtk_widget_get_direction(row) != GTK_TEXT_DIR_LTR) gtk_widget_set_direction(row, GTK_TEXT_DIR_LTR);
    });

    // The spin buttons may outlive the box (anyone may hold them), so the
    // handler holds the box weakly.
    const std::shared_ptr<GWeakRef> weak_box = share_weak_ref(box);
    for (GtkSpinButton* spin : {record->hour, record->minute, record->second}) {
        if (spin == nullptr) continue;
        connect_signal<GtkSpinButton*>(spin, "value-changed", [guard = record->guard, weak_box, node](GtkSpinButton*) {
            if (*guard) return;
            gpointer held = g_weak_ref_get(weak_box.get());
            if (held == nullptr) return;
            const std::shared_ptr<TimeRecord> found = Table::get().find(held);
            g_object_unref(held);
            if (!found) return;
            const double seconds = found->second ? gtk_spin_button_get_value(found->second) : 0.0;
            detail::emit_value_event(node,
                                     time_text_of(gtk_spin_button_get_value(found->hour),
                                                  gtk_spin_button_get_value(found->minute), seconds),
                                     "timepicker:value");
        });
    }
    Table::get().insert(box, std::move(record));
    return box;
}

void update(vesk_core::Toolkit&, vesk_spec::NativeHandle handle, const std::any& value) {
    const auto* change = vesk_spec::renderer_props_if<vesk_spec::TimeUpdate>(value);
    GtkWidget* widget = detail::as_widget(handle);
    if (change == nullptr || widget == nullptr) return;
    if (const auto* enabled = std::get_if<vesk_spec::TimeUpdate::Enabled>(&change->value)) {
        detail::set_sensitive_keeping_focus(widget, enabled->enabled);
        return;
    }
    const auto& time = std::get<vesk_spec::TimeUpdate::Value>(change->value);
    const std::shared_ptr<TimeRecord> record = Table::get().find(handle);
    if (!record) return;
    FlagScope quiet(*record->guard);
    gtk_spin_button_set_value(record->hour, time.hour);
    gtk_spin_button_set_value(record->minute, time.minute);
    if (record->second != nullptr) gtk_spin_button_set_value(record->second, time.second);
}

void teardown(vesk_core::Toolkit&, vesk_spec::NativeHandle handle) { Table::get().remove(handle); }

const vesk_spec::RendererRegistration kRegistration{&time_picker_renderer};

}  // namespace

namespace detail {

vesk_spec::MeasuredSize measure_date_or_time(vesk_core::Toolkit&, vesk_spec::NativeHandle handle,
                                             std::optional<double>) {
    GtkWidget* widget = as_widget(handle);
    if (widget == nullptr) return {60, 22};
    return raise_to_minimum(natural_control_size(widget, std::nullopt), {60, 22});
}

}  // namespace detail

vesk_spec::Renderer time_picker_renderer() {
    return {"vesk.piece.timepicker", &build, &update, &detail::measure_date_or_time, &teardown};
}

}  // namespace vesk_toolkit_gtk
