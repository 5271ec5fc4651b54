// Compiles the Public Suffix List into C++ matching code, run by the build.
//
//   compile_public_suffix_list <list file> <output .cpp> <namespace>
//
// The output defines, in <namespace>, `match_top_level` and
// `kCompiledRuleCounts` as declared in public_suffix/detail/compiled_rules.h.
// The rule tree becomes the constant arrays of public_suffix/detail/
// suffix_table.h: one record per node (identical subtrees share one) and one
// edge per (node, label below it), each edge in the one slot of a perfect
// hash that the lookup computes from the node and the label's bytes. A label
// thus costs one probe and one comparison, where the nest of switches on
// label lengths and bytes this replaced cost a mispredicted jump per byte.
//
// Every rule with a label outside ASCII is compiled twice, as the list writes
// it in UTF-8 and with each such label in its ASCII-compatible form
// (punycode behind "xn--", from libidn2). A list the matchers could not
// represent faithfully (a rule outside a section, an upper-case letter, a
// wildcard that is not the leftmost label, a rule below an exception, one
// rule in both sections) stops the build with a message naming the line.

#include <idn2.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "public_suffix/detail/compiled_rule_counts.h"
#include "public_suffix/detail/suffix_table.h"

namespace {

using vesk_part_http::detail::Section;

const char* section_constant(Section section) {
    switch (section) {
        case Section::Icann: return "Section::Icann";
        case Section::Private: return "Section::Private";
        case Section::None: return "Section::None";
    }
    return "Section::None";
}

struct Fallback {
    std::size_t len;
    Section section;
};

struct Rule {
    Section section;
    int line;
};

// Labels below a node are kept ordered by byte length, then bytes: the order
// in which the matchers select them.
struct ByLengthThenBytes {
    bool operator()(const std::string& a, const std::string& b) const {
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    }
};

struct Node {
    std::optional<Rule> rule;       // the node's suffix is itself a rule
    std::optional<Rule> wildcard;   // "*." followed by the node's suffix
    std::optional<Rule> exception;  // "!" followed by the node's suffix
    std::map<std::string, std::unique_ptr<Node>, ByLengthThenBytes> children;

    bool has_rules_below() const { return wildcard.has_value() || !children.empty(); }
};

[[noreturn]] void fail(std::string_view message) {
    std::fprintf(stderr, "compile_public_suffix_list: %.*s\n", static_cast<int>(message.size()),
                 message.data());
    std::exit(1);
}

std::string read_file(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) fail(fmt::format("cannot open {}: {}", path, std::strerror(errno)));
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) fail(fmt::format("cannot read {}", path));
    return text;
}

// Writes beside the target and renames, so an interrupted run never leaves a
// truncated source that the build would take as up to date.
void write_file(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) fail(fmt::format("cannot create {}: {}", temporary, std::strerror(errno)));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) fail(fmt::format("cannot write {}", temporary));
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        fail(fmt::format("cannot rename {} to {}: {}", temporary, path, std::strerror(errno)));
}

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

