/*
 * Sizes and positions the children of overlapping, flowing, scrolling and split containers.
 * `measure` answers a size for a proposal and `place` gives children frames relative to the
 * container's own corner, both by asking the `LayoutContext`. The layouts keep no results between
 * the two calls: `place` measures again at the final bounds, which may differ from the proposal.
 * `flow_lines` breaks lines for both calls of `FlowLayout`, so equal widths give equal lines.
 */
#include "vesk/core/layout/container_layouts.h"

#include <algorithm>
#include <cmath>

#include "layout/detail/flex_shares.h"
#include "layout/detail/nan_aware.h"

#include "vesk/core/layout/stack_layout.h"
#include "vesk/process/numeric.h"

namespace vesk_core {
namespace {

using detail::max_num;
using detail::min_num;

// A NaN spacing is no gap, as in a stack: carried through, it would keep
// every item on one line and put all but the first at a NaN position.
double usable_spacing(double spacing) { return std::isnan(spacing) ? 0.0 : spacing; }

// Zero means the child keeps its natural width. A filling child whose weight is zero, negative or
// NaN counts as 1, so the weights passed on for sharing are positive.
double flow_weight(const LayoutParams& p) {
    if (!p.fills_width || p.is_spacer) return 0;
    return p.flex_weight > 0 ? p.flex_weight : 1.0;
}

}  // namespace

// ZStackLayout -------------------------------------------------------------------

Size ZStackLayout::measure(LayoutContext& c, const std::vector<NodeId>& children, SizeProposal p) {
    const auto list = collect_layout_children(c, children);
    // Only the first child decides the size here; `place` still positions the others.
    if (sizing_ == Sizing::FirstChild) {
        return list.empty() ? Size{} : c.measure_child(list.front(), p);
    }
    Size out;
    for (NodeId id : list) {
        const Size s = c.measure_child(id, p);
        // The sides are compared separately, so children of 100×20 and 50×80 give 100×80.
        if (!std::isnan(s.width)) out.width = std::max(out.width, s.width);
        if (!std::isnan(s.height)) out.height = std::max(out.height, s.height);
    }
    return out;
}

void ZStackLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    for (NodeId id : collect_layout_children(c, children)) {
        const Size s = c.measure_child(id, {b.width, b.height});
        // The factor splits the space left over: a child 50 wide in bounds of 200 with factor 0.5
        // starts at 75. For a child larger than the bounds the space is negative, and it
        // overhangs.
        c.place_child(id, Frame{(b.width - s.width) * alignment_x(alignment_),
                                (b.height - s.height) * alignment_y(alignment_), s.width, s.height});
    }
}

// FlowLayout ---------------------------------------------------------------------

