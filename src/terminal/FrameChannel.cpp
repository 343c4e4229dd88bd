/*
 * Wraps a Transport with a FrameDecoder. Send encodes one frame into a reused buffer and writes
 * it. Read feeds whatever one transport read delivers into the decoder, and Take pulls out the
 * next checked frame, so a caller alternates Read and Take until a frame appears. Frames are
 * traced when sent and when taken, not when their bytes arrive.
 */
#include "terminal/FrameChannel.h"

#include "terminal/WireTrace.h"

namespace aktarim {
namespace {

constexpr size_t kReadBufferSize = size_t{64} * 1024;

}  // namespace

FrameChannel::FrameChannel(std::unique_ptr<Transport> transport, std::string endpoint,
                           int32_t baudRate, std::shared_ptr<WireTrace> trace)
    : transport_(std::move(transport)),
      endpoint_(std::move(endpoint)),
      baudRate_(baudRate),
      trace_(std::move(trace)),
      readBuffer_(kReadBufferSize) {}

FrameChannel::~FrameChannel() = default;

IoStatus FrameChannel::Send(int32_t machine, uint8_t code, uint16_t seq,
                            std::span<const uint8_t> payload, Clock::time_point deadline) {
    sendBuffer_.clear();
    wire::AppendFrame(sendBuffer_, machine, code, seq, payload);
    if (trace_) trace_->Frame(TraceDirection::Sent, machine, code, seq, payload.size(), endpoint_);
    return transport_->Write(sendBuffer_, deadline);
}

std::optional<wire::Frame> FrameChannel::Take() {
    std::optional<wire::Frame> frame = decoder_.Next();
    if (frame && trace_)
        trace_->Frame(TraceDirection::Received, frame->machine, frame->code, frame->seq,
                      frame->payload.size(), endpoint_);
    return frame;
}

IoStatus FrameChannel::Read(Clock::time_point until) {
    size_t received = 0;
    const IoStatus status = transport_->Read(readBuffer_, until, received);
    // Bytes are fed only on Ok; on any other status the received count is ignored.
    if (status == IoStatus::Ok) decoder_.Feed({readBuffer_.data(), received});
    return status;
}

FrameChannel::Clock::duration FrameChannel::LineTime(size_t bytes) const {
    if (baudRate_ <= 0) return Clock::duration::zero();
    // Start bit, eight data bits, stop bit.
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::microseconds(static_cast<int64_t>(bytes) * 10 * 1'000'000 / baudRate_));
}

}  // namespace aktarim
