// The compiled matchers against a plain reading of the published algorithm
// over the same list file: rules in sets of strings, every suffix of the host
// looked up in turn. Hosts come from every rule of the list (as written, one
// label more or less, slightly misspelt, in another letter case, with empty
// labels) and from seeded random mixes of the list's labels.
#include <idn2.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/part_http/public_suffix/public_suffix.h"

namespace vesk_part_http {
namespace {

// Yields at least one part: empty text gives one empty part, and "a..b" gives "a", "" and "b".
// ReferenceList::suffix_len needs both, since it reads the last part unchecked and counts empty
// labels.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.emplace_back(text.substr(start, at == text.npos ? text.npos : at - start));
        if (at == text.npos) return parts;
        start = at + 1;
    }
}

// Joins the labels from index `from` to the right end. With `from` equal to the size it returns an
// empty string, which callers use for "nothing left of the rule".
std::string join(const std::vector<std::string>& labels, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < labels.size(); ++i) {
        if (i > from) out += '.';
        out += labels[i];
    }
    return out;
}

// Converts label by label, so ASCII labels, the "*" of a wildcard among them, stay as they are. On
// failure the rule comes back unchanged, and the constructor then adds no second form.
std::string ascii_compatible(const std::string& rule) {
    std::vector<std::string> labels = split(rule, '.');
    for (std::string& label : labels) {
        bool ascii = true;
        // The unsigned type matters: where char is signed, a UTF-8 byte of 0x80 or more would be
        // negative and pass as ASCII.
        for (unsigned char c : label) ascii = ascii && c < 0x80;
        if (ascii) continue;
        char* out = nullptr;
        if (idn2_to_ascii_8z(label.c_str(), &out, IDN2_NONTRANSITIONAL) != IDN2_OK) {
            ADD_FAILURE() << "no ASCII-compatible form for " << label;
            return rule;
        }
        // The text is copied into the label before the library's buffer is freed.
        label = out;
        idn2_free(out);
    }
    return join(labels, 0);
}

class ReferenceList {
public:
    // An unreadable file leaves the list empty; the size checks in the tests report it.
    explicit ReferenceList(const std::string& path) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return;
        std::string text;
        char buffer[8192];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
        std::fclose(file);
        for (const std::string& raw : split(text, '\n')) {
            if (raw.starts_with("//")) continue;
            // A rule ends at the first blank, tab or carriage return, so files with CRLF line ends
            // read the same. Without such a byte the whole line is the rule.
            const std::string rule = raw.substr(0, raw.find_first_of(" \t\r"));
            if (rule.empty()) continue;
            rules_as_written.push_back(rule);
            add(rule);
            // A rule outside ASCII is entered twice, wholly in UTF-8 and wholly converted. Mixed
            // spellings are not entered, so they match neither entry.
            const std::string ascii = ascii_compatible(rule);
            if (ascii != rule) {
                rules_as_written.push_back(ascii);
                add(ascii);
            }
        }
    }

    // The prevailing rule: an exception beats everything and yields itself
    // without its leftmost label; otherwise the matching rule with the most
    // labels; otherwise the last label alone.
    std::size_t suffix_len(std::string_view host) const {
        const std::vector<std::string> labels = split(host, '.');
        // Covers the empty host and a trailing dot, as in "com.", before any rule is looked up.
        if (labels.back().empty()) return 0;
        std::size_t best = 1;
        // k is the number of labels taken from the right. With *.kawasaki.jp and !city.kawasaki.jp
        // listed, b.kawasaki.jp matches the wildcard at k = 3 and gives 13; city.kawasaki.jp meets
        // the exception at k = 3 and gives "kawasaki.jp", 11.
        for (std::size_t k = 1; k <= labels.size(); ++k) {
            const std::size_t from = labels.size() - k;
            const std::string suffix = join(labels, from);
            if (exceptions_.count(suffix)) return join(labels, from + 1).size();
            // k only grows, so the last match is the one with the most labels. A wildcard needs a
            // label of its own beside its parent, hence k >= 2.
            if (plain_.count(suffix) || (k >= 2 && wildcard_parents_.count(join(labels, from + 1)))) best = k;
        }
        return join(labels, labels.size() - best).size();
    }

    // Both forms of each rule, with the "!" and "*." markers still on; the tests strip or replace
    // them.
    std::vector<std::string> rules_as_written;

private:
    // The labels are collected before the markers come off, so the random pools also hold "*" and
    // labels that start with "!".
    void add(const std::string& rule) {
        for (const std::string& label : split(rule, '.')) labels.insert(label);
        if (rule.starts_with('!')) exceptions_.insert(rule.substr(1));
        else if (rule.starts_with("*.")) wildcard_parents_.insert(rule.substr(2));
        else plain_.insert(rule);
    }

    std::unordered_set<std::string> plain_;
    // Keyed by what follows the "*.": the rule *.ck is held as "ck".
    std::unordered_set<std::string> wildcard_parents_;
    std::unordered_set<std::string> exceptions_;

public:
    // An ordered set, so that the pools copied from it have the same order in each run and a fixed
    // seed picks the same labels.
    std::set<std::string> labels;
};

