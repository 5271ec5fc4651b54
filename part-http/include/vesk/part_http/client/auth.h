#pragma once
// HTTP authentication: the challenges of a 401 or 407, the one the client
// answers, the authorization values it sends and the per-client cache of
// credentials that worked.
//
// Credentials never travel in the clear to a server that did not ask for
// them in that form: a user and password become a Basic header only for a
// Basic challenge, and a Basic or Bearer header is sent over plain http
// only to a loopback host unless the client allows it. Digest values that
// would break the header's quoting (control characters) leave the
// challenge unanswered.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/part_http/client/http_request.h"
#include "vesk/part_http/client/url.h"

namespace vesk_part_http {

struct AuthScheme {
    enum class Kind : std::uint8_t { Basic, Bearer, Digest, Ntlm, Negotiate, Other };
    Kind kind = Kind::Other;
    std::string other;  // the token as the server wrote it, for Other
    bool operator==(const AuthScheme&) const = default;
};

// "basic", "Digest", ... compared without regard to ASCII case.
AuthScheme auth_scheme_from_token(std::string_view token);

struct AuthChallenge {
    AuthScheme scheme;
    // Names lower-case; values unquoted. A parameter without "=" is kept
    // under the name "token68".
    std::vector<std::pair<std::string, std::string>> params;
    // The first parameter of that name.
    std::optional<std::string> param(std::string_view name) const;
    bool operator==(const AuthChallenge&) const = default;
};

// What the credentials delegate is told about a challenge.
struct ChallengeInfo {
    std::string url;
    std::string host;
    std::optional<std::string> realm;
    AuthScheme scheme;
    std::uint32_t previous_attempts = 0;
    std::uint16_t port = 0;
    bool is_proxy = false;
    bool operator==(const ChallengeInfo&) const = default;
};

// The port a challenge is reported for: the URL's own, else the scheme's
// known default ("ftp" included), else 0.
std::uint16_t challenge_port(const Url& url);

ChallengeInfo make_challenge_info(const Url& url, const AuthChallenge& challenge, std::uint32_t previous_attempts,
                                  std::uint16_t status);

// Appends the challenges of one header value to `challenges`.
void parse_challenges(std::string_view value, std::vector<AuthChallenge>& challenges);
// Adds one parameter text to the last challenge; nothing without one.
void add_challenge_param(std::vector<AuthChallenge>& challenges, std::string_view text);
// The challenges of every "www-authenticate" (401) or "proxy-authenticate"
// (407) header, in header order.
std::vector<AuthChallenge> collect_challenges(const Headers& headers, std::uint16_t status);
// Digest over Basic over Bearer over the rest, the last of equal rank; a
// Digest challenge the client cannot answer (no realm or nonce, another
// algorithm than MD5 or SHA-256) ranks with the rest. A backend that
// answers challenges itself leaves only Bearer and unknown schemes to the
// client.
std::optional<AuthChallenge> choose_challenge(const std::vector<AuthChallenge>& challenges,
                                              bool backend_challenges);

// What answers a challenge.
struct AuthCredential {
    struct Password {
        std::string user;
        std::string password;
        bool operator==(const Password&) const = default;
    };
    struct Bearer {
        std::string token;
        bool operator==(const Bearer&) const = default;
    };
    std::variant<Password, Bearer> value;
    bool operator==(const AuthCredential&) const = default;
};

struct CredentialEntry {
    std::string origin;  // the ASCII serialization of a URL's origin
    std::optional<std::string> realm;
    AuthCredential credential;
    // A proxy's (answering a 407) rather than the origin server's: the two
    // are different parties, so neither is ever offered the other's.
    bool proxy = false;
};

// Credentials that worked, per client. Its mutex is taken while an
// exchange's mutex is held, never the other way round.
class CredentialCache {
public:
    std::optional<AuthCredential> find(std::string_view origin, const std::optional<std::string>& realm,
                                       bool proxy = false) const;
    // Replaces every entry of the same origin, realm and party.
    void store(CredentialEntry entry);
    std::vector<CredentialEntry> entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<CredentialEntry> entries_;
};

// "Basic " and the base64 of "user:password".
std::string basic_authorization(std::string_view user, std::string_view password);
// The lower-case hex digest of `text` for "MD5" or "SHA-256" (any case);
// none for every other algorithm.
std::optional<std::string> digest_hex(std::string_view algorithm, std::string_view text);

// The Digest authorization value for `challenge` (RFC 7616, "auth" only),
// or none when the challenge cannot be answered safely or at all. `uri` is
// the request target; `cnonce` is used in qop mode.
std::optional<std::string> digest_authorization(const AuthChallenge& challenge, std::string_view user,
                                                std::string_view password, std::string_view method,
                                                std::string_view uri, std::string_view cnonce);
// 8 random bytes as 16 lower-case hex digits, or the text set for tests.
std::string make_cnonce();
// Makes `make_cnonce` return `cnonce` (none: random again), for tests that
// compare against published vectors.
void set_cnonce_for_testing(std::optional<std::string> cnonce);

// localhost (any case, trailing dots ignored), 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

}  // namespace vesk_part_http
