// The Fluent syntax parser. It works on bytes (every syntactic character is
// ASCII), recovers from a malformed entry by skipping to the next line that
// can start an entry, and bounds nesting so hostile input cannot exhaust the
// stack.
#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "vesk/localization/fluent.h"
#include "vesk/process/utf8.h"

namespace vesk_localization::fluent {

namespace {

// Placeable bodies and call arguments count against the same limit, because those are the two
// places where the grammar recurses. Selects inside variants count as well: the outer body is
// still open while its variants are parsed.
constexpr int kMaxNesting = 64;

// Thrown by the parsing methods and caught in Parser::parse_into, so it does not leave this file.
struct SyntaxError {
    std::string message;
};

// Plain byte ranges, so the result does not depend on the C locale, and the bytes of a multi-byte
// UTF-8 character, which may be negative as char, simply do not match.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_id_char(char c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-'; }
// Function names are upper case throughout: "NUMBER" and "DATE_2" pass, "Number" does not. That
// tells a call apart from a message reference followed by a stray parenthesis.
bool is_callee(std::string_view id) {
    if (id.empty() || !(id[0] >= 'A' && id[0] <= 'Z')) return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-'; });
}

// One piece of a pattern before indentation is removed.
struct RawPiece {
    std::size_t newlines = 0;  // line breaks before the piece (0: same line)
    std::size_t indent = 0;    // blanks at the start of its line, when newlines > 0
    // A finished piece holds either text or a placeable, never both; dedent takes the placeable
    // whenever text is absent.
    std::optional<std::string> text;
    std::optional<Expression> placeable;
};

}  // namespace

// A recursive descent parser over one string with a single read position, pos_. Methods that only
// look ahead save pos_ and put it back when the construct is not there; a real error throws out of
// all levels at once. Patterns are first collected as RawPieces with their line breaks and
// indentation, then dedent turns them into the final elements. An entry joins the resource only
// after it was read to its end, so a malformed one leaves an error and no half-built message.
class Parser {
public:
    explicit Parser(std::string source) : src_(std::move(source)) {}

    void parse_into(Resource& resource) {
        while (pos_ < src_.size()) {
            skip_blank_block();
            if (pos_ >= src_.size()) break;
            // Kept before parsing, because an error can occur many lines further down while the
            // report names the line where the entry begins.
            std::size_t start = pos_;
            std::size_t start_line = line_at(start);
            try {
                parse_entry(resource);
            } catch (const SyntaxError& e) {
                resource.errors_.push_back({start_line, e.message});
                // Skipping starts again from the entry's first line, not from the error. In "a =
                // {" followed by the line "b = 1", the open placeable reads into the second line
                // before it fails; going back lets "b = 1" still be parsed as a message.
                pos_ = start;
                skip_junk();
            }
        }
    }

private:
    std::string src_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    // The line of `line_offset_`, the offset line_at answered last.
    mutable std::size_t line_offset_ = 0;
    mutable std::size_t line_ = 1;

    struct DepthGuard {
        explicit DepthGuard(Parser& p) : parser(p) {
            if (++parser.depth_ > kMaxNesting) throw SyntaxError{"expressions nested too deeply"};
        }
        ~DepthGuard() { --parser.depth_; }
        Parser& parser;
    };

    // Line numbers are asked for at entry starts and errors, which move
    // forward through the text (an error's entry start lies a little before
    // it), so counting from the last answer keeps the whole parse linear.
    std::size_t line_at(std::size_t offset) const {
        offset = std::min(offset, src_.size());
        while (line_offset_ < offset) {
            if (src_[line_offset_] == '\n') ++line_;
            ++line_offset_;
        }
        while (line_offset_ > offset) {
            --line_offset_;
            if (src_[line_offset_] == '\n') --line_;
        }
        return line_;
    }
    // Past the end this gives '\0', which matches no syntactic character, so callers can compare
    // without a bounds test. Where the end itself matters they ask at_end().
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }
    bool at_end() const { return pos_ >= src_.size(); }
    bool at_line_end() const { return at_end() || src_[pos_] == '\n'; }

