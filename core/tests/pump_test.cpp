#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/automation/automation_state.h"
#include "vesk/core/tree/tree_functions.h"

namespace vesk_core::testing {
namespace {

class Pump : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        a_ = add_native_node(root(), "vesk.button", ButtonProps{}, {});
        b_ = add_native_node(root(), "vesk.button", ButtonProps{}, {});
    }
    // Records "<name>:<variant>" for every event the node's handlers see.
    void record(NodeId node, std::string name) {
        tree_add_handler(node, handler([this, name](const NodeEvent& e) {
            log_.push_back(name + ":" + std::to_string(e.kind()));
        }));
    }
    // Queues without pumping, as a backend would while the tree is busy.
    void queue(NodeId target, NodeEvent event) {
        with_tree([&](ElementTree&) { post_event(target, std::move(event)); });
    }
    NodeId a_;
    NodeId b_;
    std::vector<std::string> log_;
};

TEST_F(Pump, NestedPumpReturnsAndTheRunningOneDispatchesInQueueOrder) {
    record(b_, "b");
    tree_add_handler(a_, handler([this](const NodeEvent&) {
        log_.push_back("a");
        post_event(b_, NodeEvent(event::TextChanged{}));
        post_event(b_, NodeEvent(event::Submitted{}));
        pump_events();  // returns at once
        log_.push_back("a done");
    }));
    post_event(a_, NodeEvent(event::Activated{}));
    EXPECT_EQ(log_, (std::vector<std::string>{"a", "a done", "b:1", "b:2"}));
}

TEST_F(Pump, GenerationGrowsByOnePerCycle) {
    const std::uint64_t start = pump_cycle();
    pump_events();  // an empty queue still makes one cycle
    EXPECT_EQ(pump_cycle(), start + 1);
    // A turn that posts an event causes one more cycle.
    int turns = 0;
    core_state().reactive.run_turn = [&] {
        if (turns++ == 0) post_event(a_, NodeEvent(event::Activated{}));
    };
    post_event(b_, NodeEvent(event::Activated{}));
    EXPECT_EQ(pump_cycle(), start + 3);
    EXPECT_EQ(turns, 2);
}

TEST_F(Pump, PressOnAnotherNodeQueuedAfterAReleaseIsHandledFirst) {
    record(a_, "a");
    record(b_, "b");
    with_tree([&](ElementTree&) {
        post_event(a_, NodeEvent(event::FocusChanged{false}));
        post_event(b_, NodeEvent(event::FocusChanged{true}));
    });
    EXPECT_EQ(log_, (std::vector<std::string>{"b:11", "a:11"}));
    EXPECT_EQ(pressed_node(), b_);
    EXPECT_EQ(tree().node(b_)->pressed, 1);
}

// A burst of clicks queued while the tree was busy (a fast mouse, a
// replayed recording): each release looks for a later press on another
// node, and that search must stay in proportion to the burst, not read the
// rest of the queue once per release. Every event still arrives once.
TEST_F(Pump, AQueuedBurstOfClicksIsSearchedInProportionToItsSize) {
    enum class Burst { OneNode, TwoNodesInTurn, OneNodeThenAnotherAtTheEnd };
    constexpr int kPairs = 2000;
    for (const Burst burst : {Burst::OneNode, Burst::TwoNodesInTurn, Burst::OneNodeThenAnotherAtTheEnd}) {
        SCOPED_TRACE(static_cast<int>(burst));
        const NodeId x = add_native_node(root(), "vesk.button", ButtonProps{}, {});
        const NodeId y = add_native_node(root(), "vesk.button", ButtonProps{}, {});
        int delivered = 0;
        const auto count = handler([&](const NodeEvent& e) {
            if (e.is<event::FocusChanged>()) ++delivered;
        });
        tree_add_handler(x, count);
        tree_add_handler(y, count);
        int posted = 0;
        const auto click = [&](NodeId n) {
            post_event(n, NodeEvent(event::FocusChanged{true}));
            post_event(n, NodeEvent(event::FocusChanged{false}));
            posted += 2;
        };
        const std::uint64_t reads_before = core_state().press_search_reads;
        with_tree([&](ElementTree&) {
            for (int i = 0; i < kPairs; ++i) click(burst == Burst::TwoNodesInTurn && i % 2 == 1 ? y : x);
            if (burst == Burst::OneNodeThenAnotherAtTheEnd) click(y);
        });
        EXPECT_EQ(delivered, posted);
        EXPECT_LE(core_state().press_search_reads - reads_before, static_cast<std::uint64_t>(2 * posted));
        EXPECT_TRUE(pressed_node().is_none());
    }
}

