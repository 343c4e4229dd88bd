// WireLink against an in-process TerminalServer on loopback TCP, and against
// scripted peers that misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <string>

#include "ConditionalErase.h"
#include "ScriptedPeer.h"
#include "TempDir.h"
#include "WireFixtures.h"
#include "terminal/RequestHandler.h"
#include "terminal/WireLink.h"
#include "terminal/WireTrace.h"

namespace aktarim::test {
namespace {

using namespace std::chrono_literals;
constexpr int32_t m = kMachine;

// Each test starts with a live connection to a default served terminal; SetUp fails the test if
// the connect does not succeed.
class WireLinkTcp : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port)); }

    ServedTerminal served;
    WireLink link{FastOptions()};
};

TEST_F(WireLinkTcp, ConnectsAndDisconnects) {
    EXPECT_TRUE(link.IsConnected());
    EXPECT_TRUE(link.SetLinkValue(m, 1));
    link.Disconnect();
    EXPECT_FALSE(link.IsConnected());
    link.Disconnect();  // nothing open: nothing happens
    // Once disconnected, calls fail until a new connect succeeds.
    EXPECT_FALSE(link.SetLinkValue(m, 1));
    EXPECT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
    EXPECT_TRUE(link.SetLinkValue(m, 2000));
}

TEST(WireLinkNotConnected, EveryOperationAnswersFalse) {
    WireLink link(FastOptions());
    int32_t i = 0;
    bool b = false;
    std::string s;
    AttendanceValues values;
    // All 21 operations are tried on a link that was never connected; the last two are serial
    // connects, which are the only calls that try to open anything.
    const std::array<std::function<bool()>, 21> calls = {
        [&] { return link.SetLinkValue(m, 1); },
        [&] { return link.GetStatusValue(m, 2, i); },
        [&] { return link.LoadAttendanceLog(m); },
        [&] { return link.ClearAttendanceLog(m); },
        [&] { return link.ClearAttendanceRecords(m, 0, 0); },
        [&] { return link.ClearAdministrators(m); },
        [&] { return link.ClearAllData(m); },
        [&] { return link.LoadUserIds(m); },
        [&] { return link.LoadAllTemplates(m); },
        [&] { return link.NextAttendanceRecord(m, values); },
        [&] { return link.GetDeviceClock(m, i, i, i, i, i, i); },
        [&] { return link.SetDeviceClock(m, 2024, 1, 1, 0, 0, 0); },
        [&] { return link.NextUserId(m, i, s, s, i, b); },
        [&] { return link.ReadUserInfo(m, 1, s, s, i, b); },
        [&] { return link.WriteUserInfo(m, 1, "a", "", 0, true); },
        [&] { return link.DeleteUserRecord(m, 1, 0, 0); },
        [&] { return link.DeleteFingerTemplate(m, 1, 0); },
        [&] { return link.ReadFingerTemplate(m, 1, 0, s, i); },
        [&] { return link.WriteFingerTemplate(m, 1, 0, std::string(20, 'x')); },
        [&] { return link.ConnectSerial(0, m, 9600); },
        [&] { return link.ConnectSerial(5, m, 9600); },
    };
    // The condition k + 2 < calls.size() picks the first 19 calls, which must report NotConnected;
    // the two serial connects report ConnectFailed instead.
    for (size_t k = 0; k < calls.size(); ++k) {
        EXPECT_FALSE(calls[k]()) << "call " << k;
        // The last two are connects to ports that do not exist.
        EXPECT_EQ(link.LastFailure().kind, k + 2 < calls.size() ? LinkFailureKind::NotConnected
                                                                : LinkFailureKind::ConnectFailed)
            << "call " << k;
    }
    EXPECT_FALSE(link.IsConnected());
}

