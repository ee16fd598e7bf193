#pragma once
// The fixture base of the bar, ribbon and navigation bar tests: the test
// program's one QApplication exists before any member widget.
#include <gtest/gtest.h>

#include "ui_test_app.h"

namespace telvo::ui::test {

class BarsUiTest : public ::testing::Test {
protected:
    BarsUiTest() { ensureApp(); }
};

}  // namespace telvo::ui::test
