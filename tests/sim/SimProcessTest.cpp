// Runs the built terminal-sim as its own process, as `make run` and the
// integration tests do, and talks to it through the production WireLink.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "TempDir.h"
#include "terminal/WireLink.h"

using namespace aktarim;
using namespace std::chrono_literals;
using aktarim::test::Process;
using aktarim::test::TempDir;

namespace {

// Runs the built terminal-sim binary as a child process on a loopback port, and in some tests on a
// pseudo-terminal, then talks to it through WireLink over TCP or serial. After the simulator
// stops, the tests inspect its state file with the binary's own dump subcommand. RunningSim owns
// one such process: it deletes the old port file, starts the binary, waits for a "ready" line and
// reads the chosen port from the file. Stop sends a signal and collects the exit status, and the
// destructor stops any simulator a test left running. The tests seed users, records and templates,
// exercise fault, baud, clock and punch flags, and compare what came over the link with what the
// dump shows.
const std::string kSim = AKTARIM_BINARY_DIR "/src/sim/terminal-sim";
// Passed as --machine and used as the machine number in link calls; the restart test shows the
// simulator answers only the number it was started with.
constexpr int32_t kMachine = 5;

// These short limits let the expected failures (refused connection, wrong machine, a waiting
// second connection) return within seconds. The 500 ms request timeout still leaves room for the
// 300 ms reply delay tested below.
LinkOptions ShortTimeouts() {
    LinkOptions options;
    options.connectTimeout = 2000ms;
    options.requestTimeout = 500ms;
    options.idleTimeout = 1000ms;
    return options;
}

// A running simulator on a free loopback port; stopped with SIGTERM at the end.
class RunningSim {
  public:
    // The port file of an earlier simulator in the same folder goes before
    // this one starts: removed afterwards, it might be the new port that goes.
    RunningSim(const TempDir& dir, std::vector<std::string> extra)
        : portFile_(FreshPortFile(dir)), process_(Args(std::move(extra))) {
        // Ready requires that the child launched and printed a "ready" line within 10 seconds; the
        // port file is read only after that line.
        ready_ = process_.started() && process_.WaitForLine("ready", 10s);
        if (!ready_) return;
        // If the file is missing or holds no number, port_ stays 0 and ready() reports false.
        std::ifstream in(portFile_);
        in >> port_;
    }
    // A failed ASSERT returns early from a test, so this keeps the simulator from being left
    // running.
    ~RunningSim() {
        if (!stopped_) Stop();
    }

    // Both the ready line and a positive port read from the file are required.
    bool ready() const { return ready_ && port_ > 0; }
    int port() const { return port_; }

    // Sends the signal and returns the exit status (nullopt: no clean exit in time).
    std::optional<int> Stop(int signalNumber = SIGTERM) {
        // Set before signalling so the destructor never signals or waits a second time, even when
        // Wait times out.
        stopped_ = true;
        process_.Signal(signalNumber);
        return process_.Wait(5s);
    }

    // A failed connect is only a non-fatal expectation; the link is still returned, so later calls
    // on it fail and report the cause.
    std::unique_ptr<WireLink> Connect() {
        auto link = std::make_unique<WireLink>(ShortTimeouts());
        EXPECT_TRUE(link->ConnectNetwork("127.0.0.1", port_));
        return link;
    }

  private:
    // Used in the member initializer list. portFile_ is declared before process_, so the stale
    // file is gone before the child starts.
    static std::string FreshPortFile(const TempDir& dir) {
        const std::string path = dir.File("port");
        std::filesystem::remove(path);
        return path;
    }

