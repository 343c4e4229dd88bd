/*
 * Computes when a wire call times out from times the caller passes in. Every addition goes through
 * Later, so a sum past the clock's range stays at TimePoint::max instead of wrapping. A deadline
 * holds two points: frame_, which moves as reply frames arrive, and call_, the hard limit. end()
 * is whichever comes first.
 */
#include "terminal/CallDeadline.h"

#include <algorithm>

namespace aktarim {

CallDeadline::TimePoint Later(CallDeadline::TimePoint from, CallDeadline::Duration step,
                              uint64_t count) {
    const CallDeadline::Duration room = CallDeadline::TimePoint::max() - from;
    // Checks count against how many steps still fit before max. For example, with from = max − 10
    // ticks and step 3, count 3 gives from + 9, while count 4 exceeds 10 / 3 = 3 and saturates.
    if (step.count() > 0 && count > static_cast<uint64_t>(room.count() / step.count()))
        return CallDeadline::TimePoint::max();
    return from + step * static_cast<CallDeadline::Duration::rep>(count);
}

CallDeadline CallDeadline::Request(const Rules& rules, TimePoint sent, Duration requestLine,
                                   Duration timeout) {
    const TimePoint frame = Later(Later(sent, requestLine), timeout);
    const TimePoint call = rules.serial ? Later(Later(frame, rules.frameLine), rules.idle) : frame;
    return {rules, frame, call};
}

void CallDeadline::HeaderSeen(TimePoint now, Duration restLine) {
    // std::max means a header can only lengthen the wait for its frame, never cut it short.
    frame_ = std::max(frame_, Later(Later(now, restLine), rules_.idle));
}

void CallDeadline::FrameTaken(TimePoint now) { frame_ = Later(now, rules_.idle); }

void CallDeadline::LoadAnnounced(TimePoint now, uint64_t chunks, TimePoint bound) {
    const Duration perFrame = rules_.idle + (rules_.serial ? rules_.frameLine : Duration::zero());
    // And the end frame.
    const TimePoint perChunk = Later(now, perFrame, chunks + 1);
    call_ = std::min(perChunk, bound);
}

CallDeadline::TimePoint CallDeadline::WaitUntil(TimePoint now, bool watched) const {
    return watched ? std::min(end(), Later(now, kStopPoll)) : end();
}

CallDeadline::TimePoint LoadBound(CallDeadline::TimePoint start, CallDeadline::Duration allowance,
                                  uint64_t bytes, int32_t slowestBaud, uint64_t margin) {
    const uint64_t baud = static_cast<uint64_t>(std::max(slowestBaud, 1));
    // At ten bits a byte, 1000 bytes at 9600 baud take 1,041,666 µs. Capping bytes at 2^40 keeps
    // the product below 2^64.
    const uint64_t micros = std::min<uint64_t>(bytes, uint64_t{1} << 40) * 10 * 1'000'000 / baud;
    const auto line = std::chrono::duration_cast<CallDeadline::Duration>(std::chrono::microseconds(
        static_cast<int64_t>(std::min<uint64_t>(micros, uint64_t{1} << 50))));
    return Later(Later(start, allowance), line, margin);
}

}  // namespace aktarim
