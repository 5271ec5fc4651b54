#pragma once
// The shell routines that insert into backend tables whose records are
// private to the backend.

#include <memory>

#include <gtk/gtk.h>

#include "control_records.h"

namespace vesk_toolkit_gtk::detail {

// Stores a finished picker record under the picker widget (the drop-down,
// or the box of the button forms); hands back the record it replaces,
// which the caller drops.
std::shared_ptr<PickerRecord> insert_picker_record(GtkWidget* picker, std::shared_ptr<PickerRecord> record);

}  // namespace vesk_toolkit_gtk::detail
