/*
 * Encodes and decodes every protocol message: PayloadWriter appends little-endian U32s, varint
 * counts, zig-zag varint Ints and length-prefixed texts, and PayloadReader reads them back under a
 * sticky failure flag. Each Encode writes a message's fields in a fixed order and the matching
 * Decode reads them in that order, returning the reader's ok state, so the two must change
 * together. A batch nests whole personnel requests behind their request codes, and a reply payload
 * puts a status byte before any body.
 */
#include "terminal/Messages.h"

#include <array>

#include "core/Text.h"

namespace aktarim::wire {
namespace {

// Maps signed values so small magnitudes stay short: 0→0, -1→1, 1→2, -2→3. Shifting as uint32_t
// keeps negatives defined; the sign bit moved down and negated is 0 or all ones, which flips the
// bits.
uint32_t ZigZag(int32_t v) {
    return (static_cast<uint32_t>(v) << 1) ^
           static_cast<uint32_t>(-(static_cast<uint32_t>(v) >> 31));
}

// The low bit picks the sign, 0u - 1 being all ones: 3 gives 1 ^ 0xFFFFFFFF, which is -2.
int32_t UnZigZag(uint32_t v) { return static_cast<int32_t>((v >> 1) ^ (0u - (v & 1u))); }

// The longest varint of 32 bits.
constexpr size_t kMaxCountBytes = 5;

// Writes v as a varint at out (room for kMaxCountBytes); returns the bytes
// written.
size_t PutCount(uint8_t* out, uint32_t v) {
    // Seven bits a byte, low group first, the top bit marking that more follow: 300 becomes 0xAC
    // 0x02.
    size_t n = 0;
    while (v >= 0x80) {
        out[n++] = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    out[n++] = static_cast<uint8_t>(v);
    return n;
}

}  // namespace

// Reply codes, kChunkCode, kEndCode and any unlisted byte fall through to false, so a new Code
// must be listed here to count as a request.
bool IsRequestCode(uint8_t code) {
    switch (static_cast<Code>(code)) {
        case Code::Hello:
        case Code::SetLinkValue:
        case Code::GetStatus:
        case Code::LoadAttendanceLog:
        case Code::LoadUsers:
        case Code::LoadTemplates:
        case Code::ClearAttendanceLog:
        case Code::ClearAdministrators:
        case Code::ClearAllData:
        case Code::ClearAttendanceRecords:
        case Code::GetClock:
        case Code::SetClock:
        case Code::ReadUser:
        case Code::WriteUser:
        case Code::DeleteUser:
        case Code::ReadTemplate:
        case Code::WriteTemplate:
        case Code::DeleteTemplate:
        case Code::Batch:
            return true;
    }
    return false;
}

void PayloadWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PayloadWriter::Count(uint32_t v) {
    std::array<uint8_t, kMaxCountBytes> buffer{};
    const size_t n = PutCount(buffer.data(), v);
    Raw({buffer.data(), n});
}

void PayloadWriter::Int(int32_t v) { Count(ZigZag(v)); }

// The length counts bytes, not characters.
void PayloadWriter::Text(std::string_view text) {
    Count(static_cast<uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
}

uint8_t PayloadReader::U8() {
    if (!ok_ || pos_ >= bytes_.size()) return Failed<uint8_t>();
    return bytes_[pos_++];
}

// pos_ never passes the size, so the subtraction cannot wrap.
uint32_t PayloadReader::U32() {
    if (!ok_ || bytes_.size() - pos_ < 4) return Failed<uint32_t>();
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[pos_++]) << (8 * i);
    return v;
}

// Reads at most five bytes, shifts 0 to 28: 0xAC 0x02 gives 0x2C | 2 << 7 = 300. At shift 28 the
// top-bits test also refuses a continuation bit, so the fifth byte ends the value.
uint32_t PayloadReader::Count() {
    if (!ok_) return 0;
    uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        if (pos_ >= bytes_.size()) return Failed<uint32_t>();
        const uint8_t b = bytes_[pos_++];
        // Only the shortest form is accepted, so that every value has exactly
        // one encoding: no redundant zero byte at the end, and a fifth byte
        // holds just the top four bits.
        if ((shift > 0 && b == 0) || (shift == 28 && (b & 0xF0) != 0)) return Failed<uint32_t>();
        v |= static_cast<uint32_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return v;
    }
    return Failed<uint32_t>();
}

int32_t PayloadReader::Int() { return UnZigZag(Count()); }

// The length is compared with what remains rather than by adding it to pos_, which could overflow.
std::string PayloadReader::Text() {
    const uint32_t length = Count();
    if (!ok_ || length > bytes_.size() - pos_) return Failed<std::string>();
    std::string text(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
    pos_ += length;
    if (!IsValidUtf8(text)) return Failed<std::string>();
    return text;
}

// Only 0 and 1 are accepted, so each bool has one encoding; any other byte fails the reader.
bool PayloadReader::Bool() {
    const uint8_t v = U8();
    if (v > 1) return Fail();
    return v == 1;
}

void Encode(PayloadWriter& w, const HelloRequest& v) { w.U8(v.version); }
void Encode(PayloadWriter& w, const HelloReply& v) {
    w.U8(v.version);
    w.Int(v.machine);
    w.Count(v.maxPayload);
}
void Encode(PayloadWriter& w, const IntValue& v) { w.Int(v.value); }
// The digest goes low half first, each half little-endian, so the eight bytes are the 64-bit value
// little-endian.
void Encode(PayloadWriter& w, const EraseRequest& v) {
    w.Count(v.count);
    w.U32(static_cast<uint32_t>(v.digest));
    w.U32(static_cast<uint32_t>(v.digest >> 32));
}
void Encode(PayloadWriter& w, const UserRecord& v) {
    w.Int(v.number);
    w.Text(v.name);
    w.Text(v.password);
    w.Int(v.privilege);
    w.U8(v.enabled ? 1 : 0);
}
void Encode(PayloadWriter& w, const DeleteUserRequest& v) {
    w.Int(v.number);
    w.Int(v.reserved1);
    w.Int(v.reserved2);
}
void Encode(PayloadWriter& w, const TemplateKey& v) {
    w.Int(v.user);
    w.Int(v.finger);
}
void Encode(PayloadWriter& w, const TemplateRecord& v) {
    w.Int(v.user);
    w.Int(v.finger);
    w.Text(v.text);
}
void Encode(PayloadWriter& w, const TemplateText& v) { w.Text(v.text); }
void Encode(PayloadWriter& w, const AttendanceItem& v) {
    // Eight Ints, added to the payload at once: a log reply encodes
    // millions of these.
    std::array<uint8_t, size_t{8} * kMaxCountBytes> buffer{};
    // Produces the same bytes as eight w.Int calls; the buffer holds the worst case of five bytes
    // each.
    size_t n = 0;
    for (const int32_t field :
         {v.user, v.verify, v.state, v.year, v.month, v.day, v.hour, v.minute})
        n += PutCount(buffer.data() + n, ZigZag(field));
    w.Raw({buffer.data(), n});
}
void Encode(PayloadWriter& w, const ClockValue& v) {
    w.Int(v.year);
    w.Int(v.month);
    w.Int(v.day);
    w.Int(v.hour);
    w.Int(v.minute);
    w.Int(v.second);
}
// Each call is its request code followed by that request's own body, which lets the decoder reuse
// the single-message decoders; DeleteUser sends 0 for both reserved fields.
void Encode(PayloadWriter& w, const BatchRequest& v) {
    w.Count(static_cast<uint32_t>(v.calls.size()));
    for (const PersonnelCall& call : v.calls) {
        w.U8(RequestCode(CodeOf(call.kind)));
        switch (call.kind) {
            case PersonnelCall::Kind::WriteUser:
                Encode(w, UserRecord{call.user, call.name, call.password, call.privilege,
                                     call.enabled});
                break;
            case PersonnelCall::Kind::DeleteUser:
                Encode(w, DeleteUserRequest{call.user, 0, 0});
                break;
            case PersonnelCall::Kind::WriteTemplate:
                Encode(w, TemplateRecord{call.user, call.finger, call.text});
                break;
            case PersonnelCall::Kind::DeleteTemplate:
                Encode(w, TemplateKey{call.user, call.finger});
                break;
        }
    }
}
void Encode(PayloadWriter& w, const BatchReply& v) {
    w.Count(static_cast<uint32_t>(v.statuses.size()));
    for (const Status status : v.statuses) w.U8(static_cast<uint8_t>(status));
}
void Encode(PayloadWriter& w, const BulkBegin& v) {
    w.Count(v.itemCount);
    w.Count(v.chunkCount);
}
void Encode(PayloadWriter& w, const ChunkHeader& v) {
    w.Count(v.index);
    w.Count(v.itemCount);
}
void Encode(PayloadWriter& w, const BulkEnd& v) {
    w.Count(v.itemCount);
    w.U32(v.chunksCheck);
}

bool Decode(PayloadReader& r, HelloRequest& v) {
    v.version = r.U8();
    return r.ok();
}
bool Decode(PayloadReader& r, HelloReply& v) {
    v.version = r.U8();
    v.machine = r.Int();
    v.maxPayload = r.Count();
    return r.ok();
}
bool Decode(PayloadReader& r, IntValue& v) {
    v.value = r.Int();
    return r.ok();
}
// The halves are read in separate statements because the evaluation order of the operands of | is
// unspecified; the first U32 must be the low half.
bool Decode(PayloadReader& r, EraseRequest& v) {
    v.count = r.Count();
    const uint64_t low = r.U32();
    v.digest = low | (static_cast<uint64_t>(r.U32()) << 32);
    return r.ok();
}
bool Decode(PayloadReader& r, UserRecord& v) {
    v.number = r.Int();
    v.name = r.Text();
    v.password = r.Text();
    v.privilege = r.Int();
    v.enabled = r.Bool();
    return r.ok();
}
bool Decode(PayloadReader& r, DeleteUserRequest& v) {
    v.number = r.Int();
    v.reserved1 = r.Int();
    v.reserved2 = r.Int();
    return r.ok();
}
bool Decode(PayloadReader& r, TemplateKey& v) {
    v.user = r.Int();
    v.finger = r.Int();
    return r.ok();
}
bool Decode(PayloadReader& r, TemplateRecord& v) {
    v.user = r.Int();
    v.finger = r.Int();
    v.text = r.Text();
    return r.ok();
}
bool Decode(PayloadReader& r, TemplateText& v) {
    v.text = r.Text();
    return r.ok();
}
bool Decode(PayloadReader& r, AttendanceItem& v) {
    v.user = r.Int();
    v.verify = r.Int();
    v.state = r.Int();
    v.year = r.Int();
    v.month = r.Int();
    v.day = r.Int();
    v.hour = r.Int();
    v.minute = r.Int();
    return r.ok();
}
bool Decode(PayloadReader& r, ClockValue& v) {
    v.year = r.Int();
    v.month = r.Int();
    v.day = r.Int();
    v.hour = r.Int();
    v.minute = r.Int();
    v.second = r.Int();
    return r.ok();
}
bool Decode(PayloadReader& r, BatchRequest& v) {
    const uint32_t count = r.Count();
    // Every call takes two bytes at least: a count past what is left is a lie.
    if (!r.ok() || count > kMaxBatchCalls || count > r.Rest().size() / 2) return false;
    v.calls.clear();
    // The count is already bounded, so reserve cannot exceed kMaxBatchCalls entries.
    v.calls.reserve(count);
    // A nested decode failing ends the whole batch with false; DeleteUser's reserved fields are
    // read and dropped.
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const uint8_t code = r.U8();
        switch (static_cast<Code>(code)) {
            case Code::WriteUser: {
                UserRecord user;
                if (!Decode(r, user)) return false;
                v.calls.push_back(PersonnelCall::WriteUser(user.number, std::move(user.name),
                                                           std::move(user.password), user.privilege,
                                                           user.enabled));
                break;
            }
            case Code::DeleteUser: {
                DeleteUserRequest del;
                if (!Decode(r, del)) return false;
                v.calls.push_back(PersonnelCall::DeleteUser(del.number));
                break;
            }
            case Code::WriteTemplate: {
                TemplateRecord record;
                if (!Decode(r, record)) return false;
                v.calls.push_back(PersonnelCall::WriteTemplate(record.user, record.finger,
                                                               std::move(record.text)));
                break;
            }
            case Code::DeleteTemplate: {
                TemplateKey key;
                if (!Decode(r, key)) return false;
                v.calls.push_back(PersonnelCall::DeleteTemplate(key.user, key.finger));
                break;
            }
            default:  // a call that a batch may not carry
                return false;
        }
    }
    return r.ok();
}
bool Decode(PayloadReader& r, BatchReply& v) {
    const uint32_t count = r.Count();
    // A status is one byte, so a count above the remaining bytes cannot be met.
    if (!r.ok() || count > kMaxBatchCalls || count > r.Rest().size()) return false;
    v.statuses.clear();
    v.statuses.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t status = r.U8();
        // A byte above Malformed is no Status and fails the whole reply.
        if (!r.ok() || status > static_cast<uint8_t>(Status::Malformed)) return false;
        v.statuses.push_back(static_cast<Status>(status));
    }
    return r.ok();
}
bool Decode(PayloadReader& r, BulkBegin& v) {
    v.itemCount = r.Count();
    v.chunkCount = r.Count();
    return r.ok();
}
bool Decode(PayloadReader& r, ChunkHeader& v) {
    v.index = r.Count();
    v.itemCount = r.Count();
    return r.ok();
}
bool Decode(PayloadReader& r, BulkEnd& v) {
    v.itemCount = r.Count();
    v.chunksCheck = r.U32();
    return r.ok();
}

