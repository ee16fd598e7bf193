#pragma once
// What the main window shows, decided without a window: a message's status
// image, the status bar's panel texts and the five page layouts.

#include <functional>
#include <string>
#include <vector>

#include "notifier/model.h"

namespace telvo::notifier {

// The status image of a message (an index of the list images): priority,
// then attachment, new, protection, ignoring, importance, spam and
// deletion, each later step overriding the earlier.
int GetStatusIcon(const TMailItem& item);
// The junk list holds exactly the messages with the spam image.
inline constexpr int kSpamImage = 10;

struct StatusBarTexts {
    std::string panels[5];
};
// The status bar for account num (0: none). single: the accounts combo
// shows one account; goodRows: the rows the good list shows.
StatusBarTexts ShowStatusBarTexts(const TAccountList& accounts, int num, bool hideViewed, bool single,
                                  int goodRows, const std::string& kb,
                                  const std::function<std::string(const std::string&)>& translate);

// A page layout of the mail page, by the name the layout combo shows.
struct PageLayout {
    std::string name;
    bool preview = true;        // the preview panel is shown
    bool previewBelow = false;  // below the lists, else at the right
    bool junk = true;           // the junk list is shown
    bool junkBelow = false;     // below the good list, else at its right
    // The preview's share of the window's width (at the right) or its
    // height in pixels (below).
    double previewWidthShare = 1.0 / 3;
    int previewHeight = 170;
    // The junk list's share of the page's width, or of the mail area's
    // height when below.
    double junkShare = 1.0 / 3;
};
const std::vector<PageLayout>& PageLayouts();
// Unknown names give the first, "Horizontal".
const PageLayout& LayoutFor(const std::string& name);

}  // namespace telvo::notifier
