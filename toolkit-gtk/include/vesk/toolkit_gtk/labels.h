#pragma once
// Labels and list item rows. A label's look lives in its LabelRecord
// (label_records.h); creation and every update change the record and apply
// it whole, so a label looks the same whichever way its style arrived.

#include <cstdint>
#include <string_view>
#include <any>

#include <gtk/gtk.h>

#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"

namespace vesk_toolkit_gtk {

namespace detail {
struct LabelRecord;
}

// The GtkLabel of a "vesk.label" node; props of another type make the
// placeholder label.
GtkWidget* build_label_widget(std::string_view kind, const std::any& props, std::uint64_t node);

// Sets the label's attributes (or markup), wrapping, line count,
// ellipsizing and overflow from the record. Applying it twice changes
// nothing.
void apply_label_record(GtkWidget* label, const detail::LabelRecord& record);

// A label update: the text only when it differs; colour, style, layout and
// styled text into the record, which is applied again.
void update_label(GtkWidget* label, const vesk_core::LabelUpdate& update);

// The row of a "vesk.list_item" node: leading slot, title and subtitle,
// value label and check mark.
GtkWidget* build_list_item_widget(const vesk_core::ListItemProps& props);
// Puts the content into the row's parts.
void apply_list_item(GtkWidget* row, const vesk_core::ListItemProps& props);
// A list item update: one part of the row's content, then the whole
// content applied again.
void update_list_item(GtkWidget* row, const vesk_core::ListItemUpdate& update);

}  // namespace vesk_toolkit_gtk
