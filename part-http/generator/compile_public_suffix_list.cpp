// Compiles the Public Suffix List into C++ matching code, run by the build.
//
//   compile_public_suffix_list <list file> <output .cpp> <namespace>
//
// The output defines, in <namespace>, `match_top_level` and
// `kCompiledRuleCounts` as declared in public_suffix/detail/compiled_rules.h.
// The rules end up only as the comparisons and constants of one function per
// node of the rule tree (identical subtrees share a function): a label is
// selected by a switch on its byte length, then by its bytes one position at
// a time from the first, so a lookup never touches a rule string.
//
// Every rule with a label outside ASCII is compiled twice, as the list writes
// it in UTF-8 and with each such label in its ASCII-compatible form
// (punycode behind "xn--", from libidn2). A list the matchers could not
// represent faithfully (a rule outside a section, an upper-case letter, a
// wildcard that is not the leftmost label, a rule below an exception, one
// rule in both sections) stops the build with a message naming the line.

#include <idn2.h>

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
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "public_suffix/detail/compiled_rule_counts.h"

namespace {

enum class Section : std::uint8_t { Icann = 0, Private = 1, None = 2 };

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

std::string byte_constant(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
        return fmt::format("'{}'", static_cast<char>(c));
    return fmt::format("0x{:02x}", c);
}

std::string match_value(std::string_view len, Section section) {
    return fmt::format("SuffixMatch{{{}, {}}}", len, section_constant(section));
}

std::string match_value(std::size_t len, Section section) { return match_value(std::to_string(len), section); }

struct Entry {
    const std::string* label;
    std::string outcome;  // one or more complete statements, ending in a return
};

// Selects among `entries` (labels of one byte length, sorted) one byte
// position at a time, each position decided once. Every path ends in the
// entry's return or in "goto miss" when the label names no entry.
void emit_bytes(std::string& out, const std::vector<Entry>& entries, std::size_t position, std::size_t length,
                int depth) {
    const std::string indent(static_cast<std::size_t>(depth) * 4, ' ');
    // Positions where every entry left has the same byte become one test.
    std::vector<std::string> tests;
    while (position < length) {
        const char byte = (*entries.front().label)[position];
        bool shared = true;
        for (const Entry& entry : entries) shared = shared && (*entry.label)[position] == byte;
        if (!shared) break;
        tests.push_back(fmt::format("s[{}] != {}", position, byte_constant(static_cast<unsigned char>(byte))));
        ++position;
    }
    if (!tests.empty()) out += fmt::format("{}if ({}) goto miss;\n", indent, fmt::join(tests, " || "));
    if (position == length) {
        out += indent + entries.front().outcome + "\n";
        return;
    }
    std::vector<std::vector<Entry>> groups;  // runs sharing the byte at `position`
    for (const Entry& entry : entries) {
        const char byte = (*entry.label)[position];
        if (groups.empty() || (*groups.back().front().label)[position] != byte) groups.emplace_back();
        groups.back().push_back(entry);
    }
    out += fmt::format("{}switch (s[{}]) {{\n", indent, position);
    for (const auto& group : groups) {
        const auto byte = static_cast<unsigned char>((*group.front().label)[position]);
        out += fmt::format("{}case {}: {{\n", indent, byte_constant(byte));
        emit_bytes(out, group, position + 1, length, depth + 1);
        out += indent + "}\n";
    }
    out += indent + "}\n";
    out += indent + "goto miss;\n";
}

// Dispatches on the label's byte length, then on its bytes, and answers
// `miss` for a label that names no entry. Expects `n` and `s` in scope and
// `entries` sorted by length, then bytes.
void emit_selection(std::string& out, const std::vector<Entry>& entries, const std::string& miss) {
    out += "    switch (n) {\n";
    std::size_t first = 0;
    while (first < entries.size()) {
        const std::size_t length = entries[first].label->size();
        std::size_t last = first;
        while (last < entries.size() && entries[last].label->size() == length) ++last;
        const std::vector<Entry> bucket(entries.begin() + static_cast<std::ptrdiff_t>(first),
                                        entries.begin() + static_cast<std::ptrdiff_t>(last));
        out += fmt::format("        case {}: {{\n", length);
        emit_bytes(out, bucket, 0, length, 3);
        out += "        }\n";
        first = last;
    }
    out += "    }\n";
    out += fmt::format("miss:\n    return {};\n", miss);
}

const char* const kLabelPrologue =
    "    const std::size_t n = label->size();\n"
    "    const auto* s = reinterpret_cast<const unsigned char*>(label->data());\n";

class Emitter {
public:
    // Emits the matcher of `node`, whose suffix `suffix` has `len` bytes and
    // which answers `fallback` when nothing below it applies, unless an
    // identical matcher exists already; returns the matcher's name.
    std::string emit_matcher(const Node& node, const std::string& suffix, std::size_t len, Fallback fallback) {
        ++nodes_with_matcher_;
        // P and F of the node as named constants of its matcher: its suffix's
        // byte length and its fall-back.
        const std::string fallback_value = "F";
        // Any label, the empty one included, that names no child: a wildcard
        // rule takes it, otherwise the fall-back holds.
        const std::string miss = node.wildcard ? match_value("P + 1 + n", node.wildcard->section) : fallback_value;
        std::vector<Entry> entries;
        for (const auto& [label, child] : node.children) {
            const std::size_t child_len = len + 1 + label.size();
            std::string outcome;
            if (child->exception) {
                // The exception's own suffix without its leftmost label; no
                // further label is read.
                outcome = fmt::format("return {};", match_value("P", child->exception->section));
            } else if (child->has_rules_below()) {
                const Fallback child_fallback = child->rule      ? Fallback{child_len, child->rule->section}
                                                : node.wildcard ? Fallback{child_len, node.wildcard->section}
                                                                : fallback;
                const std::string name = emit_matcher(*child, label + "." + suffix, child_len, child_fallback);
                outcome = fmt::format("return {}(labels);", name);
            } else {
                outcome = fmt::format("return {};",
                                      match_value(fmt::format("P + {}", 1 + label.size()), child->rule->section));
            }
            entries.push_back({&label, std::move(outcome)});
        }

        std::string body = fmt::format("    [[maybe_unused]] constexpr std::size_t P = {};\n", len);
        body += fmt::format("    constexpr SuffixMatch F{{{}, {}}};\n", fallback.len, section_constant(fallback.section));
        body += "    const auto label = labels.next_label();\n";
        body += "    if (!label) return F;\n";
        if (entries.empty()) {
            body += "    const std::size_t n = label->size();\n";
            body += fmt::format("    return {};\n", miss);
        } else {
            body += kLabelPrologue;
            emit_selection(body, entries, miss);
        }

        const auto found = by_body_.find(body);
        if (found != by_body_.end()) {
            functions_ += fmt::format("// {}: served by {}\n\n", suffix, found->second);
            return found->second;
        }
        std::string name = fmt::format("rule_node_matcher_{}", by_body_.size());
        by_body_.emplace(body, name);
        functions_ += fmt::format("// {}\nSuffixMatch {}(LabelIter& labels) noexcept {{\n{}}}\n\n", suffix, name, body);
        return name;
    }

