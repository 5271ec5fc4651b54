/*
 * Holds the city table and the text matching behind the search. The accessors all go through
 * city_entry, so its fallback for a foreign index applies to each of them. A search text is
 * trimmed and folded once into a query, which city_matches_search then compares with a city's
 * folded name and country. Both sides must pass through the same folding, or the byte comparison
 * would miss equal words.
 */
#include "vesk/app/cities.h"

#include <array>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "vesk/localization/casing.h"

namespace vesk_app {

namespace {

// A city's position here is its identity in routes and pin keys, so reordering the rows would make
// "city-1" open something other than Tokyo. The first row doubles as the fallback. Coordinates are
// longitude first, then latitude.
constexpr std::array<City, 28> kCities{{
    {"city_paris", "caption_paris", "photo_paris", "France", 2.3522, 48.8566},
    {"city_tokyo", "caption_tokyo", "photo_tokyo", "Japan", 139.6917, 35.6895},
    {"city_new_york", "caption_new_york", "photo_new_york", "USA", -74.006, 40.7128},
    {"city_london", "caption_london", "photo_london", "UK", -0.1278, 51.5074},
    {"city_rome", "caption_rome", "photo_rome", "Italy", 12.4964, 41.9028},
    {"city_barcelona", "caption_barcelona", "photo_barcelona", "Spain", 2.1734, 41.3851},
    {"city_sydney", "caption_sydney", "photo_sydney", "Australia", 151.2093, -33.8688},
    {"city_moscow", "caption_moscow", "photo_moscow", "Russia", 37.6184, 55.7512},
    {"city_cape_town", "caption_cape_town", "photo_cape_town", "South Africa", 18.4241, -33.9249},
    {"city_bangkok", "caption_bangkok", "photo_bangkok", "Thailand", 100.5018, 13.7563},
    {"city_toronto", "caption_toronto", "photo_toronto", "Canada", -79.3832, 43.6532},
    {"city_lisbon", "caption_lisbon", "photo_lisbon", "Portugal", -9.1393, 38.7223},
    {"city_dubai", "caption_dubai", "photo_dubai", "UAE", 55.296249, 25.276987},
    {"city_singapore", "caption_singapore", "photo_singapore", "Singapore", 103.8198, 1.3521},
    {"city_hong_kong", "caption_hong_kong", "photo_hong_kong", "China", 114.1588, 22.2875},
    {"city_melbourne", "caption_melbourne", "photo_melbourne", "Australia", 144.9631, -37.8136},
    {"city_berlin", "caption_berlin", "photo_berlin", "Germany", 13.405, 52.52},
    {"city_amsterdam", "caption_amsterdam", "photo_amsterdam", "Netherlands", 4.8922, 52.3731},
    {"city_vancouver", "caption_vancouver", "photo_vancouver", "Canada", -123.1207, 49.2827},
    {"city_buenos_aires", "caption_buenos_aires", "photo_buenos_aires", "Argentina", -58.3816, -34.6037},
    {"city_sao_paulo", "caption_sao_paulo", "photo_sao_paulo", "Brazil", -46.6333, -23.5505},
    {"city_taipei", "caption_taipei", "photo_taipei", "Taiwan", 121.5654, 25.0329},
    {"city_istanbul", "caption_istanbul", "photo_istanbul", "Turkey", 28.9784, 41.0082},
    {"city_mexico_city", "caption_mexico_city", "photo_mexico_city", "Mexico", -99.1332, 19.4326},
    {"city_dublin", "caption_dublin", "photo_dublin", "Ireland", -6.2603, 53.3498},
    {"city_las_vegas", "caption_las_vegas", "photo_las_vegas", "USA", -115.1398, 36.1699},
    {"city_rio_de_janeiro", "caption_rio_de_janeiro", "photo_rio_de_janeiro", "Brazil", -43.1729, -22.9068},
    {"city_cairo", "caption_cairo", "photo_cairo", "Egypt", 31.2357, 30.0444},
}};

// `at` must lie below the text's size. U8_NEXT reads one whole code point and moves `i` past it;
// ill-formed bytes give a negative `c`, which counts as no white space and so ends the trimming.
bool is_white_space_at(std::string_view text, std::size_t at, std::size_t& next) {
    UChar32 c = 0;
    auto i = static_cast<std::int32_t>(at);
    U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
    next = static_cast<std::size_t>(i);
    return c >= 0 && u_isUWhiteSpace(c);
}

// The last code point's start before `end`, and whether it is white space.
bool is_white_space_before(std::string_view text, std::size_t end, std::size_t& start) {
    // `end` must be above 0, since U8_PREV moves `i` back before it reads. A closing U+3000, three
    // bytes long, therefore puts `start` at `end` - 3.
    auto i = static_cast<std::int32_t>(end);
    UChar32 c = 0;
    U8_PREV(text.data(), 0, i, c);
    start = static_cast<std::size_t>(i);
    return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

const City& city_entry(std::uint64_t n) { return n < kCities.size() ? kCities[n] : kCities[0]; }

vesk_localization_ui::Tr city_key(std::uint64_t n) { return vesk_localization_ui::Tr(city_entry(n).name_key); }

std::string photo_key(std::uint64_t n) { return std::string(city_entry(n).photo); }

std::string_view caption_key(std::uint64_t n) { return city_entry(n).caption_key; }

std::string_view city_country(std::uint64_t n) { return city_entry(n).country; }

std::string search_fold(std::string_view text) {
    // The input may hold anything a user typed; ill-formed UTF-8 turns into
    // U+FFFD, which folds to itself and matches no name.
    return vesk_localization::lower_case_root(text);
}

// Works on byte offsets but moves by whole code points, so no character is cut. For "  Rome "
// `begin` stops at 2 and `end` goes from 7 to 6, leaving four bytes.
std::string search_trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_white_space_at(text, begin, next)) break;
        begin = next;
    }
    std::size_t end = text.size();
    // Stopping at `begin` covers a text of white space alone: the first loop has then reached the
    // end, this one never runs, and the result is empty.
    while (end > begin) {
        std::size_t start = end;
        if (!is_white_space_before(text, end, start)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string search_query(std::string_view text) { return search_fold(search_trim(text)); }

// `query` is not folded here: "Rome" with its capital would find nothing among the lower-case
// names. A match may sit anywhere in the word, so "land" finds Bangkok through Thailand and Dublin
// through Ireland.
bool city_matches_search(std::string_view query, std::uint64_t n) {
    // Returns before the name is rendered, so an empty query costs no translation and this call
    // does not read the locale.
    if (query.empty()) return true;
    const std::string name = search_fold(vesk_localization_ui::render_localized(city_key(n)));
    if (name.find(query) != std::string::npos) return true;
    return search_fold(city_country(n)).find(query) != std::string::npos;
}

}  // namespace vesk_app
