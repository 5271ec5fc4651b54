// Every display test ends with the thread's event sink empty.
//
// The sink belongs to the thread, not to a test: a fixture's sink writes
// into the fixture's event log, which goes with the test, and a later test
// in the same program that makes a toolkit without a sink of its own
// inherited it, so its first key press or drop wrote into freed memory.
// Only the order of a whole run hid it; a filtered or shuffled run showed
// it. One listener for the program, after each test and its fixture are
// gone, so that no fixture has to remember.
#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk::testing {
namespace {

class ReleaseSinkAfterEachTest final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { install_event_sink({}); }
};

[[maybe_unused]] const bool listening = [] {
    // The listeners take ownership.
    ::testing::UnitTest::GetInstance()->listeners().Append(new ReleaseSinkAfterEachTest);
    return true;
}();

}  // namespace
}  // namespace vesk_toolkit_gtk::testing
