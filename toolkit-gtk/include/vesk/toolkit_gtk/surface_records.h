#pragma once
// What the backend keeps about a container's look: the surface record of a
// widget with a style sheet of its own, the container's stored style, its
// shadow-container entry, and the node of a cover widget. Each lives in a
// side table of the thread's backend state until its widget's node is
// removed; the accessors answer a copy, a shared handle or nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "vesk/core/tree/container_props.h"
#include "vesk/toolkit_gtk/surface_decoration.h"

namespace vesk_toolkit_gtk {

// The widget's own style provider (on the default display while the record
// lives), its class, the rule last loaded, the decoration last applied and
// the size it was applied for.
struct SurfaceRecord {
    GtkCssProvider* provider = nullptr;
    std::string css_class;
    std::string rule;
    SurfaceDecoration decoration;
    double width = 0;
    double height = 0;

    SurfaceRecord() = default;
    SurfaceRecord(const SurfaceRecord&) = delete;
    SurfaceRecord& operator=(const SurfaceRecord&) = delete;
    ~SurfaceRecord();
};

std::shared_ptr<SurfaceRecord> surface_record_of(GtkWidget* widget);
// The container's stored style (what it was built or last re-styled with).
std::optional<vesk_core::ContainerProps> container_style_of(GtkWidget* widget);
// The shadow-container entry: true when the container's shadow opened its
// ancestors' overflow, false when it has no shadow, radius or clip; none
// for containers that never got an entry.
std::optional<bool> shadow_container_entry(GtkWidget* widget);
// The node a cover widget was built for.
std::optional<std::uint64_t> cover_node_of(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk
