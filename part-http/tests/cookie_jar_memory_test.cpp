// What building a Cookie header costs for long hosts, measured at the
// allocator: a request's host comes from outside (a map style names its
// tile servers), so the work must stay in proportion to the host's length.
//
// This program replaces the global operator new and delete to count the
// bytes allocated (vesk/testing/counting_heap.h).
#include <string>

#include <gtest/gtest.h>

#include "vesk/part_http/client/cookie_jar.h"
#include "vesk/testing/counting_heap.h"

namespace vesk_part_http {
namespace {

const WallTime kNow{1'700'000'000, 0};

std::string labels(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "a.";
    return out;
}

// A host of ten thousand labels: looking up every parent domain in the jar
// copied and hashed each of them, 100 MB for 20 KB of host, under the jar's
// lock (a second for 400 KB). Only parents no longer than a stored domain
// can name one; the header is the same.
TEST(CookieJarMemory, AHeaderForAHostOfManyLabelsCostsInProportionToIt) {
    // A domain cookie set by a host of 300 bytes: the longest domain the jar
    // holds, which a request below it must still find.
    const std::string long_domain = labels(144) + "example.net";
    struct Case {
        const char* name;
        std::string host;
        std::optional<std::string> header;
    };
    const Case cases[] = {
        {"below a short domain", labels(10000) + "example.com", "short=1"},
        {"below the longest domain", labels(10000) + long_domain, "long=2"},
        {"just below the longest domain", "b." + long_domain, "long=2"},
        {"under no stored domain", labels(10000) + "example.org", std::nullopt},
    };

    auto jar = CookieJar::create();
    jar->store_response_cookies(Url::parse("https://www.example.com/").value(),
                                {{"Set-Cookie", "short=1; Domain=example.com"}}, kNow);
    jar->store_response_cookies(Url::parse("https://x." + long_domain + "/").value(),
                                {{"Set-Cookie", "long=2; Domain=" + long_domain}}, kNow);
    ASSERT_EQ(jar->cookies().size(), 2u);

    for (const Case& c : cases) {
        const Url url = Url::parse("https://" + c.host + "/").value();
        std::optional<std::string> header;
        const std::size_t allocated =
            vesk_testing::heap_allocated_during([&] { header = jar->cookie_header_for(url, kNow); });
        EXPECT_EQ(header, c.header) << c.name;
        // A few copies of the host, and of the parents that a stored domain
        // is as long as.
        EXPECT_LE(allocated, 8 * c.host.size() + 64 * 1024) << c.name << ", a host of " << c.host.size() << " bytes";
    }
}

}  // namespace
}  // namespace vesk_part_http
