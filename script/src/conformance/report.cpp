#include "vesk/script/conformance/report.h"

#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/tree_access.h"

namespace vesk_script {

namespace {

std::string kind_of(const vesk_core::ConformanceTest& test) { return test.headless ? "headless" : "gui"; }

nlohmann::json texts(const std::vector<std::string>& list) {
    nlohmann::json out = nlohmann::json::array();
    for (const std::string& text : list) out.push_back(text);
    return out;
}

std::string support_letter(vesk_core::CapSupport support) {
    switch (support) {
        case vesk_core::CapSupport::Native: return "N";
        case vesk_core::CapSupport::Partial: return "E";
        case vesk_core::CapSupport::Unsupported: break;
    }
    return "-";
}

}  // namespace

TestInfo::TestInfo(const vesk_core::ConformanceTest& test)
    : name(test.name), kind(kind_of(test)), proves(test.proves) {
    for (const vesk_core::Cap cap : test.required_caps) requires_caps.emplace_back(vesk_core::cap_name(cap));
}

TestResult::TestResult(const vesk_core::ConformanceTest& test)
    : name(test.name), kind(kind_of(test)), proves(test.proves) {}

CapabilitySummary capability_summary() {
    CapabilitySummary summary;
    for (std::uint8_t code = 0; code < vesk_core::kCapCount; ++code) {
        const vesk_core::Cap cap = *vesk_core::cap_from_code(code);
        summary.emplace(std::string(vesk_core::cap_name(cap)), support_letter(vesk_core::cap_support(cap)));
    }
    return summary;
}

nlohmann::json to_json(const TestInfo& info) {
    return nlohmann::json{{"kind", info.kind},
                          {"name", info.name},
                          {"proves", texts(info.proves)},
                          {"requires", texts(info.requires_caps)}};
}

nlohmann::json to_json(const TestResult& result) {
    nlohmann::json out{{"kind", result.kind},
                       {"ms", result.ms},
                       {"name", result.name},
                       {"proves", texts(result.proves)},
                       {"shots", texts(result.shots)},
                       {"verdict", result.verdict}};
    if (result.message) out["message"] = *result.message;
    if (result.reason) out["reason"] = *result.reason;
    if (!result.native_unread.empty()) out["native_unread"] = texts(result.native_unread);
    return out;
}

nlohmann::json to_json(const ShotRecord& shot) {
    return nlohmann::json{{"name", shot.name}, {"png_base64", shot.png_base64}, {"test", shot.test}};
}

nlohmann::json to_json(const ConformanceReport& report) {
    nlohmann::json caps = nlohmann::json::object();
    for (const auto& [name, letter] : report.caps) caps[name] = letter;
    nlohmann::json shots = nlohmann::json::array();
    for (const ShotRecord& shot : report.shots) shots.push_back(to_json(shot));
    nlohmann::json tests = nlohmann::json::array();
    for (const TestResult& result : report.tests) tests.push_back(to_json(result));
    return nlohmann::json{{"caps", std::move(caps)}, {"shots", std::move(shots)}, {"tests", std::move(tests)}};
}

}  // namespace vesk_script
