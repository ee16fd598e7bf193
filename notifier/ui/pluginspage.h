#pragma once
// The plug-ins option page and the plug-in bookkeeping behind it: rescans
// of the plug-in folder, switching plug-ins on and off, and the protocol
// objects the accounts hold, renewed whenever the libraries change.

#include <functional>
#include <set>
#include <string>

class QWidget;

namespace telvo::notifier {
class Notifier;
class TPlugin;
} // namespace telvo::notifier

namespace telvo::notifier::ui {

struct OptionsContext;
class OptionFrame;

// Whether each loaded library's Init ran without its Unload since, so that
// a library is never freed with its Init still standing. Window thread.
class PluginState {
public:
    void Inited(const TPlugin* p) { unloaded_.erase(p); }
    void Unloaded(const TPlugin* p) { unloaded_.insert(p); }
    // Frees the library, calling its Unload first when its Init stands.
    void Free(TPlugin& p);
    // Test Account jobs that hold a protocol object of a library.
    int ProtocolJobs = 0;

private:
    std::set<const TPlugin*> unloaded_;
};

// The accounts' and the protocol table's protocol objects, from the
// plug-ins now enabled.
void RenewProtocols(Notifier& engine);

// Rebuilds the plug-in list from the folder "plugins" in the program
// folder; the plug-ins enabled before stay enabled by name. warn gets the
// texts of incompatible libraries. True when the number of plug-ins changed.
bool RescanPlugins(Notifier& engine, PluginState& state,
                   const std::function<void(const std::string&)>& warn);
// Switches every plug-in of that name; true when one changed.
bool SetPluginsEnabled(Notifier& engine, PluginState& state, const std::string& name, bool enabled);
// Frees the libraries of the plug-ins that are not enabled.
void UnloadDisabledPlugins(Notifier& engine, PluginState& state);

// Option page 9.
OptionFrame* CreatePluginsFrame(OptionsContext& ctx, QWidget* parent);

} // namespace telvo::notifier::ui
