// The accessibility decoration: one snapshot on the resolved node, then
// one-field patches from the computed parts.

#include <cstdlib>

#include <gtest/gtest.h>

#include "piece_test_support.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/localization/localization.h"
#include "vesk/localization_ui/tr.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::AccessibilityRecord;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;

// Both catalogs hold the same key with different text, so a label reading "Map" or "Carte" shows
// which locale it was resolved under.
const vesk_localization::Catalog kCatalogs[] = {
    {"en", "map_heading = Map\n"},
    {"fr", "map_heading = Carte\n"},
};

// The helpers cover two sides: record() shows what the tree holds for a node, identity_calls() how
// often the toolkit was told about it. A value can be right and still be sent too often, so
// several tests check both.
class Accessibility : public PieceTest {
protected:
    // Base set-up comes first, since the tests rely on its tree and mock. Dropping the environment
    // variable and selecting "en" then gives each test English text, whatever locale was active
    // before.
    void SetUp() override {
        PieceTest::SetUp();
        ::unsetenv("VESK_LOCALE");
        vesk_localization::set_locale("en", kCatalogs);
    }
    // The node must exist, because the lookup result is dereferenced directly. The reference
    // points into the node, so it shows later patches too.
    const AccessibilityRecord& record(NodeId n) { return tree().node(n)->accessibility; }
    // Counts the calls logged since the last clear_calls() whose widget is this node's; calls for
    // other widgets add 0. Tests that count patches therefore clear the log after the build,
    // otherwise the build's own call is counted too.
    std::size_t identity_calls(NodeId n) {
        const auto id = vesk_core::MockToolkit::id_of(tree().node(n)->native_view);
        std::size_t count = 0;
        for (const auto& call : mock().calls_named("set_accessible_identity")) count += call.widget == id;
        return count;
    }
};

TEST_F(Accessibility, AFixedRoleIsOneSnapshot) {
    // Cleared before the build here, because the build's own call is the one being counted.
    mock().clear_calls();
    const NodeId n = NativeLabel("Title").accessibility(AccessibilityDescription::with_role(AccessibilityRole::Heading, 2)).build(root());
    EXPECT_EQ(identity_calls(n), 1u);
    // The record keeps roles as integers: Heading arrives as 5, Button as 1 in other tests, and 0
    // is what a node without a role shows. The heading level 2 travels separately as the
    // qualifier.
    EXPECT_EQ(record(n).role, 5);
    EXPECT_EQ(record(n).role_qualifier, 2);
    EXPECT_FALSE(record(n).label);
}

TEST_F(Accessibility, SplitReadsSourcesAndListsTheComputedParts) {
    Signal<bool> on(true);
    AccessibilityDescription d = AccessibilityDescription::with_role(AccessibilityRole::Button);
    // This source is a function that reads a signal, so it counts as computed; the plain false
    // given to expanded is fixed. The label and value text below form the same pair for texts.
    d.selected = BoolSource(std::make_shared<const std::function<bool()>>([on] { return on.get(); }));
    d.expanded = BoolSource(false);
    d.label = Text("fixed");
    d.value_text = Text::reactive([] { return std::string("3 of 5"); });
    const SplitAccessibility split = split_accessibility(std::move(d));
    EXPECT_EQ(split.snapshot.role, 1);
    // tristate_a carries selected and tristate_b expanded: the signal's true gives 1 and the fixed
    // false gives 0. Computed parts are read once for the snapshot, so it is complete before any
    // patch.
    EXPECT_EQ(split.snapshot.tristate_a, 1);
    EXPECT_EQ(split.snapshot.tristate_b, 0);
    EXPECT_EQ(split.snapshot.label, "fixed");
    EXPECT_EQ(split.snapshot.value_text, "3 of 5");
    // Four parts besides the role were set, but only the two computed ones are listed, one flag
    // and one text. The size is asserted first because the next lines index element 0.
    ASSERT_EQ(split.bools.size(), 1u);
    EXPECT_EQ(split.bools[0].field, AccessibilityFlag::Selected);
    EXPECT_TRUE(split.bools[0].initial);
    ASSERT_EQ(split.texts.size(), 1u);
    EXPECT_EQ(split.texts[0].field, AccessibilityText::ValueText);
}

