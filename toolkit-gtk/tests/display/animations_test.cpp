// Property animations, frame callbacks and animated scrolling on a real
// window's frame clock.
#include <algorithm>
#include <cmath>
#include <vector>

#include "../../src/lib/ticks.h"
#include "display_support.h"
#include "synthetic_input.h"
#include "vesk/process/fatal.h"
#include "vesk/toolkit_gtk/container_updates.h"
#include "vesk/toolkit_gtk/containers.h"
#include "vesk/toolkit_gtk/scroll/scrolling.h"
#include "vesk/toolkit_gtk/scroll_animation.h"
#include "vesk/toolkit_gtk/shell_routines.h"
#include "vesk/toolkit_gtk/surface_records.h"
#include "vesk/toolkit_gtk/view_animations.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

AnimationRef linear(std::uint32_t ms) {
    auto animation = std::make_shared<Animation>();
    animation->curve = vesk_geometry::Curve::Linear{};
    animation->duration_ms = ms;
    return animation;
}

class Animations : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        toolkit_ = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        toolkit_->set_event_sink(log_.sink());
    }

    // A mapped container child of the window content, 100 × 50.
    static GtkWidget* mapped_child(GtkWidget* content) {
        GtkWidget* child = vesk_fixed_new();
        gtk_fixed_put(GTK_FIXED(content), child, 0, 0);
        gtk_widget_set_size_request(child, 100, 50);
        EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(child); }));
        return child;
    }

    // A scrolled window of 300 × 200 in the window content over a column
    // `height` tall, once it is mapped and knows its range; null if it
    // never did.
    static GtkWidget* mapped_scroller(GtkWidget* content, int height) {
        GtkWidget* scrolled = gtk_scrolled_window_new();
        GtkWidget* inner = gtk_fixed_new();
        gtk_widget_set_size_request(inner, 300, height);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), inner);
        gtk_widget_set_size_request(scrolled, 300, 200);
        gtk_fixed_put(GTK_FIXED(content), scrolled, 0, 0);
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
        const bool ready = iterate_until([&] { return gtk_adjustment_get_upper(v) >= height && gtk_widget_get_mapped(scrolled); });
        return ready ? scrolled : nullptr;
    }

    std::unique_ptr<GtkToolkit> toolkit_;
    EventLog log_;
};

graphene_point_t mapped_point(GtkWidget* fixed, GtkWidget* child, float x, float y) {
    GskTransform* transform = gtk_fixed_get_child_transform(GTK_FIXED(fixed), child);
    const graphene_point_t in = GRAPHENE_POINT_INIT(x, y);
    graphene_point_t out = in;
    if (transform) gsk_transform_transform_point(transform, &in, &out);
    return out;
}

TEST_F(Animations, UnmappedWidgetsChangeAtOnceAndNanTargetsStaySafe) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        GtkWidget* loose = g_object_ref_sink(vesk_fixed_new());
        animate_opacity(loose, linear(300), 0.25);
        EXPECT_NEAR(gtk_widget_get_opacity(loose), 0.25, 1.0 / 255);  // GTK keeps 8 bits
        // No frame clock: nothing may wait on it.
        EXPECT_TRUE(toolkit.animations_settled());
        animate_opacity(loose, nullptr, std::nan(""));
        EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(loose), 1.0);
        // Neither duration nor delay: at once, even on a mapped widget.
        auto none = std::make_shared<Animation>();
        GtkWidget* child = mapped_child(toolkit.content());
        animate_opacity(child, none, 0.5);
        EXPECT_NEAR(gtk_widget_get_opacity(child), 0.5, 1.0 / 255);
        animate_frame(toolkit.content(), child, Rect{std::nan(""), 4, std::nan(""), 30}, nullptr);
        EXPECT_EQ(placed_position(child), (Point{0, 4}));
        ViewTransform broken;
        broken.rotation = std::nan("");
        broken.scale_x = std::numeric_limits<double>::infinity();
        animate_transform(child, linear(100), broken, 100, 50);
        animate_opacity(child, linear(100), std::nan(""));
        iterate_until([&] { return toolkit.animations_settled(); });
        EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(child), 1.0);
        EXPECT_TRUE(applied_transform(child).is_identity());
        g_object_unref(loose);
    });
}

