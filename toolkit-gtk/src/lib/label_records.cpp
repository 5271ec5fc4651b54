/*
 * Creates the side tables for label and row records, and hands out the set kept in the toolkit
 * state.
 */
#include "label_records.h"

#include "toolkit_state.h"

namespace vesk_toolkit_gtk::detail {

LabelTables::LabelTables()
    : labels(vesk_spec::SideTable<LabelRecord>::create()),
      list_items(vesk_spec::SideTable<vesk_core::ListItemProps>::create()),
      list_item_rows(vesk_spec::SideTable<GtkWidget*>::create()) {}

LabelTables& label_tables() { return toolkit_state().labels; }

}  // namespace vesk_toolkit_gtk::detail
