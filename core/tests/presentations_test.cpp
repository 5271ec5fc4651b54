// Pending presentations, their answers and the dialog mode, and the sheet
// host's layouts.

#include <gtest/gtest.h>

#include "child_process.h"
#include "tree_test_support.h"
#include "vesk/core/present/presentations.h"
#include "vesk/core/present/sheet_layout.h"

namespace vesk_core::testing {
namespace {

const PresentationRequest kAlert{AlertRequest{"Delete trip?", {{"Delete", kButtonDestructive}, {"Keep", kButtonCancel}},
                                              "It cannot be restored.", 0}};
const PresentationRequest kSave{SaveFileRequest{"Export", "trip.pdf", "", {{"PDF", {"pdf"}}}}};

class Presentations : public TreeTest {};

TEST_F(Presentations, ANativeDialogIsShownAndAScriptedOneHeld) {
    ASSERT_TRUE(set_dialog_mode(kDialogsNative).ok());
    const PresentationAnswer native = present_dialog(kAlert);
    EXPECT_EQ(mock().calls_named("present_dialog").size(), 1u);
    EXPECT_EQ(mock().pending_dialogs(), std::vector<std::uint64_t>{native.id()});
    EXPECT_EQ(presentation_shown_natively(native.id()), 1);
    complete_presentation(native.id(), std::uint64_t{0});

    ASSERT_TRUE(set_dialog_mode(kDialogsScripted).ok());
    const PresentationAnswer held = present_dialog(kSave);
    EXPECT_EQ(mock().calls_named("present_dialog").size(), 1u);
    EXPECT_EQ(presentation_shown_natively(held.id()), 0);
    EXPECT_EQ(presentation_shown_natively(held.id() + 1), 2);
    EXPECT_NE(native.id(), held.id());
}

TEST_F(Presentations, TheFirstOfTwoAnswersCompletesAndTheSecondIsDropped) {
    ASSERT_TRUE(set_dialog_mode(kDialogsScripted).ok());
    PresentationAnswer answer = present_dialog(kAlert);
    complete_presentation(answer.id(), std::uint64_t{1});
    complete_presentation(answer.id(), std::uint64_t{0});
    EXPECT_EQ(answer.poll(vesk_async::Waker()), PresentationValue(std::uint64_t{1}));
    EXPECT_EQ(oldest_pending_presentation(), std::nullopt);
}

TEST_F(Presentations, AnswersArriveThroughThePumpAndAutomation) {
    ASSERT_TRUE(set_dialog_mode(kDialogsNative).ok());
    PresentationAnswer from_backend = present_dialog(kSave);
    PresentationAnswer from_automation = present_dialog(kAlert);
    post_event(kAppTarget, event::PresentationResponse{std::string("/tmp/trip.pdf"), from_backend.id()});
    EXPECT_EQ(from_backend.poll(vesk_async::Waker()), PresentationValue(std::string("/tmp/trip.pdf")));
    // Automation answers a native dialog and has the backend close it; the
    // backend's own dismissal that follows finds nothing pending.
    EXPECT_TRUE(answer_presentation(from_automation.id(),
                                    event::PresentationResponse{std::uint64_t{0}, from_automation.id()}));
    EXPECT_EQ(mock().calls_named("cancel_dialog").size(), 1u);
    EXPECT_EQ(from_automation.poll(vesk_async::Waker()), PresentationValue(std::uint64_t{0}));
    EXPECT_FALSE(answer_presentation(from_automation.id(),
                                     event::PresentationResponse{std::uint64_t{1}, from_automation.id()}));
}

TEST_F(Presentations, TheOldestPendingIsTheSmallestId) {
    ASSERT_TRUE(set_dialog_mode(kDialogsScripted).ok());
    const PresentationAnswer first = present_dialog(kAlert);
    const PresentationAnswer second = present_dialog(kSave);
    EXPECT_EQ(oldest_pending_presentation(), (std::pair{first.id(), kAlert}));
    complete_presentation(first.id(), std::monostate{});
    EXPECT_EQ(oldest_pending_presentation(), (std::pair{second.id(), kSave}));
}

TEST_F(Presentations, TheModeChangesOnlyWithoutPendingDialogs) {
    ASSERT_TRUE(set_dialog_mode(kDialogsScripted).ok());
    const PresentationAnswer pending = present_dialog(kAlert);
    const auto refused = set_dialog_mode(kDialogsNative);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "answer pending dialogs with respond before changing dialog_mode");
    EXPECT_EQ(dialog_mode(), kDialogsScripted);
    EXPECT_TRUE(set_dialog_mode(kDialogsScripted).ok());
    complete_presentation(pending.id(), std::monostate{});
    EXPECT_TRUE(set_dialog_mode(kDialogsNative).ok());
    EXPECT_EQ(dialog_mode(), kDialogsNative);
}

TEST(DialogMode, OnlyExactlyScriptedScriptsDialogs) {
    const struct {
        std::optional<std::string> value;
        std::string mode;
    } cases[] = {{"scripted", "1"}, {"Scripted", "0"}, {" scripted", "0"}, {"scripted ", "0"}, {"", "0"},
                 {std::nullopt, "0"}};
    for (const auto& c : cases) {
        std::map<std::string, std::string> env;
        if (c.value) env["VESK_TEST_DIALOGS"] = *c.value;
        const ChildResult result = run_child({"dialog-mode"}, env);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.mode + "\n") << c.value.value_or("(unset)");
    }
}