std::vector<std::string> split_labels(std::string_view rule) {
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = rule.find('.', start);
        labels.emplace_back(rule.substr(start, dot == std::string_view::npos ? rule.npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return labels;
}

// The ASCII-compatible form of one label, which must convert back to exactly
// the same bytes: a label that libidn2 would map or normalise on the way has
// no faithful second form.
std::string ascii_compatible_label(const std::string& label, int line) {
    char* ascii = nullptr;
    const int rc = idn2_to_ascii_8z(label.c_str(), &ascii, IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK)
        fail(fmt::format("line {}: label \"{}\" has no ASCII-compatible form: {}", line, label,
                         idn2_strerror(rc)));
    std::string result(ascii);
    idn2_free(ascii);
    char* back = nullptr;
    const int back_rc = idn2_to_unicode_8z8z(result.c_str(), &back, 0);
    const bool round_trips = back_rc == IDN2_OK && label == back;
    if (back != nullptr) idn2_free(back);
    if (!round_trips || result.rfind("xn--", 0) != 0)
        fail(fmt::format("line {}: label \"{}\" does not convert to an ASCII-compatible form and back "
                         "unchanged (got \"{}\")",
                         line, label, result));
    return result;
}

class RuleTree {
public:
    enum class Kind { Plain, Wildcard, Exception };

    // Adds one rule; `labels` are left to right as written, without its "*"
    // or "!" marker, and `text` is the rule as the list writes it.
    void add(Kind kind, const std::vector<std::string>& labels, Rule rule, std::string_view text) {
        Node* node = &root_;
        for (auto label = labels.rbegin(); label != labels.rend(); ++label) {
            auto& child = node->children[*label];
            if (!child) child = std::make_unique<Node>();
            node = child.get();
        }
        std::optional<Rule>* slot = kind == Kind::Plain      ? &node->rule
                                    : kind == Kind::Wildcard ? &node->wildcard
                                                             : &node->exception;
        if (slot->has_value()) {
            if ((*slot)->section != rule.section)
                fail(fmt::format("line {}: rule \"{}\" is listed in both sections (first on line {})",
                                 rule.line, text, (*slot)->line));
            return;  // a repeated rule adds nothing
        }
        *slot = rule;
    }

    const Node& root() const { return root_; }

private:
    Node root_;
};

void parse_list(const std::string& text, RuleTree& tree) {
    Section section = Section::None;  // outside both sections
    int line_number = 0;
    // A byte-order mark some editors add is no part of the first line.
    std::size_t start = std::string_view(text).starts_with("\xef\xbb\xbf") ? 3 : 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++line_number;

        if (line.starts_with("//")) {
            if (line.find("===BEGIN ICANN DOMAINS===") != line.npos) section = Section::Icann;
            else if (line.find("===BEGIN PRIVATE DOMAINS===") != line.npos) section = Section::Private;
            else if (line.find("===END ICANN DOMAINS===") != line.npos ||
                     line.find("===END PRIVATE DOMAINS===") != line.npos)
                section = Section::None;
            continue;
        }
        // A rule is read up to the first white space.
        const std::size_t blank = line.find_first_of(" \t\r\f\v");
        const std::string_view rule_text = line.substr(0, blank);
        if (rule_text.empty()) continue;
        if (section == Section::None) fail(fmt::format("line {}: rule \"{}\" stands outside a section", line_number, rule_text));

        RuleTree::Kind kind = RuleTree::Kind::Plain;
        std::string_view body = rule_text;
        if (body.starts_with('!')) {
            kind = RuleTree::Kind::Exception;
            body.remove_prefix(1);
        } else if (body.starts_with("*.")) {
            kind = RuleTree::Kind::Wildcard;
            body.remove_prefix(2);
        }
        const std::vector<std::string> labels = split_labels(body);
        if (kind == RuleTree::Kind::Exception && labels.size() < 2)
            fail(fmt::format("line {}: exception rule \"{}\" needs at least two labels", line_number, rule_text));

        bool has_non_ascii = false;
        for (const std::string& label : labels) {
            if (label.empty()) fail(fmt::format("line {}: rule \"{}\" has an empty label", line_number, rule_text));
            if (label.size() > 63)
                fail(fmt::format("line {}: rule \"{}\" has a label longer than 63 bytes", line_number, rule_text));
            for (unsigned char c : label) {
                if (c >= 0x80) {
                    has_non_ascii = true;
                } else if (c == '*') {
                    fail(fmt::format("line {}: rule \"{}\" has a wildcard that is not its leftmost label",
                                     line_number, rule_text));
                } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) {
                    // Upper-case letters included: hosts are looked up lower-cased,
                    // so such a rule could never match.
                    fail(fmt::format("line {}: rule \"{}\" holds the byte 0x{:02x}, which no host label "
                                     "looked up here can hold",
                                     line_number, rule_text, c));
                }
            }
        }

        const Rule rule{section, line_number};
        tree.add(kind, labels, rule, rule_text);
        if (has_non_ascii) {
            std::vector<std::string> ascii_labels;
            for (const std::string& label : labels)
                ascii_labels.push_back(is_ascii(label) ? label : ascii_compatible_label(label, line_number));
            tree.add(kind, ascii_labels, rule, rule_text);
        }
    }
}

