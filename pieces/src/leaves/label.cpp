#include "vesk/pieces/leaves/label.h"

#include <any>
#include <cmath>

#include <fmt/format.h>

#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/reactive/effect.h"

namespace vesk_pieces {
namespace {

struct ToPlainText {
    vesk_core::LabelUpdate operator()(std::string text) const {
        return vesk_core::LabelUpdate{vesk_core::LabelUpdate::PlainText{std::move(text)}};
    }
};

}  // namespace

NodeId Label::build(NodeId parent) && {
    vesk_core::LabelProps props;
    props.text = text_.get();
    props.style.kind = style_kind_;
    props.dim = dim_ ? 1 : 0;
    props.selectable = on_select_ ? 1 : 0;
    if (!on_select_) {
        const NodeId node = vesk_core::add_native_node(parent, "vesk.label", std::any(std::move(props)), {});
        Source<std::string>::bind(std::move(text_), node, false, ToPlainText{});
        return node;
    }
    // A selection is reported against the text as shown when it changed,
    // so the handler keeps the latest shown text.
    const auto shown = std::make_shared<std::string>(props.text);
    const NodeId node = vesk_core::add_native_node(parent, "vesk.label", std::any(std::move(props)), {});
    vesk_core::tree_set_selectable(node, true);
    vesk_core::register_event_handler(node, [shown, on_select = on_select_](const vesk_core::NodeEvent& event) {
        const auto* change = event.get_if<vesk_core::event::TextSelectionChanged>();
        if (!change) return;
        LabelSelection selection = label_selection(*shown, change->start, change->end);
        (*on_select)(std::move(selection.text), selection.start, selection.end);
    });
    if (!text_.is_fixed()) {
        vesk_reactive::property_effect_from<std::string>(
            *shown, [text = text_] { return text.get_tracked(); },
            [node, shown](const std::string& text) {
                *shown = text;
                vesk_core::tree_update_node(node, std::any(ToPlainText{}(text)), false);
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
    const bool cuts = s < shown.size() && ((s != 0 && is_continuation_byte(shown, s)) ||
                                           (e < shown.size() && is_continuation_byte(shown, e)));
    if (e < s || s == e || cuts) return {};
    return {std::string(shown.substr(s, e - s)), s, e};
}

void form_field_label(NodeId control, const Source<std::string>& title) {
    const std::optional<vesk_core::AccessibilityRecord> record =
        vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.accessibility(control); });
    if (record && record->label) return;
    vesk_core::AccessibilityRecord update;
    update.label = title.get();
    vesk_core::tree_set_accessibility(control, update);
    if (title.is_fixed()) return;
    vesk_reactive::property_effect_from<std::string>(
        *update.label, [title] { return title.get_tracked(); },
        [control](const std::string& text) {
            vesk_core::AccessibilityRecord patch;
            patch.label = text;
            vesk_core::tree_set_accessibility(control, patch);
        });
}

}  // namespace vesk_pieces
