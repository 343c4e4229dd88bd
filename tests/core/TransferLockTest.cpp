#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "TempDir.h"
#include "core/Errors.h"
#include "core/TransferLock.h"

namespace aktarim {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using Clock = std::chrono::steady_clock;

// The message of a lock that could not be taken, or "" when it was taken.
std::string TryTake(const std::string& folder, const std::string& recordFile,
                    std::chrono::milliseconds wait = 0ms) {
    try {
        TransferLock lock(folder, recordFile, wait);
        return "";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Busy) << e.what();
        return e.what();
    }
}

std::string Busy(const std::string& what) { return std::string(kTransferBusyText) + what; }

// A lock held by another process: a child that takes it (a transfer's by
// default), says so on a pipe and holds it until told to go (or for at most
// ten seconds), then exits. The parent can also kill it.
class Holder {
  public:
    Holder(const std::string& folder, const std::string& recordFile)
        : Holder([=] { return std::make_unique<TransferLock>(folder, recordFile, 0ms); }) {}

    // `take` runs in the child and returns what holds the lock; it throws
    // when the lock is not taken.
    template <class Take>
    explicit Holder(Take take) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            int status = 0;
            try {
                [[maybe_unused]] const auto held = take();
                (void)!write(ready[1], "1", 1);
                pollfd p{release[0], POLLIN, 0};
                poll(&p, 1, 10000);
            } catch (...) {
                status = 1;
            }
            _exit(status);
        }
        close(ready[1]);
        close(release[0]);
        releaseFd_ = release[1];
        pollfd p{ready[0], POLLIN, 0};
        char byte = 0;
        taken_ = poll(&p, 1, 5000) == 1 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~Holder() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (releaseFd_ >= 0) close(releaseFd_);
    }

    bool taken() const { return taken_; }
    // Tells the child to let go and end.
    void ReleaseNow() {
        close(releaseFd_);
        releaseFd_ = -1;
    }
    void Kill() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }

  private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    bool taken_ = false;
    bool reaped_ = false;
};

// A classic (process-owned) POSIX write lock on one byte of a file, the kind
// a Samba or CIFS mount and Wine's server take for a Windows program's lock
// on that byte. Its descriptor stays open until the process ends.
int ClassicLock(const std::string& file, off_t byte) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) throw std::runtime_error("open " + file);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    if (::fcntl(fd, F_SETLK, &range) != 0) throw std::runtime_error("busy");
    return fd;
}