// An exception prevails over every other rule for the hosts it matches, so a
// rule at or below an exception could never decide anything: that list is
// refused rather than compiled into something that silently ignores a rule.
void check_exceptions(const Node& node, const std::string& suffix) {
    for (const auto& [label, child] : node.children) {
        const std::string child_suffix = suffix.empty() ? label : label + "." + suffix;
        if (child->exception && (child->rule || child->has_rules_below()))
            fail(fmt::format("rules at or below the exception rule \"!{}\" could never apply", child_suffix));
        check_exceptions(*child, child_suffix);
    }
}

// The counts the lookup publishes, with the two steps that fill them; the
// record itself is the one the compiled code defines.
struct CompiledCounts : vesk_part_http::detail::CompiledRuleCounts {
    void add_deciding(Section section) { (section == Section::Icann ? icann_rules : private_rules) += 1; }

    void note_rule(std::size_t labels, std::size_t bytes, bool internationalized) {
        if (labels > deepest_rule_labels) deepest_rule_labels = labels;
        if (bytes > longest_rule_bytes) longest_rule_bytes = bytes;
        // Counted on the UTF-8 form; its ASCII-compatible twin looks like
        // any other ASCII rule.
        if (internationalized) ++internationalized_rules_per_form;
    }
};

// Counts the rules below `node` (a node `depth` labels deep whose suffix has
// `len` bytes) that decide a result.
void count_below(const Node& node, std::size_t depth, std::size_t len, bool non_ascii_above, CompiledCounts& counts) {
    if (node.wildcard) {
        counts.add_deciding(node.wildcard->section);
        ++counts.wildcard_rules;
        counts.note_rule(depth + 1, len + 2, non_ascii_above);
    }
    for (const auto& [label, child] : node.children) {
        const std::size_t child_len = len + 1 + label.size();
        const bool non_ascii = non_ascii_above || !is_ascii(label);
        if (label.size() > counts.longest_label_below_top_level) counts.longest_label_below_top_level = label.size();
        if (child->rule) {
            counts.add_deciding(child->rule->section);
            counts.note_rule(depth + 1, child_len, non_ascii);
        }
        if (child->exception) {
            counts.add_deciding(child->exception->section);
            ++counts.exception_rules;
            counts.note_rule(depth + 1, child_len + 1, non_ascii);
        }
        count_below(*child, depth + 1, child_len, non_ascii, counts);
    }
}

CompiledCounts count_rules(const Node& root) {
    CompiledCounts counts;
    for (const auto& [label, node] : root.children) {
        ++counts.top_level_labels;
        if (!is_ascii(label)) ++counts.internationalized_top_level_labels_per_form;
        if (node->rule) counts.note_rule(1, label.size(), false);
        if (!node->has_rules_below()) {
            ++counts.top_level_leaf_labels;
        } else if (node->children.empty()) {
            // Decided by the lookup itself, without a section.
            ++counts.top_level_wildcard_only_labels;
            ++counts.top_level_wildcard_rules;
            ++counts.wildcard_rules;
            counts.note_rule(2, label.size() + 2, !is_ascii(label));
        } else {
            if (node->rule) {
                ++counts.top_level_rule_labels_with_matcher;
                counts.add_deciding(node->rule->section);
            } else {
                ++counts.top_level_non_rule_labels_with_matcher;
            }
            count_below(*node, 1, label.size(), !is_ascii(label), counts);
        }
    }
    return counts;
}

using vesk_part_http::detail::EdgeKind;
using vesk_part_http::detail::LabelKey;
using vesk_part_http::detail::TableEdge;
using vesk_part_http::detail::TableNode;

// An edge of the rule tree before it has a slot: the label below `parent`
// and where it leads.
struct PendingEdge {
    std::string label;
    std::uint32_t parent = 0;
    EdgeKind kind = EdgeKind::Child;
    std::uint16_t target = 0;
    Section section = Section::None;
};

struct NodeRecord {
    TableNode node;
    std::string suffix;  // the first suffix the record serves, for the reader of the output
};

