// terminal-sim: one simulated attendance terminal on TCP and, optionally, a
// pseudo-terminal, its state kept in SQLite.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "core/Errors.h"
#include "core/Version.h"
#include "sim/DemoData.h"
#include "sim/PersistentTerminal.h"
#include "sim/StateJson.h"
#include "terminal/TerminalServer.h"

namespace {

using aktarim::AppError;
using aktarim::ErrorKind;

// The std::optional fields tell an option that was not given apart from one given with a value, so
// --machine, --clock-offset and --fail-writes-after act only when passed; an empty state selects
// an in-memory database.
struct Options {
    std::string listen = "127.0.0.1:4370";
    std::string serialLink;
    std::optional<int32_t> machine;
    std::string state;
    std::string portFile;
    int32_t seedUsers = 0;
    int32_t seedRecords = 0;
    int32_t seedTemplates = 0;
    uint64_t seed = 1;
    std::optional<int64_t> clockOffset;
    int punchEveryMs = 0;
    std::optional<int64_t> failWritesAfter;
    aktarim::ServerFaults faults;
};

std::pair<std::string, uint16_t> SplitHostPort(const std::string& text) {
    const auto colon = text.rfind(':');
    const auto bad = [&] {
        return AppError(ErrorKind::Usage, "--listen wants HOST:PORT, not '" + text + "'");
    };
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) throw bad();
    const std::string portText = text.substr(colon + 1);
    if (portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5)
        throw bad();
    const int port = std::stoi(portText);
    if (port > 65535) throw bad();
    return {text.substr(0, colon), static_cast<uint16_t>(port)};
}

// Writes through a temporary name and renames, so a reader never sees half a file.
void WriteFileAtomically(const std::string& path, const std::string& content) {
    // The temporary sits beside the target, so the rename stays within one directory and replaces
    // the old file in one step.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        // A stream that failed to open is already in a failed state, so this check also reports a
        // file that could not be created.
        if (!out.flush()) throw AppError(ErrorKind::Io, "cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw AppError(ErrorKind::Io, "cannot write " + path + ": " + std::strerror(errno));
}

// Points `link` at `target`, replacing an older symbolic link but nothing else.
void ReplaceSymlink(const std::string& link, const std::string& target) {
    // lstat examines the link itself, not what it points to; a path that does not exist passes the
    // check.
    struct stat info {};
    if (lstat(link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode))
        throw AppError(ErrorKind::Usage,
                       "--serial-link: " + link + " exists and is not a symbolic link");
    const std::string temporary = link + ".tmp";
    // symlink fails when the name already exists, so a leftover temporary is removed first; if
    // there is none, the error is ignored.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0 ||
        std::rename(temporary.c_str(), link.c_str()) != 0)
        throw AppError(ErrorKind::Io,
                       "cannot make " + link + " point to " + target + ": " + std::strerror(errno));
}

void RemoveSymlinkTo(const std::string& link, const std::string& target) {
    // readlink does not NUL-terminate, so only its n bytes are compared; the link is removed only
    // while it still points at this pseudo-terminal.
    char buffer[4096];
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    if (n > 0 && std::string(buffer, static_cast<size_t>(n)) == target) unlink(link.c_str());
}

// Prints the stored state plus the punchesAdded count as one compact JSON line; the replace
// handler substitutes invalid UTF-8 instead of throwing. Returns 1 when stdout cannot be written.
int Dump(const std::string& path) {
    nlohmann::ordered_json state = aktarim::sim::StateToJson(aktarim::sim::ReadStateFile(path));
    state["punchesAdded"] = aktarim::sim::ReadPunchesAdded(path);
    std::cout << state.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
    return std::cout.flush() ? 0 : 1;
}

