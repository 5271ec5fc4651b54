// The combo box ("vesk.piece.combobox"): a text combo box with an entry. The
// entry's whole text is reported on every change the user makes, typed or
// chosen from the drop list.
#include "controls/control_support.h"
#include "lib/shown_text.h"
#include "vesk/spec/controls/combo_box/combo_props.h"
#include "vesk/toolkit_gtk/controls/controls.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/shell/text_input.h"

namespace vesk_toolkit_gtk {

namespace {

using detail::ChangeFlag;
using detail::FlagScope;

struct ComboRecord {
    GtkComboBoxText* combo = nullptr;
    GtkEditable* entry = nullptr;
    ChangeFlag guard = std::make_shared<bool>(false);
};
using Table = detail::ControlTable<ComboRecord>;

// The drop list is filled in a store of its own and shown in one step. Rows
// added one by one to the store the combo box already shows each reach its
// drop list, whose cost grows with the rows it holds: thousands of items took
// seconds. The store has the text and id columns of the combo box's own, so
// the text combo box's calls keep working on it.
void show_items(GtkComboBoxText* combo, const std::vector<std::string>& items) {
    GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    // An item with a byte that is no UTF-8 shows it as U+FFFD: the cell
    // renderer handed it to Pango, which warned and drew nothing.
    for (const std::string& item : items)
        gtk_list_store_insert_with_values(store, nullptr, -1, 0, detail::shown_text(item).c_str(), -1);
    gtk_combo_box_set_model(GTK_COMBO_BOX(combo), GTK_TREE_MODEL(store));
    g_object_unref(store);
}

// A choice from the drop list reaches the entry as two changes, the old
// text deleted and the item's inserted, each with its own "changed". The
// emptied entry in between is no text the user had: while the chosen item
// is active and the entry does not hold its text yet, the entry is midway.
// Typing makes the combo box drop its active item before this is asked.
bool taking_chosen_item(GtkEditable* entry) {
    GtkWidget* holder = gtk_widget_get_ancestor(GTK_WIDGET(entry), GTK_TYPE_COMBO_BOX);
    if (holder == nullptr) return false;
    GtkComboBox* combo = GTK_COMBO_BOX(holder);
    GtkTreeIter active;
    if (!gtk_combo_box_get_active_iter(combo, &active)) return false;
    GtkTreeModel* model = gtk_combo_box_get_model(combo);
    const int column = gtk_combo_box_get_entry_text_column(combo);
    if (model == nullptr || column < 0) return false;
    gchar* item = nullptr;
    gtk_tree_model_get(model, &active, column, &item, -1);
    const bool midway = g_strcmp0(item == nullptr ? "" : item, gtk_editable_get_text(entry)) != 0;
    g_free(item);
    return midway;
}

vesk_spec::NativeHandle build(vesk_core::Toolkit&, const std::any& props, std::uint64_t node) {
    const auto& combo_props = vesk_spec::renderer_props<vesk_spec::ComboProps>(props, "ComboProps");
    GtkWidget* combo = gtk_combo_box_text_new_with_entry();
    show_items(GTK_COMBO_BOX_TEXT(combo), combo_props.items);
    GtkWidget* child = gtk_combo_box_get_child(GTK_COMBO_BOX(combo));
    if (child == nullptr || !GTK_IS_ENTRY(child)) return combo;
    if (!combo_props.placeholder.empty())
        gtk_entry_set_placeholder_text(GTK_ENTRY(child), detail::shown_text(combo_props.placeholder).c_str());
    if (!combo_props.text.empty()) set_program_text(GTK_EDITABLE(child), combo_props.text.c_str());

    auto record = std::make_shared<ComboRecord>();
    record->combo = GTK_COMBO_BOX_TEXT(combo);
    record->entry = GTK_EDITABLE(child);
    connect_signal<GtkEditable*>(child, "changed", [guard = record->guard, node](GtkEditable* entry) {
        if (*guard || taking_chosen_item(entry)) return;
        emit_node_event(node, vesk_core::event::TextChanged{gtk_editable_get_text(entry)});
    });
    Table::get().insert(combo, std::move(record));
    return combo;
}

void update(vesk_core::Toolkit&, vesk_spec::NativeHandle handle, const std::any& value) {
    const auto* change = vesk_spec::renderer_props_if<vesk_spec::ComboUpdate>(value);
    if (change == nullptr) return;
    const std::shared_ptr<ComboRecord> record = Table::get().find(handle);
    if (!record || detail::as_widget(handle) == nullptr || !GTK_IS_COMBO_BOX_TEXT(handle)) return;
    if (const auto* text = std::get_if<vesk_spec::ComboUpdate::Text>(&change->value)) {
        // An unchanged text is not set at all, so cursor and selection stay.
        if (shows_program_text(record->entry, text->text)) return;
        FlagScope quiet(*record->guard);
        set_program_text(record->entry, text->text.c_str());
    } else if (const auto* items = std::get_if<vesk_spec::ComboUpdate::Items>(&change->value)) {
        // The list may hold the typed text as its active item; what the
        // user typed survives the new list.
        const std::string typed = gtk_editable_get_text(record->entry);
        FlagScope quiet(*record->guard);
        show_items(record->combo, items->items);
        if (typed != gtk_editable_get_text(record->entry)) gtk_editable_set_text(record->entry, typed.c_str());
    }
}

vesk_spec::MeasuredSize measure(vesk_core::Toolkit&, vesk_spec::NativeHandle handle, std::optional<double> width) {
    GtkWidget* widget = detail::as_widget(handle);
    if (widget == nullptr) return {120, 24};
    return raise_to_minimum(detail::natural_control_size(widget, width), {120, 24});
}

void teardown(vesk_core::Toolkit&, vesk_spec::NativeHandle handle) { Table::get().remove(handle); }

const vesk_spec::RendererRegistration kRegistration{&combo_box_renderer};

}  // namespace

vesk_spec::Renderer combo_box_renderer() { return {"vesk.piece.combobox", &build, &update, &measure, &teardown}; }

}  // namespace vesk_toolkit_gtk
