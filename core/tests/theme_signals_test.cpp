// The reactive palette and dark-mode values over the mock toolkit.
#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/theme.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"

namespace vesk_core::testing {
namespace {

// Tests that effects reading the dark flag and the palette rerun when the theme changes, and what
// those reads do when no tree is installed. A test changes the mock, calls refresh_theme to pick
// the change up, then runs a turn so that the waiting effects run. ThemeSignals gets its tree from
// its base class. The ThemeRefresh tests handle the shared core state themselves, so each starts
// and ends with reset_core_state; otherwise signals made by one test could still be there in the
// next.
class ThemeSignals : public TreeTest {};

TEST_F(ThemeSignals, TheBackendTurningDarkRerunsTheEffectsThatReadTheTheme) {
    std::vector<std::pair<bool, bool>> seen;  // (is_dark, palette's dark flag)
    vesk_reactive::Effect::create([&] { seen.emplace_back(is_dark(), current_palette().dark); });
    ASSERT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, false}}));
    EXPECT_EQ(current_palette().roles[15], mock().role_color(15));

    mock().set_dark(true);
    refresh_theme();
    vesk_reactive::Runtime::run_turn();
    ASSERT_FALSE(seen.empty());
    // Only the last entry is compared: the flag and the palette may each cause a rerun, so the
    // number of runs is left open.
    EXPECT_EQ(seen.back(), (std::pair<bool, bool>{true, true}));
    EXPECT_EQ(theme_palette().roles[0], mock().role_color(0));
    const std::size_t runs = seen.size();

    refresh_theme();  // nothing changed: nothing runs again
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(seen.size(), runs);

    // The mock still reports dark, so both false values come from this call, which has to move the
    // palette along with the flag.
    set_dark(0);
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(seen.back(), (std::pair<bool, bool>{false, false}));
}

TEST(ThemeRefresh, CreatesNoPaletteSignalAndNeedsATree) {
    reset_core_state();
    refresh_theme();  // no tree: nothing at all
    EXPECT_FALSE(core_state().environment.borrow()->dark.has_value());
    EXPECT_EQ(backend_palette(), std::nullopt);

    auto mock = std::make_unique<MockToolkit>();
    mock->set_dark(true);
    ViewRef view = mock->create_window_root();
    core_state().services.refresh_theme = nullptr;  // install the tree without the theme step
    install_tree(std::make_unique<Tree>(std::move(mock), view, 100, 100));
    refresh_theme();
    // The refresh fills in the dark flag but leaves the palette signal unmade; theme_palette still
    // answers dark without it.
    EXPECT_FALSE(core_state().environment.borrow()->palette.has_value());
    EXPECT_TRUE(core_state().environment.borrow()->dark.has_value());
    EXPECT_TRUE(theme_palette().dark);
    EXPECT_TRUE(is_dark());
    reset_core_state();
}

TEST(ThemeRefresh, InstallingATreeMakesThePaletteSignal) {
    reset_core_state();
    auto mock = std::make_unique<MockToolkit>();
    ViewRef view = mock->create_window_root();
    install_tree(std::make_unique<Tree>(std::move(mock), view, 100, 100));
    EXPECT_TRUE(core_state().environment.borrow()->palette.has_value());
    reset_core_state();
}

TEST(ThemeRefresh, DarkModeNeedsATreeOnFirstRead) {
    reset_core_state();
    EXPECT_EQ(current_palette(), builtin_palette_from_env());  // the tables stand in
    try {
        (void)is_dark();
        ADD_FAILURE() << "is_dark without a tree";
    } catch (const vesk_process::FatalError& error) {
        EXPECT_STREQ(error.what(), "vesk: no tree installed on this thread");
    }
    reset_core_state();
}

}  // namespace
}  // namespace vesk_core::testing
