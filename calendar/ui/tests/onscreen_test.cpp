// The calendar's small dialogs at their first show, on a large and a small
// screen: whole on the work area with room for the window manager's frame,
// and wide enough for their titles.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "calendar/ui/gotodate.h"
#include "calendar/ui/icaldialogs.h"
#include "common/datetime.h"
#include "platform/ui/tests/onscreen_check.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace {

TEST(CalendarDialogsOnScreen, EveryDialogShowsWholeAndWideEnoughForItsTitle) {
    test::ensureApp();
    const std::vector<test::WindowCase> cases = {
        {"go to date", [] { return new GoToDateDialog(EncodeDateTime(2026, 3, 4, 0, 0, 0), DateMode::Week); }},
        {"download calendar", [] { return new TfrmDownloadURL; }},
    };
    test::ExpectWholeAtFirstShow(cases);
}

}  // namespace
}  // namespace telvo::ui::scheduler
