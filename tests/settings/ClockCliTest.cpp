// `aktarim-cli clock get|set N` against the built terminal-sim, over loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "settings/SettingsCommands.h"
#include "terminal/ConnectionRules.h"

using namespace aktarim;
using namespace std::chrono_literals;
using aktarim::test::ReadAll;
using aktarim::test::TempDir;
using aktarim::test::WriteAll;

namespace {

// Both paths point into the build tree through AKTARIM_BINARY_DIR, so these tests run the built
// client and simulator as separate processes.
const std::string kCli = AKTARIM_BINARY_DIR "/src/cli/aktarim-cli";
const std::string kSim = AKTARIM_BINARY_DIR "/src/sim/terminal-sim";
// Passed negated as --clock-offset. The first get expects the PC's std::time minus 86400 seconds;
// after a set the expected time is the PC's own.
constexpr int kTerminalBehind = 86400;  // the simulated terminal runs a day late

// A child process with stdout and stderr in files; killed if still running
// when it goes.
class Child {
  public:
    // The arguments are taken by value because argv needs writable char pointers into them.
    // argv[0] is both the path run and the program name. When the spawn fails pid_ is -1, so Wait
    // returns nullopt and the destructor sends no signal.
    Child(std::vector<std::string> args, const std::string& out, const std::string& err) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both files are opened with O_TRUNC, so each run's output starts empty even when the same
        // names are reused.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        // Only a child not yet reaped by Wait is killed, and the waitpid after SIGKILL reaps it
        // before the test goes on.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The exit status, or nullopt when the child did not exit normally in time.
    std::optional<int> Wait(std::chrono::milliseconds timeout) {
        // A steady_clock deadline, so a change of wall-clock time neither stretches nor cuts the
        // wait; the poll repeats every 10 ms.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Marked once reaped, so the destructor leaves that pid alone.
                exited_ = true;
                if (!WIFEXITED(status)) return std::nullopt;
                return WEXITSTATUS(status);
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// A loopback port that is bound but never listens: connecting is refused.
class ClosedPort {
  public:
    // Binding port 0 lets the kernel pick a free loopback port, and getsockname reads it back. As
    // listen is never called, a connect is refused. port_ stays 0 when bind or getsockname fails,
    // which SetUp asserts against.
    ClosedPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() { close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// "DD/MM/YYYY  hh:mm:ss" back to a moment of the PC's local time.
std::optional<std::time_t> ParseClockText(const std::string& text) {
    std::tm t{};
    // The format's blanks match any run of whitespace and %2d also takes one digit, so the length
    // of 20 is what pins the layout. "05/03/2009  14:07:09" gives day 5, month 3 and year 2009
    // before the shifts below.
    if (std::sscanf(text.c_str(), "%2d/%2d/%4d  %2d:%2d:%2d", &t.tm_mday, &t.tm_mon, &t.tm_year,
                    &t.tm_hour, &t.tm_min, &t.tm_sec) != 6 ||
        text.size() != 20)
        return std::nullopt;
    t.tm_mon -= 1;
    t.tm_year -= 1900;
    // Lets mktime decide daylight saving for that date, so the result compares with std::time in
    // the PC's own zone.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string Device(int number, const std::string& name, const std::string& machine,
                   const std::string& ipPort) {
    return "[cihaz" + std::to_string(number) + "]\r\nadi=" + name +
           "\r\nbaglantitipi=Ethernet\r\nmakineno=" + machine +
           "\r\nportno=Com1\r\nbaudrate=115200" + "\r\nipadres=127.0.0.1\r\nipport=" + ipPort +
           "\r\nparola=\r\ngcdurum=Standart\r\n";
}

class ClockCliTest : public testing::Test {
  protected:
    TempDir home;
    ClosedPort closed;
    std::unique_ptr<Child> sim;
    int simPort = 0;
    std::string ini;

    void SetUp() override {
        const std::string simOut = home.File("sim.out");
        sim = std::make_unique<Child>(
            std::vector<std::string>{kSim, "--listen", "127.0.0.1:0", "--port-file",
                                     home.File("port"), "--clock-offset",
                                     std::to_string(-kTerminalBehind)},
            simOut, home.File("sim.err"));
        // Waits up to 500 × 10 ms for "ready" in the simulator's stdout before reading the port it
        // wrote.
        for (int i = 0; i < 500 && ReadAll(simOut).find("ready\n") == std::string::npos; ++i)
            std::this_thread::sleep_for(10ms);
        // atoi gives 0 for an empty or unparsable port file, which the assertion reports as a
        // failed start.
        simPort = std::atoi(ReadAll(home.File("port")).c_str());
        ASSERT_GT(simPort, 0) << "terminal-sim did not start";
        ASSERT_GT(closed.port(), 0);
        // Short timeouts: device 4 names a machine the terminal does not answer to.
        ini = "[zamanasimi]\r\nistek=500\r\n" + Device(1, "Giris", "1", std::to_string(simPort)) +
              Device(2, "Kapali", "1", std::to_string(closed.port())) +
              Device(3, "Bozuk", "1", "abc") + Device(4, "Baska", "9", std::to_string(simPort));
        // The exact text is kept so each test can check afterwards that the file is unchanged byte
        // for byte.
        WriteAll(home.File("cihazlar.ini"), ini);
    }

    struct Result {
        std::optional<int> status;
        std::string out, err;
    };
    Result Cli(const std::string& action, const std::string& number) {
        Result r;
        {
            // The Child lives in its own block, so it is destroyed, and killed if still running
            // after the 20 s wait, before its output files are read.
            Child cli({kCli, "--home", home.path(), "clock", action, number}, home.File("cli.out"),
                      home.File("cli.err"));
            r.status = cli.Wait(20s);
        }
        r.out = ReadAll(home.File("cli.out"));
        r.err = ReadAll(home.File("cli.err"));
        return r;
    }
};

TEST_F(ClockCliTest, GetShowsTheTerminalsClockAndSetBringsItToThePcTime) {
    Result get = Cli("get", "1");
    ASSERT_EQ(get.status, 0) << get.err;
    // The 20-character clock text plus one more character, which substr drops before parsing.
    ASSERT_EQ(get.out.size(), 21u) << get.out;
    auto shown = ParseClockText(get.out.substr(0, 20));
    ASSERT_TRUE(shown) << get.out;
    EXPECT_NEAR(static_cast<double>(*shown),
                static_cast<double>(std::time(nullptr) - kTerminalBehind), 3.0);

    // The set's output and the following get must both show the PC's time, so the set moved the
    // simulated clock forward by the day it lagged.
    for (const char* action : {"set", "get"}) {
        SCOPED_TRACE(action);
        const Result r = Cli(action, "1");
        ASSERT_EQ(r.status, 0) << r.err;
        shown = ParseClockText(r.out.substr(0, 20));
        ASSERT_TRUE(shown) << r.out;
        EXPECT_NEAR(static_cast<double>(*shown), static_cast<double>(std::time(nullptr)), 3.0);
    }
    EXPECT_EQ(ReadAll(home.File("cihazlar.ini")), ini);  // a clock command writes no setting
}

TEST_F(ClockCliTest, FailuresGiveTheStatusTextAndTheirExitStatus) {
    struct Case {
        const char* action;
        const char* number;
        int status;
        const char* message;
    };
    // Device 2 is the refused port, 3 has a non-numeric port, 4 names machine 9, 5 is absent from
    // the file and x is not a number. Input errors exit with 2, connection and terminal failures
    // with 1.
    const Case cases[] = {
        {"get", "2", 1, kConnectFailedText},
        {"set", "2", 1, kConnectFailedText},
        {"get", "3", 2, "'abc' is not a valid integer value"},
        // The terminal's own reason, and no word of success.
        {"get", "4", 1, "cihaz saati okunamadı (Yanlış makine numarası"},
        {"set", "4", 1, "cihaz saati ayarlanamadı (Yanlış makine numarası"},
        {"get", "5", 2, "no device 5"},
        {"get", "x", 2, "N = x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.number);
        const Result r = Cli(c.action, c.number);
        EXPECT_EQ(r.status, c.status);
        // Failures print nothing on stdout; the message goes to stderr, where neither success word
        // may appear.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Kaydedildi"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("okundu"), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadAll(home.File("cihazlar.ini")), ini);
}

}  // namespace
