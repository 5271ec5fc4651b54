#pragma once
// The records of split views and inspectors, by their outer widget; null
// for any other widget.

#include <memory>

#include <gtk/gtk.h>

#include "container_records.h"

namespace vesk_toolkit_gtk::detail {

std::shared_ptr<SplitRecord> split_record_of(GtkWidget* widget);
std::shared_ptr<InspectorRecord> inspector_record_of(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk::detail
