// The tree piece over the mock toolkit: the rendering chosen from the
// backend's answer, the native tree's configuration, reactions and effects,
// and the list fallback with its rows, chevrons, indentation, selection
// correction and reveal.

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "poster_support.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/pieces/structure/tree_piece.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::Cap;
using vesk_core::CapSupport;
using vesk_core::NodeEvent;
using vesk_core::TreeUpdate;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;
namespace event = vesk_core::event;

// An item as an application would hold it: a flat row that names its parent by key, or nullopt for
// a root. The hierarchy exists only in these references, so a list can also describe a loop, as
// one test below does.
struct Entry {
    std::string key;
    std::optional<std::string> parent;
    friend bool operator==(const Entry&, const Entry&) = default;
};
using Entries = std::vector<Entry>;
using Tree = TreePiece<Entry>;

// The toolkit side of the tree knows rows by a 64-bit number and the application by text; tests
// use this to speak to the toolkit side.
std::uint64_t k(const std::string& text) { return row_key(text); }

// The first field is the part before the colon in an id's text: the row with key c2 has the id
// text "tree_row:c2".
const ::vesk_core::ElementIdDeclaration kRowId{"tree_row", "vesk.tests", "1", "", 0, true};

// The fixture holds one items signal and the node and owner of the latest build. A test sets the
// toolkit's answers, builds a tree, changes signals or posts events, calls turn, and then compares
// what the mock received or what the callbacks logged. The same checks serve the native tree and
// the list fallback, because node_ stands for whichever was built.
class Trees : public PosterTest {
protected:
    // The base has to be set up first. The signal sits in an optional so that it is made here and
    // not when the fixture is constructed.
    void SetUp() override {
        PosterTest::SetUp();
        // r1 > c1 > g; r1 > c2; r2.
        items_.emplace(Entries{{"r1", std::nullopt}, {"c1", "r1"}, {"g", "c1"}, {"c2", "r1"}, {"r2", std::nullopt}});
    }
    // A tree of the fixture's items whose rows record their keys.
    Tree make() {
        // The key is read untracked, so building a row does not subscribe to it. built_ grows only
        // when a row is really built, which is how the rebind test tells a rebuild from a rebind.
        return make_with([this](const Tree::Handle& h) {
            built_.push_back(h.key_signal().get_untracked());
            return box_piece(EmptyPiece());
        });
    }
    Tree make_with(std::function<BoxedPiece(const Tree::Handle&)> row) {
        // The copy is a handle to the same signal, so the function below needs no fixture pointer
        // and still sees every later change to items_.
        Signal<Entries> items = *items_;
        // The tracked read is what makes the tree follow the items; an untracked one would leave
        // it showing the list it was built with.
        return Tree(std::make_shared<const std::function<Entries()>>([items] { return items.get(); }),
                    std::make_shared<const std::function<std::string(const Entry&)>>([](const Entry& e) { return e.key; }),
                    std::make_shared<const std::function<std::optional<std::string>(const Entry&)>>(
                        [](const Entry& e) { return e.parent; }),
                    std::make_shared<const std::function<BoxedPiece(const Tree::Handle&)>>(std::move(row)));
    }
    // Disposes the previous build's owner first, so that no effect of the old tree answers to
    // signals that the new one shares with it. The drain then runs what the build posted, and
    // tests start from a settled tree.
    NodeId build(Tree tree) {
        if (owner_) vesk_reactive::Owner::dispose(*owner_);
        owner_ = vesk_reactive::Owner::create();
        node_ = vesk_reactive::with_owner(*owner_, [&] { return std::move(tree).build(root()); });
        loop().drain();
        return node_;
    }
    // Has to come before build, which is when the tree asks. The answer stays for later builds in
    // the same test, so tests that try both renderings build the native one first.
    void fallback() { mock().set_support_answer(Cap::Tree, CapSupport::Unsupported); }
    // The effects run first and the jobs they post run after them; drained the other way round,
    // those jobs would still be waiting when the test looks.
    void turn() {
        Runtime::run_turn();
        loop().drain();
    }
    void post(NodeEvent e) { vesk_core::post_event(node_, std::move(e)); }
    vesk_core::ViewRef view() const { return tree_->native_view(node_); }
    std::shared_ptr<const vesk_core::TreeListConfig> config() { return vesk_core::tree_config_of(node_); }

