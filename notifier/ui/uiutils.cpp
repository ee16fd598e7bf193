#include "notifier/ui/uiutils.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStandardPaths>

#include "common/text.h"
#include "notifier/utils.h"
#include "platform/hooks.h"
#include "platform/launcher.h"

namespace telvo::notifier::ui {

namespace {

QFontMetrics DialogMetrics() {
    QFont f = QApplication::font();
    f.setPointSize(8);
    return QFontMetrics(f);
}

}  // namespace

QString ExpandWidth(const QString& text, int width) {
    const QFontMetrics fm = DialogMetrics();
    QString out = text;
    // a blank is never zero wide, so this ends
    while (fm.horizontalAdvance(out) < width) out += ' ';
    return out;
}

QString ReduceWidth(const QString& text, int width) {
    const QFontMetrics fm = DialogMetrics();
    QString out = text;
    while (!out.isEmpty() && fm.horizontalAdvance(out) > width) out.chop(1);
    return out;
}

QString ForceWidth(const QString& text, int width) {
    return DialogMetrics().horizontalAdvance(text) > width ? ReduceWidth(text, width) : ExpandWidth(text, width);
}

QIcon GetBitmapFromFileIcon(const std::string& command, bool splitParams) {
    std::string program = command;
    if (splitParams) {
        std::string params;
        SplitExeParams(command, program, params);
        if (program == command) {
            auto words = SplitCommandLine(command);
            if (!words.empty()) program = words[0];
        }
    }
    QString path = QString::fromStdString(Trim(program));
    if (!path.isEmpty() && !path.contains('/')) {
        QString found = QStandardPaths::findExecutable(path);
        if (!found.isEmpty()) path = found;
    }
    QFileIconProvider icons;
    QFileInfo info(path);
    QIcon icon = info.exists() ? icons.icon(info) : QIcon();
    if (icon.isNull()) icon = icons.icon(QFileIconProvider::File);
    return QIcon(icon.pixmap(16, 16));
}

bool HtmlHelp(const std::string& programFolder, const std::string& topic) {
    const std::string folder = AddBackSlash(programFolder) + "htmlhelp/telvopop/";
    std::string page = topic.rfind("::/", 0) == 0 ? topic.substr(3) : topic;
    if (page.empty()) page = "index.htm";
    const std::string path = folder + page;
    if (!QFileInfo(QString::fromStdString(path)).isFile()) {
        platform::showMessage(platform::MessageKind::Error, "HTML Help not installed.");
        return false;
    }
    return platform::CurrentLauncher().OpenDocument(path);
}

void AutoSizeCheckBox(QCheckBox* box) {
    const QFontMetrics fm(box->font());
    box->setFixedWidth(fm.horizontalAdvance(QString(box->text()).remove('&')) + 20);
}

void AutoSizeAllCheckBox(QWidget* parent) {
    for (QCheckBox* box : parent->findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly)) AutoSizeCheckBox(box);
}

void ShowEngineNotice(platform::MessageKind kind, const std::string& text) { platform::showMessage(kind, text); }

bool AskEngineQuestion(const std::string& question, bool defaultNo) {
    platform::MessageRequest ask;
    ask.kind = platform::MessageKind::Confirmation;
    ask.text = question;
    ask.defaultNo = defaultNo;
    return platform::showMessage(ask) == platform::MessageAnswer::Yes;
}

}  // namespace telvo::notifier::ui
