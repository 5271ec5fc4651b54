// Vesk Travel's split view used with the keyboard and the mouse only, left
// to right and right to left: folded in narrow windows (the sidebar shown
// instead of the page, a row opening its page, the ways back), side by side
// just wider, the sidebar as one focus stop, and the selected row kept in
// view. The keys and buttons are real X input (app_input_child), and the
// keys again as the automation's key steps.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vesk/testing/child_process.h"

namespace {

using Fields = std::map<std::string, std::string>;

// "WORD a=1 b=2" as {a: 1, b: 2}.
Fields fields_of(const std::string& line) {
    Fields out;
    std::istringstream in(line);
    std::string word;
    in >> word;
    while (in >> word) {
        const auto eq = word.find('=');
        if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return out;
}

int number(const Fields& f, const std::string& key) { return f.count(key) ? std::stoi(f.at(key)) : -1; }

// "id:core:shown" of the page field.
struct Page {
    std::string id;
    int core = -1;
    int shown = -1;
};
Page page_of(const Fields& f) {
    Page page;
    if (!f.count("page")) return page;
    std::istringstream in(f.at("page"));
    std::getline(in, page.id, ':');
    std::string part;
    if (std::getline(in, part, ':')) page.core = std::stoi(part);
    if (std::getline(in, part, ':')) page.shown = std::stoi(part);
    return page;
}

class SplitInput : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("vesk-app-split-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(home_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    std::map<std::string, std::string> env(const std::string& locale, const std::string& window) const {
        return {{"HOME", home_.string()},
                {"XDG_CONFIG_HOME", (home_ / "config").string()},
                {"XDG_DATA_HOME", (home_ / "data").string()},
                {"XDG_CACHE_HOME", (home_ / "cache").string()},
                {"VESK_LOCALE", locale},
                {"VESK_WINDOW", window},
                {"VESK_TEST_FAST", "1"},
                {"VESK_MAP_STYLE", R"({"version": 8, "sources": {}, "layers": []})"}};
    }

    // Every STATE line (or every line with `prefix`) until the child quits.
    static std::vector<std::string> lines(vesk_testing::ChildProcess& child, const std::string& prefix,
                                          std::vector<std::string>* errors) {
        std::vector<std::string> out;
        while (std::optional<std::string> line = child.read_line(std::chrono::seconds(30))) {
            if (*line == "RETURNED") break;
            if (line->rfind("ERROR", 0) == 0 && errors) errors->push_back(*line);
            if (line->rfind(prefix, 0) == 0) out.push_back(*line);
        }
        return out;
    }

    std::filesystem::path home_;
};

// The window's frame edges (a few pixels of resize border without a
// compositor) come off the content's width.
constexpr int kFrameEdges = 12;

struct Folded {
    const char* locale;
    const char* window;
    int width;
    const char* back_tip;  // the back button's tooltip in the locale
};

// How the keys are pressed: real X input, or the automation's key steps,
// which must reach GTK's own key handling the same way.
constexpr const char* kInputs[] = {"xtest", "script"};

// Folded windows: 320 wide and just under the width at which the 300 px
// sidebar and a 200 px page fit side by side.
TEST_F(SplitInput, AFoldedSplitShowsTheSidebarInsteadOfThePageAndGoesBack) {
    for (const char* input : kInputs)
    for (const Folded& c : {Folded{"en-US", "320x400", 320, "Back"}, Folded{"ar", "320x400", 320, "رجوع"},
                            Folded{"en-US", "490x400", 490, "Back"}, Folded{"ar", "490x400", 490, "رجوع"}}) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.window + " " + input);
        vesk_testing::ChildProcess child({VESK_APP_INPUT_CHILD, "narrow", input}, env(c.locale, c.window),
                                         {"VESKSCRIPT_PORT"});
        std::vector<std::string> errors;
        const std::vector<std::string> states = lines(child, "STATE", &errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        ASSERT_EQ(states.size(), 8u);
        std::vector<Fields> s;
        for (const std::string& line : states) s.push_back(fields_of(line));
        const auto full_page = [&](const Fields& f, const char* id) {
            const Page page = page_of(f);
            EXPECT_EQ(page.id, id);
            // Laid out at the width it is shown at: the whole window, and
            // nothing in it asks GTK for more.
            EXPECT_GE(page.core, c.width - kFrameEdges);
            EXPECT_GE(page.shown, page.core);
            EXPECT_LE(page.shown, page.core + 1);
        };
        // Launched: Discover alone, no way back.
        EXPECT_EQ(s[0]["route"], "");
        EXPECT_EQ(s[0]["sidebar"], "0");
        EXPECT_EQ(s[0]["back"], "0");
        full_page(s[0], "home_screen");
        // F9: the sidebar instead of the page, across the window, focused.
        EXPECT_EQ(s[1]["sidebar"], "1");
        EXPECT_GE(number(s[1], "sidebar_width"), c.width - kFrameEdges);
        EXPECT_EQ(s[1]["focus"], "sidebar");
        EXPECT_EQ(s[1]["route"], "");
        // Down x2 moves the focus, not the route.
        EXPECT_EQ(s[2]["route"], "");
        EXPECT_EQ(s[2]["sidebar"], "1");
        EXPECT_EQ(s[2]["focus"], "sidebar");
        // Enter opens the third row, Tokyo, and hides the sidebar; the page
        // has a back button, its tooltip in the interface's language, and
        // the keyboard focus goes into the page.
        EXPECT_EQ(s[3]["route"], "city-1");
        EXPECT_EQ(s[3]["sidebar"], "0");
        EXPECT_EQ(s[3]["back"], "1");
        EXPECT_EQ(s[3]["back_tip"], c.back_tip);
        EXPECT_EQ(s[3]["focus"], "page");
        full_page(s[3], "travel_screen");
        // Alt+Left (Alt+Right right to left) goes back to Discover.
        EXPECT_EQ(s[4]["route"], "");
        EXPECT_EQ(s[4]["back"], "0");
        full_page(s[4], "home_screen");
        // F9 then Escape: the sidebar closes, the focus is back in the
        // page, nothing else changes.
        EXPECT_EQ(s[5]["sidebar"], "0");
        EXPECT_EQ(s[5]["route"], "");
        EXPECT_EQ(s[5]["focus"], "page");
        // F9, Down, Enter opens Paris; the mouse's back button goes back.
        EXPECT_EQ(s[6]["route"], "city-0");
        EXPECT_EQ(s[6]["sidebar"], "0");
        EXPECT_EQ(s[6]["focus"], "page");
        EXPECT_EQ(s[7]["route"], "");
    }
}

