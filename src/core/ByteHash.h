#pragma once
// A 64-bit hash of a byte stream that does not depend on how the stream is
// cut into pieces: what a file was given in many writes can be checked
// against what is read back from it in other pieces, without keeping the
// bytes. Not for adversaries: it tells our own bytes from any others.
#include <cstdint>
#include <string_view>

namespace aktarim {

class ByteHash {
  public:
    void Add(std::string_view bytes);
    // Of everything added so far, its length included.
    uint64_t value() const;
    uint64_t length() const { return length_; }

  private:
    void Mix(uint64_t word) {
        state_ = (state_ ^ word) * 0xFF51AFD7ED558CCDull;
        state_ ^= state_ >> 32;
    }

    uint64_t state_ = 0x9E3779B97F4A7C15ull;
    uint64_t length_ = 0;
    uint64_t carry_ = 0;  // the bytes of an unfinished word, low byte first
    unsigned carried_ = 0;
};

}  // namespace aktarim
