#pragma once
// Custom renderers: how a backend draws piece kinds it has no native widget
// for.
//
// Any part of the program may contribute a `Renderer` for a piece kind by
// declaring a `RendererRegistration` at namespace scope. The registrations
// are gathered while the program starts; the backend turns them into a
// `RendererRegistry` once, when it is created, and never adds to it later.
// Static libraries drop object files nobody references, so a library that
// declares renderers is linked with --whole-archive into the programs that
// need them.

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/process/fatal.h"
#include "vesk/spec/native_handle.h"

namespace vesk_core {
class Toolkit;
}

namespace vesk_spec {

// A widget's preferred size in pixels.
struct MeasuredSize {
    double width = 0.0;
    double height = 0.0;
};

// The functions that draw one piece kind. Props arrive type-erased; a
// renderer reads them with `renderer_props` (in `build`, where other props
// are a fatal error) or `renderer_props_if` (in `update`, where they are
// ignored).
struct Renderer {
    using BuildFn = NativeHandle (*)(vesk_core::Toolkit& toolkit, const std::any& props,
                                     std::uint64_t node);
    using UpdateFn = void (*)(vesk_core::Toolkit& toolkit, NativeHandle widget,
                              const std::any& props);
    // The proposed width is the layout's proposal, when it makes one.
    using MeasureFn = MeasuredSize (*)(vesk_core::Toolkit& toolkit, NativeHandle widget,
                                       std::optional<double> proposed_width);
    using TeardownFn = void (*)(vesk_core::Toolkit& toolkit, NativeHandle widget);

    // A static string, such as "vesk.piece.stepper".
    std::string_view kind;
    BuildFn build = nullptr;
    UpdateFn update = nullptr;
    // Absent: the backend measures the widget with the toolkit's own size
    // request.
    MeasureFn measure = nullptr;
    // Absent when the renderer keeps nothing for the widget.
    TeardownFn teardown = nullptr;

    bool has_measure() const { return measure != nullptr; }
    bool has_teardown() const { return teardown != nullptr; }
};

// One entry of the link-time list: a function producing one record.
using RendererFactory = Renderer (*)();

// The link-time list, in registration order. Read it only after static
// initialisation (when the backend is created).
std::span<const RendererFactory> registered_renderers();

// Appends `factory` to the link-time list. Declare one at namespace scope:
//   const vesk_spec::RendererRegistration kStepper{&stepper_renderer};
class RendererRegistration {
public:
    explicit RendererRegistration(RendererFactory factory);
};

// The backend's lookup from piece kind to renderer.
class RendererRegistry {
public:
    // Calls every factory in order. A later record for a kind replaces an
    // earlier one, with one warning (target "vesk_spec") per replacement.
    static RendererRegistry build(std::span<const RendererFactory> factories);
    // The same over the link-time list.
    static RendererRegistry build_from_registrations();

    const Renderer* find(std::string_view kind) const;
    std::size_t size() const { return by_kind_.size(); }

private:
    std::unordered_map<std::string_view, Renderer> by_kind_;
};

// The props a renderer's `build` expects. Props of another type are a
// fatal error: "vesk renderer: props are not " followed by `type_name`.
template <typename Props>
const Props& renderer_props(const std::any& props, std::string_view type_name) {
    const Props* typed = std::any_cast<Props>(&props);
    if (typed == nullptr)
        vesk_process::fatal(std::string("vesk renderer: props are not ").append(type_name));
    return *typed;
}

// The props a renderer's `update` expects, or null when they have another
// type (an update with foreign props is ignored).
template <typename Props>
const Props* renderer_props_if(const std::any& props) {
    return std::any_cast<Props>(&props);
}

// `text` in double quotes, with quotes, backslashes and control characters
// escaped, as log messages quote names that come from code.
std::string quote_for_log(std::string_view text);

}  // namespace vesk_spec