// Just wider, the sidebar (300 wide) stands beside the page, which gets
// the rest; F9 hides it and the page takes the whole width.
TEST_F(SplitInput, JustWiderTheSidebarStandsBesideThePage) {
    for (const char* locale : {"en-US", "ar"}) {
        SCOPED_TRACE(locale);
        vesk_testing::ChildProcess child({VESK_APP_INPUT_CHILD, "narrow"}, env(locale, "540x400"),
                                         {"VESKSCRIPT_PORT"});
        std::vector<std::string> errors;
        const std::vector<std::string> states = lines(child, "STATE", &errors);
        ASSERT_GE(states.size(), 2u);
        Fields first = fields_of(states[0]);
        Fields second = fields_of(states[1]);
        EXPECT_EQ(first["sidebar"], "1");
        EXPECT_EQ(number(first, "sidebar_width"), 300);
        EXPECT_EQ(first["back"], "0");
        const Page beside = page_of(first);
        // Laid out at what the sidebar leaves (Discover's content may ask
        // GTK for more, which the pane clips).
        EXPECT_GE(beside.core, 540 - kFrameEdges - 301);
        EXPECT_LE(beside.core, 540 - 301);
        EXPECT_GE(beside.shown, beside.core);
        EXPECT_EQ(second["sidebar"], "0");
        const Page alone = page_of(second);
        EXPECT_GE(alone.core, 540 - kFrameEdges);
        EXPECT_NEAR(alone.core, alone.shown, 1);
    }
}

