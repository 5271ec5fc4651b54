// The label piece over the mock toolkit: links by the backend's TextLinks
// answer and where an activated link goes, the effective scale and its
// effect, styled runs and markdown reaching the node, and the effects of
// computed texts, layout values and colours.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "piece_test_support.h"
#include "target_warnings.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/text_measure.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/localization/localization.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::LabelProps;
using vesk_core::LabelUpdate;
using vesk_core::StyledRun;

// The collector for the one log target that the label's warnings are expected under.
TargetWarnings& warnings() { return TargetWarnings::installed("vesk_pieces::leaves"); }

StyledRun run(std::size_t start, std::size_t end) {
    StyledRun r;
    r.start = start;
    r.end = end;
    return r;
}

// The callback holds a reference to seen, which must therefore outlive the events sent to the
// label. The address arrives as a view and is copied into a string, so the record doesn't depend
// on the view's lifetime.
Label::LinkFn link_callback(std::vector<std::string>& seen) {
    return std::make_shared<const std::function<void(std::string_view)>>(
        [&seen](std::string_view url) { seen.emplace_back(url); });
}

// A route level that logs what it is asked to open and push.
vesk_core::RouteHandlerRef logging_level(std::vector<std::string>& log) {
    // The open and push handlers write to log by reference, so log has to be alive whenever they
    // run. Both return true, and the link test expects an address taken this way not to reach the
    // desktop as well.
    auto h = std::make_shared<vesk_core::RouteHandler>();
    h->open = [&log](std::string_view s) {
        log.push_back("open " + std::string(s));
        return true;
    };
    h->push = [&log](std::string_view s) {
        log.push_back("push " + std::string(s));
        return true;
    };
    h->back = [] { return false; };
    h->current_segment = [] { return std::string(); };
    h->path = [] { return std::vector<std::string>(); };
    h->priority = [] { return std::uint64_t{0}; };
    h->is_active = [] { return true; };
    return h;
}

class LabelPiece : public PieceTest {
protected:
    // Reads the props from the mock's widget, found through the node's native view. The result is
    // a reference into that widget's storage, not a copy.
    const LabelProps& props(NodeId n) {
        const auto* p = std::any_cast<LabelProps>(&mock().widget(tree().node(n)->native_view)->props);
        EXPECT_NE(p, nullptr);
        return *p;
    }
    // Keeps the order of sending and skips updates of other types, so the counts and indexes in
    // the tests refer to label updates alone. It returns the full history since the build, not
    // just what the last turn added.
    std::vector<LabelUpdate> updates(NodeId n) {
        std::vector<LabelUpdate> out;
        for (const std::any& u : mock().updates_of(tree().node(n)->native_view)) {
            if (const auto* l = std::any_cast<LabelUpdate>(&u)) out.push_back(*l);
        }
        return out;
    }
    // The mock records a call to open an address instead of performing it; the detail of each such
    // call is the address.
    std::vector<std::string> opened_urls() {
        std::vector<std::string> out;
        for (const auto& call : mock().calls_named("open_url")) out.push_back(call.detail);
        return out;
    }
    // The mock stores gestures as plain numbers, hence the cast of the enum value before the
    // search.
    bool has_tap_gesture(NodeId n) {
        const auto& g = mock().widget(tree().node(n)->native_view)->gestures;
        return std::find(g.begin(), g.end(), static_cast<std::uint8_t>(vesk_core::GestureKind::Tap)) != g.end();
    }
};

TEST_F(LabelPiece, ALinkStaysInTheTextOnlyWhereTheBackendShowsLinks) {
    using vesk_core::CapSupport;
    for (const CapSupport answer : {CapSupport::Native, CapSupport::Partial, CapSupport::Unsupported}) {
        // The loop runs the fixture's set-up and tear-down itself, so that one answer's node and
        // recorded calls stay apart from the next one's.
        SetUp();
        // The answer has to be in place before build, which chooses between a link run and a tap
        // gesture. Partial support is treated like none.
        mock().set_support_answer(vesk_core::Cap::TextLinks, answer);
        const NodeId n = Label(std::string("Read more")).link("https://example.org").build(root());
        const LabelProps& p = props(n);
        EXPECT_EQ(p.text, "Read more");
        if (answer == CapSupport::Native) {
            ASSERT_EQ(p.runs.size(), 1u);
            EXPECT_EQ(p.runs[0].link, "https://example.org");
            // The link run covers the whole label: "Read more" is nine bytes.
            EXPECT_EQ(p.runs[0].end, 9u);
            EXPECT_FALSE(has_tap_gesture(n));
            // The event carries a different address from the label's link, which shows that the
            // activated address is opened and not the stored one.
            mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::LinkActivated{"https://example.org/a"}));
            EXPECT_EQ(opened_urls(), std::vector<std::string>{"https://example.org/a"});
        } else {
            EXPECT_TRUE(p.runs.empty()) << "the plain label inside carries no link";
            EXPECT_TRUE(has_tap_gesture(n));
            EXPECT_EQ(mock().widget(tree().node(n)->native_view)->accessibility.role, 1);
            // A tap names no address, so the label's own link is what opens.
            mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::Tap{1, 1}));
            EXPECT_EQ(opened_urls(), std::vector<std::string>{"https://example.org"});
        }
        TearDown();
    }
}

