#pragma once
// A conformance test's steps as protocol steps: each `TestStep` is written
// as the JSON object a client would send for it and read back with the
// protocol's own step reader, so it means exactly what that object means
// and every field it does not set takes the reader's default.
//
//   auto step = to_step(vesk_core::test_step::Tap{"open_trip"});
//   // {"op":"tap","id":"open_trip"}: if_present false, no modifiers
//
// All three functions are pure.

#include <string>

#include <nlohmann/json.hpp>

#include "vesk/core/conformance/test_step.h"
#include "vesk/geometry/color.h"
#include "vesk/process/result.h"
#include "vesk/script_protocol/step.h"

namespace vesk_script {

// The object a client would send; never fails (a number that is not
// finite is written as null).
nlohmann::json test_step_json(const vesk_core::TestStep& step);

// The step, or "{label}: {reader's message}" when the reader refuses the
// object (a required number that is not finite, a count its field cannot
// hold).
vesk_process::Result<vesk_script_protocol::Step, std::string> to_step(const vesk_core::TestStep& step);

// The short name of the step in failure texts: "tap open_trip",
// "shot home", "key Enter", "expand tree a", "wait_idle".
std::string label(const vesk_core::TestStep& step);

// "#rrggbb" of the colour's r, g and b, each clamped to 0..1 and rounded
// half away from zero (a NaN reads 0); alpha is not used.
std::string rgb_hex(const vesk_geometry::Color& color);

}  // namespace vesk_script
