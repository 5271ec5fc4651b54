// Toolbar scopes of navigation pages, page toolbar items, the sidebar
// toggle and the navigation search, over the core's toolbar registry, the
// mock header bar and the framework catalogue.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "piece_test_support.h"
#include "vesk/core/toolbar/search_fields.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/localization/localization.h"
#include "vesk/pieces/nav/nav_build.h"
#include "vesk/pieces/nav_toolbar/nav_search.h"
#include "vesk/pieces/nav_toolbar/toolbar_scope.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::CapSupport;
using vesk_core::ToolbarItem;
using vesk_reactive::Runtime;

// A piece that records the toolbar scope current while it is built, and
// fails its build when asked to.
class ScopeProbe : public Decoratable<ScopeProbe> {
public:
    // Keeps only the address of the caller's vector, so the vector must outlive the build of the
    // probe.
    ScopeProbe(std::vector<std::pair<NodeId, bool>>& seen, bool fail = false) : seen_(&seen), fail_(fail) {}
    NodeId build(NodeId parent) && {
        // The scope is recorded before the failure check, so a build that fails still leaves its
        // entry in the list.
        seen_->push_back(vesk_core::current_toolbar_scope());
        if (fail_) vesk_process::fatal("probe build failed");
        return SizedPiece(1, 1).build(parent);
    }

private:
    std::vector<std::pair<NodeId, bool>>* seen_;
    bool fail_;
};

// bar_ is the header node the items are shown in and page_ is a separate node that plays the page.
// A scope made here ties the two together, so the tests need no navigation view around them.
class NavToolbar : public PieceTest {
protected:
    void SetUp() override {
        PieceTest::SetUp();
        ::unsetenv("VESK_LOCALE");
        // With the environment variable removed and the locale set to English, label checks such
        // as "Toggle Sidebar" do not depend on the machine. It also undoes a switch to French made
        // earlier in the same run.
        vesk_localization::set_locale("en", {});
        bar_ = vesk_core::add_native_node(root(), "vesk.header", std::any(vesk_core::EmptyProps{}), {});
        page_ = SizedPiece(1, 1).build(root());
    }
    // Each call makes a new scope, so a test that compares scopes by identity must keep the
    // returned value instead of calling this twice.
    ToolbarScope page_scope() { return make_toolbar_scope(ToolbarScopeRecord{page_, bar_, nullptr}); }
    std::vector<ToolbarItem> shown() { return vesk_core::published_toolbar_items(); }
    // The returned pointer points into items_, which the next call replaces. Use it at once, or
    // look the item up again after a change: the copy in items_ does not follow the registry.
    const ToolbarItem* shown_item(std::string_view id) {
        items_ = shown();
        for (const ToolbarItem& item : items_)
            if (item.id == id) return &item;
        return nullptr;
    }
    // Counts the text changes sent to the search field's toolbar item, which is how the tests tell
    // an echo from silence.
    std::size_t set_text_updates() {
        std::size_t n = 0;
        for (const auto& u : mock().performed_updates())
            if (std::holds_alternative<vesk_core::ToolbarItemUpdate::SetText>(u.change)) ++n;
        return n;
    }

    NodeId bar_;
    NodeId page_;
    std::vector<ToolbarItem> items_;
};

// Four probes are built: in an empty scope, in a scope whose flags are cleared, in an active one,
// and in an active one where the build fails. The first two must see what a build without any
// scope sees, the last two must see page_.
TEST_F(NavToolbar, BuildsInsideOnlyActiveScopesAndPopsAlsoWhenTheBuildFails) {
    std::vector<std::pair<NodeId, bool>> seen;
    build_in_scope(empty_toolbar_scope(), ScopeProbe(seen), root());
    // Clearing the flags turns the scope off although it still names a page and a bar, so
    // build_in_scope must look at them and not just at whether a scope is there.
    ToolbarScope inactive = page_scope();
    (*inactive)->flags = 0;
    build_in_scope(inactive, ScopeProbe(seen), root());
    build_in_scope(page_scope(), box_piece(ScopeProbe(seen)), root());
    EXPECT_THROW(build_in_scope(page_scope(), ScopeProbe(seen, true), root()), vesk_process::FatalError);
    // This pair is what current_toolbar_scope gives when no scope is on the stack: the root node
    // and false.
    const std::pair<NodeId, bool> outside{vesk_core::root_node(), false};
    EXPECT_EQ(seen, (std::vector<std::pair<NodeId, bool>>{outside, outside, {page_, true}, {page_, true}}));
    // The throwing build came last. Had its scope not been popped during unwinding, page_ would
    // still be current here, and items declared later would land in the wrong page.
    EXPECT_EQ(vesk_core::current_toolbar_scope(), outside);
}

