#include "vesk/part_http/client/cookie_jar.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "client/cookie_file_writer.h"
#include "vesk/async/local_executor.h"

namespace vesk_part_http {

namespace {

bool path_matches(std::string_view request_path, std::string_view cookie_path) {
    if (request_path == cookie_path) return true;
    return request_path.starts_with(cookie_path) &&
           (cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/');
}

bool is_secure_scheme(std::string_view scheme) { return scheme == "https" || scheme == "wss"; }

bool expired(const Cookie& cookie, WallTime now) { return cookie.expires && *cookie.expires <= now; }

std::string lower_host(std::string_view host) {
    std::string out(host);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool has_line_break_or_tab(std::string_view text) {
    return text.find_first_of("\t\n\r") != std::string_view::npos;
}

}  // namespace

bool cookie_matches_request(const StoredCookie& stored, const CookieRequest& request) {
    const Cookie& cookie = stored.cookie;
    if (cookie.expires && *cookie.expires <= request.now) return false;
    if (cookie.secure && !request.secure) return false;
    if (cookie.host_only ? request.host != cookie.domain : !domain_matches(request.host, cookie.domain))
        return false;
    return path_matches(request.path, cookie.path);
}

std::shared_ptr<CookieJar> CookieJar::create() { return std::make_shared<CookieJar>(Key{}, std::nullopt); }

CookieJar::Opened CookieJar::open_file(std::string path) {
    Opened opened;
    auto text = detail::read_cookie_file(path);
    opened.jar = std::make_shared<CookieJar>(Key{}, std::move(path));
    if (!text) {
        opened.problems.push_back({0, text.error()});
        opened.jar->keeps_unreadable_file_ = true;
    } else {
        CookieFileContent content = parse_cookie_file(*text);
        opened.problems = std::move(content.problems);
        const WallTime now = WallTime::now();
        std::lock_guard lock(opened.jar->mutex_);
        for (Cookie& cookie : content.cookies) {
            if (expired(cookie, now)) continue;
            opened.jar->insert_locked(std::move(cookie), now);
        }
    }
    return opened;
}

void CookieJar::erase_locked(List::iterator it) {
    auto domain = by_domain_.find(it->cookie.domain);
    if (domain != by_domain_.end()) {
        auto& members = domain->second;
        members.erase(std::find(members.begin(), members.end(), it));
        if (members.empty()) by_domain_.erase(domain);
    }
    cookies_.erase(it);
}

void CookieJar::purge_expired_locked(WallTime now) {
    if (!earliest_expiry_ || now < *earliest_expiry_) return;
    std::optional<WallTime> earliest;
    for (auto it = cookies_.begin(); it != cookies_.end();) {
        const auto next = std::next(it);
        if (expired(it->cookie, now)) {
            erase_locked(it);
        } else if (it->cookie.expires && (!earliest || *it->cookie.expires < *earliest)) {
            earliest = it->cookie.expires;
        }
        it = next;
    }
    earliest_expiry_ = earliest;
}

void CookieJar::insert_locked(Cookie cookie, WallTime now) {
    std::uint64_t sequence;
    auto& members = by_domain_[cookie.domain];
    auto same = std::find_if(members.begin(), members.end(), [&](List::iterator it) {
        return it->cookie.name == cookie.name && it->cookie.path == cookie.path;
    });
    if (same != members.end()) {
        sequence = (*same)->sequence;
        cookies_.erase(*same);
        members.erase(same);
    } else {
        sequence = next_sequence_.fetch_add(1, std::memory_order_relaxed);
    }
    if (expired(cookie, now)) {
        if (members.empty()) by_domain_.erase(cookie.domain);
        return;
    }
    // Room in the domain, then in the jar: expired cookies go first, then
    // the least recently stored (the front of the list).
    if (members.size() >= kMaxCookiesPerDomain) {
        auto victim = std::find_if(members.begin(), members.end(),
                                   [&](List::iterator it) { return expired(it->cookie, now); });
        if (victim == members.end()) victim = members.begin();
        cookies_.erase(*victim);
        members.erase(victim);
    }
    if (cookies_.size() >= kMaxCookiesPerJar) {
        purge_expired_locked(now);
        if (cookies_.size() >= kMaxCookiesPerJar) erase_locked(cookies_.begin());
    }
    if (cookie.expires && (!earliest_expiry_ || *cookie.expires < *earliest_expiry_))
        earliest_expiry_ = cookie.expires;
    std::string domain = cookie.domain;
    longest_domain_ = std::max(longest_domain_, domain.size());
    cookies_.push_back(StoredCookie{std::move(cookie), sequence});
    by_domain_[domain].push_back(std::prev(cookies_.end()));
}

void CookieJar::store_response_cookies(const Url& url, const Headers& headers, WallTime now) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [name, value] : headers) {
            if (name.size() != 10 || lower_host(name) != "set-cookie") continue;
            std::optional<Cookie> cookie = parse_set_cookie(url, value, now);
            if (!cookie) continue;
            insert_locked(std::move(*cookie), now);
            changed = true;
        }
        purge_expired_locked(now);
    }
    if (changed && file_ && !keeps_unreadable_file_) schedule_persist();
}

