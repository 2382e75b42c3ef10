// The entry of every test program: GoogleTest on the headless binding, with the player's modules
// in the module table. A test that wants a real service repoints it.
#include <gtest/gtest.h>

#include "app/player.h"
#include "engine/platform/platform.h"

int main(int argc, char** argv) {
  PlatformUseHeadless();
  PlayerRegisterModules();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