    // The native tree's updates as text: "reload", "+key", "-key",
    // "select a b", "reveal key"; keys by name.
    std::vector<std::string> tree_updates() {
        // Gathers everything sent since the view was made, not since the last clear_calls, so
        // tests either compare the whole history or take the part after an earlier count.
        std::vector<std::string> out;
        for (const std::any& u : mock().updates_of(view())) {
            const auto* t = std::any_cast<TreeUpdate>(&u);
            if (!t) continue;
            if (std::holds_alternative<TreeUpdate::Reload>(t->value)) out.push_back("reload");
            if (const auto* e = std::get_if<TreeUpdate::SetExpanded>(&t->value)) {
                out.push_back((e->expanded ? "+" : "-") + name(e->key));
            }
            if (const auto* s = std::get_if<TreeUpdate::SetSelection>(&t->value)) {
                std::string line = "select";
                for (auto key : s->keys) line += " " + name(key);
                out.push_back(line);
            }
            if (const auto* r = std::get_if<TreeUpdate::Reveal>(&t->value)) out.push_back("reveal " + name(r->key));
        }
        return out;
    }
    // A row key cannot be turned back into its text, so the known names are tried in turn. A key
    // that is not listed, such as that of "gone", reads as "?".
    std::string name(std::uint64_t key) const {
        for (const char* n : {"r1", "c1", "g", "c2", "r2", "h", "a", "b", "K", "B"}) {
            if (k(n) == key) return n;
        }
        return "?";
    }
    // The fallback list's rows as "name:depth".
    std::vector<std::string> list_rows() {
        std::vector<std::string> out;
        auto c = vesk_core::tree_list_config(node_);
        for (std::uint64_t i = 0; i < c->row_count(); ++i) {
            const std::uint64_t list_key = c->item_key(i);
            std::string found = "?";
            for (const char* n : {"r1", "c1", "g", "c2", "r2", "h", "a", "b", "K", "B"}) {
                // The fallback's list keys its rows by row_key of the tree's own 64-bit key, hence
                // the key taken twice.
                if (row_key(k(n)) == list_key) found = n;
            }
            out.push_back(found);
        }
        return out;
    }
    // Looks through the cells of every list host for the one that shows this handle, and gives the
    // none id if no cell does.
    NodeId cell_root(const vesk_core::ViewRef& handle) {
        for (auto& [list, host] : tree().list_hosts()) {
            for (auto& c : host->cells()) {
                if (c.handle == handle) return c.root;
            }
        }
        return NodeId::none();
    }
    // Plays the toolkit's part: makes a row view and asks the list to fill it with the given row.
    // The returned handle finds the cell again, and can be bound to another row.
    vesk_core::ViewRef bind_cell(std::uint64_t row) {
        auto handle = mock().create_view("vesk.row", {}, 0);
        mock().list_callbacks(view())->bind(row, handle);
        return handle;
    }
    SharedFn<void(const std::string&, bool)> log_expansions() {
        return std::make_shared<const std::function<void(const std::string&, bool)>>(
            [this](const std::string& key, bool on) { log_.push_back((on ? "+" : "-") + key); });
    }

    // `first`, then "-key" for each key in row-key order.
    static std::vector<std::string> removals_after(std::string first, std::vector<std::string> keys) {
        // The removals come in the order of the 64-bit keys, which has nothing to do with the
        // order of the names, so the expected list is sorted by the same keys and not written out
        // by hand.
        std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) { return k(a) < k(b); });
        std::vector<std::string> out{std::move(first)};
        // "gone" is sorted by its real key but printed as "?", as name() prints it.
        for (const std::string& key : keys) out.push_back("-" + (key == "gone" ? std::string("?") : key));
        return out;
    }

    std::optional<Signal<Entries>> items_;
    std::vector<std::string> built_;
    std::vector<std::string> log_;
    NodeId node_;
    // Holds a live owner or nothing: build disposes whatever is here, so a test that disposes it
    // itself has to reset it before building again.
    std::optional<vesk_reactive::OwnerKey> owner_;
};

