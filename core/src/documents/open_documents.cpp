/*
 * Hands batches of opened documents from any caller to one handler on the main thread. Batches
 * wait in a process-wide queue behind a mutex, while the handler lives in the core state. Queueing
 * and setting a handler both post a delivery, so the two may happen in either order.
 */
#include "vesk/core/documents/open_documents.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "vesk/core/core_state.h"
#include "vesk/core/urls/open_urls.h"
#include "vesk/reactive/poster.h"

namespace vesk_core {
namespace {

struct DocumentsQueue {
    std::mutex mutex;
    std::deque<std::vector<std::string>> batches;
};

// Leaked on purpose, as the open-URL queue.
DocumentsQueue& documents_queue() {
    static auto* queue = new DocumentsQueue;
    return *queue;
}

bool documents_waiting() {
    DocumentsQueue& queue = documents_queue();
    std::lock_guard lock(queue.mutex);
    return !queue.batches.empty();
}

void post_delivery() {
    if (vesk_reactive::main_poster_installed()) {
        // Without a poster the batch stays queued until a later call posts a delivery or delivers
        // directly.
        vesk_reactive::post_main(vesk_reactive::Job([] { deliver_open_documents(); }));
    }
}

}  // namespace

void queue_open_documents(std::vector<std::string> texts) {
    std::vector<std::string> batch;
    batch.reserve(texts.size());
    for (std::string& text : texts) {
        if (text.empty()) continue;
        if (is_url_argument(text)) {
            queue_open_url(text);
            continue;
        }
        batch.push_back(std::move(text));
    }
    // A call that held only URLs or empty texts leaves no batch, so the handler is not called with
    // an empty list for it.
    if (batch.empty()) return;
    {
        DocumentsQueue& queue = documents_queue();
        std::lock_guard lock(queue.mutex);
        queue.batches.push_back(std::move(batch));
    }
    post_delivery();
}

void deliver_open_documents() {
    while (true) {
        // Read anew for each batch, so a handler replaced during its own call stays alive until it
        // returns and the new one gets the next batch.
        std::shared_ptr<const std::function<void(std::vector<std::string>)>> handler =
            *core_state().open_documents_handler.borrow();
        if (!handler) return;
        std::optional<std::vector<std::string>> batch;
        {
            // The lock ends before the handler runs, which lets the handler queue more documents
            // without deadlock.
            DocumentsQueue& queue = documents_queue();
            std::lock_guard lock(queue.mutex);
            if (queue.batches.empty()) return;
            batch.emplace(std::move(queue.batches.front()));
            queue.batches.pop_front();
        }
        (*handler)(std::move(*batch));
    }
}

void set_open_documents_handler(std::function<void(std::vector<std::string>)> handler) {
    auto shared = handler ? std::make_shared<const std::function<void(std::vector<std::string>)>>(std::move(handler))
                          : nullptr;
    std::shared_ptr<const std::function<void(std::vector<std::string>)>> previous;
    previous = std::exchange(*core_state().open_documents_handler.borrow_mut(), std::move(shared));
    // The old handler is destroyed here, after the mutable borrow has ended, because its
    // destructor may run code that uses the core state.
    previous.reset();
    if (documents_waiting()) post_delivery();
}

}  // namespace vesk_core