// Turns the rule tree into node records and edges. Record 0 is the root;
// identical subtrees whose suffixes have the same byte length share one
// record (the same suffix length, fall-back and wildcard, and the same
// labels leading to the same outcomes).
class TableBuilder {
public:
    TableBuilder() { records_.push_back({TableNode{0, Section::None, static_cast<std::uint8_t>(Section::None)}, ""}); }

    void add_root(const Node& root) {
        std::vector<PendingEdge> edges;
        for (const auto& [label, node] : root.children) {
            if (!node->has_rules_below()) continue;  // the implicit rule gives the same length
            const std::size_t len = label.size();
            const Fallback fallback = node->rule ? Fallback{len, node->rule->section} : Fallback{len, Section::None};
            if (node->children.empty()) {
                // Only a wildcard below: decided by the lookup itself.
                edges.push_back({label, 0, EdgeKind::TopWildcard, static_cast<std::uint16_t>(node->wildcard->section),
                                 fallback.section});
            } else {
                edges.push_back({label, 0, EdgeKind::Child, add_node(*node, label, len, fallback), Section::None});
            }
        }
        append(std::move(edges), 0);
    }

    const std::vector<NodeRecord>& records() const { return records_; }
    const std::vector<PendingEdge>& edges() const { return edges_; }
    std::size_t nodes_with_matcher() const { return nodes_with_matcher_; }
    std::size_t distinct_matchers() const { return records_.size() - 1; }

private:
    // The record of `node`, whose suffix `suffix` has `len` bytes and which
    // answers `fallback` when nothing below it applies.
    std::uint16_t add_node(const Node& node, const std::string& suffix, std::size_t len, Fallback fallback) {
        ++nodes_with_matcher_;
        std::vector<PendingEdge> edges;
        for (const auto& [label, child] : node.children) {
            const std::size_t child_len = len + 1 + label.size();
            if (child->exception) {
                edges.push_back({label, 0, EdgeKind::Exception, 0, child->exception->section});
            } else if (child->has_rules_below()) {
                const Fallback child_fallback = child->rule      ? Fallback{child_len, child->rule->section}
                                                : node.wildcard ? Fallback{child_len, node.wildcard->section}
                                                                : fallback;
                edges.push_back({label, 0, EdgeKind::Child,
                                 add_node(*child, label + "." + suffix, child_len, child_fallback), Section::None});
            } else {
                edges.push_back({label, 0, EdgeKind::Leaf, 0, child->rule->section});
            }
        }
        if (fallback.len > 0xffff) fail(fmt::format("the suffix \"{}\" is too long for the table", suffix));
        const TableNode record{static_cast<std::uint16_t>(fallback.len), fallback.section,
                               node.wildcard ? static_cast<std::uint8_t>(node.wildcard->section)
                                             : vesk_part_http::detail::kNoWildcard};

        std::string identity = fmt::format("{} {} {} {}", len, record.fallback_len,
                                           static_cast<int>(record.fallback_section), record.wildcard);
        for (const PendingEdge& edge : edges)
            identity += fmt::format("|{}:{} {} {} {}", edge.label.size(), edge.label, static_cast<int>(edge.kind),
                                    edge.target, static_cast<int>(edge.section));
        const auto found = by_identity_.find(identity);
        if (found != by_identity_.end()) return found->second;

        if (records_.size() > 0xffff) fail("the rule tree has more nodes than the table can number");
        const auto id = static_cast<std::uint16_t>(records_.size());
        records_.push_back({record, suffix});
        by_identity_.emplace(std::move(identity), id);
        append(std::move(edges), id);
        return id;
    }

    void append(std::vector<PendingEdge> edges, std::uint32_t parent) {
        for (PendingEdge& edge : edges) {
            edge.parent = parent;
            edges_.push_back(std::move(edge));
        }
    }

    std::vector<NodeRecord> records_;
    std::vector<PendingEdge> edges_;
    std::map<std::string, std::uint16_t> by_identity_;
    std::size_t nodes_with_matcher_ = 0;
};

