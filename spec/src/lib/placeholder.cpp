/*
 * Remembers which piece kinds fell back to a placeholder and warns once per kind, on its first
 * record. One process-wide set serves all threads, and both entry points take its mutex through
 * PoisoningLock before reading the flag or the set.
 */
#include "vesk/spec/placeholder.h"

#include <exception>
#include <mutex>
#include <set>

#include "vesk/process/log.h"
#include "vesk/spec/renderer.h"

namespace vesk_spec {

namespace {

// A mutex that, like a poisoned lock, refuses further use once an exception
// has escaped while it was held: the set may then be half-updated.
struct PlaceholderState {
    std::mutex mutex;
    bool poisoned = false;
    // Holds views, not copies: the characters behind a recorded kind must stay valid for as long
    // as this set is read.
    std::set<std::string_view> kinds;
};

PlaceholderState& state() {
    static PlaceholderState instance;
    return instance;
}

class PoisoningLock {
public:
    explicit PoisoningLock(PlaceholderState& s)
        : state_(s), lock_(s.mutex), exceptions_(std::uncaught_exceptions()) {}
    PoisoningLock(const PoisoningLock&) = delete;
    PoisoningLock& operator=(const PoisoningLock&) = delete;
    ~PoisoningLock() {
        // Comparing counts, not testing for non-zero, lets a lock taken during another exception's
        // unwinding end normally. This body runs before lock_ is destroyed, so the flag is written
        // under the mutex.
        if (std::uncaught_exceptions() > exceptions_) state_.poisoned = true;
    }

private:
    PlaceholderState& state_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_;
};

}  // namespace

void placeholder_record(std::string_view kind, std::string_view backend) {
    PlaceholderState& s = state();
    PoisoningLock lock(s);
    if (s.poisoned) return;
    const bool is_new = s.kinds.insert(kind).second;
    if (is_new)
        VESK_WARN("vesk_spec::placeholder",
                  "no renderer for piece kind {} on {} — is the piece's {} feature enabled? "
                  "(rendering a placeholder)",
                  quote_for_log(kind), backend, backend);
}

std::vector<std::string_view> placeholders_taken() {
    PlaceholderState& s = state();
    PoisoningLock lock(s);
    if (s.poisoned) return {};
    return {s.kinds.begin(), s.kinds.end()};
}

}  // namespace vesk_spec
