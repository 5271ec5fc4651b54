#pragma once
// Each case runs on a thread of its own: the localization state, the
// reactive runtime and the core state are per thread, so a fresh thread is
// a fresh application. `MockTree` puts an element tree over the mock
// toolkit on that thread, as the launch would.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "vesk/app/catalogs.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/core_state.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/localization/localization.h"
#include "vesk/reactive/runtime.h"

namespace vesk_app::testing {

template <typename F>
void on_fresh_thread(F body) {
    std::thread([&body] {
        body();
        vesk_core::reset_core_state();
    }).join();
}

// The application's catalogues with `tag` current.
inline void use_locale(std::string_view tag) {
    vesk_localization::set_locale("en", app_catalogs());
    vesk_localization::locale_signal().set(std::string(tag));
}

inline void turn() { vesk_reactive::Runtime::run_turn(); }

class MockTree {
public:
    explicit MockTree(double width = 1040, double height = 860) {
        auto mock = std::make_unique<vesk_core::MockToolkit>();
        mock_ = mock.get();
        auto root_view = mock_->create_window_root();
        auto tree = std::make_unique<vesk_core::Tree>(std::move(mock), root_view, width, height);
        tree_ = tree.get();
        vesk_core::install_tree(std::move(tree));
        mock_->set_event_sink(&vesk_core::event_sink);
        vesk_core::set_size_class(root(), vesk_core::compute_size_class(root(), width, height));
    }
    vesk_core::MockToolkit& mock() { return *mock_; }
    vesk_core::Tree& tree() { return *tree_; }
    vesk_core::NodeId root() const { return tree_->main_root(); }

private:
    vesk_core::MockToolkit* mock_ = nullptr;
    vesk_core::Tree* tree_ = nullptr;
};

}  // namespace vesk_app::testing

#include <any>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "vesk/app/map_style.h"
#include "vesk/core/frame/frame_callbacks.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/reactive/owner.h"
#include "vesk/pieces/decorators/piece.h"
#include "vesk/reactive/poster.h"
#include "vesk/testing/queue_poster.h"

namespace vesk_app::testing {

// The main poster of this program: a queue the cases drain themselves.
using vesk_testing::install_queue_poster;

// Runs the queued jobs and the turns they cause.
inline void settle() {
    turn();
    vesk_testing::run_posted_jobs();
}

// A tree over the mock with the main poster, a frame hook that never ticks
// and a page owner, as a screen is built in.
class ScreenTree : public MockTree {
public:
    explicit ScreenTree(double width = 1040, double height = 860) : MockTree(width, height) {
        install_queue_poster();
        // A style that needs no network: the maps load at once.
        use_map_style(R"({"version": 8, "sources": {}, "layers": []})");
        vesk_reactive::Runtime::install_turn_scheduler([] {});
        vesk_core::set_frame_request_hook(
            [](vesk_core::NodeId, vesk_core::TickHandler) { return vesk_core::CancelHandle([] {}); });
    }

    // Builds `piece` under the root in an owner of its own, after the page
    // shown before is gone (owner first, then its nodes, as the navigation
    // does).
    vesk_core::NodeId show(vesk_pieces::BoxedPiece piece) {
        if (page_owner_) vesk_reactive::Owner::dispose(*page_owner_);
        if (page_) vesk_core::tree_remove_node(*page_);
        settle();
        page_owner_ = vesk_reactive::Owner::create();
        const vesk_core::NodeId node = vesk_reactive::with_owner(
            *page_owner_, [&] { return vesk_pieces::build_boxed(std::move(piece), root()); });
        settle();
        vesk_core::tree_relayout();
        page_ = node;
        return node;
    }

    std::optional<vesk_core::NodeId> find(std::string_view id) { return vesk_core::tree_find_by_element_id(id); }
    bool has(std::string_view id) { return find(id).has_value(); }
    vesk_core::NodeId node(std::string_view id) {
        const std::optional<vesk_core::NodeId> found = find(id);
        EXPECT_TRUE(found) << "no node " << id;
        return found.value_or(vesk_core::NodeId{});
    }

    // What a label or button node shows now: its props' text with every
    // later text update applied.
    std::string text_of(vesk_core::NodeId n) {
        const vesk_core::MockWidget* widget = mock().widget(tree().node(n)->native_view);
        if (widget == nullptr) return "<no widget>";
        std::string text;
        if (const auto* label = std::any_cast<vesk_core::LabelProps>(&widget->props)) text = label->text;
        if (const auto* button = std::any_cast<vesk_core::ButtonProps>(&widget->props)) text = button->title;
        for (const std::any& update : mock().updates_of(tree().node(n)->native_view)) {
            if (const auto* u = std::any_cast<vesk_core::LabelUpdate>(&update)) {
                if (const auto* plain = std::get_if<vesk_core::LabelUpdate::PlainText>(&u->value)) text = plain->text;
                if (const auto* styled = std::get_if<vesk_core::LabelUpdate::StyledText>(&u->value))
                    text = styled->text;
            }
            if (const auto* u = std::any_cast<vesk_core::ButtonUpdate>(&update)) {
                if (const auto* title = std::get_if<vesk_core::ButtonUpdate::Title>(&u->value)) text = title->title;
            }
        }
        return vesk_localization::strip_bidi_isolates(text);
    }
    std::string text_of(std::string_view id) { return text_of(node(id)); }

    // Whether a button node is enabled now: its props with every later
    // update applied.
    bool enabled_of(std::string_view id) {
        const vesk_core::NodeId n = node(id);
        const vesk_core::MockWidget* widget = mock().widget(tree().node(n)->native_view);
        const auto* button = widget ? std::any_cast<vesk_core::ButtonProps>(&widget->props) : nullptr;
        EXPECT_NE(button, nullptr) << id << " is no button";
        if (button == nullptr) return false;
        bool enabled = button->enabled;
        for (const std::any& update : mock().updates_of(tree().node(n)->native_view))
            if (const auto* u = std::any_cast<vesk_core::ButtonUpdate>(&update))
                if (const auto* e = std::get_if<vesk_core::ButtonUpdate::Enabled>(&u->value)) enabled = e->enabled;
        return enabled;
    }

    // Every label and button text under `n`, depth first.
    void collect_texts(vesk_core::NodeId n, std::vector<std::string>& out) {
        const vesk_core::Node* record = tree().node(n);
        if (record == nullptr) return;
        if (record->native_view) {
            const vesk_core::MockWidget* widget = mock().widget(record->native_view);
            if (widget && (widget->props.type() == typeid(vesk_core::LabelProps) ||
                           widget->props.type() == typeid(vesk_core::ButtonProps)))
                out.push_back(text_of(n));
        }
        for (vesk_core::NodeId child : record->children) collect_texts(child, out);
    }

    void press(std::string_view id) {
        mock().emit(node(id).packed(), vesk_core::NodeEvent(vesk_core::event::Activated{}));
        settle();
    }

    std::optional<vesk_reactive::OwnerKey> page_owner_;
    std::optional<vesk_core::NodeId> page_;
};

}  // namespace vesk_app::testing