struct EdgeTable {
    std::vector<TableEdge> slots;
    std::vector<std::uint64_t> heads;
    std::vector<std::uint16_t> displacements;
    std::string long_labels;
    std::uint64_t seed = 0;
    std::uint32_t slot_count = 0;
    std::uint32_t bucket_shift = 0;
};

// Places every edge in a slot of its own: the edges of one bucket (the top
// bits of their hash) move together by the bucket's displacement until all
// of them land on free slots, the largest buckets first. A lookup then
// computes one slot and compares one key.
bool place_edges(const std::vector<PendingEdge>& edges, std::uint32_t slot_count, unsigned bucket_bits,
                 std::uint64_t seed, EdgeTable& table) {
    vesk_part_http::detail::SuffixTable probe{};
    probe.seed = seed;
    probe.slot_count = slot_count;
    probe.bucket_shift = 64 - bucket_bits;

    std::vector<std::uint64_t> hashes(edges.size());
    std::vector<std::vector<std::size_t>> buckets(std::size_t{1} << bucket_bits);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const PendingEdge& edge = edges[i];
        hashes[i] = vesk_part_http::detail::edge_hash(
            vesk_part_http::detail::edge_parent_and_len(edge.parent, edge.label.size()),
            vesk_part_http::detail::label_key(edge.label), seed);
        buckets[hashes[i] >> probe.bucket_shift].push_back(i);
    }
    std::vector<std::size_t> order(buckets.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    std::vector<bool> taken(slot_count, false);
    std::vector<std::uint16_t> displacements(buckets.size(), 0);
    std::vector<std::uint32_t> slot_of(edges.size(), 0);
    std::vector<std::uint32_t> trial;
    for (const std::size_t bucket : order) {
        if (buckets[bucket].empty()) break;
        bool placed = false;
        for (std::uint32_t d = 0; d < slot_count && d <= 0xffff && !placed; ++d) {
            trial.clear();
            placed = true;
            for (const std::size_t i : buckets[bucket]) {
                const std::uint32_t slot = vesk_part_http::detail::displaced_slot(hashes[i], d, slot_count);
                if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) {
                    placed = false;
                    break;
                }
                trial.push_back(slot);
            }
            if (placed) {
                displacements[bucket] = static_cast<std::uint16_t>(d);
                for (std::size_t k = 0; k < trial.size(); ++k) {
                    taken[trial[k]] = true;
                    slot_of[buckets[bucket][k]] = trial[k];
                }
            }
        }
        if (!placed) return false;
    }

    table = EdgeTable{};
    table.slots.assign(slot_count, TableEdge{});
    table.heads.assign(slot_count, 0);
    table.displacements = std::move(displacements);
    table.seed = seed;
    table.slot_count = slot_count;
    table.bucket_shift = probe.bucket_shift;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const PendingEdge& edge = edges[i];
        const LabelKey key = vesk_part_http::detail::label_key(edge.label);
        TableEdge& slot = table.slots[slot_of[i]];
        table.heads[slot_of[i]] = key.first;
        if (edge.label.size() > 16) {
            table.heads[slot_of[i]] = table.long_labels.size();
            table.long_labels += edge.label;
        }
        slot.last = key.last;
        slot.parent_and_len = vesk_part_http::detail::edge_parent_and_len(edge.parent, edge.label.size());
        slot.target = edge.target;
        slot.kind = edge.kind;
        slot.section = edge.section;
    }
    // The lookup must find every edge where it was placed.
    probe.displacements = table.displacements.data();
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const PendingEdge& edge = edges[i];
        if (vesk_part_http::detail::edge_slot(probe,
                                              vesk_part_http::detail::edge_parent_and_len(edge.parent, edge.label.size()),
                                              vesk_part_http::detail::label_key(edge.label)) != slot_of[i])
            fail("the edge table does not find an edge where it placed it");
    }
    return true;
}