std::optional<std::string> CookieJar::cookie_header_for(const Url& url, WallTime now) const {
    if (!url.has_host() || url.host().empty()) return std::nullopt;
    const std::string host = lower_host(url.host());
    const CookieRequest request{now, is_secure_scheme(url.scheme()), host, url.path()};
    std::vector<const StoredCookie*> matched;
    std::lock_guard lock(mutex_);
    // The domains a cookie for this host can have: the host and, unless it
    // is an address, each parent domain no longer than a stored one. Each
    // lookup copies and hashes its parent, so looking up every parent of a
    // host of many labels (one a map style names, say) would cost the square
    // of its length under the jar's lock.
    auto collect = [&](std::string_view domain) {
        const auto found = by_domain_.find(std::string(domain));
        if (found == by_domain_.end()) return;
        for (const auto& it : found->second)
            if (cookie_matches_request(*it, request)) matched.push_back(&*it);
    };
    collect(host);
    if (!is_ip_address(host)) {
        // The parent after a dot at `dot` has host.size() - dot - 1 bytes.
        const std::size_t first_dot = host.size() > longest_domain_ + 1 ? host.size() - longest_domain_ - 1 : 0;
        for (std::size_t dot = host.find('.', first_dot); dot != std::string::npos; dot = host.find('.', dot + 1))
            if (dot + 1 < host.size()) collect(std::string_view(host).substr(dot + 1));
    }
    if (matched.empty()) return std::nullopt;
    std::stable_sort(matched.begin(), matched.end(), [](const StoredCookie* a, const StoredCookie* b) {
        if (a->cookie.path.size() != b->cookie.path.size()) return a->cookie.path.size() > b->cookie.path.size();
        return a->sequence < b->sequence;
    });
    std::string header;
    for (const StoredCookie* cookie : matched) {
        if (!header.empty()) header += "; ";
        header += cookie->cookie.name;
        header += '=';
        header += cookie->cookie.value;
    }
    return header;
}

std::vector<StoredCookie> CookieJar::cookies() const {
    std::lock_guard lock(mutex_);
    return {cookies_.begin(), cookies_.end()};
}

std::string CookieJar::file_content() const {
    // Paths have no length limit, so a full jar can hold more text than the
    // file that is read back; that file would be refused whole at the next
    // start, and never written again. Lines are taken from the most recently
    // stored cookie back while they fit, as the jar's own limits keep the
    // newest cookies, and written in list order.
    std::vector<std::string> lines;
    std::size_t size = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto it = cookies_.rbegin(); it != cookies_.rend(); ++it) {
            const Cookie& c = it->cookie;
            if (!c.expires || c.expires->seconds < 0) continue;
            if (has_line_break_or_tab(c.name) || has_line_break_or_tab(c.value) ||
                has_line_break_or_tab(c.domain) || has_line_break_or_tab(c.path))
                continue;
            std::string line = fmt::format("{}\t{}\t{}\t{}\t{}\t{}{}{}\n", c.name, c.value, c.domain, c.path,
                                           c.expires->seconds, c.secure ? "s" : "", c.http_only ? "h" : "",
                                           c.host_only ? "o" : "");
            if (line.size() > detail::kMaxCookieFileBytes - size) continue;
            size += line.size();
            lines.push_back(std::move(line));
        }
    }
    std::string out;
    out.reserve(size);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) out += *it;
    return out;
}

void CookieJar::persist() {
    if (!file_ || keeps_unreadable_file_) return;
    // A scheduled write must not land after this one with the same or
    // older content: wait for it first (it may already be running).
    std::optional<vesk_async::BlockingHandle<vesk_async::Unit>> pending;
    {
        std::lock_guard lock(write_mutex_);
        pending = std::move(pending_write_);
        pending_write_.reset();
    }
    if (pending) (void)vesk_async::LocalExecutor().block_on(std::move(*pending));
    write_now();
}

namespace detail {

namespace {

std::mutex& snapshot_probe_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& snapshot_probe() {
    static std::function<void()> probe;
    return probe;
}

}  // namespace

void set_cookie_snapshot_probe_for_testing(std::function<void()> probe) {
    std::lock_guard lock(snapshot_probe_mutex());
    snapshot_probe() = std::move(probe);
}

}  // namespace detail

