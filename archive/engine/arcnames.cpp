/*
 * Builds the names and texts that archive entries and multi-volume sets need, and asks the caller
 * for the next volume. GetAttrText, GetMethodName and GetStoredName format one entry's attributes,
 * its method and its stored path. InitVolumeNumber reads the starting volume number and letter
 * from ArchiveFile, and GetVolumeName then turns a number into a file name. RequestVolume and
 * AskAndOpenVolume both prompt through AskForVolume and the OnNextVolume handler.
 * OpenNextSplitVolume computes VolumeName with NextVolumeName before AskAndOpenVolume opens it and
 * records VolumeNumber and ArchiveSize; failures go to ReportStatus, and a cancel sets the shared
 * cancel flag.
 */
#include <cstdio>
#include <functional>

#include "archive/engine/arcbase.h"
#include "archive/engine/arckinds.h"
#include "archive/engine/volumeask.h"

namespace telvo::arc {

namespace {
// An empty prefix never matches. So when the root is empty, the relative modes of GetStoredName
// keep the whole path.
bool StartsNoCase(const std::string& s, const std::string& prefix) {
    return !prefix.empty() && s.size() >= prefix.size() && LowerAscii(s.substr(0, prefix.size())) == LowerAscii(prefix);
}

// A handler that answers neither with the file nor with a cancel is asked
// this many times; then the volume counts as missing.
constexpr int kMaxVolumeAsks = 5;
}  // namespace

// The handler may rewrite name, so each round checks FileExists on the rewritten name. That fresh
// result is what the next round passes in. A cancel ends the loop at once, an existing file ends
// it as Supplied, and five rounds without either give Missing.
TVolumeAnswer AskForVolume(const TNextVolumeHandler& handler, std::string& name, int volumeId,
                           bool exists) {
    for (int ask = 0; ask < kMaxVolumeAsks; ++ask) {
        bool cancel = false;
        handler(name, volumeId, exists, cancel);
        if (cancel) return TVolumeAnswer::Cancelled;
        exists = FileExists(name);
        if (exists) return TVolumeAnswer::Supplied;
    }
    return TVolumeAnswer::Missing;
}

std::string TZipCommon::GetAttrText(uint32_t attr, char fill, int hostSystem) const {
    // Types that IsArchiveType rejects get an empty string, not a row of fill characters.
    if (!IsArchiveType(ArcType)) return {};
    const TKindType* kind = KindTypeOf(ArcType);
    const bool unixForm = hostSystem == 3 && kind && kind->UnixModes;
    // With host system 3 and a kind that keeps Unix modes, the text is a ten-character mode
    // string. For example, attr 0x41ED with fill '-' gives "drwxr-xr-x".
    if (unixForm) {
        std::string s(10, fill);
        if (attr & 0x4000) s[0] = 'd';
        if (attr & 0x100) s[1] = 'r';
        if (attr & 0x80) s[2] = 'w';
        // Bit 0x800 with owner execute shows 's', and without execute shows 'S'. Bit 0x400 does
        // the same in the group slot below.
        if ((attr & 0x40) && (attr & 0x800)) s[3] = 's';
        else if (attr & 0x40) s[3] = 'x';
        else if (attr & 0x800) s[3] = 'S';
        if (attr & 0x20) s[4] = 'r';
        if (attr & 0x10) s[5] = 'w';
        if ((attr & 0x08) && (attr & 0x400)) s[6] = 's';
        else if (attr & 0x08) s[6] = 'x';
        else if (attr & 0x400) s[6] = 'S';
        if (attr & 0x04) s[7] = 'r';
        if (attr & 0x02) s[8] = 'w';
        if (attr & 0x01) s[9] = 'x';
        return s;
    }
    // The other hosts get five slots. Bit 0x10 overwrites the 'a' of 0x20 in slot 0, and 0x4000
    // overwrites 'h' in slot 3. For example, 0x21 with fill '-' gives "ar---".
    std::string s(5, fill);
    if (attr & 0x20) s[0] = 'a';
    if (attr & 0x10) s[0] = 'd';
    if (attr & 0x01) s[1] = 'r';
    if (attr & 0x04) s[2] = 's';
    if (attr & 0x02) s[3] = 'h';
    if (attr & 0x4000) s[3] = 'e';
    return s;
}

std::string TZipCommon::GetMethodName(int method, int flags, uint32_t externalAttr) const {
    // The text comes from the kind's MethodName callback. A kind with no entry or no callback
    // reads "Unsupported".
    const TArcKind* kind = ArcKindOf(ArcType);
    return kind && kind->MethodName ? kind->MethodName(*this, method, flags, externalAttr) : "Unsupported";
}

// Both path and root are turned to '/' first, and root gets a trailing '/', so each prefix test
// below compares like with like.
std::string TZipCommon::GetStoredName(const std::string& path, const std::string& root) const {
    std::string p = ToUnixSlashes(path);
    const std::string r = AppendBackslash(ToUnixSlashes(root));
    switch (StoredDirNames) {
        case sdNone: {
            // sdNone keeps only the last path component.
            const size_t s = p.find_last_of('/');
            return s == std::string::npos ? p : p.substr(s + 1);
        }
        case sdAbsolute:
            return p;
        case sdAbsoluteNoDrv:
        case sdAbsoluteNoRoot: {
            // Everything up to the first ':' is dropped. A "//server/share" path loses its first
            // two components instead: "//srv/share/a/b" becomes "/a/b", and a path with no
            // component after the share becomes empty.
            const size_t colon = p.find(':');
            if (colon != std::string::npos) {
                p = p.substr(colon + 1);
            } else if (p.size() > 2 && p[0] == '/' && p[1] == '/') {
                size_t s = p.find('/', 2);
                s = s == std::string::npos ? p.size() : p.find('/', s + 1);
                p = s == std::string::npos ? std::string() : p.substr(s);
            }
            // sdAbsoluteNoRoot also drops the leading '/', so the "/a/b" above is stored as "a/b".
            if (StoredDirNames == sdAbsoluteNoRoot && !p.empty() && p[0] == '/') p.erase(0, 1);
            return p;
        }
        case sdRelative:
            // The root is stripped without regard to ASCII case, and a path outside the root is
            // stored whole.
            return StartsNoCase(p, r) ? p.substr(r.size()) : p;
        case sdRelativeStoreStart: {
            // The last folder of the root is kept. With root "/data/in" and path "/data/in/x.txt",
            // noSlash is "/data/in", its last '/' is at 5, and the result is "in/x.txt".
            if (!StartsNoCase(p, r)) return p;
            const std::string noSlash = RemoveBackslash(r);
            const size_t s = noSlash.find_last_of('/');
            return p.substr(s == std::string::npos ? 0 : s + 1);
        }
        case sdExplorer_Auto:
        case sdExplorer_UserDefineDefaultDir: {
            const std::string d = AppendBackslash(ToUnixSlashes(DefaultDir));
            // When the given root is DefaultDir itself, the root is stripped. Otherwise only a
            // DefaultDir prefix is removed.
            if (!root.empty() && !d.empty() && LowerAscii(r) == LowerAscii(d))
                return StartsNoCase(p, r) ? p.substr(r.size()) : p;
            if (StartsNoCase(p, d)) return p.substr(d.size());
            return p;
        }
    }
    return p;
}

void TRegisterArc::InitVolumeNumber() {
    FVolumeNumber = 0;
    *VolumeNumber = 0;
    const TKindType* kind = KindTypeOf(ArcType);
    // Kinds without volume naming leave both counters at zero and VolumeLetter unchanged.
    if (!kind || !kind->Volumes) return;
    const TVolumeNaming& naming = *kind->Volumes;
    VolumeLetter = naming.Letter;
    const std::string deflt = naming.DefaultExt;
    if (ArchiveFile.empty()) return;
    const size_t slash = ArchiveFile.find_last_of('/');
    const size_t dot = ArchiveFile.find_last_of('.');
    // Only a dot inside the last path component counts. A name without one takes the kind's
    // DefaultExt.
    std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                          ? ArchiveFile.substr(dot + 1)
                          : deflt;
    size_t digits = 0;
    while (digits < ext.size() && std::isdigit(uint8_t(ext[ext.size() - 1 - digits]))) ++digits;
    // One to nine trailing digits fit an int for stoi. For example, "set.r07" gives digits 2,
    // VolumeNumber 8 and letter 'r'. Names without digits, or with ten or more, start at
    // FirstNumber.
    if (digits > 0 && digits <= 9) {
        *VolumeNumber = std::stoi(ext.substr(ext.size() - digits)) + 1;
        VolumeLetter = ext[0];
    } else {
        *VolumeNumber = naming.FirstNumber;
    }
}

std::string TRegisterArc::GetVolumeName(const std::string& name, int number) {
    // A negative number or an empty name yields an empty string.
    if (number < 0 || name.empty()) return {};
    const size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string file = name.substr(folder.size());
    // The volume number replaces the extension after the last dot.
    const size_t lastDot = file.find_last_of('.');
    // A file name without a dot keeps its whole name as the base.
    const std::string base = lastDot == std::string::npos ? file : file.substr(0, lastDot);
    const std::string lower = [&] {
        std::string s = file;
        for (char& c : s) c = char(std::tolower(uint8_t(c)));
        return s;
    }();
    const TKindType* kind = KindTypeOf(ArcType);
    const bool partNames = kind && kind->Volumes && kind->Volumes->PartNames;
    // "name.partN.rar" keeps its form and digit count, whatever that count
    // ("part1", "part001", "part0001" sets all exist).
    const size_t part = lower.rfind(".part");
    // The name needs ".part", at least four more characters and a ".rar" ending. The number is
    // written as number + 2 in the same width, so "b.part01.rar" with number 3 becomes
    // "b.part05.rar".
    if (partNames && part != std::string::npos &&
        lower.size() >= part + 5 + 4 && lower.compare(lower.size() - 4, 4, ".rar") == 0) {
        const std::string digits = file.substr(part + 5, file.size() - 4 - (part + 5));
        if (!digits.empty() && digits.size() <= 9 &&
            digits.find_first_not_of("0123456789") == std::string::npos) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%0*d", int(digits.size()), number + 2);
            return folder + file.substr(0, part) + ".part" + buf + ".rar";
        }
    }
    int n = number;
    // Changing VolumeLetter here is a side effect that stays after the call. Every call whose
    // number wraps to 0 moves the letter on again, so the order of calls decides the letters.
    if (partNames) {
        // Each wrap of the number moves the letter on: "q" gives ".r00" first,
        // then ".r01" ... ".r99", ".s00".
        n %= 100;
        if (n == 0)
            VolumeLetter = char((VolumeLetter ? VolumeLetter : 'q') + 1);
    }
    // Without a letter, 'r' is used. Numbers of 100 or more (possible only without part names)
    // drop the letter: 7 gives ".r07" and 150 gives ".150".
    const char letter = VolumeLetter ? VolumeLetter : 'r';
    char ext[16];
    if (n < 10)
        std::snprintf(ext, sizeof ext, ".%c0%d", letter, n);
    else if (n < 100)
        std::snprintf(ext, sizeof ext, ".%c%d", letter, n);
    else
        std::snprintf(ext, sizeof ext, ".%d", n);
    return folder + base + ext;
}

