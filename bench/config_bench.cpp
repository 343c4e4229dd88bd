// Saving the device list, loading a large INI file, and formatting record
// lines.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "LabelledMain.h"
#include "core/DeviceConfig.h"
#include "core/IniFile.h"
#include "core/Transfer.h"
#include "core/WritePlan.h"

namespace {

// Creates the aktarim-bench folder under the system temporary folder if it is absent and returns
// the path of name inside it; nothing removes these files, so later runs find them again.
std::string TempFile(const char* name) {
    const auto dir = std::filesystem::temp_directory_path() / "aktarim-bench";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

void BM_Save256Devices(benchmark::State& state) {
    const std::string path = TempFile("save256.ini");
    // Removes any file from an earlier run, so the first iteration saves into an absent file and
    // later iterations overwrite the same one.
    std::filesystem::remove(path);
    aktarim::IniFile ini(path);
    // The callback below ignores its second argument, so all 256 devices are saved with these same
    // ten values.
    const std::vector<std::string> row = {"Cihaz",         "Ethernet", "1", "Com1",     "115200",
                                          "192.168.1.201", "4370",     "",  "Standart", ""};
    for (auto _ : state)
        aktarim::SaveDevices(ini, 256, [&](int column, int) { return row[column]; });
}
BENCHMARK(BM_Save256Devices)->Unit(benchmark::kMillisecond);

void BM_Load50MbIni(benchmark::State& state) {
    const std::string path = TempFile("large.ini");
    // Generated only when missing or under 50,000,000 bytes: each of the 3,000 sections has about
    // 59 bytes of header lines and ten template lines of 11 + 1700 + 2 bytes, about 17,189 bytes,
    // so about 51.6 MB in all, and later runs reuse the file.
    if (!std::filesystem::exists(path) || std::filesystem::file_size(path) < 50'000'000) {
        std::ofstream out(path, std::ios::binary);
        // The fixed seed makes the file's content the same on every machine and run.
        std::mt19937 random(1);
        const std::string alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string templateText(1700, 'A');
        for (int s = 0; s < 3000; ++s) {
            out << "[" << 10000 + s << "]\r\nisim=Personel " << s
                << "\r\nyetki=Normal\r\nkartno=\r\nsifre=\r\n";
            for (int f = 0; f < 10; ++f) {
                for (char& c : templateText) c = alphabet[random() % alphabet.size()];
                out << "parmakizi" << f << "=" << templateText << "\r\n";
            }
        }
    }
    // Not a rate, so the reporter prints it with the unit bytes.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    for (auto _ : state) {
        // Each iteration times building an IniFile on the path and one lookup; section 12999 is
        // the last written (10000 + 2999), and parmakizi9 is its last key.
        aktarim::IniFile ini(path);
        benchmark::DoNotOptimize(ini.ReadString("12999", "parmakizi9", ""));
    }
}
BENCHMARK(BM_Load50MbIni)->Unit(benchmark::kMillisecond)->Iterations(3);

// 100,000 punches of 2,000 users over a month, states 0 to 5.
std::vector<aktarim::AttendanceValues> Punches() {
    std::vector<aktarim::AttendanceValues> log(100'000);
    std::mt19937 random(7);
    for (aktarim::AttendanceValues& v : log) {
        v.machineNumber = 1;
        v.userNumber = static_cast<int32_t>(1 + random() % 2000);
        v.inOutState = static_cast<int32_t>(random() % 6);
        v.year = 2024;
        v.month = 3;
        // Every day from 1 to 31 exists in the third month, so each punch has a valid date.
        v.day = static_cast<int32_t>(1 + random() % 31);
        v.hour = static_cast<int32_t>(random() % 24);
        v.minute = static_cast<int32_t>(random() % 60);
    }
    return log;
}

// The lines of a log as the files take them (RecordLines).
void BM_RecordLines(benchmark::State& state) {
    const auto log = Punches();
    for (auto _ : state) benchmark::DoNotOptimize(aktarim::RecordLines(log, "Standart"));
    // Gives the reporter an items_per_second figure, 100,000 items for each iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_RecordLines)->Unit(benchmark::kMillisecond);

// The same lines a record at a time through RecordLine and FormatNumberField,
// the in/out mode compared per record: how RecordLines formatted them before.
void BM_RecordLinesThroughFormatNumberField(benchmark::State& state) {
    const auto log = Punches();
    for (auto _ : state) {
        std::string lines;
        // About 3.3 MB for the 100,000 records, so appending seldom reallocates.
        lines.reserve(log.size() * 33);
        for (const aktarim::AttendanceValues& v : log) {
            lines +=
                aktarim::RecordLine(v.userNumber, aktarim::StateToWrite("Standart", v.inOutState),
                                    v.year, v.month, v.day, v.hour, v.minute);
            lines += "\r\n";
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_RecordLinesThroughFormatNumberField)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to a main() that prints every figure through LabelledReporter.
AKTARIM_BENCHMARK_MAIN()