EdgeTable build_edge_table(const std::vector<PendingEdge>& edges) {
    // Two edges that only the label text beyond the key tells apart would
    // always share a slot.
    std::map<std::tuple<std::uint32_t, std::size_t, std::uint64_t, std::uint64_t>, const PendingEdge*> keys;
    for (const PendingEdge& edge : edges) {
        const LabelKey key = vesk_part_http::detail::label_key(edge.label);
        const auto [at, fresh] = keys.emplace(std::tuple{edge.parent, edge.label.size(), key.first, key.last}, &edge);
        if (!fresh)
            fail(fmt::format("the labels \"{}\" and \"{}\" below one node have the same key", at->second->label,
                             edge.label));
        if (edge.label.size() >= vesk_part_http::detail::kLongestKeyedLabel)
            fail(fmt::format("the label \"{}\" is too long for the table", edge.label));
    }
    // A nine-tenths full table with about three edges per bucket: small in
    // the caches, and still quick to fill. Each failed round leaves a little
    // more room.
    for (std::size_t room = 10; room <= 40; ++room) {
        const std::size_t slots = std::max<std::size_t>(16, edges.size() * room / 9 + 1);
        if (slots > 0xffff) fail("the rule tree has more edges than the table can number");
        unsigned bucket_bits = 1;
        while ((std::size_t{1} << bucket_bits) * 3 < slots) ++bucket_bits;
        for (std::uint64_t attempt = 0; attempt < 16; ++attempt) {
            EdgeTable table;
            if (place_edges(edges, static_cast<std::uint32_t>(slots), bucket_bits, 0x5eed0000u + attempt, table))
                return table;
        }
    }
    fail("cannot place the edges of the rule tree in a table");
}

const char* edge_kind_constant(EdgeKind kind) {
    switch (kind) {
        case EdgeKind::Child: return "EdgeKind::Child";
        case EdgeKind::Leaf: return "EdgeKind::Leaf";
        case EdgeKind::Exception: return "EdgeKind::Exception";
        case EdgeKind::TopWildcard: return "EdgeKind::TopWildcard";
    }
    return "EdgeKind::Child";
}

// Every byte as a three-digit octal escape, so no following character can
// extend an escape.
std::string string_literal(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') out += static_cast<char>(c);
        else out += fmt::format("\\{:03o}", c);
    }
    return out + "\"";
}

std::string table_definition(const TableBuilder& builder, const EdgeTable& table) {
    std::string out = "constexpr TableNode kNodes[] = {\n";
    for (const NodeRecord& record : builder.records()) {
        out += fmt::format("    {{{}, {}, {}}},  // {}\n", record.node.fallback_len,
                           section_constant(record.node.fallback_section), record.node.wildcard,
                           record.suffix.empty() ? "(the root)" : record.suffix);
    }
    out += "};\n\nconstexpr TableEdge kSlots[] = {\n";
    for (const TableEdge& slot : table.slots) {
        if (slot.parent_and_len == vesk_part_http::detail::kFreeSlot) {
            out += "    {},\n";
            continue;
        }
        out += fmt::format("    {{0x{:x}ull, 0x{:x}u, {}, {}, {}}},\n", slot.last, slot.parent_and_len, slot.target,
                           edge_kind_constant(slot.kind), section_constant(slot.section));
    }
    out += "};\n\nconstexpr std::uint64_t kHeads[] = {\n";
    for (std::size_t i = 0; i < table.heads.size(); i += 8) {
        out += "   ";
        for (std::size_t k = i; k < table.heads.size() && k < i + 8; ++k) out += fmt::format(" 0x{:x}ull,", table.heads[k]);
        out += "\n";
    }
    out += "};\n\nconstexpr std::uint16_t kDisplacements[] = {\n";
    for (std::size_t i = 0; i < table.displacements.size(); i += 16) {
        out += "   ";
        for (std::size_t k = i; k < table.displacements.size() && k < i + 16; ++k)
            out += fmt::format(" {},", table.displacements[k]);
        out += "\n";
    }
    out += "};\n\n";
    out += fmt::format("constexpr char kLongLabels[] = {};\n\n", string_literal(table.long_labels));
    out += fmt::format(
        "constexpr SuffixTable kTable{{kNodes, kSlots, kHeads, kDisplacements, kLongLabels, 0x{:x}ull, {}u, {}}};\n",
        table.seed, table.slot_count, table.bucket_shift);
    return out;
}

