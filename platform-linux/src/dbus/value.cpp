/*
 * Implements the D-Bus value type: its containers, equality, signatures and text access. Nested
 * values sit in heap boxes, and arrays keep their items in one of several compact forms behind a
 * single pointer. Code outside sees the same array whatever the form: size(), at() and the
 * iterator rebuild items on demand through ArrayAccess, and equality works across forms. An array
 * without storage is an empty one in the Items form, a convention that the factories,
 * compact_bytes() and the comparison depend on. The element signature is kept apart from the
 * items, so an empty array still knows its type.
 */
#include "vesk/platform_linux/dbus/value.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "detail/array_access.h"

namespace vesk_platform_linux {

namespace detail {

ValueBox::ValueBox() : value_(std::make_unique<DbusValue>()) {}
ValueBox::ValueBox(DbusValue value) : value_(std::make_unique<DbusValue>(std::move(value))) {}
ValueBox::ValueBox(const ValueBox& other) : value_(std::make_unique<DbusValue>(other.get())) {}
// Leaves the other box with a null pointer, which get() fills again when it is next asked.
ValueBox::ValueBox(ValueBox&& other) noexcept : value_(std::move(other.value_)) {}
// Assigns into the existing allocation when there is one; a box that was moved from has none and
// gets a new one.
ValueBox& ValueBox::operator=(const ValueBox& other) {
    if (this == &other) return *this;
    if (value_) {
        *value_ = other.get();
    } else {
        value_ = std::make_unique<DbusValue>(other.get());
    }
    return *this;
}
// Swapping cannot fail and allocates nothing. The old value goes to the other box and lives until
// that box is destroyed or assigned.
ValueBox& ValueBox::operator=(ValueBox&& other) noexcept {
    if (this != &other) std::swap(value_, other.value_);
    return *this;
}
// Gives a moved-from box a fresh default value, so the reference is valid in every state of the
// box.
DbusValue& ValueBox::get() {
    if (!value_) value_ = std::make_unique<DbusValue>();
    return *value_;
}
// One constant shared by all callers, which makes an empty value available by reference without
// allocating.
const DbusValue& ValueBox::empty_value() {
    static const DbusValue kEmpty;
    return kEmpty;
}
// Defined here because deleting the held value needs DbusValue to be a complete type.
ValueBox::~ValueBox() = default;

}  // namespace detail

bool operator==(const DbusValue::Double& a, const DbusValue::Double& b) {
    return std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
}

// An array holds its items in one of four forms. Items: separate values
// (what callers build). Packed: fixed-size basic items side by side in the
// machine's byte order (byte arrays built from bytes, and every such array
// read from the wire). Texts: the texts of "s", "o" or "g" items one after
// another, with the end of each item. Entries: a dictionary read from the
// wire, its keys as Packed or Texts hold their items and its values side by
// side in `items` (for "{Kv}" the values' inner values).
struct DbusValue::Array::Storage {
    enum class Form : std::uint8_t { Items, Packed, Texts, Entries };
    Form form = Storage::Form::Items;
    std::vector<DbusValue> items;
    std::vector<std::uint8_t> bytes;
    // Running end offsets into bytes. The texts "ab" and "c" are stored as "abc" with ends 2 and
    // 3.
    std::vector<std::uint32_t> ends;
    // The element signature when it is too long to keep inline.
    std::string long_signature;
};

namespace {

// Copies the bytes out because an address inside a byte vector need not be aligned for T, and
// reading through a cast pointer would be undefined.
template <typename T>
T load(const std::uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

bool is_text_code(char code) { return code == 's' || code == 'o' || code == 'g'; }

// Item i of packed or text storage of the basic code.
DbusValue basic_item(char code, const std::vector<std::uint8_t>& bytes,
                     const std::vector<std::uint32_t>& ends, std::size_t i) {
    if (is_text_code(code)) {
        // A text begins where the one before it ends. With ends 2 and 3, item 1 begins at 2 and is
        // 1 byte long.
        const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
        std::string text(reinterpret_cast<const char*>(bytes.data()) + begin, ends[i] - begin);
        switch (code) {
        case 'o': return DbusValue::ObjectPath{std::move(text)};
        case 'g': return DbusValue::Signature{std::move(text)};
        default: return DbusValue::String{std::move(text)};
        }
    }
    // Items lie side by side without padding, so the offset is the index times the width: item 3
    // of an "i" array starts at byte 12.
    const std::uint8_t* at = bytes.data() + i * detail::ArrayAccess::packed_width(code);
    switch (code) {
    case 'b': return DbusValue::Boolean{*at != 0};
    case 'n': return DbusValue::Int16{load<std::int16_t>(at)};
    case 'q': return DbusValue::Uint16{load<std::uint16_t>(at)};
    case 'i': return DbusValue::Int32{load<std::int32_t>(at)};
    case 'u': return DbusValue::Uint32{load<std::uint32_t>(at)};
    case 'x': return DbusValue::Int64{load<std::int64_t>(at)};
    case 't': return DbusValue::Uint64{load<std::uint64_t>(at)};
    case 'd': return DbusValue::Double{std::bit_cast<double>(load<std::uint64_t>(at))};
    default: return DbusValue::Byte{*at};
    }
}

// "{Kv}": the entries' values are kept without their variant.
bool entries_unwrap_variants(std::string_view element) {
    // The size test makes index 2 valid and comes first for that reason. "{sv}" qualifies; "{sav}"
    // does not and keeps its values as they are.
    return element.size() == 4 && element[2] == 'v';
}

}  // namespace

namespace detail {

// Builds a new value on each call for the forms that do not store whole items. The caller checks
// the index and sees to it that the form is not Items.
DbusValue ArrayAccess::packed_item(const DbusValue::Array& array, std::size_t i) {
    const DbusValue::Array::Storage& s = array.storage();
    const std::string_view element = array.element_signature();
    if (s.form == DbusValue::Array::Storage::Form::Entries) {
        DbusValue key = basic_item(element[1], s.bytes, s.ends, i);
        if (entries_unwrap_variants(element)) {
            // Puts back the variant that was left off in storage, so the entry matches its
            // signature again.
            return DbusValue::dict_entry(std::move(key), DbusValue::variant(s.items[i]));
        }
        return DbusValue::dict_entry(std::move(key), s.items[i]);
    }
    return basic_item(element.front(), s.bytes, s.ends, i);
}

// These are widths in storage, not on the wire: a boolean takes one byte here and four in a
// message. Text and container codes give 0, and size() divides by this number, so the Packed form
// must not be used with them.
std::size_t ArrayAccess::packed_width(char code) {
    switch (code) {
    case 'y': case 'b': return 1;
    case 'n': case 'q': return 2;
    case 'i': case 'u': return 4;
    case 'x': case 't': case 'd': return 8;
    default: return 0;
    }
}

// Takes items already in the machine's byte order, as many bytes as a multiple of the code's
// width.
DbusValue::Array ArrayAccess::packed(char code, std::vector<std::uint8_t> packed) {
    DbusValue::Array array(std::string(1, code), {});
    // Without items the array stays without storage, so it equals an empty array made in any other
    // way.
    if (packed.empty()) return array;
    array.own_storage().form = DbusValue::Array::Storage::Form::Packed;
    array.own_storage().bytes = std::move(packed);
    return array;
}

DbusValue::Array ArrayAccess::texts(char code, std::vector<std::uint8_t> text,
                                    std::vector<std::uint32_t> ends) {
    DbusValue::Array array(std::string(1, code), {});
    // Tests the ends and not the text: two empty strings have no bytes at all but still two ends,
    // 0 and 0.
    if (ends.empty()) return array;
    array.own_storage().form = DbusValue::Array::Storage::Form::Texts;
    array.own_storage().bytes = std::move(text);
    array.own_storage().ends = std::move(ends);
    return array;
}

// For "{Kv}" the values must come without their variant, since packed_item() adds it back. Keys
// and values pair up by index, and the number of values is the array's size.
DbusValue::Array ArrayAccess::entries(std::string_view element, std::vector<std::uint8_t> keys,
                                      std::vector<std::uint32_t> key_ends,
                                      std::vector<DbusValue> values) {
    DbusValue::Array array(std::string(element), {});
    if (values.empty()) return array;
    DbusValue::Array::Storage& s = array.own_storage();
    s.form = DbusValue::Array::Storage::Form::Entries;
    s.bytes = std::move(keys);
    s.ends = std::move(key_ends);
    s.items = std::move(values);
    return array;
}

bool ArrayAccess::is_entries(const DbusValue::Array& array) {
    return array.storage().form == DbusValue::Array::Storage::Form::Entries;
}

// Reads the key alone and spares building the whole entry. Valid only for the Entries form, where
// element[1] is the key's code.
DbusValue ArrayAccess::entry_key(const DbusValue::Array& array, std::size_t i) {
    const DbusValue::Array::Storage& s = array.storage();
    return basic_item(array.element_signature()[1], s.bytes, s.ends, i);
}

// For "{Kv}" this is the value inside the variant; entry_values_unwrapped() tells the caller which
// of the two it has.
const DbusValue& ArrayAccess::entry_value(const DbusValue::Array& array, std::size_t i) {
    return array.storage().items[i];
}

bool ArrayAccess::entry_values_unwrapped(const DbusValue::Array& array) {
    return entries_unwrap_variants(array.element_signature());
}

// The value's bytes in machine order from the front, with zeros after them. A Uint16 of 0x0102
// gives 02 01 on a little-endian machine. Types without a fixed size leave all eight bytes zero.
std::array<std::uint8_t, 8> ArrayAccess::packed_bytes(const DbusValue& value) {
    std::array<std::uint8_t, 8> out{};
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, DbusValue::Boolean>) {
                out[0] = v.value ? 1 : 0;
            } else if constexpr (std::is_same_v<T, DbusValue::Byte> ||
                                 std::is_same_v<T, DbusValue::Int16> ||
                                 std::is_same_v<T, DbusValue::Uint16> ||
                                 std::is_same_v<T, DbusValue::Int32> ||
                                 std::is_same_v<T, DbusValue::Uint32> ||
                                 std::is_same_v<T, DbusValue::Int64> ||
                                 std::is_same_v<T, DbusValue::Uint64> ||
                                 std::is_same_v<T, DbusValue::Double>) {
                std::memcpy(out.data(), &v.value, sizeof v.value);
            }
        },
        value.payload());
    return out;
}

