#pragma once
// A fresh thread state per test with a tree over the mock toolkit, and a
// small wrapper piece whose builds are logged.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/core_state.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/decorators/basic_pieces.h"

namespace vesk_core {
inline void PrintTo(const NodeId& id, std::ostream* os) { *os << to_string(id); }
}  // namespace vesk_core

namespace vesk_pieces::testing {

using vesk_core::NodeId;

class PieceTest : public ::testing::Test {
protected:
    void SetUp() override {
        vesk_core::reset_core_state();
        auto mock = std::make_unique<vesk_core::MockToolkit>();
        mock_ = mock.get();
        auto root_view = mock_->create_window_root();
        auto tree = std::make_unique<vesk_core::Tree>(std::move(mock), root_view, 400, 300);
        tree_ = tree.get();
        vesk_core::install_tree(std::move(tree));
        mock_->set_event_sink(&vesk_core::event_sink);
    }
    void TearDown() override { vesk_core::reset_core_state(); }

    vesk_core::Tree& tree() { return *tree_; }
    vesk_core::MockToolkit& mock() { return *mock_; }
    // What the GTK backend answers for the navigation view's capabilities.
    void answer_nav_caps_like_gtk() {
        using vesk_core::Cap;
        using vesk_core::CapSupport;
        for (auto [cap, support] : {std::pair{Cap::NavSplit, CapSupport::Native},
                                    {Cap::NavTabs, CapSupport::Native},
                                    {Cap::NavTabsAdaptive, CapSupport::Unsupported},
                                    {Cap::NavRepresent, CapSupport::Unsupported},
                                    {Cap::NavContentList, CapSupport::Native},
                                    {Cap::NavDrawer, CapSupport::Unsupported},
                                    {Cap::NavReorder, CapSupport::Partial}})
            mock_->set_support_answer(cap, support);
    }
    NodeId root() const { return tree_->main_root(); }
    std::vector<NodeId> children(NodeId node) { return tree_->node(node)->children; }
    std::vector<NodeId> wrappers(NodeId node) { return tree_->wrapper_chain(node); }

    vesk_core::MockToolkit* mock_ = nullptr;
    vesk_core::Tree* tree_ = nullptr;
};

// A piece that logs "<name>" when built and answers a layout node, or, with
// no node of its own, whatever its child answers.
class LoggedPiece : public Decoratable<LoggedPiece> {
public:
    LoggedPiece(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(&log) {}
    NodeId build(NodeId parent) && {
        log_->push_back(name_);
        return vesk_core::add_layout_node(parent, std::make_shared<vesk_core::DefaultLayout>(), {}, false);
    }

private:
    std::string name_;
    std::vector<std::string>* log_;
};

enum class OwnNode : bool { No, Yes };

// A wrapper made by a modifier: logs "<name>:build" before it builds its
// child, under a node of its own or under its parent.
class LoggedWrapper {
public:
    LoggedWrapper(BoxedPiece child, std::string name, std::vector<std::string>& log, OwnNode own)
        : child_(std::move(child)), name_(std::move(name)), log_(&log), own_(own) {}
    NodeId build(NodeId parent) && {
        log_->push_back(name_ + ":build");
        if (own_ == OwnNode::No) return build_boxed(std::move(child_), parent);
        const NodeId node =
            vesk_core::add_layout_node(parent, std::make_shared<vesk_core::DefaultLayout>(), {}, false);
        build_boxed(std::move(child_), node);
        return node;
    }

private:
    BoxedPiece child_;
    std::string name_;
    std::vector<std::string>* log_;
    OwnNode own_;
};

inline Modifier logged_modifier(std::string name, std::vector<std::string>& log, OwnNode own = OwnNode::Yes) {
    return [name = std::move(name), &log, own](BoxedPiece child) -> BoxedPiece {
        log.push_back(name + ":wrap");
        return box_piece(LoggedWrapper(std::move(child), name, log, own));
    };
}

// Counts destructions of whatever holds it.
struct DropCounter {
    explicit DropCounter(int& drops) : drops_(&drops) {}
    DropCounter(const DropCounter&) = delete;
    DropCounter(DropCounter&& other) noexcept : drops_(std::exchange(other.drops_, nullptr)) {}
    ~DropCounter() {
        if (drops_) ++*drops_;
    }
    int* drops_;
};

}  // namespace vesk_pieces::testing

namespace vesk_pieces::testing {

// A layout-only leaf that always measures width × height.
class SizedPiece : public Decoratable<SizedPiece> {
public:
    SizedPiece(double width, double height) : width_(width), height_(height) {}
    NodeId build(NodeId parent) && {
        return vesk_core::add_layout_node(parent, std::make_shared<vesk_core::FixedSizeLayout>(width_, height_), {},
                                          false);
    }

private:
    double width_;
    double height_;
};

// A native label: its widget measures 8 px per code point and 16 px a line.
class NativeLabel : public Decoratable<NativeLabel> {
public:
    explicit NativeLabel(std::string text) : text_(std::move(text)) {}
    NodeId build(NodeId parent) && {
        return vesk_core::add_native_node(parent, "vesk.label", vesk_core::LabelProps{{}, text_}, {});
    }

private:
    std::string text_;
};

}  // namespace vesk_pieces::testing
