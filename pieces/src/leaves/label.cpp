#include "vesk/pieces/leaves/label.h"

#include <algorithm>
#include <any>
#include <cmath>

#include <fmt/format.h>

#include "vesk/core/nav/navigation.h"
#include "vesk/core/text_measure.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/handler_bodies.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/process/log.h"
#include "vesk/process/utf8.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/spec/markdown/markdown.h"

namespace vesk_pieces {
namespace {

using vesk_core::LabelUpdate;

void send(NodeId node, LabelUpdate update, bool relayout) {
    vesk_core::tree_update_node(node, std::any(std::move(update)), relayout);
}

// A label's link goes to its callback when it has one, else "#route" to the
// router and anything else to the desktop.
void activate_link(std::string_view url, const Label::LinkFn& on_link) {
    std::function<void(std::string_view)> callback;
    if (on_link) callback = *on_link;
    vesk_core::deliver_label_link(url, callback, [](std::string_view route) { return vesk_core::open_url(route); });
}

// The requested scale (a positive finite number, else 1.0) under the cap;
// the system text scale is read tracked inside an effect, untracked at build.
double effective_scale(const Source<double>& scale, std::optional<double> max_text_scale, bool tracked) {
    const double requested = tracked ? scale.get_tracked() : scale.get();
    if (!max_text_scale) return label_effective_scale(requested, std::nullopt, 1.0);
    const double system = tracked ? vesk_core::text_scale()
                                  : vesk_reactive::untrack([] { return vesk_core::text_scale(); });
    return label_effective_scale(requested, max_text_scale, system);
}

// The base-style run over [start, end): the state's style, link, colour and
// lines.
vesk_core::StyledRun base_run(const LabelState& state, std::size_t start, std::size_t end) {
    vesk_core::StyledRun run;
    static_cast<vesk_core::TextStyle&>(run) = state.style;
    run.link = state.link;
    run.foreground = state.color;
    run.underline = state.underline;
    run.strikethrough = state.strikethrough;
    run.start = start;
    run.end = end;
    return run;
}

// Markdown runs carry the reader's font; the label's scale, flags and
// weight apply under what the markdown itself set.
void apply_base_style(std::vector<vesk_core::StyledRun>& runs, const vesk_core::TextStyle& base) {
    for (vesk_core::StyledRun& run : runs) {
        run.font = base.font;
        run.scale = base.scale;
        run.italic |= base.italic;
        run.tabular_digits |= base.tabular_digits;
        run.monospace |= base.monospace;
        run.small_caps |= base.small_caps;
        run.oldstyle_digits |= base.oldstyle_digits;
        if (run.weight == vesk_core::kWeightUnset) run.weight = base.weight;
    }
}

struct LayoutValues {
    Source<std::uint32_t> max_lines;
    Source<std::uint8_t> truncation;
    Source<double> letter_spacing;
    Source<double> line_height;

