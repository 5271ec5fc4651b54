/*
 * Runs the compiled lookup and keeps only the matched suffix's length, not its section.
 */
#include "vesk/part_http/public_suffix/public_suffix.h"

#include "public_suffix/detail/compiled_rules.h"

namespace vesk_part_http {

std::size_t public_suffix_len(LabelIter& labels) noexcept {
    return detail::compiled::match_top_level(labels).len;
}

}  // namespace vesk_part_http
