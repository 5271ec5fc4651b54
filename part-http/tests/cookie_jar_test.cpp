// The Set-Cookie reader, its dates and the jar, over the compiled Public
// Suffix List.
#include <string>

#include <gtest/gtest.h>

#include "vesk/part_http/client/cookie_jar.h"

namespace vesk_part_http {
namespace {

// The tests pass this fixed moment in place of a clock, so expiry results can be compared exactly:
// a cookie with Max-Age=10 must expire at 1'700'000'010. A test that needs time to pass builds a
// later WallTime from kNow.seconds, by 5 or 200 seconds below.
const WallTime kNow{1'700'000'000, 0};

// The parse result is unwrapped without a check, so the URLs in the tables must be ones Url::parse
// accepts.
Url url(const char* text) { return Url::parse(text).value(); }

// The header is a C string here and so ends at its first NUL. Tests that need a NUL inside the
// header call parse_set_cookie with a std::string instead.
std::optional<Cookie> parse(const char* at, const char* header) { return parse_set_cookie(url(at), header, kNow); }

std::optional<std::string> header_for(const CookieJar& jar, const char* at) {
    return jar.cookie_header_for(url(at), kNow);
}

// All values go in as the headers of one response, in the order of the list. That order matters:
// the jar uses it to order cookies whose paths are equally long.
void store(CookieJar& jar, const char* at, std::initializer_list<const char*> set_cookies) {
    Headers headers;
    for (const char* value : set_cookies) headers.emplace_back("Set-Cookie", value);
    jar.store_response_cookies(url(at), headers, kNow);
}

// The three layouts name the same second, so one constant serves them all. Blanks and tabs around
// the date are ignored, and the two-digit year 94 is read as 1994.
TEST(CookieDate, ReadsTheThreeForms) {
    constexpr std::int64_t kSunday = 784111777;  // 1994-11-06 08:49:37 GMT
    for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                             "Sun Nov  6 08:49:37 1994", "  Sun, 06 Nov 1994 08:49:37 GMT\t"}) {
        const auto time = parse_cookie_date(text);
        ASSERT_TRUE(time) << text;
        EXPECT_EQ(time->seconds, kSunday) << text;
    }
    // Hyphens in the fixed layout are read only by Expires' retry.
    EXPECT_FALSE(parse_cookie_date("Sun, 06-Nov-1994 08:49:37 GMT"));
    const auto cookie = parse("http://a.example/", "id=1; Expires=Sun, 06-Nov-1994 08:49:37 GMT");
    ASSERT_TRUE(cookie && cookie->expires);
    EXPECT_EQ(cookie->expires->seconds, kSunday);
    // The epoch itself is the earliest date that is read; the second before it is refused in the
    // next test. The two-digit year 70 falls on 1970, not 2070.
    EXPECT_EQ(parse_cookie_date("Thu, 01 Jan 1970 00:00:00 GMT")->seconds, 0);
    EXPECT_EQ(parse_cookie_date("Thursday, 01-Jan-70 00:00:00 GMT")->seconds, 0);
    // 2000 is divisible by 400 and therefore a leap year, so 29 February exists: 11016 days of
    // 86400 seconds plus 12 hours make 951825600.
    EXPECT_EQ(parse_cookie_date("Tue, 29 Feb 2000 12:00:00 GMT")->seconds, 951825600);
}

// The rows for 31 April and 29 February carry the weekday of the day they would roll over to: 1
// May 1994 was a Sunday and 1 March 1994 a Tuesday. A check of the weekday alone would let them
// pass, so they prove that the day is held against the length of its month.
TEST(CookieDate, RefusesDatesThatDoNotFit) {
    for (const char* text : {
             "Mon, 06 Nov 1994 08:49:37 GMT",   // a Sunday
             "Wed, 31 Dec 1969 23:59:59 GMT",   // before the epoch
             "Sun, 06 Nov 1994 24:00:00 GMT",   // hour
             "Sun, 06 Nov 1994 08:60:00 GMT",   // minute
             "Sun, 06 Nov 1994 08:49:60 GMT",   // leap second
             "Sun, 31 Apr 1994 08:49:37 GMT",   // no 31 April
             "Tue, 29 Feb 1994 08:49:37 GMT",   // common year
             "Sun, 00 Nov 1994 08:49:37 GMT",   // day 0
             "Sun, 06 nov 1994 08:49:37 GMT",   // month names are case-sensitive
             "sunday, 06-Nov-94 08:49:37 GMT",  // weekday names too
             "Sun, 06 Nov 1994 08:49:37 UTC",
             "Sun, 06 Nov 1994 08-49-37 GMT",
             "Sun Nov 6 08:49:37 1994",         // asctime pads the day with a space
             "Sunday, 06-Nov-94 08:49:37 GMTX",
             "",
             "   ",
         }) {
        EXPECT_FALSE(parse_cookie_date(text)) << text;
        // In a header, a failed Expires leaves the cookie without expiry.
        const std::string header = std::string("id=1; Expires=") + text;
        // The second try that Expires makes for hyphenated dates must refuse these rows as well,
        // so a time written 08-49-37 or a wrong weekday does not slip in that way.
        const auto cookie = parse_set_cookie(url("http://a.example/"), header, kNow);
        ASSERT_TRUE(cookie) << text;
        EXPECT_FALSE(cookie->expires) << text;
    }
}

TEST(SetCookie, PairsAndPaths) {
    // Without a name there is no cookie: nothing before the equals sign, no equals sign at all, an
    // empty first piece even though a pair follows the semicolon, or a name that trimming leaves
    // empty (the bytes c2 a0 are a no-break space).
    EXPECT_FALSE(parse("http://a.example/", "=1"));
    EXPECT_FALSE(parse("http://a.example/", "novalue"));
    EXPECT_FALSE(parse("http://a.example/", ";id=1"));
    EXPECT_FALSE(parse("http://a.example/", " \xc2\xa0 =1"));

    // An empty value is valid, unlike a missing equals sign.
    const auto empty = parse("http://a.example/", "id=");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->value, "");

