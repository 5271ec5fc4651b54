// The structural pieces' hot paths, each checking its result.
//
// row_keys_vesk / row_keys_openssl: the row keys of 10,000 texts and 10,000
// integers, by our SipHash-1-3 and by OpenSSL's SIPHASH MAC (c-rounds 1,
// d-rounds 3), its peer in the same run; the values are compared before the
// run and the program prints openssl / vesk (≥ 1 means at least its rate).
// list_model_reload: ListModel::reload of 10,000 items (aim: ≤ 1 ms).
// update_row / fresh_row: rebinding a row read by three computed labels,
// beside building that row afresh (aim: ≤ 1/5).
// canvas_unchanged / canvas_changed: a 2,000-item canvas redrawn to the same
// list (nothing sent) and to a changed one (encoded and sent) (aim: ≤ 1/2).
// offset_events: 10,000 user offset reports through the scroll binding;
// sync_500_anchors: one synchronisation over 500 element-id anchors. No
// peer exists for these two; their times are reported.

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mock_tree.h"
#include "ratio_reporter.h"
#include "vesk/core/core_state.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/canvas/canvas.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/scroll_state/scroll_state.h"
#include "vesk/pieces/structure/list_model.h"
#include "vesk/pieces/structure/row_key.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace {

using vesk_core::NodeId;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;

// Used for the texts, for the integers and for the list model's length, so one iteration of either
// row key benchmark hashes 20,000 keys.
constexpr int kKeys = 10'000;

using vesk_bench::check;

// Refers to the mock of the tree made last; fresh_tree replaces it, so counts must be read before
// another tree is made.
vesk_core::MockToolkit* mock = nullptr;

NodeId fresh_tree() {
    const vesk_bench::MockTree tree = vesk_bench::fresh_mock_tree();
    mock = tree.mock;
    return tree.root;
}

// --- Row keys ----------------------------------------------------------------

const std::vector<std::string>& texts() {
    // Made once, at the first call. The key comparison in main comes before the benchmarks and so
    // pays for it. The largest product, 9,999 * 7919 = 79,182,081, fits in an int, and no two
    // texts are equal.
    static const std::vector<std::string> t = [] {
        std::vector<std::string> v;
        for (int i = 0; i < kKeys; ++i) v.push_back("item:city-" + std::to_string(i * 7919));
        return v;
    }();
    return t;
}

// Keeps one fetched algorithm and one context for many hashes, so that fetching and configuring
// are not repeated per key. The algorithm must stay declared before the context, whose initializer
// uses it.
struct OpenSslSip {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    OpenSslSip() {
        unsigned char key[16] = {};
        // The parameter array holds pointers to these locals, not their values, so they must live
        // until EVP_MAC_init has read them. The size of 8 bytes matches the 64-bit result that
        // hash assembles.
        unsigned int size = 8, c = 1, d = 3;
        OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
                               OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c),
                               OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d), OSSL_PARAM_construct_end()};
        EVP_MAC_init(ctx, key, sizeof key, params);
    }
    ~OpenSslSip() {
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
    // Hashes the data and then the tail as one continuous message; two updates spare the caller
    // from copying both into one buffer. A tail length of zero skips the second update.
    std::uint64_t hash(const unsigned char* data, std::size_t n, const unsigned char* tail, std::size_t tail_n) {
        EVP_MAC_init(ctx, nullptr, 0, nullptr);  // same key, fresh state
        EVP_MAC_update(ctx, data, n);
        if (tail_n) EVP_MAC_update(ctx, tail, tail_n);
        unsigned char out[8];
        std::size_t len = 0;
        EVP_MAC_final(ctx, out, &len, sizeof out);
        std::uint64_t v = 0;
        // Reads the output as little-endian whatever the machine's byte order: output bytes 02 01
        // followed by zeros give 258.
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(out[i]) << (8 * i);
        return v;
    }
    // A text is hashed with one byte 0xff after it, so "a" goes in as the two bytes 61 ff. The
    // comparison in main requires this to give the same value as row_key.
    std::uint64_t text(const std::string& s) {
        const unsigned char ff = 0xff;
        return hash(reinterpret_cast<const unsigned char*>(s.data()), s.size(), &ff, 1);
    }
    // An integer goes in as its eight bytes, lowest first and with no tail: 258 becomes 02 01 and
    // six zero bytes.
    std::uint64_t integer(std::uint64_t n) {
        unsigned char le[8];
        for (int b = 0; b < 8; ++b) le[b] = static_cast<unsigned char>(n >> (8 * b));
        return hash(le, 8, nullptr, 0);
    }
};

