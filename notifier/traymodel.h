#pragma once
// What the tray icon, the account tabs and the balloons show, computed from
// the accounts without a window: the images are QImages drawn here, the
// texts plain UTF-8. The window only hands the results to its tray.
//
//   TrayInputs in{engine.Accounts, engine.Options, autoCheck, lastCheck, hintSep, translate, images};
//   TrayPicture p = UpdateTrayIcon(in);     // images, cycle interval, hint
//   tray.setImages(p.images, p.intervalMs);

#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "notifier/model.h"

namespace telvo::notifier {

// The notifier images: by index in the lists of the data module.
enum PopImage { popClosed, popOpen, popDisabled, popError, popBusy, popTrash, popBusy1, popBusy2,
                popBusy3, popNew, kPopImageCount };
// The mail list's status images (GetStatusIcon) and the two sort arrows.
enum ListImage { mHigh, mHigh2, mNormal, mLow, mLow2, mIgnored, mAttachment, mNew, mToDelete,
                 mImportant, mSpam, mNewAttach, mProtect, mProtectNew, mProtectAttach,
                 mProtectNewAttach, mSortDesc, mSortAsc, kListImageCount };

inline QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline TColor FromQColor(const QColor& c) { return TColor(c.red() | c.green() << 8 | c.blue() << 16); }

// Our own drawings, 16 x 16 with a transparent background. The 16-colour
// set keeps to the 16 standard colours.
std::vector<QImage> DrawPopImages(bool trueColor = true);
std::vector<QImage> DrawListImages();

// A grey picture tinted in col: every pixel but the background (the colour
// of the bottom-left pixel) becomes ColorToLevel(col, its red value).
QImage RecolorBitmap(const QImage& picture, TColor col);

// The count on a disc (an ellipse up to 9, a rectangle above) over the
// new-mail image; white text on a dark colour, else black.
QImage DrawTheIcon(int newCount, TColor circleColor, const QImage& newMailImage);

// A checking-star frame: the plain image with a star tinted in col over it.
QImage DrawCheckingFrame(const QImage& plainImage, const QImage& starImage, TColor col);

// The first message's tray colour (lime stored as $00F900), else the
// account's colour text; a text that is no colour is grey.
TColor GetTrayColor(const TAccountItem& account);

struct TrayPicture {
    std::vector<QImage> images;
    int intervalMs = 0;  // the tray cycles when more than one image
    bool changeHint = true;
    std::string hint;
    int totalNew = 0;         // FTotalNew
    int accountWithMail = -1;  // FAccountWithMail
};

struct TrayInputs {
    const TAccountList& accounts;
    const TOptionsRecord& options;
    bool autoCheck = true;
    std::string lastCheck;
    std::string hintSep = "\r\n";
    std::function<std::string(const std::string&)> translate;
    const std::vector<QImage>& pop;  // DrawPopImages or the skin's
    bool trueColor = true;
};

// The tray's images and hint for the accounts (UpdateTrayIcon).
TrayPicture UpdateTrayIcon(const TrayInputs& in);
// The tray while account num is checked; nothing (no images) for ciNone.
TrayPicture CheckingIcon(int checkingIcon, const TAccountItem& account, const std::vector<QImage>& pop);

// An account tab's image (an index into the pop images) and caption.
struct TabLook {
    int image = popClosed;
    std::string caption;
};
TabLook AccountTabLook(const TAccountList& accounts, int num, TIconType type, bool hideViewed);

// A balloon's title and text: the title gets "TelvoPop - " in front unless
// it is the program's name; a text of 256 characters or more is cut to 250
// and " ...". Lengths count characters, never cutting one in two.
std::string BalloonTitle(const std::string& translatedHead);
std::string BalloonText(const std::string& info);

// The "Mail Info" balloon's lines; pad widens a name to 75 pixels.
std::string MailInfoText(const TAccountList& accounts, bool onlyWithMail, const std::string& kb,
                         const std::function<std::string(const std::string&)>& translate,
                         const std::function<std::string(const std::string&, int)>& pad);

}  // namespace telvo::notifier
