#include "notifier/settings.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "common/fileio.h"
#include "common/text.h"
#include "notifier/position.h"
#include "notifier/utils.h"
#include "notifier/userfiles.h"
#include "platform/folders.h"

namespace telvo::notifier {

namespace {
constexpr uint16_t kMul = 52845, kAdd = 22719;  // scrambler constants
constexpr uint8_t kOldSub = 7, kOldMask = 0x5A; // older unbracketed form

const char* const kAreaWords[] = {"Header", "From", "Subject", "To", "CC",
                                  "From (name)", "From (address)", "Status", "Body"};
const char* const kCompareWords[] = {"Contains", "Equals", "Wildcard", "Empty", "Reg Expr"};

std::string Num(const std::string& base, int n) { return base + std::to_string(n); }
}  // namespace

void FileSaves::Write(const std::string& path, const std::string& why, const std::function<void()>& write) {
    WriteChoice choice = WriteChoice::Write;
    if (gate_)
        choice = gate_(path, why);
    else if (!why.empty() && NotAFileReason(path).empty())
        choice = WriteChoice::Refuse;
    if (choice == WriteChoice::Leave) return;
    if (choice == WriteChoice::Refuse) {
        failures_.push_back(why.empty() ? "Not saved: \"" + path + "\" is left as it was."
                                        : "Not saved: \"" + path + "\" cannot be read (" + why +
                                              ") and is left as it was.");
        return;
    }
    try {
        write();
    } catch (const std::exception& e) {
        failures_.push_back(e.what());
    }
}

void FileSaves::Finish() const {
    if (!failures_.empty()) throw std::runtime_error(JoinStrings(failures_, "\r\n"));
}

std::string Encrypt(const std::string& text, uint16_t key) {
    std::string out;
    uint16_t k = key;
    for (unsigned char c : text) {
        unsigned char o = c ^ uint8_t(k >> 8);
        out += char(o);
        k = uint16_t((k + o) * kMul + kAdd);
    }
    return "<" + Encode64(out) + ">";
}

std::string Decrypt(const std::string& stored, uint16_t key) {
    if (stored.empty()) return {};
    std::string out;
    if (stored.size() >= 2 && stored.front() == '<' && stored.back() == '>') {
        std::string raw = Decode64(stored.substr(1, stored.size() - 2));
        uint16_t k = key;
        for (unsigned char c : raw) {
            out += char(c ^ uint8_t(k >> 8));
            k = uint16_t((k + c) * kMul + kAdd);
        }
        return out;
    }
    for (unsigned char c : stored) out += char(uint8_t(c - kOldSub) ^ kOldMask);
    return out;
}

double ReadIniFloat(const TCustomIniFile& ini, const std::string& section,
                    const std::string& key, double def) {
    if (!ini.ValueExists(section, key)) return def;
    std::string s = Trim(ini.ReadString(section, key, ""));
    if (auto v = StrToFloatOpt(s, '.')) return *v;
    if (auto v = StrToFloatOpt(s, ',')) return *v;
    return 0;  // present but not a number
}

void WriteIniFloat(TCustomIniFile& ini, const std::string& section, const std::string& key,
                   double value) {
    ini.WriteString(section, key, FloatToStr(value));
}

bool ParseTimeOfDay(const std::string& text, TDateTime& out) {
    std::string s = UpperCase(Trim(text));
    bool pm = false, am = false;
    if (EndsText("PM", s)) pm = true;
    if (EndsText("AM", s)) am = true;
    if (pm || am) s = Trim(s.substr(0, s.size() - 2));
    int h = 0, m = 0, sec = 0;
    char tail = 0;
    int n = std::sscanf(s.c_str(), "%d:%d:%d%c", &h, &m, &sec, &tail);
    if (n < 2 || n > 3) return false;
    if (am || pm) {
        if (h < 1 || h > 12) return false;
        h = h % 12 + (pm ? 12 : 0);
    }
    if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) return false;
    out = (h * 3600 + m * 60 + sec) / 86400.0;
    return true;
}

