// Declared element ids: the declared-name rule, keyed ids and their key
// escaping, and the table of declarations with its merge and conflict rules.

#include <gtest/gtest.h>

#include <vector>

#include "vesk/core/element_id/element_id.h"

namespace vesk_core {
namespace {

// Checks element ids from their text to the table of their declarations. A declaration's name can
// be followed by a colon and an escaped key, and element_id_name() must get the name back from
// that text. The table merges declarations that agree, sorts them by name and fails with a message
// on the first pair that does not.
TEST(ElementIdName, EndsAtTheFirstColonOutsideADoubleColon) {
    struct Case {
        const char* id;
        const char* name;
    };
    // Colons are read from the left, and a double colon is passed over as one unit. In a:::b the
    // first two colons form such a unit and the third ends the name, which gives a::.
    for (const Case& c : {Case{"sidebar:discover", "sidebar"}, Case{"vesk::search", "vesk::search"},
                          Case{"vesk::search:query", "vesk::search"}, Case{"a:::b", "a::"},
                          Case{"travel_stack", "travel_stack"}, Case{":x", ""}, Case{"row:", "row"},
                          Case{"", ""}, Case{"a::b::c", "a::b::c"}, Case{"a::", "a::"},
                          Case{"stepper_decrement:a%3Ab", "stepper_decrement"}}) {
        EXPECT_EQ(element_id_name(c.id), c.name) << c.id;
    }
}

// The last field tells a keyed declaration (true) from a static one (false). The two before it are
// a place, written like lib:12, and an empty one counts as no place.
constexpr ElementIdDeclaration kSidebar{"sidebar", "vesk-pieces", "0.8.4", "", 0, true};
// The name holds a double colon itself, so its ids show that the name is not cut there.
constexpr ElementIdDeclaration kSearch{"vesk::search", "vesk-pieces", "0.8.4", "", 0, false};

TEST(ElementIdKeyed, EscapesEveryByteButTheUnreservedOnes) {
    struct Case {
        const char* key;
        const char* text;
    };
    // Letters, digits and - . _ ~ stay; any other byte becomes a percent sign and two uppercase
    // hex digits. This goes byte by byte, so the two bytes C3 A9 give %C3%A9. The percent sign is
    // escaped too: %zz becomes %25zz and cannot be mistaken for an escape.
    for (const Case& c : {Case{"discover", "sidebar:discover"}, Case{"", "sidebar:"},
                          Case{"header:Saved", "sidebar:header%3ASaved"}, Case{"a b/c", "sidebar:a%20b%2Fc"},
                          Case{"caf\xC3\xA9", "sidebar:caf%C3%A9"}, Case{"~-._", "sidebar:~-._"},
                          Case{"1+1", "sidebar:1%2B1"}, Case{"\x7F\xFF", "sidebar:%7F%FF"},
                          Case{"%zz", "sidebar:%25zz"}}) {
        const ElementId id = ElementId::keyed(kSidebar, c.key);
        EXPECT_EQ(id.text(), c.text) << c.key;
        // The id refers to the declaration itself and not to a copy, so a declaration has to
        // outlive its ids.
        EXPECT_EQ(&id.declaration(), &kSidebar);
        // The name always comes back whole, whatever the key holds.
        EXPECT_EQ(element_id_name(id.text()), "sidebar") << c.key;
    }
    const ElementId search(kSearch);
    EXPECT_EQ(search.text(), "vesk::search");
    EXPECT_EQ(search.text().data(), kSearch.name);  // borrowed, not copied
    // The colon in the key is escaped to %3A, so the first single colon is still the one after the
    // name.
    EXPECT_EQ(element_id_name(ElementId::keyed(kSearch, "q:1").text()), "vesk::search");
}

// Keeps the order of the records, which decides the conflict that gets reported and the side named
// first.
DeclarationTable table_of(const std::vector<ElementIdDeclaration>& records) {
    std::vector<const ElementIdDeclaration*> pointers;
    for (const auto& r : records) pointers.push_back(&r);
    return build_declaration_table(pointers);
}

// Declarations merge when they differ in nothing but their place. The places are collected sorted
// and without repeats: lib:12, lib:12 and a:3 become a:3 and lib:12.
TEST(DeclarationTable, MergesEqualDeclarationsAndSortsByName) {
    const auto table = table_of({
        {"sidebar", "vesk-pieces", "0.8.4", "", 0, true},
        {"nav_menu", "vesk-pieces", "0.8.4", "lib", 12, false},
        {"sidebar", "vesk-pieces", "0.8.4", "", 0, true},
        {"nav_menu", "vesk-pieces", "0.8.4", "lib", 12, false},
        {"nav_menu", "vesk-pieces", "0.8.4", "a", 3, false},
        {"Zed", "app", "1", "", 0, false},
    });
    ASSERT_TRUE(table);
    // Names sort by byte value, so the capital Z comes before the lowercase names.
    const std::vector<DeclarationEntry> expected = {
        {"Zed", "app", "1", {}, false},
        {"nav_menu", "vesk-pieces", "0.8.4", {"a:3", "lib:12"}, false},
        {"sidebar", "vesk-pieces", "0.8.4", {}, true},
    };
    EXPECT_EQ(*table, expected);
}

TEST(DeclarationTable, AConflictFailsWithBothDescriptionsEarlierFirst) {
    struct Case {
        std::vector<ElementIdDeclaration> records;
        const char* message;
    };
    // In the third case the two static records merge first. The keyed one then conflicts with the
    // merged entry, which is described by its first place in sorted order, b:7 and not lib:12.
    const std::vector<Case> cases = {
        {{{"sidebar", "vesk-pieces", "0.8.4", "", 0, true}, {"sidebar", "vesk-travel", "0.8.4", "", 0, false}},
         "conflicting element ID declaration: sidebar (keyed in vesk-pieces 0.8.4; static in vesk-travel 0.8.4)"},
        {{{"x", "p", "1", "", 0, false}, {"x", "p", "2", "", 0, false}},
         "conflicting element ID declaration: x (static in p 1; static in p 2)"},
        {{{"x", "p", "1", "lib", 12, false}, {"x", "p", "1", "b", 7, false}, {"x", "p", "1", "", 0, true}},
         "conflicting element ID declaration: x (static in p 1 at b:7; keyed in p 1)"},
        // The first conflict wins, even when a later one sorts earlier.
        {{{"m", "p", "1", "", 0, false}, {"m", "q", "1", "", 0, false}, {"a", "p", "1", "", 0, false},
          {"a", "p", "1", "", 0, true}},
         "conflicting element ID declaration: m (static in p 1; static in q 1)"},
    };
    for (const Case& c : cases) {
        const auto table = table_of(c.records);
        // Stops here on success, because error() can only be read from a failed table.
        ASSERT_FALSE(table) << c.message;
        EXPECT_EQ(table.error(), c.message);
    }
}

TEST(DeclarationTable, IsBuiltOnceFromTheLinkTimeList) {
    const DeclarationTable& first = declarations();
    // The same address both times: later calls return the stored table.
    EXPECT_EQ(&declarations(), &first);
    ASSERT_TRUE(first);  // this program registers nothing that conflicts
    // A table built afresh from the same list must have as many entries as the stored one.
    EXPECT_EQ(first->size(), build_declaration_table(DECLARATIONS())->size());
}

}  // namespace
}  // namespace vesk_core
