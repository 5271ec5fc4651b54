// The canvas command builders: one command each, clamped opacities, paths
// without Close, instanced shapes, and theme colours fixed at push time.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <variant>

#include "vesk/core/core_state.h"
#include "vesk/core/theme.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/piece_map_canvas/render/canvas_commands.h"

namespace vesk_piece_map_canvas {
namespace {

using vesk_core::ThemeColor;

// Appends commands to a plain vector through the push functions, then takes them out of the
// variant and compares their fields. Geometry, path and fixed-colour cases need nothing but the
// vector. Theme colours depend on a palette, given by hand where resolve_paint is tested and taken
// from an installed tree with a mock toolkit where pushing is. That last case changes shared core
// state, so it resets it before and after.
TEST(CanvasCommands, ImageOpacityIsClamped) {
    struct Case {
        double opacity;
        double expected;
    };
    // Values beyond either end go to the nearest limit and 0.25 passes unchanged. NaN has to be
    // handled apart, since it compares false with both limits; it ends as 0, an invisible image.
    const Case cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.25, 0.25}, {NAN, 0.0}};
    for (const Case& c : cases) {
        std::vector<DrawCommand> list;
        push_image_alpha(list, 7, ImageRect{1, 2, 3, 4}, ImageRect{0, 0, 10, 10}, c.opacity);
        ASSERT_EQ(list.size(), 1u);
        const auto& image = std::get<vesk_spec::Image>(list[0]);
        EXPECT_EQ(image.opacity, c.expected) << c.opacity;
        EXPECT_EQ(image.has_source, 1);
        EXPECT_EQ(image.image_id, 7u);
    }
    std::vector<DrawCommand> list;
    // Without an opacity argument the image is fully opaque. The whole-image form takes only a
    // destination, so has_source is 0 there.
    push_image(list, 3, ImageRect{1, 1, 2, 2}, ImageRect{0, 0, 4, 4});
    push_image_whole(list, 3, ImageRect{0, 0, 4, 4});
    EXPECT_EQ(std::get<vesk_spec::Image>(list[0]).opacity, 1.0);
    EXPECT_EQ(std::get<vesk_spec::Image>(list[1]).has_source, 0);
}