void row_keys_vesk(benchmark::State& state) {
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::string& t : texts()) sum += vesk_pieces::row_key(t);
        for (std::uint64_t i = 0; i < kKeys; ++i) sum += vesk_pieces::row_key(i);
    }
    // Using the sum keeps the hashing from being optimised away. It is unsigned, so its overflow
    // merely wraps.
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(row_keys_vesk);

void row_keys_openssl(benchmark::State& state) {
    // Made outside the loop, so the fetch and the setting of the rounds are not timed; the
    // reinitialisation for each key is.
    OpenSslSip sip;
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::string& t : texts()) sum += sip.text(t);
        for (std::uint64_t i = 0; i < kKeys; ++i) sum += sip.integer(i);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(row_keys_openssl);

// --- List model --------------------------------------------------------------

using TextModel = vesk_pieces::ListModel<std::string, std::string>;

// The loader returns by value, so each call copies the 10,000 strings. The key of an item is its
// own text, which is why the reload check can compare against row_key of the text.
std::shared_ptr<TextModel> text_model() {
    return TextModel::create(std::make_shared<const std::function<std::vector<std::string>()>>([] { return texts(); }),
                             std::make_shared<const std::function<std::string(const std::string&)>>(
                                 [](const std::string& s) { return s; }));
}

void list_model_reload(benchmark::State& state) {
    auto model = text_model();
    for (auto _ : state) {
        const auto keys = model->reload();
        benchmark::DoNotOptimize(keys.data());
    }
    check(model->len() == kKeys && model->key_at(5) == vesk_pieces::row_key(texts()[5]), "reload keys");
}
BENCHMARK(list_model_reload)->Unit(benchmark::kMicrosecond);

vesk_pieces::Container<vesk_pieces::PieceList<vesk_pieces::Label, vesk_pieces::Label, vesk_pieces::Label>> row_of(
    const TextModel::Handle& h) {
    // Each label has its own computed source, which reads the row through the handle, so rebinding
    // the handle reaches all three. For "item:city-7919" they show the whole text, "city-7919" and
    // "7919". The min is needed because substr throws when the start lies beyond the end; a
    // shorter text gives an empty label.
    auto reader = [h](std::size_t from) {
        return vesk_pieces::Source<std::string>::computed([h, from] {
            return h.with([from](const std::string& s) { return s.substr(std::min(from, s.size())); });
        });
    };
    return vesk_pieces::stack(0, 0, vesk_pieces::Label(reader(0)), vesk_pieces::Label(reader(5)),
                              vesk_pieces::Label(reader(10)));
}

void update_row(benchmark::State& state) {
    const NodeId root = fresh_tree();
    auto model = text_model();
    // The model needs its rows loaded before a handle to row 0 can be taken.
    model->reload();
    auto handle = *model->row_handle(0);
    row_of(handle).build(root);
    std::uint64_t i = 0;
    const std::size_t before = mock->count("update_view");
    for (auto _ : state) {
        // The index is raised first, so the first rebinding goes from row 0 to row 1 and is a real
        // change; after row 9,999 it wraps to 0. The number is part of all three slices, so each
        // step changes every label.
        model->update_row(handle, ++i % kKeys);
        Runtime::run_turn();
    }
    // Allows for one rebinding's worth of updates to be absent: with 100 iterations at least 297
    // are required.
    check(mock->count("update_view") - before >= 3 * static_cast<std::size_t>(state.iterations()) - 3,
          "each rebinding updates the three labels");
}
BENCHMARK(update_row);

