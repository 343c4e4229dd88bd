/*
 * Stores one journal entry per terminal as a text file of exactly 15 CRLF-ended lines, and checks
 * stored entries against a freshly loaded log. MakeJournalEntry builds a done entry, where both
 * files have taken the whole prefix. MakePendingEntry keeps each file's own first record, so
 * confirmedCount drops to the lower of the two. FormatJournal and ParseJournal convert between
 * entry and text, with an FNV-1a check over everything before the last line. LoadJournal and
 * SaveJournal place that text at JournalPath. MatchJournal then splits the entry's prefix into
 * confirmed and unconfirmed records, or flags it to be dropped.
 */
#include "core/TransferJournal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "core/Errors.h"

namespace aktarim {
namespace {

// ParseJournal requires the first line to equal this exactly, so text with any other first line is
// never read as an entry.
constexpr std::string_view kHeader = "aktarim-gunluk 2";
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a, 64 bits, over the file's text: catches a torn or altered entry.
uint64_t TextCheck(std::string_view text) {
    uint64_t hash = kFnvOffset;
    for (const char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

std::string Hex(uint64_t value) {
    char text[17];
    // Always 16 lowercase hex digits, zero-padded; the 17th byte holds the terminator.
    // ParseJournal refuses a digest or check of any other length.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Applied both when writing and when comparing, so a stored address and a fresh one that differ
// only in control characters still compare equal.
std::string JournalAddress(std::string_view address) { return JournalLine(address); }

template <class T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
    // The value counts only if from_chars consumes the whole text: "12x" fails because parsing
    // stops at 'x'. For the unsigned fields a leading '-' fails too.
    if (text.empty() || text.front() == '+') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// The value of line `key=value`, or nullopt for another line.
std::optional<std::string_view> Field(std::string_view line, std::string_view key) {
    // Matches only "key=" at the start: "makine" alone or "makineX=1" give nullopt. "kayit="
    // yields an empty value, which a later number parse then refuses.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=')
        return std::nullopt;
    return line.substr(key.size() + 1);
}

// "-" for no file; else device and file number in hexadecimal.
std::string IdentityText(const std::optional<FileIdentity>& identity) {
    if (!identity) return "-";
    return Hex(identity->device) + "-" + Hex(identity->file);
}

bool ParseIdentity(std::string_view text, std::optional<FileIdentity>& identity) {
    if (text == "-") {
        identity.reset();
        return true;
    }
    FileIdentity value;
    // 33 is 16 hex digits, '-', 16 hex digits: the exact form IdentityText writes.
    if (text.size() != 33 || text[16] != '-' ||
        !ParseNumber(text.substr(0, 16), value.device, 16) ||
        !ParseNumber(text.substr(17), value.file, 16))
        return false;
    identity = value;
    return true;
}

}  // namespace

std::string JournalLine(std::string_view text) {
    std::string kept(text);
    for (char& c : kept)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return kept;
}

JournalEntry MakeJournalEntry(int32_t machineNumber, const std::string& address, LogPrefix written,
                              JournalFile record, JournalFile backup) {
    JournalEntry entry;
    entry.machineNumber = machineNumber;
    entry.address = JournalAddress(address);
    entry.recordCount = written.count;
    entry.digest = written.digest;
    entry.confirmedCount = written.count;
    // In a done entry every file starts at 0 and its first is the prefix count, so all records of
    // the prefix count as present in both files.
    for (auto [file, in] : {std::pair{&entry.record, &record}, std::pair{&entry.backup, &backup}}) {
        *file = std::move(*in);
        file->path = JournalAddress(file->path);
        file->start = 0;
        file->first = written.count;
    }
    return entry;
}

JournalEntry MakePendingEntry(int32_t machineNumber, const std::string& address, LogPrefix written,
                              JournalFile record, JournalFile backup) {
    JournalEntry entry = MakeJournalEntry(machineNumber, address, written, {}, {});
    entry.record = std::move(record);
    entry.backup = std::move(backup);
    for (JournalFile* file : {&entry.record, &entry.backup}) {
        file->path = JournalAddress(file->path);
        // Each file's first is capped at the prefix count. With record first 10, backup first 7
        // and count 12, confirmedCount becomes 7, leaving records 7 to 11 unconfirmed. This also
        // meets ParseJournal's rule that no first lies below confirmedCount.
        file->first = std::min(file->first, written.count);
    }
    entry.confirmedCount = std::min(entry.record.first, entry.backup.first);
    return entry;
}

namespace {

LogPrefix PrefixOf(std::span<const AttendanceValues> log, uint64_t count) {
    // A count beyond the log is cut to the log's size; the digest covers only that prefix.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, log.size()));
    return {n, RecordsDigest(log.first(n))};
}

}  // namespace

JournalEntry MakeJournalEntry(int32_t machineNumber, const std::string& address,
                              std::span<const AttendanceValues> log, uint64_t count,
                              JournalFile record, JournalFile backup) {
    return MakeJournalEntry(machineNumber, address, PrefixOf(log, count), std::move(record),
                            std::move(backup));
}

JournalEntry MakePendingEntry(int32_t machineNumber, const std::string& address,
                              std::span<const AttendanceValues> log, uint64_t count,
                              JournalFile record, JournalFile backup) {
    return MakePendingEntry(machineNumber, address, PrefixOf(log, count), std::move(record),
                            std::move(backup));
}

PendingLines FindPendingLines(std::string_view fileFromStart, std::string_view expected) {
    // Present when nothing is expected or the file begins with the expected lines. A shorter file
    // that differs from them only by NUL bytes is Torn: expected "abc" with file "a\0" is Torn,
    // while "ax" is Absent. An empty or longer non-matching file is Absent.
    if (expected.empty() || fileFromStart.substr(0, expected.size()) == expected)
        return PendingLines::Present;
    if (fileFromStart.empty() || fileFromStart.size() > expected.size())
        return PendingLines::Absent;
    for (size_t i = 0; i < fileFromStart.size(); ++i)
        if (fileFromStart[i] != expected[i] && fileFromStart[i] != '\0')
            return PendingLines::Absent;
    return PendingLines::Torn;
}

JournalMatch MatchJournal(const std::optional<JournalEntry>& entry, int32_t machineNumber,
                          std::string_view address, std::span<const AttendanceValues> log) {
    // No entry, or one for another machine or address, gives a default match.
    if (!entry || entry->machineNumber != machineNumber ||
        entry->address != JournalAddress(address))
        return {};
    // More records than the log holds: it was cleared or taken meanwhile.
    if (entry->recordCount == 0 || entry->recordCount > log.size() ||
        entry->confirmedCount > entry->recordCount)
        return {0, 0, true};
    if (RecordsDigest(log.first(static_cast<size_t>(entry->recordCount))) != entry->digest)
        return {0, 0, true};
    // With recordCount 12 and confirmedCount 7 this returns 7 confirmed and 5 unconfirmed, not
    // dropped.
    return {entry->confirmedCount, entry->recordCount - entry->confirmedCount, false};
}

std::string FormatJournal(const JournalEntry& entry) {
    std::string text;
    text += kHeader;
    // The order is fixed: header, five entry fields, four fields per file for record then backup,
    // and the check, 15 lines in all, matching ParseJournal's indexes.
    text += "\r\nmakine=" + std::to_string(entry.machineNumber);
    text += "\r\nadres=" + JournalAddress(entry.address);
    text += "\r\nkayit=" + std::to_string(entry.recordCount);
    text += "\r\nozet=" + Hex(entry.digest);
    text += "\r\nonce=" + std::to_string(entry.confirmedCount);
    for (const auto& [key, file] :
         {std::pair{"kayit", &entry.record}, std::pair{"yedek", &entry.backup}}) {
        text += std::string("\r\n") + key + "dosya=" + JournalAddress(file->path);
        text += std::string("\r\n") + key + "kimlik=" + IdentityText(file->identity);
        text += std::string("\r\n") + key + "bas=" + std::to_string(file->start);
        text += std::string("\r\n") + key + "ilk=" + std::to_string(file->first);
    }
    text += "\r\n";
    // The hash covers all text up to and including the CRLF before "kontrol=", which is the span
    // ParseJournal recomputes.
    text += "kontrol=" + Hex(TextCheck(text)) + "\r\n";
    return text;
}

std::optional<JournalEntry> ParseJournal(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        // Every line, the last included, must end in CRLF, so a partly written file is refused.
        if (end == std::string_view::npos) return std::nullopt;  // a torn last line
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (lines.size() != 15 || lines[0] != kHeader) return std::nullopt;
    const size_t checked = static_cast<size_t>(lines[14].data() - text.data());
    const auto machine = Field(lines[1], "makine");
    const auto address = Field(lines[2], "adres");
    const auto count = Field(lines[3], "kayit");
    const auto digest = Field(lines[4], "ozet");
    const auto confirmed = Field(lines[5], "once");
    const auto check = Field(lines[14], "kontrol");
    JournalEntry entry;
    uint64_t checkValue = 0;
    // Any missing field, a bad number, a wrong hex length, confirmedCount above recordCount or a
    // check mismatch rejects the whole entry.
    if (!machine || !address || !count || !digest || !confirmed || !check ||
        !ParseNumber(*machine, entry.machineNumber) || !ParseNumber(*count, entry.recordCount) ||
        digest->size() != 16 || !ParseNumber(*digest, entry.digest, 16) ||
        !ParseNumber(*confirmed, entry.confirmedCount) ||
        entry.confirmedCount > entry.recordCount || check->size() != 16 ||
        !ParseNumber(*check, checkValue, 16) || checkValue != TextCheck(text.substr(0, checked)))
        return std::nullopt;
    size_t line = 6;
    for (const auto& [key, file] : {std::pair{std::string("kayit"), &entry.record},
                                    std::pair{std::string("yedek"), &entry.backup}}) {
        const auto path = Field(lines[line++], key + "dosya");
        const auto identity = Field(lines[line++], key + "kimlik");
        const auto fileStart = Field(lines[line++], key + "bas");
        const auto first = Field(lines[line++], key + "ilk");
        // Each file's first must lie between confirmedCount and recordCount, the same bounds
        // MakePendingEntry keeps.
        if (!path || !identity || !fileStart || !first ||
            !ParseIdentity(*identity, file->identity) || !ParseNumber(*fileStart, file->start) ||
            !ParseNumber(*first, file->first) || file->first > entry.recordCount ||
            file->first < entry.confirmedCount)
            return std::nullopt;
        file->path = std::string(*path);
    }
    entry.address = std::string(*address);
    return entry;
}

std::string JournalPath(const std::string& programFolder, int32_t machineNumber,
                        std::string_view address) {
    // Every character other than an ASCII letter or digit becomes '_'. Machine 1 with "COM3" gives
    // "1-COM3.txt", while "1.2:3" and "1_2_3" share one name; LoadJournal's identity check covers
    // that case.
    std::string name = std::to_string(machineNumber) + "-";
    for (const char c : address) {
        const bool plain =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        name += plain ? c : '_';
    }
    return JoinPath(JoinPath(programFolder, kJournalFolder), name + ".txt");
}

std::optional<JournalEntry> LoadJournal(FileSystem& fs, const std::string& programFolder,
                                        int32_t machineNumber, std::string_view address) {
    const std::optional<std::string> text =
        fs.ReadFile(JournalPath(programFolder, machineNumber, address));
    // A missing file and text that fails to parse both give nullopt.
    if (!text) return std::nullopt;
    std::optional<JournalEntry> entry = ParseJournal(*text);
    // Two addresses that give one file name: the other terminal's entry.
    if (entry &&
        (entry->machineNumber != machineNumber || entry->address != JournalAddress(address)))
        return std::nullopt;
    return entry;
}

void SaveJournal(FileSystem& fs, const std::string& programFolder, const JournalEntry& entry) {
    const std::string path = JournalPath(programFolder, entry.machineNumber, entry.address);
    // The folder's own name must survive a power cut, or the entry goes with it.
    MakeFolderOf(fs, path);
    // The erase that follows needs the entry's name on the disk.
    WriteFileAtomically(fs, path, FormatJournal(entry), FolderSync::Required);
}

void RemoveLeftoverJournalFiles(FileSystem& fs, const std::string& programFolder) {
    const std::string folder = JoinPath(programFolder, kJournalFolder);
    for (const std::string& name : fs.ListFiles(folder)) {
        // Entries are "<machine>-<address>.txt"; a save writes
        // "<entry>.tmp<pid>-<n>" beside it first.
        if (name.find(".txt.tmp") == std::string::npos) continue;
        try {
            fs.Remove(JoinPath(folder, name));
        } catch (const AppError&) {
        }
    }
}

void RemoveJournal(FileSystem& fs, const std::string& programFolder, int32_t machineNumber,
                   std::string_view address) {
    const std::string path = JournalPath(programFolder, machineNumber, address);
    // Not synced: an entry that a power cut brings back is checked against
    // the log and the files like any other. One whose records the log no
    // longer begins with (they were erased) is dropped; a pending one
    // vouches only for lines the files still hold.
    if (!fs.Exists(path)) return;
    fs.Remove(path);
}

void RestoreJournal(FileSystem& fs, const std::string& programFolder, int32_t machineNumber,
                    std::string_view address, const std::optional<JournalEntry>& entry) {
    try {
        // Without an entry the file is removed instead. Failures are swallowed because WriteLog
        // calls this while rethrowing an earlier error, which must stay the one reported.
        if (entry)
            SaveJournal(fs, programFolder, *entry);
        else
            RemoveJournal(fs, programFolder, machineNumber, address);
    } catch (const AppError&) {
    }
}

}  // namespace aktarim
