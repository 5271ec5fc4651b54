// The disclosure ("vesk.piece.disclosure"): an expander whose content is the
// node's child view. The user's toggles are reported as NodeEvent 3; updates
// block the handler instead of using a guard flag.
#include <algorithm>
#include <cmath>

#include "controls/control_support.h"
#include "lib/shown_text.h"
#include "lib/toolkit_state.h"
#include "vesk/process/fatal.h"
#include "vesk/spec/controls/disclosure/disclosure_props.h"
#include "vesk/toolkit_gtk/controls/controls.h"
#include "vesk/toolkit_gtk/main_loop.h"

namespace vesk_toolkit_gtk {

namespace {

constexpr const char* kHandlerKey = "vesk-disclosure-notify";

// The title wraps, breaking inside a word where one word is too long, so
// that the disclosure fits the width it is offered: as one line, a long
// title (a sentence, a long name or translation) held the expander at its
// whole width, and at 320 pixels it ran off the window's edge with
// everything beside it.
void wrap_title(GtkExpander* expander) {
    GtkWidget* label = gtk_expander_get_label_widget(expander);
    if (label == nullptr || !GTK_IS_LABEL(label)) return;
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
}

// The keyboard focus inside the content moves to the title before the
// content leaves the window: collapsing takes the content out, and GTK
// dropped a focus inside it to nothing (or to whatever followed), so the
// next Tab started again from the window's first control.
void keep_focus_in_collapse(GtkExpander* expander) {
    if (!gtk_expander_get_expanded(expander)) return;
    if (GtkWidget* content = gtk_expander_get_child(expander))
        detail::hand_focus_from(content, GTK_WIDGET(expander));
}

vesk_spec::NativeHandle build(vesk_core::Toolkit&, const std::any& props, std::uint64_t node) {
    const auto& disclosure = vesk_spec::renderer_props<vesk_spec::DisclosureProps>(props, "DisclosureProps");
    GtkWidget* expander = gtk_expander_new(detail::shown_text(disclosure.label).c_str());
    gtk_expander_set_expanded(GTK_EXPANDER(expander), disclosure.expanded);
    wrap_title(GTK_EXPANDER(expander));
    const gulong handler = connect_signal<GObject*, GParamSpec*>(expander, "notify::expanded", [node](GObject* object, GParamSpec*) {
        emit_node_event(node, vesk_core::event::Toggled{gtk_expander_get_expanded(GTK_EXPANDER(object)) != FALSE});
    });
    // A click on the title or a key on it: before the expander collapses.
    connect_signal<GtkWidget*>(expander, "activate", [](GtkWidget* activated) {
        keep_focus_in_collapse(GTK_EXPANDER(activated));
    });
    g_object_set_data_full(G_OBJECT(expander), kHandlerKey, new gulong(handler),
                           +[](gpointer cell) { delete static_cast<gulong*>(cell); });
    return expander;
}

void update(vesk_core::Toolkit&, vesk_spec::NativeHandle handle, const std::any& value) {
    const auto* change = vesk_spec::renderer_props_if<vesk_spec::DisclosureUpdate>(value);
    GtkWidget* widget = detail::as_widget(handle);
    if (change == nullptr || widget == nullptr || !GTK_IS_EXPANDER(widget)) return;
    GtkExpander* expander = GTK_EXPANDER(widget);
    if (const auto* label = std::get_if<vesk_spec::DisclosureUpdate::Label>(&change->value)) {
        gtk_expander_set_label(expander, detail::shown_text(label->label).c_str());
        wrap_title(expander);
        return;
    }
    const bool expanded = std::get<vesk_spec::DisclosureUpdate::Expanded>(change->value).expanded;
    if ((gtk_expander_get_expanded(expander) != FALSE) == expanded) return;
    const auto* handler = static_cast<const gulong*>(g_object_get_data(G_OBJECT(expander), kHandlerKey));
    if (handler == nullptr) vesk_process::fatal("expander handler");
    if (!expanded) keep_focus_in_collapse(expander);
    g_signal_handler_block(expander, *handler);
    gtk_expander_set_expanded(expander, expanded);
    g_signal_handler_unblock(expander, *handler);
}

// The title row, when the expander has one: the content below it does not
// count. Offered less than its natural width, the row takes the offer and
// the height its wrapped title needs there.
vesk_spec::MeasuredSize measure(vesk_core::Toolkit&, vesk_spec::NativeHandle handle, std::optional<double> offered) {
    GtkWidget* widget = detail::as_widget(handle);
    if (widget == nullptr) return {};
    GtkWidget* target = widget;
    if (GTK_IS_EXPANDER(widget)) {
        GtkWidget* label = gtk_expander_get_label_widget(GTK_EXPANDER(widget));
        if (label != nullptr && gtk_widget_get_parent(label) != nullptr) target = gtk_widget_get_parent(label);
    }
    int width = 0;
    int height = 0;
    int minimum = 0;
    gtk_widget_measure(target, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &width, nullptr, nullptr);
    if (offered && std::isfinite(*offered) && *offered < width)
        width = std::max(minimum, static_cast<int>(std::ceil(std::max(*offered, 0.0))));
    gtk_widget_measure(target, GTK_ORIENTATION_VERTICAL, width, nullptr, &height, nullptr, nullptr);
    return {static_cast<double>(width), static_cast<double>(height)};
}

const vesk_spec::RendererRegistration kRegistration{&disclosure_renderer};

}  // namespace

vesk_spec::Renderer disclosure_renderer() { return {"vesk.piece.disclosure", &build, &update, &measure, nullptr}; }

}  // namespace vesk_toolkit_gtk
