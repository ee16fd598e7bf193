#pragma once
// What the account, option and rule pages share for the run of one main
// window.

#include <functional>

#include "notifier/ui/pluginspage.h"

namespace telvo::notifier::ui {

struct PagesShared {
    PluginState plugins;
    // The rule page's account list follows saved and deleted accounts.
    std::function<void()> fillRuleAccounts;
};

}  // namespace telvo::notifier::ui