void fresh_row(benchmark::State& state) {
    const NodeId root = fresh_tree();
    auto model = text_model();
    model->reload();
    std::uint64_t i = 0;
    for (auto _ : state) {
        // The row gets an owner of its own, so that disposing it ends the reactive work created
        // during the build.
        const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
        const NodeId row = vesk_reactive::with_owner(owner, [&] { return row_of(*model->row_handle(++i % kKeys)).build(root); });
        state.PauseTiming();
        // Cleaning up is untimed, but it must happen in each iteration: otherwise rows and their
        // computed sources would pile up under the root. The owner goes first, then the nodes.
        vesk_reactive::Owner::dispose(owner);
        vesk_core::tree_remove_node(row);
        state.ResumeTiming();
    }
    check(vesk_core::tree_child_count(root) == 0, "every fresh row was removed");
}
BENCHMARK(fresh_row);

// --- Canvas ------------------------------------------------------------------

void canvas_redraw(benchmark::State& state, bool changed) {
    const NodeId root = fresh_tree();
    Signal<double> value(1);
    vesk_pieces::Canvas([value](vesk_pieces::DrawItems& items, double, double) {
        // Reading the signal inside the drawing function is what ties the canvas to it. The value
        // is the y of all 2,000 rectangles, so one step makes every item differ.
        const double v = value.get();
        items.reserve(2000);
        for (int i = 0; i < 2000; ++i) {
            items.push_back(vesk_spec::Fill{vesk_spec::Rect{double(i), v, 4, 4}, vesk_core::ThemeColor::fixed({1, 0, 0, 1})});
        }
    }).build(root);
    // Taken after the build, so the first drawing is not counted.
    const std::size_t before = mock->count("draw_canvas");
    double v = 1;
    for (auto _ : state) {
        // Without the step the signal is set to 1 again, the value it was created with, and the
        // check then demands that no drawing is sent.
        if (changed) v += 1;
        value.set(v);
        Runtime::run_turn();
    }
    const std::size_t draws = mock->count("draw_canvas") - before;
    check(changed ? draws == static_cast<std::size_t>(state.iterations()) : draws == 0, "draws sent");
}
void canvas_unchanged(benchmark::State& state) { canvas_redraw(state, false); }
void canvas_changed(benchmark::State& state) { canvas_redraw(state, true); }
BENCHMARK(canvas_unchanged);
BENCHMARK(canvas_changed);

// --- Scroll binding ----------------------------------------------------------

void offset_events(benchmark::State& state) {
    fresh_tree();
    vesk_pieces::ScrollState scroll = vesk_pieces::ScrollState::create();
    auto binding = vesk_pieces::ScrollBinding::create({}, 0, scroll);
    NodeId node;
    vesk_core::with_tree([&](vesk_core::ElementTree& t) {
        // Creating a node by hand needs the concrete Tree; the reference cast throws if the tree
        // is of another type.
        auto& tree = dynamic_cast<vesk_core::Tree&>(t);
        node = tree.create_node("vesk.scroll", vesk_core::ScrollProps{}, binding, {}, true, true, {});
        tree.append_child(tree.main_root(), node);
        // Frame and content size are written directly, as no layout is run here. With 100 visible
        // out of 100,000, offsets may go up to 99,900, and the ones sent below stay under 90,000.
        tree.node(node)->frame = vesk_core::Rect{0, 0, 200, 100};
        tree.node(node)->content_size = vesk_core::Size{200, 100'000};
    });
    // Attaching needs the node's id, so the binding, already handed to create_node, learns its
    // node only now.
    binding->attach(node);
    binding->sync();
    double y = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10'000; ++i) {
            // Computed in integers, so the doubles are exact and can be compared with ==. The last
            // event of each round has 9,999 * 37 = 369,963, which leaves 9,963.
            y = (i * 37) % 90'000;
            mock->emit(node.packed(), vesk_core::NodeEvent(vesk_core::event::ScrollOffsetChanged{0, y}));
        }
    }
    // No turn is run in the loop, so the offset must have been stored while the event was being
    // emitted.
    check(scroll.position.get_untracked().offset->second == y, "the last offset is stored");
}
BENCHMARK(offset_events)->Unit(benchmark::kMillisecond);