// The focus moving from one control to another reports both in one go;
// however the two are queued, the node that took the focus is the one
// known to have it.
TEST_F(Pump, TheFocusedNodeFollowsAFocusMoveReportedInOneGo) {
    struct Case {
        const char* name;
        bool release_first;
    };
    for (const Case& c : {Case{"release queued first", true}, Case{"press queued first", false}}) {
        SCOPED_TRACE(c.name);
        post_event(a_, NodeEvent(event::FocusChanged{true}));
        ASSERT_EQ(focused_node(), std::optional<NodeId>(a_));
        with_tree([&](ElementTree&) {
            if (c.release_first) post_event(a_, NodeEvent(event::FocusChanged{false}));
            post_event(b_, NodeEvent(event::FocusChanged{true}));
            if (!c.release_first) post_event(a_, NodeEvent(event::FocusChanged{false}));
        });
        EXPECT_EQ(focused_node(), std::optional<NodeId>(b_));
        post_event(b_, NodeEvent(event::FocusChanged{false}));
        EXPECT_EQ(focused_node(), std::nullopt);
    }
}

TEST_F(Pump, ReleasingAnotherNodeLeavesThePressedNode) {
    post_event(b_, NodeEvent(event::FocusChanged{true}));
    post_event(a_, NodeEvent(event::FocusChanged{false}));
    EXPECT_EQ(pressed_node(), b_);
    post_event(b_, NodeEvent(event::FocusChanged{false}));
    EXPECT_TRUE(pressed_node().is_none());
    EXPECT_EQ(tree().node(b_)->pressed, 0);
}

TEST_F(Pump, PressStateReachesWrappersAndTheSingleChildChain) {
    const NodeId outer = add_layout_node(root(), std::make_shared<DefaultLayout>(), {}, false);
    const NodeId middle = add_layout_node(outer, std::make_shared<DefaultLayout>(), {}, false);
    const NodeId leaf = add_native_node(middle, "vesk.button", ButtonProps{}, {});
    post_event(middle, NodeEvent(event::FocusChanged{true}));
    EXPECT_EQ(tree().node(outer)->pressed, 1);
    EXPECT_EQ(tree().node(middle)->pressed, 1);
    EXPECT_EQ(tree().node(leaf)->pressed, 1);
}

TEST_F(Pump, InputForADisabledSubtreeIsDropped) {
    record(a_, "a");
    record(root(), "root");
    with_tree([&](ElementTree& t) { t.set_enabled(a_, false); });
    post_event(a_, NodeEvent(event::Tap{1, 1}));
    post_event(a_, NodeEvent(event::Key{}));
    post_event(a_, NodeEvent(event::Hover{0.0, 0.0, 2}));  // left passes
    post_event(kAppTarget, NodeEvent(event::Tap{1, 1}));  // the all-ones target is not filtered
    EXPECT_EQ(log_, (std::vector<std::string>{"a:26", "root:12"}));
}

TEST_F(Pump, KeyEventsReachTheWrapperChainNearestFirst) {
    const NodeId outer = add_layout_node(root(), std::make_shared<DefaultLayout>(), {}, false);
    const NodeId middle = add_layout_node(outer, std::make_shared<DefaultLayout>(), {}, false);
    const NodeId leaf = add_native_node(middle, "vesk.text_field", TextFieldProps{}, {});
    record(leaf, "leaf");
    record(middle, "middle");
    record(outer, "outer");
    post_event(leaf, NodeEvent(event::Key{}));
    EXPECT_EQ(log_, (std::vector<std::string>{"leaf:35", "middle:35", "outer:35"}));
    log_.clear();
    post_event(leaf, NodeEvent(event::Tap{0, 0}));
    EXPECT_EQ(log_, (std::vector<std::string>{"leaf:12"}));
}

