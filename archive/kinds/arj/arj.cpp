#include "archive/kinds/arj/arj.h"

#include <algorithm>
#include <utility>
#include <climits>
#include <cstdlib>

#include "archive/engine/entryprops.h"

namespace telvo::arc {

namespace {
constexpr int kVersionError = msg::VersionError;
constexpr int kUnknownFileType = msg::UnknownFileType;
constexpr size_t kWindow = 32768;
}  // namespace

TUnARJ::TUnARJ() = default;

bool TUnARJ::ListVolume(TStream32& s) {
    int64_t pos = FVolume == 1 && OffsetStart > 0 ? OffsetStart : 0;
    const TReadAt readAt = StreamReadAt(s);
    TArjHeader h;
    bool first = true;
    // The names of a set are in the code page its first volume shows.
    if (FVolume == 1) LearnArjNames(readAt, pos, StoredNames);
    while (!GetCancel()) {
        const TArjRead r = ReadArjHeader(readAt, pos, h);
        if (r == TArjRead::Bad) ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
        if (r != TArjRead::Ok) break;
        if (first) {
            // The main header: the archive's own record, no entry.
            first = false;
            FMultiVolume = h.Flags & kArjVolume;
            // Its size fields hold dates: no data follows it.
            pos = h.DataPos;
            continue;
        }
        FContinues = h.Flags & kArjVolume;
        const std::string name = StoredNames.Decode(h.Name, 0, TranslateOemChar);
        std::string excluded;
        if (MatchEntryPath(name, FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
            if (h.MinVersion > 3) {
                ReportStatus(name, {kVersionError}, VolumeName, TErrorEnds::Entry);
            } else if (h.Method > 4 || (h.Method == 4 && h.Version == 1)) {
                ReportStatus(name, {msg::UnsupportedMethod}, VolumeName, TErrorEnds::Entry);
            } else {
                FEntries.push_back({pos, h.Access});
                ArchiveTotal += h.Unpacked;
                BytesToDo += h.Unpacked;
                NewestFileDate = std::max(NewestFileDate, h.DosTime);
            }
        } else if (!excluded.empty() && OnExcludeFile) {
            OnExcludeFile(excluded);
        }
        if (h.NextPos <= pos) break;
        pos = h.NextPos;
    }
    return !first;
}

bool TUnARJ::DecodeFastest(TStream32& s, TStream32* out, const TArjHeader& h, bool garbled) {
    TLzhBitReader r([&](uint8_t* b, int n) { return ReadBlock(s, b, n, 0, garbled); }, int64_t(h.Packed));
    LzhInitGetBits(r);
    auto bits = [&](int n) {
        const uint16_t v = n ? uint16_t(r.BitBuf >> (16 - n)) : 0;
        LzhFillBuf(r, n);
        return int(v);
    };
    std::vector<uint8_t> win(kWindow);
    size_t pos = 0;
    int64_t done = 0;
    const int64_t total = h.Unpacked;
    int pastEnd = 0;  // codes read after the input ran out
    auto put = [&](uint8_t c) {
        win[pos++] = c;
        ++done;
        if (pos < kWindow) return true;
        pos = 0;
        DoProgress(ArchiveTotal, total, done);
        return WriteBlock(out, win.data(), true, int(kWindow), 32) == int(kWindow);
    };
    while (done < total) {
        if (GetCancel()) return false;
        // Only zero bits come once the data is used up: stop soon after.
        if (r.Input.Remaining() == 0 && ++pastEnd > 32) return false;
        int i = 0;
        while (i < 7 && bits(1)) ++i;
        const int c = (1 << i) - 1 + (i ? bits(i) : 0);
        if (c == 0) {
            if (!put(uint8_t(bits(8)))) return false;
            continue;
        }
        int length = c + 2;
        int k = 0;
        while (k < 4 && bits(1)) ++k;
        const int d = 512 * ((1 << k) - 1) + bits(9 + k);
        size_t from = (pos + kWindow - size_t(d) - 1) & (kWindow - 1);
        while (length-- > 0 && done < total) {
            if (!put(win[from])) return false;
            from = (from + 1) & (kWindow - 1);
        }
    }
    if (pos > 0 && WriteBlock(out, win.data(), true, int(pos), 32) != int(pos)) return false;
    DoProgress(ArchiveTotal, total, total);
    return true;
}

bool TUnARJ::DecodeData(TStream32& s, TStream32* out, const TArjHeader& h, bool garbled) {
    switch (h.Method) {
        case 0:
            return UnStore(s, out, h.Packed, garbled, 32) == 0;
        case 1:
        case 2:
        case 3: {
            LzhSetup(*this, 32, 16, 5, garbled ? 2 : 0);
            TEntryRecord rec;
            rec.PackedSize = h.Packed;
            rec.Size = h.Unpacked;
            return LzhDecode(*this, s, out, rec);
        }
        case 4:
            return DecodeFastest(s, out, h, garbled);
        default:
            return false;
    }
}

void TUnARJ::ExtractEntry(TStream32& s, const Entry& e) {
    TArjHeader h;
    if (ReadArjHeader(StreamReadAt(s), e.Position, h) != TArjRead::Ok)
        ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Run);
    StoredName = StoredNames.Decode(h.Name, 0, TranslateOemChar);
    if (!SetCurrentFile(StoredName)) return;
    const bool isFolder = h.FileType == 3 || h.FileType == 4;
    FileTotal = h.Unpacked;
    // The rest of a file begun in the volume before goes onto what this run
    // wrote there: never asked about, and dropped when that part was not
    // written. A file begun before that does not go on here is dropped.
    const bool continued = (h.Flags & kArjExtFile) && OutputMode == omFiles;
    const std::string matched = CurrentFile;
    TCarried carried{*this, nullptr, {}, true};
    if (continued && FSpanningOut && FSpanningName == CurrentFile) {
        CurrentFile = FSpanningFile;
        carried.Out = std::move(FSpanningOut);
        carried.Name = FSpanningFile;
        carried.Passed = FSpanningPassed;
    }
    DropSpanningFile();
    if (continued && !carried.Out) {
        SkipEntry(h.Packed);
        return;
    }
    const bool confirm = std::exchange(ConfirmOverwrites, ConfirmOverwrites && !continued);
    const bool begun = BeginFile(isFolder);
    ConfirmOverwrites = confirm;
    if (!begun) {
        SkipEntry(h.Packed);
        return;
    }
    if (isFolder) {
        if (h.FileType == 3 && IsFileOutput() && CreateStoredDirs && !CurrentFile.empty())
            CreateOutputFolder(CurrentFile);
        return;
    }
    if (h.FileType != 0 && h.FileType != 1) {
        ReportStatus(CurrentFile, {kUnknownFileType}, VolumeName, TErrorEnds::Entry);
        --FEntriesWritten;
        return;
    }
    const bool garbled = h.Flags & kArjGarbled;
    // A file that goes on in the next volume stays open and out of place
    // until its last part is written.
    const bool spans = (h.Flags & kArjVolume) && OutputMode == omFiles;
    const std::string shown = IsFileOutput() ? CurrentFile : StoredName;
    const std::string userPassword = Password;
    // A part written onto the one before gets one try: its start is gone.
    const int attempts = garbled && !continued ? std::clamp(PasswordAttempts, 1, 10) : 1;
    bool pass = false, tried = false, kept = false, carriedOn = false;
    for (int attempt = 0; attempt < attempts && !GetCancel(); ++attempt) {
        std::string plain;
        if (garbled) {
            if (FPasswordRefused) break;
            if (attempt > 0) Password.clear();
            if (Password.empty()) {
                if (!OnGetPassword) {
                    ReportStatus(CurrentFile, {msg::EventNotAssigned, "OnGetPassword"}, VolumeName, TErrorEnds::Entry);
                    FPasswordRefused = true;
                    break;
                }
                std::string pw;
                bool again = true;
                Timer.Pause();
                OnGetPassword(shown, pw, again);
                Timer.Resume();
                if (!again || pw.empty()) {
                    FPasswordRefused = true;
                    break;
                }
                Password = pw;
            }
            plain = Password;
            Password = ShiftChars(false, plain, h.PasswordModifier);
            ArjPasswordPos = 0;
        }
        // A new file is written beside its target and put in place only
        // when kept, so a wrong password or a stop never costs an existing file.
        std::unique_ptr<TStream32> out;
        const std::string outName = continued ? carried.Name : CurrentFile;
        if (continued) out = std::move(carried.Out);
        else if (!OpenOutput(out, CurrentFile, h.Packed)) {
            Password = garbled ? plain : Password;
            break;
        }
        tried = true;
        s.SetPosition(h.DataPos);
        Crc32Register = kCrc32Start;
        const bool ok = DecodeStep([&] { return DecodeData(s, out.get(), h, garbled); });
        if (garbled) Password = plain;
        const uint32_t reg = Crc32Register;
        pass = ok && (reg == h.Crc || reg == ~h.Crc);
        // A garbled part that fails took a wrong password: none of it stays.
        const bool keep = !(garbled && !pass) && !ReadFailed() && !OutputFailed() && !GetCancel();
        if (keep && spans && out) {
            FSpanningOut = std::move(out);
            FSpanningName = matched;
            FSpanningFile = outName;
            FSpanningPassed = pass && carried.Passed;
            carriedOn = kept = true;
        } else {
            kept = CloseOutputFile(out, outName, 0x20, h.DosTime, h.UnixTime, !keep) && keep;
            if (OutputFailed()) pass = false;
        }
        if (pass || !garbled || ReadFailed()) break;
    }
    Password = userPassword.empty() ? Password : userPassword;
    // A file counts once, put in place with its last part, when every part
    // of it passed.
    const bool counted = pass && carried.Passed && kept && !carriedOn;
    if (GetCancel()) {
        if (!counted) --FEntriesWritten;
        return;
    }
    if (!tried) {
        --FEntriesWritten;
        return;
    }
    // A failed read was reported as such: no CRC verdict on top.
    const bool readFailed = std::exchange(FReadFailed, false);
    if (OnEnd)
        OnEnd(shown, pass);
    else if (!pass && !readFailed)
        ReportStatus(shown, {msg::CrcFailed}, VolumeName, TErrorEnds::Entry);
    if (!counted) --FEntriesWritten;
    if (!pass && garbled && !readFailed) FPasswordRefused = true;
}

void TUnARJ::DropOutput(std::unique_ptr<TStream32>& out, const std::string& name) {
    if (out) CloseOutputFile(out, name, 0x20, 0, std::nullopt, true);
}

void TUnARJ::DropSpanningFile() {
    DropOutput(FSpanningOut, FSpanningFile);
    FSpanningPassed = true;
    FSpanningName.clear();
    FSpanningFile.clear();
}

void TUnARJ::ProcessArchive(TStream32* stream, int) {
    if (!stream) return;
    FVolume = 1;
    FPasswordRefused = false;
    FMultiVolume = false;
    VolumeLetter = 'a';
    std::unique_ptr<TStream32> owned;
    TStream32* cur = stream;
    std::string volume = ArchiveFile;
    VolumeName = volume;
    // A file whose set ended before its last part (a stop, a volume that
    // never came, a failure) is not kept.
    DropSpanningFile();
    struct DropAtEnd {
        TUnARJ& self;
        ~DropAtEnd() { self.DropSpanningFile(); }
    } dropAtEnd{*this};
    for (;;) {
        FEntries.clear();
        FContinues = false;
        ArchiveTotal = BytesToDo = 0;
        ListVolume(*cur);
        for (const Entry& e : FEntries) {
            if (GetCancel()) break;
            ExtractEntry(*cur, e);
        }
        if (!FContinues || GetCancel()) break;
        if (!OnNextVolume) {
            ReportStatus(volume, {msg::EventNotAssigned, "OnNextVolume"}, VolumeName, TErrorEnds::Entry);
            break;
        }
        std::string next = GetVolumeName(volume, FVolume);
        Timer.Pause();
        const bool chosen = RequestVolume(next, FVolume);
        Timer.Resume();
        if (!chosen) break;
        auto s = std::make_unique<TFileStream32>(next, fmOpenRead | fmShareDenyWrite);
        if (!s->IsOpen()) {
            ReportStatus(next, {msg::ErrorOpening}, next, TErrorEnds::Entry);
            break;
        }
        ++FVolume;
        ArchiveSize = s->GetSize();
        volume = VolumeName = next;
        owned = std::move(s);
        cur = owned.get();
    }
}

}  // namespace telvo::arc
