#pragma once
// Free routines shared by the archive components: CRCs, DOS and Unix dates,
// stored-name conversions, small header readers and percentages.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"  // GetLE16/32/64, PutLE16/32/64
#include "common/text.h"

namespace telvo::arc {

class TStream32;

using TDateTime = double;  // days since 1899-12-30, time as the fraction

// ---- CRC ------------------------------------------------------------------
inline constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;
extern const uint32_t CrcTable32[256];
extern const uint16_t CrcTable16[256];

// The running registers live in the component or stream that checks its
// data; these routines only advance a register handed to them, so any number
// of threads may use them at once.
inline uint32_t Crc32Byte(uint8_t b, uint32_t crc) {
    return CrcTable32[(crc ^ b) & 0xFF] ^ (crc >> 8);
}
// The register after length more bytes (no start value or inversion applied).
uint32_t UpdateCrc32(uint32_t crc, const void* buf, long length);
uint32_t UpdateCrc16(uint32_t crc, const void* buf, long length);
inline void UpdateCrc32(const void* buf, long length, uint32_t& crc) { crc = UpdateCrc32(crc, buf, length); }
inline void UpdateCrc16(const void* buf, long length, uint32_t& crc) { crc = UpdateCrc16(crc, buf, length); }
// Plain CRC-32 of a buffer, start value and inversion applied.
uint32_t Crc32Of(const void* buf, size_t length);
// The gzip trailer's CRC-32 carried on over length more bytes, as zlib's
// crc32() counts it (0 to start, no inversion by the caller); the fastest
// routine the machine offers.
uint32_t GzipCrc32(uint32_t crc, const void* buf, size_t length);

// ---- dates ----------------------------------------------------------------
inline constexpr TDateTime kDosEpochDate = 29221.0 + 1.0 / 1440.0;  // 1980-01-01 00:01

bool TryEncodeDosDate(int year, int month, int day, TDateTime& value);
TDateTime EncodeDosDate(int year, int month, int day);
TDateTime DosDateTimeToDateTime(uint32_t dosDateTime);
// Local date value to DOS date (high word) and time (low word).
uint32_t DateTimeToDosDateTime(TDateTime value);
// Seconds since 1970 UTC (a file's modification time) to a local DOS date-time.
uint32_t FileTimeToDosDateTime(int64_t unixSeconds);
// Local DOS date-time back to seconds since 1970 UTC.
int64_t DosDateTimeToFileTime(uint32_t dosDateTime);
inline uint32_t SwapWords(uint32_t v) { return (v << 16) | (v >> 16); }
int64_t DateTimeToUnixTime(TDateTime local);
TDateTime UnixTimeToDateTime(int64_t seconds);
TDateTime LocalToUtc(TDateTime value);
TDateTime UtcToLocal(TDateTime value);
TDateTime NowDateTime();

// ---- octal fields of tar headers --------------------------------------------
uint64_t OctalToInt(std::string_view text);
void IntToOctal(uint64_t value, int width, bool zeroEnd, char* buffer);

// ---- paths and stored names (file system paths use "/") ---------------------
std::string JoinPath(const std::string& folder, const std::string& name);
std::string AppendBackslash(const std::string& path);  // trailing "/"
std::string RemoveBackslash(const std::string& path);
std::string NormalizeSlashes(const std::string& name);
std::string ToDosSlashes(std::string name);
std::string ToUnixSlashes(std::string name);
// Stored names are CP437 unless marked UTF-8; in memory names are UTF-8.
std::string Cp437ToUtf8(std::string_view s);
std::string Utf8ToCp437(std::string_view s);
std::string OemToAnsiName(const std::string& name, bool translate);
std::string AnsiToOemName(const std::string& name, bool translate);
std::string ToArchiveName(const std::string& name, bool translate);
// A zip entry name as read: flag bit 11 marks UTF-8, other names are CP437.
std::string ZipNameToUtf8(const std::string& stored, uint16_t flags, bool translate);
int FirstDotPos(const std::string& name);
std::string LowerAscii(std::string s);
// The folder part of a path or stored name with its trailing "/" (empty when
// it has none), and the name after it.
inline std::string FolderOf(std::string_view path) { return telvo::ExtractFilePath(path); }
inline std::string FileOf(std::string_view path) { return telvo::ExtractFileName(path); }
std::string ChangeFirstExt(const std::string& name, const std::string& ext);
std::string SplitAt(std::string& text, char separator);
void SplitToStrings(const std::string& text, std::vector<std::string>& list);
bool DirExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool FileExists(const std::string& path);
bool IsFileWriteable(const std::string& path);
// Why something under the name cannot be an archive file: empty for a
// regular file or nothing at all, the system's words for a folder, else
// that it is no regular file (a pipe, a device, a socket).
std::string NotAFileReason(const std::string& path);
// The system's words for an errno; empty for 0.
std::string SystemErrorText(int error);
// Why path could not be opened as an archive: that it is no regular file
// (a pipe is never opened), else the system's words for error.
std::string OpenFailureReason(const std::string& path, int error);
// Closes a second handle of fd's file, as the last close would: a file
// system that writes at the close (NFS, FUSE) says there what it could not
// write, while fd, and any lock on it, stays open. A file is checked so
// before it takes its final name. False, errno set, when that close failed.
bool FlushedByClose(int fd);
bool IsDirTreeEmpty(const std::string& folder);
bool CreateDirTree(const std::string& path);
// Windows path forms as stored names may carry them.
bool IsUncPath(const std::string& path);
bool IsDriveRootedPath(const std::string& path);
uint32_t MaskAttributes(uint32_t attr);

// ---- tar headers --------------------------------------------------------------
uint32_t TarHeaderChecksum(const uint8_t block[512]);
bool IsTarHeader(const uint8_t block[512]);

// ---- UU and XX parts, ARJ passwords -------------------------------------------
enum TNextVolumeName : uint8_t { nvChangeFilename, nvChangeExt };
std::string MakeVolumeName(const std::string& name, int number, TNextVolumeName mode, bool shortNames);
std::string ShiftChars(bool subtract, const std::string& text, int amount);

// Loads an outside archive library; nullptr when it is missing.
void* LoadArchiverDll(const std::string& fileName);

// ---- header bytes -----------------------------------------------------------
bool ReadStringAt(TStream32& stream, int64_t& offset, int length, std::string& text);
bool CompareBytes(const void* a, const void* b, size_t length);
bool ReadZString(TStream32& stream, int64_t& offset, std::string& text);
bool ReadFixedString(TStream32& stream, int length, std::string& text);
bool IsGzipFamilyMagic(uint16_t firstWordLE);

// ---- numbers --------------------------------------------------------------
uint8_t Percent64(int64_t part, int64_t whole);
uint8_t Percent(uint32_t a, uint32_t b);
int Ratio64(int64_t unpacked, int64_t packed);
int Ratio(double unpacked, double packed);

// ---- deflate variant names --------------------------------------------------
std::string DeflateLevelName(int flags);
std::string Deflate64LevelName(int flags);

// Little-endian field access for byte records.
using telvo::GetLE16;
using telvo::GetLE32;
using telvo::GetLE64;
using telvo::PutLE16;
using telvo::PutLE32;
using telvo::PutLE64;

}  // namespace telvo::arc
