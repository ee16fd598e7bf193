#pragma once
// A text in a read-only window: caption, size, the text in a fixed-width
// font that wraps, and an OK button.

#include <QDialog>
#include <string>

namespace telvo::notifier::ui {

// The window, not yet shown (centred on the screen); the caller shows it.
QDialog* MakeMemo(const QString& caption, const QString& text, int width, int height,
                  QWidget* parent = nullptr);
// Shows it modally.
void ShowMemo(const QString& caption, const QString& text, int width, int height,
              QWidget* parent = nullptr);

} // namespace telvo::notifier::ui
