/*
 * Reads the authentication challenges of a response and builds the Basic or Digest value that
 * answers one. Header values are gathered into one list by collect_challenges, which splits them
 * through parse_challenges and add_challenge_param; choose_challenge then picks the entry to
 * answer. The same digest_answerable test guards both that choice and digest_authorization, so the
 * two agree on what can be answered. Credentials are kept in a cache behind its own mutex, and the
 * only other shared state is the test override for the client nonce.
 */
#include "vesk/part_http/client/auth.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "vesk/part_http/client/md5.h"
#include "vesk/process/base64.h"
#include "vesk/process/fatal.h"
#include "vesk/process/sha256.h"

namespace vesk_part_http {
namespace {

// Only A to Z change, whatever the locale, so bytes of a UTF-8 sequence pass through untouched.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Takes decoded code points, not bytes: 0x85 and 0xa0 also occur as continuation bytes, so a
// bytewise test would cut "à" (c3 a0) in half.
bool is_space_code_point(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// The code point starting at `i` and its byte length; ill-formed bytes count
// as one non-space unit each.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    // The lead byte gives the length. A stray continuation byte (0x80 to 0xbf) gets 0 and is
    // handled as ill-formed, as is a sequence that runs past the end.
    std::size_t len = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return {0xfffd, 1};
    // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4. For c2 a0
    // that leaves 2, and the loop makes (2 << 6) | 0x20 = 0xa0, a no-break space.
    char32_t cp = b & (0x3f >> (len - 1));
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xc0) != 0x80) return {0xfffd, 1};
        cp = (cp << 6) | (c & 0x3f);
    }
    return {cp, len};
}

std::size_t leading_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto [cp, len] = decode_at(s, i);
        if (!is_space_code_point(cp)) break;
        i += len;
    }
    return i;
}

// Returns a view into the caller's text, which must outlive it. Text that is all whitespace comes
// back empty.
std::string_view trim(std::string_view s) {
    s.remove_prefix(leading_space(s));
    while (!s.empty()) {
        // Step back to the start of the last code point.
        std::size_t start = s.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80 && s.size() - start < 4) --start;
        auto [cp, len] = decode_at(s, start);
        // A decoded length that stops short of the end means the last bytes are ill-formed, and
        // those count as text, so trimming ends there.
        if (start + len != s.size() || !is_space_code_point(cp)) break;
        s.remove_suffix(len);
    }
    return s;
}

// The first whitespace character of `s`: its offset and length.
std::optional<std::pair<std::size_t, std::size_t>> first_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto [cp, len] = decode_at(s, i);
        if (is_space_code_point(cp)) return std::pair{i, len};
        i += len;
    }
    return std::nullopt;
}

// Two lowercase digits per byte, high half first, so 0x0a gives "0a". `count` must not exceed N,
// as the array is indexed without a check.
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& bytes, std::size_t count = N) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xf]);
    }
    return out;
}

// The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
// count as control characters. Tab, CR and LF all count.
bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A quoted-string body: a backslash before every '"' and '\'.
std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Guards the value behind test_cnonce(); hold it for each read or write there.
std::mutex& cnonce_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& test_cnonce() {
    static std::optional<std::string> cnonce;
    return cnonce;
}

}  // namespace

// Known schemes match in any letter case and carry no name; another token keeps its original
// spelling beside Kind::Other.
AuthScheme auth_scheme_from_token(std::string_view token) {
    using Kind = AuthScheme::Kind;
    if (iequals(token, "basic")) return {Kind::Basic, {}};
    if (iequals(token, "bearer")) return {Kind::Bearer, {}};
    if (iequals(token, "digest")) return {Kind::Digest, {}};
    if (iequals(token, "ntlm")) return {Kind::Ntlm, {}};
    if (iequals(token, "negotiate")) return {Kind::Negotiate, {}};
    return {Kind::Other, std::string(token)};
}

