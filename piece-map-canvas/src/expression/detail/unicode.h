#pragma once
// Unicode helpers over UTF-8 text (ICU supplies the character data).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/process/utf8.h"

namespace vesk_piece_map_canvas::detail {

// The Unicode scalar values of `text`; an ill-formed byte reads as U+FFFD.
std::vector<char32_t> code_points(std::string_view text);
std::string encode_utf8(const std::vector<char32_t>& points, std::size_t begin, std::size_t end);
using vesk_process::append_utf8;
// Trims characters with the White_Space property from both ends.
std::string_view trim_white_space(std::string_view text);
bool is_white_space(char32_t point);
// The words of `text` between runs of White_Space characters.
std::vector<std::string_view> split_white_space(std::string_view text);
// The byte offset of the first White_Space character or `stop` byte, or the size.
std::size_t find_white_space_or(std::string_view text, char stop);
bool is_uppercase(char32_t point);
// The byte offset of the first occurrence of `needle` in `haystack` at or
// after byte `from` (`from` itself for an empty needle), or npos. The search
// takes time in proportion to the two lengths: a plain search compares the
// needle afresh at every offset, and a long tile text searched for a long
// near-match held the thread for the product of their lengths.
std::size_t find_text(std::string_view haystack, std::string_view needle, std::size_t from = 0);
// The character position (Unicode scalar values, an ill-formed sequence
// counting as one U+FFFD) of the first occurrence of `needle` in `haystack`
// at or after character `from` (capped at the number of characters), or -1;
// in time in proportion to the lengths, as `find_text`.
double character_index_of(std::string_view haystack, std::string_view needle, std::size_t from);
// Full default case mappings (ß upper-cases to SS; final sigma applies).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// The first character of the full lower-case mapping of one character.
char32_t lower_first(char32_t point);
// Whether `text` is already in Unicode's composed form (NFC), and `text` in
// that form, so that a letter written as a base and combining marks reads as
// the one precomposed character it stands for. A run of more than 30 marks
// (more than Unicode's stream-safe form allows) is cut after each 30, as that
// form does, and not reordered across the cut.
bool is_composed(std::string_view text);
std::string composed(std::string_view text);

}  // namespace vesk_piece_map_canvas::detail