TDateTime ReadIniTime(const TCustomIniFile& ini, const std::string& section,
                      const std::string& key, TDateTime def) {
    TDateTime t;
    if (ParseTimeOfDay(ini.ReadString(section, key, ""), t)) return t;
    return def;
}

void WriteIniTime(TCustomIniFile& ini, const std::string& section, const std::string& key,
                  TDateTime value) {
    long long secs = std::llround(TimeOf(value) * 86400.0) % 86400;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", int(secs / 3600), int(secs / 60 % 60));
    ini.WriteString(section, key, buf);
}

// No desktop-wide "default mail program command" exists here; the user picks one.
std::string DefaultMailProgram() { return {}; }

StoredOptions LoadOptions(const std::string& iniName, const std::string& programFolder) {
    StoredOptions r;
    TOptionsRecord& o = r.Options;
    std::string why;
    const TMemIniFile ini = ReadIni(iniName, &why);
    if (!why.empty()) r.Unread.push_back({iniName, why});
    const std::string S = "Options";
    auto B = [&](const char* k, bool d) { return ini.ReadBool(S, k, d); };
    auto I = [&](const char* k, int d) { return int32_t(ini.ReadInteger(S, k, d)); };
    o.Interval = ReadIniFloat(ini, S, "Interval", 5);
    o.TimerAccount = B("TimerAccount", false);
    o.MailProgram = ini.ReadString(S, "Program", DefaultMailProgram());
    std::string defWav = programFolder + "mailvane_newmail_lo.wav";
    o.DefSound = ini.ReadString(S, "Sound", platform::FileExists(defWav) ? defWav : "");
    o.StartUp = B("CheckStartup", false);
    o.Minimized = B("Minimized", false);
    o.Animated = B("AnimatedTray", false);
    o.ResetTray = B("ResetTray", false);
    o.RotateIcon = B("RotateIcon", false);
    o.ShowForm = B("ShowForm", false);
    o.Balloon = B("Balloon", false);
    o.DeleteNextCheck = B("DeleteNextCheck", true);
    o.FirstWait = I("FirstWait", 0);
    o.TimeOut = I("TimeOut", 120);
    o.QuickCheck = B("QuickCheck", true);
    o.CheckWhileMinimized = B("CheckWhileMinimized", false);
    o.IgnoreRetrieveErrors = B("IgnoreRetrieveErrors", false);
    o.Online = B("CheckOnline", false);
    o.TopLines = I("TopLines", 0);
    o.GetBody = B("GetBody", false);
    o.GetBodyLines = I("GetBodyLines", 0);
    o.GetBodySize = I("GetBodySize", 0);
    o.CheckingIcon = I("CheckingIcon", 3);
    o.ShowViewed = B("ShowViewed", false);
    o.CloseMinimize = B("CloseMinimize", true);
    o.MinimizeTray = B("MinimizeTray", true);
    o.NoError = B("NoError", false);
    o.MultilineAccounts = B("MultilineAccounts", false);
    o.DeleteConfirm = B("DeleteConfirm", true);
    o.DeleteConfirmProtected = B("DeleteConfirmProtected", false);
    o.OnTop = B("OnTop", false);
    o.AdvInfo = B("AdvInfo", true);
    o.AdvInfoDelay = I("AdvInfoDelay", 20);
    o.HideViewed = B("HideViewed", false);
    o.DoubleClickDelay = B("DoubleClickDelay", true);
    o.ShowWhileChecking = B("ShowWhileChecking", false);
    o.UseMAPI = B("UseMAPI", false);
    o.LogRules = B("LogRules", false);
    o.SafeDelete = B("SafeDelete", true);
    o.RememberViewed = B("RememberViewed", false);
    o.BlackListSpam = B("BlackListSpam", false);
    o.DontCheckTimes = B("DontCheckTimes", false);
    o.DontCheckStart = ReadIniTime(ini, S, "DontCheckStart", 20.0 / 24);
    o.DontCheckEnd = ReadIniTime(ini, S, "DontCheckEnd", 8.0 / 24);
    o.PasswordProtect = B("PasswordProtect", false);
    o.CryptKey = uint16_t(ini.ReadInteger("Security", "Key", kDefaultCryptKey));
    o.Password = Decrypt(ini.ReadString(S, "Password", ""), o.CryptKey);

    const std::string MB = "MouseButtons";
    o.LeftClick = int32_t(ini.ReadInteger(MB, "Left", 1));
    o.RightClick = int32_t(ini.ReadInteger(MB, "Right", 2));
    o.MiddleClick = int32_t(ini.ReadInteger(MB, "Middle", 3));
    o.DblClick = int32_t(ini.ReadInteger(MB, "Double", 4));
    o.ShiftLeftClick = int32_t(ini.ReadInteger(MB, "ShiftLeft", 0));
    o.ShiftRightClick = int32_t(ini.ReadInteger(MB, "ShiftRight", 0));
    o.ShiftMiddleClick = int32_t(ini.ReadInteger(MB, "ShiftMiddle", 0));
    for (int i = 0; i < 4; ++i) {
        o.Action[i] = int32_t(ini.ReadInteger("HotKeys", Num("HotKeyAction", i + 1), i + 1));
        o.HotKey[i] = int32_t(ini.ReadInteger("HotKeys", Num("HotKey", i + 1), 0));
    }
    o.SkinInt = I("SkinInt", 10);
    o.Layout = ini.ReadString(S, "Layout", "Horizontal");

    o.Languages = {"English"};
    int langs = int(ini.ReadInteger("Languages", "Count", 0));
    for (int i = 1; i <= langs && i < 1000; ++i)
        o.Languages.push_back(ini.ReadString("Languages", Num("Language", i), ""));
    o.Language = int32_t(ini.ReadInteger("Languages", "Active", 0));

    int plugins = int(ini.ReadInteger("Plug-ins", "Count", 0));
    for (int i = 1; i <= plugins && i < 1000; ++i) {
        PluginEntry e;
        e.Name = ini.ReadString("Plug-ins", Num("PluginName", i), "");
        e.DLLName = ini.ReadString("Plug-ins", Num("PluginDLLName", i), "");
        e.Type = int(ini.ReadInteger("Plug-ins", Num("PluginType", i), 0));
        e.Enabled = ini.ReadBool("Plug-ins", Num("PluginEnabled", i), false);
        r.Plugins.push_back(e);
    }
    r.NumAccounts = std::max(0, int(ini.ReadInteger(S, "NumAccounts", 0)));

    ReadInfoSection(ini, o);

    auto dir = ExtractFilePath(iniName);
    for (auto [list, name] : {std::pair{&o.WhiteList, "WhiteList.mvdat"}, {&o.BlackList, "BlackList.mvdat"}}) {
        *list = LoadLines(dir + name, &why);
        if (!why.empty()) r.Unread.push_back({dir + name, why});
    }
    return r;
}

