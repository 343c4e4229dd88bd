#pragma once
// What the program uses of a terminal. Every window holds its own link; each
// call blocks until the terminal answers or its timeout passes. A false result
// is no error: a link that is not connected, a dropped connection or a
// timeout all answer false (and leave the link disconnected), and the link
// remembers why (LastFailure). A failure of the link machinery itself throws
// AppError(Terminal, message).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace aktarim {

// The ten values of one attendance record, in the order NextAttendanceRecord
// delivers them.
struct AttendanceValues {
    int32_t machineNumber = 0;  // 1st: the terminal that recorded it
    int32_t userNumber = 0;     // 2nd
    int32_t enrolMachine = 0;   // 3rd: the terminal the user was enrolled on
    int32_t verifyMode = 0;     // 4th: 0 password, 1 fingerprint, 2 card
    int32_t inOutState = 0;     // 5th
    int32_t year = 0;           // 6th
    int32_t month = 0;          // 7th
    int32_t day = 0;            // 8th
    int32_t hour = 0;           // 9th
    int32_t minute = 0;         // 10th
};

// A 64-bit digest over the ten values of each record, in order (defined in
// docs/protocol.md): the same on every platform, so that the PC and the
// terminal can tell whether a log begins with the records the PC read.
uint64_t RecordsDigest(std::span<const AttendanceValues> records);
// The same digest built a record at a time, for a log that streams by.
class RecordsDigestBuilder {
  public:
    void Add(const AttendanceValues& record);
    void Add(std::span<const AttendanceValues> records) {
        for (const AttendanceValues& r : records) Add(r);
    }
    uint64_t value() const { return hash_; }
    uint64_t count() const { return count_; }

  private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
    uint64_t count_ = 0;
};

// Takes the records of a streamed log load, a part at a time, in order.
using AttendancePartSink = std::function<void(std::span<const AttendanceValues> part)>;

// Why the last call of a link answered false.
enum class LinkFailureKind {
    None,              // the last call went through
    NotConnected,      // the call needed a connection and none was open
    ConnectFailed,     // the terminal could not be reached
    Timeout,           // no whole answer came in time
    ConnectionClosed,  // the peer closed or dropped the connection
    Protocol,          // the peer's answer broke the protocol
    WrongMachine,      // a terminal with another machine number answered
    Refused,           // the terminal answered that it will not do it
    Stopped,           // the caller asked the load to stop (LoadWatch::stop)
};

struct LinkFailure {
    LinkFailureKind kind = LinkFailureKind::None;
    std::string detail;  // what exactly happened, for support; may be empty

    explicit operator bool() const { return kind != LinkFailureKind::None; }
};

// The user's words for a failure: "Zaman aşımı", or "Zaman aşımı: <detail>".
std::string LinkFailureText(const LinkFailure& failure);
std::string_view LinkFailureKindText(LinkFailureKind kind);

// Status items of GetStatusValue.
inline constexpr int32_t kStatusUserCount = 2;
inline constexpr int32_t kStatusRecordCount = 6;

// One write or delete of the personnel commands, for RunPersonnelCalls: the
// arguments of WriteUserInfo, DeleteUserRecord, WriteFingerTemplate or
// DeleteFingerTemplate.
struct PersonnelCall {
    enum class Kind : uint8_t { WriteUser, DeleteUser, WriteTemplate, DeleteTemplate };
    Kind kind = Kind::WriteUser;
    int32_t user = 0;
    int32_t finger = 0;     // templates
    std::string name;       // WriteUser
    std::string password;   // WriteUser
    int32_t privilege = 0;  // WriteUser
    bool enabled = true;    // WriteUser
    std::string text;       // WriteTemplate

    static PersonnelCall WriteUser(int32_t user, std::string name, std::string password,
                                   int32_t privilege, bool enabled = true);
    static PersonnelCall DeleteUser(int32_t user);
    static PersonnelCall WriteTemplate(int32_t user, int32_t finger, std::string text);
    static PersonnelCall DeleteTemplate(int32_t user, int32_t finger);
};

// How one call of RunPersonnelCalls ended.
enum class CallOutcome : uint8_t {
    Done,     // the terminal did it
    Refused,  // the terminal answered no (no template on that finger, no such user)
    NotDone,  // the link failed first: nothing is known, so it counts as not done
};

// Watches the bulk loads of a link (LoadAttendanceLog, LoadUserIds,
// LoadAllTemplates) while they run, on the thread that called them.
struct LoadWatch {
    // `received` of the `announced` items have arrived: once when the
    // terminal announces the load (received 0), then after each part.
    std::function<void(uint64_t received, uint64_t announced)> progress;
    // Set from any thread: the load under way gives up within a fraction of
    // a second, answers false with LinkFailureKind::Stopped and hangs up.
    const std::atomic<bool>* stop = nullptr;
};

