#pragma once
// The UUE kind: its descriptor, detection bytes and listing walk, and the
// line reader and "begin" line parser that the walk and the decoder share.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/engine/arckinds.h"

namespace telvo::arc {

const TArcKind& UueKind();

// The start of a file (its first 5000 bytes) holds a UU or MIME header
// followed, for UU, by a full line.
bool LooksUUEncoded(const std::vector<uint8_t>& head);

// Lines of a text from a stream's position on, CR and LF dropped. A line
// longer than the limit is read to its end but only its first limit + 1
// bytes are kept, and it is flagged, so no line costs more memory than that.
class TUueLines {
public:
    TUueLines(TStream32& stream, size_t limit) : FStream(stream), FLimit(limit) {}
    // False at the end of the input.
    bool Next(std::string& line, bool& tooLong);
    // Bytes consumed so far (through the last line handed out).
    int64_t Consumed() const { return FConsumed; }

private:
    TStream32& FStream;
    size_t FLimit;
    std::vector<uint8_t> FBuf = std::vector<uint8_t>(32768);
    size_t FPos = 0, FEnd = 0;
    bool FEof = false;
    int64_t FConsumed = 0;
};

// "begin", a blank, the mode digits, a blank and the name: the whole rest
// of the line, blanks kept. False for any other line.
bool ParseBeginLine(const std::string& line, std::string& mode, std::string& name);
// A "begin" name as text. One name tells no code page: a name that is no
// UTF-8 keeps its bytes, those past ASCII and "\" written as "%XX" (a "\"
// may end a double-byte character: it is no folder there). translate false
// gives the bytes as they stand.
std::string UueNameText(const std::string& raw, bool translate);

}  // namespace telvo::arc
