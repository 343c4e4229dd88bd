// Every fault the server can inject produces the failure it promises, on the
// line where it applies.
#include <gtest/gtest.h>

#include <array>

#include "WireFixtures.h"
#include "terminal/WireLink.h"

namespace aktarim::test {
namespace {

using namespace std::chrono_literals;
constexpr int32_t m = kMachine;

// Over TCP the refusing server accepts the socket and then closes it on the handshake, so the
// connect must fail well inside 250 ms and report ConnectionClosed rather than a timeout.
TEST(ServerFaults, RefusedTcpConnectionFailsFast) {
    ServedTerminal served(SmallTerminal(), Faults([&](ServerFaults& f) { f.refuse = true; }));
    WireLink link(FastOptions());
    const auto elapsed =
        Elapsed([&] { EXPECT_FALSE(link.ConnectNetwork("127.0.0.1", served.port)); });
    EXPECT_LT(elapsed, 250ms);
    EXPECT_FALSE(link.IsConnected());
    // The connection stood for a moment: the terminal hung up on the handshake.
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::ConnectionClosed);
}

TEST(ServerFaults, RefusingSerialTerminalNeverAnswersTheHandshake) {
    // The third argument puts the terminal behind a pseudo-terminal; there the refusing terminal
    // stays silent, so the connect can only end by its own 200 ms timeout.
    ServedTerminal served(SmallTerminal(), Faults([&](ServerFaults& f) { f.refuse = true; }), true);
    LinkOptions options = served.SerialOptions();
    options.connectTimeout = 200ms;
    WireLink link(options);
    const auto elapsed = Elapsed([&] { EXPECT_FALSE(link.ConnectSerial(1, m, 115200)); });
    // The window from 190 ms to 700 ms shows the connect waited out connectTimeout and did not
    // hang far beyond it.
    EXPECT_GE(elapsed, 190ms);
    EXPECT_LT(elapsed, 700ms);
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::Timeout);
}

TEST(ServerFaults, ReplyDelayIsWaitedForWithinTheTimeoutOnly) {
    struct Case {
        int delayMs;
        bool answered;
    };
    // A 60 ms delay fits inside the 200 ms request timeout and must be answered; a 300 ms delay
    // overruns it and must fail as a Timeout.
    for (const Case c : {Case{60, true}, Case{300, false}}) {
        ServedTerminal served(SmallTerminal(),
                              Faults([&](ServerFaults& f) { f.replyDelayMs = c.delayMs; }));
        LinkOptions options = FastOptions();
        options.requestTimeout = 200ms;
        WireLink link(options);
        ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));  // the handshake waits too
        int32_t value = 0;
        bool result = false;
        const auto elapsed = Elapsed([&] { result = link.GetStatusValue(m, 2, value); });
        EXPECT_EQ(result, c.answered) << c.delayMs;
        // A call that times out also drops the link, so IsConnected follows whether the reply
        // came.
        EXPECT_EQ(link.IsConnected(), c.answered) << c.delayMs;
        EXPECT_EQ(link.LastFailure().kind,
                  c.answered ? LinkFailureKind::None : LinkFailureKind::Timeout)
            << c.delayMs;
        // Worked bounds: a 60 ms delay needs at least 50 ms, and a 300 ms delay needs at least 190
        // ms, which is the 200 ms timeout less 10 ms of slack.
        EXPECT_GE(elapsed, std::chrono::milliseconds(std::min(c.delayMs, 200) - 10));
        EXPECT_LT(elapsed, 700ms);
    }
}

// A log cut off at any point is a failed load that delivers nothing.
class DropAfterRecords : public ::testing::TestWithParam<int64_t> {};

TEST_P(DropAfterRecords, NeverGivesAShortLog) {
    constexpr int kRecords = 5000;
    // The server hangs up after GetParam() records of a 5000-record log, so the drop lands at a
    // different point in the transfer for each parameter.
    ServedTerminal served(LogOf(kRecords),
                          Faults([&](ServerFaults& f) { f.dropAfterRecords = GetParam(); }));
    WireLink link(FastOptions());
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
    // A load cut short must report false rather than hand over a partial log, and it must do so
    // quickly instead of waiting for a timeout.
    const auto elapsed = Elapsed([&] { EXPECT_FALSE(link.LoadAttendanceLog(m)); });
    EXPECT_LT(elapsed, 800ms);
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::ConnectionClosed)
        << LinkFailureText(link.LastFailure());
    AttendanceValues values;
    // After a failed load the record walk yields nothing, so no records from before the drop reach
    // the caller.
    EXPECT_FALSE(link.NextAttendanceRecord(m, values));
    EXPECT_FALSE(link.IsConnected());
    // The terminal keeps its log; only the transfer broke.
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
    int32_t count = 0;
    EXPECT_TRUE(link.GetStatusValue(m, kStatusRecordCount, count));
    EXPECT_EQ(count, kRecords);
}

