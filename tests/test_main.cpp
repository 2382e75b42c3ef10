// The entry of every test program: GoogleTest on the headless binding. A test that wants a real
// service repoints it.
#include <gtest/gtest.h>

#include "engine/platform/platform.h"

int main(int argc, char** argv) {
  PlatformUseHeadless();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
