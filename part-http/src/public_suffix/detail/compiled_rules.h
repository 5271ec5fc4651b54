#pragma once

#include "public_suffix/detail/compiled_rule_counts.h"
#include "public_suffix/detail/suffix_match.h"
#include "vesk/part_http/public_suffix/label_iter.h"

// Defined by the source that the build generates from the Public Suffix List
// (part-http/generator); the generator is given this namespace.
namespace vesk_part_http::detail::compiled {

// The top level of the lookup: takes the top-level label and either decides
// it in place or hands the iterator to that label's rule node matcher.
SuffixMatch match_top_level(LabelIter& labels) noexcept;

// What went into the matchers; for tests and for whoever refreshes the list.
extern const CompiledRuleCounts kCompiledRuleCounts;

}  // namespace vesk_part_http::detail::compiled