// --- Sheet host ---------------------------------------------------------

class SheetHost : public TreeTest {
protected:
    // Places a host of that size; answers (backdrop, sheet).
    std::pair<Frame, Frame> place(double w, double h, bool large) {
        const NodeId host = layout_node_of(std::make_shared<SheetLayout>(large));
        const NodeId backdrop = layout_node_of(std::make_shared<OverlayLayout>());
        const NodeId sheet = layout_node_of(std::make_shared<OverlayLayout>());
        const NodeId content = sized(10, 10);
        tree().append_child(root(), host);
        tree().append_child(host, backdrop);
        tree().append_child(host, sheet);
        tree().append_child(sheet, content);
        layout_node(tree(), host, Frame{0, 0, w, h}, true, 0, 0);
        // The sheet's content covers it whatever it asks for (frames are
        // in the window's coordinates).
        const Frame sheet_frame = *tree().frame(sheet);
        EXPECT_EQ(*tree().frame(content), sheet_frame);
        return {*tree().frame(backdrop), sheet_frame};
    }
};

TEST_F(SheetHost, TheSheetIsBoundedAndCentred) {
    const struct {
        double w, h;
        bool large;
        Frame sheet;
    } cases[] = {
        {500, 500, false, {20, 40, 460, 420}},  {2000, 2000, false, {680, 690, 640, 620}},
        {2000, 2000, true, {480, 560, 1040, 880}}, {200, 200, false, {0, 0, 200, 200}},
        {801, 701, false, {80, 40, 640, 620}},  {330, 350, false, {5, 25, 320, 300}},
    };
    for (const auto& c : cases) {
        const auto [backdrop, sheet] = place(c.w, c.h, c.large);
        EXPECT_EQ(backdrop, (Frame{0, 0, c.w, c.h})) << c.w << " x " << c.h;
        EXPECT_EQ(sheet, c.sheet) << c.w << " x " << c.h << (c.large ? " large" : "");
    }
}

TEST_F(SheetHost, MeasuresTheProposalAndPlacesOnlyTwoChildren) {
    const NodeId host = layout_node_of(std::make_shared<SheetLayout>(false));
    const NodeId overlay = layout_node_of(std::make_shared<OverlayLayout>());
    EXPECT_EQ(measure_cached(tree(), host, {300.0, std::nullopt}), (Size{300, 0}));
    EXPECT_EQ(measure_cached(tree(), overlay, {}), (Size{0, 0}));
    std::vector<NodeId> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(layout_node_of(std::make_shared<OverlayLayout>()));
        tree().append_child(host, children.back());
    }
    tree().append_child(root(), host);
    layout_node(tree(), host, Frame{0, 0, 500, 500}, true, 0, 0);
    EXPECT_TRUE(tree().frame(children[1]).has_value());
    const auto third = tree().frame(children[2]);
    EXPECT_TRUE(!third || *third == Frame{});
}

}  // namespace
}  // namespace vesk_core::testing