class TerminalLink {
  public:
    virtual ~TerminalLink() = default;

    // For the loads that follow, until replaced. A link whose loads are
    // instant (a double in memory) may report nothing.
    void WatchLoads(LoadWatch watch) { loadWatch_ = std::move(watch); }

    virtual bool ConnectNetwork(const std::string& ipAddress, int32_t port) = 0;
    // port 1-4 names COM1-COM4 (or the device mapped to it).
    virtual bool ConnectSerial(int32_t port, int32_t machineNumber, int32_t baudRate) = 0;
    // Does nothing when no connection is open.
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    // Why the last call answered false; kind None after a call that went
    // through.
    virtual LinkFailure LastFailure() const { return {}; }

    virtual bool SetLinkValue(int32_t m, int32_t value) = 0;
    virtual bool GetStatusValue(int32_t m, int32_t item, int32_t& value) = 0;

    // Bulk loads: true only when everything arrived whole; the Next* calls
    // then walk what was fetched.
    virtual bool LoadAttendanceLog(int32_t m) = 0;
    virtual bool ClearAttendanceLog(int32_t m) = 0;
    // Erases the first `count` records of the log, in the order a load
    // delivers them, and keeps every record after them: the punches made
    // since the log was read. `digest` is RecordsDigest of the records the
    // caller read; when the log no longer begins with them (another PC
    // cleared or took them, or it holds fewer), the terminal refuses and
    // erases nothing, so a punch nobody read is never erased.
    virtual bool ClearAttendanceRecords(int32_t m, uint32_t count, uint64_t digest) = 0;
    virtual bool ClearAdministrators(int32_t m) = 0;
    virtual bool ClearAllData(int32_t m) = 0;
    virtual bool LoadUserIds(int32_t m) = 0;
    virtual bool LoadAllTemplates(int32_t m) = 0;

    virtual bool NextAttendanceRecord(int32_t m, AttendanceValues& values) = 0;
    // The log handed to `sink` a part at a time as it arrives, in order, with
    // the progress and stop of WatchLoads. True only when the whole log
    // arrived and passed the load's checks: what the sink took of a load that
    // answers false must be thrown away. An exception from the sink ends the
    // load (the link hangs up) and passes through. This loop over
    // LoadAttendanceLog and NextAttendanceRecord is the fallback; a link that
    // receives the log in chunks hands each on as it comes, so that nothing of
    // the log is held.
    virtual bool StreamAttendanceLog(int32_t m, const AttendancePartSink& sink);

    virtual bool GetDeviceClock(int32_t m, int32_t& year, int32_t& month, int32_t& day,
                                int32_t& hour, int32_t& minute, int32_t& second) = 0;
    virtual bool SetDeviceClock(int32_t m, int32_t year, int32_t month, int32_t day, int32_t hour,
                                int32_t minute, int32_t second) = 0;

    virtual bool NextUserId(int32_t m, int32_t& userNumber, std::string& name,
                            std::string& password, int32_t& privilege, bool& enabled) = 0;
    virtual bool ReadUserInfo(int32_t m, int32_t userNumber, std::string& name,
                              std::string& password, int32_t& privilege, bool& enabled) = 0;
    virtual bool WriteUserInfo(int32_t m, int32_t userNumber, const std::string& name,
                               const std::string& password, int32_t privilege, bool enabled) = 0;
    virtual bool DeleteUserRecord(int32_t m, int32_t userNumber, int32_t reserved1,
                                  int32_t reserved2) = 0;

    virtual bool DeleteFingerTemplate(int32_t m, int32_t userNumber, int32_t finger) = 0;
    virtual bool ReadFingerTemplate(int32_t m, int32_t userNumber, int32_t finger,
                                    std::string& text, int32_t& length) = 0;
    virtual bool WriteFingerTemplate(int32_t m, int32_t userNumber, int32_t finger,
                                     const std::string& text) = 0;

    // Runs the calls in order, as the single operations would, and appends
    // one outcome per call to `outcomes` as it is known, so that a caller
    // still has the finished ones when a call throws. Once the link has
    // failed, the remaining calls are not tried and count as NotDone. This
    // loop over the single operations is the fallback; the wire link sends
    // many calls in one request, which saves a round trip per call.
    virtual void RunPersonnelCalls(int32_t m, std::span<const PersonnelCall> calls,
                                   std::vector<CallOutcome>& outcomes);
    // One call through its single operation.
    bool RunPersonnelCall(int32_t m, const PersonnelCall& call);

  protected:
    LoadWatch loadWatch_;
};

}  // namespace aktarim
