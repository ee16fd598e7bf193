// telvozipcontext <offset> -- <path>...
// What a file manager's static menu entry runs: the selection goes through
// the same menu object as in the library (Initialize, the menu's own offer,
// InvokeCommand), so an entry can never run a command the menu would not
// show for that selection.

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "platform/ui/qtsetup.h"
#include "shellmenu/contextmenu.h"
#include "shellmenu/contextmenu_c.h"
#include "shellmenu/pathnames.h"

namespace {

using telvo::platform::MessageKind;

constexpr const char* kCaption = "TelvoZip";

// A box where a display exists, else stderr.
int Refuse(const char* program, const std::string& text) {
    std::unique_ptr<QApplication> app;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display && *display) || (wayland && *wayland)) {
        // Only the program's name: a path such as "-reverse" is never an
        // option of Qt's.
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(program), nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        telvo::ui::setUpQtProgram(*app);
    }
    telvo::platform::showMessage(MessageKind::Warning, text, kCaption);
    return 2;
}

bool ParseOffset(const std::string& s, int& offset) {
    if (s.empty() || s.size() > 5) return false;
    offset = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        offset = offset * 10 + (c - '0');
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "telvozipcontext";
    int offset = 0;
    if (argc < 4 || !ParseOffset(argv[1], offset) || std::string(argv[2]) != "--")
        return Refuse(program, "Usage: telvozipcontext <command> -- <path>...");
    std::vector<const char*> paths(argv + 3, argv + argc);
    for (const char* p : paths)
        if (telvo::shellmenu::HasLineBreak(p))
            return Refuse(program,
                          "A selected name holds a line break, which the list of selected files cannot "
                          "hold. Nothing was started.");

    std::unique_ptr<telvo_context_menu, decltype(&telvozipcontext_free)> menu(telvozipcontext_new(nullptr),
                                                                                &telvozipcontext_free);
    if (!menu) return 1;
    if (telvozipcontext_initialize(menu.get(), nullptr, paths.data(), paths.size()) != telvo::shellmenu::S_OK)
        return 1;
    // The offer of the menu the library would show for this selection.
    const uint32_t first = 0, last = 0xFFFF;
    bool offered = false;
    if (telvo::shellmenu::Succeeded(telvozipcontext_query(menu.get(), 0, first, last, 0)))
        for (size_t i = 0; i < telvozipcontext_item_count(menu.get()); ++i) {
            uint32_t id = 0;
            telvozipcontext_item(menu.get(), i, &id);
            if (id - first == static_cast<uint32_t>(offset)) offered = true;
        }
    if (!offered)
        return Refuse(program, "The command is not offered for this selection. Nothing was started.");
    if (telvozipcontext_invoke(menu.get(), static_cast<uintptr_t>(offset)) != telvo::shellmenu::S_OK) return 1;
    // The library answers a numeric command with S_OK whatever happened.
    if (const char* why = telvozipcontext_failure(menu.get())) return Refuse(program, why);
    return 0;
}
