// Property animations on the frame clock, the placement of widgets in
// fixed containers, one-shot frame callbacks and the displayed state.
#include "vesk/toolkit_gtk/view_animations.h"

#include <adwaita.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "size_request.h"
#include "ticks.h"
#include "toolkit_state.h"
#include "vesk/core/theme.h"
#include "vesk/process/numeric.h"

namespace vesk_toolkit_gtk {

using vesk_core::AnimationRef;
using vesk_core::Color;
using vesk_core::Rect;

// The comparisons are exact and leave out the anchor, which moves nothing without a scale or
// rotation. A rotation of 360 is no identity here, although it looks like one.
bool ViewTransform::is_identity() const {
    return translate_x == 0 && translate_y == 0 && scale_x == 1 && scale_y == 1 && rotation == 0;
}

// A duration of 0 with a delay of 200 still counts as an animation; a null reference, or 0 for
// both, does not.
bool animation_present(const AnimationRef& animation) {
    return animation && (animation->duration_ms != 0 || animation->delay_ms != 0);
}

namespace detail {

// Pending is a track that no frame has seen yet: its start is not set until sample gives it that
// frame's time, so the wait between the call and the first frame does not count as elapsed.
enum class TrackState : std::uint8_t { Idle, Pending, Running };

// The five values of a transform that are interpolated.
struct TransformValues {
    double tx = 0, ty = 0, sx = 1, sy = 1, rotation = 0;
};

template <typename T>
struct Track {
    TrackState state = TrackState::Idle;
    std::int64_t start = 0;
    vesk_core::Animation animation;
    T from{};
    T to{};
};

// The four tracks run independently but share one tick. last_transform and last_frame hold what
// was last applied, also in the middle of an animation, so that a new one starts from what is
// shown and not from the old target.
struct ViewAnimations {
    Track<double> opacity;
    Track<TransformValues> transform;
    double anchor_x = 0.5, anchor_y = 0.5, frame_width = 0, frame_height = 0;
    Track<Rect> frame;
    Track<Color> fill;
    // The fill as it was asked for. The track holds only resolved colours, so a palette role would
    // turn into a fixed colour if the last frame applied the track's own end value.
    std::optional<SurfaceFill> fill_end;
    FillApplier fill_apply;
    ViewTransform last_transform;
    std::optional<Rect> last_frame;
    // Whether a tick is installed, which can outlast the last busy track until the next frame.
    bool running = false;
};

}  // namespace detail

namespace {

using detail::TickNext;
using detail::Track;
using detail::TrackState;
using detail::TransformValues;
using detail::ViewAnimations;

std::shared_ptr<ViewAnimations> record_of(GtkWidget* widget) {
    return detail::toolkit_state().view_animations.get(widget).value_or(nullptr);
}

std::shared_ptr<ViewAnimations> record_for(GtkWidget* widget) {
    auto& table = detail::toolkit_state().view_animations;
    if (auto found = table.get(widget); found && *found) return *found;
    auto record = std::make_shared<ViewAnimations>();
    table.insert(widget, record);
    detail::purge_when_finalized(G_OBJECT(widget));
    return record;
}

// From 10 to 30 at 0.25 gives 15; the overloads below do this for each component.
double lerp(double a, double b, double p) { return a + p * (b - a); }
TransformValues lerp(const TransformValues& a, const TransformValues& b, double p) {
    return {lerp(a.tx, b.tx, p), lerp(a.ty, b.ty, p), lerp(a.sx, b.sx, p), lerp(a.sy, b.sy, p),
            lerp(a.rotation, b.rotation, p)};
}
Rect lerp(const Rect& a, const Rect& b, double p) {
    return {lerp(a.x, b.x, p), lerp(a.y, b.y, p), lerp(a.width, b.width, p), lerp(a.height, b.height, p)};
}
Color lerp(const Color& a, const Color& b, double p) {
    return {lerp(a.r, b.r, p), lerp(a.g, b.g, p), lerp(a.b, b.b, p), lerp(a.a, b.a, p)};
}

// The value of a non-idle track at frame time `now` (microseconds).
template <typename T>
T sample(Track<T>& track, std::int64_t now) {
    // Stays 0 on the first frame, which becomes the start. With a start of 5'000'000 and a frame
    // at 5'250'000, progress_at is asked about 0.25 seconds.
    double elapsed = 0;
    if (track.state == TrackState::Pending) {
        track.state = TrackState::Running;
        track.start = now;
    } else {
        elapsed = static_cast<double>(now - track.start) / 1'000'000.0;
    }
    const vesk_geometry::Progress progress = track.animation.progress_at(elapsed);
    // The end value is returned as stored, without interpolation rounding. The change to Idle is
    // also how advance_tracks learns that a fill has finished.
    if (progress.finished) {
        track.state = TrackState::Idle;
        return track.to;
    }
    return lerp(track.from, track.to, progress.value);
}

template <typename T>
void start_track(Track<T>& track, const vesk_core::Animation& animation, T from, T to) {
    // Whatever the track was doing is replaced, and its old target is never applied. The caller
    // must follow with ensure_tick, or no frame advances the track.
    track.state = TrackState::Pending;
    track.animation = animation;
    track.from = from;
    track.to = to;
}

bool any_track_busy(const ViewAnimations& r) {
    return r.opacity.state != TrackState::Idle || r.transform.state != TrackState::Idle ||
           r.frame.state != TrackState::Idle || r.fill.state != TrackState::Idle;
}

GtkFixed* fixed_parent(GtkWidget* widget) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    return parent && GTK_IS_FIXED(parent) ? GTK_FIXED(parent) : nullptr;
}

// Scales and rotates about the anchor by moving it to the origin and back. Placed at (10, 20), 100
// by 50, with the anchor at 0.5, 0.5 and a scale of 2, to_anchor is (60, 45) and back is (-50,
// -25): the centre stays at (60, 45) and the top left corner lands at (-40, -5).
void apply_transform(GtkFixed* fixed, GtkWidget* widget, const ViewTransform& t, double width,
                     double height) {
    const vesk_core::Point at = placed_position(widget).value_or(vesk_core::Point{});
    GskTransform* transform = nullptr;
    if (t.is_identity()) {
        const graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(at.x), static_cast<float>(at.y));
        transform = gsk_transform_translate(nullptr, &origin);
    } else {
        const double w = width > 0 ? width : gtk_widget_get_width(widget);
        const double h = height > 0 ? height : gtk_widget_get_height(widget);
        const float ax = static_cast<float>(t.anchor_x) * static_cast<float>(w);
        const float ay = static_cast<float>(t.anchor_y) * static_cast<float>(h);
        const graphene_point_t to_anchor = GRAPHENE_POINT_INIT(
            static_cast<float>(at.x + ax + t.translate_x), static_cast<float>(at.y + ay + t.translate_y));
        const graphene_point_t back = GRAPHENE_POINT_INIT(-ax, -ay);
        // Each of these calls takes over the reference to the transform it is given, so only the
        // last result is left to release, once the fixed container has taken its own reference.
        transform = gsk_transform_translate(nullptr, &to_anchor);
        transform = gsk_transform_rotate(transform, static_cast<float>(t.rotation));
        transform = gsk_transform_scale(transform, static_cast<float>(t.scale_x), static_cast<float>(t.scale_y));
        transform = gsk_transform_translate(transform, &back);
    }
    gtk_fixed_set_child_transform(fixed, widget, transform);
    gsk_transform_unref(transform);
}

