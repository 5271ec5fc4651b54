// Tooltips as a person meets them: the pointer rests on a widget and GTK
// shows the text the program gave it, as written, without complaint.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display_support.h"
#include "synthetic_input.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/toolkit_gtk/container_updates.h"
#include "vesk/toolkit_gtk/header_items.h"
#include "vesk/toolkit_gtk/shell/window_shell.h"

namespace vesk_toolkit_gtk::testing {
namespace {

// The text of the tooltip showing on `window`, if one shows.
std::optional<std::string> shown_tooltip(GtkWindow* window) {
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(window)); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (std::string_view(G_OBJECT_TYPE_NAME(child)) != "GtkTooltipWindow" || !gtk_widget_get_mapped(child)) continue;
        std::vector<GtkWidget*> pending{child};
        while (!pending.empty()) {
            GtkWidget* at = pending.back();
            pending.pop_back();
            if (GTK_IS_LABEL(at)) return std::string(gtk_label_get_text(GTK_LABEL(at)));
            for (GtkWidget* c = gtk_widget_get_first_child(at); c != nullptr; c = gtk_widget_get_next_sibling(c))
                pending.push_back(c);
        }
    }
    return std::nullopt;
}

// The warnings and criticals GTK and its renderer log while it lives.
class GtkComplaints {
public:
    GtkComplaints() {
        for (const char* domain : kDomains) {
            handlers_.push_back(g_log_set_handler(
                domain,
                static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_FLAG_FATAL |
                                            G_LOG_FLAG_RECURSION),
                +[](const gchar*, GLogLevelFlags, const gchar* message, gpointer seen) {
                    static_cast<std::vector<std::string>*>(seen)->emplace_back(message);
                },
                &seen_));
        }
    }
    ~GtkComplaints() {
        for (std::size_t i = 0; i < handlers_.size(); ++i) g_log_remove_handler(kDomains[i], handlers_[i]);
    }
    GtkComplaints(const GtkComplaints&) = delete;
    GtkComplaints& operator=(const GtkComplaints&) = delete;
    const std::vector<std::string>& seen() const { return seen_; }

private:
    static constexpr const char* kDomains[] = {"Gtk", "Gsk", "Gdk", "Pango"};
    std::vector<guint> handlers_;
    std::vector<std::string> seen_;
};

class Tooltips : public BackendTest {
protected:
    // The pointer rests on a label given `text` as its tooltip: the text
    // the tooltip shows once drawn, "" when none shows. GTK must not
    // complain on the way.
    std::string shown_for(const std::string& text) {
        vesk_core::ViewRef view = GtkView::retain(gtk_label_new("rest here"));
        GtkWidget* widget = widget_of(view);
        gtk_widget_set_size_request(widget, 120, 120);
        GtkWindow* window = show_in_window(widget);
        if (window == nullptr) {
            ADD_FAILURE() << "no window";
            return "";
        }
        const std::string shown = shown_over(widget, window, [&] { toolkit_->set_tooltip(view, text); });
        close_window(window);
        return shown;
    }

    // The pointer rests on `widget`, on screen in `window`, once `give`
    // has given it its tooltip: the text the tooltip shows once drawn, ""
    // when none shows. GTK must not complain on the way.
    static std::string shown_over(GtkWidget* widget, GtkWindow* window, const std::function<void()>& give) {
        GtkComplaints complaints;
        give();
        // A click leaves no tooltip until the pointer moves: the query
        // stands for the move.
        EXPECT_TRUE(click(widget));
        settle();
        gtk_widget_trigger_tooltip_query(widget);
        EXPECT_TRUE(iterate_until([&] { return shown_tooltip(window).has_value(); })) << "a tooltip shows";
        settle();  // drawn
        const std::string shown = shown_tooltip(window).value_or("");
        EXPECT_TRUE(complaints.seen().empty()) << complaints.seen().front();
        return shown;
    }
};