// From launch Tab passes the sidebar as one stop and reaches the page's
// first control, Shift+Tab goes back out, and none of it changes the
// route; Down x2 and Enter then open the third row.
TEST_F(SplitInput, TheSidebarIsOneFocusStopAndFocusNeverChangesTheRoute) {
    for (const char* input : kInputs)
    for (const char* locale : {"en-US", "ar"}) {
        SCOPED_TRACE(std::string(locale) + " " + input);
        vesk_testing::ChildProcess child({VESK_APP_INPUT_CHILD, "keyboard", input}, env(locale, "1040x860"),
                                         {"VESKSCRIPT_PORT"});
        std::vector<std::string> errors;
        std::vector<std::string> all;
        while (std::optional<std::string> line = child.read_line(std::chrono::seconds(30))) {
            if (*line == "RETURNED") break;
            all.push_back(*line);
        }
        std::vector<Fields> states;
        std::vector<std::vector<std::string>> tabs(1);
        for (const std::string& line : all) {
            EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
            if (line.rfind("STATE", 0) == 0) {
                states.push_back(fields_of(line));
                tabs.emplace_back();
            } else if (line.rfind("TAB ", 0) == 0) {
                std::istringstream in(line.substr(4));
                std::string where, route;
                in >> where >> route;
                EXPECT_EQ(route, "route=") << line;
                tabs.back().push_back(where);
            }
        }
        ASSERT_EQ(states.size(), 5u);
        EXPECT_EQ(number(states[0], "sidebar_width"), 300);
        // Tab: the sidebar is met once at most on the way into the page.
        ASSERT_FALSE(tabs[1].empty());
        EXPECT_EQ(tabs[1].back(), "page");
        EXPECT_LE(std::count(tabs[1].begin(), tabs[1].end(), "sidebar"), 1);
        EXPECT_EQ(states[1]["focus"], "page");
        EXPECT_EQ(states[1]["route"], "");
        // The focus ring shows in the page and stays while the keyboard is
        // in use.
        EXPECT_EQ(states[1]["ring"], "1");
        // Shift+Tab back out of the page into the sidebar.
        ASSERT_FALSE(tabs[2].empty());
        EXPECT_EQ(tabs[2].back(), "sidebar");
        EXPECT_EQ(states[2]["route"], "");
        EXPECT_EQ(states[3]["route"], "");
        EXPECT_EQ(states[3]["focus"], "sidebar");
        // The arrows move a visible focus ring.
        EXPECT_EQ(states[3]["ring"], "1");
        EXPECT_EQ(states[4]["route"], "city-1");
        EXPECT_EQ(states[4]["page"].rfind("travel_screen", 0), 0u);
    }
}