TEST_F(LabelPiece, AnActivatedLinkGoesToTheCallbackTheRouterOrTheDesktop) {
    struct Case {
        const char* link;
        bool with_callback;
        std::vector<std::string> routed;
        std::vector<std::string> desktop;
    };
    // A link with a leading # goes to the route handler without that character, and other
    // addresses go to the desktop. An empty link still counts as a link and opens an empty
    // address. A callback comes before both, so neither the router nor the desktop sees anything
    // in the last case.
    const std::vector<Case> cases = {
        {"#trips", false, {"open trips"}, {}},
        {"mailto:someone@example.org", false, {}, {"mailto:someone@example.org"}},
        {"", false, {}, {""}},
        {"#trips", true, {}, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<std::string> routed;
        std::vector<std::string> seen;
        vesk_core::register_route_handler(logging_level(routed));
        Label label = Label(std::string("x")).link(c.link);
        // The named label is moved through on_link and assigned back, then moved once more into
        // build; it must not be used after that.
        if (c.with_callback) label = std::move(label).on_link(link_callback(seen));
        const NodeId n = std::move(label).build(root());
        // A tap is sent rather than a link event, so the address under test can come only from the
        // label's own link.
        mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::Tap{0, 0}));
        EXPECT_EQ(routed, c.routed) << c.link;
        EXPECT_EQ(opened_urls(), c.desktop) << c.link;
        // The callback receives the link as written: "#trips" keeps the # that the route handler
        // doesn't get.
        EXPECT_EQ(seen, c.with_callback ? std::vector<std::string>{c.link} : std::vector<std::string>{}) << c.link;
        TearDown();
    }
}

TEST_F(LabelPiece, MarkdownLinksArriveAsLinkEventsWithoutAWholeLabelLink) {
    std::vector<std::string> seen;
    const NodeId n =
        Label(std::string("see **the** [map](#map)")).markdown().on_link(link_callback(seen)).build(root());
    const LabelProps& p = props(n);
    EXPECT_EQ(p.text, "see the map");
    // The markers vanish from the text and leave two runs, one bold over "the" and one link over
    // "map"; the plain word gets no run.
    ASSERT_EQ(p.runs.size(), 2u);
    EXPECT_EQ(p.runs[0].weight, vesk_core::kWeightBold);
    EXPECT_EQ(p.runs[1].link, "#map");
    // The tap must leave seen untouched. The final check expects exactly one entry, so a tap that
    // reached the callback would show up as an extra one.
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::Tap{0, 0}));  // no whole-label link
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::LinkActivated{"#map"}));
    EXPECT_EQ(seen, std::vector<std::string>{"#map"});
}

// A translator writes the address as a placeable; the formatter wraps it
// in isolation marks, which the link's target leaves out, so the address
// opens. The shown text keeps the marks around the placeable it shows.
TEST_F(LabelPiece, ATranslatedMarkdownLinkOpensItsAddress) {
    // Static storage keeps the array in existence after the test body ends.
    static const vesk_localization::Catalog catalogs[] = {
        {"en", "guide = Read [{ $title }]({ $url }) first\n"},
    };
    vesk_localization::set_locale("en", catalogs);
    const std::string source = vesk_localization::tr_args(
        "en", "guide", {{"title", "the guide"}, {"url", "https://example.org/guide"}});
    const NodeId n = Label(source).markdown().build(root());
    const LabelProps& p = props(n);
    // The two escapes are the Unicode marks that open and close a directional isolate, placed
    // around the title by the formatter.
    EXPECT_EQ(p.text, "Read \u2068the guide\u2069 first");
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_EQ(p.runs[0].link, "https://example.org/guide");
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::LinkActivated{*p.runs[0].link}));
    EXPECT_EQ(opened_urls(), std::vector<std::string>{"https://example.org/guide"});
}

