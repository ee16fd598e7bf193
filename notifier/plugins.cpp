/*
 * Loads plug-in shared libraries with dlopen, binds their exported entries into function pointers
 * and wraps every call so that an entry the library lacks gives a neutral result (nothing done,
 * false, -1 or empty text) or, in Connect, an exception. A plug-in goes through LoadLibrary,
 * Compatible, LookUp and Init in that order, and FreeLibrary clears the entries before it closes
 * the handle. Texts a library returns through a char** are copied into a std::string and handed
 * back with FreePChar before the wrapper returns. TPluginPOP3 serves the same interface from a
 * Pop3Client. LoadPlugins and ScanPlugins build the plug-in list, and RefreshProtocols turns the
 * protocol plug-ins' "name:port" entries into the table FindProtocol searches.
 */
#include "notifier/plugins.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string_view>

#include "common/text.h"
#include "notifier/utils.h"

namespace telvo::notifier {

// buf[0] is the length byte, at most 255, so the text never runs past a 256-byte buffer; a zeroed
// buffer gives an empty text.
std::string ShortString(const unsigned char* buf) {
    return std::string(reinterpret_cast<const char*>(buf + 1), buf[0]);
}

// A symbol the library does not export leaves fn null, and each wrapper tests for that before
// calling.
template <class F>
static void Bind(const TPlugin& p, F& fn, const char* name) {
    fn = reinterpret_cast<F>(p.Symbol(name));
}

TPlugin::~TPlugin() { FreeLibrary(); }

// Freeing first means a second load never keeps the earlier handle or its entries; RTLD_NOW
// resolves every symbol now, so a missing dependency fails here instead of in a later call, and
// RTLD_LOCAL keeps its symbols from other plug-ins.
bool TPlugin::LoadLibrary(const std::string& path) {
    FreeLibrary();
    hPlugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return hPlugin != nullptr;
}

void* TPlugin::Symbol(const char* name) const { return hPlugin ? dlsym(hPlugin, name) : nullptr; }

bool TPlugin::Compatible() const {
    // A library without InterfaceVersion, or one that answers 0 or less, is not compatible.
    auto fn = reinterpret_cast<int32_t (*)()>(Symbol("InterfaceVersion"));
    return fn && fn() > 0;
}

void TPlugin::LookUp() {
    Bind(*this, FInit, "Init");
    Bind(*this, FFreePChar, "FreePChar");
    Bind(*this, FUnload, "Unload");
}

void TPlugin::ClearEntries() {
    FInit = nullptr;
    FFreePChar = nullptr;
    FUnload = nullptr;
}

void TPlugin::FreeLibrary() {
    // The entries go before dlclose, so no pointer into the closed library stays callable.
    ClearEntries();
    if (hPlugin) dlclose(hPlugin);
    hPlugin = nullptr;
}

void TPlugin::Init() {
    if (FInit) FInit();
}

void TPlugin::Unload() {
    if (FUnload) FUnload();
}

void TPlugin::ShowOptions(TelvoPopWindowProc window, void* context) {
    // Looked up on each call instead of bound by LookUp, so it works whichever wrapper kind loaded
    // the library.
    auto fn = reinterpret_cast<void (*)(TelvoPopWindowProc, void*)>(Symbol("ShowOptions"));
    if (fn) fn(window, context);
}

// A null text is left alone; after the call p is null, so a second call does nothing.
void TPlugin::FreePChar(char*& p) {
    if (!p) return;
    if (FFreePChar) {
        FFreePChar(&p);
    } else {
        std::free(p);
    }
    p = nullptr;
}

void TPluginNotify::LookUp() {
    TPlugin::LookUp();
    Bind(*this, FNotify, "Notify");
    Bind(*this, FNotifyAccount, "NotifyAccount");
    Bind(*this, FMessageCheck, "MessageCheck");
    Bind(*this, FMessageBody, "MessageBody");
}

void TPluginNotify::ClearEntries() {
    TPlugin::ClearEntries();
    FNotify = nullptr;
    FNotifyAccount = nullptr;
    FMessageCheck = nullptr;
    FMessageBody = nullptr;
}

void TPluginNotify::Notify(int mailCount, int unviewed, int newCount, bool resetTray) {
    if (FNotify) FNotify(mailCount, unviewed, newCount, resetTray);
}

void TPluginNotify::NotifyAccount(int accountNo, const std::string& name, const std::string& color,
                                  int mailCount, int unviewed, int newCount, bool resetTray) {
    if (FNotifyAccount)
        FNotifyAccount(accountNo, name.c_str(), color.c_str(), mailCount, unviewed, newCount,
                       resetTray);
}

void TPluginNotify::MessageCheck(const std::string& from, const std::string& to,
                                 const std::string& subject, double date, bool viewed, bool isNew,
                                 bool important, bool spam) {
    if (FMessageCheck)
        FMessageCheck(from.c_str(), to.c_str(), subject.c_str(), date, viewed, isNew, important,
                      spam);
}

void TPluginNotify::MessageBody(const std::string& header, const std::string& body) {
    if (FMessageBody) FMessageBody(header.c_str(), body.c_str());
}

TPluginProtocol::~TPluginProtocol() {
    // Unregisters WorkThunk, which was given this as its context.
    if (FSetOnWork) FSetOnWork(nullptr, nullptr);  // the library must not call into a dead object
}

void TPluginProtocol::LookUp() {
    TPlugin::LookUp();
    Bind(*this, FProtocols, "Protocols");
    Bind(*this, FConnect, "Connect");
    Bind(*this, FDisconnect, "Disconnect");
    Bind(*this, FDisconnectWithQuit, "DisconnectWithQuit");
    Bind(*this, FConnected, "Connected");
    Bind(*this, FCheckMessages, "CheckMessages");
    Bind(*this, FRetrieveHeader, "RetrieveHeader");
    Bind(*this, FRetrieveRaw, "RetrieveRaw");
    Bind(*this, FRetrieveTop, "RetrieveTop");
    Bind(*this, FRetrieveMsgSize, "RetrieveMsgSize");
    Bind(*this, FUIDL, "UIDL");
    Bind(*this, FDelete, "Delete");
    Bind(*this, FSetOnWork, "SetOnWork");
    Bind(*this, FLastErrorMsg, "LastErrorMsg");
}

void TPluginProtocol::ClearEntries() {
    TPlugin::ClearEntries();
    FProtocols = nullptr;
    FConnect = nullptr;
    FDisconnect = nullptr;
    FDisconnectWithQuit = nullptr;
    FConnected = nullptr;
    FCheckMessages = nullptr;
    FRetrieveHeader = nullptr;
    FRetrieveRaw = nullptr;
    FRetrieveTop = nullptr;
    FRetrieveMsgSize = nullptr;
    FUIDL = nullptr;
    FDelete = nullptr;
    FSetOnWork = nullptr;
    FLastErrorMsg = nullptr;
}

std::string TPluginProtocol::Protocols() {
    if (!FProtocols) return {};
    // Zeroed, so a library that writes nothing yields an empty text.
    unsigned char buf[256] = {0};
    FProtocols(buf);
    return ShortString(buf);
}

void TPluginProtocol::Connect(const std::string& server, int port, const std::string& protocol,
                              const std::string& user, const std::string& password, int timeoutMs) {
    // Unlike the other wrappers, a missing Connect throws, since a check cannot go on without a
    // connection.
    if (!FConnect) throw Pop3Error("Plug-in Error: No Protocol to use in Connect");
    FConnect(server.c_str(), port, protocol.c_str(), user.c_str(), password.c_str(), timeoutMs);
}

void TPluginProtocol::Disconnect() {
    if (FDisconnect) FDisconnect();
}

void TPluginProtocol::DisconnectWithQuit() {
    // Without a dedicated entry, the plain Disconnect entry is used.
    if (FDisconnectWithQuit)
        FDisconnectWithQuit();
    else
        Disconnect();
}

bool TPluginProtocol::Connected() { return FConnected && FConnected() != 0; }
int TPluginProtocol::CheckMessages() { return FCheckMessages ? FCheckMessages() : -1; }

// text is cleared first, so an absent entry or a null answer leaves it empty; a returned text is
// copied even when the call reports failure, and freed either way.
bool TPluginProtocol::TextCall(int32_t (*fn)(int32_t, char**), int msgNum, std::string& text) {
    text.clear();
    if (!fn) return false;
    char* p = nullptr;
    bool ok = fn(msgNum, &p) != 0;
    if (p) text = p;
    FreePChar(p);
    return ok;
}

bool TPluginProtocol::RetrieveHeader(int msgNum, std::string& text) {
    return TextCall(FRetrieveHeader, msgNum, text);
}

bool TPluginProtocol::RetrieveRaw(int msgNum, std::string& text) {
    return TextCall(FRetrieveRaw, msgNum, text);
}

bool TPluginProtocol::RetrieveTop(int msgNum, int lines, std::string& text) {
    text.clear();
    if (!FRetrieveTop) return false;
    char* p = nullptr;
    bool ok = FRetrieveTop(msgNum, lines, &p) != 0;
    if (p) text = p;
    FreePChar(p);
    return ok;
}

int TPluginProtocol::RetrieveMsgSize(int msgNum) {
    return FRetrieveMsgSize ? FRetrieveMsgSize(msgNum) : -1;
}

bool TPluginProtocol::UIDL(std::string& text, int msgNum) {
    text.clear();
    if (!FUIDL) return false;
    char* p = nullptr;
    // Unlike RetrieveHeader and RetrieveRaw, this entry takes the text pointer first and the
    // message number second.
    bool ok = FUIDL(&p, msgNum) != 0;
    if (p) text = p;
    FreePChar(p);
    return ok;
}

bool TPluginProtocol::Delete(int msgNum) { return FDelete && FDelete(msgNum) != 0; }

// context is the this pointer SetOnWork registered; an empty OnWork is skipped.
void TPluginProtocol::WorkThunk(void* context, int32_t count) {
    try {
        auto* self = static_cast<TPluginProtocol*>(context);
        if (self->OnWork) self->OnWork(count);
    } catch (...) {
        // Called from the library, where nothing may be thrown; a progress count is all that is lost.
    }
}

void TPluginProtocol::SetOnWork(std::function<void(int)> onWork) {
    OnWork = std::move(onWork);
    // An empty OnWork registers a null thunk and null context, so the library stops reporting
    // progress.
    if (FSetOnWork) FSetOnWork(OnWork ? &WorkThunk : nullptr, OnWork ? this : nullptr);
}

std::string TPluginProtocol::LastErrorMsg() {
    if (!FLastErrorMsg) return {};
    const char* s = FLastErrorMsg();
    return s ? std::string(s) : std::string();
}

TPluginPOP3::TPluginPOP3() {
    Name = "POP3";
    // Pop3Client reports 64-bit counts; OnWork receives them as int.
    POP.OnWork = [this](int64_t n) {
        if (OnWork) OnWork(int(n));
    };
}

void TPluginPOP3::Connect(const std::string& server, int port, const std::string&,
                          const std::string& user, const std::string& password, int timeoutMs) {
    POP.Connect(server, port, user, password, timeoutMs);
}

// The count STAT claims, but no more than the server lists: the check walks
// message numbers up to it, and a made-up count must not make it walk for ever.
int TPluginPOP3::CheckMessages() {
    // For example STAT says 5 and LIST has 3 numbered lines: 3 is returned. When STAT gives 0 or
    // less, or LIST fails, STAT's count is returned unchanged.
    int n = POP.Stat();
    std::string lines;
    if (n > 0 && POP.List(lines)) {
        // Walked in place: a text per line of a listing near the answer
        // limit would take several times its size.
        int listed = 0;
        std::string_view rest = lines;
        while (!rest.empty()) {
            const size_t eol = rest.find('\n');
            // A line whose first word is not a positive number is not counted.
            const std::string line = Trim(rest.substr(0, eol));
            auto num = StrToIntOpt(StrBefore(line, " "));
            if (num && *num > 0) ++listed;
            // The last line may lack a newline; eol is then npos and the rest is consumed whole.
            rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        }
        n = std::min(n, listed);
    }
    return n;
}

void TPluginPOP3::Disconnect() {
    if (POP.Connected()) POP.Disconnect();
}

bool TPluginPOP3::RetrieveHeader(int msgNum, std::string& text) {
    // TOP with 0 lines gives just the header. Each loop pass drops one trailing CRLF, so
    // "X\r\n\r\n\r\n" becomes "X\r\n".
    if (POP.Top(msgNum, 0, text)) {
        // some servers send the empty line that ends the header
        while (text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0)
            text.resize(text.size() - 2);
        return true;
    }
    std::string all;
    // Without TOP, the whole message is fetched and cut after the CRLF ending the header's last
    // line (p + 2); a message with no blank line is kept whole.
    if (!POP.Retr(msgNum, all)) return false;
    auto p = all.find("\r\n\r\n");
    text = p == std::string::npos ? all : all.substr(0, p + 2);
    return true;
}

PluginList LoadPlugins(const std::vector<PluginEntry>& entries, const std::string& pluginFolder,
                       const std::function<void(const std::string&)>& warn) {
    PluginList list;
    // Every entry gives an element, loaded or not, so list positions follow the stored entries.
    for (auto& e : entries) {
        std::unique_ptr<TPlugin> p;
        if (e.Type == piNotify)
            p = std::make_unique<TPluginNotify>();
        else if (e.Type == piProtocol)
            p = std::make_unique<TPluginProtocol>();
        else
            p = std::make_unique<TPlugin>();
        p->Name = e.Name;
        p->DLLName = e.DLLName;
        // A type other than notify or protocol becomes a plain TPlugin with piRuleAction.
        p->PluginType = TPluginType(e.Type == piNotify || e.Type == piProtocol ? e.Type : piRuleAction);
        p->Enabled = e.Enabled;
        // A stored name never leaves the plug-in folder.
        bool plainName = !e.DLLName.empty() && e.DLLName.find('/') == std::string::npos &&
                         e.DLLName.find('\\') == std::string::npos && e.DLLName != "." &&
                         e.DLLName != "..";
        if (e.Enabled && plainName) {
            // A case-insensitive match in the folder is preferred; otherwise the path is plain
            // concatenation, so pluginFolder must end with a separator.
            auto path = FindFileNoCase(pluginFolder, e.DLLName).value_or(pluginFolder + e.DLLName);
            // A library that fails to load stays unloaded with no warning; an incompatible one is
            // warned about and freed.
            if (p->LoadLibrary(path)) {
                if (p->Compatible()) {
                    p->LookUp();
                    p->Init();
                } else {
                    if (warn) warn("Incompatible Plugin:  " + e.DLLName);
                    p->FreeLibrary();
                }
            }
        }
        list.push_back(std::move(p));
    }
    return list;
}

PluginList ScanPlugins(const std::string& pluginFolder,
                       const std::function<void(const std::string&)>& warn) {
    PluginList list;
    std::error_code ec;
    std::vector<std::string> names;
    // Errors go to ec, so a missing folder gives an empty list instead of an exception.
    for (auto& e : std::filesystem::directory_iterator(pluginFolder, ec)) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file(ec) && EndsText(".so", name)) names.push_back(name);
    }
    // Sorted, so the list order does not depend on directory order.
    std::sort(names.begin(), names.end());
    for (auto& name : names) {
        // The probe is closed by its destructor at the end of each pass; the kept plug-in loads
        // the library again below.
        TPlugin probe;
        if (!probe.LoadLibrary(pluginFolder + name)) continue;
        auto nameFn = reinterpret_cast<void (*)(unsigned char*)>(probe.Symbol("PluginName"));
        auto typeFn = reinterpret_cast<uint8_t (*)()>(probe.Symbol("PluginType"));
        if (!probe.Compatible()) {
            // Only a library exporting PluginName is warned about; others are passed over
            // silently.
            if (nameFn && warn) warn("Incompatible Plugin:  " + name);
            continue;
        }
        if (!nameFn || !typeFn) continue;
        unsigned char buf[256] = {0};
        nameFn(buf);
        int type = typeFn();
        std::unique_ptr<TPlugin> p;
        if (type == piNotify)
            p = std::make_unique<TPluginNotify>();
        else if (type == piProtocol)
            p = std::make_unique<TPluginProtocol>();
        else
            p = std::make_unique<TPlugin>();
        p->PluginType = TPluginType(type == piNotify || type == piProtocol ? type : piRuleAction);
        p->Name = ShortString(buf);
        p->DLLName = name;
        // Name and type were read from the probe, so a load failure here drops the plug-in.
        if (!p->LoadLibrary(pluginFolder + name)) continue;
        p->LookUp();
        p->Init();
        list.push_back(std::move(p));
    }
    return list;
}

