#include "archive/kinds/tar/untar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <vector>

#include "archive/engine/filescan.h"
#include "archive/engine/messages.h"
#include "archive/engine/entryprops.h"

namespace telvo::arc {

namespace {
constexpr const char* kLinkNotExtracted = "Hard link to a member not extracted in this run";
}  // namespace

TUnTar::TUnTar() = default;


void TUnTar::ProcessArchive(TStream32* stream, int) {
    if (!stream) return;
    FMembers.clear();
    FExtracted.clear();
    TTarWalker walk(*stream, 0);
    TTarNames names(*stream, StoredNames, TranslateOemChar);
    TTarMember m;
    TTarStep step;
    while (!GetCancel() && (step = walk.Next(m)) == TTarStep::Member) {
        if (m.Type == 'V') continue;  // a volume label
        names.Decode(m);
        std::string excluded;
        if (!m.Name.empty() && !MatchEntryPath(m.Name, FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
            if (!excluded.empty() && OnExcludeFile) OnExcludeFile(excluded);
            continue;
        }
        ArchiveTotal += int64_t(m.Size);
        const uint32_t dos = FileTimeToDosDateTime(m.MTime);
        if (dos > NewestFileDate) NewestFileDate = dos;
        FMembers.push_back(m);
    }
    BytesToDo = ArchiveTotal;
    for (const TTarMember& e : FMembers) {
        if (GetCancel()) break;
        try {
            ExtractMember(*stream, e);
        } catch (const E_RAISE&) {
            // Reported where it arose; the next member is still tried.
        }
    }
    if (!GetCancel() && step != TTarStep::End && step != TTarStep::Member)
        ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
    FMembers.clear();
}

void TUnTar::ExtractMember(TStream32& s, const TTarMember& m) {
    StoredName = m.Name;
    if (m.Name.empty()) {
        ReportStatus(ArchiveFile, {msg::InvalidFileName}, VolumeName, TErrorEnds::Entry);
        SkipEntry(int64_t(m.Size));
        return;
    }
    if (m.Unsupported()) {
        // One verdict for it all the same: it was not checked.
        ReportStatus(m.Name, {msg::UnsupportedMethod}, VolumeName, TErrorEnds::Entry);
        SkipEntry(int64_t(m.Size));
        if (OnEnd) OnEnd(m.Name, false);
        return;
    }
    if (IsFileOutput()) {
        if (!SetCurrentFile(m.Name) || CurrentFile.empty()) {
            SkipEntry(int64_t(m.Size));
            return;
        }
    } else {
        CurrentFile = m.Name;
    }
    if (m.IsFolder()) {
        if (IsFileOutput() && CreateStoredDirs && UseStoredDirs && !CreateOutputFolder(CurrentFile)) return;
        SkipEntry(int64_t(m.Size));
        Crc32Register = 0;
        EndFile(32, 0);
        return;
    }
    FileTotal = int64_t(m.Size);  // shown by the overwrite question
    if (!BeginFile(false)) {
        SkipEntry(int64_t(m.Size));
        return;
    }
    if (m.IsLink()) {
        bool ok = true;
        if (IsFileOutput()) ok = m.Type == '2' ? MakeSymlink(m) : MakeHardLink(m);
        if (!ok) {
            --FEntriesWritten;
            return;
        }
        Crc32Register = 0;
        EndFile(32, 0);
        return;
    }
    // OpenOutput confines the file itself: its folder is reached through
    // kept handles without following links out of the target folder.
    std::unique_ptr<TStream32> out;
    if (!OpenOutput(out, CurrentFile, int64_t(m.Size))) {
        --FEntriesWritten;
        SkipEntry(int64_t(m.Size));
        return;
    }
    FileTotal = int64_t(m.Size);
    Crc32Register = kCrc32Start;
    int64_t left = int64_t(m.Size);
    std::exception_ptr raised;
    try {
        if (s.Seek(m.DataPos, soBeginning) == m.DataPos) {
            if (m.Sparse) left = CopySparse(s, out.get(), m);
            else left = CopyData(s, out.get(), left);
        }
    } catch (const E_RAISE&) {
        if (!ReadFailed()) raised = std::current_exception();
    }
    const std::string path = CurrentFile;
    // What a raise (a full disk) cut short goes before the raise travels on.
    CloseOutputFile(out, path, faArchive, FileTimeToDosDateTime(m.MTime), m.MTime, raised != nullptr);
    if (raised) {
        --FEntriesWritten;
        std::rethrow_exception(raised);
    }
    if (GetCancel()) {
        --FEntriesWritten;
        return;
    }
    // A failed read was reported where it failed, and its member is not written.
    if (ReadFailed() || OutputFailed()) --FEntriesWritten;
    else if (left != 0) ReportStatus(IsFileOutput() ? path : StoredName, {msg::ErrorReading}, VolumeName, TErrorEnds::Entry);
    else if (IsFileOutput()) FExtracted.insert(path);
    // Tar keeps no data check: a member holds when its header sum did and
    // all its data is there.
    EndFile(32, left == 0 ? Crc32Register : Crc32Register ^ 1);
}

int64_t TUnTar::CopyData(TStream32& s, TStream32* out, int64_t left) {
    TBlockBuffer buf;
    while (left > 0 && !GetCancel()) {
        const int want = int(std::min<int64_t>(left, TBlockBuffer::kSize));
        const int n = ReadBlock(s, buf.data(), want, 0, false);
        if (n <= 0) break;
        if (WriteBlock(out, buf.data(), true, n, 32) != n) break;
        left -= n;
        BytesToDo -= n;
        DoProgress(ArchiveTotal, FileTotal, FileTotal - left);
    }
    return left;
}

// The stored regions go to their offsets. A file on disk gets its holes by
// seeking, so it stays sparse; any other output gets the zeros written.
int64_t TUnTar::CopySparse(TStream32& s, TStream32* out, const TTarMember& m) {
    const bool seekable = OutputMode == omFiles && out;
    static const uint8_t zeros[TBlockBuffer::kSize] = {};
    uint64_t written = 0;  // bytes of the expanded file so far
    int64_t left = int64_t(m.Size);
    auto fill = [&](uint64_t upTo) {
        if (seekable) {
            if (out->Seek(int64_t(upTo), soBeginning) != int64_t(upTo)) return false;
            written = upTo;
            return true;
        }
        while (written < upTo && !GetCancel()) {
            const int n = int(std::min<uint64_t>(upTo - written, sizeof zeros));
            if (WriteBlock(out, zeros, true, n, 32) != n) return false;
            written += uint64_t(n);
        }
        return written == upTo;
    };
    for (const auto& [offset, length] : m.SparseMap) {
        if (!fill(offset)) return left;
        const int64_t rest = CopyData(s, out, int64_t(length));
        written += length - uint64_t(rest);
        left -= int64_t(length) - rest;
        if (rest != 0) return left;
    }
    if (seekable) {
        out->SetSize(int64_t(m.RealSize));
        return left;
    }
    return fill(m.RealSize) ? left : std::max<int64_t>(left, 1);
}

bool TUnTar::MakeSymlink(const TTarMember& m) {
    if (!MakeSymbolicLink(CurrentFile, m.LinkName)) return false;
    FExtracted.erase(CurrentFile);
    return true;
}

bool TUnTar::MakeHardLink(const TTarMember& m) {
    const std::string link = CurrentFile;
    const std::string target = m.LinkName.empty() ? std::string() : OutputPathOf(m.LinkName);
    if (target.empty() || !FExtracted.count(target) || target == link) {
        ReportStatus(link, {msg::InvalidFileName, kLinkNotExtracted}, VolumeName, TErrorEnds::Entry);
        return false;
    }
    if (!MakeHardLinkTo(link, target)) return false;
    FExtracted.insert(link);
    return true;
}

}  // namespace telvo::arc