std::size_t ArrayAccess::storage_bytes() { return sizeof(DbusValue::Array::Storage); }

std::size_t ArrayAccess::inline_signature() { return DbusValue::Array::kInlineSignature; }

}  // namespace detail

// An array takes no more room in a value than a string does.
static_assert(sizeof(DbusValue::Array) <= sizeof(std::string));

// Readers get a shared empty Storage when there is none, so they need no null check, and its
// default form is Items.
const DbusValue::Array::Storage& DbusValue::Array::storage() const {
    static const Storage kEmpty;
    return storage_ ? *storage_ : kEmpty;
}

// Creates the storage on first use; anything that writes to the array goes through here.
DbusValue::Array::Storage& DbusValue::Array::own_storage() {
    if (!storage_) storage_ = std::make_unique<Storage>();
    return *storage_;
}

// Short signatures live inside the object and cost no allocation. A longer one goes into the
// storage, with kLongSignature in the size field as the mark that element_signature() looks for.
// An empty array with a long signature therefore does have storage.
void DbusValue::Array::set_element_signature(std::string_view signature) {
    if (signature.size() <= kInlineSignature) {
        std::memcpy(signature_, signature.data(), signature.size());
        signature_[signature.size()] = '\0';
        signature_size_ = static_cast<std::uint8_t>(signature.size());
        // Drops a long signature left from before, which the inline one now replaces.
        if (storage_) storage_->long_signature.clear();
    } else {
        signature_size_ = kLongSignature;
        own_storage().long_signature = std::string(signature);
    }
}

