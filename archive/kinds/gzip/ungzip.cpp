#include "archive/kinds/gzip/ungzip.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "archive/engine/codecs.h"
#include "archive/engine/filescan.h"
#include "archive/engine/messages.h"
#include "archive/engine/checkpipe.h"
#include "archive/engine/entryprops.h"
#include "archive/kinds/tar/untar.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc {

namespace {
constexpr int kMultiPart = msg::MultiPartGzip;
constexpr int kInBlock = 65536;


std::string FileOf(const std::string& path) {
    const size_t p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}
// The extension from the last dot of the file name, dot included.
std::string ExtOf(const std::string& name) {
    const std::string f = FileOf(name);
    const size_t d = f.find_last_of('.');
    return d == std::string::npos ? std::string() : f.substr(d);
}
std::string DropExt(const std::string& name) {
    const std::string ext = ExtOf(name);
    return name.substr(0, name.size() - ext.size());
}
// A stored name is used only when it names a file in the target folder
// itself, as gzip -N would take it; anything else (a path, "..", a drive,
// control bytes) is replaced by the archive's own name.
bool IsPlainStoredName(const std::string& n) {
    if (n.empty() || n == "." || n == "..") return false;
    if (n.size() >= 2 && n[1] == ':' && std::isalpha(static_cast<unsigned char>(n[0]))) return false;
    for (const char c : n)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}
bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && LowerAscii(s.substr(s.size() - tail.size())) == LowerAscii(tail);
}
}  // namespace

TUnGZip::TUnGZip() = default;

std::string TUnGZip::OutputName(const std::string& storedName, const std::string& archive, bool text) {
    const std::string arcFile = FileOf(archive);
    const std::string arcExt = LowerAscii(ExtOf(arcFile));
    std::string name = storedName;
    if (name.empty()) {
        // No name stored: the archive's own name without its extension.
        name = arcExt == ".tgz" ? arcFile : DropExt(arcFile);
        if (name.empty()) name = arcFile;
    }
    const std::string ext = LowerAscii(ExtOf(name));
    if (ext == ".tgz") return DropExt(name) + ".tar";
    if (ext != ".tar" && !ext.empty() && ext == arcExt && DropExt(name).size() > 0) name = DropExt(name);
    if (text && !EndsWithNoCase(name, ".txt")) name += ".txt";
    return name;
}

