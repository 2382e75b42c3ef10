// Shared set-up of the fuzz harnesses: the headless binding, messages swallowed (so nothing
// accumulates over millions of runs), and a scratch file for readers that take a file name.
#pragma once
#include <cstddef>
#include <cstdint>

// Once per process: headless services, a quiet message hook, a fresh engine state.
void FuzzSetUp();
// Writes the bytes to the harness's scratch file (on tmpfs when there is one) and returns its name.
const char* FuzzScratchFile(const uint8_t* data, size_t size, const char* suffix = "");
// Messages shown during the current run (reset by FuzzBeginRun).
int FuzzMessageCount();
void FuzzBeginRun();
