#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Platform.h"

using namespace aktarim;

TEST(WholeUtf8Length, HoldsBackOnlyASequenceCutOffAtTheEnd) {
    struct Case {
        std::string_view text;
        size_t whole;
    };
    const std::array<Case, 12> cases = {{
        {"", 0},
        {"Kayit", 5},
        {"Kayıt", 6},
        {"Kay\xC4", 3},            // ı cut after its lead byte
        {"ş", 2},                  // whole two-byte letter
        {"a\xE2\x82", 1},          // € cut after two of three bytes
        {"a\xE2\x82\xAC", 4},      // € whole
        {"\xF0\x9F\x98", 0},       // a four-byte sequence cut after three
        {"x\xF0\x9F\x98\x80", 5},  // whole
        {"a\x80\x80\x80\x80", 5},  // stray continuation bytes: passed on, replaced later
        {"a\xFF", 2},              // not a lead byte at all
        {"\xC4\xB1\xC4", 2},       // ı whole, then a cut one
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(WholeUtf8Length(c.text), c.whole);
    }
}

// What the console writer receives: whatever the pieces the program writes,
// every piece it is handed starts and ends on a whole letter, and together
// they are exactly the text written.
TEST(Utf8StreamBuffer, HandsOnWholeLettersWhereverTheWritesSplitThem) {
    const std::string text = "Giriş Kapısı: 3 kayıt, İĞÜŞÖÇ ığüşöç €\n";
    for (size_t step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        std::vector<std::string> pieces;
        Utf8StreamBuffer buffer([&](std::string_view piece) { pieces.emplace_back(piece); });
        std::ostream out(&buffer);
        for (size_t at = 0; at < text.size(); at += step) {
            const std::string part = text.substr(at, step);
            if (part.size() == 1)
                out.put(part[0]);
            else
                out << part;
        }
        out << std::flush;
        std::string joined;
        for (const auto& piece : pieces) {
            ASSERT_FALSE(piece.empty());
            EXPECT_NE(static_cast<unsigned char>(piece.front()) & 0xC0, 0x80) << piece;
            EXPECT_EQ(WholeUtf8Length(piece), piece.size()) << piece;
            joined += piece;
        }
        EXPECT_EQ(joined, text);
    }
}