DbusValue::Array::Array() = default;

// The items are taken as given and not compared with the signature; agreement is up to the caller.
DbusValue::Array::Array(std::string element_signature, std::vector<DbusValue> items) {
    set_element_signature(element_signature);
    if (!items.empty()) own_storage().items = std::move(items);
}

// Copies the storage itself, so the two arrays share nothing afterwards.
DbusValue::Array::Array(const Array& other)
    : storage_(other.storage_ ? std::make_unique<Storage>(*other.storage_) : nullptr),
      signature_size_(other.signature_size_) {
    std::memcpy(signature_, other.signature_, sizeof signature_);
}
DbusValue::Array::Array(Array&& other) noexcept
    : storage_(std::move(other.storage_)), signature_size_(other.signature_size_) {
    std::memcpy(signature_, other.signature_, sizeof signature_);
    // A moved-from array is empty, with an empty element signature.
    other.signature_size_ = 0;
}
DbusValue::Array& DbusValue::Array::operator=(const Array& other) {
    // The copy is finished before this array is touched, so a failed allocation leaves it
    // unchanged.
    if (this != &other) *this = Array(other);
    return *this;
}
DbusValue::Array& DbusValue::Array::operator=(Array&& other) noexcept {
    if (this != &other) {
        storage_ = std::move(other.storage_);
        signature_size_ = other.signature_size_;
        std::memcpy(signature_, other.signature_, sizeof signature_);
        other.signature_size_ = 0;
    }
    return *this;
}
// Stays in this file because Storage is defined only here and unique_ptr must see the whole type
// to delete it.
DbusValue::Array::~Array() = default;

