#pragma once
// The one-byte class of a piece kind by which the backend builds its widget.

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk_toolkit_gtk {

enum class NativeKind : std::uint8_t {
    Container = 0,
    Label = 1,
    Button = 2,
    Toggle = 3,
    Slider = 4,
    TextField = 5,
    TextArea = 6,
    Picker = 7,
    Divider = 8,
    Scroll = 9,
    Image = 10,
    Progress = 11,
    Canvas = 12,
    Nav = 13,
    NavPage = 14,
    NavMenu = 15,
    List = 16,
    ListCell = 17,
    Tree = 18,
    Cover = 19,
    Inspector = 20,
    InspectorPane = 21,
    Split = 22,
    SplitPane = 23,
    ListItem = 24,
    Other = 255,
};

// Exact, byte-for-byte: no prefix, case folding or trimming.
NativeKind native_kind_of(std::string_view kind);
// Whether GTK is asked for the kind's size.
bool measured_natively(std::string_view kind);
// "⟨kind⟩", the text of the placeholder label.
std::string placeholder_text(std::string_view kind);

}  // namespace vesk_toolkit_gtk
