/*
 * Checks how the device list and its two options are loaded from the settings INI file and saved
 * back to it. The fixture writes raw bytes to a temporary cihazlar.ini and parses them through
 * LoadConfiguration over a new IniFile, so each case sets the encoding and line ends exactly.
 * Loading fills in defaults for missing options and keys, keeps only device sections that exist
 * and are in range, numbers them from 1 and cuts fields to fixed widths. SaveDevices takes a
 * column-and-row callback and replaces the device sections; a refused save leaves both the old
 * file and the loaded state in place.
 */
#include <gtest/gtest.h>

#include "FailingFileSystem.h"
#include "TempDir.h"
#include "core/DeviceConfig.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/Text.h"

using namespace aktarim;
using aktarim::test::ReadAll;
using aktarim::test::WriteAll;

class DeviceConfigTest : public testing::Test {
  protected:
    test::TempDir dir;
    std::string path = dir.File("cihazlar.ini");

    // The bytes are written exactly as given, then read by a new IniFile, so nothing read in an
    // earlier call carries over.
    Configuration Load(const std::string& content) {
        WriteAll(path, content);
        return LoadConfiguration(IniFile(path));
    }
};

TEST_F(DeviceConfigTest, NoFileGivesTheDefaultsAndWritesNothing) {
    IniFile ini(path);
    const Configuration config = LoadConfiguration(ini);
    EXPECT_EQ(config.recordFilePath, "qb400.txt");
    EXPECT_TRUE(config.deleteAfterTransfer);
    EXPECT_EQ(config.devices.deviceCount(), 0);
    // Loading only reads: a missing file must still be missing afterwards.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DeviceConfigTest, RecordFileOption) {
    struct Case {
        const char* line;
        const char* expected;
    };
    // The x=1 line gives [ayarlar] a key in every case, so the first case differs from the others
    // only by having no dosya line; a value of only blanks reads as empty and falls back to the
    // default.
    const Case cases[] = {
        {"", "qb400.txt"},
        {"dosya=   \r\n", "qb400.txt"},  // only blanks
        {"dosya=d:\\kayit\\qb.txt\r\n", "d:\\kayit\\qb.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Load(std::string("[ayarlar]\r\nx=1\r\n") + c.line).recordFilePath, c.expected);
}

TEST_F(DeviceConfigTest, DeleteOptionIsTickedOnlyByExactlyOne) {
    // The option is ticked when its key is absent ("x=y"); once present, only the exact value "1"
    // ticks it, so "0", "yes" and an empty value all untick it.
    const std::pair<const char*, bool> cases[] = {{"silkontrol=1", true},
                                                  {"silkontrol=0", false},
                                                  {"silkontrol=yes", false},
                                                  {"silkontrol=", false},
                                                  {"x=y", true}};
    for (const auto& [line, ticked] : cases)
        EXPECT_EQ(Load(std::string("[ayarlar]\r\n") + line + "\r\n").deleteAfterTransfer, ticked)
            << line;
}

TEST_F(DeviceConfigTest, ScanSkipsGapsRenumbersDenselyAndIgnoresOutOfRangeSections) {
    const Configuration config = Load(
        "[cihaz0]\r\nadi=sifir\r\n[cihaz2]\r\nadi=iki\r\n[cihaz5]\r\nadi=bes\r\n[cihaz7]\r\n"
        "[cihaz9]\r\nadi=dokuz\r\n[cihaz257]\r\nadi=fazla\r\n");
    // cihaz0 and cihaz257 fall outside the accepted numbers, and cihaz7 has no key, so it does not
    // exist. The gaps at 1, 3, 4, 6 and 8 do not stop the scan, and the survivors are renumbered
    // densely: cihaz2 becomes 1, cihaz5 becomes 2 and cihaz9 becomes 3.
    ASSERT_EQ(config.devices.deviceCount(), 3);
    EXPECT_EQ(config.devices.at(1).name(), "iki");
    EXPECT_EQ(config.devices.at(2).name(), "bes");
    EXPECT_EQ(config.devices.at(3).name(), "dokuz");
}

TEST_F(DeviceConfigTest, MissingKeysGiveDenemeAndEmptyTexts) {
    const Configuration config = Load("[cihaz1]\r\ngcdurum=Standart\r\n");
    ASSERT_EQ(config.devices.deviceCount(), 1);
    const DeviceRecord& d = config.devices.at(1);
    EXPECT_EQ(d.name(), "deneme");
    EXPECT_EQ(d.inOutMode(), "Standart");
    // Every field from the connection type to the password reads as empty when its key is missing.
    for (int f = kFieldConnectionType; f <= kFieldPassword; ++f) EXPECT_EQ(d.fields[f], "") << f;
}

// The \xD0 and \xFE bytes are not valid UTF-8, so the file is read as code page 1254. Widths are
// counted in characters, not bytes: the name is cut to 20 (Ğ plus 19 digits), the connection type
// to 10, the machine number to 5, the IP address to 16, the password to 6 and the in/out mode to
// 20.
TEST_F(DeviceConfigTest, FieldsAreCutToTheirWidthsInCharacters) {
    const Configuration config = Load(
        "[cihaz1]\r\nadi=\xD0"
        "234567890123456789012345\r\nbaglantitipi=Ethernet12345\r\nmakineno=1234567\r\n"
        "ipadres=192.168.100.200:99\r\nparola=12345678\r\ngcdurum=Her Zaman Giri\xFE ve daha\r\n");
    const DeviceRecord& d = config.devices.at(1);
    EXPECT_EQ(d.name(), "Ğ2345678901234567890");
    EXPECT_EQ(d.connectionType(), "Ethernet12");
    EXPECT_EQ(d.machineNumber(), "12345");
    EXPECT_EQ(d.ipAddress(), "192.168.100.200:");
    EXPECT_EQ(d.password(), "123456");
    EXPECT_EQ(d.inOutMode(), "Her Zaman Giriş ve d");
    // The cut happens only in the loaded record; the long value stays in the file.
    EXPECT_NE(ReadAll(path).find("adi=\xD0"
                                 "234567890123456789012345\r\n"),
              std::string::npos);  // file untouched
}

TEST_F(DeviceConfigTest, SaveRewritesDeviceSectionsDenselyAndKeepsTheRest) {
    WriteAll(path,
             "[ayarlar]\r\ndosya=x.txt\r\n[cihaz1]\r\nadi=A\r\n[cihaz2]\r\nadi=B\r\n[cihaz3]"
             "\r\nadi=C\r\n"
             "[cihaz300]\r\nadi=Z\r\n");
    IniFile ini(path);
    const std::vector<std::vector<std::string>> rows = {
        {"A", "Ethernet", "1", "Com1", "115200", "192.168.1.201", "4370", "", "Standart", "status"},
        {"Uzun bir cihaz adı yirmiden fazla", "Comm Port", "2", "Com2", "9600", "", "", "p",
         "Standart", ""},
    };
    // Rows are numbered from 0 in the callback but sections from 1. Columns 0 to 8 map in order to
    // adi, baglantitipi, makineno, portno, baudrate, ipadres, ipport, parola and gcdurum, so
    // column 9 ("status") is never asked for.
    SaveDevices(ini, 2, [&](int column, int row) { return rows.at(row).at(column); });
    IniFile reread(path);
    // The old cihaz1 to cihaz3 are erased and the new sections are appended at the end. cihaz300
    // is out of range, so it is not a device and stays where it was.
    EXPECT_EQ(reread.SectionNames(),
              (std::vector<std::string>{"ayarlar", "cihaz300", "cihaz1", "cihaz2"}));
    // Saving stores the name whole; the 20-character cut applies only on load.
    EXPECT_EQ(reread.ReadString("cihaz2", "adi", ""),
              "Uzun bir cihaz adı yirmiden fazla");  // whole text
    EXPECT_EQ(reread.ReadString("cihaz1", "ipport", ""), "4370");
    EXPECT_EQ(reread.ReadString("ayarlar", "dosya", ""), "x.txt");
    const std::string text = ReadAll(path);
    EXPECT_NE(text.find("[cihaz1]\r\nadi=A\r\nbaglantitipi=Ethernet\r\nmakineno=1\r\nportno="
                        "Com1\r\nbaudrate=115200\r\n"
                        "ipadres=192.168.1.201\r\nipport=4370\r\nparola=\r\ngcdurum=Standart\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("status"), std::string::npos);
}

TEST_F(DeviceConfigTest, ARefusedSaveLeavesTheWholeOldList) {
    WriteAll(path, "[cihaz1]\r\nadi=A\r\n[cihaz2]\r\nadi=B\r\n");
    const std::string before = ReadAll(path);
    test::FailingFileSystem fs;
    // Any write to a path containing cihazlar.ini is refused.
    fs.failPathContaining = "cihazlar.ini";
    IniFile ini(path, fs);
    EXPECT_THROW(SaveDevices(ini, 1, [](int, int) { return std::string("X"); }), AppError);
    EXPECT_EQ(ReadAll(path), before);
    // The same IniFile still lists both devices, so the erasures made before the refused write
    // were undone in memory as well.
    EXPECT_EQ(LoadConfiguration(ini).devices.deviceCount(), 2);
}

TEST_F(DeviceConfigTest, OptionWrites) {
    IniFile ini(path);
    Configuration config;
    WriteDeleteOption(ini, false);
    WriteRecordFileOption(ini, config, "/tmp/kayit.txt");
    EXPECT_EQ(config.recordFilePath, "/tmp/kayit.txt");
    // Each option is written to [ayarlar] in call order, and WriteRecordFileOption also updates
    // the passed Configuration.
    EXPECT_EQ(ReadAll(path), "[ayarlar]\r\nsilkontrol=0\r\ndosya=/tmp/kayit.txt\r\n");
}

// A device section whose first key line is "=x" is no device, as on
// Windows; saving the list replaces it rather than writing a row into it,
// where the row would stay hidden.
TEST_F(DeviceConfigTest, ASectionStartingWithAnEmptyNameIsSkippedAndReplacedOnSave) {
    WriteAll(path, "[cihaz1]\r\n=x\r\nadi=Gizli\r\n[cihaz2]\r\nadi=Kapı\r\n");
    IniFile ini(path);
    const Configuration config = LoadConfiguration(ini);
    ASSERT_EQ(config.devices.deviceCount(), 1);
    EXPECT_EQ(config.devices.at(1).name(), "Kapı");
    // The callback ignores the row and uses the column as an index into the loaded record's
    // fields, which therefore follow the same column order that SaveDevices asks for.
    SaveDevices(ini, 1, [&](int column, int) { return config.devices.at(1).fields.at(column); });
    const Configuration reread = LoadConfiguration(IniFile(path));
    ASSERT_EQ(reread.devices.deviceCount(), 1);
    EXPECT_EQ(reread.devices.at(1).name(), "Kapı");
    // The hidden section is removed whole, "=x" line and all.
    EXPECT_EQ(ReadAll(path).find("Gizli"), std::string::npos);
}

// A cihazlar.ini of the earlier Windows installation loads as it did there.
TEST_F(DeviceConfigTest, AWindowsWrittenFileLoadsAsItDidThere) {
    // The quotes around dosya, silkontrol and 'Kapı' are dropped on read. silkontrol="1" therefore
    // counts as exactly one, and cihaz2, whose keys are all commented out, does not become a
    // default "deneme" device.
    const std::string comment = "; Aktarım ayarları, elle düzenlendi\r\n";
    const std::string settings = comment +
                                 "[ayarlar]\r\ndosya=\"kayit dosyası.txt\"\r\nsilkontrol=\"1\"\r\n"
                                 "[cihaz1]\r\nadi='Kapı'\r\nbaglantitipi=Ethernet\r\n"
                                 "[cihaz2]\r\n;adi=Yemekhane\r\n;baglantitipi=Ethernet\r\n"
                                 "[cihaz3]\r\nadi=Depo\r\n";
    using Encode = std::string (*)(const std::string&);
    const Encode encodings[] = {
        [](const std::string& t) { return Utf8ToCp1254(t); },
        [](const std::string& t) { return t; },
        [](const std::string& t) { return Utf8ToUtf16Le(t); },
        [](const std::string& t) { return t; },
        [](const std::string& t) {
            std::string units = Utf8ToUtf16Le(t);
            // UTF-16 BE is built by swapping each byte pair of the LE output; the bound i + 1 <
            // size leaves any lone last byte as it is.
            for (size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
            return units;
        },
    };
    // code page 1254, UTF-8 with its mark, UTF-16 LE, UTF-8 without a mark, UTF-16 BE
    const std::string marks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "", "\xFE\xFF"};
    for (int e = 0; e < 5; ++e) {
        // encodings[e] and marks[e] pair by index; the UTF-8 cases pass the source text unchanged,
        // because it is already UTF-8.
        const Configuration config = Load(marks[e] + encodings[e](settings));
        EXPECT_EQ(config.recordFilePath, "kayit dosyası.txt") << e;
        EXPECT_TRUE(config.deleteAfterTransfer) << e;
        ASSERT_EQ(config.devices.deviceCount(), 2) << e;
        EXPECT_EQ(config.devices.at(1).name(), "Kapı") << e;
        EXPECT_EQ(config.devices.at(2).name(), "Depo") << e;  // no phantom "deneme"

        // Saving keeps the comment, the quoted options and the encoding.
        IniFile ini(path);
        // Nine values, one for each column that SaveDevices asks for.
        const std::vector<std::string> row = {"Kapı", "Ethernet", "1", "Com1", "", "", "", "", ""};
        SaveDevices(ini, 1, [&](int column, int) { return row.at(column); });
        const std::string saved = ReadAll(path);
        // rfind with position 0 only matches at the start, so this checks that the saved file
        // begins with the same mark and the comment in the same encoding.
        EXPECT_EQ(saved.rfind(marks[e] + encodings[e](comment), 0), 0u) << e;
        const Configuration reread = LoadConfiguration(IniFile(path));
        // The one saved row replaces both earlier devices.
        EXPECT_EQ(reread.devices.deviceCount(), 1) << e;
        EXPECT_EQ(reread.recordFilePath, "kayit dosyası.txt") << e;
        EXPECT_TRUE(reread.deleteAfterTransfer) << e;
    }
}
