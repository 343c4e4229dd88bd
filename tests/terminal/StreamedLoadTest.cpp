// The log handed on a chunk at a time: exactly the log, in order, over TCP and
// a pseudo-terminal; and whatever breaks at whichever chunk, the load answers
// false with the link down, having handed on no more than the chunks before.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedPeer.h"
#include "WireFixtures.h"
#include "terminal/Bulk.h"
#include "terminal/RequestHandler.h"
#include "terminal/WireLink.h"

namespace aktarim::test {
namespace {

using namespace std::chrono_literals;
constexpr int32_t m = kMachine;

// What a sink saw: every record, and the size of each part.
struct Seen {
    std::vector<AttendanceValues> records;
    std::vector<size_t> parts;

    AttendancePartSink Sink() {
        return [this](std::span<const AttendanceValues> part) {
            records.insert(records.end(), part.begin(), part.end());
            parts.push_back(part.size());
        };
    }
};

bool Same(const AttendanceValues& a, const AttendanceValues& b) {
    return a.machineNumber == b.machineNumber && a.userNumber == b.userNumber &&
           a.enrolMachine == b.enrolMachine && a.verifyMode == b.verifyMode &&
           a.inOutState == b.inOutState && a.year == b.year && a.month == b.month &&
           a.day == b.day && a.hour == b.hour && a.minute == b.minute;
}

// The first n records of the terminal's log, as a load delivers them.
::testing::AssertionResult IsPrefixOfLog(const std::vector<AttendanceValues>& seen,
                                         const MemoryTerminal& terminal, size_t n) {
    if (seen.size() != n)
        return ::testing::AssertionFailure() << seen.size() << " records, expected " << n;
    for (size_t i = 0; i < n; ++i)
        if (!Same(seen[i], terminal.ValuesOf(terminal.AttendanceLog()[i])))
            return ::testing::AssertionFailure() << "record " << i << " differs";
    return ::testing::AssertionSuccess();
}

TEST(StreamedLoad, DeliversExactlyTheLogInOrderOverTcpAndAPseudoTerminal) {
    constexpr int kRecords = 5000;
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "pseudo-terminal" : "TCP");
        ServedTerminal served(LogOf(kRecords), Faults([](ServerFaults& f) { f.chunkBytes = 1000; }),
                              serial);
        WireLink link(serial ? served.SerialOptions() : FastOptions());
        ASSERT_TRUE(serial ? link.ConnectSerial(1, m, 115200)
                           : link.ConnectNetwork("127.0.0.1", served.port));
        std::vector<uint64_t> progress;
        link.WatchLoads({[&](uint64_t received, uint64_t) { progress.push_back(received); }, {}});
        for (int round = 0; round < 2; ++round) {
            Seen seen;
            progress.clear();
            ASSERT_TRUE(link.StreamAttendanceLog(m, seen.Sink()))
                << LinkFailureText(link.LastFailure());
            EXPECT_TRUE(IsPrefixOfLog(seen.records, served.terminal, kRecords));
            // A part per chunk, none of them the whole log; progress after each.
            EXPECT_GT(seen.parts.size(), 20u);
            for (const size_t part : seen.parts) EXPECT_LE(part, 1000u);
            ASSERT_EQ(progress.size(), seen.parts.size() + 1);
            EXPECT_EQ(progress.back(), static_cast<uint64_t>(kRecords));
            EXPECT_TRUE(link.IsConnected());
            EXPECT_FALSE(link.LastFailure());
        }
        // The single-record walk still works on the same connection.
        ASSERT_TRUE(link.LoadAttendanceLog(m));
        AttendanceValues values;
        int walked = 0;
        while (link.NextAttendanceRecord(m, values)) ++walked;
        EXPECT_EQ(walked, kRecords);
    }
}

// The server drops the line after every possible number of chunks (one
// record each): a load never succeeds and hands on only the whole chunks
// that came before the drop. Over TCP and a pseudo-terminal.
TEST(StreamedLoad, ADropAfterAnyChunkFailsTheLoad) {
    constexpr int kRecords = 20;
    for (int64_t after = 0; after <= kRecords; ++after) {
        SCOPED_TRACE("dropped after " + std::to_string(after) + " records");
        ServedTerminal served(LogOf(kRecords), Faults([after](ServerFaults& f) {
                                  f.chunkBytes = 1;  // one record a chunk
                                  f.dropAfterRecords = after;
                              }));
        WireLink link(FastOptions());
        ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
        Seen seen;
        EXPECT_FALSE(link.StreamAttendanceLog(m, seen.Sink()));
        EXPECT_FALSE(link.IsConnected());
        EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::ConnectionClosed)
            << LinkFailureText(link.LastFailure());
        EXPECT_TRUE(IsPrefixOfLog(seen.records, served.terminal, static_cast<size_t>(after)));
    }
    // A serial line is not hung up: it falls silent, and the load times out.
    for (const int64_t after : {0, 7, kRecords}) {
        SCOPED_TRACE("serial line silent after " + std::to_string(after) + " records");
        ServedTerminal served(LogOf(kRecords), Faults([after](ServerFaults& f) {
                                  f.chunkBytes = 1;
                                  f.dropAfterRecords = after;
                              }),
                              true);
        WireLink link(served.SerialOptions());
        ASSERT_TRUE(link.ConnectSerial(1, m, 115200));
        Seen seen;
        EXPECT_FALSE(link.StreamAttendanceLog(m, seen.Sink()));
        EXPECT_FALSE(link.IsConnected());
        EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::Timeout)
            << LinkFailureText(link.LastFailure());
        EXPECT_TRUE(IsPrefixOfLog(seen.records, served.terminal, static_cast<size_t>(after)));
    }
}

