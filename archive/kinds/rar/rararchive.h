#pragma once
// A RAR archive read entry by entry: RAR 1.5-4.x and RAR 5 block headers
// (enciphered ones too), self-extracting archives (the marker found past
// the stub), volume sets in both namings opened at any volume, solid
// streams, and each entry's data decoded through the matching decoder and
// deciphered with the password it asks for. Checks are the caller's: it
// hashes what the sink receives and asks Verify.
//
//   TRarArchive a;
//   a.OnVolume = ...;      // may rename or refuse the next volume
//   a.OnPassword = ...;
//   if (a.Open(path) == TRarStatus::Ok)
//       while (a.Next(e) == TRarStatus::Ok) a.Process(&sink);

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/kinds/rar/rarbits.h"

namespace telvo::arc::rar {

enum class TRarStatus {
    Ok,
    End,              // no entry follows
    BadArchive,       // no marker, or a header that cannot be read
    BadData,          // packed data the decoder refuses, or a failed check
    Unsupported,      // a method or version this reader does not decode
    MissingPassword,  // a password was needed and none was given
    BadPassword,      // the password does not fit
    BrokenChain,      // the next volume was refused or cannot be opened
    NoMemory,
    Read,             // a read failed or a volume ends early
    Open,             // the archive cannot be opened
    Stopped,          // the sink asked to stop
};

struct TRarEntry {
    std::string Name;  // UTF-8, "/" between folders
    uint64_t UnpSize = 0;
    bool UnknownSize = false;
    uint64_t PackSize = 0;  // of all its parts read so far
    uint32_t Crc = 0;
    bool HasCrc = false;
    uint8_t Hash[32] = {};  // BLAKE2sp, RAR 5
    bool HasHash = false;
    uint32_t DosTime = 0;
    int64_t MTime = 0;  // Unix seconds
    uint8_t HostOS = 0;  // RAR 4 numbering: 3 Unix, 2 Windows
    uint32_t Attr = 0;
    bool Dir = false;
    bool Link = false;
    // RAR 5's redirection: 1 Unix link, 2 Windows link, 3 junction, 4 hard
    // link, 5 a copy of an earlier file; the target as stored (UTF-8). A
    // RAR 4 link keeps its target as its data instead.
    uint8_t Redirect = 0;
    std::string RedirectTarget;
    bool Encrypted = false;
    bool SplitBefore = false, SplitAfter = false;
    bool Solid = false;  // continues the stream of the entry before
    uint8_t Version = 0;  // 15, 20, 26, 29, 36; 50 for RAR 5
    uint8_t Method = 0;   // 0x30 stored .. 0x35
    uint64_t Dictionary = 0;
};

struct TRarFlags {
    bool Rar5 = false;
    bool Volume = false;
    bool Solid = false;
    bool HeadersEncrypted = false;
    bool FirstVolume = false;
};

class TRarArchive {
public:
    TRarArchive();
    ~TRarArchive();
    TRarArchive(const TRarArchive&) = delete;
    TRarArchive& operator=(const TRarArchive&) = delete;

    // Asked with the name of the next volume before it opens; may change
    // the name; false refuses it.
    std::function<bool(std::string& name)> OnVolume;
    // Asked for the password when an enciphered entry or header needs one,
    // and again after the one given failed; false: none.
    std::function<bool(std::string& password)> OnPassword;

    // Opens the archive; a later volume of a set whose first volume is
    // beside it opens that first volume instead.
    TRarStatus Open(const std::string& path);
    const TRarFlags& Flags() const;
    // The volume being read.
    const std::string& VolumeName() const;

    // The next entry (folders and files; parts continued from an earlier
    // volume belong to their entry and are not listed). The data of an
    // entry not processed is passed over (decoded in a solid stream).
    TRarStatus Next(TRarEntry& entry);
    // Decodes the current entry's data into sink (null: decoded only, for
    // a test or a solid stream); the entry's stored check is in Entry()
    // once this returns (the last part's).
    TRarStatus Process(TUnpackSink* sink);
    const TRarEntry& Entry() const;
    // Puts the current entry back, to be processed again after its password
    // failed (its data or its check said so); the password is asked for
    // anew. False when it cannot be read again: when it goes on with the
    // solid stream of the entries before it, or when its data ran on into
    // another volume.
    bool RetryWithNewPassword();
    // Whether the data passed to the sink has the stored check (CRC-32 and
    // the BLAKE2sp hash as given; MACs of enciphered entries are taken).
    bool Verify(uint32_t crc, const uint8_t* hash) const;

    struct TState;  // defined and used in rararchive.cpp only

private:
    std::unique_ptr<TState> F;
};

// The first volume of the set name belongs to: "x.partN.rar" with N = 1 of
// the same digit count, "x.rNN" gives "x.rar"; empty when not a later volume's name.
std::string FirstRarVolumeName(const std::string& name);

}  // namespace telvo::arc::rar
