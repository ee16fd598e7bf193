#include "notifier/utils.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "common/text.h"

namespace telvo::notifier {

std::string StrBefore(std::string_view str, std::string_view sub) {
    auto p = str.find(sub);
    return std::string(p == std::string_view::npos ? str : str.substr(0, p));
}

std::string StrAfter(std::string_view str, std::string_view sub) {
    auto p = str.find(sub);
    return p == std::string_view::npos ? std::string() : std::string(str.substr(p + sub.size()));
}

bool CheckWildcard(std::string_view text, std::string_view pat) { return MatchWildcard(text, pat, kPlainMask); }

std::string CharsToHex(std::string_view str, std::string_view chars) {
    std::string out;
    for (char c : str) {
        if (chars.find(c) != std::string_view::npos) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", unsigned(static_cast<unsigned char>(c)));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

std::string CharsReplace(std::string_view str, std::string_view chars, char replaceChar) {
    std::string out(str);
    for (char& c : out)
        if (chars.find(c) != std::string_view::npos) c = replaceChar;
    return out;
}

// Each pass keeps one of a run: CR LF pairs, then CRs, then LFs. One sweep
// per pass, so a header of a million blank lines costs no quadratic moves.
std::string RemoveBlankLines(std::string st) {
    auto squeeze = [](const std::string& in, std::string_view unit) {
        std::string out;
        out.reserve(in.size());
        size_t i = 0;
        while (i < in.size()) {
            if (in.compare(i, unit.size(), unit) == 0) {
                out.append(unit);
                i += unit.size();
                while (in.compare(i, unit.size(), unit) == 0) i += unit.size();
            } else {
                out += in[i++];
            }
        }
        return out;
    };
    return squeeze(squeeze(squeeze(st, "\r\n"), "\r"), "\n");
}

static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Encode64(std::string_view st) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < st.size(); i += 3) {
        unsigned v = (unsigned char)st[i] << 16 | (unsigned char)st[i + 1] << 8 |
                     (unsigned char)st[i + 2];
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    if (i < st.size()) {
        unsigned v = (unsigned char)st[i] << 16;
        if (i + 1 < st.size()) v |= (unsigned char)st[i + 1] << 8;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += i + 1 < st.size() ? kB64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Decode64(std::string_view st) {
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : st) {
        const char* p = c ? std::strchr(kB64, c) : nullptr;
        if (!p) break;  // "=" or anything outside the alphabet ends the data
        acc = (acc << 6) | unsigned(p - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

void SplitExeParams(const std::string& cmd, std::string& exeName, std::string& param) {
    auto up = UpperCase(cmd);
    auto p = up.find(".EXE");
    if (p == std::string::npos) {
        exeName = cmd;
        param.clear();
        return;
    }
    exeName = StringReplaceAll(cmd.substr(0, p + 4), "\"", "");
    std::string rest = cmd.substr(p + 4);
    if (!rest.empty()) rest.erase(0, 1);
    param = Trim(rest);
}

bool IsSwitch(const std::string& arg, const std::string& name) {
    auto head = UpperCase(StrBefore(arg, ":"));
    auto n = UpperCase(name);
    return head == "/" + n || head == "-" + n;
}

bool ParamSwitch(const std::vector<std::string>& args, const std::string& name) {
    for (auto& a : args)
        if (IsSwitch(a, name)) return true;
    return false;
}

int ParamSwitchIndex(const std::vector<std::string>& args, const std::string& name, int start) {
    for (int i = start + 1; i < int(args.size()); ++i)
        if (IsSwitch(args[size_t(i)], name)) return i;
    return 0;
}

std::string ParamSwitchValue(const std::vector<std::string>& args, int index) {
    if (index < 0 || index >= int(args.size())) return {};
    return StrAfter(args[size_t(index)], ":");
}

std::string AddBackSlash(std::string_view path) {
    std::string p = Trim(path);
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

namespace {
struct NamedColor {
    const char* name;
    TColor value;
};
const NamedColor kColors[] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x000080}, {"clGreen", 0x008000},
    {"clOlive", 0x008080},  {"clNavy", 0x800000},   {"clPurple", 0x800080},
    {"clTeal", 0x808000},   {"clGray", 0x808080},   {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},    {"clLime", 0x00FF00},   {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},  {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},  {"clMedGray", 0xA4A0A0}, {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
};
constexpr TColor kStoredLime = 0x00F900;
}  // namespace

TColor StringToColorDef(const std::string& st, TColor def) {
    auto s = Trim(st);
    if (s.empty()) return def;
    for (auto& c : kColors)
        if (SameText(s, c.name)) return c.value;
    if (auto v = StrToIntOpt(s)) return TColor(*v);
    return def;
}

TColor StringToColorDef2(const std::string& st, TColor def) {
    if (SameText(Trim(st), "clLime")) return kStoredLime;
    return StringToColorDef(st, def);
}

std::string ColorToString2(TColor color) {
    if (color == kStoredLime) return "clLime";
    for (auto& c : kColors)
        if (c.value == color && c.value != 0x00FF00) return c.name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%08X", unsigned(color));
    return buf;
}

int ColorToLevel(TColor col, int level) {
    auto ch = [&](int shift) {
        int v = ((col >> shift) & 0xFF) * level / 255 + 20;
        return (v > 255 ? 255 : v) << shift;
    };
    return ch(0) | ch(8) | ch(16);
}

TColor MixColors(TColor a, TColor b) {
    auto ch = [&](int shift) { return ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift; };
    return ch(0) | ch(8) | ch(16);
}

bool DarkColor(TColor col) {
    switch (col) {
        case 0x000000: case 0x000080: case 0x008000: case 0x008080: case 0x800000:
        case 0x800080: case 0x808000: case 0x808080: case 0x0000FF: case 0xFF0000:
        case 0xFF00FF:
            return true;
        case 0xFFFFFF: case 0x00FFFF: case 0xC0C0C0: case 0xFFFF00: case kStoredLime:
            return false;
        default:
            return ((col & 0xFF) + ((col >> 8) & 0xFF) + ((col >> 16) & 0xFF)) / 3 < 128;
    }
}

bool IsConnectedToInternet() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return true;  // cannot tell: do not block checks
    bool up = false;
    for (ifaddrs* i = list; i && !up; i = i->ifa_next) {
        if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP) ||
            !(i->ifa_flags & IFF_RUNNING))
            continue;
        up = i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6;
    }
    freeifaddrs(list);
    return up;
}

std::string BuildMailto(const std::string& to, const std::string& subject,
                        const std::string& body) {
    static const std::string kEsc = " \"%&=?";
    if (!body.empty()) {
        std::string s = "mailto:" + CharsToHex(to, kEsc) + "?subject=" + CharsToHex(subject, kEsc) +
                        "&body=" + CharsToHex(body, kEsc + "\r\n");
        if (s.size() > 2023) {
            s.resize(2023);
            // never end inside an escape
            auto pct = s.find('%', s.size() - 2);
            if (pct != std::string::npos) s.resize(pct);
        }
        return s;
    }
    if (!subject.empty()) return "mailto:" + to + "?subject=" + CharsToHex(subject, kEsc);
    return "mailto:" + to;
}

// Replaces the first header line starting with name (exact case, at a line
// start) or inserts it before the body.
static void SetHeaderLine(std::string& header, const std::string& name, const std::string& value) {
    std::string line = name + " " + value;
    size_t pos = 0;
    while (pos < header.size()) {
        size_t eol = header.find('\n', pos);
        size_t end = eol == std::string::npos ? header.size() : eol;
        if (header.compare(pos, name.size(), name) == 0) {
            // include folded continuation lines
            while (end < header.size() && end + 1 < header.size() &&
                   (header[end + 1] == ' ' || header[end + 1] == '\t')) {
                size_t e2 = header.find('\n', end + 1);
                end = e2 == std::string::npos ? header.size() : e2;
            }
            size_t stop = end;
            if (stop > pos && header[stop - 1] == '\r') --stop;
            header.replace(pos, stop - pos, line);
            return;
        }
        if (eol == std::string::npos) break;
        pos = eol + 1;
    }
    if (!header.empty() && header.back() != '\n') header += "\r\n";
    header += line + "\r\n";
}

std::string BuildReplyDraft(const TMailItem& message) {
    const TMailFields& item = message.Fields();
    std::string header = item.Header;
    std::string replyTo = !item.ReplyTo.empty() ? item.ReplyTo : item.Address;
    // The draft comes from the mailbox the message was sent to.
    std::string from = item.MailTo;
    auto comma = from.find(',');
    if (comma != std::string::npos) from = Trim(from.substr(0, comma));
    SetHeaderLine(header, "To:", replyTo);
    SetHeaderLine(header, "From:", from);
    SetHeaderLine(header, "X-Unsent:", "1");
    if (!header.empty() && header.back() != '\n') header += "\r\n";
    return header + "\r\n" + item.Body;
}

}  // namespace telvo::notifier
