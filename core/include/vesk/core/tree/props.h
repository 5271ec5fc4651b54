#pragma once
// The props records that node creation reads: the tree mirrors a few of
// their fields into the new node so that automation and the row machinery
// can read a widget's state without asking the widget. The pieces own the
// meaning of every field; the tree reads only those named here.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/core/local_date.h"
#include "vesk/core/menu/menu_item.h"
#include "vesk/core/theme.h"
#include "vesk/core/toolkit/draw_command_stream.h"
#include "vesk/core/tree/text_style.h"
#include "vesk/geometry/color.h"

namespace vesk_core {

// A "vesk.label" node. The tree mirrors `style` and `text`; the backend
// reads the rest. `runs` style byte ranges of `text` (empty for plain
// text); the pieces hand over runs that passed their checks.
struct LabelProps {
    LabelProps() = default;
    LabelProps(TextStyle style, std::string text) : style(std::move(style)), text(std::move(text)) {}

    TextStyle style;
    std::string text;
    std::vector<StyledRun> runs;
    std::optional<ThemeColor> color;
    double letter_spacing = 0;  // in units of the font's pixel size
    double line_height = 0;     // a multiple of the font's pixel size
    std::uint32_t max_lines = 0;  // 0 unlimited
    std::uint8_t dim = 0;         // shown as secondary text
    std::uint8_t wrap = 0;
    std::uint8_t selectable = 0;
    std::uint8_t truncation = 0;  // 0 end, 1 start, 2 middle, 3 none
    std::uint8_t alignment = 0;   // 0 leading, 1 centre, 2 trailing, 3 justified
};

// What an image node shows: a name (an asset or symbol, or an image
// reference), shared image data (an SVG document, by identity), or an
// image id.
struct ImageContent {
    std::variant<std::string, std::shared_ptr<const std::string>, std::uint64_t> value;
    friend bool operator==(const ImageContent&, const ImageContent&) = default;
};

// A "vesk.image" node. With an aspect ratio the node keeps width ÷ height
// at it; `tint` is the colour handed to the loader and `recolour` whether
// the image is coloured with it.
struct ImageProps {
    ImageContent content;
    std::optional<ThemeColor> tint;
    std::optional<double> aspect_ratio;
    std::uint8_t extra = 0;     // carried unchanged for the backend
    std::uint8_t recolour = 0;  // colour the image with `tint`
    std::uint8_t fit = 0;       // 0 contain, 1 cover, 2 fill
};

// The document strip of a navigation view: the backend shows a tab strip
// of open pages.
struct NavDocuments {
    std::string first;
    std::string second;
    std::uint8_t flag = 0;
    friend bool operator==(const NavDocuments&, const NavDocuments&) = default;
};

// --- Navigation containers, split views, inspectors and covers -----------

// The per-row contents of a navigation menu, in the order the row builder
// takes them. Every list but the titles may be shorter than the titles; a
// missing element counts as none.
struct NavMenuRows {
    std::vector<std::string> titles;
    std::vector<std::optional<std::string>> leading_images;
    std::vector<std::optional<std::string>> trailing_texts;
    std::vector<std::optional<std::string>> trailing_images;
    std::vector<std::optional<ThemeColor>> trailing_colors;
    std::vector<std::optional<std::string>> section_titles;  // a present one starts a section
    std::vector<std::optional<ThemeColor>> leading_colors;
    std::vector<std::vector<MenuItem>> row_menus;            // empty: no menu
    friend bool operator==(const NavMenuRows&, const NavMenuRows&) = default;
};

// A "vesk.nav_menu" node: the selected row, the route key of every row and
// the rows. The tree mirrors the selection.
struct NavMenuProps {
    std::optional<std::uint32_t> selected;
    std::vector<std::string> entry_keys;
    NavMenuRows rows;
};

// The tabs of a "vesk.nav" node shown as a tab view.
struct NavTabConfig {
    std::string new_tab_label;
    bool show_new_tab = false;
};

// The search field a navigation view asks its backend to show in the
// content (its search is not a toolbar item): the text it starts with and
// its placeholder. The field reports typing as event 46 and submitting as
// event 49 on the "vesk.nav" node; later texts come as SearchFieldUpdate.
struct NavSearchField {
    std::string text;
    std::string placeholder;
};

// A "vesk.nav" node: the navigation split view. `presentation` is the one
// the backend builds first (0 side by side, 1 stacked, 2 tabbed, 3 tabbed
// in its second form); `search` is the sidebar search field's record. With
// `tabs` the GTK backend shows a tab view whatever the style; else style 0 is
// the three-pane split (its middle column only with `content_list`), 1 the
// page stack with back navigation, 2 and more the view stack with its
// switcher.
struct NavProps {
    bool content_list = false;  // a middle column is built
    double content_list_width = 300.0;
    std::string title;
    std::optional<NavDocuments> documents;
    std::any search;  // a NavSearchField; empty without a search field in the content
    bool automatic = false;
    bool sidebar_toggle = false;
    bool content_shown = true;
    bool node_flag = false;
    std::uint8_t presentation = 0;
    std::optional<NavTabConfig> tabs;
    std::uint8_t style = 0;
    // The sidebar column's width; absent: the backend's own.
    std::optional<double> sidebar_width;
};

// A "vesk.nav_page" node: one page of a navigation view; `flag` is the
// page's per-route flag, the column picks the three-pane split's slot
// (0 sidebar, 1 content column, 2 detail column).
struct NavPageProps {
    std::string title;
    std::uint8_t flag = 0;
    std::uint8_t column = 2;
};

// A "vesk.split" node: the divider at `fraction` of the extent, each pane
// at least `minimum` long. Orientation 0 horizontal, 1 vertical.
struct SplitProps {
    double fraction = 0.5;
    double minimum = 80;
    std::uint8_t orientation = 0;
};

// A "vesk.inspector" node: a side pane of `pane_width` beside the main
// content, at the end unless `at_start`.
struct InspectorProps {
    double pane_width = 280;
    std::uint8_t shown = 0;
    std::uint8_t at_start = 0;
};

// "vesk.split_pane" and "vesk.inspector_pane": which side the pane goes to
// (0 start or main, 1 end or pane, 2 chosen by position).
struct SplitPaneProps {
    std::uint8_t role = 0;
};
struct InspectorPaneProps {
    std::uint8_t role = 0;
};

// A "vesk.cover" node's presentation; the GTK backend reads the half-height
// flag (1 = presented as a sheet over the lower half of the window).
struct CoverProps {
    std::uint8_t sheet = 0;
    std::uint8_t half_height = 0;
    std::uint8_t first_style = 0;
    std::uint8_t second_style = 0;
};

// An icon as the backend shows it (list items, buttons): none, a built-in symbol
// index, or an image reference.
struct ListItemIcon {
    std::variant<std::monostate, std::uint8_t, std::string> value;
    friend bool operator==(const ListItemIcon&, const ListItemIcon&) = default;
};

// A button's look: 2 suggested, 3 tinted with `tint`, 5 flat, the others
// plain.
struct ButtonStyle {
    std::uint8_t variant = 0;
    std::optional<ThemeColor> tint;
    friend bool operator==(const ButtonStyle&, const ButtonStyle&) = default;
};

// A "vesk.button" node. The tree mirrors title, enabled and checked.
struct ButtonProps {
    ButtonProps() = default;
    explicit ButtonProps(std::string title, bool enabled = true, bool checked = false)
        : title(std::move(title)), enabled(enabled), checked(checked) {}

