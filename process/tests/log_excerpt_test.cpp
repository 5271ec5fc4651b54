#include <string>

#include <gtest/gtest.h>

#include "vesk/process/log.h"

namespace vesk_process {
namespace {

TEST(LogExcerpt, KeepsATextUpToTheLimitAndShowsALongerOneByItsEndsCutBeforeACharacter) {
    const std::string at_limit(kLogExcerptBytes, 'a');
    const std::string euro = "\xe2\x82\xac";  // three bytes
    const std::string ellipsis = "\xe2\x80\xa6";
    const auto middle = [&](std::size_t size) { return ellipsis + " (" + std::to_string(size) + " bytes) " + ellipsis; };
    const std::string head(kLogExcerptHeadBytes, 'h');
    const std::string tail(kLogExcerptTailBytes, 't');
    const std::string filler(kLogExcerptBytes, '-');
    struct Case { const char* name; std::string text; std::string expected; };
    const Case cases[] = {
        {"empty", "", ""},
        {"short", "layer hills", "layer hills"},
        {"exactly the limit", at_limit, at_limit},
        {"one byte over", head + "x" + std::string(kLogExcerptBytes - kLogExcerptHeadBytes, 't'),
         head + middle(kLogExcerptBytes + 1) + std::string(kLogExcerptTailBytes, 't')},
        // The head's cut falls inside the euro sign: the head ends before it.
        {"a character across the head's cut", head.substr(1) + euro + filler + tail,
         head.substr(1) + middle(kLogExcerptBytes * 2 + 2) + tail},
        {"a character ending at the head's cut", head.substr(3) + euro + filler + tail,
         head.substr(3) + euro + middle(kLogExcerptBytes * 2) + tail},
        // The tail's cut falls inside the euro sign: the tail starts after it.
        {"a character across the tail's cut", head + filler + euro + tail.substr(1),
         head + middle(kLogExcerptBytes * 2 + 2) + tail.substr(1)},
        {"a character starting at the tail's cut", head + filler + euro + tail.substr(3),
         head + middle(kLogExcerptBytes * 2) + euro + tail.substr(3)},
    };
    for (const Case& c : cases) EXPECT_EQ(log_excerpt(c.text), c.expected) << c.name;

    // Ten megabytes of one name give a record of about a kilobyte.
    const std::string huge(10u << 20, 'n');
    EXPECT_LE(log_excerpt(huge).size(), kLogExcerptBytes + 32);
    EXPECT_NE(log_excerpt(huge).find("(10485760 bytes)"), std::string::npos);
}

}  // namespace
}  // namespace vesk_process
