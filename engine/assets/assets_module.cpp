// The scene assets' record in the module table: no slot in the module mask, only state.
#include "engine/assets/scene.h"
#include "engine/assets/script.h"
#include "engine/frame/engine.h"

const ModuleEntry assets_module = {
    .name = "assets",
    .index = MOD_NONE,
    .reset = ScriptResetState,
};
