// Frames, payloads and bulk transfers, without any connection.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "WireFixtures.h"
#include "terminal/Bulk.h"
#include "terminal/Crc.h"
#include "terminal/Frame.h"
#include "terminal/Messages.h"
#include "terminal/RequestHandler.h"

namespace aktarim::wire {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts end to end in the order given; an empty list gives an empty vector.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Produces bytes 0, 1, 2 and so on. The uint8_t counter wraps after 255, so Counting(300) ends
// with 0 through 43 again.
Bytes Counting(size_t n) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

// Feeds one decoder in pieces of `piece` bytes and drains every finished frame after each piece,
// so a frame split across pieces must be put back together. For a 20-byte stream and a piece of 7,
// the pieces are 7, 7 and 6 bytes.
std::vector<Frame> DecodeAll(const Bytes& stream, size_t piece) {
    FrameDecoder decoder;
    std::vector<Frame> frames;
    for (size_t at = 0; at < stream.size(); at += piece) {
        // The min keeps the last, shorter piece inside the stream.
        decoder.Feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
        while (auto frame = decoder.Next()) frames.push_back(std::move(*frame));
    }
    return frames;
}

TEST(Crc, KnownCheckValues) {
    // "123456789" is the usual check input for CRC algorithms.
    const std::string check = "123456789";
    const std::span bytes(reinterpret_cast<const uint8_t*>(check.data()), check.size());
    EXPECT_EQ(Crc16Ccitt(bytes), 0x29B1);
    EXPECT_EQ(Crc32(bytes), 0xCBF43926u);
    // Passing the CRC of the first four bytes as the starting value must give the one-pass result,
    // so a CRC can be run over data that arrives in parts.
    EXPECT_EQ(Crc32(bytes.subspan(4), Crc32(bytes.first(4))), 0xCBF43926u);
}

// The eight-bytes-at-a-time CRC against the plain bit loop of its definition,
// for every length around the eight-byte steps, every start offset (so every
// alignment) and a split at every place.
TEST(Crc, WideStepsGiveTheValuesOfTheBitLoop) {
    // The reference is the reflected CRC-32, one bit at a time. Inverting `previous` on entry and
    // the result on exit makes an earlier result a valid start, so two calls chain into the CRC of
    // the joined bytes, and a start of 0 gives the plain CRC.
    const auto bitwise = [](std::span<const uint8_t> bytes, uint32_t previous) {
        uint32_t crc = ~previous;
        for (const uint8_t b : bytes) {
            crc ^= b;
            // 0xEDB88320 is the bit-reversed form of the standard CRC-32 polynomial.
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        return ~crc;
    };
    Bytes data(80);
    // Varied bytes rather than a simple count. Since 151 is odd, the 80 values are all distinct
    // modulo 256.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 151 + 29);
    // Offsets 0 to 7 start the span at each alignment modulo eight. The length runs from 0 up to
    // what remains, so spans shorter than, equal to and past each eight-byte step all occur.
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; offset + length <= data.size(); ++length) {
            const std::span<const uint8_t> bytes = std::span(data).subspan(offset, length);
            const uint32_t whole = bitwise(bytes, 0);
            ASSERT_EQ(Crc32(bytes), whole) << "offset " << offset << ", length " << length;
            // Cuts fall at 0, 3, 6 and so on up to the length. A cut at 0 chains from the CRC of
            // an empty first part, which must then act as a neutral start.
            for (size_t cut = 0; cut <= length; cut += 3)
                ASSERT_EQ(Crc32(bytes.subspan(cut), Crc32(bytes.first(cut))), whole)
                    << "offset " << offset << ", length " << length << ", cut " << cut;
        }
    }
}

