// A bulk load reports its progress while it runs, stops when asked, and as a
// whole ends within the bound its announced size allows.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "LoopbackListener.h"
#include "WireFixtures.h"
#include "terminal/Bulk.h"
#include "terminal/WireLink.h"

namespace aktarim::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int32_t m = kMachine;

struct Report {
    uint64_t received = 0;
    uint64_t announced = 0;
    Clock::time_point at;
};

// A slow serial line: the log comes in small chunks, and each is reported
// as it arrives, not all at the end.
TEST(LoadProgress, ASerialLoadAt9600BaudReportsItsProgressAsItGoes) {
    constexpr int kRecords = 150;
    ServedTerminal served(LogOf(kRecords), Faults([](ServerFaults& f) {
                              f.baud = 9600;
                              f.chunkBytes = 256;
                          }),
                          true);
    WireLink link(served.SerialOptions());
    ASSERT_TRUE(link.ConnectSerial(1, m, 9600));
    std::vector<Report> reports;
    link.WatchLoads({[&reports](uint64_t received, uint64_t announced) {
                         reports.push_back({received, announced, Clock::now()});
                     },
                     nullptr});
    ASSERT_TRUE(link.LoadAttendanceLog(m)) << LinkFailureText(link.LastFailure());
    const Clock::time_point end = Clock::now();

    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().received, 0u);
    EXPECT_EQ(reports.back().received, static_cast<uint64_t>(kRecords));
    for (size_t k = 0; k < reports.size(); ++k) {
        EXPECT_EQ(reports[k].announced, static_cast<uint64_t>(kRecords));
        if (k > 0) {
            EXPECT_GT(reports[k].received, reports[k - 1].received);
        }
    }
    // A report in the middle came well before the load ended.
    const Report& middle = reports[reports.size() / 2];
    EXPECT_LT(middle.received, static_cast<uint64_t>(kRecords));
    EXPECT_GT(end - middle.at, 200ms);
    // What was reported is what the walk then gives.
    int walked = 0;
    AttendanceValues v;
    while (link.NextAttendanceRecord(m, v)) ++walked;
    EXPECT_EQ(walked, kRecords);
}

TEST(LoadProgress, AStopEndsALoadWithinAFractionOfASecond) {
    // About 10 s of log at 9600 baud.
    ServedTerminal served(LogOf(1000), Faults([](ServerFaults& f) {
                              f.baud = 9600;
                              f.chunkBytes = 256;
                          }),
                          true);
    WireLink link(served.SerialOptions());
    ASSERT_TRUE(link.ConnectSerial(1, m, 9600));
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> received{0};
    link.WatchLoads({[&received](uint64_t n, uint64_t) { received = n; }, &stop});
    Clock::time_point stoppedAt{};
    std::thread stopper([&] {
        // Stopped once the load is under way.
        for (int k = 0; k < 400 && received.load() == 0; ++k) std::this_thread::sleep_for(10ms);
        stoppedAt = Clock::now();
        stop = true;
    });
    const bool loaded = link.LoadAttendanceLog(m);
    const Clock::time_point end = Clock::now();
    stopper.join();
    EXPECT_FALSE(loaded);
    EXPECT_GT(received.load(), 0u);
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::Stopped);
    EXPECT_LT(end - stoppedAt, 1s);
    EXPECT_FALSE(link.IsConnected());
    AttendanceValues v;
    EXPECT_FALSE(link.NextAttendanceRecord(m, v));
}

TEST(LoadProgress, AStopWatchesLoadsOnlyAndHoldsForTheLoadsThatFollow) {
    ServedTerminal served(LogOf(10));
    WireLink link(FastOptions());
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
    const std::atomic<bool> stop{true};
    link.WatchLoads({{}, &stop});
    // Other calls go through.
    int32_t count = 0;
    EXPECT_TRUE(link.GetStatusValue(m, kStatusRecordCount, count));
    EXPECT_EQ(count, 10);
    EXPECT_FALSE(link.LoadAttendanceLog(m));
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::Stopped);
    EXPECT_EQ(LinkFailureText(link.LastFailure()), "Durduruldu");
    // Without the watch the same link loads again.
    link.WatchLoads({});
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
    EXPECT_TRUE(link.LoadAttendanceLog(m));
}

