// Typed and forwarding reactions, the node-then-handlers order of a piece's
// build, and the signal text source.

#include <gtest/gtest.h>

#include "piece_test_support.h"
#include "vesk/pieces/inputs/reactions.h"
#include "vesk/pieces/inputs/signal_text_source.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"

namespace vesk_pieces::testing {
namespace {

class Reactions : public PieceTest {};

// A toggle-like piece: node, handlers, answer.
NodeId build_toggle(NodeId parent, vesk_reactive::Signal<bool> on, std::vector<std::string>& log,
                    EventCallback forward) {
    const NodeId node = vesk_core::add_layout_node(parent, std::make_shared<vesk_core::DefaultLayout>(), {}, false);
    return with_handlers(
        node,
        on_kinds<event::Toggled>([on](const event::Toggled& t) {
            if (on.get_untracked() != t.on) on.set(t.on);
        }),
        on_kinds<event::ValueChanging, event::ValueCommitted>([&log](const auto& v) {
            log.push_back(std::to_string(std::decay_t<decltype(v)>::kKind) + "=" + std::to_string(int(v.value)));
        }),
        forwarding_reaction(std::move(forward)));
}

TEST_F(Reactions, TypedReactionsTakeTheirKindsAndForwardingTakesEveryEvent) {
    vesk_reactive::Signal<bool> on(false);
    std::vector<std::string> log;
    std::vector<NodeEvent> forwarded;
    int effect_runs = 0;
    vesk_reactive::Effect::create([&] {
        on.get();
        ++effect_runs;
    });
    const NodeId node = build_toggle(root(), on, log, [&](const NodeEvent& e) { forwarded.push_back(e); });
    EXPECT_EQ(children(root()).back(), node);

    vesk_core::post_event(node, event::Toggled{false});  // the value it holds: nothing written
    EXPECT_EQ(effect_runs, 1);
    vesk_core::post_event(node, event::Toggled{true});
    EXPECT_TRUE(on.get_untracked());
    EXPECT_EQ(effect_runs, 2);
    vesk_core::post_event(node, event::ValueChanging{3});
    vesk_core::post_event(node, event::ValueCommitted{4});
    vesk_core::post_event(node, event::TextChanged{"ignored by the typed ones"});
    EXPECT_EQ(log, (std::vector<std::string>{"4=3", "5=4"}));
    EXPECT_EQ(forwarded.size(), 5u);
    EXPECT_EQ(forwarded.back(), NodeEvent(event::TextChanged{"ignored by the typed ones"}));
}

TEST_F(Reactions, TheSignalTextSourceReadsTrackedAndAnswersEmptyForAnAbsentText) {
    vesk_reactive::Signal<TwoTexts> texts(TwoTexts{"star", std::nullopt});
    const auto first = signal_text_source(texts, WhichText::First);
    const auto second = signal_text_source(texts, WhichText::Second);
    std::vector<std::string> seen;
    vesk_reactive::Effect::create([&] { seen.push_back(first() + "|" + second()); });
    texts.set(TwoTexts{"moon", "sun"});
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(seen, (std::vector<std::string>{"star|", "moon|sun"}));
    auto once = second;
    EXPECT_EQ(std::move(once).call_once(), "sun");
}

}  // namespace
}  // namespace vesk_pieces::testing
