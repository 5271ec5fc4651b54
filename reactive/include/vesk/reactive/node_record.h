#pragma once
// The runtime's record of one reactive node and of one link between two, and
// the inline form of the usual read that the handles (signal.h, memo.h) use.
// An implementation detail of the runtime: only its own code and the
// handles' fast paths touch these fields.
//
// The usual read (the runtime free, the key live, a memo up to date, and the
// read untracked, repeated in this run or confirming the link at its place
// in the last run's order) is answered without the runtime's own path: a
// read confirming its link in the caller without a call, the others in one
// small call that looks the key up. Every other read takes the runtime's
// out-of-line path, which also gives every failure its message.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <source_location>
#include <type_traits>
#include <utility>
#include <vector>

#include "vesk/reactive/keys.h"
#include "vesk/reactive/node_contents.h"

namespace vesk_reactive::detail {

struct ReactiveNode;

// What ReactiveNode::word_cell is while a node's word is no cell's: an
// address no cell has, so that one comparison with the node's cell, null
// or not, says whether the word is the memo's value.
inline constexpr char kNoWordCell = 0;

// A node's cleanups: one pointer in the node, to a list of its own once the
// node has had one, so that the node's second line keeps room for a memo's
// word. Only the list's owner adds to it and takes it. The list is held by a
// plain owning pointer rather than a std::unique_ptr: the standard library's
// unique_ptr is not a standard-layout type under every compiler (its pointer
// and its empty deleter sit in two classes of a tuple's hierarchy), and the
// node, hence its chunk, must be one for the chunk's offsets to be defined.
class CleanupList {
public:
    CleanupList() = default;
    CleanupList(const CleanupList&) = delete;
    CleanupList& operator=(const CleanupList&) = delete;
    CleanupList(CleanupList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
    CleanupList& operator=(CleanupList&& other) noexcept {
        if (this != &other) {
            delete list_;
            list_ = std::exchange(other.list_, nullptr);
        }
        return *this;
    }
    ~CleanupList() { delete list_; }

    bool empty() const { return list_ == nullptr || list_->empty(); }
    template <typename... A>
    CleanupFn& emplace_back(A&&... args) {
        if (list_ == nullptr) list_ = new std::vector<CleanupFn>();
        return list_->emplace_back(std::forward<A>(args)...);
    }
    // Hands the cleanups out, leaving none (and the list's record, which a
    // node with cleanups will need again).
    std::vector<CleanupFn> take() {
        std::vector<CleanupFn> out;
        if (list_ != nullptr) out.swap(*list_);
        return out;
    }

private:
    std::vector<CleanupFn>* list_ = nullptr;
};

// One dependency: `subscriber` read `source` in its last (or its present)
// run. It sits in two lists at once: the subscriber's sources, in reading
// order, and the source's subscribers, in order of linking. Its two halves
// lie apart, each in an array of its own in the link's chunk: the source's
// side (Link: the source and the sources' neighbours), what a walk over a
// node's sources and a run's reads follow, and the subscriber's side
// (LinkSubscriberSide, subs()), what marking follows. A walk then streams
// through the halves it reads alone, where whole links would bring in the
// other half with every line; a link is named by its source side's address.
struct Link;
struct LinkSubscriberSide {
    ReactiveNode* subscriber;
    Link* next_subscriber;
    Link* prev_subscriber;
};

// The link pool's chunk (node_store.h): 64 KiB aligned to its size, a
// header of three lines, then the source sides of its links and after them
// their subscriber sides, so that a link's other half lies a fixed distance
// from it.
inline constexpr std::size_t kLinkChunkBytes = std::size_t{1} << 16;
inline constexpr std::size_t kLinkChunkHeaderBytes = 3 * 64;
inline constexpr std::size_t kLinkHalfBytes = 3 * sizeof(void*);
inline constexpr std::size_t kLinksPerChunk =
    (kLinkChunkBytes - kLinkChunkHeaderBytes) / (2 * kLinkHalfBytes);
inline constexpr std::size_t kLinkSideDistance = kLinksPerChunk * kLinkHalfBytes;

// A field of the subscriber's side under its name in the link, read-only,
// for code that looks at a link as one record (the checks of the lists): an
// empty member at the link's own address that reads the other half. The
// runtime's own steps go through subs().
template <typename T, std::size_t kAt>
class LinkSideField {
public:
    operator T() const {
        return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(this) + kLinkSideDistance + kAt);
    }
    T operator->() const { return *this; }
};

struct Link {
    ReactiveNode* source;
    Link* next_source;
    Link* prev_source;
    [[no_unique_address]] LinkSideField<ReactiveNode*, offsetof(LinkSubscriberSide, subscriber)> subscriber;
    [[no_unique_address]] LinkSideField<Link*, offsetof(LinkSubscriberSide, next_subscriber)> next_subscriber;
    [[no_unique_address]] LinkSideField<Link*, offsetof(LinkSubscriberSide, prev_subscriber)> prev_subscriber;

