#pragma once
// Cookies: the Set-Cookie reader, the jar that keeps them and the Cookie
// header built from it, and the jar's optional file.
//
// Storing runs on the thread that delivers a backend's events, the header on
// the thread that starts an attempt; one mutex per jar guards its cookies.
// Lock order: an exchange's mutex may be held while a jar's is taken, never
// the reverse. No file work happens under either: a jar bound to a file
// schedules its write on the blocking pool, one pending write per jar.
//
// Limits: a cookie whose name or value holds a control byte, or whose name
// and value together exceed 4096 bytes, is ignored; a jar keeps at most 50 cookies per domain and 3000 in all,
// evicting expired cookies first, then the least recently stored.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/async/blocking.h"
#include "vesk/part_http/client/http_request.h"
#include "vesk/part_http/client/url.h"

namespace vesk_part_http {

// Wall-clock time since the Unix epoch.
struct WallTime {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;  // below 1e9

    static WallTime now();
    auto operator<=>(const WallTime&) const = default;
};

inline constexpr std::size_t kMaxCookieBytes = 4096;       // name plus value
inline constexpr std::size_t kMaxCookiesPerDomain = 50;
inline constexpr std::size_t kMaxCookiesPerJar = 3000;

struct Cookie {
    std::string name;
    std::string value;
    // The request host for a host-only cookie, else the accepted Domain.
    std::string domain;
    std::string path;
    std::optional<WallTime> expires;  // none: lasts as long as the jar
    bool secure = false;
    bool http_only = false;
    bool host_only = true;

    bool operator==(const Cookie&) const = default;
};

struct StoredCookie {
    Cookie cookie;
    // Given when a cookie of this name, domain and path was first stored;
    // replacing keeps it.
    std::uint64_t sequence = 0;
};

// The cookie a Set-Cookie header value sets for `url`, or none when the
// header breaks a rule and is ignored. A header holding a control byte
// (0x00-0x08, 0x0A-0x1F, 0x7F; a tab is allowed) is ignored whole. A Domain
// with a final dot names the same domain as without it; the cookie's domain
// is spelt as the request host is, with or without its final dot.
std::optional<Cookie> parse_set_cookie(const Url& url, std::string_view header, WallTime now);

// Whether `text` holds a byte that no cookie may carry: 0x00-0x08,
// 0x0A-0x1F or 0x7F.
bool has_cookie_control_byte(std::string_view text);

// An HTTP date in the IMF-fixdate, RFC 850 or asctime form.
std::optional<WallTime> parse_cookie_date(std::string_view text);

// Domain match: `host` equals `domain`, or ends with "." + `domain` and is
// not an IP address. Both lower-case.
bool domain_matches(std::string_view host, std::string_view domain);

// The facts of a request that decide which cookies it carries.
struct CookieRequest {
    WallTime now;
    bool secure = false;  // https or wss
    std::string_view host;
    std::string_view path;
};

bool cookie_matches_request(const StoredCookie& cookie, const CookieRequest& request);

// One line of a jar file that could not be read.
struct CookieFileProblem {
    std::size_t line = 0;  // from 1
    std::string reason;
    bool operator==(const CookieFileProblem&) const = default;
};

struct CookieFileContent {
    std::vector<Cookie> cookies;
    std::vector<CookieFileProblem> problems;
};

// Reads the jar file format: one cookie per line, six tab-separated fields
// (name, value, domain, path, expiry in seconds, flags "s", "h", "o"), each
// ended by a line feed (a carriage return before it, as an editor may save
// it, is dropped). A line whose name or value holds a control byte, or
// a last line without its line feed (a file cut short), is skipped like any
// bad line.
CookieFileContent parse_cookie_file(std::string_view text);

class CookieJar : public std::enable_shared_from_this<CookieJar> {
    struct Key {};

public:
    // A jar without a file.
    static std::shared_ptr<CookieJar> create();

    struct Opened {
        std::shared_ptr<CookieJar> jar;
        // Lines of an existing file that were skipped; line 0 when the file
        // could not be read at all (the jar then starts empty).
        std::vector<CookieFileProblem> problems;
    };
    // A jar bound to `path`, holding the unexpired cookies the file has
    // (a missing file is an empty jar). Later stores write the file back,
    // except over a file that is there but could not be read (line 0 in
    // `problems`): its cookies may all be in it still, so it is kept as it
    // is and this jar keeps its cookies in memory only.
    static Opened open_file(std::string path);

    const std::optional<std::string>& file() const { return file_; }

    // Applies the Set-Cookie headers of one response head, then drops
    // expired cookies. When one header parsed and the jar has a file, the
    // file write is scheduled on the blocking pool.
    void store_response_cookies(const Url& url, const Headers& headers, WallTime now);

    // The Cookie header value for a request to `url` at `now`; none when no
    // cookie applies.
    std::optional<std::string> cookie_header_for(const Url& url, WallTime now) const;
    std::optional<std::string> cookie_header_for(const Url& url) const {
        return cookie_header_for(url, WallTime::now());
    }

    // The stored cookies in list order (a replaced cookie at the end).
    std::vector<StoredCookie> cookies() const;

    // Writes the file now, on the caller's thread (tests, shutdown), after a
    // scheduled write has finished; nothing without a file. Errors are
    // ignored: the next write starts afresh. Never called under an
    // exchange's mutex.
    void persist();

    // The file's text for the current cookies.
    std::string file_content() const;

    CookieJar(Key, std::optional<std::string> file) : file_(std::move(file)) {}
    // A write still scheduled when the last reference goes (the pool had not
    // started it) can no longer reach the jar: it is done here instead.
    ~CookieJar();

private:
    using List = std::list<StoredCookie>;

    // Adds under the mutex; applies the limits.
    void insert_locked(Cookie cookie, WallTime now);
    void erase_locked(List::iterator it);
    void purge_expired_locked(WallTime now);
    void schedule_persist();
    void write_now();

    const std::optional<std::string> file_;
    // Set by open_file, before the jar is shared, when the file could not
    // be read: nothing is written over it.
    bool keeps_unreadable_file_ = false;
    mutable std::mutex mutex_;
    List cookies_;
    // The cookies of each domain, in list order.
    std::unordered_map<std::string, std::vector<List::iterator>> by_domain_;
    // No stored cookie expires before this (none: nothing expires).
    std::optional<WallTime> earliest_expiry_;
    // No domain ever stored is longer than this; it never shrinks.
    std::size_t longest_domain_ = 0;
    std::atomic<std::uint64_t> next_sequence_{0};

    // Held by a write from taking the content to the rename (after the
    // mutex above, never under it).
    std::mutex file_write_mutex_;
    std::mutex write_mutex_;
    bool write_scheduled_ = false;
    std::optional<vesk_async::BlockingHandle<vesk_async::Unit>> pending_write_;
};

}  // namespace vesk_part_http
