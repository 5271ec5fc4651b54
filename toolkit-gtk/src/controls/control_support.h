#pragma once
// What the custom controls share: the per-control record table, the widget
// cast a renderer receives, the measure with a minimum and the named-data
// event they report values with.

#include <cstdint>
#include <memory>
#include <optional>

#include <gtk/gtk.h>

#include "../lib/control_records.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/spec/renderer.h"
#include "vesk/spec/side_table.h"
#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk::detail {

// One table per control kind and thread, keyed by the control's widget.
// Build replaces a stale record of the same widget, teardown removes it;
// the side table also drops it when GTK finalizes the widget.
template <typename Record>
class ControlTable {
public:
    static ControlTable& get() {
        thread_local ControlTable table;
        return table;
    }
    void insert(GtkWidget* widget, std::shared_ptr<Record> record) {
        // The replaced record goes here, after the table is released.
        std::optional<std::shared_ptr<Record>> stale = table_.insert(widget, std::move(record));
        (void)stale;
    }
    // The record, shared, or null for a widget that has none.
    std::shared_ptr<Record> find(vesk_spec::NativeHandle widget) const {
        return table_.get(widget).value_or(nullptr);
    }
    void remove(vesk_spec::NativeHandle widget) {
        std::optional<std::shared_ptr<Record>> gone = table_.remove(widget);
        (void)gone;
    }

private:
    ControlTable() : table_(vesk_spec::SideTable<std::shared_ptr<Record>>::create()) {}
    vesk_spec::SideTable<std::shared_ptr<Record>> table_;
};

inline GtkWidget* as_widget(vesk_spec::NativeHandle handle) {
    return handle != nullptr && GTK_IS_WIDGET(handle) ? GTK_WIDGET(handle) : nullptr;
}

// The natural width and height without a size constraint; the proposed
// width replaces the natural width when the control uses it.
vesk_spec::MeasuredSize natural_control_size(GtkWidget* widget, std::optional<double> width_override);

// NodeEvent 43 with the value text, the event name and the number 0.
inline void emit_value_event(std::uint64_t node, std::string text, const char* name) {
    emit_node_event(node, vesk_core::event::Custom{std::move(text), name, 0});
}

}  // namespace vesk_toolkit_gtk::detail