TEST_F(Animations, OpacityRunsOnFramesAndRetargetsFromTheShownValue) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        GtkWidget* child = mapped_child(toolkit.content());
        animate_opacity(child, linear(600), 0.0);
        EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(child), 1.0) << "the first frame starts it";
        EXPECT_FALSE(toolkit.animations_settled());
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_opacity(child) < 0.7; }));
        const double shown = gtk_widget_get_opacity(child);
        EXPECT_GT(shown, 0.2);
        animate_opacity(child, linear(600), 1.0);
        // The next frame samples at elapsed 0: the value shown, no jump.
        const gint64 frame = gdk_frame_clock_get_frame_counter(gtk_widget_get_frame_clock(child));
        iterate_until([&] { return gdk_frame_clock_get_frame_counter(gtk_widget_get_frame_clock(child)) > frame + 1; });
        EXPECT_GE(gtk_widget_get_opacity(child), shown - 0.02);
        EXPECT_LT(gtk_widget_get_opacity(child), 0.9);
        EXPECT_FALSE(toolkit.animations_settled());
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
        EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(child), 1.0);
        EXPECT_EQ(toolkit.displayed_state(GtkView::retain(child)).opacity, 1.0);
    });
}

TEST_F(Animations, TransformAboutTheAnchorAndFramesThatCarryIt) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        GtkWidget* fixed = toolkit.content();
        GtkWidget* child = mapped_child(fixed);
        animate_frame(fixed, child, Rect{10, 20, 100, 50}, linear(300));
        EXPECT_EQ(placed_position(child), (Point{10, 20})) << "a first placement is never animated";
        ViewTransform quarter;
        quarter.rotation = 90;
        animate_transform(child, nullptr, quarter, 100, 50);
        // translate (60, 45), rotate 90, scale 1, translate (−50, −25).
        graphene_point_t centre = mapped_point(fixed, child, 50, 25);
        EXPECT_FLOAT_EQ(centre.x, 60);
        EXPECT_FLOAT_EQ(centre.y, 45);
        graphene_point_t corner = mapped_point(fixed, child, 0, 0);
        EXPECT_NEAR(corner.x, 85, 1e-4);
        EXPECT_NEAR(corner.y, -5, 1e-4);
        // A new frame turns the widget about its new centre.
        animate_frame(fixed, child, Rect{0, 0, 200, 100}, nullptr);
        centre = mapped_point(fixed, child, 100, 50);
        EXPECT_NEAR(centre.x, 100, 1e-4);
        EXPECT_NEAR(centre.y, 50, 1e-4);
        // The seam's position: a translation only, animated.
        toolkit.animate_position(GtkView::retain(child), linear(200), Point{30, -10}, 200, 100);
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
        EXPECT_EQ(toolkit.displayed_state(GtkView::retain(child)).translation, (Point{30, -10}));
        EXPECT_EQ(applied_transform(child).rotation, 0);
    });
}

TEST_F(Animations, FrameMovesOverTimeAndSmallStepsApplyAtOnce) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        GtkWidget* fixed = toolkit.content();
        GtkWidget* child = mapped_child(fixed);
        animate_frame(fixed, child, Rect{0, 0, 100, 50}, nullptr);
        animate_frame(fixed, child, Rect{0.2, 0.1, 100.2, 50}, linear(500));
        EXPECT_EQ(placed_position(child), (Point{0.2, 0.1}));
        EXPECT_TRUE(toolkit.animations_settled());
        animate_frame(fixed, child, Rect{100, 40, 200, 80}, linear(500));
        EXPECT_FALSE(toolkit.animations_settled());
        ASSERT_TRUE(iterate_until([&] {
            auto at = placed_position(child);
            return at && at->x > 20 && at->x < 80;
        }));
        const auto state = toolkit.displayed_state(GtkView::retain(child));
        ASSERT_TRUE(state.frame);
        EXPECT_GT(state.frame->width, 100);
        EXPECT_LT(state.frame->width, 200);
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
        EXPECT_EQ(placed_position(child), (Point{100, 40}));
        int width = 0, height = 0;
        gtk_widget_get_size_request(child, &width, &height);
        EXPECT_EQ(std::pair(width, height), std::pair(200, 80));
    });
}

// The displayed frame of a placed widget is the frame it was placed at,
// border and padding included, as the widget's own bounds are: a styled
// button reported its content box, smaller by its padding and border.
TEST_F(Animations, DisplayedFrameIsThePlacedFrameWhateverTheWidgetsPadding) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        GtkCssProvider* provider = gtk_css_provider_new();
        const char* sheet = ".vesk-test-padded { padding: 7px 11px; border: 3px solid black; }";
        gtk_css_provider_load_from_data(provider, sheet, -1);
        gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        struct Case {
            const char* name;
            GtkWidget* widget;
        };
        GtkWidget* padded = vesk_fixed_new();
        gtk_widget_add_css_class(padded, "vesk-test-padded");
        const std::vector<Case> cases = {{"plain", vesk_fixed_new()}, {"padded", padded}};
        GtkWidget* fixed = toolkit.content();
        for (const Case& c : cases) {
            gtk_fixed_put(GTK_FIXED(fixed), c.widget, 0, 0);
            animate_frame(fixed, c.widget, Rect{10, 20, 120, 40}, nullptr);
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(c.widget) && gtk_widget_get_width(c.widget) > 0; }))
                << c.name;
            const auto state = toolkit.displayed_state(GtkView::retain(c.widget));
            ASSERT_TRUE(state.frame) << c.name;
            EXPECT_EQ(std::pair(state.frame->width, state.frame->height), std::pair(120.0, 40.0)) << c.name;
            gtk_fixed_remove(GTK_FIXED(fixed), c.widget);
        }
        gtk_style_context_remove_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider));
        g_object_unref(provider);
    });
}