TEST(FrameCodec, RoundTripsWhateverTheFeedSize) {
    // Marker bytes, including the marker pair, sit inside a payload; the decoded frame must still
    // equal the original rather than being broken at them.
    Bytes withMarkers = {kMarker0, kMarker1, kMarker0, kMarker0, kMarker1, 0};
    // Together the frames cover an empty payload, a payload of exactly kMaxPayload bytes, both
    // signs and the minimum of the machine number, and sequence numbers 0 and 65535.
    const std::array frames = {
        Frame{1, 0x01, 1, {}},
        Frame{-1, kChunkCode, 65535, Counting(255)},
        Frame{0, 0x81, 7, Bytes(kMaxPayload, 0xA5)},
        Frame{INT32_MIN, 0x7F, 0, withMarkers},
    };
    for (const Frame& frame : frames) {
        const Bytes encoded = EncodeFrame(frame);
        // The exact size also shows that marker bytes in a payload are carried as they are, with
        // no escaping that would add bytes.
        ASSERT_EQ(encoded.size(), kHeaderSize + frame.payload.size() + kTrailerSize);
        // The frame is fed one byte at a time, in 7-byte pieces that split header and trailer at
        // varying places, and whole.
        for (const size_t piece : {size_t{1}, size_t{7}, encoded.size()}) {
            const std::vector<Frame> decoded = DecodeAll(encoded, piece);
            ASSERT_EQ(decoded.size(), 1u) << "piece " << piece;
            EXPECT_EQ(decoded[0], frame);
        }
    }
    // One byte past the cap is refused when encoding, with std::length_error.
    EXPECT_THROW(EncodeFrame(Frame{1, 1, 1, Bytes(kMaxPayload + 1)}), std::length_error);
}

// A damaged frame is skipped and the decoder finds the good one after it.
TEST(FrameCodec, ResynchronisesAfterDamage) {
    const Frame first{3, 0x83, 10, Counting(40)};
    const Frame second{3, 0x84, 11, Counting(9)};
    const Bytes a = EncodeFrame(first);
    const Bytes b = EncodeFrame(second);

    // A header announcing one byte more than the cap, with a correct header check.
    Bytes overCap(a.begin(), a.begin() + kHeaderSize);
    const uint32_t tooLong = kMaxPayload + 1;
    // Writes the length into header bytes 9 to 12, lowest byte first, as this test lays the header
    // out; every other header byte comes from the good frame.
    for (int i = 0; i < 4; ++i) overCap[9 + i] = static_cast<uint8_t>(tooLong >> (8 * i));
    // Recomputes the header check over the first 13 bytes and stores it in bytes 13 and 14, low
    // byte first, so only the length cap can reject this header.
    const uint16_t headerCrc = Crc16Ccitt(std::span(overCap).first(13));
    overCap[13] = static_cast<uint8_t>(headerCrc);
    overCap[14] = static_cast<uint8_t>(headerCrc >> 8);

    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Frame> expected;
    };
    // Returns a copy of the good first frame with the given bits flipped in one byte, by default
    // its lowest bit.
    const auto flipped = [&](size_t at, uint8_t bits = 0x01) {
        Bytes copy = a;
        copy[at] ^= bits;
        return copy;
    };
    // Each case lists the frames that must come out. Byte kHeaderSize + 5 lies in the payload, the
    // last byte in the trailer's check, and byte 7 inside the 13 header bytes that the header
    // check covers.
    const std::array cases = {
        Case{"intact", Cat({a, b}), {first, second}},
        Case{"bad payload CRC", Cat({flipped(kHeaderSize + 5), b}), {second}},
        Case{"bad frame CRC field", Cat({flipped(a.size() - 1), b}), {second}},
        Case{"bad header check", Cat({flipped(7), b}), {second}},
        Case{"length over the cap", Cat({overCap, b}), {second}},
        // A length damaged on the line to 4 KiB more than follows: only the
        // header check keeps the decoder from waiting for bytes that never come.
        Case{"damaged length field", Cat({flipped(10, 0x10), b}), {second}},
        // A frame that lost its tail is given up once the bytes it announced
        // have come and fail the check; the frames in them are then found.
        Case{"truncated", Cat({Bytes(a.begin(), a.begin() + 30), b, b}), {second, second}},
        Case{"garbage before the marker",
             Cat({{0x00, kMarker0, 0x11, kMarker0, kMarker0, kMarker1, 0x42, 0xFF}, a, b}),
             {first, second}},
        Case{"garbage between frames", Cat({a, Counting(200), b}), {first, second}},
    };
    for (const Case& c : cases) {
        // Pieces of 1 and 5 bytes and the whole stream at once must all give the same frames, so
        // resynchronising cannot depend on how the bytes arrive.
        for (const size_t piece : {size_t{1}, size_t{5}, c.stream.size()}) {
            EXPECT_EQ(DecodeAll(c.stream, piece), c.expected) << c.name << ", piece " << piece;
        }
    }
}

