// Opening the personnel window, offscreen, on a terminal of 3,000 users served
// over loopback TCP and a personnel store of 10,000 persons: prints the
// seconds from showing the window until both grids are filled. Then the
// window's commands on 3,000 users over loopback TCP, each on a fresh
// terminal and store. Every figure as `label: value s`.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/Text.h"
#include "forms/AppState.h"
#include "forms/GridView.h"
#include "forms/MessageBox.h"
#include "forms/Tpersonelform.h"
#include "personnel/PersonnelCommands.h"
#include "personnel/PersonnelSession.h"
#include "personnel/PersonnelStore.h"
#include "terminal/MemoryTerminal.h"
#include "terminal/TerminalServer.h"
#include "terminal/WireLink.h"

namespace {

constexpr int kTerminalUsers = 3000;
constexpr int kStorePersons = 10000;
constexpr int32_t kMachine = 1;

// The password field is 1000 + n % 9000, and the fourth value cycles 0 to 3.
aktarim::TerminalState Terminal() {
    aktarim::TerminalState state;
    state.machineNumber = kMachine;
    for (int32_t n = 1; n <= kTerminalUsers; ++n)
        state.users[n] = {
            n, "Personel " + std::to_string(n), std::to_string(1000 + n % 9000), n % 4, true, ""};
    return state;
}

// The store in code page 1254 with CR LF lines; every other person has a
// template, as a store filled from terminals would.
void WriteStore(const std::filesystem::path& home) {
    const std::filesystem::path folder = home / aktarim::kPersonnelFolderName;
    std::filesystem::create_directories(folder);
    std::string list, details;
    const std::string templateText(500, 'T');
    for (int32_t n = 1; n <= kStorePersons; ++n) {
        const std::string key = aktarim::PersonnelKey(n);
        list += key + "\r\n";
        // The name holds a non-ASCII letter, which is why the details are converted to code page
        // 1254 below and the list, of keys only, is written as it is.
        details += "[" + key + "]\r\nisim=Kişi " + std::to_string(n) +
                   "\r\nyetki=" + aktarim::PrivilegeName(n % 4) +
                   "\r\nkartno=" + std::to_string(440000 + n) +
                   "\r\nsifre=" + std::to_string(n % 10000) + "\r\n";
        // Only even numbers get a template, 5,000 of the 10,000 persons.
        if (n % 2 == 0) details += "parmakizi0=" + templateText + "\r\n";
    }
    // The temporary stream writes everything and closes at the end of the statement.
    std::ofstream(folder / aktarim::kPersonnelListFileName, std::ios::binary) << list;
    std::ofstream(folder / aktarim::kPersonnelDetailsFileName, std::ios::binary)
        << aktarim::Utf8ToCp1254(details);
}

std::filesystem::path MakeHome() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "personnel-window-bench-XXXXXX").string();
    // Failure to create the folder stops the program; the caller removes the folder afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

// Persons 1..count in the store, each with one template.
void WriteSmallStore(const std::filesystem::path& home, int count) {
    const std::filesystem::path folder = home / aktarim::kPersonnelFolderName;
    std::filesystem::create_directories(folder);
    std::string list, details;
    const std::string templateText(1000, 'S');
    for (int32_t n = 1; n <= count; ++n) {
        const std::string key = aktarim::PersonnelKey(n);
        list += key + "\r\n";
        details += "[" + key + "]\r\nisim=Kisi " + std::to_string(n) +
                   "\r\nyetki=Normal\r\nkartno=" + std::to_string(n) +
                   "\r\nsifre=" + std::to_string(n % 10000) + "\r\nparmakizi0=" + templateText +
                   "\r\n";
    }
    std::ofstream(folder / aktarim::kPersonnelListFileName, std::ios::binary) << list;
    std::ofstream(folder / aktarim::kPersonnelDetailsFileName, std::ios::binary) << details;
}

