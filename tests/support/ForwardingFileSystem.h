#pragma once
// A FileSystem that hands every call to another one, and a WritableFile that
// does the same: the base of the test doubles that act on a few calls and
// pass the rest on. A call the FileSystem gains is passed on here once, not
// left to its default in each double.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileSystem.h"

namespace aktarim::test {

class ForwardingFile : public WritableFile {
  public:
    explicit ForwardingFile(std::unique_ptr<WritableFile> inner) : inner_(std::move(inner)) {}
    void Write(std::string_view bytes) override { inner_->Write(bytes); }
    void Sync() override { inner_->Sync(); }
    uint64_t Size() override { return inner_->Size(); }
    void Truncate(uint64_t length) override { inner_->Truncate(length); }
    void Close() override { inner_->Close(); }
    FileIdentity Identity() override { return inner_->Identity(); }

  protected:
    WritableFile& inner() { return *inner_; }

  private:
    std::unique_ptr<WritableFile> inner_;
};

class ForwardingFileSystem : public FileSystem {
  public:
    explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

    std::optional<std::string> ReadFile(const std::string& path) override {
        return inner_.ReadFile(path);
    }
    std::optional<std::string> ReadTail(const std::string& path, uint64_t count) override {
        return inner_.ReadTail(path, count);
    }
    std::optional<std::string> ReadRange(const std::string& path, uint64_t offset,
                                         uint64_t count) override {
        return inner_.ReadRange(path, offset, count);
    }
    std::unique_ptr<WritableFile> OpenAppend(const std::string& path) override {
        return Wrap(inner_.OpenAppend(path), path);
    }
    std::unique_ptr<WritableFile> Create(const std::string& path) override {
        return Wrap(inner_.Create(path), path);
    }
    void Rename(const std::string& from, const std::string& to) override {
        inner_.Rename(from, to);
    }
    void Remove(const std::string& path) override { inner_.Remove(path); }
    void CreateDirectories(const std::string& path) override { inner_.CreateDirectories(path); }
    void SyncDirectory(const std::string& path) override { inner_.SyncDirectory(path); }
    bool Exists(const std::string& path) override { return inner_.Exists(path); }
    std::string ResolveLinks(const std::string& path) override { return inner_.ResolveLinks(path); }
    bool MayWrite(const std::string& path) override { return inner_.MayWrite(path); }
    void CopyPermissions(const std::string& from, const std::string& to) override {
        inner_.CopyPermissions(from, to);
    }
    PathKind KindOf(const std::string& path) override { return inner_.KindOf(path); }
    std::vector<std::string> ListFiles(const std::string& folder) override {
        return inner_.ListFiles(folder);
    }
    std::optional<FileIdentity> IdentityAt(const std::string& path) override {
        return inner_.IdentityAt(path);
    }

  protected:
    FileSystem& inner() { return inner_; }
    // The file handed out for an open or a create of path.
    virtual std::unique_ptr<WritableFile> Wrap(std::unique_ptr<WritableFile> file,
                                               const std::string& /*path*/) {
        return file;
    }

  private:
    FileSystem& inner_;
};

}  // namespace aktarim::test