TEST(FrameCodec, HoldsAnIncompleteFrameAndDropsPureGarbage) {
    const Bytes a = EncodeFrame(Frame{1, 1, 1, Counting(100)});
    FrameDecoder decoder;
    // With all but the last byte, no frame comes out yet and every byte is held rather than
    // dropped.
    decoder.Feed(std::span(a).first(a.size() - 1));
    EXPECT_FALSE(decoder.Next());
    EXPECT_EQ(decoder.buffered(), a.size() - 1);
    decoder.Feed(std::span(a).last(1));
    EXPECT_TRUE(decoder.Next());
    // Once the frame is returned, nothing is held.
    EXPECT_EQ(decoder.buffered(), 0u);

    // None of the 1000 zero bytes is held. discarded() counts exactly these bytes, not those of
    // the good frame returned earlier.
    decoder.Feed(Bytes(1000, 0x00));
    EXPECT_FALSE(decoder.Next());
    EXPECT_EQ(decoder.buffered(), 0u);
    EXPECT_EQ(decoder.discarded(), 1000u);
    // offset() counts every byte consumed so far, whether returned in a frame or dropped.
    EXPECT_EQ(decoder.offset(), a.size() + 1000u);
}

// What a checked header announces is known before the payload is there, and
// only then.
TEST(FrameCodec, TellsThePendingHeaderOnceItChecksOut) {
    const Bytes a = EncodeFrame(Frame{-7, 0x90, 513, Counting(300)});
    FrameDecoder decoder;
    // One byte short of a full header, the decoder cannot check it yet, so nothing is announced.
    decoder.Feed(std::span(a).first(kHeaderSize - 1));
    EXPECT_FALSE(decoder.Next());
    EXPECT_FALSE(decoder.PendingHeader()) << "a header still arriving";
    decoder.Feed(std::span(a).subspan(kHeaderSize - 1, 1));
    EXPECT_FALSE(decoder.Next());
    // With the last header byte in, the header check passes and its fields are readable although
    // no payload byte has arrived.
    const std::optional<FrameHeader> header = decoder.PendingHeader();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->machine, -7);
    EXPECT_EQ(header->code, 0x90);
    EXPECT_EQ(header->seq, 513);
    // frameSize() covers header, payload and trailer, so a caller can tell how many bytes the
    // frame still needs.
    EXPECT_EQ(header->frameSize(), a.size());
    // offset() stays at the start of the pending frame until that frame is returned.
    EXPECT_EQ(decoder.offset(), 0u);

    decoder.Feed(std::span(a).subspan(kHeaderSize));
    EXPECT_TRUE(decoder.Next());
    EXPECT_FALSE(decoder.PendingHeader());
    EXPECT_EQ(decoder.offset(), a.size()) << "the next frame starts after this one";

    // A header that fails its check is never announced.
    Bytes damaged = a;
    // Byte 10 lies in the length field. Fed after the completed frame, this damaged header fails
    // its check, so nothing is announced.
    damaged[10] ^= 0x10;
    decoder.Feed(std::span(damaged).first(kHeaderSize));
    EXPECT_FALSE(decoder.Next());
    EXPECT_FALSE(decoder.PendingHeader());
}

