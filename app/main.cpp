// The player's entry: the real platform binding, the player's resources, and the program's
// arguments joined into the engine's command line.
#include <climits>

#include "app/player.h"
#include "app/resources.h"
#include "engine/platform/platform.h"

int main(int argc, char** argv) {
  PlatformUseDesktop();
  // A player already runs in this session: it takes the files, and this start ends.
  if (PlayerHandOff(argc, argv)) return 0;
  PlayerRegisterModules();
  PlayerRegisterResources();
  PlayerUseSettings(1);
  static char line[1 << 16];
  PlayerBuildCommandLine(argc, argv, line, sizeof line);
  return PlayerMain(line);
}
