/*
 * Drives one HTTP request from submission to the end of its body, through redirects,
 * authentication retries and certificate decisions. Backend events enter at run_exchange, which
 * updates the shared state under mutex_ and collects what has to be done as effects; run_effects
 * performs them after the lock is released, so callbacks can re-enter the exchange. A redirect or
 * an answered challenge restarts the exchange under a new attempt number, and events of earlier
 * attempts are dropped. The state goes from AwaitingHead through Streaming to Finished, while body
 * chunks wait in a queue that pump_body hands to the consumer, paced by credits.
 */
#include "exchange.h"

#include <algorithm>

#include <fmt/format.h>

#include "vesk/part_http/client/prepare_request.h"
#include "vesk/process/ffi_guard.h"

namespace vesk_part_http {
namespace {

// Flow control counts chunks, not bytes. Credits are filled up to 4 once queued chunks and open
// credits together fall to 2, which groups the grants instead of sending one per chunk.
constexpr std::uint32_t kCreditWindow = 4;
constexpr std::uint32_t kCreditLowWater = 2;

void remove_headers(Headers& headers, std::initializer_list<std::string_view> names) {
    std::erase_if(headers, [&](const Header& header) {
        return std::any_of(names.begin(), names.end(),
                           [&](std::string_view name) { return header_name_equals(header.first, name); });
    });
}

bool is_redirect_status(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

ChallengeResponse backend_answer(ChallengeResponse::Kind kind) { return ChallengeResponse{kind, {}, {}}; }

// The origin as the credential cache keys it.
std::string origin_key(const Url& url) { return url.origin().serialize(); }

}  // namespace

// Derives the next request from the one just answered. A POST on 301 or 302, and any method but
// GET and HEAD on 303, becomes a GET without a body; 307 and 308 keep both. A PUT is therefore
// repeated on 301 but turned into a GET on 303.
HttpRequest build_redirected_request(const HttpRequest& request, std::uint16_t status, const Url& response_url,
                                     const Url& target) {
    HttpRequest next = request;
    next.url = target.href();
    bool rewrite = false;
    if ((status == 301 || status == 302) && request.method == HttpMethod::Post) rewrite = true;
    if (status == 303 && request.method != HttpMethod::Head && request.method != HttpMethod::Get) rewrite = true;
    if (status == 303 && request.method == HttpMethod::Get) {
        // Already a GET: nothing to rewrite, the body and headers stay.
    }
    if (rewrite) {
        next.method = HttpMethod::Get;
        next.body = RequestBody::empty();
        // Both headers describe the body just dropped and would announce one that is not sent.
        remove_headers(next.headers, {"content-type", "content-length"});
    }
    // The comparison is with the URL that issued the redirect. Credentials given for one origin
    // must not travel to another; this includes an Authorization header that build_auth_header put
    // into request_ on an earlier round.
    if (!target.origin().same_origin(response_url.origin())) {
        remove_headers(next.headers, {"authorization", "proxy-authorization", "cookie"});
    }
    return next;
}

Exchange::Exchange(std::shared_ptr<const ExchangeContext> context_in, HttpRequest request,
                   HeadCallback head_callback)
    : context(std::move(context_in)), request_(std::move(request)), head_callback_(std::move(head_callback)) {}

ExchangeState Exchange::state_for_testing() {
    Lock lock(mutex_);
    return state_;
}

std::optional<TransferMetrics> Exchange::metrics() {
    Lock lock(mutex_);
    return metrics_;
}

// Call this without holding mutex_, since effects lead back into methods that lock it. The order
// of the list counts: restart places the cancel of the old handle ahead of the new start.
void Exchange::run_effects(Effects effects) {
    for (Effect& effect : effects) run_effect(effect);
}

void Exchange::run_effect(Effect& item) {
    // Keeps the exchange alive while a callback runs, even if that callback drops the last outside
    // reference.
    auto self = shared_from_this();
    vesk_process::ffi_guard([&] {
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, effect::Grant>) {
                    e.handle->grant_credits(e.count);
                } else if constexpr (std::is_same_v<E, effect::Answer>) {
                    e.handle->answer_challenge(e.token, std::move(e.answer));
                } else if constexpr (std::is_same_v<E, effect::CancelHandle>) {
                    e.handle->cancel();
                } else if constexpr (std::is_same_v<E, effect::StartAttempt>) {
                    start_attempt();
                } else if constexpr (std::is_same_v<E, effect::HeadReady>) {
                    std::move(e.callback)(self, HeadResult(std::move(e.head)));
                } else if constexpr (std::is_same_v<E, effect::HeadFailed>) {
                    std::move(e.callback)(self, HeadResult(vesk_process::Err(std::move(e.error))));
                } else if constexpr (std::is_same_v<E, effect::Pump>) {
                    pump_body();
                } else if constexpr (std::is_same_v<E, effect::ConsultRedirect>) {
                    // The timeout is armed before the delegate is called, so an answer given from
                    // within that call finds its timer recorded and cancels it. A false return
                    // means the decision is already gone, and then nobody is asked.
                    if (schedule_decision_timeout(e.id) && context->client->redirect_delegate) {
                        (*context->client->redirect_delegate)(std::move(e.info), DecisionResponder(self, e.id));
                    }
                } else if constexpr (std::is_same_v<E, effect::ConsultCredentials>) {
                    if (schedule_decision_timeout(e.id) && context->client->credentials_delegate) {
                        (*context->client->credentials_delegate)(std::move(e.info), DecisionResponder(self, e.id));
                    }
                } else if constexpr (std::is_same_v<E, effect::ConsultTrust>) {
                    if (schedule_decision_timeout(e.id) && context->client->trust_delegate) {
                        (*context->client->trust_delegate)(std::move(e.info), DecisionResponder(self, e.id));
                    }
                } else if constexpr (std::is_same_v<E, effect::CancelTimer>) {
                    context->client->timers->cancel(e.id);
                } else if constexpr (std::is_same_v<E, effect::Progress>) {
                    (*e.callback)(e.sent, e.total);
                }
            },
            item);
    });
}