std::vector<TProtocol> RefreshProtocols(TPluginProtocol* builtIn, const PluginList& plugins) {
    // The built-in row comes first, so FindProtocol never picks a plug-in's "POP3" over it.
    std::vector<TProtocol> rows{{"POP3", 110, builtIn}};
    for (auto& p : plugins) {
        auto* prot = dynamic_cast<TPluginProtocol*>(p.get());
        // Skips non-protocol plug-ins, disabled ones and those whose library is not loaded.
        if (!prot || !p->Enabled || !p->hPlugin) continue;
        for (auto& entry : SplitString(prot->Protocols(), ',')) {
            std::string e = Trim(entry);
            // For example "\"IMAP:143\"" loses its quotes, giving Name IMAP and Port 143; "SMTP"
            // gives Port -1, as does a port that is not a number.
            if (e.size() >= 2 && e.front() == '"' && e.back() == '"') e = e.substr(1, e.size() - 2);
            if (e.empty()) continue;
            auto colon = e.find(':');
            TProtocol row;
            row.Name = colon == std::string::npos ? e : e.substr(0, colon);
            auto port = colon == std::string::npos ? std::nullopt : StrToIntOpt(e.substr(colon + 1));
            row.Port = port ? int32_t(*port) : -1;
            row.Prot = prot;
            rows.push_back(row);
        }
    }
    return rows;
}

TPluginProtocol* FindProtocol(const std::vector<TProtocol>& protocols, const std::string& name) {
    // The first row with that name wins.
    for (auto& r : protocols)
        if (r.Name == name) return r.Prot;
    // An unknown name falls back to row 0, the built-in object in a table from RefreshProtocols;
    // an empty table gives null.
    return protocols.empty() ? nullptr : protocols[0].Prot;
}

}  // namespace telvo::notifier
