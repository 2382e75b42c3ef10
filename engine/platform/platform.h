// Binding selection for the platform layer. Each service (window and messages, clock, timer,
// graphics, input, MIDI output and stream, MCI, audio) is a table of routines behind its own
// header; a binding fills the table and a program picks one binding per service at start-up.
#pragma once

enum PlatformBinding { PLAT_HEADLESS = 0, PLAT_GTK = 1 };

// Points every service at the given binding. Tests may afterwards repoint single services.
void PlatformUse(PlatformBinding binding);
