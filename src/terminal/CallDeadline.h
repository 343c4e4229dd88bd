#pragma once
// When a wire call ends: the one rule every call of WireLink follows
// (docs/protocol.md, "Timeouts"). Plain values in, a point in time out; no
// clock is read here, the caller passes `now`.
//
// Only a whole, valid frame of the awaited reply moves the deadline on
// (FrameTaken). On a serial line the checked header of such a frame gives it
// the line time of the bytes it still announces, once per frame
// (HeaderSeen). Nothing holds a call past its overall bound.
#include <chrono>
#include <cstdint>

namespace aktarim {

class CallDeadline {
  public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Duration = Clock::duration;

    // What the link's options and line say about every call.
    struct Rules {
        Duration idle{};       // silence allowed after a frame of the reply
        Duration frameLine{};  // the line time of one full frame; zero on TCP
        bool serial = false;
    };

    // Already over: a call that has not begun.
    CallDeadline() = default;

    // A request sent at `sent`, whose own bytes take `requestLine` on the
    // line: its reply must be whole within `timeout` after the line carried
    // the request. On a serial line the call may last one full frame's line
    // time and the silence allowed longer, for a reply already on its way.
    static CallDeadline Request(const Rules& rules, TimePoint sent, Duration requestLine,
                                Duration timeout);

    // A checked header of a frame of the reply, with `restLine` the line time
    // of the bytes it still announces. Call once per frame.
    void HeaderSeen(TimePoint now, Duration restLine);
    // A whole, valid frame of the reply: the next gets the silence allowed.
    void FrameTaken(TimePoint now);
    // A bulk load announced `chunks` chunks at `now`: each chunk and the end
    // frame get the silence allowed (and a frame's line time), and the whole
    // load ends by `bound` at the latest.
    void LoadAnnounced(TimePoint now, uint64_t chunks, TimePoint bound);

    // The moment the call times out.
    TimePoint end() const { return frame_ < call_ ? frame_ : call_; }
    bool Expired(TimePoint now) const { return now >= end(); }
    // How long one wait may last: until the end, or, for a call that looks
    // at a stop flag, until the next look.
    TimePoint WaitUntil(TimePoint now, bool watched) const;

    TimePoint frame() const { return frame_; }
    TimePoint call() const { return call_; }

    // How often a watched call looks whether it was asked to stop.
    static constexpr std::chrono::milliseconds kStopPoll{100};

  private:
    CallDeadline(const Rules& rules, TimePoint frame, TimePoint call)
        : rules_(rules), frame_(frame), call_(call) {}

    Rules rules_;
    TimePoint frame_{};  // the awaited frame must be whole by then
    TimePoint call_{};   // nothing holds the call past this
};

// from + count * step, or the end of time if that does not fit.
CallDeadline::TimePoint Later(CallDeadline::TimePoint from, CallDeadline::Duration step,
                              uint64_t count = 1);

// The overall bound of a bulk load that began at `start` and may bring
// `bytes` more: the time they take at `slowestBaud`, `margin` times over,
// plus `allowance`.
CallDeadline::TimePoint LoadBound(CallDeadline::TimePoint start, CallDeadline::Duration allowance,
                                  uint64_t bytes, int32_t slowestBaud, uint64_t margin);

}  // namespace aktarim