TEST_F(Accessibility, ALocalizedLabelSendsOnePatchPerLocaleSwitch) {
    // accessibility() is given a function here, not a finished description as in the fixed role
    // test; the label is a translation key that follows the locale signal.
    const NodeId n = NativeLabel("m")
                         .accessibility([] {
                             return set_accessibility_label(AccessibilityDescription{},
                                                            vesk_localization_ui::Tr("map_heading"));
                         })
                         .build(root());
    EXPECT_EQ(record(n).label, "Map");
    mock().clear_calls();
    // Setting the signal is not enough by itself: the patch is expected once run_turn() has run
    // the turn.
    vesk_localization::locale_signal().set("fr");
    Runtime::run_turn();
    EXPECT_EQ(identity_calls(n), 1u);
    EXPECT_EQ(record(n).label, "Carte");
    vesk_localization::locale_signal().set("en");
    Runtime::run_turn();
    // The log is not cleared between the switches, so the count is cumulative: 1 after "fr", 2
    // after "en".
    EXPECT_EQ(identity_calls(n), 2u);
    EXPECT_EQ(record(n).label, "Map");
}

TEST_F(Accessibility, ComputedPartsSendOnlyChanges) {
    Signal<int> count(1);
    Signal<bool> selected(false);
    const NodeId n = NativeLabel("x")
                         .accessibility([count, selected] {
                             AccessibilityDescription d;
                             // The signal changes more often than the text does: 1 and 2 both fail
                             // count > 5 and give "few". A patch must depend on the computed
                             // result, not on the signal having fired.
                             d.label = Text::reactive([count] { return count.get() > 5 ? std::string("many") : std::string("few"); });
                             d.selected = BoolSource(std::make_shared<const std::function<bool()>>([selected] { return selected.get(); }));
                             return d;
                         })
                         .build(root());
    mock().clear_calls();
    count.set(2);  // still "few"
    Runtime::run_turn();
    EXPECT_EQ(identity_calls(n), 0u);
    selected.set(true);
    Runtime::run_turn();
    // One call for the flag alone. The label must still read "few" afterwards, which shows that
    // the patch did not disturb the other computed part.
    EXPECT_EQ(identity_calls(n), 1u);
    EXPECT_EQ(record(n).tristate_a, 1);
    EXPECT_EQ(record(n).label, "few");
}

TEST_F(Accessibility, ALinkedNativeNodeGetsTheDescription) {
    // Filled in by the builder lambda through its reference capture, so it is valid only once
    // build() has returned.
    NodeId native;
    const NodeId outer = FnPiece([&](NodeId parent) {
                             const NodeId box = vesk_core::add_node(parent, "vesk.container", std::any(ContainerProps{}),
                                                                    std::make_shared<vesk_core::StyledLayout>(), {}, false);
                             native = vesk_core::add_native_node(box, "vesk.button", vesk_core::ButtonProps{"Go"}, {});
                             // The builder answers box, not the button, so this link is what leads
                             // the description to the widget. It has to exist before the builder
                             // returns, because the description is applied to the node it answers.
                             vesk_core::tree_link_nodes(box, native);
                             return box;
                         })
                             .accessibility(AccessibilityDescription::with_role(AccessibilityRole::Button))
                             .build(root());
    EXPECT_EQ(record(native).role, 1);
    // The container that was answered keeps role 0: the description moves to the linked node and
    // is not copied to both.
    EXPECT_EQ(record(outer).role, 0);
}