TEST_F(NavToolbar, AScopeNestsInTheTopOwnerOnlyWhenThereIsOne) {
    const ToolbarScope alone = page_scope();
    EXPECT_EQ(scope_in_top_owner(alone), alone);
    // Only the identity of this pointer matters: the nested scope must hold the same object as its
    // enclosing owner.
    auto outer = std::make_shared<int>(1);
    vesk_core::push_toolbar_owner(vesk_core::ToolbarScope{bar_, bar_, outer, 0});
    const ToolbarScope nested = scope_in_top_owner(alone);
    // Popped before the assertions, because a failing ASSERT returns from the test at once and
    // would leave the owner on the stack for the tests after it.
    vesk_core::pop_toolbar_owner();
    // Nesting gives back a new scope and leaves the one passed in alone, whereas without an owner
    // the same scope is returned unchanged.
    ASSERT_NE(nested, alone);
    EXPECT_EQ((*nested)->enclosing, outer);
    EXPECT_EQ((*nested)->page, page_);
}

TEST_F(NavToolbar, PageItemsFollowReactiveLabelsAndGoWithTheirOwner) {
    vesk_reactive::Signal<std::string> label(std::string("Share"));
    std::vector<PieceToolbarItem> items(2);
    items[0].id = "share";
    // The lambda holds a copy of the signal, and the copy shares its state with the original:
    // label.set below reaches it, and reading it with get makes the label follow it.
    items[0].label = Source<std::string>::computed([label] { return label.get(); });
    items[1].id = "fixed";
    items[1].label = Source<std::string>(std::string("Fixed"));
    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
    // Both wrappers count: the owner decides how long the items live, the toolbar scope decides
    // which bar they go to.
    vesk_reactive::with_owner(owner, [&] {
        with_toolbar_scope(page_scope(), [&] { register_page_toolbar_items(std::move(items), page_); });
    });
    ASSERT_NE(shown_item("share"), nullptr);
    EXPECT_EQ(shown_item("share")->label, "Share");
    label.set("Send");
    // The new label reaches the registry during a turn, so the check has to come after one.
    Runtime::run_turn();
    EXPECT_EQ(shown_item("share")->label, "Send");
    EXPECT_EQ(shown_item("fixed")->label, "Fixed");
    vesk_reactive::Owner::dispose(owner);
    // The item with the fixed label must go as well, although no signal drives it.
    EXPECT_TRUE(shown().empty());
}

TEST_F(NavToolbar, TheSidebarToggleNeedsAToolbarAndFollowsTheLocale) {
    // The test framework has called SetUp once already, and calls TearDown once more at the end.
    // The extra calls here give each answer a fresh tree and bar, and so need both methods to bear
    // being called twice in a row.
    for (CapSupport toolbar : {CapSupport::Unsupported, CapSupport::Partial}) {
        SetUp();
        // The answer must be in place before the build, which decides there whether to add a
        // toggle. Partial support is enough for one.
        mock().set_support_answer(vesk_core::Cap::Toolbar, toolbar);
        build_nav_toolbar(page_scope(), true, bar_, {});
        const ToolbarItem* toggle = shown_item("vesk::sidebar_toggle");
        if (toolbar == CapSupport::Unsupported) {
            EXPECT_EQ(toggle, nullptr);
        } else {
            ASSERT_NE(toggle, nullptr);
            EXPECT_EQ(toggle->label, "Toggle Sidebar");
            EXPECT_EQ(toggle->placement, 1);
            EXPECT_EQ(toggle->icon, (vesk_core::Icon{vesk_core::Icon::Symbol{kSidebarSymbol}}));
            vesk_localization::set_locale("fr", {});
            // The label is recomputed in this turn. The toggle is then looked up again, since the
            // pointer above refers to the copy taken before the switch.
            Runtime::run_turn();
            EXPECT_EQ(shown_item("vesk::sidebar_toggle")->label, "Afficher ou masquer la barre latérale");
        }
        TearDown();
    }
}

