#include <string>

#include <gtest/gtest.h>

#include "vesk/part_http/client/url.h"

namespace vesk_part_http {
namespace {

struct Case {
    const char* input;
    const char* href;  // nullptr: refused
    const char* reason = "";
};

void expect_cases(std::initializer_list<Case> cases, const Url* base = nullptr) {
    for (const Case& c : cases) {
        auto url = base ? Url::parse(c.input, *base) : Url::parse(c.input);
        if (c.href) {
            ASSERT_TRUE(url.ok()) << c.input << ": " << url.error().reason;
            EXPECT_EQ(url->href(), c.href) << c.input;
        } else {
            ASSERT_FALSE(url.ok()) << c.input << " gave " << url->href();
            EXPECT_EQ(url.error().reason, c.reason) << c.input;
        }
    }
}

TEST(Url, ReadsSpecialUrlsAsBrowsersDo) {
    expect_cases({
        {"  http://example.com/a  ", "http://example.com/a"},
        {"\x01 https://example.com \x1f", "https://example.com/"},
        {"http://example.com", "http://example.com/"},
        {"HTTP://EXAMPLE.com/A/B", "http://example.com/A/B"},
        {"http://example.com:80/", "http://example.com/"},
        {"https://example.com:443/", "https://example.com/"},
        {"ws://example.com:80", "ws://example.com/"},
        {"wss://example.com:443/s", "wss://example.com/s"},
        {"http://example.com:443/", "http://example.com:443/"},
        {"https://example.com:080/", "https://example.com:80/"},
        {"http://example.com:/", "http://example.com/"},
        {"http:\\\\example.com\\a\\b?c\\d", "http://example.com/a/b?c\\d"},
        {"http:example.com/x", "http://example.com/x"},
        {"ht\ttp://exa\nmple.com/a\r\tb", "http://example.com/ab"},
        {"http://user:pa%20ss@example.com/", "http://user:pa%20ss@example.com/"},
        {"http://example.com/a b?q=a b#f g", "http://example.com/a%20b?q=a%20b#f%20g"},
        {"http://example.com/\xc3\xa9?\xc3\xa9", "http://example.com/%C3%A9?%C3%A9"},
        {"http://example.com/?a'b#c`d", "http://example.com/?a%27b#c%60d"},
        {"http://example.com/a^b/{c}?d^e#f^g", "http://example.com/a%5Eb/%7Bc%7D?d^e#f^g"},
        {"http:/example.com/", "http://example.com/"},
    });
}

TEST(Url, LegacyIpv4FormsBecomeDottedQuads) {
    expect_cases({
        {"http://127.0.0.1/", "http://127.0.0.1/"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://127.1", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://0177.0.0.01/", "http://127.0.0.1/"},
        {"http://0x7F.0.0.1./", "http://127.0.0.1/"},
        {"http://192.168.257/", "http://192.168.1.1/"},
        {"http://1.2.3.4.5/", nullptr, "IPv4 address with too many parts"},
        {"http://256.0.0.1/", nullptr, "IPv4 address part out of range"},
        {"http://1.2.3.256/", nullptr, "IPv4 address part out of range"},
        {"http://4294967296/", nullptr, "IPv4 address part out of range"},
        {"http://example.09/", nullptr, "invalid IPv4 address"},
        {"http://1.0x/", "http://1.0.0.0/"},
    });
}

TEST(Url, Ipv6HostsAreCompressed) {
    expect_cases({
        {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
        {"http://[2001:DB8:0:0:1:0:0:1]:8080", "http://[2001:db8::1:0:0:1]:8080/"},
        {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        {"http://[::]/", "http://[::]/"},
        {"http://[1::2::3]/", nullptr, "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, "invalid IPv6 address"},
        {"http://[::1.2.3]/", nullptr, "invalid IPv6 address"},
        {"http://[::1/", nullptr, "unclosed IPv6 address"},
    });
}

TEST(Url, InternationalHostsBecomeAscii) {
    expect_cases({
        {"http://b\xc3\xbc" "cher.example/", "http://xn--bcher-kva.example/"},
        {"http://B\xc3\x9c" "CHER.example/", "http://xn--bcher-kva.example/"},
        {"http://%62%C3%BCcher.example/", "http://xn--bcher-kva.example/"},
        {"http://xn--bcher-kva.example/", "http://xn--bcher-kva.example/"},
        {"http://\xe4\xbe\x8b\xe3\x81\x88.\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88/", "http://xn--r8jz45g.xn--zckzah/"},
        {"http://\xc3\x96" "BB.AT/", "http://xn--bb-eka.at/"},
        // Ideographic and full-width full stops separate labels too.
        {"http://b\xc3\xbc" "cher\xe3\x80\x82" "example\xef\xbc\x8e/", "http://xn--bcher-kva.example./"},
        {"http://fa\xc3\x9f.de/", "http://xn--fa-hia.de/"},
        // Outside the stricter repertoire, still read by the wider one.
        {"http://\xf0\x9f\x98\x80.example/", "http://xn--e28h.example/"},
    });
}

// The checks on hyphens are for international labels: the ASCII labels
// of a host read alike whether or not another label is international.
TEST(Url, AsciiLabelsReadAloneBesideInternationalOnes) {
    expect_cases({
        {"http://ab--c.b\xc3\xbc" "cher.example/", "http://ab--c.xn--bcher-kva.example/"},
        {"http://-a.b\xc3\xbc" "cher.example/", "http://-a.xn--bcher-kva.example/"},
        {"http://R3---SN\xe3\x80\x82" "b\xc3\xbc" "cher.example/", "http://r3---sn.xn--bcher-kva.example/"},
    });
}

// An invalid name is refused: the wider, transitional reading would drop
// its joiners or turn its "ß" into "ss" and so send it to another host.
TEST(Url, InvalidInternationalHostsAreRefused) {
    expect_cases({
        {"http://a\xe2\x80\x8d" "b.example/", nullptr,
         "international host name refused: string contains a forbidden context-j character"},
        {"http://\xe2\x80\x8c" "example.com/", nullptr,
         "international host name refused: string contains a forbidden context-j character"},
        {"http://fa\xc3\x9f\xf0\x9f\x98\x80.de/", nullptr,
         "international host name refused: string contains a disallowed character"},
        {"http://a\xd7\x90.example/", nullptr,
         "international host name refused: string has forbidden bi-directional properties"},
    });
}

TEST(Url, DotSegmentsResolveBelowTheRoot) {
    expect_cases({
        {"http://a/b/c/./../../g", "http://a/g"},
        {"http://a/b/..", "http://a/"},
        {"http://a/b/.", "http://a/b/"},
        {"http://a/../../x", "http://a/x"},
        {"http://a/%2e%2E/x/%2e/y", "http://a/x/y"},
        {"http://a/b/.hidden/..x", "http://a/b/.hidden/..x"},
    });
}

TEST(Url, RefusalsSayWhy) {
    expect_cases({
        {"", nullptr, "empty URL"},
        {" \t ", nullptr, "empty URL"},
        {"/relative/path", nullptr, "relative URL without a base"},
        {"http://", nullptr, "empty host"},
        {"http://user@/x", nullptr, "empty host"},
        {"http://exa mple.com/", nullptr, "forbidden host code point U+0020"},
        {"http://a%3Cb/", nullptr, "forbidden host code point U+003C"},
        {"http://a^b/", nullptr, "forbidden host code point U+005E"},
        {"http://a:99999/", nullptr, "port out of range"},
        {"http://a:12x/", nullptr, "invalid port"},
        {"http://%ff/", nullptr, "host is not valid UTF-8"},
        // A NUL would end the name handed to the IDNA conversion, which
        // would then make a host of only what comes before it.
        {"http://b%C3%BCcher.example%00.other.example/", nullptr, "forbidden host code point U+0000"},
    });
}

TEST(Url, ResolvesReferences) {
    const Url base = Url::parse("http://a/b/c/d;p?q#f").value();
    expect_cases(
        {
            {"g", "http://a/b/c/g"},
            {"./g/", "http://a/b/c/g/"},
            {"../g", "http://a/b/g"},
            {"../../../../g", "http://a/g"},
            {"/g", "http://a/g"},
            {"?y", "http://a/b/c/d;p?y"},
            {"#s", "http://a/b/c/d;p?q#s"},
            {"", "http://a/b/c/d;p?q"},
            {"http:g", "http://a/b/c/g"},
            {"g\\h", "http://a/b/c/g/h"},
            {"//other.example", "http://other.example/"},
            {"\\\\other.example\\x", "http://other.example/x"},
            {"https://Z.example:443/x", "https://z.example/x"},
            {"//", nullptr, "empty host"},
        },
        &base);

    // After "scheme:" of the base's own scheme one slash keeps the base's
    // host, two slashes (in any mix with backslashes) name a new one; another
    // special scheme always names a host.
    for (const char* base_text : {"http://example.org/foo/bar", "ws://example.org/foo/bar"}) {
        const Url other = Url::parse(base_text).value();
        const std::string scheme = other.scheme();
        const std::string same = scheme + ":/example.com/";
        const std::string expected = scheme + "://example.org/example.com/";
        const std::string backslash = scheme + ":\\example.com/";
        const std::string two = scheme + "://example.com/";
        const std::string mixed = scheme + ":\\/example.com/";
        const std::string bare = scheme + ":";
        const std::string bare_expected = scheme + "://example.org/foo/bar";
        expect_cases(
            {
                {same.c_str(), expected.c_str()},
                {backslash.c_str(), expected.c_str()},
                {two.c_str(), two.c_str()},
                {mixed.c_str(), two.c_str()},
                {bare.c_str(), bare_expected.c_str()},
                {"https:/example.com/", "https://example.com/"},
                {"wss:/example.com/", "wss://example.com/"},
            },
            &other);
    }
}

TEST(Url, OtherSchemesAreUrisWithOpaqueOrigins) {
    auto mail = Url::parse("MAILTO:Someone@Example.com");
    ASSERT_TRUE(mail.ok());
    EXPECT_EQ(mail->href(), "mailto:Someone@Example.com");
    EXPECT_FALSE(mail->is_special());
    EXPECT_TRUE(mail->origin().opaque);
    EXPECT_EQ(mail->origin().serialize(), "null");
    EXPECT_FALSE(mail->origin().same_origin(mail->origin()));
    EXPECT_FALSE(Url::parse("foo:a b").ok());

    const Url base = Url::parse("file:///srv/a/b").value();
    EXPECT_EQ(Url::parse("../c", base)->href(), "file:///srv/c");
}

TEST(Url, OriginsAndComponents) {
    struct OriginCase { const char* input; const char* origin; };
    for (const OriginCase& c : {OriginCase{"https://Example.com:8443/x?y#z", "https://example.com:8443"},
                                OriginCase{"http://a:80/", "http://a"},
                                OriginCase{"wss://[::1]:9/", "wss://[::1]:9"},
                                OriginCase{"http://u:p@h/", "http://h"}})
        EXPECT_EQ(Url::parse(c.input)->origin().serialize(), c.origin) << c.input;
    EXPECT_TRUE(Url::parse("http://a/x")->origin().same_origin(Url::parse("HTTP://A:80/y")->origin()));
    EXPECT_FALSE(Url::parse("http://a/")->origin().same_origin(Url::parse("https://a/")->origin()));

    const Url url = Url::parse("https://u:p@host.example:8443/p/q?x=1#frag").value();
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.username(), "u");
    EXPECT_EQ(url.password(), "p");
    EXPECT_EQ(url.host(), "host.example");
    EXPECT_EQ(url.port(), 8443);
    EXPECT_EQ(url.path(), "/p/q");
    EXPECT_EQ(url.query(), "x=1");
    EXPECT_EQ(url.fragment(), "frag");
    EXPECT_EQ(Url::parse("https://h/")->port_or_default(), 443);
    EXPECT_EQ(Url::parse("https://h/")->port(), std::nullopt);
}

TEST(Url, IpAddresses) {
    for (const char* yes : {"127.0.0.1", "[::1]", "::1", "2001:db8::1", "[::ffff:c0a8:1]"})
        EXPECT_TRUE(is_ip_address(yes)) << yes;
    for (const char* no : {"example.com", "127.1", "", "[]", "1.2.3.4.5", "[example]"})
        EXPECT_FALSE(is_ip_address(no)) << no;
}

}  // namespace
}  // namespace vesk_part_http
