/*
 * Speaks the request/reply frame protocol to a terminal over TCP or a serial device, through a
 * FrameChannel that one connect call creates and Disconnect destroys. Connecting opens a
 * transport, wraps it in a channel and sends a Hello whose reply fixes the terminal's machine
 * number. Every request passes through Exchange, which sends a numbered frame and has Receive wait
 * under a CallDeadline for the reply with that number, after which OkBody reads its status. Bulk
 * loads stream announced chunks through a BulkStream under per-frame and overall time bounds and
 * keep the log, users or templates in memory, so the Next* and Read* calls can answer without a
 * round trip. A failure that ends the connection goes through Drop, which keeps its reason in
 * lost_ so that later calls report it until the next connect.
 */
#include "terminal/WireLink.h"

#include <algorithm>

#include "core/Errors.h"
#include "terminal/Bulk.h"

namespace aktarim {

using wire::Code;
using wire::Frame;
using wire::Status;

namespace {

using Clock = FrameChannel::Clock;

// What each request does, in the user's words, for the reason of a failure:
// a user reads "kayıt listesi aktarılırken", never the name of a message.
const char* RequestName(Code code) {
    switch (code) {
        case Code::Hello:
            return "el sıkışma";
        case Code::SetLinkValue:
            return "bağlantı ayarı";
        case Code::GetStatus:
            return "durum sorgusu";
        case Code::LoadAttendanceLog:
            return "kayıt listesi";
        case Code::LoadUsers:
            return "personel listesi";
        case Code::LoadTemplates:
            return "parmak izi listesi";
        case Code::ClearAttendanceLog:
            return "kayıtları silme";
        case Code::ClearAttendanceRecords:
            return "aktarılan kayıtları silme";
        case Code::ClearAdministrators:
            return "yöneticileri silme";
        case Code::ClearAllData:
            return "cihazı sıfırlama";
        case Code::GetClock:
            return "saat okuma";
        case Code::SetClock:
            return "saat ayarı";
        case Code::ReadUser:
            return "personel okuma";
        case Code::WriteUser:
            return "personel yazma";
        case Code::DeleteUser:
            return "personel silme";
        case Code::ReadTemplate:
            return "parmak izi okuma";
        case Code::WriteTemplate:
            return "parmak izi yazma";
        case Code::DeleteTemplate:
            return "parmak izi silme";
        case Code::Batch:
            return "toplu personel işlemi";
    }
    // Reached only by a code value that matches no enumerator, for example one cast from a
    // received byte.
    return "?";
}

// Two uppercase hex digits of a byte, used to name an unexpected reply code: 0x8A gives kDigits[8]
// and kDigits[10], that is "8A".
std::string HexCode(uint8_t code) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[code >> 4], kDigits[code & 0x0F]};
}

// The overall bound of a bulk load: the time the bytes it may bring take on
// the slowest line a device may use, times a generous margin, plus a fixed
// allowance (docs/protocol.md, "Timeouts").
constexpr uint64_t kLoadMargin = 4;
// Bytes counted for each frame of an attendance load on top of its items: a frame header, a
// trailer and 10 more.
constexpr size_t kChunkOverhead = wire::kHeaderSize + wire::kTrailerSize + 10;

// The most bytes a load may bring after its announcement: what its items
// can take where their size is bounded, whole chunks where it is not.
uint64_t LoadBytesBound(Code code, const wire::BulkBegin& begin) {
    // The end frame counts as one more chunk, so an announcement of 3 chunks gives 4 frames.
    const uint64_t chunks = uint64_t{begin.chunkCount} + 1;  // and the end frame
    // Attendance items have a bounded size: 250 items in 3 chunks give 250 *
    // kMaxAttendanceItemBytes + 4 * kChunkOverhead.
    if (code == Code::LoadAttendanceLog)
        return uint64_t{begin.itemCount} * wire::kMaxAttendanceItemBytes + chunks * kChunkOverhead;
    // Other item kinds have no bound of their own, so each frame may be as large as a frame can
    // be: 3 chunks give 4 * kMaxFrameSize.
    return chunks * wire::kMaxFrameSize;
}

// Clears the stop flag a load watches when the load ends, however it ends.
class LoadStopScope {
  public:
    // The slot is a reference to the link's own pointer (loadStop_), so Receive sees the flag
    // while the load runs. The destructor sets it back to null on every way out of LoadBulk,
    // whether an early return or an exception.
    LoadStopScope(const std::atomic<bool>*& slot, const std::atomic<bool>* stop) : slot_(slot) {
        slot_ = stop;
    }
    ~LoadStopScope() { slot_ = nullptr; }
    LoadStopScope(const LoadStopScope&) = delete;
    LoadStopScope& operator=(const LoadStopScope&) = delete;

