// A transfer whose log streams in over loopback TCP from a served terminal,
// and the line drops after every chunk, and inside chunks: each time the
// record file, the backup and the journal stay byte for byte as they were and
// the log stays on the terminal; the next transfer writes each punch once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "TempDir.h"
#include "WireFixtures.h"
#include "core/DeviceConfig.h"
#include "core/Transfer.h"
#include "terminal/WireLink.h"

namespace aktarim::test {
namespace {

// The result maps each regular file's path, relative to folder, to its full contents, so comparing
// two of these maps checks that no file was added, removed or changed in any byte.
std::map<std::string, std::string> FilesUnder(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[e.path().lexically_relative(folder).string()] = ReadAll(e.path().string());
    return files;
}

// The same 60-record log is served nine times, each time with the line dropped at a different
// record; the last, unbroken run must then write each punch exactly once.
TEST(StreamedTransfer, ADropAtAnyChunkLeavesEveryFileAsItWas) {
    constexpr int kRecords = 60;
    constexpr size_t kChunkBytes = 400;  // 10 records a chunk: 6 chunks
    TempDir home;
    const std::string recordPath = home.File("qb400.txt");
    // The record file and the backup start with one line each of existing content, which must
    // survive both the failed runs and the successful one.
    WriteAll(recordPath, "bordro\r\n");
    std::filesystem::create_directories(home.File("yedekler"));
    // The backup's name reflects the date that settings.today reports: tm_year 124 is 2024,
    // counted from 1900, and tm_mon 2 is March, counted from 0.
    WriteAll(home.File("yedekler/20240305.001"), "sabah\r\n");

    // This runs a full transfer for a single Ethernet device, pointed at the served port, and
    // returns the outcome for device 1.
    auto transfer = [&](ServedTerminal& served) {
        DeviceTable devices;
        DeviceRecord& d = devices.Append();
        d.Set(kFieldName, "Kapı");
        d.Set(kFieldConnectionType, "Ethernet");
        d.Set(kFieldMachineNumber, std::to_string(kMachine));
        d.Set(kFieldIpAddress, "127.0.0.1");
        d.Set(kFieldIpPort, std::to_string(served.port));
        d.Set(kFieldInOutMode, "Standart");
        WireLink link(FastOptions());
        TransferSettings settings;
        settings.programFolder = home.path();
        settings.recordFilePath = recordPath;
        // Erasing after transfer is switched on, so the checks that the log stays on the terminal
        // after a failure are meaningful.
        settings.deleteAfterTransfer = [] { return true; };
        settings.today = [] {
            std::tm t{};
            t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5;
            return t;
        };
        settings.writeTransferLog = false;
        AttendanceTransfer run(devices, link, nullptr, settings);
        run.Run({1});
        return run.outcomes().at(0);
    };

    // This snapshot is the reference every failed run is held to.
    const auto before = FilesUnder(home.path());
    // Every chunk boundary, and a record inside the first and the last chunk.
    for (const int64_t after : {0, 1, 10, 20, 30, 40, 50, 55, 60}) {
        SCOPED_TRACE("dropped after " + std::to_string(after) + " records");
        ServedTerminal served(LogOf(kRecords), Faults([after](ServerFaults& f) {
                                  f.chunkBytes = kChunkBytes;
                                  f.dropAfterRecords = after;
                              }));
        const DeviceOutcome outcome = transfer(served);
        EXPECT_EQ(outcome.result, DeviceOutcome::Result::LoadFailed) << outcome.error;
        EXPECT_FALSE(outcome.logErased);
        // No file is written, truncated or appended to when the load fails, whatever point it
        // failed at.
        EXPECT_EQ(FilesUnder(home.path()), before);
        EXPECT_EQ(served.terminal.AttendanceLog().size(), static_cast<size_t>(kRecords));
    }
    ServedTerminal served(LogOf(kRecords),
                          Faults([](ServerFaults& f) { f.chunkBytes = kChunkBytes; }));
    const DeviceOutcome outcome = transfer(served);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.recordsWritten, kRecords);
    EXPECT_TRUE(outcome.logErased);
    EXPECT_TRUE(served.terminal.AttendanceLog().empty());
    // Both the record file and the backup must contain each punch once, with no leftovers from the
    // failed runs.
    for (const std::string& name :
         {std::string("qb400.txt"), std::string("yedekler/20240305.001")}) {
        SCOPED_TRACE(name);
        std::map<std::string, int> counts;
        const std::string text = ReadAll(home.File(name));
        // The text is split on CRLF; a tail with no terminator fails the assertion.
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find("\r\n", at);
            ASSERT_NE(end, std::string::npos) << "an unended line";
            counts[text.substr(at, end - at)]++;
            at = end + 2;
        }
        int punches = 0;
        for (const auto& [line, times] : counts) {
            EXPECT_EQ(times, 1) << line;
            // Only lines that begin with "000," count as punches; the preloaded lines do not.
            // Because every line must appear exactly once, a punch written twice would fail the
            // check above.
            punches += line.rfind("000,", 0) == 0 ? times : 0;
        }
        EXPECT_EQ(punches, kRecords);
    }
}

}  // namespace
}  // namespace aktarim::test