// submit arms this once and restart leaves it alone, so a single deadline spans all redirects and
// retries. The task holds a weak reference, so a waiting deadline does not keep the exchange
// alive.
void Exchange::arm_deadline(std::chrono::nanoseconds deadline) {
    std::weak_ptr<Exchange> weak = weak_from_this();
    auto task = [weak] {
        if (auto exchange = weak.lock()) exchange->fail_exchange(HttpError::timed_out());
    };
    if (context->clock) {
        context->clock->schedule(deadline, std::move(task));
        return;
    }
    // A deadline of "no limit" would overflow the timer's clock.
    const vesk_async::TimerId id =
        context->client->timers->schedule(std::min(deadline, vesk_async::kLongestTimerDelay), std::move(task));
    // The timer was scheduled without the lock, so the exchange may have finished before its id
    // could be stored. teardown then had no id to cancel, which leaves that to this branch.
    Lock lock(mutex_);
    if (state_ == ExchangeState::Finished) {
        lock.unlock();
        context->client->timers->cancel(id);
        return;
    }
    deadline_timer_ = id;
}

// Reads its input under the lock, prepares and starts the transfer without it, then locks again to
// record the handle. The state can change in between and is therefore checked twice.
void Exchange::start_attempt() {
    HttpRequest request;
    std::uint64_t attempt = 0;
    std::optional<Origin> first_origin;
    {
        Lock lock(mutex_);
        if (state_ == ExchangeState::Finished) return;
        request = request_;
        attempt = attempt_;
        first_origin = first_origin_;
    }
    // A redirect's target is a serialized URL, which parses.
    DefaultCredentials defaults = DefaultCredentials::Send;
    // first_origin_ is set once, from the first prepared request. A later attempt whose URL has
    // another origin, or does not parse, withholds the default credentials, so a redirect
    // elsewhere does not take them along.
    if (first_origin) {
        auto url = Url::parse(request.url);
        if (!url || !url->origin().same_origin(*first_origin)) defaults = DefaultCredentials::Withhold;
    }
    auto prepared = prepare_request(*context, std::move(request), defaults);
    if (!prepared) {
        fail_exchange(std::move(prepared).error());
        return;
    }
    if (!first_origin) {
        if (auto url = Url::parse(prepared->url)) {
            Lock lock(mutex_);
            if (!first_origin_) first_origin_ = url->origin();
        }
    }
    auto self = shared_from_this();
    // The attempt number lets run_exchange recognise events of an attempt that has been replaced.
    // The strong reference keeps the exchange alive for as long as the sink exists.
    ExchangeSink sink = make_exchange_sink([self, attempt](ExchangeEvent event) {
        vesk_process::ffi_guard([&] { self->run_exchange(attempt, std::move(event)); });
    });
    std::shared_ptr<ExchangeHandle> handle = vesk_process::ffi_guard(
        std::shared_ptr<ExchangeHandle>{},
        [&] { return context->backend->start_exchange(std::move(prepared).value(), std::move(sink)); });
    if (!handle) {
        fail_exchange(HttpError::other("the backend could not start the exchange"));
        return;
    }
    Effects effects;
    {
        Lock lock(mutex_);
        // Events can arrive before start_exchange returns, so this attempt may already be
        // replaced, completed or cancelled. Its handle is then cancelled instead of stored.
        if (attempt != attempt_ || backend_done_ || state_ == ExchangeState::Finished) {
            effects.push_back(effect::CancelHandle{handle});
        } else {
            handle_ = handle;
            // Grants and answers made while there was no handle are replayed in the order they
            // were made. Storing the handle and emptying the queue under one lock means that none
            // is lost or sent twice.
            for (auto& op : queued_ops_) {
                if (auto* g = std::get_if<QueuedGrant>(&op)) effects.push_back(effect::Grant{handle, g->count});
                else {
                    auto& a = std::get<QueuedAnswer>(op);
                    effects.push_back(effect::Answer{handle, a.token, std::move(a.answer)});
                }
            }
            queued_ops_.clear();
        }
    }
    run_effects(std::move(effects));
}

