/*
 * Parses, resolves and serializes URLs along two routes chosen by scheme. The schemes http, https,
 * ws and wss use the parser written out here: the authority is split, the host brought to one
 * canonical form, the path resolved and encoded, and `href_` rebuilt by Url::serialize(). Other
 * schemes go to Boost.URL, whose parts from_boost() copies into the same Url fields. A reference
 * without a scheme follows the route of its base. `href_` is a stored copy of the other fields, so
 * code that changes one of them must rebuild it. Malformed input comes back as a UrlError in the
 * Result.
 */
#include "vesk/part_http/client/url.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <fmt/format.h>

#include "vesk/process/utf8.h"

namespace vesk_part_http {

using vesk_process::Err;
using vesk_process::Result;

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// ASCII only and independent of the locale, so bytes of a UTF-8 sequence pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The caller must have checked is_hex() first; another character would give a meaningless number.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    return lower(c) - 'a' + 10;
}

// Compares exactly, so the scheme must already be in lower case, as both Url::parse() overloads
// make it.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go
// everywhere (they come from text wrapped by hand or pasted).
std::string preprocess(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
    text = text.substr(begin, end - begin);
    if (text.find_first_of("\t\n\r") == std::string_view::npos) return std::string(text);
    begin = 0;
    end = text.size();
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c == '\t' || c == '\n' || c == '\r') continue;
        out += c;
    }
    return out;
}

// The scheme's length when `text` starts with one followed by ":", else 0.
std::size_t scheme_length(std::string_view text) {
    if (text.empty() || !is_alpha(text[0])) return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        // The text before the colon is taken as a scheme whatever it means: "localhost:8080" gives
        // 9, and so goes to Boost as a URI with the scheme "localhost".
        if (c == ':') return i;
        if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return 0;
    }
    return 0;
}

// Names the part of the URL being written, since each part has its own delimiters that must not
// appear bare.
enum class EncodeSet { Userinfo, Path, Query, Fragment };

// "%" is in none of the sets, so escapes already present are kept and encoding a text twice gives
// the same result as once. The resolution of relative references relies on this.
bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c <= 0x1F || c >= 0x7F || c == ' ' || c == '"' || c == '<' || c == '>') return true;
    switch (set) {
        case EncodeSet::Fragment: return c == '`';
        // "?" stays bare in a query, because only the first one separates it from the path.
        case EncodeSet::Query: return c == '#' || c == '\'';
        case EncodeSet::Path: return c == '#' || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
        case EncodeSet::Userinfo:
            // The widest set: a bare "@", ":" or "/" here would move the border between the
            // credentials, the host and the path when the URL is read again.
            return c == '#' || c == '?' || c == '`' || c == '{' || c == '}' || c == '/' || c == ':' ||
                   c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
                   c == '|';
    }
    return false;
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (needs_encoding(c, set)) {
            out += '%';
            // Works byte by byte, so a character outside ASCII becomes one escape per UTF-8 byte:
            // "é" is C3 A9 and gives "%C3%A9".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text; a cut-off "%4" or a "%zz" is copied as it is.
        // Decoding happens once: "%41" gives 4 * 16 + 1 = 65, "A", while "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Applied after percent-decoding, so a "%" seen here is either a broken escape or an encoded
// percent sign, and both are refused.
bool is_forbidden_domain_byte(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
        case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// One part of a legacy IPv4 text: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    // Only a bare "0x" gets here, and it counts as zero. A single "0" is read as decimal, and "00"
    // still has a digit left after its prefix.
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : part) {
        int digit;
        if (radix == 16 && is_hex(c)) digit = hex_value(c);
        else if (radix == 10 && is_digit(c)) digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
        else return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // stays too large, cannot overflow
    }
    return value;
}