// What the program gives is what shows: markup characters as written, a
// byte that is no UTF-8 as U+FFFD (GTK refused the whole text over it).
TEST_F(Tooltips, ShowTheirTextAsWritten) {
    struct Case {
        const char* name;
        std::string given;
        std::string shown;
    };
    const Case cases[] = {
        {"markup characters", "<b>bold</b> & <i>co</i> &amp;", "<b>bold</b> & <i>co</i> &amp;"},
        {"a byte that is no UTF-8", "caf\xC3 \xFF <b>", "caf\xEF\xBF\xBD \xEF\xBF\xBD <b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown_for(c.given), c.shown);
    }
}

// A text of many kilobytes or thousands of lines made a tooltip window the
// renderer could not draw (a critical, and nothing shown): its beginning
// shows, ended by an ellipsis.
TEST_F(Tooltips, AVeryLongTextShowsItsBeginning) {
    std::string words;
    while (words.size() < 100 * 1024) words += "word <b> & ";
    struct Case {
        const char* name;
        std::string given;
    };
    const Case cases[] = {
        {"100 KB of words", words},
        {"100 KB without a space", std::string(100 * 1024, 'x')},
        {"3000 lines", "first" + std::string(3000, '\n') + "last"},
        {"100 KB of bytes that are no UTF-8", std::string(100 * 1024, '\x80')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = shown_for(c.given);
        EXPECT_TRUE(shown.ends_with("\u2026")) << "it ends with an ellipsis";
        EXPECT_LT(shown.size(), c.given.size() / 10);
        if (c.given.front() != '\x80') {
            EXPECT_EQ(c.given.substr(0, 5), shown.substr(0, 5)) << "its beginning shows";
        }
    }
}

// The cut of a long text falls between what a reader sees as one
// character: a flag, an emoji joined from several, a letter and its accent,
// a Hangul syllable written in jamo or a Devanagari consonant and its vowel
// sign shows whole or not at all, never as a stray half beside the
// ellipsis; a line ended by CR LF keeps the ellipsis on that line. A single
// cluster longer than the limit is still cut.
TEST_F(Tooltips, ALongTextIsCutBetweenTheCharactersAReaderSees) {
    const std::string before(1999, 'a');
    struct Case {
        const char* name;
        std::string given;
        std::string shown;
    };
    const Case cases[] = {
        {"a flag", before + "\U0001F1E9\U0001F1EA and more", before + "\u2026"},
        {"an emoji joined by ZWJ", before + "\U0001F469\u200D\U0001F467 and more", before + "\u2026"},
        {"a letter and its combining accent", before + "e\u0301 and more", before + "\u2026"},
        {"a Hangul syllable in jamo", std::string(1998, 'a') + "\u1112\u1161\u11AB and more",
         std::string(1998, 'a') + "\u2026"},
        {"a Devanagari consonant and vowel sign", before + "\u0915\u093F and more", before + "\u2026"},
        {"lines ended by CR LF", [] {
             std::string lines = "first";
             for (int i = 0; i < 3000; ++i) lines += "\r\n";
             return lines + "last";
         }(),
         // Markup reads each CR LF as one line feed.
         "first" + std::string(39, '\n') + "\u2026"},
        {"one cluster longer than the limit", [] {
             std::string marks = "a";
             for (int i = 0; i < 3000; ++i) marks += "\u0301";
             return marks;
         }(),
         [] {
             std::string marks = "a";
             for (int i = 0; i < 1999; ++i) marks += "\u0301";
             return marks + "\u2026";
         }()},
    };
    // The end of a text of two thousand characters says what went wrong.
    const auto end_of = [](const std::string& text) {
        return text.substr(text.size() - std::min<std::size_t>(text.size(), 24));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = shown_for(c.given);
        EXPECT_EQ(end_of(shown), end_of(c.shown));
        EXPECT_EQ(shown.size(), c.shown.size());
    }
}

// The controls that show a text of the program's as their tooltip without
// a node's tooltip (a header item's tooltip or title, a choice's label,
// an icon-only button's title, the new-tab button's label, a tab's title)
// show it as a node's tooltip shows it: as written, repaired and cut
// short. GTK refused a text with a byte that is no UTF-8 (the tooltip
// showed the text it showed before), and drew no window for 100 KB.
TEST_F(Tooltips, EveryControlShowsItsTextAsWritten) {
    using vesk_core::HeaderOp;
    using vesk_core::ToolbarItem;
    using vesk_core::ToolbarItemKind;
    // A header bar's item made from `item`, shown, the pointer on the
    // widget `pick` finds; `later` runs before the tooltip is due.
    const auto over_header_item = [](const ToolbarItem& item, const std::function<GtkWidget*(GtkWidget*)>& pick,
                                     const std::function<void(GtkToolkit&, const vesk_core::ViewRef&)>& later) {
        auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        GtkWindow* window = GTK_WINDOW(adw_window_new());
        GtkWidget* header_bar = adw_header_bar_new();
        GtkWidget* content = gtk_fixed_new();
        build_window_frame(window, header_bar, content, vesk_core::AppConfig{});
        vesk_core::ViewRef view = GtkView::retain(content);
        std::string shown;
        if (!toolkit->set_header_items(view, {HeaderOp{HeaderOp::Put{item, 0}}})) {
            ADD_FAILURE() << "no header bar";
        } else {
            gtk_window_present(window);
            GtkWidget* widget = pick(header_items_of(header_bar)->widget(item.id));
            EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(widget); }));
            focus_window(window);
            shown = shown_over(widget, window, [&] { later(*toolkit, view); });
        }
        view.reset();
        close_window(window);
        return shown;
    };
    const auto itself = [](GtkWidget* w) { return w; };
    const auto nothing = [](GtkToolkit&, const vesk_core::ViewRef&) {};
    const auto header_button = [](std::string title, std::optional<std::string> tooltip) {
        ToolbarItem item;
        item.id = "item";
        item.label = std::move(title);
        item.tooltip = std::move(tooltip);
        item.icon = vesk_core::Icon{vesk_core::Icon::Symbol{0}};
        return item;
    };
    // A node's widget, shown, the pointer on the widget `pick` finds.
    const auto over_view = [&](const vesk_core::ViewRef& view, const std::function<GtkWidget*(GtkWidget*)>& pick) {
        GtkWidget* widget = widget_of(view);
        gtk_widget_set_size_request(widget, 200, 200);
        GtkWindow* window = show_in_window(widget);
        if (window == nullptr) {
            ADD_FAILURE() << "no window";
            return std::string();
        }
        const std::string shown = shown_over(pick(widget), window, [] {});
        close_window(window);
        return shown;
    };
    struct Path {
        const char* name;
        std::function<std::string(const std::string&)> shown;
    };
    const Path paths[] = {
        {"a header item's tooltip",
         [&](const std::string& text) { return over_header_item(header_button("Go", text), itself, nothing); }},
        {"a header item's title",
         [&](const std::string& text) {
             return over_header_item(header_button(text, std::nullopt), itself, nothing);
         }},
        {"a header item's new tooltip",
         [&](const std::string& text) {
             return over_header_item(header_button("Go", std::nullopt), itself,
                                     [&](GtkToolkit& toolkit, const vesk_core::ViewRef& view) {
                                         toolkit.perform_action(
                                             view, {"item", vesk_core::ToolbarItemUpdate::SetLabel{"Go", text}});
                                     });
         }},
        {"a choice's label",
         [&](const std::string& text) {
             ToolbarItemKind::Segmented choices;
             choices.segments = {vesk_core::Segment{text, vesk_core::Icon{vesk_core::Icon::Symbol{0}}}};
             ToolbarItem item = header_button("Mode", std::nullopt);
             item.kind = ToolbarItemKind{choices};
             return over_header_item(item, gtk_widget_get_first_child, nothing);
         }},
        {"an icon-only button's title",
         [&](const std::string& text) {
             vesk_core::ButtonProps props(text);
             props.icon = vesk_core::ListItemIcon{std::uint8_t{0}};
             props.icon_placement = 1;
             return over_view(toolkit_->create_view("vesk.button", props, 7), itself);
         }},
        {"the new-tab button's label",
         [&](const std::string& text) {
             vesk_core::NavProps props;
             props.tabs = vesk_core::NavTabConfig{text, true};
             return over_view(toolkit_->create_view("vesk.nav", props, 7), [](GtkWidget* nav) {
                 GtkWidget* bar = gtk_widget_get_prev_sibling(gtk_widget_get_last_child(nav));
                 return adw_tab_bar_get_end_action_widget(ADW_TAB_BAR(bar));
             });
         }},
        {"a tab's title",
         [&](const std::string& text) {
             vesk_core::NavProps props;
             props.tabs = vesk_core::NavTabConfig{"New tab", false};
             vesk_core::ViewRef nav = toolkit_->create_view("vesk.nav", props, 10);
             vesk_core::NavMenuProps menu_props;
             menu_props.entry_keys = {"a"};
             vesk_core::ViewRef menu = toolkit_->create_view("vesk.nav_menu", menu_props, 11);
             toolkit_->attach_view(nav, menu, 0);
             vesk_core::NavMenuModel model;
             model.rows.titles = {text};
             model.entry_keys = {"a"};
             update_nav_menu(widget_of(menu),
                             std::any(vesk_core::NavMenuUpdate{vesk_core::NavMenuUpdate::Model{model}}));
             const vesk_core::NavPageProps page{.title = "", .column = 2};
             toolkit_->attach_view(nav, toolkit_->create_view("vesk.nav_page", page, 20), 1);
             return over_view(nav, [](GtkWidget* widget) {
                 std::vector<GtkWidget*> pending{widget};
                 while (!pending.empty()) {
                     GtkWidget* at = pending.back();
                     pending.pop_back();
                     if (std::string_view(G_OBJECT_TYPE_NAME(at)) == "AdwTab") return at;
                     for (GtkWidget* c = gtk_widget_get_first_child(at); c != nullptr;
                          c = gtk_widget_get_next_sibling(c))
                         pending.push_back(c);
                 }
                 ADD_FAILURE() << "no tab";
                 return widget;
             });
         }},
    };
    std::string words;
    while (words.size() < 100 * 1024) words += "word <b> & ";
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        EXPECT_EQ(path.shown("<b>bold</b> & <i>co</i>"), "<b>bold</b> & <i>co</i>");
        EXPECT_EQ(path.shown("caf\xC3 \xFF"), "caf\xEF\xBF\xBD \xEF\xBF\xBD");
        const std::string long_shown = path.shown(words);
        EXPECT_TRUE(long_shown.starts_with("word <b> & ")) << "its beginning shows";
        EXPECT_TRUE(long_shown.ends_with("\u2026")) << "it ends with an ellipsis";
        EXPECT_LT(long_shown.size(), words.size() / 10);
    }
}

// GTK makes a tooltip its widget's accessible description: a node's own
// description is what a screen reader reads, whatever tooltips come and go,
// and a widget without one is described by its tooltip. The accessible
// description is only readable through GTK's test context, which a child
// process with GTK_A11Y=test gets.
TEST(TooltipDescriptions, ANodesOwnDescriptionOutlivesItsTooltips) {
    Child child({VESK_GTK_CHILD, "tooltip-descriptions"}, {{"GTK_A11Y", "test"}}, {});
    const std::vector<std::string> lines = child.all_lines();
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "DESCRIPTION plain-tooltip Zoom in",
                         "DESCRIPTION plain-cleared (none)",
                         "DESCRIPTION own Shows the route",
                         "DESCRIPTION own-tooltip Shows the route",
                         "DESCRIPTION own-cleared Shows the route",
                         "DESCRIPTION own-again Shows the whole route",
                     }));
}

}  // namespace
}  // namespace vesk_toolkit_gtk::testing
