/*
 * Holds one terminal's users, templates, log and clock in a single TerminalState and answers reads
 * and changes on it, with no connection involved. Log reads go through LogSize and ReadLog, which
 * a derived terminal may override, so WholeState and LogBeginsWith see the records a load would
 * send. Each mutator that removes log records advances logErasures_. The clock is stored as an
 * offset from the PC clock, so Clock and SetClock both take the PC's current time.
 */
#include "terminal/MemoryTerminal.h"

#include <algorithm>

#include "core/Platform.h"

namespace aktarim {

MemoryTerminal::MemoryTerminal(TerminalState state) : state_(std::move(state)) {}

// An administrator is any user with privilege above 0, so item 1 walks every user; the record
// count comes through LogSize, so a derived terminal reports its own log.
std::optional<int32_t> MemoryTerminal::StatusValue(int32_t item) const {
    switch (item) {
        case 1: {
            int32_t admins = 0;
            for (const auto& [number, user] : state_.users)
                if (user.privilege > 0) ++admins;
            return admins;
        }
        case kStatusUserCount:
            return static_cast<int32_t>(state_.users.size());
        case 3:
            return static_cast<int32_t>(state_.templates.size());
        case kStatusRecordCount:
            return static_cast<int32_t>(LogSize());
        default:
            return std::nullopt;
    }
}

std::vector<TerminalUser> MemoryTerminal::Users() const {
    std::vector<TerminalUser> users;
    users.reserve(state_.users.size());
    for (const auto& [number, user] : state_.users) users.push_back(user);
    return users;
}

std::optional<TerminalUser> MemoryTerminal::ReadUser(int32_t number) const {
    const auto it = state_.users.find(number);
    if (it == state_.users.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> MemoryTerminal::ReadTemplate(int32_t user, int32_t finger) const {
    const auto it = state_.templates.find({user, finger});
    if (it == state_.templates.end()) return std::nullopt;
    return it->second;
}

std::vector<std::pair<std::pair<int32_t, int32_t>, std::string>> MemoryTerminal::Templates() const {
    return {state_.templates.begin(), state_.templates.end()};
}

// Adds the stored offset to the PC time before splitting it into fields; an offset of 3600 shows
// an hour later than the PC. tm_year counts from 1900 and tm_mon from 0.
ClockValue MemoryTerminal::Clock(std::time_t pcNow) const {
    const std::time_t t = pcNow + static_cast<std::time_t>(state_.clockOffsetSeconds);
    const std::tm local = LocalTime(t);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

// n clips count to what remains: a log of 10 read from 8 with count 5 yields records 8 and 9.
void MemoryTerminal::ReadLog(uint64_t from, size_t count,
                             std::vector<AttendanceEntry>& page) const {
    page.clear();
    if (from >= state_.log.size()) return;
    const auto begin = state_.log.begin() + static_cast<ptrdiff_t>(from);
    const size_t n = std::min<size_t>(count, state_.log.size() - static_cast<size_t>(from));
    page.assign(begin, begin + static_cast<ptrdiff_t>(n));
}

// Refills the copied log from ReadLog in pages of 4096, so an override's log replaces whatever the
// vector held; an empty page ends the loop if ReadLog yields fewer records than LogSize announced.
TerminalState MemoryTerminal::WholeState() const {
    TerminalState whole = state_;
    whole.log.clear();
    std::vector<AttendanceEntry> page;
    while (whole.log.size() < LogSize()) {
        ReadLog(whole.log.size(), 4096, page);
        if (page.empty()) break;
        whole.log.insert(whole.log.end(), page.begin(), page.end());
    }
    return whole;
}

void MemoryTerminal::ClearAttendanceLog() {
    state_.log.clear();
    ++logErasures_;
}

AttendanceValues MemoryTerminal::ValuesOf(const AttendanceEntry& entry) const {
    AttendanceValues values;
    values.machineNumber = state_.machineNumber;
    values.userNumber = entry.user;
    values.enrolMachine = state_.machineNumber;
    values.verifyMode = entry.verify;
    values.inOutState = entry.state;
    values.year = entry.year;
    values.month = entry.month;
    values.day = entry.day;
    values.hour = entry.hour;
    values.minute = entry.minute;
    return values;
}

// Digests each record as ValuesOf delivers it, so the result can match a digest the PC built from
// loaded values; count 2500 reads pages of 1024, 1024 and 452.
bool MemoryTerminal::LogBeginsWith(uint32_t count, uint64_t digest) const {
    if (count > LogSize()) return false;
    // A page at a time, so that a long log is never copied whole.
    constexpr size_t kPage = 1024;
    RecordsDigestBuilder builder;
    std::vector<AttendanceEntry> page;
    while (builder.count() < count) {
        ReadLog(builder.count(),
                static_cast<size_t>(std::min<uint64_t>(kPage, count - builder.count())), page);
        if (page.empty()) return false;
        for (const AttendanceEntry& entry : page) builder.Add(ValuesOf(entry));
    }
    return builder.value() == digest;
}

// The digest check comes first, so a log that changed since the PC read it stays whole; count 0
// with a matching digest succeeds without counting an erasure.
bool MemoryTerminal::ClearFirstRecords(uint32_t count, uint64_t digest) {
    if (!LogBeginsWith(count, digest)) return false;
    state_.log.erase(state_.log.begin(), state_.log.begin() + static_cast<ptrdiff_t>(count));
    if (count > 0) ++logErasures_;
    return true;
}

void MemoryTerminal::ClearAdministrators() {
    for (auto& [number, user] : state_.users) user.privilege = 0;
}

void MemoryTerminal::ClearAllData() {
    state_.users.clear();
    state_.templates.clear();
    state_.log.clear();
    ++logErasures_;
}

// operator[] inserts a default-constructed user for a new number; an existing one is overwritten
// field by field.
bool MemoryTerminal::WriteUser(int32_t number, const std::string& name, const std::string& password,
                               int32_t privilege, bool enabled) {
    TerminalUser& user = state_.users[number];
    user.number = number;
    user.name = name;
    user.password = password;
    user.privilege = privilege;
    user.enabled = enabled;
    return true;
}

// Drops every finger's template even when no user existed; the result reports only the user.
bool MemoryTerminal::DeleteUser(int32_t number) {
    const bool existed = state_.users.erase(number) > 0;
    for (int32_t f = 0; f < kFingersPerUser; ++f) state_.templates.erase({number, f});
    return existed;
}

bool MemoryTerminal::WriteTemplate(int32_t user, int32_t finger, const std::string& text) {
    if (finger < 0 || finger >= kFingersPerUser || state_.users.count(user) == 0) return false;
    state_.templates[{user, finger}] = text;
    return true;
}

bool MemoryTerminal::DeleteTemplate(int32_t user, int32_t finger) {
    return state_.templates.erase({user, finger}) > 0;
}

// mktime reads the fields as local time, normalising out-of-range ones (day 32 of January becomes
// 1 February). A time it cannot represent returns -1 and the offset stays as it was.
void MemoryTerminal::SetClock(const ClockValue& value, std::time_t pcNow) {
    std::tm wanted{};
    wanted.tm_year = value.year - 1900;
    wanted.tm_mon = value.month - 1;
    wanted.tm_mday = value.day;
    wanted.tm_hour = value.hour;
    wanted.tm_min = value.minute;
    wanted.tm_sec = value.second;
    wanted.tm_isdst = -1;
    const std::time_t t = std::mktime(&wanted);
    if (t != static_cast<std::time_t>(-1))
        state_.clockOffsetSeconds = static_cast<int64_t>(t - pcNow);
}

void MemoryTerminal::AppendRecord(const AttendanceEntry& entry) { state_.log.push_back(entry); }

}  // namespace aktarim
