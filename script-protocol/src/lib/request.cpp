#include "vesk/script_protocol/request.h"

#include <optional>

#include "lib/detail/field_codec.h"
#include "lib/detail/json_text_reader.h"
#include "lib/detail/value_access.h"

namespace vesk_script_protocol {

using vesk_process::Err;
using vesk_process::Result;

namespace {

using detail::JsonTextReader;

constexpr std::string_view kRequestLength = "struct Request with 2 elements";

Result<std::string, ReadError> read_token(JsonTextReader& reader) {
    auto value = reader.read_value();
    if (!value) return Err(value.error());
    if (detail::shape(*value) != detail::Shape::String)
        return Err(reader.error_here(detail::invalid_type(detail::describe(*value), "a string")));
    return detail::take_string(*value);
}

Result<Request, ReadError> read_object_form(JsonTextReader& reader) {
    std::optional<std::string> token;
    std::optional<Step> step;
    bool first = true;
    for (;;) {
        auto key = reader.next_bare_key(first);
        if (!key) return Err(key.error());
        if (!*key) break;
        const std::string& name = **key;
        if (name == "token" && token) return Err(reader.error_here(detail::duplicate_field("token")));
        if (name == "step" && step) return Err(reader.error_here(detail::duplicate_field("step")));
        if (auto status = reader.expect_colon(); !status) return Err(status.error());
        if (name == "token") {
            auto value = read_token(reader);
            if (!value) return Err(value.error());
            token = std::move(*value);
        } else if (name == "step") {
            auto value = Step::from_json_text(reader);
            if (!value) return Err(value.error());
            step.emplace(std::move(*value));
        } else {
            // Other members are not interpreted, so they do not count towards
            // the nesting limit; their syntax still has to hold.
            if (auto status = reader.skip_value(detail::Nesting::Uncounted); !status)
                return Err(status.error());
        }
    }
    reader.leave();
    if (!token) return Err(reader.error_here(detail::missing_field("token")));
    if (!step) return Err(reader.error_here(detail::missing_field("step")));
    return Request{std::move(*token), std::move(*step)};
}

Result<Request, ReadError> read_array_form(JsonTextReader& reader) {
    bool first = true;
    auto more = reader.next_element(first);
    if (!more) return Err(more.error());
    if (!*more) return Err(reader.error_here(detail::invalid_length(0, kRequestLength)));
    auto token = read_token(reader);
    if (!token) return Err(token.error());
    more = reader.next_element(first);
    if (!more) return Err(more.error());
    if (!*more) return Err(reader.error_here(detail::invalid_length(1, kRequestLength)));
    auto step = Step::from_json_text(reader);
    if (!step) return Err(step.error());
    // A third element is never read: the array must close here.
    const auto c = reader.peek();
    if (!c) return Err(reader.error_here("EOF while parsing a list"));
    if (*c == ',') {
        reader.bump();
        const auto after = reader.peek();
        if (after == ']') return Err(reader.error_at_next("trailing comma"));
        return Err(reader.error_at_next("trailing characters"));
    }
    if (*c != ']') return Err(reader.error_at_next("trailing characters"));
    reader.bump();
    reader.leave();
    return Request{std::move(*token), std::move(*step)};
}

}  // namespace

Result<Request, ReadError> read_request(std::string_view line) {
    JsonTextReader reader(line);
    const auto c = reader.peek();
    if (!c) return Err(reader.error_here("EOF while parsing a value"));
    Result<Request, ReadError> request = Err(ReadError(std::string()));
    if (*c == '{' || *c == '[') {
        if (auto status = reader.enter(); !status) return Err(status.error());
        reader.bump();
        request = *c == '{' ? read_object_form(reader) : read_array_form(reader);
        if (!request) return request;
    } else {
        auto value = reader.read_value();
        if (!value) return Err(value.error());
        return Err(reader.error_here(
            detail::invalid_type(detail::describe(*value), "struct Request")));
    }
    if (reader.peek()) return Err(reader.error_at_next("trailing characters"));
    return request;
}

}  // namespace vesk_script_protocol