// fmin/fmax: a NaN opacity shows the widget fully rather than reaching
// GTK's alpha rounding.
double unit_opacity(double value) { return std::fmax(std::fmin(value, 1.0), 0.0); }

// Components that are not finite take their identity value, and a frame's
// position 0, so that nothing undefined reaches GSK or the fixed container.
double finite_or(double value, double fallback) { return std::isfinite(value) ? value : fallback; }
ViewTransform finite_transform(ViewTransform t) {
    t.translate_x = finite_or(t.translate_x, 0);
    t.translate_y = finite_or(t.translate_y, 0);
    t.scale_x = finite_or(t.scale_x, 1);
    t.scale_y = finite_or(t.scale_y, 1);
    t.rotation = finite_or(t.rotation, 0);
    t.anchor_x = finite_or(t.anchor_x, 0.5);
    t.anchor_y = finite_or(t.anchor_y, 0.5);
    return t;
}
Rect finite_frame(Rect r) { return {finite_or(r.x, 0), finite_or(r.y, 0), r.width, r.height}; }

// fmax turns a NaN or a negative side into 0. The cast saturates before the cap applies, so an
// infinite side ends within kLongestWidgetSide; 100.5 becomes 101.
int size_side(double value) {
    return std::min(vesk_process::saturating_cast<int>(std::round(std::fmax(value, 0.0))), detail::kLongestWidgetSide);
}