    const std::string& functions() const { return functions_; }
    std::size_t nodes_with_matcher() const { return nodes_with_matcher_; }
    std::size_t distinct_matchers() const { return by_body_.size(); }

private:
    std::string functions_;  // in dependency order: callees first
    std::map<std::string, std::string> by_body_;
    std::size_t nodes_with_matcher_ = 0;
};

std::string top_level_function(const Node& root, Emitter& emitter) {
    std::vector<Entry> entries;
    for (const auto& [label, node] : root.children) {
        if (!node->has_rules_below()) continue;  // the implicit rule gives the same length
        const std::size_t len = label.size();
        const Fallback fallback = node->rule ? Fallback{len, node->rule->section} : Fallback{len, Section::None};
        std::string outcome;
        if (node->children.empty()) {
            // Only a wildcard below: decided here. The bare label is its own
            // suffix; one more label of any kind, the empty one included,
            // joins it.
            outcome = fmt::format(
                "{{ const auto next = labels.next_label(); if (!next) return {}; return {}; }}",
                match_value(fallback.len, fallback.section),
                match_value(fmt::format("{} + next->size()", len + 1), node->wildcard->section));
        } else {
            outcome = fmt::format("return {}(labels);", emitter.emit_matcher(*node, label, len, fallback));
        }
        entries.push_back({&label, std::move(outcome)});
    }

    std::string out = "SuffixMatch match_top_level(LabelIter& labels) noexcept {\n";
    out += "    const auto label = labels.next_label();\n";
    out += "    if (!label) return SuffixMatch{0, Section::None};\n";
    if (entries.empty()) {
        out += "    return SuffixMatch{label->size(), Section::None};\n";
    } else {
        // Every top-level label not selected here, listed or not, is its own
        // public suffix (the implicit rule); so is the empty label, with 0.
        out += kLabelPrologue;
        emit_selection(out, entries, "SuffixMatch{n, Section::None}");
    }
    out += "}\n";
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
    Emitter emitter;
    const std::string top_level = top_level_function(tree.root(), emitter);
    CompiledCounts counts = count_rules(tree.root());
    counts.nodes_with_matcher = emitter.nodes_with_matcher();
    counts.distinct_matchers = emitter.distinct_matchers();

    std::string out = fmt::format("// Generated by compile_public_suffix_list from {}. Do not edit.\n\n", list_name);
    out += "#include <cstddef>\n\n";
    out += "#include \"public_suffix/detail/compiled_rule_counts.h\"\n";
    out += "#include \"public_suffix/detail/suffix_match.h\"\n";
    out += "#include \"vesk/part_http/public_suffix/label_iter.h\"\n\n";
    out += fmt::format("namespace {} {{\n\n", name_space);
    out += "using vesk_part_http::LabelIter;\n";
    out += "using vesk_part_http::detail::CompiledRuleCounts;\n";
    out += "using vesk_part_http::detail::Section;\n";
    out += "using vesk_part_http::detail::SuffixMatch;\n\n";
    out += "SuffixMatch match_top_level(LabelIter& labels) noexcept;\n";
    out += "extern const CompiledRuleCounts kCompiledRuleCounts;\n\n";
    out += "namespace {\n\n" + emitter.functions() + "}  // namespace\n\n";
    out += top_level + "\n";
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