    // Unicode white space is trimmed; quotes stay.
    const auto spaced = parse("http://A.Example/docs/page", "\xc2\xa0id\xe2\x80\x83= \"v w\"\xe3\x80\x80; HttpOnly");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->name, "id");
    EXPECT_EQ(spaced->value, "\"v w\"");
    // With no Domain attribute the cookie gets the request's host in lower case and is bound to
    // that host alone.
    EXPECT_EQ(spaced->domain, "a.example");
    EXPECT_TRUE(spaced->host_only);
    EXPECT_TRUE(spaced->http_only);
    EXPECT_EQ(spaced->path, "/docs");

    // Without a usable Path the cookie gets the request path up to, but not including, its last
    // slash: /one/two/ gives /one/two, and /one gives / because its only slash is the first. A
    // Path that is empty or does not start with a slash counts as absent. One that does is kept as
    // written, so /p/../q is not resolved.
    struct PathCase { const char* at; const char* header; const char* path; };
    for (const PathCase& c : {PathCase{"http://a.example/", "x=1", "/"},
                              PathCase{"http://a.example/one", "x=1", "/"},
                              PathCase{"http://a.example/one/two/", "x=1", "/one/two"},
                              PathCase{"http://a.example/one/two", "x=1; Path=/p/../q", "/p/../q"},
                              PathCase{"http://a.example/one/two", "x=1; Path=relative", "/one"},
                              PathCase{"http://a.example/one/two", "x=1; path=", "/one"}})
        EXPECT_EQ(parse(c.at, c.header)->path, c.path) << c.header;
}

