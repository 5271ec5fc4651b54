// The appearance watcher: each change of the dark state and of the font
// resolution runs its refresh once, the theme steps in their order.
#include <algorithm>
#include <cstdlib>

#include "display_support.h"
#include "../../src/lib/navigation_ops.h"
#include "../../src/lib/toolkit_state.h"
#include "vesk/core/core_state.h"
#include "vesk/core/text_measure.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/menu/menu_item.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/toolkit_gtk/containers.h"
#include "vesk/toolkit_gtk/header_items.h"
#include "vesk/toolkit_gtk/shell/symbols.h"
#include "vesk/toolkit_gtk/shell/window_shell.h"
#include "vesk/toolkit_gtk/surface_records.h"
#include "vesk/toolkit_gtk/style_refresh.h"
#include "vesk/toolkit_gtk/shell/theme.h"
#include "vesk/toolkit_gtk/vector/svg_paintable.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

TEST(StyleRefresh, NotificationsRunTheRefreshesOnIdle) {
    ensure_gtk();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    // A sink of this test's own: an earlier test's may point at its dead log.
    toolkit->set_event_sink([](std::uint64_t, NodeEvent) {});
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

// One attribute of a label's list, or none.
std::optional<int> attribute(GtkWidget* label, PangoAttrType type) {
    PangoAttrList* list = gtk_label_get_attributes(GTK_LABEL(label));
    if (list == nullptr) return std::nullopt;
    std::optional<int> found;
    GSList* attributes = pango_attr_list_get_attributes(list);
    for (GSList* it = attributes; it; it = it->next) {
        auto* attr = static_cast<PangoAttribute*>(it->data);
        if (attr->klass->type != type) continue;
        if (type == PANGO_ATTR_FOREGROUND)
            found = reinterpret_cast<PangoAttrColor*>(attr)->color.red >> 8;
        else
            found = reinterpret_cast<PangoAttrInt*>(attr)->value;
    }
    g_slist_free_full(attributes, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
    return found;
}

std::string tint_class(GtkWidget* widget) {
    char** classes = gtk_widget_get_css_classes(widget);
    std::string found;
    for (char** c = classes; c && *c; ++c)
        if (std::string_view(*c).starts_with("vesk-tint-")) found = *c;
    g_strfreev(classes);
    return found;
}

// A tree of 400 × 300 over a fresh toolkit, its appearance watched and
// forced light; the style manager, to switch it.
AdwStyleManager* light_tree() {
    ensure_gtk();
    reset_core_state();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    toolkit->set_event_sink([](std::uint64_t target, NodeEvent event) { event_sink(target, std::move(event)); });
    GtkWidget* content = g_object_ref_sink(gtk_fixed_new());
    install_tree(std::make_unique<Tree>(std::move(toolkit), GtkView::adopt(content), 400, 300));
    install_appearance_watcher();
    AdwStyleManager* manager = adw_style_manager_get_default();
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);
    iterate_for(std::chrono::milliseconds(50));
    return manager;
}

// A tree of 800 × 300 over `toolkit` in a presented window (GTK gives a new
// font resolution or interface font to the widgets of its windows alone),
// its appearance watched; the window, for the test to destroy.
GtkWidget* tree_in_window(std::unique_ptr<GtkToolkit> toolkit) {
    toolkit->set_event_sink([](std::uint64_t target, NodeEvent event) { event_sink(target, std::move(event)); });
    GtkWidget* content = g_object_ref_sink(gtk_fixed_new());
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), content);
    gtk_window_present(GTK_WINDOW(window));
    install_tree(std::make_unique<Tree>(std::move(toolkit), GtkView::adopt(content), 800, 300));
    install_appearance_watcher();
    return window;
}