// Only a Native answer gives the native tree; Partial falls back to the list. In every case the
// capability that must not be asked about has an answer leading to the other rendering, so asking
// about the wrong one shows up in the kind as well as in the number.
TEST_F(Trees, TheBackendsAnswerChoosesTheRendering) {
    struct Case {
        const char* name;
        bool sections;
        bool native_off;
        CapSupport tree;
        CapSupport tree_sections;
        std::uint64_t asked;
        const char* kind;
    };
    const Case cases[] = {
        {"plain, native", false, false, CapSupport::Native, CapSupport::Unsupported, 25, "vesk.tree"},
        {"plain, partial", false, false, CapSupport::Partial, CapSupport::Native, 25, "vesk.list"},
        {"sections, native sections", true, false, CapSupport::Unsupported, CapSupport::Native, 27, "vesk.tree"},
        {"sections with native sections off ask for Tree", true, true, CapSupport::Native, CapSupport::Unsupported, 25,
         "vesk.tree"},
        {"sections unsupported", true, false, CapSupport::Native, CapSupport::Unsupported, 27, "vesk.list"},
    };
    for (const Case& c : cases) {
        mock().set_support_answer(Cap::Tree, c.tree);
        mock().set_support_answer(Cap::TreeSections, c.tree_sections);
        // Cleared after the answers are set and before the build, so that the single "support"
        // call counted below is the build's own.
        mock().clear_calls();
        build(make().sections(c.sections).native_sections_off(c.native_off));
        const auto asked = mock().calls_named("support");
        ASSERT_EQ(asked.size(), 1u) << c.name;
        EXPECT_EQ(asked[0].other, c.asked) << c.name;
        EXPECT_EQ(vesk_core::tree_kind(node_), std::optional<std::string>(c.kind)) << c.name;
        // The configuration is there in the list rendering too, so callers need not know which one
        // was chosen.
        EXPECT_TRUE(config()) << c.name;
    }
}

TEST_F(Trees, ASecondBuildOfTheSameValueStops) {
    for (bool use_fallback : {false, true}) {
        if (use_fallback) fallback();
        Tree tree = make();
        (void)std::move(tree).build(root());
        // Counted after the first build. The refusal has to come before a node is made, or the
        // count would differ after the second.
        const std::size_t built = children(root()).size();
        try {
            (void)std::move(tree).build(root());
            ADD_FAILURE() << "the second build went through";
        } catch (const vesk_process::FatalError& e) {
            EXPECT_STREQ(e.what(), "TreePiece built once");
        }
        EXPECT_EQ(children(root()).size(), built) << "the refused build left a node behind";
        // A value moved from has nothing left to build either.
        Tree source = make();
        // Building the value moved into works as usual; only the emptied source is refused, by the
        // same fatal error.
        build(Tree(std::move(source)));
        const std::size_t moved = children(root()).size();
        EXPECT_THROW((void)std::move(source).build(root()), vesk_process::FatalError);
        EXPECT_EQ(children(root()).size(), moved) << "the refused build left a node behind";
    }
}

TEST_F(Trees, BothRenderingsShowTheSameHierarchy) {
    Signal<KeyTextSet> expanded(KeyTextSet{"r1"});
    build(make().expanded(vesk_reactive::Binding<KeyTextSet>::from_signal(expanded)));
    auto native = config();
    EXPECT_EQ(native->child_count(std::nullopt), 2u);
    EXPECT_EQ(native->child_at(std::nullopt, 0), k("r1"));
    EXPECT_EQ(native->child_count(k("r1")), 2u);
    EXPECT_EQ(native->child_at(k("r1"), 1), k("c2"));
    // r1 has two children, so index 2 is just past the end and answers nullopt.
    EXPECT_EQ(native->child_at(k("r1"), 2), std::nullopt);
    // Answers true for an open row: r1 is in the expanded set here, and another test sees it turn
    // false once its row is closed.
    EXPECT_TRUE(native->fifth(k("r1")));
    EXPECT_EQ(tree_updates(), (std::vector<std::string>{"reload", "+r1"}));

    fallback();
    build(make().expanded(vesk_reactive::Binding<KeyTextSet>::from_signal(expanded)));
    // c1 is listed as a child of the open r1, but c1 itself is closed, so g is missing.
    EXPECT_EQ(list_rows(), (std::vector<std::string>{"r1", "c1", "c2", "r2"}));
    EXPECT_TRUE(config()->fifth(k("r1")));
    EXPECT_EQ(config()->child_at(k("r1"), 1), k("c2"));
}

