/*
 * Moves a single cursor, pos_, over the text and turns bytes into Held values or into a ReadError
 * with its position. Callers can go piece by piece with next_key and next_element, or take a whole
 * value with read_value or skip_value; these two share parse, which uses the same piecewise
 * functions for its own containers. depth_ is shared as well, so levels a caller opened with enter
 * count against the limit inside parse. A refusal does not move the cursor back, so reading is not
 * meant to go on after one.
 */
#include "lib/detail/json_text_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "lib/detail/text.h"

namespace vesk_script_protocol::detail {

using vesk_process::Err;
using vesk_process::Result;
using vesk_process::Status;
using vesk_process::Unit;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15, or -1 for a byte that is no hex digit.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether an out-of-range decimal (digits, optional fraction and exponent)
// is too small rather than too large: the power of ten of its first
// significant digit is negative.
bool underflows(std::string_view token) {
    // std::from_chars reports the same error code in both directions, so the text has to decide.
    // For "1e-400" the first digit has power 0 and the exponent is -400; the sum is negative, so
    // it is too small. For "0.001e400" the power is -3 and the sum 397, so it is too large.
    if (!token.empty() && token.front() == '-') token.remove_prefix(1);
    const std::size_t exp_at = token.find_first_of("eE");
    const std::string_view mantissa = token.substr(0, exp_at);
    long long exponent = 0;
    if (exp_at != std::string_view::npos) {
        std::string_view e = token.substr(exp_at + 1);
        const bool negative = !e.empty() && e.front() == '-';
        if (!e.empty() && (e.front() == '-' || e.front() == '+')) e.remove_prefix(1);
        // The cap after each digit keeps a long run of exponent digits from overflowing long long:
        // the value before the cap never passes 10,000,000,009.
        for (char c : e) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    const std::size_t dot = mantissa.find('.');
    const std::size_t int_len = dot == std::string_view::npos ? mantissa.size() : dot;
    long long first_power = 0;
    std::size_t seen = 0;
    for (char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') break;
        ++seen;
    }
    // The first written digit has power int_len - 1, and each leading zero lowers that by one:
    // "250" gives 2, "0.05" gives 1 - 2 - 1 = -2.
    first_power = static_cast<long long>(int_len) - static_cast<long long>(seen) - 1;
    return first_power + exponent < 0;
}

}  // namespace

// Blanks are consumed for good, so pos_ ends up on the byte returned and bump takes exactly that
// one. Calling peek again without bump gives the same byte.
std::optional<char> JsonTextReader::peek() {
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
    if (pos_ == text_.size()) return std::nullopt;
    return text_[pos_];
}

TextPosition JsonTextReader::position_of(std::size_t offset) const {
    const std::string_view before = text_.substr(0, offset);
    const auto lines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = lines == 0 ? 0 : before.rfind('\n') + 1;
    return {lines + 1, offset - line_start};
}

ReadError JsonTextReader::error_here(std::string message) const {
    return ReadError(std::move(message), position_of(pos_));
}

ReadError JsonTextReader::error_at_next(std::string message) const {
    return ReadError(std::move(message), position_of(std::min(pos_ + 1, text_.size())));
}

Status<ReadError> JsonTextReader::enter() {
    // Must run before the bracket is consumed, since error_at_next counts the byte still ahead. A
    // refused level is not added to depth_, so it needs no leave.
    if (depth_ >= kMaxDepth) return Err(error_at_next("recursion limit exceeded"));
    ++depth_;
    return Unit{};
}

Result<Held, ReadError> JsonTextReader::read_value() {
    Held out;
    if (auto status = parse(&out, Nesting::Counted); !status) return Err(status.error());
    return out;
}

Status<ReadError> JsonTextReader::skip_value(Nesting nesting) { return parse(nullptr, nesting); }

Result<std::optional<std::string>, ReadError> JsonTextReader::next_bare_key(bool& first) {
    auto c = peek();
    // An empty optional never equals a char, so the end of the text falls through to the checks
    // below.
    if (c == '}') {
        bump();
        return std::optional<std::string>{};
    }
    // Each member after the first needs a comma before it. Once the comma is consumed, a '}' no
    // longer ends the object but is refused as a trailing comma.
    if (!first) {
        if (!c) return Err(error_here("EOF while parsing an object"));
        if (*c != ',') return Err(error_at_next("expected `,` or `}`"));
        bump();
        c = peek();
        if (!c) return Err(error_here("EOF while parsing a value"));
        if (*c == '}') return Err(error_at_next("trailing comma"));
    } else if (!c) {
        return Err(error_here("EOF while parsing an object"));
    }
    first = false;
    if (*c != '"') return Err(error_at_next("key must be a string"));
    bump();
    std::string key;
    if (auto status = parse_string(&key); !status) return Err(status.error());
    return std::optional<std::string>(std::move(key));
}

Result<std::optional<std::string>, ReadError> JsonTextReader::next_key(bool& first) {
    auto key = next_bare_key(first);
    // Two cases end here without a colon: a refusal, and the empty optional that says the object
    // has closed.
    if (!key || !*key) return key;
    if (auto status = expect_colon(); !status) return Err(status.error());
    return key;
}

Status<ReadError> JsonTextReader::expect_colon() {
    const auto c = peek();
    if (!c) return Err(error_here("EOF while parsing an object"));
    if (*c != ':') return Err(error_at_next("expected `:`"));
    bump();
    return Unit{};
}

// Settles only commas and the closing bracket and leaves the element's first byte unconsumed, so
// the caller must read or skip a value before asking again. For [1,2] the answers are true, true,
// false.
Result<bool, ReadError> JsonTextReader::next_element(bool& first) {
    auto c = peek();
    if (c == ']') {
        bump();
        return false;
    }
    if (!first) {
        if (!c) return Err(error_here("EOF while parsing a list"));
        if (*c != ',') return Err(error_at_next("expected `,` or `]`"));
        bump();
        c = peek();
        if (!c) return Err(error_here("EOF while parsing a value"));
        if (*c == ']') return Err(error_at_next("trailing comma"));
    } else if (!c) {
        return Err(error_here("EOF while parsing a list"));
    }
    first = false;
    return true;
}

Status<ReadError> JsonTextReader::parse(Held* out, Nesting nesting) {
    // A skipped value may nest as deep as its line is long, so what is kept
    // for each open level is two flags; the value being built and its
    // pending key are kept beside them only when the value is, which the
    // nesting limit bounds.
    struct Frame {
        bool is_object;
        bool first = true;
    };
    // key is the name waiting for its value: it is set when next_key finds a member and moved out
    // when that value is finished. Arrays leave it unused.
    struct Building {
        Held value;
        std::string key;
    };
    const bool keep = out != nullptr;
    const bool counted = nesting == Nesting::Counted;
    std::vector<Frame> stack;
    // When the value is kept, this grows and shrinks in step with stack, so the two backs always
    // describe the same container; otherwise it stays empty.
    std::vector<Building> building;
    for (;;) {
        // A value starts here.
        const auto c = peek();
        if (!c) return Err(error_here("EOF while parsing a value"));
        Held done;
        bool have_done = false;
        if (*c == '[' || *c == '{') {
            if (counted) {
                if (auto status = enter(); !status) return status;
            }
            bump();
            stack.push_back(Frame{*c == '{', true});
            if (keep) {
                Building& container = building.emplace_back();
                if (*c == '{') container.value.value = Held::Object{};
                else container.value.value = Held::Array{};
            }
        } else {
            auto scalar = parse_scalar(*c, keep);
            if (!scalar) return Err(scalar.error());
            done = std::move(*scalar);
            have_done = true;
        }
        // Hand finished values to their containers until one wants another.
        for (;;) {
            // A container that was just opened arrives with have_done false and goes straight to
            // asking for its first item. In [1,[2]], 1 is appended and the comma leads out to read
            // the inner bracket; after 2, the inner ']' makes that array the new done, the next
            // round appends it to the outer one, and the outer ']' leaves done with an empty
            // stack, which ends the call.
            if (have_done) {
                if (stack.empty()) {
                    if (keep) *out = std::move(done);
                    return Unit{};
                }
                if (keep) {
                    Building& container = building.back();
                    if (stack.back().is_object) {
                        // The std::get matches because is_object and the alternative in building
                        // were both set from the same opening byte.
                        std::get<Held::Object>(container.value.value)
                            .push_back(HeldMember{std::move(container.key), std::move(done)});
                    } else {
                        std::get<Held::Array>(container.value.value).push_back(std::move(done));
                    }
                }
            }
            Frame& top = stack.back();
            bool more = false;
            if (top.is_object) {
                auto key = next_key(top.first);
                if (!key) return Err(key.error());
                more = key->has_value();
                if (more && keep) building.back().key = std::move(**key);
            } else {
                auto element = next_element(top.first);
                if (!element) return Err(element.error());
                more = *element;
            }
            if (more) break;
            // Gives back the level taken by enter, once the closing bracket has been consumed.
            if (counted) leave();
            if (keep) {
                // The value has to be moved out before pop_back destroys its entry. The next round
                // then treats it like any finished scalar.
                done = std::move(building.back().value);
                building.pop_back();
            }
            have_done = true;
            stack.pop_back();
        }
    }
}

Result<Held, ReadError> JsonTextReader::parse_scalar(char first, bool keep) {
    switch (first) {
        case '"': {
            bump();
            std::string text;
            // With a null target the same bytes are checked and no text is built, so a skipped
            // string must still be well formed.
            if (auto status = parse_string(keep ? &text : nullptr); !status)
                return Err(status.error());
            return Held{std::move(text)};
        }
        case 't':
            if (auto status = parse_ident("rue"); !status) return Err(status.error());
            return Held{true};
        case 'f':
            if (auto status = parse_ident("alse"); !status) return Err(status.error());
            return Held{false};
        case 'n':
            if (auto status = parse_ident("ull"); !status) return Err(status.error());
            return Held{nullptr};
        default:
            // There is no keep flag here: a skipped number is converted too, so 1e999 is refused
            // even inside a skipped value.
            if (first == '-' || is_digit(first)) return parse_number();
            return Err(error_at_next("expected value"));
    }
}

Status<ReadError> JsonTextReader::parse_ident(std::string_view rest) {
    // Takes the first letter, which parse_scalar has already matched; rest holds the letters after
    // it.
    bump();
    for (char expected : rest) {
        if (pos_ == text_.size()) return Err(error_here("EOF while parsing a value"));
        // Consumed before the comparison, so that error_here already counts the wrong byte.
        const char c = text_[pos_++];
        if (c != expected) return Err(error_here("expected ident"));
    }
    return Unit{};
}

Status<ReadError> JsonTextReader::parse_string(std::string* out) {
    for (;;) {
        if (pos_ == text_.size()) return Err(error_here("EOF while parsing a string"));
        // Where char is signed, a byte of 0x80 or more would be negative and land in the control
        // character branch; the cast prevents that.
        const auto byte = static_cast<unsigned char>(text_[pos_]);
        if (byte == '"') {
            ++pos_;
            return Unit{};
        }
        if (byte == '\\') {
            ++pos_;
            if (auto status = parse_escape(out); !status) return status;
        } else if (byte < 0x20) {
            return Err(error_at_next("control character (\\u0000-\\u001F) found while parsing a string"));
        } else if (byte < 0x80) {
            if (out) *out += static_cast<char>(byte);
            ++pos_;
        } else {
            // The sequence is checked as a whole and copied as it stands, and the cursor moves by
            // its full length, so it never stops inside a character.
            const Utf8Step step = decode_utf8(text_, pos_);
            if (!step.valid) return Err(error_at_next("invalid unicode code point"));
            if (out) out->append(text_.substr(pos_, step.length));
            pos_ += step.length;
        }
    }
}

Status<ReadError> JsonTextReader::parse_escape(std::string* out) {
    // The backslash has been consumed by parse_string; pos_ is on the letter after it.
    if (pos_ == text_.size()) return Err(error_here("EOF while parsing a string"));
    const char c = text_[pos_];
    char plain = 0;
    switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: return Err(error_at_next("invalid escape"));
    }
    ++pos_;
    if (c != 'u') {
        if (out) *out += plain;
        return Unit{};
    }
    auto unit = parse_hex4();
    if (!unit) return Err(unit.error());
    char32_t cp = *unit;
    // A trailing surrogate may only come second in a pair. The four digits are consumed by now, so
    // error_here counts them.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return Err(error_here("invalid unicode code point"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        for (char expected : {'\\', 'u'}) {
            if (pos_ == text_.size()) return Err(error_here("EOF while parsing a string"));
            if (text_[pos_] != expected)
                return Err(error_at_next("lone leading surrogate in hex escape"));
            ++pos_;
        }
        auto low = parse_hex4();
        if (!low) return Err(low.error());
        if (*low < 0xDC00 || *low > 0xDFFF)
            return Err(error_here("lone leading surrogate in hex escape"));
        // Joins the ten low bits of each half. For D83D and DE00: 0x3D shifted left by 10 is
        // 0xF400, the second half adds 0x200, and with 0x10000 the result is 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    if (out) append_utf8(*out, cp);
    return Unit{};
}

