#include "vesk/pieces/leaves/text_field.h"

#include <algorithm>
#include <any>
#include <charconv>
#include <cmath>
#include <string>

#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/forms/form.h"
#include "vesk/pieces/leaves/toggle.h"
#include "vesk/pieces/stepper/stepper.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/poster.h"
#include "vesk/reactive/runtime.h"
#include "vesk/spec/controls/stepper/stepper_value_text.h"

namespace vesk_pieces {

namespace ev = vesk_core::event;
using vesk_core::TextFieldUpdate;

double NumberBinding::clamp(double v) const {
    // The stepper's range rule: fatal for a broken range, and a NaN
    // candidate has no place in the range, so it is kept as it is.
    return stepper_range(min, max, v).value_or(v);
}

std::string NumberBinding::display(double v) const {
    const double shown = clamp(v);
    if (codec) return (*codec->format)(shown);
    return vesk_spec::stepper_value_text(static_cast<std::size_t>(std::max(decimals, 0)), shown);
}

std::optional<double> NumberBinding::commit(std::string_view text) const {
    const std::optional<double> number = codec ? (*codec->parse)(text) : parse_decimal(text);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const double written = clamp(*number);
    value.set(written);
    return written;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of a run of digits starting at `at`.
std::size_t digits_at(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && is_digit(text[end])) ++end;
    return end - at;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    // The grammar is checked here: from_chars alone would take "inf", "nan"
    // and hexadecimal-looking words, and refuses the leading "+" people type.
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const std::size_t number_start = at;
    const std::size_t whole = digits_at(text, at);
    at += whole;
    std::size_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        fraction = digits_at(text, at);
        at += fraction;
    }
    if (whole == 0 && fraction == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t exponent = digits_at(text, at);
        if (exponent == 0) return std::nullopt;
        at += exponent;
    }
    if (at != text.size()) return std::nullopt;
    const std::string_view digits = text.substr(number_start);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -value : value;
}

std::string_view first_code_points(std::string_view text, std::uint32_t max) {
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each byte that is no continuation byte starts a code point.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == max) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

