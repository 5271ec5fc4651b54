#include "vesk/spec/markdown/markdown.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "styled_codec/detail/link_budget.h"
#include "styled_codec/detail/text_scan.h"

namespace vesk_spec {

namespace {

// The markdown here is defined by a backtracking reader: at each marker it
// parses ahead for the closing marker and, when there is none, rolls the
// text back and treats the marker as a character. Done literally, unclosed
// markers make that exponential. But whether an attempt closes, and where,
// depends only on where it starts and which marker closes it (styles and
// link targets change the output, never the control flow), so this reader
// first decides every attempt from the end of the input backwards, in one
// table of (position, closing marker), and then builds the text in a single
// forward pass that only enters attempts known to close. The output is the
// backtracking reader's, without any rollback.
//
// Two departures from that reader: a link counts only when its text closes
// at the "]" that is followed by its "(target)" (see `link_closes`), and a
// target leaves out the bidirectional isolation marks (see `own_target`).

enum Closer : std::uint8_t {
    kNoCloser,
    kStar,
    kStarStar,
    kUnderscore,
    kUnderscoreUnderscore,
    kBackquote,
    kTildeTilde,
    kBracket,
    kCloserCount,
};

constexpr std::array<std::string_view, kCloserCount> kCloserText = {"", "*", "**", "_", "__", "`", "~~", "]"};

enum Flag : std::uint8_t { kStrong = 1, kEmphasis = 2, kCode = 4, kStrike = 8 };

bool is_ascii_punctuation(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x21 && b <= 0x2F) || (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x60) ||
           (b >= 0x7B && b <= 0x7E);
}

struct Outcome {
    std::size_t end = 0;
    bool closed = false;
};

// A delimited construct that may start at a position: its closer and the
// flag it adds.
struct Opener {
    Closer closer;
    std::uint8_t flag;
};

// `Packed` holds one decided outcome: the end position with the closed flag
// in its top bit. Label texts use 32 bits, which keeps the table at 32
// bytes per input byte.
template <typename Packed>
class MarkdownReader {
    static constexpr Packed kClosedBit = Packed{1} << (sizeof(Packed) * 8 - 1);

public:
    MarkdownReader(std::string_view input, Font base) : input_(input), base_(base), link_budget_(input.size()) {}

    StyledText read(MarkdownParseStats* stats) {
        index_links();
        decide();
        build();
        if (stats != nullptr) stats->steps = steps_;
        return std::move(out_);
    }

private:
    std::size_t n() const { return input_.size(); }

    // The construct opened by the marker at `pos`, if the byte there is one.
    std::optional<Opener> opener_at(std::size_t pos) const {
        const char c = input_[pos];
        const bool doubled = pos + 1 < n() && input_[pos + 1] == c;
        if (c == '*') return doubled ? Opener{kStarStar, kStrong} : Opener{kStar, kEmphasis};
        if (c == '_') return doubled ? Opener{kUnderscoreUnderscore, kStrong} : Opener{kUnderscore, kEmphasis};
        if (c == '`') return Opener{kBackquote, kCode};
        if (c == '~' && doubled) return Opener{kTildeTilde, kStrike};
        return std::nullopt;
    }

    bool closes_at(Closer closer, std::size_t pos) const {
        return closer != kNoCloser && input_.substr(pos).starts_with(kCloserText[closer]);
    }

    std::size_t char_length(std::size_t pos) const { return detail::decode_utf8(input_, pos).length; }

    Outcome outcome(Closer closer, std::size_t pos) const {
        const Packed packed = table_[pos * kCloserCount + closer];
        return {static_cast<std::size_t>(packed & ~kClosedBit), (packed & kClosedBit) != 0};
    }

    void set_outcome(Closer closer, std::size_t pos, Outcome value) {
        table_[pos * kCloserCount + closer] = static_cast<Packed>(value.end) | (value.closed ? kClosedBit : 0);
    }

    // For every "[": where its link's ")" is, when "[" starts a link shape
    // ("]" first after it, "(" right after that, and a ")" later).
    void index_links() {
        next_bracket_.assign(n() + 1, n());
        next_paren_.assign(n() + 1, n());
        for (std::size_t i = n(); i-- > 0;) {
            next_bracket_[i] = input_[i] == ']' ? i : next_bracket_[i + 1];
            next_paren_[i] = input_[i] == ')' ? i : next_paren_[i + 1];
        }
    }

    struct LinkShape {
        std::size_t bracket;  // the "]" that ends the link text
        std::size_t paren_close;
        std::string_view target;
    };

