// GtkToolkit's construction, its views and their teardown, and the few
// operations that belong to no other file of the backend (hit slop, drag
// sources and drop targets). The rest of the interface is built in the
// files beside this one, one area each (labels.cpp, dialogs.cpp, ...).
#include "vesk/toolkit_gtk/gtk_toolkit.h"

#include <cstdlib>

#include "toolkit_state.h"
#include "vesk/core/core_state.h"
#include "vesk/spec/node_sets.h"
#include "vesk/toolkit_gtk/containers.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/scroll/scrolling.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"
#include "vesk/toolkit_gtk/transfer/transfer.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

// --- Views -------------------------------------------------------------------------

ViewRef GtkView::adopt(GtkWidget* widget) {
    if (widget == nullptr) return nullptr;
    return ViewRef(new GtkView(widget));
}

ViewRef GtkView::retain(GtkWidget* widget) {
    if (widget == nullptr) return nullptr;
    g_object_ref_sink(widget);
    return ViewRef(new GtkView(widget));
}

GtkView::~GtkView() { g_object_unref(widget_); }

GtkWidget* widget_of(const ViewRef& view) {
    auto* gtk_view = dynamic_cast<const GtkView*>(view.get());
    return gtk_view ? gtk_view->widget() : nullptr;
}

// --- Construction -----------------------------------------------------------------

namespace {

// A resource bundle named by VESK_GRESOURCE; missing or broken ones are
// ignored without a word.
void load_resource_bundle() {
    const char* path = std::getenv("VESK_GRESOURCE");
    if (path == nullptr || !g_utf8_validate(path, -1, nullptr)) return;
    GError* error = nullptr;
    GResource* resource = g_resource_load(path, &error);
    if (resource == nullptr) {
        g_clear_error(&error);
        return;
    }
    g_resources_register(resource);
    g_resource_unref(resource);
}

}  // namespace

GtkToolkit::GtkToolkit(vesk_spec::RendererRegistry registry) : renderers_(std::move(registry)) {
    // --- Drawing: canvases play their streams with the shell's player.
    set_canvas_player(&play_canvas_frame);
    // --- Scroll views: none leaves a handler on the display's settings.
    drop_overlay_scrolling_leftovers();
}

std::unique_ptr<GtkToolkit> GtkToolkit::create() {
    load_resource_bundle();
    return std::unique_ptr<GtkToolkit>(
        new GtkToolkit(vesk_spec::RendererRegistry::build_from_registrations()));
}

std::unique_ptr<GtkToolkit> GtkToolkit::create_with(vesk_spec::RendererRegistry registry) {
    load_resource_bundle();
    return std::unique_ptr<GtkToolkit>(new GtkToolkit(std::move(registry)));
}

GtkToolkit::~GtkToolkit() {
    for (auto& [window, content] : windows_) {
        g_object_unref(window);
        g_object_unref(content);
    }
    if (content_) g_object_unref(content_);
    if (application_) g_object_unref(application_);
    if (menu_bar_) g_object_unref(menu_bar_);
    if (menu_actions_) g_object_unref(menu_actions_);
}

void GtkToolkit::set_content(GtkWidget* content) {
    if (content) g_object_ref(content);
    if (content_) g_object_unref(content_);
    content_ = content;
}

void GtkToolkit::set_application(AdwApplication* application) {
    if (application) g_object_ref(application);
    if (application_) g_object_unref(application_);
    application_ = application;
}

void GtkToolkit::add_window(GtkWindow* window, GtkWidget* content) {
    g_object_ref(window);
    g_object_ref(content);
    windows_.emplace_back(window, content);
}

void GtkToolkit::set_event_sink(EventSink sink) {
    install_event_sink(std::move(sink));
    // The core is handed its sink just before it installs a tree over this
    // backend. The tree cannot reach the input sets itself, so it is told
    // here how to take out a node it removes; otherwise a removed field or
    // key-taking canvas still counted as taking input, and the sets kept
    // every node that ever did.
    vesk_core::core_state().services.spec_node_sets_forget = &vesk_spec::spec_node_sets_forget;
}

// --- Views: lifetime -------------------------------------------------------------

void GtkToolkit::teardown_custom_view(std::string_view kind, const ViewRef& view) {
    const vesk_spec::Renderer* renderer = renderers_.find(kind);
    GtkWidget* widget = widget_of(view);
    if (renderer == nullptr || !renderer->has_teardown() || widget == nullptr) return;
    renderer->teardown(*this, widget);
}


// --- Input ----------------------------------------------------------------------

void GtkToolkit::set_hit_slop(const ViewRef& view, Insets insets) {
    if (InputRecord* record = input_record(widget_of(view))) record->hit_slop = insets;
}

// --- Drag and drop ---
void GtkToolkit::enable_drag_source(const ViewRef& view, DragPayloadProvider provider) {
    attach_drag_source(widget_of(view), std::move(provider));
}
void GtkToolkit::enable_drop_target(const ViewRef& view, std::shared_ptr<const DropTargetSpec> target) {
    attach_drop_target(widget_of(view), std::move(target));
}


}  // namespace vesk_toolkit_gtk