std::uint64_t code_point_count(std::string_view text) {
    return static_cast<std::uint64_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool same_input_options(const vesk_core::TextInputOptions& a, const vesk_core::TextInputOptions& b) {
    return a.secure == b.secure && a.read_only == b.read_only && a.extra == b.extra &&
           a.content_type == b.content_type && a.max_length == b.max_length;
}

namespace {

// The texts between the entry and the mirror effect: the echo cell (the
// text the entry last reported, until the mirror's next run that sees a
// changed text), the pending cell (typed since the last commit) and the
// mirror's last pushed text. Echo and pending are only ever filled
// together, with the same bytes, so they share one buffer, and a push of
// the entry's own text keeps that buffer as the last pushed text. Buffers
// are reused, so typing allocates nothing here and copies each keystroke's
// text once.
class EntryTexts {
public:
    // A text event: echo := pending := text.
    void typed(std::string_view text) {
        if (pushed_is_typed_) {
            // Keep the last pushed text in the other buffer.
            std::swap(pushed_, typed_);
            pushed_is_typed_ = false;
        }
        typed_.assign(text);
        echo_ = true;
        pending_ = true;
        typed_since_push_ = true;
    }

    const std::string& last_pushed() const { return pushed_is_typed_ ? typed_ : pushed_; }

    // Whether the entry shows `text`, which is the last pushed text: not
    // when the user typed another text since that push (a write of the
    // value held, by a reset, a revert or a write-back, must replace it).
    bool shows_last_pushed(std::string_view text) const { return !typed_since_push_ || typed_ == text; }

    // The mirror pushes `text`: the echo is consumed, and answers whether it
    // was this text (from_widget). Otherwise what the application set
    // replaces what the user typed and did not commit.
    bool push(std::string_view text) {
        const bool from_widget = echo_ && typed_ == text;
        echo_ = false;
        typed_since_push_ = false;
        if (from_widget) {
            pushed_is_typed_ = true;
        } else {
            pending_ = false;
            pushed_.assign(text);
            pushed_is_typed_ = false;
        }
        return from_widget;
    }

    // A text pushed by the field itself (the build's, a commit's display
    // text): no echo stands for it.
    void pushed_by_field(std::string_view text) {
        echo_ = false;
        typed_since_push_ = false;
        pushed_.assign(text);
        pushed_is_typed_ = false;
    }

    // The pending text, left in place; none when it is empty.
    std::optional<std::string_view> pending() const {
        if (!pending_) return std::nullopt;
        return std::string_view(typed_);
    }

    // The pending text, emptying the cell; none when it was empty.
    std::optional<std::string> take_pending() {
        if (!pending_) return std::nullopt;
        pending_ = false;
        return typed_;
    }

private:
    std::string typed_;   // the echo's and the pending text's bytes
    bool echo_ = false;
    bool pending_ = false;
    std::string pushed_;  // the last pushed text unless pushed_is_typed_
    bool pushed_is_typed_ = false;
    bool typed_since_push_ = false;  // the entry shows typed_, not the last push
};

// What the field's build, effects, handler and cleanup share.
struct FieldState {
    explicit FieldState(TextField::Binding binding) : binding(std::move(binding)) {}

    NodeId node;
    TextField::Binding binding;
    std::optional<std::uint32_t> max_length;
    Source<bool> read_only{false};
    TextField::SubmitFn on_submit;
    EntryTexts texts;

    bool numeric() const { return std::holds_alternative<NumberBinding>(binding); }

    // The text the field shows for the bound value; a tracked read when
    // called tracked.
    std::string display_text() const {
        if (const auto* text = std::get_if<vesk_reactive::Signal<std::string>>(&binding)) return text->get();
        const NumberBinding& number = std::get<NumberBinding>(binding);
        return number.display(number.value.get());
    }

    void send_text(std::string text) const {
        vesk_core::tree_update_node(node, std::any(TextFieldUpdate{TextFieldUpdate::Text{std::move(text), 0}}),
                                    false);
    }

    // Writes a text the user finished: the plain form writes it again, the
    // numeric form commits it and, when `show` is set and the entry's text
    // is not what the written value displays, shows that.
    void write(std::string text, bool show) {
        if (const auto* plain = std::get_if<vesk_reactive::Signal<std::string>>(&binding)) {
            plain->set(std::move(text));
            return;
        }
        const NumberBinding& number = std::get<NumberBinding>(binding);
        if (!number.commit(text) || !show) return;
        std::string shown = vesk_reactive::untrack([&] { return number.display(number.value.get_untracked()); });
        if (shown == text) return;
        texts.pushed_by_field(shown);
        send_text(std::move(shown));
    }
};

vesk_core::TextInputOptions make_options(std::optional<std::uint32_t> max_length, bool secure, bool read_only,
                                         std::uint8_t extra, std::uint8_t content_type) {
    vesk_core::TextInputOptions options;
    options.secure = secure;
    options.max_length = max_length;
    options.read_only = read_only;
    options.extra = extra;
    options.content_type = content_type;
    return options;
}

// Takes a text the entry now shows as the user's: within the maximum
// length (a longer text is cut and the entry told), the echo and pending
// cells, and every keystroke into a plain binding.
void take_typed_text(const std::shared_ptr<FieldState>& field, std::string_view text) {
    if (field->max_length && code_point_count(text) > *field->max_length) {
        text = first_code_points(text, *field->max_length);
        field->send_text(std::string(text));
    }
    field->texts.typed(text);
    if (const auto* plain = std::get_if<vesk_reactive::Signal<std::string>>(&field->binding)) {
        // A set that copies into the stored text's own buffer: it
        // notifies like set, with no new text to allocate.
        plain->update([text](std::string& stored) { stored.assign(text); });
    }
}

// A key whose text reaches the field as an event (the automation's key
// step; the entry's own typing arrives as text changes) types that text
// as the entry would with its caret at the end: the entry is told the
// new text, which then counts as typed. A release, a shortcut (Control,
// Alt or the primary modifier held), a read-only field, a disabled one (or
// one in a disabled group, which a person cannot type into either) and a
// full one take nothing.
void type_key_text(const std::shared_ptr<FieldState>& field, const vesk_core::KeyInput& input) {
    const std::optional<std::string>& typed = input.text();
    if (!typed || typed->empty() || input.phase() == vesk_core::KeyInput::kReleased) return;
    constexpr std::uint8_t kShortcut =
        vesk_core::KeyInput::kControl | vesk_core::KeyInput::kAlt | vesk_core::KeyInput::kPrimary;
    if ((input.modifiers() & kShortcut) != 0 || field->read_only.get()) return;
    const std::optional<bool> enabled =
        vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.enabled_state(field->node); });
    if (enabled && !*enabled) return;
    std::string text(field->texts.pending().value_or(std::string_view{}));
    if (!field->texts.pending()) text = vesk_reactive::untrack([&] { return field->display_text(); });
    if (field->max_length && code_point_count(text) >= *field->max_length) return;
    text.append(*typed);
    if (field->max_length && code_point_count(text) > *field->max_length)
        text.resize(first_code_points(text, *field->max_length).size());
    field->send_text(text);
    take_typed_text(field, text);
}

void handle_event(const std::shared_ptr<FieldState>& field, const vesk_core::NodeEvent& event) {
    if (const auto* changed = event.get_if<ev::TextChanged>()) {
        // The event outlives the handler: the text is read where it lies.
        take_typed_text(field, changed->text);
    } else if (const auto* key = event.get_if<ev::Key>()) {
        type_key_text(field, key->input);
    } else if (event.get_if<ev::Submitted>()) {
        if (std::optional<std::string> pending = field->texts.take_pending()) field->write(std::move(*pending), true);
        if (field->on_submit) (*field->on_submit)();
    } else if (const auto* focus = event.get_if<ev::FocusChanged>()) {
        if (focus->focused) return;
        if (std::optional<std::string> pending = field->texts.take_pending()) field->write(std::move(*pending), true);
    }
}

}  // namespace