int Serve(const Options& options) {
    // Signals are taken by sigwait below, never by a handler: blocked here,
    // before any thread starts, so every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);  // the server thread ended by itself
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, a write to a peer that has closed returns an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);

    const auto [host, port] = SplitHostPort(options.listen);
    aktarim::sim::PersistentTerminal terminal(options.state.empty() ? ":memory:" : options.state);
    // The machine number is applied to a new or an existing state alike; seeding and the clock
    // offset below touch only an empty one, so a restart with the same flags does not add demo
    // data twice.
    if (options.machine) terminal.SetMachineNumber(*options.machine);
    if (terminal.IsEmpty()) {
        if (options.clockOffset) terminal.SetClockOffset(*options.clockOffset);
        if (options.seedUsers > 0 || options.seedRecords > 0) {
            aktarim::sim::DemoOptions demo;
            demo.users = options.seedUsers;
            demo.records = options.seedRecords;
            demo.templatesPerUser = options.seedTemplates;
            demo.seed = options.seed;
            terminal.Import(aktarim::sim::MakeDemoData(demo, std::time(nullptr)));
        }
    } else if (options.seedUsers > 0 || options.seedRecords > 0 || options.clockOffset) {
        std::cerr << "terminal-sim: the state is not empty; --seed-* and --clock-offset "
                     "are not applied\n";
    }

    terminal.ResetPunchesAdded();
    if (options.failWritesAfter) terminal.RefuseWritesAfter(*options.failWritesAfter);
    aktarim::TerminalServer server(terminal, options.faults);
    // A terminal in use: people punch while it is being read. The punches
    // run on the server's loop, between requests and while a reply goes out.
    aktarim::sim::SplitMix64 punchRandom(options.seed ^ 0x70756e6368ull);
    if (options.punchEveryMs > 0)
        server.Every(std::chrono::milliseconds(options.punchEveryMs), [&] {
            terminal.AppendPunch(
                aktarim::sim::MakePunch(punchRandom, terminal, std::time(nullptr)));
        });
    // The bound port differs from the requested one when port 0 asked for any free port.
    const uint16_t bound = server.ListenTcp(host, port);
    std::string pty;
    if (!options.serialLink.empty()) {
        pty = server.OpenPseudoTerminal();
        ReplaceSymlink(options.serialLink, pty);
    }
    // The port file is written only after the socket listens, so whatever reads the file can
    // connect at once.
    if (!options.portFile.empty())
        WriteFileAtomically(options.portFile, std::to_string(bound) + "\n");

    std::cerr << "terminal-sim: machine " << terminal.machineNumber() << " on " << host << ":"
              << bound;
    if (!pty.empty()) std::cerr << ", serial " << pty << " (" << options.serialLink << ")";
    std::cerr << ", " << terminal.LogSize() << " records, " << terminal.state().users.size()
              << " users\n";

    const pthread_t mainThread = pthread_self();
    std::exception_ptr failure;
    // The server loop runs on its own thread. An exception is kept in failure and rethrown on this
    // thread once the server thread has ended.
    auto finished = std::async(std::launch::async, [&] {
        try {
            server.Run(false);
        } catch (...) {
            failure = std::current_exception();
        }
        // Whether Run returned or threw, SIGUSR1 wakes the sigwait below; the signal is blocked in
        // every thread, so it stays pending until it is taken there.
        pthread_kill(mainThread, SIGUSR1);
    });

    // "ready" follows the listening socket, the link and the port file; endl flushes it so that a
    // parent reading the pipe sees it at once.
    std::cout << "ready" << std::endl;

    int signalNumber = 0;
    // Returns on the first of SIGINT, SIGTERM or SIGUSR1, including one that arrived earlier and
    // was held pending by the mask.
    sigwait(&stopSignals, &signalNumber);
    server.Stop();  // also when the signal came before Run began
    // Waits for the server thread before the link is removed and failure is read, since that
    // thread writes failure.
    finished.wait();
    if (!pty.empty()) RemoveSymlinkTo(options.serialLink, pty);
    // A failure of the server reaches Run's catch and makes the exit code 1.
    if (failure) std::rethrow_exception(failure);
    return 0;
}

}  // namespace

// Declares the options and the dump subcommand, then runs Dump or Serve. CLI11_PARSE returns from
// Run for --help, --version or a bad command line, with CLI11's exit code.
static int Run(int argc, char** argv) {
    CLI::App app{"Serves one simulated fingerprint attendance terminal.", "terminal-sim"};
    app.set_version_flag("--version", std::string("terminal-sim ") + aktarim::kVersion);
    Options options;
    app.add_option("--listen", options.listen, "TCP address HOST:PORT (port 0: any free port)")
        ->capture_default_str();
    app.add_option("--serial-link", options.serialLink,
                   "also serve a new pseudo-terminal; make PATH a symbolic link to it");
    app.add_option("--machine", options.machine, "machine number, kept in the state (new: 1)")
        ->check(CLI::Range(1, 65535));
    app.add_option("--state", options.state, "SQLite file of the state (default: in memory)");
    app.add_option("--port-file", options.portFile, "write the bound TCP port into FILE");
    app.add_option("--seed-users", options.seedUsers, "users to put into an empty state")
        ->check(CLI::Range(0, 100000));
    app.add_option("--seed-records", options.seedRecords, "records to put into an empty state")
        ->check(CLI::Range(0, 10000000));
    app.add_option("--seed-templates", options.seedTemplates, "templates per seeded user (0 to 10)")
        ->check(CLI::Range(0, 10));
    app.add_option("--seed", options.seed, "seed of the demo data")->capture_default_str();
    app.add_flag("--refuse", options.faults.refuse, "refuse every connection");
    app.add_option("--reply-delay-ms", options.faults.replyDelayMs, "delay every reply")
        ->check(CLI::Range(0, 600000));
    app.add_option("--drop-after-records", options.faults.dropAfterRecords,
                   "drop the connection after sending N records of the log")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--wrong-machine", options.faults.wrongMachine,
                 "answer as another machine number");
    app.add_flag("--fail-clear", options.faults.failClear, "clear commands answer failure");
    app.add_option("--fail-writes-after", options.failWritesAfter,
                   "store the first N user and template writes, refuse every later one")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--one-connection", options.faults.oneConnection,
                 "accept a connection only once the current one has closed");
    app.add_option("--chunk-bytes", options.faults.chunkBytes,
                   "item bytes per chunk of a load (0: the usual 8 KiB); for the log, as many "
                   "records as fit at 40 bytes each")
        ->check(CLI::Range(0, 65000));
    app.add_option("--baud", options.faults.baud, "throttle the serial line to this baud rate")
        ->check(CLI::Range(0, 4000000));
    app.add_option("--punch-every-ms", options.punchEveryMs,
                   "add one punch of a user every N ms while running (0: none)")
        ->check(CLI::Range(0, 86400000));
    app.add_option("--clock-offset", options.clockOffset,
                   "seconds between the terminal's clock and the PC's, for an empty state");

    std::string dumpState;
    CLI::App* dump = app.add_subcommand("dump", "print the state as one JSON object");
    dump->add_option("--state", dumpState, "SQLite file of the state")->required();

    CLI11_PARSE(app, argc, argv);
    try {
        // The subcommand object tests true only when "dump" was given on the command line.
        return *dump ? Dump(dumpState) : Serve(options);
    } catch (const std::exception& e) {
        std::cerr << "terminal-sim: " << e.what() << '\n';
        return 1;
    }
}

int main(int argc, char** argv) {
    // Run reports its own failures; this catches what fails around them
    // (setting up the command line, memory) instead of aborting.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "terminal-sim: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "terminal-sim: unexpected failure\n";
    }
    return 1;
}