TEST_F(Animations, FillRunsBetweenPlainColours) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        GtkWidget* child = mapped_child(toolkit.content());
        std::vector<std::optional<SurfaceFill>> applied;
        FillApplier apply = [&](GtkWidget*, const std::optional<SurfaceFill>& fill) { applied.push_back(fill); };
        const SurfaceFill red = SurfaceFill::solid(ThemeColor::fixed({1, 0, 0, 1}));
        const SurfaceFill blue = SurfaceFill::solid(ThemeColor::fixed({0, 0, 1, 1}));
        remember_background(child, red);
        animate_fill(child, red, linear(300), apply);
        EXPECT_TRUE(applied.empty()) << "an equal background is not applied again";
        animate_fill(child, blue, linear(300), apply);
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
        ASSERT_GE(applied.size(), 2u);
        EXPECT_EQ(applied.back(), blue);
        EXPECT_EQ(toolkit.displayed_state(GtkView::retain(child)).background, (Color{0, 0, 1, 1}));
        // A gradient is never interpolated: applied at once.
        applied.clear();
        SurfaceFill gradient{vesk_core::LinearGradient{0, 0, 1, 1, {{0, ThemeColor::fixed({1, 1, 1, 1})}}}};
        animate_fill(child, gradient, linear(300), apply);
        ASSERT_EQ(applied.size(), 1u);
        EXPECT_EQ(applied[0], gradient);
        EXPECT_FALSE(toolkit.displayed_state(GtkView::retain(child)).background);
    });
}

// A container's background changed under an animation runs from the colour
// it shows, the one it was built with at first, to the new one, whether it
// comes alone or with the rest of its style; without an animation it
// changes at once.
TEST_F(Animations, AContainersBackgroundRunsFromTheColourItShows) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        const Paint red = Paint::solid(ThemeColor::fixed({1, 0, 0, 1}));
        const Paint blue = Paint::solid(ThemeColor::fixed({0, 0, 1, 1}));
        struct Case {
            const char* name;
            std::any (*update)(const Paint& paint);
        };
        const Case cases[] = {
            {"the background alone",
             [](const Paint& paint) { return std::any(ContainerUpdate{ContainerUpdate::Background{paint}}); }},
            {"the whole style",
             [](const Paint& paint) {
                 ContainerProps props;
                 props.background = paint;
                 return std::any(ContainerUpdate{ContainerUpdate::Props{props}});
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ContainerProps built;
            built.background = red;
            GtkWidget* container = build_container(std::any(built), 7);
            gtk_widget_set_size_request(container, 100, 50);
            gtk_fixed_put(GTK_FIXED(toolkit.content()), container, 0, 0);
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(container); }));

            update_container(container, c.update(blue), linear(300));
            EXPECT_EQ(container_style_of(container)->background, red) << "at the new colour at once";
            bool between = false;
            ASSERT_TRUE(iterate_until([&] {
                const std::optional<Paint> shown = container_style_of(container)->background;
                if (shown && *shown != red && *shown != blue) between = true;
                return toolkit.animations_settled();
            }));
            EXPECT_TRUE(between) << "no colour between the two was shown";
            EXPECT_EQ(container_style_of(container)->background, blue);

            update_container(container, c.update(red), nullptr);
            EXPECT_EQ(container_style_of(container)->background, red);
            gtk_fixed_remove(GTK_FIXED(toolkit.content()), container);
        }
    });
}

