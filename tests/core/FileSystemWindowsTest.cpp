// What a user is told when another program holds the record file: "in use",
// not "access denied", and the file can be written once that program lets go.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "TempDir.h"
#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/Platform.h"

using namespace aktarim;

namespace {

// Another program's handle on path, opened with the given sharing.
HANDLE HoldOpen(const std::string& path, DWORD share) {
    return ::CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AppError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(WindowsFileErrors, AFileHeldByAnotherProgramIsInUseNotDenied) {
    const auto append = [](FileSystem& fs, const std::string& path) {
        fs.OpenAppend(path)->Write("0001 line\r\n");
    };
    const auto create = [](FileSystem& fs, const std::string& path) { fs.Create(path); };
    struct Case {
        const char* what;
        DWORD otherSharing;  // what the other program's handle lets others do
        std::function<void(FileSystem&, const std::string&)> act;
    };
    // (A range locked with LockFileEx gives ERROR_LOCK_VIOLATION, the same
    // words; Wine does not enforce such locks on writes, so it is not here.)
    const std::array<Case, 3> cases = {{
        {"open for reading, sharing no writer (a spreadsheet); appended to", FILE_SHARE_READ,
         append},
        {"open for reading, sharing no writer; replaced", FILE_SHARE_READ, create},
        {"open, sharing nothing; appended to", 0, append},
    }};
    FileSystem& fs = RealFileSystem();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string path = dir.File("qb400.txt");
        fs.Create(path)->Write("0000 line\r\n");
        const HANDLE other = HoldOpen(path, c.otherSharing);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(ErrorOf([&] { c.act(fs, path); }), kFileInUseText);
        ::CloseHandle(other);
        EXPECT_EQ(fs.ReadFile(path).value_or(""), "0000 line\r\n") << "nothing written";
        // Once the other program lets go, the same write goes through.
        EXPECT_EQ(ErrorOf([&] { append(fs, path); }), "no error");
        EXPECT_EQ(fs.ReadFile(path).value_or(""), "0000 line\r\n0001 line\r\n");
    }

    // Access denied stays what it is: a folder cannot be opened as a file.
    test::TempDir dir;
    fs.CreateDirectories(dir.File("yedekler"));
    EXPECT_EQ(ErrorOf([&] { append(fs, dir.File("yedekler")); }), "Dosyaya erişim engellendi");
}
