#pragma once
// The notifier's window routines: text widths, a program's icon, help
// pages, check boxes sized to their captions.

#include <QIcon>
#include <QString>
#include <string>

#include "notifier/engine.h"

class QCheckBox;
class QWidget;

namespace telvo::notifier::ui {

// Measured in the dialog font at 8 points: blanks appended until the text
// is at least width pixels wide; characters dropped from its end until it
// is at most width pixels wide; whichever of the two applies.
QString ExpandWidth(const QString& text, int width);
QString ReduceWidth(const QString& text, int width);
QString ForceWidth(const QString& text, int width);

// The small icon of the program a command names (its program part when
// splitParams), 16 x 16; a generic program icon when there is none.
QIcon GetBitmapFromFileIcon(const std::string& command, bool splitParams);

// Opens help topic ("::/mail.htm"; empty: the contents) of the program's
// help pages, "htmlhelp/telvopop/" in the program folder, through the
// launcher. The error box "HTML Help not installed." when the pages are
// missing; false then.
bool HtmlHelp(const std::string& programFolder, const std::string& topic);

// A check box as wide as its caption drawn, plus 20 pixels; every check
// box directly on a widget.
void AutoSizeCheckBox(QCheckBox* box);
void AutoSizeAllCheckBox(QWidget* parent);

// The engine's notices and questions in message boxes, as the main window
// answers them; a question is answered yes by Yes alone. defaultNo: Enter
// answers No.
void ShowEngineNotice(platform::MessageKind kind, const std::string& text);
bool AskEngineQuestion(const std::string& question, bool defaultNo = false);

// A view of the engine that only answers in message boxes: for an engine
// that works without the main window (the options pages on their own).
class MessageBoxView : public NotifierView {
public:
    void Tell(platform::MessageKind kind, const std::string& text) override { ShowEngineNotice(kind, text); }
    bool Confirm(const std::string& question) override { return AskEngineQuestion(question); }
    bool ConfirmRisky(const std::string& question) override { return AskEngineQuestion(question, true); }
};

}  // namespace telvo::notifier::ui
