#include "core/ByteHash.h"

namespace aktarim {

void ByteHash::Add(std::string_view bytes) {
    length_ += bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    while (carried_ != 0 && n > 0) {
        carry_ |= static_cast<uint64_t>(*p++) << (8 * carried_);
        --n;
        if (++carried_ == 8) {
            Mix(carry_);
            carry_ = 0;
            carried_ = 0;
        }
    }
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t word = 0;
        for (unsigned i = 0; i < 8; ++i) word |= static_cast<uint64_t>(p[i]) << (8 * i);
        Mix(word);
    }
    for (; n > 0; --n) carry_ |= static_cast<uint64_t>(*p++) << (8 * carried_++);
}

uint64_t ByteHash::value() const {
    uint64_t h = state_;
    h = (h ^ carry_) * 0xC4CEB9FE1A85EC53ull;
    h ^= length_ * 0x9E3779B97F4A7C15ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

}  // namespace aktarim
