#pragma once
// Batches of documents to open: process-wide, fed from any thread, handed on
// the user-interface thread to the application's documents handler. Texts
// are byte strings as the system gave them. A batch waits until a handler is
// set.

#include <functional>
#include <string>
#include <vector>

namespace vesk_core {

// Any thread. Empty texts are dropped and URLs (is_url_argument) go to the
// open-URL queue; what remains is queued as one batch.
void queue_open_documents(std::vector<std::string> texts);
// User-interface thread: hands every waiting batch to the handler; nothing
// without one.
void deliver_open_documents();
// Sets the handler, then posts the delivery of batches already waiting
// (when a main poster is installed).
void set_open_documents_handler(std::function<void(std::vector<std::string>)> handler);

}  // namespace vesk_core