FlowResult flow_lines(FlowMode mode, LayoutContext& c, const std::vector<NodeId>& list, double spacing,
                      std::optional<double> width) {
    const double s = usable_spacing(spacing);
    FlowResult out;
    const std::size_t n = list.size();
    out.sizes.reserve(n);
    // The natural sizes, asked without any constraint, decide where lines break and how many
    // columns fit.
    for (NodeId id : list) out.sizes.push_back(c.measure_child(id, {std::nullopt, std::nullopt}));
    if (n == 0) return out;

    if (mode == FlowMode::Columns) {
        double mw = 0;
        for (const Size& sz : out.sizes) mw = max_num(mw, sz.width);
        // Without a width to fit into, all the children stand in one row.
        std::size_t k = n;
        if (width && mw > 0) {
            // k columns need k × mw + (k − 1) × s, which solved for k gives this quotient. For a
            // width of 350, a widest child of 100 and a spacing of 10 it is 360 ÷ 110, so 3
            // columns.
            const double columns = std::floor((*width + s) / (mw + s));
            // At least one column, even when the widest child doesn't fit: the division and the
            // loop step below need k above zero.
            k = std::max<std::size_t>(1, vesk_process::saturating_cast<std::size_t>(columns));
        }
        bool any_fills = false;
        for (NodeId id : list) any_fills = any_fills || c.child_layout_params(id).fills_width;
        double cw = mw;
        if (width && any_fills) {
            // One filling child widens the whole grid: in the example above (350 − 20) ÷ 3 gives
            // cells of 110. k isn't limited to the number of children, so two children there leave
            // the third column free.
            cw = min_num(max_num((*width - static_cast<double>(k - 1) * s) / static_cast<double>(k), mw), *width);
        } else if (width) {
            cw = min_num(mw, *width);
        }
        for (std::size_t i = 0; i < n; ++i) {
            // Asked again at the cell width, since the height may depend on it.
            out.sizes[i] = Size{cw, c.measure_child(list[i], {cw, std::nullopt}).height};
        }
        for (std::size_t start = 0; start < n; start += k) {
            // The last row may be short: 5 children in 3 columns give rows 0–3 and 3–5, the end
            // not included.
            FlowLine line{start, std::min(start + k, n), 0};
            for (std::size_t i = line.start; i < line.end; ++i) line.height = max_num(line.height, out.sizes[i].height);
            out.lines.push_back(line);
        }
        return out;
    }

    // Without a width there is nothing to break at and no free space to share.
    if (!width) {
        FlowLine line{0, n, 0};
        for (const Size& sz : out.sizes) line.height = max_num(line.height, sz.height);
        out.lines.push_back(line);
        return out;
    }

    const double w = *width;
    // A child wider than a whole line is asked again at the line's width:
    // on its line of its own a text then wraps and a control narrows,
    // instead of running past the edge, where it would be clipped.
    for (std::size_t i = 0; i < n; ++i)
        if (out.sizes[i].width > w + 0.5) out.sizes[i] = c.measure_child(list[i], {w, std::nullopt});
    FlowLine line{0, 0, 0};
    double x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Size sz = out.sizes[i];
        // The first child of a line is accepted whatever its width, so no line is left empty.
        if (i == line.start) {
            x = sz.width;
            line.height = max_num(line.height, sz.height);
            continue;
        }
        x = x + s + sz.width;
        // Half a unit of tolerance keeps rounding from breaking a line that fits. With a width of
        // 100, a spacing of 10 and children of 60, 30 and 20, x reaches 60, then 100, then 130, so
        // the third child starts a new line.
        if (x > w + 0.5) {
            line.end = i;
            out.lines.push_back(line);
            line = FlowLine{i, 0, sz.height};
            x = sz.width;
        } else {
            line.height = max_num(line.height, sz.height);
        }
    }
    // A line is closed by the child that overflows it; the last one has no such child and is
    // closed here.
    line.end = n;
    out.lines.push_back(line);

    for (FlowLine& l : out.lines) {
        std::vector<std::size_t> filling;
        std::vector<double> weights;
        double used = 0;
        for (std::size_t i = l.start; i < l.end; ++i) {
            if (const double g = flow_weight(c.child_layout_params(list[i])); g > 0) {
                filling.push_back(i);
                weights.push_back(g);
            }
            used += out.sizes[i].width;
        }
        if (filling.empty()) continue;
        used += static_cast<double>(l.end - l.start - 1) * s;
        // The tolerance above lets a line run slightly over, which would make this negative.
        const double free = std::max(w - used, 0.0);
        if (free > 0) {
            const std::vector<double> shares = detail::weighted_shares(weights, free);
            for (std::size_t k = 0; k < filling.size(); ++k) {
                const std::size_t i = filling[k];
                // Shares are added to the natural widths. With a width of 300, a spacing of 10 and
                // two filling children of 100 and 80 with equal weights, 110 is free and they
                // become 155 and 135.
                const double cw = out.sizes[i].width + shares[k];
                out.sizes[i] = Size{cw, c.measure_child(list[i], {cw, std::nullopt}).height};
            }
        }
        // Rebuilt from zero, because a widened child may have become shorter.
        l.height = 0;
        for (std::size_t i = l.start; i < l.end; ++i) l.height = max_num(l.height, out.sizes[i].height);
    }
    return out;
}

