/*
 * Answers how far this GTK backend supports a capability: natively, partly or not at all. Fixed
 * answers come from a table built at compile time out of two exception lists. GtkToolkit::support
 * probes the running system for three capabilities and reads the table for the rest.
 */
#include "vesk/toolkit_gtk/capabilities.h"

#include <dlfcn.h>

#include <array>

#include <gtk/gtk.h>

#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/shell/tray.h"
#include "vesk/toolkit_gtk/shell/window_shell.h"

namespace vesk_toolkit_gtk {

using vesk_core::Cap;
using vesk_core::CapSupport;

namespace {

constexpr Cap kPartial[] = {
    Cap::DateTimePicker, Cap::PullRefresh, Cap::Pager,         Cap::PullRefreshGesture,
    Cap::NavReorder,     Cap::Cover,       Cap::TextSelectable, Cap::AppBadgeCount,
    Cap::AppProgress,    Cap::ListSections,
};

constexpr Cap kUnsupported[] = {
    Cap::DragFilePromises, Cap::DragExternalMove,   Cap::UndoBridge,     Cap::EditBridge,
    Cap::ListDelete,       Cap::ListSwipeActions,   Cap::ListEditing,    Cap::TreeMove,
    Cap::Lottie,           Cap::NativeSymbols,      Cap::NavTabsAdaptive, Cap::NavRepresent,
    Cap::NavHeader,        Cap::CoverSheet,         Cap::StatusBarHidden, Cap::TextSpellCheck,
    Cap::AppBadgeText,     Cap::AppBadgeDot,        Cap::ImageProperties, Cap::ContentProtection,
    Cap::WindowTabbing,    Cap::DockMenu,           Cap::WindowPosition, Cap::WindowLevel,
    Cap::WindowAppearance, Cap::RequestAttention,   Cap::WindowMaterial, Cap::DockVisibility,
    Cap::DynamicShortcuts, Cap::ShareActions,       Cap::ScrollSnap,     Cap::ScrollZoom,
    Cap::ScrollKeyboardDismiss, Cap::PagerProgress, Cap::NavDrawer,      Cap::FormTrailing,
    Cap::FieldLabel,       Cap::NavLargeTitle,
    // Probed: the table alone cannot vouch for them.
    Cap::Announce,         Cap::TransparentWindow,  Cap::StatusItem,
};

// One byte per capability code, so an answer is one index.
constexpr std::array<CapSupport, vesk_core::kCapCount> make_table() {
    std::array<CapSupport, vesk_core::kCapCount> table{};
    // Native is the default, so a new Cap that the backend does not implement must be added to one
    // of the lists, or it is reported as native.
    for (auto& entry : table) entry = CapSupport::Native;
    for (Cap cap : kPartial) table[static_cast<std::uint8_t>(cap)] = CapSupport::Partial;
    // Runs after the partial pass, so a capability in both lists ends as unsupported.
    for (Cap cap : kUnsupported) table[static_cast<std::uint8_t>(cap)] = CapSupport::Unsupported;
    return table;
}

constexpr auto kTable = make_table();

}  // namespace

// Takes a raw code, which may lie past the last Cap; such a code is unsupported instead of an
// out-of-bounds read. The probed capabilities get Unsupported here whatever the system offers.
CapSupport fixed_support(std::uint8_t code) {
    if (code >= kTable.size()) return CapSupport::Unsupported;
    return kTable[code];
}

// Looks the function up by name at run time, so this code needs no link to a symbol that some GTK
// versions lack.
bool announce_available() { return dlsym(RTLD_DEFAULT, "gtk_accessible_announce") != nullptr; }

CapSupport GtkToolkit::support(Cap cap) {
    switch (cap) {
        case Cap::Announce: return announce_available() ? CapSupport::Native : CapSupport::Unsupported;
        case Cap::TransparentWindow:
            return display_is_composited() ? CapSupport::Native : CapSupport::Unsupported;
        case Cap::StatusItem: return status_item_supported();
        default: return fixed_support(static_cast<std::uint8_t>(cap));
    }
}

}  // namespace vesk_toolkit_gtk
