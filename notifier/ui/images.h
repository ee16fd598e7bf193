#pragma once
// TelvoPop's image lists (the data module's): command images, the mail
// list's status images, the notifier images in true colour and in 16
// colours, and the option images. All are our own drawings; the skin strip
// "TelvoPop.skin" can replace them.

#include <QIcon>
#include <QImage>
#include <QString>
#include <vector>

namespace telvo::notifier::ui {

struct ImageLists {
    ImageLists();

    std::vector<QImage> actions;         // 16 x 16, by CommandImage
    std::vector<QImage> listView;        // 16 x 16, by ListImage (traymodel.h)
    std::vector<QImage> popTrueColor;    // 16 x 16, by PopImage
    std::vector<QImage> pop16;           // the same in 16 colours
    std::vector<QImage> options;         // 24 x 24, one per option page

    // The notifier images in use: true colour on the modern branch.
    const std::vector<QImage>& pop() const { return popTrueColor; }

    QIcon Action(int image) const;
    QIcon ListIcon(int image) const;
    QIcon PopIcon(int image) const;

    // Replaces images by the squares of a skin strip picture: rows 0-16 the
    // commands, 17-33 the list images, 34-50 the true-colour notifier
    // images (16 pixels each, image i from x = 50 + 16 i), 51-75 the option
    // images (24 pixels); fuchsia is transparent. A file that is missing or
    // cannot be read changes nothing; false then.
    bool LoadSkin(const QString& file);
};

// The command images, in the order of the skin strip's first row.
enum CommandImage {
    ciCheckMail, ciStop, ciRunClient, ciToTray, ciLegend, ciPreview, ciDelete, ciUndelete, ciNewMail,
    ciReply, ciOpen, ciHide, ciMarkViewed, ciMarkSpam, ciUnmarkSpam, ciDeleteSpam, ciSpam,
    ciWhiteList, ciBlackList, ciRule, ciOptions, ciAbout, ciHelp, ciQuit, ciCustomize, ciSound,
    ciAddAccount, ciDeleteAccount, ciTestAccount, ciAddRule, ciDeleteRule, ciImportRules,
    ciAutoCheck, kCommandImageCount
};

}  // namespace telvo::notifier::ui