// A 10 × 10 black square as an SVG file in a fresh folder.
std::string square_svg() {
    static const std::string path = [] {
        gchar* dir = g_dir_make_tmp("vesk-refresh-XXXXXX", nullptr);
        std::string file = std::string(dir) + "/square.svg";
        g_free(dir);
        g_file_set_contents(file.c_str(),
                            "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                            "<rect width='10' height='10' fill='black'/></svg>",
                            -1, nullptr);
        return file;
    }();
    return path;
}

// The recolour of the first recolourable image under a widget, depth first.
std::optional<Color> icon_colour(GtkWidget* widget) {
    if (GTK_IS_IMAGE(widget)) {
        GdkPaintable* paintable = gtk_image_get_paintable(GTK_IMAGE(widget));
        if (paintable != nullptr && VeskSvgPaintable::is(paintable)) return VeskSvgPaintable::recolour(paintable);
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (auto found = icon_colour(child)) return found;
    return std::nullopt;
}

// Switches the appearance and waits for its refresh.
void switch_to(AdwStyleManager* manager, AdwColorScheme scheme) {
    const std::uint64_t before = theme_refresh_count();
    adw_style_manager_set_color_scheme(manager, scheme);
    ASSERT_TRUE(iterate_until([&] { return theme_refresh_count() > before; }));
}

// Over an element tree, so that the core's theme refresh reads the
// backend's dark state and installs the palette the widgets resolve in.
TEST(StyleRefreshOverTree, AppearanceAndResolutionReachLiveWidgets) {
    AdwStyleManager* manager = light_tree();
    const NodeId root = with_tree([](ElementTree& t) { return t.main_root(); });
    const auto widget = [](NodeId node) { return widget_of(with_tree([&](ElementTree& t) { return t.native_view(node); })); };

    LabelProps adaptive({}, "Adaptive");
    adaptive.color = ThemeColor::adaptive({1, 0, 0, 1}, {0, 0, 1, 1});
    adaptive.letter_spacing = 0.1;
    LabelProps fixed({}, "Fixed");
    fixed.color = ThemeColor::fixed({0, 1, 0, 1});
    fixed.letter_spacing = 0.1;
    ButtonProps tinted("Go");
    tinted.style.variant = 3;
    tinted.style.tint = ThemeColor::role(3);  // a background, unlike the accent, differs when dark
    GtkWidget* adaptive_label = widget(add_native_node(root, "vesk.label", adaptive, {}));
    GtkWidget* fixed_label = widget(add_native_node(root, "vesk.label", fixed, {}));
    GtkWidget* button = widget(add_native_node(root, "vesk.button", tinted, {}));
    ContainerProps card;
    card.background = Paint::solid(ThemeColor::adaptive({1, 1, 1, 1}, {0, 0, 0, 1}));
    GtkWidget* surface = widget(add_native_node(root, "vesk.container", card, {}));
    const auto surface_rule = [&] {
        std::shared_ptr<SurfaceRecord> record = surface_record_of(surface);
        return record ? record->rule : std::string();
    };
    const std::string light_rule = surface_rule();
    ASSERT_FALSE(light_rule.empty());
    ASSERT_EQ(attribute(adaptive_label, PANGO_ATTR_FOREGROUND), 255);
    const std::string light_tint = tint_class(button);
    EXPECT_FALSE(light_tint.empty());
    const std::optional<int> spacing = attribute(fixed_label, PANGO_ATTR_LETTER_SPACING);
    ASSERT_TRUE(spacing);

    // The theme refresh leaves a fixed colour alone: a list set behind the
    // backend's back stays.
    PangoAttrList* bare = pango_attr_list_new();
    gtk_label_set_attributes(GTK_LABEL(fixed_label), bare);
    pango_attr_list_unref(bare);
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_DARK);
    ASSERT_TRUE(iterate_until([&] { return attribute(adaptive_label, PANGO_ATTR_FOREGROUND) == 0; }))
        << "the dark member, without any update from the tree";
    EXPECT_NE(tint_class(button), light_tint) << "the role's dark colour";
    EXPECT_FALSE(tint_class(button).empty());
    EXPECT_FALSE(attribute(fixed_label, PANGO_ATTR_LETTER_SPACING));
    EXPECT_NE(surface_rule(), light_rule) << "an adaptive background takes its dark member";

    // The font resolution re-applies every label: 96 to 144 dpi scales the
    // letter spacing by 1.5.
    GtkSettings* settings = gtk_settings_get_default();
    int dpi = 0;
    g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
    g_object_set(settings, "gtk-xft-dpi", 96 * 1024, nullptr);
    ASSERT_TRUE(iterate_until([&] { return attribute(fixed_label, PANGO_ATTR_LETTER_SPACING) == spacing; }));
    g_object_set(settings, "gtk-xft-dpi", 144 * 1024, nullptr);
    ASSERT_TRUE(iterate_until([&] { return attribute(fixed_label, PANGO_ATTR_LETTER_SPACING) != spacing; }));
    EXPECT_NEAR(*attribute(fixed_label, PANGO_ATTR_LETTER_SPACING), *spacing * 1.5, 1);
    EXPECT_NEAR(*attribute(adaptive_label, PANGO_ATTR_LETTER_SPACING), *spacing * 1.5, 1);

    g_object_set(settings, "gtk-xft-dpi", dpi, nullptr);
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
    iterate_for(std::chrono::milliseconds(50));
    reset_core_state();
}

