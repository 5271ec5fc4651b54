#pragma once

#include <cstddef>

#include "vesk/part_http/public_suffix/label_iter.h"

namespace vesk_part_http {

// The byte length of the host's public suffix under the Public Suffix List
// (its ICANN and its private section), which is compiled into the program
// when it is built: no file, table of rule strings, allocation or lock is
// involved, so any thread may call it at any time.
//
// The result counts the last k labels of the host with the dots between
// them, for the k of the prevailing rule (an exception beats every rule, then
// the rule with the most labels, then the implicit rule that the last label
// alone is a public suffix). It is 0 when the iterator is already done or the
// last label is empty, so a host ending in "." gives 0: callers strip a final
// dot themselves. It never exceeds the text's length, and a nonzero result
// always begins at the start of a label.
//
// The match is byte-exact and case-sensitive: callers lower-case ASCII
// letters first. Internationalized rules are known both in UTF-8 and in their
// ASCII-compatible "xn--" form, but one host must keep to one form: a
// second-level label in the other form than its top-level label matches
// nothing below it.
//
// Takes at least one label from `labels`; the iterator is of no further use
// to the caller afterwards.
std::size_t public_suffix_len(LabelIter& labels) noexcept;

}  // namespace vesk_part_http
