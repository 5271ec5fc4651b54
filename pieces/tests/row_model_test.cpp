// Row keys, the list row model, row handles, readers and row effects.

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <any>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "piece_test_support.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/pieces/structure/list_model.h"
#include "vesk/pieces/structure/row_effects.h"
#include "vesk/pieces/structure/row_key.h"
#include "vesk/pieces/structure/sidebar_rows.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"
#include "vesk/spec/draw_item.h"

namespace vesk_pieces::testing {
namespace {

using vesk_reactive::Runtime;
using vesk_reactive::Signal;

// --- Row keys ----------------------------------------------------------------

std::uint64_t openssl_siphash13(const std::string& bytes) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    unsigned char key[16] = {};
    unsigned int size = 8, c_rounds = 1, d_rounds = 3;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
        OSSL_PARAM_construct_end(),
    };
    EXPECT_EQ(EVP_MAC_init(ctx, key, sizeof key, params), 1);
    EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    unsigned char out[8];
    std::size_t len = 0;
    EVP_MAC_final(ctx, out, &len, sizeof out);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(out[i]) << (8 * i);
    return v;
}

TEST(RowKeys, GoldenValues) {
    EXPECT_EQ(row_key(std::string_view("")), 0x30406ea523c53defULL);
    EXPECT_EQ(row_key(std::uint64_t{0}), 0xbd60acb658c79e45ULL);
    EXPECT_EQ(row_key(std::string_view("discover")), 0x14122b8a88344471ULL);
    EXPECT_EQ(row_key(std::uint64_t{12}), 0x819e0257143b0bb8ULL);
}

TEST(RowKeys, RandomTextsAndIntegersMatchOpenSsl) {
    std::mt19937_64 rng(25);
    for (int i = 0; i < 10000; ++i) {
        std::string text(rng() % 300, '\0');  // across the 256-byte stack buffer
        for (char& c : text) c = static_cast<char>(rng());
        ASSERT_EQ(row_key(text), openssl_siphash13(text + '\xff')) << "length " << text.size();
        const std::uint64_t n = rng();
        std::string le(8, '\0');
        for (int b = 0; b < 8; ++b) le[b] = static_cast<char>(n >> (8 * b));
        ASSERT_EQ(row_key(n), openssl_siphash13(le));
    }
}

// --- List model --------------------------------------------------------------

using TextModel = ListModel<std::string, std::string>;

class RowModel : public PieceTest {
protected:
    std::shared_ptr<TextModel> model(std::vector<std::string>& items) {
        return TextModel::create(std::make_shared<const std::function<std::vector<std::string>()>>([&items] { return items; }),
                                 std::make_shared<const std::function<std::string(const std::string&)>>(
                                     [](const std::string& s) { return s.substr(0, 1); }));
    }
};

TEST_F(RowModel, AnUnloadedModelHasNoRows) {
    std::vector<std::string> items{"a"};
    auto m = model(items);
    EXPECT_EQ(m->len(), 0u);
    EXPECT_EQ(m->key_at(0), 0u);
    EXPECT_FALSE(m->row_handle(0));
    EXPECT_TRUE(m->keys_for({0, 1}).empty());
    items.clear();
    EXPECT_TRUE(m->reload().empty());
}

TEST_F(RowModel, KeysFollowTheRowsThroughReloadMoveAndRemove) {
    std::vector<std::string> items{"a1", "b1", "c1", "a2"};
    auto m = model(items);
    const auto keys = m->reload();
    EXPECT_EQ(keys, m->keys());
    EXPECT_EQ(keys[0], keys[3]);  // equal key values, equal row keys
    EXPECT_EQ(m->index_of(keys[3]), 0u);
    EXPECT_EQ(m->keys_for({5, 0, 5}), (std::vector<std::string>{"a"}));
    EXPECT_EQ(m->keys_for({2, 0}), (std::vector<std::string>{"c", "a"}));

    items = {"a", "b", "c"};
    m->reload();
    const auto before = m->keys();
    m->move_row(0, 2);
    EXPECT_EQ(*m->item_at(2), "a");
    EXPECT_EQ(m->keys(), (std::vector<std::uint64_t>{before[1], before[2], before[0]}));
    m->move_row(1, 3);  // out of range: nothing
    EXPECT_EQ(*m->item_at(0), "b");
    m->remove_at(0);
    EXPECT_EQ(m->keys(), (std::vector<std::uint64_t>{before[2], before[0]}));
    m->remove_at(7);
    EXPECT_EQ(m->len(), 2u);
}

