// The matcher scheme on small rule sets (data/edge_rules.dat), compiled by
// the same generator as the module's list: each case sits below a made-up
// top-level label that holds only the rules its comment in that file names.
#include <string_view>

#include <gtest/gtest.h>

#include "edge_rules.h"

namespace vesk_part_http::detail {
namespace {

using edge_rules::match_top_level;

constexpr Section kIcann = Section::Icann;
constexpr Section kPrivate = Section::Private;
constexpr Section kNone = Section::None;

struct Case {
    std::string_view host;
    std::size_t len;
    Section section;
};

void expect_matches(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        LabelIter labels(c->host);
        const SuffixMatch match = match_top_level(labels);
        EXPECT_EQ(match.len, c->len) << "host \"" << c->host << "\"";
        EXPECT_EQ(match.section, c->section) << "host \"" << c->host << "\"";
    }
}

template <std::size_t N>
void expect_matches(const Case (&cases)[N]) {
    expect_matches(cases, cases + N);
}

TEST(PublicSuffixEdgeRules, PlainRulesDecideOnlyWhereTheHostHasTheirLabels) {
    const Case cases[] = {
        // ta, aa.ta
        {"ta", 2, kIcann},
        {"aa.ta", 5, kIcann},
        {"x.aa.ta", 5, kIcann},
        {"zz.ta", 2, kIcann},
        {"a.ta", 2, kIcann},    // shorter than every label below
        {"aaa.ta", 2, kIcann},  // longer than every label below: nothing is cut short
        {"AA.ta", 2, kIcann},   // letter case matters
        {".ta", 2, kIcann},     // an empty label names nothing
        // tb, b.tb, c.b.tb
        {"b.tb", 4, kIcann},
        {"x.b.tb", 4, kIcann},
        {"c.b.tb", 6, kIcann},
        {"x.c.b.tb", 6, kIcann},
        {"y.x.c.b.tb", 6, kIcann},
        // tc, c.b.tc: b.tc is no rule
        {"b.tc", 2, kIcann},
        {"x.b.tc", 2, kIcann},
        {"c.b.tc", 6, kIcann},
        {"x.c.b.tc", 6, kIcann},
        // to, x.a.to, x.b.to: one matcher serves a.to and b.to
        {"x.a.to", 6, kIcann},
        {"x.b.to", 6, kIcann},
        {"a.to", 2, kIcann},
        {"y.a.to", 2, kIcann},
        {"x.c.to", 2, kIcann},
    };
    expect_matches(cases);
}

TEST(PublicSuffixEdgeRules, WildcardsTakeAnyOneLabelBelowTheirNode) {
    const Case cases[] = {
        // td, *.b.td
        {"b.td", 2, kIcann},
        {"x.b.td", 6, kIcann},
        {"y.x.b.td", 6, kIcann},
        {"x..b.td", 5, kIcann},  // the empty label and its dot count
        {".b.td", 5, kIcann},
        // *.tf, *.b.tf
        {"tf", 2, kNone},
        {"b.tf", 4, kIcann},  // the wildcard of tf covers b
        {"x.b.tf", 6, kIcann},
        {"c.tf", 4, kIcann},
        {"y.c.tf", 4, kIcann},
        // tg, b.tg, *.c.tg
        {"c.tg", 2, kIcann},  // c.tg is no rule
        {"x.c.tg", 6, kIcann},
        {"b.tg", 4, kIcann},
        {"x.b.tg", 4, kIcann},
        // *.c.b.tm, nothing between it and tm a rule
        {"tm", 2, kNone},
        {"b.tm", 2, kNone},
        {"c.b.tm", 2, kNone},
        {"x.c.b.tm", 8, kIcann},
        {"y.x.c.b.tm", 8, kIcann},
        {"x.d.b.tm", 2, kNone},
        // *.tn, a.b.tn: a named child beside the wildcard
        {"b.tn", 4, kIcann},
        {"x.b.tn", 4, kIcann},
        {"a.b.tn", 6, kIcann},
        {"y.a.b.tn", 6, kIcann},
        {"c.tn", 4, kIcann},
        // *.tk alone, decided by the top level itself
        {"tk", 2, kNone},
        {"x.tk", 4, kIcann},
        {"y.x.tk", 4, kIcann},
        {".tk", 3, kIcann},
    };
    expect_matches(cases);
}

TEST(PublicSuffixEdgeRules, ExceptionsGiveTheirNodeAndReadNoFurther) {
    // *.te, !w.te; te itself is no rule.
    const Case cases[] = {
        {"te", 2, kNone},
        {"x.te", 4, kIcann},
        {"y.x.te", 4, kIcann},
        {"w.te", 2, kIcann},
        {"y.w.te", 2, kIcann},
        {"ww.te", 5, kIcann},  // one byte more: the wildcard's
        {"W.te", 4, kIcann},   // other case: the wildcard's
        {".te", 3, kIcann},    // the empty label falls under the wildcard
    };
    expect_matches(cases);
}

TEST(PublicSuffixEdgeRules, SectionsAndLabelsThatAreNoRule) {
    const Case cases[] = {
        // ti, and the private rule p.ti
        {"p.ti", 4, kPrivate},
        {"x.p.ti", 4, kPrivate},
        {"q.ti", 2, kIcann},
        // b.tj; tj itself is no rule
        {"tj", 2, kNone},
        {"x.tj", 2, kNone},
        {"b.tj", 4, kIcann},
        {"x.b.tj", 4, kIcann},
        // nothing listed
        {"zz", 2, kNone},
        {"x.zz", 2, kNone},
        {"x", 1, kNone},
        {"", 0, kNone},
        {"aa.ta.", 0, kNone},
    };
    expect_matches(cases);
}

TEST(PublicSuffixEdgeRules, InternationalizedRulesHoldInEachFormAlone) {
    const Case cases[] = {
        // 例子 and 公司.例子, in UTF-8 and as xn--fsqu00a, xn--55qx5d.xn--fsqu00a
        {"例子", 6, kIcann},
        {"公司.例子", 13, kIcann},
        {"x.公司.例子", 13, kIcann},
        {"xn--fsqu00a", 11, kIcann},
        {"xn--55qx5d.xn--fsqu00a", 22, kIcann},
        {"x.xn--55qx5d.xn--fsqu00a", 22, kIcann},
        {"公司.xn--fsqu00a", 11, kIcann},
        {"xn--55qx5d.例子", 6, kIcann},
        // th and 食狮.公司.th (xn--85x722f.xn--55qx5d.th)
        {"x.食狮.公司.th", 16, kIcann},
        {"x.xn--85x722f.xn--55qx5d.th", 25, kIcann},
        {"x.xn--85x722f.公司.th", 2, kIcann},
        {"x.食狮.xn--55qx5d.th", 2, kIcann},
        {"公司.th", 2, kIcann},
        // bytes that are not the rule's UTF-8, or not UTF-8 at all
        {"\xe4\xbe\x8b", 3, kNone},
        {"x.\xe4\xbe\x8b\xe5\xad", 5, kNone},
        {"x.\xe4\xbe\x8b\xe5\xad\x90\xff", 7, kNone},
        {"\xe5\x85\xac\xe5\x8f\xb8.\xe4\xbe\x8b\xe5\xad\x91", 6, kNone},
    };
    expect_matches(cases);
}

TEST(PublicSuffixEdgeRules, DoneIteratorYieldsNothing) {
    LabelIter labels("ta");
    ASSERT_TRUE(labels.next_label());
    EXPECT_EQ(match_top_level(labels), (SuffixMatch{0, kNone}));
}

TEST(PublicSuffixEdgeRules, CountsFollowTheRuleSet) {
    // Counted by hand from data/edge_rules.dat: internationalized rules count
    // once per form, top-level rules only where rules lie below them.
    const CompiledRuleCounts& counts = edge_rules::kCompiledRuleCounts;
    EXPECT_EQ(counts.icann_rules, 31u);
    EXPECT_EQ(counts.private_rules, 1u);
    EXPECT_EQ(counts.top_level_wildcard_rules, 1u);
    EXPECT_EQ(counts.wildcard_rules, 8u);
    EXPECT_EQ(counts.exception_rules, 1u);
    EXPECT_EQ(counts.internationalized_rules_per_form, 2u);
    EXPECT_EQ(counts.internationalized_top_level_labels_per_form, 1u);
    EXPECT_EQ(counts.top_level_labels, 16u);
    EXPECT_EQ(counts.top_level_leaf_labels, 0u);
    EXPECT_EQ(counts.top_level_rule_labels_with_matcher, 10u);
    EXPECT_EQ(counts.top_level_non_rule_labels_with_matcher, 5u);
    EXPECT_EQ(counts.top_level_wildcard_only_labels, 1u);
    // b.to shares the matcher of a.to, and c.tg that of b.td (same suffix
    // length, fall-back and wildcard).
    EXPECT_EQ(counts.nodes_with_matcher, 27u);
    EXPECT_EQ(counts.distinct_matchers, 25u);
    EXPECT_EQ(counts.longest_label_below_top_level, 11u);  // xn--85x722f
    EXPECT_EQ(counts.longest_rule_bytes, 25u);              // xn--85x722f.xn--55qx5d.th
    EXPECT_EQ(counts.deepest_rule_labels, 4u);              // *.c.b.tm
}

}  // namespace
}  // namespace vesk_part_http::detail