void apply_frame(GtkFixed* fixed, GtkWidget* widget, ViewAnimations* record, const Rect& frame) {
    // Stored first because apply_transform reads the position back through placed_position;
    // otherwise a transformed widget would be drawn at its previous place.
    detail::toolkit_state().placements.insert(widget, vesk_core::Point{frame.x, frame.y});
    detail::purge_when_finalized(G_OBJECT(widget));
    // The move replaces the child's transform with a plain translation, so a transform in force
    // has to be set again afterwards, for the new position and size.
    gtk_fixed_move(fixed, widget, frame.x, frame.y);
    if (record && !record->last_transform.is_identity())
        apply_transform(fixed, widget, record->last_transform, frame.width, frame.height);
    gtk_widget_set_size_request(widget, size_side(frame.width), size_side(frame.height));
    // Copying the refresher ends the borrow with this statement, so the refresher may itself place
    // widgets or reach set_size_style_refresh without meeting a held borrow.
    SizeStyleRefresh refresh = *detail::toolkit_state().size_style_refresh.borrow();
    if (refresh) refresh(widget, frame.width, frame.height);
}

ViewTransform with_values(ViewTransform t, const TransformValues& v) {
    t.translate_x = v.tx;
    t.translate_y = v.ty;
    t.scale_x = v.sx;
    t.scale_y = v.sy;
    t.rotation = v.rotation;
    return t;
}

TransformValues values_of(const ViewTransform& t) {
    return {t.translate_x, t.translate_y, t.scale_x, t.scale_y, t.rotation};
}

// Only a solid colour can be interpolated. No fill, another kind of fill or a role beyond the
// palette gives nothing, and animate_fill then applies the new fill at once. A valid role is
// resolved against the palette of the moment.
std::optional<Color> plain_color(const std::optional<SurfaceFill>& fill) {
    if (!fill) return std::nullopt;
    const vesk_core::ThemeColor* color = fill->solid_color();
    if (color == nullptr) return std::nullopt;
    if (const auto* role = std::get_if<vesk_core::ThemeColor::Role>(&color->value);
        role && role->index >= vesk_core::kPaletteRoles)
        return std::nullopt;
    return vesk_core::resolve_theme_color(*color, vesk_core::theme_palette());
}

void apply_fill(GtkWidget* widget, const FillApplier& apply, const std::optional<SurfaceFill>& fill) {
    detail::toolkit_state().backgrounds.insert(widget, fill);
    detail::purge_when_finalized(G_OBJECT(widget));
    if (apply) apply(widget, fill);
}

