// The display module's record in the module table: device start-up and teardown, its state with
// the scene objects, render stages and texture tables, and what the window procedure and the
// main loop forward to it (lost surfaces, the palette, the full-screen menu, render options, the
// frame).
#include "engine/display/display.h"
#include "engine/display/material.h"
#include "engine/display/object.h"
#include "engine/display/render.h"
#include "engine/display/sine_table.h"
#include "engine/display/text.h"
#include "engine/frame/engine.h"

static void DisplayModuleReset() {
  BuildSineTable();
  DisplayResetState();
  ObjectPoolReset();
  RenderResetState();
  MaterialResetState();
  TextResetState();
}

const ModuleEntry display_module = {
    .name = "display",
    .index = MOD_DISPLAY,
    .required = 1,
    .init = DisplayInit,
    .terminate = DisplayTerm,
    .reset = DisplayModuleReset,
    .restore_lost = DisplayRestoreLost,
    .restore_palette = DisplayRestorePalette,
    .flip_to_gdi = DisplayFlipToGdi,
    .apply_render_states = ApplyRenderStates,
    .render_frame = RenderFrame,
};
