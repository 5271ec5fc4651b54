// The lookup over the Public Suffix List that the module compiles: the list's
// own test cases, the lookup's edge cases on real rules, and what went in.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "public_suffix/detail/compiled_rules.h"
#include "vesk/part_http/public_suffix/public_suffix.h"

namespace vesk_part_http {
namespace {

std::size_t suffix_len(std::string_view host) {
    LabelIter labels(host);
    return public_suffix_len(labels);
}

std::string read_file(const std::string& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return text;
    char buffer[8192];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

// The adaptor between the list's test cases and the lookup: ASCII letters
// are lower-cased first; a null, empty or leading-dot input has no
// registrable domain; otherwise it is the public suffix plus one label, and
// none when the host is itself a public suffix.
std::optional<std::string> registrable_domain(std::optional<std::string> input) {
    if (!input || input->empty() || input->front() == '.') return std::nullopt;
    std::string host = *input;
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::size_t len = suffix_len(host);
    if (len == 0 || len >= host.size()) return std::nullopt;
    // host[size - len - 1] is the dot before the suffix; the label before it
    // completes the registrable domain.
    const std::size_t dot = host.size() - len - 1;
    const std::size_t start = host.rfind('.', dot == 0 ? std::string::npos : dot - 1);
    return host.substr(start == std::string::npos || dot == 0 ? 0 : start + 1);
}

// One argument of checkPublicSuffix(...): null or a quoted text.
std::optional<std::optional<std::string>> parse_argument(std::string_view& rest) {
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    if (rest.starts_with("null")) {
        rest.remove_prefix(4);
        return std::optional<std::string>();
    }
    if (!rest.starts_with('\'')) return std::nullopt;
    const std::size_t close = rest.find('\'', 1);
    if (close == rest.npos) return std::nullopt;
    std::optional<std::string> text(std::string(rest.substr(1, close - 1)));
    rest.remove_prefix(close + 1);
    return text;
}

TEST(PublicSuffixList, PassesTheListsOwnTestCases) {
    const std::string path = std::string(VESK_SOURCE_DIR) + "/part-http/data/public-suffix-list/test_psl.txt";
    const std::string text = read_file(path);
    ASSERT_FALSE(text.empty()) << "cannot read " << path;

    int line_number = 0;
    int checked = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++line_number;
        if (!line.starts_with("checkPublicSuffix(")) continue;

        std::string_view rest = line.substr(std::string_view("checkPublicSuffix(").size());
        const auto input = parse_argument(rest);
        while (rest.starts_with(' ') || rest.starts_with(',')) rest.remove_prefix(1);
        const auto expected = parse_argument(rest);
        if (!input || !expected || !rest.starts_with(");")) {
            ADD_FAILURE() << path << ":" << line_number << ": cannot read the case \"" << line << "\"";
            continue;
        }
        EXPECT_EQ(registrable_domain(*input), *expected) << path << ":" << line_number << ": " << line;
        ++checked;
    }
    // Guards against a file read that silently found nothing to check.
    EXPECT_GT(checked, 0);
}

TEST(PublicSuffixList, EdgeCasesOfTheLookup) {
    struct Case {
        std::string_view host;
        std::string_view suffix;  // the tail the lookup must mark
    };
    const Case cases[] = {
        // nothing, and a trailing dot whatever precedes it
        {"", ""},
        {"com.", ""},
        {"example.co.uk.", ""},
        {".", ""},
        // one label, listed or not, and unlisted top-level labels
        {"com", "com"},
        {"localhost", "localhost"},
        {"www.example.invalidtld", "invalidtld"},
        {"x", "x"},
        {"a.b.q", "q"},
        {"host.abcdefghijklmnopqrstuvwxyzabcdefghij", "abcdefghijklmnopqrstuvwxyzabcdefghij"},
        // letter case: nothing matches, even where the lower-case form has rules
        {"example.co.UK", "UK"},
        {"example.CO.uk", "uk"},
        {"www.City.kawasaki.jp", "City.kawasaki.jp"},  // the wildcard, not the exception
        // a top-level label with deeper rules as the whole host
        {"uk", "uk"},
        {"jp", "jp"},
        // more labels than the longest matching rule
        {"a.b.c.example.co.uk", "co.uk"},
        {"www.test.k12.ak.us", "k12.ak.us"},
        // a host equal to a rule is its own public suffix
        {"ide.kyoto.jp", "ide.kyoto.jp"},
        // a node that is no rule falls back to the nearest rule above it
        {"kawasaki.jp", "jp"},
        // wildcards, also deep down, and the empty label they accept
        {"x.kawasaki.jp", "x.kawasaki.jp"},
        {"a.b.kawasaki.jp", "b.kawasaki.jp"},
        {"a..kawasaki.jp", ".kawasaki.jp"},
        {"host.x.compute.amazonaws.com", "x.compute.amazonaws.com"},
        {"compute.amazonaws.com", "com"},
        // exception rules: the rule without its leftmost label
        {"city.kawasaki.jp", "kawasaki.jp"},
        {"www.city.kawasaki.jp", "kawasaki.jp"},
        {"cityx.kawasaki.jp", "cityx.kawasaki.jp"},
        {"www.ck", "ck"},
        {"test.ck", "test.ck"},
        {"ck", "ck"},
        // the six wildcard-only top-level labels
        {"mm", "mm"},
        {"c.mm", "c.mm"},
        {"b.c.mm", "c.mm"},
        {".mm", ".mm"},
        {"x.pg", "x.pg"},
        // private section rules count as ICANN ones do
        {"user.github.io", "github.io"},
        {"a.user.github.io", "github.io"},
        // internationalized rules in both forms, and mixed forms
        {"www.食狮.公司.cn", "公司.cn"},
        {"www.xn--85x722f.xn--55qx5d.cn", "xn--55qx5d.cn"},
        {"a.個人.香港", "個人.香港"},
        {"a.xn--gmqw5a.xn--j6w193g", "xn--gmqw5a.xn--j6w193g"},
        {"a.個人.xn--j6w193g", "xn--j6w193g"},
        {"a.xn--gmqw5a.香港", "香港"},
        // bytes that are not UTF-8, or not whole characters of a rule
        {"\xff\xfe.com", "com"},
        {"example.\xe4\xb8\xad", "\xe4\xb8\xad"},
        {"example.\xe4\xb8\xad\xe5\x9b", "\xe4\xb8\xad\xe5\x9b"},
        {"\xff.\xe5\x85\xac\xe5\x8f\xb8.cn", "\xe5\x85\xac\xe5\x8f\xb8.cn"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.host.ends_with(c.suffix)) << "bad case " << c.host;
        EXPECT_EQ(suffix_len(c.host), c.suffix.size()) << "host \"" << c.host << "\"";
    }
}

TEST(PublicSuffixList, DoneIteratorYieldsZero) {
    LabelIter labels("example.com");
    while (labels.next_label()) {
    }
    EXPECT_EQ(public_suffix_len(labels), 0u);
}

TEST(PublicSuffixList, CompiledTheWholeSnapshot) {
    // The snapshot in data/public-suffix-list (new gTLDs imported 2026-07-24),
    // counted independently of the generator. Rules that decide a result are
    // counted once per node that holds them: every rule with a label outside
    // ASCII twice, a top-level rule only where rules lie below it. Refreshing
    // the list changes these numbers; see that folder's README.
    const detail::CompiledRuleCounts& counts = detail::compiled::kCompiledRuleCounts;
    EXPECT_EQ(counts.icann_rules, 6109u);
    EXPECT_EQ(counts.private_rules, 3312u);
    EXPECT_EQ(counts.top_level_wildcard_rules, 6u);
    EXPECT_EQ(counts.wildcard_rules, 283u);
    EXPECT_EQ(counts.exception_rules, 8u);
    EXPECT_EQ(counts.internationalized_rules_per_form, 299u);
    EXPECT_EQ(counts.internationalized_top_level_labels_per_form, 160u);
    EXPECT_EQ(counts.top_level_labels, 1609u);
    EXPECT_EQ(counts.top_level_leaf_labels, 1280u);
    EXPECT_EQ(counts.top_level_rule_labels_with_matcher, 321u);
    EXPECT_EQ(counts.top_level_non_rule_labels_with_matcher, 2u);
    EXPECT_EQ(counts.top_level_wildcard_only_labels, 6u);
    EXPECT_EQ(counts.longest_label_below_top_level, 31u);
    EXPECT_EQ(counts.longest_rule_bytes, 58u);
    EXPECT_EQ(counts.deepest_rule_labels, 7u);
    // Shared matchers serve identical subtrees with suffixes of one length.
    EXPECT_LT(counts.distinct_matchers, counts.nodes_with_matcher);
}

}  // namespace
}  // namespace vesk_part_http