struct CommandBench {
    const char* label;
    bool terminalHasUsers;  // else the store has them
    // Chooses whether the terminal rows or the store rows are ticked before the command runs.
    bool tickTerminal;
    // A member function run on the session's commands object.
    void (aktarim::PersonnelCommands::*command)();
    // What must hold afterwards, for the figure to count.
    bool (*done)(const aktarim::MemoryTerminal&, aktarim::PersonnelSession&);
};

// One command of the window on 3,000 users over loopback TCP, timed from
// the click to its end; -1 when it did not do its work.
double TimeCommand(const CommandBench& bench) {
    const std::filesystem::path home = MakeHome();
    aktarim::TerminalState state = Terminal();
    // For commands that send to the terminal, the terminal starts with no users and the store
    // holds 3,000 persons. Otherwise each terminal user gets one 1000-character template, and the
    // store folder is created empty.
    if (!bench.terminalHasUsers) {
        state.users.clear();
        WriteSmallStore(home, kTerminalUsers);
    } else {
        for (int32_t n = 1; n <= kTerminalUsers; ++n)
            state.templates[{n, 0}] = std::string(1000, 'T');
        std::filesystem::create_directories(home / aktarim::kPersonnelFolderName);
    }
    aktarim::MemoryTerminal terminal(std::move(state));
    aktarim::TerminalServer server(terminal);
    // Port 0 lets the system choose a free port, which ListenTcp returns.
    const uint16_t port = server.ListenTcp("127.0.0.1", 0);
    std::thread serving([&server] { server.Run(); });
    double seconds = -1;
    {
        // Link and session live in this block, so they are destroyed before the server is stopped
        // below.
        aktarim::WireLink link;
        aktarim::PersonnelSession session(home.string(), link);
        aktarim::DeviceRecord device;
        device.fields = {"Kapi",   "Ethernet",  std::to_string(kMachine), "Com1",
                         "115200", "127.0.0.1", std::to_string(port),     "",
                         ""};
        // If opening fails, seconds stays -1 and the command is reported as not done.
        if (session.Open(device)) {
            if (bench.tickTerminal)
                session.TickTerminal({});
            else
                session.TickStore({});
            // The clock starts after opening and ticking, so only the command itself is timed.
            const auto start = std::chrono::steady_clock::now();
            (session.commands().*bench.command)();
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // A result counts only when the check holds and the session recorded no terminal
            // failures and no messages.
            if (!bench.done(terminal, session) || !session.terminalFailures().empty() ||
                !session.messages().empty())
                seconds = -1;
        }
    }
    // Stop ends Run on the serving thread, and join waits for it before the home folder is
    // removed.
    server.Stop();
    serving.join();
    std::filesystem::remove_all(home);
    return seconds;
}