void SaveOptions(const std::string& iniName, const TOptionsRecord& o,
                 const std::vector<PluginEntry>& plugins, const WriteGate& gate) {
    FileSaves saves(gate);
    std::string why;
    TMemIniFile ini = ReadIni(iniName, &why);
    const std::string S = "Options";
    auto B = [&](const char* k, bool v) { ini.WriteBool(S, k, v); };
    auto I = [&](const char* k, long long v) { ini.WriteInteger(S, k, v); };
    WriteIniFloat(ini, S, "Interval", o.Interval);
    B("TimerAccount", o.TimerAccount);
    ini.WriteString(S, "Program", o.MailProgram);
    ini.WriteString(S, "Sound", o.DefSound);
    B("CheckStartup", o.StartUp);
    B("Minimized", o.Minimized);
    B("AnimatedTray", o.Animated);
    B("ResetTray", o.ResetTray);
    B("RotateIcon", o.RotateIcon);
    B("ShowForm", o.ShowForm);
    B("Balloon", o.Balloon);
    B("DeleteNextCheck", o.DeleteNextCheck);
    I("FirstWait", o.FirstWait);
    I("TimeOut", o.TimeOut);
    B("QuickCheck", o.QuickCheck);
    B("CheckWhileMinimized", o.CheckWhileMinimized);
    B("IgnoreRetrieveErrors", o.IgnoreRetrieveErrors);
    B("CheckOnline", o.Online);
    I("TopLines", o.TopLines);
    B("GetBody", o.GetBody);
    I("GetBodyLines", o.GetBodyLines);
    I("GetBodySize", o.GetBodySize);
    I("CheckingIcon", o.CheckingIcon);
    B("ShowViewed", o.ShowViewed);
    B("CloseMinimize", o.CloseMinimize);
    B("MinimizeTray", o.MinimizeTray);
    B("NoError", o.NoError);
    B("MultilineAccounts", o.MultilineAccounts);
    B("DeleteConfirm", o.DeleteConfirm);
    B("DeleteConfirmProtected", o.DeleteConfirmProtected);
    B("OnTop", o.OnTop);
    B("AdvInfo", o.AdvInfo);
    I("AdvInfoDelay", o.AdvInfoDelay);
    B("HideViewed", o.HideViewed);
    B("DoubleClickDelay", o.DoubleClickDelay);
    B("ShowWhileChecking", o.ShowWhileChecking);
    B("UseMAPI", o.UseMAPI);
    B("LogRules", o.LogRules);
    B("SafeDelete", o.SafeDelete);
    B("RememberViewed", o.RememberViewed);
    B("BlackListSpam", o.BlackListSpam);
    B("DontCheckTimes", o.DontCheckTimes);
    WriteIniTime(ini, S, "DontCheckStart", o.DontCheckStart);
    WriteIniTime(ini, S, "DontCheckEnd", o.DontCheckEnd);
    B("PasswordProtect", o.PasswordProtect);
    ini.WriteString(S, "Password", Encrypt(o.Password, o.CryptKey));
    if (o.CryptKey != kDefaultCryptKey || ini.ValueExists("Security", "Key"))
        ini.WriteInteger("Security", "Key", o.CryptKey);
    I("SkinInt", o.SkinInt);
    ini.WriteString(S, "Layout", o.Layout);

    const std::string MB = "MouseButtons";
    ini.WriteInteger(MB, "Left", o.LeftClick);
    ini.WriteInteger(MB, "Right", o.RightClick);
    ini.WriteInteger(MB, "Middle", o.MiddleClick);
    ini.WriteInteger(MB, "Double", o.DblClick);
    ini.WriteInteger(MB, "ShiftLeft", o.ShiftLeftClick);
    ini.WriteInteger(MB, "ShiftRight", o.ShiftRightClick);
    ini.WriteInteger(MB, "ShiftMiddle", o.ShiftMiddleClick);
    for (int i = 0; i < 4; ++i) {
        ini.WriteInteger("HotKeys", Num("HotKeyAction", i + 1), o.Action[i]);
        ini.WriteInteger("HotKeys", Num("HotKey", i + 1), o.HotKey[i]);
    }
    ini.EraseSection("Languages");
    ini.WriteInteger("Languages", "Active", o.Language);
    ini.WriteInteger("Languages", "Count", std::max(0, int(o.Languages.size()) - 1));
    for (size_t i = 1; i < o.Languages.size(); ++i)
        ini.WriteString("Languages", Num("Language", int(i)), o.Languages[i]);
    ini.EraseSection("Plug-ins");
    ini.WriteInteger("Plug-ins", "Count", int(plugins.size()));
    for (size_t i = 0; i < plugins.size(); ++i) {
        int n = int(i) + 1;
        ini.WriteString("Plug-ins", Num("PluginName", n), plugins[i].Name);
        ini.WriteString("Plug-ins", Num("PluginDLLName", n), plugins[i].DLLName);
        ini.WriteBool("Plug-ins", Num("PluginEnabled", n), plugins[i].Enabled);
        ini.WriteInteger("Plug-ins", Num("PluginType", n), plugins[i].Type);
    }
    WriteInfoSection(ini, o);
    saves.Write(iniName, why, [&] { WriteIni(ini); });

    auto dir = ExtractFilePath(iniName);
    for (auto [list, name] : {std::pair{&o.WhiteList, "WhiteList.mvdat"}, {&o.BlackList, "BlackList.mvdat"}})
        saves.Write(dir + name, "", [&, list = list, name = name] { SaveListFile(dir + name, *list); });
    saves.Finish();
}