    std::string title;
    bool enabled = true;
    bool checked = false;
    ListItemIcon icon;  // none, a built-in symbol or a named icon
    std::optional<ThemeColor> content_color;
    ButtonStyle style;
    std::uint8_t custom_content = 0;  // the button is stretched over content of its own
    std::uint8_t icon_placement = 0;
    std::uint8_t first_flag = 0;   // carried unchanged for the backend
    std::uint8_t second_flag = 0;  // carried unchanged for the backend
};

// A "vesk.toggle" node: a switch, or a check box with `checkbox`.
// The constructors take the fields in order, so the brace forms of the
// records' first fields keep working.
struct ToggleProps {
    ToggleProps() = default;
    ToggleProps(bool value, bool enabled = true, bool checkbox = false) : value(value), enabled(enabled), checkbox(checkbox) {}

    bool value = false;
    bool enabled = true;
    bool checkbox = false;  // a check box instead of a switch
};

// A "vesk.slider" node over [min, max]; `step` is the native increment.
struct SliderProps {
    SliderProps() = default;
    SliderProps(double value, bool enabled = true, std::optional<double> step = std::nullopt, double min = 0, double max = 1)
        : value(value), enabled(enabled), step(step), min(min), max(max) {}

    double value = 0;
    bool enabled = true;
    // Without a step the native increment is a thousandth of the range.
    std::optional<double> step;
    double min = 0;
    double max = 1;
};

// A "vesk.text_field" node. The tree mirrors text and enabled. `label` is
// the form row's title when the field took it; the two extra texts and the
// extra byte are carried unchanged for backends that use them.
struct TextFieldProps {
    TextFieldProps() = default;
    TextFieldProps(std::string text, bool enabled = true) : text(std::move(text)), enabled(enabled) {}

