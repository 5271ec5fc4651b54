#pragma once
// Per-thread records of the control widgets: buttons, toggles, text fields,
// sliders, images, progress indicators, pickers and text areas. They sit
// beside ToolkitState rather than in it; every table is a side table, so a
// removed widget's entries go with the rest of its records.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtk/gtk.h>

#include "vesk/core/theme.h"
#include "vesk/core/tree/props.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/spec/side_table.h"

namespace vesk_toolkit_gtk::detail {

// What a button's style left behind: the colour its symbolic icons are
// drawn in and the style itself, so that a theme change can apply it again.
// Entries are purged when the button is finalized, so a key is a live
// button.
struct ButtonRecord {
    vesk_core::Color content_color;
    vesk_core::ButtonStyle style;
};

// What a button shows: its title, its icon and whether only the icon is
// shown, so that a style change can show the icon again in the new colour.
struct ButtonContent {
    std::string title;
    vesk_core::ListItemIcon icon;
    bool icon_only = false;
};

// What an image was built from, so that an update or a theme change can
// load it again.
struct ImageRecord {
    vesk_core::ImageContent source;
    std::optional<vesk_core::ThemeColor> color;
    bool tint = false;
};

// An image drawn in the appearance's own colour (no colour given: white
// when dark, dark grey when light) that no other record builds again, as
// a header bar item's: what it shows (a built-in symbol or a named image)
// and whether it was drawn for the dark appearance, so that a switch draws
// it again and leaves it alone when its colour stays.
struct AppearanceImage {
    std::variant<std::uint8_t, std::string> source;
    bool drawn_dark = false;
};

// A flag shared by a control's handlers and the backend code that writes
// the control: while it is set the handlers report nothing.
using ChangeFlag = std::shared_ptr<bool>;

// Sets a flag for the life of a scope, clearing it on the way out.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// One picker widget: exactly one of the three forms is in use. The picker
// widget is the drop-down, or the box that holds the buttons. The record
// holds one reference to each button (not to the drop-down, which is the
// widget the record is kept under).
struct PickerRecord {
    PickerRecord() = default;
    PickerRecord(const PickerRecord&) = delete;
    PickerRecord& operator=(const PickerRecord&) = delete;
    ~PickerRecord() {
        for (GtkToggleButton* b : toggle_buttons) g_object_unref(b);
        for (GtkCheckButton* b : check_buttons) g_object_unref(b);
    }

    std::vector<GtkToggleButton*> toggle_buttons;
    std::vector<GtkCheckButton*> check_buttons;
    ChangeFlag programmatic = std::make_shared<bool>(false);
    GtkDropDown* drop_down = nullptr;
    // The form of a row of buttons, kept for a row that has none yet.
    bool segmented = false;
};

// One multi-line text area, kept under its widget (the overlay that holds
// the scrolled text view and the placeholder). The extra menu saved while
// the area is not selectable holds one reference.
struct TextAreaRecord {
    TextAreaRecord() = default;
    TextAreaRecord(const TextAreaRecord&) = delete;
    TextAreaRecord& operator=(const TextAreaRecord&) = delete;
    ~TextAreaRecord() {
        if (saved_menu) g_object_unref(saved_menu);
    }

    GtkTextView* view = nullptr;
    GtkTextBuffer* buffer = nullptr;
    // Set while the backend writes the props' text, so the write is not
    // reported as an edit.
    ChangeFlag updating = std::make_shared<bool>(false);
    // Whether GTK is inside a user's edit of the buffer (a key press, a
    // paste), and the text the program gave meanwhile: GTK refuses to
    // restart the undo history there, so that text waits for the edit's end.
    struct ProgramText {
        bool in_user_edit = false;
        // The user's edit changed the text: reported once, at its end.
        bool edited = false;
        std::optional<std::string> waiting;
        std::weak_ptr<TextAreaRecord> area;
    };
    std::shared_ptr<ProgramText> program = std::make_shared<ProgramText>();
    // The pixel height of one line of the area's font.
    double line_height = 0;
    std::uint64_t extra = 0;
    // The visible line range measurement keeps to (0: no maximum).
    std::uint32_t min_lines = 1;
    std::uint32_t max_lines = 0;
    // Shared with the handlers that stop selecting, copying and the menu.
    std::shared_ptr<bool> selectable = std::make_shared<bool>(true);
    GMenuModel* saved_menu = nullptr;
};

struct ControlState {
    ControlState();
    ControlState(const ControlState&) = delete;
    ControlState& operator=(const ControlState&) = delete;

    vesk_spec::SideTable<ButtonRecord> buttons;
    vesk_spec::SideTable<ButtonContent> button_contents;
    // Tint classes whose rule is installed on the default display.
    vesk_process::BorrowCell<std::set<std::string>> tint_classes;

    vesk_spec::SideTable<ImageRecord> images;
    vesk_spec::SideTable<AppearanceImage> appearance_images;
    // A spinner's size: 24 or 48 pixels.
    vesk_spec::SideTable<double> spinners;

    // Held while the backend itself sets an entry's text or a scale's value.
    bool suppress_entry_changed = false;
    bool suppress_range_changed = false;

    // Shared records; the tables release them (and their references) when
    // the widget goes.
    vesk_spec::SideTable<std::shared_ptr<PickerRecord>> pickers;
    vesk_spec::SideTable<std::shared_ptr<TextAreaRecord>> text_areas;
    // Drop-down choice updates waiting on idle; selections wait behind them.
    std::uint64_t deferred_choice_updates = 0;

    // The node each control was built for.
    vesk_spec::SideTable<std::uint64_t> nodes;
};

// The thread's record, created on first use.
ControlState& control_state();

}  // namespace vesk_toolkit_gtk::detail