// Whether the last label (a trailing empty one ignored) is a number, which
// makes the whole host an IPv4 address or nothing.
bool ends_in_number(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    const std::size_t dot = host.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    // True for an empty host and for one with two trailing dots such as "a..", neither of which is
    // a number.
    if (last.empty()) return false;
    bool digits = true;
    for (const char c : last) digits = digits && is_digit(c);
    // Digits alone are enough, even if they don't parse: "09" is no valid octal number, but the
    // host must then fail as an IPv4 address rather than pass as a name.
    if (digits) return true;
    return parse_ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
           (last[1] == 'x' || last[1] == 'X');
}

Result<std::string, UrlError> parse_ipv4(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? host.npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Forgives one trailing dot, as in "1.2.3.4.". Empty parts elsewhere stay in the list and are
    // refused as numbers below.
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    // Must come before the loop, since `numbers` has room for four.
    if (parts.size() > 4) return Err(UrlError{"IPv4 address with too many parts"});
    std::array<std::uint64_t, 4> numbers{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto number = parse_ipv4_number(parts[i]);
        if (!number) return Err(UrlError{"invalid IPv4 address"});
        numbers[i] = *number;
    }
    const std::size_t n = parts.size();
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (numbers[i] > 255) return Err(UrlError{"IPv4 address part out of range"});
    if (numbers[n - 1] >= (1ull << (8 * (5 - n)))) return Err(UrlError{"IPv4 address part out of range"});
    std::uint64_t address = numbers[n - 1];
    // Each earlier part goes to its own byte from the top. "127.1" gives 1 + (127 << 24), which is
    // 127.0.0.1.
    for (std::size_t i = 0; i + 1 < n; ++i) address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255, (address >> 8) & 255,
                       address & 255);
}

