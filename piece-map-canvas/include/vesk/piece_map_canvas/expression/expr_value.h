#pragma once
// The values style expressions compute, and the conversions every operator
// leans on: the type of a value, JSON in and out, and the text forms.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

// The JSON conversions below name the document type only: a file that
// holds values (a tapped feature, a map's options) need not parse the JSON
// library, and one that converts includes it.
#include <nlohmann/json_fwd.hpp>

#include "vesk/piece_map_canvas/expression/box.h"
#include "vesk/piece_map_canvas/expression/expr_type.h"
#include "vesk/process/fatal.h"

namespace vesk_piece_map_canvas {

// A colour with straight (not premultiplied) components, each nominally 0..1.
struct StyleColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const StyleColor&, const StyleColor&) = default;
};

// One section of a formatted text; an image section has an empty text.
struct FormattedSection {
    std::string text;
    std::optional<std::string> image;
    std::optional<double> font_scale;
    std::optional<std::vector<std::string>> text_font;
    std::optional<StyleColor> text_color;
    std::optional<std::string> vertical_align;
    friend bool operator==(const FormattedSection&, const FormattedSection&) = default;
};

class ExprValue {
public:
    struct Null {
        friend bool operator==(Null, Null) = default;
    };
    using Boolean = bool;
    using Number = double;
    using String = std::string;
    using Color = StyleColor;
    using Array = std::vector<ExprValue>;
    // Keys iterate in ascending byte order.
    using Object = std::map<std::string, ExprValue, std::less<>>;
    struct Formatted {
        std::vector<FormattedSection> sections;
        friend bool operator==(const Formatted&, const Formatted&) = default;
    };
    struct Image {
        bool available = false;
        std::string name;
        friend bool operator==(const Image&, const Image&) = default;
    };
    struct Collator {
        bool case_sensitive = false;
        bool diacritic_sensitive = false;
        std::optional<std::string> locale;
        friend bool operator==(const Collator&, const Collator&) = default;
    };

    // The kinds that are wide in place and rare among a feature's
    // properties (a map is 48 bytes, an optional locale 40) are held in a
    // box, so that each value is 40 bytes instead of 56: the values a
    // feature holds are numbers and texts. Alternative order is the tag
    // order.
    using Storage = std::variant<Null, bool, double, std::string, StyleColor, Array, Box<Object>,
                                 Formatted, Box<Image>, Box<Collator>>;

    ExprValue() : data_() {}
    ExprValue(const ExprValue& other) : data_(other.data_) {}
    ExprValue(ExprValue&& other) noexcept(std::is_nothrow_move_constructible_v<Storage>)
        : data_(std::move(other.data_)) {}
    ExprValue& operator=(const ExprValue& other) {
        data_ = other.data_;
        return *this;
    }
    ExprValue& operator=(ExprValue&& other) noexcept(std::is_nothrow_move_assignable_v<Storage>) {
        data_ = std::move(other.data_);
        return *this;
    }
    // Values are made and dropped per feature and node, most of them
    // numbers and truth values: those (and null and colours) own nothing,
    // so dropping them is one inline test, where the variant's destructor
    // is a call through a table of every kind's.
    ~ExprValue() {
        static_assert(std::is_trivially_destructible_v<std::variant_alternative_t<0, Storage>> &&
                          std::is_trivially_destructible_v<std::variant_alternative_t<1, Storage>> &&
                          std::is_trivially_destructible_v<std::variant_alternative_t<2, Storage>> &&
                          std::is_trivially_destructible_v<std::variant_alternative_t<4, Storage>>,
                      "the kinds skipped below must own nothing");
        const std::size_t kind = data_.index();
        if (kind <= 2 || kind == 4) return;
        destroy_owning();
    }
    // Restricted to bool itself so that pointers and integers never land here.
    template <typename B, std::enable_if_t<std::is_same_v<B, bool>, int> = 0>
    ExprValue(B value) : data_(std::in_place_index<1>, value) {}
    ExprValue(double value) : data_(std::in_place_index<2>, value) {}
    ExprValue(int value) : data_(std::in_place_index<2>, static_cast<double>(value)) {}
    ExprValue(std::string value) : data_(std::in_place_index<3>, std::move(value)) {}
    ExprValue(const char* value) : data_(std::in_place_index<3>, value) {}
    ExprValue(StyleColor value) : data_(std::in_place_index<4>, value) {}
    ExprValue(Array value) : data_(std::in_place_index<5>, std::move(value)) {}
    ExprValue(Object value) : data_(std::in_place_index<6>, std::move(value)) {}
    ExprValue(Formatted value) : data_(std::in_place_index<7>, std::move(value)) {}
    ExprValue(Image value) : data_(std::in_place_index<8>, std::move(value)) {}
    ExprValue(Collator value) : data_(std::in_place_index<9>, std::move(value)) {}