TEST_F(Animations, AFrameWhoseCallbackThrowsLeavesTheWidgetAnimatable) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        const SurfaceFill red = SurfaceFill::solid(ThemeColor::fixed({1, 0, 0, 1}));
        const SurfaceFill blue = SurfaceFill::solid(ThemeColor::fixed({0, 0, 1, 1}));
        struct Case {
            const char* name;
            std::function<void(GtkWidget* content, GtkWidget* child, bool& thrown)> start;
        };
        const Case cases[] = {
            {"fill applier", [&](GtkWidget*, GtkWidget* child, bool& thrown) {
                 remember_background(child, red);
                 animate_fill(child, blue, linear(300), [&thrown](GtkWidget*, const std::optional<SurfaceFill>&) {
                     if (thrown) return;
                     thrown = true;
                     throw std::runtime_error("fill applier failed");
                 });
             }},
            {"size refresh", [&](GtkWidget* content, GtkWidget* child, bool& thrown) {
                 animate_frame(content, child, Rect{0, 0, 100, 50}, nullptr);
                 set_size_style_refresh([&thrown](GtkWidget*, double, double) {
                     if (thrown) return;
                     thrown = true;
                     throw std::runtime_error("size refresh failed");
                 });
                 animate_frame(content, child, Rect{40, 0, 100, 50}, linear(300));
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            GtkWidget* child = mapped_child(toolkit.content());
            bool thrown = false;
            c.start(toolkit.content(), child, thrown);
            ASSERT_TRUE(iterate_until([&] { return thrown; }));
            set_size_style_refresh(nullptr);
            // The widget's next animation still runs to its end.
            animate_opacity(child, linear(100), 0.0);
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_opacity(child) == 0.0; }));
            ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
            gtk_fixed_remove(GTK_FIXED(toolkit.content()), child);
        }
    });
}

TEST_F(Animations, FrameCallbacksRunOnceUnlessCancelled) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        int cancelled_runs = 0;
        std::vector<double> times;
        CancelHandle cancel = toolkit.add_frame_callback(content, [&](double) { ++cancelled_runs; });
        toolkit.add_frame_callback(content, [&](double seconds) { times.push_back(seconds); });
        cancel();
        gtk_widget_queue_draw(widget_of(content));
        ASSERT_TRUE(iterate_until([&] { return !times.empty(); }));
        iterate_for(std::chrono::milliseconds(100));
        EXPECT_EQ(cancelled_runs, 0);
        ASSERT_EQ(times.size(), 1u);
        EXPECT_NEAR(times[0], static_cast<double>(g_get_monotonic_time()) / 1e6, 5.0);
        cancel();  // after the fact: nothing
    });
}

TEST_F(Animations, RevealJobsScrollToTheRectangle) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        GtkWidget* scrolled = mapped_scroller(widget_of(content), 2000);
        ASSERT_NE(scrolled, nullptr);
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
        const double page = gtk_adjustment_get_page_size(v);
        const ViewRef view = GtkView::retain(scrolled);

        const gint64 started = g_get_monotonic_time();
        toolkit.scroll_to_offset(view, Rect{0, 1500, 10, 100}, true);
        EXPECT_TRUE(scroll_job_generation(scrolled).has_value());
        EXPECT_FALSE(toolkit.animations_settled());
        EXPECT_EQ(gtk_adjustment_get_value(v), 0) << "an animated reveal starts on the next frame";
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
        EXPECT_GE(g_get_monotonic_time() - started, 200'000) << "about 250 ms";
        EXPECT_NEAR(gtk_adjustment_get_value(v), 1600 - page, 0.5);

        // At once, and one job frame to settle.
        toolkit.scroll_to_offset(view, Rect{0, 100, 10, 50}, false);
        EXPECT_NEAR(gtk_adjustment_get_value(v), 100, 0.5);
        EXPECT_TRUE(scroll_job_generation(scrolled).has_value());
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));

        // A second request supersedes the first where it stands.
        toolkit.scroll_to_offset(view, Rect{0, 1800, 10, 100}, true);
        const auto first = scroll_job_generation(scrolled);
        toolkit.scroll_to_offset(view, Rect{0, 0, 10, 10}, true);
        EXPECT_NE(scroll_job_generation(scrolled), first);
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
        EXPECT_NEAR(gtk_adjustment_get_value(v), 0, 0.5);

        // A rectangle of NaNs leaves the view where it is.
        gtk_adjustment_set_value(v, 300);
        toolkit.scroll_to_offset(view, Rect{std::nan(""), std::nan(""), 10, std::nan("")}, false);
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
        EXPECT_NEAR(gtk_adjustment_get_value(v), 300, 0.5);

        // Other widgets are ignored.
        toolkit.scroll_to_offset(content, Rect{0, 10, 10, 10}, true);
        EXPECT_TRUE(toolkit.animations_settled());
    });
}

