/*
 * Checks that the engine program exists at its expected path, without running it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "support/paths.h"

TEST(Build, EngineBinaryExists) {
  struct stat st{};
  EXPECT_EQ(0, stat(TestPaths::Program("kovra").c_str(), &st));
}
