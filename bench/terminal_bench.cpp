// The wire link against an in-process terminal: a 100,000-record attendance
// log over loopback TCP, and bulk payload throughput on a pseudo-terminal
// throttled to 115200 baud.
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <thread>
#include <vector>

#include "LabelledMain.h"
#include "terminal/Crc.h"
#include "terminal/MemoryTerminal.h"
#include "terminal/TerminalServer.h"
#include "terminal/WireLink.h"

namespace aktarim {
namespace {

// Machine number given to every in-process terminal here and passed to each link call, so requests
// and terminal agree on the address.
constexpr int32_t kMachine = 1;

// Owns an in-process terminal, the server that serves it and a thread running the server's loop
// for the object's lifetime. Members are initialised in declaration order, so the terminal exists
// before the server is built over it.
class Served {
  public:
    Served(TerminalState state, ServerFaults faults, bool serial)
        : terminal_(std::move(state)), server_(terminal_, faults) {
        // Port 0 is asked for and the port ListenTcp returns is kept, so the link connects to
        // whatever port was really bound.
        port = server_.ListenTcp("127.0.0.1", 0);
        if (serial) pty = server_.OpenPseudoTerminal();
        // The loop starts only after listening and the optional pseudo-terminal are set up, so a
        // link connecting right after construction finds them.
        thread_ = std::thread([this] { server_.Run(); });
    }
    // Stop comes before join so the loop the thread runs is asked to end before the destructor
    // waits on it.
    ~Served() {
        server_.Stop();
        thread_.join();
    }

    uint16_t port = 0;
    std::string pty;

  private:
    MemoryTerminal terminal_;
    TerminalServer server_;
    std::thread thread_;
};

// A terminal holding `records` punches of varied users, states and times.
TerminalState BenchLog(int records) {
    // Record i = 5001 gives user 10001, state 3, 2024-10-18 09:21; users repeat every 5000
    // records.
    TerminalState terminal;
    terminal.machineNumber = kMachine;
    for (int i = 0; i < records; ++i)
        terminal.log.push_back(
            {10000 + i % 5000, 1, i % 6, 2024, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0});
    return terminal;
}

// Reads the whole log through the record-at-a-time calls: one load request, then one
// NextAttendanceRecord per record until it returns false.
void LoadAttendanceLogTcp(benchmark::State& state) {
    const auto records = static_cast<int>(state.range(0));
    Served served(BenchLog(records), {}, false);
    WireLink link;
    // SkipWithError returns void, so `return` both reports and leaves the benchmark.
    if (!link.ConnectNetwork("127.0.0.1", served.port)) return state.SkipWithError("no connection");

    int64_t delivered = 0;
    // Each iteration reloads the whole log; `delivered` counts across all iterations.
    for (auto _ : state) {
        if (!link.LoadAttendanceLog(kMachine)) return state.SkipWithError("load failed");
        AttendanceValues values;
        while (link.NextAttendanceRecord(kMachine, values)) ++delivered;
    }
    // Every iteration must hand over every record, so the total must be records × iterations; a
    // short count marks the run as failed.
    if (delivered != records * state.iterations()) state.SkipWithError("records missing");
    state.SetItemsProcessed(delivered);
}
// Real time is measured because most of the work happens on the server thread and on the socket,
// not in this thread's CPU time.
BENCHMARK(LoadAttendanceLogTcp)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same log handed on a part at a time, as the transfer takes it.
void StreamAttendanceLogTcp(benchmark::State& state) {
    const auto records = static_cast<int>(state.range(0));
    Served served(BenchLog(records), {}, false);
    WireLink link;
    if (!link.ConnectNetwork("127.0.0.1", served.port)) return state.SkipWithError("no connection");

    int64_t delivered = 0;
    for (auto _ : state) {
        // StreamAttendanceLog reports through the callback, one span per part, and its result says
        // whether the whole log arrived.
        const bool whole =
            link.StreamAttendanceLog(kMachine, [&](std::span<const AttendanceValues> part) {
                delivered += static_cast<int64_t>(part.size());
            });
        if (!whole) return state.SkipWithError("load failed");
    }
    if (delivered != records * state.iterations()) state.SkipWithError("records missing");
    state.SetItemsProcessed(delivered);
}
BENCHMARK(StreamAttendanceLogTcp)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame check over a full frame's worth of bytes.
void Crc32Frame(benchmark::State& state) {
    // 64 KiB of bytes; i * 131 + 7 is truncated to its low 8 bits, so the pattern changes from
    // byte to byte.
    std::vector<uint8_t> bytes(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    // The previous CRC is passed back in on each iteration, and DoNotOptimize keeps the call from
    // being dropped or hoisted.
    uint32_t crc = 0;
    for (auto _ : state) {
        crc = wire::Crc32(bytes, crc);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
}
BENCHMARK(Crc32Frame)->Arg(64 * 1024);

// Pulls templates over a pseudo-terminal that the server throttles to 115200 baud, so the payload
// rate can be set against the line's own rate.
void TemplatesOverThrottledSerial(benchmark::State& state) {
    constexpr int kBaud = 115200;
    const auto payloadBytes = static_cast<int>(state.range(0));
    constexpr int kTemplateSize = 1000;
    TerminalState terminal;
    terminal.machineNumber = kMachine;
    // 24000 / 1000 gives 24 templates: indices 0–9 belong to user 1, 10–19 to user 2, 20–23 to
    // user 3, each template filled with one letter.
    for (int i = 0; i < payloadBytes / kTemplateSize; ++i) {
        const int32_t user = 1 + i / 10;
        terminal.users[user] = {user, "Kişi " + std::to_string(user), "", 0, true, ""};
        terminal.templates[{user, i % 10}] =
            std::string(kTemplateSize, static_cast<char>('A' + i % 26));
    }
    ServerFaults faults;
    faults.baud = kBaud;
    Served served(std::move(terminal), faults, true);
    LinkOptions options;
    // The pseudo-terminal's path is given as the first serial device, which ConnectSerial then
    // opens as port 1.
    options.serialDevices[0] = served.pty;
    WireLink link(options);
    if (!link.ConnectSerial(1, kMachine, kBaud)) return state.SkipWithError("no connection");

    for (auto _ : state) {
        if (!link.LoadAllTemplates(kMachine)) return state.SkipWithError("load failed");
    }
    // Ten line bits per byte: 115200 / 10 = 11520 bytes per second, the most the throttled line
    // can carry.
    const double lineBytesPerSecond = kBaud / 10.0;
    state.SetBytesProcessed(static_cast<int64_t>(payloadBytes) * state.iterations());
    // kIsRate divides the payload total by elapsed time, giving a payload rate to set against
    // line_Bps.
    state.counters["payload_Bps"] = benchmark::Counter(
        static_cast<double>(payloadBytes) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
    state.counters["line_Bps"] = lineBytesPerSecond;
}
// At 11520 bytes per second, 24000 payload bytes take at least about two seconds, so one iteration
// is enough.
BENCHMARK(TemplatesOverThrottledSerial)
    ->Arg(24000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace aktarim

AKTARIM_BENCHMARK_MAIN()
