#pragma once

#include <string>

namespace vesk_spec {

// The directory for temporary output: TMPDIR when it is set, else "/tmp".
// Read again on every call.
std::string spec_temp_dir();

}  // namespace vesk_spec