void TUnGZip::ProcessArchive(TStream32* stream, int) {
    if (!stream) return;
    TGzMemberHeader h;
    const TGzHeaderResult r = ReadGzipMemberHeader(*stream, 0, h);
    if (r == TGzHeaderResult::NotGzip || GetCancel()) return;
    if (r == TGzHeaderResult::Truncated) {
        ReportStatus(ArchiveFile, {msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
        return;
    }
    std::string stored;
    bool replaced = false;
    if (h.Deflated() && (h.Flags & kGzName)) {
        stored = GzipNameText(h.Name, TranslateOemChar);
        if (!IsPlainStoredName(stored)) {
            stored.clear();
            replaced = true;
        }
    }
    const std::string name = OutputName(stored, ArchiveFile, h.Deflated() && (h.Flags & kGzText));
    if (replaced)
        ReportStatus(ArchiveFile, {msg::InvalidFileName, "Stored name is not a plain file name; written as \"" + name + "\""}, VolumeName, TErrorEnds::Entry);
    std::string excluded;
    if (!MatchEntryPath(name, FileSpec, RecurseDirs, ExcludeSpec, &excluded)) {
        if (!excluded.empty() && OnExcludeFile) OnExcludeFile(excluded);
        return;
    }
    const int64_t size = stream->GetSize();
    FPacked = std::max<int64_t>(size - h.DataStart - (h.Deflated() ? 8 : 0), 0);
    ArchiveTotal = BytesToDo = FPacked;
    uint32_t dos = ArchiveDate;
    if (h.Deflated() && h.MTime != 0) dos = FileTimeToDosDateTime(h.MTime);
    if (dos > NewestFileDate) NewestFileDate = dos;

    StoredName = name;
    if (IsFileOutput()) {
        if (!SetCurrentFile(name) || CurrentFile.empty()) return;
    } else {
        CurrentFile = name;
    }
    if (!BeginFile(false)) {
        SkipEntry(FPacked);
        return;
    }
    const bool savedAscii = AsciiTranslation;
    if (h.Deflated() && (h.ExtraFlags & 0x02)) AsciiTranslation = false;
    struct RestoreAscii {
        bool& flag;
        bool value;
        ~RestoreAscii() { flag = value; }
    } restoreAscii{AsciiTranslation, savedAscii};

    if (h.Deflated() && (h.Flags & (kGzMultiPart | kGzEncrypted))) {
        ReportStatus(ArchiveFile, {(h.Flags & kGzMultiPart) ? kMultiPart : msg::PasswordProtected}, VolumeName, TErrorEnds::Entry);
        --FEntriesWritten;
        SkipEntry(FPacked);
        if (OnEnd) OnEnd(IsFileOutput() ? CurrentFile : StoredName, false);
        return;
    }
    if (!h.Deflated() && h.Magic != 0x9D) {
        ReportStatus(ArchiveFile, {msg::UnsupportedMethod}, VolumeName, TErrorEnds::Entry);
        --FEntriesWritten;
        SkipEntry(FPacked);
        if (OnEnd) OnEnd(IsFileOutput() ? CurrentFile : StoredName, false);
        return;
    }
    std::unique_ptr<TStream32> out;
    if (!OpenOutput(out, CurrentFile, FPacked)) {
        --FEntriesWritten;
        SkipEntry(FPacked);
        return;
    }
    FOut = out.get();
    FDecided = false;
    FDoUnTar = false;
    FPending.clear();
    FDone = 0;
    FTempTar.reset();
    FTempTarName.clear();
    const uint8_t modeAtStart = OutputMode;
    const bool ok = DecodeStep([&] {
        const bool decoded = h.Deflated() ? DecodeGzip(*stream, h) : DecodeCompress(*stream);
        return Flush() && decoded;
    });
    FOut = nullptr;
    const std::string outName = CurrentFile;
    CloseOutputFile(out, outName, faArchive, dos,
                    h.Deflated() && h.MTime != 0 ? std::optional<int64_t>(h.MTime) : std::nullopt);
    std::unique_ptr<TStream32> tempTar = std::move(FTempTar);
    // The temporary tar's two handles (the write stream's copy and the one
    // holding its lock) close with this entry, also when it was cancelled:
    // a copy left open would keep the file locked and open for good.
    struct CloseTempTar {
        TUnGZip& self;
        std::unique_ptr<TStream32>& stream;
        ~CloseTempTar() {
            if (stream) ::close(static_cast<THandleStream32*>(stream.get())->FHandle);
            stream.reset();
            if (self.FTempTarFd >= 0) ::close(std::exchange(self.FTempTarFd, -1));
        }
    } closeTempTar{*this, tempTar};
    if (GetCancel()) {
        --FEntriesWritten;
        return;
    }
    // A failed read or write was reported where it failed, data that ended
    // early or failed their check where they did: the member is not written.
    if (ReadFailed() || OutputFailed() || !ok) --FEntriesWritten;
    // The members' own checks decided: the register only carries the verdict.
    Crc32Register = 0;
    EndFile(32, ok ? 0u : 1u);
    if (ok && FDoUnTar) {
        const std::string tarFile = modeAtStart == omFiles ? outName : FTempTarName;
        // The temporary tar stays locked until its own extractor is done,
        // so no stale-file sweep takes it away in between. The lock turns
        // shared first so that a caller keeping the tar can share it before
        // this one goes.
        if (FTempTarFd >= 0) ::flock(FTempTarFd, LOCK_SH);
        RunNestedTar(tarFile);
    }
}

bool TUnGZip::DecodeGzip(TStream32& s, const TGzMemberHeader& first) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    std::vector<uint8_t> in(kInBlock);
    TCheckPipe pipe;
    int64_t pos = first.DataStart;
    const int64_t size = s.GetSize();
    s.SetPosition(pos);
    bool allOk = true;
    for (int member = 0;; ++member) {
        pipe.Restart();
        uint64_t isize = 0;
        inflateReset(&z);
        z.avail_in = 0;
        int rc = Z_OK;
        int64_t consumedBase = pos;  // archive position of in[0]
        // Inflate to the member's end, a whole block at a time.
        while (rc != Z_STREAM_END) {
            uint8_t* block = pipe.Acquire();
            if (const int e = pipe.WriteError()) return WriteFailed(e);
            z.next_out = block;
            z.avail_out = uInt(TCheckPipe::kSlotSize);
            // What the block holds goes on before any return, as each step
            // of a damaged member did before it failed.
            auto ship = [&]() {
                const size_t produced = TCheckPipe::kSlotSize - z.avail_out;
                if (produced == 0) return true;
                isize += produced;
                // Decided before Emit, which may answer the tar question:
                // the block it took is written already.
                THandleStream32* out = nullptr;
                if (HandOver(out)) FDone += int64_t(produced);
                else if (!Emit(block, int(produced))) return false;
                pipe.Submit(produced, out);
                return true;
            };
            while (z.avail_out > 0 && rc != Z_STREAM_END) {
                if (GetCancel()) return false;
                if (z.avail_in == 0) {
                    consumedBase = s.Position();
                    const int n = ReadBlock(s, in.data(), kInBlock, 0, false);
                    if (n <= 0) {
                        ship();
                        ReportStatus(ArchiveFile, {msg::ErrorReading}, VolumeName, TErrorEnds::Entry);
                        return false;  // the data stops inside a member
                    }
                    z.next_in = in.data();
                    z.avail_in = uInt(n);
                }
                const uInt before = z.avail_in, roomBefore = z.avail_out;
                rc = inflate(&z, Z_NO_FLUSH);
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                    ship();
                    ReportStatus(ArchiveFile, {msg::DecompressionError}, VolumeName, TErrorEnds::Entry);
                    return false;
                }
                BytesToDo -= int64_t(before - z.avail_in);
                DoProgress(ArchiveTotal, FPacked, FPacked - BytesToDo);
                if (rc == Z_BUF_ERROR && roomBefore == z.avail_out && before == z.avail_in && z.avail_in > 0) {
                    ship();
                    ReportStatus(ArchiveFile, {msg::DecompressionError}, VolumeName, TErrorEnds::Entry);
                    return false;
                }
            }
            if (!ship()) return false;
        }
        const uint32_t crc = pipe.Drain();
        if (const int e = pipe.WriteError()) return WriteFailed(e);
        // The trailer follows what inflate took.
        const int64_t trailerPos = consumedBase + int64_t(z.next_in - in.data());
        uint8_t t[8];
        if (s.Seek(trailerPos, soBeginning) != trailerPos || ReadBlock(s, t, 8, 0, false) != 8) {
            ReportStatus(ArchiveFile, {msg::ErrorReading}, VolumeName, TErrorEnds::Entry);
            return false;
        }
        if (GetLE32(t) != crc || GetLE32(t + 4) != uint32_t(isize)) allOk = false;
        pos = trailerPos + 8;
        if (pos >= size) break;
        // Another member, as gzip -d reads them; zeros or anything else
        // after the last member is left over.
        TGzMemberHeader next;
        if (ReadGzipMemberHeader(s, pos, next) != TGzHeaderResult::Ok || next.Magic != 0x8B) break;
        if (next.Flags & (kGzMultiPart | kGzEncrypted)) {
            ReportStatus(ArchiveFile, {(next.Flags & kGzMultiPart) ? kMultiPart : msg::PasswordProtected}, VolumeName, TErrorEnds::Entry);
            return false;
        }
        pos = next.DataStart;
        s.SetPosition(pos);
    }
    return allOk;
}