TEST_F(Accessibility, WrappersAddedBeforeLeaveTheDescriptionOnTheWidget) {
    // Padding and frames are layout nodes without a widget: the description
    // and its later patches go to the native node they hold.
    struct Case {
        const char* name;
        std::function<NodeId(NodeId, Text)> build;
    };
    // Returns a function that yields the description. It is mutable because it moves the label
    // out, so it can supply that label only once. Passing Text through keeps a reactive label
    // computed.
    const auto heading = [](Text label) {
        return [label = std::move(label)]() mutable {
            AccessibilityDescription d = AccessibilityDescription::with_role(AccessibilityRole::Heading, 2);
            d.label = std::move(label);
            return d;
        };
    };
    // Builds a container linked to its button, so the padding case must pass through a layout node
    // and then a link to reach the widget.
    const auto linked_button = [](NodeId parent) {
        const NodeId box = vesk_core::add_node(parent, "vesk.container", std::any(ContainerProps{}),
                                               std::make_shared<vesk_core::StyledLayout>(), {}, false);
        const NodeId native = vesk_core::add_native_node(box, "vesk.button", vesk_core::ButtonProps{"Go"}, {});
        vesk_core::tree_link_nodes(box, native);
        return box;
    };
    // Padding or a frame is added before accessibility() in each case, so the outermost node is
    // never the one that should carry the role.
    const Case cases[] = {
        {"padding", [&](NodeId p, Text l) { return NativeLabel("x").padding(4).accessibility(heading(std::move(l))).build(p); }},
        {"frame and padding",
         [&](NodeId p, Text l) {
             return NativeLabel("x").frame(40, 20).padding(4).accessibility(heading(std::move(l))).build(p);
         }},
        {"linked button in padding",
         [&](NodeId p, Text l) { return FnPiece(linked_button).padding(4).accessibility(heading(std::move(l))).build(p); }},
    };
    for (const Case& c : cases) {
        Signal<std::string> label("first");
        const NodeId outer = c.build(root(), Text::reactive([label] { return label.get(); }));
        // Walks down first children to a node with a native view, then resolves the alias in case
        // that node is linked to another. Each node passed on the way must have a child, as
        // front() needs a non-empty list.
        NodeId native = outer;
        while (!tree().node(native)->native_view) native = children(native).front();
        native = vesk_core::tree_resolve_alias(native);
        EXPECT_EQ(record(native).role, 5) << c.name;
        EXPECT_EQ(record(native).label, "first") << c.name;
        // The mock widget is checked as well as the record, to show that the description reached
        // the toolkit and not just the tree.
        EXPECT_EQ(mock().widget(tree().node(native)->native_view)->accessibility.role, 5) << c.name;
        label.set("second");
        Runtime::run_turn();
        EXPECT_EQ(mock().widget(tree().node(native)->native_view)->accessibility.label, "second") << c.name;
        // The wrapper must stay without a role even after the patch has gone through.
        EXPECT_EQ(record(outer).role, 0) << c.name;
    }
}