// For callers that do not hold mutex_. Code already under the lock calls fail with its own list of
// effects.
void Exchange::fail_exchange(HttpError error) {
    Effects effects;
    {
        Lock lock(mutex_);
        fail(std::move(error), effects);
    }
    run_effects(std::move(effects));
}

// Without a handle the grant waits in queued_ops_ for start_attempt to replay it. Once the backend
// is done there is no one to receive it and it is dropped. send_answer follows the same rule.
void Exchange::grant(std::uint32_t count, Effects& effects) {
    if (count == 0) return;
    if (handle_) effects.push_back(effect::Grant{handle_, count});
    else if (!backend_done_) queued_ops_.emplace_back(QueuedGrant{count});
}

void Exchange::send_answer(std::uint64_t token, ChallengeResponse answer, Effects& effects) {
    if (handle_) effects.push_back(effect::Answer{handle_, token, std::move(answer)});
    else if (!backend_done_) queued_ops_.emplace_back(QueuedAnswer{token, std::move(answer)});
}

void Exchange::top_up_credits(Effects& effects) {
    if (body_closed_ || terminal_) return;
    // With 1 chunk queued and 1 credit open the sum is 2, so the target becomes 3 and 2 more are
    // granted; with 2 queued and 1 open nothing happens. The low-water test also keeps the
    // unsigned subtraction below from wrapping.
    const auto queued = std::uint32_t(std::min<std::size_t>(chunks_.size(), kCreditWindow));
    if (queued + credits_ > kCreditLowWater) return;
    const std::uint32_t target = kCreditWindow - queued;
    const std::uint32_t more = target - credits_;
    credits_ = target;
    grant(more, effects);
}

// Opens the body and hands the head to the application. Once the state has left AwaitingHead a
// further head is ignored, so the callback is used at most once.
void Exchange::deliver_head(ResponseHead head, Effects& effects) {
    if (state_ != ExchangeState::AwaitingHead) return;
    state_ = ExchangeState::Streaming;
    if (head_callback_) effects.push_back(effect::HeadReady{std::move(head_callback_), std::move(head)});
    head_callback_ = nullptr;
    top_up_credits(effects);
    // The backend may have finished while this head was held for a decision. Its Complete event
    // has passed by then, so the end of the body is recorded here; an error that Failed left in
    // terminal_ is not overwritten.
    if (backend_done_) {
        if (!terminal_ && !body_closed_) terminal_ = BodyEnd{};
        if (body_consumer_) effects.push_back(effect::Pump{});
    }
}

// Needs mutex_ held. Callers set state_ to Finished as well, which is how arm_deadline and
// start_attempt know to release a timer or handle they obtain afterwards.
void Exchange::teardown(Effects& effects) {
    if (handle_) effects.push_back(effect::CancelHandle{std::move(handle_)});
    handle_ = nullptr;
    queued_ops_.clear();
    for (auto& decision : decisions_) {
        if (decision.timer) effects.push_back(effect::CancelTimer{*decision.timer});
    }
    decisions_.clear();
    if (deadline_timer_) effects.push_back(effect::CancelTimer{*deadline_timer_});
    deadline_timer_.reset();
}

// Needs mutex_ held. Before the head, the error goes to the head callback. While streaming it is
// placed in terminal_, behind the queued chunks, so the consumer first reads what has arrived.
// After the end it is ignored.
void Exchange::fail(HttpError error, Effects& effects) {
    switch (state_) {
    case ExchangeState::AwaitingHead:
        state_ = ExchangeState::Finished;
        teardown(effects);
        if (head_callback_) effects.push_back(effect::HeadFailed{std::move(head_callback_), std::move(error)});
        head_callback_ = nullptr;
        break;
    case ExchangeState::Streaming:
        if (handle_) effects.push_back(effect::CancelHandle{std::move(handle_)});
        handle_ = nullptr;
        if (!terminal_ && !body_closed_) terminal_ = std::move(error);
        if (body_consumer_) effects.push_back(effect::Pump{});
        break;
    case ExchangeState::Finished:
        break;
    }
}

