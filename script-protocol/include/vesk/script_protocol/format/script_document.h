#pragma once
// veskscript documents: an ordered flow of steps, an optional stop-on-failure
// flag and further keys carried through unchanged, written as YAML. The
// system writes script documents; it reads none.
//
//   flow:
//   - tap:
//       id: open_trip
//       if_present: false
//       modifiers: []
//   on_failure: stop

#include <map>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/script_protocol/step.h"

namespace vesk_script_protocol {

// Further keys of a document or a flow entry, sorted by key.
using JsonMap = std::map<std::string, nlohmann::json>;

struct ScriptStep {
    Step step;
    JsonMap extras;

    // The entry's extras with the step's JSON form laid over them (a step
    // field replaces an extra of the same name). A nav_back step's own flag
    // alone decides "native".
    nlohmann::json to_json_object() const;

    // The one-key object that stands for the entry in a written flow: the
    // op name, mapped to the remaining fields without "op" and without null
    // step fields (an extra key stays even when null), or to null when none
    // remains.
    nlohmann::json to_flow_entry() const;
};

struct ScriptDocument {
    std::vector<ScriptStep> flow;
    JsonMap extras;
    // When true the run stops at the first failing step; written as
    // "on_failure: stop".
    bool on_failure = false;

    // The document as YAML text. The extras' own "flow" and "on_failure"
    // never reach the text.
    std::string to_yaml() const;

    // The YAML of a document holding copies of `steps` and nothing else.
    static std::string yaml_for_steps(std::span<const Step> steps);
};

}  // namespace vesk_script_protocol
