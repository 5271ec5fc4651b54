#include "vesk/script_protocol/ids/element_id.h"

#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "lib/detail/step_fields.h"
#include "lib/detail/text.h"
#include "vesk/script_protocol/ids/id_evidence.h"
#include "vesk/script_protocol/ids/op_element_id.h"
#include "vesk/script_protocol/step.h"

namespace vesk_script_protocol {

using vesk_process::Err;

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

int upper_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::string_view kNoncanonical = "noncanonical element key; use percent-encoded UTF-8";

}  // namespace

std::string_view step_class_name(StepClass step_class) {
    switch (step_class) {
        case StepClass::Interaction: return "interaction";
        case StepClass::Assertion: return "assertion";
        case StepClass::Observed: return "observed";
        case StepClass::Negative: return "negative";
    }
    return "interaction";
}

ElementId::ElementId(std::string text)
    : text_(std::move(text)), separator_(element_id_separator(text_)) {}

ElementId ElementId::keyed(std::string_view family, std::string_view key) {
    return ElementId(fmt::format("{}:{}", family, encode_element_key(key)));
}

std::string_view ElementId::family() const {
    return std::string_view(text_).substr(0, separator_);
}

std::optional<std::string_view> ElementId::encoded_key() const {
    if (!is_keyed()) return std::nullopt;
    return std::string_view(text_).substr(separator_ + 1);
}

vesk_process::Result<std::string, std::string> decode_element_key(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size();) {
        const auto c = static_cast<unsigned char>(encoded[i]);
        if (is_unreserved(c)) {
            out += encoded[i++];
            continue;
        }
        if (c != '%' || i + 2 >= encoded.size())
            return Err(std::string(kNoncanonical));
        const int high = upper_hex_value(encoded[i + 1]);
        const int low = upper_hex_value(encoded[i + 2]);
        if (high < 0 || low < 0)
            return Err(std::string("element key escapes require uppercase hexadecimal"));
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (is_unreserved(byte)) return Err(std::string("unnecessary element key escape"));
        out += static_cast<char>(byte);
        i += 3;
    }
    for (std::size_t pos = 0; pos < out.size();) {
        const detail::Utf8Step step = detail::decode_utf8(out, pos);
        if (!step.valid) return Err(std::string("element key is not UTF-8"));
        pos += step.length;
    }
    return out;
}

namespace {

// The one statement of the checks: the entry of the id's family when the id
// passes, else nothing, with the refusal's text in `error` when one is asked
// for (the evidence of every step asks without, and builds no message).
// `find_family` answers the catalogue's entry of a family name, or null.
template <typename FindFamily>
const DeclarationEntry* checked_entry(FindFamily&& find_family, std::string_view id, std::string* error) {
    const std::size_t separator = element_id_separator(id);
    const std::string_view family = id.substr(0, separator);
    const DeclarationEntry* entry = find_family(family);
    if (entry == nullptr) {
        if (error) *error = fmt::format("undeclared element ID {}", detail::quote_debug(family));
        return nullptr;
    }
    const bool keyed = separator != std::string_view::npos;
    if (entry->keyed != keyed) {
        if (error) *error = fmt::format("element ID {} has wrong static/keyed shape", detail::quote_debug(id));
        return nullptr;
    }
    if (keyed) {
        auto key = decode_element_key(id.substr(separator + 1));
        if (!key) {
            if (error) *error = std::move(key).error();
            return nullptr;
        }
    }
    return entry;
}

// The first entry of `family` in the catalogue's order.
auto scan_of(const std::vector<DeclarationEntry>& catalogue) {
    return [&catalogue](std::string_view family) -> const DeclarationEntry* {
        for (const DeclarationEntry& candidate : catalogue) {
            if (candidate.name == family) return &candidate;
        }
        return nullptr;
    };
}

}  // namespace

vesk_process::Result<DeclarationEntry, std::string> check_element_id(
    const std::vector<DeclarationEntry>& catalogue, std::string_view id) {
    std::string error;
    if (const DeclarationEntry* entry = checked_entry(scan_of(catalogue), id, &error)) return *entry;
    return Err(std::move(error));
}

const DeclarationEntry* declared_entry(const std::vector<DeclarationEntry>& catalogue, std::string_view id) {
    return checked_entry(scan_of(catalogue), id, nullptr);
}

DeclarationIndex::DeclarationIndex(const std::vector<DeclarationEntry>& catalogue) {
    by_family_.reserve(catalogue.size());
    // emplace keeps the entry already there, so a name listed twice keeps
    // its first entry, the one the scan finds.
    for (const DeclarationEntry& entry : catalogue) by_family_.emplace(entry.name, &entry);
}

const DeclarationEntry* DeclarationIndex::declared_entry(std::string_view id) const {
    return checked_entry(
        [this](std::string_view family) -> const DeclarationEntry* {
            const auto found = by_family_.find(family);
            return found == by_family_.end() ? nullptr : found->second;
        },
        id, nullptr);
}

