#include "vesk/script_protocol/read_error.h"

#include <fmt/format.h>

namespace vesk_script_protocol {

std::string ReadError::text() const {
    if (!position_) return message_;
    return fmt::format("{} at line {} column {}", message_, position_->line, position_->column);
}

}  // namespace vesk_script_protocol