  private:
    // Refers to the slot rather than holding a copy, so the scope must not outlive the pointer it
    // was given.
    const std::atomic<bool>*& slot_;
};

}  // namespace

WireLink::WireLink(LinkOptions options) : options_(std::move(options)) {}

WireLink::~WireLink() = default;

// Records the reason but keeps the connection, so the next call can still go out; it returns false
// so that callers can write `return Fail(...)`.
bool WireLink::Fail(LinkFailureKind kind, std::string detail) {
    failure_ = {kind, std::move(detail)};
    return false;
}

// Disconnect clears lost_, so the reason is stored only after it. Doing it the other way round
// would wipe the remembered reason at once.
bool WireLink::Drop(LinkFailureKind kind, std::string detail) {
    Disconnect();
    Fail(kind, std::move(detail));
    lost_ = failure_;
    return false;
}

// After a Drop, every call repeats the reason the connection was lost instead of a bare
// NotConnected. Only a new connect, through Disconnect, forgets that reason.
bool WireLink::RequireConnection() {
    if (IsConnected()) return true;
    if (lost_) {
        failure_ = *lost_;
        return false;
    }
    return Fail(LinkFailureKind::NotConnected, {});
}

// The old connection is closed before any check, so a failed connect leaves nothing open. One
// deadline covers both the TCP connect and the handshake.
bool WireLink::ConnectNetwork(const std::string& ipAddress, int32_t port) {
    Begin();
    Disconnect();
    // The check comes before the cast to uint16_t; without it, 70000 would wrap to another port.
    if (port <= 0 || port > 65535)
        return Fail(LinkFailureKind::ConnectFailed, "geçersiz IP portu: " + std::to_string(port));
    const Clock::time_point deadline = Clock::now() + options_.connectTimeout;
    std::string error;
    std::unique_ptr<Transport> transport =
        ConnectTcp(ipAddress, static_cast<uint16_t>(port), deadline, error);
    if (!transport) return Fail(LinkFailureKind::ConnectFailed, error);
    // Over TCP, Receive grants no line time, and TimedOut may trust the machine number reported by
    // the handshake.
    serial_ = false;
    // The handshake goes to address 0, which Exchange treats as a broadcast that any machine may
    // answer.
    return Open(std::move(transport), ipAddress + ":" + std::to_string(port), 0, 0, deadline);
}

bool WireLink::ConnectSerial(int32_t port, int32_t machineNumber, int32_t baudRate) {
    Begin();
    Disconnect();
    serialMachine_ = machineNumber;
    // Port is a 1-based index into options_.serialDevices, so port 1 opens the first configured
    // device.
    if (port < 1 || port > static_cast<int32_t>(options_.serialDevices.size()))
        return Fail(LinkFailureKind::ConnectFailed,
                    "seri port 1 ile 4 arasında olmalı: " + std::to_string(port));
    const Clock::time_point deadline = Clock::now() + options_.connectTimeout;
    const std::string& device = options_.serialDevices[static_cast<size_t>(port - 1)];
    std::string error;
    // Opening the device takes no deadline; the connect timeout bounds only the handshake that
    // follows.
    std::unique_ptr<Transport> transport = OpenSerial(device, baudRate, error);
    if (!transport) return Fail(LinkFailureKind::ConnectFailed, error);
    serial_ = true;
    // On a serial line the handshake is addressed to machineNumber, so only that machine's reply
    // is accepted.
    return Open(std::move(transport), device, baudRate, machineNumber, deadline);
}

bool WireLink::Open(std::unique_ptr<Transport> transport, std::string endpoint, int32_t baudRate,
                    int32_t address, Clock::time_point deadline) {
    // Any previous channel has already been reset by Disconnect.
    channel_ = std::make_unique<FrameChannel>(std::move(transport), std::move(endpoint), baudRate,
                                              options_.trace);
    // The requested address stands until the handshake replaces it with the number the terminal
    // reports.
    terminalMachine_ = address;
    return Handshake(address, deadline);
}

void WireLink::Disconnect() {
    // Everything tied to the previous terminal goes: the channel, the reason it was lost, the
    // batch fallback and all loaded data.
    channel_.reset();
    lost_.reset();
    batchUnsupported_ = false;
    DropLoads();
}

// Afterwards the Next* calls return false and the Read* calls ask the terminal again.
void WireLink::DropLoads() {
    log_.clear();
    nextRecord_ = 0;
    users_.clear();
    nextUser_ = 0;
    userIndex_.reset();
    templates_.reset();
}

// A reply that cannot be read means the frames that follow cannot be trusted either, so the
// connection is dropped. The reason is prefixed with the request's name.
bool WireLink::Broken(Code code, const char* what) {
    return Drop(LinkFailureKind::Protocol, std::string(RequestName(code)) + ": " + what);
}

