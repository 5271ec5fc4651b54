// End to end: the framework's run over the GTK backend with a container of
// labels of several styles (one wrapping to two lines) and a list item row.
// After the first frame every widget sits at its node's frame, and every
// label is as large as the backend's measurement said.
#include <sstream>

#include "display_support.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;

struct Placed {
    std::string kind;
    double x, y, width, height;       // the node's frame
    double at_x, at_y;                // the widget's position in its parent
    int allocated_width, allocated_height;
    double measured_width, measured_height;
};

// One node as the child program prints it after "NODE ".
Placed read_placed(std::istream& in) {
    Placed p;
    in >> p.kind >> p.x >> p.y >> p.width >> p.height >> p.at_x >> p.at_y >> p.allocated_width >> p.allocated_height >>
        p.measured_width >> p.measured_height;
    return p;
}

TEST(LayoutRun, WidgetsSitAtTheirFramesAndLabelsAtTheirMeasuredSize) {
    Child child({VESK_GTK_CHILD, "layout"}, {}, {"VESK_CAPTURE_SCALE", "VESK_THEME", "VESK_SCRIPT", "VESK_GRESOURCE"});
    std::vector<Placed> nodes;
    for (const std::string& line : child.all_lines()) {
        if (line.rfind("NODE ", 0) != 0) continue;
        ASSERT_EQ(line.find("missing"), std::string::npos) << line;
        std::istringstream in(line.substr(5));
        nodes.push_back(read_placed(in));
    }
    EXPECT_EQ(child.wait(), 0);
    ASSERT_EQ(nodes.size(), 7u) << "the container, five labels and the row";
    int labels = 0;
    for (const Placed& p : nodes) {
        SCOPED_TRACE(p.kind + " at " + std::to_string(p.y));
        EXPECT_NEAR(p.at_x, p.x, 0.01);
        EXPECT_NEAR(p.allocated_width, p.width, 0.5);
        if (p.kind == "vesk.list_item") {
            // The row's margins (8 above and below) lie outside its size
            // request: its content starts 8 below the frame, and the
            // container grows by the 16 pixels.
            EXPECT_NEAR(p.at_y - 8, p.y, 0.01);
            EXPECT_NEAR(p.allocated_height, p.height, 0.5);
            continue;
        }
        EXPECT_NEAR(p.at_y, p.y, 0.01);
        if (p.kind == "vesk.container") {
            EXPECT_GE(p.allocated_height, p.height);
            continue;
        }
        EXPECT_NEAR(p.allocated_height, p.height, 0.5);
        if (p.kind != "vesk.label") continue;
        ++labels;
        EXPECT_NEAR(p.height, p.measured_height, 0.5);
        EXPECT_LE(p.measured_width, p.width + 0.5);
    }
    EXPECT_EQ(labels, 5);
    // The wrapping label is two lines of the regular label above it.
    const Placed& regular = nodes[3];
    const Placed& wrapping = nodes[5];
    EXPECT_GT(wrapping.height, 1.5 * regular.height);
    EXPECT_LT(wrapping.height, 2.5 * regular.height);
}

// A button whose title is one word wider than the window (a long name or
// translation) takes the room the column offers, its title cut with an
// ellipsis: at its whole width it made the column wider than the window,
// and the labels and the row beside it ran off the window's edge with it.
// A disclosure whose title is a sentence and a word wider than the window
// takes the room as well, its title wrapped onto the lines it needs.
TEST(LayoutRun, ALongControlTitleKeepsItsColumnInsideTheWindow) {
    struct Case {
        const char* mode;
        const char* kind;
        bool taller;  // wrapped onto more lines than one
    };
    for (const Case& c : {Case{"long-button", "vesk.button", false}, Case{"long-disclosure", "vesk.piece.disclosure", true}}) {
        SCOPED_TRACE(c.kind);
        Child child({VESK_GTK_CHILD, "layout", c.mode}, {},
                    {"VESK_CAPTURE_SCALE", "VESK_THEME", "VESK_SCRIPT", "VESK_GRESOURCE"});
        std::vector<Placed> nodes;
        int window = 0;
        for (const std::string& line : child.all_lines()) {
            std::istringstream in(line);
            std::string word;
            in >> word;
            if (word == "CONTENT") in >> window;
            if (word != "NODE") continue;
            ASSERT_EQ(line.find("missing"), std::string::npos) << line;
            nodes.push_back(read_placed(in));
        }
        EXPECT_EQ(child.wait(), 0);
        ASSERT_EQ(nodes.size(), 8u) << "the container, five labels, the row and the control";
        ASSERT_GT(window, 0);
        EXPECT_LE(window, 300) << "the content keeps the window's width of 260";
        EXPECT_EQ(nodes.back().kind, c.kind);
        for (const Placed& p : nodes) {
            SCOPED_TRACE(p.kind + " at " + std::to_string(p.y));
            EXPECT_LE(p.x + p.width, window + 0.5);
            EXPECT_LE(p.allocated_width, p.width + 0.5) << "drawn past its frame";
        }
        // A line of the list item's title is about 20 pixels.
        if (c.taller) {
            EXPECT_GT(nodes.back().height, 60) << "the whole title, on the lines it needs";
        }
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
