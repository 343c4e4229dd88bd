// The floor a transfer of N records is measured against: lines of the
// record file's format, formatted here digit by digit (not by the program's
// own code, so that the floor stays the same whatever the program does),
// written to a record file and a backup file, synced with their folders,
// and nothing else (no terminal, no journal, no checks).
//   transfer_floor <records> <folder>
// Writes <folder>/qb400.txt and <folder>/yedekler/floor.001 (replacing them),
// syncs both and their folders, and exits; the caller times the process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Writes `value` as `width` digits (values of a terminal's usual range).
char* Digits(char* out, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
    return out + width;
}

// "000,UUUUU,S YYYY/MM/DD HH:MM:00" and CR LF: 33 bytes.
void AppendLine(std::string& out, unsigned user, unsigned state, unsigned year, unsigned month,
                unsigned day, unsigned hour, unsigned minute) {
    char line[33];
    char* p = line;
    *p++ = '0', *p++ = '0', *p++ = '0', *p++ = ',';
    p = Digits(p, user, 5);
    *p++ = ',';
    p = Digits(p, state, 1);
    *p++ = ' ';
    p = Digits(p, year, 4);
    *p++ = '/';
    p = Digits(p, month, 2);
    *p++ = '/';
    p = Digits(p, day, 2);
    *p++ = ' ';
    p = Digits(p, hour, 2);
    *p++ = ':';
    p = Digits(p, minute, 2);
    *p++ = ':', *p++ = '0', *p++ = '0', *p++ = '\r', *p++ = '\n';
    out.append(line, sizeof line);
}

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

    // Lines like a terminal's: users, states and minutes that vary; written
    // in pieces, as a transfer would.
    constexpr long long kPart = 8192;
    std::string lines;
    for (long long first = 0; first < total; first += kPart) {
        lines.clear();
        for (long long i = first; i < total && i < first + kPart; ++i)
            AppendLine(lines, static_cast<unsigned>(1 + i % 200), static_cast<unsigned>(i % 2),
                       2026, static_cast<unsigned>(1 + i / 40000 % 12),
                       static_cast<unsigned>(1 + i / 1300 % 28), static_cast<unsigned>(i / 60 % 24),
                       static_cast<unsigned>(i % 60));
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
