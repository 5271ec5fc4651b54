// Texts the program hands on that it did not write (file names, server
// replies, user data) may hold bytes that are no UTF-8. Every control shows
// such a text with each of those bytes as U+FFFD, keeps what follows them,
// and GTK and Pango take it without a warning.
#include <functional>
#include <string>
#include <vector>

#include "display_support.h"
#include "synthetic_input.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/toolkit_gtk/container_updates.h"
#include "vesk/toolkit_gtk/header_items.h"
#include "vesk/toolkit_gtk/labels.h"
#include "vesk/toolkit_gtk/shell/window_shell.h"

namespace vesk_toolkit_gtk::testing {
namespace {

using vesk_core::ViewRef;

const std::string kGiven = "caf\xC3 \xFF <b> & after";
const std::string kShown = "caf\xEF\xBF\xBD \xEF\xBF\xBD <b> & after";

// Whether a label, entry or text view under `widget` shows `text`.
bool shows(GtkWidget* widget, const std::string& text) {
    std::vector<GtkWidget*> pending{widget};
    while (!pending.empty()) {
        GtkWidget* at = pending.back();
        pending.pop_back();
        if (GTK_IS_LABEL(at) && text == gtk_label_get_text(GTK_LABEL(at))) return true;
        if (GTK_IS_EDITABLE(at) && text == gtk_editable_get_text(GTK_EDITABLE(at))) return true;
        if (GTK_IS_TEXT_VIEW(at)) {
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(at));
            GtkTextIter start;
            GtkTextIter end;
            gtk_text_buffer_get_bounds(buffer, &start, &end);
            char* shown = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
            const bool same = text == shown;
            g_free(shown);
            if (same) return true;
        }
        for (GtkWidget* c = gtk_widget_get_first_child(at); c != nullptr; c = gtk_widget_get_next_sibling(c))
            pending.push_back(c);
    }
    return false;
}

class ProgramText : public BackendTest {
protected:
    // What `build` gives: the view and, for a control that brings its own,
    // its window.
    using Built = std::pair<vesk_core::ViewRef, GtkWindow*>;
    struct Path {
        const char* name;
        std::function<Built()> build;
    };

    // Each path's control, once on screen, shows the text repaired, and GTK
    // and Pango logged nothing about it.
    static void expect_shown_repaired(const std::vector<Path>& paths) {
        for (const Path& path : paths) {
            SCOPED_TRACE(path.name);
            const GtkComplaints complaints;
            auto [view, own_window] = path.build();
            GtkWidget* widget = widget_of(view);
            GtkWindow* window = own_window;
            if (window != nullptr) {
                gtk_window_present(window);
                widget = GTK_WIDGET(window);
            } else {
                window = show_in_window(widget);
            }
            ASSERT_NE(window, nullptr);
            settle();
            EXPECT_TRUE(shows(widget, kShown));
            EXPECT_EQ(complaints.since(), std::vector<std::string>());
            view.reset();
            close_window(window);
        }
    }

