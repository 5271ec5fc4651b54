// Element ids: the "::" rule, canonical keys, the catalogue check and the ids
// a step names.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vesk/script_protocol/ids/element_id.h"
#include "vesk/script_protocol/ids/op_element_id.h"
#include "vesk/script_protocol/step.h"

namespace vesk_script_protocol {
namespace {

// Colons are consumed from the left, two at a time while they come in pairs, and the first one
// without a partner ends the family. What follows it is the key, further colons included.
TEST(ElementIdSplit, PassesOverDoubleColonsAndSplitsAtTheFirstSingleOne) {
    struct Case {
        const char* id;
        const char* family;
        std::optional<std::string_view> key;
    };
    // In ":::" the first two colons form a pair that belongs to the family and the third splits,
    // leaving an empty key. "a::::b" is two pairs and has no split at all.
    for (const Case& c : {Case{"open_trip", "open_trip", std::nullopt},
                          Case{"vesk::search", "vesk::search", std::nullopt},
                          Case{"vesk::search:x", "vesk::search", "x"},
                          Case{"city_row:new%20york", "city_row", "new%20york"},
                          Case{"city_row:", "city_row", ""},
                          Case{"city_row::paris", "city_row::paris", std::nullopt},
                          Case{"city_row:a:b", "city_row", "a:b"},
                          Case{":x", "", "x"},
                          Case{":::", "::", ""},
                          Case{"a::::b", "a::::b", std::nullopt}}) {
        const ElementId id(c.id);
        EXPECT_EQ(id.family(), c.family) << c.id;
        // The optional keeps "city_row:" (keyed, with the empty key "") apart from
        // "city_row::paris" (no key), which a plain string could not.
        EXPECT_EQ(id.encoded_key(), c.key) << c.id;
        EXPECT_EQ(id.is_keyed(), c.key.has_value()) << c.id;
    }
}

// An id moved out of reads as the empty id, a static one, and takes a new
// id again: its split point goes with its text.
TEST(ElementIdSplit, AMovedFromIdIsTheEmptyId) {
    // The reference value that each moved-from id is compared with below.
    const ElementId empty("");
    // Covers a plain key, a family with a double colon, an empty key and a static id, so the split
    // point differs from one text to the next.
    for (const char* text : {"city_row:new%20york", "vesk::search:x", "city_row:", "open_trip"}) {
        for (bool by_assignment : {false, true}) {
            SCOPED_TRACE(std::string(text) + (by_assignment ? ", moved by assignment" : ", moved by construction"));
            ElementId source{std::string(text)};
            // Starts out keyed, so that a split point left over from the old text would show when
            // the static "open_trip" is moved in.
            ElementId taken("other:key");
            if (by_assignment) {
                taken = std::move(source);
            } else {
                // Only the construction is a move; the copy that follows brings the result into
                // taken, so both ways share the checks below.
                ElementId constructed(std::move(source));
                taken = constructed;
            }
            EXPECT_EQ(taken, ElementId(text));
            EXPECT_EQ(taken.encoded_key(), ElementId(text).encoded_key());

            // Reading source after the move is the point of the test: a split point that outlived
            // the text would make it look keyed or cut beyond its end.
            EXPECT_EQ(source, empty);
            EXPECT_FALSE(source.is_keyed());
            EXPECT_EQ(source.family(), "");
            EXPECT_EQ(source.encoded_key(), std::nullopt);

            // Assigning to a moved-from id must set a fresh split point and not keep the reset
            // one.
            source = ElementId("city_row:paris");
            EXPECT_EQ(source.encoded_key(), "paris");
        }
    }
}

TEST(ElementIdKeys, EncodeCanonicallyAndDecodeOnlyTheCanonicalForm) {
    // Letters, digits and "-", "_", ".", "~" stay as they are; other bytes become a percent sign
    // and two uppercase hexadecimal digits. Escaping goes byte by byte, so the two bytes of one
    // accented letter become %C3%A9.
    EXPECT_EQ(encode_element_key("new york"), "new%20york");
    EXPECT_EQ(encode_element_key("A-z_0.9~"), "A-z_0.9~");
    EXPECT_EQ(encode_element_key("a:b/\xC3\xA9"), "a%3Ab%2F%C3%A9");
    EXPECT_EQ(ElementId::keyed("city_row", "São Paulo").text(), "city_row:S%C3%A3o%20Paulo");
    // Round trips include the empty key, a key holding the percent sign itself, which would read
    // as the start of an escape if left bare, and text of three bytes to a character.
    for (std::string key : {"", "new york", "a:b%c", "\xE6\x9D\xB1\xE4\xBA\xAC", "~x-"}) {
        auto decoded = decode_element_key(encode_element_key(key));
        // Stops before the dereference below, which needs a value.
        ASSERT_TRUE(decoded) << key;
        EXPECT_EQ(*decoded, key);
    }
}

TEST(CheckElementId, AnswersTheEntryOrTheFirstFault) {
    // The final member of an entry says whether its family takes a key: true for city_row, false
    // for the other two.
    const std::vector<DeclarationEntry> catalogue = {
        {"open_trip", "app", "0.2.0", {}, false},
        {"vesk::search", "vesk", "0.2.0", {}, false},
        {"city_row", "app", "0.2.0", {"src/discover.cpp"}, true},
    };
    struct Case {
        const char* id;
        const char* expected;  // the family of the entry, or the error text
    };
    // A fault in the family is named by the family alone, so ":x" reports the empty name. An
    // escape cut short, as in "%4", gets the general message, while two characters that are not
    // uppercase hexadecimal get their own. "%41" is refused because "A" needs no escape, and "%C3"
    // because the decoded byte is only the start of a character. The last case shows that the id
    // is quoted with its own quotes, backslashes and newlines escaped.
    for (const Case& c : {
             Case{"open_trip", "open_trip"},
             Case{"vesk::search", "vesk::search"},
             Case{"vesk::search:x", R"(element ID "vesk::search:x" has wrong static/keyed shape)"},
             Case{"city_row:", "city_row"},
             Case{"city_row", R"(element ID "city_row" has wrong static/keyed shape)"},
             Case{"city_row::paris", R"(undeclared element ID "city_row::paris")"},
             Case{"city_row:new%20york", "city_row"},
             Case{"city_row:S%C3%A3o", "city_row"},
             Case{"city_row:new%2fyork", "element key escapes require uppercase hexadecimal"},
             Case{"city_row:%G0", "element key escapes require uppercase hexadecimal"},
             Case{"city_row:%41", "unnecessary element key escape"},
             Case{"city_row:%7E", "unnecessary element key escape"},
             Case{"city_row:new york", "noncanonical element key; use percent-encoded UTF-8"},
             Case{"city_row:a:b", "noncanonical element key; use percent-encoded UTF-8"},
             Case{"city_row:%4", "noncanonical element key; use percent-encoded UTF-8"},
             Case{"city_row:%", "noncanonical element key; use percent-encoded UTF-8"},
             Case{"city_row:\xC3\xA9", "noncanonical element key; use percent-encoded UTF-8"},
             Case{"city_row:%FF", "element key is not UTF-8"},
             Case{"city_row:%C3", "element key is not UTF-8"},
             Case{":x", R"(undeclared element ID "")"},
             Case{"say \"hi\"\\\n", R"(undeclared element ID "say \"hi\"\\\n")"},
         }) {
        auto entry = check_element_id(catalogue, c.id);
        // Either side of the result is a text, so one column of expectations serves both; an error
        // where an entry was expected fails with its message shown.
        EXPECT_EQ(entry ? entry->name : entry.error(), c.expected) << c.id;
    }
}

// The index answers every id as the scan of the catalogue does: the same
// entry, the first of a name listed twice even when only a later one would
// fit the id's shape, and nothing for a name that is only a prefix or an
// extension of a declared one.
TEST(DeclarationIndex, AnswersAsTheScanOfItsCatalogue) {
    std::vector<DeclarationEntry> catalogue;
    // Every third family is keyed, beginning with 0: family_297 takes a key, while family_7 and
    // family_299 do not.
    for (int i = 0; i < 300; ++i) {
        catalogue.push_back({"family_" + std::to_string(i), "app", "0.2.0", {}, i % 3 == 0});
    }
    // This position is 300, and the entries pushed below follow it in order: vesk::search is at
    // 301, row at 302 and the empty name at 303. Moving a line here shifts the offsets used in the
    // cases.
    const std::size_t first_twice = catalogue.size();
    catalogue.push_back({"twice", "first", "0.2.0", {}, false});
    catalogue.push_back({"vesk::search", "vesk", "0.2.0", {}, false});
    catalogue.push_back({"row", "app", "0.2.0", {}, true});
    // A keyed family with an empty name is legal here: ":x" finds it, while "" has no key and so
    // does not fit its shape.
    catalogue.push_back({"", "app", "0.2.0", {}, true});
    catalogue.push_back({"twice", "second", "0.2.0", {}, true});
    catalogue.push_back({"family_7", "later", "0.2.0", {}, true});
    // Built only once the catalogue is complete. The checks below want pointers into this very
    // vector, and a later push_back could move its entries.
    const DeclarationIndex index(catalogue);

    struct Case {
        const char* id;
        std::optional<std::size_t> entry;  // position in the catalogue
    };
    // A declared family is not enough: "row:a b" finds nothing because its key is not in canonical
    // form, while "row:a%20b" finds the entry. "ro", "rows" and "vesk" guard against a lookup that
    // matches only part of a name.
    for (const Case& c : {
             Case{"family_0:k", 0},
             Case{"family_1", 1},
             Case{"family_297:k", 297},
             Case{"family_299", 299},
             Case{"family_7", 7},
             Case{"family_7:k", std::nullopt},  // the first entry is static
             Case{"twice", first_twice},
             Case{"twice:k", std::nullopt},  // only the second, ignored, is keyed
             Case{"vesk::search", first_twice + 1},
             Case{"vesk", std::nullopt},
             Case{"vesk::searching", std::nullopt},
             Case{"row:a%20b", first_twice + 2},
             Case{"row:a b", std::nullopt},
             Case{"ro:x", std::nullopt},
             Case{"rows:x", std::nullopt},
             Case{":x", first_twice + 3},
             Case{"", std::nullopt},
             Case{"family_300", std::nullopt},
         }) {
        SCOPED_TRACE(c.id);
        const DeclarationEntry* expected = c.entry ? &catalogue[*c.entry] : nullptr;
        // Both lookups are compared by address, so an equal entry at another position, or a copy
        // of the right one, would fail.
        EXPECT_EQ(declared_entry(catalogue, c.id), expected);
        EXPECT_EQ(index.declared_entry(c.id), expected);
    }
    const std::vector<DeclarationEntry> none;
    EXPECT_EQ(DeclarationIndex(none).declared_entry("family_1"), nullptr);
    EXPECT_FALSE(index.empty());
}

// An index that says it is empty answers no id of any shape, so a caller
// that skips asking it on that word loses no entry.
TEST(DeclarationIndex, AnEmptyOneAnswersNoIdAtAll) {
    // Held in a named variable so that the catalogue is alive for as long as the index built on it
    // is used.
    const std::vector<DeclarationEntry> none;
    const DeclarationIndex empty(none);
    EXPECT_TRUE(empty.empty());
    // The ids mix static, keyed, noncanonical and nearly empty shapes, since none of them may take
    // a path that assumes at least one entry.
    for (const char* id : {"open_trip", "city_row:new%20york", "city_row:new york", "vesk::search", ":x", "", ":",
                           "a:b:c"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(empty.declared_entry(id), nullptr);
        EXPECT_EQ(declared_entry(none, id), nullptr);
    }
    // Emptiness is about the number of entries: a single one whose name is the empty text still
    // counts.
    const std::vector<DeclarationEntry> one = {{"", "app", "0.2.0", {}, false}};
    EXPECT_FALSE(DeclarationIndex(one).empty());
}

// The order comes from the op and not from the JSON: the first case writes relative_to before id
// and still gets the id first.
TEST(StepElementIds, NamesIdThenRelativeToThenItemIdThenTheToolbarItem) {
    // Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a
    // lambda that returns one. A failed parse is therefore recorded and answered with an empty
    // list.
    auto ids = [](const char* text) {
        auto step = Step::from_json_text(text);
        EXPECT_TRUE(step) << text;
        return step ? step_element_ids(*step) : std::vector<std::string>{};
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(ids(R"({"op":"assert_frame","relative_to":"b","id":"a"})"), (V{"a", "b"}));
    EXPECT_EQ(ids(R"({"op":"context_menu","item_id":"m","id":"a"})"), (V{"a", "m"}));
    EXPECT_EQ(ids(R"({"op":"toolbar","item":"save"})"), (V{"save"}));
    // A null id counts as absent, and a menu's item is not taken in its place.
    EXPECT_EQ(ids(R"({"op":"menu","id":null,"item":"x"})"), V{});
    EXPECT_EQ(ids(R"({"op":"menu"})"), V{});
    EXPECT_EQ(ids(R"({"op":"undo"})"), V{});
}

TEST(StepElementIds, EachOpNamesOnlyItsOwnIdMembersAndTheFirstIsTheirHead) {
    using V = std::vector<std::string>;
    struct Case {
        const char* step;
        V ids;
    };
    // Each step also carries members that look like ids but are not, such as the key of a context
    // menu, the window of a screenshot or the text of a web_eval. A null relative_to drops out and
    // leaves the other id in place.
    for (const Case& c : {
             Case{R"({"op":"tap","id":"t","modifiers":["shift"]})", V{"t"}},
             Case{R"({"op":"key","key":"a","id":"k"})", V{"k"}},
             Case{R"({"op":"key","key":"a"})", V{}},
             Case{R"({"op":"key","key":"a","id":null})", V{}},
             // A menu's item is a label to find, no element id; only the
             // toolbar's item names one.
             Case{R"({"op":"menu","id":"bar","item":"Open"})", V{"bar"}},
             Case{R"({"op":"context_menu","id":"row","item":"Open","key":"k"})", V{"row"}},
             Case{R"({"op":"context_menu","id":"row","item_id":"open"})", V{"row", "open"}},
             Case{R"({"op":"toolbar","item":"save","text":"x"})", V{"save"}},
             Case{R"({"op":"assert_frame","id":"a","relative_to":"b","x":1})", V{"a", "b"}},
             Case{R"({"op":"assert_frame","id":"a","relative_to":null})", V{"a"}},
             Case{R"({"op":"a11y_audit","id":"form"})", V{"form"}},
             Case{R"({"op":"a11y_audit"})", V{}},
             Case{R"({"op":"close_window","window":"w"})", V{}},
             Case{R"({"op":"screenshot","name":"n","window":"w"})", V{}},
             Case{R"({"op":"set_value","id":"s","value":3})", V{"s"}},
             Case{R"({"op":"web_eval","id":"web","script":"1","text":"x"})", V{"web"}},
             Case{R"({"op":"drop","id":"d","text":"x","files":["/f"]})", V{"d"}},
         }) {
        SCOPED_TRACE(c.step);
        auto step = Step::from_json_text(c.step);
        // The step is dereferenced on the next lines, so a parse failure has to end the test here.
        ASSERT_TRUE(step);
        EXPECT_EQ(step_element_ids(*step), c.ids);
        const std::optional<std::string_view> first = first_step_element_id(*step);
        // Calling front() on an empty list is undefined, so a step without ids is checked apart:
        // it must give no first id at all.
        if (c.ids.empty()) {
            EXPECT_FALSE(first);
        } else {
            EXPECT_EQ(first, std::optional<std::string_view>(c.ids.front()));
        }
    }
}


// Sets a text or optional text member to `text`, or clears an optional one
// when `text` is null.
template <typename M>
void set_id_member(M& member, const char* text) {
    // A plain string cannot be absent, so a null text gives it a fixed word instead; it then still
    // counts as a present id.
    if constexpr (std::is_same_v<M, std::string>) {
        member = text ? text : "required";
    } else {
        member = text ? std::optional<std::string>(text) : std::nullopt;
    }
}

// The executor reads an op's first id from its members while it knows the
// op's type; for every op, with each of its id members present or absent
// (and a menu's or context menu's item, which is no id, always set), that
// reading must point at the very text the op table's reading finds.
template <typename Op>
void check_typed_first_id(const char* op_name) {
    // Four bits, one for each member set below, give 16 combinations: mask 5 sets id and item_id
    // and leaves out the other two. An op that lacks some of the members just repeats cases.
    for (int mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE(testing::Message() << op_name << " mask " << mask);
        Op op{};
        // The requires test depends on Op, so for an op without the member the call is discarded
        // at compile time and not an error.
        if constexpr (requires { op.id; }) set_id_member(op.id, mask & 1 ? "the_id" : nullptr);
        if constexpr (requires { op.relative_to; }) set_id_member(op.relative_to, mask & 2 ? "the_anchor" : nullptr);
        if constexpr (requires { op.item_id; }) set_id_member(op.item_id, mask & 4 ? "the_item_id" : nullptr);
        // Never cleared: with the bit off it holds "label", so a reading that wrongly took a
        // menu's item for an id would be seen.
        if constexpr (requires { op.item; }) set_id_member(op.item, mask & 8 ? "the_item" : "label");
        const Step step(std::move(op));
        // Taken back out of the step because op has been moved from, and because both readings
        // must look at the same object for their addresses to agree.
        const Op& held = *step.get_if<Op>();
        // Compares pointers, not text: two members with equal contents would still be told apart.
        EXPECT_EQ(first_op_element_text(held), first_step_element_text(step));
        const std::vector<std::string> ids = step_element_ids(step);
        const std::string* typed = first_op_element_text(held);
        if (ids.empty()) {
            EXPECT_EQ(typed, nullptr);
        } else {
            // The list has an id, so a null pointer here is a failure and must not reach the
            // dereference below.
            ASSERT_NE(typed, nullptr);
            EXPECT_EQ(*typed, ids.front());
        }
    }
}

TEST(FirstOpElementText, PointsAtTheTextTheOpTableFindsForEveryOp) {
    // Expands to one call for each alternative of the step's variant, with op_name(I) as its
    // label. The range comes from kOpCount, so an op added to the variant is checked without an
    // edit here.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (check_typed_first_id<std::variant_alternative_t<I, Step::Value>>(std::string(Step::op_name(I)).c_str()),
         ...);
    }(std::make_index_sequence<Step::kOpCount>{});
}

}  // namespace
}  // namespace vesk_script_protocol
