/*
 * Computes the two frame checks. The 16-bit CRC takes each byte most significant bit first, with
 * one table lookup per byte. The 32-bit CRC takes bits least significant first and uses eight
 * tables, so eight bytes cost eight lookups. All tables are built at compile time.
 */
#include "terminal/Crc.h"

#include <array>

namespace aktarim::wire {
namespace {

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        // The byte starts in the high half, so the 16-bit register shifts it out top bit first.
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}

// Slice-by-8: table[k][b] is the CRC of byte b followed by k zero bytes, so
// eight bytes are folded in with eight lookups and no loop over bits.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Crc32Tables MakeCrc32Tables() {
    Crc32Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        tables[0][i] = crc;
    }
    // Each further table extends the previous entry by one zero byte: it shifts out that entry's
    // low byte and folds it back through table 0.
    for (size_t k = 1; k < tables.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
    return tables;
}

constexpr auto kCrc16Table = MakeCrc16Table();
constexpr Crc32Tables kCrc32 = MakeCrc32Tables();

// Little-endian read that does not depend on the host's byte order.
uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

uint16_t Crc16Ccitt(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (const uint8_t b : bytes)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ b) & 0xFF]);
    return crc;
}

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t previous) {
    // Inverting on entry and on exit lets the result of one call be passed as previous, so the CRC
    // continues over the bytes that follow.
    uint32_t crc = ~previous;
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    while (n >= 8) {
        // Only the first four bytes of the block meet the register. They lie deepest in the block,
        // so they use tables 7 to 4.
        const uint32_t low = Load32(p) ^ crc;
        const uint32_t high = Load32(p + 4);
        crc = kCrc32[7][low & 0xFF] ^ kCrc32[6][(low >> 8) & 0xFF] ^ kCrc32[5][(low >> 16) & 0xFF] ^
              kCrc32[4][low >> 24] ^ kCrc32[3][high & 0xFF] ^ kCrc32[2][(high >> 8) & 0xFF] ^
              kCrc32[1][(high >> 16) & 0xFF] ^ kCrc32[0][high >> 24];
        p += 8;
        n -= 8;
    }
    for (; n > 0; --n, ++p) crc = (crc >> 8) ^ kCrc32[0][(crc ^ *p) & 0xFF];
    return ~crc;
}

}  // namespace aktarim::wire