TEST(Payload, IntegersRoundTripAtTheirLimits) {
    for (const int32_t v : {0, 1, -1, 63, -64, 64, INT32_MAX, INT32_MIN}) {
        // Each value goes out as an IntValue and must come back exactly, including both ends of
        // int32_t.
        const auto decoded = DecodePayload<IntValue>(EncodePayload(IntValue{v}));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->value, v);
    }
    for (const uint32_t v : {0u, 127u, 128u, UINT32_MAX}) {
        PayloadWriter w;
        // A count must read back exactly, with the reader still ok and no byte left over.
        w.Count(v);
        PayloadReader r(w.bytes());
        EXPECT_EQ(r.Count(), v);
        EXPECT_TRUE(r.ok() && r.AtEnd());
    }
    // Log records, each field in its own place: the same bytes as their
    // eight Ints one after another, and back; the widest fills the 40
    // bytes a record may take.
    using Fields = std::array<int32_t, 8>;
    // The first record puts an extreme in every field, alternating low and high; the second mixes
    // small values of both signs.
    const std::array<Fields, 2> records = {{
        {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
        {-1, 0, 64, -64, 2024, 12, 31, 59},
    }};
    for (const Fields& f : records) {
        const AttendanceItem record{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
        PayloadWriter ints;
        for (const int32_t field : f) ints.Int(field);
        const Bytes encoded = EncodePayload(record);
        // A record's encoding must equal its eight fields written with Int in declaration order:
        // user, verify, state, year, month, day, hour, minute.
        EXPECT_EQ(encoded, ints.bytes());
        const auto item = DecodePayload<AttendanceItem>(encoded);
        ASSERT_TRUE(item);
        EXPECT_EQ((Fields{item->user, item->verify, item->state, item->year, item->month, item->day,
                          item->hour, item->minute}),
                  f);
    }
    // Eight INT32_MIN fields give the widest record, and its size must equal
    // kMaxAttendanceItemBytes exactly, so that bound is reached rather than merely respected.
    EXPECT_EQ(EncodePayload(AttendanceItem{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
                                           INT32_MIN, INT32_MIN, INT32_MIN})
                  .size(),
              kMaxAttendanceItemBytes);
}

TEST(Payload, RejectsMalformedFields) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::array cases = {
        Case{"varint longer than 32 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}},
        Case{"varint cut short", {0x80}},
        Case{"varint with a redundant zero byte", {0x82, 0x00, 0x00, 0x00, 0x00, 0x01}},
        Case{"text longer than the payload", {0x02, 0x10, 'a', 'b'}},
        Case{"overlong UTF-8", {0x02, 0x04, 0xC0, 0x80, 0x00, 0x00, 0x01}},
        Case{"UTF-16 surrogate", {0x02, 0x06, 0xED, 0xA0, 0x80, 0x00, 0x00, 0x01}},
        Case{"lone continuation byte", {0x02, 0x02, 0x80, 0x00, 0x00, 0x01}},
        Case{"enabled flag not 0 or 1", {0x02, 0x00, 0x00, 0x00, 0x02}},
        Case{"trailing byte", {0x02, 0x00, 0x00, 0x00, 0x01, 0x00}},
    };
    // Every byte string must be refused as a UserRecord; each case name says which rule it breaks.
    for (const Case& c : cases) EXPECT_FALSE(DecodePayload<UserRecord>(c.bytes)) << c.name;

    // Non-ASCII UTF-8 in the name and password, a negative number and enabled set to false must
    // survive a round trip.
    const UserRecord user{-7, "Ğıöşçü İĞ", "şifre", 3, false};
    const auto decoded = DecodePayload<UserRecord>(EncodePayload(user));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->number, -7);
    EXPECT_EQ(decoded->name, user.name);
    EXPECT_EQ(decoded->password, user.password);
    EXPECT_EQ(decoded->privilege, 3);
    EXPECT_FALSE(decoded->enabled);
}

TEST(Payload, SplitsRepliesByStatus) {
    // A reply payload starts with a status byte. Refused: an empty payload, an unknown status
    // byte, and a failure that carries a body. Status 1 alone is Failed. Status 0 is Ok with the
    // remaining bytes as its body, so {0, 4, 5} gives the body {4, 5}.
    EXPECT_FALSE(SplitReplyPayload({}));
    EXPECT_FALSE(SplitReplyPayload(Bytes{9}));
    EXPECT_FALSE(SplitReplyPayload(Bytes{1, 0}));  // a failure carries no body
    const auto failed = SplitReplyPayload(Bytes{1});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, Status::Failed);
    const Bytes okPayload = {0, 4, 5};
    const auto ok = SplitReplyPayload(okPayload);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Bytes(ok->body.begin(), ok->body.end()), (Bytes{4, 5}));
}

// Turns the fixture log of n entries into wire items with ToItem, keeping their order.
std::vector<AttendanceItem> Items(int n) {
    std::vector<AttendanceItem> items;
    for (const AttendanceEntry& e : test::LogOf(n).log) items.push_back(ToItem(e));
    return items;
}

// The reply to a load split into its begin frame and the frames after it.
struct BulkFrames {
    // The first decoded frame. Its payload is a status-prefixed reply holding a BulkBegin.
    Frame begin;
    // Every frame after the begin frame, in decoded order: the chunks, then the end frame last.
    std::vector<Frame> rest;
};

