#pragma once
// Shared helpers of the archive format tests: byte builders for hand-made
// headers and a recorder of what a lister reports.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <sys/resource.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <csignal>

#include "../../engine/tests/testutil.h"
#include "archive/engine/codecs.h"
#include "archive/engine/compressor.h"
#include "archive/engine/drives.h"
#include "archive/formats/arclister.h"

namespace telvo::arc::test {

// Every regular file under root by its relative path.
inline std::map<std::string, Bytes> Tree(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, Bytes> t;
    if (!fs::exists(root)) return t;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) t[fs::relative(e.path(), root).string()] = ReadFileBytes(e.path().string());
    return t;
}

// File names as a user types them, with letters beyond ASCII: Western,
// Cyrillic and Japanese ones and signs no DOS code page holds, in folders
// too, and one plain name.
inline const std::vector<std::string>& TypedNames() {
    static const std::vector<std::string> names = {
        "Zürich é.txt",   "Größe naïve.txt", "ça va/déjà vu.txt", "Привет мир.txt", "Ёлка/шары.txt",
        "漢字.txt",       "表/ソフト.txt",   "€ – “quoted”.txt",   "plain.txt",
    };
    return names;
}

// Each of names as a file under root that holds its own name.
inline void WriteNamedFiles(const std::string& root, const std::vector<std::string>& names) {
    namespace fs = std::filesystem;
    for (const std::string& n : names) {
        const fs::path p = fs::path(root) / n;
        fs::create_directories(p.parent_path());
        WriteFileBytes(p.string(), Bytes(n.begin(), n.end()));
    }
}

// While it lives, every write past bytes fails (EFBIG) the way a full
// disk fails it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FPrev = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = FOld;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FPrev);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit FOld {};
    void (*FPrev)(int) = nullptr;
};

