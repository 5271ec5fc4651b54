#include "vesk/script_protocol/step.h"

#include <array>
#include <vector>

#include "lib/detail/field_codec.h"
#include "lib/detail/json_text_reader.h"
#include "lib/detail/step_fields.h"

namespace vesk_script_protocol {

using vesk_process::Err;
using vesk_process::Result;

namespace detail {

// The rows must stand in the order of Step::Value's alternatives.
static_assert(kOpTableSize == Step::kOpCount);
static_assert([]<std::size_t... I>(std::index_sequence<I...>) {
    return (std::is_same_v<typename std::remove_cvref_t<decltype(std::get<I>(kOpTable))>::Struct,
                           std::variant_alternative_t<I, Step::Value>> && ...);
}(std::make_index_sequence<kOpTableSize>{}));

std::string name_list(std::span<const std::string_view> names) {
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

namespace {

constexpr auto kOpNames = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{std::get<I>(kOpTable).name...};
}(std::make_index_sequence<kOpTableSize>{});

bool names_field(std::size_t op, std::string_view key) {
    return with_op_row(op, [&](const auto& row, auto) {
        bool found = false;
        for_each_field(row.fields, [&](const auto& field, std::size_t) {
            found = found || field.name == key;
        });
        return found;
    });
}

template <typename V>
Result<Step, std::string> read_members(std::size_t op, std::span<MemberRef<V>> members) {
    return with_op_row(op, [&](const auto& row, auto) { return read_object_form(row, members); });
}

template <typename V>
Result<Step, std::string> read_elements(std::size_t op, std::span<V*> elements) {
    return with_op_row(op, [&](const auto& row, auto) { return read_sequence_form(row, elements); });
}

template <typename V>
Result<std::size_t, ReadError> judge_op(const V& value) {
    if (shape(value) != Shape::String)
        return Err(ReadError(invalid_type(describe(value), "variant identifier")));
    return Step::op_from_name(get_string(value));
}

// The step at the reader's position. Refusals of the op carry the position
// where its value ended; refusals of the fields, judged once the whole step
// has been read, the position just after the step.
Result<Step, ReadError> read_step_text(JsonTextReader& reader) {
    const auto c = reader.peek();
    if (!c) return Err(reader.error_here("EOF while parsing a value"));
    if (*c != '{' && *c != '[') {
        auto value = reader.read_value();
        if (!value) return Err(value.error());
        return Err(reader.error_here(invalid_type(describe(*value), "internally tagged enum Step")));
    }
    if (auto status = reader.enter(); !status) return Err(status.error());
    reader.bump();
    std::optional<std::size_t> op;
    Result<Step, std::string> step = Err(std::string());
    if (*c == '{') {
        std::vector<HeldMember> held;
        bool first = true;
        for (;;) {
            auto key = reader.next_bare_key(first);
            if (!key) return Err(key.error());
            if (!*key) break;
            if (**key == "op" && op) return Err(reader.error_here(duplicate_field("op")));
            if (auto status = reader.expect_colon(); !status) return Err(status.error());
            if (**key == "op") {
                auto value = reader.read_value();
                if (!value) return Err(value.error());
                auto index = judge_op(*value);
                if (!index) return Err(reader.error_here(index.error().message()));
                op = *index;
            } else if (op && !names_field(*op, **key)) {
                // Known to be no field of the op: only its syntax matters.
                if (auto status = reader.skip_value(Nesting::Counted); !status)
                    return Err(status.error());
            } else {
                auto value = reader.read_value();
                if (!value) return Err(value.error());
                held.push_back(HeldMember{std::move(**key), std::move(*value)});
            }
        }
        reader.leave();
        if (!op) return Err(reader.error_here(missing_field("op")));
        std::vector<MemberRef<Held>> members;
        members.reserve(held.size());
        for (HeldMember& m : held) members.push_back({m.key, &m.value});
        step = read_members<Held>(*op, members);
    } else {
        std::vector<Held> held;
        bool first = true;
        for (;;) {
            auto more = reader.next_element(first);
            if (!more) return Err(more.error());
            if (!*more) break;
            auto value = reader.read_value();
            if (!value) return Err(value.error());
            if (!op) {
                auto index = judge_op(*value);
                if (!index) return Err(reader.error_here(index.error().message()));
                op = *index;
            } else {
                held.push_back(std::move(*value));
            }
        }
        reader.leave();
        if (!op) return Err(reader.error_here(missing_field("op")));
        std::vector<Held*> elements;
        elements.reserve(held.size());
        for (Held& h : held) elements.push_back(&h);
        step = read_elements<Held>(*op, elements);
    }
    if (!step) return Err(reader.error_here(std::move(step).error()));
    return std::move(*step);
}

}  // namespace
}  // namespace detail

std::string_view Step::op_name(std::size_t op_index) { return detail::kOpNames.at(op_index); }

std::string_view Step::op_name() const { return op_name(op_index()); }

Result<std::size_t, ReadError> Step::op_from_name(std::string_view name) {
    for (std::size_t i = 0; i < detail::kOpNames.size(); ++i) {
        if (detail::kOpNames[i] == name) return i;
    }
    return Err(ReadError(detail::unknown_variant(name, detail::kOpNames)));
}

Result<Step, ReadError> Step::from_json_text(detail::JsonTextReader& reader) {
    return detail::read_step_text(reader);
}

Result<Step, ReadError> Step::from_json_text(std::string_view text) {
    detail::JsonTextReader reader(text);
    auto step = detail::read_step_text(reader);
    if (!step) return step;
    if (reader.peek()) return Err(reader.error_at_next("trailing characters"));
    return step;
}

Result<Step, ReadError> Step::from_json_value(nlohmann::json value) {
    using namespace detail;
    Result<Step, std::string> step = Err(std::string());
    if (value.is_object()) {
        auto op_member = value.find("op");
        if (op_member == value.end()) return Err(ReadError(missing_field("op")));
        auto op = judge_op(*op_member);
        if (!op) return Err(op.error());
        std::vector<MemberRef<nlohmann::json>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() != "op") members.push_back({it.key(), &it.value()});
        }
        step = read_members<nlohmann::json>(*op, members);
    } else if (value.is_array()) {
        if (value.empty()) return Err(ReadError(missing_field("op")));
        auto op = judge_op(value[0]);
        if (!op) return Err(op.error());
        std::vector<nlohmann::json*> elements;
        elements.reserve(value.size() - 1);
        for (std::size_t i = 1; i < value.size(); ++i) elements.push_back(&value[i]);
        step = read_elements<nlohmann::json>(*op, elements);
    } else {
        return Err(ReadError(invalid_type(describe(value), "internally tagged enum Step")));
    }
    if (!step) return Err(ReadError(std::move(step).error()));
    return std::move(*step);
}

nlohmann::json Step::to_json_value() const {
    return detail::with_op_row(op_index(), [&](const auto& row, auto index) {
        return detail::write_op(row, std::get<decltype(index)::value>(value_));
    });
}

}  // namespace vesk_script_protocol
