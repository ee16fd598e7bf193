#pragma once
// The numbered archive message table and the exception the components raise.

#include <stdexcept>
#include <string>
#include <utility>

namespace telvo::arc {

// Text of a message identifier; empty for an identifier not in the table.
std::string ArcMessage(int id);
// Every identifier of the table in ascending order (for the lister of codes).
const int* ArcMessageIds(int& count);

// A failure that was reported through OnError where it was raised: whoever
// catches it only unwinds.
class E_RAISE : public std::runtime_error {
public:
    explicit E_RAISE(const std::string& msg, int code = 0)
        : std::runtime_error(msg), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// What a reader or decoder answers: success (Code 0), or a message of the
// table with its extended text. Reported says OnError has had it already.
struct TArcStatus {
    int Code = 0;
    std::string Extended;
    bool Reported = false;

    TArcStatus() = default;
    // {code} or {code, extended text}: a failure nobody has told yet.
    TArcStatus(int code, std::string extended = {}, bool reported = false)
        : Code(code), Extended(std::move(extended)), Reported(reported) {}

    bool Ok() const { return Code == 0; }
    static TArcStatus Failed(int code, std::string extended = {}) { return {code, std::move(extended), false}; }
};

// A write of a file the system refused with error: a full disk is called
// so (25160), anything else 25136; the system's words go with either.
TArcStatus WriteFailure(int error);

// A decoder deep in its loop giving up with a table code: nobody has
// reported it yet; the component running the decoder does (see
// TZipCommon::CurrentFailure). An E_RAISE so that callers that only unwind
// need no second catch.
class EDecodeFailure : public E_RAISE {
public:
    explicit EDecodeFailure(int code);
};

namespace msg {
inline constexpr int BadFileHeader = 25114;
inline constexpr int BadLocalOffset = 25115;
inline constexpr int BadBlock = 25116;
inline constexpr int BadHuffmanCode = 25120;
inline constexpr int InvalidCode = 25121;
inline constexpr int IncorrectBits = 25134;
inline constexpr int BrokenChain = 25135;
inline constexpr int ErrorWriting = 25136;
inline constexpr int ErrorClosing = 25138;
inline constexpr int IncompleteCodeSet = 25139;
inline constexpr int CorruptInput = 25140;
inline constexpr int CrcFailed = 25151;
inline constexpr int BadDecodeTree = 25152;
inline constexpr int DecompressionError = 25153;
inline constexpr int SpannedLabel = 25154;
inline constexpr int InvalidDirectory = 25158;
inline constexpr int DiskFull = 25160;
inline constexpr int EofNotFound = 25172;
inline constexpr int NotAccessible = 25170;
inline constexpr int EolNotFound = 25178;
inline constexpr int WriteProtected = 25171;
inline constexpr int SameInputOutput = 25191;
inline constexpr int FileNotFound = 25192;
inline constexpr int ErrorOpening = 25235;
inline constexpr int ErrorReading = 25236;
inline constexpr int ErrorCreating = 25237;
inline constexpr int LineBeforeBegin = 25241;
inline constexpr int UnsupportedArcType = 25244;
inline constexpr int InvalidFileName = 25245;
inline constexpr int MaxVolumes = 25251;
inline constexpr int OutOfMemory = 25253;
inline constexpr int OutOfMemoryExpanding = 25254;
inline constexpr int AceMissing = 25103;
inline constexpr int UnrarMissing = 25260;
inline constexpr int CabinetDllMissing = 25261;
inline constexpr int MultiPartGzip = 25264;
inline constexpr int NothingToDo = 25268;
inline constexpr int EventNotAssigned = 25270;
inline constexpr int PropertyNotAssigned = 25271;
inline constexpr int PasswordProtected = 25290;
inline constexpr int SizeTooSmall = 25298;
inline constexpr int StackOverflow = 25305;
inline constexpr int StreamError = 25310;
inline constexpr int UnsupportedMethod = 25326;
inline constexpr int UnknownFileType = 25327;
inline constexpr int ErrorUpdating = 25350;
inline constexpr int UnknownError = 25355;
inline constexpr int VersionError = 25402;
inline constexpr int UserCanceled = 25443;
inline constexpr int VolumeOutOfSequence = 25446;
inline constexpr int InvalidPassword = 26517;
inline constexpr int PasswordFailed = 26522;
inline constexpr int NothingToDo2 = 26859;
inline constexpr int DirNotExistCreate = 26899;
}  // namespace msg

}  // namespace telvo::arc