// Little-endian byte builder for hand-made archive headers.
struct Builder {
    Bytes b;
    Builder& u8(uint32_t v) { b.push_back(uint8_t(v)); return *this; }
    Builder& u16(uint32_t v) { u8(v); return u8(v >> 8); }
    Builder& u32(uint32_t v) { u16(v); return u16(v >> 16); }
    Builder& str(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
    Builder& fixed(const std::string& s, size_t n) {
        std::string t = s;
        t.resize(n, '\0');
        return str(t);
    }
    Builder& bytes(const Bytes& d) { b.insert(b.end(), d.begin(), d.end()); return *this; }
    Builder& zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
    size_t size() const { return b.size(); }
};

// The bytes packed by the engine's LZH coder with a window of dicBits;
// empty when it fails. unpackable: the coder found them not worth packing.
inline Bytes LzhEncodeBytes(const Bytes& in, int dicBits, bool* unpackable = nullptr) {
    Bytes out;
    size_t pos = 0;
    TDecoderIO io;
    io.Read = [&](uint8_t* b, int n) {
        const int k = int(std::min<size_t>(size_t(n), in.size() - pos));
        std::copy_n(in.begin() + long(pos), k, b);
        pos += size_t(k);
        return k;
    };
    io.Write = [&](const uint8_t* b, int n) {
        out.insert(out.end(), b, b + n);
        return true;
    };
    bool tooBig = false;
    if (!LzhEncodeData(io, dicBits, tooBig)) out.clear();
    if (unpackable) *unpackable = tooBig;
    return out;
}

// A raw deflate stream of data.
inline Bytes RawDeflate(const Bytes& data, int level = 6) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A hand-made BH entry: data as given, sizes and CRC from plain.
inline Bytes BhEntry(const std::string& name, const Bytes& data, const Bytes& plain, uint8_t method = 0,
                     const Bytes& extra = {}, uint8_t flags = 0, uint16_t attr = 0) {
    Builder b;
    b.u32(0x07054842).u16(uint32_t(37 + name.size() + extra.size())).u8(37).u8(7).u8(0).u8(flags).u8(method);
    b.u32(0x5865528F).u32(uint32_t(data.size())).u32(uint32_t(plain.size()));
    b.u32(uint32_t(crc32(0, plain.data(), uInt(plain.size())))).u16(attr).u32(0);
    b.u16(uint32_t(name.size())).u16(uint32_t(extra.size())).str(name).bytes(extra).bytes(data);
    return b.b;
}

struct Listed {
    std::string Name;
    int64_t Packed = 0, Unpacked = 0;
    uint32_t Crc = 0;
    bool Encrypted = false;
    uint16_t Method = 0;
    std::string MethodName;
    uint32_t ExternalAttr = 0;
    int64_t Offset = 0;
    int FileNum = 0;
    std::string Comment;
    std::string Volume;
    TDateTime Date = 0;
    bool Link = false;
    std::string LinkTarget;
};

struct Listing {
    bool Result = false;
    TArcType Kind = atNA;
    std::vector<Listed> Entries;
    std::vector<int> Errors;
    bool Totals = false;
    int64_t TotalUnpacked = 0, TotalPacked = 0;
    int NumFiles = -1;
    std::vector<std::string> Names() const {
        std::vector<std::string> n;
        for (const auto& e : Entries) n.push_back(e.Name);
        return n;
    }
    const Listed* Find(const std::string& name) const {
        for (const auto& e : Entries)
            if (e.Name == name) return &e;
        return nullptr;
    }
};

// Lets the writer replace every entry it is asked about.
inline void ReplaceWithoutAsking(TCustomCClass& w) {
    w.OnReplaceFile = [](const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t, uint32_t,
                         uint32_t, bool& replace) { replace = true; };
}

// Rewrites the archive with a writer of class W (sw over spec, replacing
// without asking); the writer's count.
template <class W>
int RewriteArchive(const std::string& archive, TSwitch sw, const std::vector<std::string>& spec) {
    W w;
    w.SetArchiveFile(archive);
    w.Switch = sw;
    w.FileSpec = spec;
    ReplaceWithoutAsking(w);
    return w.Compress();
}

// Lists path with a fresh lister; configure may change its settings.
template <class F>
Listing ListArchive(const std::string& path, F configure) {
    TArcLister l;
    l.SetArchiveFile(path);
    Listing r;
    r.Kind = l.ArcType;
    l.OnRead = [&](int64_t offset, int fileNum) {
        const TCurrentEntry& c = l.Current();
        Listed e;
        e.Name = c.FileName;
        e.Packed = c.PackedSize;
        e.Unpacked = c.UnpackedSize;
        e.Crc = c.FileCRC;
        e.Encrypted = c.Encrypted;
        e.Method = c.MethodNumber;
        e.MethodName = c.MethodName;
        e.ExternalAttr = c.ExternalAttr;
        e.Offset = offset;
        e.FileNum = fileNum;
        e.Comment = c.FileComment;
        e.Volume = c.EntryVolume;
        e.Date = c.FileDate;
        e.Link = c.Link;
        e.LinkTarget = c.LinkTarget;
        r.Entries.push_back(e);
    };
    l.OnError = [&](const std::string&, const std::string&, const std::string&, int code) {
        r.Errors.push_back(code);
    };
    l.OnTotals = [&](int64_t unpack, int64_t pack, int, int num) {
        r.Totals = true;
        r.TotalUnpacked = unpack;
        r.TotalPacked = pack;
        r.NumFiles = num;
    };
    configure(l);
    r.Result = l.Activate();
    return r;
}
inline Listing ListArchive(const std::string& path) {
    return ListArchive(path, [](TArcLister&) {});
}

// The archive with extended headers after each basic header (main and
// file headers): each a size, its data and its CRC-32, then a size of 0.
inline Bytes WithArjExtHeaders(const Bytes& arj, const std::vector<std::string>& exts) {
    Builder out;
    size_t p = 0;
    bool main = true;
    while (p + 4 <= arj.size() && GetLE16(arj.data() + p) == 0xEA60) {
        const uint16_t basic = GetLE16(arj.data() + p + 2);
        if (basic == 0) break;
        const size_t afterCrc = p + 4 + basic + 4;
        // The tool wrote extended headers itself: no archive of known form,
        // and the caller's checks fail on the empty answer.
        if (GetLE16(arj.data() + afterCrc) != 0) return {};
        out.bytes(Bytes(arj.begin() + long(p), arj.begin() + long(afterCrc)));
        for (const std::string& e : exts) {
            out.u16(uint32_t(e.size())).str(e);
            out.u32(Crc32Of(reinterpret_cast<const uint8_t*>(e.data()), e.size()));
        }
        out.u16(0);
        p = afterCrc + 2;
        if (!main) {
            const size_t packed = GetLE32(arj.data() + afterCrc - 4 - basic + 12);
            out.bytes(Bytes(arj.begin() + long(p), arj.begin() + long(p + packed)));
            p += packed;
        }
        main = false;
    }
    out.bytes(Bytes(arj.begin() + long(p), arj.end()));  // the end mark
    return out.b;
}

// A zip set spanned over removable disks. zip -s writes the bytes each disk
// of a spanned set holds; every disk shows them under the archive's one
// name, and the fake drive answers the label of the disk inserted last.
struct SpannedSet {
    TempDir dir;
    std::vector<Bytes> disks;
    std::string path;  // the archive on the drive
    int inserted = 0;
    std::shared_ptr<TFakeDriveInfo> drive = std::make_shared<TFakeDriveInfo>();
    std::vector<std::string> asked;  // "last", "first" or the number of the disk