TEST_F(NavToolbar, CapabilityAnswersDecideTheSearchMode) {
    struct Case {
        std::uint8_t requested;
        CapSupport toolbar;
        CapSupport search;
        std::uint8_t want;
    };
    // Automatic needs both capabilities, and one Unsupported is enough to move the field into the
    // content; Partial counts as support. An explicit toolbar request falls back only when
    // ToolbarSearch is Unsupported. The last row asks for 7 and gets 7 back unchanged.
    const Case cases[] = {
        {kSearchAutomatic, CapSupport::Unsupported, CapSupport::Native, kSearchInContent},
        {kSearchAutomatic, CapSupport::Native, CapSupport::Unsupported, kSearchInContent},
        {kSearchAutomatic, CapSupport::Partial, CapSupport::Partial, kSearchInToolbar},
        {kSearchInToolbar, CapSupport::Unsupported, CapSupport::Native, kSearchInToolbar},  // only search decides
        {kSearchInToolbar, CapSupport::Native, CapSupport::Unsupported, kSearchInContent},
        {7, CapSupport::Native, CapSupport::Native, 7},
    };
    for (const Case& c : cases) {
        mock().set_support_answer(vesk_core::Cap::Toolbar, c.toolbar);
        mock().set_support_answer(vesk_core::Cap::ToolbarSearch, c.search);
        EXPECT_EQ(nav_search_mode(c.requested), c.want) << int(c.requested);
    }
}

class NavSearchTest : public NavToolbar {
protected:
    // Binds the search to text_ and collects submitted texts in submitted_. The callback captures
    // the fixture, so it must not be called after the test object is gone.
    NavSearchConfig config(std::uint8_t mode) {
        NavSearchConfig c(vesk_reactive::Binding<std::string>::from_signal(text_));
        c.mode = mode;
        c.on_submit = std::make_shared<const std::function<void(const std::string&)>>(
            [this](const std::string& t) { submitted_.push_back(t); });
        return c;
    }
    // Plays a user typing: the event goes to the action of the shown search item, then a turn lets
    // the effects on text_ settle. The search must be attached in the toolbar first, as shown_item
    // gives null otherwise.
    void type(std::string text) {
        vesk_core::deliver_toolbar_event(shown_item("vesk::search")->action,
                                         vesk_core::ToolbarEvent{vesk_core::ToolbarEvent::Text{std::move(text)}});
        Runtime::run_turn();
    }

    vesk_reactive::Signal<std::string> text_{std::string()};
    std::vector<std::string> submitted_;
};

TEST_F(NavSearchTest, ToolbarTypingReachesTheBindingOnceAndIsNeverEchoed) {
    mock().set_support_answer(vesk_core::Cap::ToolbarSearch, CapSupport::Native);
    std::vector<std::string> writes;
    // Records the changes of the bound text. The initial empty text is not reported, so after
    // typing "abc" the list holds exactly one entry, and a second write of the same text would
    // show.
    vesk_reactive::watch_effect([this] { return text_.get(); }, [&](const std::string& t) { writes.push_back(t); });
    ASSERT_EQ(NavSearch::attach(bar_, page_scope(), config(kSearchInToolbar)), kSearchInToolbar);
    const ToolbarItem* item = shown_item("vesk::search");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->placement, 4);
    EXPECT_EQ(item->bar_hint, 3);
    mock().clear_header_records();

    type("abc");
    EXPECT_EQ(writes, std::vector<std::string>{"abc"});
    EXPECT_EQ(set_text_updates(), 0u);

    text_.set("abc");  // what the field shows already
    Runtime::run_turn();
    EXPECT_EQ(set_text_updates(), 0u);
    text_.set("xyz");  // the application's own change reaches the field once
    Runtime::run_turn();
    EXPECT_EQ(set_text_updates(), 1u);

    // No turn is run after this event: the submit callback is called while the event is delivered.
    vesk_core::deliver_toolbar_event(shown_item("vesk::search")->action,
                                     vesk_core::ToolbarEvent{vesk_core::ToolbarEvent::Submit{"xyz"}});
    EXPECT_EQ(submitted_, std::vector<std::string>{"xyz"});
}

