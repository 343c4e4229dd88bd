#pragma once
// Bulk transfers: the reply to a load (BulkBegin: item and chunk counts), then
// the chunks (each: its index, its item count, the items), then an end frame
// with the total count and a CRC-32 over the frame checks of every chunk. The
// receiver accepts the transfer only when every chunk came in order and every
// count and check agrees; anything else throws the whole load away.
//
// Both ends work a chunk at a time: the terminal encodes and sends a chunk
// before it reads the next items, the PC decodes a chunk and hands its items
// on before the next arrives. Neither holds the whole list.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "terminal/Crc.h"
#include "terminal/Frame.h"
#include "terminal/Messages.h"

namespace aktarim::wire {

// Item bytes per chunk. Large enough that the frame overhead is far below 1%
// of a slow serial line, small enough that a chunk is a short wait at 9600 baud.
inline constexpr size_t kChunkTarget = size_t{8} * 1024;
// Room for the chunk header (two varints) inside the payload cap.
inline constexpr size_t kMaxChunkItemBytes = kMaxPayload - 10;
// The most a load may announce and bring. Far beyond what a terminal holds;
// they bound what a broken or hostile peer can make the PC hold and wait for.
inline constexpr uint32_t kMaxBulkItems = 1u << 22;
inline constexpr uint64_t kMaxBulkItemBytes = uint64_t{1} << 29;

// An attendance item is eight `int`s of at most five bytes each.
inline constexpr size_t kMaxAttendanceItemBytes = 40;

// The end frame's check: a CRC-32 over each chunk frame's own check (four
// bytes, little-endian), in order. Every item byte is already covered by its
// frame's check; this one ties the chunks together at the cost of four bytes
// a chunk.
uint32_t ChainChunkCheck(uint32_t chain, uint32_t frameCheck);

// Where the chunks of a list are cut: as many whole items as fit the target,
// at least one.
class ChunkCutter {
  public:
    explicit ChunkCutter(size_t target)
        : target_(std::clamp<size_t>(target, 1, kMaxChunkItemBytes)) {}
    // Whether an item of this size opens a new chunk (the first item does).
    bool Opens(size_t itemBytes) {
        if (!empty_ && bytes_ + itemBytes <= target_) {
            bytes_ += itemBytes;
            return false;
        }
        empty_ = false;
        bytes_ = itemBytes;
        return true;
    }

  private:
    size_t target_;
    size_t bytes_ = 0;
    bool empty_ = true;
};

// Encodes item `index` (0-based, asked in ascending order) into w; false
// when the list changed under the reply, which then stops at once.
using ItemEncoder = std::function<bool(uint64_t index, PayloadWriter& w)>;

// One bulk reply, produced a chunk at a time. Plan() counts the chunks the
// first reply announces; Next() then encodes them, one chunk per call, so the
// bytes held never exceed one frame. Items of a bounded size (the log's) go
// as many a chunk as fit the target at their largest, so the count follows
// from the number of items alone; others are walked once to cut them.
class BulkReplyStream {
  public:
    enum class Piece { More, Done, Cut };

    // stopAfter cuts the reply after that many items, without its end frame.
    // maxItemBytes, when not 0, bounds the size of every item.
    BulkReplyStream(int32_t machine, Code code, uint16_t seq, uint64_t itemCount,
                    ItemEncoder encode, size_t chunkTarget = kChunkTarget,
                    std::optional<uint64_t> stopAfter = {}, size_t maxItemBytes = 0);

    // False when an item is too large for a chunk, or the count cannot be
    // announced: the load is then answered with a plain failure.
    bool Plan();
    // Appends the next frames to out: the first reply, then one chunk a
    // call, then the end frame. Done once everything is out; Cut when the
    // reply stops short (stopAfter, or the list changed under it).
    Piece Next(std::vector<uint8_t>& out);

    uint32_t chunkCount() const { return chunkCount_; }

  private:
    bool EncodeItem(uint64_t index);

    int32_t machine_;
    Code code_;
    uint16_t seq_;
    uint64_t itemCount_;
    ItemEncoder encode_;
    size_t chunkTarget_;
    uint64_t limit_;
    bool cutShort_;
    size_t maxItemBytes_;
    uint64_t itemsPerChunk_ = 0;  // items of a bounded size: a fixed count a chunk
    uint32_t chunkCount_ = 0;
    bool planned_ = false;
    bool begun_ = false;
    bool finished_ = false;
    uint64_t next_ = 0;  // the next item to send
    uint32_t chunk_ = 0;
    uint32_t chain_ = 0;
    PayloadWriter item_;  // one item, when it opens the next chunk
    bool itemHeld_ = false;
    bool heldOpens_ = false;
    PayloadWriter items_;
    std::vector<uint8_t> payload_;
    ChunkCutter cutter_;
};

// Every frame of a bulk reply at once, for tests and fuzz seeds.
std::optional<std::vector<uint8_t>> BuildBulkFrames(int32_t machine, Code code, uint16_t seq,
                                                    uint64_t itemCount, const ItemEncoder& encode,
                                                    std::optional<uint64_t> stopAfter = {},
                                                    size_t chunkTarget = kChunkTarget);

template <class Item>
std::optional<std::vector<uint8_t>> BuildBulkReply(int32_t machine, Code code, uint16_t seq,
                                                   std::span<const Item> items,
                                                   std::optional<uint64_t> stopAfter = {},
                                                   size_t chunkTarget = kChunkTarget) {
    return BuildBulkFrames(
        machine, code, seq, items.size(),
        [items](uint64_t i, PayloadWriter& w) {
            Encode(w, items[static_cast<size_t>(i)]);
            return true;
        },
        stopAfter, chunkTarget);
}

enum class BulkProgress { More, Complete, Broken };

// Receives a bulk transfer and hands the items of each chunk to a callback
// as the chunk arrives, once the whole chunk decoded. Whether the transfer
// was whole is known only at its end: a caller throws away what it took of
// a transfer that ends Broken.
template <class Item>
class BulkStream {
  public:
    using Sink = std::function<void(std::span<const Item>)>;