DbusValue::Array DbusValue::Array::of_bytes(std::vector<std::uint8_t> bytes) {
    return detail::ArrayAccess::packed('y', std::move(bytes));
}

// The view points into this array or its storage, so it must not be used after the array is
// changed, moved from or destroyed.
std::string_view DbusValue::Array::element_signature() const {
    if (signature_size_ == kLongSignature) return storage().long_signature;
    return std::string_view(signature_, signature_size_);
}

// Also true for an array without storage, which counts as a stored list of no items.
bool DbusValue::Array::has_stored_items() const { return storage().form == Storage::Form::Items; }

// For the compact forms the result is an empty list even though the array has items;
// has_stored_items() tells the two cases apart.
const std::vector<DbusValue>& DbusValue::Array::stored_items() const {
    static const std::vector<DbusValue> kNone;
    return has_stored_items() ? storage().items : kNone;
}

// Packed items are counted by dividing: 12 bytes of "i" are 3 items. Entries are counted by their
// values, as is the Items form.
std::size_t DbusValue::Array::size() const {
    const Storage& s = storage();
    switch (s.form) {
    case Storage::Form::Packed:
        return s.bytes.size() / detail::ArrayAccess::packed_width(element_signature().front());
    case Storage::Form::Texts: return s.ends.size();
    default: return s.items.size();
    }
}

// Returns a copy in every form, since compact items do not exist as values until they are asked
// for.
DbusValue DbusValue::Array::at(std::size_t index) const {
    const Storage& s = storage();
    if (s.form == Storage::Form::Items) return s.items.at(index);
    // The same failure as the separate items' vector gives.
    if (index >= size()) throw std::out_of_range("DbusValue::Array::at");
    return detail::ArrayAccess::packed_item(*this, index);
}

DbusValue::Array::Iterator DbusValue::Array::begin() const { return Iterator(this, 0); }
DbusValue::Array::Iterator DbusValue::Array::end() const { return Iterator(this, size()); }

// Gives direct access to a byte array without building a value per byte. A "y" array built from
// separate values gives nothing, so the caller needs a slower path for it. The span lasts as long
// as the array stays unchanged.
std::optional<std::span<const std::uint8_t>> DbusValue::Array::compact_bytes() const {
    if (element_signature() != "y") return std::nullopt;
    const Storage& s = storage();
    // An empty byte array read or built from bytes has no storage at all.
    if (!storage_) return std::span<const std::uint8_t>();
    if (s.form != Storage::Form::Packed) return std::nullopt;
    return std::span<const std::uint8_t>(s.bytes);
}

bool operator==(const DbusValue::Array& a, const DbusValue::Array& b) {
    const auto& sa = a.storage();
    const auto& sb = b.storage();
    // Equal sizes are also what lets the loop below watch only one of its two iterators.
    if (a.element_signature() != b.element_signature() || a.size() != b.size()) return false;
    if (sa.form == sb.form) {
        // Packed doubles compare as bits, as Double's own equality does.
        return sa.items == sb.items && sa.bytes == sb.bytes && sa.ends == sb.ends;
    }
    // The same items may be held in different forms, for example built by a caller on one side and
    // read from the wire on the other, so they are compared one at a time.
    auto ia = a.begin();
    auto ib = b.begin();
    for (; ia != a.end(); ++ia, ++ib) {
        if (!(*ia == *ib)) return false;
    }
    return true;
}

// For compact forms the item is rebuilt into the iterator's own scratch value. The reference then
// holds only until this iterator is dereferenced again or destroyed, and a caller that keeps the
// item must copy it.
const DbusValue& DbusValue::Array::Iterator::operator*() const {
    const Storage& s = array_->storage();
    if (s.form == Storage::Form::Items) return s.items[index_];
    scratch_ = detail::ArrayAccess::packed_item(*array_, index_);
    return scratch_;
}

bool operator==(const DbusValue::Struct& a, const DbusValue::Struct& b) {
    return a.fields == b.fields;
}

DbusValue::DictEntry::DictEntry(DbusValue key, DbusValue value)
    : key_(std::move(key)), value_(std::move(value)) {}

bool operator==(const DbusValue::DictEntry& a, const DbusValue::DictEntry& b) {
    return a.key() == b.key() && a.value() == b.value();
}

DbusValue::Variant::Variant(DbusValue inner) : inner_(std::move(inner)) {}