    std::optional<LinkShape> link_at(std::size_t pos) const {
        const std::size_t bracket = next_bracket_[pos + 1 <= n() ? pos + 1 : n()];
        if (bracket + 1 >= n() || input_[bracket + 1] != '(') return std::nullopt;
        const std::size_t paren = next_paren_[bracket + 2];
        if (paren >= n()) return std::nullopt;
        return LinkShape{bracket, paren, detail::trim_white_space(input_.substr(bracket + 2, paren - bracket - 2))};
    }

    // Whether the link text opened at `pos` closes, and at the "]" that gave
    // the link its shape. Text that closes at a later "]" (a nested construct
    // stepped over the first one) is no link: resuming after the first ")"
    // would read text again, and nested brackets could make the output grow
    // with the square of the input.
    bool link_closes(const LinkShape& link, std::size_t pos) const {
        const Outcome inner = outcome(kBracket, pos + 1);
        return inner.closed && inner.end == link.bracket + 1;
    }

    // Fills the table from the end backwards: everything a position depends
    // on lies after it. Where reading goes next from a position is the same
    // for every closer except the backquote (inside code nothing nests), so
    // it is worked out once per position.
    void decide() {
        table_.assign((n() + 1) * kCloserCount, static_cast<Packed>(n()));
        for (std::size_t pos = n(); pos-- > 0;) {
            const bool escape = input_[pos] == '\\' && pos + 1 < n() && is_ascii_punctuation(input_[pos + 1]);
            const std::size_t code_next = escape ? pos + 2 : pos + char_length(pos);
            const std::size_t next = escape ? pos + 2 : next_outside_code(pos, code_next);
            for (std::size_t c = 0; c < kCloserCount; ++c) {
                ++steps_;
                const auto closer = static_cast<Closer>(c);
                if (closes_at(closer, pos))
                    set_outcome(closer, pos, {pos + kCloserText[closer].size(), true});
                else
                    set_outcome(closer, pos, outcome(closer, closer == kBackquote ? code_next : next));
            }
        }
    }

    // Where reading continues after `pos` when it is not closing, not an
    // escape and not inside code: past a construct that closes, else past
    // one byte of an opener that does not, else past the character.
    std::size_t next_outside_code(std::size_t pos, std::size_t after_char) const {
        if (auto open = opener_at(pos)) {
            const Outcome inner = outcome(open->closer, pos + kCloserText[open->closer].size());
            return inner.closed ? inner.end : pos + 1;
        }
        if (input_[pos] == '[') {
            auto link = link_at(pos);
            return link && link_closes(*link, pos) ? link->paren_close + 1 : pos + 1;
        }
        return after_char;
    }

    // A translated text wraps each placeable in the marks U+2068 and U+2069,
    // so a target written "({ $url })" reads "(\u2068https://...\u2069)". No
    // address holds them (with them it had no scheme, and nothing opened):
    // they are left out, and the white space they enclosed is trimmed.
    std::string_view own_target(std::string_view target) {
        static constexpr std::string_view kFirstStrongIsolate = "\xE2\x81\xA8";
        static constexpr std::string_view kPopDirectionalIsolate = "\xE2\x81\xA9";
        if (target.find(kFirstStrongIsolate) == std::string_view::npos &&
            target.find(kPopDirectionalIsolate) == std::string_view::npos)
            return target;
        // Each link is entered once, so these copies stay within the input's size.
        std::string& kept = cleaned_targets_.emplace_back();
        kept.reserve(target.size());
        for (std::size_t i = 0; i < target.size();) {
            const std::string_view rest = target.substr(i);
            if (rest.starts_with(kFirstStrongIsolate) || rest.starts_with(kPopDirectionalIsolate)) {
                i += kFirstStrongIsolate.size();
                continue;
            }
            kept.push_back(target[i++]);
        }
        return detail::trim_white_space(kept);
    }

    // One open construct while building.
    struct Frame {
        std::uint8_t flags = 0;
        std::optional<std::string_view> link;
        Closer closer = kNoCloser;
        std::size_t segment_start = 0;
        // The text length when the construct opened: the end of the
        // parent's pending segment.
        std::size_t opened_at = 0;
        // For links: where reading resumes after the construct.
        std::optional<std::size_t> resume_at;
    };

