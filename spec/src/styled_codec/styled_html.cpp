/*
 * Turns HTML markup into a StyledDocument: plain text, styled byte ranges over it, and paragraph
 * ranges. MarkupReader walks the input once, appending characters to the text and keeping stacks
 * of open styles, blocks and lists that tags push to and pop from. Text gathered since the last
 * tag becomes a run before the next tag can change the style stack, and a block boundary or br
 * ends the paragraph with a newline. At the end the runs are merged and the ranges fitted to the
 * final text. The attribute, length and colour parsers share none of the reader's state.
 */
#include "vesk/spec/styled_codec/styled_html.h"

#include <algorithm>
#include <array>
#include <vector>

#include "styled_codec/detail/link_budget.h"
#include "styled_codec/detail/text_scan.h"

namespace vesk_spec {

namespace {

using detail::ascii_lower;
using detail::trim_white_space;

// The paragraph look of one open block element. A new block starts from these defaults, not from
// the block around it, and close_paragraph copies the top entry into a ParagraphStyle.
struct BlockEntry {
    std::uint32_t list_kind = 0;
    std::uint32_t item_number = 0;
    double indent = 0;
    double margin_top = 0;
    double margin_bottom = 0;
    std::uint8_t align = 0;
    std::uint8_t list_depth = 0;

