// System exclusive messages that reach a MIDI output device in pieces: a long message F0 …
// without its F7, then long messages of data bytes, the last ending in F7 (a Standard MIDI File's
// F0 packet and its F7 continuation packets, sent as the song has them). A device joins the
// pieces and plays one message, as a MIDI receiver reads one from a byte stream.
#pragma once
#include <cstdint>

// The longest message joined from pieces, F0 and F7 included: as long as a stream buffer's
// longest long message. A message in one piece is passed on as it is, whatever its length.
enum : uint32_t { MIDI_OUT_SYSEX_MAX = 65536 };

// One device's unfinished message. Zero-filled (or after MidiOutSysexClear): none.
struct MidiOutSysex {
  uint32_t length;  // bytes held, F0 first; 0 when no message is open
  uint8_t data[MIDI_OUT_SYSEX_MAX];
};

// Called for every message a long message completes: a whole system exclusive message (F0 … F7),
// a real-time byte, or the rest of a long message that begins with another status byte (passed
// on as it is, as devices always took such messages).
typedef void (*MidiOutSysexDeliver)(const uint8_t* bytes, int length, void* context);

// Drops an unfinished message (device reset).
void MidiOutSysexClear(MidiOutSysex* sysex);

// Reads one long message's bytes into the device's message. A message stays open until its F7;
// another F0 or a status byte other than a real-time one ends it unfinished, and an unfinished
// message, or one longer than MIDI_OUT_SYSEX_MAX, is dropped whole. Data bytes and F7 with no
// message open (the rest of a dropped one) are dropped. Short messages are not read here: they
// go out at once and leave an open message open.
void MidiOutSysexFeed(MidiOutSysex* sysex, const uint8_t* bytes, uint32_t length,
                      MidiOutSysexDeliver deliver, void* context);
