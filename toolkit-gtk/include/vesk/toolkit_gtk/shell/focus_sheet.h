#pragma once
// The focus style sheet: the focus ring of views that take keyboard focus
// themselves, and the bare look of buttons stretched over content of their
// own ("vesk-custom-content").

namespace vesk_toolkit_gtk {

// The sheet's exact text.
extern const char* const kFocusStyleSheet;

// Adds the sheet to the default display at the application priority, once
// per thread (the attempt counts even without a display).
void install_focus_style_sheet();

}  // namespace vesk_toolkit_gtk