    // Decides whether a paragraph gets a ParagraphStyle at all. item_number is not tested because
    // open_block sets it only together with a non-zero list_kind.
    bool shapes_paragraph() const {
        // `!= 0` also holds for NaN margins.
        return list_kind != 0 || indent != 0 || margin_top != 0 || margin_bottom != 0 || align != 0 ||
               list_depth != 0;
    }
};

bool is_block_tag(std::string_view name) {
    static constexpr std::array<std::string_view, 13> kBlocks = {
        "p", "li", "ul", "ol", "h1", "h2", "h3", "h4", "h5", "h6", "div", "pre", "blockquote"};
    return std::find(kBlocks.begin(), kBlocks.end(), name) != kBlocks.end();
}

// h4 gives 1.0 and not nothing, since a value is what tells open_block that the tag is a heading
// and has to be bold.
std::optional<double> heading_scale(std::string_view name) {
    if (name == "h1") return 2.0;
    if (name == "h2") return 1.5;
    if (name == "h3") return 1.17;
    if (name == "h4") return 1.0;
    if (name == "h5") return 0.83;
    if (name == "h6") return 0.67;
    return std::nullopt;
}

bool is_name_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_attribute_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Whether a numeric entity's scalar value may stand in text: the characters
// XML allows. Others (NUL and most C0 controls, U+FFFE, U+FFFF) become
// U+FFFD, so markup from the network cannot plant them in labels.
bool is_text_char(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    return c != 0xFFFE && c != 0xFFFF;
}

struct Entity {
    char32_t code_point;
    std::size_t length;  // bytes from "&" through ";"
};

// The entity at `pos` (an "&"), or nothing when the "&" is literal.
std::optional<Entity> read_entity(std::string_view input, std::size_t pos) {
    // The ";" has to be among the 11 bytes after the "&", so a name has at most 10. This also
    // keeps a text full of bare "&" from searching the rest of the input each time.
    const std::string_view window = input.substr(pos + 1, 11);
    const std::size_t semicolon = window.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    const std::string_view name = window.substr(0, semicolon);
    // Adds the "&" and the ";" themselves: in "&lt;" the semicolon is at 2 in the window and the
    // length is 4.
    const std::size_t length = semicolon + 2;
    if (name == "lt") return Entity{U'<', length};
    if (name == "gt") return Entity{U'>', length};
    if (name == "amp") return Entity{U'&', length};
    if (name == "quot") return Entity{U'"', length};
    if (name == "apos" || name == "#39") return Entity{U'\'', length};
    if (name == "nbsp") return Entity{U'\u00A0', length};
    if (name.size() < 2 || name.front() != '#') return std::nullopt;
    std::optional<std::uint32_t> number;
    // For "&#x41;" this reads "41" in base 16, which is 65. If it fails, the decimal attempt below
    // meets the "x" and fails too, so the entity stays literal.
    if (name[1] == 'x') number = detail::parse_u32(name.substr(2), 16);
    if (!number) number = detail::parse_u32(name.substr(1), 10);
    if (!number) return std::nullopt;
    const std::uint32_t value = *number;
    // Not a scalar value (a lone surrogate or beyond U+10FFFF): stays literal.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    const auto c = static_cast<char32_t>(value);
    return Entity{is_text_char(c) ? c : U'\uFFFD', length};
}

// Reads "12px", "12 px" and "12" alike as 12. Another unit, as in "2em", is no number and gives
// nothing, so the callers keep the value they had.
std::optional<double> parse_length(std::string_view value) {
    while (value.size() >= 2 && value.substr(value.size() - 2) == "px") value.remove_suffix(2);
    return detail::parse_float(trim_white_space(value));
}

// Calls f(property, value) for each declaration of a style attribute value.
template <typename F>
void for_each_declaration(std::string_view style, F&& f) {
    while (true) {
        const std::size_t semicolon = style.find(';');
        const std::string_view declaration = style.substr(0, semicolon);
        const std::size_t colon = declaration.find(':');
        // Skips pieces with no colon, such as the empty one after a trailing ";". Only the first
        // colon splits, so a value may hold others. The property is lowered; the value keeps its
        // case.
        if (colon != std::string_view::npos)
            f(ascii_lower(trim_white_space(declaration.substr(0, colon))),
              trim_white_space(declaration.substr(colon + 1)));
        if (semicolon == std::string_view::npos) break;
        style.remove_prefix(semicolon + 1);
    }
}

void apply_block_properties(BlockEntry& block, std::string_view style) {
    for_each_declaration(style, [&](const std::string& property, std::string_view value) {
        if (property == "text-align") {
            // Codes are 1 centre, 2 right, 3 justify and 0 for anything else, so a later unknown
            // value resets an earlier one.
            block.align = value == "center"                    ? 1
                          : (value == "right" || value == "end") ? 2
                          : value == "justify"                   ? 3
                                                                 : 0;
        } else if (property == "margin-top" || property == "margin-block-start") {
            if (auto length = parse_length(value)) block.margin_top = *length;
        } else if (property == "margin-bottom" || property == "margin-block-end") {
            if (auto length = parse_length(value)) block.margin_bottom = *length;
        } else if (property == "margin-left" || property == "margin-inline-start" ||
                   property == "padding-inline-start") {
            // Replaces the indent and does not add to it: a blockquote starts at 24, and
            // "margin-left: 10px" makes it 10.
            if (auto length = parse_length(value)) block.indent = *length;
        }
    });
}

// The suffix picks the unit: em and % set the scale and leave the font, px and pt set a font size.
// Anything else changes nothing: "1.2rem" ends in "em", but "1.2r" is no number and no other
// suffix fits.
void apply_font_size(TextStyle& style, std::string_view value) {
    const auto number_before = [value](std::string_view suffix) -> std::optional<double> {
        if (value.size() < suffix.size() || value.substr(value.size() - suffix.size()) != suffix)
            return std::nullopt;
        return detail::parse_float(trim_white_space(value.substr(0, value.size() - suffix.size())));
    };
    if (auto em = number_before("em")) {
        style.scale = *em;
    } else if (auto px = number_before("px")) {
        // An absolute size has to reset the scale too, or one inherited from a heading would still
        // apply on top of it.
        style.font = Font::sized(*px);
        style.scale = 1.0;
    } else if (auto percent = number_before("%")) {
        style.scale = *percent / 100.0;
    } else if (auto pt = number_before("pt")) {
        // CSS has 96 px and 72 pt to the inch, so 12pt becomes 16.
        style.font = Font::sized(*pt * 96.0 / 72.0);
        style.scale = 1.0;
    }
}

void apply_inline_properties(TextStyle& style, std::string_view declarations) {
    for_each_declaration(declarations, [&](const std::string& property, std::string_view value) {
        if (property == "color") {
            style.foreground = parse_css_color(value);
        } else if (property == "background" || property == "background-color") {
            style.background = parse_css_color(value);
        } else if (property == "font-size") {
            apply_font_size(style, value);
        } else if (property == "font-style") {
            style.italic = (value == "italic" || value == "oblique") ? 1 : 0;
        } else if (property == "font-weight") {
            const auto number = detail::parse_u32(value, 10);
            // "600" and above count as bold; "400" or "normal" gives kWeightUnset, which also
            // switches off the bold of an enclosing b.
            style.weight = (value == "bold" || (number && *number >= 600)) ? kWeightBold : kWeightUnset;
        } else if (property == "font-family") {
            style.monospace = (contains(value, "monospace") || contains(value, "Courier")) ? 1 : 0;
        } else if (property == "text-decoration" || property == "text-decoration-line") {
            // These two tests only add lines: a value naming neither leaves inherited decorations
            // in place.
            if (contains(value, "underline")) style.underline = Decoration{};
            if (contains(value, "line-through")) style.strikethrough = Decoration{};
        }
    });
}

// The position of the first case-insensitive (ASCII) occurrence of `needle`
// in `haystack` at or after `from`.
std::size_t find_ascii_caseless(std::string_view haystack, std::string_view needle, std::size_t from) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    auto it = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from), haystack.end(), needle.begin(),
                          needle.end(), [&](char a, char b) { return lower(a) == lower(b); });
    return it == haystack.end() ? std::string_view::npos : static_cast<std::size_t>(it - haystack.begin());
}