std::string counts_definition(const CompiledCounts& counts) {
    std::string out = "const CompiledRuleCounts kCompiledRuleCounts{\n";
    const auto field = [&](const char* name, std::size_t value) { out += fmt::format("    .{} = {},\n", name, value); };
    field("icann_rules", counts.icann_rules);
    field("private_rules", counts.private_rules);
    field("top_level_wildcard_rules", counts.top_level_wildcard_rules);
    field("wildcard_rules", counts.wildcard_rules);
    field("exception_rules", counts.exception_rules);
    field("internationalized_rules_per_form", counts.internationalized_rules_per_form);
    field("internationalized_top_level_labels_per_form", counts.internationalized_top_level_labels_per_form);
    field("top_level_labels", counts.top_level_labels);
    field("top_level_leaf_labels", counts.top_level_leaf_labels);
    field("top_level_rule_labels_with_matcher", counts.top_level_rule_labels_with_matcher);
    field("top_level_non_rule_labels_with_matcher", counts.top_level_non_rule_labels_with_matcher);
    field("top_level_wildcard_only_labels", counts.top_level_wildcard_only_labels);
    field("nodes_with_matcher", counts.nodes_with_matcher);
    field("distinct_matchers", counts.distinct_matchers);
    field("longest_label_below_top_level", counts.longest_label_below_top_level);
    field("longest_rule_bytes", counts.longest_rule_bytes);
    field("deepest_rule_labels", counts.deepest_rule_labels);
    out += "};\n";
    return out;
}

std::string compile(const RuleTree& tree, std::string_view list_name, std::string_view name_space) {
    TableBuilder builder;
    builder.add_root(tree.root());
    const EdgeTable table = build_edge_table(builder.edges());
    CompiledCounts counts = count_rules(tree.root());
    counts.nodes_with_matcher = builder.nodes_with_matcher();
    counts.distinct_matchers = builder.distinct_matchers();

    std::string out = fmt::format("// Generated by compile_public_suffix_list from {}. Do not edit.\n\n", list_name);
    out += "#include <cstddef>\n#include <cstdint>\n\n";
    out += "#include \"public_suffix/detail/compiled_rule_counts.h\"\n";
    out += "#include \"public_suffix/detail/suffix_match.h\"\n";
    out += "#include \"public_suffix/detail/suffix_table.h\"\n";
    out += "#include \"vesk/part_http/public_suffix/label_iter.h\"\n\n";
    out += fmt::format("namespace {} {{\n\n", name_space);
    out += "using vesk_part_http::LabelIter;\n";
    out += "using vesk_part_http::detail::CompiledRuleCounts;\n";
    out += "using vesk_part_http::detail::EdgeKind;\n";
    out += "using vesk_part_http::detail::Section;\n";
    out += "using vesk_part_http::detail::SuffixMatch;\n";
    out += "using vesk_part_http::detail::SuffixTable;\n";
    out += "using vesk_part_http::detail::TableEdge;\n";
    out += "using vesk_part_http::detail::TableNode;\n\n";
    out += "SuffixMatch match_top_level(LabelIter& labels) noexcept;\n";
    out += "extern const CompiledRuleCounts kCompiledRuleCounts;\n\n";
    out += "namespace {\n\n" + table_definition(builder, table) + "\n}  // namespace\n\n";
    out += "SuffixMatch match_top_level(LabelIter& labels) noexcept {\n";
    out += "    return vesk_part_http::detail::match_suffix_table<kTable>(labels);\n}\n\n";
    out += counts_definition(counts);
    out += fmt::format("\n}}  // namespace {}\n", name_space);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) fail("usage: compile_public_suffix_list <list file> <output .cpp> <namespace>");
    RuleTree tree;
    parse_list(read_file(argv[1]), tree);
    check_exceptions(tree.root(), "");
    std::string_view list_name = argv[1];
    if (const std::size_t slash = list_name.rfind('/'); slash != list_name.npos) list_name.remove_prefix(slash + 1);
    write_file(argv[2], compile(tree, list_name, argv[3]));
    return 0;
}
