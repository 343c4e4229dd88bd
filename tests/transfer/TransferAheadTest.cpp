// Connections tried ahead: the transfer over real links on loopback, with
// terminals that answer, refuse or stay silent. Trying ahead changes nothing
// of what is written, nor of what each device's row says; it only takes the
// silent terminals' timeouts side by side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../terminal/WireFixtures.h"
#include "LoopbackListener.h"
#include "TempDir.h"
#include "core/ConnectAhead.h"
#include "core/Transfer.h"
#include "terminal/WireLink.h"

namespace aktarim::test {
namespace {

using namespace std::chrono_literals;

// A port on 127.0.0.1 where nobody listens: connections are refused.
uint16_t RefusingPort() {
    uint16_t port = 0;
    ::close(ListenOnLoopback(port));
    return port;
}

// Terminals by letter: L answers (one connection at a time, like many real
// ones), R refuses, S accepts into its queue and never answers, and 1 is the
// first L again (two rows naming one terminal). A terminal named twice
// answers slowly, so that reading it takes longer than a connect timeout:
// a probe queued behind that read would time out.
class Terminals {
  public:
    explicit Terminals(const std::string& kinds) {
        const bool twice = kinds.find('1') != std::string::npos;
        int live = 0;
        for (const char kind : kinds) {
            DeviceRecord& d = devices.Append();
            d.Set(kFieldName, std::string("Cihaz ") + kind);
            d.Set(kFieldConnectionType, "Ethernet");
            d.Set(kFieldMachineNumber, std::to_string(kMachine));
            d.Set(kFieldIpAddress, "127.0.0.1");
            d.Set(kFieldInOutMode, "Standart");
            uint16_t port = 0;
            switch (kind) {
                case 'L': {
                    TerminalState state = LogOf(20 + 7 * live);
                    for (AttendanceEntry& e : state.log) e.user += 1000 * live;
                    const int delay = twice && live == 0 ? 200 : 0;
                    ++live;
                    served_.push_back(std::make_unique<ServedTerminal>(
                        std::move(state), Faults([delay](ServerFaults& f) {
                            f.oneConnection = true;
                            f.replyDelayMs = delay;
                        })));
                    port = served_.back()->port;
                    break;
                }
                case '1':
                    port = served_.front()->port;
                    break;
                case 'R':
                    port = RefusingPort();
                    break;
                case 'S':
                    silent_.push_back(ListenOnLoopback(port));
                    break;
            }
            d.Set(kFieldIpPort, std::to_string(port));
        }
    }
    ~Terminals() {
        for (const int fd : silent_) ::close(fd);
    }
    Terminals(const Terminals&) = delete;
    Terminals& operator=(const Terminals&) = delete;

    DeviceTable devices;

  private:
    std::vector<std::unique_ptr<ServedTerminal>> served_;
    std::vector<int> silent_;
};

struct TransferRun {
    std::string records;
    std::vector<std::string> rows;  // result and reason of each device
    std::chrono::milliseconds elapsed{};
};

LinkOptions Options() {
    LinkOptions options = FastOptions();
    options.requestTimeout = 1000ms;
    options.idleTimeout = 1000ms;
    return options;
}

TransferRun Transfer(const DeviceTable& devices, bool ahead) {
    TempDir home;
    const LinkOptions options = Options();
    WireLink link(options);
    TransferSettings settings;
    settings.programFolder = home.path();
    settings.recordFilePath = home.File("qb400.txt");
    settings.deleteAfterTransfer = [] { return false; };
    settings.today = [] {
        std::tm t{};
        t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 13;
        return t;
    };
    settings.writeTransferLog = false;
    if (ahead) settings.makeProbeLink = [options] { return std::make_unique<WireLink>(options); };
    AttendanceTransfer transfer(devices, link, {}, settings);
    std::vector<int> numbers;
    for (int k = 1; k <= devices.deviceCount(); ++k) numbers.push_back(k);
    TransferRun run;
    run.elapsed = Elapsed([&] { transfer.Run(numbers); });
    run.records = ReadAll(home.File("qb400.txt"));
    for (const DeviceOutcome& o : transfer.outcomes())
        run.rows.push_back(std::to_string(o.number) + " " +
                           std::to_string(static_cast<int>(o.result)) + " " +
                           std::to_string(o.recordsWritten) + " " + o.error);
    return run;
}

TEST(TransferAhead, WritesWhatTheSequentialTransferWritesAndWaitsForTheSilentSideBySide) {
    struct Case {
        const char* name;
        const char* kinds;
        int silent;
    };
    const Case cases[] = {
        {"all live", "LLLL", 0},
        {"some refusing", "LRLRRL", 0},
        {"some silent", "LSSLSSSSL", 6},
        {"all silent", "SSSSSSSS", 8},
        {"one terminal on two rows", "LSL1SL", 2},
    };
    const auto connect = Options().connectTimeout;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminals terminals(c.kinds);
        const TransferRun sequential = Transfer(terminals.devices, false);
        const TransferRun ahead = Transfer(terminals.devices, true);
        EXPECT_EQ(ahead.records, sequential.records);
        EXPECT_EQ(ahead.rows, sequential.rows);
        EXPECT_GE(sequential.elapsed, connect * c.silent);
        // The live terminals' own time, and about two connect timeouts for
        // all the silent ones together.
        const auto own = sequential.elapsed - connect * c.silent;
        EXPECT_LE(ahead.elapsed, own + 2 * connect + 400ms)
            << "sequential " << sequential.elapsed.count() << " ms, ahead " << ahead.elapsed.count()
            << " ms";
    }
}

TEST(TransferAhead, ProbesOnlyTheFirstRowOfAnEndpointAndNoSerialDevice) {
    DeviceTable devices;
    const auto add = [&devices](const char* type, const char* ip, const char* port) {
        DeviceRecord& d = devices.Append();
        d.Set(kFieldConnectionType, type);
        d.Set(kFieldIpAddress, ip);
        d.Set(kFieldIpPort, port);
    };
    add("Ethernet", "127.0.0.1", "4370");
    add("Comm Port", "127.0.0.1", "4371");
    add("Ethernet", "127.0.0.1", "4370");  // the first again
    add("Ethernet", "127.0.0.1", "x");     // reported in its turn
    add("ethernet", "127.0.0.1", "4372");  // not exactly the type: no attempt
    add("Ethernet", "127.0.0.2", "4370");
    const auto targets = ProbeTargets(devices, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(targets.size(), 6u);
    const std::vector<bool> probed = {true, false, false, false, false, true};
    for (size_t k = 0; k < targets.size(); ++k) EXPECT_EQ(targets[k].has_value(), probed[k]) << k;
    EXPECT_EQ(targets[5]->ipAddress, "127.0.0.2");
    EXPECT_EQ(targets[5]->port, 4370);
}

}  // namespace
}  // namespace aktarim::test
