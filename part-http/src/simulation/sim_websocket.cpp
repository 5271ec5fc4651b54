// One simulated WebSocket: opened after the latency, answering each sent
// message with the route's reply, which waits in a queue of at most 64 and
// is delivered one per credit after its transfer time.

#include <deque>

#include "simulation/sim_exchanges.h"
#include "vesk/process/ffi_guard.h"

namespace vesk_part_http::detail {

namespace {

constexpr std::size_t kIncomingCapacity = 64;

// A send or ping may come without a callback, when the caller does not
// wait for its answer.
void answer(WsCallback& callback, vesk_process::Status<HttpError> result) {
    // The callback is called as an rvalue, so it is used up here, and each path through `send`
    // must answer it exactly once.
    if (callback) std::move(callback)(std::move(result));
}

// The application's handler runs inside the callback guard, as the real
// backend runs it: one that throws must not leave the socket half open or
// its replies held back.
void emit(const WebSocketSink& sink, WsEvent event) {
    vesk_process::ffi_guard([&] { (*sink)(std::move(event)); });
}

// Closing and failing both set `closed_` and take the sink, so whichever comes first gives the
// final event and the other does nothing. Replies move from `send` into `incoming_`, and
// `schedule_delivery` and `deliver` hand them on one at a time.
class SimWebSocket final : public WebSocketHandle, public std::enable_shared_from_this<SimWebSocket> {
public:
    SimWebSocket(std::string url, std::shared_ptr<Simulation> simulation, WebSocketSink sink,
                 WsRouteHandler handler)
        : url_(std::move(url)),
          simulation_(std::move(simulation)),
          handler_(std::move(handler)),
          sink_(std::move(sink)) {}

    // Kept out of the constructor because `weak_from_this` gives an empty pointer until a
    // `shared_ptr` owns the object.
    void schedule_opening(SimDuration delay, std::optional<std::string> protocol, SimDuration deadline,
                          bool failed) {
        // The clock's task holds only a weak reference, so a waiting task does not keep a dropped
        // socket alive and does nothing once the socket is gone.
        std::weak_ptr<SimWebSocket> weak = weak_from_this();
        simulation_->clock()->schedule(delay, [weak, protocol = std::move(protocol), deadline, failed]() mutable {
            if (auto socket = weak.lock()) socket->open(std::move(protocol), deadline, failed);
        });
    }

    void send(WsMessage message, WsCallback on_sent) override {
        if (is_closed()) {
            answer(on_sent, vesk_process::Err(HttpError::cancelled()));
            return;
        }
        // Sends are counted under their own "WS-SEND" key, apart from the opening of the same URL.
        // An injected fault ends the whole socket, not just this message.
        if (simulation_->check_fault("WS-SEND", url_)) {
            fail(HttpError::other(kSimFailure));
            answer(on_sent, vesk_process::Err(HttpError::other(kSimFailure)));
            return;
        }
        if (!handler_) {
            fail(HttpError::unsupported());
            answer(on_sent, vesk_process::Err(HttpError::unsupported()));
            return;
        }
        // The route's handler runs on the sender's thread with `mutex_` free, even before the
        // socket has opened; its reply then waits in the queue.
        WsRouteResult reply = (*handler_)(message);
        if (!reply) {
            // `fail` gets a copy of the error, because the callback still needs it on the next
            // line.
            fail(reply.error());
            answer(on_sent, vesk_process::Err(std::move(reply).error()));
            return;
        }
        if (auto* close_reply = std::get_if<WsMessage::Close>(&reply->content)) {
            close(close_reply->code, close_reply->reason);
            answer(on_sent, vesk_process::Unit{});
            return;
        }
        {
            std::unique_lock lock(mutex_);
            // With 64 replies waiting, the reply to the next send is dropped and that send gets an
            // error, but the socket stays open. The lock is released first, so that the callback
            // may call back into the socket.
            if (incoming_.size() >= kIncomingCapacity) {
                lock.unlock();
                answer(on_sent, vesk_process::Err(HttpError::other("simulated WebSocket queue full")));
                return;
            }
            incoming_.push_back(std::move(*reply));
        }
        answer(on_sent, vesk_process::Unit{});
        schedule_delivery();
    }

    void ping(WsCallback on_done) override {
        if (is_closed()) answer(on_done, vesk_process::Err(HttpError::cancelled()));
        else answer(on_done, vesk_process::Unit{});
    }

    // Replies not yet delivered are discarded. Closing before the opening also works: the sink
    // gets `WsClosed`, and the later `open` sees `closed_` and returns.
    void close(std::uint16_t code, std::string reason) override {
        WebSocketSink sink;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
            incoming_.clear();
            sink = std::move(sink_);
        }
        if (sink) emit(sink, WsClosed{code, std::move(reason)});
    }