// Resets what belongs to the old response. redirect_count_, auth_attempts_, challenge_defaulted_
// and the deadline carry over on purpose of the limits: with the counts cleared here, a redirect
// loop or repeated challenges would never reach them.
void Exchange::restart(HttpRequest request, Effects& effects) {
    if (handle_) effects.push_back(effect::CancelHandle{std::move(handle_)});
    handle_ = nullptr;
    // From here on run_exchange discards events tagged with the previous number, including those
    // the cancelled transfer may still produce.
    ++attempt_;
    backend_done_ = false;
    queued_ops_.clear();
    chunks_.clear();
    credits_ = 0;
    terminal_.reset();
    bytes_received_ = 0;
    request_ = std::move(request);
    state_ = ExchangeState::AwaitingHead;
    effects.push_back(effect::StartAttempt{});
}

// Ids are not reused, so a late answer cannot hit a newer decision. The timer stays empty until
// schedule_decision_timeout fills it in.
std::uint64_t Exchange::add_decision(DecisionContent content) {
    const std::uint64_t id = next_decision_id_++;
    decisions_.push_back(PendingDecision{id, std::nullopt, std::move(content)});
    return id;
}

// True while a response head is held back for an answer. Backend challenges and trust questions do
// not count, since they hold no head.
bool Exchange::head_decision_pending() const {
    return std::any_of(decisions_.begin(), decisions_.end(), [](const PendingDecision& d) {
        return std::holds_alternative<RedirectDecision>(d.content) || std::holds_alternative<ChallengeDecision>(d.content);
    });
}

// Ends the exchange without calling the head callback. body_closed_ stays set, so a consumer that
// asks afterwards gets BodyEnd instead of waiting.
void Exchange::cancel() {
    HeadCallback callback;
    std::unique_ptr<BodyConsumer> consumer;
    Effects effects;
    {
        Lock lock(mutex_);
        if (state_ == ExchangeState::Finished) return;
        state_ = ExchangeState::Finished;
        body_closed_ = true;
        terminal_.reset();
        chunks_.clear();
        teardown(effects);
        callback = std::move(head_callback_);
        head_callback_ = nullptr;
        consumer = std::move(body_consumer_);
    }
    // The callback and the consumer are destroyed after the lock is released, because their
    // destructors may run application code that calls back into the exchange.
    callback = nullptr;
    consumer.reset();
    run_effects(std::move(effects));
}

// The pump at the end delivers chunks that arrived before there was anyone to read them.
void Exchange::install_consumer(std::unique_ptr<BodyConsumer> consumer) {
    std::unique_ptr<BodyConsumer> old;
    {
        Lock lock(mutex_);
        old = std::move(body_consumer_);
        body_consumer_ = std::move(consumer);
    }
    old.reset();
    pump_body();
}

// Delivers one item per turn: first the queued chunks, then the end or error in terminal_, then
// BodyEnd if the body was already closed. With none of these the consumer is put back to wait for
// the next Pump effect.
void Exchange::pump_body() {
    while (true) {
        std::unique_ptr<BodyConsumer> consumer;
        BodyItem item;
        bool final_item = false;
        Effects effects;
        {
            Lock lock(mutex_);
            // pumping_ admits one runner, which keeps items in order and consume from overlapping
            // itself. A Pump that returns here loses no chunk, because the running loop looks at
            // the queue again after consume.
            if (pumping_ || !body_consumer_) return;
            // The consumer leaves its slot so that consume can run without the lock and may call
            // cancel or install_consumer without destroying the object it is running in.
            consumer = std::move(body_consumer_);
            if (!chunks_.empty()) {
                item = std::move(chunks_.front());
                chunks_.pop_front();
            } else if (terminal_) {
                if (std::holds_alternative<BodyEnd>(*terminal_)) item = BodyEnd{};
                else item = std::move(std::get<HttpError>(*terminal_));
                terminal_.reset();
                body_closed_ = true;
                final_item = true;
            } else if (body_closed_) {
                item = BodyEnd{};
                final_item = true;
            } else {
                body_consumer_ = std::move(consumer);
                return;
            }
            // The chunk just taken has freed a place, so credits go out before consume runs and
            // further chunks can travel while the consumer works.
            top_up_credits(effects);
            pumping_ = true;
        }
        run_effects(std::move(effects));
        // The exchange is finished before the consumer sees the last item, so the deadline is
        // cancelled and no failure can follow the end of the body.
        if (final_item) {
            Effects finish;
            {
                Lock lock(mutex_);
                if (state_ != ExchangeState::Finished) {
                    state_ = ExchangeState::Finished;
                    teardown(finish);
                }
            }
            run_effects(std::move(finish));
        }
        const bool more = vesk_process::ffi_guard(false, [&] { return consumer->consume(std::move(item)); });
        Lock lock(mutex_);
        pumping_ = false;
        if (final_item) {
            lock.unlock();
            return;  // the consumer goes with this frame
        }
        if (more) {
            std::unique_ptr<BodyConsumer> installed = std::move(body_consumer_);
            body_consumer_ = std::move(consumer);
            lock.unlock();
            installed.reset();
            continue;
        }
        // A false result, also the value given to ffi_guard as its fallback, means that the
        // consumer takes nothing more, so the rest of the transfer is cancelled.
        lock.unlock();
        consumer.reset();
        cancel();
        return;
    }
}