bool TZipCommon::RequestVolume(std::string& name, int volumeId) {
    // Volume ids above 999 are refused before any prompt.
    if (volumeId > 999) {
        ReportStatus(name, {msg::MaxVolumes}, "0", TErrorEnds::Entry);
        return false;
    }
    if (name.empty()) {
        ReportStatus(name, {msg::InvalidFileName}, "0", TErrorEnds::Entry);
        return false;
    }
    // A bare file name is joined to the working directory, so the handler and FileExists see a
    // full path. If getcwd fails, the name stays bare.
    if (name.find('/') == std::string::npos) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) name = JoinPath(cwd, name);
    }
    const bool exists = FileExists(name);
    // With a handler, even an existing file is offered to it, so it can change the name or cancel.
    if (OnNextVolume) {
        switch (AskForVolume(OnNextVolume, name, volumeId, exists)) {
            case TVolumeAnswer::Supplied: break;
            case TVolumeAnswer::Cancelled:
                SetCancel(true);
                return false;
            case TVolumeAnswer::Missing:
                ReportStatus(name, {msg::FileNotFound}, "0", TErrorEnds::Entry);
                return false;
        }
    } else if (!exists) {
        // Without a handler, a missing volume can only be reported.
        ReportStatus(name, {msg::EventNotAssigned, "OnNextVolume"}, "0", TErrorEnds::Entry);
        return false;
    }
    // VolumeNumber advances only once a volume is in place.
    ++*VolumeNumber;
    return true;
}

