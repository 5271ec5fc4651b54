#pragma once
// DbusValue: the owned value tree of every D-Bus argument, return value,
// property and header field.
//
// A value owns its children; copying a value copies the whole tree. The
// payload alternatives are nested types named after the D-Bus types they
// marshal as (DbusValue::Int32, DbusValue::Array, ...), so a value is built as
// DbusValue{DbusValue::Int32{5}} or with the short factories below.
//
// Arrays of fixed-size basic items (y b n q i u x t d) are stored packed, and
// arrays of strings, object paths and signatures as one text with item ends,
// instead of one DbusValue per item, while still behaving as an Array of such
// items for iteration, signature, equality and marshalling: a 64 MiB pixel
// buffer or a hostile 64 MiB "ai" or "ag" from a peer stays a few
// allocations no bigger than its wire form. Dictionaries read from the wire
// keep their keys packed the same way and their values side by side (the
// inner values, for "{Kv}"), one DbusValue per entry instead of four. An
// empty array whose element signature is short allocates nothing.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk_platform_linux {

class DbusValue;

namespace detail {

struct ArrayAccess;

// An owning pointer with value semantics: copying copies the pointee. Lets a
// value hold a child of its own type (dict entries, variants).
class ValueBox {
public:
    ValueBox();
    explicit ValueBox(DbusValue value);
    ValueBox(const ValueBox& other);
    ValueBox(ValueBox&& other) noexcept;
    ValueBox& operator=(const ValueBox& other);
    ValueBox& operator=(ValueBox&& other) noexcept;
    ~ValueBox();

    // A box moved out of holds nothing and reads as a default value (a
    // Byte 0), so that a moved-from dict entry or variant can still be read,
    // copied, compared and assigned; moving a box allocates nothing.
    const DbusValue& get() const {
        if (value_) return *value_;
        return empty_value();
    }
    DbusValue& get();

private:
    static const DbusValue& empty_value();
    std::unique_ptr<DbusValue> value_;
};

}  // namespace detail

class DbusValue {
public:
    struct Byte {
        std::uint8_t value = 0;
        friend bool operator==(const Byte&, const Byte&) = default;
    };
    struct Boolean {
        bool value = false;
        friend bool operator==(const Boolean&, const Boolean&) = default;
    };
    struct Int16 {
        std::int16_t value = 0;
        friend bool operator==(const Int16&, const Int16&) = default;
    };
    struct Uint16 {
        std::uint16_t value = 0;
        friend bool operator==(const Uint16&, const Uint16&) = default;
    };
    struct Int32 {
        std::int32_t value = 0;
        friend bool operator==(const Int32&, const Int32&) = default;
    };
    struct Uint32 {
        std::uint32_t value = 0;
        friend bool operator==(const Uint32&, const Uint32&) = default;
    };
    struct Int64 {
        std::int64_t value = 0;
        friend bool operator==(const Int64&, const Int64&) = default;
    };
    struct Uint64 {
        std::uint64_t value = 0;
        friend bool operator==(const Uint64&, const Uint64&) = default;
    };
    // Equality compares the 64 bits, so a NaN equals itself and 0.0 differs
    // from -0.0: two values are equal when they marshal to the same bytes.
    struct Double {
        double value = 0.0;
        friend bool operator==(const Double& a, const Double& b);
    };
    struct String {
        std::string text;
        friend bool operator==(const String&, const String&) = default;
    };
    struct ObjectPath {
        std::string text;
        friend bool operator==(const ObjectPath&, const ObjectPath&) = default;
    };
    struct Signature {
        std::string text;
        friend bool operator==(const Signature&, const Signature&) = default;
    };

    // An array carries its element signature, so an empty array still has a
    // type. Nothing checks at construction that the items agree with it; the
    // marshaller does.
    class Array {
    public:
        class Iterator;

        Array();
        Array(std::string element_signature, std::vector<DbusValue> items);
        Array(const Array& other);
        Array(Array&& other) noexcept;
        Array& operator=(const Array& other);
        Array& operator=(Array&& other) noexcept;
        ~Array();
        // A byte array: element signature "y", one Byte item per byte.
        static Array of_bytes(std::vector<std::uint8_t> bytes);

        std::string_view element_signature() const;
        std::size_t size() const;
        bool empty() const { return size() == 0; }
        // Item i as a value (a fresh Byte for compact storage).
        DbusValue at(std::size_t index) const;
        Iterator begin() const;
        Iterator end() const;

        // The bytes of a byte array stored compactly (built from bytes, or
        // read from the wire); none when it holds separate items (even if
        // they are all Bytes).
        std::optional<std::span<const std::uint8_t>> compact_bytes() const;
        // True when the items are separate DbusValues (stored_items());
        // false for the packed forms, whose items exist only as they are read.
        bool has_stored_items() const;
        // The separate items; empty for the packed forms.
        const std::vector<DbusValue>& stored_items() const;

        friend bool operator==(const Array& a, const Array& b);

