#include "vesk/script_protocol/format/yaml_writer.h"

#include <array>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "lib/detail/text.h"

namespace vesk_script_protocol {

using vesk_process::Err;

bool is_yaml_printable(char32_t cp) {
    if (cp == 0xFEFF || cp == 0x2028 || cp == 0x2029) return false;
    return cp == 0x09 || (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

namespace {

bool all_printable(std::string_view text, bool allow_line_feed) {
    for (std::size_t pos = 0; pos < text.size();) {
        const detail::Utf8Step step = detail::decode_utf8(text, pos);
        if (!(step.code_point == U'\n' && allow_line_feed) && !is_yaml_printable(step.code_point))
            return false;
        pos += step.length;
    }
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Plain texts that a YAML 1.1 or 1.2 reader takes as a boolean or null (or
// the 1.1 merge and value keys).
bool is_reserved_word(std::string_view text) {
    static constexpr std::array<std::string_view, 12> kWords{
        "y", "n", "yes", "no", "true", "false", "on", "off", "null", "~", "<<", "="};
    const std::string lower = ascii_lower(text);
    for (std::string_view word : kWords) {
        if (lower == word) return true;
    }
    return false;
}

// Plain texts that some YAML reader may take as a number: decimal, hex,
// octal, binary, sexagesimal and exponent forms, dates, .inf and .nan.
bool is_number_like(std::string_view text) {
    std::string_view rest = text;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
    const std::string lower = ascii_lower(rest);
    if (lower == ".inf" || lower == ".nan") return true;
    const bool starts_numeric =
        !rest.empty() && ((rest[0] >= '0' && rest[0] <= '9') ||
                          (rest[0] == '.' && rest.size() > 1 && rest[1] >= '0' && rest[1] <= '9'));
    if (!starts_numeric) return false;
    return rest.find_first_not_of("0123456789abcdefABCDEFxXoO._:+-") == std::string_view::npos;
}

// A date with a time, which a YAML 1.1 reader takes as a timestamp:
// yyyy-m-d, then "T", "t" or blanks, then h:mm:ss, an optional fraction and
// an optional zone ("Z", or a sign, an hour and optional minutes), blanks
// allowed before the zone. A date alone is number-like already.
bool is_timestamp_like(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&](std::size_t least, std::size_t most) {
        std::size_t n = 0;
        while (i < text.size() && n < most && text[i] >= '0' && text[i] <= '9') ++i, ++n;
        return n >= least;
    };
    const auto take = [&](char c) {
        if (i >= text.size() || text[i] != c) return false;
        ++i;
        return true;
    };
    const auto blanks = [&] {
        const std::size_t start = i;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        return i > start;
    };
    if (!digits(4, 4) || !take('-') || !digits(1, 2) || !take('-') || !digits(1, 2)) return false;
    if (!take('T') && !take('t') && !blanks()) return false;
    if (!digits(1, 2) || !take(':') || !digits(2, 2) || !take(':') || !digits(2, 2)) return false;
    if (take('.')) digits(0, text.size());
    blanks();
    if (i == text.size() || take('Z')) return i == text.size();
    if (!take('+') && !take('-')) return false;
    if (!digits(1, 2)) return false;
    if (take(':') && !digits(2, 2)) return false;
    return i == text.size();
}

bool can_be_plain(std::string_view text) {
    if (text.empty() || is_reserved_word(text) || is_number_like(text) || is_timestamp_like(text)) return false;
    if (!all_printable(text, false) || text.find('\t') != std::string_view::npos) return false;
    if (text.front() == ' ' || text.back() == ' ' || text.back() == ':') return false;
    static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
    if (kIndicators.find(text.front()) != std::string_view::npos) return false;
    if (text.starts_with("...")) return false;
    return text.find(": ") == std::string_view::npos && text.find(" #") == std::string_view::npos;
}

// A literal block keeps every line as it stands; its indentation is found
// from the first line with content, so that line must not begin with a blank.
bool can_be_literal(std::string_view text) {
    if (text.find('\n') == std::string_view::npos || !all_printable(text, true)) return false;
    const std::size_t first_content = text.find_first_not_of('\n');
    return first_content != std::string_view::npos && text[first_content] != ' ' &&
           text[first_content] != '\t';
}

std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

// Escapes what YAML cannot carry as it stands: the C0 and C1 controls and
// DEL between them (and the no-break space beside them), the line and
// paragraph separators, which a YAML 1.1 reader would fold as line breaks,
// the byte-order mark and the two noncharacters U+FFFE and U+FFFF, which
// must come back as themselves, not as a replacement character. Everything
// else, non-ASCII included, is written as UTF-8.
vesk_process::Result<std::string, std::string> double_quoted(const std::string& text) {
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        const detail::Utf8Step step = detail::decode_utf8(text, pos);
        const char32_t cp = step.code_point;
        switch (cp) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\b': out += "\\b"; break;
            case U'\f': out += "\\f"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0)) {
                    out += fmt::format("\\x{:02x}", static_cast<std::uint32_t>(cp));
                } else if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) {
                    out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(cp));
                } else {
                    out.append(text, pos, step.length);
                }
        }
        pos += step.length;
    }
    out += '"';
    return out;
}

std::string float_text(double value) {
    if (std::isnan(value)) return ".nan";
    if (std::isinf(value)) return value < 0 ? "-.inf" : ".inf";
    std::string text = detail::format_float(value);
    // YAML 1.1 readers need a "." in a float: "1e+300" becomes "1.0e+300".
    const std::size_t e = text.find('e');
    if (e != std::string::npos && text.find('.') == std::string::npos) text.insert(e, ".0");
    return text;
}