// Builds a bulk reply with sequence number 9, optionally cut after stopAfter items, with chunks
// aimed at chunkTarget bytes, and decodes it in one go.
BulkFrames Bulk(const std::vector<AttendanceItem>& items, std::optional<uint64_t> stopAfter = {},
                size_t chunkTarget = 200) {
    const auto bytes = BuildBulkReply<AttendanceItem>(test::kMachine, Code::LoadAttendanceLog, 9,
                                                      items, stopAfter, chunkTarget);
    EXPECT_TRUE(bytes);
    std::vector<Frame> frames = DecodeAll(*bytes, bytes->size());
    BulkFrames stream{frames.front(), {frames.begin() + 1, frames.end()}};
    return stream;
}

// Plays the receiving side. It checks that the begin reply is Ok, starts a receiver from its
// BulkBegin, gives it every later frame and takes its items; `out`, when given, receives those
// items.
BulkProgress Receive(const BulkFrames& stream, std::vector<AttendanceItem>* out = nullptr) {
    const auto split = SplitReplyPayload(stream.begin.payload);
    EXPECT_TRUE(split && split->status == Status::Ok);
    const auto begin = DecodePayload<BulkBegin>(split->body);
    EXPECT_TRUE(begin);
    BulkReceiver<AttendanceItem> receiver(*begin);
    for (const Frame& frame : stream.rest) receiver.Take(frame);
    std::vector<AttendanceItem> items = receiver.TakeItems();
    // An incomplete transfer must hand out no items at all, not even the part that arrived.
    if (receiver.progress() != BulkProgress::Complete) {
        EXPECT_TRUE(items.empty());
    }
    if (out) *out = std::move(items);
    return receiver.progress();
}

TEST(BulkTransfer, ArrivesWholeInManyChunks) {
    // No items, one item, and enough items to need many chunks.
    for (const int n : {0, 1, 5000}) {
        const std::vector<AttendanceItem> items = Items(n);
        const BulkFrames stream = Bulk(items);
        EXPECT_EQ(stream.begin.code, ReplyCode(Code::LoadAttendanceLog));
        if (n == 5000) {
            // With the 200-byte chunk target, 5000 items must spread over more than 100 frames.
            EXPECT_GT(stream.rest.size(), 100u);
        }
        std::vector<AttendanceItem> received;
        EXPECT_EQ(Receive(stream, &received), BulkProgress::Complete) << n;
        // The received items must equal the originals, in the same order.
        EXPECT_TRUE(received == items) << n;
    }
}

// However the stream is damaged, the receiver never completes and keeps nothing.
TEST(BulkTransfer, RefusesAnythingButTheWholeTransfer) {
    const std::vector<AttendanceItem> items = Items(300);
    const BulkFrames good = Bulk(items);
    // The cases below index frames 1 and 2 and remove or swap them, so at least five frames must
    // follow the begin frame.
    ASSERT_GT(good.rest.size(), 4u);
    struct Case {
        const char* name;
        std::function<void(BulkFrames&)> damage;
    };
    // Replaces only the end frame's payload with a new BulkEnd. The frames are already decoded, so
    // no frame-level check has to be redone.
    const auto reencodeEnd = [](BulkFrames& s, uint32_t count, uint32_t crc) {
        s.rest.back().payload = EncodePayload(BulkEnd{count, crc});
    };
    // The cases reorder, drop or repeat chunks, change counts in the begin, chunk or end frames,
    // alter the end checksum or one frame's code, or cut the stream short.
    const std::array cases = {
        Case{"a chunk missing", [](BulkFrames& s) { s.rest.erase(s.rest.begin() + 2); }},
        Case{"chunks swapped", [](BulkFrames& s) { std::swap(s.rest[1], s.rest[2]); }},
        Case{"a chunk twice", [](BulkFrames& s) { s.rest.insert(s.rest.begin() + 1, s.rest[1]); }},
        Case{"end frame missing", [](BulkFrames& s) { s.rest.pop_back(); }},
        Case{"end count wrong",
             [&](BulkFrames& s) {
                 const auto end = DecodePayload<BulkEnd>(s.rest.back().payload);
                 reencodeEnd(s, end->itemCount + 1, end->chunksCheck);
             }},
        Case{"end checksum wrong",
             [&](BulkFrames& s) {
                 const auto end = DecodePayload<BulkEnd>(s.rest.back().payload);
                 reencodeEnd(s, end->itemCount, end->chunksCheck ^ 1);
             }},
        Case{"chunk claims one item more",
             [](BulkFrames& s) {
                 // Reads chunk 0's header and writes it back with one more item, then copies the
                 // chunk's item bytes unchanged, so the items no longer match the count.
                 PayloadReader r(s.rest[0].payload);
                 ChunkHeader header;
                 Decode(r, header);
                 PayloadWriter w;
                 Encode(w, ChunkHeader{header.index, header.itemCount + 1});
                 w.Raw(r.Rest());
                 s.rest[0].payload = w.Take();
             }},
        Case{"begin counts one item less",
             [](BulkFrames& s) {
                 const auto begin =
                     DecodePayload<BulkBegin>(SplitReplyPayload(s.begin.payload)->body);
                 // The begin reply is rebuilt with one item fewer but the same chunk count.
                 s.begin.payload = OkReply(BulkBegin{begin->itemCount - 1, begin->chunkCount});
             }},
        Case{"a chunk replaced by a sound frame with other items",
             [](BulkFrames& s) {
                 // Same index, same count, same size, a valid frame: only the
                 // end frame's check can tell.
                 PayloadReader r(s.rest[1].payload);
                 ChunkHeader header;
                 Decode(r, header);
                 PayloadWriter w;
                 Encode(w, header);
                 for (uint32_t i = 0; i < header.itemCount; ++i) {
                     AttendanceItem item;
                     Decode(r, item);
                     // Only the first item changes, by the lowest bit of its state.
                     if (i == 0) item.state ^= 1;
                     Encode(w, item);
                 }
                 const Frame& old = s.rest[1];
                 // Encoding the new payload and decoding it again gives a frame whose frame check
                 // is correct, like any frame that arrives intact.
                 s.rest[1] =
                     DecodeAll(EncodeFrame({old.machine, old.code, old.seq, w.Take()}), 1).front();
             }},
        Case{"unexpected frame code",
             [](BulkFrames& s) { s.rest[1].code = ReplyCode(Code::GetStatus); }},
        Case{"cut after 150 items", [&](BulkFrames& s) { s = Bulk(items, 150); }},
        Case{"cut after every item", [&](BulkFrames& s) { s = Bulk(items, items.size()); }},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy of the good stream.
        BulkFrames stream = good;
        c.damage(stream);
        EXPECT_NE(Receive(stream), BulkProgress::Complete) << c.name;
    }
}