bool WireLink::Handshake(int32_t address, Clock::time_point deadline) {
    CallDeadline wait;
    // The time left of the connect deadline is clamped at zero, so an already passed deadline
    // gives a zero timeout rather than a negative one.
    const Clock::duration timeout = std::max(deadline - Clock::now(), Clock::duration::zero());
    const std::optional<Frame> reply =
        Exchange(address, Code::Hello, wire::EncodePayload(wire::HelloRequest{}), timeout, wait);
    if (!reply) return false;
    const auto split = wire::SplitReplyPayload(reply->payload);
    if (!split) return Broken(Code::Hello, "yanıt çözülemedi");
    // A status other than Ok means the terminal turned down this protocol version; that is dropped
    // as a protocol failure.
    if (split->status != Status::Ok)
        return Drop(LinkFailureKind::Protocol, "cihaz protokol sürümü " +
                                                   std::to_string(wire::kProtocolVersion) +
                                                   " ile el sıkışmadı");
    const auto hello = wire::DecodePayload<wire::HelloReply>(split->body);
    if (!hello) return Broken(Code::Hello, "yanıt çözülemedi");
    if (hello->version != wire::kProtocolVersion)
        return Drop(LinkFailureKind::Protocol, "cihazın protokol sürümü " +
                                                   std::to_string(hello->version) + ", beklenen " +
                                                   std::to_string(wire::kProtocolVersion));
    // TimedOut compares this number with the machine that later requests are addressed to.
    terminalMachine_ = hello->machine;
    return true;
}

// An oversized payload fails without dropping the connection, because nothing was sent. Any
// failure after sending drops the connection.
std::optional<Frame> WireLink::Exchange(int32_t m, Code code, std::span<const uint8_t> payload,
                                        Clock::duration timeout, CallDeadline& wait) {
    if (!RequireConnection()) return std::nullopt;
    if (payload.size() > wire::kMaxPayload) {
        Fail(LinkFailureKind::Protocol, std::string(RequestName(code)) +
                                            ": istek bir çerçeveye sığmıyor (" +
                                            std::to_string(payload.size()) + " bayt)");
        return std::nullopt;
    }
    // The number comes from the member counter, so LoadBulk can read seq_ afterwards to match its
    // chunks to this request.
    const uint16_t seq = ++seq_;
    // On a serial line the terminal has the request only once the line has
    // carried it; a reply frame of ours may then take up to a whole frame's
    // line time, but never more.
    wait = CallDeadline::Request(
        DeadlineRules(), Clock::now(),
        channel_->LineTime(wire::kHeaderSize + payload.size() + wire::kTrailerSize), timeout);
    try {
        const IoStatus sent =
            channel_->Send(m, wire::RequestCode(code), seq, payload, wait.frame());
        if (sent != IoStatus::Ok) {
            // A send that timed out is reported as a timeout; any other send failure is reported
            // as a closed connection.
            Drop(sent == IoStatus::Timeout ? LinkFailureKind::Timeout
                                           : LinkFailureKind::ConnectionClosed,
                 std::string(RequestName(code)) + " isteği gönderilemedi");
            return std::nullopt;
        }
        // The broadcast handshake takes its answer from whichever terminal is there.
        const bool anyMachine = code == Code::Hello && m == 0;
        std::optional<Frame> reply =
            Receive(m, seq, anyMachine, wait, std::string(RequestName(code)) + " yanıtı");
        // The sequence number matched but the code answers another request. The frames that follow
        // cannot be matched any more, so the connection is dropped.
        if (reply && reply->code != wire::ReplyCode(code)) {
            Drop(LinkFailureKind::Protocol, std::string(RequestName(code)) + " isteğine " +
                                                HexCode(reply->code) + " kodlu yanıt geldi");
            return std::nullopt;
        }
        return reply;
    } catch (...) {
        // An exception leaves the channel half way through a frame; it is discarded before the
        // exception goes on.
        Disconnect();
        throw;
    }
}

// The silence allowed between frames, the line time of the largest frame, and whether the line is
// serial.
CallDeadline::Rules WireLink::DeadlineRules() const {
    return {options_.idleTimeout, channel_->LineTime(wire::kMaxFrameSize), serial_};
}

