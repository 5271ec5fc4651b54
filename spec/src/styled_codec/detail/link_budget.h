#pragma once
// The bytes of link targets a rich-text reader copies into its runs.
//
// Every run inside a link carries its own copy of the target, so text that
// changes style at every character inside one long link would copy that
// target once per character: a few kilobytes of input could make gigabytes.
// A reader takes each copy from this budget, which grows with its input;
// a run whose copy no longer fits keeps its text and look but carries no
// target.

#include <cstddef>

namespace vesk_spec::detail {

class LinkBudget {
public:
    // Eight bytes of targets per byte of input, plus 64 KiB: ordinary text,
    // even a long address over a few styled words, never comes near it.
    explicit LinkBudget(std::size_t input_size) : left_(8 * input_size + 64 * 1024) {}

    // Whether a copy of `bytes` bytes may be made; it is then counted.
    bool take(std::size_t bytes) {
        if (bytes > left_) return false;
        left_ -= bytes;
        return true;
    }

private:
    std::size_t left_;
};

}  // namespace vesk_spec::detail