    LabelUpdate::Layout read(bool tracked) const {
        if (tracked) {
            return {letter_spacing.get_tracked(), line_height.get_tracked(), max_lines.get_tracked(),
                    truncation.get_tracked()};
        }
        return {letter_spacing.get(), line_height.get(), max_lines.get(), truncation.get()};
    }
    bool any_computed() const {
        return !max_lines.is_fixed() || !truncation.is_fixed() || !letter_spacing.is_fixed() ||
               !line_height.is_fixed();
    }
};

}  // namespace

vesk_spec::StyledText label_styled_text(LabelState& state, std::string_view text,
                                        const std::vector<vesk_core::StyledRun>& runs) {
    vesk_spec::StyledText shown;
    if (state.markdown) {
        shown = vesk_spec::parse_markdown(text, state.style.font);
        apply_base_style(shown.runs, state.style);
    } else {
        shown.text = std::string(text);
        shown.runs = runs;
    }
    if (auto checked = validate_runs(shown.text, shown.runs); !checked) {
        VESK_WARN("vesk_pieces::leaves", "label runs ignored: {}; the text renders unstyled", checked.error());
        shown.runs.clear();
    }
    if (state.covers_whole_text()) {
        std::vector<vesk_core::StyledRun> complete;
        complete.reserve(2 * shown.runs.size() + 1);
        std::size_t previous_end = 0;
        for (vesk_core::StyledRun& run : shown.runs) {
            if (run.start > previous_end) complete.push_back(base_run(state, previous_end, run.start));
            if (!run.link) run.link = state.link;
            if (!run.underline) run.underline = state.underline;
            if (!run.strikethrough) run.strikethrough = state.strikethrough;
            previous_end = run.end;
            complete.push_back(std::move(run));
        }
        if (previous_end < shown.text.size()) complete.push_back(base_run(state, previous_end, shown.text.size()));
        shown.runs = std::move(complete);
    }
    *state.source_text.borrow_mut() = std::string(text);
    *state.shown_text.borrow_mut() = shown.text;
    return shown;
}

NodeId Label::build(NodeId parent) && {
    if (link_ && vesk_core::cap_support(vesk_core::Cap::TextLinks) != vesk_core::CapSupport::Native) {
        // The backend cannot show links in text: the whole label becomes
        // the link, a tap target announced as a button.
        std::string link = std::move(*link_);
        link_.reset();
        LinkFn on_link = on_link_;
        return std::move(*this)
            .on_tap([link = std::move(link), on_link = std::move(on_link)] { activate_link(link, on_link); })
            .accessibility(AccessibilityDescription::with_role(AccessibilityRole::Button))
            .build(parent);
    }
    return std::move(*this).build_native(parent);
}

NodeId Label::build_native(NodeId parent) && {
    const auto state = std::make_shared<LabelState>();
    state->style = style_;
    state->style.scale = effective_scale(scale_, max_text_scale_, false);
    state->link = link_;
    if (color_) state->color = color_->get();
    state->underline = underline_;
    state->strikethrough = strikethrough_;
    state->markdown = markdown_;

    const std::string source = text_.get();
    vesk_spec::StyledText shown = label_styled_text(*state, source, runs_);
    const LayoutValues layout{std::move(max_lines_), std::move(truncation_), std::move(letter_spacing_),
                              std::move(line_height_)};
    const LabelUpdate::Layout built_layout = layout.read(false);

    vesk_core::LabelProps props(state->style, std::move(shown.text));
    props.runs = std::move(shown.runs);
    props.color = state->color;
    props.letter_spacing = built_layout.letter_spacing;
    props.line_height = built_layout.line_height;
    props.max_lines = built_layout.max_lines;
    props.truncation = built_layout.truncation;
    props.dim = dim_ ? 1 : 0;
    props.wrap = wrap_ ? 1 : 0;
    props.selectable = on_select_ ? 1 : 0;
    props.alignment = alignment_;
    const bool any_run_link = std::any_of(props.runs.begin(), props.runs.end(),
                                          [](const vesk_core::StyledRun& run) { return run.link.has_value(); });
    const NodeId node = vesk_core::add_native_node(parent, "vesk.label", std::any(std::move(props)), {});

    if (on_link_ || link_ || markdown_ || any_run_link) {
        vesk_core::register_event_handler(
            node, [link = link_, on_link = on_link_](const vesk_core::NodeEvent& event) {
                if (const auto* activated = event.get_if<vesk_core::event::LinkActivated>()) {
                    activate_link(activated->uri, on_link);
                } else if (link && event.get_if<vesk_core::event::Tap>()) {
                    activate_link(*link, on_link);
                }
            });
    }

    if (on_select_) {
        vesk_core::tree_set_selectable(node, true);
        vesk_core::register_event_handler(node, [state, on_select = on_select_](const vesk_core::NodeEvent& event) {
            const auto* change = event.get_if<vesk_core::event::TextSelectionChanged>();
            if (!change) return;
            LabelSelection selection = [&] {
                auto shown_now = state->shown_text.borrow();
                return label_selection(*shown_now, change->start, change->end);
            }();
            (*on_select)(std::move(selection.text), selection.start, selection.end);
        });
    }

    const bool styled = markdown_ || state->covers_whole_text();
    const bool follows_scale = max_text_scale_ || !scale_.is_fixed();
    const bool follows_colour = color_ && !color_->is_fixed();
    // The explicit runs the node's text is shown with, for the effects that
    // make the runs of a whole-label link or line again in a new scale or
    // colour: the build's, until a new text is sent without them.
    const auto shown_runs = state->covers_whole_text() && (follows_scale || follows_colour)
                                ? std::make_shared<std::vector<vesk_core::StyledRun>>(std::move(runs_))
                                : nullptr;
    if (const auto* compute = text_.callable()) {
        vesk_reactive::property_effect_from<std::string>(
            source, [fn = *compute] { return (*fn)(); },
            [node, state, styled, shown_runs](const std::string& text) {
                if (shown_runs) shown_runs->clear();
                vesk_spec::StyledText next = label_styled_text(*state, text, {});
                if (styled) {
                    send(node, LabelUpdate{LabelUpdate::StyledText{std::move(next.text), std::move(next.runs)}}, true);
                } else {
                    send(node, LabelUpdate{LabelUpdate::PlainText{std::move(next.text)}}, true);
                }
            });
    }

    if (follows_scale) {
        vesk_reactive::property_effect_from<double>(
            state->style.scale,
            [scale = std::move(scale_), cap = max_text_scale_] { return effective_scale(scale, cap, true); },
            [node, state, styled, shown_runs](const double& scale) {
                state->style.scale = scale;
                send(node, LabelUpdate{LabelUpdate::Style{state->style}}, true);
                if (!styled) return;
                const std::string source_now = *state->source_text.borrow();
                const std::vector<vesk_core::StyledRun> none;
                vesk_spec::StyledText next = label_styled_text(*state, source_now, shown_runs ? *shown_runs : none);
                send(node, LabelUpdate{LabelUpdate::StyledText{std::move(next.text), std::move(next.runs)}}, true);
            });
    }

    if (layout.any_computed()) {
        vesk_reactive::property_effect_from<LabelUpdate::Layout>(
            built_layout, [layout] { return layout.read(true); },
            [node](const LabelUpdate::Layout& values) { send(node, LabelUpdate{values}, true); });
    }

    if (follows_colour) {
        vesk_reactive::property_effect_from<std::optional<vesk_core::ThemeColor>>(
            state->color, [color = *color_] { return std::optional<vesk_core::ThemeColor>(color.get_tracked()); },
            [node, state, shown_runs](const std::optional<vesk_core::ThemeColor>& color) {
                state->color = color;
                send(node, LabelUpdate{LabelUpdate::Color{color}}, false);
                // The runs that complete a whole-label link or line carry the
                // colour themselves, over the label's: they are made again in
                // the new colour (a later text takes it from the state).
                if (!shown_runs) return;
                const std::string source_now = *state->source_text.borrow();
                vesk_spec::StyledText next = label_styled_text(*state, source_now, *shown_runs);
                send(node, LabelUpdate{LabelUpdate::StyledText{std::move(next.text), std::move(next.runs)}}, false);
            });
    }
    return node;
}

namespace {

bool is_continuation_byte(std::string_view text, std::size_t offset) {
    return (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80;
}

// An offset inside the text (not at either end) that falls on a UTF-8
// continuation byte cuts a character in two.
bool splits_character(std::string_view text, std::size_t offset) {
    return offset > 0 && offset < text.size() && is_continuation_byte(text, offset);
}

// An offset inside the text that falls within a character: on a
// continuation byte of a well-formed sequence that began before it. A text
// the program did not write may hold bytes that are no UTF-8, and each is a
// character of its own (a toolkit shows it as one U+FFFD): a selection
// bound at one, continuation byte or not, cuts nothing.
bool inside_character(std::string_view text, std::size_t offset) {
    if (!splits_character(text, offset)) return false;
    for (std::size_t back = 1; back <= 3 && back <= offset; ++back) {
        const std::size_t lead = offset - back;
        if (is_continuation_byte(text, lead)) continue;
        const auto byte = static_cast<unsigned char>(text[lead]);
        const std::size_t width = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return back < width && lead + width <= text.size() && vesk_process::is_valid_utf8(text.substr(lead, width));
    }
    return false;
}

}  // namespace

vesk_process::Status<std::string> validate_runs(std::string_view text, const std::vector<vesk_spec::StyledRun>& runs) {
    std::size_t previous_end = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const vesk_spec::StyledRun& run = runs[i];
        if (run.start < previous_end) {
            return vesk_process::Err(fmt::format(
                "run {} starts at {} but the previous run ends at {} — runs must be ascending and non-overlapping", i,
                run.start, previous_end));
        }
        if (run.end > text.size()) {
            return vesk_process::Err(fmt::format("run {} ends at {} but the text is {} bytes", i, run.end, text.size()));
        }
        if (run.start > run.end) {
            return vesk_process::Err(fmt::format("run {} has an inverted range {}..{}", i, run.start, run.end));
        }
        if (splits_character(text, run.start) || splits_character(text, run.end)) {
            return vesk_process::Err(
                fmt::format("run {} range {}..{} splits a multi-byte character", i, run.start, run.end));
        }
        previous_end = run.end;
    }
    return vesk_process::Unit{};
}

double label_effective_scale(double requested, std::optional<double> max_text_scale, double system_text_scale) {
    double scale = std::isfinite(requested) && requested > 0 ? requested : 1.0;
    if (max_text_scale && *max_text_scale < system_text_scale) scale *= *max_text_scale / system_text_scale;
    return scale;
}

LabelSelection label_selection(std::string_view shown, std::uint64_t start, std::uint64_t end) {
    const std::size_t s = static_cast<std::size_t>(std::min<std::uint64_t>(start, shown.size()));
    const std::size_t e = static_cast<std::size_t>(std::min<std::uint64_t>(end, shown.size()));
    const bool cuts = s < shown.size() && (inside_character(shown, s) || inside_character(shown, e));
    if (e < s || s == e || cuts) return {};
    return {std::string(shown.substr(s, e - s)), s, e};
}

namespace {

// The node a caption names: a control given with decorations around it
// (padding, a fixed width) is layout nodes over its native node, and those
// have no widget, so a label left on them reaches no screen reader; a
// composite control links its node to the native one that is read.
NodeId caption_target(NodeId control) {
    return vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.described_node(control); });
}

}  // namespace

void form_field_label(NodeId shown, const Source<std::string>& title) {
    const NodeId control = caption_target(shown);
    const std::optional<vesk_core::AccessibilityRecord> record =
        vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.accessibility(control); });
    if (record && record->label) return;
    // Given through the node the row built, as a description decoration
    // is: a control that is a dynamic region (a field shown while editing,
    // a label otherwise) keeps the caption on the region, which hands it to
    // each new content's widget, and a new caption reaches the widget shown.
    vesk_core::AccessibilityRecord update;
    update.label = title.get();
    vesk_core::tree_set_accessibility_through(shown, update);
    if (title.is_fixed()) return;
    vesk_reactive::property_effect_from<std::string>(
        *update.label, [title] { return title.get_tracked(); },
        [shown](const std::string& text) {
            vesk_core::AccessibilityRecord patch;
            patch.label = text;
            vesk_core::tree_set_accessibility_through(shown, patch);
        });
}

}  // namespace vesk_pieces