TickNext advance_tracks(GtkWidget* widget, GdkFrameClock* clock, ViewAnimations& r) {
    const std::int64_t now = gdk_frame_clock_get_frame_time(clock);
    std::optional<double> opacity;
    std::optional<TransformValues> transform;
    std::optional<Rect> frame;
    std::optional<Color> fill;
    bool fill_finished = false;
    if (r.opacity.state != TrackState::Idle) opacity = sample(r.opacity, now);
    if (r.transform.state != TrackState::Idle) transform = sample(r.transform, now);
    if (r.frame.state != TrackState::Idle) frame = sample(r.frame, now);
    if (r.fill.state != TrackState::Idle) {
        fill = sample(r.fill, now);
        fill_finished = r.fill.state == TrackState::Idle;
    }
    if (opacity) gtk_widget_set_opacity(widget, unit_opacity(*opacity));
    // The parent is asked for on every frame, as it may have changed since the start. Outside a
    // fixed container the sampled frame and transform are dropped, while their tracks still run to
    // their end.
    if (GtkFixed* fixed = fixed_parent(widget)) {
        if (frame) {
            r.last_frame = *frame;
            apply_frame(fixed, widget, &r, *frame);
        }
        if (transform) {
            r.last_transform = with_values(r.last_transform, *transform);
            apply_transform(fixed, widget, r.last_transform, r.frame_width, r.frame_height);
        }
    }
    if (fill) {
        // Copied because the applier may start another fill on this widget, and animate_fill would
        // then overwrite the record's applier while it runs.
        FillApplier apply = r.fill_apply;
        if (fill_finished)
            apply_fill(widget, apply, r.fill_end);
        else
            apply_fill(widget, apply, SurfaceFill::solid(vesk_core::ThemeColor::fixed(*fill)));
    }
    // Computed after everything is applied, so that a track started by an applier in this frame
    // keeps the tick: ensure_tick added none for it, as running was still true.
    r.running = any_track_busy(r);
    return r.running ? TickNext::Continue : TickNext::Stop;
}

// A tick whose body throws is removed by the tick guard; the record then no
// longer counts as running, so that the widget's next animation adds a tick
// again rather than waiting for one that never comes.
TickNext animation_tick(GtkWidget* widget, GdkFrameClock* clock) {
    // The shared pointer keeps the record alive through the frame even if applying a value purges
    // the widget's entry. Once the entry is gone, the tick ends.
    std::shared_ptr<ViewAnimations> record = record_of(widget);
    if (!record) return TickNext::Stop;
    try {
        return advance_tracks(widget, clock, *record);
    } catch (...) {
        record->running = false;
        throw;
    }
}

// Starting an opacity and a frame animation together installs one tick. The flag is set here and
// cleared by animation_tick, when no track is left or when one throws.
void ensure_tick(GtkWidget* widget, ViewAnimations& record) {
    if (record.running) return;
    record.running = true;
    detail::add_tick(widget, &animation_tick);
}

// An unmapped widget draws no frames, so an animation on it would stay at its first value; the
// callers set the end value at once instead.
bool animates(GtkWidget* widget, const AnimationRef& animation) {
    return animation_present(animation) && gtk_widget_get_mapped(widget);
}

}  // namespace

void animate_opacity(GtkWidget* widget, const AnimationRef& animation, double opacity) {
    if (widget == nullptr) return;
    if (!animates(widget, animation)) {
        // Without this, a tick still installed would overwrite the new opacity on its next frame.
        if (auto record = record_of(widget)) record->opacity.state = TrackState::Idle;
        gtk_widget_set_opacity(widget, unit_opacity(opacity));
        return;
    }
    auto record = record_for(widget);
    // Starting from the shown opacity lets a fade from 0 to 1 that is turned back at 0.6 run from
    // 0.6, without a jump.
    start_track(record->opacity, *animation, gtk_widget_get_opacity(widget), opacity);
    ensure_tick(widget, *record);
}

