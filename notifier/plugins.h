#pragma once
// Host side of the plug-in libraries and the built-in POP3 protocol.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "notifier/model.h"
#include "notifier/pop3.h"
#include "notifier/settings.h"
#include "notifier/telvopop_plugin.h"

namespace telvo::notifier {

class TPlugin {
public:
    virtual ~TPlugin();

    TPluginType PluginType = piNotify;
    std::string Name;
    std::string DLLName;
    void* hPlugin = nullptr;
    bool Enabled = false;

    // Loads the library; false when it cannot be loaded.
    bool LoadLibrary(const std::string& path);
    // InterfaceVersion above 0?
    bool Compatible() const;
    // Looks up the entries of the wrapper's kind.
    virtual void LookUp();
    // Unloads the library and clears every entry.
    void FreeLibrary();

    void Init();
    void Unload();
    // The library's own options dialog, when it has one; window(context)
    // gives it the host's main window.
    bool HasOptions() const { return Symbol("ShowOptions") != nullptr; }
    void ShowOptions(TelvoPopWindowProc window, void* context);
    // Hands a returned text back to the library (or free()).
    void FreePChar(char*& p);
    void* Symbol(const char* name) const;

protected:
    virtual void ClearEntries();
    void (*FInit)() = nullptr;
    void (*FFreePChar)(char**) = nullptr;
    void (*FUnload)() = nullptr;
};

class TPluginNotify : public TPlugin {
public:
    void LookUp() override;
    void Notify(int mailCount, int unviewed, int newCount, bool resetTray);
    void NotifyAccount(int accountNo, const std::string& name, const std::string& color,
                       int mailCount, int unviewed, int newCount, bool resetTray);
    void MessageCheck(const std::string& from, const std::string& to, const std::string& subject,
                      double date, bool viewed, bool isNew, bool important, bool spam);
    void MessageBody(const std::string& header, const std::string& body);

protected:
    void ClearEntries() override;

private:
    void (*FNotify)(int32_t, int32_t, int32_t, int32_t) = nullptr;
    void (*FNotifyAccount)(int32_t, const char*, const char*, int32_t, int32_t, int32_t,
                           int32_t) = nullptr;
    void (*FMessageCheck)(const char*, const char*, const char*, double, int32_t, int32_t,
                          int32_t, int32_t) = nullptr;
    void (*FMessageBody)(const char*, const char*) = nullptr;
};

// A protocol plug-in. Texts are copied out and handed back to the library
// before a call returns.
class TPluginProtocol : public TPlugin {
public:
    TPluginProtocol() { PluginType = piProtocol; }
    ~TPluginProtocol() override;
    void LookUp() override;

    virtual std::string Protocols();
    virtual void Connect(const std::string& server, int port, const std::string& protocol,
                         const std::string& user, const std::string& password, int timeoutMs);
    virtual void Disconnect();
    virtual void DisconnectWithQuit();
    virtual bool Connected();
    virtual int CheckMessages();
    virtual bool RetrieveHeader(int msgNum, std::string& text);
    virtual bool RetrieveRaw(int msgNum, std::string& text);
    virtual bool RetrieveTop(int msgNum, int lines, std::string& text);
    virtual int RetrieveMsgSize(int msgNum);
    virtual bool UIDL(std::string& text, int msgNum);
    virtual bool Delete(int msgNum);
    virtual void SetOnWork(std::function<void(int)> onWork);
    virtual std::string LastErrorMsg();

protected:
    void ClearEntries() override;
    std::function<void(int)> OnWork;

private:
    static void WorkThunk(void* context, int32_t count);
    bool TextCall(int32_t (*fn)(int32_t, char**), int msgNum, std::string& text);
    void (*FProtocols)(unsigned char*) = nullptr;
    void (*FConnect)(const char*, int32_t, const char*, const char*, const char*, int32_t) = nullptr;
    void (*FDisconnect)() = nullptr;
    void (*FDisconnectWithQuit)() = nullptr;
    int32_t (*FConnected)() = nullptr;
    int32_t (*FCheckMessages)() = nullptr;
    int32_t (*FRetrieveHeader)(int32_t, char**) = nullptr;
    int32_t (*FRetrieveRaw)(int32_t, char**) = nullptr;
    int32_t (*FRetrieveTop)(int32_t, int32_t, char**) = nullptr;
    int32_t (*FRetrieveMsgSize)(int32_t) = nullptr;
    int32_t (*FUIDL)(char**, int32_t) = nullptr;
    int32_t (*FDelete)(int32_t) = nullptr;
    void (*FSetOnWork)(TelvoPopWorkProc, void*) = nullptr;
    const char* (*FLastErrorMsg)() = nullptr;
};

// The built-in POP3 protocol; never reports an error through LastErrorMsg,
// its failures are Pop3Error exceptions.
class TPluginPOP3 : public TPluginProtocol {
public:
    TPluginPOP3();
    std::string Protocols() override { return "POP3:110"; }
    void Connect(const std::string& server, int port, const std::string& protocol,
                 const std::string& user, const std::string& password, int timeoutMs) override;
    void Disconnect() override;
    void DisconnectWithQuit() override { Disconnect(); }
    bool Connected() override { return POP.Connected(); }
    int CheckMessages() override;
    bool RetrieveHeader(int msgNum, std::string& text) override;
    bool RetrieveRaw(int msgNum, std::string& text) override { return POP.Retr(msgNum, text); }
    bool RetrieveTop(int msgNum, int lines, std::string& text) override {
        return POP.Top(msgNum, lines, text);
    }
    // Sizes past 32 bits stay the largest, never wrap to a small one.
    int RetrieveMsgSize(int msgNum) override {
        return int(std::min<int64_t>(POP.ListSize(msgNum), INT32_MAX));
    }
    bool UIDL(std::string& text, int msgNum) override { return POP.Uidl(msgNum, text); }
    bool Delete(int msgNum) override { return POP.Dele(msgNum); }
    void SetOnWork(std::function<void(int)> onWork) override { OnWork = std::move(onWork); }
    std::string LastErrorMsg() override { return {}; }

    Pop3Client POP;
};

using PluginList = std::vector<std::unique_ptr<TPlugin>>;

// Creates and loads the plug-ins of the stored list, in order. An enabled
// library that loads but answers no valid version is refused with a
// warning (warn receives "Incompatible Plugin:" and its file name).
PluginList LoadPlugins(const std::vector<PluginEntry>& entries, const std::string& pluginFolder,
                       const std::function<void(const std::string&)>& warn);

// Every library of the folder (".so" names) that answers a valid version
// and exports "PluginName" and "PluginType", initialized whether enabled or
// not; a library with a name but no valid version is warned about.
PluginList ScanPlugins(const std::string& pluginFolder,
                       const std::function<void(const std::string&)>& warn);

// Row 0 is the built-in POP3 object; then each entry of each enabled protocol plug-in.
std::vector<TProtocol> RefreshProtocols(TPluginProtocol* builtIn, const PluginList& plugins);
TPluginProtocol* FindProtocol(const std::vector<TProtocol>& protocols, const std::string& name);

// A length-prefixed text of a 256-byte plug-in buffer.
std::string ShortString(const unsigned char* buf);

}  // namespace telvo::notifier