// The values cover a drop before any record (0), after the first record (1), two points mid-log
// (700 and 2500), just before the end (4999), and after every record has gone out (5000); the load
// fails in every case.
INSTANTIATE_TEST_SUITE_P(ServerFaults, DropAfterRecords,
                         ::testing::Values(0, 1, 700, 2500, 4999, 5000),
                         ::testing::PrintToStringParamName());

TEST(ServerFaults, WrongMachineRepliesAreIgnored) {
    ServedTerminal served(SmallTerminal(), Faults([&](ServerFaults& f) { f.wrongMachine = true; }),
                          true);
    // TCP: the broadcast handshake connects, every addressed call times out.
    WireLink tcp(FastOptions());
    // Over TCP the handshake is broadcast, so it succeeds even though the terminal answers with
    // the wrong machine number.
    ASSERT_TRUE(tcp.ConnectNetwork("127.0.0.1", served.port));
    int32_t value = -1;
    const auto elapsed = Elapsed([&] { EXPECT_FALSE(tcp.GetStatusValue(m, 2, value)); });
    EXPECT_GE(elapsed, 290ms);
    EXPECT_LT(elapsed, 1000ms);
    // The output value stays at -1 because the reply from the other machine is never taken.
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(tcp.IsConnected());
    EXPECT_EQ(tcp.LastFailure().kind, LinkFailureKind::WrongMachine);
    // The detail text names both the machine number that answered and the one that was expected.
    EXPECT_EQ(tcp.LastFailure().detail, "6 numaralı cihaz yanıt verdi, 5 bekleniyordu");
    // Serial: the handshake itself is addressed, so connecting fails.
    LinkOptions options = served.SerialOptions();
    options.connectTimeout = 200ms;
    WireLink serial(options);
    // Over serial the handshake itself carries the machine number, so a wrong answer makes the
    // connect fail as WrongMachine.
    EXPECT_FALSE(serial.ConnectSerial(1, m, 115200));
    EXPECT_EQ(serial.LastFailure().kind, LinkFailureKind::WrongMachine);
}

TEST(ServerFaults, FailedClearLeavesTheTerminalAsItWas) {
    ServedTerminal served(SmallTerminal(), Faults([&](ServerFaults& f) { f.failClear = true; }));
    WireLink link(FastOptions());
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
    // Each of the four clear commands is refused, and LastFailure reflects the last of them,
    // ClearAllData.
    EXPECT_FALSE(link.ClearAttendanceLog(m));
    EXPECT_FALSE(link.ClearAttendanceRecords(m, 0, RecordsDigest({})));
    EXPECT_FALSE(link.ClearAdministrators(m));
    EXPECT_FALSE(link.ClearAllData(m));
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::Refused);
    EXPECT_EQ(link.LastFailure().detail, "cihazı sıfırlama");
    // A refusal is an answer from the terminal, so the connection stays up.
    EXPECT_TRUE(link.IsConnected());
    const TerminalState before = SmallTerminal();
    EXPECT_EQ(served.terminal.AttendanceLog().size(), before.log.size());
    EXPECT_EQ(served.terminal.Users().size(), before.users.size());
    // User 70000 still has privilege 3; the refused ClearAdministrators would otherwise have set
    // it to 0, as ClearCommandsClearTheTerminal shows.
    EXPECT_EQ(served.terminal.ReadUser(70000)->privilege, 3);
    EXPECT_EQ(served.terminal.Templates().size(), before.templates.size());
}

TEST(ServerFaults, BaudThrottlesTheSerialLine) {
    // About 4 KB of templates: some 0.35 s at 115200 baud, a blink unthrottled.
    TerminalState state = SmallTerminal();
    state.templates.clear();
    // Eight 500-byte templates for user 1, fingers 0 to 7, come to 4000 bytes.
    for (int32_t f = 0; f < 8; ++f) state.templates[{1, f}] = std::string(500, 'T');
    ServedTerminal served(std::move(state), Faults([&](ServerFaults& f) { f.baud = 115200; }),
                          true);
    LinkOptions options = served.SerialOptions();
    // The 1000 ms request timeout is long enough that the throttled load is not cut off.
    options.requestTimeout = 1000ms;
    WireLink link(options);
    ASSERT_TRUE(link.ConnectSerial(1, m, 115200));
    const auto elapsed = Elapsed([&] { EXPECT_TRUE(link.LoadAllTemplates(m)); });
    // At 115200 baud with 10 bits on the line per byte, 11520 bytes go out each second, so 4000
    // bytes take about 0.347 s; the bounds work out to at least 329 ms and under 894 ms.
    const double lineSeconds = 8 * 500 / 11520.0;
    EXPECT_GE(elapsed.count(), static_cast<int64_t>(lineSeconds * 1000 * 0.95));
    EXPECT_LT(elapsed.count(), static_cast<int64_t>(lineSeconds * 1000 * 2 + 200));
    std::string text;
    int32_t length = 0;
    // Finger 7 was the last template sent, and a length of 500 shows it arrived whole.
    EXPECT_TRUE(link.ReadFingerTemplate(m, 1, 7, text, length));
    EXPECT_EQ(length, 500);
}

}  // namespace
}  // namespace aktarim::test