TEST_F(Accessibility, ADescriptionOnARegionFollowsItsReplacedContent) {
    // A dynamic region has no widget: its description is on its content's,
    // and each new content's widget gets it (and its later patches) after
    // the content's own description, as the first content did.
    struct Case {
        const char* name;
        // Receives the region and the outer label, and decides where the description is attached
        // before building under the root.
        std::function<NodeId(DynamicValue<int>, Text)> decorate;
        bool own;  // the content describes itself too
    };
    const auto heading = [](Text label) {
        return [label = std::move(label)]() mutable {
            AccessibilityDescription d = AccessibilityDescription::with_role(AccessibilityRole::Heading, 2);
            d.label = std::move(label);
            return d;
        };
    };
    // Shared by the first two cases, which differ only in whether the content has a description of
    // its own.
    const auto on_region = [&](DynamicValue<int> d, Text l) { return std::move(d).accessibility(heading(std::move(l))).build(root()); };
    const Case cases[] = {
        {"on the region", on_region, false},
        {"over the content's own", on_region, true},
        {"around padding",
         [&](DynamicValue<int> d, Text l) { return std::move(d).padding(4).accessibility(heading(std::move(l))).build(root()); },
         false},
    };
    for (const Case& c : cases) {
        // Two independent signals: which replaces the content, label changes only the outer
        // description. That lets the loop test replacement and patching separately.
        Signal<int> which(0);
        Signal<std::string> label("first");
        // Each content shows its number as text, so the widget's text tells which content is in
        // place.
        const NodeId outer = c.decorate(DynamicValue<int>::of([which]() -> std::optional<int> { return which.get(); },
                                                              [&c](const int& v) {
                                                                  if (!c.own) return box_piece(NativeLabel(std::to_string(v)));
                                                                  // This inner description sets label and description
                                                                  // but no role. The outer one sets role and label, so
                                                                  // the expected mix is role 5, the outer label, and
                                                                  // "own words" left in place.
                                                                  return box_piece(NativeLabel(std::to_string(v)).accessibility([] {
                                                                      AccessibilityDescription d;
                                                                      d.label = Text("own");
                                                                      d.description = Text("own words");
                                                                      return d;
                                                                  }));
                                                              }),
                                        Text::reactive([label] { return label.get(); }));
        // Looked up afresh on each call, because replaced content brings its own widget and a kept
        // pointer would refer to the earlier one.
        const auto widget = [&] {
            NodeId content = outer;
            while (!tree().node(content)->native_view) content = children(content).front();
            return mock().widget(tree().node(content)->native_view);
        };
        // Value 0 checks the content from the build, so nothing is switched; 1 and 2 each replace
        // it.
        for (int value : {0, 1, 2}) {
            if (value > 0) {
                which.set(value);
                Runtime::run_turn();
            }
            const std::string at = std::string(c.name) + " " + std::to_string(value);
            ASSERT_EQ(widget()->text, std::to_string(value)) << at;
            EXPECT_EQ(widget()->accessibility.role, 5) << at;
            // New content must get the current label, not the one from the build: value 0 expects
            // "first", value 1 starts with "label 0", and value 2 with "label 1".
            EXPECT_EQ(widget()->accessibility.label, label.get()) << at;
            EXPECT_EQ(widget()->accessibility.description, c.own ? std::optional<std::string>("own words") : std::nullopt)
                << at;
            // Changed after the replacement, so the patch has to find the new widget.
            label.set("label " + std::to_string(value));
            Runtime::run_turn();
            EXPECT_EQ(widget()->accessibility.label, "label " + std::to_string(value)) << at;
        }
    }
}

TEST_F(Accessibility, HiddenIsSticky) {
    Signal<std::string> label("a");
    const NodeId n = NativeLabel("x")
                         .accessibility([label] {
                             AccessibilityDescription d = AccessibilityDescription::hidden();
                             d.label = Text::reactive([label] { return label.get(); });
                             return d;
                         })
                         .build(root());
    EXPECT_EQ(record(n).flag_a, 1);
    label.set("b");
    Runtime::run_turn();
    // A default record asks for no change, so applying it must neither clear the patched label "b"
    // nor reset flag_a, which hidden() set to 1.
    vesk_core::tree_set_accessibility(n, AccessibilityRecord{});
    EXPECT_EQ(record(n).label, "b");
    EXPECT_EQ(record(n).flag_a, 1);
}

// The patch functions need no tree or mock, so this uses no fixture. Each check reads the intended
// field, puts it back to its default and compares the whole record with a default one; a second
// field set by mistake would make them differ.
TEST(AccessibilityPatches, EachPatchSetsOneField) {
    const AccessibilityRecord unchanged;
    AccessibilityRecord label = accessibility_text_patch(AccessibilityText::Label, "L");
    EXPECT_EQ(label.label, "L");
    label.label.reset();
    EXPECT_EQ(label, unchanged);
    AccessibilityRecord expanded = accessibility_flag_patch(AccessibilityFlag::Expanded, false);
    EXPECT_EQ(expanded.tristate_b, 0);
    expanded.tristate_b = unchanged.tristate_b;
    EXPECT_EQ(expanded, unchanged);
}

}  // namespace
}  // namespace vesk_pieces::testing
