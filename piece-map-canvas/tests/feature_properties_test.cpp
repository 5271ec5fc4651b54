// Feature properties over a layer's shared key and value table: what each
// feature reads, in byte order, and that a change to one feature never shows
// in another that shares its table or in another key that shares its value.
// Also the hash index both the table and "match" labels look texts up in.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../src/expression/detail/direct_eval.h"
#include "expression_support.h"
#include "vesk/piece_map_canvas/expression/expression.h"
#include "vesk/piece_map_canvas/expression/feature_properties.h"
#include "vesk/piece_map_canvas/expression/text_index.h"
#include "vesk/process/fatal.h"

namespace vesk_piece_map_canvas {
namespace {

using Entry = FeatureProperties::Entry;

// Keys out of byte order, one text twice ("name" at 0 and 3), and values
// that several features and keys point at.
std::shared_ptr<PropertyTable> layer_table() {
    return std::make_shared<PropertyTable>(std::vector<std::string>{"name", "class", "Z", "name", "name:de", ""},
                                           std::vector<ExprValue>{ExprValue("motorway"), ExprValue(3.0),
                                                                  ExprValue("Bahnhofstrasse"), ExprValue(true)});
}

std::string keys_of(const FeatureProperties& properties) {
    std::string out;
    for (const auto& [key, value] : properties) out += "[" + key + "]";
    return out;
}

TEST(FeatureProperties, ReadsItsEntriesOfTheSharedTableInByteOrder) {
    struct Case {
        std::vector<Entry> entries;
        const char* keys;
        const char* object;  // the properties as JSON, `to_object` of them
    };
    const Case cases[] = {
        {{}, "", "{}"},
        {{{0, 2}, {1, 0}, {2, 1}}, "[Z][class][name]", R"({"Z": 3, "class": "motorway", "name": "Bahnhofstrasse"})"},
        // The same key index twice, and two indices of one text: the last wins.
        {{{1, 0}, {1, 3}}, "[class]", R"({"class": true})"},
        {{{0, 2}, {4, 0}, {3, 1}}, "[name][name:de]", R"({"name": 3, "name:de": "motorway"})"},
        // The empty key sorts first; two keys share one value.
        {{{5, 1}, {4, 1}, {0, 1}}, "[][name][name:de]", R"({"": 3, "name": 3, "name:de": 3})"},
    };
    auto table = layer_table();
    for (const Case& c : cases) {
        FeatureProperties properties(table, c.entries);
        EXPECT_EQ(keys_of(properties), c.keys);
        ExprValue::Object expected = value_from_json(testing::json(c.object)).as_object();
        EXPECT_TRUE(properties == expected) << c.keys;
        EXPECT_EQ(properties.to_object(), expected) << c.keys;
        for (const auto& [key, value] : expected) {
            ASSERT_NE(properties.get(key), nullptr) << key;
            EXPECT_EQ(*properties.get(key), value) << key;
            EXPECT_EQ(properties.at(key), value) << key;
            EXPECT_TRUE(properties.find(key) != properties.end()) << key;
            EXPECT_EQ(properties.find(key)->first, key);
        }
        for (const char* absent : {"nam", "name:", "z", "class ", "Bahnhofstrasse"}) {
            if (expected.contains(absent)) continue;
            EXPECT_EQ(properties.get(absent), nullptr) << absent;
            EXPECT_FALSE(properties.contains(absent)) << absent;
            EXPECT_TRUE(properties.find(absent) == properties.end()) << absent;
        }
    }
}

// Layers with many keys: entries are found by counting the lower ranks
// present below rank 64 (a table for the first eight) and by a search
// above, so a feature's keys spread over all three ranges.
TEST(FeatureProperties, FindsEntriesOfWideTablesAtEveryRank) {
    std::vector<std::string> keys;
    std::vector<ExprValue> values;
    for (int i = 0; i < 90; ++i) {
        keys.push_back(std::string(i < 10 ? "k0" : "k") + std::to_string(i));
        values.emplace_back(static_cast<double>(i));
    }
    auto table = std::make_shared<PropertyTable>(keys, values);
    const std::vector<std::vector<std::uint32_t>> features = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {3, 7, 8, 15, 16, 40, 63, 64, 65, 89}, {62, 63, 64}, {89}, {5, 70}};
    for (const std::vector<std::uint32_t>& present : features) {
        std::vector<Entry> entries;
        for (std::uint32_t k : present) entries.push_back({k, k});
        FeatureProperties properties(table, entries);
        for (std::uint32_t k = 0; k < keys.size(); ++k) {
            bool expected = std::find(present.begin(), present.end(), k) != present.end();
            const ExprValue* found = properties.get(keys[k]);
            ASSERT_EQ(found != nullptr, expected) << keys[k];
            if (found != nullptr) {
                EXPECT_EQ(*found, ExprValue(static_cast<double>(k))) << keys[k];
            }
        }
    }
}

TEST(FeatureProperties, AChangeStaysInTheFeatureThatMadeIt) {
    auto table = layer_table();
    // Both features point "class" at value 0 and "name" at value 2; the first
    // also points "name:de" at value 0.
    FeatureProperties first(table, {{1, 0}, {0, 2}, {4, 0}});
    FeatureProperties second(table, {{1, 0}, {0, 2}});
    FeatureProperties copy = second;

    first["class"] = ExprValue("trunk");
    first.insert_or_assign("ref", ExprValue("A1"));
    EXPECT_FALSE(first.emplace("name", ExprValue("other")));
    EXPECT_TRUE(first.emplace("lanes", ExprValue(2.0)));
    EXPECT_EQ(keys_of(first), "[class][lanes][name][name:de][ref]");
    EXPECT_EQ(first.at("class"), ExprValue("trunk"));
    EXPECT_EQ(first.at("name:de"), ExprValue("motorway"));  // shared the changed key's value
    EXPECT_EQ(first.at("name"), ExprValue("Bahnhofstrasse"));

    EXPECT_EQ(second.at("class"), ExprValue("motorway"));
    EXPECT_FALSE(second.contains("ref"));
    EXPECT_EQ(table->value(0), ExprValue("motorway"));

    copy["name"] = ExprValue("Limmatquai");
    EXPECT_EQ(copy.at("name"), ExprValue("Limmatquai"));
    EXPECT_EQ(second.at("name"), ExprValue("Bahnhofstrasse"));

    // A copy of a feature built by hand shares its table until one changes.
    FeatureProperties own(ExprValue::Object{{"b", ExprValue(1.0)}, {"a", ExprValue(2.0)}});
    FeatureProperties own_copy = own;
    own["a"] = ExprValue(5.0);
    own["c"] = ExprValue(6.0);
    EXPECT_EQ(own_copy.to_object(), (ExprValue::Object{{"a", ExprValue(2.0)}, {"b", ExprValue(1.0)}}));
    EXPECT_EQ(keys_of(own), "[a][b][c]");
    EXPECT_EQ(own.at("a"), ExprValue(5.0));
}

// Tables made with the same keys in the same order rank them under one
// serial; a key added to one of them, or the same keys in another order,
// rank apart, and the tables that kept the keys read as before.
TEST(FeatureProperties, TablesWithTheSameKeysRankAlikeUntilOneChanges) {
    const std::vector<std::string> keys = {"name", "class", "name:de"};
    auto first = std::make_shared<PropertyTable>(keys, std::vector<ExprValue>{ExprValue("A1"), ExprValue(2.0)});
    auto second = std::make_shared<PropertyTable>(keys, std::vector<ExprValue>{ExprValue("B2"), ExprValue(3.0)});
    PropertyTable reordered({"class", "name", "name:de"}, {});
    EXPECT_EQ(first->serial(), second->serial());
    EXPECT_NE(first->serial(), reordered.serial());
    EXPECT_EQ(reordered.key_rank(0), first->key_rank(1));

    const std::uint32_t added = second->add_key("brand");
    EXPECT_EQ(added, 3u);
    EXPECT_NE(first->serial(), second->serial());
    EXPECT_EQ(first->key_count(), 3u);
    EXPECT_EQ(first->find_rank("brand"), nullptr);
    ASSERT_NE(first->find_rank("class"), nullptr);
    EXPECT_EQ(*first->find_rank("class"), 0u);
    EXPECT_EQ(*second->find_rank("brand"), 0u);
    EXPECT_EQ(*second->find_rank("class"), 1u);
    EXPECT_EQ(second->key(3), "brand");

    // A feature of each table reads its own values under the shared keys.
    FeatureProperties of_first(first, {{0, 0}, {1, 1}});
    FeatureProperties of_second(second, {{0, 0}, {1, 1}, {3, 1}});
    EXPECT_EQ(keys_of(of_first), "[class][name]");
    EXPECT_EQ(keys_of(of_second), "[brand][class][name]");
    EXPECT_EQ(of_first.at("name"), ExprValue("A1"));
    EXPECT_EQ(of_second.at("name"), ExprValue("B2"));
    EXPECT_EQ(of_second.at("brand"), ExprValue(3.0));

    // Moving leaves a table with no keys, ranking nothing as the moved one does.
    PropertyTable moved = std::move(*first);
    EXPECT_EQ(first->key_count(), 0u);
    EXPECT_EQ(first->find_rank("name"), nullptr);
    EXPECT_NE(first->serial(), moved.serial());
    EXPECT_EQ(*moved.find_rank("name"), 1u);
}

// A layer's table can grow after its features were made, which moves its
// values, and a value can be changed in place, after which the table keeps
// no text hashes: a feature reads what the table holds now, with the hash
// only while the table keeps one.
TEST(FeatureProperties, ReadsItsTableAfterTheTableGrowsOrChangesInPlace) {
    auto table = layer_table();
    FeatureProperties feature(table, {{0, 2}, {1, 0}, {2, 1}});
    const std::uint32_t name_rank = *table->find_rank("name");
    const std::uint32_t class_rank = *table->find_rank("class");
    auto read = [&](std::uint32_t rank, const char* expected_text) {
        const std::uint32_t* hash = nullptr;
        const ExprValue* value = feature.get_ranked(rank, hash);
        if (value == nullptr) {
            ADD_FAILURE() << "no value at rank " << rank;
            return hash;
        }
        EXPECT_EQ(*value, ExprValue(expected_text));
        EXPECT_EQ(feature.get_ranked(rank), value);
        return hash;
    };

    const std::uint32_t* hash = read(name_rank, "Bahnhofstrasse");
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(*hash, TextIndex::hash_text("Bahnhofstrasse"));

    const ExprValue* before = &table->value(0);
    for (int i = 0; i < 1000; ++i) table->add_value(ExprValue("value " + std::to_string(i)));
    ASSERT_NE(&table->value(0), before);  // the values moved
    hash = read(class_rank, "motorway");
    ASSERT_NE(hash, nullptr);
    EXPECT_EQ(*hash, TextIndex::hash_text("motorway"));
    EXPECT_EQ(feature.get_ranked(name_rank), &table->value(2));

    table->value_slot(2) = ExprValue("Limmatquai");
    EXPECT_EQ(read(name_rank, "Limmatquai"), nullptr);
    EXPECT_EQ(read(class_rank, "motorway"), nullptr);
}

TEST(FeatureProperties, AbsentKeysAndEntriesOutsideTheTableAreFatal) {
    FeatureProperties properties(ExprValue::Object{{"a", ExprValue(1.0)}});
    EXPECT_THROW((void)properties.at("b"), vesk_process::FatalError);
    EXPECT_THROW((void)FeatureProperties().at("a"), vesk_process::FatalError);
    EXPECT_THROW(FeatureProperties(layer_table(), {{6, 0}}), vesk_process::FatalError);
    EXPECT_THROW(FeatureProperties(layer_table(), {{0, 4}}), vesk_process::FatalError);
}

TEST(TextIndex, FindsEveryTextAndNothingElse) {
    // Lengths on both sides of the word boundaries, texts that differ only
    // in their last or middle byte, prefixes of one another and bytes above
    // 0x7F.
    std::vector<std::string> texts = {"", "a", "b", "ab", "abc", "abcd", "abce", "abcdefg", "abcdefgh",
                                      "abcdefgi", "abcdefghi", "abcdefghijklmnop", "abcdefghijklmnoq",
                                      "abcdefghXjklmnop", "stra\xc3\x9f" "e", "\xff\xfe"};
    for (int i = 0; i < 200; ++i) texts.push_back("key" + std::to_string(i));
    TextIndex index;
    for (std::size_t i = 0; i < texts.size(); ++i) index.insert(texts[i], static_cast<std::uint32_t>(i));
    index.insert("abc", 999);  // the first value stays
    EXPECT_EQ(index.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::uint32_t* found = index.find(texts[i]);
        ASSERT_NE(found, nullptr) << texts[i];
        EXPECT_EQ(*found, i) << texts[i];
        EXPECT_EQ(index.find(texts[i], TextIndex::hash_text(texts[i])), found);
    }
    for (const char* absent : {"c", "abcf", "abcdefgj", "abcdefghj", "abcdefghijklmnoX", "key200", "key", "A"}) {
        EXPECT_EQ(index.find(absent), nullptr) << absent;
    }
    EXPECT_EQ(TextIndex().find("a"), nullptr);
}

TEST(TextIndex, ReservedRoomChangesNoAnswer) {
    // Room made before the first text, or between texts, smaller or larger
    // than what comes: the index grows past it by the hashes it kept.
    std::vector<std::string> texts;
    for (int i = 0; i < 100; ++i) texts.push_back("label" + std::to_string(i));
    struct Case {
        std::size_t inserted_first;
        std::size_t room;
    };
    for (const Case c : {Case{0, 3}, Case{0, 100}, Case{0, 1000}, Case{5, 40}, Case{50, 8}}) {
        TextIndex index;
        for (std::size_t i = 0; i < c.inserted_first; ++i) index.insert(texts[i], static_cast<std::uint32_t>(i));
        index.reserve(c.room);
        EXPECT_EQ(index.find(texts.back()), nullptr) << c.room;
        for (std::size_t i = c.inserted_first; i < texts.size(); ++i) index.insert(texts[i], static_cast<std::uint32_t>(i));
        index.insert(texts[7], 999);  // the first value stays
        ASSERT_EQ(index.size(), texts.size()) << c.room;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::uint32_t* found = index.find(texts[i]);
            ASSERT_NE(found, nullptr) << texts[i] << " room " << c.room;
            EXPECT_EQ(*found, i) << texts[i];
        }
        EXPECT_EQ(index.find("label100"), nullptr);
    }
}

