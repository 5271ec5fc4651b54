#pragma once

#include <cstddef>

namespace vesk_part_http::detail {

// What the build-time compiler of the Public Suffix List put into the
// matchers, counted the way the rule set is described: every rule with a
// label outside ASCII counts twice (UTF-8 and ASCII-compatible form), and a
// top-level rule with nothing below it counts nowhere but in
// `top_level_leaf_labels`, since it decides nothing the implicit rule does
// not already give.
struct CompiledRuleCounts {
    // Rules that decide a result, held with their section: plain rules at
    // and below nodes with matchers, wildcard rules below such nodes, and
    // exception rules.
    std::size_t icann_rules = 0;
    std::size_t private_rules = 0;
    // Wildcard rules directly below a top-level label that has nothing else
    // below it; the lookup decides these itself, without a section.
    std::size_t top_level_wildcard_rules = 0;
    // All wildcard rules, the top-level ones above included.
    std::size_t wildcard_rules = 0;
    std::size_t exception_rules = 0;
    // Rules below the top level with a label outside ASCII, and top-level
    // labels outside ASCII, per form (each is held twice).
    std::size_t internationalized_rules_per_form = 0;
    std::size_t internationalized_top_level_labels_per_form = 0;

    // Top-level labels known to the list, by what lies below them.
    std::size_t top_level_labels = 0;
    std::size_t top_level_leaf_labels = 0;
    std::size_t top_level_rule_labels_with_matcher = 0;
    std::size_t top_level_non_rule_labels_with_matcher = 0;
    std::size_t top_level_wildcard_only_labels = 0;

    // Nodes of the rule tree with rules below them (top-level ones included,
    // but not the wildcard-only top-level labels that the lookup decides
    // itself), and the distinct node records kept for them after identical
    // subtrees of suffixes of one length were shared.
    std::size_t nodes_with_matcher = 0;
    std::size_t distinct_matchers = 0;

    std::size_t longest_label_below_top_level = 0;
    std::size_t longest_rule_bytes = 0;
    std::size_t deepest_rule_labels = 0;
};

}  // namespace vesk_part_http::detail
