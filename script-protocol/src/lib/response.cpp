#include "vesk/script_protocol/response.h"

#include <charconv>
#include <utility>

#include "vesk/script_protocol/json_writer.h"

namespace vesk_script_protocol {

namespace {

// Members of a record written in its declared order, "," between them.
class MemberWriter {
public:
    explicit MemberWriter(std::string& out) : out_(out) { out_ += '{'; }

    std::string& member(std::string_view name) {
        if (!first_) out_ += ',';
        first_ = false;
        append_json_string(out_, name);
        out_ += ':';
        return out_;
    }
    void flag(std::string_view name, bool value) { member(name) += value ? "true" : "false"; }
    void text(std::string_view name, std::string_view value) {
        append_json_string(member(name), value);
    }
    void unsigned_number(std::string_view name, std::uint64_t value) {
        char buffer[24];
        auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        member(name).append(buffer, ptr);
    }
    void close() { out_ += '}'; }

private:
    std::string& out_;
    bool first_ = true;
};

}  // namespace

vesk_process::Status<std::string> Response::write_json(std::string& out) const {
    MemberWriter w(out);
    if (!id_evidence.empty()) {
        std::string& list = w.member("id_evidence");
        list += '[';
        for (std::size_t i = 0; i < id_evidence.size(); ++i) {
            if (i > 0) list += ',';
            MemberWriter entry(list);
            entry.text("family", id_evidence[i].family);
            entry.text("class", step_class_name(id_evidence[i].step_class));
            entry.close();
        }
        list += ']';
    }
    w.flag("ok", ok);
    if (error) w.text("error", *error);
    w.flag("retryable", retryable);
    if (png_base64) w.text("png_base64", *png_base64);
    w.flag("screenshot_unsupported", screenshot_unsupported);
    if (capture_revision) w.unsigned_number("capture_revision", *capture_revision);
    if (fast_animations) w.flag("fast_animations", *fast_animations);
    if (data) {
        if (auto status = append_json(w.member("data"), *data); !status) return status;
    }
    if (memory_sample) {
        MemberWriter sample(w.member("memory_sample"));
        if (memory_sample->bytes) sample.unsigned_number("bytes", *memory_sample->bytes);
        else sample.member("bytes") += "null";
        sample.text("metric", memory_sample->metric);
        sample.close();
    }
    if (main_thread_stalled) w.flag("main_thread_stalled", true);
    w.close();
    return vesk_process::Unit{};
}

Response Response::success() {
    Response response;
    response.ok = true;
    return response;
}

Response Response::failure(std::string message, bool retryable) {
    Response response;
    response.error = std::move(message);
    response.retryable = retryable;
    return response;
}

std::string Response::to_line() const {
    std::string line;
    line.reserve(128);
    if (!write_json(line)) line = R"({"ok":false})";
    line += '\n';
    return line;
}

}  // namespace vesk_script_protocol
