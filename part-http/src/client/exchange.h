#pragma once
// One exchange's shared state and the engine that drives it.
//
// Everything that runs under the exchange's mutex only collects effects;
// `run_effects` performs them after the mutex is released, in order, each
// inside the callback guard (a throwing delegate or backend never unwinds
// onto the backend's or the timer's thread). Lock order: the exchange's
// mutex, then a cookie jar's or the credential cache's.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "vesk/async/once_function.h"
#include "vesk/async/timer.h"
#include "vesk/part_http/client/auth.h"
#include "vesk/part_http/client/backend.h"
#include "vesk/part_http/client/http_client.h"

namespace vesk_part_http {

enum class ExchangeState : std::uint8_t { AwaitingHead, Streaming, Finished };

struct BodyEnd {};
using BodyItem = std::variant<Bytes, BodyEnd, HttpError>;

// Receives the body items one at a time; answers whether it wants more.
class BodyConsumer {
public:
    virtual ~BodyConsumer() = default;
    virtual bool consume(BodyItem item) = 0;
};

using HeadResult = vesk_process::Result<ResponseHead, HttpError>;
// Called at most once, with the exchange it belongs to.
using HeadCallback = vesk_async::OnceFunction<void(const std::shared_ptr<Exchange>&, HeadResult)>;

struct RedirectDecision {
    ResponseHead head;
    HttpRequest request;
};
struct ChallengeDecision {
    ResponseHead head;
    AuthChallenge challenge;
    ChallengeInfo info;
    Url url;
};
struct BackendChallengeDecision {
    std::uint64_t token = 0;
};
struct ServerTrustDecision {
    std::uint64_t token = 0;
};
using DecisionContent = std::variant<RedirectDecision, ChallengeDecision, BackendChallengeDecision, ServerTrustDecision>;

struct PendingDecision {
    std::uint64_t id = 0;
    std::optional<vesk_async::TimerId> timer;
    DecisionContent content;
};

namespace effect {
struct Grant {
    std::shared_ptr<ExchangeHandle> handle;
    std::uint32_t count;
};
struct Answer {
    std::shared_ptr<ExchangeHandle> handle;
    std::uint64_t token;
    ChallengeResponse answer;
};
struct CancelHandle {
    std::shared_ptr<ExchangeHandle> handle;
};
struct StartAttempt {};
struct HeadReady {
    HeadCallback callback;
    ResponseHead head;
};
struct HeadFailed {
    HeadCallback callback;
    HttpError error;
};
struct Pump {};
struct ConsultRedirect {
    std::uint64_t id;
    RedirectInfo info;
};
struct ConsultCredentials {
    std::uint64_t id;
    ChallengeInfo info;
};
struct ConsultTrust {
    std::uint64_t id;
    ServerTrustInfo info;
};
struct CancelTimer {
    vesk_async::TimerId id;
};
struct Progress {
    ProgressCallback callback;
    std::uint64_t sent;
    std::optional<std::uint64_t> total;
};
}  // namespace effect

using Effect = std::variant<effect::Grant, effect::Answer, effect::CancelHandle, effect::StartAttempt,
                            effect::HeadReady, effect::HeadFailed, effect::Pump, effect::ConsultRedirect,
                            effect::ConsultCredentials, effect::ConsultTrust, effect::CancelTimer, effect::Progress>;
using Effects = std::vector<Effect>;

class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(std::shared_ptr<const ExchangeContext> context, HttpRequest request, HeadCallback head_callback);

    const std::shared_ptr<const ExchangeContext> context;

    // Idempotent; the future yields Cancelled if it is still polled.
    void cancel();
    // Runs deferred effects (after the mutex is released).
    void run_effects(Effects effects);

    void start_attempt();
    void fail_exchange(HttpError error);
    void resolve_decision(std::uint64_t id, DecisionAnswer answer);
    void pump_body();
    // The body of an attempt's sink.
    void run_exchange(std::uint64_t attempt, ExchangeEvent event);
    // Installs the body consumer (dropping an earlier one) and pumps.
    void install_consumer(std::unique_ptr<BodyConsumer> consumer);
    std::optional<TransferMetrics> metrics();
    // Arms the deadline (once, at submission).
    void arm_deadline(std::chrono::nanoseconds deadline);

    ExchangeState state_for_testing();

private:
    using Lock = std::unique_lock<std::mutex>;

    // With the mutex held.
    void deliver_head(ResponseHead head, Effects& effects);
    void restart(HttpRequest request, Effects& effects);
    void fail(HttpError error, Effects& effects);
    void send_answer(std::uint64_t token, ChallengeResponse answer, Effects& effects);
    void grant(std::uint32_t count, Effects& effects);
    std::uint64_t add_decision(DecisionContent content);
    void teardown(Effects& effects);
    void top_up_credits(Effects& effects);
    bool head_decision_pending() const;

    void on_head(ResponseHead head, Effects& effects);
    void deliver_final_head(ResponseHead head, Effects& effects);
    void build_auth_header(const AuthChallenge& challenge, const ChallengeInfo& info, const Url& url,
                           const DecisionAnswer& answer, ResponseHead head, Effects& effects);
    void on_verification(Verification verification, Effects& effects);
    void apply_answer(PendingDecision decision, DecisionAnswer answer, Effects& effects);

    // Schedules the decision's time limit; false when the decision is gone
    // (the exchange ended, or it was answered), and then nobody is asked.
    bool schedule_decision_timeout(std::uint64_t id);
    void run_effect(Effect& effect);

    std::mutex mutex_;
    ExchangeState state_ = ExchangeState::AwaitingHead;
    std::uint64_t attempt_ = 0;
    HttpRequest request_;
    std::shared_ptr<ExchangeHandle> handle_;
    struct QueuedGrant {
        std::uint32_t count;
    };
    struct QueuedAnswer {
        std::uint64_t token;
        ChallengeResponse answer;
    };
    std::vector<std::variant<QueuedGrant, QueuedAnswer>> queued_ops_;
    bool backend_done_ = false;
    HeadCallback head_callback_;
    std::unique_ptr<BodyConsumer> body_consumer_;
    std::deque<Bytes> chunks_;
    std::optional<std::variant<BodyEnd, HttpError>> terminal_;
    bool body_closed_ = false;
    bool pumping_ = false;
    std::uint32_t credits_ = 0;
    std::uint64_t bytes_received_ = 0;
    std::optional<TransferMetrics> metrics_;
    std::uint32_t redirect_count_ = 0;
    std::uint32_t auth_attempts_ = 0;
    bool challenge_defaulted_ = false;
    std::optional<CredentialEntry> pending_credential_;
    std::optional<vesk_async::TimerId> deadline_timer_;
    std::vector<PendingDecision> decisions_;
    std::uint64_t next_decision_id_ = 1;
    // The origin of the first attempt, once it was prepared: the client's
    // default credentials go to it alone.
    std::optional<Origin> first_origin_;
};

// The redirected request for a followed 3xx: method rewrites, the body and
// its headers dropped with a rewrite, credentials dropped across origins.
HttpRequest build_redirected_request(const HttpRequest& request, std::uint16_t status, const Url& response_url,
                                     const Url& target);

// Creates the exchange and starts its first attempt (or fails it at once
// when the backend cannot serve the configuration).
std::shared_ptr<Exchange> submit(const std::shared_ptr<const ClientState>& client, HttpRequest request,
                                 HeadCallback head_callback);

}  // namespace vesk_part_http
