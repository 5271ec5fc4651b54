// Widget creation: the piece kind picks the native kind, the native kind
// picks the builder, and a builder reads its props only after their type
// matched. Nothing fails: a kind nobody builds, or props of the wrong type,
// becomes a placeholder label.
//
// Kinds whose full builders are not part of the backend yet build the least
// widget of their class from the props the core defines (label text, button
// title, ...), and the fallback of their class when no props record exists.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "control_builders.h"
#include "toolkit_state.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/props.h"
#include "vesk/spec/placeholder.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/list_views.h"
#include "vesk/toolkit_gtk/labels.h"
#include "vesk/toolkit_gtk/native_kind.h"
#include "vesk/toolkit_gtk/widget_classes.h"
// Containers, navigation containers, split views and inspectors.
#include "vesk/toolkit_gtk/containers.h"
#include "vesk/toolkit_gtk/navigation.h"
#include "vesk/toolkit_gtk/split_views.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

namespace {

// One row of the name table. The name views a string literal, so it stays valid for the whole run.
struct KindName {
    std::string_view name;
    NativeKind kind;
};

// The array size has to match the rows. Too many rows do not compile, while too few leave zeroed
// entries with an empty name, and an empty kind would then match one of them instead of coming out
// as Other.
constexpr std::array<KindName, 25> kKinds = {{
    {"vesk.container", NativeKind::Container},
    {"vesk.label", NativeKind::Label},
    {"vesk.button", NativeKind::Button},
    {"vesk.toggle", NativeKind::Toggle},
    {"vesk.slider", NativeKind::Slider},
    {"vesk.text_field", NativeKind::TextField},
    {"vesk.text_area", NativeKind::TextArea},
    {"vesk.picker", NativeKind::Picker},
    {"vesk.divider", NativeKind::Divider},
    {"vesk.scroll", NativeKind::Scroll},
    {"vesk.image", NativeKind::Image},
    {"vesk.progress", NativeKind::Progress},
    {"vesk.canvas", NativeKind::Canvas},
    {"vesk.nav", NativeKind::Nav},
    {"vesk.nav_page", NativeKind::NavPage},
    {"vesk.nav_menu", NativeKind::NavMenu},
    {"vesk.list", NativeKind::List},
    {"vesk.list_cell", NativeKind::ListCell},
    {"vesk.tree", NativeKind::Tree},
    {"vesk.cover", NativeKind::Cover},
    {"vesk.inspector", NativeKind::Inspector},
    {"vesk.inspector_pane", NativeKind::InspectorPane},
    {"vesk.split", NativeKind::Split},
    {"vesk.split_pane", NativeKind::SplitPane},
    {"vesk.list_item", NativeKind::ListItem},
}};

// The placeholder report keeps the kind without copying it; the tree's kind
// lives only as long as its node, so it is interned first.
std::string_view interned(std::string_view kind) {
    // The std::string copy supplies the terminating NUL, which a string_view does not promise.
    // GLib keeps one copy per distinct text until the process ends, so the returned view outlives
    // the temporary and repeated kinds cost no further memory.
    return g_intern_string(std::string(kind).c_str());
}

// Makes the label only and leaves the placeholder report untouched; recorded_placeholder is the
// variant that also reports the kind.
GtkWidget* placeholder_label(std::string_view kind) {
    return gtk_label_new(placeholder_text(kind).c_str());
}

GtkWidget* recorded_placeholder(std::string_view kind) {
    vesk_spec::placeholder_record(interned(kind), "gtk");
    return placeholder_label(kind);
}

template <typename Props>
const Props* props_as(const std::any& props) {
    // The pointer form of any_cast gives null for an empty any or another type, where the
    // reference form would throw. The type must match exactly, and the result points into the any,
    // so it is valid only as long as props is.
    return std::any_cast<Props>(&props);
}

// --- Controls: buttons, toggles, fields, sliders, images, progress ---
template <typename Props, typename Builder>
GtkWidget* build_control(std::string_view kind, const std::any& props, Builder builder) {
    // The typed props are borrowed from the caller's any. The builder runs before this returns, so
    // anything a signal handler needs later has to be copied out of them.
    const auto* typed = props_as<Props>(props);
    if (!typed) return recorded_placeholder(kind);
    return builder(*typed);
}

GtkWidget* build_button(std::string_view kind, const std::any& props, std::uint64_t node) {
    // The lambda carries the node id by value and so fits a builder of two arguments to the
    // one-argument call build_control makes.
    return build_control<ButtonProps>(kind, props, [node](const ButtonProps& p) { return detail::build_button_widget(p, node); });
}

GtkWidget* build_toggle(std::string_view kind, const std::any& props, std::uint64_t node) {
    return build_control<ToggleProps>(kind, props, [node](const ToggleProps& p) { return detail::build_toggle_widget(p, node); });
}

GtkWidget* build_slider(std::string_view kind, const std::any& props, std::uint64_t node) {
    return build_control<SliderProps>(kind, props, [node](const SliderProps& p) { return detail::build_slider_widget(p, node); });
}

GtkWidget* build_text_field(std::string_view kind, const std::any& props, std::uint64_t node) {
    return build_control<TextFieldProps>(kind, props,
                                         [node](const TextFieldProps& p) { return detail::build_text_field_widget(p, node); });
}

GtkWidget* build_image(std::string_view kind, const std::any& props) {
    return build_control<ImageProps>(kind, props, [](const ImageProps& p) { return detail::build_image_widget(p); });
}

GtkWidget* build_progress(std::string_view kind, const std::any& props) {
    return build_control<ProgressProps>(kind, props, [](const ProgressProps& p) { return detail::build_progress_widget(p); });
}

GtkWidget* build_divider(std::string_view kind, const std::any& props) {
    if (const auto* divider = props_as<DividerProps>(props)) return detail::build_divider_widget(*divider);
    // Props of the wrong type are still reported, but the result is a fallback divider and not the
    // text label the other controls get.
    vesk_spec::placeholder_record(interned(kind), "gtk");
    return detail::build_fallback_divider();
}

// One new widget, floating or not.
GtkWidget* build(GtkToolkit& toolkit, std::string_view kind, const std::any& props, std::uint64_t node) {
    // An unknown kind comes back as Other and so lands in the renderer branch below.
    const NativeKind native = native_kind_of(kind);
    switch (native) {
        // ListCell has a name in the table but no builder here, so it is looked up among the
        // registered renderers just as an unknown kind is.
        case NativeKind::ListCell:
        case NativeKind::Other: {
            if (toolkit.renderers().size() != 0) {
                // A renderer can be registered without a build function; it then counts as not
                // found and the kind gets the placeholder.
                if (const vesk_spec::Renderer* renderer = toolkit.renderers().find(kind);
                    renderer != nullptr && renderer->build != nullptr)
                    return static_cast<GtkWidget*>(renderer->build(toolkit, props, node));
            }
            return recorded_placeholder(kind);
        }
        case NativeKind::TextArea: return detail::build_text_area(toolkit, kind, props, node);
        case NativeKind::Picker: return detail::build_picker(toolkit, kind, props, node);
        case NativeKind::Canvas: return build_canvas(node);
        // Builders called without the kind cannot name a placeholder themselves. If one returns
        // null, create_view puts the recorded placeholder in its place.
        case NativeKind::Container: return build_container(props, node);
        case NativeKind::Label: return build_label_widget(kind, props, node);
        case NativeKind::Button: return build_button(kind, props, node);
        case NativeKind::Toggle: return build_toggle(kind, props, node);
        case NativeKind::Slider: return build_slider(kind, props, node);
        case NativeKind::TextField: return build_text_field(kind, props, node);
        case NativeKind::Progress: return build_progress(kind, props);
        case NativeKind::NavMenu: return build_nav_menu(props, node);
        case NativeKind::Divider: return build_divider(kind, props);
        case NativeKind::Scroll: return build_scroll_view(props, node);
        case NativeKind::Image: return build_image(kind, props);
        case NativeKind::List: {
            GtkWidget* list = build_list_view(props, node);
            return list ? list : recorded_placeholder(kind);
        }
        case NativeKind::Tree: {
            GtkWidget* tree = build_tree_view(props, node);
            return tree ? tree : recorded_placeholder(kind);
        }
        case NativeKind::Cover: return build_cover(props, node);
        case NativeKind::Nav: return build_nav(props, node);
        case NativeKind::NavPage: return build_nav_page(props, node);
        case NativeKind::InspectorPane: return build_inspector_pane(props, node);
        case NativeKind::SplitPane: return build_split_pane(props, node);
        case NativeKind::Inspector: return build_inspector(props, node);
        case NativeKind::Split: return build_split(props, node);
        case NativeKind::ListItem: {
            const auto* item = props_as<ListItemProps>(props);
            // A list item with mismatched props shows the placeholder label without being added to
            // the report.
            return item ? build_list_item_widget(*item) : placeholder_label(kind);
        }
    }
    // Each case returns, so this is reached only by a NativeKind value that has no case above.
    return recorded_placeholder(kind);
}

}  // namespace

