#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk_part_http::detail {

// The list section of the rule that decided a match.
enum class Section : std::uint8_t {
    Icann = 0,
    Private = 1,
    // No listed rule decided: the implicit rule that the last label alone is
    // a public suffix.
    None = 2,
};

// What a rule node matcher answers: the public suffix's byte length, counted
// from the end of the whole host name, and the section of the deciding rule.
// Matchers pass the section from child to parent; the lookup drops it.
struct SuffixMatch {
    std::size_t len = 0;
    Section section = Section::None;

    friend bool operator==(const SuffixMatch&, const SuffixMatch&) = default;
};

}  // namespace vesk_part_http::detail
