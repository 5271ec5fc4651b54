#pragma once

// The matchers the build compiles from data/edge_rules.dat, with the same
// generator as the module's own list, into a namespace of their own.

#include "public_suffix/detail/compiled_rule_counts.h"
#include "public_suffix/detail/suffix_match.h"
#include "vesk/part_http/public_suffix/label_iter.h"

namespace vesk_part_http::detail::edge_rules {

SuffixMatch match_top_level(LabelIter& labels) noexcept;
extern const CompiledRuleCounts kCompiledRuleCounts;

}  // namespace vesk_part_http::detail::edge_rules