// A rectangle beyond the content's end (or before its start) is scrolled
// to as far as the content goes, gliding there as to any other: the course
// ran toward the unreachable offset, so the view stood at its end from the
// job's first moving frame on and the animation showed as a jump.
TEST_F(Animations, AnAnimatedRevealPastTheContentGlidesToItsEdge) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        GtkWidget* scrolled = mapped_scroller(widget_of(content), 2000);
        ASSERT_NE(scrolled, nullptr);
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
        const double end = 2000 - gtk_adjustment_get_page_size(v);
        const ViewRef view = GtkView::retain(scrolled);
        struct Case {
            const char* name;
            double from;
            double y;
            double edge;
        };
        const Case cases[] = {
            {"past the end", 0, 1e6, end},
            {"before the start", end, -1e6, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            gtk_adjustment_set_value(v, c.from);
            std::vector<double> shown;
            const gulong changed = g_signal_connect_swapped(
                v, "value-changed", G_CALLBACK(+[](std::vector<double>* values, GtkAdjustment* a) {
                    values->push_back(gtk_adjustment_get_value(a));
                }),
                &shown);
            toolkit.scroll_to_offset(view, Rect{0, c.y, 10, 10}, true);
            ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
            g_signal_handler_disconnect(v, changed);
            EXPECT_NEAR(gtk_adjustment_get_value(v), c.edge, 0.5);
            const auto between = std::count_if(shown.begin(), shown.end(), [&](double value) {
                return std::abs(value - c.from) > 0.5 && std::abs(value - c.edge) > 0.5;
            });
            EXPECT_GE(between, 1) << "no step between the start and the edge was shown";
        }
    });
}

// A list of uniform 50-pixel rows of which none is realized, so the job
// works from the estimate.
class FakeList final : public ListScrollGeometry {
public:
    std::optional<std::uint64_t> rows = 10;
    int busy_frames = 0;
    int reanchored = 0;
    bool throws = false;  // as a list whose rows the application cannot count
    std::optional<std::uint64_t> row_count() override {
        if (throws) vesk_process::fatal("row count failed");
        return rows;
    }
    bool busy() override { return busy_frames-- > 0; }
    std::uint64_t update_counter() override { return 0; }
    std::optional<std::pair<double, double>> realized_row(std::uint64_t) override { return std::nullopt; }
    bool estimate_is_exact(std::uint64_t, double, double) override { return true; }
    bool scroll_natively(std::uint64_t) override { return false; }
    double pinned_header_height(std::uint64_t) override { return 0; }
    void reanchor() override { ++reanchored; }
};

TEST_F(Animations, ListJobsScrollToRowsAndToTheEnd) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        GtkWidget* scrolled = mapped_scroller(widget_of(content), 500);
        ASSERT_NE(scrolled, nullptr);
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
        const double page = gtk_adjustment_get_page_size(v);
        auto list = std::make_shared<FakeList>();

        // Row 1000 of 10: the last row, at the start (estimated 450..500).
        list->busy_frames = 3;
        start_scroll_animation(scrolled, list, {1, 1000, true, 1});
        EXPECT_FALSE(toolkit.animations_settled());
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
        EXPECT_NEAR(gtk_adjustment_get_value(v), 500 - page, 0.5) << "450 clamped to the maximum";
        EXPECT_EQ(list->reanchored, 1);

        start_scroll_animation(scrolled, list, {1, 2, false, 1});
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
        EXPECT_NEAR(gtk_adjustment_get_value(v), 100, 0.5);

        // Any other mode: the end.
        start_scroll_animation(scrolled, list, {0, 0, false, 0});
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
        EXPECT_NEAR(gtk_adjustment_get_value(v), 500 - page, 0.5);

        // The list going away ends the job.
        start_scroll_animation(scrolled, list, {1, 0, true, 1});
        list.reset();
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));

        // A press on the window hands it to the user: the entry goes.
        auto kept = std::make_shared<FakeList>();
        kept->busy_frames = 1'000'000;
        start_scroll_animation(scrolled, kept, {1, 0, true, 1});
        ASSERT_TRUE(scroll_job_generation(scrolled));
        remove_scroll_job(scrolled);
        EXPECT_TRUE(toolkit.animations_settled());
    });
}

// A window that draws no frames (its page hidden, not yet shown) runs no
// job, and each new request replaces the one before: a program that keeps
// asking it to scroll, a list following its newest row, keeps one job for
// it, not one per request, and the last request is the one that runs once
// the window shows.
TEST_F(Animations, RequestsToAWindowThatDrawsNoFramesKeepOneJob) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        GtkWidget* scrolled = gtk_scrolled_window_new();
        GtkWidget* inner = gtk_fixed_new();
        gtk_widget_set_size_request(inner, 300, 2000);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), inner);
        gtk_widget_set_size_request(scrolled, 300, 200);
        g_object_ref_sink(scrolled);
        const std::size_t before = detail::live_tick_count();
        auto list = std::make_shared<FakeList>();
        for (int round = 0; round < 200; ++round) {
            start_scroll_animation_variant(scrolled, Rect{0, 1500.0 + round % 3, 10, 100}, true);
            start_scroll_animation(scrolled, list, {1, 2, true, 1});
        }
        EXPECT_LE(detail::live_tick_count(), before + 1) << "ticks kept after 400 requests";
        start_scroll_animation_variant(scrolled, Rect{0, 1500, 10, 100}, false);
        EXPECT_LE(detail::live_tick_count(), before + 1);

        gtk_fixed_put(GTK_FIXED(widget_of(content)), scrolled, 0, 0);
        g_object_unref(scrolled);
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
        ASSERT_TRUE(iterate_until([&] { return gtk_adjustment_get_upper(v) >= 2000 && toolkit.animations_settled(); }));
        EXPECT_NEAR(gtk_adjustment_get_value(v), 1600 - gtk_adjustment_get_page_size(v), 0.5);
        EXPECT_EQ(detail::live_tick_count(), before);
    });
}

