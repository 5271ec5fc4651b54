#pragma once
// Shared fixtures for the element-tree tests: a mock toolkit, a tree over
// it installed on the thread, a log capture, and small builders.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <mutex>
#include <string>
#include <vector>

#include "vesk/core/core_state.h"
#include "vesk/core/logger.h"
#include "vesk/core/layout/layout_engine.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/updates.h"
#include "vesk/process/log.h"

namespace vesk_core {
inline void PrintTo(const Size& s, std::ostream* os) { *os << "(" << s.width << " x " << s.height << ")"; }
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}
inline void PrintTo(const NodeId& id, std::ostream* os) { *os << to_string(id); }
}  // namespace vesk_core

namespace vesk_core::testing {

struct LogRecord {
    vesk_process::Level level;
    std::string target;
    std::string message;
};

// The process has one logger. While a tree test runs it captures records;
// otherwise it hands them to the standard logger, so tests of the logger
// itself (which fork and install it) see their own output.
class CaptureLogger final : public vesk_process::Logger {
public:
    bool enabled(vesk_process::Level level, std::string_view target) const override {
        return capturing_ || fallback_.enabled(level, target);
    }
    void log(vesk_process::Level level, std::string_view target, std::string_view message) override {
        if (!capturing_) {
            fallback_.log(level, target, message);
            return;
        }
        std::lock_guard lock(mutex_);
        records_.push_back(LogRecord{level, std::string(target), std::string(message)});
    }
    void set_capturing(bool on) { capturing_ = on; }
    void flush() override {}
    std::vector<LogRecord> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(records_, {});
    }

private:
    std::mutex mutex_;
    std::vector<LogRecord> records_;
    StderrLogger fallback_;
    bool capturing_ = false;
};

inline CaptureLogger& capture_logger() {
    static CaptureLogger* logger = [] {
        auto* l = new CaptureLogger();  // lives until the process ends
        vesk_process::set_logger(l);
        return l;
    }();
    return *logger;
}

inline std::vector<LogRecord> records_for(std::string_view target) {
    std::vector<LogRecord> out;
    for (auto& r : capture_logger().take()) {
        if (r.target == target) out.push_back(r);
    }
    return out;
}

// A fresh CoreState per test, holding a tree over a mock toolkit.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        capture_logger().take();
        capture_logger().set_capturing(true);
        saved_level_ = vesk_process::max_level();
        vesk_process::set_max_level(vesk_process::Level::Debug);
        fresh_tree();
    }
    // A new thread state and tree, for tests that run several rounds.
    void fresh_tree() {
        reset_core_state();
        auto mock = std::make_unique<MockToolkit>();
        mock_ = mock.get();
        root_view_ = mock_->create_window_root();
        auto tree = std::make_unique<Tree>(std::move(mock), root_view_, 400, 300);
        tree_ = tree.get();
        install_tree(std::move(tree));
        mock_->set_event_sink(&event_sink);
        mock_->clear_calls();
    }
    void TearDown() override {
        reset_core_state();
        capture_logger().set_capturing(false);
        vesk_process::set_max_level(saved_level_);
    }
    vesk_process::Level saved_level_ = vesk_process::Level::Off;

    Tree& tree() { return *tree_; }
    MockToolkit& mock() { return *mock_; }
    NodeId root() const { return tree_->main_root(); }

    // Direct tree use outside an access, for tests of the tree itself.
    NodeId native(std::string_view kind, std::any props = {}, LayoutParams params = {}) {
        return tree_->create_node(kind, props, std::make_shared<NativeLayout>(), params, true,
                                  false, OwnerKey{});
    }
    NodeId label(std::string text, LayoutParams params = {}) {
        return native("vesk.label", LabelProps{{}, std::move(text)}, params);
    }
    NodeId layout_node_of(std::shared_ptr<LayoutBehaviour> behaviour, LayoutParams params = {},
                          bool boundary = false) {
        return tree_->create_node("vesk.layout", EmptyProps{}, std::move(behaviour), params, false,
                                  boundary, OwnerKey{});
    }
    NodeId wrapper(LayoutParams params = {}) {
        return layout_node_of(std::make_shared<DefaultLayout>(), params);
    }
    // A native node whose widget answers a fixed natural size.
    NodeId sized(double w, double h, LayoutParams params = {}) {
        const NodeId id = native("vesk.box", {}, params);
        mock_->set_natural_size(tree_->native_view(id), Size{w, h});
        return id;
    }
    void layout_now() {
        tree_->request_layout();
        tree_->layout();
    }

    MockToolkit* mock_ = nullptr;
    Tree* tree_ = nullptr;
    ViewRef root_view_;
};

inline NodeHandler handler(std::function<void(const NodeEvent&)> f) {
    return make_node_handler(std::move(f));
}

inline LayoutParams fills_width(double weight = 0) {
    LayoutParams p;
    p.fills_width = 1;
    p.flex_weight = weight;
    return p;
}
inline LayoutParams spacer() {
    LayoutParams p;
    p.is_spacer = 1;
    return p;
}

}  // namespace vesk_core::testing
