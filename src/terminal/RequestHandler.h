#pragma once
// The terminal's side of the protocol without any I/O: one request frame in,
// the bytes of the reply out (of a bulk reply, the first frame and a stream
// that makes the rest a chunk at a time). TerminalServer feeds it; the
// fuzzers drive it directly.
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "terminal/Frame.h"
#include "terminal/MemoryTerminal.h"
#include "terminal/TerminalServer.h"

namespace aktarim::wire {

// Records of the log read a page at a time, so that a reply never holds the
// log; a large page, because each read of a file-kept log is a query.
inline constexpr size_t kLogPageRecords = 16384;

class BulkReplyStream;

struct ServerReply {
    std::vector<uint8_t> bytes;  // one or more encoded frames
    // The rest of a bulk reply, made a chunk at a time as the line takes
    // the frames before it; null when `bytes` is the whole reply.
    std::shared_ptr<BulkReplyStream> rest;
    bool dropAfter = false;  // cut the line once these bytes are out
};

// Every byte of a reply at once, the rest of a bulk reply included (for the
// fuzzers and tests). dropAfter is set when the rest stopped short.
std::vector<uint8_t> WholeReply(ServerReply& reply);

class RequestHandler {
  public:
    RequestHandler(
        MemoryTerminal& terminal, const ServerFaults& faults,
        std::function<std::time_t()> now = [] { return std::time(nullptr); });

    // nullopt when the frame gets no answer: not a request, or addressed to
    // another machine. On a serial bus the broadcast address is not answered
    // either, since every terminal on the bus would answer at once.
    std::optional<ServerReply> Handle(const Frame& request, bool serialLine);

  private:
    void Answer(const Frame& request, int32_t from, ServerReply& reply);
    // One call of a batch, as its single request would do it.
    bool Carry(const PersonnelCall& call);

    MemoryTerminal& terminal_;
    const ServerFaults& faults_;
    std::function<std::time_t()> now_;
};

}  // namespace aktarim::wire
