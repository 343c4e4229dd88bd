// The personnel window's long commands on an in-memory terminal and a store
// on disk: templates "Al" and "Gönder", "Sil" on both sides, and the load.
// Each runs at 3,000 and 6,000 users, so that the cost of doubling shows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "LabelledMain.h"
#include "core/GridModel.h"
#include "personnel/PersonnelCommands.h"
#include "personnel/PersonnelStore.h"
#include "terminal/ConnectionRules.h"
#include "terminal/MemoryLink.h"

namespace {

using namespace aktarim;
using Clock = std::chrono::steady_clock;

// Length of every generated template, in characters.
constexpr size_t kTemplateLength = 1500;

// Draws from the caller's generator, so the text depends on the generator's seed and on how many
// templates were drawn before.
std::string TemplateText(std::mt19937& random) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(kTemplateLength, 'A');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return text;
}

// Users 1..count, each with templates on fingers 0 and 1.
TerminalState Terminal(int count, bool withTemplates = true) {
    // A fixed seed, so two calls with the same count give the same users and templates.
    std::mt19937 random(1);
    TerminalState state;
    state.machineNumber = 1;
    for (int32_t u = 1; u <= count; ++u) {
        // The fourth value cycles through 0 to 3 with the user number.
        state.users[u] = {u, "Personel " + std::to_string(u), "1234", u % 4, true, ""};
        // Without templates the state holds users only, as the load benchmark needs.
        if (!withTemplates) continue;
        // Templates are keyed by user number and finger.
        state.templates[{u, 0}] = TemplateText(random);
        state.templates[{u, 1}] = TemplateText(random);
    }
    return state;
}

// A folder of its own under the temporary folder, removed afterwards.
class Home {
  public:
    Home() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "aktarim-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX with unique characters and creates the folder; without it
        // the benchmark cannot run, so it stops at once.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~Home() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

    // A store of persons 1..count with the four fields and two templates each.
    void WriteStore(int count) const {
        // A seed of its own, so store templates differ from terminal templates.
        std::mt19937 random(2);
        std::filesystem::create_directories(path_ + "/personel");
        // The list file takes one key a line; the details file takes one section a key. Both
        // streams close when the function returns, so the files are complete before any Window
        // reads them.
        std::ofstream list(path_ + "/personel/personel.ini", std::ios::binary);
        std::ofstream details(path_ + "/personel/parmakizi.ini", std::ios::binary);
        for (int32_t p = 1; p <= count; ++p) {
            const std::string key = PersonnelKey(p);
            list << key << "\r\n";
            details << "[" << key << "]\r\nisim=Personel " << p
                    << "\r\nyetki=Normal\r\nkartno=" << p
                    << "\r\nsifre=1234\r\nparmakizi0=" << TemplateText(random)
                    << "\r\nparmakizi1=" << TemplateText(random) << "\r\n";
        }
    }

  private:
    std::string path_;
};

// The personnel window without its widgets.
struct Window {
    // Members are built in declaration order, and commands, declared last, refers to grid,
    // griddisk, store, link, state and view, so it must stay after them.
    Window(TerminalState terminalState, const std::string& home)
        : terminal(std::move(terminalState)), link(terminal), store(home) {
        state.link.linkType = 1;
        state.link.linkIpAddress = "127.0.0.1";
        state.link.linkIpPort = 4370;
        state.link.linkMachineNumber = 1;
        // Runs only after the link settings above are filled in.
        commands.ConnectTerminal();
    }
    MemoryTerminal terminal;
    MemoryLink link;
    ConnectionState state;
    GridModel grid{TerminalGridColumns()};
    GridModel griddisk{StoreGridColumns()};
    PersonnelStore store;
    QuietPersonnelView view;
    PersonnelCommands commands{grid, griddisk, store, link, state, view};
};

// Reports only the body's duration as the iteration time. That takes effect because every
// benchmark here uses UseManualTime, which leaves out building the home, window, lists and ticks.
template <typename Body>
void Timed(benchmark::State& state, Body&& body) {
    const auto start = Clock::now();
    body();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
}