TEST_F(LabelPiece, InvalidRunsAreDroppedWithTheirMessageAndTheTextStays) {
    // The collector is shared, so warnings left by earlier work are discarded first; otherwise
    // they would appear in the exact comparison below.
    warnings().take();
    // One bad run drops the whole list: 0..5 is valid by itself, yet it goes too, since the second
    // run starts at 3.
    const NodeId n = Label(std::string("hello world")).runs({run(0, 5), run(3, 8)}).build(root());
    EXPECT_EQ(props(n).text, "hello world");
    EXPECT_TRUE(props(n).runs.empty());
    EXPECT_EQ(warnings().take(),
              std::vector<std::string>{"label runs ignored: run 1 starts at 3 but the previous run ends at 5 — runs "
                                       "must be ascending and non-overlapping; the text renders unstyled"});
    // The take() above has emptied the collector, so the next comparison sees this label's message
    // alone.
    const NodeId bad = Label(std::string("\xC3\xA9t\xC3\xA9")).runs({run(0, 1)}).build(root());
    EXPECT_TRUE(props(bad).runs.empty());
    EXPECT_EQ(warnings().take(),
              std::vector<std::string>{
                  "label runs ignored: run 0 range 0..1 splits a multi-byte character; the text renders unstyled"});
}

TEST_F(LabelPiece, WholeLabelLinesFillTheGapsAroundRuns) {
    // With bold on 2..4 of six bytes, the underline needs runs for 0..2 and 4..6 as well, or it
    // would stop at the bold part. The explicit run gains the underline and keeps its weight,
    // while the added runs leave the weight unset.
    StyledRun bold = run(2, 4);
    bold.weight = vesk_core::kWeightBold;
    const NodeId n = Label(std::string("abcdef")).runs({bold}).underline().build(root());
    const LabelProps& p = props(n);
    ASSERT_EQ(p.runs.size(), 3u);
    const std::vector<std::pair<std::size_t, std::size_t>> ranges = {{0, 2}, {2, 4}, {4, 6}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::make_pair(p.runs[i].start, p.runs[i].end), ranges[i]);
        EXPECT_TRUE(p.runs[i].underline.has_value()) << i;
    }
    EXPECT_EQ(p.runs[1].weight, vesk_core::kWeightBold);
    EXPECT_EQ(p.runs[0].weight, vesk_core::kWeightUnset);
    // Without whole-label lines a plain text keeps its runs as given.
    const NodeId plain = Label(std::string("abcdef")).runs({bold}).build(root());
    EXPECT_EQ(props(plain).runs.size(), 1u);
}

TEST_F(LabelPiece, TheBuiltScaleAndTheScaleEffect) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The fallback to 1.0 must hold in the props the node is built with, not only in the function
    // that computes the scale.
    for (const double bad : {0.0, -1.0, inf, nan}) {
        const NodeId n = Label(std::string("x")).scale(bad).build(root());
        EXPECT_EQ(props(n).style.scale, 1.0) << bad;
    }
    // The system scale is raised before the build, so the node starts out capped: 1.0 * 1.5 / 2.0
    // = 0.75.
    mock().set_text_scale(2.0);
    vesk_core::refresh_text_scale();
    vesk_reactive::Signal<double> requested(1.0);
    const NodeId n = Label(std::string("x"))
                         .max_text_scale(1.5)
                         .scale(Source<double>::computed([requested] { return requested.get(); }))
                         .build(root());
    EXPECT_DOUBLE_EQ(props(n).style.scale, 0.75);
    EXPECT_TRUE(updates(n).empty()) << "the first run only subscribes";
    // Each change gets a turn of its own and so an update of its own. First the request of 2.0
    // under the same cap gives 2.0 * 0.75 = 1.5; then the system scale drops to 1.0, below the
    // cap, and the full 2.0 applies.
    requested.set(2.0);
    vesk_reactive::Runtime::run_turn();
    mock().set_text_scale(1.0);
    vesk_core::refresh_text_scale();
    vesk_reactive::Runtime::run_turn();
    const std::vector<LabelUpdate> sent = updates(n);
    ASSERT_EQ(sent.size(), 2u);
    // std::get throws when the update holds another kind, so these lines check the kind and order
    // of the updates along with their values.
    EXPECT_DOUBLE_EQ(std::get<LabelUpdate::Style>(sent[0].value).style.scale, 1.5);
    EXPECT_DOUBLE_EQ(std::get<LabelUpdate::Style>(sent[1].value).style.scale, 2.0);
}

