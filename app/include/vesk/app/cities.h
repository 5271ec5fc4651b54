#pragma once
// The catalogue of 28 destination cities, known everywhere by their index
// 0..27, and the rule by which the search text selects them.
//
// Lookups never fail: an index above 27 answers Paris's entry, so a stale
// or foreign index still shows a real city.

#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/localization_ui/tr.h"

namespace vesk_app {

struct City {
    std::string_view name_key;     // message key of the localized name
    std::string_view caption_key;  // message key of the one-line caption
    std::string_view photo;        // image resource name
    std::string_view country;      // English, never translated
    double lon = 0;                // degrees, WGS 84
    double lat = 0;
};

// The entry of city `n`, Paris's for an index above 27.
const City& city_entry(std::uint64_t n);

// A localized-text request for the city's name.
vesk_localization_ui::Tr city_key(std::uint64_t n);
// The city's photograph, as owned text.
std::string photo_key(std::uint64_t n);
std::string_view caption_key(std::uint64_t n);
std::string_view city_country(std::uint64_t n);

// Text as search compares it: full Unicode lower-case mapping in the root
// locale, so the user's locale never changes the folding (a Turkish locale
// still maps "I" to "i").
std::string search_fold(std::string_view text);

// `text` without the Unicode White_Space at either end.
std::string search_trim(std::string_view text);

// The query a search text gives: Unicode White_Space trimmed at both ends,
// then folded with search_fold.
std::string search_query(std::string_view text);

// Whether city `n` matches an already prepared query (search_query): an
// empty query matches every city; otherwise the folded name in the current
// locale or the folded English country must contain it, byte for byte.
// Reads the current locale tracked.
bool city_matches_search(std::string_view query, std::uint64_t n);

}  // namespace vesk_app
