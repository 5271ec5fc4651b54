#pragma once
// The single-line text input, in two forms over one build:
//   plain    bound to a Signal<std::string>; every keystroke is written;
//   numeric  bound to a NumberBinding; the number is shown as text and a
//            typed text is committed (parsed, clamped, written) only on
//            Enter, on focus loss and when the field's owner goes away.
//
// Two cells keep typing and the application apart. The echo cell holds the
// text the entry last reported, so the mirror effect's next push of that
// same text is marked as coming from the widget and leaves the entry alone.
// The pending cell holds what was typed since the last commit; a value the
// application sets replaces it.
//
// After a numeric commit whose entry text differs from the display text of
// the written value (12 typed over a maximum of 9 that was already 9), the
// display text is pushed at once: the entry shows what the binding holds.
// A text that does not parse stays shown until the value next changes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vesk/core/toolkit/text_input_options.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/sources/source.h"
#include "vesk/reactive/keys.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// How a numeric field writes and reads its number when the fixed-point form
// does not fit. Both callables are present.
struct NumberCodec {
    std::shared_ptr<const std::function<std::string(double)>> format;
    std::shared_ptr<const std::function<std::optional<double>(std::string_view)>> parse;
};

// A number shown and edited as text, clamped to [min, max] both ways. Every
// use of a broken range (min > max, or a NaN bound) is fatal with
// "min > max, or either was NaN. min = {}, max = {}".
struct NumberBinding {
    vesk_reactive::Signal<double> value;
    double min = 0;
    double max = 0;
    std::optional<NumberCodec> codec;
    std::int32_t decimals = 0;  // digits after the point without a codec; below 0 counts as 0

    double clamp(double v) const;
    // format(clamp(v)).
    std::string display(double v) const;
    // Parses `text` (the codec's parse, else the decimal grammar below) and,
    // when it gives a finite number, writes it clamped; answers what was
    // written.
    std::optional<double> commit(std::string_view text) const;
};

// A decimal number: an optional sign, digits with an optional fraction and
// an optional exponent, surrounded by white space at most. Words such as
// "inf" and "nan" are no numbers here; an overflowing exponent gives none.
std::optional<double> parse_decimal(std::string_view text);

// Selects a range of the field's text whenever the trigger changes (its
// first value selects nothing). Positions are characters.
struct SelectionRequest {
    vesk_reactive::ReactiveKey trigger;
    std::shared_ptr<const std::function<std::pair<std::uint64_t, std::uint64_t>()>> range;
};

// The first `max` code points of `text` (all of it when shorter).
std::string_view first_code_points(std::string_view text, std::uint32_t max);
std::uint64_t code_point_count(std::string_view text);

// Whether two option records are the same for the backend: `details` is
// the backend's own and takes no part.
bool same_input_options(const vesk_core::TextInputOptions& a, const vesk_core::TextInputOptions& b);

class TextField : public Decoratable<TextField> {
public:
    using Binding = std::variant<vesk_reactive::Signal<std::string>, NumberBinding>;
    using SubmitFn = std::shared_ptr<const std::function<void()>>;

    explicit TextField(vesk_reactive::Signal<std::string> text) : text_(text) {}
    explicit TextField(NumberBinding number) : text_(std::move(number)) {}

    TextField placeholder(Source<std::string> placeholder) && {
        placeholder_ = std::move(placeholder);
        return std::move(*this);
    }
    TextField max_length(std::uint32_t characters) && {
        max_length_ = characters;
        return std::move(*this);
    }
    TextField on_submit(SubmitFn on_submit) && {
        on_submit_ = std::move(on_submit);
        return std::move(*this);
    }
    TextField secure(Source<bool> secure) && {
        secure_ = std::move(secure);
        return std::move(*this);
    }
    TextField read_only(Source<bool> read_only) && {
        read_only_ = std::move(read_only);
        return std::move(*this);
    }
    TextField enabled(Source<bool> enabled) && {
        enabled_ = std::move(enabled);
        return std::move(*this);
    }
    TextField selection_request(SelectionRequest request) && {
        selection_request_ = std::move(request);
        return std::move(*this);
    }
    TextField frameless(bool frameless = true) && {
        frameless_ = frameless;
        return std::move(*this);
    }
    // 0 start, 1 centre, 2 end.
    TextField alignment(std::uint8_t alignment) && {
        alignment_ = alignment;
        return std::move(*this);
    }
    // 0 free form, 1 name, 2 e-mail, 3 URL, 4 phone, 5 digits, 6 number,
    // 7..10 further kinds without spell checking.
    TextField content_type(std::uint8_t content_type) && {
        content_type_ = content_type;
        return std::move(*this);
    }
    // Carried unchanged: two texts and a byte into the props, a byte into
    // the input options.
    TextField extras(std::optional<std::string> first_text, std::optional<std::string> second_text,
                     std::uint8_t props_byte, std::uint8_t options_byte) && {
        first_extra_text_ = std::move(first_text);
        second_extra_text_ = std::move(second_text);
        props_byte_ = props_byte;
        options_byte_ = options_byte;
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

private:
    Binding text_;
    std::optional<Source<std::string>> placeholder_;
    std::optional<std::uint32_t> max_length_;
    SubmitFn on_submit_;
    Source<bool> secure_{false};
    Source<bool> read_only_{false};
    Source<bool> enabled_{true};
    std::optional<SelectionRequest> selection_request_;
    bool frameless_ = false;
    std::uint8_t alignment_ = 0;
    std::uint8_t content_type_ = 0;
    std::optional<std::string> first_extra_text_;
    std::optional<std::string> second_extra_text_;
    std::uint8_t props_byte_ = 0;
    std::uint8_t options_byte_ = 0;
};

}  // namespace vesk_pieces
