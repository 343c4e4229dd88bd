// aktarim-cli and the wire: --trace writes one well-formed line per frame,
// and devices that answer with nothing but noise end within their own
// timeouts without holding up the devices after them.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "HostilePeer.h"
#include "LoopbackListener.h"
#include "Process.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "terminal/ConnectionRules.h"

using namespace aktarim;
using namespace std::chrono_literals;
using aktarim::test::HostilePeer;
using aktarim::test::Process;
using aktarim::test::ReadAll;
using aktarim::test::TempDir;
using aktarim::test::WriteAll;

namespace {

const std::string kBin = AKTARIM_BINARY_DIR;
const std::string kSim = kBin + "/src/sim/terminal-sim";
const std::string kCli = kBin + "/src/cli/aktarim-cli";

using Sim = test::SimProcess;

Sim StartSim(const TempDir& dir, std::vector<std::string> extra) {
    return test::StartSimProcess(dir, "sim", extra, false);
}

std::string EthernetDevice(int n, const std::string& name, int machine, const std::string& port) {
    std::ostringstream s;
    s << "[cihaz" << n << "]\r\nadi=" << name << "\r\nbaglantitipi=Ethernet\r\nmakineno=" << machine
      << "\r\nportno=Com1\r\nbaudrate=115200\r\nipadres=127.0.0.1\r\nipport=" << port
      << "\r\nparola=\r\ngcdurum=Standart\r\n";
    return s.str();
}

struct CliRun {
    int status;
    std::string output;
    std::chrono::milliseconds took;
};

CliRun RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), kCli);
    const auto start = std::chrono::steady_clock::now();
    Process cli(args);
    auto out = cli.ReadAll(60s);
    const auto status = cli.Wait(10s);
    return {status.value_or(-1), out.value_or(""),
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(CliTrace, ATransferFillsTheTraceWithOneWellFormedLinePerFrame) {
    TempDir dir;
    Sim sim = StartSim(
        dir, {"--machine", "3", "--seed", "7", "--seed-users", "5", "--seed-records", "2000"});
    WriteAll(dir.File("cihazlar.ini"), "[ayarlar]\r\ndosya=" + dir.File("qb400.txt") +
                                           "\r\nsilkontrol=0\r\n" +
                                           EthernetDevice(1, "Kapi", 3, sim.port));
    const std::string trace = dir.File("t.log");
    const CliRun run = RunCli({"--home", dir.path(), "--trace", trace, "transfer"});
    ASSERT_EQ(run.status, 0) << run.output;

    const std::regex line(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ([<>]) m=(-?\d+) code=([0-9A-F]{2}) len=(\d+) seq=(\d+) 127\.0\.0\.1:\d+\r)");
    std::vector<std::string> codes;  // direction and code, in order
    std::string loadSeq;
    size_t chunks = 0;
    const std::vector<std::string> lines = Lines(ReadAll(trace));
    for (const std::string& text : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        const std::string code = m[3];
        codes.push_back(m[1].str() + code);
        // The handshake goes to anyone; everything after it to machine 3.
        EXPECT_EQ(m[2], code == "01" ? "0" : "3") << text;
        if (code == "10") loadSeq = m[5];
        if (code == "90" || code == "F0" || code == "F1") {
            EXPECT_EQ(m[5], loadSeq) << text;
        }
        if (code == "F0") {
            ++chunks;
            EXPECT_GT(std::stoul(m[4].str()), 1000u) << "a chunk carries many records";
        }
    }
    ASSERT_GE(codes.size(), 6u);
    EXPECT_EQ(codes[0], ">01");
    EXPECT_EQ(codes[1], "<81");
    const auto has = [&](const std::string& c) {
        return std::find(codes.begin(), codes.end(), c) != codes.end();
    };
    EXPECT_TRUE(has(">10") && has("<90") && has("<F1")) << lines.size() << " lines";
    // 2,000 records of about 10 bytes each come in chunks of about 8 KiB.
    EXPECT_GE(chunks, 2u);

    // A second run adds to the trace and keeps what was there.
    const CliRun again = RunCli({"--home", dir.path(), "--trace", trace, "test"});
    EXPECT_EQ(again.status, 0) << again.output;
    const std::vector<std::string> after = Lines(ReadAll(trace));
    EXPECT_EQ(after.size(), lines.size() + 2) << "the test's handshake, out and back";
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), after.begin()));
}

