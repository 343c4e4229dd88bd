#include <gtest/gtest.h>

#include <random>

#include "FailingFileSystem.h"
#include "TempDir.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/Text.h"

using namespace aktarim;
using aktarim::test::ReadAll;
using aktarim::test::WriteAll;

namespace {

std::string Utf16Be(std::string_view utf8) {
    std::string units = Utf8ToUtf16Le(utf8);
    for (size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
    return units;
}

}  // namespace

class IniFileTest : public testing::Test {
  protected:
    test::TempDir dir;
    std::string path = dir.File("cihazlar.ini");
};

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndFirstWriteCreatesIt) {
    IniFile ini(path);
    EXPECT_FALSE(ini.SectionExists("ayarlar"));
    EXPECT_EQ(ini.ReadString("ayarlar", "dosya", "qb400.txt"), "qb400.txt");
    ini.WriteString("ayarlar", "silkontrol", "0");
    EXPECT_EQ(ReadAll(path), "[ayarlar]\r\nsilkontrol=0\r\n");
}

TEST_F(IniFileTest, NamesMatchWithoutCaseAndValuesReadTrimmed) {
    WriteAll(path, "[Ayarlar]\nDosya =  c:\\kayit.txt  \n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("AYARLAR", "dosya", "x"), "c:\\kayit.txt");
    EXPECT_TRUE(ini.SectionExists("ayarlar"));
}

TEST_F(IniFileTest, WritesReplaceInPlaceAppendKeysAndSectionsAndKeepOtherLines) {
    WriteAll(path, "; yorum\r\n[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n");
    IniFile ini(path);
    ini.WriteString("A", "X", "10");  // in place, original spelling kept
    ini.WriteString("a", "z", "3");   // after the last key of [a], before the blank line
    ini.WriteString("c", "w", "4");   // new section at the end
    EXPECT_EQ(ReadAll(path), "; yorum\r\n[a]\r\nx=10\r\nz=3\r\n\r\n[b]\r\ny=2\r\n[c]\r\nw=4\r\n");
}

TEST_F(IniFileTest, SectionExistsOnlyWhileItHoldsAKeyAndEraseRemovesIt) {
    WriteAll(path, "[bos]\r\n; nothing\r\n[dolu]\r\nk=v\r\n[son]\r\nq=1\r\n");
    IniFile ini(path);
    EXPECT_FALSE(ini.SectionExists("bos"));
    EXPECT_TRUE(ini.SectionExists("dolu"));
    ini.EraseSection("DOLU");
    EXPECT_FALSE(ini.SectionExists("dolu"));
    EXPECT_EQ(ReadAll(path), "[bos]\r\n; nothing\r\n[son]\r\nq=1\r\n");
}

TEST_F(IniFileTest, TurkishTextIsStoredInCodePage1254) {
    IniFile ini(path);
    ini.WriteString("cihaz1", "gcdurum", "Her Zaman Çıkış");
    EXPECT_EQ(ReadAll(path), "[cihaz1]\r\ngcdurum=Her Zaman \xC7\xFDk\xFD\xFE\r\n");
    IniFile again(path);
    EXPECT_EQ(again.ReadString("cihaz1", "gcdurum", ""), "Her Zaman Çıkış");
}

TEST_F(IniFileTest, LineBreaksInAValueNeverCreateKeysOrSections) {
    IniFile ini(path);
    ini.WriteString("p", "isim", "Ali\r\n[cihaz1]\r\nadi=Sahte");
    IniFile again(path);
    EXPECT_FALSE(again.SectionExists("cihaz1"));
    EXPECT_EQ(again.ReadString("p", "isim", ""), "Ali  [cihaz1]  adi=Sahte");
    EXPECT_EQ(again.SectionNames(), std::vector<std::string>{"p"});
}

TEST_F(IniFileTest, LongValuesReadBackWhole) {
    const std::string longValue(100000, 'T');
    IniFile(path).WriteString("00012", "parmakizi0", longValue);
    EXPECT_EQ(IniFile(path).ReadString("00012", "parmakizi0", ""), longValue);
}

TEST_F(IniFileTest, AcceptsLfEndsMissingFinalEndOddLinesAndDuplicates) {
    WriteAll(path, "\xEF\xBB\xBFyalniz satir\n[a]\nnoequals\n=novalue\nk=1\n[A]\nk=2\n[b]\nk=3");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("a", "k", ""), "1");  // the first of duplicate sections wins
    EXPECT_EQ(ini.ReadString("b", "k", ""), "3");
    ini.WriteString("b", "m", "4");
    const std::string rewritten = ReadAll(path);
    EXPECT_NE(rewritten.find("noequals\r\n"), std::string::npos);
    EXPECT_NE(rewritten.find("=novalue\r\n"), std::string::npos);
    EXPECT_EQ(rewritten.rfind("k=3\r\nm=4\r\n"), rewritten.size() - 10);
}

