// The check a file's appended bytes are verified by: the same value however
// the bytes are cut into pieces, and another value for other bytes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/ByteHash.h"

namespace aktarim {
namespace {

uint64_t HashInPieces(const std::string& bytes, const std::vector<size_t>& cuts) {
    ByteHash hash;
    size_t at = 0;
    for (const size_t cut : cuts) {
        hash.Add(std::string_view(bytes).substr(at, cut - at));
        at = cut;
    }
    hash.Add(std::string_view(bytes).substr(at));
    return hash.value();
}

std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "000," + std::to_string(10000 + i) + ",1 2024/03/05 08:07:00\r\n";
    return text;
}

TEST(ByteHash, TheValueDoesNotDependOnHowTheBytesAreCut) {
    const std::string bytes = Lines(40);  // 1,320 bytes: many blocks and a remainder
    const uint64_t whole = HashInPieces(bytes, {});
    const std::vector<std::vector<size_t>> cuts = {
        {0},          {1},         {7},          {8},    {31},
        {32},         {33},        {1319},       {1320}, {1, 2, 3, 4, 5, 6, 7, 8, 9},
        {31, 63, 64}, {100, 1000}, {5, 37, 700}, {0, 0}, {640, 641, 673, 705},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(testing::PrintToString(cut));
        EXPECT_EQ(HashInPieces(bytes, cut), whole);
    }
    ByteHash byByte;
    for (const char c : bytes) byByte.Add(std::string_view(&c, 1));
    EXPECT_EQ(byByte.value(), whole);
    EXPECT_EQ(byByte.length(), bytes.size());
}

TEST(ByteHash, OtherBytesGiveAnotherValue) {
    const std::string ours = Lines(40);
    std::vector<std::string> others = {
        "",
        ours.substr(0, ours.size() - 1),       // one byte short
        ours + "\r\n",                         // one line end more
        ours.substr(0, 33) + ours,             // a line twice
        std::string(ours.size(), '\0'),        // zeros where the lines were
        ours.substr(33) + ours.substr(0, 33),  // lines in another order
    };
    for (size_t at : {0u, 7u, 8u, 31u, 32u, 700u, 1319u}) {
        std::string flipped = ours;
        flipped[at] ^= 0x01;  // one bit anywhere, in a block or in the remainder
        others.push_back(flipped);
    }
    std::set<uint64_t> values = {HashInPieces(ours, {})};
    for (const std::string& other : others) values.insert(HashInPieces(other, {}));
    EXPECT_EQ(values.size(), others.size() + 1);
}

}  // namespace
}  // namespace aktarim