TEST_F(WireLinkTcp, ReadsStatusValues) {
    int32_t value = -1;
    EXPECT_TRUE(link.GetStatusValue(m, kStatusUserCount, value));
    // The default terminal holds 4 users and 3 attendance records.
    EXPECT_EQ(value, 4);
    EXPECT_TRUE(link.GetStatusValue(m, kStatusRecordCount, value));
    EXPECT_EQ(value, 3);
    // An item the terminal does not know is a refusal, not a broken link.
    value = -1;
    // Status item 42 is unknown to the terminal, and value is left at -1 because the call failed.
    EXPECT_FALSE(link.GetStatusValue(m, 42, value));
    EXPECT_EQ(value, -1);
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::Refused);
    EXPECT_TRUE(link.IsConnected());
    // The next call that goes through forgets the failure.
    EXPECT_TRUE(link.GetStatusValue(m, kStatusRecordCount, value));
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::None);
}

TEST_F(WireLinkTcp, LoadsTheAttendanceLog) {
    ASSERT_TRUE(link.LoadAttendanceLog(m));
    const auto& log = served.terminal.AttendanceLog();
    AttendanceValues v;
    for (const AttendanceEntry& e : log) {
        ASSERT_TRUE(link.NextAttendanceRecord(m, v));
        EXPECT_EQ(v.machineNumber, m);
        EXPECT_EQ(v.userNumber, e.user);
        // The enrolling machine comes back as the link's machine number m as well.
        EXPECT_EQ(v.enrolMachine, m);
        EXPECT_EQ(v.verifyMode, e.verify);
        EXPECT_EQ(v.inOutState, e.state);
        EXPECT_EQ((std::array{v.year, v.month, v.day, v.hour, v.minute}),
                  (std::array{e.year, e.month, e.day, e.hour, e.minute}));
    }
    // The walk ends with false once every record has been read.
    EXPECT_FALSE(link.NextAttendanceRecord(m, v));
    // A second load starts the walk again; a disconnect forgets it.
    ASSERT_TRUE(link.LoadAttendanceLog(m));
    EXPECT_TRUE(link.NextAttendanceRecord(m, v));
    link.Disconnect();
    // The walk's state is discarded on disconnect, so it yields nothing afterwards.
    EXPECT_FALSE(link.NextAttendanceRecord(m, v));
}

// A log of 20000 records is large enough to span many chunks; every record must come back in log
// order and none may be missing.
TEST(WireLinkBulk, LoadsALogOfManyChunks) {
    ServedTerminal served(LogOf(20000));
    WireLink link(FastOptions());
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
    ASSERT_TRUE(link.LoadAttendanceLog(m));
    AttendanceValues v;
    int n = 0;
    for (; link.NextAttendanceRecord(m, v); ++n) {
        const AttendanceEntry& e = served.terminal.AttendanceLog()[static_cast<size_t>(n)];
        ASSERT_EQ(v.userNumber, e.user);
        ASSERT_EQ(v.minute, e.minute);
        ASSERT_EQ(v.year, e.year);
    }
    EXPECT_EQ(n, 20000);
}

TEST_F(WireLinkTcp, LoadsUsersWithTheirTexts) {
    ASSERT_TRUE(link.LoadUserIds(m));
    int32_t number = 0, privilege = 0;
    std::string name, password;
    bool enabled = false;
    for (const TerminalUser& expected : served.terminal.Users()) {
        ASSERT_TRUE(link.NextUserId(m, number, name, password, privilege, enabled));
        EXPECT_EQ(number, expected.number);
        EXPECT_EQ(name, expected.name);
        EXPECT_EQ(password, expected.password);
        EXPECT_EQ(privilege, expected.privilege);
        EXPECT_EQ(enabled, expected.enabled);
    }
    // An extra call after the last user returns false, which ends the walk.
    EXPECT_FALSE(link.NextUserId(m, number, name, password, privilege, enabled));
}