// A change of the font resolution while the window is open (the desktop's
// large-text switch) makes every text larger: the tree measures its nodes
// again, so that a label's frame grows with its text instead of the text
// spilling over its neighbours at the old size.
TEST(StyleRefreshOverTree, ANewFontResolutionLaysTheTreeOutAgain) {
    ensure_gtk();
    reset_core_state();
    GtkWidget* window = tree_in_window(GtkToolkit::create_with(vesk_spec::RendererRegistry::build({})));
    GtkSettings* settings = gtk_settings_get_default();
    int dpi = 0;
    g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
    g_object_set(settings, "gtk-xft-dpi", 96 * 1024, nullptr);
    iterate_for(std::chrono::milliseconds(50));

    const NodeId root = with_tree([](ElementTree& t) { return t.main_root(); });
    const NodeId label = add_native_node(root, "vesk.label", LabelProps({}, "Where will you go?"), {});
    with_tree([](ElementTree& t) { t.layout(); });
    const auto width = [label] {
        const std::optional<Rect> frame = with_tree([&](ElementTree& t) { return t.frame(label); });
        return frame ? frame->width : 0.0;
    };
    const double before = width();
    ASSERT_GT(before, 0);

    g_object_set(settings, "gtk-xft-dpi", 144 * 1024, nullptr);
    EXPECT_TRUE(iterate_until([&] { return width() > before * 1.3; }))
        << "the label's frame kept its width at 96 dpi: " << before << " then " << width();
    g_object_set(settings, "gtk-xft-dpi", 96 * 1024, nullptr);
    EXPECT_TRUE(iterate_until([&] { return width() < before * 1.1; })) << "and back: " << width();

    g_object_set(settings, "gtk-xft-dpi", dpi, nullptr);
    iterate_for(std::chrono::milliseconds(50));
    reset_core_state();
    gtk_window_destroy(GTK_WINDOW(window));
}