const ReferenceList& reference() {
    // Parsed once, at the first call, and shared by the tests.
    static const ReferenceList list(VESK_PUBLIC_SUFFIX_LIST);
    return list;
}

std::size_t compiled_len(std::string_view host) {
    // The lookup advances its iterator, so each call starts a new one.
    LabelIter labels(host);
    return public_suffix_len(labels);
}

// Checks one host against the reference, and the shape every result has.
void check(std::string_view host) {
    const std::size_t len = compiled_len(host);
    // Comes first because the index below would run out of range for a longer result. A fatal
    // assertion only leaves this function, so callers test HasFatalFailure to stop.
    ASSERT_LE(len, host.size()) << "host \"" << host << "\"";
    if (len > 0 && len < host.size()) {
        ASSERT_EQ(host[host.size() - len - 1], '.') << "host \"" << host << "\"";
    }
    ASSERT_EQ(len, reference().suffix_len(host)) << "host \"" << host << "\"";
}

TEST(PublicSuffixOracle, AgreesOnHostsAroundEveryRule) {
    const auto& rules = reference().rules_as_written;
    ASSERT_GT(rules.size(), 1000u) << "cannot read " << VESK_PUBLIC_SUFFIX_LIST;
    for (const std::string& rule : rules) {
        std::string base = rule;
        if (base.starts_with('!')) base.erase(0, 1);
        // Gives the wildcard a real label to take: *.ck becomes any.ck.
        if (base.starts_with("*.")) base.replace(0, 1, "any");
        const std::vector<std::string> labels = split(base, '.');
        const std::string rest = join(labels, 1);
        const std::string& first = labels.front();

        std::vector<std::string> hosts = {base, "x." + base, "y.x." + base, "." + base, "x.." + base};
        // A rule of one label has nothing to its right, so the variants that change only its
        // leftmost label do not apply.
        if (!rest.empty()) {
            hosts.push_back(rest);
            hosts.push_back("x." + rest);
            hosts.push_back("." + rest);
            // Drops the first byte, and the next line the last one. A one-byte label becomes
            // empty, and a UTF-8 label can be left with a broken character.
            hosts.push_back(first.substr(1) + "." + rest);
            hosts.push_back("x." + first.substr(0, first.size() - 1) + "." + rest);
            hosts.push_back("x." + first + "x." + rest);
            hosts.push_back("x." + first + "." + first + "." + rest);
        }
        std::string upper = base;
        // Only the first lower-case letter changes, so co.uk becomes Co.uk: its first label no
        // longer matches while the rest still does.
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
                break;
            }
        }
        hosts.push_back("x." + upper);
        for (const std::string& host : hosts) {
            check(host);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(PublicSuffixOracle, AgreesOnRandomMixesOfTheListsLabels) {
    const std::vector<std::string> pool(reference().labels.begin(), reference().labels.end());
    ASSERT_FALSE(pool.empty());
    std::mt19937 random(20261221);
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> depth(1, 6);
    std::uniform_int_distribution<int> byte(0, 255);

    // Random hosts end mostly in labels that have rules below them, so that
    // the walk goes deep; the rest are other labels, empty ones and stray
    // bytes.
    for (int round = 0; round < 200000; ++round) {
        std::vector<std::string> labels;
        const int count = depth(random);
        for (int i = 0; i < count; ++i) {
            const int kind = percent(random);
            // Of 100 draws about 85 are list labels, 5 empty labels, 5 short made-up ones and 5
            // single bytes. Such a byte can be a dot, which the host then reads as two empty
            // labels.
            if (kind < 85) labels.push_back(pool[pick(random)]);
            else if (kind < 90) labels.emplace_back();
            else if (kind < 95) labels.push_back("x" + std::to_string(round % 7));
            else labels.emplace_back(1, static_cast<char>(byte(random)));
        }
        check(join(labels, 0));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(PublicSuffixOracle, AgreesOnTheTailsOfRealRules) {
    // Random hosts rarely spell a whole deep rule; take a rule's labels as
    // the tail and put random list labels in front.
    const auto& rules = reference().rules_as_written;
    const std::vector<std::string> pool(reference().labels.begin(), reference().labels.end());
    std::mt19937 random(8);
    std::uniform_int_distribution<std::size_t> pick_rule(0, rules.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_label(0, pool.size() - 1);
    std::uniform_int_distribution<int> extra(0, 3);
    for (int round = 0; round < 100000; ++round) {
        std::string rule = rules[pick_rule(random)];
        if (rule.starts_with('!')) rule.erase(0, 1);
        // Removes the wildcard label altogether, so that a random label put in front can take its
        // place.
        if (rule.starts_with("*.")) rule.erase(0, 2);
        std::vector<std::string> labels = split(rule, '.');
        const std::size_t keep = std::uniform_int_distribution<std::size_t>(1, labels.size())(random);
        // Keeps the rightmost labels: a.b.c with keep = 2 leaves b.c, so the walk also stops at
        // nodes inside a rule.
        labels.erase(labels.begin(), labels.end() - static_cast<std::ptrdiff_t>(keep));
        for (int i = extra(random); i > 0; --i) labels.insert(labels.begin(), pool[pick_label(random)]);
        check(join(labels, 0));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace vesk_part_http