bool LoadAccount(const TCustomIniFile& ini, int num, TAccountItem& a, uint16_t key) {
    std::string S = Num("Account", num);
    a.Name = ini.ReadString(S, "Name", "NoName");
    a.Server = ini.ReadString(S, "Server", "");
    a.Port = int32_t(ini.ReadInteger(S, "Port", 110));
    a.Protocol = ini.ReadString(S, "Protocol", "POP3");
    a.Login = ini.ReadString(S, "Login", "");
    a.Password = Decrypt(ini.ReadString(S, "Password", ""), key);
    a.MailProgram = ini.ReadString(S, "MailProgram", "");
    a.Sound = ini.ReadString(S, "Sound", "");
    a.Color = ini.ReadString(S, "Color", "");
    a.Enabled = ini.ReadBool(S, "Enabled", true);
    a.Interval = ReadIniFloat(ini, S, "Interval", 0);
    if (!a.ViewedMsgIDs) a.ViewedMsgIDs = std::make_shared<std::vector<std::string>>();
    if (!a.Mail) a.Mail = std::make_shared<TMailItems>();
    auto colon = a.Server.find(':');
    if (colon != std::string::npos && colon + 1 < a.Server.size()) {
        std::string portText = a.Server.substr(colon + 1);
        a.Server = a.Server.substr(0, colon);
        auto p = StrToIntOpt(portText);
        a.Port = p ? int32_t(*p) : 110;
    }
    return ini.ValueExists(S, "Name");
}