// From the header's sidebar button, where the focus starts, Down goes onto
// the selected row (never onto the sidebar's scrolled window, which shows
// no ring and takes no key); the arrows then move between rows and Enter
// opens the focused one.
TEST_F(SplitInput, AnArrowFromTheHeaderLandsOnASidebarRow) {
    struct Expected {
        const char* focus;
        int row;
        const char* route;
    };
    // Before any key, then after Down, Down, Up, Down and Enter.
    constexpr Expected kAfter[] = {{"header:GtkButton", -1, ""},       {"sidebar:GtkListBoxRow", 0, ""},
                                   {"sidebar:GtkListBoxRow", 1, ""},   {"sidebar:GtkListBoxRow", 0, ""},
                                   {"sidebar:GtkListBoxRow", 1, ""},   {"sidebar:GtkListBoxRow", 1, "city-0"}};
    for (const char* input : kInputs)
    for (const char* locale : {"en-US", "ar"}) {
        SCOPED_TRACE(std::string(locale) + " " + input);
        vesk_testing::ChildProcess child({VESK_APP_INPUT_CHILD, "arrows", input}, env(locale, "1040x860"),
                                         {"VESKSCRIPT_PORT"});
        std::vector<std::string> errors;
        const std::vector<std::string> arrows = lines(child, "ARROW", &errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        ASSERT_EQ(arrows.size(), std::size(kAfter));
        for (std::size_t i = 0; i < arrows.size(); ++i) {
            SCOPED_TRACE(arrows[i]);
            Fields f = fields_of(arrows[i]);
            EXPECT_EQ(f["focus"], kAfter[i].focus);
            EXPECT_EQ(number(f, "row"), kAfter[i].row);
            EXPECT_EQ(f["route"], kAfter[i].route);
            // Moved by the keyboard: the ring shows on the row.
            if (i > 0) {
                EXPECT_EQ(f["ring"], "1");
            }
        }
    }
}

// The focus in the sidebar when the window narrows until the split folds
// goes into the page, as when the sidebar is hidden by F9: never onto the
// divider, which shows no ring and from which the next Tab lands on a row
// that opens its page. Widening keeps a focus in the page or in a sidebar
// shown instead of the page; ten quick crossings end like one.
TEST_F(SplitInput, AFocusInTheSidebarGoesIntoThePageWhenTheSplitFolds) {
    struct Expected {
        const char* step;
        const char* focus;
    };
    constexpr Expected kAfter[] = {
        {"start", "header"},       {"row", "sidebar"},         {"folded", "page"},
        {"unfolded", "page"},      {"tab", "page"},            {"shown", "sidebar"},
        {"beside", "sidebar"},     {"folded_again", "page"},   {"shown_again", "sidebar"},
        {"crossed", "page"},       {"tab_again", "page"},
    };
    for (const char* input : kInputs) {
        SCOPED_TRACE(input);
        vesk_testing::ChildProcess child({VESK_APP_INPUT_CHILD, "fold", input}, env("en-US", "1040x860"),
                                         {"VESKSCRIPT_PORT"});
        std::vector<std::string> errors;
        const std::vector<std::string> focus = lines(child, "FOCUS", &errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        ASSERT_EQ(focus.size(), std::size(kAfter));
        for (std::size_t i = 0; i < focus.size(); ++i) {
            SCOPED_TRACE(focus[i]);
            std::istringstream in(focus[i]);
            std::string word, step;
            in >> word >> step;
            EXPECT_EQ(step, kAfter[i].step);
            Fields f = fields_of(focus[i]);
            EXPECT_EQ(f["at"].substr(0, f["at"].find(':')), kAfter[i].focus);
            EXPECT_EQ(f["mapped"], "1");
            // Nothing here opens a page.
            EXPECT_EQ(f["route"], "");
        }
    }
}

// Tab and Shift+Tab on a divider that F8 focused give the focus back and
// move on as from there: from a sidebar row, past the sidebar (into the
// page, or back to the header), never onto the row next to the focused one,
// which would open its page. From the page, GTK's own Tab is kept.
TEST_F(SplitInput, TabFromTheDividerLeavesTheSidebarWithoutOpeningAPage) {
    struct Expected {
        const char* step;
        const char* at;
        int row;
    };
    constexpr Expected kAfter[] = {
        {"start", "header:GtkButton", -1},        {"down", "sidebar:GtkListBoxRow", 2},
        {"f8", "other:GtkPaned:GtkPaned", -1},   {"tab", "page:GtkButton", -1},
        {"shift_tab_in", "sidebar:GtkListBoxRow", 0}, {"down_again", "sidebar:GtkListBoxRow", 2},
        {"f8_again", "other:GtkPaned:GtkPaned", -1},  {"shift_tab", "header:GtkButton", -1},
        {"down_once_more", "sidebar:GtkListBoxRow", 2}, {"f8_f8", "other:GtkPaned:GtkPaned", -1},
        {"tab_from_inner", "page:GtkButton", -1}, {"f8_in_page", "other:GtkPaned:GtkPaned", -1},
        {"tab_in_page", "page:GtkButton", -1},
    };
    for (const char* input : kInputs) {
        SCOPED_TRACE(input);
        vesk_testing::ChildProcess child({VESK_APP_INPUT_CHILD, "divider", input}, env("en-US", "1040x860"),
                                         {"VESKSCRIPT_PORT"});
        std::vector<std::string> errors;
        const std::vector<std::string> steps = lines(child, "DIVIDER", &errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        ASSERT_EQ(steps.size(), std::size(kAfter));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(steps[i]);
            std::istringstream in(steps[i]);
            std::string word, step;
            in >> word >> step;
            EXPECT_EQ(step, kAfter[i].step);
            Fields f = fields_of(steps[i]);
            EXPECT_EQ(f["at"], kAfter[i].at);
            EXPECT_EQ(number(f, "row"), kAfter[i].row);
            // Nothing here opens a page.
            EXPECT_EQ(f["route"], "");
        }
    }
}

// Settings (row 30) opened from Discover's button, and a city far down the
// list, scroll the sidebar so the selected row shows; Discover scrolls back.
TEST_F(SplitInput, OpeningAPageElsewhereKeepsTheSelectedRowInView) {
    vesk_testing::ChildProcess child({VESK_APP_INPUT_CHILD, "reveal"}, env("en-US", "1040x860"), {"VESKSCRIPT_PORT"});
    std::vector<std::string> errors;
    const std::vector<std::string> rows = lines(child, "ROW", &errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(rows.size(), 4u);
    std::vector<Fields> r;
    for (const std::string& line : rows) r.push_back(fields_of(line));
    EXPECT_EQ(r[0]["index"], "0");
    EXPECT_EQ(r[0]["offset"], "0");
    EXPECT_EQ(r[1]["index"], "30");
    EXPECT_EQ(r[1]["shown"], "1");
    EXPECT_GT(number(r[1], "offset"), 0);
    EXPECT_EQ(r[2]["index"], "0");
    EXPECT_EQ(r[2]["shown"], "1");
    EXPECT_EQ(r[3]["index"], "28");
    EXPECT_EQ(r[3]["shown"], "1");
}

// A number typed into a stepper counts once the field lets go of the
// focus. A click on a sidebar row opens another page at once, and the back
// keys and the mouse's back button leave the page without moving the
// focus: what was typed reaches the trip before the page holding it goes,
// and the next city's planner shows it.
TEST_F(SplitInput, ANumberTypedAndLeftWithoutEnterOrTabIsKept) {
    for (const char* locale : {"en-US", "ar"}) {
        SCOPED_TRACE(locale);
        vesk_testing::ChildProcess child({VESK_APP_INPUT_CHILD, "commit"}, env(locale, "1040x860"), {"VESKSCRIPT_PORT"});
        std::vector<std::string> errors;
        const std::vector<std::string> steps = lines(child, "STEPPER", &errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        ASSERT_EQ(steps.size(), 7u);
        std::vector<Fields> s;
        for (const std::string& line : steps) s.push_back(fields_of(line));
        EXPECT_EQ(s[0]["route"], "city-0");
        EXPECT_EQ(s[0]["value"], "2");
        // Typed, not yet taken.
        EXPECT_EQ(s[1]["value"], "2");
        EXPECT_EQ(s[1]["text"], "7");
        EXPECT_EQ(s[2]["route"], "city-1");
        EXPECT_EQ(s[2]["value"], "7");
        // Alt+Left and the mouse's back button go back to Discover.
        EXPECT_EQ(s[3]["route"], "");
        EXPECT_EQ(s[4]["route"], "city-3");
        EXPECT_EQ(s[4]["value"], "5");
        EXPECT_EQ(s[5]["route"], "");
        EXPECT_EQ(s[6]["route"], "city-4");
        EXPECT_EQ(s[6]["value"], "4");
    }
}

}  // namespace
