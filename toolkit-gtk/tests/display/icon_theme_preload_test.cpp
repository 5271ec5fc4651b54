// The icon theme read ahead on a worker: lookups answer as they do without
// it, a change made after the read starts is seen, and the calls hold up
// when repeated or made out of turn.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "display_support.h"
#include "vesk/toolkit_gtk/shell/icon_theme_preload.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr const char* kSquareSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M2 2h12v12H2z"/></svg>)";

// The file a lookup of `name` resolves to; empty when none.
std::string looked_up_file(GtkIconTheme* theme, const char* name) {
    GtkIconPaintable* icon =
        gtk_icon_theme_lookup_icon(theme, name, nullptr, 16, 1, GTK_TEXT_DIR_NONE, GtkIconLookupFlags(0));
    std::string path;
    if (GFile* file = gtk_icon_paintable_get_file(icon)) {
        if (char* text = g_file_get_path(file)) {
            path = text;
            g_free(text);
        }
        g_object_unref(file);
    }
    g_object_unref(icon);
    return path;
}

TEST(IconThemePreload, LookupsAfterTheReadAnswerAsWithoutIt) {
    ensure_gtk();
    GdkDisplay* display = gdk_display_get_default();
    ASSERT_NE(display, nullptr);
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
    const char* names[] = {"window-close-symbolic", "edit-find-symbolic", "vesk-no-such-icon"};
    bool before[3];
    for (int i = 0; i < 3; ++i) before[i] = gtk_icon_theme_has_icon(theme, names[i]) != FALSE;
    EXPECT_TRUE(before[0]);  // the library's own resources, whatever the system has
    EXPECT_FALSE(before[2]);

    start_icon_theme_preload(display);
    GtkIconTheme* after = display_icon_theme(display);
    EXPECT_EQ(after, theme);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gtk_icon_theme_has_icon(after, names[i]) != FALSE, before[i]) << names[i];
}

TEST(IconThemePreload, AFolderAddedWhileTheReadRunsIsSearched) {
    ensure_gtk();
    GdkDisplay* display = gdk_display_get_default();
    ASSERT_NE(display, nullptr);
    const fs::path folder = fs::temp_directory_path() / ("vesk-icon-preload-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "vesk-preload-square.svg", std::ios::binary) << kSquareSvg;

    // Started, then the theme changed at once: the change waits for the
    // read, and the next lookup reads the theme again with the new folder.
    start_icon_theme_preload(display);
    gtk_icon_theme_add_search_path(display_icon_theme(display), folder.c_str());
    EXPECT_EQ(looked_up_file(display_icon_theme(display), "vesk-preload-square"),
              (folder / "vesk-preload-square.svg").string());

    // A read started after the change finds the folder too.
    start_icon_theme_preload(display);
    EXPECT_EQ(looked_up_file(display_icon_theme(display), "vesk-preload-square"),
              (folder / "vesk-preload-square.svg").string());
    fs::remove_all(folder);
}

TEST(IconThemePreload, RepeatedAndOutOfTurnCallsAreHarmless) {
    ensure_gtk();
    GdkDisplay* display = gdk_display_get_default();
    ASSERT_NE(display, nullptr);
    finish_icon_theme_preload();  // none under way
    start_icon_theme_preload(nullptr);
    start_icon_theme_preload(display);
    start_icon_theme_preload(display);  // one already under way: ignored
    finish_icon_theme_preload();
    finish_icon_theme_preload();
    EXPECT_EQ(display_icon_theme(nullptr), nullptr);
    EXPECT_EQ(display_icon_theme(display), gtk_icon_theme_get_for_display(display));
}

}  // namespace
}  // namespace vesk_toolkit_gtk
