// When a wire call ends, as plain arithmetic: a request, frames and headers
// arriving, a load announcing its chunks, and where the call then ends.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "terminal/CallDeadline.h"

namespace aktarim {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

struct Event {
    enum Kind { Header, Frame, Load } kind;
    Ms at;                      // after the request was sent
    Ms restLine{};              // Header: line time of the bytes still to come
    uint64_t chunks = 0;        // Load
    std::optional<Ms> bound{};  // Load: the overall bound, after the request
};

struct Case {
    const char* name;
    bool serial;
    CallDeadline::Duration timeout;
    std::vector<Event> events;
    Ms end;  // after the request was sent
};

TEST(CallDeadline, EndsWhereTheRulesSay) {
    // Silence allowed 3 s; a full frame takes 70 ms on the serial line, the
    // request itself 10 ms.
    const Ms idle = 3000ms;
    const Ms frameLine = 70ms;
    const Ms requestLine = 10ms;
    const Ms never = Ms(1'000'000'000);
    const Case cases[] = {
        {"TCP: the reply within the request timeout", false, 5000ms, {}, 5000ms},
        {"TCP: a frame of the reply gives the next the silence allowed",
         false,
         5000ms,
         {{Event::Frame, 1000ms}},
         4000ms},
        {"TCP: a late frame does not stretch a single request past its timeout",
         false,
         5000ms,
         {{Event::Frame, 4000ms}},
         5000ms},
        {"serial: the request's line time comes first", true, 5000ms, {}, 5010ms},
        {"serial: a header gives its frame the line time of the rest",
         true,
         5000ms,
         {{Event::Header, 4900ms, 40ms}},
         7940ms},
        {"serial: never past the timeout, a frame's line time and the silence",
         true,
         5000ms,
         {{Event::Header, 4900ms, 5000ms}},
         8080ms},
        {"serial: a header never shortens the wait",
         true,
         5000ms,
         {{Event::Header, 100ms, 0ms}},
         5010ms},
        {"TCP load: each chunk within the silence after the one before",
         false,
         5000ms,
         {{Event::Frame, 1000ms}, {Event::Load, 1000ms, {}, 10, never}, {Event::Frame, 3500ms}},
         6500ms},
        {"TCP load: never past (chunks + 1) times the silence after the announcement",
         false,
         5000ms,
         {{Event::Frame, 1000ms},
          {Event::Load, 1000ms, {}, 2, never},
          {Event::Frame, 3900ms},
          {Event::Frame, 6800ms},
          {Event::Frame, 9700ms}},
         10000ms},
        {"TCP load: never past the bound of its announced size",
         false,
         5000ms,
         {{Event::Frame, 1000ms}, {Event::Load, 1000ms, {}, 1000, 2500ms}},
         2500ms},
        {"serial load: each chunk may take a frame's line time besides the silence",
         true,
         5000ms,
         {{Event::Frame, 1000ms},
          {Event::Load, 1000ms, {}, 1, never},
          {Event::Frame, 4000ms},
          {Event::Frame, 7000ms}},
         7140ms},
        {"a timeout beyond the end of time saturates",
         false,
         CallDeadline::Duration::max(),
         {},
         Ms(-1)},
    };
    const CallDeadline::TimePoint t0 = CallDeadline::Clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallDeadline::Rules rules{idle, c.serial ? frameLine : Ms(0), c.serial};
        CallDeadline d =
            CallDeadline::Request(rules, t0, c.serial ? requestLine : Ms(0), c.timeout);
        for (const Event& e : c.events) {
            switch (e.kind) {
                case Event::Header:
                    d.HeaderSeen(t0 + e.at, e.restLine);
                    break;
                case Event::Frame:
                    d.FrameTaken(t0 + e.at);
                    break;
                case Event::Load:
                    d.LoadAnnounced(t0 + e.at, e.chunks, t0 + *e.bound);
                    break;
            }
        }
        if (c.end < Ms(0)) {
            EXPECT_EQ(d.end(), CallDeadline::TimePoint::max());
            continue;
        }
        EXPECT_EQ(std::chrono::duration_cast<Ms>(d.end() - t0).count(), c.end.count());
        EXPECT_FALSE(d.Expired(d.end() - 1ms));
        EXPECT_TRUE(d.Expired(d.end()));
    }
}

TEST(CallDeadline, AWatchedCallWakesToLookAtItsStopFlag) {
    const CallDeadline::TimePoint t0 = CallDeadline::Clock::now();
    const CallDeadline d = CallDeadline::Request({3000ms, {}, false}, t0, {}, 5000ms);
    EXPECT_EQ(d.WaitUntil(t0, false), t0 + 5000ms);
    EXPECT_EQ(d.WaitUntil(t0, true), t0 + CallDeadline::kStopPoll);
    EXPECT_EQ(d.WaitUntil(t0 + 4950ms, true), t0 + 5000ms);
    // A call not begun is over.
    EXPECT_TRUE(CallDeadline().Expired(t0));
}

// The bound of a load by its announced size: 3,000 records in 12 chunks at
// 9,600 baud, four times over (docs/protocol.md: about 502 s plus the
// allowance).
TEST(CallDeadline, ALoadIsBoundedByItsAnnouncedSizeOnTheSlowestLine) {
    const CallDeadline::TimePoint t0{};
    const uint64_t bytes = 3000 * 40 + 13 * 29;
    const auto bound = LoadBound(t0, 8000ms, bytes, 9600, 4);
    EXPECT_EQ(std::chrono::duration_cast<Ms>(bound - t0).count(), 8000 + 501570);
    // A peer announcing the most it may still gives a finite bound, and
    // nothing overflows.
    const auto huge = LoadBound(t0, 8000ms, uint64_t{1} << 62, 1, 4);
    EXPECT_GT(huge, t0 + 8000ms);
}

}  // namespace
}  // namespace aktarim
