/*
 * Turns a navigation view's style, row count, size classes and capability answers into a kind,
 * then into a presentation. decide_nav_presentation runs both steps in that order, because the
 * presentation depends on the kind, and then adjusts the pair it reports when re-presenting is
 * only partly supported. NavLayout::state stands apart from that choice: it hands the shared cells
 * and the widths over to the split state.
 */
#include "vesk/pieces/nav/nav_presentation.h"

#include "vesk/core/tree/tree_access.h"

namespace vesk_pieces {

using vesk_core::Cap;
using vesk_core::CapSupport;

namespace {
constexpr std::uint8_t kUnsetHeight = 255;
bool is_native(CapSupport s) { return s == CapSupport::Native; }
bool unsupported(CapSupport s) { return s == CapSupport::Unsupported; }
}  // namespace

NavCapabilities NavCapabilities::ask() {
    NavCapabilities caps;
    caps.split = vesk_core::cap_support(Cap::NavSplit);
    caps.tabs = vesk_core::cap_support(Cap::NavTabs);
    caps.tabs_adaptive = vesk_core::cap_support(Cap::NavTabsAdaptive);
    caps.represent = vesk_core::cap_support(Cap::NavRepresent);
    caps.content_list = vesk_core::cap_support(Cap::NavContentList);
    caps.drawer = vesk_core::cap_support(Cap::NavDrawer);
    return caps;
}

// The row count matters only with a native drawer and no documents: five adaptive rows give kind 0
// and six give 2, or 2 at once when tabs are unsupported. Otherwise the style's own number passes
// through, except that adaptive tabs without tab support become 2.
std::uint8_t nav_kind(NavStyle style, std::size_t rows, bool documents, const NavCapabilities& caps) {
    const auto s = static_cast<std::uint8_t>(style);
    if (!is_native(caps.drawer) || documents) {
        return unsupported(caps.tabs) && style == NavStyle::AdaptiveTabs ? 2 : s;
    }
    if (style == NavStyle::AdaptiveTabs) return rows < 6 && !unsupported(caps.tabs) ? 0 : 2;
    if (style == NavStyle::Tabs) return rows < 6 ? 1 : 2;
    return s;
}

// An override of 0 to 3 decides alone, whatever the kind and size. A larger value falls through to
// the automatic choice by kind.
std::uint8_t nav_presentation(std::uint8_t kind, std::uint8_t presentation_override, const NavCapabilities& caps,
                              vesk_core::SizeClasses size) {
    const std::uint8_t side_or_stacked = is_native(caps.split) ? kSideBySide : kStacked;
    switch (presentation_override) {
    case 0: return side_or_stacked;
    case 1: return kStacked;
    case 2: return unsupported(caps.tabs) ? side_or_stacked : kTabbed;
    case 3: return unsupported(caps.tabs) ? side_or_stacked : kTabbedSecond;
    default: break;
    }
    if (kind == 0) {
        std::uint8_t p = unsupported(caps.tabs_adaptive) ? kStacked : kTabbed;
        if (unsupported(caps.represent)) return is_native(caps.split) ? kSideBySide : p;
        if (!is_native(caps.split)) return p;
        // An unset height is tested before the width, so a width of 0 or 1 counts only once the
        // height is set.
        if (size.height == kUnsetHeight) return kSideBySide;
        if (size.width == 0) return p;
        if (size.width == 1) return kTabbedSecond;
        return kSideBySide;
    }
    if (kind == 1) return kTabbed;
    if (is_native(caps.drawer) || !is_native(caps.split)) return is_native(caps.split) ? kSideBySide : kStacked;
    // Reached only with a native split and no native drawer. Width 0 stacks, provided the height
    // is set and re-presenting is not unsupported.
    return size.width == 0 && !unsupported(caps.represent) && size.height != kUnsetHeight ? kStacked : kSideBySide;
}

NavPresentationDecision decide_nav_presentation(const NavPresentationInputs& in) {
    NavPresentationDecision d;
    d.kind = nav_kind(in.style, in.rows, in.documents, in.caps);
    const bool has_override = in.presentation_override <= 3;
    d.presentation = nav_presentation(d.kind, in.presentation_override, in.caps, in.size);
    d.props_presentation = d.presentation;
    // Here the two fields can part. With kind 2, no native drawer, a native split, width 0 and a
    // set height, presentation stays kStacked while props_presentation becomes kSideBySide.
    if (in.caps.represent == CapSupport::Partial) {
        if (!unsupported(in.caps.tabs_adaptive) && !unsupported(in.caps.tabs) && !has_override && d.kind != 1 &&
            d.kind != 2) {
            d.presentation = kTabbed;
            d.props_presentation = kTabbed;
        } else if (!has_override && d.kind != 1 && is_native(in.caps.split)) {
            d.props_presentation = kSideBySide;
        }
    }
    d.automatic = !has_override && d.kind != 1;
    return d;
}

vesk_core::NavSplitState NavLayout::state(bool drawer, std::shared_ptr<std::map<NodeId, vesk_core::Size>> page_map,
                                          std::shared_ptr<std::uint8_t> presentation,
                                          std::shared_ptr<std::optional<NodeId>> sidebar_page,
                                          std::shared_ptr<std::optional<NodeId>> content_list_page,
                                          std::shared_ptr<bool> content_shown, double content_list_width,
                                          std::optional<double> sidebar_width, bool folds) {
    vesk_core::NavSplitState s;
    if (sidebar_width) s.sidebar_width = *sidebar_width;
    if (drawer) {
        s.collapse_width = kNavDrawerBreakpoint;
    } else if (folds) {
        // Reads the width after any caller's value has been stored above, so the fold point
        // follows the sidebar: a width of 240 folds at 241 plus the content minimum.
        s.collapse_width = s.sidebar_width + 1.0 + kNavFoldedContentMinimum;
    }
    s.page_sizes = std::move(page_map);
    s.mode = std::move(presentation);
    s.sidebar = std::move(sidebar_page);
    s.inspector = std::move(content_list_page);
    s.inspector_visible = std::move(content_shown);
    s.inspector_width = content_list_width;
    return s;
}

}  // namespace vesk_pieces