Result<char32_t, ReadError> JsonTextReader::parse_hex4() {
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos_ == text_.size()) return Err(error_here("EOF while parsing a string"));
        const int digit = hex_value(text_[pos_]);
        if (digit < 0) return Err(error_at_next("unexpected end of hex escape"));
        // Four digits of four bits each give at most 0xFFFF, so this cannot overflow.
        value = value * 16 + static_cast<char32_t>(digit);
        ++pos_;
    }
    return value;
}

Result<Held, ReadError> JsonTextReader::parse_number() {
    // The grammar is checked by hand and the token converted afterwards, because std::from_chars
    // alone would also take forms that JSON forbids, such as "01" or "1.".
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ == text_.size()) return Err(error_here("EOF while parsing a value"));
    if (text_[pos_] == '0') {
        ++pos_;
        // A leading zero stands alone: 0 and 0.5 pass, 01 is refused at the 1.
        if (pos_ < text_.size() && is_digit(text_[pos_])) return Err(error_at_next("invalid number"));
    } else if (is_digit(text_[pos_])) {
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    } else {
        return Err(error_at_next("invalid number"));
    }
    bool is_float = false;
    // Shared by fraction and exponent; both need at least one digit, so "1." and "1e+" are
    // refused.
    auto digits = [&]() -> Status<ReadError> {
        if (pos_ == text_.size()) return Err(error_here("EOF while parsing a value"));
        if (!is_digit(text_[pos_])) return Err(error_at_next("invalid number"));
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        return Unit{};
    };
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        is_float = true;
        if (auto status = digits(); !status) return Err(status.error());
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        is_float = true;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (auto status = digits(); !status) return Err(status.error());
    }
    const std::string_view token = text_.substr(start, pos_ - start);
    const char* begin = token.data();
    const char* end = token.data() + token.size();
    if (!is_float) {
        // An integer that fits 64 bits keeps its kind; "-0" and integers
        // beyond 64 bits are floats.
        if (negative) {
            std::int64_t value = 0;
            auto [ptr, ec] = std::from_chars(begin, end, value);
            // "-0" converts to 0 and is turned away here, so that the conversion to double below
            // keeps its sign. An integer below the std::int64_t range fails with an error code and
            // goes the same way.
            if (ec == std::errc{} && ptr == end && value != 0) return Held{value};
        } else {
            std::uint64_t value = 0;
            auto [ptr, ec] = std::from_chars(begin, end, value);
            // 18446744073709551615 is the last integer kept exactly; one more falls through to
            // double.
            if (ec == std::errc{} && ptr == end) return Held{value};
        }
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        if (!underflows(token)) return Err(error_here("number out of range"));
        // from_chars leaves value untouched when out of range, so the zero is set here with the
        // sign of the text: "-1e-400" gives -0.0.
        value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc{} || ptr != end || !std::isfinite(value)) {
        return Err(error_here("number out of range"));
    }
    return Held{value};
}

}  // namespace vesk_script_protocol::detail