TEST_F(WireLinkTcp, ReadsWritesAndDeletesUsers) {
    std::string name, password;
    int32_t privilege = -1;
    bool enabled = false;
    ASSERT_TRUE(link.ReadUserInfo(m, 2, name, password, privilege, enabled));
    EXPECT_EQ(name, "Çağrı Öğüt");
    EXPECT_EQ(password, "4321");
    EXPECT_EQ(privilege, 1);
    EXPECT_TRUE(enabled);
    // Reading an unknown user fails and leaves the output arguments unchanged.
    EXPECT_FALSE(link.ReadUserInfo(m, 999, name, password, privilege, enabled));
    EXPECT_EQ(name, "Çağrı Öğüt");  // left as it was

    ASSERT_TRUE(link.WriteUserInfo(m, 55, "Gökçe Işık", "1", 2, true));
    const auto written = served.terminal.ReadUser(55);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->name, "Gökçe Işık");
    EXPECT_EQ(written->privilege, 2);

    // A name that is not UTF-8 is refused by the terminal and changes nothing.
    EXPECT_FALSE(link.WriteUserInfo(m, 56, "\xC3\x28", "", 0, true));
    EXPECT_FALSE(served.terminal.ReadUser(56));
    EXPECT_TRUE(link.IsConnected());

    // Deleting user 1 also removes its template at finger 0, and a second delete of the same user
    // fails.
    EXPECT_TRUE(link.DeleteUserRecord(m, 1, 0, 0));
    EXPECT_FALSE(served.terminal.ReadUser(1));
    EXPECT_FALSE(served.terminal.ReadTemplate(1, 0));
    EXPECT_FALSE(link.DeleteUserRecord(m, 1, 0, 0));
}

TEST_F(WireLinkTcp, TemplatesComeFromTheLoadUntilTheLinkChangesThem) {
    std::string text;
    int32_t length = 0;
    // Before any bulk load, a template is fetched from the terminal by its own request.
    ASSERT_TRUE(link.ReadFingerTemplate(m, 1, 5, text, length));  // asked one by one
    EXPECT_EQ(text, std::string(700, 'B'));
    EXPECT_EQ(length, 700);

    // After LoadAllTemplates, reads are answered from the loaded set; finger 8 of user 70000 was
    // not in it, so reading it fails.
    ASSERT_TRUE(link.LoadAllTemplates(m));
    ASSERT_TRUE(link.ReadFingerTemplate(m, 70000, 9, text, length));
    EXPECT_EQ(text, std::string(800, 'C'));
    EXPECT_FALSE(link.ReadFingerTemplate(m, 70000, 8, text, length));

    // A write reaches the terminal, and a read after it returns the new 300-byte text, not the one
    // from the load.
    ASSERT_TRUE(link.WriteFingerTemplate(m, 2, 3, std::string(300, 'W')));
    EXPECT_EQ(served.terminal.ReadTemplate(2, 3), std::string(300, 'W'));
    ASSERT_TRUE(link.ReadFingerTemplate(m, 2, 3, text, length));
    EXPECT_EQ(length, 300);

    EXPECT_TRUE(link.DeleteFingerTemplate(m, 2, 3));
    EXPECT_FALSE(link.ReadFingerTemplate(m, 2, 3, text, length));
    EXPECT_FALSE(link.DeleteFingerTemplate(m, 2, 3));
    // Writing a template for an unknown user is refused without dropping the link.
    EXPECT_FALSE(link.WriteFingerTemplate(m, 999, 0, "no such user"));
    EXPECT_TRUE(link.IsConnected());
}

TEST_F(WireLinkTcp, ReadsAndSetsTheClock) {
    ASSERT_TRUE(link.SetDeviceClock(m, 2031, 7, 15, 10, 20, 30));
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    ASSERT_TRUE(link.GetDeviceClock(m, y, mo, d, h, mi, s));
    EXPECT_EQ((std::array{y, mo, d, h, mi}), (std::array{2031, 7, 15, 10, 20}));
    // The seconds may read from 30 to 32, which allows up to two seconds between setting the clock
    // and reading it back.
    EXPECT_GE(s, 30);
    EXPECT_LE(s, 32);
}

// The order matters. Clearing administrators leaves all 4 users, with privilege 0. Clearing the
// log leaves the users. Clearing all data removes both the users and the templates.
TEST_F(WireLinkTcp, ClearCommandsClearTheTerminal) {
    ASSERT_TRUE(link.ClearAdministrators(m));
    for (const TerminalUser& user : served.terminal.Users()) EXPECT_EQ(user.privilege, 0);
    EXPECT_EQ(served.terminal.Users().size(), 4u);
    ASSERT_TRUE(link.ClearAttendanceLog(m));
    EXPECT_TRUE(served.terminal.AttendanceLog().empty());
    EXPECT_EQ(served.terminal.Users().size(), 4u);
    ASSERT_TRUE(link.ClearAllData(m));
    EXPECT_TRUE(served.terminal.Users().empty());
    EXPECT_TRUE(served.terminal.Templates().empty());
}

