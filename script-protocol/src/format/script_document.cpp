#include "vesk/script_protocol/format/script_document.h"

#include "vesk/process/fatal.h"
#include "vesk/script_protocol/format/yaml_writer.h"

namespace vesk_script_protocol {

namespace {

nlohmann::json to_object(const JsonMap& map) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : map) object[key] = value;
    return object;
}

}  // namespace

nlohmann::json ScriptStep::to_json_object() const {
    nlohmann::json object = to_object(extras);
    if (step.get_if<ops::NavBack>() != nullptr) object.erase("native");
    const nlohmann::json fields = step.to_json_value();
    if (!fields.is_object())
        vesk_process::fatal(
            "internal error: entered unreachable code: internally tagged step is an object");
    for (auto it = fields.begin(); it != fields.end(); ++it) object[it.key()] = it.value();
    return object;
}

nlohmann::json ScriptStep::to_flow_entry() const {
    nlohmann::json object = to_json_object();
    if (!object.is_object())
        vesk_process::fatal("internal error: entered unreachable code: script step is an object");
    object.erase("op");
    for (auto it = object.begin(); it != object.end();) {
        if (it->is_null() && !extras.contains(it.key())) it = object.erase(it);
        else ++it;
    }
    nlohmann::json entry = nlohmann::json::object();
    entry[std::string(step.op_name())] = object.empty() ? nlohmann::json(nullptr) : std::move(object);
    return entry;
}

std::string ScriptDocument::to_yaml() const {
    nlohmann::json document = to_object(extras);
    document.erase("on_failure");
    if (on_failure) document["on_failure"] = "stop";
    nlohmann::json entries = nlohmann::json::array();
    for (const ScriptStep& entry : flow) entries.push_back(entry.to_flow_entry());
    document["flow"] = std::move(entries);
    auto text = write_yaml(document);
    if (!text) vesk_process::fatal("JSON veskscript document serializes as YAML");
    return std::move(*text);
}

std::string ScriptDocument::yaml_for_steps(std::span<const Step> steps) {
    ScriptDocument document;
    document.flow.reserve(steps.size());
    for (const Step& step : steps) document.flow.push_back(ScriptStep{step, {}});
    return document.to_yaml();
}

}  // namespace vesk_script_protocol