TEST_F(RowModel, AKeyFunctionAndSubscribersThatReadTheModelDoNotConflict) {
    std::vector<std::string> items{"a", "b", "c", "d", "e", "f", "g", "h"};
    std::shared_ptr<TextModel> m;
    std::vector<std::uint64_t> seen_len;
    m = TextModel::create(std::make_shared<const std::function<std::vector<std::string>()>>([&items] { return items; }),
                          std::make_shared<const std::function<std::string(const std::string&)>>(
                              [&m, &seen_len](const std::string& s) {
                                  seen_len.push_back(m->len());
                                  return s;
                              }));
    m->reload();
    auto handle = m->row_handle(3);
    ASSERT_TRUE(handle);
    std::vector<std::string> order;
    vesk_reactive::reacting_effect(
        vesk_reactive::EffectPriority{}, [&] { return handle->key(); },
        [&](const std::string& k) { order.push_back("key " + k + " len " + std::to_string(m->len())); });
    vesk_reactive::reacting_effect(
        vesk_reactive::EffectPriority{}, [&] { return handle->get(); },
        [&](const std::string& v) { order.push_back("item " + v); });
    order.clear();
    m->update_row(*handle, 7);
    Runtime::run_turn();
    EXPECT_EQ(order, (std::vector<std::string>{"key h len 8", "item h"}));
    m->update_row(*handle, 7);  // the same row: still notified
    Runtime::run_turn();
    EXPECT_EQ(order.size(), 4u);
    m->update_row(*handle, 8);  // past the end: untouched
    Runtime::run_turn();
    EXPECT_EQ(order.size(), 4u);
    EXPECT_EQ(seen_len.back(), 8u);
}

// --- Readers over the sidebar row --------------------------------------------

struct Route {
    std::string key;
    std::string_view path() const { return key; }
    friend bool operator==(const Route&, const Route&) = default;
};
using Row = SidebarRow<Route>;

SidebarHandle<Route> handle_of(Row row) {
    std::string key = row.key;
    return SidebarHandle<Route>(Signal<Row>(std::move(row)), Signal<std::string>(std::move(key)));
}

TEST_F(RowModel, ReadersOfHeaderAndItemRows) {
    Row header;
    header.key = "header:places";
    header.title = "Places";
    const auto h = handle_of(header);
    auto marks = std::make_shared<const std::function<std::vector<Route>()>>([] { return std::vector<Route>{{"paris"}}; });
    auto progress = std::make_shared<const std::function<std::vector<std::pair<Route, std::optional<double>>>()>>([] {
        return std::vector<std::pair<Route, std::optional<double>>>{{{"rome"}, std::nullopt}, {{"paris"}, 0.5}};
    });
    EXPECT_TRUE(readers::header_test<Route>(h)());
    EXPECT_FALSE(readers::has_icon_name<Route>(h)());
    EXPECT_EQ(readers::title_text<Route>(h)(), "Places");
    EXPECT_FALSE(readers::route_listed<Route>(h, marks)());
    EXPECT_EQ(readers::route_progress<Route>(h, progress)(), 2);

    Row item;
    item.route = Route{"paris"};
    item.key = "item:paris";
    item.icon_name = "/icons/paris.svg";
    const auto i = handle_of(item);
    EXPECT_EQ(readers::icon_text<Route>(i, true)(), "");  // no fallback to the primary name
    EXPECT_TRUE(readers::icon_is_file<Route>(i, false)());
    EXPECT_TRUE(readers::route_listed<Route>(i, marks)());
    EXPECT_FALSE(readers::route_listed<Route>(i, std::nullopt)());
    EXPECT_EQ(readers::route_progress<Route>(i, progress)(), 1);
    EXPECT_EQ(readers::badge_text<Route>(i)(), "");

    struct Case {
        std::optional<std::string> name;
        bool file;
    };
    for (const Case& c : {Case{"/a", true}, Case{"symbol", false}, Case{"", false}, Case{std::nullopt, false}}) {
        Row r = item;
        r.icon_name = c.name;
        EXPECT_EQ(readers::icon_is_file<Route>(handle_of(r), false)(), c.file);
    }
}