TEST_F(WireLinkTcp, AnotherMachineNumberTimesOutAndDisconnects) {
    int32_t value = -1;
    // The server ignores a request sent to machine m + 1, so the call waits out its timeout before
    // the link gives up.
    const auto elapsed = Elapsed([&] { EXPECT_FALSE(link.GetStatusValue(m + 1, 2, value)); });
    EXPECT_GE(elapsed, 290ms);
    EXPECT_LT(elapsed, 1000ms);
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(link.IsConnected());
    // The handshake said who is at the other end.
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::WrongMachine);
    // The detail reports the machine number learned in the handshake alongside the number the
    // request was sent to.
    EXPECT_EQ(link.LastFailure().detail, "bağlı cihazın numarası 5, istek 6 numarasına gitti");
    // The steps after it keep that reason, not "no connection"; hanging up
    // or connecting again forgets it.
    EXPECT_FALSE(link.LoadAttendanceLog(m + 1));
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::WrongMachine);
    EXPECT_EQ(link.LastFailure().detail, "bağlı cihazın numarası 5, istek 6 numarasına gitti");
    link.Disconnect();
    EXPECT_FALSE(link.SetLinkValue(m, 1));
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::NotConnected);
}

// A second client connecting to the same terminal takes it over; the first link's next call fails
// and leaves it disconnected.
TEST_F(WireLinkTcp, TheNewestClientTakesTheTerminalOver) {
    WireLink second(FastOptions());
    ASSERT_TRUE(second.ConnectNetwork("127.0.0.1", served.port));
    int32_t value = 0;
    EXPECT_TRUE(second.GetStatusValue(m, 2, value));
    EXPECT_FALSE(link.GetStatusValue(m, 2, value));
    EXPECT_FALSE(link.IsConnected());
}

TEST(WireLinkConnect, UnusableAddressesFailAtOnce) {
    // A port nobody listens on: bind one, then let it go.
    uint16_t freePort = 0;
    {
        ScriptedPeer peer([](const wire::Frame&) { return ScriptedPeer::Bytes{}; });
        freePort = peer.port;
    }
    WireLink link(FastOptions());
    struct Case {
        std::string address;
        int32_t port;
    };
    // The cases are a port with no listener, an unparsable address, an empty address, port 0, and
    // port 70000, which lies beyond the 16-bit port range.
    const std::array cases = {Case{"127.0.0.1", freePort}, Case{"not an address", 4370},
                              Case{"", 4370}, Case{"127.0.0.1", 0}, Case{"127.0.0.1", 70000}};
    for (const Case& c : cases) {
        const auto elapsed = Elapsed([&] { EXPECT_FALSE(link.ConnectNetwork(c.address, c.port)); });
        // Each of these must fail within 200 ms, with a non-empty detail explaining why.
        EXPECT_LT(elapsed, 200ms) << c.address << ":" << c.port;
        EXPECT_FALSE(link.IsConnected());
        EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::ConnectFailed);
        EXPECT_FALSE(link.LastFailure().detail.empty()) << c.address << ":" << c.port;
    }
}

// Peers that break the protocol in ways the real server never does.
TEST(WireLinkPeers, ASilentPeerEndsTheConnectWithinItsTimeout) {
    // This peer accepts the socket but never answers any frame, including the handshake.
    ScriptedPeer silent([](const wire::Frame&) { return ScriptedPeer::Bytes{}; });
    LinkOptions options = FastOptions();
    options.connectTimeout = 200ms;
    WireLink link(options);
    const auto elapsed =
        Elapsed([&] { EXPECT_FALSE(link.ConnectNetwork("127.0.0.1", silent.port)); });
    // The connect must end between 190 ms and 700 ms, that is, by its 200 ms timeout and not long
    // after it.
    EXPECT_GE(elapsed, 190ms);
    EXPECT_LT(elapsed, 700ms);
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::Timeout);
}