// Tells whether the decision still stands. The timer is scheduled without the lock, and if the
// decision has gone by the time its id could be stored, no one else knows the timer and it is
// cancelled here.
bool Exchange::schedule_decision_timeout(std::uint64_t id) {
    std::weak_ptr<Exchange> weak = weak_from_this();
    const auto limit = std::min(context->client->decision_timeout, vesk_async::kLongestTimerDelay);
    const vesk_async::TimerId timer = context->client->timers->schedule(limit, [weak, id] {
        if (auto exchange = weak.lock()) exchange->resolve_decision(id, DecisionAnswer::default_answer());
    });
    Lock lock(mutex_);
    for (auto& decision : decisions_) {
        if (decision.id == id) {
            decision.timer = timer;
            return true;
        }
    }
    lock.unlock();
    context->client->timers->cancel(timer);
    return false;
}

// The first answer for an id wins, be it given or brought by the timeout. The decision is erased
// under the lock, so a second answer finds nothing and has no effect.
void Exchange::resolve_decision(std::uint64_t id, DecisionAnswer answer) {
    Effects effects;
    {
        Lock lock(mutex_);
        auto it = std::find_if(decisions_.begin(), decisions_.end(), [id](const PendingDecision& d) { return d.id == id; });
        if (it == decisions_.end()) return;
        PendingDecision decision = std::move(*it);
        decisions_.erase(it);
        if (decision.timer) effects.push_back(effect::CancelTimer{*decision.timer});
        if (state_ != ExchangeState::Finished) apply_answer(std::move(decision), std::move(answer), effects);
    }
    run_effects(std::move(effects));
}

// Needs mutex_ held. Each decision reads the answer in its own way: for a redirect, anything but
// Decline and Cancel means follow.
void Exchange::apply_answer(PendingDecision decision, DecisionAnswer answer, Effects& effects) {
    using Kind = DecisionAnswer::Kind;
    if (auto* redirect = std::get_if<RedirectDecision>(&decision.content)) {
        if (answer.kind == Kind::Decline) {
            deliver_final_head(std::move(redirect->head), effects);
        } else if (answer.kind == Kind::Cancel) {
            fail(HttpError::cancelled(), effects);
        } else {
            ++redirect_count_;
            restart(std::move(redirect->request), effects);
        }
    } else if (auto* challenge = std::get_if<ChallengeDecision>(&decision.content)) {
        build_auth_header(challenge->challenge, challenge->info, challenge->url, answer, std::move(challenge->head),
                          effects);
    } else if (auto* backend = std::get_if<BackendChallengeDecision>(&decision.content)) {
        if (answer.kind == Kind::Credentials) {
            send_answer(backend->token,
                        ChallengeResponse{ChallengeResponse::Kind::Credentials, answer.user, answer.password}, effects);
        } else if (answer.kind == Kind::Cancel) {
            send_answer(backend->token, backend_answer(ChallengeResponse::Kind::Cancel), effects);
        } else {
            // Once a challenge is left to the backend, on_head passes a later 401 or 407 through
            // instead of starting its own round of authentication.
            challenge_defaulted_ = true;
            send_answer(backend->token, backend_answer(ChallengeResponse::Kind::Default), effects);
        }
    } else if (auto* trust = std::get_if<ServerTrustDecision>(&decision.content)) {
        // Only TrustServer accepts the certificate, and RejectServer and Cancel refuse it. Any
        // other answer leaves the backend its default handling.
        ChallengeResponse::Kind kind = ChallengeResponse::Kind::Default;
        if (answer.kind == Kind::TrustServer) kind = ChallengeResponse::Kind::Accept;
        else if (answer.kind == Kind::RejectServer || answer.kind == Kind::Cancel) kind = ChallengeResponse::Kind::Reject;
        send_answer(trust->token, backend_answer(kind), effects);
    }
}