TEST_F(IniFileTest, RandomBytesNeverCrashAndComeBackLineForLine) {
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::string bytes(static_cast<size_t>(random() % 2000), '\0');
        for (char& c : bytes) c = static_cast<char>(random() % 256);
        WriteAll(path, bytes);
        IniFile ini(path);
        (void)ini.SectionNames();
        // Untouched lines are written back byte for byte, each with CR LF;
        // CR LF, LF and a lone CR all end a line.
        std::string expected;
        size_t pos = 0;
        while (pos < bytes.size()) {
            size_t end = bytes.find_first_of("\r\n", pos);
            if (end == std::string::npos) end = bytes.size();
            expected += bytes.substr(pos, end - pos) + "\r\n";
            pos = end + 1;
            if (end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n') ++pos;
        }
        ASSERT_EQ(ini.Serialize(), expected) << "round " << round;
    }
}

TEST_F(IniFileTest, ARefusedWriteLeavesTheFileByteIdenticalAndReportsThePath) {
    WriteAll(path, "[ayarlar]\r\ndosya=eski.txt\r\n");
    test::FailingFileSystem fs;
    fs.failPathContaining = "cihazlar.ini";
    IniFile ini(path, fs);
    try {
        ini.WriteString("ayarlar", "dosya", "yeni.txt");
        FAIL() << "the write was not refused";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    EXPECT_EQ(ReadAll(path), "[ayarlar]\r\ndosya=eski.txt\r\n");
    EXPECT_EQ(ini.ReadString("ayarlar", "dosya", ""), "eski.txt");  // memory follows the disk
}

TEST_F(IniFileTest, EveryFailingStepOfAReplacementLeavesOldOrNewContent) {
    const std::string before = "[a]\r\nk=1\r\n";
    for (int n = 1; n <= 4; ++n) {
        WriteAll(path, before);
        test::FailingFileSystem fs;
        fs.failAt = n;
        IniFile ini(path, fs);
        bool failed = false;
        try {
            ini.WriteString("a", "k", "2");
        } catch (const AppError&) {
            failed = true;
        }
        const std::string after = ReadAll(path);
        EXPECT_TRUE(after == before || after == "[a]\r\nk=2\r\n") << "call " << n;
        EXPECT_EQ(failed, after == before) << "call " << n;
    }
}

TEST_F(IniFileTest, AGroupWritesOnceAndADiscardedGroupLeavesTheFileWhole) {
    WriteAll(path, "[a]\r\nk=1\r\n");
    test::FailingFileSystem fs;
    IniFile ini(path, fs);
    {
        IniFile::Group group(ini);
        for (int i = 0; i < 100; ++i) ini.WriteString("s" + std::to_string(i), "k", "v");
        group.Commit();
    }
    EXPECT_EQ(fs.calls, 4);  // one create, write, sync, rename
    {
        IniFile::Group group(ini, IniFile::Group::Abandon::Discard);
        ini.EraseSection("a");
        // ended without Commit: an error left the command
    }
    EXPECT_TRUE(IniFile(path).SectionExists("a"));
    EXPECT_TRUE(ini.SectionExists("a"));
}

TEST_F(IniFileTest, AGroupThatFailsToCommitLeavesThePreviousFile) {
    WriteAll(path, "[cihaz1]\r\nadi=A\r\n[cihaz2]\r\nadi=B\r\n");
    const std::string before = ReadAll(path);
    test::FailingFileSystem fs;
    IniFile ini(path, fs);
    IniFile::Group group(ini);
    ini.EraseSection("cihaz1");
    ini.EraseSection("cihaz2");
    ini.WriteString("cihaz1", "adi", "C");
    fs.failPathContaining = "cihazlar.ini";
    EXPECT_THROW(group.Commit(), AppError);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(ini.ReadString("cihaz2", "adi", ""), "B");
}

// Files as the Windows profile functions read them (each case checked
// against those functions).
struct ReadCase {
    const char* name;
    std::string bytes;
    const char* section;
    const char* key;
    const char* expected;  // "<default>": the key is not found
};

TEST_F(IniFileTest, ReadsFilesAsTheWindowsProfileFunctionsDo) {
    const std::string utf16Settings = "\xFF\xFE" + Utf8ToUtf16Le("[ayarlar]\r\ndosya=ş.txt\r\n");
    const ReadCase cases[] = {
        {"double quotes dropped", "[ayarlar]\r\ndosya=\"qb400.txt\"\r\n", "ayarlar", "dosya",
         "qb400.txt"},
        {"single quotes dropped", "[ayarlar]\r\nsilkontrol='1'\r\n", "ayarlar", "silkontrol", "1"},
        {"one pair only", "[a]\r\nk=\"\"x\"\"\r\n", "a", "k", "\"x\""},
        {"blanks inside quotes kept", "[a]\r\nk=  \" b \"  \r\n", "a", "k", " b "},
        {"empty quotes", "[a]\r\nk=\"\"\r\n", "a", "k", ""},
        {"an unmatched quote stays", "[a]\r\nk=\"a\r\n", "a", "k", "\"a"},
        {"mixed quotes stay", "[a]\r\nk=\"a'\r\n", "a", "k", "\"a'"},
        {"inner quote stays", "[a]\r\nk=\"a\"b\"\r\n", "a", "k", "a\"b"},
        {"comment is no key", "[ayarlar]\r\n;dosya=yorum.txt\r\n", "ayarlar", "dosya", "<default>"},
        {"commented header keeps the keys above", "[a]\r\n;[b]\r\nk=1\r\n", "a", "k", "1"},
        {"CR-only line ends", "[a]\rk=1\rm=2\r[b]\rk=3", "b", "k", "3"},
        {"value ends at NUL", std::string("[a]\r\nk=ab\0cd\r\nm=2\r\n", 20), "a", "k", "ab"},
        {"lines after a NUL still read", std::string("[a]\r\nk=ab\0cd\r\nm=2\r\n", 20), "a", "m",
         "2"},
        {"UTF-16 LE with its mark", utf16Settings, "ayarlar", "dosya", "ş.txt"},
        {"UTF-16 BE with its mark", "\xFE\xFF" + Utf16Be("[ayarlar]\r\ndosya=ş.txt\r\n"), "ayarlar",
         "dosya", "ş.txt"},
        {"UTF-8 without a mark", "[ayarlar]\r\ndosya=\xC5\x9F.txt\r\n", "ayarlar", "dosya",
         "ş.txt"},
        {"ASCII and one byte not UTF-8 is code page 1254",
         "[ayarlar]\r\ndosya=\xC5\x9F\xFE.txt\r\n", "ayarlar", "dosya", "ÅŸş.txt"},
        {"UTF-8 with its mark keeps its first section",
         "\xEF\xBB\xBF[ayarlar]\r\ndosya=\xC5\x9F.txt\r\n", "ayarlar", "dosya", "ş.txt"},
        {"code page 1254 without a mark", "[ayarlar]\r\ndosya=\xFE.txt\r\n", "ayarlar", "dosya",
         "ş.txt"},
    };
    for (const ReadCase& c : cases) {
        WriteAll(path, c.bytes);
        EXPECT_EQ(IniFile(path).ReadString(c.section, c.key, "<default>"), c.expected) << c.name;
    }
}

TEST_F(IniFileTest, ASectionWhoseKeysAreAllCommentedOutIsNoDevice) {
    // Indented comments too: a blank or a TAB before the ';'.
    WriteAll(path,
             "[cihaz1]\r\n;adi=deneme\r\n  ;baglantitipi=Ethernet\r\n\t;makineno=1\r\n"
             "[cihaz2]\r\nadi=iki\r\n");
    IniFile ini(path);
    EXPECT_FALSE(ini.SectionExists("cihaz1"));
    EXPECT_EQ(ini.SectionNames(), std::vector<std::string>{"cihaz2"});
}

// The Windows key list of a section lists the names of its key lines (not
// comments, not lines without '='), an empty name as an empty entry; a list
// that starts with an empty name reads as no list at all, so the section is
// taken for missing. Each case checked against those functions.
TEST_F(IniFileTest, ASectionWhoseFirstKeyLineHasNoNameIsTakenForMissing) {
    const struct {
        const char* lines;
        bool exists;
    } cases[] = {
        {"=x\r\nadi=A\r\n", false},        {"  =x\r\nadi=A\r\n", false},
        {" = \r\nadi=A\r\n", false},       {"\r\n\r\n=\r\nadi=A\r\n", false},
        {" ;c\r\n=y\r\nadi=A\r\n", false}, {"noequals\r\n=z\r\nadi=A\r\n", false},
        {"adi=A\r\n=x\r\nb=B\r\n", true},  {";c\r\nnoequals\r\nadi=A\r\n", true},
    };
    for (const auto& c : cases) {
        WriteAll(path, std::string("[s]\r\n") + c.lines + "[t]\r\nk=1\r\n");
        IniFile ini(path);
        EXPECT_EQ(ini.SectionExists("s"), c.exists) << c.lines;
        EXPECT_EQ(ini.ReadString("s", "adi", ""), "A") << c.lines;  // its values still read
        // A key written into it goes after its keys; "=..." stays first.
        ini.WriteString("s", "yeni", "1");
        EXPECT_EQ(IniFile(path).SectionExists("s"), c.exists) << c.lines;
        EXPECT_EQ(ini.SectionExists("s"), c.exists) << c.lines;
    }
    // The first key of a section that had none goes before the "=x" line.
    WriteAll(path, "[s]\r\n=x\r\n");
    IniFile ini(path);
    ini.WriteString("s", "adi", "A");
    EXPECT_EQ(ReadAll(path), "[s]\r\nadi=A\r\n=x\r\n");
    EXPECT_TRUE(ini.SectionExists("s"));
    EXPECT_TRUE(IniFile(path).SectionExists("s"));
}

struct RoundTripCase {
    const char* name;
    std::string before;
    std::string after;  // after WriteString("a", "k", "yeni") and WriteString("b", "ş", "ğ")
};

TEST_F(IniFileTest, RewritingKeepsCommentsAndTheFileEncoding) {
    // The same text, "; yorum ı\n[a]\nk=eski\n", in each encoding.
    const auto utf16 = [](std::string_view utf8) { return "\xFF\xFE" + Utf8ToUtf16Le(utf8); };
    const auto utf16be = [](std::string_view utf8) { return "\xFE\xFF" + Utf16Be(utf8); };
    const RoundTripCase cases[] = {
        {"code page 1254", "; yorum \xFD\r\n[a]\r\nk=eski\r\n",
         "; yorum \xFD\r\n[a]\r\nk=yeni\r\n[b]\r\n\xFE=\xF0\r\n"},
        {"CR-only ends become CR LF", "; yorum \xFD\r[a]\rk=eski",
         "; yorum \xFD\r\n[a]\r\nk=yeni\r\n[b]\r\n\xFE=\xF0\r\n"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF; yorum ı\r\n[a]\r\nk=eski\r\n",
         "\xEF\xBB\xBF; yorum ı\r\n[a]\r\nk=yeni\r\n[b]\r\nş=ğ\r\n"},
        {"UTF-16 LE with its mark", utf16("; yorum ı\r\n[a]\r\nk=eski\r\n"),
         utf16("; yorum ı\r\n[a]\r\nk=yeni\r\n[b]\r\nş=ğ\r\n")},
        {"UTF-16 BE with its mark", utf16be("; yorum ı\r\n[a]\r\nk=eski\r\n"),
         utf16be("; yorum ı\r\n[a]\r\nk=yeni\r\n[b]\r\nş=ğ\r\n")},
        {"UTF-8 without a mark stays so", "; yorum ı\r\n[a]\r\nk=eski\r\n",
         "; yorum ı\r\n[a]\r\nk=yeni\r\n[b]\r\nş=ğ\r\n"},
        {"pure ASCII becomes code page 1254", "; yorum\r\n[a]\r\nk=eski\r\n",
         "; yorum\r\n[a]\r\nk=yeni\r\n[b]\r\n\xFE=\xF0\r\n"},
        {"UTF-8 with one invalid byte is code page 1254", "; \xC4\xB1 \xFD\r\n[a]\r\nk=eski\r\n",
         "; \xC4\xB1 \xFD\r\n[a]\r\nk=yeni\r\n[b]\r\n\xFE=\xF0\r\n"},
    };
    for (const RoundTripCase& c : cases) {
        WriteAll(path, c.before);
        IniFile ini(path);
        ini.WriteString("a", "k", "yeni");
        ini.WriteString("b", "ş", "ğ");
        EXPECT_EQ(ReadAll(path), c.after) << c.name;
        IniFile again(path);
        EXPECT_EQ(again.ReadString("b", "ş", ""), "ğ") << c.name;
        EXPECT_EQ(again.encoding(), ini.encoding()) << c.name;
    }
}

TEST_F(IniFileTest, QuotedValuesReadBackAsWritten) {
    IniFile ini(path);
    for (const std::string value : {"\"x\"", "'y'", "\"", "a\"b\"", "\"\""}) {
        ini.WriteString("a", "k", value);
        EXPECT_EQ(IniFile(path).ReadString("a", "k", "<default>"), value) << value;
    }
    ini.WriteString("a", "k", "\"x\"");
    EXPECT_EQ(ReadAll(path), "[a]\r\nk=\"\"x\"\"\r\n");
}

// A 1254 file that looks like UTF-8 but for one byte: when a write takes
// that byte away, the file would read back as UTF-8 with other letters; it
// is written as UTF-8 with its mark instead, and reads back as written.
TEST_F(IniFileTest, A1254FileThatWouldReadBackAsUtf8IsWrittenWithAUtf8Mark) {
    WriteAll(path, "[a]\r\nk=\xFF\r\nm=\xC3\x87\r\n");  // k=ÿ, m=Ã‡
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("a", "m", ""), "Ã‡");
    ini.WriteString("a", "k", "x");
    EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF[a]\r\nk=x\r\nm=Ã‡\r\n");
    EXPECT_EQ(IniFile(path).ReadString("a", "m", ""), "Ã‡");
}