TEST(WireLinkPeers, APeerThatFallsSilentEndsTheCallWithinTheRequestTimeout) {
    // This peer answers only the handshake, so the connect succeeds and the status call must fail
    // by timing out.
    ScriptedPeer peer([](const wire::Frame& f) {
        return f.code == wire::RequestCode(wire::Code::Hello) ? ScriptedPeer::HelloReply(f, m)
                                                              : ScriptedPeer::Bytes{};
    });
    WireLink link(FastOptions());
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", peer.port));
    int32_t value = 0;
    const auto elapsed = Elapsed([&] { EXPECT_FALSE(link.GetStatusValue(m, 2, value)); });
    EXPECT_GE(elapsed, 290ms);
    EXPECT_LT(elapsed, 800ms);
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::Timeout);
}

// What the peer sends back to GetStatus(2), and whether the link accepts it.
TEST(WireLinkPeers, TakesOnlyTheReplyToItsOwnRequest) {
    using Bytes = ScriptedPeer::Bytes;
    // The helper builds a single frame from the given machine, sequence number, code and payload;
    // the request frame f is not used.
    const auto status = [](const wire::Frame& f, int32_t machine, uint16_t seq, uint8_t code,
                           const Bytes& payload) {
        Bytes out;
        wire::AppendFrame(out, machine, code, seq, payload);
        (void)f;
        return out;
    };
    const uint8_t reply = wire::ReplyCode(wire::Code::GetStatus);
    // A successful reply carrying the value 7; value therefore reads 7 only when the link accepts
    // the reply.
    const Bytes ok7 = wire::OkReply(wire::IntValue{7});
    struct Case {
        const char* name;
        std::function<Bytes(const wire::Frame&)> answer;
        bool accepted;
        bool stillConnected;
        LinkFailureKind failure;
    };
    // Garbage bytes, a reply to an older sequence number and an echo of the request are all
    // skipped before the real reply. A reply whose only sequence number is not ours times out.
    // Another machine's reply, a different reply code, or an undecodable body each fail and drop
    // the link. A failure status is a refusal and keeps the link.
    const std::array cases = {
        Case{"plain reply", [&](const wire::Frame& f) { return status(f, m, f.seq, reply, ok7); },
             true, true, LinkFailureKind::None},
        Case{"garbage first",
             [&](const wire::Frame& f) {
                 Bytes out = {0xA5, 0x00, 0xA5, 0x5A, 0x01, 0x02, 0x03};
                 const Bytes good = status(f, m, f.seq, reply, ok7);
                 out.insert(out.end(), good.begin(), good.end());
                 return out;
             },
             true, true, LinkFailureKind::None},
        Case{"stale reply, then ours",
             [&](const wire::Frame& f) {
                 Bytes out = status(f, m, static_cast<uint16_t>(f.seq - 1), reply,
                                    wire::OkReply(wire::IntValue{1}));
                 const Bytes good = status(f, m, f.seq, reply, ok7);
                 out.insert(out.end(), good.begin(), good.end());
                 return out;
             },
             true, true, LinkFailureKind::None},
        Case{"our request echoed, then the reply",
             [&](const wire::Frame& f) {
                 Bytes out = wire::EncodeFrame(f);
                 const Bytes good = status(f, m, f.seq, reply, ok7);
                 out.insert(out.end(), good.begin(), good.end());
                 return out;
             },
             true, true, LinkFailureKind::None},
        Case{"only a stale reply",
             [&](const wire::Frame& f) {
                 return status(f, m, static_cast<uint16_t>(f.seq + 1), reply, ok7);
             },
             false, false, LinkFailureKind::Timeout},
        Case{"another machine answers",
             [&](const wire::Frame& f) { return status(f, m + 1, f.seq, reply, ok7); }, false,
             false, LinkFailureKind::WrongMachine},
        Case{"reply to another request",
             [&](const wire::Frame& f) {
                 return status(f, m, f.seq, wire::ReplyCode(wire::Code::GetClock), ok7);
             },
             false, false, LinkFailureKind::Protocol},
        Case{"body that does not decode",
             [&](const wire::Frame& f) {
                 return status(f, m, f.seq, reply, Bytes{0, 0x80});
             },
             false, false, LinkFailureKind::Protocol},
        Case{"failure status",
             [&](const wire::Frame& f) { return status(f, m, f.seq, reply, Bytes{1}); }, false,
             true, LinkFailureKind::Refused},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer([&](const wire::Frame& f) {
            return f.code == wire::RequestCode(wire::Code::Hello) ? ScriptedPeer::HelloReply(f, m)
                                                                  : c.answer(f);
        });
        LinkOptions options = FastOptions();
        // Both timeouts are cut to 150 ms so the cases that never get an acceptable reply finish
        // quickly.
        options.requestTimeout = options.idleTimeout = 150ms;
        WireLink link(options);
        ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", peer.port)) << c.name;
        int32_t value = -1;
        EXPECT_EQ(link.GetStatusValue(m, 2, value), c.accepted) << c.name;
        EXPECT_EQ(value, c.accepted ? 7 : -1) << c.name;
        EXPECT_EQ(link.IsConnected(), c.stillConnected) << c.name;
        EXPECT_EQ(link.LastFailure().kind, c.failure)
            << c.name << ": " << LinkFailureText(link.LastFailure());
    }
}