bool operator==(const DbusValue::Variant& a, const DbusValue::Variant& b) {
    return a.inner() == b.inner();
}

DbusValue DbusValue::dict_entry(DbusValue key, DbusValue value) {
    return DictEntry(std::move(key), std::move(value));
}

DbusValue DbusValue::array(std::string element_signature, std::vector<DbusValue> items) {
    return Array(std::move(element_signature), std::move(items));
}

// Copies the bytes; the overload taking a vector moves them instead.
DbusValue DbusValue::byte_array(std::span<const std::uint8_t> bytes) {
    return Array::of_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

DbusValue DbusValue::byte_array(std::vector<std::uint8_t> bytes) {
    return Array::of_bytes(std::move(bytes));
}

DbusValue DbusValue::variant(DbusValue value) { return Variant(std::move(value)); }

namespace {

// Follows Variant wrappers to the innermost value. Iterative, so a deeply
// nested value built by hand cannot exhaust the stack here.
const DbusValue& unwrap_variants(const DbusValue& value) {
    // A pointer is used because it can be moved to the next level, which a reference cannot.
    const DbusValue* current = &value;
    while (const auto* v = current->get_if<DbusValue::Variant>()) current = &v->inner();
    return *current;
}

}  // namespace

// Reads strings, object paths and signatures alike, through any number of variants. The view
// points into this value and must not outlive it.
std::optional<std::string_view> DbusValue::as_str() const {
    const DbusValue& inner = unwrap_variants(*this);
    if (const auto* s = inner.get_if<String>()) return std::string_view(s->text);
    if (const auto* p = inner.get_if<ObjectPath>()) return std::string_view(p->text);
    if (const auto* g = inner.get_if<Signature>()) return std::string_view(g->text);
    return std::nullopt;
}

// An owning copy, for callers that keep the text longer than the value.
std::optional<std::string> DbusValue::as_string() const {
    auto text = as_str();
    if (!text) return std::nullopt;
    return std::string(*text);
}

// Null when the innermost value is not an array. The pointer refers into this value, as does the
// one from as_struct().
const DbusValue::Array* DbusValue::as_array() const {
    return unwrap_variants(*this).get_if<Array>();
}

const std::vector<DbusValue>* DbusValue::as_struct() const {
    const auto* s = unwrap_variants(*this).get_if<Struct>();
    return s ? &s->fields : nullptr;
}

std::string DbusValue::signature() const {
    std::string out;
    append_signature(out);
    return out;
}

// Appends to one shared string, so nested containers do not build a temporary string at each
// level.
void DbusValue::append_signature(std::string& out) const {
    // Indexed by the payload's alternative, so the order of letters must follow the order of the
    // first twelve alternatives. Moving one without the other gives values the wrong type code.
    static constexpr char kCodes[] = "ybnqiuxtdsog";
    const std::size_t index = payload_.index();
    if (index < 12) {
        out.push_back(kCodes[index]);
        return;
    }
    if (const auto* a = get_if<Array>()) {
        out.push_back('a');
        // Taken from the declaration and not from the items, so an empty dictionary still gives
        // "a{sv}".
        out += a->element_signature();
    } else if (const auto* s = get_if<Struct>()) {
        out.push_back('(');
        for (const DbusValue& field : s->fields) field.append_signature(out);
        out.push_back(')');
    } else if (const auto* e = get_if<DictEntry>()) {
        out.push_back('{');
        e->key().append_signature(out);
        e->value().append_signature(out);
        out.push_back('}');
    } else {
        // A variant's signature is 'v' alone; the type of what it holds is not part of it.
        out.push_back('v');
    }
}

// The same twelve codes as in append_signature(). The signature parser accepts just these as
// dictionary keys.
bool is_basic_type_code(char code) {
    switch (code) {
    case 'y': case 'b': case 'n': case 'q': case 'i': case 'u':
    case 'x': case 't': case 'd': case 's': case 'o': case 'g':
        return true;
    default:
        return false;
    }
}

// Accepts "/" by itself, or elements of ASCII letters, digits and underscores, each after a slash.
bool is_valid_object_path(std::string_view text) {
    if (text.empty() || text.front() != '/') return false;
    if (text.size() == 1) return true;
    // True while no character has followed the last slash. That rejects "/a//b" at its third
    // slash, and "/a/" at the end, where the flag is still set.
    bool element_empty = true;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/') {
            if (element_empty) return false;
            element_empty = true;
            continue;
        }
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '_';
        if (!allowed) return false;
        element_empty = false;
    }
    return !element_empty;
}

}  // namespace vesk_platform_linux