    LinkSubscriberSide& subs() {
        return *reinterpret_cast<LinkSubscriberSide*>(reinterpret_cast<char*>(this) + kLinkSideDistance);
    }
    const LinkSubscriberSide& subs() const {
        return *reinterpret_cast<const LinkSubscriberSide*>(reinterpret_cast<const char*>(this) + kLinkSideDistance);
    }
};
static_assert(sizeof(Link) == kLinkHalfBytes && sizeof(LinkSubscriberSide) == kLinkHalfBytes,
              "a link's halves are three words each");
static_assert(offsetof(Link, subscriber) == 0 && offsetof(Link, next_subscriber) == 0 &&
                  offsetof(Link, prev_subscriber) == 0,
              "the subscriber side's fields read from the link's own address");

// One signal, memo or effect. The fields sit in cache lines by use (each
// node starts a line): the first line is what marking, verification and a
// read check, the second what a memo's recomputation adds. A large graph is
// walked twice per update (down to verify, up to recompute), so each line a
// step does not touch is a cache miss saved per node; and the nodes of a
// graph lie one after the other in the order they were made, so the walks
// stream through them, and the fewer lines a node spans the fewer the
// hardware fetches on the way (it fetches the lines in between, read or
// not). What those walks do not read sits in two records beside the slot,
// in the same chunk: what a queued effect and linking add
// (NodeWarmRecord), and what no step of an update reads (NodeColdRecord).
struct alignas(64) ReactiveNode {
    // The slot: odd while it holds a node; the node's key is {version, index}.
    std::uint32_t version = 0;
    std::uint32_t index = 0;
    NodeKind kind = NodeKind::Signal;
    NodeState state = NodeState::Clean;
    bool queued = false;
    // While a run (a memo's computation, an effect's body) is under way:
    // the sources stay linked; those up to `cursor` are the ones this run
    // has read again (in reading order), the rest are from the last run and
    // are unlinked at its end unless read meanwhile. A write to a source
    // this run has not read does not reach the node, as if the link were
    // gone.
    bool tracking = false;
    std::uint8_t priority = 1;
    // Whether the owner was alive when the node was made. Disposing an
    // owner removes its nodes, so for a live node this says whether its
    // owner still is, without a look at the owner.
    bool owned = false;
    // On a memo left marked while an effect behind it was set clean (by the
    // recovery after a contained failure, or the re-run cap's skip): a
    // marking that finds it marked already still goes down to its readers,
    // once, as marking stops at marked nodes otherwise.
    bool stale_mark = false;
    // A memo built as a Memo<T> of a word (kept_as_word): its run answers
    // its value as a word, which the runtime keeps in `word`.
    bool keeps_word = false;
    std::uint64_t changed_clock = 0;
    std::uint64_t verified_clock = 0;
    Link* sources_head = nullptr;      // read by the last run, first read first, no duplicates
    Link* subscribers_head = nullptr;  // memos and effects that read this node
    // The run serial of the run in progress, and (as a source) of the last
    // run that read this node: equal serials make a repeated read cost one
    // comparison. `run_serial` is read only while a run is under way; between
    // runs a memo's holds the stamp of the last marking that marked it from
    // clean (its top bit set), which each run replaces.
    std::uint64_t run_serial = 0;
    std::uint64_t read_serial = 0;