// A scripted terminal sends a load of one record a chunk and breaks it at
// frame `at` (0 the first chunk, the last the end frame) in one of three ways.
TEST(StreamedLoad, SilenceOrDamageAtAnyFrameFailsTheLoad) {
    constexpr int kRecords = 8;
    const TerminalState log = LogOf(kRecords);
    const MemoryTerminal terminal(log);
    std::vector<wire::AttendanceItem> items;
    for (const AttendanceEntry& e : log.log) items.push_back(wire::ToItem(e));

    enum class Damage { Silence, GarbledBytes, WrongIndex };
    struct Case {
        const char* name;
        Damage damage;
        LinkFailureKind failure;       // at a chunk
        LinkFailureKind failureAtEnd;  // at the end frame
    };
    const Case cases[] = {
        {"silence", Damage::Silence, LinkFailureKind::Timeout, LinkFailureKind::Timeout},
        // The frame check fails and the frame is thrown away: the next chunk
        // comes out of order, or the end frame never comes.
        {"garbled bytes", Damage::GarbledBytes, LinkFailureKind::Protocol,
         LinkFailureKind::Timeout},
        // A sound frame that breaks the transfer's order.
        {"wrong chunk index", Damage::WrongIndex, LinkFailureKind::Protocol,
         LinkFailureKind::Protocol},
    };
    for (const Case& c : cases) {
        for (int at = 0; at <= kRecords; ++at) {
            SCOPED_TRACE(std::string(c.name) + " at frame " + std::to_string(at));
            ScriptedPeer peer([&](const wire::Frame& f) {
                if (f.code == wire::RequestCode(wire::Code::Hello))
                    return ScriptedPeer::HelloReply(f, m);
                const auto all = wire::BuildBulkReply<wire::AttendanceItem>(
                    m, wire::Code::LoadAttendanceLog, f.seq,
                    std::span<const wire::AttendanceItem>(items), {}, 1);
                wire::FrameDecoder split;
                split.Feed(*all);
                ScriptedPeer::Bytes out;
                int index = -1;  // the begin frame
                while (auto frame = split.Next()) {
                    if (index == at) {
                        if (c.damage == Damage::Silence) break;
                        if (c.damage == Damage::WrongIndex) {
                            wire::PayloadWriter w;
                            wire::Encode(w, wire::ChunkHeader{static_cast<uint32_t>(at + 1), 1});
                            frame->payload = w.Take();
                            frame->code = wire::kChunkCode;
                        }
                        const size_t start = out.size();
                        wire::AppendFrame(out, frame->machine, frame->code, frame->seq,
                                          frame->payload);
                        if (c.damage == Damage::GarbledBytes) out[start + 16] ^= 0x40;
                    } else {
                        wire::AppendFrame(out, frame->machine, frame->code, frame->seq,
                                          frame->payload);
                    }
                    ++index;
                }
                return out;
            });
            WireLink link(FastOptions());
            ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", peer.port));
            Seen seen;
            EXPECT_FALSE(link.StreamAttendanceLog(m, seen.Sink()));
            EXPECT_FALSE(link.IsConnected());
            EXPECT_EQ(link.LastFailure().kind, at == kRecords ? c.failureAtEnd : c.failure)
                << LinkFailureText(link.LastFailure());
            EXPECT_TRUE(IsPrefixOfLog(seen.records, terminal, static_cast<size_t>(at)));
        }
    }
}

