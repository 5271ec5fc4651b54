/*
 * Arranges children one after another along a main axis, with spacing between them and an
 * alignment across it. The child list is first flattened through transparent nodes, then one
 * shared routine decides every child's size: fixed children first, then those taking the remaining
 * height, then spacers and filling children. Measure, place and baseline each rerun both steps, so
 * sizes match the flattened list by index. A change to the sharing rules therefore reaches all
 * three, but the offsets in place and baseline have to be kept in step by hand.
 */
#include "vesk/core/layout/stack_layout.h"

#include <algorithm>
#include <cmath>

#include "layout/detail/flex_shares.h"

namespace vesk_core {
namespace {

double weight_of(const LayoutParams& p) {
    return p.flex_weight > 0 ? p.flex_weight : 1.0;  // NaN and ≤ 0 count as 1
}

// A NaN spacing (one computed from an unknown size) is no gap: carried
// through, it would put every child after the first at a NaN position.
double usable_spacing(double spacing) { return std::isnan(spacing) ? 0.0 : spacing; }

double main_of(bool horizontal, Size s) { return horizontal ? s.width : s.height; }
double cross_of(bool horizontal, Size s) { return horizontal ? s.height : s.width; }

}  // namespace

// Replaces each transparent node by its children, at any depth, without changing the order: A,
// T(B, C), D becomes A, B, C, D. A transparent node without children vanishes and so gets no
// spacing either.
std::vector<NodeId> collect_layout_children(LayoutContext& context,
                                            const std::vector<NodeId>& children) {
    std::vector<NodeId> out;
    // Explicit stack, so deep transparent nesting cannot exhaust the call
    // stack; children are pushed in reverse to keep their order.
    std::vector<NodeId> stack(children.rbegin(), children.rend());
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        if (context.child_layout_params(id).is_transparent) {
            const auto inner = context.children(id);
            stack.insert(stack.end(), inner.rbegin(), inner.rend());
        } else {
            out.push_back(id);
        }
    }
    return out;
}

