#pragma once

#include "public_suffix/detail/compiled_rule_counts.h"
#include "public_suffix/detail/suffix_match.h"
#include "vesk/part_http/public_suffix/label_iter.h"

// Defined by the source that the build generates from the Public Suffix List
// (part-http/generator); the generator is given this namespace.
namespace vesk_part_http::detail::compiled {

// The lookup over the compiled rule table: takes the top-level label and
// walks the labels to its left for as long as the rules below reach.
SuffixMatch match_top_level(LabelIter& labels) noexcept;

// What went into the table; for tests and for whoever refreshes the list.
extern const CompiledRuleCounts kCompiledRuleCounts;

}  // namespace vesk_part_http::detail::compiled