    Link* cursor = nullptr;  // the last source confirmed by the run under way
    // What a run calls, by kind: for memos built by Memo<T>, the same
    // object as `compute` (the two-step form that can reuse the memo's value
    // cell); for an effect, its body, held by the warm record's `effect`
    // (null once the body is gone).
    union {
        MemoComputation* stepwise = nullptr;
        SharedFn<void>* body;
    };
    std::shared_ptr<ValueCell> value;
    OwnerKey owner;
    CleanupList cleanups;  // run before the next run and at disposal
    // A memo kept as a word (`keeps_word`) keeps its value here, beside
    // the fields its recomputation reads anyway, and its cell apart: `word`
    // is the memo's value while `word_cell` is the node's cell (one
    // comparison of two fields of this line), and that cell is brought in
    // line with it only where it is handed out (a read that takes the
    // runtime's path, `read_cell`), so that a recomputation and the usual
    // read touch no cell. Until a cell is first handed out there
    // is none, and both are null. A reader holding the cell keeps the value
    // it had; a cell put in by other means leaves `word_cell` behind, and
    // the cell is used again. A signal of a word (signal.h) keeps its value
    // here while it has no cell (`value` null) and never uses `word_cell`.
    std::uint64_t word = 0;
    const void* word_cell = &kNoWordCell;

    ReactiveKey key() const { return {version, index}; }
    // Whether the node holds a value: a cell, or a word no cell was made for.
    bool has_value() const { return value != nullptr || word_cell == nullptr; }
    // The key as the word a handle's key is, for one comparison.
    std::uint64_t key_bits() const { return std::bit_cast<std::uint64_t>(key()); }
    bool is_live() const { return (version & 1u) == 1u; }