    SpannedSet() {
        std::filesystem::create_directories(dir.file("src"));
        std::filesystem::create_directories(dir.file("drive"));
        path = dir.file("drive/set.zip");
        drive->Script = [this](const std::string&, int) {
            TDriveFacts f;
            f.DriveType = 2;
            f.RemovableType = 7;
            f.DiskPresent = inserted > 0;
            char label[32];
            std::snprintf(label, sizeof label, "PKBACK# %.3d", inserted);
            f.VolumeLabel = label;
            return f;
        };
        SetDriveInfoProvider(drive);
    }
    // Zips files of the "src" folder with the options into 64 KiB disks.
    bool Make(const std::vector<std::string>& files, const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {"zip", "-q", "-s", "64k"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(dir.file("split.zip"));
        argv.insert(argv.end(), files.begin(), files.end());
        if (RunTool(argv, dir.file("src")) != 0) return false;
        for (int n = 1; std::filesystem::exists(dir.file(VolumeFile(n))); ++n)
            disks.push_back(ReadFileBytes(dir.file(VolumeFile(n))));
        disks.push_back(ReadFileBytes(dir.file("split.zip")));
        return disks.size() > 1;
    }
    ~SpannedSet() { SetDriveInfoProvider(nullptr); }
    int Last() const { return int(disks.size()); }
    void Insert(int n) {
        WriteFileBytes(path, disks.at(size_t(n - 1)));
        inserted = n;
    }
    // Disk handlers that insert the disk asked for.
    void Answer(TZipCommon& c) {
        c.OnGetZipLastDisk = [this](bool& cancel) {
            asked.push_back("last");
            Insert(Last());
            cancel = false;
        };
        c.OnGetZipFirstDisk = [this](bool& cancel) {
            asked.push_back("first");
            Insert(1);
            cancel = false;
        };
        c.OnGetZipNextDisk = [this](const std::string& number, bool& cancel) {
            asked.push_back(number);
            Insert(std::stoi(number));
            cancel = false;
        };
    }
    static std::string VolumeFile(int n) {
        char ext[32];
        std::snprintf(ext, sizeof ext, "split.z%02d", n);
        return ext;
    }
};

// So many entries that the directory runs over two disks.
struct WideDirectorySet : SpannedSet {
    std::vector<std::string> names;
    bool made = false;
    WideDirectorySet() {
        for (int i = 0; i < 800; ++i) {
            names.push_back("file_with_a_rather_long_name_number_" + std::to_string(i) + ".txt");
            WriteFileText(dir.file("src/" + names.back()), "content " + std::to_string(i));
        }
        made = Make(names);
    }
};

// Three files over several disks: a stored one and a deflated one that run
// across disk ends, and a small one; handlers insert the disk asked for.
struct SpannedSample : SpannedSet {
    Bytes stored = RandomBytes(100000, 11), text = SampleData(300000, 12), small = SampleData(900, 13);
    bool made = false;
    SpannedSample() {
        WriteFileBytes(dir.file("src/stored.bin"), stored);
        WriteFileBytes(dir.file("src/text.txt"), text);
        WriteFileBytes(dir.file("src/small.txt"), small);
        made = Make({"stored.bin", "text.txt", "small.txt"}, {"-n", ".bin"});
    }
};

// What one extractor run reported: its count, a verdict per entry (keyed by
// the name OnEnd gives, or its file name only), the errors and the volumes
// OnNextVolume was asked for.
struct ExtractOutcome {
    int Count = 0;
    std::map<std::string, bool> Verdicts;
    std::vector<int> Errors;
    // Each report as (code, extended text), in the order of Errors.
    std::vector<std::pair<int, std::string>> Reports;
    std::vector<std::string> Asked;
    int PasswordAsks = 0;
};

template <class T, class F>
ExtractOutcome RunExtractor(const std::string& archive, const std::string& outDir, bool test, bool byFileName,
                            F configure) {
    T u;
    u.SetArchiveFile(archive);
    u.SetExtractDir(outDir);
    ExtractOutcome r;
    u.OnEnd = [&](const std::string& name, bool pass) {
        r.Verdicts[byFileName ? std::string(std::filesystem::path(name).filename()) : name] = pass;
    };
    u.OnError = [&](const std::string&, const std::string& extended, const std::string&, int c) {
        r.Errors.push_back(c);
        r.Reports.emplace_back(c, extended);
    };
    u.OnNextVolume = [&](std::string& name, int, bool, bool&) {
        r.Asked.push_back(std::filesystem::path(name).filename());
    };
    configure(u);
    r.Count = test ? u.Test() : u.Extract();
    return r;
}

// Runs op, which must not wait on the pipe at path: should it open the pipe
// after all, the pipe's other end is opened once the guard's generous time
// has passed, so that the test ends and fails instead of hanging.
inline bool EndsWithoutWaitingOn(const std::string& path, const std::function<void()>& op) {
    auto run = std::async(std::launch::async, op);
    if (run.wait_for(std::chrono::seconds(120)) == std::future_status::ready) {
        run.get();
        return true;
    }
    const int other = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    run.wait();
    if (other >= 0) ::close(other);
    return false;
}

// An archive that a peer program makes in the sources' folder, "@" in argv
// standing for its path: the maker of a table of archive kinds.
template <class Sources>
std::function<std::string(const Sources&)> MadeByTool(std::vector<std::string> argv, std::string archive) {
    return [argv = std::move(argv), archive = std::move(archive)](const Sources& s) {
        std::vector<std::string> a = argv;
        for (auto& arg : a)
            if (arg == "@") arg = s.d.file(archive);
        EXPECT_EQ(RunTool(a, s.Src()), 0) << a[0];
        return s.d.file(archive);
    };
}

}  // namespace telvo::arc::test