    StyledRun make_run(std::size_t start, std::size_t end, std::uint8_t flags,
                       const std::optional<std::string_view>& link) {
        StyledRun run;
        run.font = base_;
        run.scale = 1.0;
        run.weight = (flags & kStrong) ? kWeightBold : kWeightUnset;
        run.italic = (flags & kEmphasis) ? 1 : 0;
        run.monospace = (flags & kCode) ? 1 : 0;
        if (flags & kStrike) run.strikethrough = Decoration{};
        if (link) {
            if (link_budget_.take(link->size())) run.link = std::string(*link);
            run.foreground = ThemeColor::role(7);
            run.underline = Decoration{};
        }
        run.start = start;
        run.end = end;
        return run;
    }

    // A parent's pending segment: it lies before the runs its children made.
    // Inserting it there at once would shift those runs on every close (a
    // cost that grows with the square of the nesting), so runs are collected
    // as made and put in order of their starts once, at the end; they never
    // overlap, so that is the order insertion would give.
    void push_markdown_run(std::size_t start, std::size_t end, std::uint8_t flags,
                           const std::optional<std::string_view>& link) {
        if (start >= end || (flags == 0 && !link)) return;
        out_.runs.push_back(make_run(start, end, flags, link));
    }

    void append_char_at(std::size_t pos) {
        const detail::DecodedChar c = detail::decode_utf8(input_, pos);
        detail::append_utf8(out_.text, c.code_point);
    }

    void build() {
        std::string& text = out_.text;
        text.reserve(n());
        std::vector<Frame> frames;
        frames.push_back(Frame{});
        std::size_t pos = 0;
        while (true) {
            ++steps_;
            Frame& frame = frames.back();
            const bool closing = closes_at(frame.closer, pos);
            if (closing || pos >= n()) {
                if (closing) pos += kCloserText[frame.closer].size();
                if (text.size() > frame.segment_start && (frame.flags != 0 || frame.link))
                    out_.runs.push_back(make_run(frame.segment_start, text.size(), frame.flags, frame.link));
                const Frame done = frame;
                frames.pop_back();
                if (frames.empty()) {
                    std::sort(out_.runs.begin(), out_.runs.end(),
                              [](const StyledRun& a, const StyledRun& b) { return a.start < b.start; });
                    return;
                }
                Frame& parent = frames.back();
                if (done.resume_at) pos = *done.resume_at;
                push_markdown_run(parent.segment_start, done.opened_at, parent.flags, parent.link);
                parent.segment_start = text.size();
                continue;
            }
            const std::uint8_t current = frame.flags & static_cast<std::uint8_t>(~kCode);
            if (input_[pos] == '\\' && pos + 1 < n() && is_ascii_punctuation(input_[pos + 1])) {
                text.push_back(input_[pos + 1]);
                pos += 2;
                continue;
            }
            if (frame.closer == kBackquote) {
                append_char_at(pos);
                pos += char_length(pos);
                continue;
            }
            if (auto open = opener_at(pos)) {
                const std::size_t inner_start = pos + kCloserText[open->closer].size();
                if (outcome(open->closer, inner_start).closed) {
                    frames.push_back(Frame{static_cast<std::uint8_t>(current | open->flag), frame.link, open->closer,
                                           text.size(), text.size(), std::nullopt});
                    pos = inner_start;
                } else {
                    text.push_back(input_[pos]);
                    ++pos;
                }
                continue;
            }
            if (input_[pos] == '[') {
                auto link = link_at(pos);
                if (link && link_closes(*link, pos)) {
                    // Inside a link the outer link's target holds.
                    const std::string_view target = frame.link ? *frame.link : own_target(link->target);
                    frames.push_back(
                        Frame{current, target, kBracket, text.size(), text.size(), link->paren_close + 1});
                } else {
                    text.push_back('[');
                }
                ++pos;
                continue;
            }
            append_char_at(pos);
            pos += char_length(pos);
        }
    }

    std::string_view input_;
    Font base_;
    StyledText out_;
    std::vector<Packed> table_;
    std::vector<std::size_t> next_bracket_;
    std::vector<std::size_t> next_paren_;
    detail::LinkBudget link_budget_;
    // Targets without their isolation marks; a deque, so that the views of
    // open links stay valid as more are added.
    std::deque<std::string> cleaned_targets_;
    std::size_t steps_ = 0;
};

}  // namespace

StyledText parse_markdown(std::string_view source, Font base, MarkdownParseStats* stats) {
    if (source.size() < (std::size_t{1} << 31)) return MarkdownReader<std::uint32_t>(source, base).read(stats);
    return MarkdownReader<std::uint64_t>(source, base).read(stats);
}

}  // namespace vesk_spec
