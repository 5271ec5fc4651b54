#include "vesk/script_protocol/step_table.h"

#include "lib/detail/field_codec.h"
#include "lib/detail/step_fields.h"

namespace vesk_script_protocol {

namespace {

std::vector<OpInfo> build_table() {
    std::vector<OpInfo> table;
    table.reserve(detail::kOpTableSize);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                const auto& row = std::get<I>(detail::kOpTable);
                using S = typename std::remove_cvref_t<decltype(row)>::Struct;
                const S defaults{};
                OpInfo info{I, row.name, row.variant, {}};
                detail::for_each_field(row.fields, [&](const auto& field, std::size_t) {
                    nlohmann::json default_value;
                    using M = typename std::remove_cvref_t<decltype(field)>::Member;
                    if constexpr (!detail::Stored<M>::is_optional) {
                        if (field.presence == Presence::Defaulted)
                            default_value = detail::write_value(defaults.*(field.member));
                    }
                    info.fields.push_back(FieldInfo{field.name, field.kind, field.presence,
                                                    field.omission, std::move(default_value)});
                });
                table.push_back(std::move(info));
            }(),
            ...);
    }(std::make_index_sequence<detail::kOpTableSize>{});
    return table;
}

}  // namespace

std::span<const OpInfo> step_op_table() {
    static const std::vector<OpInfo> table = build_table();
    return table;
}

}  // namespace vesk_script_protocol