    // The keys of the node's sources in order, and of its subscribers.
    std::vector<ReactiveKey> source_keys() const {
        std::vector<ReactiveKey> out;
        for (const Link* l = sources_head; l != nullptr; l = l->next_source) out.push_back(l->source->key());
        return out;
    }
    std::vector<ReactiveKey> subscriber_keys() const {
        std::vector<ReactiveKey> out;
        for (const Link* l = subscribers_head; l != nullptr; l = l->subs().next_subscriber)
            out.push_back(l->subs().subscriber->key());
        return out;
    }
};

static_assert(sizeof(ReactiveNode) == 2 * 64, "a node's fields fill two cache lines");

// Whether the run under way of `reader` (tracking) has read `source`
// already. Run serials grow with nesting and a read stamps the source with
// its run's serial, so the source's stamp answers unless a run nested in the
// reader's read the source since the reader's began; then the reader's
// confirmed links, which run from its first to its cursor in reading order,
// are searched.
inline bool read_in_run(const ReactiveNode& reader, const ReactiveNode& source) {
    const std::uint64_t stamp = source.read_serial;
    if (stamp == reader.run_serial) return true;
    if (stamp < reader.run_serial || reader.cursor == nullptr) return false;
    for (const Link* l = reader.sources_head; l != nullptr; l = l->next_source) {
        if (l->source == &source) return true;
        if (l == reader.cursor) return false;
    }
    return false;
}

// What a node keeps that marking, verification and a memo's recomputation
// do not read, beside its slot: what an effect in the queue adds (its order
// key, its run-count and its body), a one-step memo's comparer, and the
// tails, which only linking and unlinking use. The run-count of a turn's
// round is kept here: `run_count` counts the takes in the round numbered
// `run_round` and restarts in a new one.
struct alignas(64) NodeWarmRecord {
    std::uint32_t owner_depth = 0;
    std::uint32_t run_count = 0;
    std::uint64_t sequence = 0;
    std::uint64_t run_round = 0;
    EffectFn effect;
    Comparer comparer = nullptr;
    Link* sources_tail = nullptr;
    Link* subscribers_tail = nullptr;
};

static_assert(sizeof(NodeWarmRecord) == 64, "a node's warm record fills one cache line");

// What a node keeps that no step of an update reads, in its slot's side
// record: the one-step form of a memo's computation (a memo built
// by Memo<T> is run through `stepwise`) and where the node was made, for
// the messages.
struct NodeColdRecord {
    ComputeFn compute;
    std::source_location location;
};

// Nodes live in chunks of 2^kNodeChunkShift slots.
inline constexpr std::uint32_t kNodeChunkShift = 8;
inline constexpr std::uint32_t kNodeChunkSlots = 1u << kNodeChunkShift;

// What a slot keeps apart from its node, in the slot's own place in its
// chunk: as large as a node, so that it lies a fixed distance from it and is
// found from the node's address with no arithmetic. The room left over costs
// address space only: no step reads it.
struct alignas(64) NodeSideRecord {
    NodeWarmRecord warm;
    NodeColdRecord cold;
};

static_assert(sizeof(NodeSideRecord) == sizeof(ReactiveNode), "a slot's side record is as large as its node");

// One chunk of slots: the nodes side by side, then their side records. A
// few lines lie between the two so that a node and its record are not a
// multiple of 4 KiB apart: the first-level cache would put both in one set,
// and a load from one would wait on a store to the other (an effect's
// queued flag and its run-count are written in one step).
struct NodeChunk {
    ReactiveNode nodes[kNodeChunkSlots];
    unsigned char apart[5 * 64];
    NodeSideRecord sides[kNodeChunkSlots];
};

static_assert(std::is_standard_layout_v<NodeChunk>, "a chunk's layout is fixed");

// The node's side record: a chunk's worth of nodes further on. Found from
// the address alone, so that a step that has the node's key in hand loads it
// as one word (reading the index to find the record made the compiler build
// the key from two halves).
inline NodeSideRecord& side_of(const ReactiveNode& node) {
    constexpr std::size_t distance = offsetof(NodeChunk, sides) - offsetof(NodeChunk, nodes);
    auto* bytes = reinterpret_cast<char*>(const_cast<ReactiveNode*>(&node));
    return *reinterpret_cast<NodeSideRecord*>(bytes + distance);
}
inline NodeWarmRecord& warm(const ReactiveNode& node) { return side_of(node).warm; }
inline NodeColdRecord& cold(const ReactiveNode& node) { return side_of(node).cold; }

// What the inline read needs of the thread's runtime; the runtime's record
// begins with it.
struct ReadPath {
    // The node store's chunks and its slot count (including the sentinel),
    // kept in step by every insertion.
    ReactiveNode* const* node_chunks = nullptr;
    std::uint32_t node_slots = 0;
    // The node on top of the observer stack while it lives, else null (an
    // untracked frame, an empty stack, an observer disposed during its
    // run). Changed only by pushing and popping observers (and disposal),
    // so a read can skip a repeated read without looking the observer up.
    ReactiveNode* top_observer = nullptr;
    // Forgets the signal the run on top has read already (t_open's).
    static void forget_repeat();

    // The live node named by `key`, or null.
    ReactiveNode* find(ReactiveKey key) const {
        // An odd version is never 0, and a slot whose version equals an odd
        // key's is occupied: one test of the key stands for both.
        if ((key.version & 1u) == 0) return nullptr;
        return find_handle_key(key);
    }
    // The same for a key a handle holds: it came from an insertion, so its
    // version is odd.
    ReactiveNode* find_handle_key(ReactiveKey key) const {
        if (key.index >= node_slots) return nullptr;
        ReactiveNode* node = &node_chunks[key.index >> kNodeChunkShift][key.index & ((1u << kNodeChunkShift) - 1)];
        return node->version == key.version ? node : nullptr;
    }

