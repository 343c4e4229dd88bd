// aktarim-cli transfer against terminal-sim processes, over loopback TCP and
// a pseudo-terminal: the record file must hold, line for line, what the
// simulators held, and the simulators' logs go only once the lines are safe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "Process.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "core/Text.h"
#include "core/Transfer.h"
#include "core/TransferLock.h"

using namespace aktarim;
using namespace std::chrono_literals;
using aktarim::test::Process;
using aktarim::test::ReadAll;
using aktarim::test::TempDir;
using aktarim::test::WriteAll;

namespace {

// AKTARIM_BINARY_DIR is used as a plain string here; the simulator and CLI paths below are both
// taken under it, so the tests run the binaries found in that tree.
const std::string kBin = AKTARIM_BINARY_DIR;
const std::string kSim = kBin + "/src/sim/terminal-sim";
const std::string kCli = kBin + "/src/cli/aktarim-cli";

using Sim = test::SimProcess;

// Every simulator in this file is started through this helper with the same final argument, so
// only the name and the extra options differ between tests. The returned Sim carries the state
// path and the port that the tests use later.
Sim StartSim(const TempDir& dir, const std::string& name, std::vector<std::string> extra) {
    return test::StartSimProcess(dir, name, extra, true);
}

// Runs the simulator's dump subcommand on a state file as its own process and parses its output as
// JSON. Output that never arrives parses as an empty object. The exit status is only a non-fatal
// expectation, so the caller still gets a value.
nlohmann::json Dump(const std::string& state) {
    Process dump({kSim, "dump", "--state", state});
    auto out = dump.ReadAll(30s);
    EXPECT_EQ(dump.Wait(10s), 0);
    return nlohmann::json::parse(out.value_or("{}"));
}

// The lines a transfer must write for the records of a dump.
std::string ExpectedLines(const nlohmann::json& dump, const std::string& mode) {
    // Lines follow the dump's record order, each ended with CRLF, and each state is mapped through
    // StateToWrite for the device's gcdurum mode. Tests compare whole files against these strings
    // joined together, so both order and line endings must match exactly.
    std::string lines;
    for (const auto& r : dump["records"])
        lines += RecordLine(r["user"], StateToWrite(mode, r["state"]), r["year"], r["month"],
                            r["day"], r["hour"], r["minute"]) +
                 "\r\n";
    return lines;
}

// Builds one [cihazN] section with CRLF endings, with the name and mode written in CP1254, the
// encoding the log is also read back from. Baud rate and IP address are fixed, so only ipport or
// the serial port mapping decides which simulator a device reaches.
std::string Device(int n, const std::string& name, const std::string& type,
                   const std::string& machine, const std::string& port, const std::string& ipPort,
                   const std::string& mode) {
    std::ostringstream s;
    s << "[cihaz" << n << "]\r\nadi=" << Utf8ToCp1254(name) << "\r\nbaglantitipi=" << type
      << "\r\nmakineno=" << machine << "\r\nportno=" << port
      << "\r\nbaudrate=115200\r\nipadres=127.0.0.1\r\nipport=" << ipPort
      << "\r\nparola=\r\ngcdurum=" << Utf8ToCp1254(mode) << "\r\n";
    return s.str();
}

// status is the exit code, or -1 when none came within the wait. output is the captured stream, or
// empty when reading failed.
struct CliRun {
    int status;
    std::string output;
};

// Puts the CLI binary first, reads its output for up to 60 seconds, then waits at most 10 more for
// it to exit. The summary checks search this stream for whole TAB-separated lines.
CliRun RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), kCli);
    Process cli(args);
    auto out = cli.ReadAll(60s);
    const auto status = cli.Wait(10s);
    return {status.value_or(-1), out.value_or("")};
}

// Path of a device's backup under yedekler, named by BackupFileName from the current local time.
// Callers compute it after the run and resolve it under the home folder with dir.File.
std::string BackupName(int device) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return "yedekler/" + BackupFileName(local, device);
}

}  // namespace