void SaveAccount(const std::string& iniName, int num, const TAccountItem& a, int numAccounts,
                 uint16_t key, const WriteGate& gate) {
    FileSaves saves(gate);
    std::string why;
    TMemIniFile ini = ReadIni(iniName, &why);
    std::string S = Num("Account", num);
    ini.WriteString(S, "Name", a.Name);
    ini.WriteString(S, "Server", a.Server);
    ini.WriteInteger(S, "Port", a.Port);
    ini.WriteString(S, "Protocol", a.Protocol);
    ini.WriteString(S, "Login", a.Login);
    ini.WriteString(S, "Password", Encrypt(a.Password, key));
    ini.WriteString(S, "MailProgram", a.MailProgram);
    ini.WriteString(S, "Sound", a.Sound);
    ini.WriteString(S, "Color", a.Color);
    ini.WriteBool(S, "Enabled", a.Enabled);
    WriteIniFloat(ini, S, "Interval", a.Interval);
    ini.WriteInteger("Options", "NumAccounts", numAccounts);
    saves.Write(iniName, why, [&] { WriteIni(ini); });
    saves.Finish();
}

std::string AreaWord(TRuleArea area) { return area <= raBody ? kAreaWords[area] : "Header"; }
std::string CompareWord(TRuleCompare c) { return c <= rcRegExpr ? kCompareWords[c] : "Contains"; }

