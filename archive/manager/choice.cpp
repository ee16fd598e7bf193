#include "archive/manager/choice.h"

#include <cmath>
#include <cstdio>

#include "archive/engine/arckinds.h"
#include "archive/manager/cmdruns.h"
#include "archive/manager/listing.h"

namespace telvo::zipman {

using namespace arc;

bool WriterBuilt(Writer writer) {
    switch (writer) {
        case Writer::Zip:
        case Writer::ZipSplitter:
        case Writer::Jar:
        case Writer::Tar:
        case Writer::GZip:
        case Writer::Cab:
        case Writer::Lha:
        case Writer::Bh: return true;
        case Writer::None: break;
    }
    return false;
}

Writer WriterFor(TArcType kind) {
    Writer w = Writer::None;
    switch (kind) {
        case atBh: w = Writer::Bh; break;
        case atCab: w = Writer::Cab; break;
        case atJar: w = Writer::Jar; break;
        case atLha:
        case atLzh: w = Writer::Lha; break;
        case atTar: w = Writer::Tar; break;
        case atZip:
        case atZipMV: w = Writer::ZipSplitter; break;
        default: break;  // gzip holds one file: nothing to add or delete
    }
    return WriterBuilt(w) && KindCan(kind, kcAdd) ? w : Writer::None;
}

TArcType KindAfterWrite(TArcType kind) { return kind == atZip ? atZipMV : kind; }

Extractor ExtractorFor(TArcType kind) {
    if (!KindCan(kind, kcExtract)) return Extractor::None;
    switch (kind) {
        case atAce: return Extractor::UnAce;
        case atArc:
        case atArcExe: return Extractor::UnArc;
        case atArj:
        case atArjExe: return Extractor::UnArj;
        case atBh:
        case atBhExe: return Extractor::UnBh;
        case atCab: return Extractor::UnCab;
        case atGZip: return Extractor::UnGZip;
        case atJar: return Extractor::UnJar;
        case atLha:
        case atLhaExe:
        case atLzh:
        case atLzhExe: return Extractor::UnLha;
        case atRar:
        case atRarExe: return Extractor::UnRar;
        case atTar: return Extractor::UnTar;
        case atZip:
        case atZipExe:
        case atZipDS:
        case atZipMV: return Extractor::UnZip;
        case atUUE: return Extractor::UUDecode;
        case atZoo: return Extractor::UnZoo;
        default: return Extractor::None;  // ACE and CAB self-extractors
    }
}

Enabling EnableMenus(TArcType kind, bool busy) {
    Enabling e;
    if (busy || !IsArchiveType(kind)) return e;
    e.close = true;
    // A cabinet is written whole by New; it takes no later additions.
    const bool writable = kind != atCab && WriterFor(kind) != Writer::None;
    e.add = writable;
    e.remove = writable && KindCan(kind, kcDelete);
    e.extract = ExtractorFor(kind) != Extractor::None;
    e.test = TesterRuns(kind);
    e.comment = KindCan(kind, kcComment) && SupportsComments(kind);
    return e;
}

std::string FilesExtractedText(int count) { return "Files Extracted: " + std::to_string(count); }
std::string DeletedText(int count) { return "Deleted : " + std::to_string(count) + " files"; }
std::string FilesCompressedText(int count) { return "Files Compressed: " + std::to_string(count); }
std::string FilesAddedText(int count) { return "Files added/revised: " + std::to_string(count); }

std::string OverwriteArchiveText(const std::string& fileName) {
    return fileName + ": already exists...\n\nOVERWRITE?\n(will be moved to the Trash)";
}

std::string ReplaceText(const ReplaceSide& old, const ReplaceSide& replacement) {
    auto side = [](const ReplaceSide& s) {
        return "   " + s.fileName + "\n   Size: " + std::to_string(s.size) + "\n   Date: " + DateText(s.date) +
               "\n   Attr: " + s.attrText + "  (" + std::to_string(s.attr) + ")";
    };
    return "REPLACE:\n" + side(old) + "\n\nWITH:\n" + side(replacement);
}

std::string DiskSizeText(int64_t size, const std::string& thousands) {
    if (size < 0) return "not available";
    std::string digits = std::to_string(size), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += thousands;
        out += digits[i];
    }
    return out;
}

std::string ClearDiskText(const std::string& drive, int64_t required, int64_t free, int64_t total) {
    return "Drive: " + drive + "\nRequired space: " + DiskSizeText(required) +
           "\nFree space   : " + DiskSizeText(free) + "\nDisk capacity: " + DiskSizeText(total) +
           "\n\nInsert coding for floppy format or erase files here...\n\n"
           "NOTE: In this demo, you'll have to select cancel or\n"
           "manually erase the files from the diskette before\npressing Ok\n\n(OnClearDiskette event...)";
}

std::string NestedTarText(const std::string& fileName) {
    return "OnNestedTarFile Event (main)\n\nFile: " + fileName +
           "\nCompressed file is a tar archive.\n\nDecompress the tar archive?";
}

std::string ElapsedTimeText(double seconds, bool fromLister, int64_t totalBytes, const std::string& thousands) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Seconds: %g", seconds);
    std::string text = buf;
    if (!fromLister) {
        const double rate = seconds > 0 ? double(totalBytes) / seconds : double(totalBytes);
        text += "\nBytesPerSec: " + DiskSizeText(int64_t(std::llround(rate)), thousands);
    }
    return text + "\n\nOnElapsedTime event";
}

}  // namespace telvo::zipman