// The desktop turning animations off while animations run: one with an
// end runs on to it, while one that repeats for ever, which has none, comes
// to its target at once, faded and moved as a change made without
// animation leaves it, instead of moving on (and keeping its tick and the
// unsettled interface) for good.
TEST_F(Animations, TurningAnimationsOffEndsAnimationsThatRepeatForEver) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        GtkSettings* settings = gtk_settings_get_default();
        ASSERT_NE(settings, nullptr);
        // The later tests of the program see animations on, however this ends.
        struct TurnOnAgain {
            GtkSettings* settings;
            ~TurnOnAgain() { g_object_set(settings, "gtk-enable-animations", TRUE, nullptr); }
        } turn_on_again{settings};
        const std::size_t ticks_before = detail::live_tick_count();
        GtkWidget* endless = mapped_child(toolkit.content());
        GtkWidget* finite = mapped_child(toolkit.content());
        auto endless_animation = std::make_shared<Animation>(*linear(200));
        endless_animation->repeat = Animation::kRepeatForever;
        endless_animation->autoreverse = true;
        const AnimationRef forever = endless_animation;
        animate_opacity(endless, forever, 0.25);
        ViewTransform moved;
        moved.translate_x = 40;
        moved.translate_y = 10;
        animate_transform(endless, forever, moved, 100, 50);
        animate_opacity(finite, linear(600), 0.0);
        iterate_for(std::chrono::milliseconds(100));
        ASSERT_FALSE(toolkit.animations_settled());

        g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
        EXPECT_NEAR(gtk_widget_get_opacity(endless), 0.25, 1.0 / 255);
        EXPECT_EQ(applied_transform(endless).translate_x, 40);
        EXPECT_EQ(applied_transform(endless).translate_y, 10);
        const graphene_point_t origin = mapped_point(toolkit.content(), endless, 0, 0);
        EXPECT_FLOAT_EQ(origin.x, 40);
        EXPECT_FLOAT_EQ(origin.y, 10);
        const double finite_shown = gtk_widget_get_opacity(finite);
        EXPECT_GT(finite_shown, 0.05) << "an animation with an end runs on to it";
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
        EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(finite), 0.0);
        EXPECT_NEAR(gtk_widget_get_opacity(endless), 0.25, 1.0 / 255);
        EXPECT_TRUE(iterate_until([&] { return detail::live_tick_count() == ticks_before; }))
            << "ticks still installed: " << detail::live_tick_count() - ticks_before;
    });
}

// A job waiting for a window that draws no frames moves nothing in sight,
// so it holds nobody waiting for the interface to settle: not under reduced
// motion, where the view has already scrolled and the job only confirms
// it, nor for an animated one; a script's tap that would show the window
// waited for it for ever. Once the window shows, its job runs and counts.
TEST_F(Animations, AJobOfAWindowNotShownLeavesTheInterfaceSettled) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        for (const bool animated : {false, true}) {
            SCOPED_TRACE(animated ? "animated" : "at once");
            GtkWidget* stack = gtk_stack_new();
            gtk_widget_set_size_request(stack, 300, 200);
            gtk_stack_add_named(GTK_STACK(stack), gtk_label_new("front"), "front");
            GtkWidget* scrolled = gtk_scrolled_window_new();
            GtkWidget* inner = gtk_fixed_new();
            gtk_widget_set_size_request(inner, 300, 2000);
            gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), inner);
            gtk_stack_add_named(GTK_STACK(stack), scrolled, "back");
            gtk_stack_set_visible_child_name(GTK_STACK(stack), "front");
            gtk_fixed_put(GTK_FIXED(widget_of(content)), stack, 0, 0);
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(stack); }));
            ASSERT_FALSE(gtk_widget_get_mapped(scrolled));

            toolkit.scroll_to_offset(GtkView::retain(scrolled), Rect{0, 1500, 10, 100}, animated);
            ASSERT_TRUE(scroll_job_generation(scrolled).has_value());
            EXPECT_TRUE(toolkit.animations_settled());
            iterate_for(std::chrono::milliseconds(50));
            EXPECT_TRUE(toolkit.animations_settled());

            gtk_stack_set_visible_child_name(GTK_STACK(stack), "back");
            GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(scrolled); }));
            ASSERT_TRUE(iterate_until([&] { return !scroll_job_generation(scrolled).has_value(); }));
            EXPECT_TRUE(toolkit.animations_settled());
            EXPECT_NEAR(gtk_adjustment_get_value(v), 1600 - gtk_adjustment_get_page_size(v), 0.5);
            gtk_fixed_remove(GTK_FIXED(widget_of(content)), stack);
        }
    });
}