// Found by the client fuzzer: an end frame repeated after the transfer ended.
TEST(BulkTransfer, FramesAfterTheEndChangeNothing) {
    const std::vector<AttendanceItem> items = Items(40);
    const BulkFrames stream = Bulk(items);
    const auto begin = DecodePayload<BulkBegin>(SplitReplyPayload(stream.begin.payload)->body);
    BulkReceiver<AttendanceItem> receiver(*begin);
    for (const Frame& frame : stream.rest) receiver.Take(frame);
    ASSERT_EQ(receiver.progress(), BulkProgress::Complete);
    // Once complete, a repeated end frame or a repeated first chunk leaves the progress at
    // Complete.
    EXPECT_EQ(receiver.Take(stream.rest.back()), BulkProgress::Complete);
    EXPECT_EQ(receiver.Take(stream.rest.front()), BulkProgress::Complete);
    // The items are exactly those of the one transfer, with nothing added by the extra frames.
    EXPECT_EQ(receiver.TakeItems(), items);
    EXPECT_TRUE(receiver.TakeItems().empty());  // taken once
}

TEST(BulkTransfer, AnItemTooLargeForAChunkFailsTheBuild) {
    // The text of this single template is kMaxChunkItemBytes long on its own, so the encoded item
    // exceeds what one chunk may hold, and the build returns no bytes.
    const std::vector<TemplateRecord> items = {{1, 0, std::string(kMaxChunkItemBytes, 'x')}};
    EXPECT_FALSE(BuildBulkReply<TemplateRecord>(1, Code::LoadTemplates, 1, items));
}

