/*
 * Tests for PersonnelStore, which keeps a list of personnel keys (personel.ini) and a details INI
 * file (parmakizi.ini) in a personel folder under a home directory. StoreTest gives each test a
 * fresh temporary home and a store built over a FailingFileSystem, so a test can make chosen
 * writes fail by path, by call count or by a read-only mark. Every store operation needs OpenStore
 * first. The writes either go straight to disk or wait in a PersonnelStore::Batch until Commit.
 * The checks cover key formatting, list-line parsing, field and template storage, erasure, list
 * rebuilding, refused writes, power cuts at each file call, and keeping each file's text encoding.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CrashingFileSystem.h"
#include "FailingFileSystem.h"
#include "TempDir.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/Text.h"
#include "personnel/PersonnelStore.h"

using namespace aktarim;
using aktarim::test::ReadAll;
using aktarim::test::WriteAll;

namespace {

// Members are built in declaration order, so home and fs already exist when store takes
// home.path() and fs.
class StoreTest : public testing::Test {
  protected:
    test::TempDir home;
    test::FailingFileSystem fs;
    PersonnelStore store{home.path(), fs};

    std::string Folder() const { return home.File("personel"); }
    // The bytes go to disk directly through WriteAll, not through the store, so a test can set up
    // any content, malformed or not, before OpenStore. The folder is made here because OpenStore
    // may not have run yet.
    void WriteList(const std::string& bytes) {
        std::filesystem::create_directories(Folder());
        WriteAll(store.listPath(), bytes);
    }
    void WriteDetails(const std::string& bytes) {
        std::filesystem::create_directories(Folder());
        WriteAll(store.detailsPath(), bytes);
    }
    // What a fresh reader of parmakizi.ini sees.
    std::string OnDisk(const std::string& section, const std::string& key) const {
        // The "<missing>" default tells an absent key apart from a key stored with an empty value.
        return IniFile(store.detailsPath()).ReadString(section, key, "<missing>");
    }
};

// Numbers from 0 to 99999 are padded to five characters, and larger ones are written whole.
// Negatives count the sign in the five: -5 gives "-0005", while -123456 is already longer and
// stays whole.
TEST(PersonnelKey, FiveDigitsUpTo99999AndTheWholeNumberAbove) {
    struct Case {
        int32_t number;
        const char* key;
    };
    constexpr std::array<Case, 9> cases = {{{0, "00000"},
                                            {7, "00007"},
                                            {12, "00012"},
                                            {99999, "99999"},
                                            {100000, "100000"},
                                            {123456, "123456"},
                                            {2147483647, "2147483647"},
                                            {-5, "-0005"},
                                            {-123456, "-123456"}}};
    for (const auto& c : cases) EXPECT_EQ(PersonnelKey(c.number), c.key) << c.number;
    // Two numbers that share their last five digits keep apart.
    EXPECT_NE(PersonnelKey(123456), PersonnelKey(23456));
}

// PrivilegeName knows only 0 to 3 and gives empty text for anything else. PrivilegeNumber is its
// case-sensitive inverse, and any text it does not know, empty included, gives 0, the same number
// as "Normal".
TEST(Privileges, NamesAndNumbers) {
    EXPECT_EQ(PrivilegeName(0), "Normal");
    EXPECT_EQ(PrivilegeName(1), "Kayıtçı");
    EXPECT_EQ(PrivilegeName(2), "Yetkili");
    EXPECT_EQ(PrivilegeName(3), "Supervizor");
    EXPECT_EQ(PrivilegeName(14), "");
    EXPECT_EQ(PrivilegeName(-1), "");
    for (int32_t p = 0; p < 4; ++p) EXPECT_EQ(PrivilegeNumber(PrivilegeName(p)), p);
    EXPECT_EQ(PrivilegeNumber("yetkili"), 0);  // exact text only
    EXPECT_EQ(PrivilegeNumber(""), 0);
}

// The ASSERT_FALSE shows the temporary home starts without the folder, so the checks below prove
// that OpenStore made it and an empty list.
TEST_F(StoreTest, OpenCreatesTheMissingFolderAndAnEmptyList) {
    ASSERT_FALSE(std::filesystem::exists(Folder()));
    store.OpenStore();
    EXPECT_TRUE(std::filesystem::is_directory(Folder()));
    EXPECT_TRUE(std::filesystem::exists(store.listPath()));
    EXPECT_EQ(ReadAll(store.listPath()), "");
    EXPECT_TRUE(store.ReadPersonnelList().empty());
}

// OpenStore neither rewrites nor normalizes a list that is already there.
TEST_F(StoreTest, OpenLeavesAnExistingListAlone) {
    WriteList("00012\r\n00013\r\n");
    store.OpenStore();
    EXPECT_EQ(ReadAll(store.listPath()), "00012\r\n00013\r\n");
}

// One list-reading case: the raw file bytes, then the keys expected, or the exact error text when
// the reading must fail.
struct ListCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;
    const char* error;  // nullptr: the reading succeeds
};

// gtest finds this overload and prints the case by its name instead of dumping the raw bytes in a
// failure message.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListReading : public StoreTest, public testing::WithParamInterface<ListCase> {};

TEST_P(ListReading, FollowsTheLineRules) {
    const ListCase& c = GetParam();
    WriteList(c.bytes);
    store.OpenStore();
    if (c.error == nullptr) {
        EXPECT_EQ(store.ReadPersonnelList(), c.keys);
        return;
    }
    // On a bad line, the whole reading throws a Conversion AppError whose message quotes the
    // offending text.
    try {
        store.ReadPersonnelList();
        ADD_FAILURE() << "the reading went through";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Conversion);
        EXPECT_EQ(std::string(e.what()), c.error);
    }
}

// From the cases: empty lines and lines under five characters are skipped ("12" is dropped). The
// first fifteen characters are parsed as a 32-bit integer, and the key kept is the first ten:
// "000000000123" parses as 123 and yields "0000000001". A sixteen-digit line fails on its first
// fifteen digits. Duplicates and their order stay. LF, CR LF and an unended last line are all
// accepted. The last case shows the error text decoded from code page 1254, byte FE becoming 'ş'.
// Each case name doubles as the test's name, hence the underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, ListReading,
    testing::Values(
        ListCase{"empty_file", "", {}, nullptr},
        ListCase{"empty_and_short_lines_skipped", "00012\r\n\r\n12\r\n", {"00012"}, nullptr},
        ListCase{"twelve_characters_give_ten", "000000000123\r\n", {"0000000001"}, nullptr},
        ListCase{
            "only_fifteen_characters_count", "0000000000000001234\r\n", {"0000000000"}, nullptr},
        ListCase{
            "duplicates_kept", "00012\r\n00007\r\n00012\r\n", {"00012", "00007", "00012"}, nullptr},
        ListCase{"line_ends_lf_and_last_line_open",
                 "00012\n00013\r\n123456",
                 {"00012", "00013", "123456"},
                 nullptr},
        ListCase{"signed_key", "-0005\r\n", {"-0005"}, nullptr},
        ListCase{"too_large_for_32_bits",
                 "00012\r\n1234567890123456\r\n",
                 {},
                 "'123456789012345' is not a valid integer value"},
        ListCase{
            "eleven_digits", "12345678901\r\n", {}, "'12345678901' is not a valid integer value"},
        ListCase{
            "not_a_number", "00012\r\nabc\r\n00013\r\n", {}, "'abc' is not a valid integer value"},
        ListCase{
            "code_page_text_in_message", "12\xFE\r\n", {}, "'12ş' is not a valid integer value"}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// A listed key with no section of its own reads as defaults: empty texts, "Normal" for yetki and a
// mark of 0. Another person's section is never used in its place.
TEST_F(StoreTest, AListedKeyWithoutSectionReadsAsDefaults) {
    WriteList("00012\r\n");
    WriteDetails("[00013]\r\nisim=Başka\r\n");
    store.OpenStore();
    const PersonRecord person = store.ReadPerson("00012");
    EXPECT_EQ(person.isim, "");
    EXPECT_EQ(person.yetki, "Normal");
    EXPECT_EQ(person.kartno, "");
    EXPECT_EQ(person.sifre, "");
    EXPECT_EQ(person.fingerprintMark, 0);
}

// Key names match without regard to case (ISIM, KartNo). Spaces around a value are trimmed, and
// the 1254 bytes come back as UTF-8.
TEST_F(StoreTest, ReadsFieldsInCodePage1254WithoutRegardToCase) {
    WriteDetails(
        "[00012]\r\nISIM=  G\xFCl\xFE"
        "en \xC7"
        "elik  \r\nyetki=Kay\xFDt\xE7\xFD\r\nKartNo=0004455667\r\nsifre=\r\n");
    store.OpenStore();
    const PersonRecord person = store.ReadPerson("00012");
    EXPECT_EQ(person.isim, "Gülşen Çelik");
    EXPECT_EQ(person.yetki, "Kayıtçı");
    EXPECT_EQ(person.kartno, "0004455667");
    EXPECT_EQ(person.sifre, "");  // present and empty: no default
}

// The mark is 1 only when one of parmakizi0 to parmakizi9 holds more than ten characters. Exactly
// ten gives 0, even when two slots hold ten each.
TEST_F(StoreTest, FingerprintMarkNeedsMoreThanTenCharacters) {
    struct Case {
        const char* details;
        int mark;
    };
    const std::array<Case, 5> cases = {{
        {"parmakizi3=ABCDEFGHIJK\r\n", 1},
        {"parmakizi3=ABCDEFGHIJ\r\n", 0},
        {"parmakizi0=ABCDEFGHIJ\r\nparmakizi9=ABCDEFGHIJ\r\n", 0},
        {"parmakizi9=ABCDEFGHIJKLMNOP\r\n", 1},
        {"parmakizi10=ABCDEFGHIJKLMNOP\r\n", 0},  // not one of the ten keys
    }};
    // The same store is opened again after each rewrite, and the expected marks show that
    // OpenStore loads the new file contents.
    for (const auto& c : cases) {
        WriteDetails(std::string("[00012]\r\n") + c.details);
        store.OpenStore();
        EXPECT_EQ(store.ReadPerson("00012").fingerprintMark, c.mark) << c.details;
    }
}

// The number is turned into its key the same way PersonnelKey does it (7 becomes "00007", 123456
// stays whole) and is added as a line ending in CR LF.
TEST_F(StoreTest, AppendAddsTheKeyOfTheNumber) {
    WriteList("00012\r\n");
    store.OpenStore();
    store.AppendPersonnelNumber(7);
    store.AppendPersonnelNumber(123456);
    EXPECT_EQ(ReadAll(store.listPath()), "00012\r\n00007\r\n123456\r\n");
    EXPECT_EQ(store.ReadPersonnelList(), (std::vector<std::string>{"00012", "00007", "123456"}));
}

// Field and template writes touch only the details file, in code page 1254 ('ş' becomes byte FE).
// An empty value still writes its key, template slots outside 0 to 9 throw, and an unwritten slot
// reads as empty.
TEST_F(StoreTest, FieldsAndTemplatesGoToTheSectionOnly) {
    WriteList("");
    store.OpenStore();
    store.WritePersonField("00012", PersonField::isim, "Ayşe");
    store.WritePersonField("00012", PersonField::yetki, "Yetkili");
    store.WritePersonField("00012", PersonField::kartno, "");
    store.WritePersonField("00012", PersonField::sifre, "12");
    store.WriteTemplate("00012", 0, "TEMPLATETEXT");
    EXPECT_EQ(ReadAll(store.listPath()), "");
    EXPECT_EQ(ReadAll(store.detailsPath()),
              "[00012]\r\nisim=Ay\xFE"
              "e\r\nyetki=Yetkili\r\nkartno=\r\nsifre=12\r\nparmakizi0=TEMPLATETEXT\r\n");
    EXPECT_EQ(store.ReadTemplate("00012", 0), "TEMPLATETEXT");
    EXPECT_EQ(store.ReadTemplate("00012", 1), "");
    EXPECT_THROW(store.WriteTemplate("00012", 10, "X"), AppError);
    EXPECT_THROW(store.ReadTemplate("00012", -1), AppError);
}

// A 6000-character value has to come back whole both from the file, read fresh, and from a second
// store that uses the default file system.
TEST_F(StoreTest, LongTemplatesComeBackWhole) {
    std::string text;
    for (int i = 0; i < 6000; ++i) text += static_cast<char>('A' + i % 26);
    store.OpenStore();
    store.WriteTemplate("00012", 4, text);
    EXPECT_EQ(OnDisk("00012", "parmakizi4"), text);
    PersonnelStore again(home.path());
    again.OpenStore();
    EXPECT_EQ(again.ReadTemplate("00012", 4), text);
}

// Each CR and each LF in a value turns into a space, so the value cannot start a new key or
// section. Characters that 1254 cannot hold come back as '?'. The store that did the writing reads
// the same text as a fresh one, so memory matches the disk.
TEST_F(StoreTest, TextsThatWouldBreakTheFileReadBackAsOneValue) {
    store.OpenStore();
    store.WritePersonField("00012", PersonField::isim, "Ali\r\nyetki=Supervizor\r\n[00099]");
    store.WritePersonField("00012", PersonField::sifre, "日本");
    PersonnelStore again(home.path());
    again.OpenStore();
    const PersonRecord person = again.ReadPerson("00012");
    EXPECT_EQ(person.isim, "Ali  yetki=Supervizor  [00099]");
    EXPECT_EQ(person.yetki, "Normal");
    EXPECT_EQ(person.sifre, "??");
    EXPECT_EQ(store.ReadPersonField("00012", PersonField::isim), person.isim);
    EXPECT_EQ(IniFile(store.detailsPath()).SectionNames(), std::vector<std::string>{"00012"});
}

// Erasing drops the person's whole section, templates included, but leaves the list as it was. The
// mark then reads 0.
TEST_F(StoreTest, EraseRemovesTheWholeSectionOnly) {
    WriteList("00012\r\n00013\r\n");
    WriteDetails("[00012]\r\nisim=A\r\nparmakizi0=ABCDEFGHIJKL\r\n[00013]\r\nisim=B\r\n");
    store.OpenStore();
    store.ErasePerson("00012");
    EXPECT_EQ(ReadAll(store.detailsPath()), "[00013]\r\nisim=B\r\n");
    EXPECT_EQ(ReadAll(store.listPath()), "00012\r\n00013\r\n");
    EXPECT_EQ(store.ReadPerson("00012").fingerprintMark, 0);
}

// Every section under the key goes, even when the file holds it more than once.
TEST_F(StoreTest, EraseRemovesEveryCopyOfADuplicatedSection) {
    WriteDetails(
        "[00012]\r\nisim=A\r\n[00013]\r\nisim=B\r\n[00012]\r\nparmakizi0=ABCDEFGHIJKL\r\n");
    store.OpenStore();
    store.ErasePerson("00012");
    EXPECT_EQ(ReadAll(store.detailsPath()), "[00013]\r\nisim=B\r\n");
}

// The list becomes exactly the given keys, in the given order, and old lines such as the short
// "12" are gone. The separate rebuild file does not outlive the call, and an empty vector leaves
// an empty list.
TEST_F(StoreTest, RebuildReplacesTheListInOneStep) {
    WriteList("00012\r\n12\r\n00013\r\n00014\r\n");
    WriteDetails("[00012]\r\nisim=A\r\n[00099]\r\nisim=Z\r\n");
    store.OpenStore();
    const std::vector<std::string> keys = {"00014", "00012"};
    store.RebuildPersonnelList(keys);
    EXPECT_EQ(ReadAll(store.listPath()), "00014\r\n00012\r\n");
    EXPECT_FALSE(std::filesystem::exists(store.rebuildPath()));
    store.RebuildPersonnelList({});
    EXPECT_EQ(ReadAll(store.listPath()), "");
    // Sections stay, listed or not.
    EXPECT_EQ(IniFile(store.detailsPath()).SectionNames(),
              (std::vector<std::string>{"00012", "00099"}));
}

// failingPath is a path fragment that fs refuses to write. When message is null, the details
// file's own message is expected.
struct RefusedCase {
    const char* name;
    const char* failingPath;
    void (*operation)(PersonnelStore&);
    const char* message;  // nullptr: the details file's message
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedWrite : public StoreTest, public testing::WithParamInterface<RefusedCase> {};

// Each case starts from a known list and details file and must end with an Io AppError, both files
// byte for byte as before, no rebuild file, no .tmp leftover, and the old person still readable
// from memory. Details failures name the file; list failures give a fixed text.
TEST_P(RefusedWrite, LeavesEveryFileWholeAndSaysWhy) {
    const RefusedCase& c = GetParam();
    const std::string list = "00012\r\n00013\r\n";
    const std::string details = "[00012]\r\nisim=A\r\nparmakizi0=ABCDEFGHIJKL\r\n";
    WriteList(list);
    WriteDetails(details);
    store.OpenStore();
    // This is set only after OpenStore, so the opening itself still succeeds.
    fs.failPathContaining = c.failingPath;
    try {
        c.operation(store);
        ADD_FAILURE() << "the write went through";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Io);
        const std::string expected =
            c.message ? c.message : "Unable to write to " + store.detailsPath();
        EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_EQ(ReadAll(store.listPath()), list);
    EXPECT_EQ(ReadAll(store.detailsPath()), details);
    EXPECT_FALSE(std::filesystem::exists(store.rebuildPath()));
    // The store in memory agrees with the disk.
    EXPECT_EQ(store.ReadPerson("00012").isim, "A");
    EXPECT_EQ(store.ReadPerson("00012").fingerprintMark, 1);
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// In the batch cases a failure in either file at Commit leaves both files untouched. In
// batch_rebuild_then_details the list rebuild is not kept either, even though only the details
// write was refused. Note that "personel.ini" also matches "_personel.ini".
INSTANTIATE_TEST_SUITE_P(
    Store, RefusedWrite,
    testing::Values(
        RefusedCase{"field", "parmakizi.ini",
                    [](PersonnelStore& s) { s.WritePersonField("00012", PersonField::isim, "B"); },
                    nullptr},
        RefusedCase{"template", "parmakizi.ini",
                    [](PersonnelStore& s) { s.WriteTemplate("00012", 0, "ZZZZZZZZZZZZ"); },
                    nullptr},
        RefusedCase{"erase", "parmakizi.ini", [](PersonnelStore& s) { s.ErasePerson("00012"); },
                    nullptr},
        RefusedCase{"append", "personel.ini", [](PersonnelStore& s) { s.AppendPersonnelNumber(7); },
                    "Dosyaya erişim engellendi"},
        RefusedCase{
            "rebuild", "_personel.ini",
            [](PersonnelStore& s) { s.RebuildPersonnelList(std::vector<std::string>{"00013"}); },
            "Dosyaya erişim engellendi"},
        RefusedCase{"batch_details", "parmakizi.ini",
                    [](PersonnelStore& s) {
                        // Commit throws here, and the batch then goes out of scope without having
                        // written anything.
                        PersonnelStore::Batch batch(s);
                        s.AppendPersonnelNumber(7);
                        s.WritePersonField("00007", PersonField::isim, "Yeni");
                        s.ErasePerson("00012");
                        batch.Commit();
                    },
                    nullptr},
        RefusedCase{"batch_rebuild", "_personel.ini",
                    [](PersonnelStore& s) {
                        PersonnelStore::Batch batch(s);
                        s.ErasePerson("00012");
                        s.RebuildPersonnelList(std::vector<std::string>{"00013"});
                        batch.Commit();
                    },
                    "Dosyaya erişim engellendi"},
        RefusedCase{"batch_rebuild_then_details", "parmakizi.ini",
                    [](PersonnelStore& s) {
                        PersonnelStore::Batch batch(s);
                        s.ErasePerson("00012");
                        s.RebuildPersonnelList(std::vector<std::string>{"00013"});
                        batch.Commit();
                    },
                    nullptr}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(StoreTest, AnAppendThatFailsHalfWayIsCutBack) {
    WriteList("00012\r\n");
    store.OpenStore();
    // fs.calls is reset after OpenStore, so failAt counts only the append's own file calls.
    fs.failAt = 3;  // the new list is created and written; its Sync fails
    fs.calls = 0;
    EXPECT_THROW(store.AppendPersonnelNumber(7), AppError);
    // The append works through a new copy of the list, so a failed sync leaves the old bytes in
    // place.
    EXPECT_EQ(ReadAll(store.listPath()), "00012\r\n");
}

// Inside a batch nothing reaches the disk, yet reads through the store already see the pending
// writes. Commit writes both files.
TEST_F(StoreTest, ABatchWritesEverythingAtCommit) {
    WriteList("00012\r\n");
    WriteDetails("[00012]\r\nisim=A\r\n");
    store.OpenStore();
    {
        PersonnelStore::Batch batch(store);
        store.AppendPersonnelNumber(7);
        store.WritePersonField("00007", PersonField::isim, "Yeni");
        store.WriteTemplate("00012", 0, "ABCDEFGHIJKL");
        // Nothing on disk yet, but the store reads its own writes.
        EXPECT_EQ(ReadAll(store.listPath()), "00012\r\n");
        EXPECT_EQ(OnDisk("00007", "isim"), "<missing>");
        EXPECT_EQ(store.ReadPersonField("00007", PersonField::isim), "Yeni");
        batch.Commit();
    }
    EXPECT_EQ(ReadAll(store.listPath()), "00012\r\n00007\r\n");
    EXPECT_EQ(OnDisk("00007", "isim"), "Yeni");
    EXPECT_EQ(OnDisk("00012", "parmakizi0"), "ABCDEFGHIJKL");
}

// Dropping an uncommitted batch throws away every pending change, the erase and the rebuild
// included. The store's memory goes back to the disk state as well.
TEST_F(StoreTest, ABatchLeftWithoutCommitChangesNothing) {
    WriteList("00012\r\n");
    WriteDetails("[00012]\r\nisim=A\r\n");
    store.OpenStore();
    {
        PersonnelStore::Batch batch(store);
        store.AppendPersonnelNumber(7);
        store.ErasePerson("00012");
        store.RebuildPersonnelList({});
    }
    EXPECT_EQ(ReadAll(store.listPath()), "00012\r\n");
    EXPECT_EQ(ReadAll(store.detailsPath()), "[00012]\r\nisim=A\r\n");
    EXPECT_EQ(store.ReadPerson("00012").isim, "A");
}

// Outside a batch, a write made while the store is open reaches the disk at once, which is why
// reopening after CloseStore still reads "A". Calls made before OpenStore or after CloseStore
// throw.
TEST_F(StoreTest, OperationsNeedAnOpenStore) {
    EXPECT_THROW(store.ReadPerson("00012"), AppError);
    store.OpenStore();
    store.WritePersonField("00012", PersonField::isim, "A");
    store.CloseStore();
    EXPECT_FALSE(store.IsOpen());
    EXPECT_THROW(store.WritePersonField("00012", PersonField::isim, "B"), AppError);
    store.OpenStore();
    EXPECT_EQ(store.ReadPerson("00012").isim, "A");
}

}  // namespace

namespace {

// A last line with no line end gets CR LF before the new key. Line ends already in the file, LF or
// a bare CR, stay as they are, and the new key always ends in CR LF.
TEST_F(StoreTest, ALastLineWithoutItsEndIsEndedBeforeTheNextKey) {
    struct Case {
        const char* before;
        const char* after;  // after appending 13
    };
    const Case cases[] = {
        {"00011\r\n00012", "00011\r\n00012\r\n00013\r\n"},
        {"00011\r\n00012\r\n", "00011\r\n00012\r\n00013\r\n"},
        {"00011\n00012\n", "00011\n00012\n00013\r\n"},
        {"00011\r00012\r", "00011\r00012\r00013\r\n"},
        {"", "00013\r\n"},
    };
    for (const Case& c : cases) {
        WriteList(c.before);
        store.OpenStore();
        store.AppendPersonnelNumber(13);
        EXPECT_EQ(ReadAll(store.listPath()), c.after) << c.before;
        // The same inside a command's batch.
        WriteList(c.before);
        {
            PersonnelStore::Batch batch(store);
            store.AppendPersonnelNumber(13);
            batch.Commit();
        }
        EXPECT_EQ(ReadAll(store.listPath()), c.after) << "batch: " << c.before;
    }
}

// With no list but a rebuild file present, OpenStore moves the rebuild file into the list's place.
TEST_F(StoreTest, ALeftoverRebuildFileTakesTheListsPlaceWhenTheListIsMissing) {
    std::filesystem::create_directories(Folder());
    WriteAll(store.rebuildPath(), "00012\r\n00013\r\n");
    store.OpenStore();
    EXPECT_EQ(ReadAll(store.listPath()), "00012\r\n00013\r\n");
    EXPECT_FALSE(std::filesystem::exists(store.rebuildPath()));
    EXPECT_EQ(store.ReadPersonnelList(), (std::vector<std::string>{"00012", "00013"}));

    // Beside a list, it is a rebuild that never finished: the list stands.
    WriteAll(store.rebuildPath(), "00099\r\n");
    // When a list exists, OpenStore keeps it and ignores the rebuild file's keys.
    store.OpenStore();
    EXPECT_EQ(store.ReadPersonnelList(), (std::vector<std::string>{"00012", "00013"}));
}

// Read-only files refuse the append, the rebuild and a details write, and leave their contents
// unchanged. The details refusal uses the same message as any other details write failure.
TEST_F(StoreTest, ReadOnlyFilesAreRefusedAndLinkedFilesFollowed) {
    WriteList("00012\r\n");
    WriteDetails("[00012]\r\nisim=A\r\n");
    store.OpenStore();
    fs.readOnlyPathContaining = "personel.ini";  // and _personel.ini: no harm
    EXPECT_THROW(store.AppendPersonnelNumber(7), AppError);
    EXPECT_THROW(store.RebuildPersonnelList({}), AppError);
    EXPECT_EQ(ReadAll(store.listPath()), "00012\r\n");
    fs.readOnlyPathContaining = "parmakizi.ini";
    try {
        store.WritePersonField("00012", PersonField::isim, "B");
        ADD_FAILURE() << "the write went through";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + store.detailsPath());
    }
    EXPECT_EQ(ReadAll(store.detailsPath()), "[00012]\r\nisim=A\r\n");
    fs.readOnlyPathContaining.clear();

    // A list that is a link to a shared file: the shared file gets the key.
    const std::string shared = home.File("ortak.ini");
    WriteAll(shared, "00012\r\n");
    // The list is replaced by a symbolic link. The append must write through it to the shared file
    // and leave the link in place, not turn it into a plain file.
    std::filesystem::remove(store.listPath());
    std::filesystem::create_symlink(shared, store.listPath());
    store.AppendPersonnelNumber(7);
    EXPECT_TRUE(std::filesystem::is_symlink(store.listPath()));
    EXPECT_EQ(ReadAll(shared), "00012\r\n00007\r\n");
}

// A power cut at every call of adding keys and of rebuilding leaves a list
// whose every line is a whole key: the old list or the new one.
TEST(StorePowerCut, EveryLineIsAWholeKeyAfterAPowerCutAtAnyCall) {
    // One operation run under a power cut, and the whole list it must leave once it finishes.
    struct Operation {
        const char* name;
        void (*run)(PersonnelStore&);
        const char* after;
    };
    const Operation operations[] = {
        {"append", [](PersonnelStore& s) { s.AppendPersonnelNumber(13); },
         "00011\r\n00012\r\n00013\r\n"},
        {"batch",
         [](PersonnelStore& s) {
             PersonnelStore::Batch batch(s);
             s.AppendPersonnelNumber(13);
             s.WritePersonField("00013", PersonField::isim, "Can");
             s.AppendPersonnelNumber(14);
             batch.Commit();
         },
         "00011\r\n00012\r\n00013\r\n00014\r\n"},
        {"rebuild",
         [](PersonnelStore& s) { s.RebuildPersonnelList(std::vector<std::string>{"00012"}); },
         "00012\r\n"},
    };
    const std::string home = "/ev";
    const std::string list = home + "/personel/personel.ini";
    // The missing last line end makes every operation first end that line, which lengthens the
    // window in which a cut could tear a line.
    const std::string before = "00011\r\n00012";  // hand-edited: no last line end
    for (const Operation& op : operations) {
        bool finished = false;
        // Each attempt cuts power one call later, from a fresh fs and store. The loop ends at the
        // first run that finishes without a PowerCut; 100 only bounds it.
        for (int crashAt = 1; !finished && crashAt < 100; ++crashAt) {
            test::CrashingFileSystem fs;
            // With this set, a cut may keep half of any appended bytes that were not yet synced,
            // so a torn line would show up in what survives.
            fs.keepHalfOfUnsyncedAppends = true;
            fs.Put(list, before);
            fs.Put(home + "/personel/parmakizi.ini", "[00011]\r\nisim=A\r\n");
            PersonnelStore store(home, fs);
            store.OpenStore();
            fs.calls = 0;
            fs.crashAt = crashAt;
            try {
                op.run(store);
                finished = true;
            } catch (const test::PowerCut&) {
            }
            fs.Restart();
            // What survives must be the old list or the finished one, never a mix. It must also
            // open and read without a conversion error.
            const std::string survived = fs.Live(list).value_or("<missing>");
            EXPECT_TRUE(survived == before || survived == op.after)
                << op.name << ", power cut at call " << crashAt << ": " << survived;
            if (finished) {
                EXPECT_EQ(survived, op.after) << op.name;
            }
            // The next opening reads it whole.
            PersonnelStore again(home, fs);
            again.OpenStore();
            EXPECT_NO_THROW(again.ReadPersonnelList()) << op.name << " at call " << crashAt;
        }
        // An operation that never completed within 100 calls fails here.
        EXPECT_TRUE(finished) << op.name;
    }
}

}  // namespace

namespace {

// A details file that starts with the UTF-8 mark stays UTF-8, mark included, so text outside code
// page 1254 is written unchanged instead of becoming '?'.
TEST_F(StoreTest, AUnicodeDetailsFileKeepsWhatCodePage1254CannotHold) {
    WriteDetails("\xEF\xBB\xBF[00012]\r\nisim=Ali\r\n");
    store.OpenStore();
    store.WritePersonField("00012", PersonField::isim, "日本 Ayşe");
    EXPECT_EQ(store.ReadPersonField("00012", PersonField::isim), "日本 Ayşe");
    EXPECT_EQ(ReadAll(store.detailsPath()), "\xEF\xBB\xBF[00012]\r\nisim=日本 Ayşe\r\n");
    PersonnelStore again(home.path());
    again.OpenStore();
    EXPECT_EQ(again.ReadPerson("00012").isim, "日本 Ayşe");
}

}  // namespace

namespace {

// The little-endian units are turned big-endian by swapping each byte pair. The i + 1 bound keeps
// a lone trailing byte from being read past the end.
std::string Utf16Be(std::string_view utf8) {
    std::string units = Utf8ToUtf16Le(utf8);
    for (size_t i = 0; i + 1 < units.size(); i += 2) std::swap(units[i], units[i + 1]);
    return units;
}

// Both personnel files keep the encoding they were saved in: a person added
// through a batch lands in the list and the details in the files' own
// encodings, and a fresh store reads them back.
TEST_F(StoreTest, BothFilesKeepTheirEncodingWhenAPersonIsAdded) {
    using Encode = std::string (*)(std::string_view);
    // Each encoder adds its byte-order mark where it has one. The same encoder builds the expected
    // bytes, so the files must keep their encoding exactly.
    const struct {
        const char* name;
        Encode encode;
    } cases[] = {
        {"UTF-16 BE", [](std::string_view t) { return "\xFE\xFF" + Utf16Be(t); }},
        {"UTF-16 LE", [](std::string_view t) { return "\xFF\xFE" + Utf8ToUtf16Le(t); }},
        {"UTF-8 without a mark", [](std::string_view t) { return std::string(t); }},
        {"code page 1254", [](std::string_view t) { return Utf8ToCp1254(t); }},
    };
    for (const auto& c : cases) {
        // (A list of keys is ASCII: in the UTF-8 case it reads as 1254 and
        // comes back byte for byte all the same.)
        WriteList(c.encode("00012\r\n"));
        WriteDetails(c.encode("[00012]\r\nisim=Ayşe\r\n"));
        // This store uses the default file system under the same home as the fixture's store, so
        // store.listPath() names the same file.
        PersonnelStore s(home.path());
        s.OpenStore();
        {
            PersonnelStore::Batch batch(s);
            // AppendPersonnelKey adds the key text as given, with no number formatting.
            s.AppendPersonnelKey("00013");
            s.WritePersonField("00013", PersonField::isim, "Çağrı");
            batch.Commit();
        }
        EXPECT_EQ(ReadAll(store.listPath()), c.encode("00012\r\n00013\r\n")) << c.name;
        EXPECT_EQ(ReadAll(store.detailsPath()),
                  c.encode("[00012]\r\nisim=Ayşe\r\n[00013]\r\nisim=Çağrı\r\n"))
            << c.name;
        PersonnelStore again(home.path());
        again.OpenStore();
        EXPECT_EQ(again.ReadPersonnelList(), (std::vector<std::string>{"00012", "00013"}))
            << c.name;
        EXPECT_EQ(again.ReadPerson("00013").isim, "Çağrı") << c.name;
    }
}

// A list that cannot be decoded whole is never rewritten: the append and
// the rebuild are refused naming the file, and its bytes stay.
TEST_F(StoreTest, AListThatCannotBeDecodedWholeIsNeverRewritten) {
    // A UTF-16 BE list followed by one extra byte has an odd length, so it cannot be decoded
    // whole. OpenStore still succeeds on it.
    const std::string list = "\xFE\xFF" + Utf16Be("00012\r\n") + "A";
    WriteList(list);
    store.OpenStore();
    const std::string keys[] = {"00013"};
    // Both the append and the rebuild must throw the message that UndecodableFileText gives for
    // the list, and leave the list's bytes as they were.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0) store.AppendPersonnelKey("00013");
            if (attempt == 1) store.RebuildPersonnelList(keys);
            ADD_FAILURE() << "write " << attempt << " was not refused";
        } catch (const AppError& e) {
            EXPECT_EQ(std::string(e.what()), UndecodableFileText(store.listPath()));
        }
        EXPECT_EQ(ReadAll(store.listPath()), list) << attempt;
    }
}

}  // namespace
