// The date picker ("vesk.piece.datepicker"): a calendar shown in place
// (style 2) or in the popover of a menu button labelled with the date. The
// user's choice of a day is reported as "datepicker:value".
#include "controls/control_support.h"
#include "controls/date_time_measure.h"
#include "controls/locale_text.h"
#include "lib/toolkit_state.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/toolkit_gtk/controls/controls.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/menus.h"

namespace vesk_toolkit_gtk {

namespace {

using detail::ChangeFlag;
using detail::FlagScope;

constexpr std::uint8_t kInlineStyle = 2;

// The day the calendar showed when it last reported or was set.
using KnownDate = std::shared_ptr<std::optional<vesk_core::Date>>;

struct DateRecord {
    GtkCalendar* calendar = nullptr;
    ChangeFlag guard = std::make_shared<bool>(false);
    KnownDate known = std::make_shared<std::optional<vesk_core::Date>>();
    // Absent in the inline style.
    GtkMenuButton* menu_button = nullptr;
};
using Table = detail::ControlTable<DateRecord>;

// The calendar's day as a date, when it is a valid one.
std::optional<vesk_core::Date> calendar_date(GtkCalendar* calendar) {
    GDateTime* shown = gtk_calendar_get_date(calendar);
    if (shown == nullptr) return std::nullopt;
    const int year = g_date_time_get_year(shown);
    const int month = g_date_time_get_month(shown);
    const int day = g_date_time_get_day_of_month(shown);
    g_date_time_unref(shown);
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    return vesk_core::Date::from_ymd(year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day));
}

// Selects the date under the guard; a date GLib cannot represent leaves
// the calendar where it is. The day is handed over as UTC midnight, which
// every day has: the local midnight of a day the zone skipped (31 December
// 1994 in Kiribati, 30 December 2011 in Samoa) is moved to the next day,
// and the calendar showed that day instead of the value. The calendar
// reads only the fields, whatever the zone.
void select_date(const DateRecord& record, const vesk_core::Date& date) {
    GDateTime* midnight = g_date_time_new_utc(date.year, date.month, date.day, 0, 0, 0.0);
    if (midnight == nullptr) return;
    {
        FlagScope quiet(*record.guard);
        gtk_calendar_select_day(record.calendar, midnight);
    }
    g_date_time_unref(midnight);
    *record.known = calendar_date(record.calendar);
}

// Writes `text` on the button. The keyboard focus goes to the toggle
// inside the menu button, which GTK names by the date alone, while a form
// row's caption names the menu button around it, which no focus reaches:
// a screen reader heard "1 February 2027" and never "Departure". The
// toggle is named by the menu button first (its caption, when it has one)
// and the date after it.
void show_date_text(GtkMenuButton* button, const std::string& text) {
    gtk_menu_button_set_label(button, text.c_str());
    GtkWidget* toggle = gtk_widget_get_first_child(GTK_WIDGET(button));
    if (toggle == nullptr || !GTK_IS_BUTTON(toggle)) return;
    GtkWidget* face = gtk_button_get_child(GTK_BUTTON(toggle));
    GtkWidget* label = face != nullptr && GTK_IS_LABEL(face) ? face : nullptr;
    for (GtkWidget* c = face ? gtk_widget_get_first_child(face) : nullptr; c != nullptr && label == nullptr;
         c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_LABEL(c)) label = c;
    if (label == nullptr) return;
    gtk_accessible_update_relation(GTK_ACCESSIBLE(toggle), GTK_ACCESSIBLE_RELATION_LABELLED_BY, button, label,
                                   nullptr, -1);
}

// Writes the day the calendar shows on the button, in `locale`.
void label_with_shown_day(GtkMenuButton* button, GtkCalendar* calendar, const std::string& locale) {
    if (const std::optional<vesk_core::Date> shown = calendar_date(calendar))
        show_date_text(button, date_label_of(*shown, locale));
}

// A month or year step moves the selection with the page, but GTK emits
// "day-selected" only when the day of the month changes with it: a step
// from 15 February showed 15 March selected while the application kept
// February, and the button's label stayed on February. The day a step
// leaves selected is reported once GTK is done with the event, since a
// click on a day of the next month steps first and selects that day after,
// and only that day is the user's choice. The button owns the calendar, so
// a report that runs while the calendar lives finds the button too.
void report_page_steps(GtkCalendar* calendar, const KnownDate& known, std::uint64_t node, GtkMenuButton* button) {
    for (const char* step : {"prev-month", "next-month", "prev-year", "next-year"}) {
        connect_signal<GtkCalendar*>(calendar, step, [known, node, button](GtkCalendar* stepped) {
            post_idle_while_alive(G_PRIORITY_DEFAULT, stepped, [known, node, button](gpointer object) {
                GtkCalendar* c = GTK_CALENDAR(object);
                const std::optional<vesk_core::Date> shown = calendar_date(c);
                if (!shown || shown == *known) return;
                *known = shown;
                detail::emit_value_event(node, date_text_of(*shown), "datepicker:value");
                // Read again: the application may have moved the day while
                // it heard the report.
                if (button != nullptr) label_with_shown_day(button, c, detail::interface_locale());
            });
        });
    }
}

// The arrows move the selected day itself, a day across and a week up or
// down, and the move is the pick. GTK's calendar moves a focus cell of its
// own that starts on no cell and that only a click or Space sets: with
// 1 March selected, Left went to the grid's last cell (6 April) and Space
// picked that; after the application moved the day, the arrows went on
// from the cell last clicked. Space picks that focus cell, not the day the
// person moved to, so here it leaves the selection as it is. Left and Right
// swap in a right-to-left interface, as the grid does; Control with an
// arrow stays GTK's step of a month or a year.
void move_selection_by_keys(GtkCalendar* calendar) {
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-pressed", [](GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state) {
            if ((state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) != 0) return Propagation::Proceed;
            GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
            // On the month's and the year's arrow buttons the keys stay theirs.
            if (!gtk_widget_is_focus(widget)) return Propagation::Proceed;
            const int forward = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL ? -1 : 1;
            int days = 0;
            switch (keyval) {
                case GDK_KEY_Left:
                case GDK_KEY_KP_Left: days = -forward; break;
                case GDK_KEY_Right:
                case GDK_KEY_KP_Right: days = forward; break;
                case GDK_KEY_Up:
                case GDK_KEY_KP_Up: days = -7; break;
                case GDK_KEY_Down:
                case GDK_KEY_KP_Down: days = 7; break;
                case GDK_KEY_space:
                case GDK_KEY_KP_Space: return Propagation::Stop;
                default: return Propagation::Proceed;
            }
            GtkCalendar* c = GTK_CALENDAR(widget);
            const std::optional<vesk_core::Date> shown = calendar_date(c);
            if (!shown) return Propagation::Stop;
            GDateTime* from = g_date_time_new_utc(shown->year, shown->month, shown->day, 0, 0, 0.0);
            GDateTime* to = from != nullptr ? g_date_time_add_days(from, days) : nullptr;
            // Past the years GLib knows the selection stays.
            if (to != nullptr) {
                gtk_calendar_select_day(c, to);
                g_date_time_unref(to);
            }
            if (from != nullptr) g_date_time_unref(from);
            return Propagation::Stop;
        });
    gtk_widget_add_controller(GTK_WIDGET(calendar), keys);
}