TEST(CliTrace, ATraceThatCannotBeOpenedStopsBeforeAnyDeviceIsContacted) {
    TempDir dir;
    WriteAll(dir.File("cihazlar.ini"), EthernetDevice(1, "Kapi", 1, "1"));
    const CliRun run =
        RunCli({"--home", dir.path(), "--trace", dir.File("no/such/folder/t.log"), "test"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "") << "no device line is printed";
}

// Peers that send only noise after the handshake request: random bytes as
// fast as the socket takes them, and a frame marker trickled byte by byte.
TEST(CliHostileDevices, EachEndsWithinItsTimeoutsAndTheNextDeviceIsServed) {
    const auto flood = [](const wire::Frame&, HostilePeer::Sender& s) {
        std::mt19937 random(5);
        HostilePeer::Bytes block(64 * 1024);
        for (uint8_t& b : block) b = static_cast<uint8_t>(random());
        while (s.Send(block)) {
        }
    };
    const auto trickle = [](const wire::Frame&, HostilePeer::Sender& s) {
        for (int i = 0; s.Send({i % 2 == 0 ? wire::kMarker0 : wire::kMarker1}); ++i)
            std::this_thread::sleep_for(2ms);
    };
    HostilePeer flooding(flood, 10s);
    HostilePeer trickling(trickle, 10s);
    TempDir dir;
    Sim sim = StartSim(dir, {"--machine", "1", "--seed", "3", "--seed-records", "50"});
    constexpr int kTimeoutMs = 300;
    const std::string timeouts = "[zamanasimi]\r\nbaglanti=" + std::to_string(kTimeoutMs) +
                                 "\r\nistek=" + std::to_string(kTimeoutMs) +
                                 "\r\nbekleme=" + std::to_string(kTimeoutMs) + "\r\n";
    WriteAll(dir.File("cihazlar.ini"),
             "[ayarlar]\r\ndosya=" + dir.File("qb400.txt") + "\r\nsilkontrol=0\r\n" + timeouts +
                 EthernetDevice(1, "Sel", 1, std::to_string(flooding.port)) +
                 EthernetDevice(2, "Damla", 1, std::to_string(trickling.port)) +
                 EthernetDevice(3, "Kapi", 1, sim.port));

    // Each hostile device may take twice its connect timeout; the real one
    // and the program's start get a second between them.
    const auto bound = std::chrono::milliseconds(2 * 2 * kTimeoutMs) + 1000ms;
    for (const char* command : {"test", "transfer"}) {
        SCOPED_TRACE(command);
        const CliRun run = RunCli({"--home", dir.path(), command});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_LT(run.took, bound) << run.took.count() << " ms\n" << run.output;
        const std::vector<std::string> lines = Lines(run.output);
        ASSERT_EQ(lines.size(), 3u) << run.output;
        EXPECT_EQ(lines[0].rfind(std::string("1\tSel\t") + kConnectFailedText, 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind(std::string("2\tDamla\t") + kConnectFailedText, 0), 0u)
            << lines[1];
        EXPECT_EQ(lines[2].rfind(std::string("3\tKapi\t") + kConnectedText, 0), 0u) << lines[2];
    }
    EXPECT_NE(ReadAll(dir.File("qb400.txt")), "") << "the third device's records arrived";
}

// Ctrl+C during a slow serial download: the load stops at once, nothing of
// the device is written, nothing is erased, and the exit status says that
// the transfer was stopped.
TEST(CliInterrupt, CtrlCStopsTheLoadWritesNothingAndExitsWithItsOwnStatus) {
    TempDir dir;
    // About 20 s of log at 9,600 baud.
    Sim sim = StartSim(dir, {"--machine", "1", "--seed", "5", "--seed-records", "2000",
                             "--serial-link", dir.File("tty"), "--baud", "9600"});
    WriteAll(dir.File("cihazlar.ini"),
             "[ayarlar]\r\ndosya=" + dir.File("qb400.txt") +
                 "\r\nsilkontrol=1\r\n[seriport]\r\ncom1=" + dir.File("tty") +
                 "\r\n[zamanasimi]\r\nbaglanti=2000\r\nistek=2000\r\nbekleme=2000\r\n"
                 "[cihaz1]\r\nadi=Seri\r\nbaglantitipi=Comm Port\r\nmakineno=1\r\nportno=Com1\r\n"
                 "baudrate=9600\r\nipadres=\r\nipport=\r\nparola=\r\ngcdurum=Standart\r\n");
    const std::string trace = dir.File("t.log");
    Process cli({kCli, "--home", dir.path(), "--trace", trace, "transfer"});
    // The load is under way once its announcement is in the trace.
    for (int i = 0; i < 300 && ReadAll(trace).find("code=90") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_NE(ReadAll(trace).find("code=90"), std::string::npos) << ReadAll(trace);
    const auto start = std::chrono::steady_clock::now();
    cli.Signal(SIGINT);
    const std::string output = cli.ReadAll(10s).value_or("");
    const std::optional<int> status = cli.Wait(10s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(status, 4) << output;
    const std::vector<std::string> lines = Lines(output);
    ASSERT_EQ(lines.size(), 1u) << output;
    EXPECT_EQ(lines[0].rfind(std::string("1\tSeri\t") + kConnectedText + "\t0 kayıt", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("Durduruldu"), std::string::npos) << lines[0];
    EXPECT_EQ(ReadAll(dir.File("qb400.txt")), "");
    // No erase was asked of the terminal.
    EXPECT_EQ(ReadAll(trace).find("code=23"), std::string::npos);
    EXPECT_EQ(ReadAll(trace).find("code=20"), std::string::npos);
}

// `test` over a list where most terminals are silent: they are tried ahead
// side by side, and each row is printed in order.
TEST(CliTestAhead, SilentTerminalsCostAboutOneTimeoutTogetherAndRowsStayInOrder) {
    TempDir dir;
    Sim sim = StartSim(dir, {"--machine", "1", "--one-connection"});
    constexpr int kTimeoutMs = 500;
    std::string ini = "[ayarlar]\r\ndosya=" + dir.File("qb400.txt") +
                      "\r\nsilkontrol=0\r\n[zamanasimi]\r\nbaglanti=" + std::to_string(kTimeoutMs) +
                      "\r\n";
    std::vector<int> silent;
    constexpr int kDevices = 8;
    for (int k = 1; k <= kDevices; ++k) {
        std::string port = sim.port;
        if (k % 4 != 0) {
            uint16_t p = 0;
            silent.push_back(test::ListenOnLoopback(p));
            port = std::to_string(p);
        }
        ini += EthernetDevice(k, "C" + std::to_string(k), 1, port);
    }
    WriteAll(dir.File("cihazlar.ini"), ini);
    const CliRun run = RunCli({"--home", dir.path(), "test"});
    for (const int fd : silent) ::close(fd);
    EXPECT_EQ(run.status, 1) << run.output;
    // Six silent terminals one after the other would take 3 s.
    EXPECT_LT(run.took, std::chrono::milliseconds(2 * kTimeoutMs) + 1000ms)
        << run.took.count() << " ms\n"
        << run.output;
    const std::vector<std::string> lines = Lines(run.output);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kDevices)) << run.output;
    for (int k = 1; k <= kDevices; ++k) {
        const std::string start = std::to_string(k) + "\tC" + std::to_string(k) + "\t" +
                                  (k % 4 == 0 ? kConnectedText : kConnectFailedText);
        EXPECT_EQ(lines[static_cast<size_t>(k - 1)].rfind(start, 0), 0u)
            << lines[static_cast<size_t>(k - 1)];
        if (k % 4 != 0) {
            EXPECT_NE(lines[static_cast<size_t>(k - 1)].find("Zaman aşımı"), std::string::npos)
                << lines[static_cast<size_t>(k - 1)];
        }
    }
}

// What aktarim-cli wrote to a pseudo-terminal, as a user at a console sees
// it, each piece with the time it was read.
struct ConsolePiece {
    std::chrono::steady_clock::time_point at;
    std::string text;
};

// Runs aktarim-cli with its output on a pseudo-terminal until it ends (at
// most 30 s).
std::vector<ConsolePiece> RunCliOnATerminal(const std::vector<std::string>& args) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kCli.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(kCli.c_str(), argv.data());
        ::_exit(127);
    }
    std::vector<ConsolePiece> pieces;
    if (pid < 0) return pieces;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has ended
        pieces.push_back(
            {std::chrono::steady_clock::now(), std::string(buffer, static_cast<size_t>(n))});
    }
    ::close(master);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return pieces;
}