    void grant_credits(std::uint32_t count) override {
        {
            std::lock_guard lock(mutex_);
            // Adds without wrapping: with 4294967290 credits held, 5 more still fit, so a grant of
            // 10 gives UINT32_MAX instead of a small number that would hold replies back.
            credits_ = count > UINT32_MAX - credits_ ? UINT32_MAX : credits_ + count;
        }
        schedule_delivery();
    }

private:
    // The answer may be out of date as soon as the lock is released, so `close`, `fail` and the
    // delivery steps check `closed_` again under their own lock.
    bool is_closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    void open(std::optional<std::string> protocol, SimDuration deadline, bool failed) {
        if (is_closed()) return;
        const bool offline = simulation_->offline();
        const bool stalled = simulation_->stalled();
        // The deadline is checked before everything else, so a stalled opening that keeps retrying
        // ends in a timeout. With a latency of 50 ms and a connect timeout of 30 ms, the first try
        // already times out.
        if (simulation_->clock()->now() >= deadline) {
            fail(HttpError::timed_out());
        } else if (offline || failed || !handler_) {
            fail(HttpError::other(kSimFailure));
        } else if (stalled) {
            // The original deadline and the fault result are passed on unchanged: a retry neither
            // extends the timeout nor counts as another attempt.
            schedule_opening(kStallRetry, std::move(protocol), deadline, failed);
        } else {
            WebSocketSink sink;
            {
                std::lock_guard lock(mutex_);
                sink = sink_;
            }
            if (sink) emit(sink, WsOpen{std::move(protocol)});
            {
                std::lock_guard lock(mutex_);
                // Set only after the sink has handled `WsOpen`, so a reply cannot overtake it.
                // Credits granted inside that handler are kept and used by the call below.
                opened_ = true;
            }
            // Replies to what was sent while it opened.
            schedule_delivery();
        }
    }

    // The final event: the sink goes with it.
    void fail(HttpError error) {
        WebSocketSink sink;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
            incoming_.clear();
            sink = std::move(sink_);
        }
        if (sink) emit(sink, WsFailed{std::move(error)});
    }

    // Called after each change that could make a delivery possible: a new reply, new credits, the
    // opening, or a finished delivery. It does nothing unless all conditions hold, so extra calls
    // are harmless.
    void schedule_delivery() {
        std::size_t first = 0;
        {
            std::lock_guard lock(mutex_);
            // Nothing reaches the caller before the opening does.
            if (closed_ || !opened_ || delivery_scheduled_ || credits_ == 0 || incoming_.empty()) return;
            // At most one delivery is pending at a time, which keeps replies in order and makes
            // their transfer times add up instead of overlapping.
            delivery_scheduled_ = true;
            first = incoming_.front().data_size();
        }
        schedule_delivery_task(simulation_->transfer_time(first));
    }

    void schedule_delivery_task(SimDuration delay) {
        std::weak_ptr<SimWebSocket> weak = weak_from_this();
        simulation_->clock()->schedule(delay, [weak] {
            if (auto socket = weak.lock()) socket->deliver();
        });
    }

    void deliver() {
        if (simulation_->offline()) {
            fail(HttpError::other(kSimFailure));
            return;
        }
        if (simulation_->stalled()) {
            // `delivery_scheduled_` stays true during the stall, so sends and grants made
            // meanwhile do not start a second delivery.
            schedule_delivery_task(kStallRetry);
            return;
        }
        std::optional<WsMessage> message;
        WebSocketSink sink;
        {
            std::lock_guard lock(mutex_);
            delivery_scheduled_ = false;
            // Checked again because the socket may have closed during the transfer time.
            if (closed_ || credits_ == 0 || incoming_.empty()) return;
            --credits_;
            message = std::move(incoming_.front());
            incoming_.pop_front();
            sink = sink_;
        }
        if (sink) emit(sink, WsReceived{std::move(*message)});
        // Continues with the next reply while credits last: with three replies and two credits,
        // two are delivered and the third waits for `grant_credits`.
        schedule_delivery();
    }

    const std::string url_;
    const std::shared_ptr<Simulation> simulation_;
    const WsRouteHandler handler_;

    // Guards the members below. It is not recursive and is never held while calling the sink, a
    // callback, the route's handler or the simulation, since those may call back into the socket.
    std::mutex mutex_;
    WebSocketSink sink_;
    std::deque<WsMessage> incoming_;
    std::uint32_t credits_ = 0;
    bool closed_ = false;
    bool opened_ = false;
    bool delivery_scheduled_ = false;
};

}  // namespace

std::shared_ptr<WebSocketHandle> open_sim_websocket(const std::shared_ptr<Simulation>& simulation,
                                                    PreparedRequest request, WebSocketSink sink) {
    WsRouteHandler handler;
    // The first matching route wins, in the order they were added. Without a match the handler
    // stays empty and the caller still gets a socket, whose opening then fails.
    for (const auto& route : simulation->websocket_routes()) {
        if (route.matcher && (*route.matcher)(request.method, request.url)) {
            handler = route.handler;
            break;
        }
    }
    // Drawn once per request, here rather than in `open`, so stall retries leave the attempt count
    // and the log alone.
    const bool failed = simulation->check_fault(request.method, request.url);
    auto socket = std::make_shared<SimWebSocket>(request.url, simulation, std::move(sink), std::move(handler));
    const SimDuration deadline = saturating_add(simulation->clock()->now(), request.connect_timeout);
    std::optional<std::string> protocol;
    // The first subprotocol offered is reported as the one agreed on; with none offered, `WsOpen`
    // carries none.
    if (!request.subprotocols.empty()) protocol = request.subprotocols.front();
    socket->schedule_opening(simulation->latency(), std::move(protocol), deadline, failed);
    return socket;
}

}  // namespace vesk_part_http::detail
