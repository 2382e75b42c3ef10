// Reports from the platform's own threads (the audio file's writer) for the UI thread to show:
// such a thread may not open a message box itself. The main loop shows them at its next pass
// (engine/frame/main_loop.cpp); a report still waiting when the process ends goes to stderr.
#pragma once
#include <cstddef>

// Any thread. Keeps the text (up to 511 bytes) until it is taken; at most a few wait at a time,
// later ones are dropped until those are taken.
void PlatPostReport(const char* text);
// UI thread: copies the oldest waiting report into `text` and forgets it. 1 when there was one.
int PlatTakeReport(char* text, size_t size);
