// Two tests linked into one program under one display name: both ops
// refuse before anything runs, and no run starts.

#include <gtest/gtest.h>

#include "vesk/core/conformance/conformance.h"
#include "vesk/core/core_state.h"
#include "vesk/script/conformance/runner.h"
#include "vesk/script/executor.h"

namespace vesk_script {
namespace {

vesk_core::ConformanceTest plain() {
    vesk_core::ConformanceTest test;
    test.headless = true;
    return test;
}

const vesk_core::TestRegistration kFirst{"checks::open_menu", &plain};
const vesk_core::TestRegistration kSecond{"other::open_menu ", &plain};

TEST(ConformanceDuplicates, BothOpsRefuseAndNoRunStarts) {
    vesk_core::reset_core_state();
    for (const char* text : {R"({"op":"tests"})", R"({"op":"run_tests"})", R"({"op":"run_tests","filter":["x"]})"}) {
        auto step = vesk_script_protocol::Step::from_json_text(text);
        ASSERT_TRUE(step);
        const Response answer = run_step(std::move(step).value(), 1);
        EXPECT_FALSE(answer.ok) << text;
        EXPECT_FALSE(answer.retryable) << text;
        EXPECT_EQ(answer.error, "duplicate conformance test name open-menu; rename one before running") << text;
    }
    vesk_core::reset_core_state();
}

}  // namespace
}  // namespace vesk_script
