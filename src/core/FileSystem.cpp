/*
 * Implements the FileSystem interface on POSIX calls, with errno values turned into AppError text
 * by IoErrorText. It also holds the parts shared by every platform: ReadTail, ReadRange, KindOf
 * and ListFiles built on the virtual calls, the path helpers, and WriteFileAtomically, which
 * replaces a file through a temporary file beside it. PosixFileSystem hands out PosixFile objects
 * that own one descriptor each. The POSIX calls take path strings as they are, while KindOf and
 * ListFiles go through PathFromUtf8 and Utf8FromPath.
 */
#include "core/FileSystem.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <process.h>  // getpid; the Windows forms are in FileSystemWindows.cpp
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Errors.h"
#include "core/Platform.h"

namespace aktarim {
namespace {
#ifndef _WIN32

// Every POSIX failure becomes an Io AppError carrying IoErrorText's words for the errno value.
[[noreturn]] void ThrowIo(int errorNumber) {
    throw AppError(ErrorKind::Io, IoErrorText(errorNumber));
}

class PosixFile final : public WritableFile {
  public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    void Write(std::string_view bytes) override {
        // write may take fewer bytes than asked; the loop sends the rest, and a call interrupted
        // by a signal is made again.
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                ThrowIo(errno);
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }
    void Sync() override {
        if (::fsync(fd_) != 0) ThrowIo(errno);
    }
    uint64_t Size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) ThrowIo(errno);
        return static_cast<uint64_t>(st.st_size);
    }
    void Truncate(uint64_t length) override {
        if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) ThrowIo(errno);
    }
    FileIdentity Identity() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) ThrowIo(errno);
        return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }
    void Close() override {
        const int fd = fd_;
        // The descriptor is forgotten before close, so the destructor never closes it a second
        // time, even when close fails and throws.
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0) ThrowIo(errno);
    }

  private:
    int fd_;
};

class PosixFileSystem final : public FileSystem {
  public:
    static constexpr int kMaxLinkHops = 40;

