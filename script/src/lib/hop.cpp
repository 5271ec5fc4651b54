/*
 * Carries a scripted step from the calling thread to the main thread and waits for its answer,
 * posting the step again while the answer is a retryable failure and the step's timeout has not
 * passed. Each try makes its own reply channel and cancel flag: the posted job owns the sending
 * end, the waiting thread the receiving end, and both meet in one slot guarded by a mutex. Two
 * times are kept apart: how long a step may be retried, and how long a single try waits for the
 * main thread.
 */
#include "vesk/script/hop.h"

#include <cmath>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "vesk/core/tree/tree_access.h"
#include "vesk/process/numeric.h"
#include "vesk/process/utf8.h"
#include "vesk/reactive/poster.h"
#include "vesk/script/executor.h"

namespace vesk_script {

namespace ops = vesk_script_protocol::ops;

namespace {

constexpr double kDefaultStepTimeoutSecs = 5.0;
constexpr double kDefaultMainWaitSecs = 30.0;

std::atomic<std::uint32_t> request_counter{1};

std::chrono::nanoseconds to_duration(double secs) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(secs));
}

// The usual text form of a float, checked before it is converted, so that
// "inf", "nan", hex floats and white space are refused.
bool is_plain_float(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "-"
    // are refused.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
        if (exponent == 0) return false;
    }
    // Anything left over refuses the text: for "30s" the scan stops at 2 of 3 bytes.
    return i == text.size();
}

template <typename Op>
std::optional<double> timeout_member(const Op& op) {
    if constexpr (requires { op.timeout_secs; }) {
        return op.timeout_secs;
    } else {
        return std::nullopt;
    }
}

}  // namespace

double step_timeout_secs(const Step& step) {
    // Only wait_for, web_eval, assert_text, screenshot and run_tests carry
    // the member.
    const std::optional<double> given =
        std::visit([](const auto& op) { return timeout_member(op); }, step.value());
    // Written as a negated comparison so that NaN takes the default too, as zero and negative
    // values do.
    if (!given || !(*given > 0)) return kDefaultStepTimeoutSecs;
    return std::min(*given, kLongestStepTimeoutSecs);
}

double main_wait_secs(std::optional<std::string_view> text) {
    if (!text || !vesk_process::is_valid_utf8(*text) || !is_plain_float(*text)) return kDefaultMainWaitSecs;
    // parse_double takes no "+"; the grammar above allows one.
    std::string_view number = *text;
    if (number.starts_with('+')) number.remove_prefix(1);
    const std::optional<double> value = vesk_process::parse_double(number);
    // "0" and "-5" pass the grammar and are turned away here, so the wait is always positive.
    if (!value || !std::isfinite(*value) || !(*value > 0)) return kDefaultMainWaitSecs;
    return std::min(*value, kLongestWaitSecs);
}

std::string stall_message(double secs) {
    // nearbyint rounds half to even in the default rounding mode.
    return fmt::format("main thread did not respond within {}s — raise VESK_SCRIPT_MAIN_TIMEOUT_SECS if this machine is "
                       "just slow",
                       static_cast<std::int64_t>(std::nearbyint(secs)));
}

// A job dropped without an answer still wakes the receiver, which would otherwise sit out its
// whole wait. A sender that was moved from has no slot and reports nothing.
ReplySender::~ReplySender() {
    if (!slot_) return;
    {
        std::lock_guard lock(slot_->mutex);
        slot_->sender_gone = true;
    }
    slot_->changed.notify_all();
}

void ReplySender::send(Response answer) {
    {
        std::lock_guard lock(slot_->mutex);
        // The first answer stands; a later one, or one for a receiver that gave up, is dropped.
        if (slot_->receiver_gone || slot_->answer) return;
        slot_->answer = std::move(answer);
    }
    slot_->changed.notify_all();
}

ReplyReceiver::~ReplyReceiver() {
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    slot_->receiver_gone = true;
    slot_->answer.reset();
}

