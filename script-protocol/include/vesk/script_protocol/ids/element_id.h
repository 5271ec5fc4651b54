#pragma once
// `ElementId`: the stable automation id of a node.
//
// Static form: a declared family alone ("open_trip", "vesk::search").
// Keyed form: the family, one ":" and the key in canonical percent-encoding
// ("city_row:new%20york"). A family may itself contain "::", so the
// separator is found scanning from the left: a "::" is passed over as a
// unit, and the first ":" not immediately followed by another ":" separates
// family and key (a ":" at the very end gives an empty key).
//
// Canonical keys: the bytes A-Z a-z 0-9 - . _ ~ stand for themselves and
// must not be escaped; every other byte is "%" and two uppercase hex digits.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/process/element_id_text.h"
#include "vesk/process/result.h"

namespace vesk_script_protocol {

class Step;

class ElementId {
public:
    explicit ElementId(std::string text);
    // The keyed id of `family` for the key text `key`, encoded canonically.
    static ElementId keyed(std::string_view family, std::string_view key);
    ElementId(const ElementId&) = default;
    ElementId& operator=(const ElementId&) = default;
    // The split point goes with the text: an id moved out of is the empty
    // id, which is static, and never points past its own end.
    ElementId(ElementId&& other) noexcept
        : text_(std::move(other.text_)), separator_(std::exchange(other.separator_, std::string::npos)) {
        other.text_.clear();
    }
    ElementId& operator=(ElementId&& other) noexcept {
        if (this != &other) {
            text_ = std::move(other.text_);
            separator_ = std::exchange(other.separator_, std::string::npos);
            other.text_.clear();
        }
        return *this;
    }

    const std::string& text() const { return text_; }
    std::string_view family() const;
    bool is_keyed() const { return separator_ != std::string::npos; }
    // The key as written (still percent-encoded); nothing for a static id.
    std::optional<std::string_view> encoded_key() const;

    friend bool operator==(const ElementId& a, const ElementId& b) { return a.text_ == b.text_; }

private:
    std::string text_;
    std::size_t separator_;
};

// The separator and the canonical key encoding are the process module's,
// shared with the core that writes the ids.
using vesk_process::element_id_separator;
using vesk_process::encode_element_key;

// Decodes a canonical key; refuses any other form with its message.
vesk_process::Result<std::string, std::string> decode_element_key(std::string_view encoded);

// One declared family of the program's catalogue: the core's table of
// declarations is a list of these.
using vesk_process::DeclarationEntry;

// Checks one id against the catalogue and returns (a copy of) the entry of
// its family: the family must be declared, its keyed flag must match the
// id's shape, and a key must be canonical UTF-8. Has no other effect.
vesk_process::Result<DeclarationEntry, std::string> check_element_id(
    const std::vector<DeclarationEntry>& catalogue, std::string_view id);
// The same checks answered as the catalogue's own entry, or nothing when the
// id fails one; builds no message.
const DeclarationEntry* declared_entry(const std::vector<DeclarationEntry>& catalogue, std::string_view id);

// A catalogue's families by name, made once for checking many ids against
// one catalogue (the evidence of every step): `declared_entry` answers what
// the function of that name answers on the catalogue, a name listed twice
// giving its first entry, with one hash lookup instead of a scan of the
// catalogue. It points into the catalogue, which must outlive it unchanged.
class DeclarationIndex {
public:
    explicit DeclarationIndex(const std::vector<DeclarationEntry>& catalogue);
    const DeclarationEntry* declared_entry(std::string_view id) const;
    // Whether it indexes no family, so that it answers no id at all: a
    // caller asking for every step can skip the asking.
    bool empty() const { return by_family_.empty(); }

private:
    std::unordered_map<std::string_view, const DeclarationEntry*> by_family_;
};

// The element ids a step names, in this order: its "id", "relative_to" and
// "item_id" members when they hold strings, then, for a toolbar step, its
// "item". The rule is the step's JSON form's, the same for every op: a
// member counts when that form would hold a string for it.
std::vector<std::string> step_element_ids(const Step& step);
// The first of them, viewed in the step (no copy); nothing when it names
// none.
std::optional<std::string_view> first_step_element_id(const Step& step);
// The same id as the step's member itself, or null: answered in a register,
// for the executor's evidence on every step.
const std::string* first_step_element_text(const Step& step);

}  // namespace vesk_script_protocol