TEST(WireLinkPeers, AHandshakeOfAnotherVersionIsRefused) {
    // Version 1 is the one whose end frame checked the item bytes again.
    ScriptedPeer peer([](const wire::Frame& f) {
        ScriptedPeer::Bytes out;
        // The handshake reply reports protocol version 1, and the link refuses it as a protocol
        // error whose detail gives both the version received and the version expected.
        wire::AppendFrame(out, m, wire::ReplyCode(wire::Code::Hello), f.seq,
                          wire::OkReply(wire::HelloReply{1, m, 65536}));
        return out;
    });
    WireLink link(FastOptions());
    EXPECT_FALSE(link.ConnectNetwork("127.0.0.1", peer.port));
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::Protocol);
    EXPECT_EQ(link.LastFailure().detail, "cihazın protokol sürümü 1, beklenen 2");
}

// Runs f on the server's loop, the only thread that may touch its terminal
// while it runs, and waits for it.
template <class F>
auto OnServer(ServedTerminal& served, F f) {
    // The task is posted to the server loop and the caller waits up to 5 s for it; get returns the
    // task's result, or rethrows anything the task threw.
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto done = task.get_future();
    served.server.Post([&task] { task(); });
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
    return done.get();
}

// For each case the whole log is read, then changed on the server thread by AfterLoad, and then
// erased by count and digest. Whether the erase succeeds, and which users' records remain, must
// match the case.
TEST(WireLinkErase, TheConditionalEraseTakesOnlyWhatWasRead) {
    for (const ConditionalEraseCase& c : ConditionalEraseCases()) {
        SCOPED_TRACE(c.name);
        ServedTerminal served(EraseCaseTerminal(m, c));
        WireLink link(FastOptions());
        ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
        ASSERT_TRUE(link.LoadAttendanceLog(m));
        std::vector<AttendanceValues> read;
        for (AttendanceValues v; link.NextAttendanceRecord(m, v);) read.push_back(v);
        OnServer(served, [&] { AfterLoad(served.terminal, c); });
        const auto [count, digest] = EraseRequestFor(read, c);
        EXPECT_EQ(link.ClearAttendanceRecords(m, count, digest), c.erased);
        EXPECT_EQ(OnServer(served, [&] { return UsersIn(served.terminal.AttendanceLog()); }),
                  c.usersLeft);
        EXPECT_TRUE(link.IsConnected()) << "a refused erase keeps the connection";
    }
}

// --- many personnel calls in one frame -------------------------------------------------

// How many frames the PC sent, from the wire trace.
size_t SentFrames(const std::string& tracePath) {
    const std::string text = ReadAll(tracePath);
    size_t frames = 0;
    // Each " > " in the trace marks one frame sent by the PC.
    for (size_t at = text.find(" > "); at != std::string::npos; at = text.find(" > ", at + 1))
        ++frames;
    return frames;
}