// Loops reading from the channel until it takes the reply to this request, the deadline runs out,
// a stop is asked for or the connection closes. Each case except the first drops the connection.
std::optional<Frame> WireLink::Receive(int32_t m, uint16_t seq, bool anyMachine, CallDeadline& wait,
                                       const std::string& what) {
    // A baseline for the count of discarded bytes, so TimedOut reports only the garbage seen
    // during this wait.
    const wire::FrameDecoder& decoder = channel_->decoder();
    const uint64_t discardedBefore = decoder.discarded();
    std::optional<int32_t> otherMachine;
    std::optional<uint64_t> lineTimeGivenAt;
    // A frame is ours when it has the reply bit and this sequence number, and comes from machine m
    // unless any machine may answer.
    const auto ours = [&](uint8_t code, uint16_t frameSeq, int32_t machine) {
        return (code & wire::kReplyBit) != 0 && frameSeq == seq && (anyMachine || machine == m);
    };
    for (;;) {
        // A slow line gets the time it needs for a frame of ours whose
        // header has arrived, once per frame; garbage never gets any.
        if (serial_ && lineTimeGivenAt != decoder.offset()) {
            // The extension is given once per pending frame: lineTimeGivenAt stores the decoder
            // offset, so the same header never extends the wait twice. A 1000-byte frame with 200
            // bytes already buffered gets the line time of 800 bytes.
            const std::optional<wire::FrameHeader> header = decoder.PendingHeader();
            if (header && ours(header->code, header->seq, header->machine)) {
                lineTimeGivenAt = decoder.offset();
                wait.HeaderSeen(Clock::now(),
                                channel_->LineTime(header->frameSize() - decoder.buffered()));
            }
        }
        // Checked on every pass, so a stop asked during a watched load ends it within one wake-up,
        // as a Stopped failure.
        if (StopAsked()) {
            Drop(LinkFailureKind::Stopped, {});
            return std::nullopt;
        }
        std::optional<Frame> frame = channel_->Take();
        if (!frame) {
            const Clock::time_point now = Clock::now();
            // Only an expired deadline ends the wait. A Read that returns without data just loops
            // again.
            if (wait.Expired(now)) {
                TimedOut(m, anyMachine, otherMachine, decoder.discarded() - discardedBefore, what);
                return std::nullopt;
            }
            // A watched load wakes up now and then to look at its stop flag.
            if (channel_->Read(wait.WaitUntil(now, loadStop_ != nullptr)) == IoStatus::Closed) {
                Drop(LinkFailureKind::ConnectionClosed, what + " beklenirken bağlantı kapandı");
                return std::nullopt;
            }
            continue;
        }
        // Requests (our own echo, another master on the bus) and stale
        // answers are not ours; an answer to our request from another
        // machine is remembered for the failure's reason.
        if ((frame->code & wire::kReplyBit) == 0 || frame->seq != seq) continue;
        if (!ours(frame->code, frame->seq, frame->machine)) {
            otherMachine = frame->machine;
            continue;
        }
        // Only a whole frame of the reply earns the next frame its time.
        wait.FrameTaken(Clock::now());
        return frame;
    }
}

// Picks the most telling reason, in order: another machine answered, the terminal over TCP has
// another number, or nothing came at all.
void WireLink::TimedOut(int32_t m, bool anyMachine, std::optional<int32_t> otherMachine,
                        uint64_t garbage, const std::string& what) {
    // Another machine answered with this very sequence number, so the request reached the wrong
    // terminal.
    if (otherMachine) {
        Drop(LinkFailureKind::WrongMachine, std::to_string(*otherMachine) +
                                                " numaralı cihaz yanıt verdi, " +
                                                std::to_string(m) + " bekleniyordu");
    } else if (!serial_ && !anyMachine && terminalMachine_ != m) {
        // Over TCP the handshake told who is at the other end.
        Drop(LinkFailureKind::WrongMachine, "bağlı cihazın numarası " +
                                                std::to_string(terminalMachine_) + ", istek " +
                                                std::to_string(m) + " numarasına gitti");
    } else {
        // The count of bytes the decoder threw away is added when it is above zero, which hints at
        // a wrong baud rate or line noise.
        std::string detail = what + " gelmedi";
        if (garbage > 0) detail += "; " + std::to_string(garbage) + " bayt anlamsız veri atıldı";
        Drop(LinkFailureKind::Timeout, detail);
    }
}

// Ok yields the body. Failed, Unsupported and Malformed are refusals that keep the connection
// usable. Any other status value is treated as an unreadable reply and drops the connection.
std::optional<std::span<const uint8_t>> WireLink::OkBody(const Frame& reply, Code code) {
    const auto split = wire::SplitReplyPayload(reply.payload);
    if (!split) {
        Broken(code, "yanıt çözülemedi");
        return std::nullopt;
    }
    switch (split->status) {
        case Status::Ok:
            return split->body;
        case Status::Failed:
            Fail(LinkFailureKind::Refused, RequestName(code));
            return std::nullopt;
        case Status::Unsupported:
            Fail(LinkFailureKind::Refused, std::string(RequestName(code)) + " desteklenmiyor");
            return std::nullopt;
        case Status::Malformed:
            Fail(LinkFailureKind::Refused, std::string(RequestName(code)) + " isteği çözülemedi");
            return std::nullopt;
    }
    // Reached by a status byte outside the four known values.
    Broken(code, "yanıt çözülemedi");
    return std::nullopt;
}