// A job whose frame threw is over: it no longer holds the window as
// scrolling (keeping the whole application unsettled and the list's
// reloads from putting its offset back), and the next job runs.
TEST_F(Animations, AListJobWhoseFrameThrowsEndsAndTheNextOneRuns) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        GtkWidget* scrolled = mapped_scroller(widget_of(content), 500);
        ASSERT_NE(scrolled, nullptr);
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
        auto failing = std::make_shared<FakeList>();
        failing->throws = true;
        start_scroll_animation(scrolled, failing, {1, 2, true, 1});
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
        EXPECT_FALSE(scroll_job_generation(scrolled));
        EXPECT_EQ(gtk_adjustment_get_value(v), 0);

        auto working = std::make_shared<FakeList>();
        start_scroll_animation(scrolled, working, {1, 2, true, 1});
        ASSERT_TRUE(iterate_until([&] { return toolkit.animations_settled(); }));
        EXPECT_NEAR(gtk_adjustment_get_value(v), 100, 0.5);
    });
}

// A real wheel hands an animated list scroll to the user, whether it turns
// over the rows or over a box laid above them that forwards its wheel to
// the rows (a list's pinned section header).
TEST_F(Animations, AWheelOverTheListOrItsForwardingHeaderEndsItsScrollJob) {
    GtkWidget* scrolled = gtk_scrolled_window_new();
    GtkWidget* inner = gtk_fixed_new();
    gtk_widget_set_size_request(inner, 300, 2000);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), inner);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), scrolled);
    GtkWidget* header = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(header, -1, 40);
    gtk_widget_set_valign(header, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), header);
    GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    attach_wheel_forwarding(header, v, {});
    GtkWindow* window = show_in_window(overlay);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(iterate_until([&] { return gtk_adjustment_get_upper(v) >= 2000; }));
    struct Case {
        const char* name;
        GtkWidget* under_pointer;
        double y;
    };
    const Case cases[] = {
        {"over the rows", scrolled, 150},
        {"over the forwarding header", header, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gtk_adjustment_set_value(v, 0);
        // Rows still being rebuilt: the job waits without moving, up to its
        // frame limit, far longer than the wheel takes to arrive.
        auto waiting = std::make_shared<FakeList>();
        waiting->busy_frames = 1'000'000;
        start_scroll_animation(scrolled, waiting, {1, 9, true, 1});
        ASSERT_TRUE(scroll_job_generation(scrolled));
        ASSERT_TRUE(click(c.under_pointer, 5, 100, c.y));  // one notch down
        EXPECT_FALSE(scroll_job_generation(scrolled)) << "the job still holds the list";
        EXPECT_GT(gtk_adjustment_get_value(v), 0) << "the wheel scrolled";
        remove_scroll_job(scrolled);
    }
    close_window(window);
}