TEST_F(Pump, NonApplicationEventWithTheAllOnesTargetGoesToTheMainRoot) {
    record(root(), "root");
    post_event(kAppTarget, NodeEvent(event::CloseRequested{}));
    EXPECT_EQ(log_, (std::vector<std::string>{"root:51"}));
}

TEST_F(Pump, ApplicationLevelEventsGoToCoreServices) {
    record(root(), "root");
    std::vector<std::string> services;
    CoreServices& s = core_state().services;
    s.system_back = [&] { services.push_back("back"); };
    s.complete_presentation = [&](const NodeEvent&) { services.push_back("38"); };
    s.image_decoded = [&](const NodeEvent&) { services.push_back("39"); };
    s.lifecycle = [&](const NodeEvent&) { services.push_back("50"); };
    post_event(a_, NodeEvent(event::PresentationResponse{}));
    post_event(kAppTarget, NodeEvent(event::BackRequested{}));
    post_event(a_, NodeEvent(event::ImageDecoded{}));
    post_event(kAppTarget, NodeEvent(event::LifecyclePhase{}));
    EXPECT_EQ(services, (std::vector<std::string>{"38", "back", "39", "50"}));
    EXPECT_TRUE(log_.empty());
    // Back to a node is an ordinary node event.
    record(a_, "a");
    post_event(a_, NodeEvent(event::BackRequested{}));
    EXPECT_EQ(log_, (std::vector<std::string>{"a:33"}));
}

TEST_F(Pump, MenuActionWithoutAHandlerWarns) {
    post_event(kAppTarget, NodeEvent(event::MenuAction{17}));
    const auto logs = records_for("vesk_core::menu");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, vesk_process::Level::Warn);
    EXPECT_EQ(logs[0].message.rfind("menu action 17 has no handler — the build that registered it", 0), 0u);
}

TEST_F(Pump, TapSeesEveryEventOnceBeforeItIsQueued) {
    std::vector<std::uint8_t> tapped;
    set_event_tap([&](std::uint64_t, const NodeEvent& e) {
        EXPECT_TRUE(core_state().event_queue.empty() || e.kind() != 0);
        tapped.push_back(e.kind());
    });
    with_tree([&](ElementTree& t) { t.set_enabled(a_, false); });
    post_event(a_, NodeEvent(event::Tap{0, 0}));                     // swallowed: disabled
    post_event(kAppTarget, NodeEvent(event::LifecyclePhase{}));  // application level
    post_event(b_, NodeEvent(event::Activated{}));
    EXPECT_EQ(tapped, (std::vector<std::uint8_t>{12, 50, 0}));
    set_event_tap(std::nullopt);
    post_event(b_, NodeEvent(event::Activated{}));
    EXPECT_EQ(tapped.size(), 3u);
}

TEST_F(Pump, InputModalityIsWrittenNotDispatched) {
    record(a_, "a");
    post_event(a_, NodeEvent(event::PointerKindChanged{0}));
    post_event(a_, NodeEvent(event::Drop{1.0, 2.0, GestureKind::Drag}));
    ASSERT_TRUE(core_state().input_modality);
    EXPECT_EQ(core_state().input_modality->get_untracked(), 0);
    post_event(kAppTarget, NodeEvent(event::PointerKindChanged{2}));
    EXPECT_EQ(core_state().input_modality->get_untracked(), 2);
    EXPECT_TRUE(log_.empty());
}

