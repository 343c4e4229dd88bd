/*
 * Turns one decoded request frame into reply bytes for a MemoryTerminal, with no I/O of its own.
 * Handle drops frames that are replies or that are addressed to another machine, then Answer
 * decodes the payload for the request's code, calls the terminal and appends a reply frame. Loads
 * of the log, users and templates build a BulkReplyStream instead: its first frame goes into the
 * reply's bytes and the rest stays in the stream. WholeReply drains such a stream in one go.
 * ServerFaults shape the answers by shifting the machine number, shrinking chunks, failing clears
 * or cutting the log short.
 */
#include "terminal/RequestHandler.h"

#include <algorithm>

#include "terminal/Bulk.h"
#include "terminal/Messages.h"

namespace aktarim::wire {
namespace {

// Maps the call's result to an Ok or Failed status payload with no body.
std::vector<uint8_t> Done(bool ok) { return ReplyPayload(ok ? Status::Ok : Status::Failed); }

// Encodes the records of the log by index, reading a page whenever the
// index leaves the one held. Once records have left the log (a clear) the
// indices no longer name what was announced: the reply stops short.
class LogItems {
  public:
    explicit LogItems(const MemoryTerminal& terminal)
        : terminal_(&terminal), erasures_(terminal.logErasures()) {}

    // Returning false ends the reply early. That happens when the log was cleared after
    // construction, or when a read comes back empty because the log is now shorter than the count
    // announced.
    bool operator()(uint64_t index, PayloadWriter& w) {
        if (terminal_->logErasures() != erasures_) return false;
        // The first test also catches an index below pageFrom_, where the unsigned subtraction
        // would wrap. The page starts empty, so the first call always reads. Example: with
        // pageFrom_ 0 and a full page of 16384 records, index 16384 reads a new page that starts
        // at 16384.
        if (index < pageFrom_ || index - pageFrom_ >= page_->size()) {
            pageFrom_ = index;
            terminal_->ReadLog(index, kLogPageRecords, *page_);
            if (page_->empty()) return false;
        }
        // Here index - pageFrom_ is known to be below the page size, so the cast and the subscript
        // stay in range.
        Encode(w, ToItem((*page_)[static_cast<size_t>(index - pageFrom_)]));
        return true;
    }

