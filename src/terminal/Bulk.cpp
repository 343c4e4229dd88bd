/*
 * Produces the frames of a bulk reply a chunk at a time. Plan must come first: it counts the
 * chunks that the first frame announces, and without it Next returns Done and appends nothing.
 * Each call to Next then appends the begin reply, one chunk or the end frame. Next must cut the
 * items exactly as Plan counted them. It does so with the same fixed item count, or with cutter_,
 * which is fed the same item sizes in the same order as Plan's own cutter. BuildBulkFrames drives
 * both to collect every frame.
 */
#include "terminal/Bulk.h"

namespace aktarim::wire {

// The four bytes of the frame check go in low byte first; a chain starts at 0, the initial value
// of chain_.
uint32_t ChainChunkCheck(uint32_t chain, uint32_t frameCheck) {
    const uint8_t bytes[4] = {
        static_cast<uint8_t>(frameCheck), static_cast<uint8_t>(frameCheck >> 8),
        static_cast<uint8_t>(frameCheck >> 16), static_cast<uint8_t>(frameCheck >> 24)};
    return Crc32(bytes, chain);
}

// limit_ is the smaller of stopAfter and itemCount: stopAfter 5 over 3 items sends all 3, but
// cutShort_ still withholds the end frame.
BulkReplyStream::BulkReplyStream(int32_t machine, Code code, uint16_t seq, uint64_t itemCount,
                                 ItemEncoder encode, size_t chunkTarget,
                                 std::optional<uint64_t> stopAfter, size_t maxItemBytes)
    : machine_(machine),
      code_(code),
      seq_(seq),
      itemCount_(itemCount),
      encode_(std::move(encode)),
      chunkTarget_(chunkTarget),
      limit_(stopAfter ? std::min(*stopAfter, itemCount) : itemCount),
      cutShort_(stopAfter.has_value()),
      maxItemBytes_(maxItemBytes),
      cutter_(chunkTarget) {}

bool BulkReplyStream::Plan() {
    if (itemCount_ > kMaxBulkItems) return false;
    // Fixed path: a target of 8192 with items of at most 40 bytes gives 204 items a chunk, so 1000
    // items take (1000+203)/204 = 5 chunks and 0 items take 0.
    if (maxItemBytes_ > 0 && maxItemBytes_ <= kMaxChunkItemBytes) {
        const size_t target = std::clamp<size_t>(chunkTarget_, 1, kMaxChunkItemBytes);
        itemsPerChunk_ = std::max<size_t>(1, target / maxItemBytes_);
        chunkCount_ = static_cast<uint32_t>((itemCount_ + itemsPerChunk_ - 1) / itemsPerChunk_);
        planned_ = true;
        return true;
    }
    // Otherwise every item is encoded once just to measure it, and again in Next; an item larger
    // than a chunk can hold makes the load fail.
    ChunkCutter cutter(chunkTarget_);
    PayloadWriter w;
    uint32_t chunks = 0;
    for (uint64_t i = 0; i < itemCount_; ++i) {
        w.Clear();
        if (!encode_(i, w)) return false;
        if (w.size() > kMaxChunkItemBytes) return false;
        if (cutter.Opens(w.size())) ++chunks;
    }
    chunkCount_ = chunks;
    planned_ = true;
    return true;
}

bool BulkReplyStream::EncodeItem(uint64_t index) {
    item_.Clear();
    return encode_(index, item_);
}

BulkReplyStream::Piece BulkReplyStream::Next(std::vector<uint8_t>& out) {
    if (!planned_ || finished_) return Piece::Done;
    if (!begun_) {
        begun_ = true;
        // The casts fit because Plan refused any count above kMaxBulkItems.
        AppendFrame(out, machine_, ReplyCode(code_), seq_,
                    OkReply(BulkBegin{static_cast<uint32_t>(itemCount_), chunkCount_}));
        return Piece::More;
    }
    if (next_ < limit_) {
        // One chunk: the item that opened it (held over from the last call,
        // or the first), then every item that still fits.
        items_.Clear();
        uint32_t count = 0;
        // Fixed path: up to itemsPerChunk_ items a chunk; the last chunk takes what remains.
        while (itemsPerChunk_ > 0 && next_ < limit_ && count < itemsPerChunk_) {
            if (!EncodeItem(next_)) {
                finished_ = true;
                return Piece::Cut;
            }
            items_.Raw(item_.bytes());
            ++count;
            ++next_;
        }
        // Walked path: an item that opens a new chunk while this one already has items stays in
        // item_ and starts the next call, so it is neither encoded twice nor shown to the cutter
        // twice.
        while (itemsPerChunk_ == 0 && next_ < limit_) {
            if (!itemHeld_) {
                if (!EncodeItem(next_)) {
                    finished_ = true;
                    return Piece::Cut;
                }
                itemHeld_ = true;
                heldOpens_ = cutter_.Opens(item_.size());
            }
            if (heldOpens_ && count > 0) break;  // it opens the next chunk
            items_.Raw(item_.bytes());
            itemHeld_ = false;
            ++count;
            ++next_;
        }
        PayloadWriter header;
        Encode(header, ChunkHeader{chunk_, count});
        payload_.assign(header.bytes().begin(), header.bytes().end());
        payload_.insert(payload_.end(), items_.bytes().begin(), items_.bytes().end());
        // AppendFrame returns the frame's check, which extends the chain carried to the end frame;
        // chunk indexes count from 0.
        chain_ = ChainChunkCheck(chain_, AppendFrame(out, machine_, kChunkCode, seq_, payload_));
        ++chunk_;
        return Piece::More;
    }
    finished_ = true;
    if (cutShort_) return Piece::Cut;
    // The end frame carries the full itemCount, not limit_; it is reached only when no stopAfter
    // was given.
    AppendFrame(out, machine_, kEndCode, seq_,
                EncodePayload(BulkEnd{static_cast<uint32_t>(itemCount_), chain_}));
    return Piece::Done;
}

std::optional<std::vector<uint8_t>> BuildBulkFrames(int32_t machine, Code code, uint16_t seq,
                                                    uint64_t itemCount, const ItemEncoder& encode,
                                                    std::optional<uint64_t> stopAfter,
                                                    size_t chunkTarget) {
    // With maxItemBytes left at 0 the chunks are always cut by walking the items. The loop stops
    // on Done or Cut, and a Cut reply returns the frames made so far.
    BulkReplyStream stream(machine, code, seq, itemCount, encode, chunkTarget, stopAfter);
    if (!stream.Plan()) return std::nullopt;
    std::vector<uint8_t> out;
    while (stream.Next(out) == BulkReplyStream::Piece::More) {
    }
    return out;
}

}  // namespace aktarim::wire