// The application caps the search at three letters in an effect that runs
// before the search's own: the fourth letter typed is taken back, and the
// field, which shows it, is given the capped text, in both placements.
TEST_F(NavSearchTest, TypingTheApplicationTurnsBackIsUndoneInTheField) {
    for (const std::uint8_t mode : {kSearchInToolbar, kSearchInContent}) {
        SCOPED_TRACE(int(mode));
        TearDown();
        SetUp();
        mock().set_support_answer(vesk_core::Cap::ToolbarSearch, CapSupport::Native);
        // text_ belongs to the test object and survives TearDown, so the second pass would
        // otherwise start with the "abc" left by the first.
        text_.set("");
        // The cap has an owner of its own so that it can be disposed at the end of each pass; left
        // alive, it would still act on text_ in the next one.
        const vesk_reactive::OwnerKey cap = vesk_reactive::Owner::create();
        vesk_reactive::with_owner(cap, [this] {
            vesk_reactive::property_effect([this] { return text_.get(); },
                                           [this](const std::string& t) {
                                               // Setting the signal here triggers the effect again,
                                               // and that ends it: "abcd" becomes "abc", whose size
                                               // of 3 no longer passes the check.
                                               if (t.size() > 3) text_.set(t.substr(0, 3));
                                           });
        });
        NavSearchConfig c = config(mode);
        // Taken before c is moved into attach. The handler's copy of c and the attached search
        // share this string, which holds what the field shows at present.
        const std::shared_ptr<std::string> shown = c.text;
        // The view hands the in-content field's reports to the search.
        vesk_core::register_event_handler(bar_, [c](const vesk_core::NodeEvent& e) { nav_search_event(c, e); });
        ASSERT_EQ(NavSearch::attach(bar_, page_scope(), std::move(c)), mode);
        const auto typing = [&](std::string t) {
            if (mode == kSearchInToolbar) return type(std::move(t));
            mock().emit(bar_.packed(), vesk_core::NodeEvent(vesk_core::event::SearchChanged{std::move(t)}));
            Runtime::run_turn();
        };
        // The texts given to the field: toolbar updates, or the field's own.
        const auto sent = [&] {
            // One list serves both placements: the first loop finds texts sent to the toolbar
            // item, the second finds those sent to the node as a search field.
            std::vector<std::string> out;
            for (const auto& u : mock().performed_updates())
                if (const auto* t = std::get_if<vesk_core::ToolbarItemUpdate::SetText>(&u.change))
                    out.push_back(t->text);
            for (const std::any& u : mock().updates_of(tree().node(bar_)->native_view))
                if (const auto* f = std::any_cast<vesk_core::SearchFieldUpdate>(&u))
                    if (const auto* t = std::get_if<vesk_core::SearchFieldUpdate::Text>(&f->value))
                        out.push_back(t->text);
            return out;
        };
        typing("abc");
        EXPECT_TRUE(sent().empty()) << "typing is never echoed";
        // The binding goes from "abc" to "abcd" and back to "abc", so comparing it with its
        // earlier value would show no change. The field shows "abcd", and only a comparison with
        // that tells the search to send "abc", once.
        typing("abcd");
        EXPECT_EQ(text_.get_untracked(), "abc");
        EXPECT_EQ(*shown, "abc");
        EXPECT_EQ(sent(), std::vector<std::string>{"abc"});
        vesk_reactive::Owner::dispose(cap);
    }
}

TEST_F(NavSearchTest, APlaceholderThatRecomputesTheSameTextLeavesTheToolbarAlone) {
    mock().set_support_answer(vesk_core::Cap::ToolbarSearch, CapSupport::Native);
    vesk_reactive::Signal<int> revision(0);
    vesk_reactive::Signal<std::string> word(std::string("Find"));
    NavSearchConfig c = config(kSearchInToolbar);
    c.placeholder = Source<std::string>::computed([revision, word] {
        (void)revision.get();
        return word.get();
    });
    NavSearch::attach(bar_, page_scope(), std::move(c));
    EXPECT_EQ(shown_item("vesk::search")->label, "Find");
    // The calls made by attaching are counted first; the recomputed "Find" must add none to them,
    // while the new word further down must get through.
    const std::size_t calls = mock().header_op_calls().size();
    revision.set(1);
    Runtime::run_turn();
    EXPECT_EQ(mock().header_op_calls().size(), calls);
    word.set("Search");
    Runtime::run_turn();
    EXPECT_EQ(shown_item("vesk::search")->label, "Search");
}