TEST(CliTransfer, TcpAndSerialRecordsArriveLineForLineAndLeaveTheTerminals) {
    TempDir dir;
    // Machine 1 serves 3000 records over TCP and machine 2 serves 400 behind the ttySIM
    // pseudo-terminal link, so one run covers both connection types.
    Sim tcp = StartSim(
        dir, "tcp",
        {"--machine", "1", "--seed", "11", "--seed-users", "30", "--seed-records", "3000"});
    Sim serial = StartSim(dir, "serial",
                          {"--machine", "2", "--seed", "12", "--seed-users", "10", "--seed-records",
                           "400", "--serial-link", dir.File("ttySIM")});
    // Dumps are taken before the transfer, so the expected lines are exactly what the run will
    // find. The size asserts stop the test early if seeding did not give 3000 and 400.
    const auto tcpBefore = Dump(tcp.state);
    const auto serialBefore = Dump(serial.state);
    ASSERT_EQ(tcpBefore["records"].size(), 3000u);
    ASSERT_EQ(serialBefore["records"].size(), 400u);

    // The [seriport] entry maps Com2 to the pseudo-terminal path, which is how device 2, a Comm
    // Port device, reaches the serial simulator. Device 1 uses Ethernet on the TCP simulator's
    // port.
    WriteAll(dir.File("cihazlar.ini"),
             "[ayarlar]\r\ndosya=" + dir.File("qb400.txt") + "\r\n" +
                 Device(1, "Kapı", "Ethernet", "1", "Com1", tcp.port, "Standart") +
                 Device(2, "Yemekhane", "Comm Port", "2", "Com2", "", "Her Zaman Çıkış") +
                 "[seriport]\r\ncom2=" + dir.File("ttySIM") + "\r\n");
    const CliRun run = RunCli({"--home", dir.path(), "transfer"});
    EXPECT_EQ(run.status, 0) << run.output;
    // A summary line is number, name, status and record count separated by TABs, and the count
    // must equal what each simulator held.
    EXPECT_NE(run.output.find("1\tKapı\tBağlantı Kuruldu\t3000 kayıt"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("2\tYemekhane\tBağlantı Kuruldu\t400 kayıt"), std::string::npos)
        << run.output;

    const std::string tcpLines = ExpectedLines(tcpBefore, "Standart");
    // Device 2's mode is Her Zaman Çıkış, so StateToWrite maps its states differently from device
    // 1's Standart.
    const std::string serialLines = ExpectedLines(serialBefore, "Her Zaman Çıkış");
    // The record file holds device 1's lines, then device 2's, in grid order. Each device's backup
    // holds only its own lines.
    EXPECT_EQ(ReadAll(dir.File("qb400.txt")), tcpLines + serialLines);
    EXPECT_EQ(ReadAll(dir.File(BackupName(1))), tcpLines);
    EXPECT_EQ(ReadAll(dir.File(BackupName(2))), serialLines);
    // Both terminals end empty, once their lines are in the record file and the backups.
    EXPECT_TRUE(Dump(tcp.state)["records"].empty());
    EXPECT_TRUE(Dump(serial.state)["records"].empty());
}

TEST(CliTransfer, ADroppedConnectionWritesNothingAndKeepsTheLog) {
    TempDir dir;
    // The simulator drops the link after 250 of its 500 records, so the read fails midway.
    // --erase-log asks for an erase, which must not happen because nothing was written.
    Sim tcp = StartSim(dir, "tcp",
                       {"--seed", "5", "--seed-users", "5", "--seed-records", "500",
                        "--drop-after-records", "250"});
    // One existing line in the record file lets the test prove that a failed run neither truncates
    // the file nor appends to it.
    WriteAll(dir.File("qb400.txt"), "000,00001,1 2024/01/01 08:00:00\r\n");
    WriteAll(dir.File("cihazlar.ini"),
             "[ayarlar]\r\ndosya=" + dir.File("qb400.txt") + "\r\n" +
                 Device(1, "Kopan", "Ethernet", "1", "Com1", tcp.port, "Standart"));
    const CliRun run = RunCli({"--home", dir.path(), "transfer", "--erase-log"});
    // Exit status 1 marks a device failure. The summary reports that the link was made, but 0
    // records.
    EXPECT_EQ(run.status, 1) << run.output;
    // The summary line says why.
    EXPECT_NE(run.output.find("1\tKopan\tBağlantı Kuruldu\t0 kayıt\tKayıtlar okunamadı"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(ReadAll(dir.File("qb400.txt")), "000,00001,1 2024/01/01 08:00:00\r\n");
    // The backup must read as empty: none of the 250 records received before the drop are kept.
    EXPECT_EQ(ReadAll(dir.File(BackupName(1))), "");
    // All 500 records stay on the terminal, so a later run can read them again.
    EXPECT_EQ(Dump(tcp.state)["records"].size(), 500u);
    // The night's transfer leaves its trace in the program folder.
    const std::string log = Cp1254ToUtf8(ReadAll(dir.File("aktarim.log")));
    EXPECT_NE(log.find("\t1\tKopan\tkayıtlar alınamadı\t0 kayıt\tbırakıldı\tKayıtlar okunamadı"),
              std::string::npos)
        << log;
    // The log must end with CRLF, so the next line written starts on a line of its own.
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

// The reasons a user reads are in the user's words: the failing step, then
// why the link gave up, the first reason kept through the later steps; no
// name of a protocol message, no "no connection" for a terminal that did
// answer.
TEST(CliTransfer, ReasonsSayWhatHappenedInTheUsersWords) {
    TempDir dir;
    // Both devices point at this one simulator. Device 1 loses the link after 250 records; device
    // 2 asks for machine 9, while the simulator answers as number 1, as the expected reason shows.
    Sim tcp = StartSim(dir, "tcp",
                       {"--seed", "5", "--seed-users", "5", "--seed-records", "500",
                        "--drop-after-records", "250"});
    WriteAll(dir.File("cihazlar.ini"),
             "[ayarlar]\r\ndosya=" + dir.File("qb400.txt") + "\r\n[zamanasimi]\r\nistek=500\r\n" +
                 Device(1, "Kopan", "Ethernet", "1", "Com1", tcp.port, "Standart") +
                 Device(2, "Baska", "Ethernet", "9", "Com1", tcp.port, "Standart"));
    const CliRun run = RunCli({"--home", dir.path(), "transfer"});
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string log = Cp1254ToUtf8(ReadAll(dir.File("aktarim.log")));
    const struct {
        const char* device;
        const char* reason;
    } cases[] = {
        {"1\tKopan\t", "Kayıtlar okunamadı (Bağlantı koptu: kayıt listesi parçası beklenirken"},
        {"2\tBaska\t", "(Yanlış makine numarası: bağlı cihazın numarası 1, istek 9 numarasına"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const size_t line = run.output.find(c.device);
        ASSERT_NE(line, std::string::npos) << run.output;
        // The device's text runs from its number to the next newline. If no newline follows, find
        // gives npos and substr takes the rest of the output.
        const std::string text = run.output.substr(line, run.output.find('\n', line) - line);
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
    // Protocol message names, and the generic Bağlantı yok, must appear in neither the console
    // output nor the log, even for a device whose terminal did answer.
    for (const char* never : {"LoadAttendanceLog", "GetStatus", "SetLinkValue", "Hello",
                              "ClearAttendance", "Bağlantı yok"}) {
        EXPECT_EQ(run.output.find(never), std::string::npos) << never << "\n" << run.output;
        EXPECT_EQ(log.find(never), std::string::npos) << never << "\n" << log;
    }
}

TEST(CliTransfer, ConfigurationErrorsExitWithTwoBeforeAnyTerminal) {
    TempDir dir;
    // This 20-record simulator is a witness. Every case must leave it untouched, which shows the
    // CLI stopped before reaching any terminal.
    Sim tcp = StartSim(dir, "tcp", {"--seed", "5", "--seed-users", "5", "--seed-records", "20"});
    const std::string device = Device(1, "Kapı", "Ethernet", "1", "Com1", tcp.port, "Standart");
    struct Case {
        const char* name;
        std::string ini;  // empty: no cihazlar.ini at all
        std::vector<std::string> command;
        int status;
    };
    // Missing tables, tables without devices and a non-numeric port cell expect 2. The last case
    // has a valid device whose dosya names a directory and expects 1, while the witness still
    // keeps its 20 records.
    const Case cases[] = {
        {"no cihazlar.ini, transfer", "", {"transfer"}, 2},
        {"no cihazlar.ini, test", "", {"test"}, 2},
        {"no device, transfer", "[ayarlar]\r\nsilkontrol=1\r\n", {"transfer"}, 2},
        {"no device, test", "[ayarlar]\r\n", {"test"}, 2},
        {"a cell that is no number, test",
         Device(1, "Bozuk", "Ethernet", "1", "Com1", "43x0", ""),
         {"test"},
         2},
        {"record file is a folder",
         "[ayarlar]\r\ndosya=" + dir.path() + "\r\n" + device,
         {"transfer"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's table is removed first, so an empty ini string really means there is
        // no cihazlar.ini. filesystem::remove on a missing file just returns false.
        std::filesystem::remove(dir.File("cihazlar.ini"));
        if (!c.ini.empty()) WriteAll(dir.File("cihazlar.ini"), c.ini);
        std::vector<std::string> args = {"--home", dir.path()};
        args.insert(args.end(), c.command.begin(), c.command.end());
        EXPECT_EQ(RunCli(args).status, c.status);
        EXPECT_EQ(Dump(tcp.state)["records"].size(), 20u);
    }
}

TEST(CliTransfer, UsageAndConfigurationErrors) {
    TempDir dir;
    WriteAll(dir.File("cihazlar.ini"),
             Device(1, "Bozuk", "Ethernet", "1", "Com1", "43x0", "Standart"));
    // Cases: a device number that is not in the table, erase and keep given together, the
    // non-numeric port cell, and a home folder that does not exist. Each must exit 2.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"--home", dir.path(), "transfer", "--device", "2"}, 2},  // no such device
        {{"--home", dir.path(), "transfer", "--erase-log", "--keep-log"}, 2},
        {{"--home", dir.path(), "transfer"}, 2},  // '43x0' is not an integer
        {{"--home", dir.File("yok"), "devices"}, 2},
    };
    for (const auto& [args, status] : cases) EXPECT_EQ(RunCli(args).status, status) << args.back();
    // No case may create qb400.txt, the record file name the devices listing reports when dosya is
    // absent.
    EXPECT_FALSE(std::filesystem::exists(dir.File("qb400.txt")));
}

TEST(CliDevices, JsonListsTheTableAsLoaded) {
    TempDir dir;
    // The name is given as raw CP1254 bytes and is longer than twenty characters. The table has no
    // dosya and no gcdurum, and its only section is cihaz3.
    WriteAll(dir.File("cihazlar.ini"),
             "[ayarlar]\r\nsilkontrol=0\r\n[cihaz3]\r\nadi=Uzun adl\xFD bir cihaz yirmiyi a\xFE"
             "ar\r\n"
             "baglantitipi=Ethernet\r\n");
    // The snapshot proves that the devices command never rewrites the table.
    const std::string before = ReadAll(dir.File("cihazlar.ini"));
    const CliRun run = RunCli({"--home", dir.path(), "devices", "--json"});
    ASSERT_EQ(run.status, 0);
    const auto json = nlohmann::json::parse(run.output);
    // With no dosya the record file is reported as qb400.txt, and silkontrol=0 gives false.
    EXPECT_EQ(json["recordFile"], "qb400.txt");
    EXPECT_EQ(json["deleteAfterTransfer"], false);
    ASSERT_EQ(json["devices"].size(), 1u);
    // The section is cihaz3, yet the only listed device is numbered 1.
    EXPECT_EQ(json["devices"][0]["number"], 1);
    // The name is cut to 20 characters: Uzun 4, blank, adlı 4, blank, bir 3, blank, cihaz 5,
    // blank, which makes 20, trailing blank included.
    EXPECT_EQ(json["devices"][0]["adi"], "Uzun adlı bir cihaz ");
    EXPECT_EQ(json["devices"][0]["gcdurum"], "");
    EXPECT_EQ(ReadAll(dir.File("cihazlar.ini")), before);  // never written
}

// Both forms say what a transfer will do: only new records never erase,
// whatever silkontrol says.
TEST(CliDevices, TheEraseOptionSaysWhatATransferDoes) {
    // erases and newOnly are the booleans the JSON form must show, and eraseLine is the line the
    // text form must print.
    struct Case {
        const char* options;
        bool erases;
        bool newOnly;
        const char* eraseLine;
    };
    // The third case sets silkontrol=1 yet expects no erase, because sadeceyeni=1 overrides it.
    const Case cases[] = {
        {"silkontrol=1\r\n", true, false, "Aktardıktan sonra sil: evet\n"},
        {"silkontrol=0\r\n", false, false, "Aktardıktan sonra sil: hayır\n"},
        {"silkontrol=1\r\nsadeceyeni=1\r\n", false, true,
         "Aktardıktan sonra sil: hayır (yalnız yeni kayıtlar aktarılır, cihazdan silinmez)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Each case gets a fresh folder, so no table carries over between cases.
        TempDir dir;
        WriteAll(dir.File("cihazlar.ini"), std::string("[ayarlar]\r\n") + c.options +
                                               "[cihaz1]\r\nadi=Kapi\r\nbaglantitipi=Ethernet\r\n");
        const CliRun json = RunCli({"--home", dir.path(), "devices", "--json"});
        ASSERT_EQ(json.status, 0);
        const auto parsed = nlohmann::json::parse(json.output);
        EXPECT_EQ(parsed["deleteAfterTransfer"], c.erases);
        EXPECT_EQ(parsed["newOnly"], c.newOnly);
        // The text form must carry both the erase line, with its explanation, and the Yalnız yeni
        // kayıtlar line with evet or hayır.
        const CliRun text = RunCli({"--home", dir.path(), "devices"});
        ASSERT_EQ(text.status, 0);
        EXPECT_NE(text.output.find(c.eraseLine), std::string::npos) << text.output;
        EXPECT_NE(text.output.find(std::string("Yalnız yeni kayıtlar: ") +
                                   (c.newOnly ? "evet" : "hayır")),
                  std::string::npos)
            << text.output;
    }
}

namespace {

// The command line with its error output, through the shell.
CliRun RunCliWithErrors(const std::string& args) {
    // The binary path is single-quoted, but args goes in as raw shell text, so callers quote their
    // own paths. 2>&1 merges the error stream into the captured output.
    Process cli({"/bin/sh", "-c", "'" + kCli + "' " + args + " 2>&1"});
    auto out = cli.ReadAll(60s);
    const auto status = cli.Wait(10s);
    return {status.value_or(-1), out.value_or("")};
}

}  // namespace

TEST(CliTransfer, ABusyFolderOrRecordFileExitsWithThreeAndTouchesNothing) {
    TempDir dir;
    // Program folder and record folder are kept apart, so a lock on either one can be told from a
    // lock on the other by the path the message names.
    Sim tcp = StartSim(dir, "tcp", {"--seed", "3", "--seed-users", "3", "--seed-records", "20"});
    std::filesystem::create_directories(dir.File("home"));
    std::filesystem::create_directories(dir.File("data"));
    const std::string record = dir.File("data/qb400.txt");
    WriteAll(dir.File("home/cihazlar.ini"),
             "[ayarlar]\r\ndosya=" + record + "\r\n" +
                 Device(1, "Kapı", "Ethernet", "1", "Com1", tcp.port, "Standart"));
    // Held by a transfer of ours, or by a Windows transfer as a shared
    // folder's server (or Wine) shows it here: a classic record lock on
    // byte 0 of the folder's aktarim.lock.
    const struct {
        // heldFolder is where the lock is taken, heldRecord is the record file a TransferLock also
        // covers, named is the path the busy message must show, and windows selects a raw fcntl
        // lock instead of TransferLock.
        const char* name;
        std::string heldFolder, heldRecord, named;
        bool windows;
    } cases[] = {
        {"the same program folder", dir.File("home"), dir.File("home/baska.txt"), dir.File("home"),
         false},
        {"another program folder with the same record file", dir.File("other"), record, record,
         false},
        {"the program folder, from Windows", dir.File("home"), "", dir.File("home"), true},
        {"the record folder, from Windows", dir.File("data"), "", record, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(c.heldFolder);
        {
            // Both locks live in this block, so they are released at its closing brace, before the
            // next case.
            std::optional<TransferLock> ours;
            int windows = -1;
            if (c.windows) {
                // The flock is zero-initialised, so l_start is 0 and with l_len 1 only byte 0 is
                // locked. fcntl record locks belong to the process, so the CLI, a separate
                // process, finds this byte held.
                windows = ::open((c.heldFolder + "/aktarim.lock").c_str(), O_RDWR | O_CREAT, 0644);
                struct flock byteZero {};
                byteZero.l_type = F_WRLCK;
                byteZero.l_whence = SEEK_SET;
                byteZero.l_len = 1;
                ASSERT_EQ(::fcntl(windows, F_SETLK, &byteZero), 0);
            } else {
                // Constructed in place with 0ms as its third argument, and held until the block
                // ends.
                ours.emplace(c.heldFolder, c.heldRecord, 0ms);
            }
            const auto started = std::chrono::steady_clock::now();
            const CliRun run =
                RunCliWithErrors("--home '" + dir.File("home") + "' transfer --wait 1");
            // The run must spend its whole one-second wait before giving up.
            EXPECT_GE(std::chrono::steady_clock::now() - started, 1s) << "it waited";
            // Exit 3 is reserved for a busy folder or record file, distinct from 1 and 2.
            EXPECT_EQ(run.status, 3) << run.output;
            EXPECT_NE(run.output.find("Başka bir aktarım sürüyor: " + c.named), std::string::npos)
                << run.output;
            // Neither the record file nor the terminal may be touched.
            EXPECT_FALSE(std::filesystem::exists(record));
            EXPECT_EQ(Dump(tcp.state)["records"].size(), 20u);
            // Closing the descriptor drops this process's fcntl lock on the file.
            if (windows >= 0) ::close(windows);
        }
    }
    // With every lock released, a normal transfer succeeds despite the aktarim.lock files the
    // cases left behind.
    const CliRun run = RunCli({"--home", dir.File("home"), "transfer", "--erase-log"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Dump(tcp.state)["records"].empty());
}

TEST(CliTransfer, PunchesDuringATransferWithEraseAreWrittenOnceOrStayOnTheTerminal) {
    TempDir dir;
    const std::string record = dir.File("qb400.txt");
    int64_t onTerminal = 0, added = 0;
    std::string file;
    {
        // The simulator adds a punch every 3 ms while three erase-log runs read it, so records
        // arrive between a run's read and its erase.
        Sim tcp = StartSim(dir, "tcp",
                           {"--seed", "9", "--seed-users", "40", "--seed-records", "3000",
                            "--punch-every-ms", "3"});
        WriteAll(dir.File("cihazlar.ini"),
                 "[ayarlar]\r\ndosya=" + record + "\r\n" +
                     Device(1, "Kapı", "Ethernet", "1", "Com1", tcp.port, "Standart"));
        for (int run = 0; run < 3; ++run) {
            const CliRun done = RunCli({"--home", dir.path(), "transfer", "--erase-log"});
            EXPECT_EQ(done.status, 0) << done.output;
            // Each run must report that it erased the terminal.
            EXPECT_NE(done.output.find("cihazdan silindi"), std::string::npos) << done.output;
        }
        // Resetting the process stops the simulator, so the dump below counts no punch made after
        // it. The values are copied out before the Sim leaves scope.
        tcp.process.reset();  // stopped: no punch after the dump
        const auto dump = Dump(tcp.state);
        onTerminal = static_cast<int64_t>(dump["records"].size());
        // punchesAdded counts the punches made beyond the 3000 seeded records.
        added = dump["punchesAdded"].get<int64_t>();
        file = ReadAll(record);
    }
    EXPECT_GT(added, 0) << "punches came during the transfers";
    // A record line is 33 bytes: 000,00001,1 2024/01/01 08:00:00 is 31 characters plus CRLF. A
    // partly written line would leave a remainder.
    EXPECT_EQ(file.size() % 33, 0u) << "whole lines only";
    EXPECT_EQ(file.find('\0'), std::string::npos);
    const int64_t lines = static_cast<int64_t>(file.size() / 33);
    // Every record is counted once. For example, with 45 punches added and 7 left on the terminal,
    // the file must hold 3038 lines. A record both written and kept raises the left side; one
    // erased but never written lowers it.
    EXPECT_EQ(lines + onTerminal, 3000 + added)
        << "each punch once, in the file or on the terminal";
    // The day's backup must equal the whole file, so the lines of all three runs collect in that
    // one backup.
    EXPECT_EQ(ReadAll(dir.File(BackupName(1))), file);
}

// Two transfers started together: from one program folder (the scheduler's
// run overlapping another), and from two folders naming one record file. A
// device fails in both; the other's records are written exactly once.
TEST(CliTransfer, TwoTransfersAtOnceWriteEachRecordOnce) {
    const struct {
        const char* name;
        std::array<const char*, 2> homes;
    } cases[] = {
        {"one program folder", {"a", "a"}},
        {"two program folders, one record file", {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string record = dir.File("qb400.txt");
        // The failing simulator drops after 1000 of its 2000 records, so device 2 fails in every
        // run.
        Sim good = StartSim(
            dir, "good",
            {"--machine", "1", "--seed", "21", "--seed-users", "20", "--seed-records", "2000"});
        Sim failing = StartSim(dir, "failing",
                               {"--machine", "2", "--seed", "22", "--seed-users", "20",
                                "--seed-records", "2000", "--drop-after-records", "1000"});
        const auto goodBefore = Dump(good.state);
        const auto failingBefore = Dump(failing.state);
        // With homes a and a, the same table is simply written twice.
        for (const char* home : c.homes) {
            std::filesystem::create_directories(dir.File(home));
            WriteAll(dir.File(std::string(home) + "/cihazlar.ini"),
                     "[ayarlar]\r\ndosya=" + record + "\r\n" +
                         Device(1, "Kapı", "Ethernet", "1", "Com1", good.port, "Standart") +
                         Device(2, "Depo", "Ethernet", "2", "Com1", failing.port, "Standart"));
        }
        // Both processes start before either is read, so the runs overlap. --wait 60 lets the
        // later one wait out the earlier one's lock.
        std::vector<std::unique_ptr<Process>> runs;
        for (const char* home : c.homes)
            runs.push_back(std::make_unique<Process>(std::vector<std::string>{
                kCli, "--home", dir.File(home), "transfer", "--erase-log", "--wait", "60"}));
        for (auto& run : runs) {
            const auto output = run->ReadAll(90s);
            // Both runs exit 1, because device 2 fails in each.
            EXPECT_EQ(run->Wait(10s), 1) << "the failing device fails its transfer\n"
                                         << output.value_or("");
        }
        const std::string expected = ExpectedLines(goodBefore, "Standart");
        EXPECT_EQ(ReadAll(record), expected) << "once, never twice";
        // The good terminal's backup lies in the folder of the run that read it.
        std::string backups;
        // Checking both a and b covers the case where either run may have read the good terminal.
        // In the one-folder case, b's backup does not exist and is skipped.
        for (const char* home : {"a", "b"}) {
            const std::string backup = dir.File(std::string(home) + "/" + BackupName(1));
            if (std::filesystem::exists(backup)) backups += ReadAll(backup);
        }
        EXPECT_EQ(backups, expected);
        EXPECT_TRUE(Dump(good.state)["records"].empty());
        // The records are compared as JSON, so the failing terminal must keep all 2000 exactly as
        // they were.
        EXPECT_EQ(Dump(failing.state)["records"], failingBefore["records"])
            << "all still on the terminal";
    }
}

TEST(CliTransfer, OnlyNewRecordsFromTheOptionOrTheFlagWritesAKeptLogOnce) {
    // Runs once with sadeceyeni=1 in the table and once with --new-only on the command line.
    // silkontrol=1 is set both times to show that it does not lead to an erase.
    for (const bool fromOption : {true, false}) {
        SCOPED_TRACE(fromOption ? "sadeceyeni=1" : "--new-only");
        TempDir dir;
        Sim tcp =
            StartSim(dir, "tcp", {"--seed", "31", "--seed-users", "5", "--seed-records", "50"});
        const auto before = Dump(tcp.state);
        WriteAll(dir.File("cihazlar.ini"),
                 "[ayarlar]\r\ndosya=" + dir.File("qb400.txt") + "\r\nsilkontrol=1\r\n" +
                     (fromOption ? "sadeceyeni=1\r\n" : "") +
                     Device(1, "Kapı", "Ethernet", "1", "Com1", tcp.port, "Standart"));
        std::vector<std::string> args = {"--home", dir.path(), "transfer"};
        if (!fromOption) args.push_back("--new-only");
        // Two runs in a row: the first writes all 50 records, the second finds nothing new and
        // writes 0, although all 50 remain on the terminal.
        for (const char* written : {"\t50 kayıt", "\t0 kayıt"}) {
            const CliRun run = RunCli(args);
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_NE(run.output.find(written), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("cihazdan silindi"), std::string::npos) << run.output;
        }
        // The file holds one copy of the 50 lines, not two.
        EXPECT_EQ(ReadAll(dir.File("qb400.txt")), ExpectedLines(before, "Standart"));
        EXPECT_EQ(Dump(tcp.state)["records"], before["records"]) << "never erased";
    }
}

// --device names devices in any order and as often as wanted: each is
// visited once, in the grid's order. A TAB in a name is a blank in every
// line, so the fields stay where they are.
TEST(CliTransfer, DevicesAreVisitedOnceInGridOrderAndNamesKeepTheFieldsInPlace) {
    TempDir dir;
    Sim first =
        StartSim(dir, "first", {"--seed", "21", "--seed-users", "4", "--seed-records", "30"});
    Sim third =
        StartSim(dir, "third", {"--seed", "22", "--seed-users", "4", "--seed-records", "20"});
    const auto firstBefore = Dump(first.state);
    const auto thirdBefore = Dump(third.state);
    // Device 1's name holds a TAB, device 2 points at port 1 and is never named, and device 3
    // comes last in the grid. Both simulators start without --machine and answer makineno 1.
    WriteAll(dir.File("cihazlar.ini"),
             "[ayarlar]\r\ndosya=" + dir.File("qb400.txt") + "\r\n" +
                 Device(1, "Kapı\tGiriş", "Ethernet", "1", "Com1", first.port, "Standart") +
                 Device(2, "Depo", "Ethernet", "1", "Com1", "1", "Standart") +
                 Device(3, "Yemekhane", "Ethernet", "1", "Com1", third.port, "Standart"));
    // Devices are named out of order and device 1 twice, with --keep-log so nothing is erased.
    const CliRun run = RunCli({"--home", dir.path(), "transfer", "--device", "3", "--device", "1",
                               "--device", "1", "--keep-log"});
    EXPECT_EQ(run.status, 0) << run.output;
    // rfind at position 0 checks that the output starts with device 1's line, with its TAB turned
    // into a blank.
    EXPECT_EQ(run.output.rfind("1\tKapı Giriş\tBağlantı Kuruldu\t30 kayıt\n", 0), 0u) << run.output;
    // Device 3's line starts at the first newline, so it follows device 1's line directly.
    EXPECT_EQ(run.output.find("\n3\tYemekhane\tBağlantı Kuruldu\t20 kayıt\n"),
              run.output.find('\n'))
        << run.output;
    // Exactly two newlines means one summary line per visited device. Visiting device 2, or device
    // 1 again, would add a line.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << run.output;
    EXPECT_EQ(ReadAll(dir.File("qb400.txt")),
              ExpectedLines(firstBefore, "Standart") + ExpectedLines(thirdBefore, "Standart"));

    const std::string log = Cp1254ToUtf8(ReadAll(dir.File("aktarim.log")));
    // With --keep-log the log's fate is bırakıldı and the reason field is empty.
    EXPECT_NE(log.find("\t1\tKapı Giriş\taktarıldı\t30 kayıt\tbırakıldı\t\r\n"), std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    // Two log lines, each with six TABs as in the line checked above. A raw TAB left in the name
    // would make seven in its line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\t'), 2 * 6) << log;
}

// A number cell that does not convert stops the transfer with 2, and its
// reason says so: never "bağlantı tipi tanınmadı" for a known type.
TEST(CliTransfer, ACellThatIsNoNumberIsNamedAsTheReason) {
    TempDir dir;
    WriteAll(dir.File("cihazlar.ini"),
             "[ayarlar]\r\ndosya=" + dir.File("qb400.txt") + "\r\n" +
                 Device(1, "Bozuk", "Ethernet", "1", "Com1", "43x0", "Standart"));
    // Run through the shell, so the error stream is captured with the output.
    const CliRun run = RunCliWithErrors("--home '" + dir.path() + "' transfer");
    EXPECT_EQ(run.status, 2) << run.output;
    // The message quotes the bad cell text itself.
    EXPECT_NE(run.output.find("'43x0' is not a valid integer value"), std::string::npos)
        << run.output;
    // No message may say that something was not recognised, since Ethernet is a known type.
    EXPECT_EQ(run.output.find("tanınmadı"), std::string::npos) << run.output;
    const std::string log = Cp1254ToUtf8(ReadAll(dir.File("aktarim.log")));
    // The log line records aktarılamadı, 0 records and bırakıldı, with the same conversion message
    // as its reason.
    EXPECT_NE(log.find("\t1\tBozuk\taktarılamadı\t0 kayıt\tbırakıldı\t'43x0' is not a valid "
                       "integer value\r\n"),
              std::string::npos)
        << log;
}

// An erase that was asked for and refused by the terminal is a failure for
// a scheduled job: the records are safe in the files and still on the
// terminal, and the exit status says the job is not done.
TEST(CliTransfer, ARefusedEraseThatWasAskedForExitsWithOne) {
    const struct {
        const char* name;
        const char* flag;
        int status;
    } cases[] = {
        {"asked for on the command line", "--erase-log", 1},
        {"not asked for", "--keep-log", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Sim tcp =
            StartSim(dir, "tcp",
                     {"--seed", "8", "--seed-users", "4", "--seed-records", "25", "--fail-clear"});
        const auto before = Dump(tcp.state);
        WriteAll(dir.File("cihazlar.ini"),
                 "[ayarlar]\r\ndosya=" + dir.File("qb400.txt") + "\r\nsilkontrol=0\r\n" +
                     Device(1, "Kapı", "Ethernet", "1", "Com1", tcp.port, "Standart"));
        const CliRun run = RunCli({"--home", dir.path(), "transfer", c.flag});
        // Only the case that asked for the erase exits 1. Both cases write every line and leave
        // all 25 records on the terminal.
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(ReadAll(dir.File("qb400.txt")), ExpectedLines(before, "Standart"));
        EXPECT_EQ(Dump(tcp.state)["records"].size(), 25u);
    }
}

// Two program folders, each keeping its record file in the other's folder,
// transferring at once: both finish, each terminal's records once in the
// record file its folder names. (Whether the two locks are taken in one
// order is shown deterministically by TransferLock's own test; here the
// whole path runs end to end.)
TEST(CliTransfer, TwoFoldersWithCrossedRecordFilesBothFinish) {
    TempDir dir;
    Sim first =
        StartSim(dir, "first", {"--seed", "31", "--seed-users", "10", "--seed-records", "800"});
    Sim second =
        StartSim(dir, "second", {"--seed", "32", "--seed-users", "10", "--seed-records", "800"});
    const auto firstBefore = Dump(first.state);
    const auto secondBefore = Dump(second.state);
    const std::pair<const char*, const Sim*> folders[] = {{"a", &first}, {"b", &second}};
    for (const auto& [home, sim] : folders) {
        std::filesystem::create_directories(dir.File(home));
        // a's record file lies in b and b's in a, so each run needs its own folder and the other
        // folder at the same time.
        const std::string other = std::string(home) == "a" ? "b" : "a";
        WriteAll(dir.File(std::string(home) + "/cihazlar.ini"),
                 "[ayarlar]\r\ndosya=" + dir.File(other + "/qb400.txt") + "\r\n" +
                     Device(1, "Kapı", "Ethernet", "1", "Com1", sim->port, "Standart"));
    }
    // Both runs start before either is read. --wait 30 bounds how long each may wait for the
    // other's lock.
    std::vector<std::unique_ptr<Process>> runs;
    for (const auto& [home, sim] : folders)
        runs.push_back(std::make_unique<Process>(std::vector<std::string>{
            kCli, "--home", dir.File(home), "transfer", "--erase-log", "--wait", "30"}));
    for (auto& run : runs) {
        const auto output = run->ReadAll(60s);
        // Both runs exit 0: neither gives up waiting on the other.
        EXPECT_EQ(run->Wait(10s), 0) << output.value_or("");
    }
    // b/qb400.txt receives the lines of the terminal that folder a's table names, and a/qb400.txt
    // those of b's.
    EXPECT_EQ(ReadAll(dir.File("b/qb400.txt")), ExpectedLines(firstBefore, "Standart"));
    EXPECT_EQ(ReadAll(dir.File("a/qb400.txt")), ExpectedLines(secondBefore, "Standart"));
    EXPECT_TRUE(Dump(first.state)["records"].empty());
    EXPECT_TRUE(Dump(second.state)["records"].empty());
}
