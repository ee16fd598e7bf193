#pragma once
#include <QString>

namespace telvo::ui {
// Renders the splash, the bar (skins 6 and 23, narrow and wide, a page of
// gadgets) and every dialog into folder; 0 when all were written.
int RenderScreenshots(const QString& folder);
}  // namespace telvo::ui
