// The main window's transfer, offscreen, on a home folder whose devices point
// at a running terminal-sim. Used by scripts/transfer-bench.sh.
//   main_window_bench HOME RUNS     median seconds of RUNS presses of "Bilgileri Aktar"
//   main_window_bench --stall HOME  the longest time the window's event loop
//                                   was blocked during one transfer, and the
//                                   longest of a bare loop of the same ticks
//                                   run as long right after it, in ms
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "forms/AppState.h"
#include "forms/ApplicationWindows.h"

namespace {

// Each run writes the whole log: the journal would otherwise vouch for the
// records a run before wrote, and the next run would write none of them.
void ForgetEarlierRuns(const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    fs::remove_all(home / "gunluk");
    fs::remove(home / "qb400.txt");
    if (fs::exists(home / "yedekler"))
        for (const auto& entry : fs::directory_iterator(home / "yedekler"))
            fs::remove(entry.path());
}

// The longest gap between two ticks of a 2 ms timer, less the interval
// itself: how long the event loop could not react. `run` starts the work
// (nothing is counted before it returns) and then waits for it in the loop.
template <class Run>
double LongestStallMs(Run&& run, qint64& lastedNs) {
    constexpr int kTickMs = 2;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    ticker.start(kTickMs);
    run(clock, last);
    lastedNs = clock.nsecsElapsed();
    ticker.stop();
    return std::max(0.0, static_cast<double>(longest) / 1e6 - kTickMs);
}

double TransferStallMs(aktarim::Tmainform& mainform, qint64& lastedNs) {
    return LongestStallMs(
        [&mainform](QElapsedTimer& clock, qint64& last) {
            mainform.baglanbutonClick();
            last = clock.nsecsElapsed();  // the press itself is the user's own wait
            mainform.WaitForTransfer();
        },
        lastedNs);
}

// The same ticks with nothing else to do, for as long: what the machine
// alone (other processes, the scheduler) costs the loop in this run.
double ReferenceStallMs(qint64 forNs) {
    qint64 lasted = 0;
    return LongestStallMs(
        [forNs](QElapsedTimer& clock, qint64&) {
            QEventLoop loop;
            QTimer::singleShot(
                static_cast<int>(std::max<qint64>(forNs / 1000000 - clock.elapsed(), 1)), &loop,
                &QEventLoop::quit);
            loop.exec();
        },
        lasted);
}

}  // namespace

int main(int argc, char** argv) {
    const bool stall = argc == 3 && std::strcmp(argv[1], "--stall") == 0;
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: main_window_bench HOME RUNS | main_window_bench --stall HOME\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    aktarim::AppState state;
    state.programFolder = argv[stall ? 2 : 1];
    state.configFile =
        std::make_unique<aktarim::IniFile>(state.ConfigFilePath(), *state.fileSystem);
    aktarim::UseWireLinks(state);
    aktarim::ApplicationWindows windows(state);
    aktarim::Tmainform& mainform = windows.mainform;
    mainform.show();
    QApplication::processEvents();

    if (stall) {
        qint64 lasted = 0;
        const double window = TransferStallMs(mainform, lasted);
        const double reference = ReferenceStallMs(lasted);
        std::printf("%.1f %.1f\n", window, reference);
        return 0;
    }
    std::vector<double> seconds;
    for (int run = 0; run < std::atoi(argv[2]); ++run) {
        ForgetEarlierRuns(state.programFolder);
        const auto start = std::chrono::steady_clock::now();
        mainform.baglanbutonClick();
        mainform.WaitForTransfer();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.3f\n", seconds.empty() ? 0.0 : seconds[(seconds.size() - 1) / 2]);
    return 0;
}
