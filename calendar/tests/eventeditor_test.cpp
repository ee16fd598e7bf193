// The checks the event editor makes on OK, without the window.

#include "calendar/eventeditor.h"

#include <gtest/gtest.h>

#include "calendar/tests/helpers.h"

namespace telvo::calendar {
namespace eventeditor_test {

using testing::At;

// An end before the start is refused, whichever side of 1899-12-30 the
// times lie: within a day before it as after, and across it.
TEST(EventEditorChecks, AnEndBeforeTheStartIsRefusedBefore1900Too) {
    const std::string refused = "The end time you entered occurs before the start time.";
    struct Case {
        TDateTime start, finish;
        bool accepted;
    } cases[] = {
        {At(2026, 3, 2, 10), At(2026, 3, 2, 11), true},
        {At(2026, 3, 2, 11), At(2026, 3, 2, 10), false},
        {At(1879, 3, 14, 10), At(1879, 3, 14, 11), true},
        {At(1879, 3, 14, 11), At(1879, 3, 14, 10), false},
        {At(1879, 3, 14, 10), At(1879, 3, 14, 10), true},
        {At(1899, 12, 29, 23), At(1899, 12, 30, 1), true},
        {At(1899, 12, 30, 1), At(1899, 12, 29, 23), false},
        {At(1, 1, 1, 9), At(1, 1, 1, 9, 30), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Stamp(c.start) + " to " + testing::Stamp(c.finish));
        EventEditorValues v;
        v.subject = "Meeting";
        v.start = c.start;
        v.finish = c.finish;
        EXPECT_EQ(CheckEventEditorValues(v, true), c.accepted ? "" : refused);
    }
}

}  // namespace eventeditor_test
}  // namespace telvo::calendar
