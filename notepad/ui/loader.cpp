#include "notepad/ui/loader.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "notepad/rtf/rtf.h"
#include "notepad/ui/plainlayout.h"
#include "notepad/ui/plainlines.h"

namespace telvo::notepad {

namespace {

constexpr size_t kReadBlock = size_t(1) << 20;
constexpr qsizetype kInsertChunk = qsizetype(1) << 20;

QString Tr(const char* text) { return QCoreApplication::translate("TfrmEditorMain", text); }

// Tells progress as a share of the whole: reading takes the first tenth.
class Progress {
public:
    explicit Progress(platform::JobContext& ctx) : ctx_(ctx) {}
    void Tell(double share) {
        const int permille = std::clamp(int(share * 1000), 0, 1000);
        if (permille == told_) return;
        told_ = permille;
        ctx_.notify(LoadProgress{permille});
    }

private:
    platform::JobContext& ctx_;
    int told_ = -1;
};

// A rich document's sizes that its limits bound.
struct RichSizes {
    int characters = 0;  // the paragraph breaks between them counted
    int paragraphs = 0;
    int longestParagraph = 0;
    int longestWord = 0;
};

// Why a rich document is refused once its text passes a limit; nothing
// while it does not.
QString PastRichLimits(const RichSizes& sizes) {
    // Grouped the same whatever the user's locale: the text is English.
    const QLocale english(QLocale::English);
    const QString limits = Tr("Telvo Editor opens rich text files of up to %1 characters in %2 paragraphs of up to %3 "
                              "characters, with words of up to %4 characters.")
                               .arg(english.toString(kMaxRichCharacters), english.toString(kMaxRichParagraphs),
                                    english.toString(kMaxRichParagraphCharacters),
                                    english.toString(kMaxRichWordCharacters));
    if (sizes.characters > kMaxRichCharacters)
        return Tr("Its text runs past %1 characters. ").arg(english.toString(kMaxRichCharacters)) + limits;
    if (sizes.paragraphs > kMaxRichParagraphs)
        return Tr("Its text runs past %1 paragraphs. ").arg(english.toString(kMaxRichParagraphs)) + limits;
    if (sizes.longestParagraph > kMaxRichParagraphCharacters)
        return Tr("Its text has a paragraph of more than %1 characters. ")
                   .arg(english.toString(kMaxRichParagraphCharacters)) +
               limits;
    if (sizes.longestWord > kMaxRichWordCharacters)
        return Tr("Its text has a word of more than %1 characters. ").arg(english.toString(kMaxRichWordCharacters)) +
               limits;
    return {};
}

// The longest run of text with no place where a line may break, as the
// layout finds them.
int LongestWord(const QString& text) {
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype longest = 0, last = 0;
    for (qsizetype at = breaks.toNextBoundary(); at >= 0; at = breaks.toNextBoundary()) {
        longest = std::max(longest, at - last);
        last = at;
    }
    return int(std::min<qsizetype>(longest, INT_MAX));
}

RichSizes SizesOf(const QTextDocument& doc) {
    RichSizes sizes{doc.characterCount() - 1, doc.blockCount()};
    // Within the first two limits, the paragraphs are looked at one by one.
    if (!PastRichLimits(sizes).isEmpty()) return sizes;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        sizes.longestParagraph = std::max(sizes.longestParagraph, b.length() - 1);
        sizes.longestWord = std::max(sizes.longestWord, LongestWord(b.text()));
    }
    return sizes;
}

// The file's bytes, refusing what is no regular file or past limit.
bool ReadBytes(platform::JobContext& ctx, const LoadRequest& request, int64_t limit, std::string& bytes,
               Progress& progress, LoadResult& result) {
    // Opened without waiting: a pipe or device under the name would hold
    // the read until something wrote to it. A regular file's reads ignore
    // O_NONBLOCK, so it stays set.
    const int fd = ::open(QFile::encodeName(request.path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.refused = LoadResult::Refusal::Open;
        result.reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.refused = LoadResult::Refusal::Open;
        result.reason =
            S_ISDIR(st.st_mode) ? QString::fromLocal8Bit(std::strerror(EISDIR)) : Tr("It is not a regular file.");
        return false;
    }
    const QString what = request.mode == Mode::Plain ? Tr("plain text files") : Tr("rich text files");
    if (st.st_size > limit) {
        result.refused = LoadResult::Refusal::TooLarge;
        result.reason = TooLargeText(what, st.st_size, limit);
        return false;
    }
    bytes.reserve(size_t(st.st_size));
    std::string block(kReadBlock, '\0');
    for (;;) {
        ctx.checkpoint();
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.refused = LoadResult::Refusal::Read;
            result.reason = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (n == 0) break;
        bytes.append(block.data(), size_t(n));
        // A file that grows while it is read is no smaller for it.
        if (int64_t(bytes.size()) > limit) {
            result.refused = LoadResult::Refusal::TooLarge;
            result.reason = TooLargeText(what, int64_t(bytes.size()), limit);
            return false;
        }
        progress.Tell(0.1 * double(bytes.size()) / double(std::max<int64_t>(st.st_size, 1)));
    }
    return true;
}

// Rich text into doc, a chunk of lines at a time (its lines are short).
void InsertText(platform::JobContext& ctx, const QString& text, QTextDocument& doc, Progress& progress) {
    QTextCursor cursor(&doc);
    // One edit: the layout hears of the change once, at its end.
    cursor.beginEditBlock();
    for (qsizetype at = 0; at < text.size();) {
        ctx.checkpoint();
        qsizetype end = std::min(text.size(), at + kInsertChunk);
        if (end < text.size()) {
            const qsizetype nl = text.indexOf(u'\n', end);
            end = nl < 0 ? text.size() : nl + 1;
        }
        cursor.insertText(text.mid(at, end - at));
        at = end;
        progress.Tell(0.2 + 0.8 * double(at) / double(text.size()));
    }
    cursor.endEditBlock();
}

// A plain file's lines into doc: a long line as pieces, and where a line
// ends otherwise than the file's do, the next block's format says so. Runs
// of lines go in at once, their blocks taking the plain format of the one
// they start in. The work between two checkpoints stays bounded whatever
// the lines.
void InsertLines(platform::JobContext& ctx, const QString& text,
                 const std::vector<std::pair<size_t, LineEnd>>& otherEnds, QTextDocument& doc, Progress& progress) {
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    size_t sinceCheckpoint = 0;
    const auto insert = [&](size_t from, size_t to) {
        if (to == from) return;
        cursor.insertText(QString(reinterpret_cast<const QChar*>(units.data() + from), qsizetype(to - from)));
        if ((sinceCheckpoint += to - from) < size_t(kInsertChunk)) return;
        sinceCheckpoint = 0;
        ctx.checkpoint();
        progress.Tell(0.2 + 0.8 * double(to) / double(units.size()));
    };
    auto other = otherEnds.begin();
    size_t run = 0;          // where the text not yet inserted starts
    bool plainBlock = true;  // the cursor's block has the plain format
    for (size_t at = 0, line = 0;; ++line) {
        const size_t nl = units.find(u'\n', at);
        const size_t end = nl == std::u16string_view::npos ? units.size() : nl;
        if (end - at > kPieceLength) {
            insert(run, at);
            const std::u16string_view part = units.substr(at, end - at);
            for (size_t from = 0, to; from < part.size(); from = to) {
                to = PieceEnd(part, from);
                if (from > 0) cursor.insertBlock(FormatForEnd(LineEnd::None));
                insert(at + from, at + to);
            }
            run = end;
            plainBlock = false;
        }
        if (nl == std::u16string_view::npos) break;
        while (other != otherEnds.end() && other->first < line) ++other;
        const std::optional<LineEnd> ends =
            other != otherEnds.end() && other->first == line ? std::optional(other->second) : std::nullopt;
        if (ends || !plainBlock) {
            insert(run, end);
            cursor.insertBlock(FormatForEnd(ends));
            run = nl + 1;
            plainBlock = !ends;
        } else if (nl + 1 - run >= size_t(kInsertChunk)) {
            insert(run, nl + 1);
            run = nl + 1;
        }
        at = nl + 1;
    }
    insert(run, units.size());
    cursor.endEditBlock();
}

}  // namespace

QString SizeText(int64_t bytes) {
    return QStringLiteral("%1 MB").arg(double(bytes) / (1 << 20), 0, 'f', bytes < (int64_t(10) << 20) ? 1 : 0);
}

QString TooLargeText(const QString& what, int64_t size, int64_t limit) {
    QString held = SizeText(size), most = SizeText(limit);
    if (held == most) {
        // Just past the limit: in bytes, grouped the same in every locale.
        const QLocale english(QLocale::English);
        held = Tr("%1 bytes").arg(english.toString(qlonglong(size)));
        most = Tr("%1 bytes").arg(english.toString(qlonglong(limit)));
    }
    return Tr("It holds %1; Telvo Editor opens %2 of up to %3.").arg(held, what, most);
}

void LoadDocument(platform::JobContext& ctx, const LoadRequest& request, LoadResult& result) {
    Progress progress(ctx);
    std::string bytes;
    const int64_t limit = request.mode == Mode::Plain ? kMaxPlainFileBytes : kMaxRichFileBytes;
    if (!ReadBytes(ctx, request, limit, bytes, progress, result)) return;

    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(request.font);
    if (request.mode == Mode::Plain) doc->setDocumentLayout(new PlainLayout(doc.get()));
    const std::string_view data(bytes);
    if (request.mode == Mode::Rich && rtf::LooksLikeRtf(data)) {
        QString past;
        const rtf::ReadResult r = rtf::Read(data, *doc, {}, [&](size_t done) {
            if (ctx.cancelled()) return false;
            past = PastRichLimits({doc->characterCount() - 1, doc->blockCount()});
            progress.Tell(0.1 + 0.9 * double(done) / double(std::max<size_t>(data.size(), 1)));
            return past.isEmpty();
        });
        ctx.checkpoint();
        if (past.isEmpty()) past = PastRichLimits(SizesOf(*doc));
        if (!past.isEmpty()) {
            result.refused = LoadResult::Refusal::TooLarge;
            result.reason = past;
            return;
        }
        if (r.status == rtf::ReadStatus::Damaged) result.damage = r.error;
    } else {
        PlainFile file = DecodePlainFile(data);
        std::string().swap(bytes);
        ctx.checkpoint();
        QString text;
        if (file.encoding == TextEncoding::Utf16Le || file.encoding == TextEncoding::Utf16Be) {
            // Its lone surrogates stay what they were.
            const std::u16string units = Utf16FromWtf8(file.text);
            text = QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
        } else {
            text = QString::fromUtf8(file.text.data(), qsizetype(file.text.size()));
        }
        std::string().swap(file.text);
        ctx.checkpoint();
        progress.Tell(0.2);
        if (request.mode == Mode::Rich) {
            RichSizes sizes{int(std::min<qsizetype>(text.size(), INT_MAX)),
                            int(std::min<qsizetype>(text.count(u'\n') + 1, INT_MAX))};
            if (PastRichLimits(sizes).isEmpty()) {
                for (qsizetype at = 0; at <= text.size();) {
                    qsizetype nl = text.indexOf(u'\n', at);
                    if (nl < 0) nl = text.size();
                    sizes.longestParagraph = std::max(sizes.longestParagraph, int(nl - at));
                    at = nl + 1;
                }
                sizes.longestWord = LongestWord(text);
            }
            const QString past = PastRichLimits(sizes);
            if (!past.isEmpty()) {
                result.refused = LoadResult::Refusal::TooLarge;
                result.reason = past;
                return;
            }
            InsertText(ctx, text, *doc, progress);
        } else {
            InsertLines(ctx, text, file.otherEnds, *doc, progress);
        }
        result.lineEnd = file.lineEnd;
        result.bom = file.bom;
        result.encoding = file.encoding;
        result.trailing = file.trailing;
    }
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    ctx.checkpoint();
    doc->moveToThread(request.owner);
    result.document = std::move(doc);
}

}  // namespace telvo::notepad