std::optional<Response> ReplyReceiver::receive_for(std::chrono::nanoseconds wait) {
    std::unique_lock lock(slot_->mutex);
    // The predicate guards against spurious wake-ups and also sees an answer stored before the
    // wait began.
    slot_->changed.wait_for(lock, wait, [&] { return slot_->answer.has_value() || slot_->sender_gone; });
    // Tested before anything else, so an answer sent just before the sender went away is still
    // delivered; empty means a timeout or a sender gone without answering.
    if (!slot_->answer) return std::nullopt;
    std::optional<Response> answer = std::move(slot_->answer);
    // Moving out of an optional leaves it engaged, so it is emptied explicitly.
    slot_->answer.reset();
    return answer;
}

std::pair<ReplySender, ReplyReceiver> make_reply_channel() {
    auto slot = std::make_shared<detail::ReplySlot>();
    return {ReplySender(slot), ReplyReceiver(slot)};
}

void StepJob::run() && {
    // Taken into a local so that the sender is destroyed when this call ends, on the early returns
    // too.
    StepJob job = std::move(*this);
    // Read once, before the step starts: a step already running when the waiter gives up runs to
    // its end.
    if (job.cancelled->load()) return;
    if (!vesk_core::has_tree()) {
        job.reply.send(Response::failure(kStillStarting, true));
        return;
    }
    Response answer = job.runner ? job.runner(std::move(job.step), job.request_id)
                                 : run_step(std::move(job.step), job.request_id);
    job.reply.send(std::move(answer));
}

void post_step_job(StepJob job) {
    vesk_reactive::post_main([job = std::move(job)]() mutable { std::move(job).run(); });
}

std::uint32_t next_request_id() { return request_counter.fetch_add(1); }

Response run_step_on_ui_thread(const Step& step, const ClientWait& client) {
    const char* text = std::getenv("VESK_SCRIPT_MAIN_TIMEOUT_SECS");
    const double step_timeout = step_timeout_secs(step);
    const double main_wait = main_wait_secs(text ? std::optional<std::string_view>(text) : std::nullopt);
    // One try waits at least as long as the step's own timeout: a step of 60 s with the default 30
    // s gives 60, one of 5 s gives 30.
    return detail::run_step_on_ui_thread_with(step, step_timeout, std::max(step_timeout, main_wait), nullptr, client);
}

namespace detail {

Response run_step_on_ui_thread_with(const Step& step, double step_timeout, double hop_wait, StepRunner runner,
                                    const ClientWait& client) {
    // One id serves all tries, so arms that tie work to the request see the same one again.
    const std::uint32_t request_id = next_request_id();
    const auto deadline = std::chrono::steady_clock::now() + to_duration(step_timeout);
    const auto wait = to_duration(hop_wait);
    while (true) {
        Step copy = step;
        Response answer;
        if (!vesk_reactive::main_poster_installed()) {
            answer = Response::failure(kStillStartingNoLoop, true);
        } else {
            auto [sender, receiver] = make_reply_channel();
            auto cancelled = std::make_shared<std::atomic<bool>>(false);
            post_step_job(StepJob{std::move(sender), std::move(copy), cancelled, request_id, runner});
            if (auto received = receiver.receive_for(wait)) {
                answer = std::move(*received);
            } else {
                // Keeps a job still in the queue from acting after its step was answered as
                // stalled.
                cancelled->store(true);
                answer = Response::failure(stall_message(hop_wait), false);
                answer.main_thread_stalled = true;
            }
        }
        if (answer.ok || !answer.retryable) return answer;
        // Checked after a try, so a step runs at least once and the caller gets the last real
        // failure.
        if (std::chrono::steady_clock::now() > deadline) return answer;
        const auto pause = answer.fast_poll ? std::chrono::milliseconds(16) : std::chrono::milliseconds(100);
        if (!client) {
            std::this_thread::sleep_for(pause);
        } else if (client(pause)) {
            // Nobody waits for the answer any more; the steps of other
            // clients queue behind this one.
            return Response::failure(kClientHungUp, false);
        }
    }
}

}  // namespace detail

}  // namespace vesk_script
