// Routines of the other engine modules that the frame calls: the module table's entries, the
// state resets of ResetEngineState, and the window procedure's forwards. They are referenced
// weakly so that a program linked without a module still starts; an absent routine is skipped.
#pragma once
#include "engine/platform/wintypes.h"

#define ENGINE_WEAK __attribute__((weak))

ENGINE_WEAK int DisplayInit();
ENGINE_WEAK void DisplayTerm();
ENGINE_WEAK int SoundInit();
ENGINE_WEAK void SoundTerm();
ENGINE_WEAK int InputInit();
ENGINE_WEAK void InputTerm();
ENGINE_WEAK int MidiInit();
ENGINE_WEAK void MidiTerm();
ENGINE_WEAK int MediaInit();
ENGINE_WEAK void MediaTerm();

ENGINE_WEAK void PoolFreeAll();
ENGINE_WEAK void DisplayResetState();
ENGINE_WEAK void ObjectPoolReset();
ENGINE_WEAK void RenderResetState();
ENGINE_WEAK void MidiResetState();
struct MidiState;
ENGINE_WEAK extern MidiState midi;

ENGINE_WEAK void InputAcquire(int acquire);
ENGINE_WEAK void MediaNotify(WPARAM wparam, LPARAM lparam);
ENGINE_WEAK int MidiPlay(int song, int loop);
ENGINE_WEAK int RenderFrame();
ENGINE_WEAK void ApplyRenderStates();
ENGINE_WEAK void DisplayRestoreLost();
ENGINE_WEAK void DisplayRestorePalette();
ENGINE_WEAK void DisplayFlipToGdi();  // FlipToGDISurface while a full-screen menu is open