TEST(CanvasCommands, EachBuilderAppendsItsKind) {
    std::vector<DrawCommand> list;
    CanvasShape rect = vesk_spec::Rect{0, 0, 5, 5};
    push_save(list);
    push_clip(list, rect);
    push_transform(list, 1, 2, 3, 4, 5, 6);
    push_fill(list, rect, Rgba{1, 0, 0, 0.5});
    push_stroke(list, rect, Rgba{0, 1, 0, 1}, StrokeStyle{{4, 2}, 3, 2, 0, LineCap::Round, LineJoin::Bevel});
    push_stroke_width(list, rect, Rgba{0, 0, 1, 1}, 1.5);
    // Three offsets still make one command, as the size check on the offsets and the single 3 in
    // the kinds list show.
    push_instanced_fill(list, vesk_spec::Ellipse{-2, -2, 4, 4}, {{1, 1}, {2, 2}, {3, 3}}, Rgba{0, 0, 0, 1});
    push_instanced_stroke(list, vesk_spec::Ellipse{-2, -2, 4, 4}, {{1, 1}}, Rgba{0, 0, 0, 1}, plain_stroke(2));
    push_restore(list);
    std::vector<std::size_t> kinds;
    // index() is the position of the type in the DrawCommand variant, so reordering its
    // alternatives changes the numbers expected below.
    for (const auto& command : list) kinds.push_back(command.index());
    // Save 8, Clip 5, Transform 10, Fill 0, Stroke 1, Stroke 1, Instanced 3, Instanced 3, Restore 9.
    EXPECT_EQ(kinds, (std::vector<std::size_t>{8, 5, 10, 0, 1, 1, 3, 3, 9}));

    const auto& transform = std::get<vesk_spec::Transform>(list[2]);
    // Six different values, so two swapped coefficients would show. The arguments go in column by
    // column: xx, yx, then xy, yy, then the offset.
    EXPECT_EQ((std::vector<double>{transform.xx, transform.yx, transform.xy, transform.yy, transform.x0, transform.y0}),
              (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // Command 5 came from push_stroke_width, which is given only a width: the other style fields
    // are its defaults, a solid line with butt caps and miter joins.
    const auto& plain = std::get<vesk_spec::Stroke>(list[5]).style;
    EXPECT_TRUE(plain.dashes.empty());
    EXPECT_EQ(plain.width, 1.5);
    EXPECT_EQ(plain.miter_limit, 10);
    EXPECT_EQ(plain.cap, LineCap::Butt);
    EXPECT_EQ(plain.join, LineJoin::Miter);
    const auto& filled = std::get<vesk_spec::Instanced>(list[6]);
    // The presence of the stroke is what tells an instanced outline from an instanced fill, as
    // both have the same kind.
    EXPECT_FALSE(filled.stroke.has_value());
    EXPECT_EQ(filled.offsets.size(), 3u);
    EXPECT_TRUE(std::get<vesk_spec::Instanced>(list[7]).stroke.has_value());
    // A plain colour is stored as a fixed theme colour, so it reads the same whatever palette is
    // in force.
    EXPECT_EQ(std::get<ThemeColor>(std::get<vesk_spec::Fill>(list[3]).paint), ThemeColor::fixed(Rgba{1, 0, 0, 0.5}));
}

TEST(CanvasCommands, PathBuilderTakesAndGivesBack) {
    PathBuilder start = PathBuilder().move_to(0, 0);
    // start is checked afterwards to hold its single element still, so one prefix can serve
    // several paths.
    PathBuilder longer = start.line_to(5, 0);  // the lvalue form copies
    EXPECT_EQ(start.elements().size(), 1u);
    // Moving longer picks the consuming form, after which longer must not be used.
    CanvasShape shape = std::move(longer).line_to(0, 0).build();
    const auto& path = std::get<vesk_spec::Path>(shape);
    // One MoveTo and two LineTo. The path comes back to (0, 0), yet no Close is added: the last
    // element is still the LineTo.
    ASSERT_EQ(path.elements.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<vesk_spec::LineTo>(path.elements.back()));
    EXPECT_EQ(path.even_odd, 0);
}

TEST(CanvasCommands, PaintsNeedThePaletteOnlyForThemeColours) {
    vesk_core::Palette palette = vesk_core::builtin_light_palette();
    // An alpha of 0.9 tells replacing from multiplying: role(3, 0.5) must resolve to 0.5, where a
    // product would give 0.45.
    palette.roles[3] = Rgba{0.1, 0.2, 0.3, 0.9};
    // Makes the adaptive case below resolve to its second colour, blue, instead of red.
    palette.dark = true;
    struct Case {
        Paint paint;
        bool needs;
        Rgba resolved;
    };
    const Case cases[] = {
        {ThemeColor::fixed(Rgba{1, 1, 1, 1}), false, Rgba{1, 1, 1, 1}},
        {ThemeColor::adaptive(Rgba{1, 0, 0, 1}, Rgba{0, 0, 1, 1}), true, Rgba{0, 0, 1, 1}},
        {ThemeColor::role(3), true, Rgba{0.1, 0.2, 0.3, 0.9}},
        {ThemeColor::role(3, 0.5), true, Rgba{0.1, 0.2, 0.3, 0.5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paint_needs_palette(c.paint), c.needs);
        EXPECT_EQ(std::get<ThemeColor>(resolve_paint(c.paint, palette)), ThemeColor::fixed(c.resolved));
    }
    // One theme-coloured stop is enough for the whole gradient to need the palette, even though
    // the other is fixed.
    vesk_spec::LinearGradient gradient{{{0, ThemeColor::fixed(Rgba{})}, {1, ThemeColor::role(3)}}};
    EXPECT_TRUE(paint_needs_palette(gradient));
    auto resolved = std::get<vesk_spec::LinearGradient>(resolve_paint(gradient, palette));
    // Once resolved, a paint asks for no palette any more, so a later theme change can't alter it.
    EXPECT_FALSE(paint_needs_palette(resolved));
    EXPECT_EQ(resolved.stops[1].color, ThemeColor::fixed(Rgba{0.1, 0.2, 0.3, 0.9}));
}

TEST(CanvasCommands, ThemeColoursAreResolvedWhenPushed) {
    vesk_core::reset_core_state();
    auto owned = std::make_unique<vesk_core::MockToolkit>();
    // Taken before the toolkit is moved into the tree, which owns it from then on. The pointer is
    // only good while that tree is installed.
    vesk_core::MockToolkit* mock = owned.get();
    auto view = mock->create_window_root();
    vesk_core::install_tree(std::make_unique<vesk_core::Tree>(std::move(owned), view, 100, 100));

    std::vector<DrawCommand> list;
    TextStyle style{FontSpec{std::nullopt, true, 6}, ThemeColor::role(2), 14, 1, 1};
    push_text(list, "Oslo", style, 10, 20);
    push_fill_paint(list, vesk_spec::Rect{0, 0, 1, 1}, ThemeColor::adaptive(Rgba{1, 0, 0, 1}, Rgba{0, 1, 0, 1}));
    // A copy, because the current palette is another one after the switch to dark below.
    Rgba light_role = vesk_core::current_palette().roles[2];

    mock->set_dark(true);
    // The pushes that follow need the refreshed palette, so the assertion stops the test if the
    // switch didn't arrive.
    vesk_core::refresh_theme();
    ASSERT_TRUE(vesk_core::current_palette().dark);
    push_text(list, "Oslo", style, 10, 20);
    push_fill_paint(list, vesk_spec::Rect{0, 0, 1, 1}, ThemeColor::adaptive(Rgba{1, 0, 0, 1}, Rgba{0, 1, 0, 1}));

    // Commands 0 and 1 were pushed in light mode, 2 and 3 in dark. The references are taken after
    // the last push, as a growing vector would invalidate them.
    const auto& before = std::get<vesk_spec::Text>(list[0]);
    const auto& after = std::get<vesk_spec::Text>(list[2]);
    EXPECT_EQ(before.color, light_role);
    EXPECT_EQ(after.color, vesk_core::current_palette().roles[2]);
    EXPECT_EQ(before.text, "Oslo");
    EXPECT_EQ(before.italic, 1);
    EXPECT_EQ(before.weight, 6);
    EXPECT_EQ(before.align, vesk_spec::TextAlign::Center);
    EXPECT_EQ(before.baseline, vesk_spec::TextBaseline::Middle);
    EXPECT_EQ(std::get<ThemeColor>(std::get<vesk_spec::Fill>(list[1]).paint), ThemeColor::fixed(Rgba{1, 0, 0, 1}));
    EXPECT_EQ(std::get<ThemeColor>(std::get<vesk_spec::Fill>(list[3]).paint), ThemeColor::fixed(Rgba{0, 1, 0, 1}));
    vesk_core::reset_core_state();
}

// An alignment of 0 is Left, where the 1 in the test above gave Center. An empty FontSpec shows as
// weight 255 and no family. The colour is fixed, and the test installs no tree.
TEST(CanvasCommands, PinLabelsAlignLeft) {
    std::vector<DrawCommand> list;
    push_text(list, "pin", TextStyle{FontSpec{}, ThemeColor::fixed(Rgba{0, 0, 0, 1}), 12, 0, 1}, 0, 0);
    const auto& text = std::get<vesk_spec::Text>(list[0]);
    EXPECT_EQ(text.align, vesk_spec::TextAlign::Left);
    EXPECT_EQ(text.baseline, vesk_spec::TextBaseline::Middle);
    EXPECT_EQ(text.weight, 255);
    EXPECT_FALSE(text.family.has_value());
}

}  // namespace
}  // namespace vesk_piece_map_canvas