Size FlowLayout::measure(LayoutContext& c, const std::vector<NodeId>& children, SizeProposal p) {
    const auto list = collect_layout_children(c, children);
    if (list.empty()) return {};
    const FlowResult r = flow_lines(mode_, c, list, h_spacing_, p.width);
    double height = 0;
    for (const FlowLine& l : r.lines) height += l.height;
    // The empty case is kept apart because the unsigned size minus one would wrap round.
    height += static_cast<double>(r.lines.empty() ? 0 : r.lines.size() - 1) * usable_spacing(v_spacing_);
    double width = 0;
    // With a width proposed, the flow takes all of it, even if its lines are shorter.
    if (p.width) {
        width = *p.width;
    } else {
        // Without a width both modes put everything on one line, so the sum over all children is
        // that line's width.
        for (const Size& s : r.sizes) width += s.width;
        width += static_cast<double>(list.size() - 1) * usable_spacing(h_spacing_);
    }
    return Size{width, height};
}

void FlowLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    const auto list = collect_layout_children(c, children);
    if (list.empty()) return;
    const FlowResult r = flow_lines(mode_, c, list, h_spacing_, b.width);
    // 1 centres a child in its line and 2 moves it to the bottom; other values keep it at the top.
    // A child 20 high in a line of 40 is offset by 10 when centred.
    const double factor = line_alignment_ == 1 ? 0.5 : line_alignment_ == 2 ? 1.0 : 0.0;
    const double h_spacing = usable_spacing(h_spacing_);
    const double v_spacing = usable_spacing(v_spacing_);
    double y = 0;
    for (const FlowLine& l : r.lines) {
        double x = 0;
        for (std::size_t i = l.start; i < l.end; ++i) {
            const Size s = r.sizes[i];
            const double offset = std::max((l.height - s.height) * factor, 0.0);
            // x always runs from the left here; `place_child` mirrors it for right-to-left
            // layouts.
            c.place_child(list[i], Frame{x, y + offset, s.width, s.height});
            x += s.width + h_spacing;
        }
        y += l.height + v_spacing;
    }
}

// ScrollLayout -------------------------------------------------------------------

Size ScrollLayout::measure(LayoutContext& c, const std::vector<NodeId>& children, SizeProposal p) {
    const double ih = insets_.leading + insets_.trailing;
    const double iv = insets_.top + insets_.bottom;
    Size s;
    // Only the first child is the content; others are neither measured nor placed.
    if (!children.empty()) {
        SizeProposal inner;
        // The scrolling direction stays unproposed, so the content answers its full length; the
        // other is the proposal less the insets.
        if (axis_ == ScrollAxis::Horizontal) {
            if (p.height) inner.height = std::max(*p.height - iv, 0.0);
        } else if (p.width) {
            inner.width = std::max(*p.width - ih, 0.0);
        }
        s = c.measure_child(children.front(), inner);
    }
    return Size{p.width ? *p.width : s.width + ih, p.height ? *p.height : s.height + iv};
}

void ScrollLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    if (children.empty()) return;
    const NodeId child = children.front();
    const bool horizontal = axis_ == ScrollAxis::Horizontal;
    const double ih = insets_.leading + insets_.trailing;
    const double iv = insets_.top + insets_.bottom;
    double cross = horizontal ? b.height : b.width;
    const double cross_insets = horizontal ? iv : ih;
    double inner_cross = std::max(cross - cross_insets, 0.0);
    // Reads `inner_cross` by reference, so the second call below measures with the space left
    // beside the scrollbar.
    auto measure = [&] {
        return horizontal ? c.measure_child(child, {std::nullopt, inner_cross})
                          : c.measure_child(child, {inner_cross, std::nullopt});
    };
    Size s = measure();
    const bool longer = horizontal ? s.width + ih > b.width : s.height + iv > b.height;
    if (longer) {
        // A thickness of 0 means the bar takes no room, and the first measurement stands.
        const double bar = c.scrollbar_thickness(!horizontal);
        if (bar > 0) {
            cross = std::max(cross - bar, 0.0);
            inner_cross = std::max(cross - cross_insets, 0.0);
            // With bounds of 300×400, no insets and a bar of 15, content 500 high is measured
            // again at a width of 285. Whether it overflows isn't decided a second time.
            s = measure();
        }
    }
    double content_w;
    double content_h;
    if (horizontal) {
        // Short content is stretched to fill the viewport: with insets of 10 on each side, content
        // 200 long in bounds of 400 gets 380.
        const double total = std::max(s.width + ih, b.width);
        content_w = total - ih;
        content_h = std::max(cross - iv, 0.0);
        // Must come before `place_child`: it replaces the width that call mirrors against, so a
        // right-to-left child is placed within the content rather than the viewport.
        c.set_content_size(total, cross);
    } else {
        const double total = std::max(s.height + iv, b.height);
        content_h = total - iv;
        content_w = std::max(cross - ih, 0.0);
        c.set_content_size(cross, total);
    }
    c.place_child(child, Frame{insets_.leading, insets_.top, content_w, content_h});
}

// NavSplitLayout -----------------------------------------------------------------

NavSplitState nav_stack_layout_state(std::shared_ptr<std::map<NodeId, Size>> page_sizes) {
    // In mode 1 `place` gives each child the full width unless `page_sizes` lists it. That map
    // stays shared with the caller, so sizes changed there count at the next placement.
    NavSplitState state;
    state.page_sizes = std::move(page_sizes);
    state.mode = std::make_shared<std::uint8_t>(1);
    state.sidebar = std::make_shared<std::optional<NodeId>>();
    state.inspector = std::make_shared<std::optional<NodeId>>();
    state.inspector_visible = std::make_shared<bool>(true);
    state.inspector_width = 300.0;
    return state;
}

void NavSplitLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    const double w = b.width;
    const std::uint8_t mode = state_.mode ? *state_.mode : 1;
    const NodeId sidebar =
        state_.sidebar && *state_.sidebar ? **state_.sidebar : NodeId::none();
    const NodeId inspector =
        state_.inspector && *state_.inspector ? **state_.inspector : NodeId::none();
    const bool inspector_visible = state_.inspector_visible && *state_.inspector_visible;
    // Below the collapse width the sidebar takes nothing from the content. Otherwise, in mode 0
    // with a width of 1000, a sidebar of 240 and a visible inspector of 300, the content gets 1000
    // − 241 − 300 = 459.
    const double side = state_.collapse_width && *state_.collapse_width > w ? 0.0 : state_.sidebar_width + 1.0;
    const double inspector_share =
        mode == 0 && !inspector.is_none() && inspector_visible ? state_.inspector_width : 0.0;
    const double content_width = std::max(w - side - inspector_share, 0.0);
    const double sidebar_width = mode == 0 ? state_.sidebar_width : w;
    for (NodeId child : children) {
        if (state_.page_sizes) {
            // A recorded size wins over the child's role, in every mode.
            if (auto it = state_.page_sizes->find(child); it != state_.page_sizes->end()) {
                c.place_child_unmirrored(child, Frame{0, 0, it->second.width, it->second.height});
                continue;
            }
        }
        const bool is_sidebar = !sidebar.is_none() && sidebar == child;
        const bool is_inspector = !inspector.is_none() && inspector == child;
        double width;
        // From mode 2 on, the other children keep the full width, with nothing taken off for the
        // sidebar or inspector.
        if (mode >= 2) {
            width = is_sidebar ? state_.sidebar_width : is_inspector ? state_.inspector_width : w;
        } else if (mode == 1 || is_sidebar) {
            width = sidebar_width;
        } else {
            width = is_inspector ? state_.inspector_width : content_width;
        }
        // Only sizes are decided here; each frame starts at 0, 0. Mirroring would move a sidebar
        // 240 wide in 1000 to x = 760.
        c.place_child_unmirrored(child, Frame{0, 0, width, b.height});
    }
}

}  // namespace vesk_core