// The style of an open element. Its link stays a view of the href in the
// input until a run is made: a copy in every element would copy a long
// target once per tag nested inside its link.
struct OpenStyle {
    TextStyle style;  // with no link
    std::optional<std::string_view> link;
};

// Reads one document and is then spent, because read() moves the result out. The bottom entries of
// styles_ and blocks_ are never popped, so back() is valid on both. Offsets are bytes in
// doc_.text, and run_start_ has to be renewed after a tag, since a tag may add a newline or trim
// spaces.
class MarkupReader {
public:
    MarkupReader(std::string_view input, Font base)
        : input_(input), base_font_(base), base_style_(base_style(base)), link_budget_(input.size()) {
        styles_.push_back(OpenStyle{base_style_, std::nullopt});
        blocks_.emplace_back();
    }

    StyledDocument read() {
        parse_styled_markup();
        // The order matters. Closing the last paragraph adds a newline that the next line takes
        // off again, which leaves that paragraph's end one past the text until finish_ranges
        // clamps it: an li holding "a" first covers 0 to 2, then 0 to 1.
        close_paragraph();
        if (!doc_.text.empty() && doc_.text.back() == '\n') doc_.text.pop_back();
        doc_.runs = merge_runs(std::move(doc_.runs), base_font_);
        finish_ranges(doc_);
        return std::move(doc_);
    }

private:
    void parse_styled_markup() {
        while (pos_ < input_.size()) {
            const char c = input_[pos_];
            if (c == '<') {
                // Must come before handle_tag: the text so far belongs to the style on top now,
                // which the tag may replace.
                flush_run();
                const std::size_t close = input_.find('>', pos_);
                if (close == std::string_view::npos) {
                    pos_ = input_.size();
                    break;
                }
                const std::string_view content = input_.substr(pos_ + 1, close - pos_ - 1);
                // Moved past the tag first, because handle_tag searches from pos_ for the end of a
                // script and may set pos_ itself.
                pos_ = close + 1;
                handle_tag(content);
                run_start_ = doc_.text.size();
            } else if (c == '&') {
                if (auto entity = read_entity(input_, pos_)) {
                    append_char(entity->code_point);
                    pos_ += entity->length;
                } else {
                    append_char(U'&');
                    ++pos_;
                }
            } else {
                // The length is at least 1 even for ill-formed bytes, so the loop always moves on.
                const detail::DecodedChar decoded = detail::decode_utf8(input_, pos_);
                append_char(decoded.code_point);
                pos_ += decoded.length;
            }
        }
        flush_run();
    }

    void append_char(char32_t c) {
        std::string& text = doc_.text;
        if (detail::is_white_space(c)) {
            // Collapses white space to one space: "a \n b" becomes "a b". After a newline nothing
            // is added, so later paragraphs do not start with a space; at the very start of the
            // text one space is kept.
            if (text.empty() || (text.back() != ' ' && text.back() != '\n')) text.push_back(' ');
            return;
        }
        detail::append_utf8(text, c);
    }

