// The real MCI sequencer's synthesizer, for tests: whether it is made, and what it loaded.
#pragma once
#include "engine/platform/desktop/fluidsynth_host.h"

// The sequencer's synthesizer (UI thread): made at the first open, null before it and after the
// driver's Shutdown.
FluidHost* MciSynthHost();