void animate_transform(GtkWidget* widget, const AnimationRef& animation, ViewTransform transform,
                       double width, double height) {
    if (widget == nullptr) return;
    GtkFixed* fixed = fixed_parent(widget);
    if (fixed == nullptr) return;
    transform = finite_transform(transform);
    // Made even when nothing animates, because apply_frame, displayed_state and applied_transform
    // read last_transform from it.
    auto record = record_for(widget);
    record->anchor_x = transform.anchor_x;
    record->anchor_y = transform.anchor_y;
    record->frame_width = width;
    record->frame_height = height;
    if (!animates(widget, animation)) {
        record->transform.state = TrackState::Idle;
        record->last_transform = transform;
        apply_transform(fixed, widget, transform, width, height);
        return;
    }
    // The anchor takes the new value at once; only the five values move.
    const TransformValues from = values_of(record->last_transform);
    record->last_transform.anchor_x = transform.anchor_x;
    record->last_transform.anchor_y = transform.anchor_y;
    start_track(record->transform, *animation, from, values_of(transform));
    ensure_tick(widget, *record);
}

void animate_frame(GtkWidget* fixed, GtkWidget* widget, Rect frame, const AnimationRef& animation) {
    if (fixed == nullptr || widget == nullptr || !GTK_IS_FIXED(fixed)) return;
    frame = finite_frame(frame);
    std::shared_ptr<ViewAnimations> record = record_of(widget);
    const bool animated = animates(widget, animation);
    if (animated && !record) record = record_for(widget);
    // Empty for a widget not placed here before, whose first frame is therefore set directly:
    // there is nothing to move from. During an animation this is the frame last applied.
    const std::optional<Rect> last = record ? record->last_frame : std::nullopt;
    // From x = 10, a target of 10.2 is set directly and one of 10.5 animates, if the other sides
    // are equal.
    const auto near = [&](const Rect& a) {
        return std::abs(a.x - frame.x) <= 0.25 && std::abs(a.y - frame.y) <= 0.25 &&
               std::abs(a.width - frame.width) <= 0.25 && std::abs(a.height - frame.height) <= 0.25;
    };
    if (!animated || !last || near(*last)) {
        if (!record) record = record_for(widget);
        record->frame.state = TrackState::Idle;
        record->last_frame = frame;
        apply_frame(GTK_FIXED(fixed), widget, record.get(), frame);
        return;
    }
    start_track(record->frame, *animation, *last, frame);
    ensure_tick(widget, *record);
}

// Gives the position without the transform. It never creates the thread's state, and after the
// state's end it returns nothing where toolkit_state would be fatal.
std::optional<vesk_core::Point> placed_position(GtkWidget* widget) {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr || widget == nullptr) return std::nullopt;
    return state->placements.get(widget);
}

void set_size_style_refresh(SizeStyleRefresh refresh) {
    *detail::toolkit_state().size_style_refresh.borrow_mut() = std::move(refresh);
}

void remember_background(GtkWidget* widget, std::optional<SurfaceFill> fill) {
    if (widget == nullptr) return;
    detail::toolkit_state().backgrounds.insert(widget, std::move(fill));
    detail::purge_when_finalized(G_OBJECT(widget));
}

// No entry and an entry that says "no fill" both come back as nullopt; animate_fill asks the table
// itself where it must tell them apart.
std::optional<SurfaceFill> shown_background(GtkWidget* widget) {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr || widget == nullptr) return std::nullopt;
    return state->backgrounds.get(widget).value_or(std::nullopt);
}

