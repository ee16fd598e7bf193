#pragma once
// TelvoPop's windows with sample data rendered to PNG files: the main
// window on its five pages and in its five layouts (skins 10 and 21), the
// preview (text and HTML), a strip of tray icons and the dialogs.

#include <QString>

namespace telvo::notifier::ui {

class PopMainWindow;

// Fills the window's engine with sample accounts and messages (no files,
// no network) and shows them.
void FillSampleData(PopMainWindow& window);

// 0 when every picture was written.
int RenderPopScreenshots(const QString& folder);

}  // namespace telvo::notifier::ui
