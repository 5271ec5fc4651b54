// The stepper ("vesk.piece.stepper"): a spin button that reports each value
// the user gives it as "stepper:value".
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "controls/control_support.h"
#include "controls/locale_text.h"
#include "vesk/spec/controls/stepper/stepper_props.h"
#include "vesk/toolkit_gtk/controls/controls.h"
#include "vesk/toolkit_gtk/main_loop.h"

namespace vesk_toolkit_gtk {

namespace {

using detail::ChangeFlag;
using detail::FlagScope;

// The guard, and the value the spin button shows now: every
// "value-changed" writes it, so an update to the shown value is known
// without asking GTK.
struct StepperRecord {
    ChangeFlag guard = std::make_shared<bool>(false);
    std::shared_ptr<double> shown = std::make_shared<double>(0.0);
    // The value the handler itself moved a step's sum to, until the change
    // it causes arrives.
    std::shared_ptr<std::optional<double>> settled = std::make_shared<std::optional<double>>();
};
using Table = detail::ControlTable<StepperRecord>;

// GTK refuses (and returns no widget for) a range whose minimum is above
// its maximum or a step of 0; NaN fails both tests. Infinite bounds become
// the largest finite ones.
double finite_bound(double value, double fallback) {
    if (std::isnan(value)) return fallback;
    return std::clamp(value, -DBL_MAX, DBL_MAX);
}

// The decimals a step has: 0.25 has 2, 3 has none. A step's sum is
// rounded to these as well as to the decimals shown, so a step finer than
// the field shows is taken rather than rounded away.
unsigned step_decimals(double step) {
    const std::string text = control_number_text(std::fabs(step));
    const std::size_t point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<unsigned>(text.size() - point - 1);
}

// Rounding that loses nothing the step or the field holds: beyond 20
// decimals (what the rounding reaches) the sum is kept as it is.
constexpr unsigned kMostDecimals = 20;

vesk_spec::NativeHandle build(vesk_core::Toolkit&, const std::any& props, std::uint64_t node) {
    const auto& stepper = vesk_spec::renderer_props<vesk_spec::StepperProps>(props, "StepperProps");
    const double min = finite_bound(stepper.min, 0.0);
    const double max = std::max(min, finite_bound(stepper.max, min));
    const double step = std::isfinite(stepper.step) && stepper.step != 0 ? stepper.step : 1.0;
    GtkWidget* spin = gtk_spin_button_new_with_range(min, max, step);
    // GTK shows at most 20 decimals.
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), std::min<std::uint32_t>(stepper.decimals, 20));
    // The locale's digits and decimal separator, without grouping, which
    // would make typed text ambiguous in a field this narrow.
    detail::show_spin_in_interface_locale(GTK_SPIN_BUTTON(spin), 1, false);

    auto record = std::make_shared<StepperRecord>();
    {
        FlagScope quiet(*record->guard);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), stepper.value);
    }
    *record->shown = gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin));
    connect_signal<GtkSpinButton*>(
        spin, "value-changed",
        [guard = record->guard, shown = record->shown, settled = record->settled, node](GtkSpinButton* button) {
            const double value = gtk_spin_button_get_value(button);
            *shown = value;
            if (*guard) return;
            if (settled->has_value()) {
                const bool own = **settled == value;
                settled->reset();
                if (own) return;
            }
            // A step adds in binary: ten steps of 0.1 down from 1 showed 0.0
            // and reported 2.8e-17, and the top showed 1.0 below the maximum.
            // What the user steps to is the number shown, as for typed text.
            // An end of the range stays reachable even where it has more
            // decimals than the field shows. A step with more decimals than
            // the field shows (0.25 in a field of whole numbers) keeps its
            // own: rounded to the shown decimals, 2 + 0.25 was 2 again, and
            // every press reported 2 without moving.
            GtkAdjustment* adjustment = gtk_spin_button_get_adjustment(button);
            const double lower = gtk_adjustment_get_lower(adjustment);
            const double upper = gtk_adjustment_get_upper(adjustment);
            const unsigned decimals = std::max(gtk_spin_button_get_digits(button),
                                               step_decimals(gtk_adjustment_get_step_increment(adjustment)));
            const double kept = value == lower || value == upper || decimals > kMostDecimals
                                    ? value
                                    : std::clamp(detail::shown_precision(value, decimals), lower, upper);
            if (kept != value) {
                // GTK's own setter skips a change this small. The adjustment
                // emits its change once this handler is done, and that
                // emission is this one's own.
                *settled = kept;
                gtk_adjustment_set_value(adjustment, kept);
            }
            detail::emit_value_event(node, control_number_text(kept), "stepper:value");
        });
    Table::get().insert(spin, std::move(record));
    return spin;
}

void update(vesk_core::Toolkit&, vesk_spec::NativeHandle handle, const std::any& value) {
    double next = 0;
    if (const auto* typed = vesk_spec::renderer_props_if<vesk_spec::StepperUpdate>(value)) next = typed->value;
    else if (const auto* number = vesk_spec::renderer_props_if<double>(value)) next = *number;
    else return;
    const std::shared_ptr<StepperRecord> record = Table::get().find(handle);
    if (!record) return;
    if (*record->shown == next) return;
    GtkWidget* widget = detail::as_widget(handle);
    if (widget == nullptr || !GTK_IS_SPIN_BUTTON(widget)) return;
    FlagScope quiet(*record->guard);
    // GTK clamps the value into the range; what it keeps is what later
    // events report.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget), next);
}

vesk_spec::MeasuredSize measure(vesk_core::Toolkit&, vesk_spec::NativeHandle handle, std::optional<double>) {
    GtkWidget* widget = detail::as_widget(handle);
    if (widget == nullptr) return {96, 24};
    return raise_to_minimum(detail::natural_control_size(widget, std::nullopt), {96, 24});
}

void teardown(vesk_core::Toolkit&, vesk_spec::NativeHandle handle) { Table::get().remove(handle); }

const vesk_spec::RendererRegistration kRegistration{&stepper_renderer};

}  // namespace

vesk_spec::Renderer stepper_renderer() { return {"vesk.piece.stepper", &build, &update, &measure, &teardown}; }

}  // namespace vesk_toolkit_gtk