// On a console the transfer draws one line per device whose percentage
// follows the load's parts as they come over a slow line; redirected, it
// prints the summary line only.
TEST(CliProgress, AConsoleSeesTheLoadAdvanceARedirectedOutputOnlyTheSummary) {
    TempDir dir;
    // About 10 KiB of log in chunks of 25 records (1 KiB at 40 bytes a record)
    // over a 38,400 baud line: some 3 s.
    Sim sim =
        StartSim(dir, {"--machine", "1", "--seed", "9", "--seed-records", "1000", "--chunk-bytes",
                       "1024", "--serial-link", dir.File("tty"), "--baud", "38400"});
    WriteAll(dir.File("cihazlar.ini"),
             "[ayarlar]\r\ndosya=" + dir.File("qb400.txt") +
                 "\r\nsilkontrol=0\r\n[seriport]\r\ncom1=" + dir.File("tty") +
                 "\r\n[cihaz1]\r\nadi=Seri\r\nbaglantitipi=Comm Port\r\nmakineno=1\r\n"
                 "portno=Com1\r\nbaudrate=38400\r\nipadres=\r\nipport=\r\nparola=\r\n"
                 "gcdurum=Standart\r\n");
    const std::vector<ConsolePiece> console =
        RunCliOnATerminal({"--home", dir.path(), "transfer", "--keep-log"});
    // The percentages drawn, in order, and when.
    std::string all;
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> drawn;
    const std::regex bar(R"(\r  1 Seri\s+\[[# ]{20}\]\s+(\d+)%)");
    for (const ConsolePiece& piece : console) {
        all += piece.text;
        for (auto it = std::sregex_iterator(piece.text.begin(), piece.text.end(), bar);
             it != std::sregex_iterator(); ++it)
            drawn.emplace_back(std::stoi((*it)[1].str()), piece.at);
    }
    ASSERT_FALSE(drawn.empty()) << all;
    EXPECT_EQ(drawn.back().first, 100) << all;
    for (size_t k = 1; k < drawn.size(); ++k) {
        EXPECT_GT(drawn[k].first, drawn[k - 1].first) << all;
    }
    // A percentage between the ends was on the screen well before the end.
    const auto partial = std::find_if(drawn.begin(), drawn.end(),
                                      [](const auto& d) { return d.first > 0 && d.first < 100; });
    ASSERT_NE(partial, drawn.end()) << all;
    EXPECT_GT(drawn.back().second - partial->second, 1s) << all;
    EXPECT_NE(all.find("1\tSeri\t"), std::string::npos) << all;

    const CliRun redirected = RunCli({"--home", dir.path(), "transfer", "--keep-log"});
    EXPECT_EQ(redirected.status, 0) << redirected.output;
    EXPECT_EQ(redirected.output.find('\r'), std::string::npos);
    EXPECT_EQ(Lines(redirected.output).size(), 1u) << redirected.output;
}