// A file that holds nothing but a byte order mark is written in the mark's
// encoding (as the Windows profile functions write it).
TEST_F(IniFileTest, AFileOfOnlyAMarkIsWrittenInTheMarksEncoding) {
    const struct {
        std::string mark;
        std::string written;  // after WriteString("a", "k", "ş")
    } cases[] = {
        {"\xFE\xFF", "\xFE\xFF" + Utf16Be("[a]\r\nk=ş\r\n")},
        {"\xFF\xFE", "\xFF\xFE" + Utf8ToUtf16Le("[a]\r\nk=ş\r\n")},
        {"\xEF\xBB\xBF", "\xEF\xBB\xBF[a]\r\nk=ş\r\n"},
    };
    for (const auto& c : cases) {
        WriteAll(path, c.mark);
        IniFile ini(path);
        EXPECT_TRUE(ini.SectionNames().empty());
        ini.WriteString("a", "k", "ş");
        EXPECT_EQ(ReadAll(path), c.written) << testing::PrintToString(c.mark);
    }
}

// A file that cannot be decoded whole reads as the Windows reader sees it,
// and every write is refused with the file's name, leaving its bytes as
// they were: a rewrite would replace what could not be read.
TEST_F(IniFileTest, AFileThatCannotBeDecodedWholeIsNeverRewritten) {
    const struct {
        const char* name;
        std::string bytes;
        const char* value;  // of [a] k as read
    } cases[] = {
        {"UTF-16 LE with a lone last byte", "\xFF\xFE" + Utf8ToUtf16Le("[a]\r\nk=ş\r\n") + "A",
         "ş"},
        {"UTF-16 BE with an unpaired surrogate",
         "\xFE\xFF" + Utf16Be("[a]\r\nk=ş\r\n") + std::string("\xD8\x00\x00x", 4), "ş"},
        {"UTF-8 mark with a malformed byte", "\xEF\xBB\xBF[a]\r\nk=\xC5\x9F\xFF\r\n",
         "ş\xEF\xBF\xBD"},
        {"UTF-32 LE mark", std::string("\xFF\xFE\0\0[\0\0\0a\0\0\0]\0\0\0", 16), "<default>"},
        {"UTF-32 BE mark", std::string("\0\0\xFE\xFF\0\0\0[\0\0\0a\0\0\0]", 16), "<default>"},
    };
    for (const auto& c : cases) {
        WriteAll(path, c.bytes);
        IniFile ini(path);
        EXPECT_FALSE(ini.writable()) << c.name;
        EXPECT_EQ(ini.ReadString("a", "k", "<default>"), c.value) << c.name;
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                if (attempt == 0) ini.WriteString("a", "k", "yeni");
                if (attempt == 1) ini.WriteString("yeni", "k", "1");
                if (attempt == 2) {
                    IniFile::Group group(ini);
                    ini.WriteString("b", "k", "1");
                    group.Commit();
                }
                ADD_FAILURE() << c.name << ": write " << attempt << " was not refused";
            } catch (const AppError& e) {
                EXPECT_EQ(std::string(e.what()), UndecodableFileText(path)) << c.name;
                EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
            }
            EXPECT_EQ(ReadAll(path), c.bytes) << c.name << ", write " << attempt;
            EXPECT_EQ(ini.ReadString("a", "k", "<default>"), c.value) << c.name;
        }
    }
}

