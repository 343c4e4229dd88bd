// cihazlar.ini as the Windows profile functions see it, compared with our
// reading, before and after our own save. Runs only where the profile
// oracle can run: set AKTARIM_PROFILE_ORACLE to a program that takes
// "UNIXFILE L" and runs the oracle's device-list load on that file (the
// oracle and how to build and run it under Wine: tools/README.md in the
// shared folder; the wrapper sets WINEPREFIX, and LOCPATH and
// LC_ALL=tr_TR.UTF-8 for code page 1254). Elsewhere the test is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"
#include "core/DeviceConfig.h"
#include "core/IniFile.h"
#include "core/Text.h"

using namespace aktarim;
using namespace std::chrono_literals;

namespace {

std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Our load, in the oracle's words: every text as its code page 1254 bytes.
std::string OurLoad(const std::string& path) {
    const Configuration config = LoadConfiguration(IniFile(path));
    std::string out = "recordFile=" + Hex(Utf8ToCp1254(config.recordFilePath)) + "\n" +
                      "deleteAfterTransfer=" + (config.deleteAfterTransfer ? "1" : "0") + "\n";
    for (int k = 1; k <= config.devices.deviceCount(); ++k) {
        out += "device " + std::to_string(k);
        for (int f = 0; f < kDeviceFieldCount; ++f)
            out += std::string(" ") + kDeviceFields[f].key + "=" +
                   Hex(Utf8ToCp1254(config.devices.at(k).fields[f]));
        out += "\n";
    }
    return out;
}

std::string OracleLoad(const std::string& oracle, const std::string& path) {
    test::Process run({oracle, path, "L"});
    const auto out = run.ReadAll(60s);
    EXPECT_EQ(run.Wait(10s), 0);
    std::string text = out.value_or("<no answer>");
    for (size_t at; (at = text.find('\r')) != std::string::npos;) text.erase(at, 1);
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

std::string Utf16Be(std::string_view utf8) {
    std::string units = Utf8ToUtf16Le(utf8);
    for (size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
    return units;
}

TEST(IniOracle, TheWindowsProfileFunctionsReadWhatWeReadAndWhatWeSave) {
    const char* oracle = std::getenv("AKTARIM_PROFILE_ORACLE");
    if (oracle == nullptr || *oracle == '\0') GTEST_SKIP() << "AKTARIM_PROFILE_ORACLE is not set";
    const std::string text =
        "; Aktarım ayarları\r\n[ayarlar]\r\ndosya=kayıt dosyası.txt\r\nsilkontrol=0\r\n"
        "[cihaz1]\r\nadi=Giriş Kapısı\r\nbaglantitipi=Ethernet\r\nipport=4370\r\n"
        "[cihaz2]\r\n=x\r\nadi=Gizli\r\n"
        "[cihaz3]\r\n  ;adi=Yorum\r\n[cihaz4]\r\nadi=Çıkış\r\n";
    const struct {
        const char* name;
        std::string bytes;
        std::string savedStart;  // the saved file's first bytes
    } cases[] = {
        {"code page 1254", Utf8ToCp1254(text), ";"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text, "\xEF\xBB\xBF;"},
        {"UTF-16 LE", "\xFF\xFE" + Utf8ToUtf16Le(text), "\xFF\xFE;"},
        {"UTF-16 BE", "\xFE\xFF" + Utf16Be(text), std::string("\xFE\xFF\0;", 4)},
        {"only a UTF-16 BE mark", "\xFE\xFF", std::string("\xFE\xFF\0[", 4)},
        {"only a UTF-16 LE mark", "\xFF\xFE", "\xFF\xFE["},
    };
    test::TempDir dir;
    const std::string path = dir.File("cihazlar.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteAll(path, c.bytes);
        EXPECT_EQ(OracleLoad(oracle, path), OurLoad(path));
        // Our save: two devices with Turkish names, and the erase option.
        IniFile ini(path);
        const std::vector<std::vector<std::string>> rows = {
            {"Yemekhane Ğİ", "Ethernet", "1", "Com1", "115200", "127.0.0.1", "4370", "",
             "Standart"},
            {"Şube ıöü", "Comm Port", "2", "Com2", "9600", "", "", "", "Her Zaman Çıkış"},
        };
        SaveDevices(ini, 2, [&](int column, int row) { return rows.at(row).at(column); });
        WriteDeleteOption(ini, true);
        const std::string saved = OracleLoad(oracle, path);
        EXPECT_EQ(saved, OurLoad(path));
        EXPECT_NE(saved.find(Hex(Utf8ToCp1254("Şube ıöü"))), std::string::npos) << saved;
        EXPECT_EQ(test::ReadAll(path).rfind(c.savedStart, 0), 0u) << "saved in its encoding";
    }
}

}  // namespace