void sync_500_anchors(benchmark::State& state) {
    fresh_tree();
    vesk_pieces::ScrollState scroll = vesk_pieces::ScrollState::create();
    auto binding = vesk_pieces::ScrollBinding::create({}, 0, scroll);
    NodeId node;
    vesk_core::with_tree([&](vesk_core::ElementTree& t) {
        auto& tree = dynamic_cast<vesk_core::Tree&>(t);
        node = tree.create_node("vesk.scroll", vesk_core::ScrollProps{}, binding, {}, true, true, {});
        tree.append_child(tree.main_root(), node);
        tree.node(node)->frame = vesk_core::Rect{0, 0, 200, 100};
        tree.node(node)->content_size = vesk_core::Size{200, 500 * 40.0};
        for (int i = 0; i < 500; ++i) {
            const NodeId a = tree.create_node("vesk.box", {}, std::make_shared<vesk_core::DefaultLayout>(), {}, true, false, {});
            tree.append_child(node, a);
            // The anchors are stacked without gaps: number 0 at 0, number 1 at 40, up to number
            // 499 at 19,960, filling the content height of 20,000.
            tree.node(a)->frame = vesk_core::Rect{0, i * 40.0, 200, 40};
            tree.set_element_id(a, "anchor" + std::to_string(i));
        }
    });
    binding->attach(node);
    // Offset 4,010 lies 10 below the top of anchor 100 and well under the largest offset, 19,900,
    // so there is no need for the synchronisation to clamp it.
    scroll.position.set(vesk_pieces::ScrollPosition{std::make_pair(0.0, 4010.0), std::nullopt});
    // The first synchronisation is done before the loop, so the timed ones repeat it over anchors
    // already recorded.
    binding->sync();
    for (auto _ : state) binding->sync();
    check(scroll.anchors.get_untracked().size() == 500 && scroll.position.get_untracked().offset->second == 4010.0,
          "anchors recorded, offset kept");
}
BENCHMARK(sync_500_anchors)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    {
        // Compared ahead of the benchmark set-up, so both implementations are checked even when a
        // filter selects neither. The inner scope frees the OpenSSL objects before anything is
        // timed.
        OpenSslSip sip;
        for (const std::string& t : texts()) check(vesk_pieces::row_key(t) == sip.text(t), "text keys equal OpenSSL's");
        for (std::uint64_t i = 0; i < kKeys; ++i) check(vesk_pieces::row_key(i) == sip.integer(i), "integer keys equal");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vesk_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Gives a's time over b's, or 0 when b has no time. Both must be registered in the same unit,
    // as the pairs below are.
    auto ratio = [&](const char* a, const char* b) {
        const double tb = reporter.time_of(b);
        return tb > 0 ? reporter.time_of(a) / tb : 0.0;
    };
    std::printf("row_keys_openssl / row_keys_vesk = %.2f (at least 1: our rate is at least OpenSSL's)\n",
                ratio("row_keys_openssl", "row_keys_vesk"));
    std::printf("update_row / fresh_row = %.3f (aim: at most 0.2)\n", ratio("update_row", "fresh_row"));
    std::printf("canvas_unchanged / canvas_changed = %.3f (aim: at most 0.5)\n", ratio("canvas_unchanged", "canvas_changed"));
    benchmark::Shutdown();
    return 0;
}