    const Storage& data() const { return data_; }

    bool is_null() const { return data_.index() == 0; }
    bool is_boolean() const { return data_.index() == 1; }
    bool is_number() const { return data_.index() == 2; }
    bool is_string() const { return data_.index() == 3; }
    bool is_color() const { return data_.index() == 4; }
    bool is_array() const { return data_.index() == 5; }
    bool is_object() const { return data_.index() == 6; }
    bool is_formatted() const { return data_.index() == 7; }
    bool is_image() const { return data_.index() == 8; }
    bool is_collator() const { return data_.index() == 9; }

    // Only valid on a value of that kind; a wrong kind is a fatal error.
    bool as_boolean() const { return get<1>(); }
    double as_number() const { return get<2>(); }
    const std::string& as_string() const { return get<3>(); }
    const StyleColor& as_color() const { return get<4>(); }
    const Array& as_array() const { return get<5>(); }
    const Object& as_object() const { return get<6>().get(); }
    const Formatted& as_formatted() const { return get<7>(); }
    const Image& as_image() const { return get<8>().get(); }
    const Collator& as_collator() const { return get<9>().get(); }

    // The number, or NaN for every other kind: how numeric operators read.
    double number_or_nan() const {
        const double* number = std::get_if<2>(&data_);
        return number != nullptr ? *number : std::numeric_limits<double>::quiet_NaN();
    }

    // Structural equality (for tests and tools); the language's own equality
    // is compare_values, under which equal colours are not "==".
    friend bool operator==(const ExprValue& a, const ExprValue& b) { return a.data_ == b.data_; }

private:
    // The variant's destructor for the kinds that own memory, out of line so
    // that the destructor above stays small enough to inline at every caller.
    void destroy_owning() noexcept;

    template <std::size_t I>
    const std::variant_alternative_t<I, Storage>& get() const {
        const auto* held = std::get_if<I>(&data_);
        if (held == nullptr) vesk_process::fatal("vesk: expression value read as the wrong kind");
        return *held;
    }

    // In a union so that the destructor above decides when the variant's
    // runs; the layout is the variant's alone.
    union {
        Storage data_;
    };
};

// Every feature holds one per property: a kind added in place must not
// widen them all.
static_assert(sizeof(ExprValue) <= 40, "a value holds its wide kinds in a block of their own");

ExprType type_of_value(const ExprValue& value);
// Recurses as deep as the JSON nests: the parser refuses literals nested
// deeper than its bound before converting them; other callers bound it too.
ExprValue value_from_json(const nlohmann::json& json);
nlohmann::json value_to_json(const ExprValue& value);
std::string number_to_text(double value);
std::string color_to_text(const StyleColor& color);
// The to-string conversion.
std::string value_to_text(const ExprValue& value);
std::string value_to_json_text(const ExprValue& value);
// `text` quoted as a JSON string.
std::string quote_json_string(std::string_view text);
std::optional<std::string> check_rgba_components(double red, double green, double blue,
                                                 std::optional<double> alpha);
// The truth value of any value: null, false, 0, NaN and "" are false.
bool truthiness(const ExprValue& value);
// About how many bytes the value occupies: a fixed amount per value plus its
// texts. Counting stops once the total passes `limit`, so the walk costs no
// more than the limit however large the value.
std::size_t value_size_bytes(const ExprValue& value, std::size_t limit);

}  // namespace vesk_piece_map_canvas