// Reads the text between the brackets into eight 16-bit pieces. `piece` is the next one to fill,
// and `compress` is the index after the one zero piece that "::" stands for at the least; the rest
// of the gap is opened at the end.
Result<std::array<std::uint16_t, 8>, UrlError> parse_ipv6_pieces(std::string_view input) {
    const UrlError invalid{"invalid IPv6 address"};
    std::array<std::uint16_t, 8> pieces{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const std::size_t n = input.size();
    if (p < n && input[p] == ':') {
        // A leading colon is valid only as half of "::".
        if (p + 1 >= n || input[p + 1] != ':') return Err(invalid);
        p += 2;
        compress = ++piece;
    }
    while (p < n) {
        // Also keeps the writes below inside the array, and refuses a ninth piece or a "::" after
        // eight.
        if (piece == 8) return Err(invalid);
        if (input[p] == ':') {
            // Two "::" would leave the length of each gap open.
            if (compress) return Err(invalid);
            ++p;
            compress = ++piece;
            continue;
        }
        std::uint32_t value = 0;
        std::size_t length = 0;
        while (length < 4 && p < n && is_hex(input[p])) {
            value = value * 16 + static_cast<std::uint32_t>(hex_value(input[p]));
            ++p;
            ++length;
        }
        if (p < n && input[p] == '.') {
            if (length == 0) return Err(invalid);
            // Digits just read as hexadecimal turn out to be the first decimal part of an embedded
            // IPv4 address, so they are read again.
            p -= length;
            // The IPv4 address fills two pieces, so it can start at index 6 at the latest.
            if (piece > 6) return Err(invalid);
            std::size_t numbers_seen = 0;
            while (p < n) {
                std::optional<std::uint32_t> ipv4_piece;
                if (numbers_seen > 0) {
                    if (input[p] == '.' && numbers_seen < 4) ++p;
                    else return Err(invalid);
                }
                if (p >= n || !is_digit(input[p])) return Err(invalid);
                while (p < n && is_digit(input[p])) {
                    const std::uint32_t number = static_cast<std::uint32_t>(input[p] - '0');
                    if (!ipv4_piece) ipv4_piece = number;
                    else if (*ipv4_piece == 0) return Err(invalid);
                    else ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255) return Err(invalid);
                    ++p;
                }
                pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return Err(invalid);
            break;
        }
        if (p < n && input[p] == ':') {
            ++p;
            // Refuses a single colon at the end, as in "1:". For "1::" the second colon is still
            // there and the next round reads it as the compression.
            if (p >= n) return Err(invalid);
        } else if (p < n) {
            return Err(invalid);
        }
        pieces[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the pieces read after "::" to the end, last one first, leaving zeros between.
        // "1::2" has read 1 into piece 0 and 2 into piece 2, with `compress` 2 and `piece` 3, so
        // one swap exchanges pieces 2 and 7.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(pieces[piece], pieces[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        // Without "::" all eight pieces must be written out.
        return Err(invalid);
    }
    return pieces;
}

// The longest run of two or more zero pieces (the first of equal runs)
// becomes "::".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
    // Starting the length at 1 makes a lone zero piece stay "0", and a start of 8 matches no index
    // when there is no run to shorten.
    std::size_t best_start = 8, best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            // A piece before the run has already written its own colon, so one more completes
            // "::"; at the very start both are missing.
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        fmt::format_to(std::back_inserter(out), "{:x}", pieces[i]);
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// The characters the two readings of an international name map apart:
// "ß", "ẞ", final "ς", and the zero-width non-joiner and joiner.
bool has_deviation_character(std::string_view utf8) {
    constexpr std::string_view kDeviations[] = {"\xC3\x9F", "\xE1\xBA\x9E", "\xCF\x82", "\xE2\x80\x8C",
                                                "\xE2\x80\x8D"};
    for (const std::string_view deviation : kDeviations)
        if (utf8.find(deviation) != std::string_view::npos) return true;
    return false;
}

bool is_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The byte length of the first label of `text` and of the full stop after
// it (0 at the end): ".", or the ideographic, full-width or half-width
// ideographic full stop, which separate labels as "." does.
std::pair<std::size_t, std::size_t> next_label(std::string_view text) {
    constexpr std::string_view kWideStops[] = {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.') return {i, 1};
        // Checking at each byte can't match inside another character, because the first byte of
        // each stop is never a UTF-8 continuation byte.
        for (const std::string_view stop : kWideStops)
            if (text.substr(i, stop.size()) == stop) return {i, stop.size()};
    }
    return {text.size(), 0};
}

// One label with a character outside ASCII, valid UTF-8 without a NUL, in
// its ASCII ("xn--") form, lower-case.
Result<std::string, UrlError> label_to_ascii(const std::string& label) {
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(label.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    // The transitional reading only gets past characters the stricter
    // repertoire leaves out (an emoji, say). It also maps "ß" and "ς" to
    // other letters and drops joiners, which names another host: a label
    // holding one of those, or refused for anything but its repertoire (a
    // joiner out of place, mixed directions), stays refused.
    if (rc == IDN2_DISALLOWED && !has_deviation_character(label)) {
        rc = idn2_to_ascii_8z(label.c_str(), &out, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
    }
    if (rc != IDN2_OK) {
        return Err(UrlError{fmt::format("international host name refused: {}", idn2_strerror(rc))});
    }
    // The library allocated the result, so it must be released with its own function, also if
    // building the string throws.
    std::unique_ptr<char, decltype(&idn2_free)> owned(out, &idn2_free);
    std::string ascii;
    for (const char* c = out; *c; ++c) ascii += lower(*c);
    return ascii;
}

// Gives the canonical host: a bracketed IPv6 address, a dotted IPv4 address or a lower-case ASCII
// name. Origins compare this text directly, so equal hosts must come out spelled the same.
Result<std::string, UrlError> parse_host(std::string_view text) {
    if (text.empty()) return Err(UrlError{"empty host"});
    if (text.front() == '[') {
        if (text.size() < 2 || text.back() != ']') return Err(UrlError{"unclosed IPv6 address"});
        auto pieces = parse_ipv6_pieces(text.substr(1, text.size() - 2));
        if (!pieces) return Err(pieces.error());
        return serialize_ipv6(*pieces);
    }
    std::string decoded = text.find('%') == std::string_view::npos ? std::string(text) : percent_decode(text);
    std::string domain;
    if (is_ascii(decoded)) {
        domain = std::move(decoded);
        for (char& c : domain) c = lower(c);
    } else {
        if (!vesk_process::is_valid_utf8(decoded)) return Err(UrlError{"host is not valid UTF-8"});
        // The conversion reads a NUL-terminated name: a NUL inside would cut
        // the host short instead of being refused with the other bytes below.
        if (decoded.find('\0') != std::string::npos) return Err(UrlError{"forbidden host code point U+0000"});
        // Label by label: a label in ASCII reads as it would in an ASCII
        // host, lower-cased, whatever its hyphens, and only the others go
        // through the conversion, whose checks are for international labels.
        std::string_view rest = decoded;
        while (true) {
            const auto [length, separator] = next_label(rest);
            const std::string_view label = rest.substr(0, length);
            if (is_ascii(label)) {
                for (const char c : label) domain += lower(c);
            } else {
                auto converted = label_to_ascii(std::string(label));
                if (!converted) return Err(converted.error());
                domain += *converted;
            }
            // Zero means the end of the text. A trailing stop gives one more round with an empty
            // label, so the final dot is kept.
            if (separator == 0) break;
            domain += '.';
            rest.remove_prefix(length + separator);
        }
    }
    if (domain.empty()) return Err(UrlError{"empty host"});
    // Runs on the converted name, so characters that the conversion itself produces are checked as
    // well.
    for (const char c : domain) {
        if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
            return Err(UrlError{fmt::format("forbidden host code point U+{:04X}", static_cast<unsigned char>(c))});
        }
    }
    // From here there is no way back to a name: "foo.1" ends in a number, and fails because "foo"
    // is not one.
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

// The escaped spelling counts as a dot too, otherwise "%2e" would get past the resolution of the
// path.
bool is_single_dot(std::string_view segment) {
    return segment == "." || segment == "%2e" || segment == "%2E";
}
bool is_double_dot(std::string_view segment) {
    if (segment == "..") return true;
    if (segment.size() == 4 && (segment == ".%2e" || segment == ".%2E")) return true;
    if (segment.size() == 4 && (segment == "%2e." || segment == "%2E.")) return true;
    return segment.size() == 6 && (segment[0] == '%' && segment[1] == '2' && lower(segment[2]) == 'e' &&
                                   segment[3] == '%' && segment[4] == '2' && lower(segment[5]) == 'e');
}

// A special URL's path: "/"-separated, encoded, dot segments resolved and
// never climbing above the root. Written straight into the result; a ".."
// cuts it back to the previous "/".
std::string parse_path(std::string_view text) {
    std::string path;
    path.reserve(text.size() + 1);
    if (!text.empty() && text.front() == '/') text.remove_prefix(1);
    // Turns "/a/b" into "/a". An empty path stays empty, which is what keeps ".." from climbing
    // above the root.
    auto pop_segment = [&] {
        const std::size_t slash = path.rfind('/');
        path.resize(slash == std::string::npos ? 0 : slash);
    };
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        const bool last = slash == std::string_view::npos;
        const std::string_view segment = text.substr(start, last ? text.npos : slash - start);
        if (is_double_dot(segment)) {
            pop_segment();
            // A final dot segment names a directory, so the slash stays: "/a/b/.." becomes "/a/"
            // and "/a/." also becomes "/a/".
            if (last) path.push_back('/');
        } else if (is_single_dot(segment)) {
            if (last) path.push_back('/');
        } else {
            // Empty segments are kept, so "/a//b" stays as it is, and an empty path comes out as
            // "/".
            path.push_back('/');
            append_encoded(path, segment, EncodeSet::Path);
        }
        if (last) break;
        start = slash + 1;
    }
    if (path.empty()) path.push_back('/');
    return path;
}

// "\" is "/" in a special URL up to its query.
std::string slashes_normalized(std::string_view text) {
    // Stops at the first "?" or "#", since a backslash in the query or fragment is plain data.
    std::string out(text);
    for (char& c : out) {
        if (c == '?' || c == '#') break;
        if (c == '\\') c = '/';
    }
    return out;
}

}  // namespace

// Fills in the fields of a Url for both routes. The functions for special schemes finish with
// serialize(), while from_boost() takes `href_` from Boost.
struct UrlBuilder {
    // path?query#fragment of a special URL, path not yet resolved.
    static void set_tail(Url& url, std::string_view tail) {
        // The fragment is cut off first, because a "?" after "#" belongs to it: "/p#a?b" has no
        // query. A bare "#" or "?" gives a part that is present but empty, and so is written out
        // again.
        const std::size_t hash = tail.find('#');
        if (hash != std::string_view::npos) {
            std::string fragment;
            append_encoded(fragment, tail.substr(hash + 1), EncodeSet::Fragment);
            url.fragment_ = std::move(fragment);
            tail = tail.substr(0, hash);
        } else {
            // Needed when `url` began as a copy of the base, whose fragment and query must not
            // leak into the result.
            url.fragment_.reset();
        }
        const std::size_t question = tail.find('?');
        if (question != std::string_view::npos) {
            std::string query;
            append_encoded(query, tail.substr(question + 1), EncodeSet::Query);
            url.query_ = std::move(query);
            tail = tail.substr(0, question);
        } else {
            url.query_.reset();
        }
        url.path_ = parse_path(tail);
    }

    // `rest` follows "scheme:" and holds the authority (leading slashes are skipped).
    static Result<Url, UrlError> special_absolute(std::string scheme, std::string_view rest_text) {
        // The views below point into this string, so it must live until the end of the function.
        const std::string rest = slashes_normalized(rest_text);
        std::string_view view = rest;
        while (!view.empty() && view.front() == '/') view.remove_prefix(1);
        const std::size_t authority_end = view.find_first_of("/?#");
        const std::string_view authority = view.substr(0, authority_end);
        const std::string_view tail =
            authority_end == std::string_view::npos ? std::string_view() : view.substr(authority_end);

        Url url;
        url.scheme_ = std::move(scheme);
        url.special_ = true;
        std::string_view host_port = authority;
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            const std::string_view userinfo = authority.substr(0, at);
            host_port = authority.substr(at + 1);
            // Only the first colon separates user name and password; later ones become part of the
            // password, encoded.
            const std::size_t colon = userinfo.find(':');
            append_encoded(url.username_, userinfo.substr(0, colon), EncodeSet::Userinfo);
            if (colon != std::string_view::npos)
                append_encoded(url.password_, userinfo.substr(colon + 1), EncodeSet::Userinfo);
        }
        std::string_view host_text = host_port;
        std::string_view port_text;
        bool has_port = false;
        {
            // Colons inside brackets belong to an IPv6 address: "[::1]:8080" splits at the colon
            // after the bracket.
            bool in_brackets = false;
            for (std::size_t i = 0; i < host_port.size(); ++i) {
                const char c = host_port[i];
                if (c == '[') in_brackets = true;
                else if (c == ']') in_brackets = false;
                else if (c == ':' && !in_brackets) {
                    host_text = host_port.substr(0, i);
                    port_text = host_port.substr(i + 1);
                    has_port = true;
                    break;
                }
            }
        }
        auto host = parse_host(host_text);
        if (!host) return Err(host.error());
        url.host_ = std::move(*host);
        url.has_host_ = true;
        if (has_port && !port_text.empty()) {
            std::uint32_t port = 0;
            for (const char c : port_text) {
                if (!is_digit(c)) return Err(UrlError{"invalid port"});
                port = port * 10 + static_cast<std::uint32_t>(c - '0');
                // Tested after each digit, so the value is at most 65535 * 10 + 9 before it is
                // refused and can't overflow, however long the text is.
                if (port > 65535) return Err(UrlError{"port out of range"});
            }
            if (default_port(url.scheme_) != port) url.port_ = static_cast<std::uint16_t>(port);
        }
        set_tail(url, tail);
        // Comes last, since it writes `href_` from the fields set above.
        url.serialize();
        return url;
    }

    // Copies the parts in their encoded form, without the host conversion, default-port or path
    // rules of special URLs.
    static Result<Url, UrlError> from_boost(boost::urls::url_view view) {
        boost::urls::url copy(view);
        copy.normalize_scheme();
        Url url;
        url.scheme_ = std::string(copy.scheme());
        url.special_ = false;
        url.has_host_ = copy.has_authority();
        url.host_ = std::string(copy.encoded_host_address());
        for (char& c : url.host_) c = lower(c);
        // Boost gives the address without its brackets; they are put back so that `host_` has the
        // same form as a host from serialize_ipv6().
        if (copy.host_type() == boost::urls::host_type::ipv6) {
            url.host_.insert(url.host_.begin(), '[');
            url.host_.push_back(']');
        }
        if (copy.has_userinfo()) {
            url.username_ = std::string(copy.encoded_user());
            url.password_ = std::string(copy.encoded_password());
        }
        if (copy.has_port()) url.port_ = copy.port_number();
        url.path_ = std::string(copy.encoded_path());
        if (copy.has_query()) url.query_ = std::string(copy.encoded_query());
        if (copy.has_fragment()) url.fragment_ = std::string(copy.encoded_fragment());
        url.href_ = std::string(copy.buffer());
        return url;
    }

    static Result<Url, UrlError> opaque_absolute(std::string_view text) {
        auto parsed = boost::urls::parse_uri(text);
        if (!parsed) return Err(UrlError{fmt::format("not a valid URI: {}", parsed.error().message())});
        return from_boost(*parsed);
    }

    // Resolves a reference against a special base. The first characters decide how much of the
    // base is kept: two slashes keep only the scheme, one slash also the authority, and other
    // forms part or all of the path.
    static Result<Url, UrlError> relative_to_special(std::string_view input, const Url& base) {
        const std::string text = slashes_normalized(input);
        // Tested after the backslashes are turned, so two backslashes, or one of each, also start
        // a new authority.
        if (text.size() >= 2 && text[0] == '/' && text[1] == '/')
            return special_absolute(base.scheme_, text);
        Url url = base;
        // An empty reference is the base without its fragment; the query stays.
        if (text.empty()) {
            url.fragment_.reset();
        } else if (text[0] == '/') {
            set_tail(url, text);
        } else if (text[0] == '?') {
            // The base path goes through parse_path() once more and comes back the same, since its
            // dot segments are gone and its escapes are left alone.
            set_tail(url, base.path_ + text);
        } else if (text[0] == '#') {
            std::string fragment;
            append_encoded(fragment, std::string_view(text).substr(1), EncodeSet::Fragment);
            url.fragment_ = std::move(fragment);
        } else {
            const std::size_t slash = base.path_.rfind('/');
            // Replaces what follows the last slash of the base path. Against "/a/b", the reference
            // "c?x" gives "/a/c?x" and "../c" gives "/c" once the dot segments are resolved.
            set_tail(url, base.path_.substr(0, slash == std::string::npos ? 0 : slash + 1) + text);
        }
        url.serialize();
        return url;
    }
};

void Url::serialize() {
    href_.clear();
    // The 8 is enough for the colon and "@" of the credentials, the colon before the port and its
    // five digits at most.
    href_.reserve(scheme_.size() + 3 + username_.size() + password_.size() + host_.size() + 8 + path_.size() +
                  (query_ ? query_->size() + 1 : 0) + (fragment_ ? fragment_->size() + 1 : 0));
    href_ += scheme_;
    href_ += "://";
    // Credentials that are both empty leave no "@" behind, and an empty password leaves no colon.
    if (!username_.empty() || !password_.empty()) {
        href_ += username_;
        if (!password_.empty()) {
            href_ += ':';
            href_ += password_;
        }
        href_ += '@';
    }
    href_ += host_;
    if (port_) {
        href_ += ':';
        href_ += std::to_string(*port_);
    }
    href_ += path_;
    if (query_) {
        href_ += '?';
        href_ += *query_;
    }
    if (fragment_) {
        href_ += '#';
        href_ += *fragment_;
    }
}

Result<Url, UrlError> Url::parse(std::string_view input) {
    const std::string text = preprocess(input);
    if (text.empty()) return Err(UrlError{"empty URL"});
    const std::size_t length = scheme_length(text);
    if (length == 0) return Err(UrlError{"relative URL without a base"});
    std::string scheme = text.substr(0, length);
    for (char& c : scheme) c = lower(c);
    if (is_special_scheme(scheme))
        return UrlBuilder::special_absolute(std::move(scheme), std::string_view(text).substr(length + 1));
    // Boost gets the text with its scheme, unlike special_absolute(), which takes it apart from
    // the rest.
    return UrlBuilder::opaque_absolute(text);
}

// An empty input is accepted here, unlike in the overload without a base, and resolves to the base
// itself.
Result<Url, UrlError> Url::parse(std::string_view input, const Url& base) {
    const std::string text = preprocess(input);
    const std::size_t length = scheme_length(text);
    if (length != 0) {
        std::string scheme = text.substr(0, length);
        for (char& c : scheme) c = lower(c);
        const std::string_view rest = std::string_view(text).substr(length + 1);
        // Against a base of the same special scheme, what follows "http:" is
        // read as a reference: "http:page" and "http:/page" stay on the base's
        // host, and only two slashes (either way round) start an authority.
        if (base.special_ && scheme == base.scheme_) return UrlBuilder::relative_to_special(rest, base);
        // A reference with another scheme, or with one against a base that is not special, is
        // absolute and takes nothing from the base.
        return parse(text);
    }
    if (base.special_) return UrlBuilder::relative_to_special(text, base);
    auto reference = boost::urls::parse_uri_reference(text);
    if (!reference) return Err(UrlError{fmt::format("not a valid URI reference: {}", reference.error().message())});
    // Both parsed views only point into `text` and `base.href_`, which must stay unchanged until
    // resolve() has written its own copy.
    auto base_view = boost::urls::parse_uri(base.href_);
    if (!base_view) return Err(UrlError{"base is not a valid URI"});
    boost::urls::url resolved;
    auto rc = boost::urls::resolve(*base_view, *reference, resolved);
    if (!rc) return Err(UrlError{fmt::format("cannot resolve the reference: {}", rc.error().message())});
    return UrlBuilder::from_boost(resolved);
}

// Expects a lower-case scheme. Only the special ones have a default here; others give no value.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return std::nullopt;
}

std::optional<std::uint16_t> Url::port_or_default() const {
    if (port_) return port_;
    return default_port(scheme_);
}

Origin Url::origin() const {
    if (!special_) return Origin{};
    // The port is left out when it is the default, so same_origin() can compare the fields without
    // looking up defaults.
    return Origin{false, scheme_, host_, port_};
}

std::string Origin::serialize() const {
    if (opaque) return "null";
    std::string out = scheme;
    out += "://";
    out += host;
    if (port) fmt::format_to(std::back_inserter(out), ":{}", *port);
    return out;
}

bool Origin::same_origin(const Origin& other) const {
    // An opaque origin matches nothing, not even itself.
    return !opaque && !other.opaque && scheme == other.scheme && host == other.host && port == other.port;
}

// Accepts only full notation, so a raw "127.1" is not an address here; hosts of a parsed special
// URL have already been expanded to four parts.
bool is_ip_address(std::string_view host) {
    std::string text(host);
    // inet_pton() knows no brackets, and it needs a NUL-terminated text, which is why the view is
    // copied into a string.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    // Sixteen bytes hold the larger of the two address kinds. Only the return value is used.
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace vesk_part_http
