// The conformance records' JSON, byte for byte: members in key order,
// absent texts and empty unread lists left out, the capability summary of
// the installed backend.

#include <gtest/gtest.h>

#include <string>

#include "vesk/core/core_state.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/script/conformance/report.h"
#include "vesk/script_protocol/json_writer.h"

namespace vesk_script {
namespace {

// Turns conformance records into JSON text and compares the whole string, so a changed member
// order, spacing or default shows up as a failure. Records pass through `to_json`, then `written`,
// which appends the value to an empty string and reports a failed append without stopping the
// test. The second test installs a tree over a mock toolkit and reads `capability_summary`, which
// takes no argument and answers from the core state shared by the process, so that state is reset
// before and after.
std::string written(const nlohmann::json& value) {
    std::string out;
    EXPECT_TRUE(vesk_script_protocol::append_json(out, value).ok());
    return out;
}

// Lists `Snapshot` twice, so the expected `requires` array shows that repeated capabilities are
// kept and not merged.
vesk_core::ConformanceTest test_named(std::string name, bool headless) {
    vesk_core::ConformanceTest test;
    test.name = std::move(name);
    test.headless = headless;
    test.proves = {"kind:vesk.map", "taps"};
    test.required_caps = {vesk_core::Cap::Snapshot, vesk_core::Cap::Snapshot};
    return test;
}

TEST(ConformanceReport, RecordsInKeyOrder) {
    const auto test = test_named("map-zoom", false);
    EXPECT_EQ(written(to_json(TestInfo(test))),
              R"({"kind":"gui","name":"map-zoom","proves":["kind:vesk.map","taps"],"requires":["Snapshot","Snapshot"]})");

    // A result built from a test takes over its kind, name and proves, but not its `requires`.
    // Verdict and time are left alone here, so the expected text also fixes their defaults, "pass"
    // and 0.
    TestResult passed(test_named("pins", true));
    EXPECT_EQ(written(to_json(passed)),
              R"({"kind":"headless","ms":0,"name":"pins","proves":["kind:vesk.map","taps"],"shots":[],"verdict":"pass"})");

    TestResult failed(test);
    failed.verdict = "fail";
    failed.message = "tap open_trip: no element \"open_trip\"";
    failed.ms = 1234;
    failed.shots = {"failed"};
    failed.native_unread = {"pin translation"};
    EXPECT_EQ(written(to_json(failed)),
              R"({"kind":"gui","message":"tap open_trip: no element \"open_trip\"","ms":1234,"name":"map-zoom",)"
              R"("native_unread":["pin translation"],"proves":["kind:vesk.map","taps"],"shots":["failed"],"verdict":"fail"})");

    TestResult skipped(test);
    skipped.verdict = "skip";
    skipped.reason = "Cap::Snapshot is Unsupported on this toolkit";
    // An empty `proves` is still written as `[]`, as `shots` is; only `native_unread` disappears
    // when empty.
    skipped.proves.clear();
    EXPECT_EQ(written(to_json(skipped)),
              R"({"kind":"gui","ms":0,"name":"map-zoom","proves":[],"reason":"Cap::Snapshot is Unsupported on this toolkit","shots":[],"verdict":"skip"})");

    ConformanceReport report;
    report.tests.push_back(passed);
    // The second shot has no image data, yet its `png_base64` is written as an empty string and
    // the record stays in the list.
    report.shots = {ShotRecord{"map-zoom", "failed", "iVBORw=="}, ShotRecord{"map-zoom", "home", ""}};
    // Given out of order on purpose of the expected text: keys sort by byte, so "AppProgress"
    // comes before "Appearance" because 'P' is less than 'e'.
    report.caps = {{"Appearance", "N"}, {"AppProgress", "-"}, {"Animation", "E"}};
    EXPECT_EQ(written(to_json(report)),
              R"({"caps":{"Animation":"E","AppProgress":"-","Appearance":"N"},)"
              R"("shots":[{"name":"failed","png_base64":"iVBORw==","test":"map-zoom"},)"
              R"({"name":"home","png_base64":"","test":"map-zoom"}],)"
              R"("tests":[{"kind":"headless","ms":0,"name":"pins","proves":["kind:vesk.map","taps"],"shots":[],"verdict":"pass"}]})");
}

TEST(ConformanceReport, TheSummaryAsksTheBackendForEveryCapability) {
    vesk_core::reset_core_state();
    auto mock = std::make_unique<vesk_core::MockToolkit>();
    mock->set_support_answer(vesk_core::Cap::Lottie, vesk_core::CapSupport::Unsupported);
    mock->set_support_answer(vesk_core::Cap::NavLargeTitle, vesk_core::CapSupport::Partial);
    // The root has to be created before the tree is built, since `std::move(mock)` leaves the
    // pointer null.
    const vesk_core::ViewRef root = mock->create_window_root();
    vesk_core::install_tree(std::make_unique<vesk_core::Tree>(std::move(mock), root, 400, 300));
    const CapabilitySummary caps = capability_summary();
    // An exact count: adding a capability to the summary, or dropping one, means changing this
    // number too.
    EXPECT_EQ(caps.size(), 109u);
    EXPECT_EQ(caps.at("Lottie"), "-");
    // Partial support is written "E" and Unsupported "-". `SearchField` got no answer above, so
    // its "N" comes from the mock's own default.
    EXPECT_EQ(caps.at("NavLargeTitle"), "E");
    EXPECT_EQ(caps.at("SearchField"), "N");
    EXPECT_EQ(caps.begin()->first, "Animation");
    EXPECT_EQ(caps.rbegin()->first, "WindowTabbing");
    // A failed EXPECT comparison does not leave the test, so the reset still runs after a
    // mismatch.
    vesk_core::reset_core_state();
}

}  // namespace
}  // namespace vesk_script