// A peer that answers the handshake, announces a log and then sends one
// valid chunk of one record every `interval`, each just inside the silence
// allowed between frames.
class TricklingPeer {
  public:
    TricklingPeer(uint32_t records, std::chrono::milliseconds interval)
        : records_(records), interval_(interval) {
        listener_ = ListenOnLoopback(port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TricklingPeer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    TricklingPeer(const TricklingPeer&) = delete;
    TricklingPeer& operator=(const TricklingPeer&) = delete;

    uint16_t port = 0;

  private:
    bool Wait(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    void Send(int fd, const std::vector<uint8_t>& bytes) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void Serve() {
        int client = -1;
        while (!stop_ && client < 0)
            if (Wait(listener_, 20)) client = ::accept(listener_, nullptr, nullptr);
        wire::FrameDecoder decoder;
        uint8_t buffer[4096];
        while (!stop_ && client >= 0) {
            if (!Wait(client, 20)) continue;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            decoder.Feed({buffer, static_cast<size_t>(n)});
            while (auto frame = decoder.Next()) {
                std::vector<uint8_t> out;
                if (frame->code == wire::RequestCode(wire::Code::Hello)) {
                    wire::AppendFrame(
                        out, m, wire::ReplyCode(wire::Code::Hello), frame->seq,
                        wire::OkReply(wire::HelloReply{wire::kProtocolVersion, m, 65536}));
                    Send(client, out);
                } else if (frame->code == wire::RequestCode(wire::Code::LoadAttendanceLog)) {
                    Trickle(client, frame->seq);
                }
            }
        }
        if (client >= 0) ::close(client);
    }
    void Trickle(int client, uint16_t seq) {
        std::vector<wire::AttendanceItem> items(records_);
        for (uint32_t k = 0; k < records_; ++k)
            items[k] = {static_cast<int32_t>(k), 1, 0, 2026, 1, 1, 8, 0};
        // One record per chunk; the frames are sent one by one.
        const auto all = wire::BuildBulkReply<wire::AttendanceItem>(
            m, wire::Code::LoadAttendanceLog, seq, std::span<const wire::AttendanceItem>(items), {},
            1);
        wire::FrameDecoder split;
        split.Feed(*all);
        while (auto frame = split.Next()) {
            std::vector<uint8_t> out;
            wire::AppendFrame(out, frame->machine, frame->code, frame->seq, frame->payload);
            Send(client, out);
            for (auto waited = 0ms; waited < interval_ && !stop_; waited += 10ms)
                std::this_thread::sleep_for(10ms);
            if (stop_) return;
        }
    }

    uint32_t records_;
    std::chrono::milliseconds interval_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(LoadProgress, APeerThatTricklesValidChunksFailsWithinTheLoadsOverallBound) {
    // Every chunk comes 200 ms after the last, inside the 400 ms allowed;
    // 40 of them take 8 s. What 40 records may need on the slowest line
    // (here 115,200 baud), four times over, plus the allowance (request and
    // silence timeouts) is about 1.7 s.
    TricklingPeer peer(40, 200ms);
    LinkOptions options = FastOptions();
    options.idleTimeout = 400ms;
    options.slowestBaud = 115200;
    WireLink link(options);
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", peer.port));
    bool loaded = true;
    const auto elapsed = Elapsed([&] { loaded = link.LoadAttendanceLog(m); });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::Timeout);
    EXPECT_NE(link.LastFailure().detail.find("duyurulan boyut"), std::string::npos)
        << link.LastFailure().detail;
    EXPECT_GT(elapsed, 1200ms);
    EXPECT_LT(elapsed, 3500ms);
    EXPECT_FALSE(link.IsConnected());
}

}  // namespace
}  // namespace aktarim::test
