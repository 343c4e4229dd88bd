// A transfer over a device list in which most terminals are switched off:
// 256 network devices on loopback, 56 terminals that answer (each with a
// small log) and 200 that accept a connection and never answer, spread
// through the list. With the default connect timeout of 3 s, visiting them
// one after the other would take 600 s of timeouts alone.
//   256 devices, 200 silent, transfer: X s
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/Transfer.h"
#include "terminal/LinkOptions.h"
#include "terminal/MemoryTerminal.h"
#include "terminal/TerminalServer.h"
#include "terminal/WireLink.h"

namespace {

using namespace aktarim;

constexpr int kDevices = 256;
constexpr int kSilent = 200;
constexpr int kRecords = 200;

// A socket on 127.0.0.1 that listens and never accepts: the connection is
// made by the system, and nothing ever answers on it.
int SilentListener(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("silent listener");
        std::exit(1);
    }
    port = ntohs(address.sin_port);
    return fd;
}

struct Live {
    explicit Live(int index) : terminal(State(index)), server(terminal) {
        port = server.ListenTcp("127.0.0.1", 0);
        thread = std::thread([this] { server.Run(); });
    }
    ~Live() {
        server.Stop();
        thread.join();
    }
    static TerminalState State(int index) {
        TerminalState state;
        state.machineNumber = 1;
        for (int k = 0; k < kRecords; ++k)
            state.log.push_back({1000 * index + k, 1, k % 2, 2026, 12, 13, 8, k % 60, 0});
        return state;
    }
    MemoryTerminal terminal;
    TerminalServer server;
    uint16_t port = 0;
    std::thread thread;
};

}  // namespace

int main() {
    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("connect-ahead-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);

    std::vector<std::unique_ptr<Live>> live;
    std::vector<int> silent;
    DeviceTable devices;
    for (int k = 0; k < kDevices; ++k) {
        // The answering terminals spread evenly through the list.
        constexpr int kLive = kDevices - kSilent;
        const bool answers = (k * kLive) / kDevices != ((k + 1) * kLive) / kDevices;
        uint16_t port = 0;
        if (answers) {
            live.push_back(std::make_unique<Live>(k));
            port = live.back()->port;
        } else {
            silent.push_back(SilentListener(port));
        }
        DeviceRecord& d = devices.Append();
        d.Set(kFieldName, "Cihaz " + std::to_string(k + 1));
        d.Set(kFieldConnectionType, "Ethernet");
        d.Set(kFieldMachineNumber, "1");
        d.Set(kFieldIpAddress, "127.0.0.1");
        d.Set(kFieldIpPort, std::to_string(port));
        d.Set(kFieldInOutMode, "Standart");
    }

    const LinkOptions options;  // the defaults: 3 s to connect
    WireLink link(options);
    TransferSettings settings;
    settings.programFolder = home.string();
    settings.recordFilePath = (home / "qb400.txt").string();
    settings.deleteAfterTransfer = [] { return false; };
    settings.today = [] {
        std::tm t{};
        t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 13;
        return t;
    };
    settings.makeProbeLink = [options] { return std::make_unique<WireLink>(options); };
    // The live devices' own time: from their start to their end.
    std::chrono::steady_clock::time_point deviceStart;
    std::chrono::steady_clock::duration liveTime{};
    const auto listener = [&](const TransferEvent& event) {
        if (std::holds_alternative<DeviceStarted>(event))
            deviceStart = std::chrono::steady_clock::now();
        if (const auto* finished = std::get_if<DeviceFinished>(&event))
            if (finished->outcome.result == DeviceOutcome::Result::Connected)
                liveTime += std::chrono::steady_clock::now() - deviceStart;
    };
    AttendanceTransfer transfer(devices, link, listener, settings);
    std::vector<int> numbers;
    for (int k = 1; k <= kDevices; ++k) numbers.push_back(k);

    const auto start = std::chrono::steady_clock::now();
    transfer.Run(numbers);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int connected = 0;
    for (const DeviceOutcome& o : transfer.outcomes())
        if (o.result == DeviceOutcome::Result::Connected && o.error.empty()) ++connected;
    std::printf("%d devices, %d silent, transfer: %.3f s\n", kDevices, kSilent, seconds);
    std::printf("devices read out of %d that answer: %d devices\n", kDevices - kSilent, connected);
    std::printf("of which the %d answering devices' own time: %.3f s\n", kDevices - kSilent,
                std::chrono::duration<double>(liveTime).count());
    std::printf("connect timeout: %.0f ms\n", static_cast<double>(options.connectTimeout.count()));
    for (const int fd : silent) ::close(fd);
    live.clear();
    std::filesystem::remove_all(home);
    return connected == kDevices - kSilent ? 0 : 1;
}
