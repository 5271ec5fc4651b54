#pragma once
// What a reply reports about the declared element ids a step used.

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk_script_protocol {

// How a step used the element it named.
enum class StepClass : std::uint8_t {
    Interaction = 0,  // the step acts on the element
    Assertion = 1,    // it asserts something about a present element
    Observed = 2,     // it only waits for or observes the element
    Negative = 3,     // it asserts that the element is absent or hidden
};

// "interaction", "assertion", "observed" or "negative".
std::string_view step_class_name(StepClass step_class);

// One entry of a reply's id_evidence: the declared family a step addressed
// and how. Written as {"family":...,"class":...}, in that order.
struct IdEvidence {
    std::string family;
    StepClass step_class = StepClass::Interaction;
    friend bool operator==(const IdEvidence&, const IdEvidence&) = default;
};

}  // namespace vesk_script_protocol
