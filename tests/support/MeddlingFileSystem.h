#pragma once
// A FileSystem over another one through which "another program" acts on one
// file (the record file or a backup) at a chosen step of a device's
// transfer: the payroll program that imports the record file, then empties,
// deletes or replaces it, or appends lines of its own while a transfer runs.
// The steps the link marks (before and during the load) are reached through
// Reach() from the transfer's listener; the others from the calls on the file.
#include <functional>
#include <memory>
#include <string>

#include "core/FileSystem.h"

namespace aktarim::test {

enum class TransferStep {
    BeforeLoad,        // the count asked, the log not yet loaded
    DuringLoad,        // the first record read from the link
    AfterReopenCheck,  // the transfer just asked which file stands at the path
    BeforeWrite,       // the pending entry saved, the last check before the write
    AfterCommit,       // its lines were written to the file, not yet synced
    AfterSync,         // the file was synced
    BeforeErase,       // the done journal entry is in place, the erase is next
};

inline const char* StepName(TransferStep step) {
    switch (step) {
        case TransferStep::BeforeLoad:
            return "before the load";
        case TransferStep::DuringLoad:
            return "during the load";
        case TransferStep::AfterReopenCheck:
            return "after the reopen check";
        case TransferStep::BeforeWrite:
            return "between the last look and the write";
        case TransferStep::AfterCommit:
            return "after the commit";
        case TransferStep::AfterSync:
            return "after the sync";
        case TransferStep::BeforeErase:
            return "before the erase";
    }
    return "?";
}

class MeddlingFileSystem : public FileSystem {
  public:
    MeddlingFileSystem(FileSystem& inner, std::string target)
        : inner_(inner), target_(std::move(target)) {}

    TransferStep step = TransferStep::BeforeLoad;
    std::function<void()> act;  // runs once, at the first time the step is reached
    bool acted = false;

    void Reach(TransferStep reached) {
        if (acted || reached != step || !act) return;
        acted = true;
        act();
    }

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
        return std::make_unique<File>(*this, inner_.OpenAppend(path), path);
    }
    std::unique_ptr<WritableFile> Create(const std::string& path) override {
        return std::make_unique<File>(*this, inner_.Create(path), path);
    }
    void Rename(const std::string& from, const std::string& to) override {
        inner_.Rename(from, to);
        if (to.find("gunluk") == std::string::npos) return;
        pendingSaved_ = true;
        if (targetSynced_) Reach(TransferStep::BeforeErase);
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
        const std::optional<FileIdentity> identity = inner_.IdentityAt(path);
        if (path != target_) return identity;
        Reach(TransferStep::AfterReopenCheck);
        if (pendingSaved_ && !targetSynced_) Reach(TransferStep::BeforeWrite);
        return identity;
    }

  private:
    class File : public WritableFile {
      public:
        File(MeddlingFileSystem& fs, std::unique_ptr<WritableFile> inner, std::string path)
            : fs_(fs), inner_(std::move(inner)), path_(std::move(path)) {}
        void Write(std::string_view bytes) override {
            inner_->Write(bytes);
            if (path_ == fs_.target_) fs_.Reach(TransferStep::AfterCommit);
        }
        void Sync() override {
            inner_->Sync();
            if (path_ != fs_.target_) return;
            fs_.targetSynced_ = true;
            fs_.Reach(TransferStep::AfterSync);
        }
        uint64_t Size() override { return inner_->Size(); }
        void Truncate(uint64_t length) override { inner_->Truncate(length); }
        void Close() override { inner_->Close(); }
        FileIdentity Identity() override { return inner_->Identity(); }

      private:
        MeddlingFileSystem& fs_;
        std::unique_ptr<WritableFile> inner_;
        std::string path_;
    };

    FileSystem& inner_;
    std::string target_;
    bool pendingSaved_ = false;
    bool targetSynced_ = false;
};

}  // namespace aktarim::test