std::string TZipCommon::NextVolumeName(const std::string& name, int& number, bool lastIsArchive,
                                       int lastNumber) {
    ++number;
    // When the last volume carries the archive's own name, reaching lastNumber returns that name
    // instead of a split name.
    if (lastIsArchive && number >= lastNumber) return name;
    return SplitVolumeName(number, name);
}

bool TZipCommon::OpenNextSplitVolume(std::unique_ptr<TStream32>& stream, int number, int lastNumber) {
    // NextVolumeName increments first, so starting at number - 1 makes it produce the name for
    // number itself.
    int n = number - 1;
    VolumeName = NextVolumeName(ArchiveFile, n, true, lastNumber);
    if (!OnNextVolume) {
        ReportStatus(VolumeName, {msg::EventNotAssigned, "OnNextVolume"}, "0", TErrorEnds::Entry);
        *CancelPtr = true;
        return false;
    }
    // The previous volume's stream is closed before the prompt.
    stream.reset();
    // n already equals number here, so this second call gives the split name for number + 1.
    if (ZipFlags == 1 && VolumeName == ArchiveFile) VolumeName = NextVolumeName(ArchiveFile, n, false, 0);
    return AskAndOpenVolume(stream, number, number, true, false);
}

bool TZipCommon::AskAndOpenVolume(std::unique_ptr<TStream32>& stream, int number, int volumeId, bool askAlways,
                                  bool asTempStream) {
    // No prompt is made once cancelled. Otherwise the handler is asked when askAlways is set or
    // the volume file is absent.
    if (!GetCancel() && (askAlways || !FileExists(VolumeName))) {
        switch (AskForVolume(OnNextVolume, VolumeName, volumeId, FileExists(VolumeName))) {
            case TVolumeAnswer::Supplied: break;
            // A cancel does not return here. It falls through, skips the open, and is reported as
            // UserCanceled below.
            case TVolumeAnswer::Cancelled: *CancelPtr = true; break;
            case TVolumeAnswer::Missing:
                ReportStatus(VolumeName, {msg::FileNotFound}, "0", TErrorEnds::Entry);
                return false;
        }
    }
    if (!GetCancel()) {
        std::unique_ptr<TFileStream32> s;
        // Either kind of stream is opened read-only and denies others write access. The temp
        // variant also gets this object.
        if (asTempStream)
            s = std::make_unique<TTempFileStream>(this, fmOpenRead | fmShareDenyWrite, VolumeName, "");
        else
            s = std::make_unique<TFileStream32>(VolumeName, fmOpenRead | fmShareDenyWrite);
        // VolumeNumber, ArchiveSize and stream change only after a successful open. On failure the
        // caller's stream stays empty, since OpenNextSplitVolume has already reset it.
        if (s->IsOpen()) {
            *VolumeNumber = number;
            ArchiveSize = s->GetSize();
            stream = std::move(s);
            return true;
        }
    }
    // One report covers both a cancel and a file that could not be opened.
    ReportStatus(VolumeName, {GetCancel() ? msg::UserCanceled : msg::ErrorOpening}, "0", TErrorEnds::Entry);
    return false;
}

}  // namespace telvo::arc