TEST(SetCookie, ExpiryFromMaxAgeAndExpires) {
    // An empty expires means that the cookie is accepted but has no expiry. 0 is a real expiry,
    // the epoch, which lies before any request and so marks the cookie as expired.
    struct Case { const char* header; std::optional<std::int64_t> expires; };
    // Max-Age beats Expires in whichever order they come, and the last Max-Age counts even if it
    // is malformed: after 10 and then 1x no Max-Age is left, and Expires decides. Zero and
    // negative ages give the epoch. 9223372036854775807 fits 64 bits, but adding it to the current
    // time would overflow, so it leaves no expiry, just like the twenty-digit number that does not
    // fit at all.
    for (const Case& c : {
             Case{"a=1; Max-Age=10", kNow.seconds + 10},
             Case{"a=1; Max-Age=+10", kNow.seconds + 10},
             Case{"a=1; Max-Age=0", 0},
             Case{"a=1; Max-Age=-5", 0},
             Case{"a=1; Max-Age=10; Expires=Sun, 06 Nov 1994 08:49:37 GMT", kNow.seconds + 10},
             Case{"a=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT; Max-Age=10", kNow.seconds + 10},
             Case{"a=1; Max-Age=10; Max-Age=1x; Expires=Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
             Case{"a=1; Max-Age=10; Max-Age=", std::nullopt},
             Case{"a=1; Max-Age=99999999999999999999", std::nullopt},
             Case{"a=1; Max-Age=9223372036854775807", std::nullopt},
             Case{"a=1; Max-Age=-9223372036854775808", 0},
             Case{"a=1; Max-Age= 1 0", std::nullopt},
         }) {
        const auto cookie = parse("http://a.example/", c.header);
        ASSERT_TRUE(cookie) << c.header;
        if (c.expires) {
            ASSERT_TRUE(cookie->expires) << c.header;
            EXPECT_EQ(cookie->expires->seconds, *c.expires) << c.header;
        } else {
            EXPECT_FALSE(cookie->expires) << c.header;
        }
    }
}

TEST(SetCookie, DomainAttribute) {
    // Where domain is null the whole cookie must be refused, and host_only is not looked at.
    struct Case {
        const char* at;
        const char* header;
        const char* domain;  // nullptr: ignored
        bool host_only;
    };
    // Leading dots go and letters are lowered, so ..EXAMPLE.Com becomes example.com; a lone dot
    // leaves nothing and the cookie stays host-only. A domain must match whole labels: ample.com
    // ends the text of example.com but is no parent of it. An IP address has no parents and
    // matches only itself. Whether the stored domain ends in a dot follows the request's host, not
    // the attribute.
    for (const Case& c : {
             Case{"http://www.example.com/", "a=1; Domain=..EXAMPLE.Com", "example.com", false},
             Case{"http://www.example.com/", "a=1; Domain=www.example.com", "www.example.com", false},
             Case{"http://www.example.com/", "a=1; Domain=.", "www.example.com", true},
             Case{"http://www.example.com/", "a=1; Domain=com", nullptr, false},
             Case{"http://www.example.com/", "a=1; Domain=other.example.com", nullptr, false},
             Case{"http://www.example.com/", "a=1; Domain=ample.com", nullptr, false},
             Case{"http://127.0.0.1/", "a=1; Domain=0.0.1", nullptr, false},
             Case{"http://127.0.0.1/", "a=1; Domain=127.0.0.1", "127.0.0.1", false},
             Case{"http://a.b.example.co.uk/", "a=1; Domain=example.co.uk", "example.co.uk", false},
             Case{"http://example.co.uk/", "a=1; Domain=co.uk", nullptr, false},
             // A wildcard rule's base is a public suffix too.
             Case{"http://a.b.kawasaki.jp/", "a=1; Domain=kawasaki.jp", nullptr, false},
             Case{"http://a.b.kawasaki.jp/", "a=1; Domain=b.kawasaki.jp", nullptr, false},
             // An exception rule makes its name registrable.
             Case{"http://www.city.kawasaki.jp/", "a=1; Domain=city.kawasaki.jp", "city.kawasaki.jp", false},
             // A final dot names the same domain and does not hide a suffix.
             Case{"http://x.com./", "a=1; Domain=com.", nullptr, false},
             Case{"http://www.example.com./", "a=1; Domain=example.com.", "example.com.", false},
             Case{"http://www.example.com/", "a=1; Domain=example.com.", "example.com", false},
             Case{"http://www.example.com/", "a=1; Domain=www.example.com.", "www.example.com", false},
             Case{"http://www.example.com./", "a=1; Domain=example.com", "example.com.", false},
             Case{"http://www.example.com/", "a=1; Domain=com..", nullptr, false},
             // A public suffix naming itself keeps a host-only cookie.
             Case{"http://co.uk/", "a=1; Domain=co.uk", "co.uk", true},
             Case{"http://kawasaki.jp/", "a=1; Domain=Kawasaki.JP", "kawasaki.jp", true},
             Case{"http://CO.UK/", "a=1; Domain=co.uk.", "co.uk", true},
         }) {
        const auto cookie = parse(c.at, c.header);
        // A Domain that does not fit refuses the cookie outright; it does not fall back to a
        // host-only one.
        if (!c.domain) {
            EXPECT_FALSE(cookie) << c.at << " " << c.header;
            continue;
        }
        ASSERT_TRUE(cookie) << c.at << " " << c.header;
        EXPECT_EQ(cookie->domain, c.domain) << c.header;
        EXPECT_EQ(cookie->host_only, c.host_only) << c.header;
    }
}

TEST(SetCookie, ControlBytesIgnoreTheWholeHeader) {
    // The rows with a NUL give their length, because a plain literal would end there and leave
    // a=b, a valid cookie. The literal after \x08 is split because the b would otherwise be read
    // as another hex digit.
    const std::string refused[] = {
        "a=b\rX-Injected: 1",
        "a=b\r\nX-Injected: 1",
        "a=b\n",
        "a=b\r",
        std::string("a=b\0c", 5),
        std::string("a\0=b", 5),
        "a\x01=b",
        "a=\x08" "b",
        "a=b\x0b",
        "a=b\x1f",
        "a=b\x7f",
        "a=b; Path=/\x01",
        "a=b; Domain=example.com\r",
    };
    // The check has to see the header before anything is trimmed: a=b followed by a line feed
    // would otherwise lose the control byte as white space and pass. It covers the attributes too,
    // not just the pair.
    for (const std::string& header : refused)
        EXPECT_FALSE(parse_set_cookie(url("http://www.example.com/"), header, kNow)) << ::testing::PrintToString(header);

    // A tab is no control byte here, nor are bytes above ASCII.
    const auto tabbed = parse("http://www.example.com/", "a=b\tc");
    ASSERT_TRUE(tabbed);
    EXPECT_EQ(tabbed->value, "b\tc");
    // The lone byte ff is not valid UTF-8, yet the value is kept byte for byte.
    const auto high = parse("http://www.example.com/", "a=\xc3\xa9\xff");
    ASSERT_TRUE(high);
    EXPECT_EQ(high->value, "\xc3\xa9\xff");
}

// The attribute counts by its presence, in any case, so secure=no still asks for a secure scheme.
// On http and ws the cookie is refused rather than stored without the flag.
TEST(SetCookie, SecureNeedsASecureScheme) {
    EXPECT_FALSE(parse("http://a.example/", "a=1; Secure"));
    EXPECT_FALSE(parse("ws://a.example/", "a=1; secure=no"));
    EXPECT_TRUE(parse("https://a.example/", "a=1; Secure")->secure);
    EXPECT_TRUE(parse("wss://a.example/", "a=1; SECURE")->secure);
}

// Name and value together may take 4096 bytes, the equals sign not counted: 96 + 4000 just fits
// and 96 + 4001 does not.
TEST(SetCookie, OversizedCookiesAreIgnored) {
    const std::string name(96, 'n');
    EXPECT_TRUE(parse_set_cookie(url("http://a.example/"), name + "=" + std::string(4000, 'v'), kNow));
    EXPECT_FALSE(parse_set_cookie(url("http://a.example/"), name + "=" + std::string(4001, 'v'), kNow));
}

TEST(CookieJar, HeaderOrderAndPathMatching) {
    auto jar = CookieJar::create();
    // The request path /docs/index gives b and c the default path /docs, beside / for a and /docs/
    // for d.
    store(*jar, "http://a.example/docs/index", {"a=1; Path=/", "b=2", "c=3", "d=4; Path=/docs/"});
    // Longer paths come first: /docs/, then /docs, then /. Between b and c, whose paths are equal,
    // the one created earlier leads.
    EXPECT_EQ(header_for(*jar, "http://a.example/docs/x"), "d=4; b=2; c=3; a=1");
    EXPECT_EQ(header_for(*jar, "http://a.example/docs/"), "d=4; b=2; c=3; a=1");
    // The cookie path /docs/ does not cover /docs itself, and /docs does not cover /docsx, where
    // the prefix ends in the middle of a segment.
    EXPECT_EQ(header_for(*jar, "http://a.example/docs"), "b=2; c=3; a=1");
    EXPECT_EQ(header_for(*jar, "http://a.example/docsx"), "a=1");
    EXPECT_EQ(header_for(*jar, "http://A.EXAMPLE/docs?q"), "b=2; c=3; a=1");
    EXPECT_EQ(header_for(*jar, "http://sub.a.example/"), std::nullopt);  // host-only

    // Re-setting b moves it to the end of the list but keeps its place.
    store(*jar, "http://a.example/docs/index", {"b=22"});
    EXPECT_EQ(jar->cookies().back().cookie.value, "22");
    EXPECT_EQ(header_for(*jar, "http://a.example/docs/x"), "d=4; b=22; c=3; a=1");
}

TEST(CookieJar, DomainCookiesSecureCookiesAndExpiry) {
    auto jar = CookieJar::create();
    store(*jar, "https://www.example.com/", {"wide=1; Domain=example.com", "safe=2; Secure", "old=3; Max-Age=5"});
    EXPECT_EQ(header_for(*jar, "https://deep.sub.example.com/"), "wide=1");
    EXPECT_EQ(header_for(*jar, "http://www.example.com/"), "wide=1; old=3");
    EXPECT_EQ(header_for(*jar, "wss://www.example.com/"), "wide=1; safe=2; old=3");
    EXPECT_EQ(header_for(*jar, "https://notexample.com/"), std::nullopt);
    // Expired cookies are skipped, not removed, when the header is built.
    EXPECT_EQ(jar->cookie_header_for(url("http://www.example.com/"), WallTime{kNow.seconds + 5, 0}), "wide=1");
    // The header above was built at kNow + 5, exactly the expiry of old, so a cookie is already
    // dead in the second it expires.
    EXPECT_EQ(jar->cookies().size(), 3u);
    // The next response head purges them.
    jar->store_response_cookies(url("http://www.example.com/"), {}, WallTime{kNow.seconds + 5, 0});
    EXPECT_EQ(jar->cookies().size(), 2u);
}

TEST(CookieJar, ASiblingCannotInjectALineIntoTheCookieHeader) {
    auto jar = CookieJar::create();
    // Refusal works per header, not per response: the second cookie is stored and reaches the
    // sibling host, which shows that only the control byte kept the first one out.
    store(*jar, "https://evil.example.com/", {"a=b\rX-Injected: 1; Domain=example.com", "c=d; Domain=example.com"});
    EXPECT_EQ(header_for(*jar, "https://www.example.com/"), "c=d");
}

TEST(CookieJar, ADomainWithAFinalDotIsSentBack) {
    auto jar = CookieJar::create();
    store(*jar, "https://www.example.com/", {"a=1; Domain=example.com.", "b=2; Domain=www.example.com."});
    EXPECT_EQ(header_for(*jar, "https://www.example.com/"), "a=1; b=2");
    EXPECT_EQ(header_for(*jar, "https://deep.www.example.com/"), "a=1; b=2");
    EXPECT_EQ(header_for(*jar, "https://other.example.com/"), "a=1");

    // The other way round: the request's host has the final dot, so the stored domain gets one as
    // well and matches requests that spell the host that way.
    auto dotted = CookieJar::create();
    store(*dotted, "https://www.example.com./", {"a=1; Domain=example.com"});
    EXPECT_EQ(header_for(*dotted, "https://www.example.com./"), "a=1");
}

// A request host is the ASCII form of the name, however the URL spells it,
// so a cookie set through one spelling is sent to the others; a Domain
// attribute outside ASCII names no request host and is ignored.
TEST(CookieJar, InternationalHostsShareCookiesInEitherSpelling) {
    struct Case {
        const char* set_at;
        const char* header;
        const char* sent_to;
        std::optional<std::string> sent;
    };
    // The literals are split where a letter such as the c of cher would be read as part of the hex
    // escape before it. The bytes e3 80 82 are an ideographic full stop, which separates labels
    // like a plain dot.
    for (const Case& c : {
             Case{"https://xn--bcher-kva.example/", "a=1", "https://b\xc3\xbc" "cher.example/", "a=1"},
             Case{"https://B\xc3\x9c" "CHER.example/", "a=1", "https://xn--bcher-kva.example/", "a=1"},
             Case{"https://www.b\xc3\xbc" "cher\xe3\x80\x82" "example/", "a=1; Domain=XN--BCHER-KVA.example",
                  "https://shop.b\xc3\xbc" "cher.example/", "a=1"},
             Case{"https://ab--c.b\xc3\xbc" "cher.example/", "a=1", "https://AB--C.xn--bcher-kva.example/", "a=1"},
             Case{"https://www.b\xc3\xbc" "cher.example/", "a=1; Domain=b\xc3\xbc" "cher.example",
                  "https://www.b\xc3\xbc" "cher.example/", std::nullopt},
             // 公司.cn is a public suffix in either form.
             Case{"https://shop.example.\xe5\x85\xac\xe5\x8f\xb8.cn/", "a=1; Domain=xn--55qx5d.cn",
                  "https://other.xn--55qx5d.cn/", std::nullopt},
         }) {
        auto jar = CookieJar::create();
        store(*jar, c.set_at, {c.header});
        EXPECT_EQ(header_for(*jar, c.sent_to), c.sent) << c.set_at << " " << c.header;
    }
}

TEST(CookieJar, MaxAgeZeroDeletes) {
    // A stored cookie is found by name, domain and path; the value plays no part, so id=x and id=
    // delete id=1 too.
    for (const char* deleting : {"id=1; Max-Age=0", "id=x; Max-Age=-5", "id=; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}) {
        auto jar = CookieJar::create();
        store(*jar, "http://a.example/", {"id=1", "other=2"});
        store(*jar, "http://a.example/", {deleting});
        // The deleting cookie is not stored itself, so only other remains.
        ASSERT_EQ(jar->cookies().size(), 1u) << deleting;
        EXPECT_EQ(jar->cookies()[0].cookie.name, "other");
    }
    // Another path is another cookie.
    auto jar = CookieJar::create();
    store(*jar, "http://a.example/", {"id=1"});
    store(*jar, "http://a.example/", {"id=1; Path=/x; Max-Age=0"});
    EXPECT_EQ(jar->cookies().size(), 1u);
}

TEST(CookieJar, DomainLimitEvictsExpiredThenLeastRecentlyStored) {
    auto jar = CookieJar::create();
    Headers headers;
    for (int i = 0; i < 50; ++i)
        headers.emplace_back("set-cookie", fmt::format("c{}=v; Max-Age={}", i, i == 7 ? 100 : 1000));
    jar->store_response_cookies(url("http://a.example/"), headers, kNow);
    ASSERT_EQ(jar->cookies().size(), 50u);
    // c7 has expired by now: it goes first, before the oldest.
    const WallTime later{kNow.seconds + 200, 0};
    // Purging c7 leaves 49 cookies and new1 brings them back to 50, so no live cookie has to go
    // and c0 stays in front. With new2 nothing has expired any more, and c0 is evicted.
    jar->store_response_cookies(url("http://a.example/"), {{"Set-Cookie", "new1=v"}}, later);
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& stored : jar->cookies()) out.push_back(stored.cookie.name);
        return out;
    };
    const std::vector<std::string> after_first = names();
    EXPECT_EQ(after_first.size(), 50u);
    EXPECT_EQ(std::count(after_first.begin(), after_first.end(), "c7"), 0);
    EXPECT_EQ(after_first.front(), "c0");
    jar->store_response_cookies(url("http://a.example/"), {{"Set-Cookie", "new2=v"}}, later);
    EXPECT_EQ(names().front(), "c1");
    EXPECT_EQ(names().back(), "new2");
    // Another domain is counted apart.
    jar->store_response_cookies(url("http://b.example/"), {{"Set-Cookie", "b=v"}}, later);
    EXPECT_EQ(jar->cookies().size(), 51u);
}