void BM_TemplatesAlAll(benchmark::State& state) {
    const int users = static_cast<int>(state.range(0));
    const TerminalState terminal = Terminal(users);
    for (auto _ : state) {
        Home home;
        Window window(terminal, home.path());
        window.commands.LoadBothLists();
        window.commands.TickAllTerminalRows();
        Timed(state, [&] { window.commands.CopyTemplatesToStore(); });
        // SkipWithError marks the run failed, and the reporter prints a failed line instead of
        // times.
        if (window.griddisk.RowCount() != users) state.SkipWithError("not every person was stored");
    }
    // Printed with the unit users, since the name has no bytes in it and the counter is not a
    // rate.
    state.counters["users"] = users;
}
BENCHMARK(BM_TemplatesAlAll)
    ->Arg(3000)
    ->Arg(6000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_TemplatesGonderAllToAnEmptyTerminal(benchmark::State& state) {
    const int users = static_cast<int>(state.range(0));
    Home home;
    // The store is written once and only read by the command, so every iteration shares it and
    // starts with a new empty terminal.
    home.WriteStore(users);
    for (auto _ : state) {
        Window window(Terminal(0), home.path());
        window.commands.LoadBothLists();
        window.commands.TickAllStoreRows();
        Timed(state, [&] { window.commands.CopyTemplatesToTerminal(); });
        // Two templates for each person in the store.
        if (window.terminal.state().templates.size() != static_cast<size_t>(2 * users))
            state.SkipWithError("not every template was sent");
    }
    state.counters["users"] = users;
}
BENCHMARK(BM_TemplatesGonderAllToAnEmptyTerminal)
    ->Arg(3000)
    ->Arg(6000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_SilAllOnBothSides(benchmark::State& state) {
    const int users = static_cast<int>(state.range(0));
    const TerminalState terminal = Terminal(users);
    for (auto _ : state) {
        Home home;
        // Deleting empties the store, so each iteration writes a fresh one.
        home.WriteStore(users);
        Window window(terminal, home.path());
        window.commands.LoadBothLists();
        window.commands.TickAllTerminalRows();
        window.commands.TickAllStoreRows();
        Timed(state, [&] { window.commands.DeleteTicked(); });
        if (!window.terminal.state().users.empty() || window.griddisk.RowCount() != 0)
            state.SkipWithError("not everyone was deleted");
    }
    state.counters["users"] = users;
}
BENCHMARK(BM_SilAllOnBothSides)
    ->Arg(3000)
    ->Arg(6000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_SilAllOnTheTerminal(benchmark::State& state) {
    const int users = static_cast<int>(state.range(0));
    const TerminalState terminal = Terminal(users);
    for (auto _ : state) {
        Home home;
        Window window(terminal, home.path());
        window.commands.LoadBothLists();
        window.commands.TickAllTerminalRows();
        Timed(state, [&] { window.commands.DeleteTicked(); });
        if (!window.terminal.state().users.empty()) state.SkipWithError("not everyone was deleted");
    }
    state.counters["users"] = users;
}
BENCHMARK(BM_SilAllOnTheTerminal)
    ->Arg(3000)
    ->Arg(6000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The load: 3,000 terminal users and a store of 10,000 persons.
void BM_LoadBothGrids(benchmark::State& state) {
    // The first argument is the terminal user count and the second the store person count, as
    // paired in Args below.
    const int users = static_cast<int>(state.range(0));
    const int persons = static_cast<int>(state.range(1));
    const TerminalState terminal = Terminal(users, false);
    Home home;
    home.WriteStore(persons);
    // Printed in bytes because the name contains bytes.
    state.counters["store_bytes"] =
        static_cast<double>(std::filesystem::file_size(home.path() + "/personel/parmakizi.ini"));
    for (auto _ : state) {
        Window window(terminal, home.path());
        Timed(state, [&] { window.commands.LoadBothLists(); });
        if (window.grid.RowCount() != users || window.griddisk.RowCount() != persons)
            state.SkipWithError("the grids are not full");
    }
}
BENCHMARK(BM_LoadBothGrids)
    ->Args({3000, 10000})
    ->Args({6000, 20000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

// Expands to a main() that prints every figure through LabelledReporter.
AKTARIM_BENCHMARK_MAIN()