TEST(TextIndex, MatchFindsItsLabelsThroughTheIndex) {
    // The direct road and the full walk both select the branch by the index.
    auto tree = parse_expression(testing::json(
        R"(["match", ["get", "class"], "motorway", 5, ["trunk", "abcdefghi"], 4, ["", "abcdefgh"], 3, 1])"));
    ASSERT_TRUE(tree);
    struct Case {
        const char* value;
        double expected;
    };
    const Case cases[] = {{"motorway", 5}, {"trunk", 4}, {"abcdefghi", 4}, {"", 3}, {"abcdefgh", 3},
                          {"motorwa", 1},  {"abcdefghj", 1}, {"Trunk", 1}};
    for (const Case& c : cases) {
        // Built by hand (the table keeps no text hashes once changed in
        // place) and over a layer's table (which keeps them).
        TileFeature by_hand;
        by_hand.properties["class"] = ExprValue(c.value);
        TileFeature in_layer;
        auto table = std::make_shared<PropertyTable>(std::vector<std::string>{"class"},
                                                     std::vector<ExprValue>{ExprValue(1.0), ExprValue(c.value)});
        in_layer.properties = FeatureProperties(table, {{0, 1}});
        for (const TileFeature* feature : {&by_hand, &in_layer}) {
            EvalContext context{.zoom = 0, .feature = feature};
            for (const EvalResult& value : {tree->evaluate(context), detail::evaluate_walk(*tree, context)}) {
                ASSERT_TRUE(value) << c.value;
                EXPECT_EQ(*value, ExprValue(c.expected)) << c.value;
            }
        }
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