// A failing handler discards queued input but not the completions that
// waiting tasks need (a departure from discarding everything).
TEST_F(Pump, FailingHandlerIsContainedAndCompletionsSurvive) {
    int recovered = 0;
    core_state().reactive.recover_after_panic = [&] { ++recovered; };
    std::vector<std::string> completions;
    CoreServices& s = core_state().services;
    s.complete_presentation = [&](const NodeEvent&) { completions.push_back("dialog"); };
    s.image_decoded = [&](const NodeEvent&) { completions.push_back("decoded"); };
    s.image_encoded = [&](const NodeEvent&) { completions.push_back("encoded"); };
    s.raster_exported = [&](const NodeEvent&) { completions.push_back("raster"); };
    s.pdf_exported = [&](const NodeEvent&) { completions.push_back("pdf"); };
    s.lifecycle = [&](const NodeEvent&) { completions.push_back("lifecycle"); };
    // Application-level, but nothing waits on them: discarded like input.
    s.menu_action = [&](const NodeEvent&) { completions.push_back("menu"); };
    s.toolbar_event = [&](const NodeEvent&) { completions.push_back("toolbar"); };
    record(b_, "b");
    tree_add_handler(a_, handler([](const NodeEvent&) { vesk_process::fatal("handler broke"); }));
    with_tree([&](ElementTree&) {
        post_event(a_, NodeEvent(event::Activated{}));
        post_event(b_, NodeEvent(event::Activated{}));  // input: discarded
        post_event(kAppTarget, NodeEvent(event::PresentationResponse{PresentationValue{std::uint64_t{3}}, 9}));
        post_event(kAppTarget, NodeEvent(event::MenuAction{}));
        for (const NodeEvent& e : {NodeEvent(event::ImageDecoded{}), NodeEvent(event::ImageEncoded{}),
                                   NodeEvent(event::RasterExported{}), NodeEvent(event::PdfExported{})}) {
            post_event(kAppTarget, e);
        }
        post_event(kAppTarget, NodeEvent(event::ToolbarInput{}));
        post_event(kAppTarget, NodeEvent(event::LifecyclePhase{LifecyclePhase::DidBecomeActive}));
    });
    const auto logs = records_for("vesk_core::tree");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].message,
              "a native event handler panicked and was contained — the app continues, but "
              "reactive/UI state may be inconsistent until the next interaction. Cause: handler broke");
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(completions, (std::vector<std::string>{"dialog", "decoded", "encoded", "raster", "pdf",
                                                     "lifecycle"}));
    EXPECT_EQ(recovered, 1);
    EXPECT_EQ(core_state().pumping, 0);
    EXPECT_EQ(core_state().events_pending, 0);
    EXPECT_TRUE(core_state().event_queue.empty());
    post_event(b_, NodeEvent(event::Activated{}));  // a later event pumps normally
    EXPECT_EQ(log_, (std::vector<std::string>{"b:0"}));
}

TEST_F(Pump, EventNeedingATreeWithoutOneIsContained) {
    uninstall_tree();
    post_event(NodeId{5, 1}, NodeEvent(event::Activated{}));
    const auto logs = records_for("vesk_core::tree");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].message.find("Cause: vesk: no tree installed on this thread"), std::string::npos);
    // Application-level events need no tree.
    int lifecycle = 0;
    core_state().services.lifecycle = [&](const NodeEvent&) { ++lifecycle; };
    post_event(kAppTarget, NodeEvent(event::LifecyclePhase{}));
    EXPECT_EQ(lifecycle, 1);
}