    std::vector<std::string> Args(std::vector<std::string> extra) const {
        // Port 0 makes the OS choose a free port, which the simulator reports through the port
        // file; test-specific flags follow the fixed ones.
        std::vector<std::string> args = {kSim, "--listen", "127.0.0.1:0", "--port-file", portFile_};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Must stay declared before process_: Args reads it while process_ is being constructed.
    std::string portFile_;
    Process process_;
    bool ready_ = false;
    bool stopped_ = false;
    int port_ = 0;
};

// `terminal-sim dump` of a state file, parsed.
nlohmann::json Dump(const std::string& state) {
    // Reads all of standard output within 10 seconds and expects the dump to exit with status 0.
    Process dump({kSim, "dump", "--state", state});
    const auto out = dump.ReadAll(10s);
    EXPECT_EQ(dump.Wait(5s), 0);
    if (!out) return {};
    // Exceptions are disabled, so malformed output parses to a discarded value instead of
    // throwing, and the callers' is_object checks fail. With no output the function returns a null
    // value.
    return nlohmann::json::parse(*out, nullptr, false);
}

// The signal test expects 40 templates from these flags, that is 2 for each of the 20 users, along
// with 300 records.
std::vector<std::string> Seeded(const std::string& state, int seed = 42,
                                int32_t machine = kMachine) {
    return {"--state",          state, "--machine",      std::to_string(machine),
            "--seed-users",     "20",  "--seed-records", "300",
            "--seed-templates", "2",   "--seed",         std::to_string(seed)};
}

// Parameterised by the signal used to stop the simulator.
class StopSignal : public testing::TestWithParam<int> {};

}  // namespace

// Whatever the simulator served over the link must match what it saved on a signal stop: counts,
// user order and names.
TEST_P(StopSignal, ServesItsStateAndExitsCleanly) {
    TempDir dir;
    const std::string state = dir.File("state.db");
    RunningSim sim(dir, Seeded(state));
    ASSERT_TRUE(sim.ready());

    auto link = sim.Connect();
    int32_t users = 0, records = 0;
    ASSERT_TRUE(link->GetStatusValue(kMachine, kStatusUserCount, users));
    ASSERT_TRUE(link->GetStatusValue(kMachine, kStatusRecordCount, records));
    EXPECT_EQ(users, 20);
    EXPECT_EQ(records, 300);
    ASSERT_TRUE(link->LoadUserIds(kMachine));
    std::vector<std::pair<int32_t, std::string>> listed;
    int32_t number = 0, privilege = 0;
    std::string name, password;
    bool enabled = false;
    // The loop is capped at 100 entries, so a list that never ends cannot hang the test; with 20
    // seeded users the list ends first.
    while (listed.size() < 100 &&
           link->NextUserId(kMachine, number, name, password, privilege, enabled))
        listed.emplace_back(number, name);
    link->Disconnect();

    // Exit status 0 for both SIGTERM and SIGINT; the dump below then checks that the state was
    // written.
    EXPECT_EQ(sim.Stop(GetParam()), 0);

    const nlohmann::json dump = Dump(state);
    ASSERT_TRUE(dump.is_object());
    EXPECT_EQ(dump["machine"], kMachine);
    ASSERT_EQ(dump["users"].size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(dump["users"][i]["number"], listed[i].first);
        EXPECT_EQ(dump["users"][i]["name"], listed[i].second);
    }
    EXPECT_EQ(dump["templates"].size(), 40u);
    EXPECT_EQ(dump["records"].size(), 300u);
}

// The name generator turns each parameter into a "SIGTERM" or "SIGINT" test name.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

TEST(TerminalSimProcess, StateSurvivesARestartAndOnlyAnEmptyStateIsSeeded) {
    TempDir dir;
    const std::string state = dir.File("state.db");
    {
        RunningSim sim(dir, Seeded(state, 42));
        ASSERT_TRUE(sim.ready());
        ASSERT_EQ(sim.Stop(), 0);
    }
    // The first run seeded the empty file; this dump is the reference for the rest of the test.
    const nlohmann::json first = Dump(state);
    ASSERT_EQ(first["records"].size(), 300u);

    // The same seed in a fresh state gives the same dump.
    const std::string twin = dir.File("twin.db");
    {
        RunningSim sim(dir, Seeded(twin, 42));
        ASSERT_TRUE(sim.ready());
        ASSERT_EQ(sim.Stop(), 0);
    }
    // Equal JSON from a different file with the same seed shows that seeding is deterministic.
    EXPECT_EQ(Dump(twin), first);

    // Another seed on the filled state changes nothing; --machine does.
    {
        // This run has a different seed and machine 9 on the already filled state. The dump
        // afterwards must show the old users and templates under the new machine number.
        RunningSim sim(dir, Seeded(state, 43, 9));
        ASSERT_TRUE(sim.ready());
        auto link = sim.Connect();
        int32_t records = 0;
        EXPECT_FALSE(link->GetStatusValue(kMachine, kStatusRecordCount, records))
            << "the old number is no longer answered";
        // The request for machine 9 goes over a newly made connection, not the one that just saw
        // the refused request.
        ASSERT_TRUE(link->ConnectNetwork("127.0.0.1", sim.port()));
        ASSERT_TRUE(link->GetStatusValue(9, kStatusRecordCount, records));
        EXPECT_EQ(records, 300);
        // After the restart, the dump must show no records while users and templates are
        // unchanged, so the clear was persisted.
        ASSERT_TRUE(link->ClearAttendanceLog(9));
        link->Disconnect();
        ASSERT_EQ(sim.Stop(), 0);
    }
    const nlohmann::json after = Dump(state);
    EXPECT_EQ(after["machine"], 9);
    EXPECT_EQ(after["users"], first["users"]);
    EXPECT_EQ(after["templates"], first["templates"]);
    EXPECT_TRUE(after["records"].empty()) << "the clear reached the file";
}

TEST(TerminalSimProcess, SerialLinkPointsAtAPseudoTerminalSpeakingTheProtocol) {
    TempDir dir;
    const std::string link = dir.File("ttySIM");
    // An old link from an earlier run is replaced.
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    {
        RunningSim sim(dir, {"--serial-link", link, "--machine", "3", "--seed-users", "4",
                             "--seed-records", "12"});
        ASSERT_TRUE(sim.ready());
        const auto target = std::filesystem::read_symlink(link).string();
        // rfind with position 0 returns 0 only when the target starts with "/dev/pts/".
        EXPECT_EQ(target.rfind("/dev/pts/", 0), 0u) << target;

        LinkOptions options = ShortTimeouts();
        // Serial port 2 is looked up at index 1 here, as port 1 is at index 0 in the tests below.
        options.serialDevices[1] = link;
        WireLink serial(options);
        ASSERT_TRUE(serial.ConnectSerial(2, 3, 115200));
        int32_t records = 0;
        EXPECT_TRUE(serial.GetStatusValue(3, kStatusRecordCount, records));
        EXPECT_EQ(records, 12);
        serial.Disconnect();
        ASSERT_EQ(sim.Stop(), 0);
    }
    // The symlink must be removed when the simulator stops.
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link goes with the terminal";
}

TEST(TerminalSimProcess, BaudThrottlesTheSerialLine) {
    TempDir dir;
    const std::string link = dir.File("ttySIM");
    RunningSim sim(dir, {"--serial-link", link, "--baud", "19200", "--seed-users", "1",
                         "--seed-templates", "1"});
    ASSERT_TRUE(sim.ready());
    LinkOptions options = ShortTimeouts();
    options.serialDevices[0] = link;
    WireLink serial(options);
    ASSERT_TRUE(serial.ConnectSerial(1, 1, 19200));
    // One template of at least 500 characters at 1,920 bytes a second.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(serial.LoadAllTemplates(1));
    // 19,200 baud at ten bits a byte is 1,920 bytes a second, so 500 characters take about 260 ms;
    // 250 ms is just below that minimum.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    serial.Disconnect();
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(TerminalSimProcess, FaultFlagsReachTheServer) {
    struct Case {
        const char* label;
        std::vector<std::string> flags;
        std::function<void(RunningSim&)> check;
    };
    // Each case is a flag, its arguments and a check that runs against a simulator seeded with 5
    // users and 30 records.
    const std::array<Case, 8> cases = {{
        {"--refuse",
         {"--refuse"},
         [](RunningSim& sim) {
             WireLink link(ShortTimeouts());
             // With --refuse the connect itself must fail.
             EXPECT_FALSE(link.ConnectNetwork("127.0.0.1", sim.port()));
         }},
        {"--fail-clear",
         {"--fail-clear"},
         [](RunningSim& sim) {
             auto link = sim.Connect();
             EXPECT_FALSE(link->ClearAttendanceLog(kMachine));
             // The erase of what was read is refused as well.
             ASSERT_TRUE(link->LoadAttendanceLog(kMachine));
             std::vector<AttendanceValues> read;
             for (AttendanceValues v; link->NextAttendanceRecord(kMachine, v);) read.push_back(v);
             // The clear is given the count read and the digest of those records, the same request
             // LoadAndErase makes.
             EXPECT_FALSE(link->ClearAttendanceRecords(kMachine, static_cast<uint32_t>(read.size()),
                                                       RecordsDigest(read)));
             int32_t records = 0;
             EXPECT_TRUE(link->GetStatusValue(kMachine, kStatusRecordCount, records));
             // Both refused clears left all 30 seeded records in place.
             EXPECT_EQ(records, 30);
         }},
        {"--drop-after-records",
         {"--drop-after-records", "10"},
         [](RunningSim& sim) {
             auto link = sim.Connect();
             // Dropping after 10 of the 30 records fails the load, and no record can be taken
             // afterwards.
             EXPECT_FALSE(link->LoadAttendanceLog(kMachine));
             AttendanceValues v;
             EXPECT_FALSE(link->NextAttendanceRecord(kMachine, v));
         }},
        {"--wrong-machine",
         {"--wrong-machine"},
         [](RunningSim& sim) {
             WireLink link(ShortTimeouts());
             // The result is ignored: the check is that a request for kMachine fails when the
             // simulator answers as the wrong machine.
             link.ConnectNetwork("127.0.0.1", sim.port());
             int32_t users = 0;
             EXPECT_FALSE(link.GetStatusValue(kMachine, kStatusUserCount, users));
         }},
        {"--fail-writes-after",
         {"--fail-writes-after", "2"},
         [](RunningSim& sim) {
             auto link = sim.Connect();
             // Two writes are stored, user or template alike; the third and
             // every later one is refused.
             EXPECT_TRUE(link->WriteUserInfo(kMachine, 901, "Bir", "", 0, true));
             EXPECT_TRUE(link->WriteFingerTemplate(kMachine, 901, 0, std::string(600, 'T')));
             EXPECT_FALSE(link->WriteUserInfo(kMachine, 902, "Iki", "", 0, true));
             EXPECT_FALSE(link->WriteFingerTemplate(kMachine, 901, 1, std::string(600, 'U')));
             std::string name, password;
             int32_t privilege = 0;
             bool enabled = false;
             // Only user 901 was stored, so only that read succeeds.
             EXPECT_TRUE(link->ReadUserInfo(kMachine, 901, name, password, privilege, enabled));
             EXPECT_FALSE(link->ReadUserInfo(kMachine, 902, name, password, privilege, enabled));
         }},
        {"--reply-delay-ms",
         {"--reply-delay-ms", "300"},
         [](RunningSim& sim) {
             auto link = sim.Connect();
             const auto start = std::chrono::steady_clock::now();
             int32_t users = 0;
             EXPECT_TRUE(link->GetStatusValue(kMachine, kStatusUserCount, users));
             // The 300 ms delay is shorter than the 500 ms request timeout, so the request
             // succeeds but takes at least that long.
             EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
         }},
        {"--one-connection",
         {"--one-connection"},
         [](RunningSim& sim) {
             auto first = sim.Connect();
             // The second waits unanswered while the first is open.
             WireLink second(ShortTimeouts());
             // This connect gives up within the 2-second connect timeout while the first link is
             // open, then succeeds once it closes.
             EXPECT_FALSE(second.ConnectNetwork("127.0.0.1", sim.port()));
             first->Disconnect();
             EXPECT_TRUE(second.ConnectNetwork("127.0.0.1", sim.port()));
         }},
        {"--chunk-bytes",
         {"--chunk-bytes", "40"},
         [](RunningSim& sim) {
             auto link = sim.Connect();
             int reports = 0;
             // Progress calls are only counted; the second callback is left empty.
             link->WatchLoads({[&reports](uint64_t, uint64_t) { ++reports; }, nullptr});
             ASSERT_TRUE(link->LoadAttendanceLog(kMachine));
             // The announcement and one report per part: 30 records of
             // some ten bytes in parts of at most 40.
             EXPECT_GE(reports, 1 + 30 * 10 / 40);
         }},
    }};
    // Each case gets its own folder and simulator, and SCOPED_TRACE labels failures with the flag.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::vector<std::string> args = {"--machine", std::to_string(kMachine), "--seed-users",
                                         "5",         "--seed-records",         "30"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        RunningSim sim(dir, args);
        ASSERT_TRUE(sim.ready());
        c.check(sim);
        EXPECT_EQ(sim.Stop(), 0);
    }
}

TEST(TerminalSimProcess, ClockOffsetStartsAnEmptyTerminalThatFarFromThePc) {
    TempDir dir;
    const std::string state = dir.File("state.db");
    {
        // No seed flags, so the state starts empty and holds only the clock offset of minus 5,400
        // seconds.
        RunningSim sim(dir, {"--state", state, "--clock-offset", "-5400"});
        ASSERT_TRUE(sim.ready());
        ASSERT_EQ(sim.Stop(), 0);
    }
    EXPECT_EQ(Dump(state)["clockOffsetSeconds"], -5400);
}

// Each command line must exit non-zero without printing "ready". The missing state file must not
// be created, and the text file passed as serial link and as state must keep its content.
TEST(TerminalSimProcess, BadCommandLinesFailWithoutTouchingAnything) {
    TempDir dir;
    const std::string missing = dir.File("missing.db");
    const std::string precious = dir.File("precious.txt");
    std::ofstream(precious) << "keep me\n";
    const std::array<std::vector<std::string>, 6> cases = {{
        {kSim, "--listen", "no-port-here"},
        {kSim, "--listen", "127.0.0.1:70000"},
        {kSim, "--seed-templates", "11"},
        {kSim, "dump", "--state", missing},
        {kSim, "--listen", "127.0.0.1:0", "--serial-link", precious},
        {kSim, "--listen", "127.0.0.1:0", "--state", precious},
    }};
    for (const auto& args : cases) {
        // Failures are labelled by the last argument of the command line.
        SCOPED_TRACE(args.back());
        Process sim(args);
        ASSERT_TRUE(sim.started());
        // The 5-second wait for "ready" must time out before the exit status is collected.
        EXPECT_FALSE(sim.WaitForLine("ready", 5s));
        const auto status = sim.Wait(5s);
        ASSERT_TRUE(status.has_value());
        EXPECT_NE(*status, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
    std::ifstream in(precious);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "keep me");
}

namespace {

// One transfer as the engine makes it: load, read every record, erase
// exactly those. Returns how many were read (nullopt when something failed).
std::optional<size_t> LoadAndErase(WireLink& link, int32_t machine) {
    // Returns nullopt when the load or the clear fails; an empty log gives 0 if the clear of zero
    // records succeeds.
    if (!link.LoadAttendanceLog(machine)) return std::nullopt;
    std::vector<AttendanceValues> read;
    for (AttendanceValues v; link.NextAttendanceRecord(machine, v);) read.push_back(v);
    if (!link.ClearAttendanceRecords(machine, static_cast<uint32_t>(read.size()),
                                     RecordsDigest(read)))
        return std::nullopt;
    return read.size();
}

}  // namespace

TEST(TerminalSimProcess, PunchesWhileTheLogIsSentStayForTheNextTransfer) {
    TempDir dir;
    const std::string state = dir.File("state.db");
    const std::string line = dir.File("ttyS");
    // 1,500 records at 115,200 baud keep the serial load busy long enough for many 2 ms punches to
    // arrive during it.
    constexpr int kSeeded = 1500;
    // 115,200 baud carries the log in about a second and a half: punches
    // every 2 ms come while it is on the line.
    RunningSim sim(dir, {"--state", state, "--machine", "5", "--seed-users", "20", "--seed-records",
                         std::to_string(kSeeded), "--serial-link", line, "--baud", "115200",
                         "--punch-every-ms", "2"});
    ASSERT_TRUE(sim.ready());
    LinkOptions options = ShortTimeouts();
    options.serialDevices[0] = line;
    WireLink serial(options);
    // Serial port 1 resolves to serialDevices[0], the simulator's link.
    ASSERT_TRUE(serial.ConnectSerial(1, kMachine, 115200));

    size_t read = 0;
    int32_t before = 0, after = 0;
    ASSERT_TRUE(serial.GetStatusValue(kMachine, kStatusRecordCount, before));
    // The load is one snapshot: the link checks that the count it was
    // announced is the count that came.
    const std::optional<size_t> first = LoadAndErase(serial, kMachine);
    ASSERT_TRUE(first);
    read += *first;
    ASSERT_TRUE(serial.GetStatusValue(kMachine, kStatusRecordCount, after));
    // Punches made between the status request and the load may already be in the snapshot, so the
    // first read can exceed the earlier count.
    EXPECT_GE(*first, static_cast<size_t>(before));
    EXPECT_GT(after, 0) << "the punches made while the log was sent stay on the terminal";

    // A second and third transfer over TCP take what came since.
    auto tcp = sim.Connect();
    // The TCP link is used while the serial link is still open; each round waits 50 ms so new
    // punches arrive first.
    for (int round = 0; round < 2; ++round) {
        std::this_thread::sleep_for(50ms);
        const std::optional<size_t> more = LoadAndErase(*tcp, kMachine);
        ASSERT_TRUE(more) << "round " << round;
        read += *more;
    }
    serial.Disconnect();
    tcp->Disconnect();
    ASSERT_EQ(sim.Stop(), 0);

    const nlohmann::json dump = Dump(state);
    ASSERT_TRUE(dump.is_object());
    const int64_t punches = dump["punchesAdded"].get<int64_t>();
    // At one punch every 2 ms, 100 punches need only about 0.2 seconds of running time.
    EXPECT_GT(punches, 100);
    // Every record was read exactly once or is still on the terminal.
    EXPECT_EQ(static_cast<int64_t>(read + dump["records"].size()), kSeeded + punches);
}
