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
// Forgets what the headless services recorded during the run (call lines, MIDI messages), so
// that a run frees what it allocated: libFuzzer runs an input a second time, looking for a
// leak, whenever a run ends with more heap blocks than it began with.
void FuzzEndRun();

// Once per process, after FuzzSetUp: the engine window with the display module up on the
// headless binding (textures and materials need the device).
void FuzzDisplaySetUp();
// Once per process: a private scratch directory (on tmpfs when there is one), made the current
// directory, so that readers that create or look up files by relative name work there. Removed
// at exit. Returns its path. Called from the first run, not from LLVMFuzzerInitialize: with
// -fork the parent process starts the workers by the program's name as given, relative to the
// directory it was started in.
const char* FuzzScratchDir();
// For LLVMFuzzerInitialize of a harness that moves into the scratch directory: makes the
// relative paths among the arguments (corpus directories, input files, -artifact_prefix=,
// -exact_artifact_path=, -dict= ...) absolute, so that corpora and crash inputs still land
// where they were asked to once the process has moved.
void FuzzAbsoluteArguments(int* argc, char*** argv);
// Writes the bytes to `name` (relative names: the current directory). 1, or 0 when it failed.
int FuzzWriteFile(const char* name, const uint8_t* data, size_t size);
// Returns to the pool every block in the slots from `first` up: the blocks a reader leaves
// allocated for the rest of the program by design (a scene's arrays, the loaded geometry).
void FuzzFreeBlocksFrom(int first);
