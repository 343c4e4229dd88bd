#pragma once
// A FileSystem over the real one that fails chosen calls, the way a full
// disk or a read-only folder would. Running as root makes permission bits
// useless for this, so tests fail calls here instead.
#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "ForwardingFileSystem.h"
#include "core/Errors.h"

namespace aktarim::test {

class FailingFileSystem : public ForwardingFileSystem {
  public:
    // Counted calls: the opens, Write, Sync, Truncate, Rename, Remove and
    // CreateDirectories; with countCloseAndDirectorySync also Close and
    // SyncDirectory. Which calls fail: the n-th counted call (1-based) once,
    // or it and every later one; or every counted call on a path containing
    // a text.
    int failAt = 0;
    bool failFromThenOn = false;
    std::string failPathContaining;
    int errorNumber = EACCES;
    int calls = 0;  // calls counted so far
    bool countCloseAndDirectorySync = false;
    // A failing Write first writes half of its bytes, as a disk that fills
    // up in the middle of a write does.
    bool failingWriteWritesHalf = false;
    // Every Write (only) to a file whose path contains this text fails.
    std::string failWritePathContaining;
    // Files whose path contains this text are read-only for the running user.
    std::string readOnlyPathContaining;

    explicit FailingFileSystem(FileSystem& real = RealFileSystem()) : ForwardingFileSystem(real) {}

    void Check(const std::string& path) {
        ++calls;
        const bool byCount = failAt > 0 && (calls == failAt || (failFromThenOn && calls > failAt));
        const bool byPath =
            !failPathContaining.empty() && path.find(failPathContaining) != std::string::npos;
        if (byCount || byPath) throw AppError(ErrorKind::Io, IoErrorText(errorNumber));
    }

    std::unique_ptr<WritableFile> OpenAppend(const std::string& path) override {
        Check(path);
        return ForwardingFileSystem::OpenAppend(path);
    }
    std::unique_ptr<WritableFile> Create(const std::string& path) override {
        Check(path);
        return ForwardingFileSystem::Create(path);
    }
    void Rename(const std::string& from, const std::string& to) override {
        Check(to);
        inner().Rename(from, to);
    }
    void Remove(const std::string& path) override {
        Check(path);
        inner().Remove(path);
    }
    void CreateDirectories(const std::string& path) override {
        Check(path);
        inner().CreateDirectories(path);
    }
    void SyncDirectory(const std::string& path) override {
        if (countCloseAndDirectorySync) Check(path);
        inner().SyncDirectory(path);
    }
    bool MayWrite(const std::string& path) override {
        if (!readOnlyPathContaining.empty() &&
            path.find(readOnlyPathContaining) != std::string::npos && inner().Exists(path))
            return false;
        return inner().MayWrite(path);
    }

  protected:
    std::unique_ptr<WritableFile> Wrap(std::unique_ptr<WritableFile> file,
                                       const std::string& path) override {
        return std::make_unique<File>(*this, std::move(file), path);
    }

  private:
    class File : public ForwardingFile {
      public:
        File(FailingFileSystem& fs, std::unique_ptr<WritableFile> inner, std::string path)
            : ForwardingFile(std::move(inner)), fs_(fs), path_(std::move(path)) {}
        void Write(std::string_view bytes) override {
            try {
                fs_.Check(path_);
                if (!fs_.failWritePathContaining.empty() &&
                    path_.find(fs_.failWritePathContaining) != std::string::npos)
                    throw AppError(ErrorKind::Io, IoErrorText(fs_.errorNumber));
            } catch (const AppError&) {
                if (fs_.failingWriteWritesHalf) inner().Write(bytes.substr(0, bytes.size() / 2));
                throw;
            }
            inner().Write(bytes);
        }
        void Sync() override {
            fs_.Check(path_);
            inner().Sync();
        }
        void Truncate(uint64_t length) override {
            fs_.Check(path_);
            inner().Truncate(length);
        }
        void Close() override {
            if (fs_.countCloseAndDirectorySync) {
                // A failing close still releases the file, as close(2) does.
                try {
                    fs_.Check(path_);
                } catch (const AppError&) {
                    inner().Close();
                    throw;
                }
            }
            inner().Close();
        }

      private:
        FailingFileSystem& fs_;
        std::string path_;
    };
};

}  // namespace aktarim::test