void animate_fill(GtkWidget* widget, std::optional<SurfaceFill> fill, const AnimationRef& animation,
                  FillApplier apply) {
    if (widget == nullptr) return;
    const std::optional<SurfaceFill> shown = shown_background(widget);
    if (animates(widget, animation)) {
        const std::optional<Color> from = plain_color(shown);
        const std::optional<Color> to = plain_color(fill);
        // Equal colours take the direct path, which can still apply the fill: a palette role may
        // resolve to the fixed colour shown now and yet be a different fill.
        if (from && to && *from != *to) {
            auto record = record_for(widget);
            start_track(record->fill, *animation, *from, *to);
            record->fill_end = std::move(fill);
            record->fill_apply = std::move(apply);
            ensure_tick(widget, *record);
            return;
        }
    }
    // Ends a running track, whose next frame would undo this fill. The check of the table below
    // lets a first fill of nullopt reach the applier; comparing with `shown` alone would skip it.
    if (auto record = record_of(widget)) record->fill.state = TrackState::Idle;
    // IEEE comparison: a fill holding a NaN is always applied again.
    if (detail::toolkit_state().backgrounds.contains(widget) && shown == fill) return;
    apply_fill(widget, apply, fill);
}

vesk_core::CancelHandle add_frame_callback(GtkWidget* widget, vesk_core::TickCallback callback) {
    // The cancel handle owns this and the tick only observes it, so a caller may drop the handle
    // and the callback still runs. The weak reference keeps the handle from prolonging the
    // widget's life.
    struct Pending {
        bool fired = false;
        GWeakRef widget;
        guint tick = 0;
        explicit Pending(GtkWidget* w) { g_weak_ref_init(&widget, w); }
        ~Pending() { g_weak_ref_clear(&widget); }
    };
    if (widget == nullptr) return [] {};
    auto pending = std::make_shared<Pending>(widget);
    std::weak_ptr<Pending> weak = pending;
    pending->tick = detail::add_tick(
        widget, [weak, callback = std::move(callback)](GtkWidget*, GdkFrameClock* clock) {
            // Set before the callback, so that a cancel from inside it returns early instead of
            // removing the tick that is running.
            if (auto live = weak.lock()) live->fired = true;
            if (callback) callback(static_cast<double>(gdk_frame_clock_get_frame_time(clock)) / 1'000'000.0);
            return TickNext::Stop;
        });
    return [pending] {
        if (pending->fired) return;
        // Makes a second cancel do nothing. A widget that is gone has taken its tick with it; for
        // a live one the weak reference yields a strong one, released after the removal.
        pending->fired = true;
        auto* live = static_cast<GtkWidget*>(g_weak_ref_get(&pending->widget));
        if (live == nullptr) return;
        gtk_widget_remove_tick_callback(live, pending->tick);
        g_object_unref(live);
    };
}

