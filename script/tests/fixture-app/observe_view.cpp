// The observe view: what the observation steps look at. A coloured box at
// the top-left corner, a scale at 40, a checked check button, a text entry,
// a label the view hides through GTK behind the framework's back, a button
// that presents a dialog, and a navigation level of its own ("trip" and one
// pushed segment). It prints on standard output:
//   CONTENT <width> <height>   the window content's size once shown
//   CLASS <width> <height>     the window's size-class levels, on each change
//   ANSWER <value>             what the dialog was answered
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "fixture_views.h"
#include "vesk/async/task.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/element_id/element_id.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/present/presentations.h"
#include "vesk/core/present/ui_tasks.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/leaves/text_field.h"
#include "vesk/pieces/leaves/toggle.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/signal.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace {

constexpr vesk_core::ElementIdDeclaration kBox{"observe_box", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kScale{"observe_scale", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kCheck{"observe_check", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kEntry{"observe_entry", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kHidden{"observe_hidden", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kAsk{"observe_ask", "vesk-script-fixture", "1.0"};
const vesk_core::DeclarationRegistration kBoxRegistration{kBox};
const vesk_core::DeclarationRegistration kScaleRegistration{kScale};
const vesk_core::DeclarationRegistration kCheckRegistration{kCheck};
const vesk_core::DeclarationRegistration kEntryRegistration{kEntry};
const vesk_core::DeclarationRegistration kHiddenRegistration{kHidden};
const vesk_core::DeclarationRegistration kAskRegistration{kAsk};

// #3366cc
constexpr vesk_geometry::Color kBoxColor{0.2, 0.4, 0.8, 1};
constexpr const char* kHiddenText = "Hidden by GTK";

GtkWidget* find_label(GtkWidget* widget, const char* text) {
    if (GTK_IS_LABEL(widget) && g_strcmp0(gtk_label_get_text(GTK_LABEL(widget)), text) == 0) return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = find_label(child, text)) return found;
    }
    return nullptr;
}

// Once the window is up: hide the label natively (the framework still lays
// it out) and report the content's size.
gboolean after_show(gpointer) {
    GtkWidget* content = fixture::toolkit() ? fixture::toolkit()->content() : nullptr;
    // Mapped comes before the first allocation: a slow start (a loaded
    // machine, the sanitizers) can see it with no size yet.
    if (content == nullptr || !gtk_widget_get_mapped(content) || gtk_widget_get_width(content) <= 0 ||
        gtk_widget_get_height(content) <= 0)
        return G_SOURCE_CONTINUE;
    if (GtkWidget* label = find_label(content, kHiddenText)) gtk_widget_set_visible(label, false);
    fixture::print("CONTENT " + std::to_string(gtk_widget_get_width(content)) + " " +
                   std::to_string(gtk_widget_get_height(content)));
    return G_SOURCE_REMOVE;
}

std::string answer_text(const vesk_core::PresentationValue& value) {
    if (const auto* index = std::get_if<std::uint64_t>(&value)) return std::to_string(*index);
    if (const auto* text = std::get_if<std::string>(&value)) return "text " + *text;
    if (const auto* paths = std::get_if<std::vector<std::string>>(&value)) {
        return "paths " + (paths->empty() ? std::string() : paths->front());
    }
    return "dismissed";
}

// Built outside the coroutine: braced lists of strings inside a coroutine
// body are miscompiled by the g++ in use.
vesk_core::PresentationRequest leave_request() {
    std::vector<vesk_core::AlertButton> buttons;
    buttons.push_back(vesk_core::AlertButton{"Stay", vesk_core::kButtonCancel});
    buttons.push_back(vesk_core::AlertButton{"Leave", vesk_core::kButtonPrimary});
    return vesk_core::PresentationRequest{
        vesk_core::AlertRequest{"Leave?", std::move(buttons), std::string("Unsaved changes are lost."), 0}};
}

vesk_async::Task<void> ask(vesk_core::PresentationRequest request) {
    const vesk_core::PresentationValue value = co_await vesk_core::present_dialog(std::move(request));
    fixture::print("ANSWER " + answer_text(value));
}

// Two navigation levels: the top one shows "trip", the one below it any
// segments pushed under it.
vesk_core::RouteHandlerRef level_handler(std::shared_ptr<std::vector<std::string>> shown, bool top) {
    auto handler = std::make_shared<vesk_core::RouteHandler>();
    handler->open = [shown, top](std::string_view segment) {
        if (!segment.empty() && (!top || segment != "trip")) return false;
        shown->clear();
        if (!segment.empty()) shown->emplace_back(segment);
        return true;
    };
    handler->push = [shown, top](std::string_view segment) {
        if (top) return false;
        shown->emplace_back(segment);
        return true;
    };
    handler->back = [shown, top] {
        if (top || shown->empty()) return false;
        shown->pop_back();
        return true;
    };
    handler->current_segment = [shown] { return shown->empty() ? std::string() : shown->front(); };
    handler->path = [shown] { return *shown; };
    handler->priority = [] { return std::uint64_t{0}; };
    handler->is_active = [] { return true; };
    handler->depth = top ? 0 : 1;
    return handler;
}

class ObserveRoot final : public vesk_core::RootPiece {
public:
    vesk_core::NodeId build(vesk_core::NodeId parent) && override {
        using namespace vesk_pieces;
        vesk_reactive::Signal<double> scale(40.0);
        vesk_reactive::Signal<bool> check(true);
        vesk_reactive::Signal<std::string> entry(std::string{});
        vesk_reactive::Effect::create([] {
            const vesk_core::SizeClasses classes = vesk_core::window_size_class();
            fixture::print("CLASS " + std::to_string(classes.width) + " " + std::to_string(classes.height));
        });
        vesk_core::register_route_handler(level_handler(std::make_shared<std::vector<std::string>>(), true));
        vesk_core::register_route_handler(level_handler(std::make_shared<std::vector<std::string>>(), false));

        auto press = std::make_shared<const std::function<void()>>([] { vesk_core::spawn_ui_task(ask(leave_request())); });
        g_timeout_add(100, after_show, nullptr);
        return stack(8, 0,
                     Label(std::string(" ")).frame(120, 80).background(vesk_core::ThemeColor::fixed(kBoxColor))
                         .id(vesk_core::ElementId(kBox)),
                     Slider(scale, 0, 100).id(vesk_core::ElementId(kScale)),
                     Toggle(check).checkbox().id(vesk_core::ElementId(kCheck)),
                     // In the focus order, so GTK reports its focus to the framework.
                     TextField(entry)
                         .with_on_built([](vesk_core::NodeId node) {
                             vesk_core::with_tree([&](vesk_core::ElementTree& tree) { tree.set_focusable(node, true); });
                         })
                         .id(vesk_core::ElementId(kEntry)),
                     Label(std::string(kHiddenText)).id(vesk_core::ElementId(kHidden)),
                     Button(std::string("Ask")).on_press(std::move(press)).id(vesk_core::ElementId(kAsk)))
            .build(parent);
    }
};

const fixture::FixtureViewRegistration kObserve{"observe", [] { return std::make_unique<ObserveRoot>(); }};

}  // namespace