// The body is copied out because the span points into reply, which ends when this function
// returns.
std::optional<std::vector<uint8_t>> WireLink::Call(int32_t m, Code code,
                                                   std::span<const uint8_t> payload) {
    CallDeadline wait;
    const std::optional<Frame> reply = Exchange(m, code, payload, options_.requestTimeout, wait);
    if (!reply) return std::nullopt;
    const auto body = OkBody(*reply, code);
    if (!body) return std::nullopt;
    return std::vector<uint8_t>(body->begin(), body->end());
}

// A request that answers with no data must send an empty body; any bytes mean the two sides
// disagree on the reply, so the connection is dropped.
bool WireLink::CallOk(int32_t m, Code code, std::span<const uint8_t> payload) {
    const std::optional<std::vector<uint8_t>> body = Call(m, code, payload);
    if (!body) return false;
    // Broken always returns false, so a non-empty body makes the call fail.
    return body->empty() || Broken(code, "yanıtta beklenmeyen veri");
}

// Sends the load request, reads the announcement from the Ok body, then takes one frame after
// another until the BulkStream reports that the load is complete. Each accepted chunk is handed to
// onChunk and counted for the progress callback.
template <class Item>
bool WireLink::LoadBulk(int32_t m, Code code,
                        const std::function<void(std::span<const Item>)>& onChunk) {
    // The stop flag is installed before the request, so a stop can end the wait for the
    // announcement too.
    const LoadStopScope stopScope(loadStop_, loadWatch_.stop);
    // The start time is taken before the request, so the overall bound also covers the first round
    // trip.
    const Clock::time_point start = Clock::now();
    CallDeadline wait;
    const std::optional<Frame> reply = Exchange(m, code, {}, options_.requestTimeout, wait);
    if (!reply) return false;
    const auto body = OkBody(*reply, code);
    if (!body) return false;
    const auto begin = wire::DecodePayload<wire::BulkBegin>(*body);
    if (!begin) return Broken(code, "yanıt çözülemedi");
    uint64_t received = 0;
    const auto report = [&] {
        if (loadWatch_.progress) loadWatch_.progress(received, begin->itemCount);
    };
    try {
        // The stream calls this once for each chunk it accepts. received counts the items
        // delivered so far against the announced itemCount.
        wire::BulkStream<Item> stream(*begin, [&](std::span<const Item> chunk) {
            onChunk(chunk);
            received += chunk.size();
            report();
        });
        // The stream can reject an announcement when it is built, before any chunk arrives.
        if (stream.progress() == wire::BulkProgress::Broken)
            return Drop(LinkFailureKind::Protocol,
                        std::string(RequestName(code)) + ": " + std::to_string(begin->itemCount) +
                            " kayıt, " + std::to_string(begin->chunkCount) +
                            " parça duyuruldu; kabul edilemez");
        // Each chunk and the end frame must come within the silence allowed
        // after the one before (and on a serial line the time the line needs
        // for a full frame). The whole load is bounded too, by what the
        // terminal announced: the time its bytes take on the slowest line a
        // device may use, with a generous margin. A peer that trickles valid
        // chunks just inside the silence allowed cannot hold the transfer for
        // ever.
        const int32_t floorBaud = std::max(options_.slowestBaud, 1);
        // floorBaud is at least 1. On TCP the channel's baud is 0, so the floor alone is used; on
        // a serial line the lower of the two rates counts.
        const int32_t slowest =
            channel_->baudRate() > 0 ? std::min(channel_->baudRate(), floorBaud) : floorBaud;
        // The fixed allowance added to the byte-based bound: a request timeout, an idle silence
        // and the line time of one full frame.
        const Clock::duration allowance = options_.requestTimeout + options_.idleTimeout +
                                          channel_->LineTime(wire::kMaxFrameSize);
        const Clock::time_point overall =
            LoadBound(start, allowance, LoadBytesBound(code, *begin), slowest, kLoadMargin);
        wait.LoadAnnounced(Clock::now(), begin->chunkCount, overall);
        // No other exchange happens during the load, so seq_ still holds the load request's
        // number, which every chunk carries.
        const uint16_t seq = seq_;
        const std::string what = std::string(RequestName(code)) + " parçası";  // "… beklenirken"
        // Reports zero received before the first chunk, so a watcher learns the announced total at
        // once.
        report();
        while (stream.progress() == wire::BulkProgress::More) {
            // Chunks must come from machine m itself, never from any machine.
            const std::optional<Frame> frame = Receive(m, seq, false, wait, what);
            if (!frame) {
                // A timeout that comes after the overall bound is marked as such, so it can be
                // told apart from a silent terminal.
                if (failure_.kind == LinkFailureKind::Timeout && Clock::now() >= overall)
                    failure_.detail += "; yükleme duyurulan boyutun izin verdiği süreyi aştı";
                return false;
            }
            // The stream rejects missing, extra, out-of-order or corrupt chunks; the rest of the
            // transfer could not be trusted, so the connection is dropped.
            if (stream.Take(*frame) == wire::BulkProgress::Broken)
                return Broken(code, "parçalar eksik, fazla, sırasız ya da sağlama tutmuyor");
        }
    } catch (...) {
        Disconnect();
        throw;
    }
    return true;
}