// --- Row effects -------------------------------------------------------------

TEST_F(RowModel, ElementIdsAreKeyedAndPercentEncoded) {
    struct Case {
        std::string key;
        std::string id;
    };
    for (const Case& c : {Case{"header:New York & Co", "sidebar:header%3ANew%20York%20%26%20Co"},
                          Case{"a-b.c_d~E", "sidebar:a-b.c_d~E"}}) {
        const NodeId n = NativeLabel("row").build(root());
        Signal<std::string> key(c.key);
        row_element_id_effect([key] { return key.get(); }, ids::kSidebar, n);
        EXPECT_EQ(tree().node(n)->element_id, c.id);
    }
    const NodeId city = NativeLabel("city").build(root());
    Signal<std::uint64_t> k(12);
    row_element_id_effect([k] { return decimal_key(k.get()); }, ids::kSidebar, city);
    EXPECT_EQ(tree().node(city)->element_id, "sidebar:12");
    k.set(0);
    Runtime::run_turn();
    EXPECT_EQ(tree().node(city)->element_id, "sidebar:0");
}

TEST_F(RowModel, RowShapesApplyOnlyChangesAndNaNAlways) {
    const NodeId cell = NativeLabel("cell").build(root());
    Signal<double> a(1);
    int computes = 0;
    const auto h = handle_of(Row{});
    auto shape = std::make_shared<const std::function<vesk_core::RowShape(const SidebarHandle<Route>&)>>(
        [a, &computes](const SidebarHandle<Route>&) {
            ++computes;
            return vesk_core::RowShape::four({a.get(), 0, 0, 0});
        });
    std::uint64_t accesses_before = vesk_core::pump_cycle();
    row_shape_effect<SidebarHandle<Route>>(shape, h, vesk_core::RowShape::four({1, 0, 0, 0}), cell, 0);
    EXPECT_EQ(vesk_core::pump_cycle(), accesses_before);  // unchanged: no tree call
    EXPECT_FALSE(vesk_core::RowShape::four({std::nan(""), 0, 0, 0}) == vesk_core::RowShape::four({std::nan(""), 0, 0, 0}));
    EXPECT_FALSE(vesk_core::RowShape() == vesk_core::RowShape());
    EXPECT_TRUE(vesk_core::RowShape::other(4, 1, std::nullopt) == vesk_core::RowShape::other(4, 1, std::nullopt));
    EXPECT_EQ(computes, 1);
}

TEST_F(RowModel, ProgressRingSweepsAreClampedAndInset) {
    struct Case {
        double progress;
        double sweep;
    };
    for (const Case& c : {Case{1.7, 360}, Case{-0.2, 0}, Case{0.25, 90}, Case{std::nan(""), 0}}) {
        const DrawItems items = progress_ring_items(30, 20, c.progress, std::nullopt);
        const auto& stroke = std::get<vesk_spec::Stroke>(items.at(0));
        const auto& arc = std::get<vesk_spec::Arc>(stroke.shape);
        EXPECT_EQ(arc.sweep, c.sweep);
        EXPECT_EQ(arc.start, -90);
        EXPECT_EQ(arc.width, 28);
        EXPECT_EQ(arc.height, 18);
        EXPECT_EQ(stroke.style.width, 2);
        EXPECT_EQ(std::get<vesk_core::ThemeColor>(stroke.paint), vesk_core::ThemeColor::role(0));
    }
    const auto unknown = std::get<vesk_spec::Arc>(std::get<vesk_spec::Stroke>(progress_ring_items(0, 0, 1, {})[0]).shape);
    EXPECT_EQ(unknown.width, 0);
}