static TRuleItemPtr ReadRule(const TCustomIniFile& ini, int n, bool oldFormat) {
    std::string S = Num("Rule", n);
    auto r = std::make_shared<TRuleItem>();
    auto flag = [&](const char* k) {
        if (oldFormat) return ini.ReadString(S, k, "No") == "Yes";
        return ini.ReadBool(S, k, false);
    };
    r->Name = ini.ReadString(S, "Name", "NoName");
    r->Enabled = flag("Enabled");
    r->New = flag("New");
    r->Delete = flag("Delete");
    r->Ignore = flag("Ignore");
    r->Important = flag("Important");
    if (!oldFormat) {
        r->Spam = flag("Spam");
        r->Protect = flag("Protect");
        r->Log = ini.ReadBool(S, "Log", true);
        r->TrayColor = TColor(ini.ReadInteger(S, "TrayColor", -1));
    } else {
        r->Log = true;
    }
    r->Account = int32_t(ini.ReadInteger(S, "Account", 0));
    r->Operator = ini.ReadInteger(S, "Operator", 0) == 1 ? roAll : roAny;
    int rows = int(ini.ReadInteger(S, "RowCount", 1));
    for (int j = 1; j <= rows && j <= 10000; ++j) {
        std::string sfx = j == 1 ? "" : std::to_string(j);
        TRuleRow row;
        std::string area = ini.ReadString(S, "Area" + sfx, "Header");
        for (int a = 0; a <= raBody; ++a)
            if (SameText(area, kAreaWords[a])) row.Area = TRuleArea(a);
        std::string func = ini.ReadString(S, "Func" + sfx, "Contains");
        for (int c = 0; c <= rcRegExpr; ++c)
            if (SameText(func, kCompareWords[c])) row.Compare = TRuleCompare(c);
        row.Text = ini.ReadString(S, "Text" + sfx, "");
        row.RuleNot = ini.ReadBool(S, "Not" + sfx, false);
        if (func == "NOT Contains") {
            row.Compare = rcContains;
            row.RuleNot = true;
        }
        r->Rows.push_back(row);
    }
    r->Wav = ini.ReadString(S, "Wav", "");
    r->EXE = ini.ReadString(S, "EXE", "");
    return r;
}

LoadedRules LoadRules(const std::string& rulesName, const std::string& iniName) {
    LoadedRules out;
    // No rules to read there, and none to look for in the old place.
    if (std::string why = NotAFileReason(rulesName); !why.empty()) {
        out.Unread.push_back({rulesName, why});
        return out;
    }
    out.OldFormat = !platform::FileExists(rulesName);
    const std::string& file = out.OldFormat ? iniName : rulesName;
    std::string why;
    const TMemIniFile ini = ReadIni(file, &why);
    if (!why.empty()) out.Unread.push_back({file, why});
    int n = int(ini.ReadInteger("Options", "NumRules", 0));
    for (int i = 1; i <= n && i <= 100000; ++i) out.Rules.push_back(ReadRule(ini, i, out.OldFormat));
    if (out.OldFormat && n == 0) out.OldFormat = false;  // nothing to carry over
    return out;
}