// Collects every chunk into one vector. On any failure the items gathered so far are thrown away
// and nullopt is returned.
template <class Item>
std::optional<std::vector<Item>> WireLink::Load(int32_t m, Code code) {
    std::vector<Item> items;
    const bool whole = LoadBulk<Item>(m, code, [&](std::span<const Item> chunk) {
        items.insert(items.end(), chunk.begin(), chunk.end());
    });
    if (!whole) return std::nullopt;
    return items;
}

bool WireLink::SetLinkValue(int32_t m, int32_t value) {
    Begin();
    return CallOk(m, Code::SetLinkValue, wire::EncodePayload(wire::IntValue{value}));
}

bool WireLink::GetStatusValue(int32_t m, int32_t item, int32_t& value) {
    Begin();
    const auto body = Call(m, Code::GetStatus, wire::EncodePayload(wire::IntValue{item}));
    if (!body) return false;
    const auto reply = wire::DecodePayload<wire::IntValue>(*body);
    if (!reply) return Broken(Code::GetStatus, "yanıt çözülemedi");
    value = reply->value;
    return true;
}

// The log is emptied before the request, so a failed load leaves no records from an earlier one.
// logMachine_ keeps the number the log came from, because NextAttendanceRecord ignores its own m.
bool WireLink::LoadAttendanceLog(int32_t m) {
    Begin();
    log_.clear();
    nextRecord_ = 0;
    auto items = Load<wire::AttendanceItem>(m, Code::LoadAttendanceLog);
    if (!items) return false;
    log_ = std::move(*items);
    logMachine_ = m;
    return true;
}

bool WireLink::ClearAttendanceLog(int32_t m) {
    Begin();
    return CallOk(m, Code::ClearAttendanceLog);
}

bool WireLink::ClearAttendanceRecords(int32_t m, uint32_t count, uint64_t digest) {
    Begin();
    return CallOk(m, Code::ClearAttendanceRecords,
                  wire::EncodePayload(wire::EraseRequest{count, digest}));
}

bool WireLink::ClearAdministrators(int32_t m) {
    Begin();
    UsersChanged();
    return CallOk(m, Code::ClearAdministrators);
}

bool WireLink::ClearAllData(int32_t m) {
    Begin();
    UsersChanged();
    // Cached templates are dropped before the request goes out, so even a failed reset cannot
    // leave old templates answering ReadFingerTemplate.
    templates_.reset();
    return CallOk(m, Code::ClearAllData);
}

// The users and the index are emptied first, so a failed load leaves ReadUserInfo asking the
// terminal instead of reading a stale index.
bool WireLink::LoadUserIds(int32_t m) {
    Begin();
    users_.clear();
    nextUser_ = 0;
    userIndex_.reset();
    auto items = Load<wire::UserRecord>(m, Code::LoadUsers);
    if (!items) return false;
    users_ = std::move(*items);
    // The index maps a user number to its position in users_. emplace keeps the first entry for a
    // duplicate number. Once the index exists, ReadUserInfo answers from memory.
    auto& index = userIndex_.emplace();
    for (size_t i = 0; i < users_.size(); ++i) index.emplace(users_[i].number, i);
    return true;
}

bool WireLink::LoadAllTemplates(int32_t m) {
    Begin();
    templates_.reset();
    auto items = Load<wire::TemplateRecord>(m, Code::LoadTemplates);
    if (!items) return false;
    auto& loaded = templates_.emplace();
    // A duplicate user and finger pair keeps the later text, because assignment overwrites the
    // earlier one.
    for (wire::TemplateRecord& item : *items)
        loaded[{item.user, item.finger}] = std::move(item.text);
    return true;
}

// Hands each chunk to the sink as it arrives and keeps nothing, so NextAttendanceRecord yields no
// records after a streamed load.
bool WireLink::StreamAttendanceLog(int32_t m, const AttendancePartSink& sink) {
    Begin();
    log_.clear();
    nextRecord_ = 0;
    std::vector<AttendanceValues> part;
    return LoadBulk<wire::AttendanceItem>(m, Code::LoadAttendanceLog,
                                          [&](std::span<const wire::AttendanceItem> chunk) {
                                              // One buffer is reused: it is resized to each
                                              // chunk's size and filled again before the sink is
                                              // called.
                                              part.resize(chunk.size());
                                              for (size_t i = 0; i < chunk.size(); ++i)
                                                  part[i] = ValuesOf(m, chunk[i]);
                                              sink(part);
                                          });
}