// Expects an already flattened list and returns one size per entry, in the same order. When the
// main side is open, nothing is squeezed and nothing is shared out.
std::vector<Size> stack_measure_children(StackAxis axis, LayoutContext& context,
                                         const std::vector<NodeId>& list, double given_spacing,
                                         SizeProposal proposal) {
    const double spacing = usable_spacing(given_spacing);
    const bool horizontal = axis == StackAxis::Horizontal;
    const std::size_t n = list.size();
    std::vector<Size> sizes(n);
    // Must come before the gap count: n - 1 is unsigned and would wrap round to a huge number for
    // an empty list.
    if (n == 0) return sizes;
    const std::optional<double> pm = horizontal ? proposal.width : proposal.height;
    const double gaps = static_cast<double>(n - 1) * spacing;
    std::vector<std::size_t> flexible;
    std::vector<std::size_t> deferred;
    std::vector<bool> measured(n, false);
    std::vector<LayoutParams> params(n);
    double used = 0;

    // First pass: children with a size of their own are measured with the main side open, and the
    // rest are set aside. The spacer test comes first, so a spacer's fill flags don't matter.
    // Taking the remaining height has meaning in vertical stacks only.
    for (std::size_t i = 0; i < n; ++i) {
        params[i] = context.child_layout_params(list[i]);
        const LayoutParams& p = params[i];
        if (p.is_spacer) {
            flexible.push_back(i);
        } else if (horizontal) {
            if (p.fills_width) {
                flexible.push_back(i);
            } else {
                sizes[i] = context.measure_child(list[i], {std::nullopt, proposal.height});
                measured[i] = true;
                used += sizes[i].width;
            }
        } else if (p.fills_height) {
            flexible.push_back(i);
        } else if (p.takes_remaining_height) {
            deferred.push_back(i);
        } else {
            sizes[i] = context.measure_child(list[i], {proposal.width, std::nullopt});
            measured[i] = true;
            used += sizes[i].height;
        }
    }

    if (pm) {
        // Second pass, when the fixed children alone are too long: earlier ones keep their size
        // and later ones are squeezed. With 100 available and children of 60, 30 and 40, the first
        // two leave 10, so the third is measured again with 10.
        const double avail = std::max(*pm - gaps, 0.0);
        if (used > avail) {
            double remaining = avail;
            used = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (!measured[i]) continue;
                if (main_of(horizontal, sizes[i]) > remaining) {
                    sizes[i] = horizontal
                                   ? context.measure_child(list[i], {remaining, proposal.height})
                                   : context.measure_child(list[i], {proposal.width, remaining});
                }
                // Counts what the child answered, which may be more than it was offered, so used
                // can still exceed avail. The remainder stops at zero to keep later offers from
                // going negative.
                const double m = main_of(horizontal, sizes[i]);
                used += m;
                remaining = std::max(remaining - m, 0.0);
            }
        }
    }

    // These run before the flexible children, which share only what is left. The first is offered
    // all the remaining height, and the next whatever that one didn't use.
    for (std::size_t i : deferred) {
        std::optional<double> rest;
        // Entries exist only in vertical stacks, where pm is the proposed height, so this check
        // also covers the dereference.
        if (proposal.height) rest = std::max(*pm - used - gaps, 0.0);
        sizes[i] = context.measure_child(list[i], {proposal.width, rest});
        used += sizes[i].height;
    }

    if (!flexible.empty()) {
        if (pm) {
            // Offered 300, with 100 used and two gaps of 10, 180 is left to share by weight. If
            // nothing is left, the shares are made from zero.
            const double free = std::max(*pm - used - gaps, 0.0);
            std::vector<double> weights;
            weights.reserve(flexible.size());
            for (std::size_t i : flexible) weights.push_back(weight_of(params[i]));
            const std::vector<double> shares = detail::weighted_shares(weights, free);
            for (std::size_t k = 0; k < flexible.size(); ++k) {
                const std::size_t i = flexible[k];
                const double share = shares[k];
                // A spacer has no content to measure: it takes its share directly and adds nothing
                // to the cross size.
                if (params[i].is_spacer) {
                    sizes[i] = horizontal ? Size{share, 0} : Size{0, share};
                } else {
                    // The share is an offer; the size kept is the child's answer, which may differ
                    // from it.
                    sizes[i] = horizontal ? context.measure_child(list[i], {share, proposal.height})
                                          : context.measure_child(list[i], {proposal.width, share});
                }
            }
        } else {
            // With an open main side there is no free space to divide, so spacers collapse to zero
            // and filling children take their natural size.
            for (std::size_t i : flexible) {
                if (params[i].is_spacer) {
                    sizes[i] = Size{};
                } else {
                    sizes[i] = horizontal
                                   ? context.measure_child(list[i], {std::nullopt, proposal.height})
                                   : context.measure_child(list[i], {proposal.width, std::nullopt});
                }
            }
        }
    }
    return sizes;
}

double StackLayout::cross_offset(double cross, double child_cross) const {
    switch (alignment_) {
        case StackAlignment::Start: return 0;
        // In a cross size of 50, a child of 20 gets offset 30 here and 15 when centred. A child
        // larger than the stack stays at 0 and sticks out at the far side.
        case StackAlignment::End: return std::max(cross - child_cross, 0.0);
        case StackAlignment::Center:
        // Baseline shares the centred case as a fallback, for vertical stacks and for children in
        // a row that have no baseline.
        case StackAlignment::Baseline: return std::max((cross - child_cross) * 0.5, 0.0);
    }
    return 0;
}

Size StackLayout::measure(LayoutContext& c, const std::vector<NodeId>& children, SizeProposal p) {
    const auto list = collect_layout_children(c, children);
    if (list.empty()) return {};
    const bool h = horizontal();
    const auto sizes = stack_measure_children(axis_, c, list, spacing_, p);
    bool flexible = false;
    bool fills_across = false;
    // The flags are read again because the sizes alone don't show whether a child wanted to fill.
    for (NodeId id : list) {
        const LayoutParams lp = c.child_layout_params(id);
        if (lp.is_spacer || (h ? lp.fills_width : lp.fills_height)) flexible = true;
        if (h ? lp.fills_height : lp.fills_width) fills_across = true;
        if (flexible && fills_across) break;
    }
    double content = static_cast<double>(list.size() - 1) * usable_spacing(spacing_);
    for (const Size& s : sizes) content += main_of(h, s);
    const std::optional<double> pm = h ? p.width : p.height;
    const std::optional<double> pc = h ? p.height : p.width;
    double main = content;
    // With a flexible child the stack claims the whole offer unless the content is longer: offered
    // 300, content of 180 gives 300 and content of 340 gives 340. Without one it stays at its
    // content length.
    if (flexible && pm) main = std::isnan(content) ? *pm : std::max(*pm, content);
    double cross = 0;
    for (const Size& s : sizes) {
        const double v = cross_of(h, s);
        // An unknown cross size is skipped, so the known ones still decide.
        if (!std::isnan(v)) cross = std::max(cross, v);
    }
    // Lining up baselines can need more height than the tallest child. Heights 20 and 30 with
    // baselines 16 and 12 give an ascent of 16 and a descent of 18, so the row needs 34.
    if (h && alignment_ == StackAlignment::Baseline) {
        std::optional<double> ascent;
        double descent = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (auto b = c.child_baseline(list[i], sizes[i].width, sizes[i].height)) {
                ascent = std::max(ascent.value_or(*b), *b);
                descent = std::max(descent, sizes[i].height - *b);
            }
        }
        if (ascent) cross = std::max(cross, *ascent + descent);
    }
    // A child filling across makes the stack take the offered cross size exactly, even where the
    // children came out larger.
    if (fills_across && pc) cross = *pc;
    return h ? Size{main, cross} : Size{cross, main};
}