    std::string text;
    bool enabled = true;
    // The hint shown while empty, no frame, and the alignment.
    std::string placeholder;
    std::string label;
    std::optional<std::string> first_extra_text;
    std::optional<std::string> second_extra_text;
    bool frameless = false;
    std::uint8_t extra = 0;
    std::uint8_t alignment = 0;  // 0 start, 1 centre, 2 end
};

// A "vesk.progress" node: a determinate bar with a fraction, an activity
// indicator without one.
struct ProgressProps {
    std::optional<double> fraction;  // absent = indeterminate
    std::uint8_t spinning = 0;       // the activity indicator spins
    std::uint8_t large = 0;          // 48 × 48 instead of 24 × 24
};

// A "vesk.divider" node.
struct DividerProps {
    std::uint8_t vertical = 0;
};

// A "vesk.picker" node: `options` are the option labels. `label` is the
// form row's title a drop-down took; `reserved` is carried unchanged.
struct PickerProps {
    PickerProps() = default;
    PickerProps(std::vector<std::string> options, std::uint64_t selected = 0, bool enabled = true)
        : options(std::move(options)), selected(selected), enabled(enabled) {}

    std::vector<std::string> options;
    std::uint64_t selected = 0;
    bool enabled = true;
    std::string label;
    std::uint8_t style = 0;  // 0 drop-down, 1 linked toggle buttons, 2 check buttons
    std::vector<std::uint64_t> reserved;
};

// A "vesk.piece.datepicker" node, drawn by the renderer of that kind: a
// calendar in place (style 2) or a button that opens one.
struct DateProps {
    std::optional<Date> min;
    std::optional<Date> max;
    Date value;
    bool enabled = true;
    std::uint8_t style = 0;
};

struct TextAreaProps {
    TextAreaProps() = default;
    explicit TextAreaProps(std::string text) : text(std::move(text)) {}

    // The font: its size and (semibold for style 4) its weight.
    TextStyle text_style;
    std::string text;
    // Shown while the text is empty.
    std::string placeholder;
    // A value the backend keeps with the area for its later updates.
    std::uint64_t extra = 0;
    // The visible line range (a maximum of 0 has no limit).
    std::uint32_t min_lines = 1;
    std::uint32_t max_lines = 0;
    bool editable = true;
    // Whether text can be selected, copied or cut and the context menu
    // opens.
    bool selectable = true;
    // Enter submits (NodeEvent 2) instead of inserting a line break.
    bool submit_on_enter = false;
};

// The props of a node that has no content of its own ("vesk.layout").
struct EmptyProps {};

// A "vesk.canvas" node: its drawing, empty at creation; later drawings
// arrive through tree_draw_canvas.
struct CanvasProps {
    std::shared_ptr<const DrawCommandStream> commands = std::make_shared<const DrawCommandStream>();
};

// A "vesk.scroll" node. The GTK backend reads the axis, hide indicators,
// report offsets and report phases; the rest is for backends that use it.
struct ScrollProps {
    std::optional<std::pair<double, double>> offset_range;  // minimum, maximum
    std::optional<double> extra;
    std::uint8_t axis = 0;  // 0 vertical, 1 horizontal
    std::uint8_t hide_indicators = 0;
    std::uint8_t first_setting = 0;
    bool report_offsets = false;
    bool report_phases = false;
    std::uint8_t second_setting = 0;
    bool keyboard_dismiss = false;
    friend bool operator==(const ScrollProps&, const ScrollProps&) = default;
};

// A "vesk.list_item" node: the current value of each part, absent texts
// empty and an absent check state false.
struct ListItemProps {
    std::string title;
    std::string subtitle;
    std::string detail;
    ListItemIcon icon;
    std::optional<ThemeColor> tint;
    bool checked = false;
    friend bool operator==(const ListItemProps&, const ListItemProps&) = default;
};

// --- Lists and tree lists -------------------------------------------------------

// A row height shared by lists and tree lists: fixed (tag 0, `value` in
// pixels) or the backend's standard height (tag 1).
struct RowHeight {
    std::uint8_t tag = 1;
    double value = 0;
    static RowHeight fixed(double pixels) { return RowHeight{0, pixels}; }
    static RowHeight standard() { return RowHeight{1, 0}; }
    bool is_fixed() const { return tag == 0; }
    friend bool operator==(const RowHeight&, const RowHeight&) = default;
};

// A "vesk.list" node. The GTK backend reads row_height, selectable,
// reorderable, sectioned and separators (0 off, 1 on, 2 unset).
struct ListProps {
    RowHeight row_height;
    std::string delete_label;
    bool activatable = false;
    bool selectable = false;
    std::uint8_t option_byte_1 = 0;
    bool reorderable = false;
    bool deletable = false;
    bool swipeable = false;
    bool refreshing = false;
    bool sectioned = false;
    std::uint8_t option_byte_2 = 0;
    std::uint8_t separators = 2;
    friend bool operator==(const ListProps&, const ListProps&) = default;
};

// A "vesk.tree" node.
struct TreeProps {
    RowHeight row_height;
    std::optional<double> indent;
    std::uint8_t sections = 0;
    std::uint8_t selectable = 0;
    std::uint8_t native_sections_off = 0;
    std::uint8_t reorderable = 0;
    friend bool operator==(const TreeProps&, const TreeProps&) = default;
};

}  // namespace vesk_core
