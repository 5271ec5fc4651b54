#include <string>

#include <gtest/gtest.h>

#include "vesk/part_http/client/auth.h"
#include "vesk/part_http/client/md5.h"

namespace vesk_part_http {
namespace {

using Kind = AuthScheme::Kind;

std::string md5_hex(std::string_view text) { return *digest_hex("MD5", text); }

TEST(Md5, MatchesTheReferenceSuite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(md5_hex(input), expected) << input;
}

TEST(Md5, PaddingBoundaries) {
    // 55, 56 and 64 bytes put the length in the first block, force a second
    // one, and fill a block exactly.
    EXPECT_EQ(md5_hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    EXPECT_EQ(md5_hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(md5_hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

std::vector<AuthChallenge> parse(std::initializer_list<std::string_view> values) {
    std::vector<AuthChallenge> out;
    for (auto v : values) parse_challenges(v, out);
    return out;
}

TEST(Challenges, ParsingRules) {
    auto quoted = parse({R"(Basic realm="a, b", title="say \"hi\"")"});
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_EQ(quoted[0].scheme.kind, Kind::Basic);
    EXPECT_EQ(quoted[0].param("realm"), "a, b");
    EXPECT_EQ(quoted[0].param("title"), "say \"hi\"");

    auto negotiate = parse({"Negotiate YIIBhgYGKwYBBQUCoIIBejCCAXag"});
    ASSERT_EQ(negotiate.size(), 1u);
    EXPECT_EQ(negotiate[0].scheme.kind, Kind::Negotiate);
    ASSERT_EQ(negotiate[0].params.size(), 1u);
    EXPECT_EQ(negotiate[0].params[0], (std::pair<std::string, std::string>{"token68", "YIIBhgYGKwYBBQUCoIIBejCCAXag"}));

    auto padded = parse({"Negotiate YIIBhg=="});
    ASSERT_EQ(padded[0].params.size(), 1u);
    EXPECT_EQ(padded[0].params[0], (std::pair<std::string, std::string>{"yiibhg", "="}));

    EXPECT_TRUE(parse({"realm=\"x\", , "}).empty()) << "a parameter before any scheme is dropped";

    auto unknown = parse({"  CustomAuth  ,Digest realm=r,nonce=n, NTLM"});
    ASSERT_EQ(unknown.size(), 3u);
    EXPECT_EQ(unknown[0].scheme, (AuthScheme{Kind::Other, "CustomAuth"}));
    EXPECT_EQ(unknown[1].param("nonce"), "n");
    EXPECT_EQ(unknown[2].scheme.kind, Kind::Ntlm);

    auto blank_name = parse({"Bearer =abc"});
    EXPECT_EQ(blank_name[0].params[0].first, "token68");
    EXPECT_EQ(blank_name[0].params[0].second, "=abc");
}

TEST(Challenges, ChoosingPrefersDigestThenTheLastOfEqualRank) {
    auto two_headers = parse({"Basic realm=\"a\"", "Digest realm=\"b\", nonce=\"n\""});
    EXPECT_EQ(choose_challenge(two_headers, false)->scheme.kind, Kind::Digest);

    auto two_digests = parse({"Digest realm=\"first\", nonce=1, Digest realm=\"second\", nonce=2"});
    EXPECT_EQ(choose_challenge(two_digests, false)->param("realm"), "second");

    // Servers list several algorithms, and may list Basic beside them: a
    // Digest challenge the client cannot answer gives way to one it can.
    struct Offer {
        std::vector<std::string_view> headers;
        Kind kind;
        std::optional<std::string> algorithm;
    };
    const Offer offers[] = {
        {{"Digest realm=r, nonce=n, algorithm=MD5", "Digest realm=r, nonce=n, algorithm=SHA-512-256"}, Kind::Digest,
         "MD5"},
        {{"Digest realm=r, nonce=n, algorithm=SHA-256, Digest realm=r, nonce=n, algorithm=SHA-256-sess"}, Kind::Digest,
         "SHA-256"},
        {{"Basic realm=r", "Digest realm=r, nonce=n, algorithm=MD5-sess"}, Kind::Basic, std::nullopt},
        {{"Digest realm=r", "Basic realm=r"}, Kind::Basic, std::nullopt},
        {{"Digest realm=r, nonce=n, algorithm=MD5-sess"}, Kind::Digest, "MD5-sess"},
    };
    for (const Offer& offer : offers) {
        std::vector<AuthChallenge> challenges;
        for (std::string_view header : offer.headers) parse_challenges(header, challenges);
        const auto chosen = choose_challenge(challenges, false);
        ASSERT_TRUE(chosen) << offer.headers[0];
        EXPECT_EQ(chosen->scheme.kind, offer.kind) << offer.headers[0];
        EXPECT_EQ(chosen->param("algorithm"), offer.algorithm) << offer.headers[0];
    }

    auto mixed = parse({"Basic realm=x, Bearer, Foo"});
    EXPECT_EQ(choose_challenge(mixed, true)->scheme.kind, Kind::Bearer) << "the backend answers Basic itself";
    EXPECT_FALSE(choose_challenge(parse({"Basic realm=x, Digest realm=y"}), true));
    EXPECT_FALSE(choose_challenge({}, false));
}

TEST(Challenges, InfoReportsPortsAndProxy) {
    auto challenge = parse({"Basic realm=\"r\""})[0];
    struct Case {
        const char* url;
        std::uint16_t status;
        std::uint16_t port;
    };
    for (const Case& c : {Case{"http://h/", 401, 80}, Case{"https://h/", 407, 443}, Case{"https://h:8443/", 401, 8443},
                          Case{"ftp://h/", 401, 21}, Case{"gopher://h/", 401, 0}}) {
        auto info = make_challenge_info(*Url::parse(c.url), challenge, 2, c.status);
        EXPECT_EQ(info.port, c.port) << c.url;
        EXPECT_EQ(info.is_proxy, c.status == 407);
        EXPECT_EQ(info.realm, "r");
        EXPECT_EQ(info.previous_attempts, 2u);
    }
}

TEST(Credentials, BasicFollowsRfc7617) {
    EXPECT_EQ(basic_authorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

AuthChallenge challenge_of(std::string_view value) { return parse({value})[0]; }

TEST(Digest, Rfc7616Examples) {
    const std::string params =
        R"(realm="http-auth@example.org", qop="auth, auth-int", nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")";
    const std::string cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
    auto md5 = digest_authorization(challenge_of("Digest algorithm=MD5, " + params), "Mufasa", "Circle of Life", "GET",
                                    "/dir/index.html", cnonce);
    EXPECT_EQ(md5,
              "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
              "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", uri=\"/dir/index.html\", algorithm=MD5, "
              "response=\"8ca523f5e9506fed4657c9700eebdbec\", qop=auth, nc=00000001, "
              "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", "
              "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
    auto sha = digest_authorization(challenge_of("Digest algorithm=SHA-256, " + params), "Mufasa", "Circle of Life",
                                    "GET", "/dir/index.html", cnonce);
    ASSERT_TRUE(sha);
    EXPECT_NE(sha->find("response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\""),
              std::string::npos)
        << *sha;
    EXPECT_NE(sha->find("algorithm=SHA-256,"), std::string::npos);
}

TEST(Digest, Rfc2617Example) {
    auto value = digest_authorization(
        challenge_of(R"(Digest realm="testrealm@host.com", qop="auth,auth-int", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", opaque="5ccc069c403ebaf9f0171e9517f40e41")"),
        "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "0a4f113b");
    ASSERT_TRUE(value);
    EXPECT_NE(value->find("response=\"6629fae49393a05397450978507c4ef1\""), std::string::npos) << *value;
}

TEST(Digest, ChallengeVariants) {
    // auth-int alone: no qop mode, so no nc or cnonce.
    auto int_only = digest_authorization(challenge_of("Digest realm=r, nonce=n, qop=auth-int"), "u", "p", "GET", "/",
                                         "c");
    ASSERT_TRUE(int_only);
    EXPECT_EQ(int_only->find("qop="), std::string::npos);
    EXPECT_EQ(int_only->find("cnonce="), std::string::npos);
    EXPECT_NE(int_only->find("response=\"" + md5_hex(md5_hex("u:r:p") + ":n:" + md5_hex("GET:/")) + "\""),
              std::string::npos);

    auto lower = digest_authorization(challenge_of("Digest realm=r, nonce=n, algorithm=md5"), "u", "p", "GET", "/", "c");
    ASSERT_TRUE(lower);
    EXPECT_NE(lower->find("algorithm=md5,"), std::string::npos);

    EXPECT_FALSE(digest_authorization(challenge_of("Digest realm=r, nonce=n, algorithm=MD5-sess"), "u", "p", "GET",
                                      "/", "c"));
    EXPECT_FALSE(digest_authorization(challenge_of("Digest nonce=n"), "u", "p", "GET", "/", "c"));
    EXPECT_FALSE(digest_authorization(challenge_of("Digest realm=r"), "u", "p", "GET", "/", "c"));
}

TEST(Digest, QuotedValuesAreEscapedAndControlCharactersRefused) {
    auto escaped = digest_authorization(challenge_of(R"(Digest realm="a\"b\\c", nonce=n)"), "us\"er", "p", "GET", "/",
                                        "c");
    ASSERT_TRUE(escaped);
    EXPECT_NE(escaped->find(R"(username="us\"er")"), std::string::npos) << *escaped;
    EXPECT_NE(escaped->find(R"(realm="a\"b\\c")"), std::string::npos) << *escaped;

    for (const char* user : {"a\r\nX-Injected: 1", "tab\there", "bell\x07"}) {
        EXPECT_FALSE(digest_authorization(challenge_of("Digest realm=r, nonce=n"), user, "p", "GET", "/", "c"))
            << user;
    }
    EXPECT_FALSE(digest_authorization(challenge_of("Digest realm=\"r\x01\", nonce=n"), "u", "p", "GET", "/", "c"));
    EXPECT_FALSE(digest_authorization(challenge_of("Digest realm=r, nonce=\"n\x7f\""), "u", "p", "GET", "/", "c"));
    EXPECT_FALSE(
        digest_authorization(challenge_of("Digest realm=r, nonce=n, opaque=\"o\x1f\""), "u", "p", "GET", "/", "c"));
}

TEST(Digest, CnonceIsRandomHex) {
    const std::string a = make_cnonce();
    const std::string b = make_cnonce();
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
    set_cnonce_for_testing("fixed");
    EXPECT_EQ(make_cnonce(), "fixed");
    set_cnonce_for_testing(std::nullopt);
    EXPECT_EQ(make_cnonce().size(), 16u);
}

TEST(CredentialCacheTest, MatchesOriginAndRealmExactly) {
    CredentialCache cache;
    auto password = [](std::string user) { return AuthCredential{AuthCredential::Password{std::move(user), "p"}}; };
    cache.store({"https://a.example", "r", password("first")});
    cache.store({"https://a.example", std::nullopt, password("no realm")});
    cache.store({"https://a.example", "r", password("second")});
    EXPECT_EQ(cache.find("https://a.example", "r"), password("second"));
    EXPECT_EQ(cache.find("https://a.example", std::nullopt), password("no realm"));
    EXPECT_FALSE(cache.find("https://a.example", "R"));
    EXPECT_FALSE(cache.find("https://a.example:8443", "r"));
    EXPECT_EQ(cache.entries().size(), 2u);
}

TEST(LoopbackHost, Names) {
    for (const char* host : {"localhost", "LOCALHOST..", "127.0.0.1", "127.255.1.2", "[::1]"}) {
        EXPECT_TRUE(is_loopback_host(host)) << host;
    }
    for (const char* host : {"localhost.example", "128.0.0.1", "[::2]", "example.com", "1127.0.0.1"}) {
        EXPECT_FALSE(is_loopback_host(host)) << host;
    }
}

}  // namespace
}  // namespace vesk_part_http
