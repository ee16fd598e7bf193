#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "archive/engine/arcbase.h"

namespace telvo::arc {

namespace {
constexpr int kTempCopyBlock = 100000;

bool SameFileSystem(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    auto folder = [](const std::string& p) {
        const size_t s = p.find_last_of('/');
        return s == std::string::npos ? std::string(".") : (s == 0 ? std::string("/") : p.substr(0, s));
    };
    return ::stat(folder(a).c_str(), &sa) == 0 && ::stat(folder(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev;
}

int64_t CopyInBlocks(TStream32& self, TStream32& source, int64_t count, bool* cancel) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    std::vector<uint8_t> buf(size_t(std::clamp<int64_t>(count, 1, kTempCopyBlock)));
    int64_t left = count;
    while (left > 0) {
        PumpMessages();
        if (cancel && *cancel) break;
        const int n = int(std::min<int64_t>(left, int64_t(buf.size())));
        source.ReadBuffer(buf.data(), n);
        self.WriteBuffer(buf.data(), n);
        left -= n;
    }
    return count;
}
}  // namespace

TTempFileStream::TTempFileStream(TZipCommon* owner, uint16_t mode, const std::string& name,
                                 const std::string& folder)
    : TFileStream32(mode == fmCreate ? owner->GetTempFilename(folder) : name,
                    mode == fmCreate ? fmOpenReadWrite : mode),
      Owner(owner),
      OpenMode(mode) {
    TempName = FileName();
    DeleteMode = owner->DeleteOptions;
    FCancel = owner->CancelPtr;
    FBytesLeft = &owner->BytesToDo;
    if (mode == fmCreate) {
        TargetName = name;
        IsNew = true;
    }
}

TTempFileStream::~TTempFileStream() {
    try {
        Finish();
    } catch (...) {
    }
}

int TTempFileStream::Read(void* buffer, int count) {
    const int n = THandleStream32::Read(buffer, count);
    if (n > 0 && Owner->BytesToDo > 0 && !IsNew) {
        Owner->BytesToDo -= count;
        Owner->DoTmpFileProgress(this);
    }
    return n;
}

int64_t TTempFileStream::CopyFrom(TStream32& source, int64_t count) {
    return CopyInBlocks(*this, source, count, Owner->CancelPtr);
}

bool TTempFileStream::Finish() {
    if (FDone) return true;
    FDone = true;
    if (!IsNew) return true;  // the destructor closes an old archive
    bool ok = false;
    const bool cancelled = Owner->GetCancel();
    if (!cancelled && FReplace && !TargetName.empty() && FHandle >= 0) {
        const bool flushed = ::fsync(FHandle) == 0;
        ::close(FHandle);
        FHandle = -1;
        bool cancel = Owner->GetCancel();
        Owner->DoTmpFileMoveBegin(TargetName, TempName, cancel);
        if (cancel) *Owner->CancelPtr = true;
        if (flushed && !Owner->GetCancel()) {
            ok = Owner->MoveTempFile(nullptr, TargetName, SameFileSystem(TempName, TargetName), TempName);
            if (Owner->ArchiveSize > 65536) Owner->DoTmpFileMoveEnd();
        }
    }
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    ::unlink(TempName.c_str());
    return ok;
}

TTempMemStream::TTempMemStream(TZipCommon* owner, uint16_t mode, const std::string& name)
    : Owner(owner) {
    FCancel = owner->CancelPtr;
    if (mode == fmCreate) {
        TargetName = name;
        TempName = "NoName";
        IsNew = true;
    } else {
        TempName = name;
    }
}

TTempMemStream::~TTempMemStream() {
    try {
        Finish();
    } catch (...) {
    }
}

int64_t TTempMemStream::CopyFrom(TStream32& source, int64_t count) {
    return CopyInBlocks(*this, source, count, Owner->CancelPtr);
}

bool TTempMemStream::Finish() {
    if (FDone) return true;
    FDone = true;
    if (!IsNew || Owner->GetCancel() || !FReplace || TargetName.empty()) return !IsNew;
    bool cancel = false;
    Owner->DoTmpFileMoveBegin(TargetName, TempName, cancel);
    if (cancel) *Owner->CancelPtr = true;
    bool ok = false;
    if (!Owner->GetCancel()) ok = Owner->MoveTempFile(this, TargetName, false, "NoName");
    Owner->DoTmpFileMoveEnd();
    return ok;
}

}  // namespace telvo::arc
