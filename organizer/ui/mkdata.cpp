// Build step: the program folder's pristine "Data/SearchEngines.bin" (https
// engines, "Google" first, PNG icons drawn here) and an empty "Apps.bin".
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>

#include "organizer/memdata.h"
#include "organizer/settings.h"

namespace {

// Draws a 16 by 16 rounded square in the given colour with the letter in bold white at its centre,
// and returns the PNG file's bytes as a string for the favicon field.
std::string Favicon(const QColor& colour, QChar letter) {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        QFont f = p.font();
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(letter));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes.toStdString();
}

}  // namespace

// Takes exactly one argument, the program folder; wrong use exits with 2, and any exception while
// building or saving prints its text and exits with 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        return 2;
    }
    // A QGuiApplication must exist before QPainter can draw text with fonts.
    QGuiApplication app(argc, argv);
    const std::string folder = std::string(argv[1]) + "/";
    try {
        std::filesystem::create_directories(folder + "Data");
        telvo::TMemData se = telvo::MakeSearchEngineTable();
        se.Open();
        struct Engine {
            const char* name;
            const char* url;
            QColor colour;
        };
        const Engine engines[] = {
            {"Google", "https://www.google.com/search?q=%s", QColor(66, 133, 244)},
            {"Bing", "https://www.bing.com/search?q=%s", QColor(0, 120, 215)},
            {"DuckDuckGo", "https://duckduckgo.com/?q=%s", QColor(222, 88, 51)},
            {"Wikipedia", "https://en.wikipedia.org/w/index.php?search=%s", QColor(60, 60, 60)},
            {"Yahoo", "https://search.yahoo.com/search?p=%s", QColor(96, 1, 210)},
        };
        for (const Engine& e : engines) {
            // Each engine is appended and posted in the list's order, so the saved file keeps that
            // order.
            se.Append();
            // The icon's letter is the first character of the engine's name.
            se.SetString("favicon", Favicon(e.colour, QChar(e.name[0])));
            se.SetString("SearchEngine", e.name);
            se.SetString("url", e.url);
            se.Post();
        }
        se.SaveToFile(folder + "Data/SearchEngines.bin");

        // Apps.bin is only this set of fields, opened and saved with no records.
        telvo::TMemData apps({{"Group", telvo::FieldType::String, 40},
                              {"Name", telvo::FieldType::String, 40},
                              {"Description", telvo::FieldType::Memo, 0},
                              {"Image", telvo::FieldType::Blob, 0},
                              {"TheGraphic", telvo::FieldType::Graphic, 0}});
        apps.Open();
        apps.SaveToFile(folder + "Apps.bin");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
