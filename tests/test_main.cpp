// The entry of every test program: GoogleTest on the headless binding, with the player's modules
// in the module table. Before each test the table is rebuilt and every module's state, the
// frame's and the headless binding's go back to their start values, so that the tests of a
// program pass in any order in one process. A test that wants a real service repoints it.
#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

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

// The players the tests start (and the player's own settings code, where a test turns it on)
// read and write their settings in a folder of this process, never the user's.
std::string config_home;
void RemoveConfigHome() {
  if (config_home.empty()) return;
  nftw(config_home.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
       16, FTW_DEPTH | FTW_PHYS);
}
void UsePrivateConfigHome() {
  char name[] = "/tmp/orvion-config-XXXXXX";
  if (!mkdtemp(name)) return;
  config_home = name;
  setenv("XDG_CONFIG_HOME", name, 1);
  // Players started by tests meet no session bus (so no player of the user's, nor another
  // test's player still ending, takes their songs) unless a test starts a bus of its own.
  const std::string no_bus = "unix:path=" + config_home + "/no-session-bus";
  setenv("DBUS_SESSION_BUS_ADDRESS", no_bus.c_str(), 1);
  atexit(RemoveConfigHome);
}

}  // namespace

int main(int argc, char** argv) {
  UsePrivateConfigHome();
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
  return RUN_ALL_TESTS();
}
