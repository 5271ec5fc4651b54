// The shared table of built-in symbols: every row named once, the drawings
// well-formed path data, and the documents made from them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vesk/spec/symbols.h"

namespace vesk_spec {
namespace {

TEST(Symbols, EveryRowHasAUniqueNameAndAllButFourADrawing) {
    std::set<std::string_view> names;
    std::set<std::string_view> without;
    for (std::size_t i = 0; i < kSymbolCount; ++i) {
        const SymbolData* row = symbol_data(static_cast<std::uint8_t>(i));
        ASSERT_NE(row, nullptr) << i;
        EXPECT_TRUE(names.insert(row->name).second) << row->name;
        EXPECT_EQ(row->name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                  std::string_view::npos)
            << row->name;
        if (row->path.empty()) {
            without.insert(row->name);
            EXPECT_EQ(symbol_svg_document(static_cast<std::uint8_t>(i)), std::nullopt) << row->name;
            continue;
        }
        // Only commands, numbers and separators: the text goes into an attribute unescaped.
        EXPECT_EQ(row->path.find_first_not_of("MmLlHhVvCcSsQqTtAaZz0123456789.,- "), std::string_view::npos)
            << row->name;
        EXPECT_TRUE(row->path.starts_with('M')) << row->name;
    }
    EXPECT_EQ(without, (std::set<std::string_view>{"Text", "Tabs", "Book", "History"}));
    EXPECT_EQ(symbol_data(static_cast<std::uint8_t>(kSymbolCount)), nullptr);
    EXPECT_EQ(symbol_data(255), nullptr);
    EXPECT_EQ(symbol_svg_document(255), std::nullopt);
}

TEST(Symbols, ADocumentIsThePathFilledEvenOddInTheGrid) {
    EXPECT_EQ(symbol_data(0)->name, "Add");
    EXPECT_EQ(symbol_data(43)->name, "Check");  // the wire index of the check mark
    EXPECT_EQ(symbol_svg_document(43),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path fill-rule=\"evenodd\" "
              "d=\"M9 16.2L4.8 12l-1.4 1.4L9 19 21 7l-1.4-1.4z\"/></svg>");
}

}  // namespace
}  // namespace vesk_spec