  private:
    const MemoryTerminal* terminal_;
    // Erasure count when the reply began; any change means indices no longer match the announced
    // snapshot.
    uint64_t erasures_;
    uint64_t pageFrom_ = 0;
    // Shared by the copies std::function makes.
    std::shared_ptr<std::vector<AttendanceEntry>> page_ =
        std::make_shared<std::vector<AttendanceEntry>>();
};

template <class Item>
ItemEncoder ListItems(std::vector<Item> items) {
    // Held by a shared pointer so every copy of the returned encoder shares one const vector.
    auto list = std::make_shared<const std::vector<Item>>(std::move(items));
    return [list](uint64_t index, PayloadWriter& w) {
        // No bounds check: index must stay below the count given to sendBulk, which is this
        // vector's size.
        Encode(w, (*list)[static_cast<size_t>(index)]);
        return true;
    };
}

}  // namespace

// Moves out the first bytes, then pulls pieces from the stream until it stops giving More. A Cut
// piece marks the reply to be dropped after sending.
std::vector<uint8_t> WholeReply(ServerReply& reply) {
    std::vector<uint8_t> out = std::move(reply.bytes);
    // A moved-from vector is left in an unspecified state; clearing makes it empty.
    reply.bytes.clear();
    if (reply.rest) {
        BulkReplyStream::Piece piece;
        while ((piece = reply.rest->Next(out)) == BulkReplyStream::Piece::More) {
        }
        if (piece == BulkReplyStream::Piece::Cut) reply.dropAfter = true;
        // Dropping the stream means a later caller cannot send the rest a second time.
        reply.rest.reset();
    }
    return out;
}

RequestHandler::RequestHandler(MemoryTerminal& terminal, const ServerFaults& faults,
                               std::function<std::time_t()> now)
    : terminal_(terminal), faults_(faults), now_(std::move(now)) {}

// Each kind calls the same terminal method that its single request does, and returns that method's
// result.
bool RequestHandler::Carry(const PersonnelCall& call) {
    switch (call.kind) {
        case PersonnelCall::Kind::WriteUser:
            return terminal_.WriteUser(call.user, call.name, call.password, call.privilege,
                                       call.enabled);
        case PersonnelCall::Kind::DeleteUser:
            return terminal_.DeleteUser(call.user);
        case PersonnelCall::Kind::WriteTemplate:
            return terminal_.WriteTemplate(call.user, call.finger, call.text);
        case PersonnelCall::Kind::DeleteTemplate:
            return terminal_.DeleteTemplate(call.user, call.finger);
    }
    // Reached only when kind holds none of the four enumerators.
    return false;
}

std::optional<ServerReply> RequestHandler::Handle(const Frame& request, bool serialLine) {
    // A set reply bit marks an answer, which never gets an answer of its own.
    if ((request.code & kReplyBit) != 0) return std::nullopt;
    // Hello sent to machine 0 over TCP is answered whatever this terminal's number is.
    const bool broadcastHello =
        request.code == RequestCode(Code::Hello) && request.machine == 0 && !serialLine;
    if (request.machine != terminal_.machineNumber() && !broadcastHello) return std::nullopt;

    // The wrong-machine fault answers as if it were the next terminal on the bus.
    const int32_t from = static_cast<int32_t>(static_cast<uint32_t>(terminal_.machineNumber()) +
                                              (faults_.wrongMachine ? 1u : 0u));
    // The addition is done unsigned so it wraps rather than overflowing; e.g. machine 5 under the
    // fault answers as 6.
    ServerReply reply;
    Answer(request, from, reply);
    return reply;
}

// Each path appends exactly one reply: a single frame, or the first frame of a bulk stream.
void RequestHandler::Answer(const Frame& request, int32_t from, ServerReply& reply) {
    const std::span<const uint8_t> in = request.payload;
    // Every frame echoes the request's code with kReplyBit set and its seq, so the client can
    // match it.
    const auto send = [&](const std::vector<uint8_t>& payload) {
        // A user or template too large for one frame is refused, not cut.
        if (payload.size() > kMaxPayload) {
            AppendFrame(reply.bytes, from, static_cast<uint8_t>(request.code | kReplyBit),
                        request.seq, Done(false));
            return;
        }
        AppendFrame(reply.bytes, from, static_cast<uint8_t>(request.code | kReplyBit), request.seq,
                    payload);
    };
    const auto malformed = [&] { send(ReplyPayload(Status::Malformed)); };
    // A bulk reply starts with its first frame and goes on a chunk at a
    // time; an item too large for a chunk turns the load into a plain
    // failure.
    const size_t chunkTarget = faults_.chunkBytes > 0 ? faults_.chunkBytes : kChunkTarget;
    // A failed plan sends one Failed frame and keeps no stream. Otherwise the first frame is
    // appended and the stream is left in reply.rest.
    const auto sendBulk = [&](uint64_t count, ItemEncoder items,
                              std::optional<uint64_t> stopAfter = {}, size_t maxItemBytes = 0) {
        // The code is passed without the reply bit; request.code cannot carry it here, since
        // Handle filtered that out.
        auto stream = std::make_shared<BulkReplyStream>(from, static_cast<Code>(request.code),
                                                        request.seq, count, std::move(items),
                                                        chunkTarget, stopAfter, maxItemBytes);
        if (!stream->Plan()) return send(ReplyPayload(Status::Failed));
        stream->Next(reply.bytes);
        reply.rest = std::move(stream);
    };

    switch (static_cast<Code>(request.code)) {
        case Code::Hello: {
            const auto hello = DecodePayload<HelloRequest>(in);
            if (!hello) return malformed();
            // A version mismatch is Unsupported, not Malformed: the payload decoded fine.
            if (hello->version != kProtocolVersion) return send(ReplyPayload(Status::Unsupported));
            // Reports the answering number, which is machine + 1 under the wrong-machine fault,
            // and the largest payload accepted.
            return send(
                OkReply(HelloReply{kProtocolVersion, from, static_cast<uint32_t>(kMaxPayload)}));
        }
        case Code::SetLinkValue: {
            // What the value tunes on a real terminal is not ours to know; it
            // is accepted and otherwise has no effect here.
            if (!DecodePayload<IntValue>(in)) return malformed();
            return send(Done(true));
        }
        case Code::GetStatus: {
            const auto item = DecodePayload<IntValue>(in);
            if (!item) return malformed();
            // An item the terminal does not know gives nullopt, answered as Failed.
            const std::optional<int32_t> value = terminal_.StatusValue(item->value);
            if (!value) return send(Done(false));
            return send(OkReply(IntValue{*value}));
        }
        case Code::LoadAttendanceLog: {
            if (!in.empty()) return malformed();
            std::optional<uint64_t> stopAfter;
            // A negative fault value is clamped to zero; e.g. -3 gives stopAfter 0.
            if (faults_.dropAfterRecords)
                stopAfter = static_cast<uint64_t>(std::max<int64_t>(*faults_.dropAfterRecords, 0));
            // The count announced now is the snapshot sent: punches added
            // while the reply is on the line come after it.
            // Records have a size bound, so the chunk count needs no walk.
            return sendBulk(terminal_.LogSize(), LogItems(terminal_), stopAfter,
                            kMaxAttendanceItemBytes);
        }
        case Code::LoadUsers: {
            if (!in.empty()) return malformed();
            std::vector<UserRecord> items;
            // Users are copied into records now, so changes made while the reply streams out do
            // not reach it.
            for (const TerminalUser& user : terminal_.Users()) items.push_back(ToRecord(user));
            const uint64_t count = items.size();
            return sendBulk(count, ListItems(std::move(items)));
        }
        case Code::LoadTemplates: {
            if (!in.empty()) return malformed();
            std::vector<TemplateRecord> items;
            // key.first and key.second become each record's user and finger.
            for (auto& [key, text] : terminal_.Templates())
                items.push_back({key.first, key.second, std::move(text)});
            const uint64_t count = items.size();
            return sendBulk(count, ListItems(std::move(items)));
        }
        case Code::ClearAttendanceLog:
        case Code::ClearAdministrators:
        case Code::ClearAllData: {
            if (!in.empty()) return malformed();
            // The fault refuses the clear before any data changes.
            if (faults_.failClear) return send(Done(false));
            // Three codes share this case; the code decides which clear runs.
            if (request.code == RequestCode(Code::ClearAttendanceLog))
                terminal_.ClearAttendanceLog();
            else if (request.code == RequestCode(Code::ClearAdministrators))
                terminal_.ClearAdministrators();
            else
                terminal_.ClearAllData();
            return send(Done(true));
        }
        case Code::ClearAttendanceRecords: {
            const auto erase = DecodePayload<EraseRequest>(in);
            if (!erase) return malformed();
            if (faults_.failClear) return send(Done(false));
            // The reply reports whether the terminal accepted the count and digest.
            return send(Done(terminal_.ClearFirstRecords(erase->count, erase->digest)));
        }
        case Code::GetClock: {
            if (!in.empty()) return malformed();
            // now_ is injected, so tests can fix the time the terminal clock is computed from.
            return send(OkReply(terminal_.Clock(now_())));
        }
        case Code::SetClock: {
            const auto clock = DecodePayload<ClockValue>(in);
            if (!clock) return malformed();
            terminal_.SetClock(*clock, now_());
            return send(Done(true));
        }
        case Code::ReadUser: {
            const auto number = DecodePayload<IntValue>(in);
            if (!number) return malformed();
            const std::optional<TerminalUser> user = terminal_.ReadUser(number->value);
            if (!user) return send(Done(false));
            return send(OkReply(ToRecord(*user)));
        }
        case Code::WriteUser: {
            const auto user = DecodePayload<UserRecord>(in);
            if (!user) return malformed();
            return send(Done(terminal_.WriteUser(user->number, user->name, user->password,
                                                 user->privilege, user->enabled)));
        }
        case Code::DeleteUser: {
            const auto del = DecodePayload<DeleteUserRequest>(in);
            if (!del) return malformed();
            return send(Done(terminal_.DeleteUser(del->number)));
        }
        case Code::ReadTemplate: {
            const auto key = DecodePayload<TemplateKey>(in);
            if (!key) return malformed();
            const std::optional<std::string> text = terminal_.ReadTemplate(key->user, key->finger);
            if (!text) return send(Done(false));
            return send(OkReply(TemplateText{*text}));
        }
        case Code::WriteTemplate: {
            const auto record = DecodePayload<TemplateRecord>(in);
            if (!record) return malformed();
            return send(Done(terminal_.WriteTemplate(record->user, record->finger, record->text)));
        }
        case Code::DeleteTemplate: {
            const auto key = DecodePayload<TemplateKey>(in);
            if (!key) return malformed();
            return send(Done(terminal_.DeleteTemplate(key->user, key->finger)));
        }
        case Code::Batch: {
            // Decoded whole before anything is done: a damaged batch changes nothing.
            const auto batch = DecodePayload<BatchRequest>(in);
            if (!batch) return malformed();
            BatchReply statuses;
            statuses.statuses.reserve(batch->calls.size());
            // Calls run in order. A failed call does not stop later ones, and the statuses match
            // the calls by position.
            for (const PersonnelCall& call : batch->calls)
                statuses.statuses.push_back(Carry(call) ? Status::Ok : Status::Failed);
            // The batch as a whole answers Ok even when every call inside it failed.
            return send(OkReply(statuses));
        }
    }
    // Any code outside the cases above lands here as Unsupported.
    send(ReplyPayload(Status::Unsupported));
}

}  // namespace aktarim::wire