vesk_spec::NativeHandle build(vesk_core::Toolkit&, const std::any& props, std::uint64_t node) {
    const auto& date = vesk_spec::renderer_props<vesk_core::DateProps>(props, "DateProps");
    auto record = std::make_shared<DateRecord>();
    GtkWidget* calendar = gtk_calendar_new();
    record->calendar = GTK_CALENDAR(calendar);
    select_date(*record, date.value);
    connect_signal<GtkCalendar*>(calendar, "day-selected", [guard = record->guard, known = record->known, node](GtkCalendar* c) {
        const std::optional<vesk_core::Date> chosen = calendar_date(c);
        *known = chosen;
        if (*guard) return;
        if (chosen) detail::emit_value_event(node, date_text_of(*chosen), "datepicker:value");
    });

    move_selection_by_keys(record->calendar);

    GtkWidget* widget = calendar;
    if (date.style != kInlineStyle) {
        GtkWidget* button = gtk_menu_button_new();
        show_date_text(GTK_MENU_BUTTON(button), date_label_of(date.value, detail::interface_locale()));
        GtkWidget* popover = gtk_popover_new();
        gtk_popover_set_child(GTK_POPOVER(popover), calendar);
        gtk_menu_button_set_popover(GTK_MENU_BUTTON(button), popover);
        pop_down_when_unmapped(button);
        record->menu_button = GTK_MENU_BUTTON(button);
        widget = button;
    }
    gtk_widget_set_sensitive(widget, date.enabled);
    report_page_steps(record->calendar, record->known, node, record->menu_button);
    if (record->menu_button != nullptr) {
        // The label follows the calendar whoever moves it; it runs after the
        // report and leaves the popover open. The button owns the calendar,
        // so the calendar's handler never outlives it.
        connect_signal<GtkCalendar*>(calendar, "day-selected", [button = record->menu_button](GtkCalendar* c) {
            label_with_shown_day(button, c, detail::interface_locale());
        });
        // A live switch of the interface's language writes the shown day
        // again in the new language.
        detail::relabel_on_locale_change(GTK_WIDGET(record->menu_button), [calendar = record->calendar](GtkWidget* widget, const std::string& locale) {
            label_with_shown_day(GTK_MENU_BUTTON(widget), calendar, locale);
        });
    }
    Table::get().insert(widget, std::move(record));
    return widget;
}

void update(vesk_core::Toolkit&, vesk_spec::NativeHandle handle, const std::any& value) {
    const auto* change = vesk_spec::renderer_props_if<vesk_core::DateUpdate>(value);
    GtkWidget* widget = detail::as_widget(handle);
    if (change == nullptr || widget == nullptr) return;
    if (const auto* enabled = std::get_if<vesk_core::DateUpdate::Enabled>(&change->value)) {
        detail::set_sensitive_keeping_focus(widget, enabled->enabled);
        return;
    }
    const auto& date = std::get<vesk_core::DateUpdate::Value>(change->value).date;
    const std::shared_ptr<DateRecord> record = Table::get().find(handle);
    if (!record) return;
    if (calendar_date(record->calendar) != date) select_date(*record, date);
    if (record->menu_button != nullptr) show_date_text(record->menu_button, date_label_of(date, detail::interface_locale()));
}

void teardown(vesk_core::Toolkit&, vesk_spec::NativeHandle handle) { Table::get().remove(handle); }

const vesk_spec::RendererRegistration kRegistration{&date_picker_renderer};

}  // namespace

vesk_spec::Renderer date_picker_renderer() {
    return {"vesk.piece.datepicker", &build, &update, &detail::measure_date_or_time, &teardown};
}

}  // namespace vesk_toolkit_gtk
