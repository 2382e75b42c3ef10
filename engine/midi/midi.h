// engine/midi/ is the library orvion_midi, on the frame: MIDI files and the song table
// (midi_file.h), the sequencer and timer driver (timer_driver.h), the stream driver
// (stream_driver.h), the output device and volume (this header) and the MCI sequencer
// (mci_driver.h), each with one state record; the module records midi_module and mci_module are in
// midi_module.cpp.
//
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
#include <thread>
#include "engine/platform/midi_out.h"

struct MidiSong;
struct MidiTrack;

// midi_state
enum : uint8_t { MIDI_STOP = 0, MIDI_PLAY = 1, MIDI_PAUSE = 2 };
// midi_flags
enum : uint32_t {
  MIDI_LOOP = 0x1,             // the current song repeats
  MIDI_DEVICE_VOLUME = 0x2,    // the device sets its own volume (MIDICAPS_VOLUME)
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

// No report of a playback thread waits (MidiState::pending_report).
constexpr uint64_t MIDI_NO_REPORT = ~0ull;

// The MIDI output device and its volume, the buffer pools and the failure reports, shared by
// both drivers. MidiResetState restores the start values given here.
struct MidiState {
  int midi_device_id = -1;                  // output device for both drivers; -1 = MIDI mapper
  std::atomic<void*> midi_handle{nullptr};  // HMIDIOUT (timer driver) or the stream's handle
  std::atomic<MidiSong*> current_song{nullptr};  // the song a driver plays, null when none
  std::atomic<uint8_t> midi_state{MIDI_STOP};    // MIDI_STOP, MIDI_PLAY, MIDI_PAUSE
  std::atomic<uint32_t> midi_flags{0};           // MIDI_LOOP | MIDI_DEVICE_VOLUME | ...
  std::atomic<uint8_t> volume_requested{0};      // 0..127, last asked for
  std::atomic<uint8_t> volume_applied{0};        // 0..127, last put into effect
  std::atomic<MMRESULT> last_midi_result{0};     // result of the last tested MIDI call
  MidiLongBuffer* long_buffers = nullptr;     // pool block of MIDI_LONG_BUFFER_COUNT, or null
  MidiStreamBuffer* stream_buffers = nullptr; // pool block of MIDI_STREAM_BUFFER_COUNT, or null
  // The 8-byte universal Master Volume message; byte 6 carries the volume.
  uint8_t master_volume_sysex[8] = {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7};
  // The thread that starts the module: the UI thread. A report from a playback thread (a failing
  // long message on the timer or driver thread) must not open a message box there; it waits for
  // the UI thread's next call into the module.
  std::atomic<std::thread::id> ui_thread{std::this_thread::get_id()};
  // The waiting report: the step in the high half and the result in the low half.
  std::atomic<uint64_t> pending_report{MIDI_NO_REPORT};
  // The sustain pedal value each channel had from the song when it paused (UI thread): the
  // pause releases the pedal, the resume gives it back.
  uint8_t paused_pedal[MIDI_CHANNELS] = {};
};
extern MidiState midi;

// Sequencer state, shared by both drivers and read by the player every frame.
struct SequencerState {
  // Timer driver: ticks of the song played, since its start or since it last went back to its
  // loop point.
  std::atomic<uint32_t> tick_count{0};
  // Timer driver: the tick rate of the whole beats per minute of the last tempo event
  // (tempo_bpm × division / 60; twice the division until the first). A figure for the status
  // line: the song's timing follows its exact tempo.
  std::atomic<uint32_t> ticks_per_second{0};
  std::atomic<int32_t> tempo_bpm{0};          // of the last tempo event; 0 until the first
  std::atomic<uint8_t> note_off_level[MIDI_CHANNELS];  // release velocity of the last Note Off
  std::atomic<uint8_t> note_on_level[MIDI_CHANNELS];   // velocity of the last Note On
  std::atomic<uint8_t> note_on_extra[MIDI_CHANNELS];   // pitch of the last Note On
  uint8_t last_status = 0;                // status byte of the last complete channel message
  MidiTrack* last_status_track = nullptr; // the track that sent it
};
extern SequencerState sequencer;

// Module table routines (MOD_MIDI).
int MidiInit();
void MidiTerm();

// The MIDI output module's record in the module table.
struct ModuleEntry;
extern const ModuleEntry midi_module;
// Restores the start values of the MIDI record and, through their own resets, of the sequencer,
// timer-driver and stream-driver records (engine start-up, between tests). Frees nothing: the
// buffer blocks go with the pool. The song table has its own reset (SongTableReset).
void MidiResetState();
// Restores the start values of the sequencer record.
void SequencerResetState();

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
// A paused song is silent the same way on both drivers: the sustain pedal released and All Sound
// Off on every channel; the resume gives each channel back the pedal the song had given it, and
// the song goes on where it paused.
void MidiPause();
void MidiResume();
// Milliseconds of the current song played on the running driver: the time since it started,
// less its pauses (through every tempo change and loop). 0 when none plays.
uint32_t MidiPlayTimeMs();
// Moves the playing (or paused) song to `ms` milliseconds of its time on the running driver:
// the song's state there is sent first, and nothing sounds on from before. 1, or 0 when no song
// plays or is paused. The caller keeps `ms` within the song's length.
int MidiSeekMs(uint64_t ms);

// Sends controller `controller` with `value` to channels 0 to 15 in order, reporting the first
// failure with `step`. The device's running status is then 0xBF.
void MidiControllerToAllChannels(HMIDIOUT out, uint32_t controller, uint32_t value, int step);
// Pause and resume steps both drivers share, on the output device `out` (UI thread). The pause
// keeps `pedal` (the song's sustain value per channel) in paused_pedal, then sends Sustain off
// (controller 64, value 0) and All Sound Off (controller 120) to channels 0 to 15. The resume
// sends controller 64 with the kept value to every channel whose pedal was down. A failing send
// reports step 7 once. Each returns the status byte it sent last (0 when none), which is the
// device's running status from then on.
uint8_t MidiPauseSilence(HMIDIOUT out, const uint8_t pedal[MIDI_CHANNELS]);
uint8_t MidiResumePedal(HMIDIOUT out);

// Sequencing rules shared by both drivers.
// Reads one variable-length number at position into *value. Returns the position after it, or
// null when the number is cut off by end (the track then ends).
uint8_t* ReadVarLen(uint8_t* position, const uint8_t* end, uint32_t* value);
void RewindTracks(MidiSong* song);
void LoopTracks(MidiSong* song);
// The sustain pedal value each channel has from the song once its events up to song tick `tick`
// have played (controller 64; Reset All Controllers gives 0; 0 where the song set none), read
// from the song's data without touching its tracks. With `loop`, ticks past the song's End of
// Track go on in the repeats: every track again from its loop point (the byte after its last
// loop marker, or its start) at the End of Track of the round before.
void SequencerPedalAt(const MidiSong* song, uint64_t tick, int loop, uint8_t pedal[MIDI_CHANNELS]);
