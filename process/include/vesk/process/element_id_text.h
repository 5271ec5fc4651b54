#pragma once
// The text form of element ids, shared by the core (which gives nodes their
// ids) and the script protocol (which checks the ids automation names).
//
// An id is a declared name, optionally followed by one colon and a key. A
// declared name may itself contain "::" ("vesk::search"), so the separator
// is the first colon that is not part of a "::" pair, scanning from the
// left: "vesk::search:q" separates at the last colon, "a:::b" after "a::".
// A colon at the very end separates an empty key.
//
// Keys are written byte by byte: A-Z a-z 0-9 - . _ ~ stand for themselves,
// every other byte (the colon too, and each byte of a multi-byte character)
// is "%" and two upper-case hexadecimal digits.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_process {

// The byte index of the separating colon, or npos when the id has no key.
std::size_t element_id_separator(std::string_view id);

// The declared-name part: the text before the separator, or the whole text.
std::string_view element_id_name(std::string_view id);

// Appends the escaped form of `key` to `out`.
void append_element_key(std::string& out, std::string_view key);
std::string encode_element_key(std::string_view key);

// One entry of the table of declared ids: one per name, with every site
// (file:line) that declared it, sorted and without repeats.
struct DeclarationEntry {
    std::string name;
    std::string package;
    std::string version;
    std::vector<std::string> sites;
    bool keyed = false;  // ids of this name carry a key
    friend bool operator==(const DeclarationEntry&, const DeclarationEntry&) = default;
};

}  // namespace vesk_process
