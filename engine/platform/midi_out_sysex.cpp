// Joining system exclusive messages sent in pieces (see midi_out_sysex.h).
#include "engine/platform/midi_out_sysex.h"

#include <cstring>

namespace {
constexpr uint8_t kStart = 0xF0, kEnd = 0xF7, kFirstRealTime = 0xF8;

// The first byte from `from` on that is not a data byte, or length.
uint32_t DataEnd(const uint8_t* bytes, uint32_t from, uint32_t length) {
  while (from < length && bytes[from] < 0x80) from++;
  return from;
}
}  // namespace

void MidiOutSysexClear(MidiOutSysex* sysex) { sysex->length = 0; }

void MidiOutSysexFeed(MidiOutSysex* sysex, const uint8_t* bytes, uint32_t length,
                      MidiOutSysexDeliver deliver, void* context) {
  if (!bytes || length > (uint32_t)INT32_MAX) return;  // lengths are passed on as int
  uint32_t i = 0;
  while (i < length) {
    const uint8_t b = bytes[i];
    if (b >= kFirstRealTime) {  // real-time bytes go out at once, inside a message or not
      deliver(&bytes[i], 1, context);
      i++;
      continue;
    }
    if (sysex->length > 0) {  // a message is open
      if (b < 0x80 || b == kEnd) {
        uint32_t end = DataEnd(bytes, i, length);
        const bool complete = end < length && bytes[end] == kEnd;
        if (complete) end++;
        const uint32_t run = end - i;
        if (run > MIDI_OUT_SYSEX_MAX - sysex->length) {
          sysex->length = 0;  // too long: dropped, and its further pieces with it
        } else {
          memcpy(sysex->data + sysex->length, bytes + i, run);
          sysex->length += run;
          if (complete) {
            deliver(sysex->data, (int)sysex->length, context);
            sysex->length = 0;
          }
        }
        i = end;
        continue;
      }
      sysex->length = 0;  // ended unfinished by another status byte: dropped
    }
    if (b == kStart) {
      const uint32_t end = DataEnd(bytes, i + 1, length);
      if (end < length && bytes[end] == kEnd) {
        // Whole in this piece: passed on from the caller's bytes.
        deliver(bytes + i, (int)(end + 1 - i), context);
        i = end + 1;
      } else {
        // The first piece (or a message a real-time byte or another status interrupts): held.
        const uint32_t run = end - i;
        if (run <= MIDI_OUT_SYSEX_MAX) {
          memcpy(sysex->data, bytes + i, run);
          sysex->length = run;
        }
        i = end;
      }
      continue;
    }
    if (b < 0x80 || b == kEnd) {  // the rest of a message dropped before
      i++;
      continue;
    }
    deliver(bytes + i, (int)(length - i), context);  // a message of another kind
    return;
  }
}