// The comparison is exact, so pass `name` in lower case, the form add_challenge_param stores. If a
// parameter is repeated, the first one wins.
std::optional<std::string> AuthChallenge::param(std::string_view name) const {
    for (const auto& [key, value] : params) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// A port written in the URL wins over the scheme's default; 0 means that neither gives one.
std::uint16_t challenge_port(const Url& url) {
    if (url.port()) return *url.port();
    if (url.scheme() == "http" || url.scheme() == "ws") return 80;
    if (url.scheme() == "https" || url.scheme() == "wss") return 443;
    if (url.scheme() == "ftp") return 21;
    return 0;
}

// A challenge without a realm leaves `realm` unset rather than empty. The 407 test is the same one
// collect_challenges uses to pick the header.
ChallengeInfo make_challenge_info(const Url& url, const AuthChallenge& challenge, std::uint32_t previous_attempts,
                                  std::uint16_t status) {
    return ChallengeInfo{
        .url = url.href(),
        .host = url.host(),
        .realm = challenge.param("realm"),
        .scheme = challenge.scheme,
        .previous_attempts = previous_attempts,
        .port = challenge_port(url),
        .is_proxy = status == 407,
    };
}

// Attaches the text to the last challenge in the list, so the scheme has to be pushed first; a
// parameter that comes before any scheme is dropped.
void add_challenge_param(std::vector<AuthChallenge>& challenges, std::string_view text) {
    if (challenges.empty()) return;
    std::string name;
    std::string value;
    const std::size_t eq = text.find('=');
    std::string_view before = eq == std::string_view::npos ? std::string_view{} : trim(text.substr(0, eq));
    if (eq != std::string_view::npos && !before.empty()) {
        name = lower(before);
        std::string_view raw = trim(text.substr(eq + 1));
        if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
            raw = raw.substr(1, raw.size() - 2);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // Undoes the backslash escapes: the body a\"b becomes a"b. A lone backslash at the
                // very end escapes nothing and is left out.
                if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
                else if (raw[i] == '\\') continue;
                value.push_back(raw[i]);
            }
        } else {
            value = std::string(raw);
        }
    } else {
        // Text with no name before an '=' is a bare credential blob, kept under the name
        // "token68".
        name = "token68";
        value = std::string(text);
    }
    challenges.back().params.emplace_back(std::move(name), std::move(value));
}

// Commas separate both challenges and their parameters, so a piece's first word decides which it
// is. Digest realm="a, b", nonce="x", Basic realm="c" splits into three pieces: the first opens
// Digest, the second starts with a word holding '=' and joins it, the third opens Basic. The comma
// inside the quotes does not split.
void parse_challenges(std::string_view value, std::vector<AuthChallenge>& challenges) {
    std::vector<std::string_view> pieces;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted && c == '\\') {
            ++i;  // the escaped character never toggles or splits
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            pieces.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last comma has no comma to end it, so it is added here. After a trailing
    // comma it is empty and gets skipped below.
    if (start <= value.size()) pieces.push_back(value.substr(std::min(start, value.size())));
    for (std::string_view raw : pieces) {
        const std::string_view piece = trim(raw);
        if (piece.empty()) continue;
        std::string_view first = piece;
        std::string_view rest;
        if (auto space = first_space(piece)) {
            first = piece.substr(0, space->first);
            rest = trim(piece.substr(space->first + space->second));
        }
        if (first.find('=') != std::string_view::npos) {
            // The whole piece is passed, not just `first`, since a quoted value may contain
            // spaces.
            add_challenge_param(challenges, piece);
            continue;
        }
        challenges.push_back(AuthChallenge{auth_scheme_from_token(first), {}});
        if (!rest.empty()) add_challenge_param(challenges, rest);
    }
}

