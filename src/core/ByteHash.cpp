/*
 * Computes a streaming 64-bit hash of bytes fed in any number of pieces. Add cuts input into
 * kBlock-byte blocks, buffering a partial block in carry_ between calls, and MixBlock folds each
 * full block into four lanes. value() combines the length, the lanes and the carried tail without
 * changing state, so the result depends only on the bytes, not on how they were split.
 */
#include "core/ByteHash.h"

#include <cstring>

namespace aktarim {
namespace {

constexpr uint64_t kPrime = 0xFF51AFD7ED558CCDull;

uint64_t Avalanche(uint64_t h) {
    h ^= h >> 33;
    h *= kPrime;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

}  // namespace

void ByteHash::MixBlock(const unsigned char* block) {
    // Four independent chains: a multiplication waits only for its own lane.
    for (unsigned lane = 0; lane < 4; ++lane) {
        uint64_t word;
        std::memcpy(&word, block + size_t{8} * lane, 8);
        uint64_t& s = lanes_[lane];
        s = (s ^ word) * kPrime;
        s ^= s >> 29;
    }
}

void ByteHash::Add(std::string_view bytes) {
    if (bytes.empty()) return;
    length_ += bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    if (carried_ != 0) {
        const size_t take = n < kBlock - carried_ ? n : kBlock - carried_;
        std::memcpy(carry_ + carried_, p, take);
        carried_ += static_cast<unsigned>(take);
        p += take;
        n -= take;
        // A piece too short to fill the carried block only extends it; the block is mixed once
        // full.
        if (carried_ < kBlock) return;
        MixBlock(carry_);
        carried_ = 0;
    }
    for (; n >= kBlock; p += kBlock, n -= kBlock) MixBlock(p);
    if (n > 0) std::memcpy(carry_, p, n);
    carried_ = static_cast<unsigned>(n);
}

uint64_t ByteHash::value() const {
    uint64_t h = length_ * 0x9E3779B97F4A7C15ull;
    for (const uint64_t lane : lanes_) h = (h ^ Avalanche(lane)) * kPrime;
    for (unsigned i = 0; i < carried_; ++i) h = (h ^ carry_[i]) * kPrime;
    return Avalanche(h);
}

}  // namespace aktarim
