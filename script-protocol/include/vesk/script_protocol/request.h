#pragma once
// `Request`: one line of the automation connection, the client's token and
// the step to run.
//
// A line is a JSON object with the members "token" and "step" in any order
// (other members are skipped), or a two-element array of token and step.
// Refusals are the reader's messages with " at line {} column {}", the
// column counting bytes of the line.

#include <string>
#include <string_view>

#include "vesk/process/result.h"
#include "vesk/script_protocol/read_error.h"
#include "vesk/script_protocol/step.h"

namespace vesk_script_protocol {

struct Request {
    // The shared secret the client presents; any string, the empty one too.
    std::string token;
    Step step;

    friend bool operator==(const Request&, const Request&) = default;
};

// Reads one complete request from the text of one line (without its line
// end). Only JSON white space may follow the request. Keeps no state.
vesk_process::Result<Request, ReadError> read_request(std::string_view line);

}  // namespace vesk_script_protocol