TEST_F(Trees, TheNativeTreeFollowsItemsExpansionSelectionAndReveal) {
    // c1 is inside r1, and "gone" names no item. The set has no order of depth, so the tree has to
    // work out for itself that r1 is opened before c1.
    Signal<KeyTextSet> expanded(KeyTextSet{"c1", "r1", "gone"});
    Signal<std::vector<std::string>> selection(std::vector<std::string>{"c2"});
    Signal<std::optional<std::string>> reveal(std::nullopt);
    build(make()
              .expanded(vesk_reactive::Binding<KeyTextSet>::from_signal(expanded))
              .selection(std::make_shared<const std::function<std::vector<std::string>()>>(
                  [selection] { return selection.get(); }))
              .reveal(vesk_reactive::Binding<std::optional<std::string>>::from_signal(reveal)));
    // Parents first; the vanished key is kept but not sent.
    EXPECT_EQ(tree_updates(), (std::vector<std::string>{"reload", "+r1", "+c1", "select c2"}));
    turn();
    EXPECT_EQ(tree_updates().size(), 4u);  // a turn with no change sends nothing

    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> sent;
    };
    // The steps build on each other, so their order matters. The second leaves only r2 open, which
    // is why the reveal of g finds r1 and c1 closed and has to open both. After a change of the
    // items the open rows and the selection are sent again, since the reload comes first. Setting
    // the same selection or the same revealed key again still sends it.
    const Step steps[] = {
        {"the items change", [&] { items_->update([](Entries& e) { e.push_back({"r3", std::nullopt}); }); },
         {"reload", "+r1", "+c1", "select c2"}},
        // The add pass, then the remove pass in the internal set's (key) order.
        {"the expanded set changes", [&] { expanded.set(KeyTextSet{"r2"}); }, removals_after("+r2", {"c1", "r1", "gone"})},
        {"the same selection again", [&] { selection.set({"c2"}); }, {"select c2"}},
        {"reveal under two collapsed ancestors", [&] { reveal.set(std::string("g")); }, {"+r1", "+c1", "reveal g"}},
        {"the same key revealed again", [&] { reveal.set(std::string("g")); }, {"+r1", "+c1", "reveal g"}},
        {"reveal nothing", [&] { reveal.set(std::nullopt); }, {}},
    };
    for (const Step& s : steps) {
        mock().clear_calls();
        // clear_calls does not remove recorded updates, so the step's own are those past this
        // count.
        const std::size_t before = tree_updates().size();
        s.change();
        turn();
        std::vector<std::string> all = tree_updates();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), s.sent)
            << s.name;
    }
    // r2 is from the second step, and r1 and c1 were written into the application's set by the
    // reveal. "gone" left with the set that the second step replaced.
    EXPECT_EQ(expanded.get_untracked(), (KeyTextSet{"c1", "r1", "r2"}));
}

TEST_F(Trees, NativeEventsReachTheApplicationAsKeyTexts) {
    std::vector<std::vector<std::string>> selected;
    std::vector<TreeMove> moves;
    build(make()
              .sections(true)
              .on_expanded_changed(log_expansions())
              .on_select(std::make_shared<const std::function<void(const std::vector<std::string>&)>>(
                  [&](const std::vector<std::string>& keys) { selected.push_back(keys); }))
              .on_move(std::make_shared<const std::function<void(const TreeMove&)>>(
                  [&](const TreeMove& m) { moves.push_back(m); })));
    mock().clear_calls();
    // An expansion reported by the toolkit is passed to the application and also sent back to the
    // native tree, which is why the updates below hold +c1 and -c1. The repeat and the unknown key
    // add nothing to either.
    post(event::TreeRowExpanded{k("c1"), true});
    post(event::TreeRowExpanded{k("c1"), true});  // the same state: nothing
    post(event::TreeRowExpanded{k("c1"), false});
    post(event::TreeRowExpanded{k("nope"), true});
    EXPECT_EQ(log_, (std::vector<std::string>{"+c1", "-c1"}));
    EXPECT_EQ(tree_updates(), (std::vector<std::string>{"reload", "+c1", "-c1"}));
    EXPECT_FALSE(config()->fifth(k("c1")));

    // r1 is dropped as a section and the unknown key is dropped too, while the rest keep their
    // order. r2 stays although it is a root, since it has no children.
    post(event::TreeSelectionChanged{{k("r1"), k("c2"), k("nope"), k("r2")}});  // r1 is a section
    EXPECT_EQ(selected, (std::vector<std::vector<std::string>>{{"c2", "r2"}}));

    // The keys come out as texts: c2 moved under r1 at position 3. The second event names an
    // unknown row and reaches no callback.
    post(event::TreeRowMoved{k("r1"), 3, 1, k("c2")});
    post(event::TreeRowMoved{std::nullopt, 0, 0, k("nope")});
    EXPECT_EQ(moves, (std::vector<TreeMove>{{"c2", "r1", 3}}));
}