TEST(CookieJar, JarLimitEvictsTheLeastRecentlyStored) {
    auto jar = CookieJar::create();
    // Sixty domains with 50 cookies each fill the jar with 3000 without any domain passing its own
    // limit, so the next cookie can only run into the limit of the whole jar.
    for (int d = 0; d < 60; ++d) {
        Headers headers;
        for (int i = 0; i < 50; ++i) headers.emplace_back("Set-Cookie", fmt::format("c{}=v", i));
        jar->store_response_cookies(url(fmt::format("http://d{}.example/", d).c_str()), headers, kNow);
    }
    ASSERT_EQ(jar->cookies().size(), kMaxCookiesPerJar);
    store(*jar, "http://last.example/", {"x=1"});
    const auto cookies = jar->cookies();
    EXPECT_EQ(cookies.size(), kMaxCookiesPerJar);
    // Exactly one cookie made room: c0 of the first domain, the one stored longest ago.
    EXPECT_EQ(cookies.front().cookie.name, "c1");
    EXPECT_EQ(cookies.front().cookie.domain, "d0.example");
    EXPECT_EQ(cookies.back().cookie.domain, "last.example");
    EXPECT_EQ(header_for(*jar, "http://d0.example/").value().substr(0, 5), "c1=v;");
}

TEST(CookieJar, OnlySetCookieHeadersCount) {
    auto jar = CookieJar::create();
    // The header name is compared in any case but as a whole, so Set-Cookie2 does not count.
    jar->store_response_cookies(url("http://a.example/"),
                                {{"SET-COOKIE", "a=1"}, {"Set-Cookie2", "b=2"}, {"Cookie", "c=3"}}, kNow);
    EXPECT_EQ(header_for(*jar, "http://a.example/"), "a=1");
}

}  // namespace
}  // namespace vesk_part_http
