/*
 * Lays out inset section rows, the single-child section body, and form rows that pair a caption
 * with a control. A form row first maps its children to roles, then picks one of three
 * arrangements: trailing, stacked or side by side. Its measure, place and baseline go through the
 * same planning step for a given width, which keeps their answers in agreement. Side-by-side rows
 * of one group also share a label column, which is mutable state that measuring one row can widen
 * for the others.
 */
#include "vesk/pieces/forms/form_layouts.h"

#include <cmath>

#include "vesk/core/layout/stack_layout.h"
#include "vesk/core/text_measure.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"

namespace vesk_pieces {

using vesk_core::Frame;
using vesk_core::LayoutContext;
using vesk_core::Size;
using vesk_core::SizeProposal;

// Matches a backend with native trailing rows but without native field labels, the same
// combination for which create_form_row chooses between a height of 44 and 0.
bool backend_capability_106_or_107() {
    using vesk_core::CapSupport;
    if (vesk_core::cap_support(vesk_core::Cap::FormTrailing) != CapSupport::Native) return false;
    return vesk_core::cap_support(vesk_core::Cap::FieldLabel) != CapSupport::Native;
}

// --- InsetRowsLayout ---------------------------------------------------------

Size InsetRowsLayout::measure(LayoutContext& context, const std::vector<NodeId>& children, SizeProposal proposal) {
    const vesk_core::RowMetrics m = context.metrics();
    const double inset = m.leading + m.trailing;
    const std::vector<NodeId> rows = vesk_core::collect_layout_children(context, children);
    // A section without rows has no height; a negative proposed width counts as 0.
    if (rows.empty()) return {proposal.width ? std::fmax(*proposal.width, 0.0) : 0.0, 0.0};
    const double cw = std::fmax(proposal.width.value_or(0.0) - inset, 0.0);
    double widest = 0;
    double total = 0;
    for (NodeId row : rows) {
        SizeProposal p;
        // Without a proposed width the rows are measured unconstrained, and cw, then 0, must not
        // reach them.
        if (proposal.width) p.width = cw;
        const Size s = context.measure_child(row, p);
        widest = std::fmax(widest, s.width + inset);
        // A row of no height adds neither padding nor minimum. With top and bottom 8 and a minimum
        // of 44, a height of 20 counts 44 and one of 40 counts 56. The negated test lets a NaN
        // height count as the minimum, as fmax drops the NaN.
        if (!(s.height <= 0)) total += std::fmax(m.top + s.height + m.bottom, m.min_row_height);
    }
    return {proposal.width ? std::fmax(*proposal.width, widest) : widest, total};
}

// Adds up the row heights by the same rule as measure; the two must change together, or the rows
// would no longer fill the measured height. The separator positions are a by-product of this pass.
void InsetRowsLayout::place(LayoutContext& context, const std::vector<NodeId>& children, Frame bounds) {
    const vesk_core::RowMetrics m = context.metrics();
    const double cw = std::fmax(bounds.width - (m.leading + m.trailing), 0.0);
    const std::vector<NodeId> rows = vesk_core::collect_layout_children(context, children);
    std::vector<double> separators;
    // Guarded because size() - 1 wraps around to a huge number for an empty list.
    if (!rows.empty()) separators.reserve(rows.size() - 1);
    double y = 0;
    for (NodeId child : rows) {
        const Size s = context.measure_child(child, SizeProposal{cw, std::nullopt});
        const double row = s.height <= 0 ? 0.0 : std::fmax(m.top + s.height + m.bottom, m.min_row_height);
        // A separator goes on top of a row that has height and follows some height, so collapsed
        // rows bring none: rows of 44, 0 and 44 give a single separator, at 44.
        if (y > 0 && row > 0) separators.push_back(y);
        const double width = context.child_layout_params(child).fills_width ? cw : std::fmin(s.width, cw);
        // Centres a row that the minimum height made taller. With top and bottom 8, height 20 and
        // row 44 the spare space is 8, so the child moves down by 4.
        const double offset = std::fmax((row - m.top - m.bottom - s.height) * 0.5, 0.0);
        context.place_child(child, Frame{m.leading, y + m.top + offset, width, s.height});
        y += row;
    }
    // Replaced as a whole, so no separator of an earlier pass lingers.
    separators_ = std::move(separators);
    separator_inset_ = m.leading;
}

// --- SectionBodyLayout -------------------------------------------------------

Size SectionBodyLayout::measure(LayoutContext& context, const std::vector<NodeId>& children, SizeProposal proposal) {
    // Only the first child takes part, here and in place.
    if (children.empty()) return {proposal.width ? std::fmax(*proposal.width, 0.0) : 0.0, 0.0};
    const Size s = context.measure_child(children.front(), SizeProposal{proposal.width, std::nullopt});
    return {proposal.width ? std::fmax(*proposal.width, s.width) : s.width, s.height};
}

void SectionBodyLayout::place(LayoutContext& context, const std::vector<NodeId>& children, Frame bounds) {
    if (children.empty()) return;
    // The height comes from the child and not from the bounds, so the child keeps its natural
    // height at this width.
    const Size s = context.measure_child(children.front(), SizeProposal{bounds.width, std::nullopt});
    context.place_child(children.front(), Frame{0, 0, bounds.width, s.height});
}

// --- FormRowLayout -----------------------------------------------------------

std::optional<FormRowLayout::Roles> FormRowLayout::roles(const std::vector<NodeId>& children) const {
    // The placement is read through a shared pointer on every call and may change after the row
    // was built. A row that lacks a child its placement needs gives none; measure then answers 0
    // by 0 and place does nothing.
    switch (*placement_) {
        case LabelPlacement::LabelThenControl:
            if (children.size() < 2) return std::nullopt;
            return Roles{children[0], children[1]};
        case LabelPlacement::ControlThenLabel:
            if (children.size() < 2) return std::nullopt;
            return Roles{children[1], children[0]};
        case LabelPlacement::ControlOnly:
            if (children.empty()) return std::nullopt;
            return Roles{std::nullopt, children[0]};
    }
    return std::nullopt;
}

// Gives the width on which the captions of a group line up, or just `own` for a row without a
// group. The result is kept in the shared column: with 80 kept, `own` 60 and another caption of
// 95, this row and the next ones get 95.
double FormRowLayout::form_column(LayoutContext& context, double own) {
    if (!column_) return own;
    std::vector<NodeId>& labels = column_->labels;
    // Rows of the group that went (a rebuilt region) leave their captions.
    std::erase_if(labels, [&](NodeId label) { return context.tree().node(label) == nullptr; });
    // Once the desktop's text scale or font changed, every caption has
    // another width: a column kept from before held the controls where the
    // larger text had put them (or stacked every row) after the text got
    // smaller again.
    if (const std::uint64_t generation = vesk_core::text_metrics_generation(); column_->generation != generation) {
        column_->generation = generation;
        column_->width = 0;
    }
    // Starting from the kept width means the column does not narrow within one text generation,
    // even when its widest caption is gone. `own` is counted separately, so a caption missing from
    // the list still fits.
    double widest = std::fmax(column_->width, own);
    for (NodeId label : labels) widest = std::fmax(widest, context.measure_child(label, SizeProposal{}).width);
    column_->width = widest;
    return widest;
}

bool FormRowLayout::control_fills(LayoutContext& context, NodeId control) const {
    return context.child_layout_params(control).fills_width != 0;
}

// Needs plan.label measured beforehand, as its width enters the column. Fills in the column, the
// width left for the control, and the control's size.
void FormRowLayout::side_by_side(LayoutContext& context, const Roles& roles, std::optional<double> width, Plan& plan) {
    plan.arrangement = Arrangement::SideBySide;
    const double column = form_column(context, plan.label.width);
    plan.column = column;
    if (width) {
        plan.avail = std::fmax(*width - column - kLabelGap, 0.0);
        plan.control = context.measure_child(roles.control, SizeProposal{plan.avail, std::nullopt});
    } else {
        // Without a width to divide, the control takes its natural width and that becomes the
        // available width.
        plan.control = context.measure_child(roles.control, SizeProposal{});
        plan.avail = plan.control.width;
    }
}

// Expects plan.label measured without a width. It leaves plan.control alone, so the stacked cases
// of measure and place measure the control themselves.
void FormRowLayout::stack(LayoutContext& context, NodeId label, double width, Plan& plan) {
    plan.arrangement = Arrangement::Stacked;
    // On top of the control the caption has the row's whole width; one
    // wider than that (a long word in a narrow window) wraps into it, as
    // tall as its lines, instead of being cut at the edge and covered by
    // the control placed one line below.
    if (plan.label.width > width) plan.label = context.measure_child(label, SizeProposal{width, std::nullopt});
}

// Tries the arrangements in a fixed order: trailing for a control that does not fill, stacked for
// a filling control under native field labels, then side by side, and stacked again when the
// control does not fit. The label role must be present, since it is dereferenced at once.
FormRowLayout::Plan FormRowLayout::plan(LayoutContext& context, const Roles& roles, double width) {
    Plan plan;
    const NodeId label = *roles.label;
    const bool fills = control_fills(context, roles.control);
    if (trailing_ && !fills) {
        plan.control = context.measure_child(roles.control, SizeProposal{width, std::nullopt});
        // rem0 is also the control's x position in place; the gap comes off only for the caption's
        // share.
        plan.rem0 = width - plan.control.width;
        const double rem = plan.rem0 - kLabelGap;
        plan.label = context.measure_child(label, SizeProposal{});
        bool stands = true;
        if (plan.label.width > rem) {
            // A caption too wide for the rest wraps into it only if the rest is at least
            // kWrapShare of the row; with less, the trailing arrangement is given up and the code
            // below decides.
            if (kWrapShare * width > rem) {
                stands = false;
            } else {
                plan.label = context.measure_child(label, SizeProposal{rem, std::nullopt});
            }
        }
        if (stands) {
            plan.arrangement = Arrangement::Trailing;
            return plan;
        }
    }
    // Filling controls arrive here without a measured caption, and rows that gave up on trailing
    // arrive too.
    plan.label = context.measure_child(label, SizeProposal{});
    if (trailing_ && field_label_ && fills) {
        stack(context, label, width, plan);
        return plan;
    }
    // Side by side the control starts after the form's label column, which
    // may be wider than this row's label: it must fit in what that leaves.
    const double column = form_column(context, plan.label.width);
    const double avail = std::fmax(width - column - kLabelGap, 0.0);
    const Size control = context.measure_child(roles.control, SizeProposal{avail, std::nullopt});
    // A control may report more than it was offered, which means it cannot shrink to fit; the
    // slack keeps a tiny overshoot from stacking the row.
    if (control.width > avail + kFitSlack) {
        stack(context, label, width, plan);
        return plan;
    }
    side_by_side(context, roles, width, plan);
    return plan;
}

namespace {

// The extents above and below a baseline that caption and control share.
struct Aligned {
    double ascent = 0;
    double descent = 0;
};

// Returns none unless both sides have a baseline, so the two out parameters may be dereferenced
// only when there is a result. A caption 20 high with baseline 15 and a control 24 high with
// baseline 12 give ascent 15 and descent 12: together 27, more than either height.
std::optional<Aligned> aligned_baselines(LayoutContext& context, NodeId label, Size ls, NodeId control, Size cs,
                                         std::optional<double>& label_baseline, std::optional<double>& control_baseline) {
    label_baseline = context.child_baseline(label, ls.width, ls.height);
    control_baseline = context.child_baseline(control, cs.width, cs.height);
    if (!label_baseline || !control_baseline) return std::nullopt;
    return Aligned{std::fmax(*label_baseline, *control_baseline),
                   std::fmax(ls.height - *label_baseline, cs.height - *control_baseline)};
}

}  // namespace

Size FormRowLayout::measure(LayoutContext& context, const std::vector<NodeId>& children, SizeProposal proposal) {
    const std::optional<Roles> r = roles(children);
    if (!r) return {0, 0};
    const std::optional<double> w = proposal.width;
    if (!r->label) {
        const Size c = context.measure_child(r->control, SizeProposal{w, std::nullopt});
        return {w ? std::fmax(*w, c.width) : c.width, c.height};
    }
    Plan p;
    // With no width proposed the row is side by side at natural sizes. Trailing and Stacked come
    // only from plan, which is why they can dereference `w` below.
    if (!w) {
        p.label = context.measure_child(*r->label, SizeProposal{});
        side_by_side(context, *r, std::nullopt, p);
    } else {
        p = plan(context, *r, *w);
    }
    switch (p.arrangement) {
        case Arrangement::Trailing:
            // The minimum row height applies to this arrangement alone.
            return {*w, std::fmax(std::fmax(p.label.height, p.control.height), row_height_)};
        case Arrangement::Stacked: {
            const Size c = context.measure_child(r->control, SizeProposal{w, std::nullopt});
            return {*w, p.label.height + kStackedGap + c.height};
        }
        case Arrangement::SideBySide: {
            const double hmax = std::fmax(p.label.height, p.control.height);
            std::optional<double> lb, cb;
            const auto aligned = aligned_baselines(context, *r->label, p.label, r->control, p.control, lb, cb);
            // Lining up the baselines can need more height than the taller of the two, as with 27
            // against 24.
            const double height = aligned ? std::fmax(aligned->ascent + aligned->descent, hmax) : hmax;
            const double width = p.column + kLabelGap + p.control.width;
            return {w ? std::fmax(*w, width) : width, height};
        }
    }
    return {0, 0};
}

void FormRowLayout::place(LayoutContext& context, const std::vector<NodeId>& children, Frame bounds) {
    const std::optional<Roles> r = roles(children);
    if (!r) return;
    const double W = bounds.width;
    const double H = bounds.height;
    const bool fills = control_fills(context, r->control);
    if (!r->label) {
        const Size c = context.measure_child(r->control, SizeProposal{W, std::nullopt});
        context.place_child(r->control, Frame{0, 0, fills ? W : std::fmin(c.width, W), c.height});
        return;
    }
    // Planned again from the final width, which may differ from the proposed one and so lead to
    // another arrangement.
    const Plan p = plan(context, *r, W);
    switch (p.arrangement) {
        case Arrangement::Trailing:
            context.place_child(*r->label,
                                Frame{0, std::fmax((H - p.label.height) * 0.5, 0.0), p.label.width, p.label.height});
            // rem0 is negative when the control is wider than the row; the control then starts at
            // the left edge.
            context.place_child(r->control, Frame{std::fmax(p.rem0, 0.0), std::fmax((H - p.control.height) * 0.5, 0.0),
                                                  p.control.width, p.control.height});
            return;
        case Arrangement::Stacked: {
            const Size c = context.measure_child(r->control, SizeProposal{W, std::nullopt});
            context.place_child(*r->label, Frame{0, 0, std::fmin(p.label.width, W), p.label.height});
            context.place_child(r->control,
                                Frame{0, p.label.height + kStackedGap, fills ? W : std::fmin(c.width, W), c.height});
            return;
        }
        case Arrangement::SideBySide: {
            std::optional<double> lb, cb;
            const auto aligned = aligned_baselines(context, *r->label, p.label, r->control, p.control, lb, cb);
            double label_y = 0;
            double control_y = 0;
            if (aligned) {
                // Centres the aligned block, then hangs both from one baseline. In a height of 44,
                // ascent 15 and descent 12 give top 8.5; baselines of 15 and 12 put the caption at
                // 8.5 and the control at 11.5, so both baselines lie at 23.5.
                const double top = std::fmax((H - (aligned->ascent + aligned->descent)) * 0.5, 0.0);
                label_y = top + aligned->ascent - *lb;
                control_y = top + aligned->ascent - *cb;
            } else {
                label_y = std::fmax((H - p.label.height) * 0.5, 0.0);
                control_y = std::fmax((H - p.control.height) * 0.5, 0.0);
            }
            // Unless the row is of the trailing kind, the caption ends at the column's right edge,
            // beside the control: one of 70 in a column of 100 starts at 30.
            const double label_x = trailing_ ? 0.0 : std::fmax(p.column - p.label.width, 0.0);
            context.place_child(*r->label, Frame{label_x, label_y, p.label.width, p.label.height});
            // A filling control gets the whole available width even if it measured narrower;
            // another one is at most cut down to it.
            context.place_child(r->control, Frame{p.column + kLabelGap, control_y,
                                                  fills ? p.avail : std::fmin(p.control.width, p.avail),
                                                  p.control.height});
            return;
        }
    }
}

// The height passed in is ignored: the answer assumes the row's own measured height at this width.
std::optional<double> FormRowLayout::baseline(LayoutContext& context, const std::vector<NodeId>& children,
                                              double width, double) {
    const std::optional<Roles> r = roles(children);
    if (!r) return std::nullopt;
    if (!r->label) {
        const Size c = context.measure_child(r->control, SizeProposal{width, std::nullopt});
        return context.child_baseline(r->control, c.width, c.height);
    }
    const Plan p = plan(context, *r, width);
    switch (p.arrangement) {
        case Arrangement::Trailing: {
            const std::optional<double> lb = context.child_baseline(*r->label, p.label.width, p.label.height);
            if (!lb) return std::nullopt;
            // Rebuilds the height that measure reports, so the caption is centred as in place: 20
            // high with baseline 15 in a row of 44 gives 15 + 12 = 27.
            const double row = std::fmax(std::fmax(p.label.height, p.control.height), row_height_);
            return *lb + std::fmax((row - p.label.height) * 0.5, 0.0);
        }
        case Arrangement::Stacked: {
            const Size l = context.measure_child(*r->label, SizeProposal{});
            return context.child_baseline(*r->label, l.width, l.height);
        }
        case Arrangement::SideBySide: {
            const std::optional<double> lb = context.child_baseline(*r->label, p.label.width, p.label.height);
            const std::optional<double> cb = context.child_baseline(r->control, p.control.width, p.control.height);
            // Both baselines are needed, as for the alignment; the larger is the ascent, which is
            // where the shared baseline lies in a row of measured height.
            if (!lb || !cb) return std::nullopt;
            return std::fmax(*lb, *cb);
        }
    }
    return std::nullopt;
}

}  // namespace vesk_pieces