void CookieJar::write_now() {
    // One write at a time from taking the jar's content to the file's
    // rename: a write that took its content first but reached the file lock
    // second would replace the newer file with older cookies, and a write
    // still under way at shutdown could land after the last one.
    std::lock_guard lock(file_write_mutex_);
    const std::string content = file_content();
    std::function<void()> probe;
    {
        std::lock_guard probe_lock(detail::snapshot_probe_mutex());
        probe = detail::snapshot_probe();
    }
    if (probe) probe();
    detail::write_cookie_file(*file_, content);
}

CookieJar::~CookieJar() {
    // No other thread holds the jar now: a scheduled write that has not
    // taken it yet never will, and one that did has finished.
    bool scheduled = false;
    {
        std::lock_guard lock(write_mutex_);
        scheduled = write_scheduled_;
    }
    if (!scheduled) return;
    // Like every failed write, one that cannot even be made is ignored.
    try {
        write_now();
    } catch (...) {
    }
}

void CookieJar::schedule_persist() {
    std::lock_guard lock(write_mutex_);
    // A write that has not started yet will see this store's cookies.
    if (write_scheduled_) return;
    write_scheduled_ = true;
    std::weak_ptr<CookieJar> weak = weak_from_this();
    pending_write_.emplace(vesk_async::spawn_blocking([weak] {
        const std::shared_ptr<CookieJar> jar = weak.lock();
        if (!jar) return;
        {
            std::lock_guard lock(jar->write_mutex_);
            jar->write_scheduled_ = false;
        }
        jar->write_now();
    }));
}

CookieFileContent parse_cookie_file(std::string_view text) {
    CookieFileContent content;
    // A file saved by an editor may end its lines with CR LF. The carriage
    // return would be part of every line's flags, so every cookie was
    // refused and the next write dropped them all. A written line ends in
    // its flags, never in a carriage return, so one just before a line feed
    // is never a cookie's.
    std::size_t line_number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        ++line_number;
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        start = end == std::string_view::npos ? text.size() : end + 1;
        auto problem = [&](std::string reason) { content.problems.push_back({line_number, std::move(reason)}); };
        // Every line the jar writes ends in a line feed: a last line without
        // one is a file cut short, and a cut in the flags would drop the
        // last of them (a host-only cookie widened to the hosts below, a
        // Secure one sent over plain http).
        if (end == std::string_view::npos) {
            problem("line not ended by a line feed: the file was cut short");
            continue;
        }
        std::array<std::string_view, 6> fields;
        std::size_t count = 0, from = 0;
        bool too_many = false;
        while (true) {
            const std::size_t tab = line.find('\t', from);
            if (count == fields.size()) {
                too_many = true;
                break;
            }
            fields[count++] = line.substr(from, tab == std::string_view::npos ? line.npos : tab - from);
            if (tab == std::string_view::npos) break;
            from = tab + 1;
        }
        if (too_many || count != 6) {
            problem(fmt::format("expected 6 tab-separated fields"));
            continue;
        }
        Cookie cookie;
        cookie.name = std::string(fields[0]);
        cookie.value = std::string(fields[1]);
        cookie.domain = std::string(fields[2]);
        cookie.path = std::string(fields[3]);
        if (cookie.name.empty()) {
            problem("empty cookie name");
            continue;
        }
        if (cookie.domain.empty()) {
            problem("empty domain");
            continue;
        }
        if (!cookie.path.starts_with('/')) {
            problem("path does not begin with \"/\"");
            continue;
        }
        if (has_cookie_control_byte(cookie.name) || has_cookie_control_byte(cookie.value)) {
            problem("control byte in the cookie name or value");
            continue;
        }
        if (cookie.name.size() + cookie.value.size() > kMaxCookieBytes) {
            problem("cookie larger than 4096 bytes");
            continue;
        }
        std::int64_t seconds = 0;
        const std::string_view expiry = fields[4];
        const auto [end_of_number, rc] = std::from_chars(expiry.data(), expiry.data() + expiry.size(), seconds);
        if (expiry.empty() || expiry.front() == '-' || rc != std::errc() ||
            end_of_number != expiry.data() + expiry.size()) {
            problem("expiry is not a number of seconds");
            continue;
        }
        cookie.expires = WallTime{seconds, 0};
        std::string_view flags = fields[5];
        auto take = [&](char letter) {
            if (!flags.empty() && flags.front() == letter) {
                flags.remove_prefix(1);
                return true;
            }
            return false;
        };
        cookie.secure = take('s');
        cookie.http_only = take('h');
        cookie.host_only = take('o');
        if (!flags.empty()) {
            problem("flags other than \"s\", \"h\" and \"o\" in that order");
            continue;
        }
        content.cookies.push_back(std::move(cookie));
    }
    return content;
}

}  // namespace vesk_part_http
