// The typed event record: kind numbers, deep copies, Custom's shared name,
// released keys, and where application-level kinds go in the pump.

#include <gtest/gtest.h>

#include <utility>

#include "tree_test_support.h"
#include "vesk/core/tree/tree_functions.h"

namespace vesk_core::testing {
namespace {

// The fold over the comma operator calls the lambda once for each index, in order, and the EXPECT
// checks let a failing kind be reported without hiding the ones after it. K is the alternative at
// position I, so the number kept in the type, the number the event reports and the place in the
// variant must all agree. Every payload has to be constructible from empty braces for K{} to
// compile.
template <std::size_t... I>
void expect_every_number_is_its_position(std::index_sequence<I...>) {
    (
        [] {
            using K = std::variant_alternative_t<I, event::Payload>;
            const NodeEvent e{K{}};
            EXPECT_EQ(e.kind(), I);
            EXPECT_EQ(K::kKind, I);
            EXPECT_TRUE(e.is<K>());
            EXPECT_EQ(e, e.clone());
        }(),
        ...);
}

// The sequence runs from 0 to kKindCount - 1. A count larger than the variant would fail to
// compile, and a smaller one would leave the last kinds unchecked. The literals below catch what
// the walk can't: if an alternative is inserted early and every kKind is renumbered to match,
// position and number still agree, but FocusChanged is no longer 11.
TEST(NodeEventRecord, EveryKindsNumberIsItsPosition) {
    expect_every_number_is_its_position(std::make_index_sequence<event::kKindCount>{});
    // A few the tree routes by number.
    EXPECT_EQ(NodeEvent(event::FocusChanged{}).kind(), 11);
    EXPECT_EQ(NodeEvent(event::Custom{}).kind(), 43);
    EXPECT_EQ(NodeEvent(event::LifecyclePhase{}).kind(), 50);
    EXPECT_EQ(NodeEvent(event::TreeSelectionChanged{}).kind(), 64);
}

// kName is static because the events refer to the text instead of owning it, so it has to outlive
// every clone.
TEST(NodeEventRecord, ClonesAreIndependentAndCustomSharesItsName) {
    static constexpr char kName[] = "stepper:value";
    const std::string long_text(64, 'x');  // past any small-string buffer
    std::vector<NodeEvent> originals = {
        event::TextChanged{long_text},
        event::Custom{long_text, kName, event::Custom::from_float(2.5)},
        event::SelectionSetChanged{{1, 2, 3}},
        event::Touches{{TouchPoint{1, 2, 7, 1.0, 0, 0}}},
        event::Key{KeyInput(long_text, 65, KeyInput::kPressed, KeyInput::kShift)},
        event::PresentationResponse{std::vector<std::string>{long_text}, 4},
        event::ToolbarInput{ToolbarEvent{ToolbarEvent::Submit{long_text}}, 9},
        event::TreeRowMoved{std::nullopt, 1, 2, 3},
    };
    // The reference clone, before, has to be taken ahead of the overwriting, since the original is
    // compared with it once the copy has been cleared and released.
    for (const NodeEvent& original : originals) {
        NodeEvent copy = original.clone();
        EXPECT_EQ(copy, original);
        const NodeEvent before = original.clone();
        // The visit hands over the payload by reference, and decay strips that reference so an
        // empty value of the same type can be assigned. The copy keeps its kind here and has only
        // its fields cleared; the next line replaces the whole event.
        std::visit([](auto& payload) { payload = std::decay_t<decltype(payload)>{}; }, copy.payload);
        copy = NodeEvent();  // release the copy
        EXPECT_EQ(original, before) << int(original.kind());
    }
    const NodeEvent custom = event::Custom{"", kName, 0};
    NodeEvent copy = custom.clone();
    // Each new clone is complete before the assignment releases the event it came from. With the
    // one above, that makes six generations between custom and the copy that is checked.
    for (int i = 0; i < 5; ++i) copy = copy.clone();
    EXPECT_EQ(copy.get_if<event::Custom>()->name, kName);  // the same static text
    EXPECT_EQ(copy.get_if<event::Custom>()->name_view(), "stepper:value");
    // The float travels in the same field that holds plain integers in other Custom events, so
    // from_float and as_float must undo each other. 2.5 has an exact binary form and loses nothing
    // on the way.
    EXPECT_DOUBLE_EQ(originals[1].get_if<event::Custom>()->as_float(), 2.5);
}

// The text is dropped on both routes to the released phase: when the key is constructed that way,
// and when set_phase moves a pressed key there. Key and modifiers survive the change.
TEST(NodeEventRecord, AReleasedKeyCarriesNoText) {
    KeyInput released("a", 97, KeyInput::kReleased, 0);
    EXPECT_FALSE(released.text());
    KeyInput pressed("a", 97, KeyInput::kPressed, KeyInput::kControl | KeyInput::kPrimary);
    EXPECT_EQ(pressed.text(), "a");
    pressed.set_phase(KeyInput::kReleased);
    EXPECT_FALSE(pressed.text());
    EXPECT_EQ(pressed.key(), 97u);
    EXPECT_EQ(pressed.modifiers(), KeyInput::kControl | KeyInput::kPrimary);
    // The literal 10 must equal the kControl | kPrimary mask held by pressed, so this line also
    // pins the numeric value of those two flags together.
    EXPECT_EQ(NodeEvent(event::Key{pressed}), NodeEvent(event::Key{KeyInput(std::nullopt, 97, KeyInput::kReleased, 10)}));
}

// The in-place constructors make the same record as the ones that take
// made values: every phase, texts empty, short, past the small-string
// buffer and of several bytes per character.
TEST(NodeEventRecord, KeysMadeInPlaceEqualKeysMadeFromATextValue) {
    // Four texts in three phases give twelve combinations, each built both ways.
    const std::string long_text(64, 'k');
    for (const std::string& text : {std::string(), std::string("a"), std::string("\u00e9t\u00e9"), long_text}) {
        for (const std::uint8_t phase : {KeyInput::kPressed, KeyInput::kRepeated, KeyInput::kReleased}) {
            const KeyInput in_place(std::in_place, text, 65, phase, KeyInput::kShift);
            const KeyInput made(std::optional<std::string>(text), 65, phase, KeyInput::kShift);
            // The phase is a std::uint8_t, which a stream would print as a character, hence the
            // cast to int.
            EXPECT_EQ(in_place, made) << text << " phase " << int(phase);
            // Only the phase decides whether there is a text. An empty string on a pressed or
            // repeated key is still a present, empty text, so has_value() is true for it.
            EXPECT_EQ(in_place.text().has_value(), phase != KeyInput::kReleased) << text;
            EXPECT_EQ(NodeEvent(std::in_place_type<event::Key>, KeyInput(std::in_place, text, 65, phase, 0)),
                      NodeEvent(event::Key{KeyInput(text, 65, phase, 0)}))
                << text << " phase " << int(phase);
        }
    }
}

// The first of each pair forwards its arguments straight to the payload's construction, while the
// second converts a finished payload. Arguments keep their own types when forwarded, which is why
// the numbers for Custom and TreeRowMoved are spelled as unsigned values.
TEST(NodeEventRecord, KindsMadeInPlaceEqualKindsConverted) {
    static constexpr char kName[] = "stepper:value";
    const std::string long_text(64, 'x');
    const std::pair<NodeEvent, NodeEvent> cases[] = {
        {NodeEvent(std::in_place_type<event::Activated>), event::Activated{}},
        {NodeEvent(std::in_place_type<event::Tap>, 3.0, 4.0), event::Tap{3, 4}},
        {NodeEvent(std::in_place_type<event::LongPress>, 3.0, 4.0), event::LongPress{3, 4}},
        {NodeEvent(std::in_place_type<event::TextChanged>, long_text), event::TextChanged{long_text}},
        {NodeEvent(std::in_place_type<event::Custom>, long_text, kName, std::uint64_t{7}),
         event::Custom{long_text, kName, 7}},
        {NodeEvent(std::in_place_type<event::Key>, KeyInput(long_text, 65, KeyInput::kPressed, 0)),
         event::Key{KeyInput(long_text, 65, KeyInput::kPressed, 0)}},
        {NodeEvent(std::in_place_type<event::TreeRowMoved>, std::optional<std::uint64_t>(2), 1u, 0u, 5u),
         event::TreeRowMoved{2, 1, 0, 5}},
    };
    for (const auto& [in_place, converted] : cases) {
        EXPECT_EQ(in_place.kind(), converted.kind());
        EXPECT_EQ(in_place, converted) << int(converted.kind());
    }
}

// Tap{1, 2} and LongPress{1, 2} carry the same numbers, so only the kind can tell them apart;
// Tap{2, 1} shows that fields are compared by position. The last pair shares its first field and
// differs in whether the second holds an error or an image info.
TEST(NodeEventRecord, EqualityComparesKindAndFields) {
    EXPECT_EQ(NodeEvent(event::Tap{1, 2}), NodeEvent(event::Tap{1, 2}));
    EXPECT_NE(NodeEvent(event::Tap{1, 2}), NodeEvent(event::LongPress{1, 2}));
    EXPECT_NE(NodeEvent(event::Tap{1, 2}), NodeEvent(event::Tap{2, 1}));
    EXPECT_NE(NodeEvent(event::FocusChanged{true}), NodeEvent(event::FocusChanged{false}));
    EXPECT_NE(NodeEvent(event::ImageDecoded{1, ImageError::NotDecodable}), NodeEvent(event::ImageDecoded{1, ImageInfo{}}));
}

// GoogleTest wants one fixture class per suite, so the cases that need a live tree can't join the
// plain NodeEventRecord suite.
class ApplicationLevelKinds : public TreeTest {};

TEST_F(ApplicationLevelKinds, LifecyclePhasesReachTheCoreHookAndNeverTheRoot) {
    std::vector<LifecyclePhase> phases;
    // The hook dereferences get_if without a check, so it depends on being handed LifecyclePhase
    // events and no other kind.
    core_state().services.lifecycle = [&](const NodeEvent& e) {
        phases.push_back(e.get_if<event::LifecyclePhase>()->phase);
    };
    int root_events = 0;
    tree_add_handler(root(), handler([&](const NodeEvent&) { ++root_events; }));
    post_event(kAppTarget, event::LifecyclePhase{LifecyclePhase::WillTerminate});
    post_event(root(), event::LifecyclePhase{LifecyclePhase::DidBecomeActive});  // whatever the target
    // Phases are expected in posting order, and they are read straight after the posts, so
    // post_event must have delivered before it returns.
    EXPECT_EQ(phases, (std::vector<LifecyclePhase>{LifecyclePhase::WillTerminate, LifecyclePhase::DidBecomeActive}));
    EXPECT_EQ(root_events, 0);
}

// The tree takes kind 20 into its input-modality signal instead of
// delivering it: the root's handlers do not see it.
TEST_F(ApplicationLevelKinds, PointerKindChangesGoToTheModalitySignalNotToTheRoot) {
    int root_events = 0;
    tree_add_handler(root(), handler([&](const NodeEvent&) { ++root_events; }));
    post_event(kAppTarget, event::PointerKindChanged{2});
    // This is an assertion that ends the test, because the next line dereferences the signal.
    ASSERT_TRUE(core_state().input_modality);
    EXPECT_EQ(core_state().input_modality->get_untracked(), 2);
    EXPECT_EQ(root_events, 0);
    // Other application-level events without a service reach the root.
    post_event(kAppTarget, event::HistoryCommand{1});
    // The count going from 0 to 1 also proves that the handler was connected all along, so the
    // zero above means the pointer event was withheld.
    EXPECT_EQ(root_events, 1);
}

}  // namespace
}  // namespace vesk_core::testing