// Repeated headers add to one list in header order, so a later header's challenges follow those of
// an earlier one.
std::vector<AuthChallenge> collect_challenges(const Headers& headers, std::uint16_t status) {
    const std::string_view name = status == 407 ? "proxy-authenticate" : "www-authenticate";
    std::vector<AuthChallenge> challenges;
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) parse_challenges(value, challenges);
    }
    return challenges;
}

namespace {

// Whether the challenge itself lets a Digest value be built: realm and
// nonce present, an algorithm the client computes, nothing a quoted value
// cannot carry.
bool digest_answerable(const AuthChallenge& challenge) {
    const auto realm = challenge.param("realm");
    const auto nonce = challenge.param("nonce");
    if (!realm || !nonce) return false;
    // A control character cannot be carried in a quoted value; the server
    // offered something no header of ours can echo faithfully.
    const auto opaque = challenge.param("opaque");
    if (has_control(*realm) || has_control(*nonce) || (opaque && has_control(*opaque))) return false;
    // Hashing an empty text only asks whether the algorithm is supported; the digest itself is
    // discarded.
    return digest_hex(challenge.param("algorithm").value_or("MD5"), "").has_value();
}

}  // namespace

// Ranks an answerable Digest above Basic, Basic above Bearer, and the rest lowest. The result is a
// copy, so it does not depend on the list afterwards.
std::optional<AuthChallenge> choose_challenge(const std::vector<AuthChallenge>& challenges,
                                              bool backend_challenges) {
    using Kind = AuthScheme::Kind;
    const AuthChallenge* best = nullptr;
    int best_rank = -1;
    for (const auto& challenge : challenges) {
        const Kind kind = challenge.scheme.kind;
        // With backend_challenges set, Basic, Digest, NTLM and Negotiate are passed over, so a
        // list of only those gives no challenge at all.
        if (backend_challenges && kind != Kind::Bearer && kind != Kind::Other) continue;
        // A Digest challenge the client cannot answer (an algorithm it does
        // not compute, no realm or nonce) ranks with the unknown schemes:
        // servers list several, and asking the application for a password
        // only to drop it would leave a Basic or another Digest challenge
        // beside it unused.
        const bool digest = kind == Kind::Digest && digest_answerable(challenge);
        const int rank = digest ? 3 : kind == Kind::Basic ? 2 : kind == Kind::Bearer ? 1 : 0;
        // On equal rank the later challenge wins: of two answerable Digest entries, MD5 then
        // SHA-256, the SHA-256 one is taken. Starting at -1 lets a rank of 0 still be chosen.
        if (rank >= best_rank) {
            best = &challenge;
            best_rank = rank;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

// All three parts of the key must match, and an absent realm matches only an absent realm, not an
// empty one. The credential is copied out while the lock is held.
std::optional<AuthCredential> CredentialCache::find(std::string_view origin, const std::optional<std::string>& realm,
                                                    bool proxy) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
        if (entry.origin == origin && entry.realm == realm && entry.proxy == proxy) return entry.credential;
    }
    return std::nullopt;
}

void CredentialCache::store(CredentialEntry entry) {
    std::lock_guard lock(mutex_);
    // Removing the old entry first keeps at most one per origin, realm and proxy flag, so find()
    // cannot return a replaced credential.
    std::erase_if(entries_, [&](const CredentialEntry& e) {
        return e.origin == entry.origin && e.realm == entry.realm && e.proxy == entry.proxy;
    });
    entries_.push_back(std::move(entry));
}

std::vector<CredentialEntry> CredentialCache::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

// User "a" with password "b" is joined as "a:b" and gives "Basic YTpi".
std::string basic_authorization(std::string_view user, std::string_view password) {
    std::string pair;
    pair.reserve(user.size() + password.size() + 1);
    pair.append(user).push_back(':');
    pair.append(password);
    return "Basic " + vesk_process::base64_encode(std::string_view(pair));
}

// Algorithm names match in any letter case. An empty result marks one that is not computed here,
// such as "MD5-sess", and digest_answerable relies on that.
std::optional<std::string> digest_hex(std::string_view algorithm, std::string_view text) {
    if (iequals(algorithm, "MD5")) return hex(md5(text));
    if (iequals(algorithm, "SHA-256")) return hex(vesk_process::sha256(text));
    return std::nullopt;
}

std::optional<std::string> digest_authorization(const AuthChallenge& challenge, std::string_view user,
                                                std::string_view password, std::string_view method,
                                                std::string_view uri, std::string_view cnonce) {
    // The user name is echoed in a quoted value, so it may hold no control character. The password
    // goes only into the hash and needs no such test.
    if (!digest_answerable(challenge) || has_control(user)) return std::nullopt;
    const auto realm = challenge.param("realm");
    const auto nonce = challenge.param("nonce");
    const std::string algorithm = challenge.param("algorithm").value_or("MD5");
    const auto opaque = challenge.param("opaque");
    const auto ha1 = digest_hex(algorithm, fmt::format("{}:{}:{}", user, *realm, password));
    if (!ha1) return std::nullopt;
    const auto ha2 = digest_hex(algorithm, fmt::format("{}:{}", method, uri));
    bool qop_auth = false;
    if (const auto qop = challenge.param("qop")) {
        // The server may offer a list, so "auth-int, auth" still selects auth. The whole trimmed
        // item must be equal; a substring search would take "auth-int" for it.
        std::string_view rest = *qop;
        while (true) {
            const std::size_t comma = rest.find(',');
            if (trim(rest.substr(0, comma)) == "auth") qop_auth = true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    constexpr std::string_view kNc = "00000001";
    // With qop the count and client nonce are part of the hash, so the header below must send the
    // same kNc and cnonce. Without it neither is hashed or sent.
    const auto response =
        qop_auth ? digest_hex(algorithm, fmt::format("{}:{}:{}:{}:auth:{}", *ha1, *nonce, kNc, cnonce, *ha2))
                 : digest_hex(algorithm, fmt::format("{}:{}:{}", *ha1, *nonce, *ha2));
    // `method` is not sent but is hashed, so it and `uri` must be those of the actual request or
    // the server computes another response.
    std::string out = fmt::format("Digest username={}, realm={}, nonce={}, uri={}, algorithm={}, response={}",
                                  quote(user), quote(*realm), quote(*nonce), quote(uri), algorithm,
                                  quote(*response));
    if (qop_auth) out += fmt::format(", qop=auth, nc={}, cnonce={}", kNc, quote(cnonce));
    if (opaque) out += fmt::format(", opaque={}", quote(*opaque));
    return out;
}

// Gives 16 hex digits from 8 random bytes, unless a test has fixed the value.
std::string make_cnonce() {
    {
        std::lock_guard lock(cnonce_mutex());
        if (test_cnonce()) return *test_cnonce();
    }
    std::array<std::uint8_t, 8> bytes{};
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from `filled`. Other errors are fatal, so no predictable nonce is handed out.
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += std::size_t(got);
        } else if (got < 0 && errno != EINTR) {
            vesk_process::fatal("vesk_part_http: the kernel's random source failed");
        }
    }
    return hex(bytes);
}

// Passing std::nullopt brings the random values back.
void set_cnonce_for_testing(std::optional<std::string> cnonce) {
    std::lock_guard lock(cnonce_mutex());
    test_cnonce() = std::move(cnonce);
}

bool is_loopback_host(std::string_view host) {
    std::string_view name = host;
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (iequals(name, "localhost")) return true;
    if (host == "[::1]" || host == "::1") return true;
    // The address check comes before the prefix test, as a name like "127.example.com" also starts
    // with "127." but may resolve anywhere.
    if (!is_ip_address(host) || host.find(':') != std::string_view::npos) return false;
    return host.starts_with("127.");
}

}  // namespace vesk_part_http