void SaveRules(const std::string& rulesName, const std::string& iniName,
               const std::vector<TRuleItemPtr>& rules, const WriteGate& gate) {
    FileSaves saves(gate);
    // The rules of the old layout leave "TelvoPop.ini" only once they stand
    // in the new file, so that a failed write (or something other than a
    // file under its name, which WriteIni refuses) loses none.
    const bool moveOld = !platform::FileExists(rulesName) && platform::FileExists(iniName);
    TMemIniFile ini = ReadIni(rulesName);
    ini.Clear();
    ini.WriteInteger("Options", "NumRules", int(rules.size()));
    for (size_t i = 0; i < rules.size(); ++i) {
        const TRuleItem& r = *rules[i];
        std::string S = Num("Rule", int(i) + 1);
        ini.WriteString(S, "Name", r.Name);
        ini.WriteBool(S, "Enabled", r.Enabled);
        ini.WriteBool(S, "New", r.New);
        ini.WriteInteger(S, "Account", r.Account);
        ini.WriteInteger(S, "Operator", r.Operator);
        ini.WriteInteger(S, "RowCount", int(r.Rows.size()));
        for (size_t j = 0; j < r.Rows.size(); ++j) {
            std::string sfx = j == 0 ? "" : std::to_string(j + 1);
            ini.WriteString(S, "Area" + sfx, AreaWord(r.Rows[j].Area));
            ini.WriteString(S, "Func" + sfx, CompareWord(r.Rows[j].Compare));
            ini.WriteString(S, "Text" + sfx, r.Rows[j].Text);
            ini.WriteBool(S, "Not" + sfx, r.Rows[j].RuleNot);
        }
        ini.WriteString(S, "Wav", r.Wav);
        ini.WriteBool(S, "Delete", r.Delete);
        ini.WriteBool(S, "Ignore", r.Ignore);
        ini.WriteString(S, "EXE", r.EXE);
        ini.WriteBool(S, "Important", r.Important);
        ini.WriteBool(S, "Spam", r.Spam);
        ini.WriteBool(S, "Protect", r.Protect);
        ini.WriteBool(S, "Log", r.Log);
        ini.WriteInteger(S, "TrayColor", r.TrayColor);
    }
    bool written = false;
    saves.Write(rulesName, "", [&] {
        WriteIni(ini);
        written = true;
    });
    if (written && moveOld) {
        std::string why;
        TMemIniFile old = ReadIni(iniName, &why);
        int n = int(old.ReadInteger("Options", "NumRules", 0));
        // What cannot be read holds no rules known to have moved.
        if (why.empty() && (n > 0 || old.ValueExists("Options", "NumRules"))) {
            for (int i = 1; i <= n && i <= 100000; ++i) old.EraseSection(Num("Rule", i));
            old.DeleteKey("Options", "NumRules");
            saves.Write(iniName, "", [&] { WriteIni(old); });
        }
    }
    saves.Finish();
}

void RenumberRulesAfterDelete(std::vector<TRuleItemPtr>& rules, int num) {
    for (auto& r : rules) {
        if (r->Account == num)
            r->Account = -1;
        else if (r->Account > num)
            --r->Account;
    }
}

std::vector<std::string> LoadLines(const std::string& path, std::string* why) {
    std::vector<std::string> lines;
    std::string data;
    if (!ReadUserFile(path, data, why)) return lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t eol = data.find('\n', pos);
        std::string line = data.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (eol == std::string::npos) break;
        pos = eol + 1;
    }
    return lines;
}

void SaveListFile(const std::string& path, const std::vector<std::string>& lines) {
    if (lines.empty()) {
        // Only a file of ours goes: a pipe or folder under the name stays,
        // and so does a link, without the file it names.
        if (NotAFileReason(path).empty()) {
            const std::string file = LinkTarget(path);
            if (!file.empty()) std::remove(file.c_str());
        }
        return;
    }
    std::string data;
    for (auto& l : lines) data += l + "\r\n";
    WriteUserFile(path, data);
}

std::string ViewedIdsFile(const std::string& iniPath, int num) {
    return iniPath + "Account_" + std::to_string(num) + ".ids";
}

std::string LoadViewedMessageIDs(const std::string& iniPath, int num, TAccountItem& account) {
    if (!account.ViewedMsgIDs) account.ViewedMsgIDs = std::make_shared<std::vector<std::string>>();
    auto path = ViewedIdsFile(iniPath, num);
    std::string why;
    std::vector<std::string> lines = LoadLines(path, &why);
    if (why.empty() && platform::FileExists(path))
        account.ViewedMsgIDs = std::make_shared<const std::vector<std::string>>(std::move(lines));
    return why;
}

void SaveViewedMessageIDs(const std::string& iniPath, const TAccountList& accounts, const WriteGate& gate) {
    // One account's file that fails costs the others nothing.
    FileSaves saves(gate);
    for (int n = 1; n <= accounts.Count(); ++n) {
        auto a = accounts.Get(n);
        const std::string path = ViewedIdsFile(iniPath, n);
        if (a->ViewedMsgIDs && !a->ViewedMsgIDs->empty())
            saves.Write(path, "", [&] { SaveListFile(path, *a->ViewedMsgIDs); });
    }
    saves.Finish();
}

}  // namespace telvo::notifier