NativeKind native_kind_of(std::string_view kind) {
    // Names match whole and case-sensitively: "vesk.labels" does not find "vesk.label" and ends as
    // Other.
    for (const KindName& entry : kKinds)
        if (entry.name.size() == kind.size() && entry.name == kind) return entry.kind;
    return NativeKind::Other;
}

bool measured_natively(std::string_view kind) {
    const auto native = static_cast<std::uint8_t>(native_kind_of(kind));
    // Values from 24 up are answered here, which also keeps the shift below within the 32 bits of
    // the mask.
    if (native >= 24) return true;
    // Bit n of the mask answers for the NativeKind whose numeric value is n; bits 1, 2, 5, 6, 7
    // and 18 are set. Value 5 shifts the mask to 0x2007, whose low bit is 1, so true; value 3
    // gives 0x801C, so false. Reordering the enum changes the answers without any compile error.
    return ((0x400E6u >> native) & 1u) != 0;
}

// The kind is set between angle brackets, so "vesk.foo" reads ⟨vesk.foo⟩.
std::string placeholder_text(std::string_view kind) { return fmt::format("\u27E8{}\u27E9", kind); }

ViewRef GtkToolkit::create_view(std::string_view kind, const std::any& props, std::uint64_t node) {
    GtkWidget* widget = build(*this, kind, props, node);
    // Catches a null from a renderer or builder, so the GObject calls below always have a widget
    // to work on.
    if (widget == nullptr) widget = recorded_placeholder(kind);
    // Renderers may hand over a floating widget or one they already own.
    if (g_object_is_floating(widget)) g_object_ref_sink(widget);
    detail::purge_when_finalized(G_OBJECT(widget));
    detail::mark_node_view(widget);
    // adopt adds no reference: the view takes over the one just sunk, or the one that came with a
    // widget that was not floating, and its destructor drops it. Using retain here would leave one
    // reference too many.
    return GtkView::adopt(widget);
}

}  // namespace vesk_toolkit_gtk
