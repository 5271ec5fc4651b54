#pragma once
// Capabilities a toolkit backend may or may not offer, and its answer for
// each. Pieces ask before choosing between a native and a drawn variant.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk_core {

// Codes 0 to 108; the code is what crosses the toolkit seam as a byte.
enum class Cap : std::uint8_t {
    SearchField = 0,
    ComboBox = 1,
    Stepper = 2,
    DateTimePicker = 3,
    ColorPicker = 4,
    PullRefresh = 5,
    Pager = 6,
    PullRefreshGesture = 7,
    DragDrop = 8,
    DragExternalImport = 9,
    DragExternalExport = 10,
    DragMultipleItems = 11,
    DragFileReferences = 12,
    DragDeferredReceipt = 13,
    DragFilePromises = 14,
    DragExternalMove = 15,
    ListRecycling = 16,
    UndoBridge = 17,
    EditBridge = 18,
    ListReorder = 19,
    NavReorder = 20,
    ListDelete = 21,
    ListSwipeActions = 22,
    ListEditing = 23,
    ListItem = 24,
    Tree = 25,
    TreeMove = 26,
    TreeSections = 27,
    BaselineAlignment = 28,
    TextRuns = 29,
    TextLinks = 30,
    Lottie = 31,
    NativeSymbols = 32,
    Snapshot = 33,
    NavSplit = 34,
    NavTabs = 35,
    NavTabsAdaptive = 36,
    NavRepresent = 37,
    NavContentList = 38,
    NavHeader = 39,
    Appearance = 40,
    AppMenu = 41,
    Dialogs = 42,
    FileDialogs = 43,
    FolderDialog = 44,
    Animation = 45,
    Cover = 46,
    CoverSheet = 47,
    StatusBarHidden = 48,
    TextEditable = 49,
    TextSelectable = 50,
    LabelSelection = 51,
    TextSpellCheck = 52,
    MultiWindow = 53,
    AppBadgeCount = 54,
    AppBadgeText = 55,
    AppBadgeDot = 56,
    Toolbar = 57,
    ToolbarSearch = 58,
    Inspector = 59,
    Split = 60,
    Cursor = 61,
    FontList = 62,
    ReduceMotion = 63,
    Announce = 64,
    ImageDecode = 65,
    ImageEncode = 66,
    ImageProperties = 67,
    CanvasBitmap = 68,
    CanvasPdf = 69,
    WindowStates = 70,
    WindowFullscreen = 71,
    ContentProtection = 72,
    WindowTabbing = 73,
    DockMenu = 74,
    WindowGeometry = 75,
    WindowPosition = 76,
    WindowLevel = 77,
    WindowAppearance = 78,
    RequestAttention = 79,
    FramelessWindow = 80,
    OverlayTitleBar = 81,
    TransparentWindow = 82,
    WindowMaterial = 83,
    DragRegion = 84,
    StatusItem = 85,
    AppProgress = 86,
    DockVisibility = 87,
    Monitors = 88,
    DynamicShortcuts = 89,
    ListSections = 90,
    ShareActions = 91,
    ScrollOffset = 92,
    ScrollPhases = 93,
    ScrollSnap = 94,
    ScrollZoom = 95,
    ScrollKeyboardDismiss = 96,
    PagerProgress = 97,
    ListViewport = 98,
    ListReaderScroll = 99,
    DisclosureGroup = 100,
    ListScrollAlign = 101,
    Focusable = 102,
    KeyPhases = 103,
    HitSlop = 104,
    NavDrawer = 105,
    FormTrailing = 106,
    FieldLabel = 107,
    NavLargeTitle = 108,
};

inline constexpr std::uint8_t kCapCount = 109;

enum class CapSupport : std::uint8_t {
    Native = 0,       // works with native controls
    Partial = 1,      // works with limits or a fallback
    Unsupported = 2,
};

// The capability's name as debug output prints it ("SearchField"); empty
// for a code past the last capability.
std::string_view cap_name(Cap cap);

// The capability with that code, or nothing for a code past 108.
std::optional<Cap> cap_from_code(std::uint8_t code);

std::string_view cap_support_name(CapSupport support);

}  // namespace vesk_core
