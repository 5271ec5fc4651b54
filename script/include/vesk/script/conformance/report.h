#pragma once
// The records the conformance ops answer with: `TestInfo` per registered
// test (the tests op), and a `ConformanceReport` of one run (run_tests):
// a `TestResult` per selected test, the kept screenshots, and a summary of
// the backend's capabilities. Their JSON forms are values, so every object
// lists its members in ascending byte order of the keys.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/core/conformance/conformance.h"

namespace vesk_script {

struct TestInfo {
    std::string name;
    std::string kind;  // "headless" or "gui"
    std::vector<std::string> proves;
    std::vector<std::string> requires_caps;  // display names, repeats kept

    explicit TestInfo(const vesk_core::ConformanceTest& test);
};

struct TestResult {
    std::string name;
    std::string kind;
    std::string verdict = "pass";  // "pass", "fail" or "skip"
    std::optional<std::string> message;
    std::optional<std::string> reason;
    std::uint64_t ms = 0;
    std::vector<std::string> proves;
    std::vector<std::string> shots;
    std::vector<std::string> native_unread;

    // The result a test starts with: a pass of 0 ms, nothing kept.
    explicit TestResult(const vesk_core::ConformanceTest& test);
};

struct ShotRecord {
    std::string test;
    std::string name;
    std::string png_base64;  // empty when the screenshot's image did not decode
};

// Display name of every capability → "N" (native), "E" (partial) or "-"
// (unsupported), ordered by key.
using CapabilitySummary = std::map<std::string, std::string>;

struct ConformanceReport {
    std::vector<TestResult> tests;
    std::vector<ShotRecord> shots;
    CapabilitySummary caps;
};

// Asks cap_support once for each of the 109 capabilities.
CapabilitySummary capability_summary();

nlohmann::json to_json(const TestInfo& info);
nlohmann::json to_json(const TestResult& result);
nlohmann::json to_json(const ShotRecord& shot);
nlohmann::json to_json(const ConformanceReport& report);

}  // namespace vesk_script
