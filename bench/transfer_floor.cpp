// The floor a transfer of N records is measured against: the same line
// format written to a record file and a backup file, synced, with nothing
// else (no terminal, no journal, no checks).
//   transfer_floor <records> <folder>
// Writes <folder>/qb400.txt and <folder>/yedekler/floor.001 (replacing them),
// syncs both and their folders, and exits; the caller times the process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/TerminalLink.h"
#include "core/WritePlan.h"

namespace {

using aktarim::AttendanceValues;

int OpenFresh(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return fd;
}

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            std::perror("write");
            std::exit(1);
        }
        done += static_cast<size_t>(n);
    }
}

void SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: transfer_floor <records> <folder>\n");
        return 2;
    }
    const long long total = std::atoll(argv[1]);
    const std::string folder = argv[2];
    const std::string backups = folder + "/yedekler";
    ::mkdir(backups.c_str(), 0755);
    const int record = OpenFresh(folder + "/qb400.txt");
    const int backup = OpenFresh(backups + "/floor.001");

    // Records like a terminal's: users, states and minutes that vary.
    constexpr long long kPart = 8192;
    std::vector<AttendanceValues> part;
    for (long long first = 0; first < total; first += kPart) {
        part.clear();
        for (long long i = first; i < total && i < first + kPart; ++i) {
            AttendanceValues v;
            v.machineNumber = 1;
            v.userNumber = static_cast<int32_t>(1 + i % 200);
            v.inOutState = static_cast<int32_t>(i % 6);
            v.year = 2026;
            v.month = static_cast<int32_t>(1 + i / 40000 % 12);
            v.day = static_cast<int32_t>(1 + i / 1300 % 28);
            v.hour = static_cast<int32_t>(i / 60 % 24);
            v.minute = static_cast<int32_t>(i % 60);
            part.push_back(v);
        }
        const std::string lines = aktarim::RecordLines(part, "Standart");
        WriteAll(record, lines);
        WriteAll(backup, lines);
    }
    if (::fsync(record) != 0 || ::fsync(backup) != 0) {
        std::perror("fsync");
        return 1;
    }
    ::close(record);
    ::close(backup);
    SyncPath(folder, O_RDONLY | O_DIRECTORY);
    SyncPath(backups, O_RDONLY | O_DIRECTORY);
    return 0;
}
