// The "shots" view: captures and pixel samples of elements that are not
// where their layout frame alone says. A scroll view shorter than its
// column holds a box far down that is seen only once scrolled to.
//   CONTENT <width> <height>   the window content's size once shown

#include <gtk/gtk.h>

#include <string>

#include "fixture_views.h"
#include "vesk/core/element_id/element_id.h"
#include "vesk/core/theme.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/containers/scroll_view.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace {

constexpr vesk_core::ElementIdDeclaration kTop{"shots_top", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kFar{"shots_far", "vesk-script-fixture", "1.0"};
constexpr vesk_core::ElementIdDeclaration kScroll{"shots_scroll", "vesk-script-fixture", "1.0"};

gboolean after_show(gpointer) {
    GtkWidget* content = fixture::toolkit() ? fixture::toolkit()->content() : nullptr;
    if (content == nullptr || !gtk_widget_get_mapped(content) || gtk_widget_get_width(content) <= 0 ||
        gtk_widget_get_height(content) <= 0)
        return G_SOURCE_CONTINUE;
    fixture::print("CONTENT " + std::to_string(gtk_widget_get_width(content)) + " " +
                   std::to_string(gtk_widget_get_height(content)));
    return G_SOURCE_REMOVE;
}

class ShotsRoot final : public vesk_core::RootPiece {
public:
    vesk_core::NodeId build(vesk_core::NodeId parent) && override {
        using namespace vesk_pieces;
        g_timeout_add(100, after_show, nullptr);
        const auto box = [](vesk_geometry::Color rgb) {
            return Label(std::string(" ")).frame(120, 80).background(vesk_core::ThemeColor::fixed(rgb));
        };
        return stack(0, 0,
                     ScrollView(stack(0, 0, box(vesk_geometry::Color{0.2, 0.8, 0.4, 1}).id(vesk_core::ElementId(kTop)),
                                      Label(std::string(" ")).frame(120, 600), box(vesk_geometry::Color{0.8, 0.2, 0.4, 1}).id(vesk_core::ElementId(kFar))))
                         .frame(200, 200)
                         .id(vesk_core::ElementId(kScroll)))
            .build(parent);
    }
};

const fixture::FixtureViewRegistration kShots{"shots", [] { return std::make_unique<ShotsRoot>(); }};

}  // namespace
