// The search field ("vesk.piece.searchfield"): a search entry that reports
// its whole text when GTK says the search changed.
#include "controls/control_support.h"
#include "lib/shown_text.h"
#include "vesk/spec/controls/search_field/search_props.h"
#include "vesk/toolkit_gtk/controls/controls.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/shell/text_input.h"

namespace vesk_toolkit_gtk {

namespace {

using detail::ChangeFlag;
using detail::FlagScope;

// GTK reports a non-empty search text after a delay, when the guard of the
// write that set it is long clear. `echo` holds the text the control set
// itself until that late report arrives; a report of exactly that text is
// the control's own and stays quiet, any other text is the user's.
struct SearchRecord {
    GtkEditable* entry = nullptr;
    ChangeFlag guard = std::make_shared<bool>(false);
    std::shared_ptr<std::optional<std::string>> echo = std::make_shared<std::optional<std::string>>();
};
using Table = detail::ControlTable<SearchRecord>;

vesk_spec::NativeHandle build(vesk_core::Toolkit&, const std::any& props, std::uint64_t node) {
    const auto& search = vesk_spec::renderer_props<vesk_spec::SearchProps>(props, "SearchProps");
    GtkWidget* entry = gtk_search_entry_new();
    if (!search.placeholder.empty())
        g_object_set(entry, "placeholder-text", detail::shown_text(search.placeholder).c_str(), nullptr);
    auto record = std::make_shared<SearchRecord>();
    record->entry = GTK_EDITABLE(entry);
    if (!search.text.empty()) {
        set_program_text(GTK_EDITABLE(entry), search.text.c_str());
        // The late report carries the text as the entry holds it: a byte
        // that is no UTF-8 shows as U+FFFD, a text past the entry's longest
        // is cut there, and the report is still ours.
        *record->echo = gtk_editable_get_text(GTK_EDITABLE(entry));
    }
    connect_signal<GtkSearchEntry*>(entry, "search-changed",
                                    [guard = record->guard, echo = record->echo, node](GtkSearchEntry* search_entry) {
                                        if (*guard) return;
                                        std::string text = gtk_editable_get_text(GTK_EDITABLE(search_entry));
                                        const bool own = echo->has_value() && **echo == text;
                                        echo->reset();
                                        if (own) return;
                                        emit_node_event(node, vesk_core::event::TextChanged{std::move(text)});
                                    });
    Table::get().insert(entry, std::move(record));
    return entry;
}

void update(vesk_core::Toolkit&, vesk_spec::NativeHandle handle, const std::any& value) {
    const auto* change = vesk_spec::renderer_props_if<vesk_spec::SearchUpdate>(value);
    if (change == nullptr) return;
    const std::shared_ptr<SearchRecord> record = Table::get().find(handle);
    if (!record || detail::as_widget(handle) == nullptr || !GTK_IS_SEARCH_ENTRY(handle)) return;
    const std::string shown = detail::shown_text(change->text);
    if (shown == gtk_editable_get_text(record->entry)) return;
    FlagScope quiet(*record->guard);
    set_program_text(record->entry, change->text.c_str());
    // What the entry took, which for a text longer than it holds is less
    // than was written: the late report of the cut text is ours too.
    std::string taken = gtk_editable_get_text(record->entry);
    if (taken.empty()) record->echo->reset();
    else *record->echo = std::move(taken);
}

vesk_spec::MeasuredSize measure(vesk_core::Toolkit&, vesk_spec::NativeHandle handle, std::optional<double> width) {
    GtkWidget* widget = detail::as_widget(handle);
    if (widget == nullptr) return {120, 24};
    return raise_to_minimum(detail::natural_control_size(widget, width), {120, 24});
}

void teardown(vesk_core::Toolkit&, vesk_spec::NativeHandle handle) { Table::get().remove(handle); }

const vesk_spec::RendererRegistration kRegistration{&search_field_renderer};

}  // namespace

vesk_spec::Renderer search_field_renderer() {
    return {"vesk.piece.searchfield", &build, &update, &measure, &teardown};
}

}  // namespace vesk_toolkit_gtk
