// The MIDI module: the state the timer and stream drivers share and the player reads, the output
// device and its volume, the long-message and stream buffer pools, the failure reports of the
// multimedia MIDI calls, and the player's four playback entry points.
//
// Threads: the UI thread starts, stops, pauses and resumes; the timer driver's tick (timer thread)
// and the drivers' done callbacks (MIDI driver thread) advance the song and set the play state.
// Everything those threads share with the UI thread is atomic.
#pragma once
#include <atomic>
#include <cstdint>
#include "engine/platform/midi_out.h"

struct MidiSong;
struct MidiTrack;

// midi_state
enum : uint8_t { MIDI_STOP = 0, MIDI_PLAY = 1, MIDI_PAUSE = 2 };
// midi_flags
enum : uint32_t {
  MIDI_LOOP = 0x1,             // the current song repeats
  MIDI_DEVICE_VOLUME = 0x2,    // the device sets its own volume (MIDICAPS_VOLUME)
  MIDI_CLOCK_RESTARTED = 0x4,  // a tempo event restarted the tick clock in this pass
  MIDI_END_PENDING = 0x8,      // stream driver: the song is converted to its end
};

enum {
  MIDI_LONG_BUFFER_COUNT = 32,
  MIDI_LONG_BUFFER_SIZE = 1024,
  MIDI_STREAM_BUFFER_COUNT = 8,
  MIDI_STREAM_BUFFER_SIZE = 16384,
  MIDI_CHANNELS = 16,
};

// Timer driver: a system exclusive message and its header. Free while header.dwFlags is 0.
struct MidiLongBuffer {
  char data[MIDI_LONG_BUFFER_SIZE];
  MIDIHDR header;
};
// Stream driver: MIDIEVENT records and their header. Free while dwFlags is 0 or has MHDR_DONE.
struct MidiStreamBuffer {
  char data[MIDI_STREAM_BUFFER_SIZE];
  MIDIHDR header;
};

// Module state.
extern int midi_device_id;                  // output device for both drivers; -1 = MIDI mapper
extern std::atomic<void*> midi_handle;      // HMIDIOUT (timer driver) or the stream's handle
extern std::atomic<MidiSong*> current_song; // the song a driver plays, null when none
extern std::atomic<uint8_t> midi_state;     // MIDI_STOP, MIDI_PLAY, MIDI_PAUSE
extern std::atomic<uint32_t> midi_flags;    // MIDI_LOOP | MIDI_DEVICE_VOLUME | ...
extern std::atomic<uint8_t> volume_requested;  // 0..127, last asked for
extern std::atomic<uint8_t> volume_applied;    // 0..127, last put into effect
extern std::atomic<MMRESULT> last_midi_result; // result of the last tested MIDI call
extern MidiLongBuffer* long_buffers;        // pool block of MIDI_LONG_BUFFER_COUNT, or null
extern MidiStreamBuffer* stream_buffers;    // pool block of MIDI_STREAM_BUFFER_COUNT, or null

// The 8-byte universal Master Volume message; byte 6 carries the volume.
extern uint8_t master_volume_sysex[8];

// Sequencer state, shared by both drivers and read by the player every frame.
extern std::atomic<uint32_t> tick_count;        // ticks since the last clock restart
extern std::atomic<uint32_t> ticks_per_second;  // current tick rate
extern std::atomic<int32_t> tempo_bpm;          // of the last tempo event; 0 until the first
extern std::atomic<uint8_t> note_off_level[MIDI_CHANNELS];  // release velocity of the last Note Off
extern std::atomic<uint8_t> note_on_level[MIDI_CHANNELS];   // velocity of the last Note On
extern std::atomic<uint8_t> note_on_extra[MIDI_CHANNELS];   // pitch of the last Note On
extern uint8_t last_status;               // status byte of the last complete channel message
extern MidiTrack* last_status_track;      // the track that sent it

// Module table routines (MOD_MIDI).
int MidiInit();
void MidiTerm();

// The MIDI output module's record in the module table.
struct ModuleEntry;
extern const ModuleEntry midi_module;
// Zeroes the module state (engine start-up); leaves midi_device_id to the caller.
void MidiResetState();

// Volume 0..127 (low 7 bits used). Returns 1.
int MidiSetVolume(int volume);
// Shows "(step)text" for last_midi_result. Called on a playback thread (timer tick, done
// callback), the report waits for the UI thread's next call into the module (MidiPlay, MidiStop,
// MidiPause, MidiResume, MidiSetVolume, MidiInit, MidiTerm): message boxes open on the UI thread.
void MidiReportError(int step);
// Stores a MIDI call's result in last_midi_result (and the engine's last result); returns it.
MMRESULT MidiResult(MMRESULT result);

// The timer driver's device steps.
int OpenMidiOut();
int CloseMidiOut();
int UnprepareLongBuffers();

// Playback, on the driver OPT_MIDI_TIMER selects.
int MidiPlay(int song, int loop);
int MidiStop();
void MidiPause();
void MidiResume();

// Sequencing rules shared by both drivers.
// Reads one variable-length number at position into *value. Returns the position after it, or
// null when the number is cut off by end (the track then ends).
uint8_t* ReadVarLen(uint8_t* position, const uint8_t* end, uint32_t* value);
void RewindTracks(MidiSong* song);
void LoopTracks(MidiSong* song);