    // `content` is what stands between the angle brackets. Slashes at both ends are stripped, so
    // "br/" and "/br" both read as br, and "b/" opens b just as "b" does.
    void handle_tag(std::string_view content) {
        const bool closing = !content.empty() && content.front() == '/';
        while (!content.empty() && content.front() == '/') content.remove_prefix(1);
        while (!content.empty() && content.back() == '/') content.remove_suffix(1);
        const auto name_end = std::find_if(content.begin(), content.end(), is_name_space);
        const std::string name = ascii_lower(content.substr(0, static_cast<std::size_t>(name_end - content.begin())));

        if (!closing && (name == "script" || name == "style")) {
            // The element's contents never reach the text. Reading goes on at the end tag, found
            // in any letter case, or stops when there is none.
            const std::size_t end_tag = find_ascii_caseless(input_, "</" + name, pos_);
            pos_ = end_tag == std::string_view::npos ? input_.size() : end_tag;
            return;
        }
        if (name == "br") {
            // Leaves both stacks alone, so the text after the break keeps its look and block
            // style. A second br in a row finds no new text and adds nothing.
            close_paragraph();
            return;
        }
        if (closing) {
            if (is_block_tag(name)) {
                // Before the pop, since close_paragraph takes the paragraph's look from the top of
                // blocks_.
                close_paragraph();
                if (blocks_.size() > 1) blocks_.pop_back();
                if ((name == "ul" || name == "ol") && !lists_.empty()) lists_.pop_back();
            }
            // Pops whatever style is on top; the name is not compared with the tag that opened it.
            if (styles_.size() > 1) styles_.pop_back();
            return;
        }
        const std::string_view style = find_attribute(content, "style").value_or(std::string_view());
        if (is_block_tag(name)) {
            open_block(name, style);
            return;
        }
        OpenStyle inline_style = styles_.back();
        apply_tag_effect(inline_style, name, content);
        // Comes after the tag's own effect so that the attribute wins: a b with "font-weight: 400"
        // ends up with the weight unset.
        apply_inline_properties(inline_style.style, style);
        styles_.push_back(std::move(inline_style));
    }

    void open_block(const std::string& name, std::string_view style) {
        // Text before this tag belongs to the enclosing block, so its paragraph has to end before
        // blocks_ grows.
        close_paragraph();
        if (auto scale = heading_scale(name)) {
            // A heading starts from the base style, so it takes neither the link nor the look of
            // the tags around it.
            OpenStyle heading{base_style_, std::nullopt};
            heading.style.scale = *scale;
            heading.style.weight = kWeightBold;
            styles_.push_back(std::move(heading));
            blocks_.emplace_back();
            return;
        }
        if (name == "ul" || name == "ol") {
            lists_.push_back(name == "ol" ? 1 : 0);
            blocks_.emplace_back();
            styles_.push_back(styles_.back());
            return;
        }
        BlockEntry block;
        if (name == "li") {
            if (!lists_.empty()) {
                block.list_kind = 2;
                block.item_number = lists_.back()++;
                // Counts the lists around the item's own: two open lists give 1. Without the cap,
                // 257 open lists would wrap to 0 in the 8-bit field.
                block.list_depth = static_cast<std::uint8_t>(std::min<std::size_t>(lists_.size() - 1, 255));
            } else {
                block.list_kind = 1;
            }
        }
        if (name == "blockquote") block.indent = 24.0;
        apply_block_properties(block, style);
        blocks_.push_back(block);
        styles_.push_back(styles_.back());
    }

    static void apply_tag_effect(OpenStyle& open, const std::string& name, std::string_view content) {
        TextStyle& style = open.style;
        if (name == "a") {
            // An a without href gives nothing, which also ends an enclosing link for its contents.
            open.link = find_attribute(content, "href");
        } else if (name == "b" || name == "strong") {
            style.weight = kWeightBold;
        } else if (name == "i" || name == "em") {
            style.italic = 1;
        } else if (name == "u" || name == "ins") {
            style.underline = Decoration{};
        } else if (name == "s" || name == "del" || name == "strike") {
            style.strikethrough = Decoration{};
        } else if (name == "tt" || name == "kbd" || name == "code" || name == "samp") {
            style.monospace = 1;
        }
    }

    // Ends the current paragraph if it has text and does nothing otherwise, so the closing tags of
    // nested blocks add no blank lines. The run is flushed before this is called, so that its end
    // can be trimmed along with the text.
    void close_paragraph() {
        std::string& text = doc_.text;
        if (text.empty()) return;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // A run made over the space just dropped ends where the text now
        // does: left as it was, it would cover the next character written,
        // the first one of the next paragraph when nothing came before.
        std::vector<StyledRun>& runs = doc_.runs;
        // A bold "a " from 0 to 2 trimmed to "a" becomes 0 to 1; a bold space from 1 to 2 after a
        // plain "a" is removed.
        while (!runs.empty() && runs.back().end > text.size()) {
            if (runs.back().start >= text.size())
                runs.pop_back();
            else
                runs.back().end = text.size();
        }
        if (text.empty()) return;
        if (text.size() <= paragraph_start_) return;
        text.push_back('\n');
        const BlockEntry& block = blocks_.back();
        if (block.shapes_paragraph()) {
            doc_.paragraphs.push_back(ParagraphStyle{
                .list_kind = block.list_kind,
                .item_number = block.item_number,
                .start = paragraph_start_,
                .end = text.size(),
                .indent = block.indent,
                .margin_top = block.margin_top,
                .margin_bottom = block.margin_bottom,
                .align = block.align,
                .list_depth = block.list_depth,
            });
        }
        paragraph_start_ = text.size();
    }

