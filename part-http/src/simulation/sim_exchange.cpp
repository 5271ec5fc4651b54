// One simulated HTTP exchange: the head after the latency, upload time and
// the route's delay, then one body chunk per credit, each after its
// transfer time.

#include <deque>

#include "simulation/sim_exchanges.h"

namespace vesk_part_http::detail {

namespace {

// Each step delivers one stage and schedules the next, with at most one step outstanding. Steps,
// cancels and the idle check may compete to end the exchange; whichever sets `finished_` under the
// lock sends the final event.
class SimExchange final : public ExchangeHandle, public std::enable_shared_from_this<SimExchange> {
public:
    SimExchange(std::string url, SimDuration idle_timeout, std::shared_ptr<Simulation> simulation,
                ExchangeSink sink, std::uint64_t body_size, RouteResult pending)
        : url_(std::move(url)),
          idle_timeout_(idle_timeout),
          simulation_(std::move(simulation)),
          body_size_(body_size),
          sink_(std::move(sink)),
          pending_(std::move(pending)),
          last_activity_(simulation_->clock()->now()) {}

    void start(SimDuration delay) {
        // Needs an exchange already owned by a shared_ptr, because both calls use weak_from_this;
        // the constructor could not make them.
        schedule_step(delay);
        schedule_idle_check(idle_timeout_);
    }

    void grant_credits(std::uint32_t count) override {
        {
            std::lock_guard lock(mutex_);
            // Saturates, so a huge grant on top of unused credits cannot wrap round to a small
            // number.
            credits_ = count > UINT32_MAX - credits_ ? UINT32_MAX : credits_ + count;
        }
        schedule_next();
    }

    void answer_challenge(std::uint64_t, ChallengeResponse) override {}

    void cancel() override { finish_with(HttpError::cancelled()); }

private:
    void schedule_step(SimDuration delay) {
        // Held weakly so that a queued callback does not keep the exchange alive: once the last
        // handle is dropped, the remaining callbacks do nothing.
        std::weak_ptr<SimExchange> weak = weak_from_this();
        simulation_->clock()->schedule(delay, [weak] {
            if (auto exchange = weak.lock()) exchange->step();
        });
    }

    void schedule_idle_check(SimDuration delay) {
        std::weak_ptr<SimExchange> weak = weak_from_this();
        simulation_->clock()->schedule(delay, [weak] {
            if (auto exchange = weak.lock()) exchange->idle_check();
        });
    }

    // Delivers `events` in order, dropping the sink after a final one.
    void deliver(std::vector<ExchangeEvent> events, bool final_event) {
        ExchangeSink sink;
        {
            std::lock_guard lock(mutex_);
            // The sink is called after the lock is released, since it may call back into
            // grant_credits or cancel, which take the same mutex. A final event moves the sink
            // out, so a later delivery has none to use.
            sink = final_event ? std::move(sink_) : sink_;
        }
        if (!sink) return;
        for (auto& event : events) {
            // A cancel from within the sink (or beside it) has delivered the
            // final event already: nothing may follow it.
            if (!final_event) {
                std::lock_guard lock(mutex_);
                if (finished_) return;
            }
            (*sink)(std::move(event));
        }
    }

    void step() {
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
        }
        if (simulation_->offline()) {
            finish_with(HttpError::other(kSimFailure));
            return;
        }
        if (simulation_->stalled()) {
            // `step_scheduled_` stays true here, so credits granted during a stall cannot start a
            // second chain of steps. `last_activity_` does not move either, so a long stall ends
            // in the idle timeout.
            schedule_step(kStallRetry);
            return;
        }
        std::vector<ExchangeEvent> events;
        bool final_event = false;
        {
            std::lock_guard lock(mutex_);
            // Cleared before the early returns below, so that a later schedule_next can queue a
            // step again.
            step_scheduled_ = false;
            if (finished_) return;
            if (pending_) {
                RouteResult result = std::move(*pending_);
                pending_.reset();
                if (!result) {
                    finished_ = true;
                    final_event = true;
                    events.emplace_back(Failed{std::move(result).error()});
                } else if (result->fail_after == std::uint64_t{0}) {
                    // A `fail_after` of zero fails the exchange before the head, and not even
                    // upload progress is reported.
                    finished_ = true;
                    final_event = true;
                    events.emplace_back(Failed{HttpError::other(kSimFailure)});
                } else {
                    SimResponse response = std::move(*result);
                    fail_after_ = response.fail_after;
                    // The length in the head is the sum of the chunk sizes, whatever the route's
                    // own headers say.
                    std::uint64_t length = 0;
                    for (auto& chunk : response.body) {
                        length += chunk.size();
                        chunks_.push_back(std::move(chunk));
                    }
                    head_delivered_ = true;
                    if (body_size_ > 0) events.emplace_back(UploadProgress{true, body_size_, body_size_});
                    events.emplace_back(
                        ResponseHead{length, std::move(response.headers), url_, response.status});
                }
            } else if (!head_delivered_) {
                return;
            } else if (fail_after_ && *fail_after_ == chunks_delivered_) {
                // Tested before the end of the body: with three chunks, a `fail_after` of 2 gives
                // two chunks and then the failure, 3 gives all three and a failure instead of
                // Complete, and 5 is never reached.
                finished_ = true;
                final_event = true;
                chunks_.clear();
                events.emplace_back(Failed{HttpError::other(kSimFailure)});
            } else if (chunks_.empty()) {
                finished_ = true;
                final_event = true;
                events.emplace_back(Complete{});
            } else if (credits_ == 0) {
                return;
            } else {
                --credits_;
                ++chunks_delivered_;
                events.emplace_back(BodyChunk{std::move(chunks_.front())});
                chunks_.pop_front();
            }
            // Takes the clock's lock while holding `mutex_`. The reverse order must not occur,
            // which is why ManualSimClock runs its tasks unlocked.
            last_activity_ = simulation_->clock()->now();
        }
        deliver(std::move(events), final_event);
        schedule_next();
    }

