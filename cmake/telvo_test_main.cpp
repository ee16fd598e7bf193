// Test entry shared by every test program: fills in the environment the
// tests expect when ctest (or a developer running the binary by hand) did
// not set it, then runs GoogleTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TELVO_PROGRAM_DIR", TELVO_TEST_PROGRAM_DIR, 0);
    setenv("TELVO_TEST_DATA", TELVO_TEST_DATA_DIR, 0);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
