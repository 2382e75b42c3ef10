// The modules the player is built from, registered in the engine's module table before start-up,
// and the player's own record (its state, which the engine's start-up reset leaves alone).
#include "app/player.h"
#include "engine/assets/scene.h"
#include "engine/display/display.h"
#include "engine/frame/engine.h"
#include "engine/input/input.h"
#include "engine/input/sound.h"
#include "engine/midi/mci_driver.h"
#include "engine/midi/midi.h"

const ModuleEntry player_module = {
    .name = "player",
    .index = MOD_NONE,
    .flags = MODF_APPLICATION,
    .reset = PlayerResetState,
};

void PlayerRegisterModules() {
  EngineClearModules();
  EngineRegisterModule(&display_module);
  EngineRegisterModule(&sound_module);
  EngineRegisterModule(&input_module);
  EngineRegisterModule(&midi_module);
  EngineRegisterModule(&mci_module);
  EngineRegisterModule(&assets_module);
  EngineRegisterModule(&player_module);
}
