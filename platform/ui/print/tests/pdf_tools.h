#pragma once
// Reads back what the print tests wrote through poppler's pdfinfo and
// pdftotext, so the oracle is a PDF reader that is not Qt.

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace telvo::ui::print::test {

// The tool's standard output; empty when it could not run or failed.
inline QString runTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// pdfinfo's "Key: value" lines.
inline QMap<QString, QString> pdfInfo(const QString& path) {
    QMap<QString, QString> info;
    const QString out = runTool("pdfinfo", {path});
    for (const QString& line : out.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0) info.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return info;
}

// Page by page (first..last, 1-based; 0 for all), in reading layout.
inline QString pdfText(const QString& path, int first = 0, int last = 0) {
    QStringList args{"-layout"};
    if (first > 0) args << "-f" << QString::number(first);
    if (last > 0) args << "-l" << QString::number(last);
    args << path << "-";
    return runTool("pdftotext", args);
}

}  // namespace telvo::ui::print::test