void Exchange::run_exchange(std::uint64_t attempt, ExchangeEvent event) {
    Effects effects;
    {
        Lock lock(mutex_);
        if (attempt != attempt_ || state_ == ExchangeState::Finished) {
            lock.unlock();
            return;  // the event and what it owns go here, outside the lock
        }
        // A return inside this visitor leaves only the lambda, so effects collected up to then are
        // still run below.
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, TransferMetrics>) {
                    metrics_ = std::move(e);
                    metrics_->redirect_count = redirect_count_;
                } else if constexpr (std::is_same_v<E, UploadProgress>) {
                    if (request_.progress) {
                        effects.push_back(effect::Progress{request_.progress, e.sent,
                                                           e.total_known ? std::optional(e.total) : std::nullopt});
                    }
                } else if constexpr (std::is_same_v<E, BodyChunk>) {
                    // Chunks that arrive while a head is held are kept in case that head is
                    // delivered; restart clears them if it is not. Without a head or a pending
                    // decision they are discarded.
                    const bool keep = state_ == ExchangeState::Streaming ||
                                      (state_ == ExchangeState::AwaitingHead && head_decision_pending());
                    if (!keep) return;
                    bytes_received_ += e.bytes.size();
                    // The test keeps the unsigned count from wrapping when a chunk arrives with no
                    // credit open.
                    if (credits_ > 0) --credits_;
                    chunks_.push_back(std::move(e.bytes));
                    if (body_consumer_) effects.push_back(effect::Pump{});
                } else if constexpr (std::is_same_v<E, Complete>) {
                    // With a head still held, only this flag records the end, and deliver_head
                    // acts on it later. If no head has come at all, completion counts as a
                    // failure.
                    backend_done_ = true;
                    handle_ = nullptr;
                    if (state_ == ExchangeState::Streaming) {
                        if (!terminal_ && !body_closed_) terminal_ = BodyEnd{};
                        if (body_consumer_) effects.push_back(effect::Pump{});
                    } else if (!head_decision_pending()) {
                        fail(HttpError::other("the exchange ended without a response"), effects);
                    }
                } else if constexpr (std::is_same_v<E, Failed>) {
                    backend_done_ = true;
                    handle_ = nullptr;
                    if (state_ == ExchangeState::AwaitingHead && head_decision_pending()) {
                        // The held response's transfer broke off while the
                        // application decides (the backend timed out a body
                        // nobody reads meanwhile): a redirect followed or a
                        // challenge answered does without that body; a held
                        // head delivered in the end ends its body with this
                        // error.
                        if (!terminal_) terminal_ = std::move(e.error);
                        return;
                    }
                    fail(std::move(e.error), effects);
                } else if constexpr (std::is_same_v<E, Verification>) {
                    on_verification(std::move(e), effects);
                } else if constexpr (std::is_same_v<E, ResponseHead>) {
                    if (state_ == ExchangeState::AwaitingHead) on_head(std::move(e), effects);
                }
            },
            event);
    }
    run_effects(std::move(effects));
}

void Exchange::on_verification(Verification verification, Effects& effects) {
    const ClientState& client = *context->client;
    if (auto* challenge = std::get_if<BackendChallenge>(&verification.subject)) {
        // With two failures reported the application is still asked, with three no longer. The
        // default answer then also stops on_head from asking.
        if (!client.credentials_delegate || challenge->failures > 2) {
            challenge_defaulted_ = true;
            send_answer(verification.token, backend_answer(ChallengeResponse::Kind::Default), effects);
            return;
        }
        const std::uint64_t id = add_decision(BackendChallengeDecision{verification.token});
        ChallengeInfo info{
            .url = request_.url,
            .host = challenge->host,
            .realm = challenge->realm,
            .scheme = auth_scheme_from_token(challenge->scheme),
            .previous_attempts = challenge->failures,
            .port = challenge->port,
            .is_proxy = challenge->is_proxy,
        };
        effects.push_back(effect::ConsultCredentials{id, std::move(info)});
        return;
    }
    auto& certificates = std::get<ServerCertificates>(verification.subject);
    // Pins come before the application: an accept or reject by them is final, and trust_delegate
    // is consulted only when they are undecided.
    switch (check_pins(client.pins, certificates.host, certificates.chain, certificates.default_trusted)) {
    case PinDecision::Reject:
        send_answer(verification.token, backend_answer(ChallengeResponse::Kind::Reject), effects);
        return;
    case PinDecision::Accept:
        send_answer(verification.token, backend_answer(ChallengeResponse::Kind::Accept), effects);
        return;
    case PinDecision::Undecided:
        break;
    }
    if (!client.trust_delegate) {
        send_answer(verification.token, backend_answer(ChallengeResponse::Kind::Default), effects);
        return;
    }
    const std::uint64_t id = add_decision(ServerTrustDecision{verification.token});
    effects.push_back(effect::ConsultTrust{
        id, ServerTrustInfo{std::move(certificates.host), std::move(certificates.chain),
                            std::move(certificates.description), certificates.default_trusted}});
}

