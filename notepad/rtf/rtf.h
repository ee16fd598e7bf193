#pragma once
// Our RTF reader and writer over QTextDocument (Qt Gui, no widgets).
//
//   QTextDocument doc;
//   rtf::ReadResult r = rtf::Read(bytes, doc);     // replaces doc's content
//   if (r.status == rtf::ReadStatus::NotRtf) ...   // no "{\rtf" at the start
//   QByteArray out = rtf::Write(doc);
//
// Written: \rtf1\ansi\ansicpg1252\deff0, \fonttbl with \fcharset, \colortbl,
// \pard \plain \par \line \tab, \ql \qc \qr \qj, \li \ri \fi, \f \fs \b \i \ul
// \ulnone \strike \cf \highlight \super \sub, bullets as \pntext plus
// \*\pn\pnlvlblt, links as HYPERLINK fields, non-ASCII as \uN? under \uc1,
// pictures as \pict with \pngblip or \jpegblip (a picture read from a
// document keeps its own bytes and kind). Read besides: \'xx in the declared
// code page, \ucN, \* and unknown destinations skipped, \listtable bullets
// and numbers, \shppict over \nonshppict, \highlight, \emdash and kin, \bin.
// Table rows become tab-separated lines; WMF, EMF and pictures that cannot
// be decoded show as a framed placeholder.
//
// The reader is bounded (ReadLimits): crafted input gives an error and the
// part read so far, never a crash or a hang. An empty input is an empty
// document.

#include <QByteArray>
#include <QString>
#include <QTextFormat>
#include <cstddef>
#include <functional>
#include <string_view>

class QTextDocument;

namespace telvo::rtf {

struct ReadLimits {
    int maxDepth = 256;                         // group nesting
    size_t maxBlob = size_t(64) << 20;          // one picture's data, one \bin
    qint64 maxImagePixels = qint64(32) << 20;   // a decoded picture (4 bytes a pixel)
};

enum class ReadStatus {
    Ok,
    NotRtf,   // no "{\rtf" at the start: the document is untouched
    Damaged,  // error says what; the document holds what came before
    Stopped,  // the progress call said stop; the document holds what came before
};

struct ReadResult {
    ReadStatus status = ReadStatus::Ok;
    QString error;
    bool ok() const { return status == ReadStatus::Ok; }
};

// Whether data starts (after blanks) with "{\rtf".
bool LooksLikeRtf(std::string_view data);

// Called now and then with the bytes of data read so far; false stops the
// reading there.
using ReadProgress = std::function<bool(size_t done)>;

// Replaces the document's content with the RTF in data; the undo history
// is left empty.
ReadResult Read(std::string_view data, QTextDocument& doc, const ReadLimits& limits = {},
                const ReadProgress& progress = {});
inline ReadResult Read(const QByteArray& data, QTextDocument& doc, const ReadLimits& limits = {},
                       const ReadProgress& progress = {}) {
    return Read(std::string_view(data.constData(), size_t(data.size())), doc, limits, progress);
}

QByteArray Write(const QTextDocument& doc);

// Picture properties of the image formats the reader makes, so that the
// writer gives a picture back in the bytes and kind it came in.
inline constexpr int kPictureData = QTextFormat::UserProperty + 0x5201;   // QByteArray
inline constexpr int kPictureKind = QTextFormat::UserProperty + 0x5202;   // "pngblip", "jpegblip", "emfblip", "wmetafile8"
inline constexpr int kPicturePixels = QTextFormat::UserProperty + 0x5203; // QSize: \picw, \pich

// A unique resource name for a picture added to a document.
QString NewPictureName();

}  // namespace telvo::rtf
