/*
 * Returns TMPDIR unchanged, even when set but empty, otherwise /tmp.
 */
#include "vesk/spec/temp_dir.h"

#include <cstdlib>

namespace vesk_spec {

std::string spec_temp_dir() {
    const char* value = std::getenv("TMPDIR");
    return value != nullptr ? std::string(value) : std::string("/tmp");
}

}  // namespace vesk_spec
