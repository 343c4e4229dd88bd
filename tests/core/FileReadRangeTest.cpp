// Reading a range of a file: what the check of appended bytes reads back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TempDir.h"
#include "core/FileSystem.h"

namespace aktarim {
namespace {

// The content is 36 bytes. A range running past the end gives only what remains, and a range
// starting at or after the end, or with a count of 0, gives an empty string rather than no value.
TEST(FileReadRange, GivesTheBytesOfTheRangeAndFewerWhereTheFileEnds) {
    test::TempDir dir;
    const std::string path = dir.File("qb400.txt");
    const std::string content = "000,00123,1 2024/03/05 08:07:00\r\nson";
    test::WriteAll(path, content);
    const uint64_t size = content.size();
    const struct {
        uint64_t offset;
        uint64_t count;
        std::string expected;
    } cases[] = {
        {0, size, content},   {0, 3, "000"},          {4, 5, "00123"},
        {size - 3, 3, "son"}, {size - 3, 100, "son"},  // the file ends first
        {size, 10, ""},       {size + 7, 10, ""},     {5, 0, ""},
    };
    for (FileSystem* fs : {&RealFileSystem(), static_cast<FileSystem*>(nullptr)}) {
        // nullptr: the fallback every other file system inherits, over ReadFile.
        class OverReadFile : public FileSystem {
          public:
            std::optional<std::string> ReadFile(const std::string& p) override {
                return RealFileSystem().ReadFile(p);
            }
            std::unique_ptr<WritableFile> OpenAppend(const std::string&) override { return {}; }
            std::unique_ptr<WritableFile> Create(const std::string&) override { return {}; }
            void Rename(const std::string&, const std::string&) override {}
            void Remove(const std::string&) override {}
            void CreateDirectories(const std::string&) override {}
            void SyncDirectory(const std::string&) override {}
            bool Exists(const std::string& p) override { return RealFileSystem().Exists(p); }
            std::optional<FileIdentity> IdentityAt(const std::string&) override { return {}; }
        } fallback;
        FileSystem& used = fs != nullptr ? *fs : fallback;
        SCOPED_TRACE(fs != nullptr ? "the real file system" : "the fallback");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
            EXPECT_EQ(used.ReadRange(path, c.offset, c.count),
                      std::optional<std::string>(c.expected));
        }
        // A missing file gives no value at all, unlike an empty range of a file that exists.
        EXPECT_EQ(used.ReadRange(dir.File("yok.txt"), 0, 10), std::nullopt);
    }
}

}  // namespace
}  // namespace aktarim
