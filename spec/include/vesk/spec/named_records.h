#pragma once
// Taking one registered record out of a list by its name (the header-bar
// builder picks its registered header items this way).

#include <algorithm>
#include <concepts>
#include <optional>
#include <string_view>
#include <vector>

namespace vesk_spec {

template <typename Record>
concept NamedRecord = requires(const Record& record) {
    { record.name } -> std::convertible_to<std::string_view>;
};

// Removes and returns the first record whose name equals `name` byte for
// byte; the others keep their order. Nothing when no record has that name.
template <NamedRecord Record>
std::optional<Record> take_registered_by_name(std::vector<Record>& list, std::string_view name) {
    auto it = std::find_if(list.begin(), list.end(), [name](const Record& record) {
        return std::string_view(record.name) == name;
    });
    if (it == list.end()) return std::nullopt;
    std::optional<Record> taken(std::move(*it));
    list.erase(it);
    return taken;
}

}  // namespace vesk_spec
