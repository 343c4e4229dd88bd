#include "core/TransferLock.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <utility>

#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/Platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace aktarim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often a waiting lock tries again.
constexpr std::chrono::milliseconds kRetryInterval{25};

// No descriptor; on Windows the value of INVALID_HANDLE_VALUE as well.
constexpr intptr_t kNoHandle = -1;

struct Target {
    std::string folder;   // an existing folder
    std::string shownAs;  // what the busy message names
    intptr_t handle = kNoHandle;
    intptr_t lockFile = kNoHandle;  // POSIX: aktarim.lock beside the folder's own lock
    FileIdentity identity;
};

// The folder itself when it exists, else the nearest one above it: a
// missing folder still gets the same key in every process.
std::string ExistingFolder(const std::string& folder) {
    std::error_code ec;
    fs::path path = fs::absolute(folder.empty() ? fs::path(".") : PathFromUtf8(folder), ec);
    if (ec) return folder.empty() ? "." : folder;
    path = path.lexically_normal();
    while (!fs::is_directory(path, ec)) {
        if (!path.has_parent_path() || path.parent_path() == path) break;
        path = path.parent_path();
    }
    return Utf8FromPath(path);
}

// The record file's folder; through a symbolic link, the folder of the file
// it names, so that two names of one file share the lock. A link is followed
// whether or not its target exists yet (a transfer creates the file), link
// after link, as far as the chain goes.
std::string RecordFolder(const std::string& recordFile) {
    constexpr int kMostLinks = 40;  // a loop of links ends here, as the system's own walk does
    fs::path path = PathFromUtf8(recordFile);
    for (int hop = 0; hop < kMostLinks; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec) break;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) break;
        // A relative target is relative to the real folder of its link.
        path =
            target.is_absolute() ? target : fs::weakly_canonical(path.parent_path(), ec) / target;
    }
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    return Utf8FromPath((ec ? path : real).parent_path());
}

[[noreturn]] void ThrowOpenFailure(const std::string& folder, int errorNumber) {
    throw AppError(ErrorKind::Io, folder + ": " + IoErrorText(errorNumber));
}

#ifdef _WIN32

