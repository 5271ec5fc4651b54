#pragma once
// Text: the text value of pieces. Owned text, shared text, or a reactive
// form: a shared callable without arguments that returns the text. Resolving
// a reactive Text calls the callable, so a resolve inside a memo or effect
// depends on whatever the callable read (the current locale, for a localized
// text); resolve_untracked subscribes nobody, for the callers that build a
// node's first value or read inside an event handler. Nothing is cached:
// every resolve calls the callable again. A copy shares the callable.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "vesk/reactive/batch.h"

namespace vesk_localization_ui {
struct Tr;
}

namespace vesk_core {

class Text {
public:
    using Reactive = std::shared_ptr<const std::function<std::string()>>;

    Text() : value_(std::string()) {}
    Text(std::string text) : value_(std::move(text)) {}
    Text(const char* text) : value_(std::string(text)) {}

    static Text shared(std::shared_ptr<const std::string> text) { return Text(Value(std::move(text))); }
    static Text reactive(std::function<std::string()> compute) {
        return Text(Value(std::make_shared<const std::function<std::string()>>(std::move(compute))));
    }
    // A text that renders `request` in the current locale each time it is
    // resolved (defined by the localization-ui module).
    static Text localized(vesk_localization_ui::Tr request);

    bool is_reactive() const { return std::holds_alternative<Reactive>(value_); }

    // The text now; a reactive text is computed afresh.
    std::string resolve() const {
        if (const auto* owned = std::get_if<std::string>(&value_)) return *owned;
        if (const auto* shared = std::get_if<std::shared_ptr<const std::string>>(&value_))
            return *shared ? **shared : std::string();
        const Reactive& compute = std::get<Reactive>(value_);
        return compute ? (*compute)() : std::string();
    }
    // The same with dependency tracking suspended.
    std::string resolve_untracked() const {
        if (!is_reactive()) return resolve();
        return vesk_reactive::untrack([this] { return resolve(); });
    }

private:
    using Value = std::variant<std::string, std::shared_ptr<const std::string>, Reactive>;
    explicit Text(Value value) : value_(std::move(value)) {}
    Value value_;
};

}  // namespace vesk_core