// YAML limits a key written as "key: value" to 1024 characters, quotes
// included; readers that count bytes refuse a longer one, and with it the
// whole document. Counting bytes here keeps within both.
constexpr std::size_t kMaxImplicitKey = 1024;

class YamlWriter {
public:
    vesk_process::Result<std::string, std::string> write(const nlohmann::json& root) {
        if (is_open_container(root)) {
            open(root, 0);
        } else {
            if (auto status = inline_value(root, 0, Position::Top); !status) return Err(status.error());
        }
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            if (top.next == top.container->cend()) {
                stack_.pop_back();
                continue;
            }
            const nlohmann::json& child = *top.next;
            const std::size_t column = top.column;
            const bool in_object = top.container->is_object();
            std::string key = in_object ? top.next.key() : std::string();
            ++top.next;
            if (in_object) {
                begin_line(column);
                auto key_text = string_text(key);
                if (!key_text) return Err(key_text.error());
                if (key_text->size() > kMaxImplicitKey) {
                    // Too long for "key: value": written as an explicit
                    // key, its ":" on a line of its own in the key's column.
                    out_ += "? ";
                    out_ += *key_text;
                    out_ += '\n';
                    out_.append(column, ' ');
                } else {
                    out_ += *key_text;
                }
                out_ += ':';
                if (is_open_container(child)) {
                    out_ += '\n';
                    open(child, child.is_object() ? column + 2 : column);
                } else if (auto status = inline_value(child, column + 2, Position::After);
                           !status) {
                    return Err(status.error());
                }
            } else if (is_open_container(child)) {
                begin_dash(column);
                open(child, column + 2);
            } else {
                begin_line(column);
                out_ += '-';
                if (auto status = inline_value(child, column + 2, Position::After); !status)
                    return Err(status.error());
            }
        }
        return std::move(out_);
    }

private:
    struct Frame {
        const nlohmann::json* container;
        nlohmann::json::const_iterator next;
        std::size_t column;  // where its keys or its dashes stand
    };
    enum class Position : bool { Top, After };  // alone, or after "key:" or "-"

    static bool is_open_container(const nlohmann::json& v) {
        return v.is_structured() && !v.empty();
    }

    void open(const nlohmann::json& container, std::size_t column) {
        stack_.push_back({&container, container.cbegin(), column});
    }

    // Starts a line whose content stands at `column`, writing the dashes of
    // enclosing array items still waiting for their first line.
    void begin_line(std::size_t column) {
        if (!pending_.empty()) {
            out_ += pending_;
            out_.append(column - pending_.size(), ' ');
            pending_.clear();
        } else {
            out_.append(column, ' ');
        }
    }

    // An array item at `column` whose value is a container: its first line
    // carries the dash.
    void begin_dash(std::size_t column) {
        pending_.append(column - pending_.size(), ' ');
        pending_ += "- ";
    }

    vesk_process::Status<std::string> inline_value(const nlohmann::json& v, std::size_t block_column,
                                                   Position position) {
        const std::string_view gap = position == Position::After ? " " : "";
        using T = nlohmann::json::value_t;
        switch (v.type()) {
            case T::null:
            case T::discarded: out_ += gap; out_ += "null"; break;
            case T::boolean: out_ += gap; out_ += v.get<bool>() ? "true" : "false"; break;
            case T::number_unsigned: out_ += gap; out_ += std::to_string(v.get<std::uint64_t>()); break;
            case T::number_integer: out_ += gap; out_ += std::to_string(v.get<std::int64_t>()); break;
            case T::number_float: out_ += gap; out_ += float_text(v.get<double>()); break;
            case T::array: out_ += gap; out_ += "[]"; break;
            case T::object: out_ += gap; out_ += "{}"; break;
            case T::binary: return Err(std::string("a binary value cannot be written as YAML"));
            case T::string: {
                const std::string text = detail::replace_invalid_utf8(v.get_ref<const std::string&>());
                if (can_be_literal(text)) {
                    literal_block(text, position == Position::After ? block_column : 2, gap);
                    return vesk_process::Unit{};
                }
                auto scalar = string_text(text);
                if (!scalar) return Err(scalar.error());
                out_ += gap;
                out_ += *scalar;
                break;
            }
        }
        out_ += '\n';
        return vesk_process::Unit{};
    }

    void literal_block(std::string_view text, std::size_t column, std::string_view gap) {
        std::size_t trailing = 0;
        while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n') ++trailing;
        out_ += gap;
        out_ += trailing == 0 ? "|-" : trailing == 1 ? "|" : "|+";
        out_ += '\n';
        std::string_view body = text.substr(0, text.size() - trailing);
        for (;;) {
            const std::size_t end = body.find('\n');
            const std::string_view line = body.substr(0, end);
            if (!line.empty()) out_.append(column, ' ');
            out_ += line;
            out_ += '\n';
            if (end == std::string_view::npos) break;
            body.remove_prefix(end + 1);
        }
        for (std::size_t i = 1; i < trailing; ++i) out_ += '\n';
    }

    // A string as a plain or quoted scalar of one line.
    static vesk_process::Result<std::string, std::string> string_text(const std::string& raw) {
        const std::string text = detail::replace_invalid_utf8(raw);
        if (can_be_plain(text)) return text;
        if (all_printable(text, false)) return single_quoted(text);
        return double_quoted(text);
    }

    std::string out_;
    std::string pending_;
    std::vector<Frame> stack_;
};

}  // namespace

vesk_process::Result<std::string, std::string> write_yaml(const nlohmann::json& value) {
    return YamlWriter().write(value);
}

}  // namespace vesk_script_protocol