void StackLayout::place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) {
    const auto list = collect_layout_children(c, children);
    if (list.empty()) return;
    const bool h = horizontal();
    // Sizes are worked out afresh, since the final bounds may differ from the proposal used in
    // measuring.
    const auto sizes = stack_measure_children(axis_, c, list, spacing_, {b.width, b.height});
    const double spacing = usable_spacing(spacing_);
    const double gaps = static_cast<double>(list.size() - 1) * spacing;
    double content = 0;
    for (const Size& s : sizes) content += main_of(h, s);
    const double avail = h ? b.width : b.height;
    // Half a unit of tolerance keeps rounding from counting as overflow: with 100 available, 100.4
    // passes and 101 is reported. The children are placed in either case.
    if (avail > 0.5 && content + gaps > avail + 0.5) c.report_overflow(content + gaps, avail);
    const double cross = h ? b.height : b.width;

    std::vector<std::optional<double>> baselines(list.size());
    std::optional<double> top_baseline;
    if (h && alignment_ == StackAlignment::Baseline) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            baselines[i] = c.child_baseline(list[i], sizes[i].width, sizes[i].height);
            if (baselines[i]) top_baseline = std::max(top_baseline.value_or(*baselines[i]), *baselines[i]);
        }
    }
    double pos = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Size s = sizes[i];
        double offset = cross_offset(cross, cross_of(h, s));
        if (h && alignment_ == StackAlignment::Baseline && baselines[i] && top_baseline) {
            // Moves each child down until its baseline meets the lowest one. Baselines of 16 and
            // 12 give offsets 0 and 4, so a second child of height 30 ends at 34, the height
            // measure arrived at.
            offset = *top_baseline - *baselines[i];
        }
        c.place_child(list[i], h ? Frame{pos, offset, s.width, s.height}
                                 : Frame{offset, pos, s.width, s.height});
        // Uses the size just placed, so a child that refused to shrink pushes the following ones
        // along instead of being overlapped.
        pos += main_of(h, s) + spacing;
    }
}

std::optional<double> StackLayout::baseline(LayoutContext& c, const std::vector<NodeId>& children,
                                            double w, double h) {
    const auto list = collect_layout_children(c, children);
    if (list.empty()) return std::nullopt;
    const auto sizes = stack_measure_children(axis_, c, list, spacing_, {w, h});
    if (horizontal()) {
        if (alignment_ == StackAlignment::Baseline) {
            // The lowest baseline is the line place aligns the row to, so no further offset is
            // needed.
            std::optional<double> best;
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (auto b = c.child_baseline(list[i], sizes[i].width, sizes[i].height)) {
                    best = std::max(best.value_or(*b), *b);
                }
            }
            return best;
        }
        // Otherwise the first child that has a baseline speaks for the row, moved by the same
        // cross offset place gives it.
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (auto b = c.child_baseline(list[i], sizes[i].width, sizes[i].height)) {
                return *b + cross_offset(h, sizes[i].height);
            }
        }
        return std::nullopt;
    }
    // Follows the positions place uses, down to the first child with a baseline. A child of height
    // 20 without one, spacing of 8 and then a baseline of 14 give 42.
    double y = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (auto b = c.child_baseline(list[i], sizes[i].width, sizes[i].height)) return y + *b;
        y += sizes[i].height + usable_spacing(spacing_);
    }
    return std::nullopt;
}

}  // namespace vesk_core