bool TUnGZip::HandOver(THandleStream32*& out) const {
    out = nullptr;
    if (!FDecided || FTempTar || AsciiTranslation) return false;
    if (OutputMode == omTest) return true;
    if (OutputMode != omFiles && OutputMode != omAppend) return false;
    out = dynamic_cast<THandleStream32*>(FOut);
    return out != nullptr;
}

// As a failed write in WriteBlock reports it.
bool TUnGZip::WriteFailed(int error) {
    ReportOutputFailure(error);
    return false;
}

bool TUnGZip::DecodeCompress(TStream32& s) {
    s.SetPosition(2);
    TDecoderIO io;
    io.Read = [this, &s](uint8_t* b, int n) {
        const int got = ReadBlock(s, b, n, 0, false);
        if (got > 0) BytesToDo -= got;
        return got;
    };
    io.Write = [this](const uint8_t* b, int n) { return Emit(b, n); };
    io.Cancel = CancelPtr;
    io.Progress = [this](int64_t, int64_t) { DoProgress(ArchiveTotal, FPacked, FPacked - BytesToDo); };
    // Data that do not decode only unwind: the member's verdict is their
    // one report, as for deflate data (DecodeStatus).
    try {
        return LzwDecodeData(io, s.GetSize() - 2);
    } catch (const EDecodeFailure& e) {
        throw E_RAISE(e.what(), e.code());
    }
}

