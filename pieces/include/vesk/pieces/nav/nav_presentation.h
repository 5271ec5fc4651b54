#pragma once
// How a navigation view is presented, decided once at build from the
// backend's answers, the view's style, an override, the number of sidebar
// rows and the window's size classes; and the layout of its node.
//
// The decision keeps two presentations apart: the one the view's cell holds
// (what its effects work with) and the one the props ask the backend to
// build first. They differ only on a backend whose re-presentation is
// partial, which starts side by side and switches itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vesk/core/core_state.h"
#include "vesk/core/layout/container_layouts.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/pieces/nav/nav_model.h"

namespace vesk_pieces {

struct NavCapabilities {
    vesk_core::CapSupport split = vesk_core::CapSupport::Unsupported;
    vesk_core::CapSupport tabs = vesk_core::CapSupport::Unsupported;
    vesk_core::CapSupport tabs_adaptive = vesk_core::CapSupport::Unsupported;
    vesk_core::CapSupport represent = vesk_core::CapSupport::Unsupported;
    vesk_core::CapSupport content_list = vesk_core::CapSupport::Unsupported;
    vesk_core::CapSupport drawer = vesk_core::CapSupport::Unsupported;

    // The answers of the installed backend, asked in this order.
    static NavCapabilities ask();
};

struct NavPresentationInputs {
    NavStyle style = NavStyle::Sidebar;
    std::uint8_t presentation_override = kNoPresentationOverride;  // above 3: none
    std::size_t rows = 0;
    bool documents = false;
    NavCapabilities caps;
    vesk_core::SizeClasses size;
};

struct NavPresentationDecision {
    std::uint8_t kind = 2;
    std::uint8_t presentation = 0;        // the view's cell
    std::uint8_t props_presentation = 0;  // what the backend builds first
    bool automatic = false;               // no override, and kind is not 1
};

// The style decision: tabs give way to a sidebar where the backend has no
// tabs, and with a native drawer (and no documents) from six rows on.
std::uint8_t nav_kind(NavStyle style, std::size_t rows, bool documents, const NavCapabilities& caps);
// The presentation of a kind, an override (above 3: none) and the size
// classes; also what the presentation effect recomputes.
std::uint8_t nav_presentation(std::uint8_t kind, std::uint8_t presentation_override, const NavCapabilities& caps,
                              vesk_core::SizeClasses size);
NavPresentationDecision decide_nav_presentation(const NavPresentationInputs& inputs);

// The "vesk.nav" node's layout: the split placement, measuring the offered
// size or 480 × 640 where nothing is offered. The sidebar reserves no width
// under 840 points only with the drawer flag. A backend that folds the
// sidebar away by itself (a drawer of its own) does so where the content
// would get less than 200 beside it, and the layout follows it there.
inline constexpr double kNavDrawerBreakpoint = 840.0;
inline constexpr double kNavFoldedContentMinimum = 200.0;

class NavLayout final : public vesk_core::NavSplitLayout {
public:
    using NavSplitLayout::NavSplitLayout;
    // The state for a view: the drawer flag sets the collapse width, else
    // a folding backend's (`folds`) sets it from the sidebar's width; an
    // absent sidebar width keeps 240.
    static vesk_core::NavSplitState state(bool drawer, std::shared_ptr<std::map<NodeId, vesk_core::Size>> page_map,
                                          std::shared_ptr<std::uint8_t> presentation,
                                          std::shared_ptr<std::optional<NodeId>> sidebar_page,
                                          std::shared_ptr<std::optional<NodeId>> content_list_page,
                                          std::shared_ptr<bool> content_shown, double content_list_width,
                                          std::optional<double> sidebar_width = std::nullopt, bool folds = false);
    vesk_core::Size measure(vesk_core::LayoutContext&, const std::vector<NodeId>&,
                            vesk_core::SizeProposal proposal) override {
        return {proposal.width.value_or(480.0), proposal.height.value_or(640.0)};
    }
};

}  // namespace vesk_pieces
