#pragma once
// Frames over one Transport: the only place where the PC's frames leave and
// arrive, so the wire trace is written here and nowhere else. It knows the
// line's speed, so that the link above can give a frame on a slow serial
// line the time the line needs to carry it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "terminal/Frame.h"
#include "terminal/Transport.h"

namespace aktarim {

class WireTrace;

class FrameChannel {
  public:
    using Clock = Transport::Clock;

    // endpoint names the other end in the trace ("127.0.0.1:4370",
    // "/dev/ttyS0"); baudRate is 0 on TCP.
    FrameChannel(std::unique_ptr<Transport> transport, std::string endpoint, int32_t baudRate,
                 std::shared_ptr<WireTrace> trace);
    ~FrameChannel();

    IoStatus Send(int32_t machine, uint8_t code, uint16_t seq, std::span<const uint8_t> payload,
                  Clock::time_point deadline);

    // A whole, checked frame among the bytes already read; nullopt when
    // none is there yet.
    std::optional<wire::Frame> Take();
    // One read of whatever the line brings before `until` (Timeout when
    // nothing came). When a call gives up is the caller's decision
    // (CallDeadline), not the channel's.
    IoStatus Read(Clock::time_point until);

    const wire::FrameDecoder& decoder() const { return decoder_; }

    // How long the line takes to carry n bytes: nothing on TCP, ten bits a
    // byte on a serial line.
    Clock::duration LineTime(size_t bytes) const;
    // 0 on TCP.
    int32_t baudRate() const { return baudRate_; }

  private:
    std::unique_ptr<Transport> transport_;
    std::string endpoint_;
    int32_t baudRate_;
    std::shared_ptr<WireTrace> trace_;
    wire::FrameDecoder decoder_;
    std::vector<uint8_t> readBuffer_;
    std::vector<uint8_t> sendBuffer_;
};

}  // namespace aktarim