    // A path to a view of the toolkit's made from `props`, then given
    // `update` when there is one.
    Path made(const char* name, std::string_view kind, std::any props, std::any update = {}) {
        return {name, [this, kind, props = std::move(props), update = std::move(update)] {
                    ViewRef view = toolkit_->create_view(kind, props, 7);
                    if (update.has_value()) toolkit_->update_view(view, kind, update, nullptr);
                    return Built{view, nullptr};
                }};
    }
};

// A label or a list row shows the text repaired, made with it or given it
// later: Pango warned each time it laid the text out.
TEST_F(ProgramText, LabelsAndRowsShowItRepaired) {
    using namespace vesk_core;
    ListItemProps row;
    row.title = row.subtitle = row.detail = kGiven;
    expect_shown_repaired({
        made("a label", "vesk.label", LabelProps({}, kGiven)),
        made("a label's new text", "vesk.label", LabelProps({}, "x"), LabelUpdate{LabelUpdate::PlainText{kGiven}}),
        made("a label's new styled text without runs", "vesk.label", LabelProps({}, "x"),
             LabelUpdate{LabelUpdate::StyledText{kGiven, {}}}),
        made("a list row", "vesk.list_item", row),
    });
}

// Buttons, choices and a header bar's items show their titles repaired.
TEST_F(ProgramText, ButtonsChoicesAndHeaderItemsShowItRepaired) {
    using namespace vesk_core;
    const auto picker = [](std::uint8_t style) {
        PickerProps props({kGiven, "other"}, 0);
        props.style = style;
        return props;
    };
    ButtonProps icon_button(kGiven);
    icon_button.icon = ListItemIcon{std::uint8_t{0}};
    // A header bar with `item`, retitled `later` when given.
    const auto header_item = [this](const char* name, ToolbarItem item, std::optional<std::string> later) {
        return Path{name, [this, item = std::move(item), later] {
                        GtkWindow* window = GTK_WINDOW(adw_window_new());
                        GtkWidget* header_bar = adw_header_bar_new();
                        GtkWidget* content = gtk_fixed_new();
                        build_window_frame(window, header_bar, content, AppConfig{});
                        ViewRef view = GtkView::retain(content);
                        EXPECT_TRUE(toolkit_->set_header_items(view, {HeaderOp{HeaderOp::Put{item, 0}}}));
                        if (later)
                            toolkit_->perform_action(view, {item.id, ToolbarItemUpdate::SetLabel{*later, std::nullopt}});
                        return Built{view, window};
                    }};
    };
    ToolbarItem text_item;
    text_item.id = "note";
    text_item.label = kGiven;
    text_item.kind = ToolbarItemKind{ToolbarItemKind::Text{}};
    ToolbarItem button_item;
    button_item.id = "go";
    button_item.label = "Go";
    expect_shown_repaired({
        made("a button", "vesk.button", ButtonProps(kGiven)),
        made("a button's new title", "vesk.button", ButtonProps("x"), ButtonUpdate{ButtonUpdate::Title{kGiven}}),
        made("a button with an icon", "vesk.button", icon_button),
        made("a drop-down's choice", "vesk.picker", picker(0)),
        made("a toggle button's choice", "vesk.picker", picker(1)),
        made("a check button's choice", "vesk.picker", picker(2)),
        header_item("a header bar's text", text_item, std::nullopt),
        header_item("a header button's new title", button_item, kGiven),
    });
}

// An entry or a text area given the text shows it repaired, all of it: the
// text area lost everything after the first such byte, and Pango warned
// over the entry.
TEST_F(ProgramText, EntriesAndTextAreasShowItRepaired) {
    using namespace vesk_core;
    expect_shown_repaired({
        made("a text field", "vesk.text_field", TextFieldProps(kGiven)),
        made("a text field's new text", "vesk.text_field", TextFieldProps("x"),
             TextFieldUpdate{TextFieldUpdate::Text{kGiven}}),
        made("a text area", "vesk.text_area", TextAreaProps(kGiven)),
        made("a text area's new text", "vesk.text_area", TextAreaProps("x"), TextAreaUpdate{TextAreaUpdate::Text{kGiven}}),
    });
}

// The placeholder an empty entry or text area shows is repaired likewise.
TEST_F(ProgramText, PlaceholdersShowItRepaired) {
    using namespace vesk_core;
    TextFieldProps field("");
    field.placeholder = kGiven;
    TextAreaProps area("");
    area.placeholder = kGiven;
    expect_shown_repaired({
        made("a text field's placeholder", "vesk.text_field", field),
        made("a text field's new placeholder", "vesk.text_field", TextFieldProps(""),
             TextFieldUpdate{TextFieldUpdate::Placeholder{kGiven}}),
        made("a text area's placeholder", "vesk.text_area", area),
    });
}

// A navigation menu's rows and section titles and a tab's title show
// repaired, made so or retitled: Pango warned from the tab's own label and
// from the rows.
TEST_F(ProgramText, NavigationRowsAndTabsShowItRepaired) {
    using namespace vesk_core;
    // A navigation menu whose rows are titled `titles` and, when given,
    // then `later`; in tabs when `tabs`, in a view stack for style 2.
    const auto navigation = [this](const char* name, bool tabs, std::vector<std::string> titles,
                                   std::optional<std::vector<std::string>> later, std::uint8_t style = 0) {
        return Path{name, [=, this] {
                        NavProps props;
                        props.style = style;
                        if (tabs) props.tabs = NavTabConfig{"New tab", false};
                        ViewRef nav = toolkit_->create_view("vesk.nav", props, 10);
                        NavMenuProps menu_props;
                        menu_props.entry_keys = {"a", "b"};
                        ViewRef menu = toolkit_->create_view("vesk.nav_menu", menu_props, 11);
                        toolkit_->attach_view(nav, menu, 0);
                        NavMenuModel model;
                        model.entry_keys = {"a", "b"};
                        for (const std::optional<std::vector<std::string>>& rows : {std::optional(titles), later}) {
                            if (!rows) continue;
                            model.rows.titles = *rows;
                            model.rows.trailing_texts = {std::nullopt, rows->front()};
                            model.rows.section_titles = {rows->front(), std::nullopt};
                            update_nav_menu(widget_of(menu), std::any(NavMenuUpdate{NavMenuUpdate::Model{model}}));
                        }
                        const NavPageProps page{.title = "", .column = 2};
                        toolkit_->attach_view(nav, toolkit_->create_view("vesk.nav_page", page, 20), 1);
                        return Built{nav, nullptr};
                    }};
    };
    expect_shown_repaired({
        navigation("a navigation menu's rows", false, {kGiven, "b"}, std::nullopt),
        navigation("a navigation menu's rows retitled", false, {"a", "b"}, std::vector<std::string>{kGiven, "b"}),
        navigation("a tab's title", true, {kGiven, "b"}, std::nullopt),
        navigation("a tab's new title", true, {"a", "b"}, std::vector<std::string>{kGiven, "b"}),
        navigation("a view switcher's title", false, {kGiven, "b"}, std::nullopt, 2),
    });
}

}  // namespace
}  // namespace vesk_toolkit_gtk::testing
