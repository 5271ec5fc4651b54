#include "controls/locale_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>
#include <unicode/unistr.h>

#include "vesk/localization/fluent.h"
#include "vesk/localization/localization.h"
#include "vesk/localization/number_format.h"
#include "vesk/process/numeric.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/shell/text_input.h"

namespace vesk_toolkit_gtk::detail {

namespace {

namespace fluent = vesk_localization::fluent;

// ICU's formatters are costly to make: one cache per locale and thread,
// kept for the thread's life (a handful of interface languages at most).
fluent::FormatterCache& formatter_cache(std::string_view locale) {
    thread_local std::map<std::string, std::unique_ptr<fluent::FormatterCache>, std::less<>> caches;
    auto found = caches.find(locale);
    if (found == caches.end())
        found = caches.emplace(std::string(locale), std::make_unique<fluent::FormatterCache>(std::string(locale))).first;
    return *found->second;
}

struct Follower {
    std::shared_ptr<GWeakRef> widget;
    std::function<void(GtkWidget*, const std::string&)> relabel;
};

// The widgets that follow the interface's locale, by registration number
// (so in registration order), and whether the one effect that tells them
// has been made on this thread. A widget leaves the list when it is
// destroyed: pages are built and left again and again, and a list pruned
// only on a switch would keep every control ever built until then.
struct Followers {
    std::map<std::uint64_t, Follower> list;
    std::uint64_t next = 0;
    bool watching = false;
    ~Followers();
};

// Set when the thread's list is gone; a widget destroyed after that (at
// thread exit) has no entry to drop.
thread_local bool t_followers_gone = false;

Followers::~Followers() { t_followers_gone = true; }

Followers& followers() {
    thread_local Followers record;
    return record;
}

void relabel_all(const std::string& locale) {
    // Relabelling runs GTK code that may register further followers (they
    // are not told of this switch) or destroy some (they are skipped).
    const std::map<std::uint64_t, Follower> current = followers().list;
    for (const auto& [id, follower] : current) {
        if (!followers().list.contains(id)) continue;
        gpointer held = g_weak_ref_get(follower.widget.get());
        if (held == nullptr) continue;
        follower.relabel(GTK_WIDGET(held), locale);
        g_object_unref(held);
    }
}

void watch_locale() {
    Followers& record = followers();
    if (record.watching) return;
    record.watching = true;
    // Under the runtime's root owner: the effect lasts as long as the
    // thread's runtime, whichever piece's build first needed it.
    vesk_reactive::with_owner(vesk_reactive::Owner::root(), [] {
        (void)vesk_reactive::watch_effect([] { return vesk_localization::locale_signal().get(); },
                                          [](const std::string& locale) { relabel_all(locale); });
    });
}

}  // namespace

std::string interface_locale() {
    return vesk_reactive::untrack([] { return vesk_localization::locale_signal().get(); });
}

std::string locale_date_text(const vesk_core::Date& date, std::string_view locale) {
    vesk_localization::FluentDateTime value;
    value.date = vesk_localization::FluentDate{date.year, date.month, date.day};
    value.date_style = vesk_localization::DateTimeStyle::Medium;
    return vesk_localization::datetime_as_string(value, formatter_cache(locale));
}

std::string locale_number_text(double value, int fraction_digits, int integer_digits, bool grouped,
                               std::string_view locale) {
    fluent::Number number;
    number.value = value;
    number.options.use_grouping = grouped;
    const auto fraction = static_cast<std::size_t>(std::max(fraction_digits, 0));
    number.options.minimum_fraction_digits = fraction;
    number.options.maximum_fraction_digits = fraction;
    if (integer_digits > 1) number.options.minimum_integer_digits = static_cast<std::size_t>(integer_digits);
    if (std::optional<std::string> text = vesk_localization::format_number(fluent::Value(number), formatter_cache(locale)))
        return *text;
    return vesk_process::format_plain(value);
}

std::optional<double> parse_locale_number(std::string_view text, std::string_view locale) {
    const icu::UnicodeString typed = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(),
                                                                                    static_cast<int32_t>(text.size())))
                                         .trim();
    if (typed.isEmpty()) return std::nullopt;
    // The tag is read as the writer reads it: ICU takes BCP 47 only, and a
    // "de_DE" or "ar_EG" the number was shown in would be no locale here,
    // so "2,5" or Arabic-Indic digits typed back would not read at all; nor
    // would a tag with the C library's codeset or modifier ("de-DE@euro").
    std::string tag(locale.substr(0, locale.find_first_of(".@")));
    std::replace(tag.begin(), tag.end(), '_', '-');
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icu_locale = icu::Locale::forLanguageTag(tag, status);
    if (U_SUCCESS(status) && !icu_locale.isBogus()) {
        std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu_locale, status));
        if (U_SUCCESS(status) && format) {
            icu::Formattable parsed;
            icu::ParsePosition position(0);
            format->parse(typed, parsed, position);
            status = U_ZERO_ERROR;
            const double value = parsed.getDouble(status);
            if (position.getIndex() == typed.length() && U_SUCCESS(status) && std::isfinite(value)) return value;
        }
    }
    std::string plain;
    typed.toUTF8String(plain);
    if (std::optional<double> value = vesk_process::parse_number(plain); value && std::isfinite(*value)) return value;
    return std::nullopt;
}

