/*
 * Turns one file into UU, XX or base64 mail text, and reads UU or XX text back into the file it
 * carries. On the encoding side, Compress checks the names and the overwrite rules, then Encode
 * formats lines and PutLine gathers them in a buffer. Flush writes that buffer to a temporary file
 * opened by OpenVolume. CloseVolume stamps, syncs and renames the temporary file over its final
 * name, and DropVolume discards it when encoding stops early. On the decoding side, ProcessArchive
 * scans header lines for an alphabet and the "begin" line, then decodes data lines with a
 * TUUAlphabet chosen by which alphabet the lines fit, following the text into later volumes.
 */
#include "archive/kinds/uue/uue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/kinds/uue/uuekind.h"
#include "archive/engine/messages.h"
#include "archive/kinds/kindtypes.h"
#include "common/fileio.h"

namespace telvo::arc {

namespace {
// A header line may carry a long name; data lines are held to the decoder's
// 80-character line.
constexpr size_t kHeaderLineLimit = 1024;
// Data lines longer than this fail the entry.
constexpr size_t kDataLineLimit = 80;
// Bytes on a full UU or XX line: 45 bytes give 60 characters plus the count character, 61 in all.
constexpr int kFullLineBytes = 45;
// Bytes on a base64 line: 57 bytes give 76 characters, with no count character.
constexpr int kBase64LineBytes = 57;
// Output and input go in blocks of this size: few system calls per megabyte.
constexpr size_t kOutBlock = 262144;
// Lines whose alphabet is still open are held back; past this many the
// first candidate (UU) is taken.
constexpr size_t kPendingLines = 1024;
// Closes the first line of every encoded text, after the method name and version.
constexpr const char* kIdentification = "(Telvo archive components)";

// Looks only at the name part, so a dot in a folder is ignored: "a.d/file" gives "", and
// "x.tar.gz" gives ".gz", dot included.
std::string ExtOfName(const std::string& path) {
    const std::string f = FileOf(path);
    const size_t d = f.find_last_of('.');
    return d == std::string::npos ? std::string() : f.substr(d);
}

// Only the first four characters of the extension, upper-cased, are compared. So ".html" matches
// ".HTM", while ".jpeg" becomes ".JPE", matches nothing and falls back to octet-stream.
std::string MimeType(const std::string& source) {
    std::string ext = ExtOfName(source).substr(0, 4);
    for (char& c : ext) c = char(std::toupper(uint8_t(c)));
    static const struct {
        const char* Ext;
        const char* Type;
    } kTypes[] = {
        {".HTM", "text/html"},  {".TXT", "text/plain; Charset=US-ASCII"},
        {".GIF", "image/gif"},  {".JPG", "image/jpeg"},
        {".AIF", "audio/aiff"}, {".AU", "audio/basic"},
        {".SND", "audio/basic"}, {".AVI", "video/avi"},
        {".RTF", "text/rtf"},
    };
    for (const auto& t : kTypes)
        if (ext == t.Ext) return t.Type;
    return "application/octet-stream";
}

// A plain prefix test: "endless" starts with "end" as well, so callers check what follows the word
// themselves.
bool StartsWithWord(const std::string& line, const char* word) {
    const size_t n = std::strlen(word);
    return line.compare(0, n, word) == 0;
}
}  // namespace

// Gives each of the first 64 characters its index. A repeated character keeps its first index. The
// blank becomes 0 only when the alphabet leaves it out, as the UU alphabet does with "`" at 0.
TUUAlphabet::TUUAlphabet(const std::string& chars) {
    Value.fill(-1);
    for (size_t i = 0; i < chars.size() && i < 64; ++i) {
        int8_t& v = Value[uint8_t(chars[i])];
        if (v < 0) v = int8_t(i);
    }
    if (Value[uint8_t(' ')] < 0) Value[uint8_t(' ')] = 0;
}

// The first character's value is the byte count n, and the rest must be exactly (n+2)/3*4
// characters of the alphabet. For "M" in UU, n is 45, so 60 characters must follow. A zero count
// needs a line of that single character. An empty line, a foreign character or one extra or
// missing character fails.
bool TUUAlphabet::Fits(const std::string& line) const {
    if (line.empty()) return false;
    const int n = Value[uint8_t(line[0])];
    if (n < 0 || line.size() - 1 != size_t((n + 2) / 3 * 4)) return false;
    for (size_t i = 1; i < line.size(); ++i)
        if (Value[uint8_t(line[i])] < 0) return false;
    return true;
}

// Every 4 characters give 24 bits, and 3 bytes are written from them. "left" counts the bytes
// still owed, so the last group writes only 1 or 2 of them. A count of 4 decodes 3 bytes from the
// first group and 1 from the second. Callers pass only lines that Fits has accepted, so no value
// here is -1.
void TUUAlphabet::Decode(const std::string& line, std::vector<uint8_t>& out) const {
    if (line.empty()) return;
    int left = Value[uint8_t(line[0])];
    // A zero count, such as the closing line, or a line too short for its count appends nothing.
    if (left <= 0 || line.size() - 1 < size_t((left + 2) / 3 * 4)) return;
    const size_t base = out.size();
    out.resize(base + size_t(left));
    uint8_t* o = out.data() + base;
    const auto* p = reinterpret_cast<const uint8_t*>(line.data()) + 1;
    for (; left > 0; p += 4, o += 3, left -= 3) {
        const uint32_t v = uint32_t(Value[p[0]]) << 18 | uint32_t(Value[p[1]]) << 12 | uint32_t(Value[p[2]]) << 6 |
                           uint32_t(Value[p[3]]);
        o[0] = uint8_t(v >> 16);
        if (left > 1) o[1] = uint8_t(v >> 8);
        if (left > 2) o[2] = uint8_t(v);
    }
}

// ---- encoder ------------------------------------------------------------------

TUUEncode::TUUEncode() {
    FOwnDefaultExt = ".uue";
    SetDefaultExt("");
    // One bit per encoding this writer accepts.
    FSupportedMethods = (1u << cmUUEncode) | (1u << cmXXEncode) | (1u << cmBase64);
    SetCompressMethod(cmUUEncode);
    ArcType = atNA;
    OverwriteMode = omOverwrite;
}

// The output name is the source name with its extension replaced by DefaultExt. With ".uue",
// "/a/b.zip" gives "/a/b.uue". An empty name clears the output name.
void TUUEncode::SetArchiveFile(const std::string& nameIn) {
    const std::string name = ToUnixSlashes(nameIn);
    ArchiveFile = name;
    if (name.empty()) {
        FOutFilename.clear();
    } else {
        const std::string ext = ExtOfName(name);
        FOutFilename = name.substr(0, name.size() - ext.size()) + DefaultExt();
    }
    SetArcType(atUUE);
}

// The argument is ignored: the type follows only from whether a source file is set.
void TUUEncode::SetArcType(TArcType) { ArcType = ArchiveFile.empty() ? atNA : atUUE; }

// "." clears the output name, which Compress then refuses. A name whose file part has no dot gets
// DefaultExt appended, so "dir.x/out" becomes "dir.x/out" plus DefaultExt.
void TUUEncode::SetOutFilename(const std::string& nameIn) {
    const std::string name = ToUnixSlashes(nameIn);
    if (name == ".") {
        FOutFilename.clear();
        return;
    }
    FOutFilename = !name.empty() && FileOf(name).find('.') == std::string::npos ? name + DefaultExt() : name;
}

// A call made while another is running returns 0 at once. The source must be a regular file. The
// output must not be the source, compared by device and inode. An existing output is replaced only
// in overwrite mode, which OnFileExists may choose. Returns 1 on success and 0 otherwise.
int TUUEncode::Compress() {
    if (FBusy) return 0;
    BusyScope busy(FBusy);
    *CancelPtr = false;
    ResetCounters();
    FilesProcessed = 0;
    if (FOutFilename.empty()) {
        ReportStatus(ArchiveFile, {msg::InvalidFileName, "OutFile"}, "0", TErrorEnds::Entry);
        return 0;
    }
    if (Switch == swDelete) {
        ReportStatus(ArchiveFile, {msg::UnsupportedArcType}, "0", TErrorEnds::Entry);
        return 0;
    }
    const int src = ::open(ArchiveFile.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (src < 0 || ::fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (src >= 0) ::close(src);
        ReportStatus(ArchiveFile, {msg::ErrorOpening}, "0", TErrorEnds::Entry);
        return 0;
    }
    struct CloseSrc {
        int fd;
        ~CloseSrc() { ::close(fd); }
    } closeSrc{src};
    // Kept so that OpenVolume can refuse to write any volume over the source, whatever name
    // reaches it.
    FSourceDev = st.st_dev;
    FSourceIno = st.st_ino;
    // Another writer of the suite writing the output is waited for first.
    TArchiveLock hold;
    if (!HoldArchive(FOutFilename, hold)) return 0;
    // The same file under another name is refused as well as the same name.
    struct stat os {};
    if (::stat(FOutFilename.c_str(), &os) == 0) {
        if (os.st_dev == st.st_dev && os.st_ino == st.st_ino) {
            ReportStatus(ArchiveFile, {msg::SameInputOutput, FOutFilename}, "0", TErrorEnds::Entry);
            return 0;
        }
        // In any other mode the handler decides, and it may switch the mode to overwrite. Every
        // mode other than overwrite then ends the run without writing.
        if (OverwriteMode != omOverwrite) {
            if (!OnFileExists) {
                ReportStatus(FOutFilename, {msg::EventNotAssigned, "OnFileExists"}, "0", TErrorEnds::Entry);
                return 0;
            }
            OnFileExists(FOutFilename, UnixTimeToDateTime(os.st_mtime), OverwriteMode);
            if (OverwriteMode == omOverwrite && !CheckWriteable(FOutFilename)) return 0;
        }
        if (OverwriteMode != omOverwrite) return 0;
    }
    RemoveStaleTemporaries();
    // The output's temporaries lie beside it, wherever the archive is.
    const std::string outFolder = FolderOf(FOutFilename);
    if (outFolder != FolderOf(ArchiveFile)) RemoveStaleTempFiles(outFolder.empty() ? "./" : outFolder, true);
    if (OnActivate) OnActivate();
    if (OnElapsedTime) Timer.Start();
    // OnBegin may clear this to skip the file; no output is written then.
    bool extract = true;
    if (OnBegin) OnBegin(FOutFilename, 1, extract);
    bool ok = false;
    if (extract && !GetCancel()) {
        // A split zip set is encoded volume by volume, from its first.
        std::vector<std::string> sources{ArchiveFile};
        int64_t total = st.st_size;
        TRegisterArc probe;
        probe.SetArchiveFile(ArchiveFile);
        // For a split zip set, DiskNumber is the index of the last disk. A value of 2 gives 3
        // sources, numbered 0 to 2. The total adds the sizes of the volumes that exist.
        if (probe.ArcType == atZipMV && probe.EndingHeader.DiskNumber > 0) {
            const int count = probe.EndingHeader.DiskNumber + 1;
            sources.clear();
            total = 0;
            for (int i = 0; i < count; ++i) {
                int number = i;
                sources.push_back(NextVolumeName(ArchiveFile, number, true, count));
                struct stat vs {};
                if (::stat(sources.back().c_str(), &vs) == 0) total += vs.st_size;
            }
        }
        ArchiveTotal = BytesToDo = FileTotal = total;
        // An E_RAISE thrown during encoding counts as a failed run.
        try {
            ok = Encode(sources, total, FileTimeToDosDateTime(st.st_mtime));
        } catch (const E_RAISE&) {
            ok = false;
        }
        // Removes a temporary file left open by a failed or cancelled Encode. After a success
        // CloseVolume has already closed it, and this does nothing.
        DropVolume();
        if (GetCancel()) ok = false;
        if (OnEnd) OnEnd(FOutFilename, ok);
    }
    Timer.Stop();
    if (OnElapsedTime) OnElapsedTime(float(Timer.ElapsedSeconds()));
    if (OnDeactivate) OnDeactivate();
    FilesProcessed = ok ? 1 : 0;
    return FilesProcessed;
}

// Creates the volume as a locked temporary file in the folder of the name's link target. The
// rename in CloseVolume then replaces the target and leaves any link in place.
bool TUUEncode::OpenVolume(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && st.st_dev == FSourceDev && st.st_ino == FSourceIno) {
        ReportStatus(ArchiveFile, {msg::SameInputOutput, name}, "0", TErrorEnds::Entry);
        return false;
    }
    // A link under the name is written through and stays.
    const std::string target = LinkTarget(name);
    if (const TArcStatus fault = TargetStatus(target); !fault.Ok()) ReportStatus(name, fault, "0", TErrorEnds::Run);
    const std::string folder = FolderOf(target);
    // The template goes right after the folder text; CreateLockedTempFile fills in the X's.
    FOutTemp = folder + ".arcXXXXXX";
    FOut = CreateLockedTempFile(FOutTemp);
    if (FOut < 0) {
        FOutTemp.clear();
        ReportStatus(name, {msg::ErrorOpening, SystemErrorText(errno)}, "0", TErrorEnds::Run);
    }
    FOutName = name;
    FOutFinal = target;
    // Each volume starts with an empty line buffer.
    FBuf.clear();
    return true;
}

// Sends the whole buffer in one write; a short write is reported with the system's reason.
void TUUEncode::Flush() {
    if (FBuf.empty()) return;
    THandleStream32 out(FOut);
    if (out.Write(FBuf.data(), int(FBuf.size())) != int(FBuf.size()))
        ReportStatus(FOutName, WriteFailure(errno), "0", TErrorEnds::Run);
    FBuf.clear();
}

// Every line ends in CR LF. Writing waits until 256 KiB have gathered.
void TUUEncode::PutLine(const char* text, size_t n) {
    FBuf.append(text, n);
    FBuf += "\r\n";
    if (FBuf.size() >= kOutBlock) Flush();
}

// Order matters. The buffer is flushed first, then times and mode are set, then the data is synced
// before the rename, so the final name never shows a partial file. The mode comes from the file
// being replaced, or 0644 when there is none.
void TUUEncode::CloseVolume(uint32_t dosDate) {
    Flush();
    const time_t t = time_t(DosDateTimeToFileTime(GetDateToStore(dosDate)));
    const struct timespec ts[2] = {{t, 0}, {t, 0}};
    ::futimens(FOut, ts);
    struct stat old {};
    ::fchmod(FOut, ::stat(FOutFinal.c_str(), &old) == 0 ? (old.st_mode & 07777) : mode_t(0644));
    if (::fsync(FOut) != 0 || !FlushedByClose(FOut) || ::rename(FOutTemp.c_str(), FOutFinal.c_str()) != 0)
        ReportStatus(FOutName, WriteFailure(errno), "0", TErrorEnds::Run);
    ::close(FOut);
    FOut = -1;
    FOutTemp.clear();
}

// The temporary file is unlinked and never renamed, so an existing file under the final name is
// left as it was.
void TUUEncode::DropVolume() {
    if (FOut < 0) return;
    ::unlink(FOutTemp.c_str());
    ::close(FOut);
    FOut = -1;
    FOutTemp.clear();
    FBuf.clear();
}

// Writes the header, the lines of every source and the closing lines. Mode "999" marks a set of
// source volumes, and the decoder starts a new file at each later "begin" when it sees it. A
// single UU or XX file gets 644, base64 664.
bool TUUEncode::Encode(const std::vector<std::string>& sources, int64_t size, uint32_t dosDate) {
    const TCompressMethod method = CompressMethod();
    const bool base64 = method == cmBase64;
    const bool multi = sources.size() > 1;
    const char* alphabet = method == cmXXEncode ? kXXAlphabet : base64 ? kBase64Alphabet : kUUAlphabet;
    const char* nameText = method == cmXXEncode ? "XXEncode " : base64 ? "B64Encode" : "UUEncode ";
    const std::string mode = multi ? "999" : base64 ? "664" : "644";
    // The next source picks its output name from this extension; the source
    // name itself stays as it is.
    const std::string source = ArchiveFile;
    // SetDefaultExt may change ArchiveFile, so the source name is saved before it and restored
    // after it.
    SetDefaultExt(method == cmXXEncode ? ".xxe" : base64 ? ".mim" : ".uue");
    ArchiveFile = source;

    if (!OpenVolume(FOutFilename)) return false;
    PutLine(std::string(nameText) + " " + std::to_string(VersionMajor) + "." + std::to_string(VersionMinor) + " " +
            kIdentification);
    PutLine("");
    // The alphabet goes out as two lines of 32, the shape the decoder's "table" reading expects.
    if (WriteTableToFile) {
        PutLine("table");
        PutLine(std::string(alphabet, 32));
        PutLine(std::string(alphabet + 32, 32));
    }
    // Base64 output is a MIME part: the type comes from the source's extension, and a blank line
    // ends the headers.
    if (base64) {
        const std::string fileName = FileOf(sources.front());
        PutLine("Content-Type: " + MimeType(source) + "; name=\"" + fileName + "\";");
        PutLine("Content-Transfer-Encoding: base64");
        PutLine("Content-Disposition: attachment; filename=\"" + fileName + "\"");
        PutLine("");
    } else {
        PutLine("begin " + mode + " " + FileOf(sources.front()));
    }

    const int lineBytes = base64 ? kBase64LineBytes : kFullLineBytes;
    // A set of source volumes gives one output file each, never cut by size.
    const int64_t linesPerVolume = multi ? 0 : int64_t(KBytesPerVolume) * 16;
    int64_t lines = 3;
    int volume = 1;
    // Closes the current volume and opens the next under a numbered name. That volume repeats
    // "part N" and a "begin 644" line, so each volume carries its own header.
    auto nextOutput = [&](const std::string& fileName) {
        CloseVolume(dosDate);
        ++volume;
        if (!OpenVolume(MakeVolumeName(FOutFilename, volume, nvChangeExt, false))) return false;
        PutLine("part " + std::to_string(volume));
        PutLine("begin 644 " + fileName);
        lines = 3;
        return true;
    };
    // A whole number of lines fits the block: 262144/45 gives 5825 lines, 262125 bytes. Only the
    // last line of a file is ever short.
    std::vector<uint8_t> in(kOutBlock / size_t(lineBytes) * size_t(lineBytes));
    int64_t done = 0;
    // 1 count character plus up to 76 encoded characters, with spare room.
    char text[1 + kBase64LineBytes / 3 * 4 + 4];
    for (size_t v = 0; v < sources.size(); ++v) {
        if (v > 0 && !nextOutput(FileOf(sources[v]))) return false;
        const int src = ::open(sources[v].c_str(), O_RDONLY | O_CLOEXEC);
        if (src < 0) ReportStatus(sources[v], {msg::ErrorOpening}, "0", TErrorEnds::Run);
        struct CloseSrc {
            int fd;
            ~CloseSrc() { ::close(fd); }
        } closeSrc{src};
        size_t have = 0;
        bool eof = false;
        // Runs until the file is at its end and every buffered byte has been encoded.
        while (!eof || have > 0) {
            // Fill the block with whole lines' worth of bytes while input lasts.
            while (!eof && have < in.size()) {
                const ssize_t n = ::read(src, in.data() + have, in.size() - have);
                // A read broken by a signal is retried.
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) ReportStatus(sources[v], {msg::ErrorReading}, "0", TErrorEnds::Run);
                if (n == 0) eof = true;
                have += size_t(n > 0 ? n : 0);
            }
            size_t at = 0;
            // Full lines always, and at end of file one last short line.
            while (have - at >= size_t(lineBytes) || (eof && at < have)) {
                const int n = int(std::min(have - at, size_t(lineBytes)));
                const uint8_t* p = in.data() + at;
                char* o = text;
                // The count comes from the same alphabet: 45 gives "M" in UU. Base64 lines carry
                // no count.
                if (!base64) *o++ = alphabet[n];
                for (int i = 0; i < n; i += 3) {
                    // Bytes past the end of a short line are encoded as zero. For UU and XX the
                    // count tells the decoder how many bytes are real.
                    const uint32_t bits = uint32_t(p[i]) << 16 | uint32_t(i + 1 < n ? p[i + 1] : 0) << 8 |
                                          uint32_t(i + 2 < n ? p[i + 2] : 0);
                    o[0] = alphabet[(bits >> 18) & 63];
                    o[1] = alphabet[(bits >> 12) & 63];
                    o[2] = alphabet[(bits >> 6) & 63];
                    o[3] = alphabet[bits & 63];
                    o += 4;
                }
                // Base64 marks a short last group with "=" in place of the characters it lacks.
                if (base64 && n % 3 != 0) {
                    o[-1] = '=';
                    if (n % 3 == 1) o[-2] = '=';
                }
                PutLine(text, size_t(o - text));
                at += size_t(n);
                done += n;
                ++lines;
                // A new volume is opened only while bytes remain, so no volume is ever left empty.
                if (linesPerVolume > 0 && lines >= linesPerVolume && done < size &&
                    !nextOutput(FileOf(sources[v])))
                    return false;
            }
            // Moves the unencoded tail to the front of the block for the next read.
            std::memmove(in.data(), in.data() + at, have - at);
            have -= at;
            BytesToDo = size - done;
            DoProgress(ArchiveTotal, FileTotal, done);
            if (GetCancel()) return false;
        }
    }
    // UU and XX data ends with a line of no bytes: decoders stop at it.
    // Base64 data has no end mark, so no text may follow it: a MIME decoder
    // would take the letters of "end" for more data.
    if (!base64) {
        // The zero-count line: "`" in UU and "+" in XX.
        PutLine(std::string(1, alphabet[0]));
        PutLine("end");
        PutLine(std::to_string(done) + " bytes");
        if (volume > 1) PutLine("encoded into " + std::to_string(volume) + " file(s)");
    }
    CloseVolume(dosDate);
    return true;
}

