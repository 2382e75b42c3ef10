// Where a song is: its tracks walked from their start to any time without a sound, the song's
// state there gathered (tempo, programs and banks, controllers, registered and non-registered
// parameters, pitch bend, pressure, system exclusive resets and master volume), and that state
// sent as messages, so that a song can go on from any point as if it had played up to it.
// Both drivers seek with it; loading measures each song's length with it.
#pragma once
#include <cstdint>

#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"

struct MidiSong;
struct MidiTrack;

enum {
  SONG_CHASE_SYSEX_MAX = 64,   // system exclusive events kept after the last reset
  SONG_CHASE_PARAMS = 16,      // registered / non-registered parameters kept per channel
};

// What a song sets somewhere on a channel, so that a seek back before it gives the default
// again (SongInfo::defaults).
enum : uint8_t {
  SONG_SETS_PROGRAM = 0x01,
  SONG_SETS_VOLUME = 0x02,
  SONG_SETS_PAN = 0x04,
  SONG_SETS_REVERB = 0x08,
  SONG_SETS_CHORUS = 0x10,
};

// One registered (rpn) or non-registered parameter's data entry.
struct ChaseParam {
  uint8_t nrpn;         // 0 registered, 1 non-registered
  uint8_t msb, lsb;     // the parameter number
  uint8_t data_msb;     // controller 6
  uint8_t data_lsb;     // controller 38
  uint8_t has_lsb;
};

struct ChaseChannel {
  int16_t program;                 // -1: none before the point
  uint8_t controller_set[128];     // 1 where controller k has a value
  uint8_t controller[128];
  int32_t pitch_bend;              // -1: none (centre after Reset All Controllers)
  int16_t pressure;                // -1: none
  uint8_t param_kind;              // parameter selected last: 0 none, 1 registered, 2 non-reg.
  ChaseParam params[SONG_CHASE_PARAMS];
  int param_count;
};

// A song's state at a point, and where that point is.
struct SongChase {
  uint64_t tick;            // the point: the first tick whose time is at or after the target
  uint64_t time;            // that tick's exact time from the song's start, µs × division
  uint64_t segment_tick;    // the tempo in effect there, from where it took effect
  uint64_t segment_time;    // µs × division
  uint32_t tempo_us;        // microseconds per quarter note
  int tempo_changes;        // tempo events before the point
  uint64_t end_tick;        // the latest End of Track of the tracks ended before the point
  const uint8_t* reset;     // the last GM / GM2 / GS / XG reset before the point (F0 event)
  const uint8_t* master_volume;            // the last universal Master Volume after it
  const uint8_t* sysex[SONG_CHASE_SYSEX_MAX];  // other system exclusive events after the reset
  int sysex_count;
  ChaseChannel channels[MIDI_CHANNELS];
  uint8_t channel_sets[MIDI_CHANNELS];     // SONG_SETS_* seen before the point
  // The first loop marks before the point, -1 where none: controller 111, and the marker or
  // text events "loopStart" and "loopEnd" (with their exact times, µs × division).
  int64_t cc111_tick, loop_start_tick, loop_end_tick;
  uint64_t cc111_time, loop_start_time, loop_end_time;
  uint64_t taking_tick;  // the walk's: the tick of the event it takes in
};


// Positions every track of the song at the first tick whose exact time is at or after
// `target_us` (µs from the song's start), as a driver playing the song from its start would
// have left them: cursors, waits, running status and loop points; a track whose End of Track is
// still to come keeps its cursor on it. Gathers the state on the way. The song must not be
// playing (the caller holds the driver still). A division that is not positive: every track at
// its start, nothing gathered.
void SongChaseTo(MidiSong* song, uint64_t target_us, SongChase* chase);
// The same to the song's tick `tick` (the events at that tick still to play).
void SongChaseToTick(MidiSong* song, uint64_t tick, SongChase* chase);

// The messages that bring a device to the state gathered: a short message (packed, status in
// the low byte) or a system exclusive event (bytes as sent, F0 included).
struct ChaseSink {
  void (*short_message)(uint32_t message, void* context);
  void (*long_message)(const uint8_t* bytes, uint32_t length, void* context);
  void* context;
};
// Sends, in order: the reset, the master volume, the other system exclusive events, then per
// channel Reset All Controllers, bank and program (the default program where the song changes it
// only later), the controllers (volume, pan, reverb and chorus back to their defaults where the
// song sets them only later), the parameters, pitch bend and pressure. Every message is complete
// (with its status byte). `pedal` set: the sustain pedal goes out as gathered, else held up.
// `defaults`: the song's SongInfo::defaults, or null.
void SongChaseSend(const SongChase* chase, const uint8_t* defaults, int pedal, ChaseSink sink);

// Measures a song that no driver plays (at its load): walks its tracks to their end and leaves
// them as loading left them.
void SongMeasure(MidiSong* song, SongInfo* info);

// The song's length in milliseconds, -1 when unknown.
int64_t MidiSongLengthMs(int number);
