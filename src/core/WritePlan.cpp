#include "core/WritePlan.h"

#include <algorithm>

#include "core/RecordLineFormat.h"
#include "core/Transfer.h"

namespace aktarim {
namespace {

// How many leading records of the log the entry vouches for in the file,
// and whether torn lines of its own may be cut from it first.
struct Vouch {
    uint64_t count = 0;
    std::optional<uint64_t> cutTo;
};

Vouch VouchedIn(const JournalEntry& entry, const JournalFile& journaled, const FileNow& file,
                std::span<const AttendanceValues> log, const std::string& inOutMode) {
    if (!NamesFile(journaled, file)) return {};
    const uint64_t count = entry.recordCount;
    if (journaled.first >= count) return {count, std::nullopt};
    // A pending entry: the lines of records [first, count) were being
    // written at `start`.
    if (file.size <= journaled.start || journaled.start < file.endFrom)
        return {journaled.first, std::nullopt};
    const std::string expected =
        RecordLines(log.subspan(journaled.first, count - journaled.first), inOutMode);
    const std::string_view fromStart =
        std::string_view(file.end).substr(journaled.start - file.endFrom);
    switch (FindPendingLines(fromStart, expected)) {
        case PendingLines::Present:
            return {count, std::nullopt};
        case PendingLines::Torn:
            return {journaled.first, journaled.start};
        case PendingLines::Absent:
            break;
    }
    return {journaled.first, std::nullopt};
}

// What lines written at `offset` need first: nothing after a line end, LF
// after a lone CR, CR LF after a line left open.
std::string LineEndBefore(const FileNow& file, uint64_t offset) {
    const char before = file.ByteBefore(offset);
    if (before == '\r') return "\n";
    if (before != '\n') return "\r\n";
    return "";
}

}  // namespace

void PlaceLines(FilePlan& plan, const FileNow& file) {
    plan.start = plan.cutTo.value_or(file.size);
    plan.lineEnd.clear();
    if (plan.writes()) plan.lineEnd = LineEndBefore(file, plan.start);
}

JournalFile JournalFileOf(const FileNow& file, const FilePlan& plan) {
    return {file.path, file.identity, plan.linesStart(), plan.first};
}

bool NamesFile(const JournalFile& journaled, const FileNow& file) {
    return file.identity && JournalLine(file.path) == journaled.path &&
           journaled.identity == file.identity;
}

char FileNow::ByteBefore(uint64_t offset) const {
    if (offset == 0 || offset - 1 < endFrom || offset - 1 - endFrom >= end.size()) return '\n';
    return end[static_cast<size_t>(offset - 1 - endFrom)];
}

uint64_t EndFromFor(const std::optional<JournalEntry>& entry, bool recordFile,
                    const std::string& path, uint64_t size) {
    uint64_t from = size >= 2 ? size - 2 : 0;
    if (entry && entry->pending()) {
        const JournalFile& journaled = recordFile ? entry->record : entry->backup;
        if (journaled.path == JournalLine(path) && journaled.start < size)
            from = std::min(from, journaled.start > 0 ? journaled.start - 1 : 0);
    }
    return from;
}

std::string RecordLines(std::span<const AttendanceValues> records, const std::string& inOutMode) {
    std::string lines;
    AppendRecordLines(lines, records, InOutRuleOf(inOutMode));
    return lines;
}

WritePlan PlanWrite(const PlanInput& in) {
    WritePlan plan;
    const uint64_t n = in.log.size();
    plan.count = n;
    const JournalMatch match = MatchJournal(in.entry, in.machineNumber, in.address, in.log);
    plan.dropEntry = match.dropEntry;
    const bool trusted = in.entry && !match.dropEntry &&
                         match.alreadyWritten + match.unconfirmed == in.entry->recordCount &&
                         in.entry->recordCount > 0;
    const JournalEntry none;
    const JournalEntry& entry = trusted ? *in.entry : none;

    const Vouch inRecord =
        trusted ? VouchedIn(entry, entry.record, in.record, in.log, in.inOutMode) : Vouch{};
    plan.record.cutTo = inRecord.cutTo;
    plan.record.first = inRecord.count;
    plan.record.last = n;

    plan.backup.first = inRecord.count;
    plan.backup.last = n;
    if (trusted && NamesFile(entry.backup, in.backup)) {
        // The backup the entry speaks for: what it vouches for there, and
        // the rest, even what the record file holds already (a transfer that
        // failed after the record file took its lines).
        const Vouch inBackup = VouchedIn(entry, entry.backup, in.backup, in.log, in.inOutMode);
        plan.backup.cutTo = inBackup.cutTo;
        plan.backup.first = inBackup.count;
    } else if (trusted && entry.pending() && in.earlierBackup &&
               NamesFile(entry.backup, *in.earlierBackup)) {
        // Killed before midnight, repaired after it: the pending lines
        // belong to the day they were written on.
        const Vouch inEarlier =
            VouchedIn(entry, entry.backup, *in.earlierBackup, in.log, in.inOutMode);
        if (inEarlier.count < entry.recordCount) {
            FilePlan& earlier = plan.earlierBackup.emplace();
            earlier.cutTo = inEarlier.cutTo;
            earlier.first = inEarlier.count;
            earlier.last = entry.recordCount;
            PlaceLines(earlier, *in.earlierBackup);
        }
        plan.backup.first = std::max(inRecord.count, entry.recordCount);
    } else if (trusted && entry.pending()) {
        // The backup a pending entry names is gone (deleted, or created by
        // that transfer and lost with the power): its pending lines are in
        // no backup, so the one at the path takes them too.
        plan.backup.first = std::min(inRecord.count, entry.backup.first);
    }
    PlaceLines(plan.record, in.record);
    PlaceLines(plan.backup, in.backup);
    return plan;
}

JournalEntry PendingEntryOf(const PlanInput& input, const WritePlan& plan) {
    return MakePendingEntry(input.machineNumber, input.address, input.log, plan.count,
                            JournalFileOf(input.record, plan.record),
                            JournalFileOf(input.backup, plan.backup));
}

JournalEntry DoneEntryOf(const PlanInput& input, const WritePlan& plan) {
    return MakeJournalEntry(input.machineNumber, input.address, input.log, plan.count,
                            JournalFileOf(input.record, plan.record),
                            JournalFileOf(input.backup, plan.backup));
}

}  // namespace aktarim
