#pragma once
// signal_text_source: an image-name source made from a signal of two
// optional texts and a choice fixed when it is made. Each call is a tracked
// read, so an effect that calls it runs again when the signal changes; it
// answers a copy of the chosen text, or an empty text when that one is
// absent.

#include <optional>
#include <string>

#include "vesk/pieces/inputs/stored_callable.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

struct TwoTexts {
    std::optional<std::string> first;
    std::optional<std::string> second;
    friend bool operator==(const TwoTexts&, const TwoTexts&) = default;
};

enum class WhichText : bool { First, Second };

inline StoredCallable<std::string()> signal_text_source(vesk_reactive::Signal<TwoTexts> texts, WhichText which) {
    return StoredCallable<std::string()>([texts, which] {
        return texts.with([which](const TwoTexts& t) {
            const std::optional<std::string>& chosen = which == WhichText::First ? t.first : t.second;
            return chosen.value_or(std::string());
        });
    });
}

}  // namespace vesk_pieces