namespace {

constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

// The position of the field called `name` in the row of op `Op`, found
// while compiling, so reading a step's ids compares no names at run time.
template <std::size_t Op>
consteval std::size_t field_named(std::string_view name) {
    const auto& fields = std::get<Op>(detail::kOpTable).fields;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        std::size_t found = kNoField;
        ((std::get<I>(fields).name == name ? (found = I, 0) : 0), ...);
        return found;
    }(std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>>{});
}

// The text the step holds in the field at position `Field` of its row, if
// it holds one. Element ids are texts: a member of one of the id names of
// another type stops the build rather than being passed over.
template <std::size_t Op, std::size_t Field>
const std::string* id_member(const Step& step) {
    if constexpr (Field == kNoField) {
        (void)step;
        return nullptr;
    } else {
        const auto& field = std::get<Field>(std::get<Op>(detail::kOpTable).fields);
        using M = typename std::remove_cvref_t<decltype(field)>::Member;
        static_assert(std::is_same_v<M, std::string> || std::is_same_v<M, std::optional<std::string>>,
                      "an element id member is a text");
        const M& value = std::get<Op>(step.value()).*(field.member);
        if constexpr (std::is_same_v<M, std::string>) {
            return &value;
        } else {
            return value ? &*value : nullptr;
        }
    }
}

// Calls `f` with each id the step names, in step_element_ids' order, until
// `f` answers false.
template <typename F>
void for_each_element_id(const Step& step, F&& f) {
    detail::with_op_row(step.op_index(), [&](const auto& row, auto index) {
        constexpr std::size_t op = decltype(index)::value;
        using Struct = typename std::remove_cvref_t<decltype(row)>::Struct;
        constexpr std::size_t item = std::is_same_v<Struct, ops::Toolbar> ? field_named<op>("item") : kNoField;
        for (const std::string* text :
             {id_member<op, field_named<op>("id")>(step), id_member<op, field_named<op>("relative_to")>(step),
              id_member<op, field_named<op>("item_id")>(step), id_member<op, item>(step)}) {
            if (text && !f(*text)) return;
        }
    });
}

// Whether the table lists the member `member` at position `Field` of op
// `Op`'s row (none when the field is missing).
template <std::size_t Op, std::size_t Field, typename P>
consteval bool listed_as(P member) {
    if constexpr (Field == kNoField) {
        return false;
    } else {
        const auto& field = std::get<Field>(std::get<Op>(detail::kOpTable).fields);
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field.member)>, P>) {
            return field.member == member;
        } else {
            return false;
        }
    }
}

// first_op_element_text (op_element_id.h) reads an op's members by their
// names in the code; for every op, each member it reads must be the one this
// table lists under that id name, and the table must list no id name that
// it passes over, or the executor's evidence would differ from the step's
// ids.
template <std::size_t Op>
consteval bool typed_id_reading_agrees() {
    using S = typename std::remove_cvref_t<decltype(std::get<Op>(detail::kOpTable))>::Struct;
    bool agrees = true;
    if constexpr (requires { &S::id; }) {
        agrees = agrees && listed_as<Op, field_named<Op>("id")>(&S::id);
    } else {
        agrees = agrees && field_named<Op>("id") == kNoField;
    }
    if constexpr (requires { &S::relative_to; }) {
        agrees = agrees && listed_as<Op, field_named<Op>("relative_to")>(&S::relative_to);
    } else {
        agrees = agrees && field_named<Op>("relative_to") == kNoField;
    }
    if constexpr (requires { &S::item_id; }) {
        agrees = agrees && listed_as<Op, field_named<Op>("item_id")>(&S::item_id);
    } else {
        agrees = agrees && field_named<Op>("item_id") == kNoField;
    }
    if constexpr (std::is_same_v<S, ops::Toolbar>) {
        agrees = agrees && listed_as<Op, field_named<Op>("item")>(&S::item);
    }
    return agrees;
}

static_assert([]<std::size_t... I>(std::index_sequence<I...>) {
    return (typed_id_reading_agrees<I>() && ...);
}(std::make_index_sequence<detail::kOpTableSize>{}), "first_op_element_text reads other members than the op table's ids");

}  // namespace

std::vector<std::string> step_element_ids(const Step& step) {
    std::vector<std::string> ids;
    for_each_element_id(step, [&](const std::string& id) {
        ids.push_back(id);
        return true;
    });
    return ids;
}

std::optional<std::string_view> first_step_element_id(const Step& step) {
    if (const std::string* id = first_step_element_text(step)) return std::string_view(*id);
    return std::nullopt;
}

const std::string* first_step_element_text(const Step& step) {
    // Read from the op table's fields rather than from a JSON value of the
    // whole step: every interaction step asks this, and building the JSON
    // cost more than the step's own events.
    const std::string* first = nullptr;
    for_each_element_id(step, [&](const std::string& id) {
        first = &id;
        return false;
    });
    return first;
}

}  // namespace vesk_script_protocol