TEST_F(Trees, MovesTheTreeRefusesNeverReachTheGuard) {
    std::vector<std::string> asked;
    std::vector<TreeMove> moves;
    build(make()
              .reorderable(true)
              .move_guard(std::make_shared<const std::function<bool(const std::string&, const std::optional<std::string>&,
                                                                    std::optional<std::uint64_t>)>>(
                  [&](const std::string& key, const std::optional<std::string>& target, std::optional<std::uint64_t>) {
                      asked.push_back(key + ">" + target.value_or("-"));
                      // True from the guard means refuse: r2's move is denied and c2's goes
                      // through.
                      return key == "r2";
                  }))
              .on_move(std::make_shared<const std::function<void(const TreeMove&)>>(
                  [&](const TreeMove& m) { moves.push_back(m); })));
    // With `into` false the move is to the root and the target is left aside, so r2's move reaches
    // the guard as "r2>-".
    struct Case {
        const char* name;
        std::string dragged;
        bool into;
        std::string target;
        std::string result;
    };
    const Case cases[] = {
        {"onto itself", "c1", true, "c1", "move denied by the guard"},
        {"onto a row without children", "c2", true, "g", "move denied by the guard"},
        {"onto its own descendant", "r1", true, "g", "move denied by the guard"},
        {"a row not in the model", "nope", false, "", "move denied by the guard"},
        {"refused by the guard", "r2", false, "", "move denied by the guard"},
        {"allowed", "c2", true, "c1", ""},
    };
    for (const Case& c : cases) {
        // The 2 and 1 come out as position 2 in the move; the fallback test passes 0 and 0 and
        // gets a move without a position.
        auto r = vesk_core::tree_move_row(node_, k(c.dragged), c.into, k(c.target), 2, 1);
        // Every refusal has the same text, so the result alone cannot tell who refused. The list
        // of keys the guard was asked about does: none of the first four cases is in it.
        EXPECT_EQ(r.ok() ? std::string() : r.error(), c.result) << c.name;
    }
    // An allowed move is checked again by the move itself.
    EXPECT_EQ(asked, (std::vector<std::string>{"r2>-", "c2>c1", "c2>c1"}));
    EXPECT_EQ(moves, (std::vector<TreeMove>{{"c2", "c1", 2}}));

    // A tree built without a move callback or reordering answers with its own error instead of the
    // guard's.
    build(make());
    EXPECT_EQ(vesk_core::tree_move_row(node_, k("c2"), false, 0, 0, 0).error(), "tree is not movable");
}

TEST_F(Trees, RowsTitlesMenusAndIds) {
    int menus = 0;
    std::vector<vesk_reactive::OwnerKey> menu_owners;
    build(make()
              .title(std::make_shared<const std::function<std::string(const std::string&)>>(
                  [](const std::string& key) { return "Title " + key; }))
              .element_id(std::make_shared<const std::function<vesk_core::ElementId(const std::string&)>>(
                  [](const std::string& key) { return vesk_core::ElementId::keyed(kRowId, key); }))
              .context_menu(std::make_shared<const std::function<std::vector<vesk_core::MenuItem>(const std::string&)>>(
                  [&](const std::string&) {
                      ++menus;
                      // The builder runs under an owner made for this one menu. Keeping each of
                      // them lets the test see when it is disposed.
                      menu_owners.push_back(vesk_reactive::Owner::current());
                      return std::vector<vesk_core::MenuItem>{};
                  })));
    auto c = config();
    EXPECT_EQ(c->row_text(k("c1")), "Title c1");
    // A key with no row gives an empty title and, from an id's text, no key at all; the title
    // function is not given a chance to answer "Title nope".
    EXPECT_EQ(c->row_text(k("nope")), "");
    EXPECT_EQ(c->key_from_text("tree_row:c2"), k("c2"));
    EXPECT_EQ(c->key_from_text("tree_row:nope"), std::nullopt);

    (void)c->extra(k("r1"));
    (void)c->extra(k("r2"));
    (void)c->extra(k("nope"));  // no entries, no owner
    // Two calls for three requests: the unknown row never reaches the builder. It does not end the
    // last menu either, as r2's owner is still alive below.
    ASSERT_EQ(menus, 2);
    EXPECT_FALSE(vesk_reactive::Owner::is_alive(menu_owners[0]));  // disposed by the next request
    EXPECT_TRUE(vesk_reactive::Owner::is_alive(menu_owners[1]));
    vesk_reactive::Owner::dispose(*owner_);
    // The owner is already disposed; without the reset the next build would dispose it a second
    // time.
    owner_.reset();
    EXPECT_FALSE(vesk_reactive::Owner::is_alive(menu_owners[1]));  // and the last with the build's owner

    build(make());
    // The native tree's rows are built only on request, so built_ is still empty up to here in
    // spite of the two builds.
    const vesk_core::RowContent row = config()->build_row(k("c1"), root());
    EXPECT_EQ(built_, std::vector<std::string>{"c1"});
    // An unknown key still gives a row content with an owner of its own, but the application's row
    // builder is not called.
    const vesk_core::RowContent none = config()->build_row(k("nope"), root());
    EXPECT_EQ(built_.size(), 1u);
    // Whoever asks for a row owns what it gets, so the test disposes both owners as the toolkit's
    // side would.
    vesk_reactive::Owner::dispose(row.owner);
    vesk_reactive::Owner::dispose(none.owner);
}