// Chooses between following a redirect, answering a challenge and delivering the head. It runs
// under mutex_, so delegates are not called from here; a held head waits inside its decision until
// the answer arrives.
void Exchange::on_head(ResponseHead head, Effects& effects) {
    const ClientState& client = *context->client;
    std::optional<Url> url;
    // This URL is the base for a relative Location and the one cookies are stored for. If neither
    // candidate parses, the head is delivered without any of that handling.
    if (auto parsed = Url::parse(head.effective_url)) url = std::move(*parsed);
    else if (auto fallback = Url::parse(request_.url)) url = std::move(*fallback);
    if (!url) {
        deliver_final_head(std::move(head), effects);
        return;
    }

    // Cookies are stored before the redirect branch, so those set by a 3xx response are in the jar
    // before the next attempt starts.
    if (context->cookie_jar) context->cookie_jar->store_response_cookies(*url, head.headers, WallTime::now());

    if (context->capabilities.client_redirects && client.redirect_policy == RedirectPolicy::Follow &&
        is_redirect_status(head.status)) {
        if (const std::string* location = find_header(head.headers, "location")) {
            auto target = Url::parse(*location, *url);
            // A Location that does not parse, or leads to a scheme other than http and https,
            // falls through, and the redirect response itself is delivered.
            if (target && (target->scheme() == "http" || target->scheme() == "https")) {
                // With a limit of 5, counts 0 to 4 are followed and a sixth redirect fails the
                // exchange.
                if (redirect_count_ >= client.redirect_limit) {
                    fail(HttpError::too_many_redirects(), effects);
                    return;
                }
                HttpRequest next = build_redirected_request(request_, head.status, *url, *target);
                if (client.redirect_delegate) {
                    // Built ahead of add_decision, which moves head and next away.
                    RedirectInfo info{url->href(), target->href(), std::string(wire_name(next.method)),
                                      redirect_count_, head.status};
                    const std::uint64_t id = add_decision(RedirectDecision{std::move(head), std::move(next)});
                    effects.push_back(effect::ConsultRedirect{id, std::move(info)});
                    return;
                }
                ++redirect_count_;
                restart(std::move(next), effects);
                return;
            }
        }
    }

    // Counts 0, 1 and 2 pass, so at most three requests with an added authorization header go out
    // before a further 401 or 407 is delivered as the result.
    if ((head.status == 401 || head.status == 407) && !challenge_defaulted_ && auth_attempts_ <= 2) {
        const auto chosen =
            choose_challenge(collect_challenges(head.headers, head.status), context->capabilities.backend_challenges);
        if (chosen) {
            ChallengeInfo info = make_challenge_info(*url, *chosen, auth_attempts_, head.status);
            // The cache is tried in the first round only. If the server turns the cached
            // credential down, the count is 1 by then and the application is asked instead of the
            // same credential going out again.
            if (auth_attempts_ == 0) {
                if (auto cached = client.credential_cache->find(origin_key(*url), info.realm, info.is_proxy)) {
                    DecisionAnswer answer;
                    if (auto* password = std::get_if<AuthCredential::Password>(&cached->value)) {
                        answer = DecisionAnswer::credentials(password->user, password->password);
                    } else {
                        answer = DecisionAnswer::bearer_token(std::get<AuthCredential::Bearer>(cached->value).token);
                    }
                    build_auth_header(*chosen, info, *url, answer, std::move(head), effects);
                    return;
                }
            }
            if (client.credentials_delegate) {
                ChallengeInfo told = info;
                const std::uint64_t id =
                    add_decision(ChallengeDecision{std::move(head), *chosen, std::move(info), *url});
                effects.push_back(effect::ConsultCredentials{id, std::move(told)});
                return;
            }
        }
    }
    deliver_final_head(std::move(head), effects);
}