// A body after a non-Ok status is written as given, but SplitReplyPayload refuses such a payload.
std::vector<uint8_t> ReplyPayload(Status status, std::span<const uint8_t> body) {
    std::vector<uint8_t> out;
    out.reserve(1 + body.size());
    out.push_back(static_cast<uint8_t>(status));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// body views payload's bytes and is valid only while they live: {0x00, 0x05} splits into Ok and a
// one-byte body, while {0x01, 0x05} is refused.
std::optional<SplitReply> SplitReplyPayload(std::span<const uint8_t> payload) {
    if (payload.empty() || payload[0] > static_cast<uint8_t>(Status::Malformed))
        return std::nullopt;
    SplitReply reply{static_cast<Status>(payload[0]), payload.subspan(1)};
    if (reply.status != Status::Ok && !reply.body.empty()) return std::nullopt;
    return reply;
}

// The entry's second has no field in an item and is dropped.
AttendanceItem ToItem(const AttendanceEntry& e) {
    return {e.user, e.verify, e.state, e.year, e.month, e.day, e.hour, e.minute};
}

Code CodeOf(PersonnelCall::Kind kind) {
    switch (kind) {
        case PersonnelCall::Kind::WriteUser:
            return Code::WriteUser;
        case PersonnelCall::Kind::DeleteUser:
            return Code::DeleteUser;
        case PersonnelCall::Kind::WriteTemplate:
            return Code::WriteTemplate;
        case PersonnelCall::Kind::DeleteTemplate:
            return Code::DeleteTemplate;
    }
    return Code::WriteUser;
}

// The card is not carried: UserRecord has no field for it.
UserRecord ToRecord(const TerminalUser& user) {
    return {user.number, user.name, user.password, user.privilege, user.enabled};
}

}  // namespace aktarim::wire
