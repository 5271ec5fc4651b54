#pragma once
// Typed property updates the tree recognises. An update travels as an owned
// std::any; the tree mirrors what it understands into the node and hands
// every update, known or not, to the backend unchanged. Each record is a
// tagged union of its variants.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/core/tree/props.h"

namespace vesk_core {

struct LabelUpdate {
    struct PlainText { std::string text; };                    // 0
    struct Color { std::optional<ThemeColor> color; };         // 1
    struct Style { TextStyle style; };                         // 2
    struct StyledText { std::string text; std::vector<StyledRun> runs; };  // 3
    struct Layout {                                            // 4
        double letter_spacing = 0;
        double line_height = 0;
        std::uint32_t max_lines = 0;
        std::uint8_t truncation = 0;
        friend bool operator==(const Layout&, const Layout&) = default;
    };
    std::variant<PlainText, Color, Style, StyledText, Layout> value;
};

struct ButtonUpdate {
    // Title and icon together, for a button with an icon.
    struct Content {
        std::string title;
        ListItemIcon icon;
        std::optional<ThemeColor> content_color;
        std::uint8_t icon_placement = 0;
    };
    struct Title { std::string title; };                    // 0
    struct Enabled { bool enabled; };                       // 2
    struct Checked { bool checked; };                       // 3
    struct Style { ButtonStyle style; };                    // 4
    std::variant<Content, Title, Enabled, Checked, Style> value;
};

struct ToggleUpdate {
    struct Value { bool on; };         // 0
    struct Enabled { bool enabled; };  // 1
    std::variant<Value, Enabled> value;
};

struct SliderUpdate {
    struct Value { double value; };    // 0
    struct Enabled { bool enabled; };  // 1
    std::variant<Value, Enabled> value;
};

struct PickerUpdate {
    struct Options { std::vector<std::string> labels; };                          // 0
    struct Selected { std::uint64_t index; };                                     // 1
    struct SharedOptions { std::shared_ptr<const std::vector<std::string>> labels; };  // 2
    struct Enabled { bool enabled; };                                             // 3
    std::variant<Options, Selected, SharedOptions, Enabled> value;
};

struct TextUpdate {
    std::optional<std::string> text;
};

struct ProgressUpdate {
    struct Indeterminate {};                // 0
    struct Fraction { double fraction; };   // 1
    struct Byte { std::uint8_t value; };    // 2
    std::variant<Indeterminate, Fraction, Byte> value;
};

struct TextFieldUpdate {
    // The backend leaves the widget alone when `keep` is nonzero or the
    // widget already shows the text.
    struct Text { std::string text; std::uint8_t keep = 0; };
    struct Placeholder { std::optional<std::string> text; };  // 0
    struct Enabled { bool enabled; };                          // 2
    // Character positions, in either order.
    struct Selection { std::uint64_t start; std::uint64_t end; };  // 3
    struct Label { std::string text; };  // the form label, for backends that show it
    std::variant<Text, Placeholder, Enabled, Selection, Label> value;
};

// A multi-line "vesk.text_area" node.
struct TextAreaUpdate {
    struct Text { std::string text; };         // 0
    struct Editable { bool editable; };        // 1
    struct Selectable { bool selectable; };    // 2
    std::variant<Text, Editable, Selectable> value;
};

struct DateUpdate {
    struct Value { Date date; };       // 0: show and select the date
    struct Enabled { bool enabled; };  // 1
    std::variant<Value, Enabled> value;
};

// --- Navigation containers, split views, inspectors and covers -----------

// A navigation menu's whole model: its rows, the route key of each row and,
// when only some rows changed, their indices.
struct NavMenuModel {
    NavMenuRows rows;
    std::vector<std::string> entry_keys;
    std::optional<std::vector<std::uint32_t>> changed_rows;
};

struct NavMenuUpdate {
    struct Model { NavMenuModel model; };                                // 0, no row selected
    struct SelectedModel { NavMenuModel model; std::uint32_t selected = 0; };  // 1
    struct Entries { std::vector<MenuItem> entries; };                   // 2
    struct SecondEntries { std::vector<MenuItem> entries; };             // 3
    struct Selection { std::optional<std::uint32_t> index; };            // 4
    // Row progress: row index and fraction (none: no ring).
    struct Progress { std::vector<std::pair<std::uint64_t, std::optional<double>>> rows; };
    // The marked rows' indices.
    struct Marks { std::vector<std::uint64_t> rows; };
    // Navigation menu: whether the menu is shown (its shown-flag binding).
    struct Shown { bool shown = false; };
    std::variant<Model, SelectedModel, Entries, SecondEntries, Selection, Progress, Marks, Shown> value;
};

// What a navigation view sends its own "vesk.nav" node. The alternative's
// position is the update's number.
struct NavUpdate {
    struct Pop {};                                      // 0: pop the topmost page
    struct Title { std::string title; };                // 1: the current page's title changed
    struct Unused {};                                   // 2
    struct PopAllowed { bool allowed; };                // 3: whether a pop may happen
    struct Presentation { std::uint8_t presentation; }; // 4
    struct SelectPage { std::uint64_t index; };         // 5: tabbed
    struct PageOrder { std::vector<std::uint64_t> order; };  // 6: tabbed
    struct ContentList { bool shown; };                 // 7: the middle column
    struct ContentLayer { bool shown; };                // 8: stacked
    struct AwayFromDefault { bool away; };              // 9
    struct StackDepth { bool deep; };                   // 10
    struct MenuSelected {};                             // 11
    struct NodeFlag { bool value; };                    // 12: the view's node flag changed
    struct PagePushed { std::string title; std::uint8_t flag = 0; };  // a page was pushed with this title
    std::variant<Pop, Title, Unused, PopAllowed, Presentation, SelectPage, PageOrder, ContentList, ContentLayer,
                 AwayFromDefault, StackDepth, MenuSelected, NodeFlag, PagePushed>
        value;
};

// Whether a tab view's tab bar shows.
struct NavTabBarVisible {
    bool visible = true;
};

struct SplitUpdate {
    struct Orientation { std::uint8_t orientation = 0; };  // 0
    struct Position { double fraction = 0.5; };            // 1
    std::variant<Orientation, Position> value;
};

// Whether an inspector's pane shows.
struct InspectorUpdate {
    bool shown = false;
};

struct CoverUpdate {
    // The backend reads the background; the cover piece also sends whether
    // the shield was up and the two sizes its background callable gave.
    struct Present {                                            // 0
        std::optional<ThemeColor> background;
        bool shield = false;
        double width = 0;
        double height = 0;
    };
    struct Flag { bool value = false; };                        // 1: the shield went up or down
    struct Dismiss {};                                          // 2
    std::variant<Present, Flag, Dismiss> value;
};

struct ImageUpdate {
    struct Tint { std::optional<ThemeColor> tint; };  // none: the image's own colours
    struct Content { ImageContent content; };
    std::variant<Tint, Content> value;
};

// The offset a "vesk.scroll" node is moved to along its axis.
struct ScrollUpdate {
    double offset = 0;
};

// One part of a "vesk.list_item" node; the backend merges it into the
// node's props and presents the row again.
struct ListItemUpdate {
    struct Title { std::string text; };
    struct Subtitle { std::string text; };
    struct Detail { std::string text; };
    struct Icon { ListItemIcon icon; };
    struct Tint { ThemeColor tint; };
    struct Checked { bool checked; };
    std::variant<Title, Subtitle, Detail, Icon, Tint, Checked> value;
};

// --- Navigation search field ------------------------------------------------

// What a navigation view sends its node when its search field is in the
// content rather than in the toolbar.
struct SearchFieldUpdate {
    struct Text { std::string text; };                        // the field shows this text
    struct Integer { std::int64_t value = 0; };               // the trigger's number
    struct Suggestions { std::vector<std::string> entries; };
    std::variant<Text, Integer, Suggestions> value;
};

}  // namespace vesk_core
