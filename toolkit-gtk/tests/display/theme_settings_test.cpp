// The theme and settings answers of the toolkit on a real display.
#include <adwaita.h>

#include "display_support.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/process/fatal.h"
#include "vesk/toolkit_gtk/shell/accent_sheet.h"
#include "vesk/toolkit_gtk/shell/theme.h"
#include "vesk/toolkit_gtk/theme_roles.h"
#include "vesk/toolkit_gtk/theme_settings.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;

class ThemeSettingsOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        toolkit_ = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    }
    std::unique_ptr<GtkToolkit> toolkit_;
};

TEST_F(ThemeSettingsOnDisplay, TextScaleFollowsXftDpi) {
    GtkSettings* settings = gtk_settings_get_default();
    int before = 0;
    g_object_get(settings, "gtk-xft-dpi", &before, nullptr);
    for (auto [xft, scale] : {std::pair{98304, 1.0}, std::pair{147456, 1.5}}) {
        g_object_set(settings, "gtk-xft-dpi", xft, nullptr);
        EXPECT_EQ(toolkit_->text_scale(), scale) << xft;
    }
    g_object_set(settings, "gtk-xft-dpi", before, nullptr);
}

// GTK keeps colours as floats; compare them as the bytes of the sheet.
std::string hex(const vesk_geometry::Color& c) { return c.to_hex(); }

TEST_F(ThemeSettingsOnDisplay, RoleColoursComeFromTheThemeAndTheAccentSheet) {
    AdwStyleManager* manager = adw_style_manager_get_default();
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);
    EXPECT_FALSE(toolkit_->is_dark());
    const vesk_geometry::AppTint tint{*vesk_geometry::Color::parse("#FFCC00"),
                                      *vesk_geometry::Color::parse("#3366FF")};
    apply_theme_css(tint, false);
    EXPECT_EQ(hex(toolkit_->role_color(0)), "#ffcc00");
    const vesk_geometry::Color light_text = toolkit_->role_color(1);
    toolkit_->set_color_scheme(1);
    EXPECT_TRUE(toolkit_->is_dark());
    apply_theme_css(tint, true);
    EXPECT_EQ(hex(toolkit_->role_color(0)), "#3366ff");
    // The window text turns light on the dark appearance.
    EXPECT_GT(toolkit_->role_color(1).r, light_text.r);
    // A role with an alpha in its expression keeps it.
    EXPECT_LT(toolkit_->role_color(2).a, 1.0);
    toolkit_->set_color_scheme(2);
    EXPECT_THROW((void)toolkit_->role_color(16), vesk_process::FatalError);
}

// GTK picks a direction from its own translation of the C library's locale,
// while the interface's language may be another (an Arabic desktop running
// the program in German, a Hebrew one with no catalogue): the layout
// direction the core holds wins, either way.
TEST_F(ThemeSettingsOnDisplay, DefaultDirectionFollowsTheInterfaceLanguageNotGtksLocale) {
    const GtkTextDirection before = gtk_widget_get_default_direction();
    struct Case {
        bool rtl;
        GtkTextDirection gtk_chose;
        GtkTextDirection expected;
    };
    for (const Case& c : {Case{false, GTK_TEXT_DIR_RTL, GTK_TEXT_DIR_LTR}, Case{true, GTK_TEXT_DIR_LTR, GTK_TEXT_DIR_RTL},
                          Case{false, GTK_TEXT_DIR_LTR, GTK_TEXT_DIR_LTR}}) {
        gtk_widget_set_default_direction(c.gtk_chose);
        vesk_core::set_rtl(c.rtl);
        apply_layout_direction();
        EXPECT_EQ(gtk_widget_get_default_direction(), c.expected) << "right to left: " << c.rtl;
    }
    vesk_core::set_rtl(false);
    gtk_widget_set_default_direction(before);
}

