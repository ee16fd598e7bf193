/*
 * Draws the notifier's 16 x 16 images with QPainter and derives what the tray, the account tabs
 * and the balloons show from the account list. DrawPopImages and DrawListImages build vectors
 * whose positions are the PopImage and ListImage values. UpdateTrayIcon, CheckingIcon and
 * AccountTabLook pick images from such a vector by those values, and compose extra frames with
 * DrawTheIcon and DrawCheckingFrame. Account numbers run from 1 to Count(). Colours are TColor
 * values with red in the low byte, converted by ToQColor.
 */
#include "notifier/traymodel.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "common/text.h"
#include "notifier/utils.h"

namespace telvo::notifier {

namespace {

// Every drawing starts from this fully transparent square, so pixels left unpainted keep alpha 0.
QImage Blank(int size = 16) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// An envelope: body and flap lines.
void Envelope(QPainter& p, const QColor& paper, const QColor& line) {
    // The body rectangle sits on half-pixel coordinates so a one-pixel pen covers whole pixel
    // columns; the flap is a V from the top corners down to (8, 9.5), stroked without fill.
    p.setPen(line);
    p.setBrush(paper);
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    QPainterPath flap;
    flap.moveTo(1.5, 4.5);
    flap.lineTo(8, 9.5);
    flap.lineTo(14.5, 4.5);
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

void Star(QPainter& p, const QPointF& c, double r, const QColor& fill, double turn = 0) {
    // Ten vertices 36 degrees apart alternate between radius r and 0.45 r, starting straight up
    // (-90 degrees) and rotated by turn degrees; for i = 0 and turn = 0 the point is (c.x, c.y -
    // r).
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        double a = (i * 36.0 + turn - 90) * 3.14159265358979 / 180;
        double rr = i % 2 ? r * 0.45 : r;
        QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
}

// A grey star on a transparent background (recoloured per account).
QImage StarFrame(double turn) {
    // A light outer star lies over a darker inner one. RecolorBitmap later maps each pixel by its
    // red value, so 235 and 150 give two shades of the account colour; the star sits at (11, 11),
    // in the lower right.
    QImage img = Blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Star(p, {11, 11}, 5, QColor(235, 235, 235), turn);
    Star(p, {11, 11}, 2.2, QColor(150, 150, 150), turn);
    return img;
}

}  // namespace

std::vector<QImage> DrawPopImages(bool trueColor) {
    // Without trueColor only Qt's standard colours are used and antialiasing is switched off
    // below, so no blended in-between colours appear.
    const QColor paper = trueColor ? QColor(255, 250, 225) : QColor(Qt::white);
    const QColor line = trueColor ? QColor(90, 80, 60) : QColor(Qt::darkGray);
    const QColor gold = trueColor ? QColor(255, 200, 0) : QColor(Qt::yellow);
    std::vector<QImage> out;
    // Each draw call appends one image, and the push order is the PopImage index: moving a call
    // shifts every later index that in.pop[...] uses.
    auto draw = [&](const std::function<void(QPainter&)>& f) {
        QImage img = Blank();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, trueColor);
        f(p);
        p.end();
        out.push_back(img);
    };
    draw([&](QPainter& p) { Envelope(p, paper, line); });  // popClosed
    draw([&](QPainter& p) {                                 // popOpen
        Envelope(p, paper, line);
        Star(p, {12, 4}, 4, gold);
    });
    draw([&](QPainter& p) {  // popDisabled
        Envelope(p, QColor(Qt::lightGray), QColor(Qt::gray));
        p.setPen(QPen(trueColor ? QColor(200, 30, 30) : QColor(Qt::red), 2));
        p.drawLine(QPointF(3, 3), QPointF(13, 13));
    });
    draw([&](QPainter& p) {  // popError
        Envelope(p, paper, line);
        p.setPen(Qt::NoPen);
        p.setBrush(trueColor ? QColor(210, 30, 30) : QColor(Qt::red));
        p.drawEllipse(QRectF(8, 0, 8, 8));
        p.setPen(QPen(Qt::white, 1.5));
        p.drawLine(QPointF(12, 1.5), QPointF(12, 4.5));
        p.drawPoint(QPointF(12, 6.3));
    });
    draw([&](QPainter& p) {  // popBusy: lightning
        QPainterPath bolt;
        bolt.moveTo(9, 0);
        bolt.lineTo(3, 9);
        bolt.lineTo(7.5, 9);
        bolt.lineTo(5, 16);
        bolt.lineTo(13, 6);
        bolt.lineTo(8.5, 6);
        bolt.lineTo(11, 0);
        bolt.closeSubpath();
        p.setPen(QPen(line, 0.8));
        p.setBrush(gold);
        p.drawPath(bolt);
    });
    draw([&](QPainter& p) {  // popTrash
        p.setPen(line);
        p.setBrush(trueColor ? QColor(180, 190, 200) : QColor(Qt::gray));
        p.drawRect(QRectF(4.5, 5.5, 7, 9));
        p.drawRect(QRectF(3.5, 3.5, 9, 2));
        p.drawLine(QPointF(7, 7), QPointF(7, 13));
        p.drawLine(QPointF(9, 7), QPointF(9, 13));
    });
    // The three busy frames turn the star by 0, 12 and 24 degrees; they are pushed as they are,
    // outside the draw helper, at their place in the index sequence.
    out.push_back(StarFrame(0));   // popBusy1
    out.push_back(StarFrame(12));  // popBusy2
    out.push_back(StarFrame(24));  // popBusy3
    draw([&](QPainter& p) {        // popNew: unviewed
        Envelope(p, paper, line);
        p.setPen(Qt::NoPen);
        p.setBrush(trueColor ? QColor(30, 120, 220) : QColor(Qt::blue));
        p.drawEllipse(QRectF(10, 0, 6, 6));
    });
    return out;
}

std::vector<QImage> DrawListImages() {
    std::vector<QImage> out;
    // Same helper as above but always antialiased; here the push order is the ListImage index.
    auto draw = [&](const std::function<void(QPainter&)>& f) {
        QImage img = Blank();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        f(p);
        p.end();
        out.push_back(img);
    };
    // A filled triangle 8 pixels wide, centred on x, with its base at y = 8 and its tip at y = 2
    // (up) or y = 14 (down).
    auto arrow = [](QPainter& p, bool up, const QColor& c, double x) {
        QPainterPath a;
        if (up) {
            a.moveTo(x, 2);
            a.lineTo(x + 4, 8);
            a.lineTo(x - 4, 8);
        } else {
            a.moveTo(x, 14);
            a.lineTo(x + 4, 8);
            a.lineTo(x - 4, 8);
        }
        a.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(a);
    };
    const QColor red(210, 40, 40), blue(40, 90, 200), green(40, 150, 60), gold(240, 180, 0);
    auto clip = [](QPainter& p) {
        p.setPen(QPen(QColor(90, 90, 90), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(5, 2, 5, 11), 2.5, 2.5);
        p.drawLine(QPointF(7.5, 5), QPointF(7.5, 11));
    };
    auto newStar = [&](QPainter& p, QPointF c) { Star(p, c, 4.5, gold); };
    auto shield = [&](QPainter& p) {
        QPainterPath s;
        s.moveTo(8, 1);
        s.lineTo(14, 3);
        s.lineTo(13, 10);
        s.lineTo(8, 15);
        s.lineTo(3, 10);
        s.lineTo(2, 3);
        s.closeSubpath();
        p.setPen(QPen(QColor(30, 90, 40), 1));
        p.setBrush(green);
        p.drawPath(s);
    };
    // The comma operator draws both arrows, at x = 5 and x = 11.
    draw([&](QPainter& p) { arrow(p, true, red, 5), arrow(p, true, red, 11); });  // mHigh
    draw([&](QPainter& p) { arrow(p, true, red, 8); });                           // mHigh2
    draw([&](QPainter& p) {                                                       // mNormal
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 150, 150));
        p.drawEllipse(QRectF(6, 6, 4, 4));
    });
    draw([&](QPainter& p) { arrow(p, false, blue, 8); });                          // mLow
    draw([&](QPainter& p) { arrow(p, false, blue, 5), arrow(p, false, blue, 11); });  // mLow2
    draw([&](QPainter& p) {  // mIgnored
        p.setPen(QPen(QColor(120, 120, 120), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.drawLine(QPointF(4.5, 11.5), QPointF(11.5, 4.5));
    });
    draw([&](QPainter& p) { clip(p); });                // mAttachment
    draw([&](QPainter& p) { newStar(p, {8, 8}); });     // mNew
    draw([&](QPainter& p) {                             // mToDelete
        p.setPen(QPen(red, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    });
    draw([&](QPainter& p) {  // mImportant
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawRoundedRect(QRectF(6.5, 1, 3, 10), 1.5, 1.5);
        p.drawEllipse(QRectF(6.5, 12, 3, 3));
    });
    draw([&](QPainter& p) {  // mSpam: a tin
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(QColor(200, 60, 150));
        p.drawRoundedRect(QRectF(2.5, 4.5, 11, 8), 2, 2);
        p.setPen(Qt::white);
        p.drawLine(QPointF(5, 8.5), QPointF(11, 8.5));
    });
    draw([&](QPainter& p) {  // mNewAttach
        clip(p);
        Star(p, {11.5, 4.5}, 4, gold);
    });
    draw([&](QPainter& p) { shield(p); });  // mProtect
    draw([&](QPainter& p) {                 // mProtectNew
        shield(p);
        Star(p, {12, 4}, 3.8, gold);
    });
    draw([&](QPainter& p) {  // mProtectAttach
        shield(p);
        p.setPen(QPen(Qt::white, 1.2));
        p.drawRoundedRect(QRectF(6.5, 4, 3, 7), 1.5, 1.5);
    });
    draw([&](QPainter& p) {  // mProtectNewAttach
        shield(p);
        p.setPen(QPen(Qt::white, 1.2));
        p.drawRoundedRect(QRectF(6.5, 4, 3, 7), 1.5, 1.5);
        Star(p, {12, 4}, 3.8, gold);
    });
    draw([&](QPainter& p) { arrow(p, false, QColor(90, 90, 90), 8); });  // mSortDesc
    draw([&](QPainter& p) { arrow(p, true, QColor(90, 90, 90), 8); });   // mSortAsc
    return out;
}

QImage RecolorBitmap(const QImage& picture, TColor col) {
    // Converting to ARGB32 gives 32-bit pixels, so each scan line can be read as QRgb values; a
    // null picture comes back null.
    QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    if (img.isNull()) return img;
    // Pixels equal to the bottom-left pixel count as background and stay unchanged; in the
    // transparent star frames that is the transparent colour.
    const QRgb background = img.pixel(0, img.height() - 1);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (line[x] == background) continue;
            // The grey level is read from the red channel only, and the pixel's own alpha is kept,
            // so antialiased edges stay soft.
            TColor c = ColorToLevel(col, qRed(line[x]));
            QColor q = ToQColor(c);
            line[x] = qRgba(q.red(), q.green(), q.blue(), qAlpha(line[x]));
        }
    }
    return img;
}

QImage DrawTheIcon(int newCount, TColor circleColor, const QImage& newMailImage) {
    QImage img = Blank();
    QPainter p(&img);
    p.drawImage(0, 0, newMailImage);
    const QColor c = ToQColor(circleColor);
    p.setPen(c);
    p.setBrush(c);
    // the bounds from (3, 1) to (12, 15), right and bottom edges outside
    const QRect bounds(3, 1, 9, 14);
    // A count of 9 or less, including 0, gets an antialiased ellipse inset half a pixel so its
    // outline stays inside bounds; larger counts fill the whole rectangle, which leaves room for
    // two or more digits.
    if (newCount <= 9) {
        p.setRenderHint(QPainter::Antialiasing);
        p.drawEllipse(QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setRenderHint(QPainter::Antialiasing, false);
    } else {
        p.fillRect(bounds, c);
    }
    QFont font("Arial");
    font.setBold(true);
    font.setPointSize(7);
    // Small bold text without antialiasing keeps the digits crisp at 7 points.
    font.setStyleStrategy(QFont::NoAntialias);
    p.setFont(font);
    p.setPen(DarkColor(circleColor) ? Qt::white : Qt::black);
    const QString text = QString::number(newCount);
    const QFontMetrics fm(font);
    // Centres the text on x = 9: an advance of 10 pixels gives x = 4. The baseline at 1 + ascent
    // puts the top of the text at y = 1, the top of bounds.
    const int x = 9 - fm.horizontalAdvance(text) / 2;
    p.drawText(QPoint(x, 1 + fm.ascent()), text);
    p.end();
    return img;
}

QImage DrawCheckingFrame(const QImage& plainImage, const QImage& starImage, TColor col) {
    QImage img = Blank();
    QPainter p(&img);
    // The plain image goes underneath, then the star tinted in col is drawn over it.
    p.drawImage(0, 0, plainImage);
    p.drawImage(0, 0, RecolorBitmap(starImage, col));
    p.end();
    return img;
}

TColor GetTrayColor(const TAccountItem& account) {
    // Stops at the first message whose TrayColor is set; later messages are not looked at.
    if (account.Mail)
        for (auto& m : *account.Mail)
            if (m->TrayColor != kNoColor) return m->TrayColor == 0x00FF00 ? TColor(0x00F900) : m->TrayColor;
    return StringToColorDef2(account.Color, 0x808080);
}

static int NewOf(const TAccountList& accounts, int n, bool resetTray) {
    // New mail for account n: with resetTray, its unviewed count; otherwise all its messages minus
    // IgnoreCount, where an account with no mail list counts as 0.
    auto a = accounts.Get(n);
    return resetTray ? accounts.CountUnviewed(n) : (a->Mail ? a->Mail->Count() : 0) - a->IgnoreCount;
}

TrayPicture UpdateTrayIcon(const TrayInputs& in) {
    const TOptionsRecord& o = in.options;
    auto T = [&](const std::string& s) { return in.translate ? in.translate(s) : s; };
    TrayPicture out;
    // With automatic checks off only the disabled image shows, and intervalMs stays 0.
    if (!in.autoCheck) {
        out.images = {in.pop[popDisabled]};
        out.hint = "TelvoPop " + T("AutoCheck disabled");
        return out;
    }
    int accCnt = 0, acc1 = -1, acc2 = -1;
    std::string accName;
    // acc1 is the first and acc2 the last account with new mail; accName ends as the last one's
    // name, which is used only when accCnt is 1.
    for (int n = 1; n <= in.accounts.Count(); ++n) {
        if (NewOf(in.accounts, n, o.ResetTray) > 0) {
            ++accCnt;
            if (acc1 < 0) acc1 = n;
            acc2 = n;
            accName = in.accounts.Get(n)->Name;
        }
    }
    out.accountWithMail = acc1;
    out.totalNew = in.accounts.CountAll(o.ResetTray);
    // errAcc is 0 when no account has an error; otherwise it is the number of the first such
    // account.
    const int errAcc = in.accounts.FirstAccountWithError();
    std::string hint;
    if (out.totalNew <= 0) {
        out.images = {in.pop[errAcc > 0 && !o.NoError ? popError : popClosed]};
        hint = T("No new mail");
    } else {
        // Rotating gives one frame per account: the error image for an account in error (unless
        // errors are hidden), else that account's own count in its tray colour. Accounts with
        // nothing new add no frame.
        if (o.RotateIcon) {
            for (int n = 1; n <= in.accounts.Count(); ++n) {
                auto a = in.accounts.Get(n);
                if (a->Error && !o.NoError)
                    out.images.push_back(in.pop[popError]);
                else if (int k = NewOf(in.accounts, n, o.ResetTray); k > 0)
                    out.images.push_back(DrawTheIcon(k, GetTrayColor(*a), in.pop[popOpen]));
            }
            // A single frame gets the plain open envelope as a second frame, so the icon blinks
            // instead of standing still.
            if (o.Animated && out.images.size() == 1) out.images.push_back(in.pop[popOpen]);
            out.intervalMs = 1500;
        } else {
            // One account gives its own colour; several give the mix of the first and last
            // accounts' colours on true-colour displays, else TColor 0.
            TColor colour = accCnt == 1 ? GetTrayColor(*in.accounts.Get(acc1))
                            : in.trueColor && acc1 > 0
                                ? MixColors(GetTrayColor(*in.accounts.Get(acc1)), GetTrayColor(*in.accounts.Get(acc2)))
                                : TColor(0);
            if (errAcc > 0 && !o.NoError)
                out.images = {in.pop[popError]};
            else
                out.images = {DrawTheIcon(out.totalNew, colour, in.pop[popOpen])};
            if (o.Animated) {
                out.images.push_back(in.pop[popOpen]);
                out.intervalMs = 1500;
            }
        }
        // E.g. totalNew 3 over accounts 1 and 3 gives "3 messages in 2 accounts."; totalNew 1 in a
        // single account named Home gives "1 message in Home".
        hint = std::to_string(out.totalNew) + " " + T(out.totalNew == 1 ? "message" : "messages");
        if (accCnt == 1)
            hint += " " + T("in") + " " + accName;
        else
            hint += " " + T("in") + " " + std::to_string(accCnt) + " " + T("accounts.");
    }
    // An account with an error replaces the whole hint with its Status; otherwise the last-check
    // time is appended after hintSep.
    if (errAcc == 0)
        out.hint = hint + in.hintSep + T("Checked:") + " " + in.lastCheck;
    else
        out.hint = in.accounts.Get(errAcc)->Status;
    // Fewer than two images never cycle, whatever interval was set above.
    if (out.images.size() < 2) out.intervalMs = 0;
    return out;
}

TrayPicture CheckingIcon(int checkingIcon, const TAccountItem& account, const std::vector<QImage>& pop) {
    TrayPicture out;
    // The hint is left as it is while checking.
    out.changeHint = false;
    // Any value other than the three handled here gives no images.
    if (checkingIcon == ciLightning) {
        out.images = {pop[popBusy]};
    } else if (checkingIcon == ciStar || checkingIcon == ciAnimatedStar) {
        // Uses the account's own colour, not GetTrayColor, so the messages' tray colours play no
        // part here.
        const TColor col = StringToColorDef2(account.Color, 0x808080);
        out.images = {DrawCheckingFrame(pop[popClosed], pop[popBusy1], col)};
        if (checkingIcon == ciAnimatedStar) {
            out.images.push_back(DrawCheckingFrame(pop[popClosed], pop[popBusy2], col));
            out.images.push_back(DrawCheckingFrame(pop[popClosed], pop[popBusy3], col));
            // Three frames, shown 100 ms apart, turn the star in 12-degree steps.
            out.intervalMs = 100;
        }
    }
    return out;
}

TabLook AccountTabLook(const TAccountList& accounts, int num, TIconType type, bool hideViewed) {
    TabLook look;
    auto a = accounts.Get(num);
    // An unknown account number gives the closed image and an empty caption.
    if (!a) return look;
    look.caption = a->Name;
    if (type == itChecking) {
        look.image = popBusy;
    } else if (a->Error) {
        look.image = popError;
    } else if (a->Enabled) {
        const int count = a->Mail ? a->Mail->Count() : 0;
        const int unviewed = accounts.CountUnviewed(num);
        // With hideViewed the count shown is the unviewed one. E.g. 5 messages, 2 unviewed gives
        // popNew and "Name - 2/5"; 5 messages, none unviewed gives popClosed and "Name - 0/5".
        // Without hideViewed, 5 messages with none unviewed gives popOpen and "Name - 5".
        const int n = hideViewed ? unviewed : count;
        look.image = n == 0 ? popClosed : unviewed == 0 ? popOpen : popNew;
        if ((n > 0 || hideViewed) && count > 0) {
            look.caption = a->Name + " - " + std::to_string(n);
            if (hideViewed) look.caption += "/" + std::to_string(count);
        }
    } else {
        look.image = popDisabled;
    }
    return look;
}

std::string BalloonTitle(const std::string& translatedHead) {
    return translatedHead == "TelvoPop" ? translatedHead : "TelvoPop - " + translatedHead;
}

std::string BalloonText(const std::string& info) {
    // characters, not bytes: a cut never falls inside one
    size_t chars = 0, cut = info.size();
    for (size_t i = 0; i < info.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so chars
        // counts lead bytes only.
        if ((static_cast<unsigned char>(info[i]) & 0xC0) == 0x80) continue;
        // cut becomes the byte offset of the 251st character, so the kept prefix holds exactly 250
        // characters: 300 ASCII bytes give cut = 250.
        if (chars == 250) cut = i;
        ++chars;
    }
    // Below 256 characters the text is returned whole, even when cut was already set.
    if (chars < 256) return info;
    return info.substr(0, cut) + " ...";
}

std::string MailInfoText(const TAccountList& accounts, bool onlyWithMail, const std::string& kb,
                         const std::function<std::string(const std::string&)>& translate,
                         const std::function<std::string(const std::string&, int)>& pad) {
    auto T = [&](const std::string& s) { return translate ? translate(s) : s; };
    std::string text;
    for (int n = 1; n <= accounts.Count(); ++n) {
        auto a = accounts.Get(n);
        const int count = a->Mail ? a->Mail->Count() : 0;
        // Disabled accounts are left out, and with onlyWithMail so are accounts without messages.
        if (!a->Enabled || (onlyWithMail && count == 0)) continue;
        // One CRLF-ended line per account: the name (padded to 75 pixels when pad is given), tab,
        // message count, tab, the new count in brackets, tab, then Size followed by kb.
        text += (pad ? pad(a->Name, 75) : a->Name) + "\t" + std::to_string(count) + " " + T("msgs.") +
                "\t (" + std::to_string(accounts.CountNew(n)) + " " + T("new") + ") \t" +
                std::to_string(a->Size) + " " + kb + "\r\n";
    }
    return text;
}

}  // namespace telvo::notifier