    private:
        friend class Iterator;
        friend struct detail::ArrayAccess;
        // Behind one pointer, so that an array costs a DbusValue no more room
        // than a string does: values are held by the million in big arrays.
        // The storage exists only for an array with items or with an element
        // signature too long to keep inline.
        struct Storage;
        static constexpr std::size_t kInlineSignature = 22;
        const Storage& storage() const;
        Storage& own_storage();
        void set_element_signature(std::string_view signature);
        std::unique_ptr<Storage> storage_;
        // The element signature when it fits (size_ <= kInlineSignature),
        // else in the storage (size_ is kLongSignature).
        static constexpr std::uint8_t kLongSignature = 0xFF;
        std::uint8_t signature_size_ = 0;
        char signature_[kInlineSignature + 1] = {};
    };

    struct Struct {
        std::vector<DbusValue> fields;
        friend bool operator==(const Struct& a, const Struct& b);
    };
    struct DictEntry {
        DictEntry(DbusValue key, DbusValue value);
        const DbusValue& key() const { return key_.get(); }
        const DbusValue& value() const { return value_.get(); }
        friend bool operator==(const DictEntry& a, const DictEntry& b);

    private:
        detail::ValueBox key_;
        detail::ValueBox value_;
    };
    struct Variant {
        explicit Variant(DbusValue inner);
        const DbusValue& inner() const { return inner_.get(); }
        friend bool operator==(const Variant& a, const Variant& b);

    private:
        detail::ValueBox inner_;
    };

    // In the order of the D-Bus type table; index() follows it.
    using Payload = std::variant<Byte, Boolean, Int16, Uint16, Int32, Uint32, Int64, Uint64,
                                 Double, String, ObjectPath, Signature, Array, Struct, DictEntry,
                                 Variant>;

    DbusValue() : payload_(Byte{}) {}
    template <typename T,
              typename = std::enable_if_t<std::is_constructible_v<Payload, T&&> &&
                                          !std::is_same_v<std::decay_t<T>, DbusValue>>>
    DbusValue(T&& payload) : payload_(std::forward<T>(payload)) {}

    // Short factories for the common kinds.
    static DbusValue byte(std::uint8_t v) { return Byte{v}; }
    static DbusValue boolean(bool v) { return Boolean{v}; }
    static DbusValue int32(std::int32_t v) { return Int32{v}; }
    static DbusValue uint32(std::uint32_t v) { return Uint32{v}; }
    static DbusValue int64(std::int64_t v) { return Int64{v}; }
    static DbusValue uint64(std::uint64_t v) { return Uint64{v}; }
    static DbusValue double_value(double v) { return Double{v}; }
    static DbusValue string(std::string text) { return String{std::move(text)}; }
    static DbusValue object_path(std::string text) { return ObjectPath{std::move(text)}; }
    static DbusValue type_signature(std::string text) { return Signature{std::move(text)}; }
    static DbusValue structure(std::vector<DbusValue> fields) { return Struct{std::move(fields)}; }
    static DbusValue dict_entry(DbusValue key, DbusValue value);

    // An Array from a signature text and items, without any check.
    static DbusValue array(std::string element_signature, std::vector<DbusValue> items);
    // The Array of element signature "y" with one Byte per input byte.
    static DbusValue byte_array(std::span<const std::uint8_t> bytes);
    static DbusValue byte_array(std::vector<std::uint8_t> bytes);
    static DbusValue variant(DbusValue value);

    const Payload& payload() const { return payload_; }
    template <typename T>
    const T* get_if() const { return std::get_if<T>(&payload_); }
    template <typename T>
    bool is() const { return std::holds_alternative<T>(payload_); }

    // The text of a String, ObjectPath or Signature, looking through any
    // number of enclosing Variants; none for every other kind.
    std::optional<std::string_view> as_str() const;
    std::optional<std::string> as_string() const;
    // The items of an Array, looking through Variants; none otherwise.
    const Array* as_array() const;
    // The fields of a Struct, looking through Variants; none otherwise.
    const std::vector<DbusValue>* as_struct() const;

    // The value's own signature text: one code for a basic value or a
    // Variant, "a" and the element signature for an Array, "(...)" and
    // "{..}" for structs and dict entries.
    std::string signature() const;
    void append_signature(std::string& out) const;

    friend bool operator==(const DbusValue& a, const DbusValue& b) { return a.payload_ == b.payload_; }

private:
    Payload payload_;
};

// Forward iterator over an Array's items. For packed storage it yields an
// item held inside the iterator, so a reference stays valid only until the
// iterator moves.
class DbusValue::Array::Iterator {
public:
    using value_type = DbusValue;
    using difference_type = std::ptrdiff_t;
    using reference = const DbusValue&;
    using pointer = const DbusValue*;
    using iterator_category = std::input_iterator_tag;

    Iterator() = default;
    Iterator(const Array* array, std::size_t index) : array_(array), index_(index) {}
    const DbusValue& operator*() const;
    const DbusValue* operator->() const { return &**this; }
    Iterator& operator++() {
        ++index_;
        return *this;
    }
    Iterator operator++(int) {
        Iterator old = *this;
        ++index_;
        return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

private:
    const Array* array_ = nullptr;
    std::size_t index_ = 0;
    mutable DbusValue scratch_;
};

// True for the twelve basic type codes y b n q i u x t d s o g.
bool is_basic_type_code(char code);

// True when the text is an object path: "/" or "/" followed by non-empty
// elements of ASCII letters, digits and "_" separated by single "/".
bool is_valid_object_path(std::string_view text);

}  // namespace vesk_platform_linux
