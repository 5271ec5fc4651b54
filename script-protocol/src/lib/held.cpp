/*
 * Turns a held tree into an nlohmann value by visiting the variant and recursing into arrays and
 * objects, moving values out so that the source is spent afterwards.
 */
#include "lib/detail/held.h"

namespace vesk_script_protocol::detail {

nlohmann::json to_json(Held&& held) {
    return std::visit(
        [](auto&& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Held::Array>) {
                // Starting from array(), and from object() below, keeps an empty container from
                // coming out as null.
                nlohmann::json array = nlohmann::json::array();
                for (Held& element : v) array.push_back(to_json(std::move(element)));
                return array;
            } else if constexpr (std::is_same_v<T, Held::Object>) {
                nlohmann::json object = nlohmann::json::object();
                for (HeldMember& member : v) object[member.key] = to_json(std::move(member.value));
                return object;
            } else {
                return nlohmann::json(std::move(v));
            }
        },
        std::move(held.value));
}

}  // namespace vesk_script_protocol::detail