// Which requests a terminal answers, by address and line.
TEST(RequestHandler, AnswersOnlyItsOwnMachineNumber) {
    // Whether a request is answered depends on its address, its code and whether it came over a
    // serial line.
    MemoryTerminal terminal(test::SmallTerminal());
    const ServerFaults faults;
    RequestHandler handler(terminal, faults);
    const Bytes hello = EncodePayload(HelloRequest{});
    const Bytes item = EncodePayload(IntValue{2});
    struct Case {
        int32_t machine;
        Code code;
        bool serial;
        bool answered;
    };
    // Requests to the terminal's own number are answered on either kind of line. A Hello to
    // machine 0 is answered only off the serial line, and any other code to machine 0 never is. A
    // serial Hello is answered when addressed to the terminal's own number.
    const std::array cases = {
        Case{test::kMachine, Code::GetStatus, false, true},
        Case{test::kMachine, Code::GetStatus, true, true},
        Case{test::kMachine + 1, Code::GetStatus, false, false},
        Case{test::kMachine + 1, Code::GetStatus, true, false},
        Case{0, Code::Hello, false, true},
        Case{0, Code::Hello, true, false},  // a broadcast on a bus would collide
        Case{0, Code::GetStatus, false, false},
        Case{test::kMachine, Code::Hello, true, true},
        Case{test::kMachine - 1, Code::Hello, true, false},
    };
    for (const Case& c : cases) {
        // A Hello carries a HelloRequest; every other code carries an IntValue.
        const Frame request{c.machine, RequestCode(c.code), 3,
                            c.code == Code::Hello ? hello : item};
        const auto reply = handler.Handle(request, c.serial);
        EXPECT_EQ(reply.has_value(), c.answered) << c.machine << " serial " << c.serial;
        if (!reply) continue;
        // A reply is already framed bytes, and decoding it must give exactly one frame.
        const std::vector<Frame> frames = DecodeAll(reply->bytes, reply->bytes.size());
        ASSERT_EQ(frames.size(), 1u);
        // The reply carries the terminal's own number even when the request was sent to machine 0,
        // and it echoes the request's sequence number.
        EXPECT_EQ(frames[0].machine, test::kMachine);
        EXPECT_EQ(frames[0].seq, 3);
        EXPECT_EQ(frames[0].code, ReplyCode(c.code));
    }
    // Replies and frames that are not requests are never answered.
    EXPECT_FALSE(handler.Handle(Frame{test::kMachine, ReplyCode(Code::GetStatus), 1, item}, false));
}

TEST(RequestHandler, ReportsBadRequestsByStatus) {
    MemoryTerminal terminal(test::SmallTerminal());
    const ServerFaults faults;
    RequestHandler handler(terminal, faults);
    struct Case {
        uint8_t code;
        Bytes payload;
        Status expected;
    };
    // Every bad request still gets an answer. A newer protocol version and an unknown code give
    // Unsupported, a payload that does not decode gives Malformed, and a request the terminal
    // cannot carry out gives Failed.
    const std::array cases = {
        Case{RequestCode(Code::Hello), EncodePayload(HelloRequest{kProtocolVersion + 1}),
             Status::Unsupported},
        Case{0x7E, {}, Status::Unsupported},
        Case{RequestCode(Code::GetStatus), {}, Status::Malformed},
        Case{RequestCode(Code::LoadAttendanceLog), {1}, Status::Malformed},
        Case{RequestCode(Code::WriteUser),
             {0x02, 0x02, 0xC3, 0x28, 0x00, 0x00, 0x01},
             Status::Malformed},  // a name that is not UTF-8
        Case{RequestCode(Code::GetStatus), EncodePayload(IntValue{42}), Status::Failed},
        Case{RequestCode(Code::ReadUser), EncodePayload(IntValue{999}), Status::Failed},
        Case{RequestCode(Code::ClearAttendanceRecords), EncodePayload(IntValue{1}),
             Status::Malformed},  // no digest
        Case{RequestCode(Code::ClearAttendanceRecords), EncodePayload(EraseRequest{4, 0}),
             Status::Failed},  // more than the log holds
        Case{RequestCode(Code::ClearAttendanceRecords), EncodePayload(EraseRequest{1, 0}),
             Status::Failed},  // records the log does not begin with
    };
    for (const Case& c : cases) {
        const auto reply = handler.Handle(Frame{test::kMachine, c.code, 1, c.payload}, false);
        ASSERT_TRUE(reply);
        const std::vector<Frame> frames = DecodeAll(reply->bytes, reply->bytes.size());
        ASSERT_EQ(frames.size(), 1u);
        // The payload is the status byte alone, with no body.
        EXPECT_EQ(frames[0].payload, Bytes{static_cast<uint8_t>(c.expected)}) << int{c.code};
    }
    // None of the refused requests changed the users or the attendance log.
    EXPECT_EQ(terminal.state().users.size(), test::SmallTerminal().users.size());
    EXPECT_EQ(terminal.AttendanceLog().size(), test::SmallTerminal().log.size());
}

}  // namespace
}  // namespace aktarim::wire