    // The usual tracking of a read: none (no observer), a repeated read of
    // a run, or the first read of the source in this run at the place it
    // had in the last run, whose link is confirmed where it is. False,
    // changing nothing, when the read needs the full tracking. A node never
    // reads itself through a link, so a match is another node; the sources
    // hold no duplicates, so a source found right after the confirmed ones
    // is not confirmed yet, even when a nested run read it since this one
    // began.
    bool track_usual_read(ReactiveNode& source) const {
        ReactiveNode* observer = top_observer;
        if (observer == nullptr) return true;
        if (!observer->tracking) return false;
        const std::uint64_t run = observer->run_serial;
        if (source.read_serial == run) return true;
        return confirm_next_read(*observer, source, run);
    }
    static bool confirm_next_read(ReactiveNode& observer, ReactiveNode& source, std::uint64_t run) {
        Link* next = observer.cursor != nullptr ? observer.cursor->next_source : observer.sources_head;
        if (next == nullptr || next->source != &source) return false;
        source.read_serial = run;
        observer.cursor = next;
        return true;
    }
};

// Whether a memo or a signal keeps its value as one word whose == compares
// its bits (MemoComputation::run, ReactiveNode::word): an integer or a
// pointer of at most a word's size, types whose == nobody can define. What
// the value leaves of the word is zero, so that the runtime compares words.
template <typename T>
inline constexpr bool kept_as_word =
    sizeof(T) <= sizeof(std::uint64_t) && (std::is_integral_v<T> || std::is_pointer_v<T>);

template <typename T>
std::uint64_t to_word(T value) {
    std::uint64_t word = 0;
    std::memcpy(&word, &value, sizeof value);
    return word;
}
template <typename T>
T from_word(std::uint64_t word) {
    T value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// The thread's gate: its runtime's read path while the runtime lives and
// nobody holds it, else null, so that a hold or a read tests one per-thread
// pointer (null is either a hold further up the stack or a runtime not built
// yet or gone, which the slow path tells apart).
//
// Beside it, so that a read reaches both from one address: a signal the run
// on top has read already (its key's bits) and its value cell (fixed for a
// signal's life). A read of it again needs neither the node nor its
// tracking, nor a look at the gate. It is remembered only with the gate
// open, for a cell of the type its handles read (all handles of a signal
// are copies of one Signal<T>) that no write holds, and forgotten (zero,
// which no handle's key is) by every hold as it closes the gate, and when
// the runtime recovers or goes. Every step that changes the frame on top,
// begins a run, disposes a node or begins a write's hold on a cell takes a
// hold, so a match is always a live signal read in the present run, whose
// cell its handle may copy from with no test.
struct ReadGate {
    ReadPath* path = nullptr;
    std::uint64_t repeat_key = 0;
    // What the remembered signal's value is: its cell, or its node's word for
    // a signal of a word (signal.h) that has no cell.
    ValueCell* repeat_cell = nullptr;
    const std::uint64_t* repeat_word = nullptr;
    // No member functions: the fields are read and written by name. A member
    // call on the thread-local makes -fsanitize=null check its address, and
    // g++ 12 at -O2 tests that address with the flags of an initial-exec
    // "add x@gottpoff(%rip), %reg", which the linker rewrites into a lea
    // (no flags) when it links an executable: the check then reads flags
    // left by an earlier instruction and reports the live gate as null.
};
extern thread_local constinit ReadGate t_open;

inline void ReadPath::forget_repeat() { t_open.repeat_key = 0; }

// Out of line: the tracking of a read that links anew or looks among the
// run's confirmed sources, with the runtime free and the node live; answers
// the node's value cell.
ValueCell* track_new_read(ReactiveNode& node);
// The same tracking for the read of a memo kept as a word, which reads the
// node's word and needs no cell.
void track_new_word_read(ReactiveNode& node);

// The rest of the inline read, out of line so that what the handles inline
// stays small: the node looked up by its key (the untracked read, a
// repeated read, one not at the next place). `Value` is what the handle
// expects the cell to hold.
template <NodeKind Kind, typename Value, typename Slow>
[[gnu::noinline]] ValueCell* read_cell_by_lookup(ReadPath* path, std::uint64_t bits, Slow slow) {
    ReactiveNode* node = path->find_handle_key(std::bit_cast<ReactiveKey>(bits));
    if (node == nullptr) [[unlikely]]
        return slow();
    if constexpr (Kind != NodeKind::Signal) {
        if (node->state != NodeState::Clean) [[unlikely]]
            return slow();
    }
    ReactiveNode* observer = path->top_observer;
    if (observer == nullptr) return node->value.get();
    // Not at the next place: a repeated read, or one to link anew (or one
    // of an observer pushed outside a run).
    if (observer->tracking && node->read_serial == observer->run_serial) {
        if constexpr (Kind == NodeKind::Signal) {
            // Remembered only as the handle's checks would pass it, so that
            // a read of it again checks nothing (`repeated_value`).
            ValueCell* cell = node->value.get();
            if (cell->holds(type_tag<Value>()) && cell->borrow_state() >= 0) [[likely]] {
                t_open.repeat_key = bits;
                t_open.repeat_cell = cell;
            }
        }
        return node->value.get();
    }
    return track_new_read(*node);
}

// The inline reads' first look: the node named by `bits` when it is the
// source of the next link of the observer on top (a tracked run's), with
// that link confirmed; else null. A memo found there out of date sets
// `stale` and changes nothing, for the runtime's path to bring it up to date.
template <NodeKind Kind>
[[gnu::always_inline]] inline ReactiveNode* confirm_next_link(ReadPath* path, std::uint64_t bits, bool& stale) {
    ReactiveNode* observer = path->top_observer;
    if (observer != nullptr && observer->tracking) [[likely]] {
        Link* next = observer->cursor != nullptr ? observer->cursor->next_source : observer->sources_head;
        if (next != nullptr) {
            ReactiveNode* source = next->source;
            if (source->key_bits() == bits) [[likely]] {
                if constexpr (Kind != NodeKind::Signal) {
                    if (source->state != NodeState::Clean) [[unlikely]] {
                        stale = true;
                        return nullptr;
                    }
                }
                const std::uint64_t run = observer->run_serial;
                source->read_serial = run;
                observer->cursor = next;
                return source;
            }
        }
    }
    return nullptr;
}

// The inline read: the value cell of the live node named by `bits` (for a
// memo, only when it is up to date), with the read tracked; what `slow`
// answers when the read must take the runtime's path, having changed
// nothing then but a tracking that path repeats as a repeated read. `bits`
// is a handle's, and `Kind` the kind of node its handle names (a signal is
// never out of date, and a live signal or an up-to-date memo has a cell).
//
// A run reads its sources mostly in the order of its last run, so the read
// first looks at the observer's next link: its source is a live node (a
// disposal unhooks the links of what it removes), and a live node whose
// version and index are the key's is the node the handle names, so the
// match stands for the lookup, its version check and the test for a
// repeated read (the link after the confirmed ones is not confirmed yet).
//
// `path` is t_open as the caller loaded it and `bits` the key as one word,
// so that the repeat test, the link's test and the lookup load it once. A
// signal whose value copies without running code was looked for among the
// remembered already (`repeated_value`). Always inlined, for memos too:
// the call a computation of two reads made cost more than the code it saved.
template <NodeKind Kind, typename Value, typename Slow>
[[gnu::always_inline]] inline ValueCell* usual_read_cell(ReadPath* path, std::uint64_t bits, Slow slow) {
    if (path == nullptr) [[unlikely]]
        return slow();
    if constexpr (Kind == NodeKind::Signal && !copies_without_code<Value>) {
        if (t_open.repeat_key == bits) return t_open.repeat_cell;
    }
    bool stale = false;
    if (ReactiveNode* source = confirm_next_link<Kind>(path, bits, stale)) [[likely]]
        return source->value.get();
    if (stale) [[unlikely]]
        return slow();
    return read_cell_by_lookup<Kind, Value>(path, bits, slow);
}

// The read of a memo kept as a word (ReactiveNode::word), as usual_read_cell
// reads a memo: the word of the live, up-to-date memo named by `bits`, with
// the read tracked, or what `slow` answers (the same word, from the cell the
// runtime's path hands out). The node's word is the memo's value while its
// cell is the one the word belongs to; a handle of the memo's own type is
// the only reader (a Memo<T> names only memos made as Memo<T>), and a cell
// put in by other means takes the path that checks its type.
template <typename Slow>
[[gnu::always_inline]] inline std::uint64_t word_or(const ReactiveNode& node, Slow slow) {
    if (node.value.get() == node.word_cell) [[likely]]
        return node.word;
    return slow();
}

template <typename Slow>
[[gnu::noinline]] std::uint64_t read_word_by_lookup(ReadPath* path, std::uint64_t bits, Slow slow) {
    ReactiveNode* node = path->find_handle_key(std::bit_cast<ReactiveKey>(bits));
    if (node == nullptr || node->state != NodeState::Clean) [[unlikely]]
        return slow();
    ReactiveNode* observer = path->top_observer;
    if (observer != nullptr && !(observer->tracking && node->read_serial == observer->run_serial))
        track_new_word_read(*node);
    return word_or(*node, slow);
}

template <typename Slow>
[[gnu::always_inline]] inline std::uint64_t usual_read_word(ReadPath* path, std::uint64_t bits, Slow slow) {
    if (path == nullptr) [[unlikely]]
        return slow();
    bool stale = false;
    if (ReactiveNode* source = confirm_next_link<NodeKind::Memo>(path, bits, stale)) [[likely]]
        return word_or(*source, slow);
    if (stale) [[unlikely]]
        return slow();
    return read_word_by_lookup(path, bits, slow);
}

// The read of a signal of a word while it has no cell: its node's word,
// with the read tracked as usual_read_cell tracks a signal's, or what `slow`
// answers (the runtime's path, which also reads a cell made meanwhile). A
// Signal<T> names only signals made as Signal<T>, so the word is a T's. A
// signal read again in the run is remembered by its word.
template <typename Slow>
[[gnu::noinline]] std::uint64_t read_signal_word_by_lookup(ReadPath* path, std::uint64_t bits, Slow slow) {
    ReactiveNode* node = path->find_handle_key(std::bit_cast<ReactiveKey>(bits));
    if (node == nullptr || node->value != nullptr) [[unlikely]]
        return slow();
    ReactiveNode* observer = path->top_observer;
    if (observer != nullptr) {
        if (observer->tracking && node->read_serial == observer->run_serial) {
            t_open.repeat_key = bits;
            t_open.repeat_word = &node->word;
        } else {
            track_new_word_read(*node);
        }
    }
    return node->word;
}

// A signal that has been given its cell is read from it (`from_cell`) once
// its link is confirmed, as usual_read_cell reads any other signal's.
template <typename Slow, typename FromCell>
[[gnu::always_inline]] inline std::uint64_t usual_read_signal_word(ReadPath* path, std::uint64_t bits, Slow slow,
                                                                   FromCell from_cell) {
    // Only the lookup below remembers a signal of a word, and every hold
    // forgets it, so a remembered key of this handle's is its word's. Asked
    // first, as repeated_value is: a run that reads a signal again reads it
    // many times, and its next link is some other source's.
    if (t_open.repeat_key == bits) return *t_open.repeat_word;
    if (path == nullptr) [[unlikely]]
        return slow();
    bool stale = false;
    if (ReactiveNode* source = confirm_next_link<NodeKind::Signal>(path, bits, stale)) [[likely]] {
        if (source->value == nullptr) [[likely]]
            return source->word;
        return from_cell(*source->value);
    }
    return read_signal_word_by_lookup(path, bits, slow);
}

// The value of the signal named by `bits` when the run on top has read it
// already and it was remembered (by t_open), else null. A copy that runs no
// code cannot begin a write meanwhile, so such a value is copied with no
// test of its own.
template <typename T>
[[gnu::always_inline]] inline const T* repeated_value(std::uint64_t bits) {
    if (t_open.repeat_key != bits) return nullptr;
    return &static_cast<const TypedCell<T>*>(t_open.repeat_cell)->value;
}

}  // namespace vesk_reactive::detail