    std::optional<std::string> ReadFile(const std::string& path) override {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream content;
        content << in.rdbuf();
        if (in.bad()) return std::nullopt;
        return std::move(content).str();
    }
    std::optional<std::string> ReadTail(const std::string& path, uint64_t count) override {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) return std::nullopt;
        const auto size = static_cast<uint64_t>(in.tellg());
        // For example, a 100-byte file and count 30 give start 70 and 30 bytes; count 500 gives
        // the whole file.
        const uint64_t start = size > count ? size - count : 0;
        std::string tail(static_cast<size_t>(size - start), '\0');
        in.seekg(static_cast<std::streamoff>(start));
        if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return std::nullopt;
        return tail;
    }
    std::optional<std::string> ReadRange(const std::string& path, uint64_t offset,
                                         uint64_t count) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        std::string bytes;
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0;
        // An offset at or past the end gives an empty string, not nullopt.
        if (ok && static_cast<uint64_t>(st.st_size) > offset) {
            bytes.resize(static_cast<size_t>(
                std::min<uint64_t>(count, static_cast<uint64_t>(st.st_size) - offset)));
            size_t got = 0;
            while (ok && got < bytes.size()) {
                const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got,
                                          static_cast<off_t>(offset + got));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) ok = false;
                // A file shortened during the read keeps the bytes already read; only a failing
                // pread makes the result nullopt.
                if (n <= 0) break;  // 0: shortened meanwhile
                got += static_cast<size_t>(n);
            }
            bytes.resize(got);
        }
        ::close(fd);
        if (!ok) return std::nullopt;
        return bytes;
    }
    std::unique_ptr<WritableFile> OpenAppend(const std::string& path) override {
        return Open(path, O_WRONLY | O_APPEND | O_CREAT);
    }
    std::unique_ptr<WritableFile> Create(const std::string& path) override {
        return Open(path, O_WRONLY | O_TRUNC | O_CREAT);
    }
    void Rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) ThrowIo(errno);
    }
    void Remove(const std::string& path) override {
        // A file that is already gone counts as removed.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowIo(errno);
    }
    void CreateDirectories(const std::string& path) override {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec) ThrowIo(ec.value());
    }
    void SyncDirectory(const std::string& path) override {
        const int fd =
            ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) ThrowIo(errno);
        const int rc = ::fsync(fd);
        const int err = errno;
        ::close(fd);
        // errno is saved before close can change it. EINVAL, which fsync gives for a descriptor
        // that does not support syncing, is not treated as an error.
        if (rc != 0 && err != EINVAL) ThrowIo(err);
    }
    bool Exists(const std::string& path) override { return ::access(path.c_str(), F_OK) == 0; }
    std::optional<FileIdentity> IdentityAt(const std::string& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // A missing file, or a path that runs through something that is not a folder, means no
            // file stands there; any other failure is thrown.
            if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
            ThrowIo(errno);
        }
        return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    }

    std::string ResolveLinks(const std::string& path) override {
        std::string current = path;
        for (int hop = 0; hop < kMaxLinkHops; ++hop) {
            struct stat st {};
            // Stops at the first path that is no link or that lstat cannot read, so a link to a
            // missing file gives that missing target.
            if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
            std::error_code ec;
            const std::string target = std::filesystem::read_symlink(current, ec).string();
            if (ec) ThrowIo(ec.value());
            // A relative target is taken from the folder of the link itself: a link /a/b/x to ../y
            // gives /a/b/../y, left as it is.
            current = !target.empty() && target.front() == '/'
                          ? target
                          : JoinPath(DirectoryOf(current), target);
        }
        // After kMaxLinkHops links in a row, the chain counts as a loop and ELOOP is thrown.
        ThrowIo(ELOOP);
    }
    bool MayWrite(const std::string& path) override {
        struct stat st {};
        // A missing file may be written; a path that stat fails on for any other reason counts as
        // not writable.
        if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
        // Root may write anything; a file no one may write is still read-only.
        if (::geteuid() == 0) return (st.st_mode & 0222) != 0;
        return ::access(path.c_str(), W_OK) == 0;
    }
    void CopyPermissions(const std::string& from, const std::string& to) override {
        struct stat st {};
        if (::stat(from.c_str(), &st) != 0) ThrowIo(errno);
        // Owner and group first: changing them may clear set-id bits.
        if (::chown(to.c_str(), st.st_uid, st.st_gid) != 0) {
            // Not the owner's: keep the group at least, where we belong to it.
            [[maybe_unused]] const int ignored =
                ::chown(to.c_str(), static_cast<uid_t>(-1), st.st_gid);
        }
        // The mask keeps the permission, set-id and sticky bits and drops the file type bits of
        // st_mode.
        if (::chmod(to.c_str(), st.st_mode & 07777) != 0) ThrowIo(errno);
    }

  private:
    static std::unique_ptr<WritableFile> Open(const std::string& path, int flags) {
        // New files get mode 0644, narrowed by the process umask; O_CLOEXEC keeps the descriptor
        // from reaching child processes.
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (fd < 0) ThrowIo(errno);
        return std::make_unique<PosixFile>(fd);
    }
};

#endif
}  // namespace

// The generic form reads the whole file and drops all but its last count bytes.
std::optional<std::string> FileSystem::ReadTail(const std::string& path, uint64_t count) {
    std::optional<std::string> content = ReadFile(path);
    if (content && content->size() > count)
        content->erase(0, content->size() - static_cast<size_t>(count));
    return content;
}

std::optional<std::string> FileSystem::ReadRange(const std::string& path, uint64_t offset,
                                                 uint64_t count) {
    std::optional<std::string> content = ReadFile(path);
    if (!content) return content;
    // An offset past the end gives an empty string; substr stops at the end when count reaches
    // beyond it.
    if (content->size() <= offset) return std::string();
    return content->substr(static_cast<size_t>(offset), static_cast<size_t>(count));
}

PathKind FileSystem::KindOf(const std::string& path) {
    std::error_code error;
    // status follows links. An error that leaves the type none is reported as Missing, like a path
    // that is not found.
    const auto status = std::filesystem::status(PathFromUtf8(path), error);
    switch (status.type()) {
        case std::filesystem::file_type::not_found:
        case std::filesystem::file_type::none:
            return PathKind::Missing;
        case std::filesystem::file_type::regular:
            return PathKind::RegularFile;
        case std::filesystem::file_type::directory:
            return PathKind::Directory;
        default:
            return PathKind::Other;
    }
}

std::vector<std::string> FileSystem::ListFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(PathFromUtf8(folder), error), end;
         !error && it != end; it.increment(error)) {
        std::error_code kindError;
        // is_regular_file follows links, so a link to a regular file is listed; an entry whose
        // kind cannot be read is left out.
        if (it->is_regular_file(kindError)) names.push_back(Utf8FromPath(it->path().filename()));
    }
    return names;
}