TEST_F(ThemeSettingsOnDisplay, FontFamiliesListEveryFaceWithAName) {
    const auto families = toolkit_->font_families();
    ASSERT_FALSE(families.empty());
    for (const auto& family : families) {
        EXPECT_FALSE(family.name.empty());
        for (const auto& face : family.faces) {
            EXPECT_FALSE(face.name.empty()) << family.name;
            EXPECT_LE(face.weight, 8) << family.name << " " << face.name;
        }
    }
}

TEST_F(ThemeSettingsOnDisplay, DirectionStopsAtFixedContainers) {
    // box > (label, fixed > inner label, box > label)
    GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* label = gtk_label_new("a");
    GtkWidget* fixed = vesk_fixed_new();
    GtkWidget* inside_fixed = gtk_label_new("b");
    GtkWidget* gtk_fixed = gtk_fixed_new();
    GtkWidget* inside_gtk_fixed = gtk_label_new("c");
    GtkWidget* nested = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* nested_label = gtk_label_new("d");
    gtk_box_append(GTK_BOX(outer), label);
    gtk_box_append(GTK_BOX(outer), fixed);
    gtk_widget_set_parent(inside_fixed, fixed);
    gtk_box_append(GTK_BOX(outer), gtk_fixed);
    gtk_fixed_put(GTK_FIXED(gtk_fixed), inside_gtk_fixed, 0, 0);
    gtk_box_append(GTK_BOX(outer), nested);
    gtk_box_append(GTK_BOX(nested), nested_label);
    for (GtkWidget* w : {outer, label, fixed, inside_fixed, gtk_fixed, inside_gtk_fixed, nested, nested_label})
        gtk_widget_set_direction(w, GTK_TEXT_DIR_LTR);
    const vesk_core::ViewRef view = GtkView::retain(outer);

    toolkit_->set_direction(view, "vesk.list", true);  // a structural kind
    EXPECT_EQ(gtk_widget_get_direction(outer), GTK_TEXT_DIR_LTR);

    toolkit_->set_direction(view, "vesk.container", true);
    for (GtkWidget* w : {outer, label, fixed, gtk_fixed, nested, nested_label})
        EXPECT_EQ(gtk_widget_get_direction(w), GTK_TEXT_DIR_RTL);
    EXPECT_EQ(gtk_widget_get_direction(inside_fixed), GTK_TEXT_DIR_LTR);
    EXPECT_EQ(gtk_widget_get_direction(inside_gtk_fixed), GTK_TEXT_DIR_LTR);
    g_object_ref_sink(outer);
    g_object_unref(outer);
}

// A container's widget is itself a fixed one: its children are nodes of
// their own (a map or a number field forced left to right inside a
// right-to-left container), and the core gives each its own direction.
TEST_F(ThemeSettingsOnDisplay, AContainerTakesTheDirectionWithoutItsChildNodes) {
    struct Case {
        const char* name;
        GtkWidget* (*make)();
    };
    for (const Case& c : {Case{"vesk fixed", vesk_fixed_new}, Case{"gtk fixed", gtk_fixed_new}}) {
        SCOPED_TRACE(c.name);
        // container > (label, box > label)
        GtkWidget* container = c.make();
        GtkWidget* label = gtk_label_new("a");
        GtkWidget* field = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        GtkWidget* inside_field = gtk_label_new("b");
        gtk_widget_set_parent(label, container);
        gtk_widget_set_parent(field, container);
        gtk_box_append(GTK_BOX(field), inside_field);
        for (GtkWidget* w : {container, label, field, inside_field}) gtk_widget_set_direction(w, GTK_TEXT_DIR_LTR);
        const vesk_core::ViewRef view = GtkView::retain(container);

        toolkit_->set_direction(view, "vesk.container", true);
        EXPECT_EQ(gtk_widget_get_direction(container), GTK_TEXT_DIR_RTL);
        for (GtkWidget* w : {label, field, inside_field}) EXPECT_EQ(gtk_widget_get_direction(w), GTK_TEXT_DIR_LTR);
        g_object_ref_sink(container);
        g_object_unref(container);
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
