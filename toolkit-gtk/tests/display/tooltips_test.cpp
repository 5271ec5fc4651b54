// Tooltips as a person meets them: the pointer rests on a widget and GTK
// shows the text the program gave it, as written, without complaint.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "display_support.h"
#include "synthetic_input.h"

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
        GtkComplaints complaints;
        toolkit_->set_tooltip(view, text);
        // A click leaves no tooltip until the pointer moves: the query
        // stands for the move.
        EXPECT_TRUE(click(widget, 1, 60, 60));
        settle();
        gtk_widget_trigger_tooltip_query(widget);
        EXPECT_TRUE(iterate_until([&] { return shown_tooltip(window).has_value(); })) << "a tooltip shows";
        settle();  // drawn
        const std::string shown = shown_tooltip(window).value_or("");
        EXPECT_TRUE(complaints.seen().empty()) << complaints.seen().front();
        close_window(window);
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

}  // namespace
}  // namespace vesk_toolkit_gtk::testing
