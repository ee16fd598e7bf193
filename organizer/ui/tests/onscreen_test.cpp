// Telvo's windows and dialogs at their first show, on a large and a small
// screen: whole on the work area with room for the window manager's frame,
// and wide enough for their titles.

#include <functional>
#include <memory>

#include "organizer/ui/dialogs.h"
#include "organizer/ui/telvobar.h"
#include "organizer/ui/tests/bar_env.h"
#include "organizer/ui/zipdialog.h"
#include "platform/ui/tests/onscreen_check.h"

namespace telvo::ui {
namespace {

class BarWindowsOnScreen : public test::BarProfile {
protected:
    void TearDown() override {
        program.reset();
        BarProfile::TearDown();
    }
    std::unique_ptr<TelvoProgram> program;
};

TEST_F(BarWindowsOnScreen, EveryWindowShowsWholeAndWideEnoughForItsTitle) {
    ProgramOptions options;
    options.splash = false;
    options.bar.timers = false;
    program = std::make_unique<TelvoProgram>(options);
    ASSERT_TRUE(program->Start());
    TelvoBar& bar = *program->Bar();
    const std::vector<test::WindowCase> cases = {
        // opened from the bar at the screen's right edge
        {"pages and folders", [&] { return new AddGadgetsWindow(&bar, &bar); }},
        {"about", [&] { return new AboutBox(&bar); }},
        {"access password", [&] { return new PasswordPrompt(*program->Data(), &bar); }},
        {"master password", [&] { return new MasterPasswordDialog("", &bar); }},
        {"properties", [&] { return new PropertiesDialog(&bar, &bar); }},
        {"appearance", [&] { return new AppearanceDialog(&bar, &bar); }},
        {"zip pass phrase", [&] { return new ZipPasswordDialog(&bar); }},
        {"zip and mail", [&] { return new ZipDialog({root + "a.txt"}, &bar); }},
        {"new document", [&] { return new NewDocDialog({{"Text document", ".txt", "", ""}}, &bar); }},
    };
    test::ExpectWholeAtFirstShow(cases);
}

}  // namespace
}  // namespace telvo::ui
