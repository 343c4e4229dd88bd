#pragma once
// A 64-bit hash of a byte stream that does not depend on how the stream is
// cut into pieces: what a file was given in many writes can be checked
// against what is read back from it in other pieces, without keeping the
// bytes. Not for adversaries, and never stored: it tells our own bytes from
// any others within one run.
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
    static constexpr unsigned kBlock = 32;  // four lanes of eight bytes
    void MixBlock(const unsigned char* block);

    uint64_t lanes_[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                          0xD6E8FEB86659FD93ull};
    uint64_t length_ = 0;
    unsigned char carry_[kBlock] = {};  // the bytes of an unfinished block
    unsigned carried_ = 0;
};

}  // namespace aktarim
