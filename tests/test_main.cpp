// The entry of every test program: GoogleTest on the headless binding, with the player's modules
// in the module table. Before each test the table is rebuilt and every module's state, the
// frame's and the headless binding's go back to their start values, so that the tests of a
// program pass in any order in one process. A test that wants a real service repoints it.
#include <gtest/gtest.h>

#include "app/player.h"
#include "engine/frame/engine.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"

namespace {

struct FreshProcessState : testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    PlatformUseHeadless();
    HlReset();
    PlayerRegisterModules();
    EngineResetAll();
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
  return RUN_ALL_TESTS();
}