vesk_core::ViewDisplayState displayed_state(GtkWidget* widget) {
    vesk_core::ViewDisplayState state;
    if (widget == nullptr) return state;
    state.opacity = gtk_widget_get_opacity(widget);
    std::shared_ptr<ViewAnimations> record = record_of(widget);
    if (gtk_widget_get_mapped(widget)) {
        // libadwaita 1.2 has no toolbar view: the window's toast overlay
        // holds what would be its content.
        GtkWidget* reference = gtk_widget_get_ancestor(widget, ADW_TYPE_TOAST_OVERLAY);
        if (reference != nullptr) {
            GtkWidget* parent = gtk_widget_get_parent(widget);
            graphene_rect_t bounds;
            if (parent && GTK_IS_FIXED(parent)) {
                if (gtk_widget_compute_bounds(parent, reference, &bounds)) {
                    // Adding the placement to the parent's origin leaves the transform out: a
                    // container at (0, 48) with the widget placed at (10, 20) gives (10, 68),
                    // whatever its translation.
                    const vesk_core::Point at = placed_position(widget).value_or(vesk_core::Point{});
                    // The widget's own bounds, untransformed: its width and
                    // height leave out its padding and border, which the
                    // frame it was placed at holds.
                    graphene_rect_t own;
                    double width = gtk_widget_get_width(widget);
                    double height = gtk_widget_get_height(widget);
                    if (gtk_widget_compute_bounds(widget, widget, &own)) {
                        width = own.size.width;
                        height = own.size.height;
                    }
                    // The size request is rounded and takes effect only at the next layout, so a
                    // moving widget reports the size last applied to it.
                    if (record && record->frame.state == TrackState::Running && record->last_frame) {
                        width = record->last_frame->width;
                        height = record->last_frame->height;
                    }
                    state.frame = Rect{bounds.origin.x + at.x, bounds.origin.y + at.y, width, height};
                }
            } else if (gtk_widget_compute_bounds(widget, reference, &bounds)) {
                state.frame = Rect{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
            }
        }
    }
    // The values of the last applied frame, not the target; scale and rotation are not reported.
    const ViewTransform applied = record ? record->last_transform : ViewTransform{};
    state.translation = vesk_core::Point{applied.translate_x, applied.translate_y};
    if (std::optional<Color> background = plain_color(shown_background(widget))) state.background = *background;
    return state;
}

bool property_animations_running() {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return false;
    bool running = false;
    state->view_animations.for_each([&](vesk_spec::NativeHandle handle, const std::shared_ptr<ViewAnimations>& r) {
        // Both checks are needed: running stays true until the next frame after the tracks have
        // ended. Unmapped widgets do not count, since no frame would come to finish them.
        if (running || !r || !r->running || !any_track_busy(*r)) return;
        running = gtk_widget_get_mapped(static_cast<GtkWidget*>(handle));
    });
    return running;
}

namespace {

template <typename T>
bool endless(const Track<T>& track) {
    // A track still Pending counts too, so an endless animation can be ended before its first
    // frame.
    return track.state != TrackState::Idle && track.animation.repeat == vesk_core::Animation::kRepeatForever;
}

bool has_endless_track(const ViewAnimations& r) {
    return endless(r.opacity) || endless(r.transform) || endless(r.frame) || endless(r.fill);
}

// The targets of the widget's endless tracks, applied in the order of a
// frame's tick; its other tracks go on.
void end_endless_tracks(GtkWidget* widget, ViewAnimations& r) {
    if (endless(r.opacity)) {
        r.opacity.state = TrackState::Idle;
        gtk_widget_set_opacity(widget, unit_opacity(r.opacity.to));
    }
    GtkFixed* fixed = fixed_parent(widget);
    if (endless(r.frame)) {
        r.frame.state = TrackState::Idle;
        // Kept up to date even without a fixed parent, so that a later animation starts from this
        // target.
        r.last_frame = r.frame.to;
        if (fixed) apply_frame(fixed, widget, &r, r.frame.to);
    }
    if (endless(r.transform)) {
        r.transform.state = TrackState::Idle;
        r.last_transform = with_values(r.last_transform, r.transform.to);
        if (fixed) apply_transform(fixed, widget, r.last_transform, r.frame_width, r.frame_height);
    }
    if (endless(r.fill)) {
        r.fill.state = TrackState::Idle;
        FillApplier apply = r.fill_apply;
        apply_fill(widget, apply, r.fill_end);
    }
}

}  // namespace

void end_endless_animations() {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return;
    // Collected first: applying a frame or a fill writes other tables and
    // runs the container code.
    std::vector<std::pair<GtkWidget*, std::shared_ptr<ViewAnimations>>> found;
    // The copied shared pointers keep the records alive while the loop below runs, even if an
    // applier has an entry purged.
    state->view_animations.for_each([&](vesk_spec::NativeHandle handle, const std::shared_ptr<ViewAnimations>& r) {
        if (r && has_endless_track(*r)) found.emplace_back(static_cast<GtkWidget*>(handle), r);
    });
    // The tick stays installed and stops on its next frame, when it finds
    // no track left to run.
    for (auto& [widget, record] : found) end_endless_tracks(widget, *record);
}

// During an animation this is the value last applied. A widget without a record gives the
// identity.
ViewTransform applied_transform(GtkWidget* widget) {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return {};
    auto found = state->view_animations.get(widget);
    return found && *found ? (*found)->last_transform : ViewTransform{};
}

}  // namespace vesk_toolkit_gtk