// Another interface font while the window is open: the tree measures its
// nodes again, so that a label's frame is its text's room in the new font
// (not the old one's, which cut the text short or wrapped it over its
// neighbours), and a text the core measures without a family (a map's
// label) is measured in the new font, not answered from before.
TEST(StyleRefreshOverTree, ANewInterfaceFontLaysTheTreeOutAgain) {
    ensure_gtk();
    reset_core_state();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    GtkToolkit& backend = *toolkit;
    GtkWidget* window = tree_in_window(std::move(toolkit));
    GtkSettings* settings = gtk_settings_get_default();
    char* font_name = nullptr;
    g_object_get(settings, "gtk-font-name", &font_name, nullptr);
    g_object_set(settings, "gtk-font-name", "Sans 10", nullptr);
    iterate_for(std::chrono::milliseconds(50));

    const std::string text = "Where will you go?";
    const NodeId root = with_tree([](ElementTree& t) { return t.main_root(); });
    const NodeId label = add_native_node(root, "vesk.label", LabelProps({}, text), {});
    with_tree([](ElementTree& t) { t.layout(); });
    const auto frame_width = [label] {
        const std::optional<Rect> frame = with_tree([&](ElementTree& t) { return t.frame(label); });
        return frame ? frame->width : 0.0;
    };
    // The label's own room in the font GTK draws it in now.
    const auto own_width = [&] {
        const ViewRef view = with_tree([&](ElementTree& t) { return t.native_view(label); });
        return backend.measure_label(view, "vesk.label", SizeProposal{}).width;
    };
    const double before = frame_width();
    ASSERT_GT(before, 0);
    ASSERT_EQ(before, own_width());
    MeasureFont interface_font;
    interface_font.size = 17;
    const double measured_before = measure_text(text, interface_font).width;

    g_object_set(settings, "gtk-font-name", "Monospace 10", nullptr);
    ASSERT_TRUE(iterate_until([&] { return own_width() != before; })) << "the monospace font takes other room";
    EXPECT_TRUE(iterate_until([&] { return frame_width() == own_width(); }))
        << "the label's frame kept the old font's width: " << before << " then " << frame_width() << ", not "
        << own_width();
    EXPECT_NE(measure_text(text, interface_font).width, measured_before) << "measured again in the new font";

    g_object_set(settings, "gtk-font-name", font_name, nullptr);
    g_free(font_name);
    iterate_for(std::chrono::milliseconds(50));
    reset_core_state();
    gtk_window_destroy(GTK_WINDOW(window));
}

// A switch to dark draws a button's icon again in the new colour, and
// with it gave the button the tooltip an icon gives: a tooltip the
// program had set on the button was replaced by its title, or went.
TEST(StyleRefreshOverTree, AButtonKeepsItsTooltipThroughAnAppearanceChange) {
    AdwStyleManager* manager = light_tree();
    const NodeId root = with_tree([](ElementTree& t) { return t.main_root(); });

    struct Case {
        const char* name;
        std::uint8_t icon_only;
        const char* given;  // the program's tooltip, or null
        const char* shown;  // the tooltip before and after
    };
    const Case cases[] = {
        {"an icon alone with a tooltip", 1, "Zoom in", "Zoom in"},
        {"an icon and the title with a tooltip", 0, "Zoom in", "Zoom in"},
        {"an icon alone", 1, nullptr, "Zoom"},
        {"an icon and the title", 0, nullptr, nullptr},
    };
    std::vector<GtkWidget*> buttons;
    for (const Case& c : cases) {
        ButtonProps props("Zoom");
        props.icon = ListItemIcon{std::uint8_t{0}};
        props.icon_placement = c.icon_only;
        const NodeId node = add_native_node(root, "vesk.button", props, {});
        if (c.given) with_tree([&](ElementTree& t) { t.set_tooltip(node, c.given); });
        buttons.push_back(widget_of(with_tree([&](ElementTree& t) { return t.native_view(node); })));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_STREQ(gtk_widget_get_tooltip_text(buttons[i]), cases[i].shown) << cases[i].name;
    GtkWidget* const first_icon = gtk_button_get_child(GTK_BUTTON(buttons.front()));
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_DARK);
    ASSERT_TRUE(iterate_until([&] { return gtk_button_get_child(GTK_BUTTON(buttons.front())) != first_icon; }))
        << "the icon is drawn again";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_STREQ(gtk_widget_get_tooltip_text(buttons[i]), cases[i].shown);
    }

    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
    iterate_for(std::chrono::milliseconds(50));
    reset_core_state();
}

// A sidebar row's menu is a popover parented to the row's content: the
// theme refresh that draws the row's image again in the new colour used
// to take every child of that content away, the popover with it, so that
// the row's menu was gone after the switch.
TEST(StyleRefreshOverTree, ASidebarRowKeepsItsMenuThroughAnAppearanceChange) {
    AdwStyleManager* manager = light_tree();
    GtkWidget* list_box = g_object_ref_sink(gtk_list_box_new());
    NavMenuRows rows;
    rows.titles = {"Saved"};
    rows.leading_images = {square_svg()};
    rows.leading_colors = {ThemeColor::adaptive({1, 0, 0, 1}, {0, 0, 1, 1})};
    MenuItem::Item rename;
    rename.label = "Rename";
    rename.action = 4;
    rows.row_menus = {{MenuItem(rename)}};
    detail::nav_menu_fill_rows(GTK_LIST_BOX(list_box), rows);
    GtkWidget* content = gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_box), 0));
    const auto popovers = detail::toolkit_state().nav_menu_row_popovers.get(list_box).value_or(std::vector<GtkWidget*>{});
    ASSERT_EQ(popovers.size(), 1u);
    ASSERT_EQ(gtk_widget_get_parent(popovers[0]), content);
    ASSERT_EQ(icon_colour(content), (Color{1, 0, 0, 1}));

    switch_to(manager, ADW_COLOR_SCHEME_FORCE_DARK);
    EXPECT_EQ(icon_colour(content), (Color{0, 0, 1, 1})) << "the image in the dark member";
    EXPECT_EQ(gtk_widget_get_parent(popovers[0]), content) << "the row's menu stays with the row";
    int labels = 0;
    for (GtkWidget* child = gtk_widget_get_first_child(content); child; child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_LABEL(child)) ++labels;
    EXPECT_EQ(labels, 1) << "the title once, not beside the old one";

    g_object_unref(list_box);
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
    iterate_for(std::chrono::milliseconds(50));
    reset_core_state();
}

// An icon given no colour is drawn in the appearance's own content colour
// (dark grey when light, white when dark), so it follows a switch as a
// coloured one does: left as drawn, a list row's or a sidebar row's icon
// stayed dark grey on the dark background, where it can hardly be seen.
TEST(StyleRefreshOverTree, IconsInTheDefaultColourFollowTheAppearance) {
    AdwStyleManager* manager = light_tree();
    const std::string svg = square_svg();
    const Color grey{26.0 / 255.0, 26.0 / 255.0, 26.0 / 255.0, 1};
    const Color white{1, 1, 1, 1};
    const Color green{0, 0.5, 0, 1};

    const NodeId root = with_tree([](ElementTree& t) { return t.main_root(); });
    ListItemProps item;
    item.title = "Berlin";
    item.icon = ListItemIcon{svg};
    const NodeId row_node = add_native_node(root, "vesk.list_item", item, {});
    GtkWidget* row = widget_of(with_tree([&](ElementTree& t) { return t.native_view(row_node); }));

    GtkWidget* list_box = g_object_ref_sink(gtk_list_box_new());
    NavMenuRows rows;
    rows.titles = {"Leading", "Trailing", "Coloured"};
    rows.leading_images = {svg, std::nullopt, svg};
    rows.trailing_images = {std::nullopt, svg};
    rows.leading_colors = {std::nullopt, std::nullopt, ThemeColor::fixed(green)};
    detail::nav_menu_fill_rows(GTK_LIST_BOX(list_box), rows);
    const auto menu_row = [&](int index) {
        return GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_box), index));
    };
    GtkWidget* const coloured = gtk_list_box_row_get_child(GTK_LIST_BOX_ROW(menu_row(2)));

    struct Shown {
        const char* name;
        GtkWidget* widget;
    };
    const Shown shown[] = {{"a list row", row}, {"a sidebar row's leading image", menu_row(0)},
                           {"a sidebar row's trailing image", menu_row(1)}};
    for (const Shown& s : shown) EXPECT_EQ(icon_colour(s.widget), grey) << s.name;
    GtkWidget* const coloured_icon = gtk_widget_get_first_child(coloured);
    ASSERT_EQ(icon_colour(coloured), green);

    for (const auto& [scheme, colour] : {std::pair{ADW_COLOR_SCHEME_FORCE_DARK, white},
                                         std::pair{ADW_COLOR_SCHEME_FORCE_LIGHT, grey},
                                         std::pair{ADW_COLOR_SCHEME_FORCE_DARK, white}}) {
        switch_to(manager, scheme);
        for (const Shown& s : shown) EXPECT_EQ(icon_colour(s.widget), colour) << s.name;
        EXPECT_EQ(gtk_widget_get_first_child(coloured), coloured_icon) << "a row in a fixed colour is left alone";
    }

    g_object_unref(list_box);
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
    iterate_for(std::chrono::milliseconds(50));
    reset_core_state();
}