// Each run carries a scale of its own, so a new style alone would leave the link's run at the old
// size. The runs follow the style with the new scale and must still hold their link.
TEST_F(LabelPiece, AScaleChangeOfAStyledLabelSendsTheStyleThenTheRunsAgain) {
    vesk_reactive::Signal<double> requested(1.0);
    const NodeId n = Label(std::string("go"))
                         .link("https://example.org")
                         .scale(Source<double>::computed([requested] { return requested.get(); }))
                         .build(root());
    requested.set(1.25);
    vesk_reactive::Runtime::run_turn();
    const std::vector<LabelUpdate> sent = updates(n);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::get<LabelUpdate::Style>(sent[0].value).style.scale, 1.25);
    const auto& styled = std::get<LabelUpdate::StyledText>(sent[1].value);
    ASSERT_EQ(styled.runs.size(), 1u);
    EXPECT_EQ(styled.runs[0].scale, 1.25);
    EXPECT_EQ(styled.runs[0].link, "https://example.org");
}

// The runs a whole-label line completes are made again at a new text
// scale: the label's own runs of its text stay among them.
TEST_F(LabelPiece, ATextScaleChangeKeepsTheRunsOfAnUnderlinedLabel) {
    StyledRun bold = run(2, 4);
    bold.weight = vesk_core::kWeightBold;
    const NodeId n = Label(std::string("abcdef")).runs({bold}).underline().max_text_scale(1.5).build(root());
    // This label has no computed source at all; the change of the system scale is what triggers
    // the update. The request stays at 1.0, so the cap gives 1.5 / 2.0 = 0.75.
    mock().set_text_scale(2.0);
    vesk_core::refresh_text_scale();
    vesk_reactive::Runtime::run_turn();
    const std::vector<LabelUpdate> sent = updates(n);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_DOUBLE_EQ(std::get<LabelUpdate::Style>(sent[0].value).style.scale, 0.75);
    const auto& styled = std::get<LabelUpdate::StyledText>(sent[1].value);
    // The remade list must again hold gap, bold and gap. Building it from the underline alone
    // would give a single run and lose the bold on 2..4.
    ASSERT_EQ(styled.runs.size(), 3u);
    EXPECT_EQ(std::make_pair(styled.runs[1].start, styled.runs[1].end), std::make_pair(std::size_t{2}, std::size_t{4}));
    EXPECT_EQ(styled.runs[1].weight, vesk_core::kWeightBold);
    EXPECT_DOUBLE_EQ(styled.runs[0].scale, 0.75);
}

TEST_F(LabelPiece, AComputedTextSendsPlainOrStyledTextOnlyOnAChange) {
    vesk_reactive::Signal<std::string> text(std::string("a *b*"));
    // One source feeds both labels, so any difference in what they send comes from the markdown
    // setting.
    auto source = Source<std::string>::computed([text] { return text.get(); });
    const NodeId plain = Label(source).build(root());
    const NodeId styled = Label(source).markdown().build(root());
    EXPECT_EQ(props(styled).text, "a b");
    // Setting an equal value must send nothing to either label, and the counts of one further down
    // rely on that.
    text.set("a *b*");
    vesk_reactive::Runtime::run_turn();
    EXPECT_TRUE(updates(plain).empty());
    EXPECT_TRUE(updates(styled).empty());
    text.set("**c**");
    vesk_reactive::Runtime::run_turn();
    const std::vector<LabelUpdate> plain_sent = updates(plain);
    ASSERT_EQ(plain_sent.size(), 1u);
    // Without markdown the asterisks are ordinary characters and are shown; the other label turns
    // the same value into "c" with one run.
    EXPECT_EQ(std::get<LabelUpdate::PlainText>(plain_sent[0].value).text, "**c**");
    const std::vector<LabelUpdate> styled_sent = updates(styled);
    ASSERT_EQ(styled_sent.size(), 1u);
    const auto& sent = std::get<LabelUpdate::StyledText>(styled_sent[0].value);
    EXPECT_EQ(sent.text, "c");
    ASSERT_EQ(sent.runs.size(), 1u);
    // The widget state holds the text as shown, with the markers gone, not the markdown source.
    EXPECT_EQ(vesk_core::tree_widget_state(styled)->text, "c");
}

