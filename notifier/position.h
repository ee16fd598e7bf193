#pragma once
// The main window's place, sizes and list columns in "TelvoPop.ini"
// ([Position] and [Info]), computed without a window.

#include <string>

#include "common/inifile.h"
#include "notifier/model.h"
#include "notifier/settings.h"

namespace telvo::notifier {

struct TScreenInfo {
    int ScreenWidth = 0, ScreenHeight = 0;
    int WorkLeft = 0, WorkTop = 0, WorkWidth = 0, WorkHeight = 0;
};

struct TWindowPos {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Maximized = false;
    int SortColumn = -1, SortDirection = 1;
    bool SortSpamLast = false;
    int Column[5] = {0, 0, 0, 0, 0};  // 0 hides a column
    int OptionTree = 145, RuleList = 100;
};

// current holds the designed size and the present column widths and sort
// direction, which stand in for missing keys. Also reads [Info] into options.
TWindowPos LoadPosINI(const TCustomIniFile& ini, const TWindowPos& current,
                      const TScreenInfo& screen, TOptionsRecord& options);
// [Info]: the info window's tab and column widths (all four 0 read as the defaults).
void ReadInfoSection(const TCustomIniFile& ini, TOptionsRecord& options);
void WriteInfoSection(TCustomIniFile& ini, const TOptionsRecord& options);
// Writes [Position] and [Info] as the gate lets it (settings.h); throws
// when the file is not written.
void SavePosINI(const std::string& iniName, const TWindowPos& pos, const TOptionsRecord& options,
                const WriteGate& gate = {});

}  // namespace telvo::notifier
