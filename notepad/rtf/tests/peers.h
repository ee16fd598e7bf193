#pragma once
// Starting LibreOffice and pandoc from tests and benchmarks. soffice gets a
// private profile that already counts as started once, so that it skips its
// first-start graphics checks (half a minute each start otherwise).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace telvo::rtf::peers {

struct Output {
    int exitCode = -1;
    QByteArray out, err;
};

inline Output Run(const QString& program, const QStringList& args, int timeoutMs = 180000) {
    Output o;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(30000)) return o;
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return o;
    }
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = p.readAllStandardOutput();
    o.err = p.readAllStandardError();
    return o;
}

inline bool Have(const char* program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

class Soffice {
public:
    // profileDir: a private folder that lives as long as this object is used.
    explicit Soffice(const QString& profileDir) : profile_(profileDir) {
        const QString version =
            QRegularExpression(R"((\d+\.\d+)\.\d)").match(QString::fromUtf8(Run("soffice", {"--version"}).out)).captured(1);
        QDir().mkpath(profile_ + "/user");
        QFile xcu(profile_ + "/user/registrymodifications.xcu");
        if (!xcu.open(QIODevice::WriteOnly)) return;
        xcu.write(QStringLiteral(
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                      "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                      "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                      "oor:op=\"fuse\"><value>%1</value></prop></item>\n"
                      "</oor:items>\n")
                      .arg(version)
                      .toUtf8());
    }

    // Converts every file to format ("txt:Text (encoded):UTF8", "fodt",
    // "rtf") into outDir in one run of soffice.
    Output Convert(const QStringList& files, const QString& format, const QString& outDir) const {
        QStringList args = {"-env:UserInstallation=file://" + profile_, "--headless", "--norestore",
                            "--convert-to", format, "--outdir", outDir};
        args += files;
        return Run("soffice", args);
    }

private:
    QString profile_;
};

}  // namespace telvo::rtf::peers