TEST_F(RowModel, TheSidebarRingDrawsTheRowsProgressInItsTint) {
    Row item;
    item.route = Route{"paris"};
    item.icon_tint = vesk_core::ThemeColor::fixed({0, 1, 0, 1});
    const auto h = handle_of(item);
    Signal<std::optional<double>> value(std::nullopt);
    auto progress = std::make_shared<const std::function<std::vector<std::pair<Route, std::optional<double>>>()>>(
        [value] { return std::vector<std::pair<Route, std::optional<double>>>{{{"paris"}, value.get()}}; });
    EXPECT_EQ(sidebar_row_progress<Route>(h, progress), 0);
    const NodeId canvas = sidebar_progress_ring<Route>(h, progress).build(root());
    value.set(0.5);
    Runtime::run_turn();
    EXPECT_EQ(mock().drawings_of(tree().node(canvas)->native_view).size(), 2u);
}

TEST_F(RowModel, TheDisclosureTapTogglesOnlyRowsWithChildren) {
    Signal<TreeRowItem> item(TreeRowItem{7, 1});
    std::vector<std::pair<std::uint64_t, bool>> set;
    bool expanded = true;
    auto reaction = row_tap_toggle(
        item, [](std::uint64_t key) { return key == 7; }, [&](std::uint64_t) { return expanded; },
        [&](std::uint64_t key, bool state) { set.emplace_back(key, state); });
    reaction(vesk_core::NodeEvent(vesk_core::event::Toggled{true}));
    reaction(vesk_core::NodeEvent(vesk_core::event::Tap{}));
    item.set(TreeRowItem{8, 1});
    reaction(vesk_core::NodeEvent(vesk_core::event::Tap{}));
    EXPECT_EQ(set, (std::vector<std::pair<std::uint64_t, bool>>{{7, false}}));
}

// --- Sidebar row pieces ------------------------------------------------------

TEST_F(RowModel, TheSidebarListRowFollowsItsHandleAndTapsWithIt) {
    Row header;
    header.key = "header:x";
    header.title = "X";
    Row item;
    item.route = Route{"paris"};
    item.key = "item:paris";
    item.title = "Paris";
    const auto h = handle_of(item);
    std::vector<std::string> built;
    SidebarRowContent<Route> content{
        [](const SidebarHandle<Route>& hh) { return readers::header_test<Route>(hh)(); },
        [&built](const SidebarHandle<Route>&) {
            built.push_back("header");
            return box_piece(EmptyPiece());
        },
        [&built](const SidebarHandle<Route>&) {
            built.push_back("item");
            return box_piece(NativeLabel("Paris"));
        }};
    std::vector<std::string> taps;
    auto tap = std::make_shared<const std::function<void(const SidebarHandle<Route>&, const int&, const vesk_core::NodeEvent&)>>(
        [&taps](const SidebarHandle<Route>& hh, const int& value, const vesk_core::NodeEvent&) {
            taps.push_back(vesk_reactive::untrack([&] { return hh.key(); }) + " " + std::to_string(value));
        });
    const NodeId cell = EmptyPiece().build(root());
    const NodeId row = sidebar_list_row<Route, int>(h, 5, tap, content, cell);
    EXPECT_EQ(built, (std::vector<std::string>{"item"}));
    EXPECT_EQ(tree().node(vesk_core::tree_resolve_alias(row))->element_id, "sidebar:item%3Aparis");
    EXPECT_TRUE(vesk_core::tree_menu_for(row));  // held by the row's native label

    h.key_signal().set("header:x");
    h.item_signal().set(header);
    Runtime::run_turn();
    EXPECT_EQ(built, (std::vector<std::string>{"item", "header"}));
    EXPECT_EQ(tree().node(vesk_core::tree_resolve_alias(row))->element_id, "sidebar:header%3Ax");
    vesk_core::post_event(row, vesk_core::NodeEvent(vesk_core::event::Tap{}));
    EXPECT_EQ(taps, (std::vector<std::string>{"header:x 5"}));
}

}  // namespace
}  // namespace vesk_pieces::testing
