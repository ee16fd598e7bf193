#pragma once
// TUUEncode turns one file into mail text: UU (".uue"), XX (".xxe") or a
// MIME base64 part (".mim"), optionally cut into volumes of a given size; a
// split zip set becomes one output file per volume (mode 999).
// TUUDecode writes the file a UU or XX text carries (also with an alphabet
// the text gives in a "table" or "charmap" header), following it across
// volumes.
//
//   TUUDecode d;
//   d.SetArchiveFile("/in/photo.uue");
//   d.SetExtractDir("/out");
//   d.Extract();   // 1 when the file came out whole
//
// Decoding is strict: the alphabet is the one every data line fits (the
// count character and the line's length must agree), and a line with a
// foreign character, a wrong length or more than 80 characters ends the
// entry with an error and a failed verdict.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/engine/compressor.h"
#include "archive/engine/extractor.h"

namespace telvo::arc {

// The 64-character alphabets, value 0 to 63 in order.
inline constexpr char kUUAlphabet[] = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
inline constexpr char kXXAlphabet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One decoding alphabet: the value of each character, -1 outside it (the
// blank always counts as 0, as old encoders wrote it).
struct TUUAlphabet {
    std::array<int8_t, 256> Value{};
    explicit TUUAlphabet(const std::string& chars);
    // The count a data line states and whether the rest of the line holds
    // exactly the characters that count needs, all of the alphabet.
    bool Fits(const std::string& line) const;
    // Appends the bytes of a line that Fits.
    void Decode(const std::string& line, std::vector<uint8_t>& out) const;
};

class TUUEncode : public TCompBase {
public:
    TUUEncode();

    int KBytesPerVolume = 0;  // 0: one output file
    bool WriteTableToFile = false;

    // The file to encode; OutFilename follows it with DefaultExt.
    void SetArchiveFile(const std::string& name) override;
    void SetArcType(TArcType value) override;
    const std::string& OutFilename() const { return FOutFilename; }
    void SetOutFilename(const std::string& name);

    // Encodes ArchiveFile; 1 when every output file was written.
    int Compress() override;

private:
    // sources: the file, or the volumes of a split zip set in order.
    bool Encode(const std::vector<std::string>& sources, int64_t size, uint32_t dosDate);
    // False when name is the source itself or cannot be created.
    bool OpenVolume(const std::string& name);
    void CloseVolume(uint32_t dosDate);
    void DropVolume();
    void PutLine(const char* text, size_t n);
    void PutLine(const std::string& line) { PutLine(line.data(), line.size()); }
    void Flush();

    std::string FOutFilename;
    // The volume being written: a new file beside its final name, renamed
    // over it once complete.
    int FOut = -1;
    std::string FOutTemp, FOutName, FOutFinal;  // FOutFinal: where FOutName's links lead
    std::string FBuf;
    uint64_t FSourceDev = 0, FSourceIno = 0;
};

class TUUDecode : public TUnBase {
public:
    TUUDecode();

    int MaxHeaderLines = 100;
    TNextVolumeName NextVolumeName = nvChangeExt;
    bool VolumeLongFilenames = false;
    uint8_t VolumeStartNum() const { return FVolumeStartNum; }
    void SetVolumeStartNum(uint8_t n) { FVolumeStartNum = n > 10 ? 10 : n; }

    void ProcessArchive(TStream32* stream, int arg) override;

private:
    uint8_t FVolumeStartNum = 1;
};

}  // namespace telvo::arc