bool TUnGZip::Emit(const uint8_t* data, int n) {
    if (n <= 0) return true;
    if (!FDecided) {
        FPending.insert(FPending.end(), data, data + n);
        // A tar is recognised by a whole header block and more behind it.
        if (FPending.size() <= 512) return true;
        std::vector<uint8_t> held;
        held.swap(FPending);
        if (!Decide(held.data(), int(held.size()))) return false;
        return Emit(held.data(), int(held.size()));
    }
    FDone += n;
    if (FTempTar) {
        UpdateCrc(32, data, n);
        FTempTar->WriteBuffer(data, n);
        return true;
    }
    return WriteBlock(FOut, data, true, n, 0) == n;
}

bool TUnGZip::Flush() {
    if (FDecided) return true;
    // Too short to be a tar: written as it is.
    FDecided = true;
    std::vector<uint8_t> held;
    held.swap(FPending);
    return Emit(held.data(), int(held.size()));
}

bool TUnGZip::Decide(const uint8_t* data, int n) {
    FDecided = true;
    if (n <= 512 || !IsTarHeader(data)) return true;
    if (!OnNestedTarFile) {
        ReportStatus(CurrentFile, {msg::EventNotAssigned, "OnNestedTarFile"}, VolumeName, TErrorEnds::Entry);
        return true;
    }
    bool doUnTar = false;
    Timer.Pause();
    OnNestedTarFile(IsFileOutput() ? CurrentFile : StoredName, doUnTar);
    Timer.Resume();
    FDoUnTar = doUnTar;
    if (!FDoUnTar || IsFileOutput()) return true;
    // Testing: the tar goes to a new file of our own in the temporary folder.
    std::string name;
    const int fd = CreateTempArchive(GetTempDir(), name);
    if (fd < 0) {
        ReportStatus(GetTempDir(), {msg::ErrorOpening}, VolumeName, TErrorEnds::Entry);
        FDoUnTar = false;
        return true;
    }
    FTempTarFd = fd;
    FTempTarName = name;
    FTempTar = std::make_unique<THandleStream32>(::dup(fd));
    if (static_cast<THandleStream32*>(FTempTar.get())->FHandle < 0) {
        FTempTar.reset();
        FDoUnTar = false;
    }
    return true;
}

void TUnGZip::RunNestedTar(const std::string& tarFile) {
    if (tarFile.empty() || !FileExists(tarFile)) {
        ReportStatus(tarFile, {msg::ErrorOpening}, VolumeName, TErrorEnds::Entry);
        return;
    }
    const uint8_t mode = OutputMode;
    TUnTar tar;
    tar.SetArchiveFile(tarFile);
    if (tar.ArcType != atTar) return;
    ArcType = atTar;
    tar.SetExtractDir(GetExtractDir());
    tar.FileSpec = FileSpec;
    tar.ExcludeSpec = ExcludeSpec;
    tar.RecurseDirs = RecurseDirs;
    tar.UseStoredDirs = UseStoredDirs;
    tar.CreateStoredDirs = CreateStoredDirs;
    tar.ConfirmOverwrites = ConfirmOverwrites;
    tar.OverwriteMode = OverwriteMode;
    tar.DateAttribute = DateAttribute;
    tar.TranslateOemChar = TranslateOemChar;
    tar.OnProgress = OnProgress;
    tar.OnBegin = OnBegin;
    tar.OnEnd = OnEnd;
    tar.OnFileExists = OnFileExists;
    tar.OnError = OnError;
    tar.ShareCancel(*this);
    if (!GetTempDir().empty()) tar.SetTempDir(GetTempDir());
    int count = 0;
    if (mode == omFiles) count = tar.Extract();
    else if (mode == omTest) count = tar.Test();
    FEntriesWritten = count;
    if (count > 0 && OnChangeArchive) OnChangeArchive(tarFile, atTar);
}

}  // namespace telvo::arc