// The two containment points of the core that name a cause: a thrown text
// (a literal or a std::string) is its own cause, as for the callback guard;
// only a payload that carries no text is an unknown panic.
TEST_F(Pump, ContainedFailuresNameTheTextTheyCarry) {
    struct Payload {
        const char* name;
        std::function<void()> fail;
        const char* cause;
    };
    const Payload payloads[] = {
        {"exception", [] { throw std::runtime_error("the handler broke"); }, "the handler broke"},
        {"literal", [] { throw "a literal broke"; }, "a literal broke"},
        {"owned", [] { throw std::string("an owned text broke"); }, "an owned text broke"},
        {"number", [] { throw 42; }, "unknown panic"},
    };
    struct Site {
        const char* name;
        const char* target;
        const char* words;
        std::function<void(const std::function<void()>&)> run;
    };
    const Site sites[] = {
        {"event handler", "vesk_core::tree", "a native event handler panicked",
         [this](const std::function<void()>& fail) {
             const NodeId button = add_native_node(root(), "vesk.button", ButtonProps{}, {});
             tree_add_handler(button, handler([fail](const NodeEvent&) { fail(); }));
             post_event(button, NodeEvent(event::Activated{}));
         }},
        {"posted task", "vesk_core", "a posted main-thread task panicked",
         [](const std::function<void()>& fail) { run_or_post_callback(fail); }},
    };
    for (const Site& site : sites) {
        for (const Payload& payload : payloads) {
            SCOPED_TRACE(std::string(site.name) + ", " + payload.name);
            capture_logger().take();
            site.run(payload.fail);
            const auto logs = records_for(site.target);
            ASSERT_EQ(logs.size(), 1u);
            EXPECT_TRUE(logs[0].message.starts_with(site.words)) << logs[0].message;
            EXPECT_TRUE(logs[0].message.ends_with(std::string("Cause: ") + payload.cause)) << logs[0].message;
            EXPECT_EQ(core_state().pumping, 0);
        }
    }
}

TEST_F(Pump, MockInputTravelsThroughTheSinkToHandlers) {
    record(a_, "a");
    mock().emit(a_.packed(), NodeEvent(event::Activated{}));
    EXPECT_EQ(log_, (std::vector<std::string>{"a:0"}));
    log_.clear();
    mock().click(tree().native_view(a_));
    EXPECT_EQ(log_, (std::vector<std::string>{"a:11", "a:0", "a:11"}));
    EXPECT_TRUE(pressed_node().is_none());
}

TEST_F(Pump, HandlersRunInsideOneBatch) {
    int depth = 0;
    std::vector<int> seen;
    core_state().reactive.batch = [&](const std::function<void()>& body) {
        ++depth;
        body();
        --depth;
    };
    tree_add_handler(a_, handler([&](const NodeEvent&) { seen.push_back(depth); }));
    tree_add_handler(a_, handler([&](const NodeEvent&) { seen.push_back(depth); }));
    post_event(a_, NodeEvent(event::Activated{}));
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));
}

TEST_F(Pump, CapSupportAndDialogAnswers) {
    mock().set_support_answer(Cap::Lottie, CapSupport::Unsupported);
    EXPECT_EQ(cap_support(Cap::Lottie), CapSupport::Unsupported);
    EXPECT_EQ(cap_support(Cap::SearchField), CapSupport::Native);
    EXPECT_EQ(tree().support(200), CapSupport::Unsupported);

    std::vector<std::string> answers;
    core_state().services.presentation_shown_natively = [](std::uint64_t id) -> std::uint8_t {
        return id == 4 ? 1 : 2;
    };
    core_state().services.complete_presentation = [&](const NodeEvent& e) {
        answers.push_back(std::to_string(e.kind()));
    };
    EXPECT_FALSE(answer_presentation(5, NodeEvent(event::PresentationResponse{})));
    EXPECT_TRUE(answer_presentation(4, NodeEvent(event::PresentationResponse{})));
    EXPECT_EQ(answers, std::vector<std::string>{"38"});
    EXPECT_EQ(mock().count("cancel_dialog"), 1u);
}

TEST_F(Pump, OpenUrlIsCapturedInTestMode) {
    std::vector<std::string> captured;
    core_state().services.capture_opened_url = [&](std::string_view url) {
        captured.emplace_back(url);
        return true;
    };
    tree_open_url("https://example.org");
    EXPECT_EQ(captured.size(), 1u);
    EXPECT_EQ(mock().count("open_url"), 0u);
    core_state().services.capture_opened_url = nullptr;
    tree_open_url("https://example.org");
    EXPECT_EQ(mock().count("open_url"), 1u);
}

}  // namespace
}  // namespace vesk_core::testing