    BulkStream(const BulkBegin& begin, Sink sink) : begin_(begin), sink_(std::move(sink)) {
        // Every chunk holds at least one item, so such a transfer never ends.
        if (begin.itemCount > kMaxBulkItems || begin.chunkCount > begin.itemCount)
            progress_ = BulkProgress::Broken;
    }

    // Takes the next chunk or end frame (already matched to the request). An
    // exception from the sink passes through and leaves the transfer Broken.
    BulkProgress Take(const Frame& frame) {
        if (progress_ != BulkProgress::More) return progress_;
        if (frame.code == kChunkCode) return TakeChunk(frame);
        if (frame.code == kEndCode) return TakeEnd(frame.payload);
        return Break();
    }

    BulkProgress progress() const { return progress_; }
    // Items handed on so far.
    uint64_t received() const { return received_; }

  private:
    BulkProgress TakeChunk(const Frame& frame) {
        PayloadReader r(frame.payload);
        ChunkHeader header;
        if (!Decode(r, header) || header.index != nextChunk_ || header.index >= begin_.chunkCount ||
            header.itemCount == 0 || header.itemCount > begin_.itemCount - received_)
            return Break();
        itemBytes_ += r.Rest().size();
        if (itemBytes_ > kMaxBulkItemBytes) return Break();
        chunk_.clear();
        for (uint32_t i = 0; i < header.itemCount; ++i) {
            Item item{};
            if (!Decode(r, item)) return Break();
            chunk_.push_back(std::move(item));
        }
        if (!r.AtEnd()) return Break();
        chain_ = ChainChunkCheck(chain_, frame.check);
        ++nextChunk_;
        received_ += chunk_.size();
        // Broken until the sink returns, so that a sink that throws leaves
        // no transfer that could still complete.
        progress_ = BulkProgress::Broken;
        sink_(chunk_);
        progress_ = BulkProgress::More;
        return progress_;
    }

    BulkProgress TakeEnd(std::span<const uint8_t> payload) {
        const auto end = DecodePayload<BulkEnd>(payload);
        if (!end || nextChunk_ != begin_.chunkCount || received_ != begin_.itemCount ||
            end->itemCount != begin_.itemCount || end->chunksCheck != chain_)
            return Break();
        progress_ = BulkProgress::Complete;
        return progress_;
    }

    BulkProgress Break() {
        chunk_.clear();
        progress_ = BulkProgress::Broken;
        return progress_;
    }

    BulkBegin begin_;
    Sink sink_;
    uint32_t nextChunk_ = 0;
    uint32_t chain_ = 0;
    uint64_t itemBytes_ = 0;
    uint64_t received_ = 0;
    std::vector<Item> chunk_;  // the chunk being handed on; reused
    BulkProgress progress_ = BulkProgress::More;
};

// A bulk transfer kept whole: for the lists the PC holds anyway (users,
// templates) and for the single-record walk of the log.
template <class Item>
class BulkReceiver {
  public:
    explicit BulkReceiver(const BulkBegin& begin)
        : stream_(begin, [this](std::span<const Item> chunk) {
              items_.insert(items_.end(), std::make_move_iterator(chunk.begin()),
                            std::make_move_iterator(chunk.end()));
          }) {}
    BulkReceiver(const BulkReceiver&) = delete;
    BulkReceiver& operator=(const BulkReceiver&) = delete;

    BulkProgress Take(const Frame& frame) {
        const BulkProgress progress = stream_.Take(frame);
        if (progress == BulkProgress::Broken) items_.clear();
        return progress;
    }
    BulkProgress progress() const { return stream_.progress(); }
    uint64_t received() const { return stream_.received(); }
    // What arrived, once the transfer is Complete; empty otherwise.
    std::vector<Item> TakeItems() {
        if (progress() != BulkProgress::Complete) return {};
        return std::move(items_);
    }

  private:
    BulkStream<Item> stream_;
    std::vector<Item> items_;
};

}  // namespace aktarim::wire
