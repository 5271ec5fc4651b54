// The lookup reads hosts a word at a time: these cases hold each host in a
// heap block of exactly its own size (so that a read past it shows under the
// address sanitizer) and move its labels across every word boundary, from
// hosts shorter than one word to hosts longer than the lookup's fast path.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "vesk/part_http/public_suffix/public_suffix.h"

namespace vesk_part_http {
namespace {

// The lookup over a copy of `host` that owns no byte beyond it.
std::size_t suffix_len_of_exact_copy(std::string_view host) {
    const std::unique_ptr<char[]> bytes(new char[host.size() == 0 ? 1 : host.size()]);
    if (!host.empty()) std::memcpy(bytes.get(), host.data(), host.size());
    LabelIter labels(std::string_view(bytes.get(), host.size()));
    return public_suffix_len(labels);
}

TEST(PublicSuffixHostBytes, AnswersDoNotDependOnWhereTheLabelsFall) {
    struct Case {
        std::string_view tail;    // the host's right end, decided by the rules alone
        std::size_t suffix;       // its public suffix's length, whatever stands left of it
    };
    const Case cases[] = {
        {"b.kawasaki.jp", 13},          // a wildcard takes the label
        {"city.kawasaki.jp", 11},       // an exception reads no further
        {"example.co.uk", 5},
        {"x.a.b.c.d.e.q", 1},           // no rule: the last label alone
        {"host.x.compute.amazonaws.com", 23},
        {"user.github.io", 9},
        // Rules with labels longer than 16 bytes, two of which share their
        // first and their last eight bytes, and a made-up label that shares
        // them too but no rule names.
        {"host.xn--valle-aoste-ebb.it", 22},
        {"host.xn--valledaoste-ebb.it", 22},
        {"host.xn--vallexaoste-ebb.it", 2},
        {"a.friuli-venezia-giulia.it", 24},
        {"a.friuli-venezia-giulib.it", 2},
        // internationalized, in both forms
        {"www.食狮.公司.cn", 9},
        {"www.xn--85x722f.xn--55qx5d.cn", 13},
    };
    for (const Case& c : cases) {
        // A left part of 0 to 70 bytes moves every dot of the tail across
        // the boundaries of eight-byte words and past 64 bytes in all.
        for (std::size_t left = 0; left <= 70; ++left) {
            std::string host;
            if (left > 0) host = std::string(left - 1, 'a') + ".";
            host += c.tail;
            EXPECT_EQ(suffix_len_of_exact_copy(host), c.suffix) << "host \"" << host << "\"";
        }
    }
}

TEST(PublicSuffixHostBytes, HostsShorterThanOneWord) {
    struct Case {
        std::string_view host;
        std::size_t suffix;
    };
    const Case cases[] = {
        {"", 0},     {".", 0},        {"a.", 0},      {"q", 1},       {"uk", 2},      {"co.uk", 5},
        {"a.co.uk", 5}, {"ck", 2},    {"a.ck", 4},    {"www.ck", 2},  {"mm", 2},      {"c.mm", 4},
        {".mm", 3},  {"a..mm", 3},    {"a.b.c", 1},   {"UK", 2},      {"\xff.uk", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(suffix_len_of_exact_copy(c.host), c.suffix) << "host \"" << c.host << "\"";
}

TEST(PublicSuffixHostBytes, LeavesTheIteratorWhereItsOwnStepsWould) {
    struct Case {
        std::string_view host;
        std::size_t remaining;  // after the lookup
        bool done;
    };
    const Case cases[] = {
        {"www.example.com", 3, false},    // com, then example, which names no rule below it
        {"example.com", 7, true},         // the leftmost label was taken
        {"com", 3, true},
        {"a.b.c.city.kawasaki.jp", 5, false},  // jp, kawasaki, city: the exception stops the walk
        {"x.y.mm", 1, false},             // mm and the label its wildcard takes
        {"www.example.invalidtld", 11, false},
    };
    for (const Case& c : cases) {
        LabelIter labels(c.host);
        (void)public_suffix_len(labels);
        EXPECT_EQ(labels.remaining, c.remaining) << "host \"" << c.host << "\"";
        EXPECT_EQ(labels.done, c.done) << "host \"" << c.host << "\"";
    }
}

}  // namespace
}  // namespace vesk_part_http
