// The Set-Cookie reader and its HTTP date reader.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <chrono>
#include <limits>

#include "vesk/part_http/client/cookie_jar.h"
#include "vesk/part_http/public_suffix/public_suffix.h"

namespace vesk_part_http {

namespace {

// The index into this list is the weekday number, Monday being 0, and parse_cookie_date computes
// with it, so the order must stay. rfc850_date compares whole names, imf_fixdate only the first
// three letters.
constexpr std::array<std::string_view, 7> kWeekdays{"Monday", "Tuesday", "Wednesday", "Thursday",
                                                    "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Unicode white space off both ends (ICU's White_Space property).
std::string_view trim(std::string_view text) {
    // ICU's macros step over a whole code point at a time with signed 32-bit offsets, so a
    // multi-byte space is dropped whole and never split. An ill-formed sequence gives a negative c
    // and stops the trimming there, which leaves its bytes in the result.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    // The backward scan is bounded by begin, so a text of white space only gives an empty view.
    // The result still points into the caller's buffer.
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// Only A to Z change, whatever the locale; the bytes of UTF-8 sequences pass through untouched.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Reads exactly count decimal digits from offset at; a sign, a space or a text that is too short
// gives nullopt. Callers ask for at most 4 digits, so value cannot overflow.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The match is case-sensitive and the result zero-based: "Nov" gives 10, "NOV" gives nullopt.
// parse_cookie_date adds 1 before it calls the calendar functions.
std::optional<int> month_index(std::string_view name) {
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (kMonths[i] == name) return static_cast<int>(i);
    return std::nullopt;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end of a year. 1970-01-01 thus
    // becomes day 306 of year 1969: era 4, yoe 369, doe 135080, and 4 * 146097 + 135080 - 719468 =
    // 0.
    y -= m <= 2;
    // Integer division truncates toward zero, so a negative year is shifted first to round down;
    // yoe then stays within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of days_from_civil. parse_cookie_date sends a date through both and compares the two
// ends, which exposes days that a month does not have.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// What the three layout readers hand to parse_cookie_date: the decoded date and time_at, the
// offset where HH:MM:SS begins. The numbers are as read, so day can still be 0 or 99 here; ranges
// are checked by the caller.
struct DateFields {
    int weekday = -1;
    int day = -1;
    int month = -1;  // 0..11
    int year = -1;
    std::size_t time_at = 0;
};

std::optional<DateFields> imf_fixdate(std::string_view t) {
    // The fixed length keeps the indexing below within the text. In "Sun, 06 Nov 1994 08:49:37
    // GMT" the day is at 5, the month at 8, the year at 12 and the time at 17.
    if (t.size() != 29) return std::nullopt;
    if (t.substr(3, 2) != ", " || t[7] != ' ' || t[11] != ' ' || t[16] != ' ' || t.substr(25, 4) != " GMT")
        return std::nullopt;
    DateFields f;
    for (std::size_t i = 0; i < kWeekdays.size(); ++i) {
        if (kWeekdays[i].substr(0, 3) == t.substr(0, 3)) {
            f.weekday = static_cast<int>(i);
            break;
        }
    }
    const auto day = digits(t, 5, 2);
    const auto month = month_index(t.substr(8, 3));
    const auto year = digits(t, 12, 4);
    if (f.weekday < 0 || !day || !month || !year) return std::nullopt;
    f.day = *day;
    f.month = *month;
    f.year = *year;
    f.time_at = 17;
    return f;
}

std::optional<DateFields> asctime_date(std::string_view t) {
    if (t.size() != 24) return std::nullopt;
    if (t[3] != ' ' || t[7] != ' ' || t[10] != ' ' || t[19] != ' ') return std::nullopt;
    constexpr std::array<std::string_view, 7> kShort{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    DateFields f;
    for (std::size_t i = 0; i < kShort.size(); ++i)
        if (kShort[i] == t.substr(0, 3)) f.weekday = static_cast<int>(i);
    const auto month = month_index(t.substr(4, 3));
    // A one-digit day is padded with a space, as in "Sun Nov  6 08:49:37 1994", so a blank at 8
    // means a single digit at 9.
    const auto day = t[8] == ' ' ? digits(t, 9, 1) : digits(t, 8, 2);
    const auto year = digits(t, 20, 4);
    if (f.weekday < 0 || !day || !month || !year) return std::nullopt;
    f.day = *day;
    f.month = *month;
    f.year = *year;
    f.time_at = 11;
    return f;
}

std::optional<DateFields> rfc850_date(std::string_view t) {
    const std::size_t i = t.find(',');
    if (i == std::string_view::npos) return std::nullopt;
    DateFields f;
    for (std::size_t k = 0; k < kWeekdays.size(); ++k)
        if (kWeekdays[k] == t.substr(0, i)) f.weekday = static_cast<int>(k);
    // Weekday names differ in length, so all offsets are relative to the comma. In "Sunday,
    // 06-Nov-94 08:49:37 GMT" i is 6 and the size 30, which is 6 + 24. The size check also keeps
    // the indexing below within the text.
    if (f.weekday < 0 || t.size() != i + 24) return std::nullopt;
    if (t.substr(i, 2) != ", " || t[i + 4] != '-' || t[i + 8] != '-' || t[i + 11] != ' ' ||
        t.substr(i + 20, 4) != " GMT")
        return std::nullopt;
    const auto day = digits(t, i + 2, 2);
    const auto month = month_index(t.substr(i + 5, 3));
    const auto year = digits(t, i + 9, 2);
    if (!day || !month || !year) return std::nullopt;
    f.day = *day;
    f.month = *month;
    // 94 becomes 1994, 70 becomes 1970 and 69 becomes 2069.
    f.year = *year < 70 ? 2000 + *year : 1900 + *year;
    f.time_at = i + 12;
    return f;
}

}  // namespace

WallTime WallTime::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // Rounding down keeps the remainder between 0 and 999999999 nanoseconds even for a clock set
    // before 1970, where truncation would leave a negative one for the unsigned cast to wrap.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    return {seconds.count(), static_cast<std::uint32_t>(
                                 std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
}

std::optional<WallTime> parse_cookie_date(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty()) return std::nullopt;
    std::optional<DateFields> fields;
    // Length tells the two fixed layouts apart. Whatever they do not accept is offered to
    // rfc850_date, which checks its own length.
    if (t.size() == 29) fields = imf_fixdate(t);
    else if (t.size() == 24) fields = asctime_date(t);
    if (!fields) fields = rfc850_date(t);
    if (!fields) return std::nullopt;

    const std::size_t at = fields->time_at;
    // The layout readers leave the time itself unread, so its colons and digits are checked here
    // for all three.
    if (at + 8 > t.size() || t[at + 2] != ':' || t[at + 5] != ':') return std::nullopt;
    const auto hour = digits(t, at, 2);
    const auto minute = digits(t, at + 3, 2);
    const auto second = digits(t, at + 6, 2);
    if (!hour || !minute || !second) return std::nullopt;
    // The day needs no upper bound here because the round trip below catches it. A leap second
    // written as 60 is refused.
    if (fields->year < 1970 || fields->day == 0 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    const auto month = static_cast<unsigned>(fields->month + 1);
    const std::int64_t days = days_from_civil(fields->year, month, static_cast<unsigned>(fields->day));
    std::int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    // 31 April is counted as the day after 30 April and comes back as 1 May, so the comparison
    // fails and the date is refused.
    if (y != fields->year || m != month || d != static_cast<unsigned>(fields->day)) return std::nullopt;
    // Day 0, 1970-01-01, was a Thursday, index 3, hence the + 3. A weekday name that disagrees
    // with the date makes the date invalid.
    if ((days + 3) % 7 != fields->weekday) return std::nullopt;
    return WallTime{days * 86400 + *hour * 3600 + *minute * 60 + *second, 0};
}

bool domain_matches(std::string_view host, std::string_view domain) {
    // The comparison is bytewise, so both sides must already agree in case. "a.example.com"
    // matches "example.com" because a dot stands before the suffix; "badexample.com" does not. An
    // IP address matches only itself, since its dotted parts form no hierarchy.
    if (host == domain) return true;
    return domain.size() < host.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.' && !is_ip_address(host);
}

namespace {

std::size_t suffix_len(std::string_view host) {
    LabelIter labels(host);
    return public_suffix_len(labels);
}

std::string_view without_final_dot(std::string_view text) {
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text;
}

// A public suffix itself: the list names it, or it is the base of a
// wildcard rule, which alone takes an empty label below it.
bool is_public_suffix(std::string_view name) {
    if (name.empty()) return true;
    if (suffix_len(name) >= name.size()) return true;
    const std::string dotted = "." + std::string(name);
    return suffix_len(dotted) == dotted.size();
}

// Takes an optional sign followed by digits only. Empty text, a lone sign, any other character or
// a number beyond 64 bits gives nullopt, and parse_set_cookie then goes by Expires if it has one.
std::optional<std::int64_t> parse_max_age(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        const int digit = text[i] - '0';
        // Accumulate on the negative side so the minimum fits too.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The negative range reaches one further than the positive: 9223372036854775808 fits only
        // with a minus sign.
        if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace

bool has_cookie_control_byte(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7f) return true;
    }
    return false;
}

// Gives nullopt when the header is to be ignored. Unknown attributes are skipped one by one,
// whereas a Domain that the host may not set discards the whole cookie.
std::optional<Cookie> parse_set_cookie(const Url& url, std::string_view header, WallTime now) {
    // A control byte anywhere (a tab aside) makes the whole header ignored:
    // a line break in a value would otherwise travel into the Cookie header
    // of every request the cookie applies to.
    if (has_cookie_control_byte(header)) return std::nullopt;
    const std::size_t semicolon = header.find(';');
    const std::string_view pair = header.substr(0, semicolon);
    const std::string_view attributes =
        semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
    const std::size_t equals = pair.find('=');
    // The split is at the first '=', so a value may itself contain '='. An empty value is kept; an
    // empty name is not.
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = trim(pair.substr(0, equals));
    const std::string_view value = trim(pair.substr(equals + 1));
    if (name.empty() || name.size() + value.size() > kMaxCookieBytes) return std::nullopt;
    if (!url.has_host() || url.host().empty()) return std::nullopt;
    const std::string host = ascii_lower(url.host());

    Cookie cookie;
    cookie.name = std::string(name);
    cookie.value = std::string(value);
    cookie.domain = host;
    {
        const std::string& path = url.path();
        const std::size_t last = path.rfind('/');
        // The default path is the request path up to its last slash: /a/b gives /a, and /a gives
        // /. A Path attribute starting with a slash replaces it below.
        cookie.path = last == std::string::npos || last == 0 ? "/" : path.substr(0, last);
    }

    // These three wait until all attributes are read: Max-Age outranks Expires wherever it stands
    // in the header, and Domain has to be checked against the host first.
    std::optional<std::string> pending_domain;
    std::optional<WallTime> pending_expires;
    std::optional<std::int64_t> pending_max_age;
    std::size_t start = 0;
    // A trailing ';' leaves start equal to the size, which yields one empty piece that is skipped.
    while (start <= attributes.size() && !attributes.empty()) {
        const std::size_t end = attributes.find(';', start);
        const std::string_view piece =
            attributes.substr(start, end == std::string_view::npos ? attributes.npos : end - start);
        const std::size_t eq = piece.find('=');
        const std::string_view raw_name = trim(piece.substr(0, eq));
        const std::string_view attribute_value =
            eq == std::string_view::npos ? std::string_view() : trim(piece.substr(eq + 1));
        if (!raw_name.empty()) {
            const std::string attribute = ascii_lower(raw_name);
            if (attribute == "path") {
                if (!attribute_value.empty() && attribute_value.front() == '/')
                    cookie.path = std::string(attribute_value);
            } else if (attribute == "domain") {
                // ".example.com" means the same as "example.com". A value made only of dots leaves
                // nothing and is ignored.
                std::string_view d = attribute_value;
                while (!d.empty() && d.front() == '.') d.remove_prefix(1);
                if (!d.empty()) pending_domain = ascii_lower(d);
            } else if (attribute == "secure") {
                cookie.secure = true;
            } else if (attribute == "httponly") {
                cookie.http_only = true;
            } else if (attribute == "expires") {
                pending_expires = parse_cookie_date(attribute_value);
                // "Sun, 06-Nov-1994 08:49:37 GMT" fits no reader as it stands; with its dashes
                // turned into spaces it has the layout of imf_fixdate.
                if (!pending_expires) {
                    std::string spaced(attribute_value);
                    for (char& c : spaced)
                        if (c == '-') c = ' ';
                    pending_expires = parse_cookie_date(spaced);
                }
            } else if (attribute == "max-age") {
                pending_max_age = parse_max_age(attribute_value);
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    if (pending_domain) {
        // A trailing dot names the same domain; compare without it, and keep
        // the domain spelt as the host is (with its final dot or without),
        // which is how requests to that host and the hosts below it look it up.
        const std::string_view d = without_final_dot(*pending_domain);
        const std::string_view h = without_final_dot(host);
        const std::string spelt_as_host = std::string(d) + (h.size() < host.size() ? "." : "");
        if (d == h) {
            // A host that is itself a public suffix cannot widen its cookie
            // to every site below it: the cookie stays host-only.
            const bool refused = !is_ip_address(h) && is_public_suffix(h);
            if (!refused) {
                cookie.domain = spelt_as_host;
                cookie.host_only = false;
            }
        } else {
            // For the host shop.example.co.uk the public suffix co.uk is 5 long, so Domain=co.uk
            // is refused while Domain=example.co.uk, at 13, passes. A refusal drops the cookie
            // instead of making it host-only.
            if (!domain_matches(h, d)) return std::nullopt;
            // The Domain must be longer than the host's own public suffix
            // and must not be the base of a wildcard rule.
            if (d.size() <= suffix_len(h) || is_public_suffix(d)) return std::nullopt;
            cookie.domain = spelt_as_host;
            cookie.host_only = false;
        }
    }

    if (pending_max_age) {
        // Zero or a negative age sets the expiry to 1970, which is long past. The limit is tested
        // by subtraction because the sum itself could overflow; in that case no expiry is set.
        if (*pending_max_age <= 0) {
            cookie.expires = WallTime{0, 0};
        } else if (now.seconds <= std::numeric_limits<std::int64_t>::max() - *pending_max_age) {
            cookie.expires = WallTime{now.seconds + *pending_max_age, now.nanos};
        }
    } else if (pending_expires) {
        cookie.expires = pending_expires;
    }

    // A Secure attribute received over another scheme drops the whole cookie, not just the flag.
    if (cookie.secure && url.scheme() != "https" && url.scheme() != "wss") return std::nullopt;
    return cookie;
}

}  // namespace vesk_part_http