    [[noreturn]] void fail(const std::string& what) const {
        // The line in the text is that of the error position. It can differ from the line stored
        // in the resource's error, which is that of the entry's start.
        throw SyntaxError{what + " at line " + std::to_string(line_at(pos_))};
    }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected \"") + c + "\"");
        ++pos_;
    }

    // Only the space is a blank here. A tab does not count as indentation and is read as ordinary
    // text.
    std::size_t skip_blank_inline() {
        std::size_t n = 0;
        while (peek() == ' ') { ++pos_; ++n; }
        return n;
    }
    // Skips whole lines holding only blanks; returns how many.
    std::size_t skip_blank_block() {
        std::size_t lines = 0;
        while (true) {
            // Looks ahead with p and moves pos_ only past complete blank lines. The indentation of
            // the first line with content stays unread, because continue_pattern has to measure
            // it. Blanks at the very end of the source are consumed, though not counted as a line,
            // so that parse_into can finish.
            std::size_t p = pos_;
            while (p < src_.size() && src_[p] == ' ') ++p;
            if (p < src_.size() && src_[p] == '\n') {
                pos_ = p + 1;
                ++lines;
            } else {
                if (p >= src_.size()) pos_ = p;
                return lines;
            }
        }
    }
    void skip_blank() {
        while (peek() == ' ' || peek() == '\n') ++pos_;
    }
    void skip_to_line_end() {
        while (!at_end() && src_[pos_] != '\n') ++pos_;
    }
    void skip_junk() {
        // The malformed entry ends before the next line that starts an entry.
        skip_to_line_end();
        while (!at_end()) {
            ++pos_;  // the '\n'
            char c = peek();
            // These are the characters an entry can begin with, and only at the start of a line.
            // Indented lines, "}" and "." belong to the broken entry and are passed over.
            if (is_alpha(c) || c == '-' || c == '#') return;
            skip_to_line_end();
        }
    }

    std::string parse_identifier() {
        if (!is_alpha(peek())) fail("expected an identifier");
        std::size_t start = pos_;
        while (is_id_char(peek())) ++pos_;
        return src_.substr(start, pos_ - start);
    }

    void parse_entry(Resource& resource) {
        // Dispatches on the first character, which must stand in the first column; an indented
        // line ends in the last branch as an error.
        char c = peek();
        if (c == '#') {
            parse_comment();
        } else if (c == '-') {
            // The dash is not part of the stored id: "-brand" becomes a term with the id "brand".
            // Bundle::add_resource and the resolver add it again where they show the name.
            ++pos_;
            Term term;
            term.id = parse_identifier();
            skip_blank_inline();
            expect('=');
            skip_blank_inline();
            auto value = parse_pattern();
            if (!value) fail("expected term -" + term.id + " to have a value");
            term.value = std::move(*value);
            term.attributes = parse_attributes();
            end_entry();
            resource.terms_.push_back(std::move(term));
        } else if (is_alpha(c)) {
            Message message;
            message.id = parse_identifier();
            skip_blank_inline();
            expect('=');
            skip_blank_inline();
            // Unlike a term, a message may have no value as long as it has at least one attribute,
            // so the check waits until both have been read.
            message.value = parse_pattern();
            message.attributes = parse_attributes();
            if (!message.value && message.attributes.empty())
                fail("expected message " + message.id + " to have a value or attributes");
            end_entry();
            resource.messages_.push_back(std::move(message));
        } else {
            fail("expected an entry");
        }
    }

    void end_entry() {
        if (!at_line_end()) fail("expected the end of the entry");
        // Consumes the line break that parse_pattern and parse_attributes leave unread.
        if (!at_end()) ++pos_;
    }

    void parse_comment() {
        std::size_t hashes = 0;
        while (peek() == '#') { ++pos_; ++hashes; }
        // Comments of one to three "#" are treated alike: their syntax is checked and their text
        // dropped.
        if (hashes > 3) fail("a comment starts with at most three \"#\"");
        if (!at_line_end()) {
            if (peek() != ' ') fail("expected a blank after \"#\"");
            skip_to_line_end();
        }
        if (!at_end()) ++pos_;
    }

    std::vector<Attribute> parse_attributes() {
        std::vector<Attribute> attributes;
        while (true) {
            std::size_t save = pos_;
            // An attribute follows on a later line, with blank lines allowed between. The line
            // break and blanks are consumed only on trial.
            if (!at_end() && peek() == '\n') ++pos_;
            skip_blank();
            if (peek() != '.' || save == pos_) {
                // With no further attribute the position goes back to the line break, where
                // end_entry expects it.
                pos_ = save;
                return attributes;
            }
            ++pos_;
            Attribute attribute;
            attribute.id = parse_identifier();
            skip_blank_inline();
            expect('=');
            skip_blank_inline();
            auto value = parse_pattern();
            if (!value) fail("expected attribute ." + attribute.id + " to have a value");
            attribute.value = std::move(*value);
            attributes.push_back(std::move(attribute));
        }
    }

    // After a line break inside a pattern: does the pattern go on? On success
    // the position is after the indentation of the continuing line.
    bool continue_pattern(RawPiece& piece) {
        std::size_t save = pos_;
        // The caller must stand on a '\n', as this steps over it without looking.
        ++pos_;  // '\n'
        std::size_t blank_lines = skip_blank_block();
        std::size_t indent = skip_blank_inline();
        char c = peek();
        // A placeable may continue the pattern even from the first column, while text needs at
        // least one blank before it. "[", "*", "." and "}" at the start of a line belong to the
        // surrounding select or to the next attribute, so text that begins with one of them has to
        // be written as a string literal.
        bool goes_on = !at_end() && (c == '{' || (indent > 0 && c != '[' && c != '*' && c != '.' && c != '}' && c != '\n'));
        if (!goes_on) {
            pos_ = save;
            return false;
        }
        // Blank lines inside the pattern survive as line breaks: one blank line between two text
        // lines gives 2.
        piece.newlines = 1 + blank_lines;
        piece.indent = indent;
        return true;
    }

    std::optional<Pattern> parse_pattern() {
        std::vector<RawPiece> pieces;
        // A pattern may start on the line after the "=".
        RawPiece current;
        // Nothing after the "=" and no continuing line means no value, which the caller may accept
        // (a message with attributes) or refuse.
        if (at_line_end()) {
            if (at_end() || !continue_pattern(current)) return std::nullopt;
        }
        while (true) {
            if (at_end()) break;
            char c = peek();
            if (c == '{') {
                ++pos_;
                current.placeable = parse_placeable_body();
                pieces.push_back(std::move(current));
                current = RawPiece{};
            } else if (c == '}') {
                // A closing brace never counts as text, so a literal one is written {"}"}. It also
                // means the brace that ends a select must stand on a line after the last variant,
                // where continue_pattern stops and leaves it to parse_placeable_body.
                fail("unbalanced closing brace");
            } else if (c == '\n') {
                RawPiece next;
                if (!continue_pattern(next)) break;
                // Carries the line breaks and indentation over to whichever piece is read next,
                // text or placeable.
                current = std::move(next);
                // A continued line may open with a placeable: nothing to read here.
                if (peek() == '{') continue;
                // Otherwise it is text, read below.
                continue;
            } else {
                std::size_t start = pos_;
                while (!at_end() && src_[pos_] != '{' && src_[pos_] != '}' && src_[pos_] != '\n') ++pos_;
                current.text = src_.substr(start, pos_ - start);
                pieces.push_back(std::move(current));
                current = RawPiece{};
            }
        }
        if (pieces.empty()) return std::nullopt;
        return dedent(std::move(pieces));
    }

    static Pattern dedent(std::vector<RawPiece> pieces) {
        // A pattern starting on the next line counts that line's indentation
        // in the common one like every other line's (a line that opens with
        // a placeable at column 0 makes it 0), but its line break is not part
        // of the value.
        std::size_t common = SIZE_MAX;
        for (const RawPiece& p : pieces)
            if (p.newlines > 0) common = std::min(common, p.indent);
        const bool block = pieces.front().newlines > 0;
        // Cleared only after the common indentation is known, since the first line has to take
        // part in it. With lines indented by 4 and 6, common is 4 and the result is the first
        // line, a line break, two blanks and the second line.
        pieces.front().newlines = 0;
        Pattern pattern;
        std::string text;
        // Text gathers until a placeable comes, so lines that follow each other end up in one
        // element. Moving from a string leaves its content unspecified, so it is cleared before it
        // is used again.
        auto flush = [&] {
            if (!text.empty()) pattern.elements.push_back({std::move(text)});
            text.clear();
        };
        if (block) text.append(pieces.front().indent - common, ' ');
        for (RawPiece& p : pieces) {
            if (p.newlines > 0) {
                text.append(p.newlines, '\n');
                text.append(p.indent - common, ' ');
            }
            if (p.text) {
                text += *p.text;
            } else {
                flush();
                pattern.elements.push_back({std::move(*p.placeable)});
            }
        }
        flush();
        // Trailing blanks and line breaks of the whole pattern are dropped.
        if (!pattern.elements.empty()) {
            // Only text in last position is trimmed; blanks before a closing placeable stay. When
            // nothing remains the element goes too, so "{$a}" followed by blanks is a single
            // placeable, which the resolver writes without isolation marks.
            if (auto* last = std::get_if<std::string>(&pattern.elements.back().node)) {
                while (!last->empty() && (last->back() == ' ' || last->back() == '\n')) last->pop_back();
                if (last->empty()) pattern.elements.pop_back();
            }
        }
        return pattern;
    }

    // After "{": an inline or select expression, then "}".
    Expression parse_placeable_body() {
        // Called with the "{" already consumed; it consumes the matching "}" itself.
        DepthGuard guard(*this);
        skip_blank();
        Expression selector = parse_inline_expression();
        skip_blank();
        if (peek() == '-' && peek(1) == '>') {
            pos_ += 2;
            // Checked before the selector is moved into the select expression.
            check_selector(selector);
            SelectExpression select;
            select.selector = std::make_unique<Expression>(std::move(selector));
            select.variants = parse_variants();
            skip_blank();
            expect('}');
            return Expression{std::move(select)};
        }
        expect('}');
        if (auto* term = std::get_if<TermReference>(&selector.node); term != nullptr && term->attribute)
            fail("term attributes can only be used as selectors");
        return selector;
    }

    void check_selector(const Expression& selector) {
        // What remains allowed is a literal, a variable, a function call or a term attribute.
        // Resolver::choose_variant relies on this when it treats each term selector as an
        // attribute.
        if (std::holds_alternative<MessageReference>(selector.node))
            fail("message references cannot be used as selectors");
        if (auto* term = std::get_if<TermReference>(&selector.node); term != nullptr && !term->attribute)
            fail("terms cannot be used as selectors");
        if (std::holds_alternative<Placeable>(selector.node)) fail("placeables cannot be used as selectors");
    }

    std::vector<Variant> parse_variants() {
        std::vector<Variant> variants;
        bool has_default = false;
        while (true) {
            skip_blank();
            bool is_default = false;
            if (peek() == '*') {
                ++pos_;
                is_default = true;
            }
            // Anything other than a key ends the list, normally the "}" that the caller expects
            // next. After a "*" a key must follow.
            if (peek() != '[') {
                if (is_default) fail("expected a variant key");
                break;
            }
            ++pos_;
            skip_blank();
            Variant variant;
            // "[1]" and "[-1]" are number keys, kept as written and compared by value later;
            // everything else must be an identifier such as "other".
            if (is_digit(peek()) || (peek() == '-' && is_digit(peek(1)))) {
                variant.key = NumberLiteral{parse_number_text()};
            } else {
                variant.key = parse_identifier();
            }
            skip_blank();
            expect(']');
            skip_blank_inline();
            auto value = parse_pattern();
            if (!value) fail("expected the variant to have a value");
            variant.value = std::make_unique<Pattern>(std::move(*value));
            variant.is_default = is_default;
            if (is_default) {
                if (has_default) fail("a select expression has only one default variant");
                has_default = true;
            }
            variants.push_back(std::move(variant));
            if (peek() == '\n') ++pos_;
        }
        if (variants.empty()) fail("expected at least one variant");
        // The resolver falls back to the default when no key matches, so a select without one is
        // refused here.
        if (!has_default) fail("expected a default variant");
        return variants;
    }

    std::string parse_number_text() {
        std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (!is_digit(peek())) fail("expected a number");
        while (is_digit(peek())) ++pos_;
        // The dot is taken only when a digit follows, so "1." gives "1" and leaves the dot to fail
        // in the caller. The text is returned unconverted because its fraction digits carry
        // meaning: "1.0" and "1" are shown differently.
        if (peek() == '.' && is_digit(peek(1))) {
            ++pos_;
            while (is_digit(peek())) ++pos_;
        }
        return src_.substr(start, pos_ - start);
    }

    StringLiteral parse_string_literal() {
        expect('"');
        std::string value;
        while (true) {
            // A string ends on its own line. The test also ensures there is a byte for the read
            // below.
            if (at_line_end()) fail("unterminated string literal");
            char c = src_[pos_++];
            if (c == '"') break;
            if (c != '\\') {
                value += c;
                continue;
            }
            char e = peek();
            if (e == '\\' || e == '"') {
                value += e;
                ++pos_;
            } else if (e == 'u' || e == 'U') {
                std::size_t digits = e == 'u' ? 4 : 6;
                ++pos_;
                char32_t cp = 0;
                for (std::size_t i = 0; i < digits; ++i) {
                    char h = peek();
                    int v = is_digit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
                    if (v < 0) fail("invalid unicode escape sequence");
                    cp = cp * 16 + static_cast<char32_t>(v);
                    ++pos_;
                }
                // Surrogates and values past the end of Unicode have no valid UTF-8 form, so they
                // become the replacement character instead of an error.
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
                vesk_process::append_utf8(value, cp);
            } else {
                fail("unknown escape sequence");
            }
        }
        return {std::move(value)};
    }

    Expression parse_inline_expression() {
        char c = peek();
        if (c == '"') return {parse_string_literal()};
        // Must come before the test for a term, since both can begin with "-": "-1" is a number
        // and "-brand" a term.
        if (is_digit(c) || (c == '-' && is_digit(peek(1)))) return {NumberLiteral{parse_number_text()}};
        if (c == '{') {
            ++pos_;
            return {Placeable{std::make_unique<Expression>(parse_placeable_body())}};
        }
        if (c == '$') {
            ++pos_;
            return {VariableReference{parse_identifier()}};
        }
        if (c == '-') {
            ++pos_;
            TermReference term;
            term.id = parse_identifier();
            if (peek() == '.') {
                ++pos_;
                term.attribute = parse_identifier();
            }
            // Blanks are allowed before "(", so the parser has to look past them. Without a
            // parenthesis it returns to the end of the name.
            std::size_t save = pos_;
            skip_blank();
            if (peek() == '(') {
                term.arguments = parse_call_arguments();
            } else {
                pos_ = save;
            }
            return {std::move(term)};
        }
        if (is_alpha(c)) {
            std::string id = parse_identifier();
            std::size_t save = pos_;
            skip_blank();
            if (peek() == '(') {
                if (!is_callee(id)) fail("invalid function name " + id);
                FunctionReference function{std::move(id), parse_call_arguments()};
                return {std::move(function)};
            }
            // Going back here means the dot of an attribute must follow the name directly:
            // "foo.title" is an attribute, while "foo .title" fails at the dot.
            pos_ = save;
            MessageReference message{std::move(id), std::nullopt};
            if (peek() == '.') {
                ++pos_;
                message.attribute = parse_identifier();
            }
            return {std::move(message)};
        }
        fail("expected an inline expression");
    }

    CallArguments parse_call_arguments() {
        DepthGuard guard(*this);
        expect('(');
        CallArguments args;
        std::unordered_set<std::string> names;
        while (true) {
            skip_blank();
            // Tested at the top of each round, which allows both "()" and a comma after the last
            // argument.
            if (peek() == ')') break;
            Expression value = parse_inline_expression();
            skip_blank();
            // A name before ":" first parses as a message reference, as nothing tells them apart
            // until the colon is seen. A reference with an attribute, or any other expression,
            // cannot be a name.
            if (peek() == ':') {
                auto* ref = std::get_if<MessageReference>(&value.node);
                if (ref == nullptr || ref->attribute) fail("the name of a named argument must be an identifier");
                ++pos_;
                skip_blank();
                Expression literal = parse_inline_expression();
                // Resolver::resolve_literal depends on this restriction; it gives an error value
                // for anything but the two literals.
                if (!std::holds_alternative<StringLiteral>(literal.node) &&
                    !std::holds_alternative<NumberLiteral>(literal.node))
                    fail("named arguments take a string or number literal");
                if (!names.insert(ref->id).second) fail("duplicate named argument " + ref->id);
                args.named.push_back(NamedArgument{ref->id, std::move(literal)});
            } else {
                if (!args.named.empty()) fail("positional arguments must come before named ones");
                args.positional.push_back(std::move(value));
            }
            skip_blank();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() != ')') fail("expected \",\" or \")\"");
        }
        expect(')');
        return args;
    }
};

std::shared_ptr<const Resource> Resource::parse(std::string_view source) {
    // A UTF-8 byte order mark, which some editors write at the start of a
    // file, marks the encoding; read as text of the first entry, it would
    // turn that entry into junk.
    if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
    // Line ends are normalised first so the grammar only meets "\n".
    std::string text;
    text.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Only a "\r" directly before "\n" is dropped, and a lone one stays as text. The number of
        // "\n" does not change, so reported lines agree with the source.
        if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
        text += source[i];
    }
    auto resource = std::make_shared<Resource>();
    Parser parser(std::move(text));
    // Malformed input does not make this fail: the result is never null, and the good entries
    // stand beside the recorded errors.
    parser.parse_into(*resource);
    return resource;
}

const Pattern* Message::attribute(std::string_view name) const {
    // With a repeated name the first attribute is found. The pointer refers into this message and
    // is valid only as long as the message is.
    for (const Attribute& a : attributes)
        if (a.id == name) return &a.value;
    return nullptr;
}

const Pattern* Term::attribute(std::string_view name) const {
    for (const Attribute& a : attributes)
        if (a.id == name) return &a.value;
    return nullptr;
}

}  // namespace vesk_localization::fluent