TEST_F(Animations, UserScrollFilterTellsTheUsersChangesFromTheBackends) {
    run_app(*toolkit_, {}, [&](GtkToolkit&, const ViewRef& content) {
        GtkWidget* scrolled = gtk_scrolled_window_new();
        gtk_fixed_put(GTK_FIXED(widget_of(content)), scrolled, 0, 0);
        int reports = 0;
        UserScrollFilterData data(scrolled, [&] { ++reports; });
        const std::int64_t now = g_get_monotonic_time();
        // Within 0.25 s of a navigation key: reported.
        *data.key_deadline = now + 250'000;
        user_scroll_filter(data, now + 100'000);
        EXPECT_EQ(reports, 1);
        // Past the deadline, nothing held: not reported.
        user_scroll_filter(data, now + 300'000);
        EXPECT_EQ(reports, 1);
        // A scroll animation of the window runs: not reported, unless a
        // button is held on the scroll bar.
        start_scroll_animation_variant(scrolled, Rect{0, 0, 1, 1}, true);
        user_scroll_filter(data, now + 100'000);
        EXPECT_EQ(reports, 1);
        *data.pressed = true;
        user_scroll_filter(data, now + 100'000);
        user_scroll_filter(data, now + 900'000);
        EXPECT_EQ(reports, 3);
        remove_scroll_job(scrolled);
        // Through the adjustment's "value-changed".
        *data.pressed = false;
        auto shared = std::make_shared<UserScrollFilterData>(scrolled, [&] { ++reports; });
        *shared->pressed = true;
        GtkAdjustment* adjustment = gtk_adjustment_new(0, 0, 100, 1, 10, 10);
        g_object_ref_sink(adjustment);
        connect_user_scroll_filter(adjustment, shared);
        gtk_adjustment_set_value(adjustment, 20);
        EXPECT_EQ(reports, 4);
        g_object_unref(adjustment);
    });
}

// A person's keys and drags on a scroll view take over from an animated
// scroll the program started, as a wheel does: the job ends where the
// view stands and nothing pulls the view back to the job's course. The
// keys come to the window's own key bindings through a focused button in
// its content; the drag holds the scroll bar's slider from before the job
// started, so only its motion tells that the person is moving it.
TEST_F(Animations, KeysAndDragsOnAScrollViewEndItsScrollJob) {
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), false);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    GtkWidget* inner = gtk_fixed_new();
    gtk_widget_set_size_request(inner, 300, 4000);
    GtkWidget* button = gtk_button_new_with_label("focus");
    gtk_fixed_put(GTK_FIXED(inner), button, 0, 0);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), inner);
    gtk_widget_set_size_request(scrolled, 300, 200);
    GtkWindow* window = show_in_window(scrolled);
    ASSERT_NE(window, nullptr);
    GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scrolled));
    ASSERT_TRUE(iterate_until([&] { return gtk_adjustment_get_upper(v) >= 4000 && gtk_widget_get_height(bar) > 0; }));
    gtk_widget_grab_focus(button);
    const double page = gtk_adjustment_get_page_size(v);

    struct Case {
        const char* name;
        double from;
        std::function<void()> before;  // before the job starts
        std::function<void()> during;  // while it runs
        std::function<void()> after;
        // Where the person's input leaves the view, the job's own target
        // given.
        std::function<void(double left_at, double job_target)> check;
    };
    const double end = 4000 - page;
    const Case cases[] = {
        {"Page Down", 0, {}, [] { press_key(GDK_KEY_Page_Down); }, {},
         [&](double left_at, double job_target) {
             EXPECT_GT(left_at, 0) << "the page did not move";
             EXPECT_GT(std::abs(left_at - job_target), page / 2) << "the view went on to the job's target";
         }},
        {"End", 0, {}, [] { press_key(GDK_KEY_End); }, {},
         [&](double left_at, double) { EXPECT_NEAR(left_at, end, 0.5); }},
        {"Home", 2000, {}, [] { press_key(GDK_KEY_Home); }, {},
         [&](double left_at, double) { EXPECT_NEAR(left_at, 0, 0.5); }},
        {"a drag of the slider held from before",
         0,
         [&] {
             ASSERT_TRUE(move_pointer(bar, gtk_widget_get_width(bar) / 2.0, 4));
             press_button(1, true);
             settle();
         },
         [&] {
             ASSERT_TRUE(move_pointer(bar, gtk_widget_get_width(bar) / 2.0, 12));
             settle();
         },
         [] {
             press_button(1, false);
             settle();
         },
         [](double left_at, double) {
             EXPECT_GT(left_at, 0) << "the drag did not move the view";
             EXPECT_LT(left_at, 1500) << "the view went on toward the job's target";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gtk_adjustment_set_value(v, c.from);
        gtk_widget_grab_focus(button);
        settle();
        if (c.before) c.before();
        // Far down, or back to the top from the middle: well away from
        // where the person's input takes the view.
        const double target = c.from > 0 ? 1000 : 3000;
        start_scroll_animation_variant(scrolled, Rect{0, target, 10, 10}, true);
        ASSERT_TRUE(scroll_job_generation(scrolled));
        c.during();
        // The key's own page or jump may glide there: it is given the
        // time to, and then nothing moves the view any more.
        iterate_for(std::chrono::milliseconds(400));
        EXPECT_FALSE(scroll_job_generation(scrolled)) << "the job still holds the view";
        const double left_at = gtk_adjustment_get_value(v);
        iterate_for(std::chrono::milliseconds(300));
        EXPECT_NEAR(gtk_adjustment_get_value(v), left_at, 0.5) << "the view was moved on after the person's input";
        c.check(left_at, target + 10 - page);
        if (c.after) c.after();
        remove_scroll_job(scrolled);
    }
    close_window(window);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