void Exchange::deliver_final_head(ResponseHead head, Effects& effects) {
    const ClientState& client = *context->client;
    // A credential enters the cache only after a response other than 401 or 407, so one that was
    // turned down is not kept for later requests. It is cleared here in both cases.
    if (pending_credential_) {
        CredentialEntry entry = std::move(*pending_credential_);
        pending_credential_.reset();
        if (head.status != 401 && head.status != 407) client.credential_cache->store(std::move(entry));
    }
    // A HEAD, 204 or 304 answer declares the length of a body it does not
    // carry; only a body that will come is measured against the cap.
    const bool bodiless = request_.method == HttpMethod::Head || head.status == 204 || head.status == 304;
    if (client.max_body_size && !bodiless && head.content_length && *head.content_length > *client.max_body_size) {
        fail(HttpError::other(fmt::format("the response body exceeds {} bytes", *client.max_body_size)), effects);
        return;
    }
    deliver_head(std::move(head), effects);
}

// Needs mutex_ held. Either restarts the request with an authorization header or, when the answer
// yields no header, delivers the held response as it is; Cancel fails the exchange.
void Exchange::build_auth_header(const AuthChallenge& challenge, const ChallengeInfo& info, const Url& url,
                                 const DecisionAnswer& answer, ResponseHead head, Effects& effects) {
    using Kind = DecisionAnswer::Kind;
    const ClientState& client = *context->client;
    // A password or token goes in the clear only where nobody can read it
    // on the way.
    const bool clear_text_ok =
        url.scheme() == "https" || is_loopback_host(url.host()) || client.allow_credentials_over_http;
    std::optional<std::string> value;
    AuthCredential credential;
    switch (answer.kind) {
    case Kind::BearerToken:
        // Without clear_text_ok the value stays empty, so the token is not sent and the challenge
        // response is delivered further down.
        if (clear_text_ok) value = "Bearer " + answer.token;
        credential.value = AuthCredential::Bearer{answer.token};
        break;
    case Kind::Credentials:
        // Digest sends a hash computed from the password and not the password itself, so
        // clear_text_ok does not apply to it. The hashed uri includes the query, for example
        // /a?b=1.
        if (challenge.scheme.kind == AuthScheme::Kind::Digest) {
            std::string uri = url.path();
            if (url.query()) uri += "?" + *url.query();
            value = digest_authorization(challenge, answer.user, answer.password, wire_name(request_.method), uri,
                                         make_cnonce());
        } else if (challenge.scheme.kind == AuthScheme::Kind::Basic && clear_text_ok) {
            value = basic_authorization(answer.user, answer.password);
        }
        credential.value = AuthCredential::Password{answer.user, answer.password};
        break;
    case Kind::Cancel:
        fail(HttpError::cancelled(), effects);
        return;
    default:
        break;
    }
    if (!value) {
        deliver_final_head(std::move(head), effects);
        return;
    }
    const std::string_view name = info.is_proxy ? "Proxy-Authorization" : "Authorization";
    HttpRequest next = request_;
    // request_ may still carry this header from an earlier round; removing it first leaves one
    // value instead of two.
    remove_headers(next.headers, {name});
    next.headers.emplace_back(std::string(name), std::move(*value));
    ++auth_attempts_;
    // Set aside until deliver_final_head sees how the server responds. restart does not touch it,
    // and a further round overwrites it.
    pending_credential_ =
        CredentialEntry{origin_key(url), challenge.param("realm"), std::move(credential), info.is_proxy};
    restart(std::move(next), effects);
}

// The exchange has to be owned by a shared_ptr before it starts, because arm_deadline and
// start_attempt take references to themselves; the constructor could not do this work. A failure
// found while starting can reach the head callback before submit returns.
std::shared_ptr<Exchange> submit(const std::shared_ptr<const ClientState>& client, HttpRequest request,
                                 HeadCallback head_callback) {
    auto context = std::make_shared<const ExchangeContext>(make_context(client, request));
    // A timeout on the request takes precedence over the client's; with neither there is no
    // deadline.
    std::optional<std::chrono::nanoseconds> deadline = request.timeout ? request.timeout : client->total_timeout;
    const BackendCapabilities& caps = context->capabilities;
    // Settings that need a capability the backend lacks fail the exchange before the backend is
    // asked to start, so they are not silently passed over.
    const bool unsupported =
        (client->redirect_delegate && !caps.client_redirects && client->redirect_policy == RedirectPolicy::Follow) ||
        ((!client->pins.empty() || client->trust_delegate) && !caps.server_trust) ||
        (client->options.client_certificate && !caps.client_certificates);
    auto exchange = std::make_shared<Exchange>(std::move(context), std::move(request), std::move(head_callback));
    if (unsupported) {
        exchange->fail_exchange(HttpError::unsupported());
        return exchange;
    }
    // Arming comes first so that the time spent preparing and starting the attempt counts against
    // the deadline.
    if (deadline) exchange->arm_deadline(*deadline);
    exchange->start_attempt();
    return exchange;
}

}  // namespace vesk_part_http