// A row whose builder throws is recorded by no cell: what it made so far
// (its cleanup here) goes at once rather than living on unreached.
TEST_F(Trees, ARowWhoseBuilderThrowsTakesWhatItMadeWithIt) {
    int released = 0;
    build(make_with([&released](const Tree::Handle&) -> BoxedPiece {
        // The cleanup hangs on the owner that is current while the row is built, so it runs
        // exactly when that owner is disposed.
        vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [&released] { ++released; });
        throw std::runtime_error("the row could not be built");
    }));
    EXPECT_THROW((void)config()->build_row(k("c1"), root()), std::runtime_error);
    // The caller gets no row content to dispose after a throw, so the owner has to be gone by the
    // time the exception arrives.
    EXPECT_EQ(released, 1);
}

TEST_F(Trees, TheFallbackListsTheVisibleRowsAndTogglesWithTheChevron) {
    fallback();
    build(make().on_expanded_changed(log_expansions()));
    EXPECT_EQ(list_rows(), (std::vector<std::string>{"r1", "r2"}));

    // Row 1 (r2) has no children: its chevron does nothing.
    const auto r2_cell = bind_cell(1);
    // From the cell's root the first child is the indentation node, and its first child is the
    // row. The row's own first child, taken next, holds the chevron and receives the tap.
    const NodeId r2_row = tree().node(tree().node(cell_root(r2_cell))->children.at(0))->children.at(0);
    const NodeId r2_column = tree().node(r2_row)->children.at(0);
    vesk_core::post_event(r2_column, NodeEvent(event::Tap{}));
    turn();
    EXPECT_TRUE(log_.empty());

    // Row 0 is r1, which has children, so the same tap now opens it. c1 stays closed, and g is
    // therefore not yet in the list.
    const auto r1_cell = bind_cell(0);
    const NodeId r1_row = tree().node(tree().node(cell_root(r1_cell))->children.at(0))->children.at(0);
    vesk_core::post_event(tree().node(r1_row)->children.at(0), NodeEvent(event::Tap{}));
    turn();
    EXPECT_EQ(log_, std::vector<std::string>{"+r1"});
    EXPECT_EQ(list_rows(), (std::vector<std::string>{"r1", "c1", "c2", "r2"}));

    // Automation's expand step reaches the list node.
    post(event::TreeRowExpanded{k("c1"), true});
    turn();
    EXPECT_EQ(list_rows(), (std::vector<std::string>{"r1", "c1", "g", "c2", "r2"}));
}

TEST_F(Trees, FallbackRowsIndentByDepthAndFollowARebind) {
    fallback();
    Signal<KeyTextSet> expanded(KeyTextSet{"r1", "c1"});
    build(make().expanded(vesk_reactive::Binding<KeyTextSet>::from_signal(expanded)));
    ASSERT_EQ(list_rows(), (std::vector<std::string>{"r1", "c1", "g", "c2", "r2"}));
    const auto cell = bind_cell(2);  // g, depth 2
    const NodeId indent = tree().node(cell_root(cell))->children.at(0);
    // A plain pointer into the node's behaviour. It stays valid over the rebind below only because
    // the cell's nodes are kept.
    auto* layout = dynamic_cast<IndentLayout*>(tree().node(indent)->behaviour.get());
    ASSERT_NE(layout, nullptr);
    // The inset is 14 for each level: g at depth 2 gives 28, and after the rebind c1 at depth 1
    // gives 14.
    EXPECT_EQ(layout->inset(), 28.0);
    mock().list_callbacks(view())->bind(1, cell);  // the cell now shows c1
    // The new inset arrives with the turn, by way of the row's signals and not through a new
    // build.
    turn();
    EXPECT_EQ(layout->inset(), 14.0);
    EXPECT_EQ(built_, (std::vector<std::string>{"g"}));  // rebound, not rebuilt
}

