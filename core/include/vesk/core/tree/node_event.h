#pragma once
// The event value handed to node handlers: a variant number and its payload.
//
// The tree reads only a few variants (press state, gestures, sizes, the
// application-level completions); the rest it stores and forwards. Payload
// fields are a flat list of values in the order the variant defines, plus an
// optional shared record for the variants that carry a structured value
// (dialog responses, image information). Two events are equal when their
// variant numbers, value lists and records (by identity) are equal.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vesk_core {

using EventValue = std::variant<bool, std::int64_t, std::uint64_t, double, std::string>;

struct NodeEvent {
    std::uint8_t variant = 0;
    std::vector<EventValue> values;
    std::shared_ptr<const void> record;

    // Variant numbers the tree and the pump read.
    static constexpr std::uint8_t kActivate = 0;
    static constexpr std::uint8_t kText = 1;
    static constexpr std::uint8_t kToggled = 3;
    static constexpr std::uint8_t kValue = 4;
    static constexpr std::uint8_t kPressState = 11;
    static constexpr std::uint8_t kTap = 12;
    static constexpr std::uint8_t kLinkActivated = 13;
    static constexpr std::uint8_t kSelectionChanged = 14;
    static constexpr std::uint8_t kLongPress = 15;
    static constexpr std::uint8_t kDoubleTap = 16;
    static constexpr std::uint8_t kPress = 17;
    static constexpr std::uint8_t kTouches = 18;
    static constexpr std::uint8_t kReleaseVelocity = 19;
    static constexpr std::uint8_t kInputModality = 20;
    static constexpr std::uint8_t kDrag = 22;
    static constexpr std::uint8_t kPinch = 23;
    static constexpr std::uint8_t kRotate = 24;
    static constexpr std::uint8_t kPan = 25;
    static constexpr std::uint8_t kHover = 26;
    static constexpr std::uint8_t kSize = 32;
    static constexpr std::uint8_t kBack = 33;
    static constexpr std::uint8_t kKey = 35;
    static constexpr std::uint8_t kPresentationResponse = 38;
    static constexpr std::uint8_t kImageDecoded = 39;
    static constexpr std::uint8_t kImageEncoded = 40;
    static constexpr std::uint8_t kRasterExported = 41;
    static constexpr std::uint8_t kPdfExported = 42;
    static constexpr std::uint8_t kNamed = 43;
    static constexpr std::uint8_t kMenuAction = 44;
    static constexpr std::uint8_t kToolbar = 45;
    static constexpr std::uint8_t kLifecycle = 50;
    static constexpr std::uint8_t kQuit = 51;
    static constexpr std::uint8_t kPopoverClosed = 59;

    static NodeEvent of(std::uint8_t variant, std::vector<EventValue> values = {}) {
        return NodeEvent{variant, std::move(values), nullptr};
    }
    static NodeEvent press_state(bool pressed) { return of(kPressState, {pressed}); }
    static NodeEvent size(double width, double height) { return of(kSize, {width, height}); }
    static NodeEvent tap(double x, double y) { return of(kTap, {x, y}); }
    // The named event "name" with a text, such as "vesk:synthesized-text".
    static NodeEvent named(std::string name, std::string text) {
        return of(kNamed, {std::move(name), std::move(text)});
    }

    // The value at `position` when it holds a T; otherwise nothing.
    template <typename T>
    const T* value_as(std::size_t position) const {
        return position < values.size() ? std::get_if<T>(&values[position]) : nullptr;
    }

    friend bool operator==(const NodeEvent& a, const NodeEvent& b) {
        return a.variant == b.variant && a.values == b.values && a.record == b.record;
    }
};

}  // namespace vesk_core