TEST_F(LabelPiece, LayoutValuesTravelTogetherAndColoursStartFromTheBuild) {
    vesk_reactive::Signal<std::uint32_t> lines(2u);
    vesk_reactive::Signal<bool> dark(false);
    const auto light_colour = vesk_core::ThemeColor::role(3);
    const auto dark_colour = vesk_core::ThemeColor::role(4);
    const NodeId n = Label(std::string("x"))
                         .max_lines(Source<std::uint32_t>::computed([lines] { return lines.get(); }))
                         .truncation(std::uint8_t{2})
                         .letter_spacing(0.1)
                         .color(Source<vesk_core::ThemeColor>::computed(
                             [=] { return dark.get() ? dark_colour : light_colour; }))
                         .build(root());
    EXPECT_EQ(props(n).max_lines, 2u);
    EXPECT_EQ(props(n).truncation, 2);
    EXPECT_EQ(props(n).color, light_colour);
    EXPECT_TRUE(updates(n).empty()) << "neither effect applies what the node was built with";
    // Both signals are set to the values they already have, so neither the layout nor the colour
    // may send anything.
    lines.set(2u);
    dark.set(false);
    vesk_reactive::Runtime::run_turn();
    EXPECT_TRUE(updates(n).empty());
    // Both values change within one turn and still give two updates, the layout before the colour.
    lines.set(0u);
    dark.set(true);
    vesk_reactive::Runtime::run_turn();
    const std::vector<LabelUpdate> sent = updates(n);
    ASSERT_EQ(sent.size(), 2u);
    // A layout update carries the complete set, not just what changed: the spacing of 0.1 and
    // truncation 2 travel again with the new line count of 0.
    const LabelUpdate::Layout expected{0.1, 0.0, 0u, 2};
    EXPECT_EQ(std::get<LabelUpdate::Layout>(sent[0].value), expected);
    EXPECT_EQ(std::get<LabelUpdate::Color>(sent[1].value).color, dark_colour);
}

// An underline (a whole-label link or line) completes the text with runs
// of the label's colour, which the backend draws over the label's own: a
// new colour makes them again, and a later text (shown without the
// explicit runs) takes it too.
TEST_F(LabelPiece, AColourChangeOfAnUnderlinedLabelRecoloursItsRuns) {
    vesk_reactive::Signal<bool> dark(false);
    vesk_reactive::Signal<std::string> text(std::string("abcdef"));
    const auto light_colour = vesk_core::ThemeColor::role(3);
    const auto dark_colour = vesk_core::ThemeColor::role(4);
    StyledRun bold = run(2, 4);
    bold.weight = vesk_core::kWeightBold;
    const NodeId n = Label(Source<std::string>::computed([text] { return text.get(); }))
                         .runs({bold})
                         .underline()
                         .color(Source<vesk_core::ThemeColor>::computed(
                             [=] { return dark.get() ? dark_colour : light_colour; }))
                         .build(root());
    ASSERT_EQ(props(n).runs.size(), 3u);
    EXPECT_EQ(props(n).runs[0].foreground, light_colour);
    // Collects the foreground of each run in order, the explicit one included; an empty entry
    // means that the run sets no colour of its own.
    auto gap_colours = [](const std::vector<StyledRun>& runs) {
        std::vector<std::optional<vesk_core::ThemeColor>> out;
        for (const StyledRun& r : runs) out.push_back(r.foreground);
        return out;
    };
    // The colour update alone isn't enough, because the gap runs hold the old colour and would go
    // on covering the new one. The styled text therefore follows it with the runs made again.
    dark.set(true);
    vesk_reactive::Runtime::run_turn();
    std::vector<LabelUpdate> sent = updates(n);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::get<LabelUpdate::Color>(sent[0].value).color, dark_colour);
    const auto& recoloured = std::get<LabelUpdate::StyledText>(sent[1].value);
    EXPECT_EQ(recoloured.text, "abcdef");
    // The gaps take the new colour; the explicit run keeps its weight and
    // the label's colour shows through it.
    EXPECT_EQ(gap_colours(recoloured.runs),
              (std::vector<std::optional<vesk_core::ThemeColor>>{dark_colour, std::nullopt, dark_colour}));
    EXPECT_EQ(recoloured.runs[1].weight, vesk_core::kWeightBold);

    // The explicit run 2..4 belonged to the six-byte text and doesn't fit the three bytes of
    // "ghi". It is left out, so one underlined run in the dark colour remains.
    text.set("ghi");
    vesk_reactive::Runtime::run_turn();
    // Assigning to sent replaces the elements that recoloured refers to, so that reference must
    // not be read from here on. The list is the full history, which puts the new update at index
    // 2.
    sent = updates(n);
    ASSERT_EQ(sent.size(), 3u);
    const auto& retexted = std::get<LabelUpdate::StyledText>(sent[2].value);
    EXPECT_EQ(gap_colours(retexted.runs), (std::vector<std::optional<vesk_core::ThemeColor>>{dark_colour}));
}

}  // namespace
}  // namespace vesk_pieces::testing
