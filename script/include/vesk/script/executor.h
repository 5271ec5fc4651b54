#pragma once
// The single entry to the step executor, on the user-interface thread with
// the element tree installed: the server's hop and the in-process test
// runner both go through run_step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/process/element_id_text.h"

#include "vesk/script_protocol/ids/element_id.h"
#include "vesk/script_protocol/ids/id_evidence.h"
#include "vesk/script_protocol/response.h"
#include "vesk/script_protocol/step.h"

namespace vesk_script {

using vesk_script_protocol::Response;
using vesk_script_protocol::Step;
using vesk_script_protocol::StepClass;

// How the step uses its first element id; nothing for ops that do not
// address an element in a way worth recording.
std::optional<StepClass> step_class_of(const Step& step);

// The evidence run_step records for an answer: one entry {family, class}
// when the answer is ok, the step has a first id and a class, the presence
// pre-lookup (where one was made) found the node, and the id checks against
// `catalogue`, an index of the declarations (nothing when they could not
// be built).
std::vector<vesk_script_protocol::IdEvidence> evidence_for(
    const Response& answer, const std::string* first_id, std::optional<StepClass> step_class, bool present,
    const vesk_script_protocol::DeclarationIndex* catalogue);

// Classifies, executes, then stamps the id evidence (a successful step
// naming a declared id) and `fast_animations` on every answer.
Response run_step(const Step& step, std::uint32_t request_id);

// The answer of the step's arm, nothing added.
Response execute_step(const Step& step, std::uint32_t request_id);

}  // namespace vesk_script
