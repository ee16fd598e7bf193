/*
 * Reads and writes the main window's place, size, sort order and column widths in the [Position]
 * section and the info window's tab and columns in [Info]. LoadPosINI starts from the current
 * layout, takes each key with the current value as its default, snaps a near-full-screen size to
 * maximized, then pulls the window back into the work area and reads [Info] last. SavePosINI
 * rereads the file first, overwrites both sections in it and writes it through a FileSaves bound
 * to the gate.
 */
#include "notifier/position.h"

#include <algorithm>

#include "notifier/userfiles.h"

namespace telvo::notifier {

// Builds a numbered key, e.g. Num("Column", 3) gives "Column3".
static std::string Num(const char* key, int n) { return key + std::to_string(n); }

void ReadInfoSection(const TCustomIniFile& ini, TOptionsRecord& options) {
    const std::string I = "Info";
    options.InfoTab = int32_t(ini.ReadInteger(I, "Tab", 0));
    // These serve both as the fallbacks for missing keys and as the values put back when every
    // stored column is 0; one nonzero column keeps the stored zeros as they are.
    const int defs[4] = {70, 85, 120, 50};
    bool allZero = true;
    for (int i = 0; i < 4; ++i) {
        options.InfoCol[i] = int32_t(ini.ReadInteger(I, Num("Column", i + 1), defs[i]));
        if (options.InfoCol[i] != 0) allZero = false;
    }
    if (allZero) std::copy(defs, defs + 4, options.InfoCol);
}

void WriteInfoSection(TCustomIniFile& ini, const TOptionsRecord& options) {
    ini.WriteInteger("Info", "Tab", options.InfoTab);
    for (int i = 0; i < 4; ++i) ini.WriteInteger("Info", Num("Column", i + 1), options.InfoCol[i]);
}

TWindowPos LoadPosINI(const TCustomIniFile& ini, const TWindowPos& current,
                      const TScreenInfo& screen, TOptionsRecord& options) {
    const std::string P = "Position";
    TWindowPos pos = current;
    pos.Width = int(ini.ReadInteger(P, "Width", current.Width));
    pos.Height = int(ini.ReadInteger(P, "Height", current.Height));
    // within 10 pixels of the screen counts as the whole screen
    if (pos.Width >= screen.ScreenWidth - 10) pos.Width = screen.ScreenWidth;
    if (pos.Height >= screen.ScreenHeight - 10) pos.Height = screen.ScreenHeight;
    // The default puts the window in the work area's bottom-right corner: a work width of 1900 and
    // a width of 800 give Left 1100.
    pos.Left = int(ini.ReadInteger(P, "Left", screen.WorkWidth - pos.Width));
    pos.Top = int(ini.ReadInteger(P, "Top", screen.WorkHeight - pos.Height));
    // Maximized follows only from the snapped size: on a 1920 by 1080 screen a saved 1915 by 1075
    // becomes 1920 by 1080 and so maximized, with its corner at 0, 0.
    pos.Maximized = pos.Width == screen.ScreenWidth && pos.Height == screen.ScreenHeight;
    if (pos.Maximized) pos.Left = pos.Top = 0;

    for (int i = 0; i < 5; ++i)
        pos.Column[i] = std::max(0, int(ini.ReadInteger(P, Num("Column", i + 1), current.Column[i])));
    pos.SortColumn = int(ini.ReadInteger(P, "SortColumn", -1));
    int dir = int(ini.ReadInteger(P, "SortDirection", current.SortDirection));
    // Any negative value reads as -1; everything else, 0 included, reads as 1.
    pos.SortDirection = dir < 0 ? -1 : 1;
    pos.SortSpamLast = ini.ReadBool(P, "SortSpamLast", false);
    pos.OptionTree = int(ini.ReadInteger(P, "OptionTree", 145));
    pos.RuleList = int(ini.ReadInteger(P, "RuleList", 100));

    // a window saved on a larger or other screen is brought back into view
    if (pos.Left < 0) pos.Left = 0;
    if (pos.Top < 0) pos.Top = 0;
    int right = screen.WorkLeft + screen.WorkWidth, bottom = screen.WorkTop + screen.WorkHeight;
    // E.g. a right edge of 1920, Left 1800 and Width 400 give Left 1520; a window wider than the
    // right edge gets Left 0.
    if (pos.Left + pos.Width > right) pos.Left = std::max(0, right - pos.Width);
    if (pos.Top + pos.Height > bottom) pos.Top = std::max(0, bottom - pos.Height);

    ReadInfoSection(ini, options);
    return pos;
}

void SavePosINI(const std::string& iniName, const TWindowPos& pos, const TOptionsRecord& options,
                const WriteGate& gate) {
    FileSaves saves(gate);
    std::string why;
    // The existing file is read so that its other sections survive the rewrite; why is handed on
    // to saves.Write with it.
    TMemIniFile ini = ReadIni(iniName, &why);
    const std::string P = "Position";
    ini.WriteInteger(P, "Left", pos.Left);
    ini.WriteInteger(P, "Top", pos.Top);
    ini.WriteInteger(P, "Width", pos.Width);
    ini.WriteInteger(P, "Height", pos.Height);
    ini.WriteInteger(P, "SortColumn", pos.SortColumn);
    ini.WriteInteger(P, "SortDirection", pos.SortDirection);
    ini.WriteBool(P, "SortSpamLast", pos.SortSpamLast);
    for (int i = 0; i < 5; ++i) ini.WriteInteger(P, Num("Column", i + 1), pos.Column[i]);
    ini.WriteInteger(P, "OptionTree", pos.OptionTree);
    ini.WriteInteger(P, "RuleList", pos.RuleList);
    WriteInfoSection(ini, options);
    saves.Write(iniName, why, [&] { WriteIni(ini); });
    saves.Finish();
}

}  // namespace telvo::notifier