// m fills both the machine number and the enrolment machine; the item itself carries no machine
// number.
AttendanceValues WireLink::ValuesOf(int32_t m, const wire::AttendanceItem& item) {
    AttendanceValues values;
    values.machineNumber = m;
    values.userNumber = item.user;
    values.enrolMachine = m;
    values.verifyMode = item.verify;
    values.inOutState = item.state;
    values.year = item.year;
    values.month = item.month;
    values.day = item.day;
    values.hour = item.hour;
    values.minute = item.minute;
    return values;
}

// m is unused; records come from the last LoadAttendanceLog. RequireConnection runs first, so a
// dropped link reports its reason instead of handing out cached records.
bool WireLink::NextAttendanceRecord(int32_t /*m*/, AttendanceValues& values) {
    Begin();
    // The end of what was loaded is no failure.
    if (!RequireConnection() || nextRecord_ >= log_.size()) return false;
    values = ValuesOf(logMachine_, log_[nextRecord_++]);
    return true;
}

bool WireLink::GetDeviceClock(int32_t m, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                              int32_t& minute, int32_t& second) {
    Begin();
    const auto body = Call(m, Code::GetClock);
    if (!body) return false;
    const auto clock = wire::DecodePayload<ClockValue>(*body);
    if (!clock) return Broken(Code::GetClock, "yanıt çözülemedi");
    year = clock->year;
    month = clock->month;
    day = clock->day;
    hour = clock->hour;
    minute = clock->minute;
    second = clock->second;
    return true;
}

bool WireLink::SetDeviceClock(int32_t m, int32_t year, int32_t month, int32_t day, int32_t hour,
                              int32_t minute, int32_t second) {
    Begin();
    return CallOk(m, Code::SetClock,
                  wire::EncodePayload(ClockValue{year, month, day, hour, minute, second}));
}

bool WireLink::NextUserId(int32_t /*m*/, int32_t& userNumber, std::string& name,
                          std::string& password, int32_t& privilege, bool& enabled) {
    Begin();
    if (!RequireConnection() || nextUser_ >= users_.size()) return false;
    const wire::UserRecord& user = users_[nextUser_++];
    userNumber = user.number;
    name = user.name;
    password = user.password;
    privilege = user.privilege;
    enabled = user.enabled;
    return true;
}

bool WireLink::ReadUserInfo(int32_t m, int32_t userNumber, std::string& name, std::string& password,
                            int32_t& privilege, bool& enabled) {
    Begin();
    if (!RequireConnection()) return false;
    // A user missing from a freshly loaded list is answered as the terminal's own refusal would
    // be.
    if (userIndex_) {
        // The load just brought every user whole: asking again for each
        // would cost a round trip per user and tell nothing new.
        const auto it = userIndex_->find(userNumber);
        if (it == userIndex_->end())
            return Fail(LinkFailureKind::Refused, RequestName(Code::ReadUser));
        const wire::UserRecord& user = users_[it->second];
        name = user.name;
        password = user.password;
        privilege = user.privilege;
        enabled = user.enabled;
        return true;
    }
    const auto body = Call(m, Code::ReadUser, wire::EncodePayload(wire::IntValue{userNumber}));
    if (!body) return false;
    const auto user = wire::DecodePayload<wire::UserRecord>(*body);
    if (!user) return Broken(Code::ReadUser, "yanıt çözülemedi");
    name = user->name;
    password = user->password;
    privilege = user->privilege;
    enabled = user->enabled;
    return true;
}

bool WireLink::WriteUserInfo(int32_t m, int32_t userNumber, const std::string& name,
                             const std::string& password, int32_t privilege, bool enabled) {
    Begin();
    UsersChanged();
    return CallOk(
        m, Code::WriteUser,
        wire::EncodePayload(wire::UserRecord{userNumber, name, password, privilege, enabled}));
}

bool WireLink::DeleteUserRecord(int32_t m, int32_t userNumber, int32_t reserved1,
                                int32_t reserved2) {
    Begin();
    UsersChanged();
    // Cached templates go as well, so none of the deleted user's fingers can be answered from
    // memory.
    templates_.reset();
    return CallOk(m, Code::DeleteUser,
                  wire::EncodePayload(wire::DeleteUserRequest{userNumber, reserved1, reserved2}));
}

bool WireLink::DeleteFingerTemplate(int32_t m, int32_t userNumber, int32_t finger) {
    Begin();
    templates_.reset();
    return CallOk(m, Code::DeleteTemplate,
                  wire::EncodePayload(wire::TemplateKey{userNumber, finger}));
}

