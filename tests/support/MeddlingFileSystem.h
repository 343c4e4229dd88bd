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

#include "ForwardingFileSystem.h"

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

class MeddlingFileSystem : public ForwardingFileSystem {
  public:
    MeddlingFileSystem(FileSystem& inner, std::string target)
        : ForwardingFileSystem(inner), target_(std::move(target)) {}

    TransferStep step = TransferStep::BeforeLoad;
    std::function<void()> act;  // runs once, at the first time the step is reached
    bool acted = false;

    void Reach(TransferStep reached) {
        if (acted || reached != step || !act) return;
        acted = true;
        act();
    }

    void Rename(const std::string& from, const std::string& to) override {
        inner().Rename(from, to);
        if (to.find("gunluk") == std::string::npos) return;
        pendingSaved_ = true;
        if (targetSynced_) Reach(TransferStep::BeforeErase);
    }
    std::optional<FileIdentity> IdentityAt(const std::string& path) override {
        const std::optional<FileIdentity> identity = inner().IdentityAt(path);
        if (path != target_) return identity;
        Reach(TransferStep::AfterReopenCheck);
        if (pendingSaved_ && !targetSynced_) Reach(TransferStep::BeforeWrite);
        return identity;
    }

  protected:
    std::unique_ptr<WritableFile> Wrap(std::unique_ptr<WritableFile> file,
                                       const std::string& path) override {
        return std::make_unique<File>(*this, std::move(file), path);
    }

  private:
    class File : public ForwardingFile {
      public:
        File(MeddlingFileSystem& fs, std::unique_ptr<WritableFile> inner, std::string path)
            : ForwardingFile(std::move(inner)), fs_(fs), path_(std::move(path)) {}
        void Write(std::string_view bytes) override {
            inner().Write(bytes);
            if (path_ == fs_.target_) fs_.Reach(TransferStep::AfterCommit);
        }
        void Sync() override {
            inner().Sync();
            if (path_ != fs_.target_) return;
            fs_.targetSynced_ = true;
            fs_.Reach(TransferStep::AfterSync);
        }

      private:
        MeddlingFileSystem& fs_;
        std::string path_;
    };

    std::string target_;
    bool pendingSaved_ = false;
    bool targetSynced_ = false;
};

}  // namespace aktarim::test