    void flush_run() {
        const std::size_t length = doc_.text.size();
        if (length <= run_start_) return;
        const OpenStyle& open = styles_.back();
        // A link whose copy no longer fits falls through to the branch below, where open.style
        // carries no link. For 100 bytes of input the budget is 8 * 100 + 65536 = 66336 bytes.
        if (open.link && link_budget_.take(open.link->size())) {
            TextStyle style = open.style;
            style.link = std::string(*open.link);
            doc_.runs.push_back(run_from_style(style, run_start_, length));
        } else if (!(open.style == base_style_)) {
            // Text in the base style gets no run, so a gap between runs means the base look.
            doc_.runs.push_back(run_from_style(open.style, run_start_, length));
        }
    }

    std::string_view input_;
    std::size_t pos_ = 0;
    Font base_font_;
    TextStyle base_style_;
    StyledDocument doc_;
    std::vector<OpenStyle> styles_;
    std::vector<BlockEntry> blocks_;
    std::vector<std::uint32_t> lists_;
    std::size_t paragraph_start_ = 0;
    std::size_t run_start_ = 0;
    detail::LinkBudget link_budget_;
};

}  // namespace

StyledDocument parse_styled_html(std::string_view markup, Font base) {
    return MarkupReader(markup, base).read();
}

// `content` starts with the tag name, without a leading slash. The first attribute of the wanted
// name decides, and the result is a view into `content`.
std::optional<std::string_view> find_attribute(std::string_view content, std::string_view name) {
    // Skip the tag name, then walk the attributes one by one, stepping over
    // each value whole.
    std::size_t i = 0;
    while (i < content.size() && !is_name_space(content[i])) ++i;
    const std::string wanted = ascii_lower(name);
    while (i < content.size()) {
        while (i < content.size() && is_attribute_space(content[i])) ++i;
        const std::size_t name_start = i;
        while (i < content.size() && !is_attribute_space(content[i]) && content[i] != '=') ++i;
        const bool matches = ascii_lower(content.substr(name_start, i - name_start)) == wanted;
        if (i >= content.size() || content[i] != '=') {
            if (i == name_start) ++i;  // never stall
            continue;
        }
        ++i;  // past "="
        std::optional<std::string_view> value;
        if (i < content.size() && (content[i] == '"' || content[i] == '\'')) {
            const std::size_t close = content.find(content[i], i + 1);
            if (close == std::string_view::npos) return std::nullopt;  // the rest is one open value
            // A quoted value may hold spaces, "=" and the other kind of quote: with title="href=x"
            // href="y" the search for href finds y.
            value = content.substr(i + 1, close - i - 1);
            i = close + 1;
        } else if (i < content.size()) {
            std::size_t end = i;
            while (end < content.size() && content[end] != ' ' && content[end] != '\t') ++end;
            value = content.substr(i, end - i);
            i = end;
        }
        if (matches) return value;
    }
    return std::nullopt;
}

std::optional<Color> parse_css_color(std::string_view value) {
    value = trim_white_space(value);
    if (value.size() >= 5 && value.substr(0, 4) == "rgb(" && value.back() == ')') {
        std::string_view inside = value.substr(4, value.size() - 5);
        std::array<double, 3> components{};
        for (std::size_t k = 0; k < 3; ++k) {
            // The first two numbers must end at a comma. The third may end the text or stop at
            // another comma, so a fourth component is ignored.
            const std::size_t end = k < 2 ? inside.find(',') : inside.find_first_of(",)");
            if (k < 2 && end == std::string_view::npos) return std::nullopt;
            auto number = detail::parse_float(trim_white_space(inside.substr(0, end)));
            if (!number) return std::nullopt;
            components[k] = *number;
            if (end != std::string_view::npos) inside.remove_prefix(end + 1);
        }
        return Color{components[0] / 255.0, components[1] / 255.0, components[2] / 255.0, 1.0};
    }
    return Color::parse(value);
}

}  // namespace vesk_spec
