// The mock toolkit itself: later tests of the tree, the core and the
// pieces rely on it behaving like a backend's widget tree.
#include <limits>

#include <gtest/gtest.h>

#include "tree_test_support.h"

namespace vesk_core::testing {
namespace {

TEST(MockToolkitModel, WidgetTreeFollowsAttachDetachAndRemove) {
    MockToolkit mock;
    ViewRef window = mock.create_window_root();
    ViewRef a = mock.create_view("vesk.label", LabelProps{{}, "a"}, 11);
    ViewRef b = mock.create_view("vesk.button", ButtonProps{"b", true, false}, 12);
    ViewRef c = mock.create_view("vesk.toggle", ToggleProps{}, 13);
    mock.attach_view(window, a, 0);
    // Index 5 is past the single child present, so the toggle lands at index 1. The button
    // inserted at 1 next pushes it to 2, which gives the order label, button, toggle.
    mock.attach_view(window, c, 5);  // clamped to the end
    mock.attach_view(window, b, 1);
    EXPECT_EQ(mock.child_kinds(window), (std::vector<std::string>{"vesk.label", "vesk.button", "vesk.toggle"}));
    // The numbers are the node ids given at creation, so the model can be checked by node as well
    // as by widget kind.
    EXPECT_EQ(mock.child_nodes(window), (std::vector<std::uint64_t>{11, 12, 13}));
    EXPECT_EQ(mock.widget(b)->text, "b");
    EXPECT_EQ(mock.widget(b)->parent, MockToolkit::id_of(window));

    // A widget with a parent is refused, not moved, and the call says so.
    ViewRef other = mock.create_view("vesk.container", {}, 14);
    mock.attach_view(other, a, 0);
    EXPECT_EQ(mock.calls().back().detail, "0 refused: has a parent");
    EXPECT_TRUE(mock.widget(other)->children.empty());

    // Detaching cuts the link to the parent but leaves the widget alive, which is why it still
    // counts at the end.
    mock.detach_view(window, b);
    EXPECT_EQ(mock.widget(b)->parent, 0u);
    // Removal needs no detach beforehand: the widget also disappears from the window's children.
    // Its record stays readable through `widget`, marked as removed.
    mock.remove_view(c);
    EXPECT_TRUE(mock.widget(c)->removed);
    EXPECT_EQ(mock.child_nodes(window), (std::vector<std::uint64_t>{11}));
    // Five widgets were created and one was removed. The detached button and the container that
    // was never attached both count as live.
    EXPECT_EQ(mock.live_widgets(), 4u);  // window, a, b, other
}

TEST(MockToolkitModel, CountingModeCountsCallsAndKeepsTheModelWithoutAHistory) {
    MockToolkit mock;
    // The mode is set before the first call, so no call of this test enters the history.
    mock.set_recording(MockRecording::Count);
    ViewRef window = mock.create_window_root();
    ViewRef a = mock.create_view("vesk.label", LabelProps{{}, "a"}, 11);
    ViewRef b = mock.create_view("vesk.label", LabelProps{{}, "b"}, 12);
    mock.attach_view(window, a, 0);
    mock.attach_view(window, b, 1);
    mock.attach_view(window, a, 0);  // refused: a has a parent; there is no call to annotate
    for (int i = 0; i < 1000; ++i)
        mock.update_view(a, "vesk.label", LabelUpdate{LabelUpdate::PlainText{std::to_string(i)}}, nullptr);
    // The refused attach is counted like the two that worked, because the counter follows calls
    // and not their success.
    EXPECT_EQ(mock.count("attach_view"), 3u);
    EXPECT_EQ(mock.count("update_view"), 1000u);
    EXPECT_EQ(mock.count("detach_view"), 0u);
    EXPECT_TRUE(mock.calls().empty());
    EXPECT_TRUE(mock.updates_of(a).empty());
    // The widget model still follows every call.
    EXPECT_EQ(mock.child_nodes(window), (std::vector<std::uint64_t>{11, 12}));
    // The loop runs from 0 to 999, so the text of the last update remains.
    EXPECT_EQ(mock.widget(a)->text, "999");
    EXPECT_EQ(mock.widget(a)->updates, 1000u);

    // Switching the mode starts the counters afresh: the 1000 updates counted so far read as 0
    // afterwards.
    mock.set_recording(MockRecording::Keep);
    EXPECT_EQ(mock.count("update_view"), 0u);
    mock.update_view(a, "vesk.label", LabelUpdate{LabelUpdate::PlainText{"x"}}, nullptr);
    // From here on calls are kept again, and the one update made since the switch is found both by
    // its name and by its widget.
    EXPECT_EQ(mock.calls_named("update_view").size(), 1u);
    EXPECT_EQ(mock.updates_of(a).size(), 1u);
}

TEST(MockToolkitModel, TextMetricWrapsAtTheOfferedWidth) {
    struct Case {
        std::string text;
        std::optional<double> width;
        Size expected;
    };
    const Case cases[] = {
        {"", std::nullopt, {0, 16}},
        {"abcd", std::nullopt, {32, 16}},
        {"abcd", 16.0, {16, 32}},
        {"abcd", 3.0, {8, 64}},      // at least one glyph per line
        {"\xC3\xA9t\xC3\xA9", std::nullopt, {24, 16}},  // code points, not bytes
        {"abcd", 1000.0, {32, 16}},
        // Widths past what a line count holds keep the text on one line.
        {"abcd", 1e20, {32, 16}},
        {"abcd", 1e300, {32, 16}},
        {"abcd", std::numeric_limits<double>::max(), {32, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MockToolkit::measure_text_metric(c.text, c.width), c.expected);
    }
    MockToolkit mock;
    ViewRef l = mock.create_view("vesk.label", LabelProps{{}, "abc"}, 1);
    // The label is measured from its current text: three glyphs give 24, and after the update to
    // "ab" two give 16.
    EXPECT_EQ(mock.measure_label(l, "vesk.label", {}), (Size{24, 16}));
    mock.update_view(l, "vesk.label", LabelUpdate{LabelUpdate::PlainText{"ab"}}, nullptr);
    EXPECT_EQ(mock.measure_label(l, "vesk.label", {}), (Size{16, 16}));
    // A size set by the test takes precedence over the text metric from here on.
    mock.set_natural_size(l, Size{5, 6});
    EXPECT_EQ(mock.measure_label(l, "vesk.label", {}), (Size{5, 6}));
    EXPECT_EQ(mock.measure_view(l, "vesk.label", 10), 12.0);
    ViewRef box = mock.create_view("vesk.container", {}, 2);
    // The result is optional: the label above yields a value, a plain container yields none.
    EXPECT_FALSE(mock.measure_view(box, "vesk.container", 10));
}

TEST(MockToolkitModel, CapabilitiesComeFromTheTestsTable) {
    MockToolkit mock;
    EXPECT_EQ(mock.support(Cap::Tree), CapSupport::Native);
    // The answer is replaced for this one capability, after the default of Native was checked.
    mock.set_support_answer(Cap::Tree, CapSupport::Partial);
    EXPECT_EQ(mock.support(Cap::Tree), CapSupport::Partial);
    // A code outside the table still gets an answer, namely Unsupported.
    EXPECT_EQ(mock.support(static_cast<Cap>(150)), CapSupport::Unsupported);
    EXPECT_EQ(cap_name(Cap::NavLargeTitle), "NavLargeTitle");
    EXPECT_EQ(cap_name(Cap::SearchField), "SearchField");
    // The lookup by code returns an optional, so a code without a capability comes back empty
    // instead of as some default.
    EXPECT_FALSE(cap_from_code(109));
    EXPECT_EQ(cap_from_code(33), Cap::Snapshot);
}

TEST(MockToolkitModel, AsynchronousAnswersArriveThroughTheSink) {
    MockToolkit mock;
    // The sink captures this vector by reference and appends to it, so the tests below can check
    // both the target and the content of each answer.
    std::vector<std::pair<std::uint64_t, NodeEvent>> events;
    mock.set_event_sink([&](std::uint64_t target, NodeEvent e) { events.emplace_back(target, std::move(e)); });
    const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G'};
    // The answer is already in the vector when the call returns, so no waiting is needed. It goes
    // to the application target, not to a node. The 70 names the image, which `image_info` and the
    // later encoding refer to.
    mock.decode_image(7, 70, png);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, kAppTarget);
    EXPECT_EQ(events[0].second.kind(), event::ImageDecoded::kKind);
    EXPECT_EQ(mock.image_info(70)->format, 0);
    mock.cancel_dialog(3);  // nothing pending: no answer
    EXPECT_EQ(events.size(), 1u);
    mock.encode_image(8, 70, EncodeOptions{std::nullopt, std::nullopt, 3});  // GIF is not written
    ASSERT_TRUE(events.back().second.is<event::ImageEncoded>());
    // A failed encoding is still answered: the event arrives, with an outcome that tests as false.
    // A caller waiting for the answer is not left hanging.
    EXPECT_FALSE(events.back().second.get_if<event::ImageEncoded>()->outcome);
    // `emit` passes on any event for any target, which lets a test play the part of the user.
    mock.emit(42, NodeEvent(event::Tap{1, 2}));
    EXPECT_EQ(events.back().first, 42u);
}

TEST(MockToolkitModel, RecordsEveryCallInOrder) {
    MockToolkit mock;
    ViewRef v = mock.create_view("vesk.label", {}, 1);
    // The rectangle is recorded as "x y width height" in the call's detail and is also stored as
    // the widget's geometry, so tests can check either the call or the resulting state.
    mock.place_view(v, Rect{1, 2, 3, 4}, nullptr);
    mock.set_tooltip(v, "tip");
    mock.set_enabled(v, false);
    std::vector<std::string> ops;
    for (const MockCall& c : mock.calls()) ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"create_view", "place_view", "set_tooltip", "set_enabled"}));
    EXPECT_EQ(mock.calls()[1].detail, "1 2 3 4");
    EXPECT_EQ(mock.widget(v)->geometry, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(mock.widget(v)->tooltip, "tip");
    EXPECT_FALSE(mock.widget(v)->enabled);
    EXPECT_EQ(mock.count("set_tooltip"), 1u);
}

}  // namespace
}  // namespace vesk_core::testing