// A 10 × 10 black square as a PNG file beside the SVG one.
std::string square_png() {
    static const std::string path = [] {
        std::string file = square_svg();
        file.replace(file.size() - 3, 3, "png");
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 10, 10);
        gdk_pixbuf_fill(pixbuf, 0x000000ff);
        gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
        g_object_unref(pixbuf);
        return file;
    }();
    return path;
}

// The red, green and blue bytes of the most opaque pixel the widget draws
// (its icon's, on a flat button), read back from a rendering of it.
std::optional<std::array<int, 3>> drawn_colour(GtkWidget* widget) {
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    if (width <= 0 || height <= 0) return std::nullopt;
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    g_object_unref(paintable);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (node == nullptr) return std::nullopt;
    GskRenderer* renderer = gsk_cairo_renderer_new();
    std::optional<std::array<int, 3>> found;
    if (gsk_renderer_realize(renderer, nullptr, nullptr)) {
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
        const int w = gdk_texture_get_width(texture);
        const int h = gdk_texture_get_height(texture);
        std::vector<guchar> pixels(static_cast<std::size_t>(w) * h * 4);
        gdk_texture_download(texture, pixels.data(), static_cast<gsize>(w) * 4);
        g_object_unref(texture);
        gsk_renderer_unrealize(renderer);
        // Premultiplied B, G, R, A; only a whole-covered pixel tells the colour.
        std::size_t best = 0;
        for (std::size_t at = 0; at < pixels.size(); at += 4)
            if (pixels[at + 3] > pixels[best + 3]) best = at;
        if (!pixels.empty() && pixels[best + 3] == 255) found = {{pixels[best + 2], pixels[best + 1], pixels[best]}};
    }
    g_object_unref(renderer);
    gsk_render_node_unref(node);
    return found;
}