// ---- decoder ------------------------------------------------------------------

TUUDecode::TUUDecode() {
    OverwriteMode = omOverwrite;
    UseStoredDirs = true;
}

// The caller's stream is used first. "later" owns each following volume, and "lines" always reads
// whichever stream is current.
void TUUDecode::ProcessArchive(TStream32* first, int) {
    if (!first) return;
    TStream32* s = first;
    std::unique_ptr<TStream32> later;  // a volume after the first
    s->SetPosition(0);
    auto lines = std::make_unique<TUueLines>(*s, kHeaderLineLimit);
    ArchiveTotal = BytesToDo = ArchiveSize;

    std::string line, mode, name;
    bool tooLong = false, begun = false, base64 = false;
    std::unique_ptr<TUUAlphabet> custom;
    std::string customChars;
    // Reads at most MaxHeaderLines lines, a table's two lines included. Lines over 1024 characters
    // are skipped. The first "begin" line ends the search.
    for (int n = 0; n < MaxHeaderLines && lines->Next(line, tooLong); ++n) {
        if (tooLong) continue;
        if (ParseBeginLine(line, mode, name)) {
            begun = true;
            break;
        }
        // Noted only to pick the error reported if no "begin" line turns up.
        if (StartsWithWord(line, "begin-base64")) base64 = true;
        if (line == "table") {
            std::string a, b;
            bool longA = false, longB = false;
            if (!lines->Next(a, longA) || !lines->Next(b, longB) || a.size() != 32 || b.size() != 32) {
                ReportStatus(ArchiveFile, {msg::UnsupportedMethod, "table"}, VolumeName, TErrorEnds::Entry);
                return;
            }
            n += 2;
            customChars = a + b;
        } else if (StartsWithWord(line, "charmap")) {
            // Takes the text after the word "charmap", drops the leading blanks and requires
            // exactly 64 characters.
            std::string chars = line.substr(7);
            while (!chars.empty() && chars[0] == ' ') chars.erase(0, 1);
            if (chars.size() != 64) {
                ReportStatus(ArchiveFile, {msg::UnsupportedMethod, "charmap"}, VolumeName, TErrorEnds::Entry);
                return;
            }
            customChars = chars;
        }
    }
    if (!begun) {
        // Base64 text is written by the encoder but not read here.
        ReportStatus(ArchiveFile, {base64 ? msg::UnsupportedMethod : msg::BadFileHeader}, VolumeName, TErrorEnds::Entry);
        return;
    }
    if (!customChars.empty()) custom = std::make_unique<TUUAlphabet>(customChars);
    // Built once and shared by every call.
    static const TUUAlphabet uu(kUUAlphabet), xx(kXXAlphabet);

    struct stat st {};
    // Every decoded file gets the text file's modification time, or the current time when that
    // cannot be read.
    const uint32_t dosDate = ::stat(ArchiveFile.c_str(), &st) == 0 ? FileTimeToDosDateTime(st.st_mtime)
                                                                    : DateTimeToDosDateTime(NowDateTime());
    const bool multiFile = mode == "999";
    // Raised before each next volume's name is made, so the first later volume is start plus 1.
    int volumeNumber = FVolumeStartNum;
    std::vector<uint8_t> out;
    out.reserve(kOutBlock + 64);

    enum class TBody { End, NextFile, Failed };
    for (;;) {
        StoredName = UueNameText(name, TranslateOemChar);
        if (!SetCurrentFile(StoredName)) return;
        FileTotal = ArchiveSize;
        if (!BeginFile(false)) return;
        std::unique_ptr<TStream32> output;
        if (!OpenOutput(output, CurrentFile, ArchiveSize)) {
            --FEntriesWritten;
            return;
        }
        // Each file starts with a fresh CRC register and an empty output block.
        Crc32Register = kCrc32Start;
        out.clear();
        // The alphabet: the text's own, else the one every data line fits.
        std::vector<const TUUAlphabet*> candidates;
        if (custom) candidates = {custom.get()};
        else candidates = {&uu, &xx};
        const TUUAlphabet* alphabet = custom.get();
        std::vector<std::string> pending;
        // The character that starts a 45-byte line. It stays 0 until the alphabet is known, and
        // while it is 0 the check for data before "begin" in a later volume is skipped.
        char fullChar = custom ? customChars[kFullLineBytes] : 0;
        int64_t lineNo = 0;
        auto fail = [&](int code, const std::string& ext) {
            ReportStatus(CurrentFile, {code, ext}, VolumeName, TErrorEnds::Entry);
            return TBody::Failed;
        };
        // Writes the decoded bytes gathered so far and reports progress as the bytes read from the
        // current volume.
        auto flush = [&] {
            if (out.empty()) return;
            const int n = int(out.size());
            // No check to keep: the lines' own counts and lengths decide.
            // WriteBlock has told the failed write, with its reason.
            if (WriteBlock(output.get(), out.data(), true, n, 0) != n)
                ReportStatus(CurrentFile, {msg::ErrorWriting, {}, OutputFailed()}, VolumeName, TErrorEnds::Run);
            out.clear();
            DoProgress(ArchiveTotal, FileTotal, lines->Consumed());
        };
        // Fixes the alphabet, learns its full-line character and decodes every held-back line in
        // order, so output keeps the text's order.
        auto settle = [&](const TUUAlphabet* a) {
            alphabet = a;
            fullChar = a == &uu ? kUUAlphabet[kFullLineBytes] : a == &xx ? kXXAlphabet[kFullLineBytes] : fullChar;
            for (const std::string& p : pending) a->Decode(p, out);
            pending.clear();
            if (out.size() >= kOutBlock) flush();
        };
        auto body = [&]() -> TBody {
            for (;;) {
                if (GetCancel()) return TBody::Failed;
                // The current volume is exhausted without "end", so the text must continue in the
                // next volume.
                if (!lines->Next(line, tooLong)) {
                    // The text goes on in the next volume.
                    flush();
                    ++volumeNumber;
                    std::string next = MakeVolumeName(ArchiveFile, volumeNumber, NextVolumeName, !VolumeLongFilenames);
                    if (!RequestVolume(next, volumeNumber)) {
                        if (GetCancel()) return TBody::Failed;
                        return fail(msg::EolNotFound, "");
                    }
                    auto v = std::make_unique<TFileStream32>(next, fmOpenRead | fmShareDenyWrite);
                    if (!v->IsOpen()) return fail(msg::ErrorOpening, next);
                    // The line reader is dropped before "later" is replaced, because the reader
                    // refers to the stream that "later" owns.
                    lines.reset();
                    later = std::move(v);
                    s = later.get();
                    VolumeName = next;
                    ArchiveTotal += s->GetSize();
                    lines = std::make_unique<TUueLines>(*s, kHeaderLineLimit);
                    bool found = false;
                    // Skips the next volume's leading lines up to its "begin". A full data line
                    // met before that fails the entry.
                    while (lines->Next(line, tooLong)) {
                        if (!tooLong && ParseBeginLine(line, mode, name)) {
                            found = true;
                            break;
                        }
                        if (fullChar && !line.empty() && line[0] == fullChar)
                            return fail(msg::LineBeforeBegin, "line starting with " +
                                                                  std::to_string(int(uint8_t(fullChar))) +
                                                                  " found before \"begin\"");
                    }
                    if (!found) return fail(msg::BadFileHeader, next);
                    // In a "999" set each volume's "begin" starts a new file. Otherwise the
                    // repeated "begin" continues the same file.
                    if (multiFile) {
                        if (!alphabet && !pending.empty()) settle(candidates.front());
                        flush();
                        return TBody::NextFile;
                    }
                    continue;
                }
                ++lineNo;
                // "end" counts only when nothing but blanks follows it; "endless" is treated as
                // data.
                if (!tooLong && StartsWithWord(line, "end") &&
                    line.find_first_not_of(' ', 3) == std::string::npos) {
                    if (!alphabet && !pending.empty()) settle(candidates.front());
                    flush();
                    return TBody::End;
                }
                if (line.empty()) continue;
                auto where = [&] { return "line " + std::to_string(lineNo); };
                if (tooLong || line.size() > kDataLineLimit) return fail(msg::CorruptInput, where());
                // Each line drops the candidates it does not fit and is held back. A line that no
                // candidate fits is an unknown method if it is the first such line, and corrupt
                // input after that. The alphabet is fixed when one candidate remains, or after
                // 1024 lines, when UU is taken first.
                if (!alphabet) {
                    std::vector<const TUUAlphabet*> fit;
                    for (const TUUAlphabet* a : candidates)
                        if (a->Fits(line)) fit.push_back(a);
                    if (fit.empty()) return fail(pending.empty() ? msg::UnsupportedMethod : msg::CorruptInput, where());
                    candidates = fit;
                    pending.push_back(line);
                    if (candidates.size() == 1 || pending.size() >= kPendingLines) settle(candidates.front());
                    continue;
                }
                // Once the alphabet is fixed, every line must fit it exactly.
                if (!alphabet->Fits(line)) return fail(msg::CorruptInput, where());
                alphabet->Decode(line, out);
                if (out.size() >= kOutBlock) flush();
            }
        };
        TBody result = TBody::Failed;
        try {
            result = body();
        } catch (const E_RAISE&) {
            result = TBody::Failed;
        }
        // The entry is finished with its verdict whatever the outcome. Only a "999" set moves on
        // to the next file.
        if (!FinishDecodedEntry(output, faArchive, dosDate, result != TBody::Failed, 32, Crc32Register)) return;
        if (result != TBody::NextFile) return;
    }
}

}  // namespace telvo::arc
