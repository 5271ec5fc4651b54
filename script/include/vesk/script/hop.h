#pragma once
// The hop: carrying a step from the automation server thread to the
// user-interface thread and its answer back, with the waiting semantics of
// automation (a retryable failure is tried again until the step's timeout)
// and a bounded wait for a user-interface thread that does not answer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/script_protocol/response.h"
#include "vesk/script_protocol/step.h"

namespace vesk_script {

using vesk_script_protocol::Response;
using vesk_script_protocol::Step;

inline constexpr const char* kStillStartingNoLoop = "the app is still starting (its UI thread is not running yet)";
inline constexpr const char* kStillStarting = "the app is still starting";

// Longest main-thread wait the hop accepts, in seconds (about 31 years): a
// larger VESK_SCRIPT_MAIN_TIMEOUT_SECS is clamped to it, which keeps every
// deadline representable on the steady clock.
inline constexpr double kLongestWaitSecs = 1e9;

// Longest step timeout a client may ask for, in seconds (one hour): a
// larger timeout_secs is clamped to it. Steps run one at a time for every
// client, so one step may hold the others back for at most this long (and
// less once its client hangs up).
inline constexpr double kLongestStepTimeoutSecs = 3600;

// The step's own timeout: its timeout_secs when present and above 0
// (clamped to kLongestStepTimeoutSecs), else 5 s.
double step_timeout_secs(const Step& step);

// The main-thread wait from the text of VESK_SCRIPT_MAIN_TIMEOUT_SECS
// (nothing when unset): an optional sign, digits with an optional decimal
// point, an optional exponent, nothing around it, finite and above 0; 30 s
// in every other case. Clamped to kLongestWaitSecs.
double main_wait_secs(std::optional<std::string_view> text);

// The stall failure's text for a hop wait of `secs`, the number rounded
// half to even ("2.5" reads 2s, "3.5" reads 4s).
std::string stall_message(double secs);

// The one-slot reply channel of one attempt. The sender's destructor marks
// it gone, so a job dropped without answering (a step that ended by
// throwing) wakes the waiting side at once.
namespace detail {
struct ReplySlot {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Response> answer;
    bool sender_gone = false;
    bool receiver_gone = false;
};
}  // namespace detail

class ReplySender {
public:
    explicit ReplySender(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&&) = delete;
    ReplySender(const ReplySender&) = delete;
    ~ReplySender();

    // Fills the slot once; an answer nobody waits for any more is dropped.
    void send(Response answer);

private:
    std::shared_ptr<detail::ReplySlot> slot_;
};

class ReplyReceiver {
public:
    explicit ReplyReceiver(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
    ReplyReceiver(ReplyReceiver&&) noexcept = default;
    ReplyReceiver(const ReplyReceiver&) = delete;
    ~ReplyReceiver();

    // The answer, or nothing when `wait` passed or the sender went without
    // answering.
    std::optional<Response> receive_for(std::chrono::nanoseconds wait);

private:
    std::shared_ptr<detail::ReplySlot> slot_;
};

std::pair<ReplySender, ReplyReceiver> make_reply_channel();

// Runs a step on the user-interface thread: run_step in the application,
// something else in tests of the hop itself.
using StepRunner = std::function<Response(Step step, std::uint32_t request_id)>;

// One attempt of a step, run once on the user-interface thread.
struct StepJob {
    ReplySender reply;
    Step step;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::uint32_t request_id = 0;
    StepRunner runner;  // run_step unless a test gives another

    // Drops a cancelled job unrun; without a tree answers "the app is still
    // starting" (retryable); else answers the runner's response.
    void run() &&;
};

// Hands the job to the main poster; callers test main_poster_installed.
void post_step_job(StepJob job);

// The next id of the process-wide request counter (from 1, wrapping).
std::uint32_t next_request_id();

// Waits up to the given time between two attempts and answers whether the
// step's client has hung up meanwhile, as soon as it has (empty: the client
// is never asked, the wait is a sleep).
using ClientWait = std::function<bool(std::chrono::milliseconds)>;

inline constexpr const char* kClientHungUp = "stopped waiting: the client hung up";

// Runs `step` on the user-interface thread through its retries; called on
// the server thread, never on the user-interface thread. The first attempt
// always runs; a retryable failure is tried again only while `client` has
// not hung up, else the step ends at once with kClientHungUp (not
// retryable).
Response run_step_on_ui_thread(const Step& step, const ClientWait& client = {});

namespace detail {
// The hop with its waits given (seconds) and the runner chosen, so tests
// shorten the waits without touching the environment.
Response run_step_on_ui_thread_with(const Step& step, double step_timeout, double hop_wait, StepRunner runner,
                                    const ClientWait& client = {});
}  // namespace detail

}  // namespace vesk_script
