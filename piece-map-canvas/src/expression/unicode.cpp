#include "detail/unicode.h"

#include "vesk/localization/casing.h"

#include <cstring>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vesk_piece_map_canvas::detail {

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string encode_utf8(const std::vector<char32_t>& points, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end && i < points.size(); ++i) append_utf8(out, points[i]);
    return out;
}

bool is_white_space(char32_t point) {
    return u_hasBinaryProperty(static_cast<UChar32>(point), UCHAR_WHITE_SPACE);
}

bool is_uppercase(char32_t point) {
    return u_hasBinaryProperty(static_cast<UChar32>(point), UCHAR_UPPERCASE);
}

std::string_view trim_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    std::int32_t word_start = -1;
    while (i < length) {
        std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        bool space = c >= 0 && is_white_space(static_cast<char32_t>(c));
        if (space && word_start >= 0) {
            words.push_back(text.substr(static_cast<std::size_t>(word_start), static_cast<std::size_t>(start - word_start)));
            word_start = -1;
        } else if (!space && word_start < 0) {
            word_start = start;
        }
    }
    if (word_start >= 0) words.push_back(text.substr(static_cast<std::size_t>(word_start)));
    return words;
}

std::size_t find_white_space_or(std::string_view text, char stop) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c == static_cast<unsigned char>(stop) || (c >= 0 && is_white_space(static_cast<char32_t>(c))))
            return static_cast<std::size_t>(start);
    }
    return text.size();
}

std::size_t find_text(std::string_view haystack, std::string_view needle, std::size_t from) {
    if (from > haystack.size()) return std::string_view::npos;
    if (needle.empty()) return from;
    // glibc's memmem is linear in the lengths (two-way matching for long
    // needles), where std::string::find compares at every offset.
    const void* found = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    if (found == nullptr) return std::string_view::npos;
    return static_cast<std::size_t>(static_cast<const char*>(found) - haystack.data());
}

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

double character_index_of(std::string_view haystack, std::string_view needle, std::size_t from) {
    // Well-formed UTF-8 is self-synchronising: a byte match of a well-formed
    // needle starts on a character boundary, so the bytes can be searched.
    // Ill-formed text is first written again as the characters it reads as.
    std::string haystack_text;
    std::string needle_text;
    if (!vesk_process::is_valid_utf8(haystack) || !vesk_process::is_valid_utf8(needle)) {
        std::vector<char32_t> h = code_points(haystack);
        std::vector<char32_t> n = code_points(needle);
        haystack_text = encode_utf8(h, 0, h.size());
        needle_text = encode_utf8(n, 0, n.size());
        haystack = haystack_text;
        needle = needle_text;
    }
    std::size_t start = 0;
    std::size_t characters = 0;
    while (start < haystack.size() && characters < from) {
        ++start;
        while (start < haystack.size() && is_continuation(haystack[start])) ++start;
        ++characters;
    }
    std::size_t found = find_text(haystack, needle, start);
    if (found == std::string_view::npos) return -1;
    for (std::size_t i = start; i < found; ++i) {
        if (!is_continuation(haystack[i])) ++characters;
    }
    return static_cast<double>(characters);
}

std::string to_lower(std::string_view text) { return vesk_localization::lower_case_root(text); }

std::string to_upper(std::string_view text) { return vesk_localization::upper_case_root(text); }

char32_t lower_first(char32_t point) {
    icu::UnicodeString unicode(static_cast<UChar32>(point));
    unicode.toLower(icu::Locale::getRoot());
    if (unicode.isEmpty()) return point;
    return static_cast<char32_t>(unicode.char32At(0));
}

namespace {

// The normalizer puts each mark in its canonical place by insertion, and its
// check of a text does the same, so one letter carrying a long run of marks
// in mixed order takes time in the square of the run (seconds for a name of
// 80,000 marks read from a tile). No writing puts more than a few marks on a
// letter: Unicode's stream-safe form allows 30 and starts a new run after
// them, as if a combining grapheme joiner stood there. These are the byte
// offsets of those places, none for any text of a language.
std::vector<std::size_t> stream_safe_cuts(std::string_view text) {
    constexpr int kLongestRun = 30;
    std::vector<std::size_t> cuts;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t length = static_cast<std::int32_t>(text.size());
    int run = 0;
    std::int32_t i = 0;
    while (i < length) {
        if (bytes[i] < 0x80) {
            run = 0;
            ++i;
            continue;
        }
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // An ill-formed sequence reads as U+FFFD, which starts a run.
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) == 0) {
            run = c >= 0 && u_getIntPropertyValue(c, UCHAR_TRAIL_CANONICAL_COMBINING_CLASS) != 0 ? 1 : 0;
        } else if (++run > kLongestRun) {
            cuts.push_back(static_cast<std::size_t>(start));
            run = 1;
        }
    }
    return cuts;
}

}  // namespace

bool is_composed(std::string_view text) {
    return stream_safe_cuts(text).empty() && vesk_localization::is_composed_form(text);
}

std::string composed(std::string_view text) {
    const std::vector<std::size_t> cuts = stream_safe_cuts(text);
    if (cuts.empty()) return vesk_localization::composed_form(text);
    // Each piece is composed alone, so a run of marks the normalizer sorts
    // stays within the limit.
    std::string out;
    std::size_t piece = 0;
    for (std::size_t cut : cuts) {
        out += vesk_localization::composed_form(text.substr(piece, cut - piece));
        piece = cut;
    }
    out += vesk_localization::composed_form(text.substr(piece));
    return out;
}

}  // namespace vesk_piece_map_canvas::detail