TEST_F(Trees, TheFallbackRefusesASectionRowInTheSelectionAndRestoresIt) {
    fallback();
    // With sections on, the tree asks about TreeSections and not Tree, so fallback() alone would
    // not lead to the list.
    mock().set_support_answer(Cap::TreeSections, CapSupport::Unsupported);
    items_->set(Entries{{"h", std::nullopt}, {"a", "h"}, {"b", "h"}});
    Signal<KeyTextSet> expanded(KeyTextSet{"h"});
    std::vector<std::vector<std::string>> selected;
    build(make()
              .sections(true)
              .expanded(vesk_reactive::Binding<KeyTextSet>::from_signal(expanded))
              .on_select(std::make_shared<const std::function<void(const std::vector<std::string>&)>>(
                  [&](const std::vector<std::string>& keys) { selected.push_back(keys); })));
    ASSERT_EQ(list_rows(), (std::vector<std::string>{"h", "a", "b"}));
    // Collects the selections sent to the list, as row indices and not as keys.
    auto selections = [&] {
        std::vector<std::vector<std::uint64_t>> out;
        for (const std::any& u : mock().updates_of(view())) {
            if (const auto* lu = std::any_cast<vesk_core::ListUpdate>(&u)) {
                if (const auto* s = std::get_if<vesk_core::ListUpdate::SetSelection>(&lu->value)) out.push_back(s->rows);
            }
        }
        return out;
    };
    // Row 2 is b. This accepted selection is the one that the refused one has to fall back to.
    post(event::SelectionSetChanged{{2}});
    turn();
    EXPECT_EQ(selected, (std::vector<std::vector<std::string>>{{"b"}}));
    const std::size_t before = selections().size();
    // Row 0 is the section h and row 1 is a. The whole set is refused, so a is not selected on its
    // own and the application hears nothing.
    post(event::SelectionSetChanged{{0, 1}});  // holds the section row
    turn();
    EXPECT_EQ(selected.size(), 1u);
    const auto after = selections();
    // Exactly one correction is sent, and the check also makes sure that back() below has an
    // element to return.
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back(), std::vector<std::uint64_t>{2});  // b again
}

// A row whose build opens another row and selects itself: both renderings
// follow, the native tree with the row expanded and the selection sent,
// the fallback with the opened row's children listed and its row selected.
TEST_F(Trees, ARowThatExpandsAnotherAndSelectsItselfAsItIsBuiltIsFollowed) {
    // The native round has to come first, as the answer set by fallback() stays for the rest of
    // the test.
    for (const bool native : {true, false}) {
        SCOPED_TRACE(native ? "native" : "fallback");
        if (!native) fallback();
        mock().clear_calls();
        Signal<KeyTextSet> expanded(KeyTextSet{});
        Signal<std::vector<std::string>> selection(std::vector<std::string>{});
        Tree piece = make_with([expanded, selection](const Tree::Handle& h) {
            if (h.key_signal().get_untracked() == "r2") {
                // Both signals are written while the row is being built, so the tree has to notice
                // changes made in the middle of its own work.
                expanded.set(KeyTextSet{"r1"});
                selection.set({"r2"});
            }
            return box_piece(EmptyPiece());
        });
        build(std::move(piece)
                  .expanded(vesk_reactive::Binding<KeyTextSet>::from_signal(expanded))
                  .selection(std::make_shared<const std::function<std::vector<std::string>()>>(
                      [selection] { return selection.get(); })));
        if (native) {
            // The native tree builds a row only when asked, so the test asks for r2 to set off the
            // writes.
            config()->build_row(k("r2"), tree().main_root());
            turn();
            const std::vector<std::string> sent = tree_updates();
            // Only the last two updates matter here; those before them come from the build.
            EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()),
                      (std::vector<std::string>{"+r1", "select r2"}));
        } else {
            // With everything closed the rows are r1 and r2, so row 1 is r2, the row that does the
            // writing.
            bind_cell(1);
            turn();
            EXPECT_EQ(list_rows(), (std::vector<std::string>{"r1", "c1", "c2", "r2"}));
            std::vector<std::uint64_t> last_selection;
            for (const std::any& u : mock().updates_of(view())) {
                if (const auto* lu = std::any_cast<vesk_core::ListUpdate>(&u)) {
                    if (const auto* s = std::get_if<vesk_core::ListUpdate::SetSelection>(&lu->value)) last_selection = s->rows;
                }
            }
            // The opened r1 puts c1 and c2 above r2, moving it from row 1 to row 3. The selection
            // has to be worked out from the new rows: an index taken before the opening would
            // select c1.
            EXPECT_EQ(last_selection, std::vector<std::uint64_t>{3});
        }
    }
}