int RunCommandBenches() {
    using aktarim::MemoryTerminal;
    using aktarim::PersonnelCommands;
    using aktarim::PersonnelSession;
    // Each entry pairs a label with where the users start, which side is ticked, the command and
    // the check that must hold afterwards.
    const CommandBench benches[] = {
        {"personnel Sil over TCP, 3000 users", true, true, &PersonnelCommands::DeleteTicked,
         [](const MemoryTerminal& t, PersonnelSession&) { return t.state().users.empty(); }},
        {"personnel Al over TCP, 3000 users", true, true, &PersonnelCommands::CopyPersonnelToStore,
         [](const MemoryTerminal&, PersonnelSession& s) {
             return s.StoreRows().size() == static_cast<size_t>(kTerminalUsers);
         }},
        {"personnel Gönder over TCP, 3000 users", false, false,
         &PersonnelCommands::CopyPersonnelToTerminal,
         [](const MemoryTerminal& t, PersonnelSession&) {
             return t.state().users.size() == static_cast<size_t>(kTerminalUsers);
         }},
        {"personnel templates Al over TCP, 3000 users", true, true,
         &PersonnelCommands::CopyTemplatesToStore,
         [](const MemoryTerminal&, PersonnelSession& s) {
             return s.StoreRows().size() == static_cast<size_t>(kTerminalUsers);
         }},
        {"personnel templates Gönder over TCP, 3000 users", false, false,
         &PersonnelCommands::CopyTemplatesToTerminal,
         [](const MemoryTerminal& t, PersonnelSession&) {
             // Each store person has one template, so 3,000 templates are expected.
             return t.state().templates.size() == static_cast<size_t>(kTerminalUsers);
         }},
    };
    int status = 0;
    // Each command gets its own home, terminal and server; a failed one sets the status but the
    // rest still run.
    for (const CommandBench& bench : benches) {
        const double seconds = TimeCommand(bench);
        if (seconds < 0) {
            std::fprintf(stderr, "%s: the command did not finish its work\n", bench.label);
            status = 1;
            continue;
        }
        // Same label: value s layout as the window figure.
        std::printf("%s: %.3f s\n", bench.label, seconds);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is built, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only the program name is passed to Qt.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    (void)argc;
    // Nothing modal may wait for a user; a box shown counts as a failure.
    aktarim::MessageBox::setTestMode(true);

    std::string pattern =
        (std::filesystem::temp_directory_path() / "personnel-window-bench-XXXXXX").string();
    // Without a home folder nothing can be measured; the exit code 2 tells this apart from a
    // failed load.
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    const std::filesystem::path home = pattern;
    WriteStore(home);

    aktarim::MemoryTerminal terminal(Terminal());
    aktarim::TerminalServer server(terminal);
    // Listens on a free port chosen by the system; the server runs on its own thread until Stop.
    const uint16_t port = server.ListenTcp("127.0.0.1", 0);
    std::thread serving([&server] { server.Run(); });

    aktarim::AppState state;
    state.programFolder = home.string();
    // Every call gives a new WireLink.
    state.makeLink = [] { return std::make_unique<aktarim::WireLink>(); };
    // Points the connection at the loopback server on the chosen port and machine number.
    state.connection.link = {1, "127.0.0.1", port, 0, 0, kMachine};

    int status = 0;
    {
        // The window lives in this block, so it is destroyed before the server is stopped.
        aktarim::Tpersonelform window(state);
        const aktarim::GridModel& grid = window.terminalGrid().grid();
        const aktarim::GridModel& griddisk = window.storeGrid().grid();
        // The clock starts before show, so the figure includes showing the window.
        const auto start = std::chrono::steady_clock::now();
        const auto limit = start + std::chrono::seconds(60);
        window.show();
        window.activateWindow();
        // Processes events for up to 10 ms at a time until both grids reach their full counts or
        // 60 seconds pass.
        while ((grid.RowCount() < kTerminalUsers || griddisk.RowCount() < kStorePersons) &&
               std::chrono::steady_clock::now() < limit)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A short grid or any message box shown marks the load failed, and each box's text goes to
        // stderr; the time is printed either way.
        if (grid.RowCount() != kTerminalUsers || griddisk.RowCount() != kStorePersons ||
            !aktarim::MessageBox::shown().empty()) {
            std::fprintf(stderr, "load incomplete: %d terminal rows, %d PC rows, %zu boxes\n",
                         grid.RowCount(), griddisk.RowCount(), aktarim::MessageBox::shown().size());
            for (const auto& box : aktarim::MessageBox::shown())
                std::fprintf(stderr, "  %s\n", box.text.toUtf8().constData());
            status = 1;
        }
        std::printf("personnel window open, %d terminal users + %d store: %.3f s\n", kTerminalUsers,
                    kStorePersons, seconds);
        // Closes the window through its exit button before it leaves scope.
        window.cikisbutonClick();
    }
    server.Stop();
    serving.join();
    std::filesystem::remove_all(home);
    // The command figures follow the window figure, and a failure in either makes the exit status
    // 1.
    if (RunCommandBenches() != 0) status = 1;
    return status;
}