TEST(StreamedLoad, ASinkThatThrowsEndsTheLoadWithTheLinkDown) {
    ServedTerminal served(LogOf(3000));
    WireLink link(FastOptions());
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
    int parts = 0;
    EXPECT_THROW(link.StreamAttendanceLog(m,
                                          [&](std::span<const AttendanceValues>) {
                                              if (++parts == 2) throw std::runtime_error("disk");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(parts, 2);
    EXPECT_FALSE(link.IsConnected());
    // A new connection loads the whole log again.
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
    Seen seen;
    EXPECT_TRUE(link.StreamAttendanceLog(m, seen.Sink()));
    EXPECT_EQ(seen.records.size(), 3000u);
}

TEST(StreamedLoad, AStopAskedBetweenChunksEndsTheLoad) {
    ServedTerminal served(LogOf(2000), Faults([](ServerFaults& f) { f.chunkBytes = 64; }));
    WireLink link(FastOptions());
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
    std::atomic<bool> stop{false};
    link.WatchLoads({nullptr, &stop});
    Seen seen;
    EXPECT_FALSE(link.StreamAttendanceLog(m, [&](std::span<const AttendanceValues> part) {
        seen.Sink()(part);
        stop = true;
    }));
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::Stopped);
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(seen.parts.size(), 1u);
}

// A terminal that counts the records a reply reads of its log.
class CountingTerminal : public MemoryTerminal {
  public:
    using MemoryTerminal::MemoryTerminal;
    void ReadLog(uint64_t from, size_t count, std::vector<AttendanceEntry>& page) const override {
        MemoryTerminal::ReadLog(from, count, page);
        read += page.size();
    }
    mutable uint64_t read = 0;
};

wire::Frame LoadRequest() { return {m, wire::RequestCode(wire::Code::LoadAttendanceLog), 7, {}}; }

// The reply leaves a frame at a time, and the records of each chunk are read
// only when that chunk is made: what the terminal holds does not grow with
// its log.
TEST(StreamedReply, GoesOutAChunkAtATimeWithoutHoldingTheLog) {
    constexpr uint64_t kRecords = 100000;
    CountingTerminal terminal(LogOf(static_cast<int>(kRecords)));
    const ServerFaults faults;
    wire::RequestHandler handler(terminal, faults);
    std::optional<wire::ServerReply> reply = handler.Handle(LoadRequest(), false);
    ASSERT_TRUE(reply && reply->rest);
    // Only the first reply is made at once, and no record was read for it.
    wire::FrameDecoder decoder;
    decoder.Feed(reply->bytes);
    ASSERT_TRUE(decoder.Next());
    EXPECT_FALSE(decoder.Next());
    EXPECT_EQ(terminal.read, 0u);

    uint64_t sent = 0;
    size_t pieces = 0;
    std::vector<uint8_t> piece;
    wire::BulkReplyStream::Piece next = wire::BulkReplyStream::Piece::More;
    bool ended = false;
    while (next == wire::BulkReplyStream::Piece::More) {
        piece.clear();
        next = reply->rest->Next(piece);
        ++pieces;
        ASSERT_LE(piece.size(), wire::kMaxFrameSize);
        decoder.Feed(piece);
        const auto frame = decoder.Next();
        ASSERT_TRUE(frame);
        EXPECT_FALSE(decoder.Next()) << "one frame a piece";
        if (frame->code == wire::kChunkCode) {
            wire::PayloadReader r(frame->payload);
            wire::ChunkHeader header;
            ASSERT_TRUE(wire::Decode(r, header));
            sent += header.itemCount;
        } else {
            ended = frame->code == wire::kEndCode;
        }
        // Never more read than sent and one page beyond.
        EXPECT_LE(terminal.read, sent + wire::kLogPageRecords);
    }
    EXPECT_EQ(next, wire::BulkReplyStream::Piece::Done);
    EXPECT_TRUE(ended);
    EXPECT_EQ(sent, kRecords);
    EXPECT_GT(pieces, 100u);
}

// Records leaving the log while its reply is on the line (a clear from
// another connection): the reply stops short, without the end frame that
// would vouch for records no longer there.
TEST(StreamedReply, StopsShortWhenRecordsLeaveTheLogMeanwhile) {
    MemoryTerminal terminal(LogOf(20000));
    const ServerFaults faults;
    wire::RequestHandler handler(terminal, faults);
    std::optional<wire::ServerReply> reply = handler.Handle(LoadRequest(), false);
    ASSERT_TRUE(reply && reply->rest);
    std::vector<uint8_t> piece;
    ASSERT_EQ(reply->rest->Next(piece), wire::BulkReplyStream::Piece::More);
    // Erased, and as many new punches since: the indices the reply goes on
    // with would name other records.
    terminal.ClearAttendanceLog();
    for (int i = 0; i < 20000; ++i) terminal.AppendRecord({9, 1, 0, 2026, 1, 1, 8, i % 60, 0});
    std::vector<uint8_t> rest = wire::WholeReply(*reply);
    EXPECT_TRUE(reply->dropAfter);
    wire::FrameDecoder decoder;
    decoder.Feed(rest);
    while (auto frame = decoder.Next()) EXPECT_NE(frame->code, wire::kEndCode);
}

}  // namespace
}  // namespace aktarim::test