NodeId TextField::build(NodeId parent) && {
    auto field = std::make_shared<FieldState>(text_);
    field->max_length = max_length_;
    field->read_only = read_only_;
    field->on_submit = on_submit_;

    vesk_core::TextFieldProps props;
    props.text = vesk_reactive::untrack([&] { return field->display_text(); });
    if (placeholder_) props.placeholder = placeholder_->get();
    std::optional<Source<std::string>> label;
    if (std::optional<FieldLabelContext> caption = read_field_caption()) {
        label = take_field_caption(*caption);
        props.label = label->get();
    }
    props.enabled = enabled_.get();
    props.first_extra_text = first_extra_text_;
    props.second_extra_text = second_extra_text_;
    props.frameless = frameless_;
    props.extra = props_byte_;
    props.alignment = alignment_;
    field->texts.pushed_by_field(props.text);
    vesk_core::LayoutParams params;
    params.fills_width = 1;
    const NodeId node = vesk_core::add_native_node(parent, "vesk.text_field", std::any(std::move(props)), params);
    field->node = node;

    if (const auto* computed = enabled_.callable()) {
        bind_enabled(*computed, node, [](bool on) { return TextFieldUpdate{TextFieldUpdate::Enabled{on}}; });
    }

    const vesk_core::TextInputOptions options =
        make_options(max_length_, secure_.get(), read_only_.get(), options_byte_, content_type_);
    if (max_length_ || options.secure || options.read_only || options_byte_ != 0 || content_type_ != 0) {
        vesk_core::tree_secure(node, options);
    }
    if (!secure_.is_fixed() || !read_only_.is_fixed()) {
        vesk_reactive::create_effect(
            vesk_reactive::make_shared_fn<void>([node, last = options, secure = secure_, read_only = read_only_,
                                                 max_length = max_length_, extra = options_byte_,
                                                 content_type = content_type_]() mutable {
                vesk_core::TextInputOptions next =
                    make_options(max_length, secure.get_tracked(), read_only.get_tracked(), extra, content_type);
                if (same_input_options(next, last)) return;
                vesk_reactive::untrack([&] { vesk_core::tree_secure(node, next); });
                last = std::move(next);
            }),
            vesk_reactive::kPropertyPriority, std::source_location::current());
    }

    vesk_reactive::create_effect(
        vesk_reactive::make_shared_fn<void>([field] {
            // A keystroke's text is copied once, for the update: a plain read
            // takes no reference to the signal's cell, and the text differs
            // from the last push on every keystroke.
            std::string text = field->display_text();
            if (field->texts.last_pushed() == text && field->texts.shows_last_pushed(text)) return;
            vesk_reactive::untrack([&] {
                const bool from_widget = field->texts.push(text);
                vesk_core::tree_update_node(field->node,
                                            std::any(TextFieldUpdate{TextFieldUpdate::Text{
                                                std::move(text), static_cast<std::uint8_t>(from_widget ? 1 : 0)}}),
                                            false);
            });
        }),
        vesk_reactive::kPropertyPriority, std::source_location::current());

    // The numeric form commits what was typed when the field goes away; the
    // plain form already wrote every keystroke.
    vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [field] {
        std::optional<std::string> pending = field->texts.take_pending();
        if (pending && field->numeric()) field->write(std::move(*pending), false);
    });

    vesk_core::register_event_handler(node,
                                      [field](const vesk_core::NodeEvent& event) { handle_event(field, event); });

    if (placeholder_) {
        Source<std::string>::bind(std::move(*placeholder_), node, false, [](std::string text) {
            return std::any(TextFieldUpdate{TextFieldUpdate::Placeholder{std::move(text)}});
        });
    }
    if (label) {
        Source<std::string>::bind(std::move(*label), node, false, [](std::string text) {
            return std::any(TextFieldUpdate{TextFieldUpdate::Label{std::move(text)}});
        });
    }

    if (selection_request_) {
        const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::current();
        vesk_reactive::create_effect(
            vesk_reactive::make_shared_fn<void>([field, owner, request = *selection_request_, first = true]() mutable {
                vesk_reactive::track_read(request.trigger);
                if (std::exchange(first, false)) return;
                if (!vesk_reactive::Owner::is_alive(owner)) return;
                auto [start, end] = vesk_reactive::untrack([&] {
                    const std::uint64_t length = code_point_count(field->display_text());
                    auto range = (*request.range)();
                    return std::pair{std::min(range.first, length), std::min(range.second, length)};
                });
                if (start > end) std::swap(start, end);
                // After the turn, so a text update of the same turn reaches
                // the entry first.
                vesk_reactive::post_main([node = field->node, owner, start = start, end = end] {
                    if (!vesk_reactive::Owner::is_alive(owner)) return;
                    vesk_core::tree_update_node(node, std::any(TextFieldUpdate{TextFieldUpdate::Selection{start, end}}),
                                                false);
                });
            }),
            vesk_reactive::kNormalPriority, std::source_location::current());
    }
    return node;
}

}  // namespace vesk_pieces