void relabel_on_locale_change(GtkWidget* widget, std::function<void(GtkWidget*, const std::string&)> relabel) {
    if (widget == nullptr) return;
    watch_locale();
    Followers& record = followers();
    const std::uint64_t id = record.next++;
    record.list.emplace(id, Follower{share_weak_ref(widget), std::move(relabel)});
    connect_signal<GtkWidget*>(widget, "destroy", [id](GtkWidget*) {
        if (!t_followers_gone) followers().list.erase(id);
    });
}

std::size_t locale_follower_count() { return followers().list.size(); }

// GTK keeps the value as typed and rounds only the text: "2.7" in a
// whole-number stepper showed 3 while the value, and what the application
// stored, was 2.7 (and a time field truncates 7.6 to the 7 it does not show).
double shown_precision(double typed, unsigned digits) {
    if (!std::isfinite(typed)) return typed;
    const double shown = vesk_process::parse_double(fmt::format("{:.{}f}", typed, std::min(digits, 20u))).value_or(typed);
    // -0.04 shown with one decimal is 0.0, not the "-0.0" and "-0" that a
    // negative zero would show and report.
    return shown == 0 ? 0.0 : shown;
}

void show_spin_in_interface_locale(GtkSpinButton* spin, int integer_digits, bool grouped) {
    if (spin == nullptr) return;
    // GTK's numeric filter takes ASCII digits and the C library's separator
    // only; the "input" handler below reads the text instead.
    gtk_spin_button_set_numeric(spin, FALSE);
    const auto show = [integer_digits, grouped](GtkSpinButton* button, const std::string& locale) {
        const std::string text = locale_number_text(gtk_spin_button_get_value(button),
                                                    static_cast<int>(gtk_spin_button_get_digits(button)),
                                                    integer_digits, grouped, locale);
        // The value's text is the program's: kept in the entry's undo
        // history, Control+Z emptied a field the user never typed in, or
        // brought back an older number while the value stayed.
        if (text != gtk_editable_get_text(GTK_EDITABLE(button))) set_program_text(GTK_EDITABLE(button), text.c_str());
    };
    connect_signal_result<GtkSpinButton*>(GTK_WIDGET(spin), "output", [show](GtkSpinButton* button) {
        show(button, interface_locale());
        return Propagation::Stop;
    });
    connect_signal_result<GtkSpinButton*, double*>(
        GTK_WIDGET(spin), "input", [integer_digits, grouped](GtkSpinButton* button, double* value) {
            if (value == nullptr) return Propagation::Proceed;
            const double current = gtk_spin_button_get_value(button);
            const std::string locale = interface_locale();
            const char* text = gtk_editable_get_text(GTK_EDITABLE(button));
            // GTK reads the text back before every step and when the focus
            // leaves. The text the field shows of its value is no input: read
            // back it was that value rounded to the decimals shown, so passing
            // through a field holding 0.06 wrote 0.1, and a step finer than
            // those decimals was undone before it was taken.
            if (text == locale_number_text(current, static_cast<int>(gtk_spin_button_get_digits(button)),
                                           integer_digits, grouped, locale)) {
                *value = current;
                return Propagation::Stop;
            }
            // Text that is no number keeps the value (GTK's own reading would
            // make it 0); the output then shows the value again.
            const std::optional<double> typed = parse_locale_number(text, locale);
            *value = typed ? shown_precision(*typed, gtk_spin_button_get_digits(button)) : current;
            return Propagation::Stop;
        });
    relabel_on_locale_change(GTK_WIDGET(spin), [show](GtkWidget* widget, const std::string& locale) {
        show(GTK_SPIN_BUTTON(widget), locale);
    });
    show(spin, interface_locale());
}

}  // namespace vesk_toolkit_gtk::detail
