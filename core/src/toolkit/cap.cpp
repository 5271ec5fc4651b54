/*
 * Maps capability codes and support levels to text, and raw codes back to the enum. One table
 * drives the names, and both conversions check a code against the same kCapCount bound, so a code
 * that converts to a Cap also has a slot in the table. Nothing here fails loudly: a code past the
 * end gives an empty name or no value.
 */
#include "vesk/core/toolkit/cap.h"

#include <array>

namespace vesk_core {
namespace {
// Indexed by the numeric value of Cap, so the order must match the enum: code 2 reads "Stepper",
// and a name inserted in the middle shifts the ones after it. A surplus name fails to compile, but
// a missing one only leaves an empty view in the last slot.
constexpr std::array<std::string_view, kCapCount> kCapNames = {
    "SearchField",
    "ComboBox",
    "Stepper",
    "DateTimePicker",
    "ColorPicker",
    "PullRefresh",
    "Pager",
    "PullRefreshGesture",
    "DragDrop",
    "DragExternalImport",
    "DragExternalExport",
    "DragMultipleItems",
    "DragFileReferences",
    "DragDeferredReceipt",
    "DragFilePromises",
    "DragExternalMove",
    "ListRecycling",
    "UndoBridge",
    "EditBridge",
    "ListReorder",
    "NavReorder",
    "ListDelete",
    "ListSwipeActions",
    "ListEditing",
    "ListItem",
    "Tree",
    "TreeMove",
    "TreeSections",
    "BaselineAlignment",
    "TextRuns",
    "TextLinks",
    "Lottie",
    "NativeSymbols",
    "Snapshot",
    "NavSplit",
    "NavTabs",
    "NavTabsAdaptive",
    "NavRepresent",
    "NavContentList",
    "NavHeader",
    "Appearance",
    "AppMenu",
    "Dialogs",
    "FileDialogs",
    "FolderDialog",
    "Animation",
    "Cover",
    "CoverSheet",
    "StatusBarHidden",
    "TextEditable",
    "TextSelectable",
    "LabelSelection",
    "TextSpellCheck",
    "MultiWindow",
    "AppBadgeCount",
    "AppBadgeText",
    "AppBadgeDot",
    "Toolbar",
    "ToolbarSearch",
    "Inspector",
    "Split",
    "Cursor",
    "FontList",
    "ReduceMotion",
    "Announce",
    "ImageDecode",
    "ImageEncode",
    "ImageProperties",
    "CanvasBitmap",
    "CanvasPdf",
    "WindowStates",
    "WindowFullscreen",
    "ContentProtection",
    "WindowTabbing",
    "DockMenu",
    "WindowGeometry",
    "WindowPosition",
    "WindowLevel",
    "WindowAppearance",
    "RequestAttention",
    "FramelessWindow",
    "OverlayTitleBar",
    "TransparentWindow",
    "WindowMaterial",
    "DragRegion",
    "StatusItem",
    "AppProgress",
    "DockVisibility",
    "Monitors",
    "DynamicShortcuts",
    "ListSections",
    "ShareActions",
    "ScrollOffset",
    "ScrollPhases",
    "ScrollSnap",
    "ScrollZoom",
    "ScrollKeyboardDismiss",
    "PagerProgress",
    "ListViewport",
    "ListReaderScroll",
    "DisclosureGroup",
    "ListScrollAlign",
    "Focusable",
    "KeyPhases",
    "HitSlop",
    "NavDrawer",
    "FormTrailing",
    "FieldLabel",
    "NavLargeTitle",
};
}  // namespace

// The cast can yield a code the enum doesn't define, so the bound is tested before indexing.
std::string_view cap_name(Cap cap) {
    const auto code = static_cast<std::uint8_t>(cap);
    return code < kCapCount ? kCapNames[code] : std::string_view{};
}

// The highest code accepted is kCapCount - 1; kCapCount itself already gives nullopt.
std::optional<Cap> cap_from_code(std::uint8_t code) {
    if (code >= kCapCount) return std::nullopt;
    return static_cast<Cap>(code);
}

std::string_view cap_support_name(CapSupport support) {
    switch (support) {
        case CapSupport::Native: return "Native";
        case CapSupport::Partial: return "Partial";
        case CapSupport::Unsupported: return "Unsupported";
    }
    // Reached only when the value matches none of the cases, for instance after a cast from a raw
    // number.
    return "Unsupported";
}

}  // namespace vesk_core
