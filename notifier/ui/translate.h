#pragma once
// TelvoPop's windows in the user's language. A window is translated by
// walking its QObject tree: the "Caption" texts (text, title, windowTitle,
// tab and column captions) and the "Hint" (toolTip) of every object whose
// property "noTranslate" is not set. Each object keeps the English text it
// was translated from, so turning a window back to English, or into a
// third language, always starts from the English wording:
//
//   TranslateTree(dialog, TranslatorOf(engine));
//
// Lists that a window fills itself (combo items, grid headers) implement
// TranslatableItems; the walk calls them once the captions are done.
// Message boxes are built translated by TranslateDlg and TranslateMsg.

#include "platform/hooks.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QComboBox;
class QObject;
class QWidget;

namespace telvo::notifier {
class Notifier;
}

namespace telvo::notifier::ui {

using TrFn = std::function<std::string(const std::string&)>;

// The engine's translation into its active language (English at 0).
TrFn TranslatorOf(Notifier& engine);
// Loads the table of the active language when another one is loaded.
void ReadTranslateStrings(Notifier& engine);
inline QString Tr(const TrFn& tr, const std::string& english) {
    return QString::fromStdString(tr ? tr(english) : english);
}

// The property that keeps an object out of the walk (the old Tag 999).
inline constexpr const char* kNoTranslate = "noTranslate";

// Texts a window fills itself, rebuilt in the new language.
class TranslatableItems {
public:
    virtual ~TranslatableItems() = default;
    virtual void TranslateItems(const TrFn& tr) = 0;
};

void TranslateTree(QObject* root, const TrFn& tr);

// A drop-down list of interface words: its items are the translated words,
// the selected index stays.
void SetComboItems(QComboBox* combo, const QStringList& english, const TrFn& tr);
// One such item appended; items added otherwise are data and stay as they are.
void AddComboItem(QComboBox* combo, const QString& english, const TrFn& tr);

// Every interface text root shows (the visible captions and hints, combo
// items and column captions), for the language file checks.
QStringList TextsOf(QWidget* root);

// A message box of that kind built in the language: text, caption and
// buttons translated, centred on the screen, shown modally; the button
// pressed. Buttons: Ok, or Yes/No for a confirmation, plus Cancel on request.
platform::MessageAnswer TranslateDlg(const platform::MessageRequest& request, const TrFn& tr);
// The same box shown without waiting, always on top; it deletes itself
// when closed, which each of its buttons does.
QMessageBox* TranslateMsg(const platform::MessageRequest& request, const TrFn& tr);

// platform::showMessage answered by TranslateDlg in the engine's language,
// on the window thread whichever thread asks.
void InstallTranslatedMessageHook(Notifier& engine);

} // namespace telvo::notifier::ui