TEST(WireLinkBatch, DeletingThousandsOfUsersTakesAFewFrames) {
    TerminalState state;
    state.machineNumber = kMachine;
    constexpr int32_t kUsers = 3000;
    for (int32_t u = 1; u <= kUsers; ++u) {
        // Each of the 3000 users has a single template, at finger 4.
        state.users[u] = {u, "Kişi", "", 0, true, ""};
        state.templates[{u, 4}] = std::string(100, 'T');
    }
    ServedTerminal served(state);
    TempDir dir;
    LinkOptions options = FastOptions();
    options.trace = std::make_shared<WireTrace>(dir.File("trace.log"));
    WireLink link(options);
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", served.port));
    std::vector<PersonnelCall> calls;
    for (int32_t u = 1; u <= kUsers; ++u) {
        // Each user gets ten template deletes and one user delete, 11 calls in all, which makes
        // 33,000 calls.
        for (int32_t finger = 0; finger < 10; ++finger)
            calls.push_back(PersonnelCall::DeleteTemplate(u, finger));
        calls.push_back(PersonnelCall::DeleteUser(u));
    }
    std::vector<CallOutcome> outcomes;
    link.RunPersonnelCalls(m, calls, outcomes);
    ASSERT_EQ(outcomes.size(), calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        // Each user's one template and its record were there to delete.
        const bool held = calls[i].kind == PersonnelCall::Kind::DeleteUser || calls[i].finger == 4;
        ASSERT_EQ(outcomes[i], held ? CallOutcome::Done : CallOutcome::Refused) << i;
    }
    std::promise<size_t> left;
    // The user count is read on the server loop, and the promise carries it back to the test
    // thread.
    served.server.Post([&] { left.set_value(served.terminal.state().users.size()); });
    EXPECT_EQ(left.get_future().get(), 0u);
    EXPECT_TRUE(link.IsConnected());
    // The handshake and a handful of batches, not 33,000 requests.
    EXPECT_LE(SentFrames(dir.File("trace.log")), 10u);
}

// A terminal behind a script: the real request handler on a terminal of its
// own, except for what the test changes.
struct ScriptedTerminal {
    // The answer callback can replace the reply to any frame; when it returns nullopt, the real
    // handler answers. User 1 is written so template writes have a user to belong to.
    explicit ScriptedTerminal(
        std::function<std::optional<ScriptedPeer::Bytes>(const wire::Frame&)> answer = nullptr)
        : answer_(std::move(answer)) {
        terminal.WriteUser(1, "Bir", "", 0, true);
    }
    MemoryTerminal terminal{SmallTerminal()};
    ServerFaults faults;
    // Members are initialized in declaration order, so terminal and faults already exist when the
    // handler is bound to them.
    wire::RequestHandler handler{terminal, faults};
    std::atomic<int> batches{0}, singles{0};
    ScriptedPeer peer{[this](const wire::Frame& frame) {
        // The counters record how many batch requests and single template writes reached the peer.
        if (frame.code == wire::RequestCode(wire::Code::Batch)) ++batches;
        if (frame.code == wire::RequestCode(wire::Code::WriteTemplate)) ++singles;
        if (answer_)
            if (auto bytes = answer_(frame)) return *bytes;
        const auto reply = handler.Handle(frame, false);
        return reply ? reply->bytes : ScriptedPeer::Bytes{};
    }};

  private:
    std::function<std::optional<ScriptedPeer::Bytes>(const wire::Frame&)> answer_;
};

std::vector<PersonnelCall> TemplateWrites(int count) {
    std::vector<PersonnelCall> calls;
    for (int i = 0; i < count; ++i)
        calls.push_back(PersonnelCall::WriteTemplate(1, i % 10, std::string(2000, 'a' + i % 26)));
    return calls;
}

TEST(WireLinkBatch, AnOlderTerminalGetsTheCallsOneByOne) {
    // This terminal answers every Batch request with Unsupported and passes every other frame to
    // the real handler.
    ScriptedTerminal older([](const wire::Frame& frame) -> std::optional<ScriptedPeer::Bytes> {
        if (frame.code != wire::RequestCode(wire::Code::Batch)) return std::nullopt;
        ScriptedPeer::Bytes out;
        wire::AppendFrame(out, kMachine, wire::ReplyCode(wire::Code::Batch), frame.seq,
                          wire::ReplyPayload(wire::Status::Unsupported));
        return out;
    });
    WireLink link(FastOptions());
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", older.peer.port));
    const std::vector<PersonnelCall> calls = TemplateWrites(40);
    std::vector<CallOutcome> outcomes;
    link.RunPersonnelCalls(m, calls, outcomes);
    // After the batch is refused, each of the 40 template writes goes out as its own request and
    // succeeds.
    EXPECT_EQ(outcomes, std::vector<CallOutcome>(40, CallOutcome::Done));
    EXPECT_EQ(older.batches, 1);  // asked once per connection
    EXPECT_EQ(older.singles, 40);
    // A second run on the same connection sends no new batch request and 40 more single writes.
    link.RunPersonnelCalls(m, calls, outcomes);
    EXPECT_EQ(older.batches, 1);
    EXPECT_EQ(older.singles, 80);
}

