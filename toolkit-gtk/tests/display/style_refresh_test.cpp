// The appearance watcher: each change of the dark state and of the font
// resolution runs its refresh once, the theme steps in their order.
#include "display_support.h"
#include "vesk/toolkit_gtk/style_refresh.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

TEST(StyleRefresh, NotificationsRunTheRefreshesOnIdle) {
    ensure_gtk();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    run_app(*toolkit, {}, [&](GtkToolkit&, const ViewRef&) {
        std::vector<std::string> ran;
        const std::pair<StyleRefreshStep, const char*> steps[] = {
            {StyleRefreshStep::NavigationMenus, "menus"}, {StyleRefreshStep::Surfaces, "surfaces"},
            {StyleRefreshStep::Buttons, "buttons"},       {StyleRefreshStep::Labels, "labels"},
            {StyleRefreshStep::ListItems, "rows"},        {StyleRefreshStep::Images, "images"},
        };
        for (const auto& [step, name] : steps) set_style_refresher(step, [&ran, name = name] { ran.push_back(name); });
        int fonts = 0;
        set_font_refresher([&] { ++fonts; });

        AdwStyleManager* manager = adw_style_manager_get_default();
        adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_DARK);
        EXPECT_TRUE(ran.empty()) << "on the idle queue, after the notification";
        ASSERT_TRUE(iterate_until([&] { return ran.size() == 6; }));
        EXPECT_EQ(ran, (std::vector<std::string>{"surfaces", "labels", "images", "buttons", "rows", "menus"}));
        adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);
        ASSERT_TRUE(iterate_until([&] { return ran.size() == 12; })) << "a second change runs it again";
        EXPECT_EQ(fonts, 0);

        GtkSettings* settings = gtk_settings_get_default();
        int dpi = 0;
        g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
        g_object_set(settings, "gtk-xft-dpi", 144 * 1024, nullptr);
        ASSERT_TRUE(iterate_until([&] { return fonts == 1; }));
        g_object_set(settings, "gtk-xft-dpi", dpi, nullptr);
        ASSERT_TRUE(iterate_until([&] { return fonts == 2; }));
        iterate_for(std::chrono::milliseconds(50));
        EXPECT_EQ(ran.size(), 12u) << "the font resolution touches only labels";

        for (const auto& [step, name] : steps) set_style_refresher(step, {});
        set_font_refresher({});
        adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
        iterate_for(std::chrono::milliseconds(50));
    });
}

}  // namespace
}  // namespace vesk_toolkit_gtk