    void schedule_next() {
        bool has_chunk = false;
        std::uint64_t first = 0;
        {
            std::lock_guard lock(mutex_);
            if (finished_ || step_scheduled_ || !head_delivered_) return;
            // Chunks wait for credit, and grant_credits calls here again to resume. An empty queue
            // passes without credit, so Complete never waits for the reader.
            if (!chunks_.empty() && credits_ == 0) return;
            step_scheduled_ = true;
            has_chunk = !chunks_.empty();
            if (has_chunk) first = chunks_.front().size();
        }
        // With no chunk left the next step delivers Complete at once.
        schedule_step(has_chunk ? simulation_->transfer_time(first) : SimDuration::zero());
    }

    // One check re-arms itself instead of being reset by each event. With a timeout of 30 and the
    // last activity at 12, the check at 30 finds 18 idle and returns after another 12, at 42.
    // Waiting for the head counts as idle time, and so does a reader that grants no credits.
    void idle_check() {
        SimDuration idle;
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            idle = simulation_->clock()->now() - last_activity_;
        }
        if (idle < SimDuration::zero()) idle = SimDuration::zero();
        if (idle >= idle_timeout_) {
            finish_with(HttpError::timed_out());
        } else {
            schedule_idle_check(idle_timeout_ - idle);
        }
    }

    void finish_with(HttpError error) {
        {
            std::lock_guard lock(mutex_);
            // Test and set happen under one lock, so a cancel that meets a timeout or a completed
            // exchange does nothing.
            if (finished_) return;
            finished_ = true;
            chunks_.clear();
            pending_.reset();
        }
        std::vector<ExchangeEvent> events;
        events.emplace_back(Failed{std::move(error)});
        deliver(std::move(events), true);
    }

    const std::string url_;
    const SimDuration idle_timeout_;
    const std::shared_ptr<Simulation> simulation_;
    const std::uint64_t body_size_;

    // Guards all the fields below; those above are const and are read without it.
    std::mutex mutex_;
    ExchangeSink sink_;
    // Holds the route's answer until the first effective step takes it; empty from then on.
    std::optional<RouteResult> pending_;
    std::optional<std::uint64_t> fail_after_;
    std::deque<Bytes> chunks_;
    std::uint64_t chunks_delivered_ = 0;
    std::uint32_t credits_ = 0;
    // Its initializer reads the clock through `simulation_`, which therefore has to be declared
    // earlier.
    SimDuration last_activity_;
    bool head_delivered_ = false;
    bool finished_ = false;
    // Starts true because start() queues the first step directly, without going through
    // schedule_next.
    bool step_scheduled_ = true;
};

}  // namespace

// The route's handler runs here, within the call, but its outcome reaches the sink only after the
// simulated delay. Errors take the same path, so a fault or an unmatched request is also reported
// as a Failed event.
std::shared_ptr<ExchangeHandle> start_sim_exchange(const std::shared_ptr<Simulation>& simulation,
                                                   PreparedRequest request, ExchangeSink sink) {
    const bool failed = simulation->check_fault(request.method, request.url);
    // A local vector, so `chosen` stays valid while the handler runs, even if the simulation's
    // routes change meanwhile.
    const std::vector<HttpRoute> routes = simulation->routes();
    RouteResult result = vesk_process::Err(HttpError::other(kSimFailure));
    if (!failed) {
        const HttpRoute* chosen = nullptr;
        // The first matching route wins, so order matters; if it has no handler, later routes are
        // not tried and the request counts as unexpected.
        for (const auto& route : routes) {
            if (route.matcher && (*route.matcher)(request.method, request.url)) {
                chosen = &route;
                break;
            }
        }
        if (chosen && chosen->handler) {
            result = (*chosen->handler)(request);
        } else {
            result = vesk_process::Err(HttpError::other("unexpected HTTP request: " + request.url));
        }
    }
    // These answers carry no body, so the head reports length 0 and Complete follows without any
    // credit.
    if (result && (request.method == "HEAD" || result->status == 204 || result->status == 304))
        result->body.clear();
    const std::uint64_t body_size = request.body.size();
    // With latency 50, upload time 20 and a route delay of 100, the first step is due at 170; an
    // error result has no route delay and is due at 70.
    SimDuration delay = saturating_add(simulation->latency(), simulation->transfer_time(body_size));
    if (result) delay = saturating_add(delay, result->delay);
    // The connect timeout serves as the idle limit for the whole exchange, not just for the wait
    // before the head.
    auto exchange = std::make_shared<SimExchange>(request.url, request.connect_timeout, simulation,
                                                  std::move(sink), body_size, std::move(result));
    exchange->start(delay);
    return exchange;
}

}  // namespace vesk_part_http::detail