bool WireLink::ReadFingerTemplate(int32_t m, int32_t userNumber, int32_t finger, std::string& text,
                                  int32_t& length) {
    Begin();
    if (!RequireConnection()) return false;
    if (templates_) {
        const auto it = templates_->find({userNumber, finger});
        // What the terminal would have answered had it been asked.
        if (it == templates_->end())
            return Fail(LinkFailureKind::Refused, RequestName(Code::ReadTemplate));
        text = it->second;
    } else {
        const auto body =
            Call(m, Code::ReadTemplate, wire::EncodePayload(wire::TemplateKey{userNumber, finger}));
        if (!body) return false;
        auto reply = wire::DecodePayload<wire::TemplateText>(*body);
        if (!reply) return Broken(Code::ReadTemplate, "yanıt çözülemedi");
        text = std::move(reply->text);
    }
    // length is the byte count of the text, taken after it was copied in from either the cache or
    // the reply.
    length = static_cast<int32_t>(text.size());
    return true;
}

bool WireLink::WriteFingerTemplate(int32_t m, int32_t userNumber, int32_t finger,
                                   const std::string& text) {
    Begin();
    templates_.reset();
    return CallOk(m, Code::WriteTemplate,
                  wire::EncodePayload(wire::TemplateRecord{userNumber, finger, text}));
}

// Packs as many calls as fit into each batch frame and appends one outcome per call in order. When
// batching is unsupported, or a single call is too large, the base class sends one request per
// call.
void WireLink::RunPersonnelCalls(int32_t m, std::span<const PersonnelCall> calls,
                                 std::vector<CallOutcome>& outcomes) {
    UsersChanged();
    templates_.reset();
    // Room in a frame for the batch's count besides its calls.
    constexpr size_t kRoom = wire::kMaxPayload - 8;
    size_t next = 0;
    while (next < calls.size()) {
        // Set by an Unsupported reply earlier in this loop or earlier on this connection; the base
        // class then handles every call left.
        if (batchUnsupported_) {
            TerminalLink::RunPersonnelCalls(m, calls.subspan(next), outcomes);
            return;
        }
        // As many calls as fit; one too large for any frame goes alone and
        // is refused by the single request's own check.
        wire::BatchRequest batch;
        size_t bytes = 0;
        // Each call is measured by encoding it as a one-call batch. Filling stops once the room in
        // a frame or kMaxBatchCalls would be exceeded.
        while (next + batch.calls.size() < calls.size() &&
               batch.calls.size() < wire::kMaxBatchCalls) {
            const PersonnelCall& call = calls[next + batch.calls.size()];
            wire::PayloadWriter one;
            wire::Encode(one, wire::BatchRequest{{call}});
            if (bytes + one.size() > kRoom) break;
            bytes += one.size();
            batch.calls.push_back(call);
        }
        // Even the next call alone does not fit, so it goes out as a single request, whose own
        // size check refuses it.
        if (batch.calls.empty()) {
            TerminalLink::RunPersonnelCalls(m, calls.subspan(next, 1), outcomes);
            ++next;
            // If that single request dropped the link, the loop stops and the remaining calls are
            // marked NotDone below.
            if (!IsConnected()) break;
            continue;
        }
        Begin();
        CallDeadline wait;
        const std::optional<Frame> reply =
            Exchange(m, Code::Batch, wire::EncodePayload(batch), options_.requestTimeout, wait);
        if (!reply) break;  // dropped: the rest is not done
        const auto split = wire::SplitReplyPayload(reply->payload);
        if (!split) {
            Broken(Code::Batch, "yanıt çözülemedi");
            break;
        }
        // next is not advanced, so the same calls are sent again through the per-call path on the
        // next pass.
        if (split->status == Status::Unsupported) {
            // An older terminal: one request per call from now on.
            batchUnsupported_ = true;
            continue;
        }
        // The whole batch was refused: every call in it counts as Refused, and the loop moves on
        // to the next batch.
        if (split->status != Status::Ok) {
            Fail(LinkFailureKind::Refused, RequestName(Code::Batch));
            outcomes.insert(outcomes.end(), batch.calls.size(), CallOutcome::Refused);
            next += batch.calls.size();
            continue;
        }
        const auto statuses = wire::DecodePayload<wire::BatchReply>(split->body);
        // Without one status per call, outcomes could not be matched to calls, so the connection
        // is dropped.
        if (!statuses || statuses->statuses.size() != batch.calls.size()) {
            Broken(Code::Batch, "yanıttaki durum sayısı istekle uyuşmuyor");
            break;
        }
        for (const Status status : statuses->statuses) {
            outcomes.push_back(status == Status::Ok ? CallOutcome::Done : CallOutcome::Refused);
            if (status != Status::Ok) Fail(LinkFailureKind::Refused, RequestName(Code::Batch));
        }
        next += batch.calls.size();
    }
    // Calls never sent are marked NotDone, so outcomes still holds one entry per call: with 10
    // calls and a drop after 4 were answered, 6 NotDone entries are added.
    outcomes.insert(outcomes.end(), calls.size() - next, CallOutcome::NotDone);
}

}  // namespace aktarim