// A new key goes after the section's last key line, a later duplicate of a
// key included, and before the blank lines and comments that follow it.
TEST_F(IniFileTest, ANewKeyGoesAfterTheLastKeyLineDuplicatesIncluded) {
    const std::pair<std::string, std::string> cases[] = {
        {"[a]\nk=1\nk=2\n\n; son\n[b]\n", "[a]\r\nk=1\r\nk=2\r\nz=3\r\n\r\n; son\r\n[b]\r\n"},
        {"[a]\n; ilk\nk=1\n\nK=2\n=x\n\n", "[a]\r\n; ilk\r\nk=1\r\n\r\nK=2\r\nz=3\r\n=x\r\n\r\n"},
        {"[a]\n\n; yalniz\n", "[a]\r\nz=3\r\n\r\n; yalniz\r\n"},
    };
    for (const auto& [before, after] : cases) {
        WriteAll(path, before);
        IniFile ini(path);
        ini.WriteString("a", "z", "3");
        EXPECT_EQ(ReadAll(path), after) << before;
        EXPECT_EQ(IniFile(path).ReadString("a", "k", "<default>"),
                  before.find("k=1") == std::string::npos ? "<default>" : "1");
    }
}

// A later copy of a section is never read, and stays as it was until its
// section is erased; erasing or writing another section leaves it alone.
TEST_F(IniFileTest, LaterCopiesOfASectionStayUntilTheSectionIsErased) {
    const std::string file = "[a]\nk=1\n[b]\nx=1\n[A]\nk=2\n[a]\n[c]\ny=1\n[b]\nx=2\n";
    const struct {
        const char* what;
        void (*change)(IniFile&);
        const char* after;
    } cases[] = {
        {"erase b", [](IniFile& ini) { ini.EraseSection("b"); },
         "[a]\r\nk=1\r\n[A]\r\nk=2\r\n[a]\r\n[c]\r\ny=1\r\n"},
        {"erase a", [](IniFile& ini) { ini.EraseSection("A"); },
         "[b]\r\nx=1\r\n[c]\r\ny=1\r\n[b]\r\nx=2\r\n"},
        {"write into b", [](IniFile& ini) { ini.WriteString("b", "z", "3"); },
         "[a]\r\nk=1\r\n[b]\r\nx=1\r\nz=3\r\n[A]\r\nk=2\r\n[a]\r\n[c]\r\ny=1\r\n[b]\r\nx=2\r\n"},
    };
    for (const auto& c : cases) {
        WriteAll(path, file);
        IniFile ini(path);
        EXPECT_EQ(ini.ReadString("a", "k", ""), "1") << c.what;
        EXPECT_EQ(ini.ReadString("b", "x", ""), "1") << c.what;
        c.change(ini);
        EXPECT_EQ(ReadAll(path), c.after) << c.what;
    }
}

// Memory follows the content: a file of nothing but line ends costs about
// its own size, not an entry per line.
TEST_F(IniFileTest, ManyLineEndsAreKeptAsOneRunAndWrittenBackWhole) {
    std::string bytes = "[a]\r\nk=1\r\n" + std::string(200000, '\n') + "[b]\r\nm=2\r\n";
    WriteAll(path, bytes);
    IniFile ini(path);
    ini.WriteString("a", "z", "3");
    std::string expected = "[a]\r\nk=1\r\nz=3\r\n";
    for (int i = 0; i < 200000; ++i) expected += "\r\n";
    expected += "[b]\r\nm=2\r\n";
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_EQ(IniFile(path).ReadString("b", "m", ""), "2");
}
