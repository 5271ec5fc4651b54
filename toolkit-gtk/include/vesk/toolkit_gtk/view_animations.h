#pragma once
// Property animations of widgets: opacity, the transform and the frame of a
// widget inside its fixed container, and a container's plain background
// colour. Each animated widget has one record with four tracks and one
// frame-clock tick however many tracks run; a new target of a track starts
// from the value shown at that moment, the other tracks go on.
//
// A change is applied at once when no animation is given (or one with
// neither duration nor delay) or when the widget is not mapped: an unmapped
// widget gets no frames to animate on.

#include <cstdint>
#include <functional>
#include <optional>

#include <gtk/gtk.h>

#include "vesk/core/toolkit/records.h"
#include "vesk/toolkit_gtk/surface_decoration.h"

namespace vesk_toolkit_gtk {

// Translation in logical pixels, scale, rotation in degrees (clockwise, as
// GTK rotates) and the anchor as fractions of the widget's size.
struct ViewTransform {
    double translate_x = 0;
    double translate_y = 0;
    double scale_x = 1;
    double scale_y = 1;
    double rotation = 0;
    double anchor_x = 0.5;
    double anchor_y = 0.5;

    bool is_identity() const;
    friend bool operator==(const ViewTransform&, const ViewTransform&) = default;
};

// Whether `animation` makes a change run over time.
bool animation_present(const vesk_core::AnimationRef& animation);

void animate_opacity(GtkWidget* widget, const vesk_core::AnimationRef& animation, double opacity);

// The transform of a widget inside a GtkFixed; `width` and `height` are the
// frame size the anchor refers to (0 or less: the allocated size). Widgets
// whose parent is no GtkFixed are left alone.
void animate_transform(GtkWidget* widget, const vesk_core::AnimationRef& animation,
                       ViewTransform transform, double width, double height);

// Placement inside a GtkFixed: moves the widget to (x, y) and sets its size
// request, animated when an animation is present, the widget is mapped and
// it was placed before at a frame more than 0.25 away.
void animate_frame(GtkWidget* fixed, GtkWidget* widget, vesk_core::Rect frame,
                   const vesk_core::AnimationRef& animation);

// The position the widget was last placed at in its fixed container.
std::optional<vesk_core::Point> placed_position(GtkWidget* widget);

// The container code's hook for styles that depend on the widget's size
// (linear gradients): called after a frame is applied with its size.
using SizeStyleRefresh = std::function<void(GtkWidget* widget, double width, double height)>;
void set_size_style_refresh(SizeStyleRefresh refresh);

// Stores a background and regenerates the widget's style sheet.
using FillApplier = std::function<void(GtkWidget* widget, const std::optional<SurfaceFill>& fill)>;

// What a container was built with, so that a later change knows the
// colour it animates from.
void remember_background(GtkWidget* widget, std::optional<SurfaceFill> fill);
std::optional<SurfaceFill> shown_background(GtkWidget* widget);

// A background change. When the shown and the new background are both
// plain colours that differ in the current palette, the animation is
// present and the widget mapped, the colour runs from one to the other and
// `apply` receives each sample and finally `fill`; otherwise `apply`
// receives `fill` at once, when it differs from the shown one.
void animate_fill(GtkWidget* widget, std::optional<SurfaceFill> fill,
                  const vesk_core::AnimationRef& animation, FillApplier apply);

// One-shot callback on the widget's next frame with the frame time in
// seconds. Calling the handle before then cancels it.
vesk_core::CancelHandle add_frame_callback(GtkWidget* widget, vesk_core::TickCallback callback);

vesk_core::ViewDisplayState displayed_state(GtkWidget* widget);

// Whether a property animation is running on a mapped widget.
bool property_animations_running();

// Brings every property animation that repeats for ever to its target at
// once, as a change made without animation would leave it; the others run
// on to their ends. For motion reduced while such animations run.
void end_endless_animations();

// The last transform applied to the widget (the identity when none).
ViewTransform applied_transform(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk
