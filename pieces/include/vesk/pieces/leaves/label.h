#pragma once
// The text leaf: a label with a text source, a text style, the dimmed flag
// and an optional selection report; the checks a label applies to styled
// runs, its effective font scale and its selection rule; and the form
// caption that gives a control its accessible label. (The image leaves are
// in vesk/pieces/image/image.h.) Links, styled runs and markdown do not yet
// reach the label's node, nor do its scale and layout effects.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/core/theme.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/image/image.h"
#include "vesk/pieces/sources/source.h"
#include "vesk/process/result.h"
#include "vesk/spec/styled_codec/styled_text.h"

namespace vesk_pieces {

// Text style kinds these pieces use.
inline constexpr std::uint64_t kTextStyleBody = 6;
inline constexpr std::uint64_t kTextStyleCaption = 8;

class Label : public Decoratable<Label> {
public:
    explicit Label(Source<std::string> text, std::uint64_t style_kind = 0, bool dim = false)
        : text_(std::move(text)), style_kind_(style_kind), dim_(dim) {}

    using SelectFn = std::shared_ptr<const std::function<void(std::string, std::size_t, std::size_t)>>;

    // Makes the label selectable; each selection change reports the
    // selected bytes of the shown text with their offsets.
    Label on_select(SelectFn on_select) && {
        on_select_ = std::move(on_select);
        return std::move(*this);
    }

    // A "vesk.label" node with the text's current value; a computed text is
    // kept in step by its binding (the plain-text update, only when the text
    // changed).
    NodeId build(NodeId parent) &&;

private:
    Source<std::string> text_;
    SelectFn on_select_;
    std::uint64_t style_kind_;
    bool dim_;
};

// Checks styled runs against their text, in order: ascending and not
// overlapping, inside the text, not inverted, and never splitting a UTF-8
// character. The error is the message of the first check that fails.
vesk_process::Status<std::string> validate_runs(std::string_view text, const std::vector<vesk_spec::StyledRun>& runs);

// The font scale a label renders at: the requested scale when it is a
// positive finite number (else 1.0), reduced so that with the system text
// scale it never grows beyond `max_text_scale`.
double label_effective_scale(double requested, std::optional<double> max_text_scale, double system_text_scale);

// What a selection change reports for [start, end) of the shown text: the
// offsets clamped to the text, and an empty selection at (0, 0) when the
// range is empty, inverted or cuts a UTF-8 character.
struct LabelSelection {
    std::string text;
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const LabelSelection&, const LabelSelection&) = default;
};
LabelSelection label_selection(std::string_view shown, std::uint64_t start, std::uint64_t end);

// Gives the control the title as its accessible label unless it already
// has one; a computed title keeps the label in step.
void form_field_label(NodeId control, const Source<std::string>& title);

}  // namespace vesk_pieces