#ifndef _WIN32
FileSystem& RealFileSystem() {
    // One instance for the whole process, built on first use.
    static PosixFileSystem fs;
    return fs;
}
#endif

std::string IoErrorText(int errorNumber) {
    switch (errorNumber) {
        case ENOENT:
            return "Dosya bulunamadı";
        case ENOTDIR:
            return "Yol bulunamadı";
        case EACCES:
        case EPERM:
        case EROFS:
            return "Dosyaya erişim engellendi";
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return "Disk dolu";
        case EMFILE:
        case ENFILE:
            return "Açık dosya sayısı çok fazla";
        default:
            // Codes without words of their own give the generic text with the number.
            return "G/Ç hatası " + std::to_string(errorNumber);
    }
}

bool StandsAt(FileSystem& fs, WritableFile& file, const std::string& path) {
    const std::optional<FileIdentity> atPath = fs.IdentityAt(path);
    // No file at the path gives false.
    return atPath && *atPath == file.Identity();
}

bool ShrinkTo(WritableFile& file, uint64_t length) {
    // For example, a size of 80 and a length of 100 leave the file as it is and return false.
    if (file.Size() <= length) return false;
    file.Truncate(length);
    return true;
}

#ifndef _WIN32
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For example, "a/b/c" gives "a/b", "/x" gives "/", and "name" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ExecutableFolder() {
    std::error_code ec;
    // /proc/self/exe names the running program on Linux; where it cannot be read, the current
    // folder is used instead.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path().string();
    return exe.parent_path().string();
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}
#endif

void MakeFolderOf(FileSystem& fs, const std::string& path) {
    const std::string folder = DirectoryOf(path);
    // Only the parent of the innermost folder is synced, and only when that folder was missing.
    if (fs.Exists(folder)) return;
    fs.CreateDirectories(folder);
    fs.SyncDirectory(DirectoryOf(folder));
}

void WriteFileAtomically(FileSystem& fs, const std::string& path, std::string_view content,
                         FolderSync folderSync) {
    // The process id and this counter give temporary names that differ between processes and
    // between calls in one process, concurrent ones included.
    static std::atomic<unsigned> counter{0};
    // Links are resolved first, so the temporary name comes from the target's name and not the
    // link's.
    const std::string target = fs.ResolveLinks(path);
    // The name after the last '/' or '\\', or the whole path when there is none (npos + 1 is 0):
    // "/data/rec.csv" gives a temporary name such as "rec.csv.tmp" followed by the pid, "-" and
    // the counter.
    const std::string name = target.substr(target.find_last_of("/\\") + 1);
    WriteFileAtomically(
        fs, target, content,
        name + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++), folderSync);
}

void WriteFileAtomically(FileSystem& fs, const std::string& path, std::string_view content,
                         const std::string& tempName, FolderSync folderSync) {
    // A path that is already resolved is no link and comes back as it is.
    const std::string target = fs.ResolveLinks(path);
    const bool replacing = fs.Exists(target);
    // Renaming over a read-only file would succeed; the user meant it to stay.
    if (replacing && !fs.MayWrite(target)) throw AppError(ErrorKind::Io, IoErrorText(EACCES));
    // The temporary file sits in the target's folder, so the rename stays within one file system,
    // where rename replaces the file in one step.
    const std::string temp = JoinPath(DirectoryOf(target), tempName);
    try {
        auto file = fs.Create(temp);
        file->Write(content);
        // The permissions are copied before the rename, so the new content never stands at the
        // target's name with the default mode.
        if (replacing) fs.CopyPermissions(target, temp);
        // Synced before the rename; without it, a power cut could leave the target's name on empty
        // or partial content.
        file->Sync();
        file->Close();
        fs.Rename(temp, target);
    } catch (...) {
        // Any failure removes the temporary file, ignores a failing removal and passes on the
        // original exception; the target is untouched, since the rename did not take place.
        try {
            fs.Remove(temp);
        } catch (...) {
        }
        throw;
    }
    // The new content is in place; a folder that cannot be synced only
    // weakens durability across a power cut, so it does not undo the write
    // unless the caller needs the name on the disk.
    try {
        fs.SyncDirectory(DirectoryOf(target));
    } catch (const AppError&) {
        if (folderSync == FolderSync::Required) throw;
    }
}

}  // namespace aktarim
