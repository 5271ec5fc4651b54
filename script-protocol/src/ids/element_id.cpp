#include "vesk/script_protocol/ids/element_id.h"

#include <fmt/format.h>

#include "lib/detail/text.h"
#include "vesk/script_protocol/ids/id_evidence.h"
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

vesk_process::Result<DeclarationEntry, std::string> check_element_id(
    const std::vector<DeclarationEntry>& catalogue, std::string_view id) {
    const std::size_t separator = element_id_separator(id);
    const std::string_view family = id.substr(0, separator);
    const DeclarationEntry* entry = nullptr;
    for (const DeclarationEntry& candidate : catalogue) {
        if (candidate.name == family) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr)
        return Err(fmt::format("undeclared element ID {}", detail::quote_debug(family)));
    const bool keyed = separator != std::string_view::npos;
    if (entry->keyed != keyed)
        return Err(fmt::format("element ID {} has wrong static/keyed shape", detail::quote_debug(id)));
    if (keyed) {
        auto key = decode_element_key(id.substr(separator + 1));
        if (!key) return Err(key.error());
    }
    return *entry;
}

std::vector<std::string> step_element_ids(const Step& step) {
    const nlohmann::json value = step.to_json_value();
    std::vector<std::string> ids;
    auto take = [&](const char* member) {
        auto it = value.find(member);
        if (it != value.end() && it->is_string()) ids.push_back(it->get<std::string>());
    };
    take("id");
    take("relative_to");
    take("item_id");
    if (step.get_if<ops::Toolbar>() != nullptr) take("item");
    return ids;
}

}  // namespace vesk_script_protocol
