#pragma once
// Reading a document off the window's thread, as a job (platform/job.h):
// the file is read in blocks, decoded (plain) or parsed (RTF) into a
// document of its own, which moves to the window's thread once whole.
// Progress goes out as LoadProgress notices; cancel stops it at its next
// block. What the editor cannot show within a second a key is refused
// before it is read, or as soon as the parse passes the limit.
//
//   auto result = std::make_shared<LoadResult>();
//   face->start([request, result](platform::JobContext& ctx) { LoadDocument(ctx, request, *result); });
//   ... once finished: result->document, or result->refusal

#include <QFont>
#include <QString>
#include <cstdint>
#include <memory>

#include "notepad/core.h"
#include "platform/job.h"

class QTextDocument;
class QThread;

namespace telvo::notepad {

// Past these the editor refuses a file: a plain file's bytes; a rich
// document's characters and paragraphs (its layout is done whole, and a
// paragraph costs it as much as some fifty characters), the characters of
// its longest paragraph (each key lays its paragraph out again) and of its
// longest word, a run with no place to break the line (laying one out takes
// a time that grows with the square of its length); an RTF file's bytes. A
// plain file's long lines are laid out in pieces instead.
inline constexpr int64_t kMaxPlainFileBytes = int64_t(64) << 20;
inline constexpr int kMaxRichCharacters = 1'000'000;
inline constexpr int kMaxRichParagraphs = 10'000;
inline constexpr int kMaxRichParagraphCharacters = 50'000;
inline constexpr int kMaxRichWordCharacters = 10'000;
inline constexpr int64_t kMaxRichFileBytes = int64_t(256) << 20;

struct LoadRequest {
    QString path;
    Mode mode = Mode::Rich;  // plain mode lays the document out as lines
    QFont font;              // the document's default font
    QThread* owner = nullptr;  // where the document goes
};

struct LoadProgress {
    int permille = 0;
};

struct LoadResult {
    std::unique_ptr<QTextDocument> document;  // on the owner's thread; null when none
    // Why nothing was read, and the reason's words; None when read.
    enum class Refusal { None, Open, Read, TooLarge } refused = Refusal::None;
    QString reason;
    QString damage;  // RTF read in part: what was wrong
    // A plain file's own; where a line ended otherwise, the next block's
    // format says how (notepad/ui/plainlines.h).
    LineEnd lineEnd = LineEnd::Lf;
    bool bom = false;
    TextEncoding encoding = TextEncoding::Utf8;
    std::string trailing;  // PlainFile::trailing
};

// The job's operation. Throws platform::JobCancelled once cancelled.
void LoadDocument(platform::JobContext& ctx, const LoadRequest& request, LoadResult& result);

// "12.3 MB": sizes in the refusals.
QString SizeText(int64_t bytes);
// Why a file of size bytes is refused where limit is the most: both sizes,
// given so that they differ.
QString TooLargeText(const QString& what, int64_t size, int64_t limit);

}  // namespace telvo::notepad