// The header bar's items draw their images without a colour of their own,
// so in the appearance's content colour: dark grey when light, white when
// dark. No refresh step reached them, so after a switch to dark they
// stayed dark grey on the dark header bar, and white on white back again.
TEST(StyleRefreshOverTree, HeaderItemImagesFollowTheAppearance) {
    AdwStyleManager* manager = light_tree();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    GtkWindow* window = GTK_WINDOW(adw_window_new());
    GtkWidget* header_bar = adw_header_bar_new();
    GtkWidget* content = gtk_fixed_new();
    build_window_frame(window, header_bar, content, AppConfig{});
    const ViewRef view = GtkView::retain(content);

    const auto item = [](std::string id, std::optional<Icon> icon, ToolbarItemKind kind) {
        ToolbarItem made;
        made.id = std::move(id);
        made.label = made.id;
        made.icon = std::move(icon);
        made.kind = std::move(kind);
        made.action = 7;
        return made;
    };
    const Icon svg{Icon::Named{square_svg()}};
    const Icon png{Icon::Named{square_png()}};
    // Filter has no stand-in in any icon theme: always drawn by the backend.
    const Icon symbol{Icon::Symbol{static_cast<std::uint8_t>(Symbol::Filter)}};
    ToolbarItemKind::Segmented choices;
    choices.segments = {Segment{"Square", svg}};
    choices.selected = 1;  // none active, so no button fill
    const ToolbarItem items[] = {
        item("a button's SVG", svg, {ToolbarItemKind::Button{}}),
        item("a button's raster", png, {ToolbarItemKind::Button{}}),
        item("a toggle's symbol", symbol, {ToolbarItemKind::Toggle{}}),
        item("a menu's SVG", svg, {ToolbarItemKind::Menu{}}),
        item("a choice's SVG", std::nullopt, {choices}),
    };
    std::vector<HeaderOp> ops;
    for (const ToolbarItem& i : items) ops.push_back(HeaderOp{HeaderOp::Put{i, ops.size()}});
    ASSERT_TRUE(toolkit->set_header_items(view, ops));
    gtk_window_present(window);
    const std::shared_ptr<HeaderItemsRecord> record = header_items_of(header_bar);
    ASSERT_TRUE(record);
    const auto widget = [&](const ToolbarItem& i) { return record->widget(i.id); };
    ASSERT_TRUE(iterate_until([&] {
        return std::all_of(std::begin(items), std::end(items), [&](const ToolbarItem& i) { return drawn_colour(widget(i)).has_value(); });
    }));

    const auto drawn_in = [&](const ToolbarItem& i, int grey) {
        const std::optional<std::array<int, 3>> drawn = drawn_colour(widget(i));
        return drawn && std::all_of(drawn->begin(), drawn->end(), [&](int channel) { return std::abs(channel - grey) <= 1; });
    };
    const auto expect_drawn = [&](int grey) {
        for (const ToolbarItem& i : items) {
            const std::optional<std::array<int, 3>> drawn = drawn_colour(widget(i));
            ASSERT_TRUE(drawn) << i.id;
            for (int channel : *drawn) EXPECT_NEAR(channel, grey, 1) << i.id;
        }
    };
    expect_drawn(26);
    for (const auto& [scheme, grey] : {std::pair{ADW_COLOR_SCHEME_FORCE_DARK, 255}, std::pair{ADW_COLOR_SCHEME_FORCE_LIGHT, 26},
                                       std::pair{ADW_COLOR_SCHEME_FORCE_DARK, 255}}) {
        SCOPED_TRACE(grey == 255 ? "dark" : "light");
        switch_to(manager, scheme);
        // An image is drawn again in the frame after the switch, later on a
        // loaded machine: wait for that frame, and fail on what it drew.
        iterate_until([&] {
            return std::all_of(std::begin(items), std::end(items), [&](const ToolbarItem& i) { return drawn_in(i, grey); });
        });
        expect_drawn(grey);
    }
    // A refresh that leaves the appearance as it was draws nothing again.
    const auto first_image = [](GtkWidget* widget) {
        std::vector<GtkWidget*> pending{widget};
        while (!pending.empty()) {
            GtkWidget* next = pending.back();
            pending.pop_back();
            if (GTK_IS_IMAGE(next)) return GTK_IMAGE(next);
            for (GtkWidget* c = gtk_widget_get_first_child(next); c; c = gtk_widget_get_next_sibling(c)) pending.push_back(c);
        }
        return static_cast<GtkImage*>(nullptr);
    };
    GtkImage* const raster = first_image(widget(items[2]));
    ASSERT_NE(raster, nullptr);
    GdkPaintable* const shown = gtk_image_get_paintable(raster);
    refresh_styled_widgets();
    EXPECT_EQ(gtk_image_get_paintable(raster), shown) << "the symbol is not drawn again";

    gtk_window_destroy(window);
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
    iterate_for(std::chrono::milliseconds(50));
    reset_core_state();
}

}  // namespace
}  // namespace vesk_toolkit_gtk