// Windows locks files, not folders: a lock file in the folder stands for it.
// In a folder we may not write to, an aktarim.lock made there beforehand is
// opened for reading, which is enough to lock it; with none, there is
// nothing to lock and the folder is refused.
void Open(Target& target) {
    const fs::path lockFile = PathFromUtf8(target.folder) / "aktarim.lock";
    const std::wstring path = lockFile.wstring();
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED)
        h = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) ThrowOpenFailure(Utf8FromPath(lockFile), EACCES);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        ::CloseHandle(h);
        ThrowOpenFailure(target.folder, EACCES);
    }
    target.handle = reinterpret_cast<intptr_t>(h);
    target.identity = {info.dwVolumeSerialNumber,
                       (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// True when taken, false when another holder has it.
bool TryLock(const Target& target) {
    OVERLAPPED whole{};
    if (::LockFileEx(reinterpret_cast<HANDLE>(target.handle),
                     LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
        return true;
    if (::GetLastError() == ERROR_LOCK_VIOLATION) return false;
    throw AppError(ErrorKind::Io, target.folder + ": " + IoErrorText(EIO));
}

void Close(intptr_t handle) { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

#else

// POSIX locks the folder itself with flock: it needs only a read-only
// descriptor and is released by the kernel with the process. Beside it, a
// record lock on byte 0 of aktarim.lock, the byte the Windows build locks:
// where a folder on a server is reached from Linux and Windows, the SMB
// client and Wine's server turn a Windows byte-range lock into a classic
// POSIX record lock, and an open-file-description lock conflicts with those
// (and, unlike a classic one, belongs to the open file, not the process, so
// that closing any other descriptor of the file cannot drop it).
//
// A folder we may not write to (a record folder kept read-only on purpose)
// gets no new lock file: an aktarim.lock someone made there is locked for
// reading, which still conflicts with every write lock, the Windows build's
// among them; with none at all the folder's flock is the whole lock, as it
// always was here. The Windows build cannot lock such a folder at all and
// refuses it, so no Windows transfer runs there beside ours.
constexpr const char* kLockFileName = "aktarim.lock";

bool WriteDenied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

void Open(Target& target) {
    const int fd = ::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ThrowOpenFailure(target.folder, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        ThrowOpenFailure(target.folder, error);
    }
    target.handle = fd;
    target.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};

    const std::string path = Utf8FromPath(PathFromUtf8(target.folder) / kLockFileName);
    int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file < 0 && WriteDenied(errno))
        file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file >= 0) {
        target.lockFile = file;
    } else if (errno != ENOENT && !WriteDenied(errno)) {
        ThrowOpenFailure(path, errno);
    }
}

// Byte 0, length 1: the very range the Windows build locks.
bool TryRecordLock(int fd) {
    const int mode = ::fcntl(fd, F_GETFL);
    struct flock range {};
    range.l_type = (mode & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    range.l_pid = 0;  // must be 0 for an open-file-description lock
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return false;
        // A file system without record locks (or a kernel without
        // open-file-description locks) cannot carry a lock that another
        // system sees; the folder's flock still holds here.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return true;
        throw AppError(ErrorKind::Io, std::string(kLockFileName) + ": " + IoErrorText(errno));
    }
}

bool TryLock(const Target& target) {
    const int folder = static_cast<int>(target.handle);
    for (;;) {
        if (::flock(folder, LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        throw AppError(ErrorKind::Io, target.folder + ": " + IoErrorText(errno));
    }
    if (target.lockFile == kNoHandle || TryRecordLock(static_cast<int>(target.lockFile)))
        return true;
    // Held from Windows: let the folder go while we wait, holding nothing.
    ::flock(folder, LOCK_UN);
    return false;
}

void Close(intptr_t handle) { ::close(static_cast<int>(handle)); }

#endif

void CloseBoth(intptr_t folder, intptr_t lockFile) {
    if (lockFile != kNoHandle) Close(lockFile);
    if (folder != kNoHandle) Close(folder);
}

}  // namespace

TransferLock::TransferLock(const std::string& programFolder, const std::string& recordFile,
                           std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + std::max(wait, std::chrono::milliseconds(0));
    std::vector<Target> targets;
    targets.push_back({ExistingFolder(programFolder), programFolder, kNoHandle, kNoHandle, {}});
    targets.push_back(
        {ExistingFolder(RecordFolder(recordFile)), recordFile, kNoHandle, kNoHandle, {}});
    try {
        for (Target& target : targets) Open(target);
        // One folder under two names is locked once (a second lock on it
        // would wait for ourselves); and every process takes the locks in
        // the same order, so two waiting transfers cannot block each other.
        if (targets[0].identity == targets[1].identity) {
            CloseBoth(targets[1].handle, targets[1].lockFile);
            targets.pop_back();
        } else if (std::pair(targets[1].identity.device, targets[1].identity.file) <
                   std::pair(targets[0].identity.device, targets[0].identity.file)) {
            std::swap(targets[0], targets[1]);
        }
        for (Target& target : targets) {
            while (!TryLock(target)) {
                const auto now = Clock::now();
                if (now >= deadline)
                    throw AppError(ErrorKind::Busy, kTransferBusyText + target.shownAs);
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(kRetryInterval, deadline - now));
            }
            held_.push_back(std::exchange(target.handle, kNoHandle));
            held_.push_back(std::exchange(target.lockFile, kNoHandle));
        }
    } catch (...) {
        for (const Target& target : targets) CloseBoth(target.handle, target.lockFile);
        ReleaseAll();
        throw;
    }
}

TransferLock::~TransferLock() { ReleaseAll(); }

void TransferLock::ReleaseAll() {
    // Closing the last descriptor of a lock releases it.
    for (const intptr_t handle : held_)
        if (handle != kNoHandle) Close(handle);
    held_.clear();
}

}  // namespace aktarim
