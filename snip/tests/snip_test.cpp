#include <gtest/gtest.h>
TEST(Snip, Placeholder) {}