TEST(WireLinkBatch, ATerminalThatStopsAnsweringLeavesTheRestNotDone) {
    std::atomic<int> answered{0};
    // The first batch is answered by the real handler, and the second gets no reply.
    ScriptedTerminal dying([&](const wire::Frame& frame) -> std::optional<ScriptedPeer::Bytes> {
        // The second batch is never answered.
        if (frame.code == wire::RequestCode(wire::Code::Batch) && ++answered > 1)
            return ScriptedPeer::Bytes{};
        return std::nullopt;
    });
    WireLink link(FastOptions());
    ASSERT_TRUE(link.ConnectNetwork("127.0.0.1", dying.peer.port));
    const std::vector<PersonnelCall> calls = TemplateWrites(100);  // 2 KB each: 3 frames
    std::vector<CallOutcome> outcomes;
    link.RunPersonnelCalls(m, calls, outcomes);
    ASSERT_EQ(outcomes.size(), calls.size());
    const auto done = std::count(outcomes.begin(), outcomes.end(), CallOutcome::Done);
    EXPECT_GT(done, 0);
    EXPECT_LT(done, 100);
    // The outcomes form one Done prefix followed by a NotDone tail, so the calls that were done
    // come before any that were not.
    EXPECT_TRUE(std::all_of(outcomes.begin(), outcomes.begin() + done,
                            [](CallOutcome o) { return o == CallOutcome::Done; }));
    EXPECT_TRUE(std::all_of(outcomes.begin() + done, outcomes.end(),
                            [](CallOutcome o) { return o == CallOutcome::NotDone; }));
    EXPECT_FALSE(link.IsConnected());
    // A batch that was never answered ends as a Timeout and drops the link.
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::Timeout);
    // A later call keeps the reason the terminal went away for.
    EXPECT_FALSE(link.SetLinkValue(m, 1));
    EXPECT_EQ(link.LastFailure().kind, LinkFailureKind::Timeout);
    // The kept detail must not mention "Batch".
    EXPECT_EQ(link.LastFailure().detail.find("Batch"), std::string::npos)
        << link.LastFailure().detail;
}

TEST(WireLinkBatch, ADamagedBatchChangesNothing) {
    MemoryTerminal terminal(SmallTerminal());
    ServerFaults faults;
    wire::RequestHandler handler(terminal, faults);
    wire::PayloadWriter w;
    // The hand-built batch holds two calls: a valid deletion of user 1, then ClearAllData.
    w.Count(2);
    w.U8(wire::RequestCode(wire::Code::DeleteUser));
    wire::Encode(w, wire::DeleteUserRequest{1, 0, 0});
    w.U8(wire::RequestCode(wire::Code::ClearAllData));  // not a call a batch may carry
    wire::Frame request{kMachine, wire::RequestCode(wire::Code::Batch), 7, w.Take()};
    const auto reply = handler.Handle(request, false);
    ASSERT_TRUE(reply);
    wire::FrameDecoder decoder;
    decoder.Feed(reply->bytes);
    const auto frame = decoder.Next();
    ASSERT_TRUE(frame);
    const auto split = wire::SplitReplyPayload(frame->payload);
    ASSERT_TRUE(split);
    // The whole batch is answered as Malformed, and user 1 still exists, so the valid first call
    // was not applied either.
    EXPECT_EQ(split->status, wire::Status::Malformed);
    EXPECT_TRUE(terminal.ReadUser(1).has_value());
}

}  // namespace
}  // namespace aktarim::test
