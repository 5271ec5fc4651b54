#pragma once
// A JSON tokenizer over one text that keeps what the protocol needs and
// nlohmann's parser does not: the byte position of every refusal, members in
// order of appearance with repeated keys, the kind of every number as
// written, and a nesting limit.
//
// Nothing here recurses: nested values are read and skipped with an explicit
// stack, so even a skipped value nested far beyond the limit cannot exhaust
// the thread's stack.
//
// Positions: a refusal at an unexpected byte counts that byte; at the end of
// the text the column is the text's length; data refusals take the number of
// bytes consumed when they were found.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/detail/held.h"
#include "vesk/process/result.h"
#include "vesk/script_protocol/read_error.h"

namespace vesk_script_protocol::detail {

// Whether a value's arrays and objects count towards the nesting limit.
enum class Nesting : bool { Uncounted, Counted };

class JsonTextReader {
public:
    // Arrays and objects nest at most this deep; opening one more level is
    // refused with "recursion limit exceeded".
    static constexpr std::size_t kMaxDepth = 127;

    explicit JsonTextReader(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }
    std::size_t consumed() const { return pos_; }

    // Skips white space and returns the next byte, or nothing at the end.
    std::optional<char> peek();
    // Consumes the byte that peek() returned.
    void bump() { ++pos_; }

    // A refusal at the number of bytes consumed so far.
    ReadError error_here(std::string message) const;
    // A refusal at the next byte, counting it (the end of the text, there).
    ReadError error_at_next(std::string message) const;

    // Counts one level for the '[' or '{' at the next byte, or refuses it.
    vesk_process::Status<ReadError> enter();
    void leave() { --depth_; }

    // Reads one value, counting its arrays and objects.
    vesk_process::Result<Held, ReadError> read_value();
    // Reads past one value, checking its syntax only.
    vesk_process::Status<ReadError> skip_value(Nesting nesting);

    // Inside an object whose '{' was consumed: the next member's key, its
    // ':' consumed, or nothing once the closing '}' has been consumed.
    // `first` is true until the first member has been seen.
    vesk_process::Result<std::optional<std::string>, ReadError> next_key(bool& first);
    // The same without the colon, for callers that judge the key first.
    vesk_process::Result<std::optional<std::string>, ReadError> next_bare_key(bool& first);
    vesk_process::Status<ReadError> expect_colon();
    // Inside an array whose '[' was consumed: true when another element
    // follows, false once the closing ']' has been consumed.
    vesk_process::Result<bool, ReadError> next_element(bool& first);

private:
    vesk_process::Status<ReadError> parse(Held* out, Nesting nesting);
    vesk_process::Result<Held, ReadError> parse_scalar(char first, bool keep);
    vesk_process::Status<ReadError> parse_string(std::string* out);
    vesk_process::Status<ReadError> parse_escape(std::string* out);
    vesk_process::Result<char32_t, ReadError> parse_hex4();
    vesk_process::Result<Held, ReadError> parse_number();
    vesk_process::Status<ReadError> parse_ident(std::string_view rest);
    TextPosition position_of(std::size_t offset) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
};

}  // namespace vesk_script_protocol::detail