TEST_F(Trees, RevealOrderDiffersBetweenTheRenderings) {
    Signal<KeyTextSet> expanded(KeyTextSet{});
    Signal<std::optional<std::string>> reveal(std::nullopt);
    auto make_revealing = [&] {
        return make()
            .on_expanded_changed(log_expansions())
            .expanded(vesk_reactive::Binding<KeyTextSet>::from_signal(expanded))
            .reveal(vesk_reactive::Binding<std::optional<std::string>>::from_signal(reveal));
    };
    build(make_revealing());
    reveal.set(std::string("g"));
    turn();
    EXPECT_EQ(tree_updates(), (std::vector<std::string>{"reload", "+r1", "+c1", "reveal g"}));  // outermost first
    EXPECT_EQ(expanded.get_untracked(), (KeyTextSet{"c1", "r1"}));

    fallback();
    // The first tree's reveal opened r1 and c1 in the shared signal. Both signals are put back,
    // and the turn lets the first tree see that, so the second starts closed and the reveal of g
    // is a change again.
    expanded.set(KeyTextSet{});
    reveal.set(std::nullopt);
    turn();
    build(make_revealing());
    // Drops what the first tree logged, so that only the second tree's order is compared.
    log_.clear();
    mock().clear_calls();
    reveal.set(std::string("g"));
    turn();
    EXPECT_EQ(log_, (std::vector<std::string>{"+c1", "+r1"}));  // nearest parent first
    std::vector<std::string> scrolls;
    for (const auto& c : mock().calls_named("scroll_list")) scrolls.push_back(std::to_string(c.other) + ":" + c.detail);
    // With r1 and c1 open the rows begin r1, c1, g, so g is row 2. The single scroll has to use
    // this index, which did not exist before the rows were opened.
    EXPECT_EQ(scrolls, std::vector<std::string>{"2:mode 1 anchor 0 animated"});
}

TEST_F(Trees, LoopingItemsBuildAndShowTheRepeatedRowOnce) {
    // K is a root and also a child of B, which is a child of K. Walking down the children or up
    // the parents would never end unless the tree stops at a key it has already met.
    items_->set(Entries{{"K", std::nullopt}, {"B", "K"}, {"K", "B"}});
    Signal<KeyTextSet> expanded(KeyTextSet{"K", "B"});
    Signal<std::optional<std::string>> reveal(std::nullopt);
    for (bool use_fallback : {false, true}) {
        if (use_fallback) fallback();
        build(make()
                  .reorderable(true)
                  .expanded(vesk_reactive::Binding<KeyTextSet>::from_signal(expanded))
                  .reveal(vesk_reactive::Binding<std::optional<std::string>>::from_signal(reveal)));
        // Opening the way to K walks up through its parents, which lead back to K itself.
        reveal.set(std::string("K"));
        turn();
        // Emptied again so that the second rendering is built without a request, and setting K
        // there is a change.
        reveal.set(std::nullopt);
        turn();
        // B lies below K, so this is a move into a row's own descendant and is refused although no
        // guard was given.
        EXPECT_EQ(vesk_core::tree_move_row(node_, k("K"), true, k("B"), 0, 0).error(), "move denied by the guard");
    }
    // K is in the expanded set, but its second appearance is listed without its children, which
    // ends the loop after three rows.
    EXPECT_EQ(list_rows(), (std::vector<std::string>{"K", "B", "K"}));
}

TEST_F(Trees, TheFallbacksMovesPostToTheListNode) {
    fallback();
    std::vector<TreeMove> moves;
    build(make().reorderable(true).on_move(
        std::make_shared<const std::function<void(const TreeMove&)>>([&](const TreeMove& m) { moves.push_back(m); })));
    // The same call as for the native tree works on the list node, and the move reaches the
    // application as texts, here without a position.
    EXPECT_TRUE(vesk_core::tree_move_row(node_, k("r2"), true, k("r1"), 0, 0).ok());
    EXPECT_EQ(moves, (std::vector<TreeMove>{{"r2", "r1", std::nullopt}}));
    // No title function was given, so the text of a known row is empty.
    EXPECT_EQ(config()->row_text(k("r1")), "");
}

}  // namespace
}  // namespace vesk_pieces::testing
