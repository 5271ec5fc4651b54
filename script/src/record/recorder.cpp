#include "vesk/script/record/recorder.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vesk/core/logger.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/urls/open_urls.h"
#include "vesk/process/fatal.h"
#include "vesk/process/numeric.h"
#include "vesk/process/safe_replace.h"
#include "vesk/process/utf8.h"
#include "vesk/reactive/owner.h"
#include "vesk/script/quoted.h"
#include "vesk/script_protocol/format/script_document.h"
#include "vesk/script_protocol/format/yaml_writer.h"

namespace vesk_script {

namespace {

namespace ops = vesk_script_protocol::ops;
namespace ev = vesk_core::event;
using vesk_script_protocol::Step;

struct RecorderState {
    bool recording = false;
    bool log_actions = false;
    std::vector<Step> steps;
    std::vector<std::optional<std::string>> labels;
    // Each step's flow entry as the document shows it, comment included, so
    // an action renders its own step only; the document is still written
    // whole every time.
    std::vector<std::string> entries;
    std::optional<std::filesystem::path> output_path;
    std::optional<std::uint64_t> input_gen;
    std::optional<std::string> last_activated_id;
    std::optional<vesk_reactive::Signal<std::string>> text_signal;
    // Why the last rewrite of the file failed; empty after one that worked.
    std::string write_failure;
    // The file's lock, held from the first write for as long as this thread
    // records into it: a second copy of the program started with the same
    // VESK_RECORD (which only hands its start to the running one) would
    // otherwise empty the file at once and take the recording with it.
    std::optional<vesk_process::FileLock> file_lock;
    // Another running program held the lock: this recording never writes
    // the file, not even once that program has ended with its recording
    // in it.
    bool file_taken = false;
};

struct RecorderSlot {
    RecorderState state;
    bool in_use = false;
};

RecorderSlot& slot() {
    thread_local RecorderSlot recorder;
    return recorder;
}

// The one access to the state at a time.
class Access {
public:
    Access() : slot_(slot()) {
        if (slot_.in_use) vesk_process::fatal("vesk: the recorder state is already in use (script/src/record)");
        slot_.in_use = true;
    }
    ~Access() { slot_.in_use = false; }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    RecorderState* operator->() { return &slot_.state; }
    RecorderState& operator*() { return slot_.state; }

private:
    RecorderSlot& slot_;
};

// Made on first use under the root owner, so no disposal of a view ends
// them; made again when the thread's runtime was replaced.
template <typename T>
vesk_reactive::Signal<T> root_signal(std::optional<vesk_reactive::Signal<T>>& cell, T initial) {
    if (!cell || !cell->try_get()) {
        cell = vesk_reactive::with_owner(vesk_reactive::Owner::root(),
                                         [&] { return vesk_reactive::Signal<T>(std::move(initial)); });
    }
    return *cell;
}

thread_local std::optional<vesk_reactive::Signal<bool>> recording_cell;
thread_local std::optional<vesk_reactive::Signal<std::uint64_t>> revision_cell;

void bump_revision() {
    recording_revision_signal().update([](std::uint64_t& revision) { ++revision; });
}

bool is_tap_or_select(const Step& step) { return step.get_if<ops::Tap>() || step.get_if<ops::Select>(); }

std::string_view anchor_of(const Step& step) {
    if (step.get_if<ops::Tap>() || step.get_if<ops::Input>() || step.get_if<ops::Activate>() ||
        step.get_if<ops::Select>() || step.get_if<ops::Toggle>()) {
        return "id:";
    }
    if (step.get_if<ops::Navigate>()) return "route:";
    return {};
}

// The rewrite of the file: a temporary file beside it renamed over it, so a
// crash mid-write leaves the previous complete document. Not flushed to
// disk on every action. A failure stops nothing: the recording goes on in
// memory and the next action writes it all again. It is said on standard
// error beside the actions' lines (the logger may not be installed yet when
// recording starts), once until the cause changes or a write works, so that
// nobody records a whole session into a file that never appears.
constexpr std::string_view kFlowHeader = "flow:\n";

// The entry of one step: its one-step document without the header.
std::string render_entry(const Step& step, const std::optional<std::string>& label) {
    std::string document = render_recording(std::span<const Step>(&step, 1),
                                            std::span<const std::optional<std::string>>(&label, 1));
    if (!document.starts_with(kFlowHeader)) vesk_process::fatal("vesk: a one-step recording without its flow list");
    return document.substr(kFlowHeader.size());
}

std::string document_of(const RecorderState& state) {
    if (state.steps.empty()) return render_recording(state.steps, state.labels);
    std::size_t size = kFlowHeader.size();
    for (const std::string& entry : state.entries) size += entry.size();
    std::string text;
    text.reserve(size);
    text += kFlowHeader;
    for (const std::string& entry : state.entries) text += entry;
    return text;
}

void say_not_written(RecorderState& state, std::string cause) {
    if (cause == state.write_failure) return;
    state.write_failure = std::move(cause);
    const std::string line = fmt::format("{}the recording {} is not written: {}\n", kRecordingPrefix,
                                         state.output_path->string(), state.write_failure);
    vesk_core::write_standard_error(line);
}

// The file's lock, taken at the first write that can take it; none when
// the file is not to be written now.
const vesk_process::FileLock* file_lock(RecorderState& state) {
    if (state.file_taken) return nullptr;
    if (state.file_lock) return &*state.file_lock;
    auto taken = vesk_process::FileLock::try_acquire(*state.output_path);
    if (!taken) {
        // A missing folder, say: tried again at the next action.
        say_not_written(state, taken.error().message);
        return nullptr;
    }
    if (!*taken) {
        state.file_taken = true;
        say_not_written(state, "another running program records into it; this one's actions are only printed");
        return nullptr;
    }
    state.file_lock = std::move(*taken);
    // A recorder killed between creating its temporary file and renaming
    // it left that file beside the recording; with the lock held, no such
    // file is a writer's at work.
    (void)state.file_lock->remove_stale_temporaries();
    return &*state.file_lock;
}

std::string flush(RecorderState& state) {
    std::string text = document_of(state);
    if (state.output_path) {
        if (const vesk_process::FileLock* lock = file_lock(state)) {
            auto written = lock->replace(text, vesk_process::ReplaceFlush::NoFlush);
            if (written) state.write_failure.clear();
            else say_not_written(state, written.error().message);
        }
    }
    return text;
}

void publish(const std::optional<vesk_reactive::Signal<std::string>>& signal, std::optional<std::string> text) {
    if (signal && text) signal->set(std::move(*text));
}

void echo(const Step& step, const std::optional<std::string>& label, bool recording) {
    const std::string line = echo_line(step, label, recording) + "\n";
    vesk_core::write_standard_error(line);
}

// Replaces the last step and label by the new ones.
void replace_last(RecorderState& state, Step step, std::optional<std::string> label) {
    if (state.labels.empty()) vesk_process::fatal("labels align with steps");
    state.entries.back() = render_entry(step, label);
    state.steps.back() = std::move(step);
    state.labels.back() = std::move(label);
}

void push_step(RecorderState& state, Step step, std::optional<std::string> label) {
    if (!state.steps.empty()) {
        const Step& last = state.steps.back();
        bool merge = last.get_if<ops::Navigate>() && step.get_if<ops::Navigate>();
        if (const auto* a = last.get_if<ops::Select>(); a && !merge) {
            const auto* b = step.get_if<ops::Select>();
            merge = b && a->id == b->id;
        }
        if (const auto* a = last.get_if<ops::Input>(); a && !merge) {
            const auto* b = step.get_if<ops::Input>();
            merge = b && a->id == b->id;
        }
        if (merge) {
            replace_last(state, std::move(step), std::move(label));
            return;
        }
    }
    state.entries.push_back(render_entry(step, label));
    state.steps.push_back(std::move(step));
    state.labels.push_back(std::move(label));
}

std::optional<std::string> node_element_id(vesk_core::NodeId node) {
    auto id = vesk_core::try_with_tree([&](vesk_core::ElementTree& tree) { return tree.element_id(node); });
    return id ? *id : std::nullopt;
}

// The accessibility label, else the displayed text (never for a secure
// entry, whose text is the secret), else none.
std::optional<std::string> node_label(vesk_core::NodeId node, bool secure) {
    auto label = vesk_core::try_with_tree([&](vesk_core::ElementTree& tree) -> std::optional<std::string> {
        if (auto record = tree.accessibility(node); record && record->label && !record->label->empty()) {
            return record->label;
        }
        if (secure) return std::nullopt;
        if (auto state = tree.widget_state(node); state && !state->text.empty()) return state->text;
        return std::nullopt;
    });
    return label ? *label : std::nullopt;
}

// The named events with which native controls report the value a person
// gave them, as text.
bool is_value_event(std::string_view name) {
    return name == "stepper:value" || name == "datepicker:value" || name == "timepicker:value" ||
           name == "colorpicker:value";
}

// The step an event records, none for kinds the recorder does not know.
std::optional<Step> step_for_event(const std::string& id, const vesk_core::NodeEvent& event, bool secure) {
    if (event.get_if<ev::Activated>() || event.get_if<ev::Tap>()) {
        ops::Tap tap;
        tap.id = id;
        return Step(std::move(tap));
    }
    if (const auto* changed = event.get_if<ev::TextChanged>()) {
        ops::Input input;
        input.id = id;
        if (!secure) input.text = changed->text;
        return Step(std::move(input));
    }
    if (const auto* value = event.get_if<ev::ValueCommitted>()) {
        ops::SetValue set;
        set.id = id;
        set.value = value->value;
        return Step(std::move(set));
    }
    if (const auto* selected = event.get_if<ev::Selected>()) {
        ops::Select select;
        select.id = id;
        select.index = static_cast<std::int64_t>(selected->index);
        return Step(std::move(select));
    }
    if (const auto* row = event.get_if<ev::RowActivated>()) {
        ops::Activate activate;
        activate.id = id;
        activate.index = row->index;
        return Step(std::move(activate));
    }
    // A replay posts the toggled event with the same state again.
    if (const auto* toggled = event.get_if<ev::Toggled>()) {
        ops::Toggle toggle;
        toggle.id = id;
        toggle.value = toggled->on;
        return Step(std::move(toggle));
    }
    // The native stepper, date, time and colour pickers report a person's
    // change as a named event holding the value's text. A replay types the
    // same text into the control, which reads it as the value again.
    if (const auto* named = event.get_if<ev::Custom>(); named && is_value_event(named->name_view())) {
        ops::Input input;
        input.id = id;
        input.text = named->text;
        return Step(std::move(input));
    }
    return std::nullopt;
}

void record_event_step(Step step, std::optional<std::string> label, const std::string& id, bool activation,
                       bool tap_gesture) {
    std::optional<std::string> text;
    std::optional<vesk_reactive::Signal<std::string>> signal;
    {
        Access state;
        if (tap_gesture && state->last_activated_id == id) return;
        if (activation) {
            state->last_activated_id = id;
        } else {
            state->last_activated_id.reset();
        }
        echo(step, label, state->recording);
        if (state->recording) {
            const bool marks_input = is_tap_or_select(step);
            push_step(*state, std::move(step), std::move(label));
            if (marks_input) {
                state->input_gen = vesk_core::pump_cycle();
            } else {
                state->input_gen.reset();
            }
            text = flush(*state);
            signal = state->text_signal;
        }
    }
    publish(signal, std::move(text));
}

void record_route_step(Step step, std::optional<std::string> label) {
    std::optional<std::string> text;
    std::optional<vesk_reactive::Signal<std::string>> signal;
    {
        Access state;
        echo(step, label, state->recording);
        if (!state->recording) return;
        const std::uint64_t now = vesk_core::pump_cycle();
        if (state->input_gen) {
            const std::uint64_t since = now > *state->input_gen ? now - *state->input_gen : 0;
            if (since <= 1) {
                if (state->steps.empty()) vesk_process::fatal("input_gen implies a last step");
                const auto* tap = state->steps.back().get_if<ops::Tap>();
                if (tap && state->last_activated_id == tap->id) {
                    // A press (an activation) led to this route change, and
                    // playing the press back makes it again. The press stays
                    // in its place: it may do more than navigate (a save
                    // button that shows what it saved), which the route
                    // alone would lose.
                    state->input_gen.reset();
                    return;
                }
                if (is_tap_or_select(state->steps.back())) {
                    // The selection (a sidebar row), or a tap gesture whose
                    // point the step does not keep, led to this route
                    // change: the change stands for it.
                    replace_last(*state, std::move(step), std::move(label));
                    state->input_gen.reset();
                    text = flush(*state);
                    signal = state->text_signal;
                }
            }
        }
        if (!text) {
            push_step(*state, std::move(step), std::move(label));
            state->input_gen.reset();
            text = flush(*state);
            signal = state->text_signal;
        }
    }
    publish(signal, std::move(text));
}

bool hooks_active() {
    Access state;
    return state->recording || state->log_actions;
}

void install_hooks() {
    vesk_core::set_event_tap(&recorder_event_hook);
    vesk_core::set_route_observer(&recorder_route_hook);
}

// The label as a comment (and a line on standard error) shows it. The label
// is the application's own text, which may be cut inside a sequence or hold
// control characters: ill-formed bytes read as U+FFFD, as the writer shows
// them in values, and controls are left out, so the document stays UTF-8
// that a YAML reader takes and the line carries no terminal escape.
void append_escaped_label(std::string& out, std::string_view label, bool keep_quotes) {
    const std::string words = join_words(vesk_process::decode_utf8_lossy(label));
    const auto length = static_cast<std::int32_t>(words.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(words.data(), i, length, c);
        // White space was made a space already; a tab stays out too.
        if (c == '\t' || !vesk_script_protocol::is_yaml_printable(static_cast<char32_t>(c)) ||
            (c == '"' && !keep_quotes))
            continue;
        out.append(words.data() + start, static_cast<std::size_t>(i - start));
    }
}

}  // namespace

std::string join_words(std::string_view label) {
    std::string out;
    bool pending_space = false;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(label.size());
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(label.data(), i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out.append(label.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

void begin_recording(const std::filesystem::path& path, std::optional<vesk_reactive::Signal<std::string>> text) {
    std::optional<std::string> rendered;
    std::optional<vesk_reactive::Signal<std::string>> signal;
    {
        Access state;
        if (!state->recording) {
            state->steps.clear();
            state->labels.clear();
            state->entries.clear();
            state->input_gen.reset();
            state->output_path.reset();
            state->recording = true;
        }
        if (state->output_path != path) {
            state->file_lock.reset();
            state->file_taken = false;
        }
        state->output_path = path;
        state->text_signal = std::move(text);
        rendered = flush(*state);
        signal = state->text_signal;
    }
    publish(signal, std::move(rendered));
}

void recorder_install(const std::filesystem::path& path) {
    begin_recording(path, std::nullopt);
    install_hooks();
    recording_signal().set_if_changed(true);
    bump_revision();
}

void recorder_log_actions() {
    {
        Access state;
        state->log_actions = true;
    }
    install_hooks();
}

void recorder_event_hook(std::uint64_t target, const vesk_core::NodeEvent& event) {
    if (!hooks_active()) return;
    if (target == vesk_core::kAppTarget) return;
    const vesk_core::NodeId node = vesk_core::NodeId::unpack(target);
    const std::optional<std::string> id = node_element_id(node);
    if (!id) return;
    const bool secure = event.get_if<ev::TextChanged>() && vesk_core::tree_is_secure(node).value_or(false);
    std::optional<Step> step = step_for_event(*id, event, secure);
    if (!step) return;
    std::optional<std::string> label = node_label(node, secure);
    record_event_step(std::move(*step), std::move(label), *id, event.get_if<ev::Activated>() != nullptr,
                      event.get_if<ev::Tap>() != nullptr);
    bump_revision();
}

void recorder_route_hook(std::string_view path, std::optional<std::string_view> title) {
    if (!hooks_active()) return;
    std::optional<std::string> label;
    if (title) label.emplace(*title);
    ops::Navigate navigate;
    navigate.route = std::string(path);
    record_route_step(Step(std::move(navigate)), std::move(label));
    bump_revision();
}

vesk_reactive::Signal<bool> recording_signal() { return root_signal(recording_cell, false); }

vesk_reactive::Signal<std::uint64_t> recording_revision_signal() {
    return root_signal(revision_cell, std::uint64_t{0});
}

std::string render_recording(std::span<const Step> steps, std::span<const std::optional<std::string>> labels) {
    const std::string yaml = vesk_script_protocol::ScriptDocument::yaml_for_steps(steps);
    std::string out;
    out.reserve(yaml.size() + labels.size() * 16);
    std::ptrdiff_t entry = -1;
    bool commented = false;
    std::size_t start = 0;
    while (start < yaml.size()) {
        std::size_t end = yaml.find('\n', start);
        if (end == std::string::npos) end = yaml.size();
        std::string_view line(yaml.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(line);
        if (line.starts_with("- ")) {
            ++entry;
            commented = false;
        }
        const auto index = static_cast<std::size_t>(entry);
        if (entry >= 0 && !commented && index < steps.size() && index < labels.size() && labels[index]) {
            const std::string_view anchor = anchor_of(steps[index]);
            std::string_view trimmed = line;
            while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
            if (!anchor.empty() && trimmed.starts_with(anchor)) {
                out += " # \"";
                append_escaped_label(out, *labels[index], false);
                out += '"';
                commented = true;
            }
        }
        out += '\n';
    }
    return out;
}

std::string echo_line(const Step& step, const std::optional<std::string>& label, bool recording) {
    std::string line(recording ? kRecordingPrefix : kLoggingPrefix);
    if (const auto* tap = step.get_if<ops::Tap>()) {
        line += "tap " + tap->id;
    } else if (const auto* input = step.get_if<ops::Input>()) {
        line += fmt::format("input {} = {}", input->id,
                            input->text ? vesk_script::quoted(*input->text) : std::string("(secure text not recorded)"));
    } else if (const auto* value = step.get_if<ops::SetValue>()) {
        line += fmt::format("set_value {} = {}", value->id, vesk_process::format_shortest(value->value));
    } else if (const auto* activate = step.get_if<ops::Activate>()) {
        line += fmt::format("activate {} = {}", activate->id, activate->index);
    } else if (const auto* select = step.get_if<ops::Select>()) {
        line += fmt::format("select {} = {}", select->id, select->index);
    } else if (const auto* toggle = step.get_if<ops::Toggle>()) {
        line += fmt::format("toggle {} = {}", toggle->id, toggle->value.value_or(false));
    } else if (const auto* navigate = step.get_if<ops::Navigate>()) {
        // The route may come from a deep link another program sent.
        line += fmt::format("navigate → {}",
                            navigate->route.empty() ? std::string("/") : vesk_core::printable_link(navigate->route));
    } else {
        line += step.op_name();
    }
    if (label) {
        line += "  \"";
        append_escaped_label(line, *label, true);
        line += '"';
    }
    return line;
}

void reset_recorder() {
    {
        Access state;
        *state = RecorderState{};
    }
    recording_cell.reset();
    revision_cell.reset();
    vesk_core::set_event_tap(std::nullopt);
    vesk_core::set_route_observer(std::nullopt);
}

}  // namespace vesk_script
