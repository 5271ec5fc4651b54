#pragma once
// The layout behaviours of the form pieces and the capability test that
// chooses between them.
//
//   InsetRowsLayout    a native-style section: one inset row per walked
//                      child, at least the minimum row height, centred in
//                      it, separators at the top of every non-empty row
//                      after the first;
//   SectionBodyLayout  a body whose first child fills the width (further
//                      children are neither measured nor placed);
//   FormRowLayout      a title label and a control: trailing (the control
//                      at its natural width at the trailing edge), side by
//                      side (titles right-aligned in the form's grow-only
//                      label column, as wide as the widest caption of the
//                      form's rows) or stacked when the control does not
//                      fit beside the label column (a control up to 0.5
//                      wider than its slot fits).
// Max and min ignore a NaN operand (std::fmax, std::fmin), so a NaN from a
// child measurement is absorbed.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/pieces/decorators/form_group.h"

namespace vesk_pieces {

// True when FormTrailing is native and FieldLabel is not (FieldLabel is
// asked only after a native FormTrailing).
bool backend_capability_106_or_107();

class InsetRowsLayout final : public vesk_core::LayoutBehaviour {
public:
    vesk_core::Size measure(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                            vesk_core::SizeProposal proposal) override;
    void place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
               vesk_core::Frame bounds) override;

    // The separator offsets and leading inset of the last placement; this
    // tree draws none.
    const std::vector<double>& last_separators() const { return separators_; }
    double last_separator_inset() const { return separator_inset_; }

private:
    std::vector<double> separators_;
    double separator_inset_ = 0;
};

class SectionBodyLayout final : public vesk_core::LayoutBehaviour {
public:
    vesk_core::Size measure(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                            vesk_core::SizeProposal proposal) override;
    void place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
               vesk_core::Frame bounds) override;
};

// Which children of a form row are label and control.
enum class LabelPlacement : std::uint8_t { LabelThenControl = 0, ControlThenLabel = 1, ControlOnly = 2 };
using FormRowLabelPlacement = std::shared_ptr<LabelPlacement>;

class FormRowLayout final : public vesk_core::LayoutBehaviour {
public:
    static constexpr double kLabelGap = 12.0;
    static constexpr double kFitSlack = 0.5;
    static constexpr double kStackedGap = 6.0;
    static constexpr double kWrapShare = 0.4;

    FormRowLayout(bool trailing, bool field_label, double row_height, FormRowLabelPlacement placement,
                  FormLabelColumn column)
        : trailing_(trailing), field_label_(field_label), row_height_(row_height), placement_(std::move(placement)),
          column_(std::move(column)) {}

    vesk_core::Size measure(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                            vesk_core::SizeProposal proposal) override;
    void place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
               vesk_core::Frame bounds) override;
    std::optional<double> baseline(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                                   double width, double height) override;

private:
    enum class Arrangement : std::uint8_t { Trailing, Stacked, SideBySide };
    struct Roles {
        std::optional<NodeId> label;
        NodeId control;
    };
    // What all three operations decide for a row width.
    struct Plan {
        Arrangement arrangement = Arrangement::SideBySide;
        vesk_core::Size label;    // measured label
        vesk_core::Size control;  // measured control (at `avail` side by side)
        double rem0 = 0;          // trailing: room left of the control
        double column = 0;        // side by side: the label column
        double avail = 0;         // side by side: the control's slot
    };
    std::optional<Roles> roles(const std::vector<NodeId>& children) const;
    Plan plan(vesk_core::LayoutContext& context, const Roles& roles, double width);
    void side_by_side(vesk_core::LayoutContext& context, const Roles& roles, std::optional<double> width, Plan& plan);
    void stack(vesk_core::LayoutContext& context, NodeId label, double width, Plan& plan);
    bool control_fills(vesk_core::LayoutContext& context, NodeId control) const;
    // The group's label column: the widest of this row's label, the
    // column so far and every caption of the group (the column grows to it).
    double form_column(vesk_core::LayoutContext& context, double own);

    bool trailing_;
    bool field_label_;
    double row_height_;
    FormRowLabelPlacement placement_;
    FormLabelColumn column_;
};

}  // namespace vesk_pieces
