// The WAV file of --audio-file: one output for the whole process, like a sound card, into which
// every live synthesizer is mixed by one writer thread, block by block at the pace of real time
// (44.1 kHz stereo 16-bit, a 44-byte header).
//
// The file is a valid WAV file whatever ends the process: the header is brought up to date at
// least every second of sound written, and made exact when the last synthesizer closes and at
// exit. A failed write (full disk, I/O error) is reported once (engine/platform/posted_reports.h)
// and ends the recording: the header says what was written, the file is closed, and the
// synthesizers go on playing into silence for the rest of the process. Data that would make the
// file pass 4 GiB, the most its 32-bit sizes can say, ends the recording the same way.
//
// Messages to a recorded synthesizer are queued with their send time (FluidWavQueue) and applied
// by the writer at the sample of that moment, so the file's timing is the sender's whatever the
// writer thread's own delays: the writer stays WAV_LAG_MS behind real time to find every message
// of a block queued before it renders the block.
#pragma once
#include <fluidsynth.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

enum { WAV_LAG_MS = 50 };

// Adds the synthesizer to the file's mix, opening the file (and starting the writer) for the
// first one. False with the reason in `error` when the file cannot be opened or may not be
// replaced (FluidWavMayReplace).
bool FluidWavStart(fluid_synth_t* synth, const char* path, std::string* error);
// Applies what is queued for the synthesizer, writes the file up to now, so it holds this
// synthesizer's sound until this moment, then takes it out of the mix; the last one closes the
// file. A synthesizer not in the mix is ignored.
void FluidWavFinish(fluid_synth_t* synth);

// What the writer does with a queued message: `value` and the bytes as they were queued.
typedef void (*FluidWavApply)(fluid_synth_t* synth, float value, const uint8_t* bytes, int length);
// Queues a message for a synthesizer in the mix, to be applied at the sample of `send_ns`
// (CLOCK_MONOTONIC). 0 when the synthesizer is not recorded: the caller applies it itself. The
// queue is bounded: when it is full, everything queued is applied at once, in order, before this
// message (early, but nothing is lost or reordered).
int FluidWavQueue(fluid_synth_t* synth, uint64_t send_ns, FluidWavApply apply, float value,
                  const uint8_t* bytes, int length);
uint64_t FluidWavNowNs();

// Whether an output file may be written at `path`: a new file, an empty one, an existing WAV
// file (RIFF/WAVE or RF64/WAVE) or a character device (/dev/null) may; any other existing file,
// a directory, a FIFO or a socket may not, and `why` then says so, naming the file. Never blocks.
bool FluidWavMayReplace(const char* path, std::string* why);

// Tests: the routine that writes the file's bytes (pwrite's contract; null: pwrite), and the most
// data bytes a file may hold (0: the 4 GiB limit). Set while no file is open.
typedef ssize_t (*FluidWavWrite)(int fd, const void* bytes, size_t count, off_t offset);
void FluidWavSetWriteRoutine(FluidWavWrite routine);
void FluidWavSetDataLimit(uint64_t bytes);
// Messages applied early because the queue was full, since the process started.
uint64_t FluidWavEarlyCount();
