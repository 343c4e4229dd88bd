/*
 * Maps link failures to the user's Turkish wording, computes the order-dependent records digest,
 * and provides fallback bodies for StreamAttendanceLog and RunPersonnelCalls. The fallbacks only
 * drive the link's own virtual single operations. The digest builder keeps a running hash and a
 * record count, fed one record at a time; RecordsDigest runs the same builder over a span.
 * PersonnelCall factories each fill only the fields their kind uses, and RunPersonnelCall sends
 * each call to its matching operation.
 */
#include "core/TerminalLink.h"

#include <utility>

namespace aktarim {

// Kind None, like any value outside the listed cases, gives the empty text; LinkFailureText relies
// on that to drop the separator.
std::string_view LinkFailureKindText(LinkFailureKind kind) {
    switch (kind) {
        case LinkFailureKind::None:
            return "";
        case LinkFailureKind::NotConnected:
            return "Bağlantı yok";
        case LinkFailureKind::ConnectFailed:
            return "Bağlantı kurulamadı";
        case LinkFailureKind::Timeout:
            return "Zaman aşımı";
        case LinkFailureKind::ConnectionClosed:
            return "Bağlantı koptu";
        case LinkFailureKind::Protocol:
            return "Protokol hatası";
        case LinkFailureKind::WrongMachine:
            return "Yanlış makine numarası";
        case LinkFailureKind::Refused:
            return "Cihaz isteği reddetti";
        case LinkFailureKind::Stopped:
            return "Durduruldu";
    }
    return "";
}

namespace {

// Going through uint32_t first keeps a negative low value from sign-extending over the high half.
// Example: Pair(-1, 2) is 0x00000002FFFFFFFF.
uint64_t Pair(int32_t low, int32_t high) {
    return static_cast<uint64_t>(static_cast<uint32_t>(low)) |
           (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32);
}

}  // namespace

void RecordsDigestBuilder::Add(const AttendanceValues& r) {
    // The five products of a record are independent of each other, so only
    // two multiplications per record wait for the one before: a log of
    // 100,000 records takes well under a millisecond.
    constexpr uint64_t k0 = 0x9E3779B97F4A7C15ull, k1 = 0xC2B2AE3D27D4EB4Full,
                       k2 = 0x165667B19E3779F9ull, k3 = 0xD6E8FEB86659FD93ull,
                       k4 = 0xFF51AFD7ED558CCDull;
    // The ten values are packed two by two and each pair is scaled by its own constant; the sum
    // wraps modulo 2^64, which unsigned arithmetic defines.
    uint64_t value = Pair(r.machineNumber, r.userNumber) * k0 +
                     Pair(r.enrolMachine, r.verifyMode) * k1 + Pair(r.inOutState, r.year) * k2 +
                     Pair(r.month, r.day) * k3 + Pair(r.hour, r.minute) * k4;
    // Folding the high bits down lets them reach the low bits before the value meets the running
    // hash.
    value ^= value >> 29;
    // The running hash enters each step, so the same records in another order give another digest,
    // as checking what a log begins with needs.
    hash_ = (hash_ ^ value) * k4;
    hash_ ^= hash_ >> 32;
    ++count_;
}

// An empty span leaves the builder untouched and returns its starting value.
uint64_t RecordsDigest(std::span<const AttendanceValues> records) {
    RecordsDigestBuilder digest;
    digest.Add(records);
    return digest.value();
}

bool TerminalLink::StreamAttendanceLog(int32_t m, const AttendancePartSink& sink) {
    if (!LoadAttendanceLog(m)) return false;
    // What was loaded is walked a record at a time, as the sink's progress
    // would have moved with the walk.
    AttendanceValues values;
    try {
        while (NextAttendanceRecord(m, values)) sink(std::span<const AttendanceValues>(&values, 1));
    } catch (...) {
        // Any exception, from the sink or the walk, disconnects the link before it is rethrown
        // unchanged.
        Disconnect();
        throw;
    }
    return true;
}

std::string LinkFailureText(const LinkFailure& failure) {
    std::string text(LinkFailureKindText(failure.kind));
    // Example: kind None with detail "reset" gives "reset" with no ": "; an empty detail gives the
    // kind's text alone.
    if (!failure.detail.empty()) text += (text.empty() ? "" : ": ") + failure.detail;
    return text;
}

// Each factory sets the kind and only the fields that kind uses; the rest keep their defaults.
PersonnelCall PersonnelCall::WriteUser(int32_t user, std::string name, std::string password,
                                       int32_t privilege, bool enabled) {
    PersonnelCall call;
    call.kind = Kind::WriteUser;
    call.user = user;
    call.name = std::move(name);
    call.password = std::move(password);
    call.privilege = privilege;
    call.enabled = enabled;
    return call;
}

PersonnelCall PersonnelCall::DeleteUser(int32_t user) {
    PersonnelCall call;
    call.kind = Kind::DeleteUser;
    call.user = user;
    return call;
}

PersonnelCall PersonnelCall::WriteTemplate(int32_t user, int32_t finger, std::string text) {
    PersonnelCall call;
    call.kind = Kind::WriteTemplate;
    call.user = user;
    call.finger = finger;
    call.text = std::move(text);
    return call;
}

PersonnelCall PersonnelCall::DeleteTemplate(int32_t user, int32_t finger) {
    PersonnelCall call;
    call.kind = Kind::DeleteTemplate;
    call.user = user;
    call.finger = finger;
    return call;
}

bool TerminalLink::RunPersonnelCall(int32_t m, const PersonnelCall& call) {
    switch (call.kind) {
        case PersonnelCall::Kind::WriteUser:
            return WriteUserInfo(m, call.user, call.name, call.password, call.privilege,
                                 call.enabled);
        case PersonnelCall::Kind::DeleteUser:
            // The two reserved arguments are always passed as 0.
            return DeleteUserRecord(m, call.user, 0, 0);
        case PersonnelCall::Kind::WriteTemplate:
            return WriteFingerTemplate(m, call.user, call.finger, call.text);
        case PersonnelCall::Kind::DeleteTemplate:
            return DeleteFingerTemplate(m, call.user, call.finger);
    }
    return false;
}

void TerminalLink::RunPersonnelCalls(int32_t m, std::span<const PersonnelCall> calls,
                                     std::vector<CallOutcome>& outcomes) {
    bool failed = false;
    for (const PersonnelCall& call : calls) {
        if (failed) {
            outcomes.push_back(CallOutcome::NotDone);
            continue;
        }
        // After a false result, the connection state tells the cases apart: still connected means
        // the terminal answered no, disconnected means the link failed. Example: ok, refused,
        // dropped, ok give Done, Refused, NotDone, NotDone.
        if (RunPersonnelCall(m, call)) {
            outcomes.push_back(CallOutcome::Done);
        } else if (IsConnected()) {
            outcomes.push_back(CallOutcome::Refused);
        } else {
            outcomes.push_back(CallOutcome::NotDone);
            failed = true;
        }
    }
}

}  // namespace aktarim