// Whether another process could take that classic lock now. (Not this
// process: closing any descriptor of a file drops all of a process's
// classic locks on it, so it would let go of locks the test holds.)
bool AnotherProcessCanLock(const std::string& file, off_t byte) {
    const pid_t child = fork();
    if (child == 0) {
        try {
            ClassicLock(file, byte);
            _exit(0);
        } catch (...) {
            _exit(1);
        }
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(TransferLock, WhatTwoTransfersShareDecidesWhetherTheSecondMustWait) {
    TempDir dir;
    for (const char* sub : {"a", "b", "shared", "other"})
        std::filesystem::create_directories(dir.File(sub));
    test::WriteAll(dir.File("shared/qb400.txt"), "");
    std::filesystem::create_symlink(dir.File("shared/qb400.txt"), dir.File("other/link.txt"));
    // Links to a record file that does not exist yet: one absolute, one
    // relative through a second link, one to a folder not made yet.
    std::filesystem::create_symlink(dir.File("shared/new.txt"), dir.File("other/dangling.txt"));
    std::filesystem::create_symlink("../other/dangling.txt", dir.File("a/chain.txt"));
    std::filesystem::create_symlink(dir.File("shared/later/q.txt"), dir.File("other/deep.txt"));
    const std::string a = dir.File("a"), b = dir.File("b");
    struct Case {
        const char* name;
        std::string firstFolder, firstRecord, secondFolder, secondRecord;
        std::string busy;  // the second one's message; "" when it runs
    };
    const Case cases[] = {
        {"one folder, its own record file", a, a + "/qb400.txt", a, a + "/qb400.txt", Busy(a)},
        {"one folder, another record file named", a, a + "/qb400.txt", a, dir.File("shared/x.txt"),
         Busy(a)},
        {"two folders naming one record file", a, dir.File("shared/qb400.txt"), b,
         dir.File("shared/qb400.txt"), Busy(dir.File("shared/qb400.txt"))},
        {"the record file of one is in the other's folder", a, b + "/qb400.txt", b,
         b + "/qb400.txt", Busy(b)},
        {"one record file under a symbolic link", a, dir.File("shared/qb400.txt"), b,
         dir.File("other/link.txt"), Busy(dir.File("other/link.txt"))},
        {"a new record file under a dangling symbolic link", a, dir.File("shared/new.txt"), b,
         dir.File("other/dangling.txt"), Busy(dir.File("other/dangling.txt"))},
        {"a chain of links, the last one dangling", b, dir.File("a/chain.txt"), dir.File("other"),
         dir.File("shared/new.txt"), Busy(dir.File("shared/new.txt"))},
        {"a dangling link into a folder not made yet", a, dir.File("shared/later/q.txt"), b,
         dir.File("other/deep.txt"), Busy(dir.File("other/deep.txt"))},
        {"a record folder that does not exist yet", a, dir.File("shared/new/sub/q.txt"), b,
         dir.File("shared/new/sub/q.txt"), Busy(dir.File("shared/new/sub/q.txt"))},
        {"two folders, each with its own record file", a, a + "/qb400.txt", b, b + "/qb400.txt",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // flock belongs to the open file, so a second lock in this same
        // process contends exactly as another process would.
        std::optional<TransferLock> first;
        first.emplace(c.firstFolder, c.firstRecord, 0ms);
        EXPECT_EQ(TryTake(c.secondFolder, c.secondRecord), c.busy);
        first.reset();
        EXPECT_EQ(TryTake(c.secondFolder, c.secondRecord), "") << "released with its holder";
    }
}

TEST(TransferLock, OneFolderUnderTwoNamesIsOneLock) {
    TempDir dir;
    // Locked twice, the folder would wait for ourselves and always fail.
    for (const std::string& record :
         {dir.File("qb400.txt"), dir.File("missing/../qb400.txt"), dir.File("./q.txt")}) {
        SCOPED_TRACE(record);
        TransferLock lock(dir.File("."), record, 0ms);
        EXPECT_EQ(lock.heldCount(), 1u);
    }
    TransferLock two(dir.path(), "/tmp/q.txt", 0ms);
    EXPECT_EQ(two.heldCount(), 2u);
}

TEST(TransferLock, AnotherProcessHoldingItKeepsUsOutUntilItEndsEvenByAKill) {
    TempDir dir;
    const std::string record = dir.File("qb400.txt");
    Holder holder(dir.path(), record);
    ASSERT_TRUE(holder.taken());
    EXPECT_EQ(TryTake(dir.path(), record), Busy(dir.path()));
    std::filesystem::create_directories(dir.File("elsewhere"));
    EXPECT_EQ(TryTake(dir.File("elsewhere"), record), Busy(record));
    holder.Kill();
    EXPECT_EQ(TryTake(dir.path(), record), "") << "the kernel releases a killed holder's lock";
}

// A Windows transfer on a shared folder shows here only as a classic lock
// on byte 0 of aktarim.lock; ours must stop at it, and stand in its way.
TEST(TransferLock, TheWindowsBuildsLockOnByteZeroOfTheLockFileKeepsUsOutAndOurLockKeepsItOut) {
    TempDir dir;
    const std::string elsewhere = dir.File("elsewhere");
    std::filesystem::create_directories(elsewhere);
    const std::string record = dir.File("qb400.txt");
    const std::string lockFile = dir.File("aktarim.lock");
    const struct {
        const char* name;
        off_t byte;
        std::string folder, busy;
    } cases[] = {
        {"the program folder's", 0, dir.path(), Busy(dir.path())},
        {"the record folder's", 0, elsewhere, Busy(record)},
        {"another byte of it", 1, dir.path(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Holder windows([&] { return ClassicLock(lockFile, c.byte); });
        ASSERT_TRUE(windows.taken());
        EXPECT_EQ(TryTake(c.folder, record), c.busy);
    }
    {
        // A wait outlasts it as it outlasts one of ours: the folder's own
        // lock, let go while waiting, is taken again.
        Holder windows([&] { return ClassicLock(lockFile, 0); });
        ASSERT_TRUE(windows.taken());
        std::thread releaser([&] {
            std::this_thread::sleep_for(200ms);
            windows.ReleaseNow();
        });
        EXPECT_EQ(TryTake(dir.path(), record, 5s), "");
        releaser.join();
    }
    {
        TransferLock ours(elsewhere, record, 0ms);
        EXPECT_FALSE(AnotherProcessCanLock(lockFile, 0)) << "the record folder's";
        EXPECT_FALSE(AnotherProcessCanLock(elsewhere + "/aktarim.lock", 0)) << "the program's";
        EXPECT_TRUE(AnotherProcessCanLock(lockFile, 1)) << "only byte 0 is ours";
    }
    EXPECT_TRUE(AnotherProcessCanLock(lockFile, 0)) << "let go with the lock";
}

// A record folder we may not write to. The child drops to an ordinary user
// when the tests run as root, who may write anywhere.
TEST(TransferLock, AFolderWeMayNotWriteToIsLockedWithoutALockFileOfOurs) {
    TempDir dir;
    const std::string data = dir.File("data");
    const std::string lockFile = data + "/aktarim.lock";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(dir.File("home"));
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(data.c_str(), 0555);
    const std::string home = dir.File("home");
    ::chmod(home.c_str(), 0777);
    const auto readOnlyTransfer = [&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            throw std::runtime_error("cannot drop to an ordinary user");
        if (::access(data.c_str(), W_OK) == 0) throw std::runtime_error("data is writable");
        return std::make_unique<TransferLock>(home, data + "/qb400.txt", 0ms);
    };
    {
        Holder reader(readOnlyTransfer);
        ASSERT_TRUE(reader.taken()) << "a read-only record folder locks as it always did";
        EXPECT_FALSE(std::filesystem::exists(lockFile));
        EXPECT_EQ(TryTake(dir.File("other"), data + "/q.txt"), Busy(data + "/q.txt"))
            << "the folder's own lock still keeps another transfer here out";
    }
    // An aktarim.lock made there by whoever may write, and not writable by
    // the transfer, is locked for reading: enough to conflict with a Windows
    // transfer's write lock both ways. (The Windows side opens it for
    // writing; its mode is opened up for that moment only.)
    ::chmod(data.c_str(), 0755);
    test::WriteAll(lockFile, "");
    ::chmod(data.c_str(), 0555);
    {
        ::chmod(lockFile.c_str(), 0644);
        Holder windows([&] { return ClassicLock(lockFile, 0); });
        ASSERT_TRUE(windows.taken());
        ::chmod(lockFile.c_str(), 0444);
        Holder reader(readOnlyTransfer);
        EXPECT_FALSE(reader.taken()) << "kept out by the Windows lock";
    }
    Holder reader(readOnlyTransfer);
    ASSERT_TRUE(reader.taken());
    ::chmod(lockFile.c_str(), 0644);
    EXPECT_FALSE(AnotherProcessCanLock(lockFile, 0)) << "the Windows lock kept out";
    reader.Kill();
    EXPECT_TRUE(AnotherProcessCanLock(lockFile, 0)) << "and let in once the reader is gone";
}

TEST(TransferLock, AWaitOutlastsAShortHolderAndGivesUpOnALongOne) {
    TempDir dir;
    const std::string record = dir.File("qb400.txt");
    {
        Holder holder(dir.path(), record);
        ASSERT_TRUE(holder.taken());
        const auto start = Clock::now();
        EXPECT_EQ(TryTake(dir.path(), record, 300ms), Busy(dir.path()));
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, 290ms);
        EXPECT_LT(waited, 2s);
    }
    {
        Holder holder(dir.path(), record);
        ASSERT_TRUE(holder.taken());
        std::thread releaser([&] {
            std::this_thread::sleep_for(200ms);
            holder.ReleaseNow();
        });
        const auto start = Clock::now();
        EXPECT_EQ(TryTake(dir.path(), record, 5s), "");
        const auto waited = Clock::now() - start;
        releaser.join();
        EXPECT_GE(waited, 150ms);
        EXPECT_LT(waited, 3s);
    }
}

TEST(TransferLock, AFailedTakeHoldsNothing) {
    TempDir dir;
    const std::string a = dir.File("a"), r = dir.File("r");
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(r);
    // The locks are taken in a fixed order of the folders: in one of these
    // two runs the program folder is taken before the busy record folder
    // fails, and must be let go.
    for (const auto& [mine, theirs] : {std::pair(a, r), std::pair(r, a)}) {
        TransferLock other(theirs, theirs + "/q.txt", 0ms);
        EXPECT_EQ(TryTake(mine, theirs + "/q.txt"), Busy(theirs + "/q.txt"));
        EXPECT_EQ(TryTake(mine, mine + "/q.txt"), "");
    }
}

// Two program folders, each keeping its record file in the other's folder:
// both transfers need both locks. Taken each in its own order (program
// folder first), each could hold its first and wait for the other's for
// good. The rounds below set that up: folder b is busy, transfer A (folder
// a, record file in b) starts and waits, then b is let go and at once
// transfer B (folder b, record file in a) starts. In the one global order
// neither waits for a lock while holding the other's, and both finish.
TEST(TransferLock, TwoFoldersWithCrossedRecordFilesNeverWaitForEachOther) {
    TempDir dir;
    const std::string x = dir.File("x"), y = dir.File("y");
    std::filesystem::create_directories(x);
    std::filesystem::create_directories(y);
    // Both ways round, so that one of them goes against the global order.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::string& a = round % 2 == 0 ? x : y;
        const std::string& b = round % 2 == 0 ? y : x;
        // Held by another process: a lock of ours would be inherited by
        // transfer A's process and never let go there.
        Holder busyB(b, b + "/baska.txt");
        ASSERT_TRUE(busyB.taken());
        const pid_t transferA = fork();
        if (transferA == 0) {
            int status = 1;
            try {
                TransferLock lock(a, b + "/qb400.txt", 3s);
                std::this_thread::sleep_for(10ms);
                status = 0;
            } catch (...) {
            }
            _exit(status);
        }
        ASSERT_GT(transferA, 0);
        std::this_thread::sleep_for(100ms);  // A is waiting now
        busyB.Kill();                        // reaped: the lock on b is free now
        bool tookB = false;
        try {
            TransferLock lock(b, a + "/qb400.txt", 3s);
            tookB = true;
        } catch (const AppError& e) {
            ADD_FAILURE() << e.what();
        }
        int status = -1;
        ASSERT_EQ(waitpid(transferA, &status, 0), transferA);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "transfer A gave up";
        EXPECT_TRUE(tookB);
    }
}

}  // namespace
}  // namespace aktarim
