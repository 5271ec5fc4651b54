#pragma once
// The text leaf: one "vesk.label" node showing a text with a text style, an
// optional colour, underline and strikethrough, styled runs or markdown, a
// link, line limits, truncation, wrapping, alignment and selection; the
// checks a label applies to styled runs, its effective font scale and its
// selection rule; and the form caption that gives a control its accessible
// label. (The image leaves are in vesk/pieces/image/image.h.)
//
// Everything the build reads is read untracked; a computed text, scale,
// colour or layout value then gets its own effect, which starts from what
// the node was built with and sends only changes. A link on a backend
// without native text links becomes a tappable wrapper around a plain
// label, announced as a button.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/core/theme.h"
#include "vesk/core/tree/text_style.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/image/image.h"
#include "vesk/pieces/sources/source.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/result.h"
#include "vesk/spec/styled_codec/styled_text.h"

namespace vesk_pieces {

// Text style kinds these pieces use.
inline constexpr std::uint64_t kTextStyleBody = 6;
inline constexpr std::uint64_t kTextStyleCaption = 8;

// What a built label's effects and handlers share: the text style with the
// current effective scale, the whole-label link, colour and lines, and the
// two texts label_styled_text last saw (as given, and as shown).
struct LabelState {
    vesk_core::TextStyle style;
    std::optional<std::string> link;
    std::optional<vesk_core::ThemeColor> color;
    std::optional<vesk_core::Decoration> underline;
    std::optional<vesk_core::Decoration> strikethrough;
    bool markdown = false;
    vesk_process::BorrowCell<std::string> source_text;
    vesk_process::BorrowCell<std::string> shown_text;

    // A link, an underline or a strikethrough covers the whole text, so the
    // runs are completed over it.
    bool covers_whole_text() const { return link || underline || strikethrough; }
};

// The shown text and its complete runs for `text`: markdown is parsed with
// the state's style as base (the explicit runs are then not used); runs
// that fail validate_runs are dropped with a warning; with a whole-label
// link, underline or strikethrough every gap gets a base-style run and every
// run takes what it lacks of the three. Both texts are stored in the state.
vesk_spec::StyledText label_styled_text(LabelState& state, std::string_view text,
                                        const std::vector<vesk_core::StyledRun>& runs);

class Label : public Decoratable<Label> {
public:
    explicit Label(Source<std::string> text, std::uint64_t style_kind = 0, bool dim = false)
        : text_(std::move(text)), dim_(dim) {
        style_.font = vesk_core::Font::named(static_cast<std::size_t>(style_kind));
    }

    using SelectFn = std::shared_ptr<const std::function<void(std::string, std::size_t, std::size_t)>>;
    using LinkFn = std::shared_ptr<const std::function<void(std::string_view)>>;

    // The font: a named style, or a custom size (and family).
    Label font(vesk_core::Font font) && {
        style_.font = font;
        return std::move(*this);
    }
    // The label follows the system text scale only up to `scale`.
    Label max_text_scale(double scale) && {
        max_text_scale_ = scale;
        return std::move(*this);
    }
    Label runs(std::vector<vesk_core::StyledRun> runs) && {
        runs_ = std::move(runs);
        return std::move(*this);
    }
    Label link(std::string target) && {
        link_ = std::move(target);
        return std::move(*this);
    }
    Label color(Source<vesk_core::ThemeColor> color) && {
        color_ = std::move(color);
        return std::move(*this);
    }
    Label underline(vesk_core::Decoration line = {}) && {
        underline_ = line;
        return std::move(*this);
    }
    Label strikethrough(vesk_core::Decoration line = {}) && {
        strikethrough_ = line;
        return std::move(*this);
    }
    Label scale(Source<double> scale) && {
        scale_ = std::move(scale);
        return std::move(*this);
    }
    // 0 = unlimited.
    Label max_lines(Source<std::uint32_t> lines) && {
        max_lines_ = std::move(lines);
        return std::move(*this);
    }
    // 0 end, 1 start, 2 middle, 3 none.
    Label truncation(Source<std::uint8_t> mode) && {
        truncation_ = std::move(mode);
        return std::move(*this);
    }
    // In units of the font's pixel size.
    Label letter_spacing(Source<double> spacing) && {
        letter_spacing_ = std::move(spacing);
        return std::move(*this);
    }
    // A multiple of the font's pixel size.
    Label line_height(Source<double> height) && {
        line_height_ = std::move(height);
        return std::move(*this);
    }
    // Replaces the default link handling ("#route" to the router, anything
    // else to the desktop).
    Label on_link(LinkFn on_link) && {
        on_link_ = std::move(on_link);
        return std::move(*this);
    }
    // Makes the label selectable; each selection change reports the
    // selected bytes of the shown text with their offsets.
    Label on_select(SelectFn on_select) && {
        on_select_ = std::move(on_select);
        return std::move(*this);
    }
    Label italic() && { return std::move(*this).flag(&vesk_core::TextStyle::italic); }
    Label tabular_numerals() && { return std::move(*this).flag(&vesk_core::TextStyle::tabular_digits); }
    Label monospace() && { return std::move(*this).flag(&vesk_core::TextStyle::monospace); }
    Label small_caps() && { return std::move(*this).flag(&vesk_core::TextStyle::small_caps); }
    Label oldstyle_numerals() && { return std::move(*this).flag(&vesk_core::TextStyle::oldstyle_digits); }
    // Weight index 0..8; 255 keeps the style's own.
    Label weight(std::uint8_t weight) && {
        style_.weight = weight;
        return std::move(*this);
    }
    Label wrap(bool wrap = true) && {
        wrap_ = wrap;
        return std::move(*this);
    }
    Label dim(bool dim = true) && {
        dim_ = dim;
        return std::move(*this);
    }
    // The text is inline markdown; explicit runs are then ignored.
    Label markdown(bool markdown = true) && {
        markdown_ = markdown;
        return std::move(*this);
    }
    // 0 leading, 1 centre, 2 trailing, 3 justified.
    Label alignment(std::uint8_t alignment) && {
        alignment_ = alignment;
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

private:
    Label flag(std::uint8_t vesk_core::TextStyle::*field) && {
        style_.*field = 1;
        return std::move(*this);
    }
    NodeId build_native(NodeId parent) &&;

    Source<std::string> text_;
    vesk_core::TextStyle style_;  // font, flags and weight; the scale comes from `scale_`
    std::optional<double> max_text_scale_;
    std::vector<vesk_core::StyledRun> runs_;
    std::optional<std::string> link_;
    std::optional<Source<vesk_core::ThemeColor>> color_;
    std::optional<vesk_core::Decoration> underline_;
    std::optional<vesk_core::Decoration> strikethrough_;
    Source<double> scale_{1.0};
    Source<std::uint32_t> max_lines_{0u};
    Source<std::uint8_t> truncation_{std::uint8_t{0}};
    Source<double> letter_spacing_{0.0};
    Source<double> line_height_{0.0};
    LinkFn on_link_;
    SelectFn on_select_;
    bool wrap_ = false;
    bool dim_ = false;
    bool markdown_ = false;
    std::uint8_t alignment_ = 0;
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
// has one; a computed title keeps the label in step. The label goes to the
// native node the control stands for: through the wrappers of its
// decorations and a composite control's link to its native part.
void form_field_label(NodeId control, const Source<std::string>& title);

}  // namespace vesk_pieces