// A new placeholder (a language switch while the user searches) rebuilds
// the search item; the text typed and the suggestions for it stay.
TEST_F(NavSearchTest, ANewPlaceholderKeepsTheTextAndTheSuggestions) {
    mock().set_support_answer(vesk_core::Cap::ToolbarSearch, CapSupport::Native);
    vesk_reactive::Signal<std::string> word(std::string("Find"));
    NavSearchConfig c = config(kSearchInToolbar);
    c.placeholder = Source<std::string>::computed([word] { return word.get(); });
    // Suggestions are derived from the text: "ro" gives "rome" and "rotterdam", an empty text
    // gives none.
    c.suggestions = std::make_shared<const std::function<std::vector<std::string>(const std::string&)>>(
        [](const std::string& t) { return t.empty() ? std::vector<std::string>{} : std::vector<std::string>{t + "me", t + "tterdam"}; });
    NavSearch::attach(bar_, page_scope(), std::move(c));
    // Returns a copy of the search part, freshly looked up, so a result does not dangle when the
    // next call replaces items_.
    auto search = [this] { return *shown_item("vesk::search")->kind.get_if<vesk_core::ToolbarItemKind::Search>(); };
    type("ro");
    const std::vector<std::string> offered{"rome", "rotterdam"};
    ASSERT_EQ(search().search_list, offered);
    word.set("Search");
    Runtime::run_turn();
    EXPECT_EQ(search().placeholder, "Search");
    EXPECT_EQ(search().text, "ro");
    EXPECT_EQ(search().search_list, offered);
    // The mock's own header bar is checked besides the published items, since a rebuilt item could
    // be right in the registry and still reach the backend without its list.
    const auto backend = mock().header_bar(tree().node(bar_)->native_view);
    ASSERT_EQ(backend.size(), 1u);
    EXPECT_EQ(backend[0].kind.get_if<vesk_core::ToolbarItemKind::Search>()->search_list, offered) << "and so does the backend";
    text_.set("");  // the application clears the search: its suggestions go
    Runtime::run_turn();
    EXPECT_TRUE(search().search_list.empty());
    // A second rebuild after the clearing: it must not bring back the list that belonged to "ro".
    word.set("Find");
    Runtime::run_turn();
    EXPECT_TRUE(search().search_list.empty());
    EXPECT_EQ(search().text, "");
}

TEST_F(NavSearchTest, InContentTheNodeIsTheWindowsSearchFieldUntilItsOwnerGoes) {
    // Without a toolbar the automatic mode resolves to the content, whatever the answer for
    // toolbar search is.
    mock().set_support_answer(vesk_core::Cap::Toolbar, CapSupport::Unsupported);
    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
    const std::uint8_t mode =
        vesk_reactive::with_owner(owner, [&] { return NavSearch::attach(bar_, page_scope(), config(kSearchAutomatic)); });
    EXPECT_EQ(mode, kSearchInContent);
    EXPECT_EQ(shown_item("vesk::search"), nullptr);
    EXPECT_EQ(vesk_core::search_field_of(vesk_core::root_node()), std::optional<NodeId>(bar_));
    text_.set("q");
    Runtime::run_turn();
    // Each search field update overwrites this, so it is the last one that must carry "q".
    // std::get throws if an update holds anything but a text.
    bool sent = false;
    for (const std::any& u : mock().updates_of(tree().node(bar_)->native_view)) {
        if (const auto* s = std::any_cast<vesk_core::SearchFieldUpdate>(&u)) {
            sent = std::get<vesk_core::SearchFieldUpdate::Text>(s->value).text == "q";
        }
    }
    EXPECT_TRUE(sent);
    // The registration as the window's search field lasts as long as the owner that was current
    // during attach.
    vesk_reactive::Owner::dispose(owner);
    EXPECT_EQ(vesk_core::search_field_of(vesk_core::root_node()), std::nullopt);
}

}  // namespace
}  // namespace vesk_pieces::testing
