// MIDI stream service: a stream player of our own that plays queued buffers of MIDIEVENT records
// on a tick clock, on top of the MIDI output service's devices (engine/platform/midi_out.h).
//
// A stream is opened on an output device id (MIDI_MAPPER or 0 … n-1) with a done callback. It
// starts stopped at position 0 with a time division of 96 ticks per quarter note and a tempo of
// 500000 µs per quarter note. Buffers are prepared, then queued with Out; Restart runs the clock;
// each buffer is handed back with MOM_DONE (param1 = the MIDIHDR*) once its last record has been
// played. Pause holds the position and keeps the queue; Stop hands every queued buffer back done
// (on the calling thread, before it returns) and returns the position to 0; both release the
// notes the stream has sounding (Note Offs, so that nothing hangs while nothing plays), and Stop
// and Close also lift the pedals (sustain, sostenuto) it holds down, so that a stopped stream
// leaves nothing sounding but the notes' release. Reset is Stop and then the output device's
// reset, which cuts every sound. Short records may be running-status messages: the
// stream expands them with its own running status and sends whole messages.
//
// Time: every delta is ticks at the current tempo and division, and the deadline of each record
// is absolute, counted exactly (no rounding to whole beats per minute, none accumulated) from the
// moment the stream started on a monotonic clock. A stream that ran out of records and is fed
// again late plays the new records from the moment they arrive rather than in a burst.
//
// Threads: the real binding plays on a thread of the stream's own; the headless binding plays
// from the virtual clock's listener (HlAdvanceMs), so that tests run on virtual time. The done
// callback runs on that thread (Stop's and Close's flushed buffers on the caller's). Pause, Stop
// and Close wait until a callback running on the stream's thread has returned, so after Pause
// nothing of the stream's runs until Restart; they may be called from the callback itself.
// Close must not be called from the callback.
#pragma once
#include <cstdint>
#include "engine/platform/midi_out.h"
#include "engine/platform/wintypes.h"

struct PlatMidiStream;
typedef PlatMidiStream* HMIDISTRM;

// Callback message of a record flagged MEVT_F_CALLBACK (param1 = the MIDIHDR*, its dwOffset the
// record's offset).
enum : UINT { MOM_POSITIONCB = 0x3CA };

// A stream record: three 32-bit words, then for long events the parameter bytes, the record padded
// to a multiple of 4 bytes.
struct MIDIEVENT {
  DWORD dwDeltaTime;  // ticks since the previous record
  DWORD dwStreamID;   // 0
  DWORD dwEvent;      // event type in the high byte (with the flags), parameter in the low 24 bits
  DWORD dwParms[1];   // long events: dwEvent's low 24 bits give the length in bytes
};
enum : DWORD { MEVT_F_SHORT = 0x00000000, MEVT_F_LONG = 0x80000000, MEVT_F_CALLBACK = 0x40000000 };
enum : BYTE {
  MEVT_SHORTMSG = 0x00,  // a packed short message, running-status ones included
  MEVT_TEMPO = 0x01,     // microseconds per quarter note
  MEVT_NOP = 0x02,       // nothing; its delta time still counts
  MEVT_LONGMSG = 0x80,   // system exclusive bytes sent as they stand
  MEVT_COMMENT = 0x82,   // skipped
  MEVT_VERSION = 0x84,   // skipped
};
// The event type of dwEvent, without the MEVT_F_CALLBACK flag.
inline BYTE MevtEventType(DWORD event) { return (BYTE)((event >> 24) & 0xBF); }
inline DWORD MevtEventParm(DWORD event) { return event & 0x00FFFFFF; }
constexpr DWORD MIDIEVENT_SHORT_SIZE = 12;
// Bytes a long record of `length` parameter bytes takes, padding included.
inline DWORD MidiEventLongSize(DWORD length) { return 12 + ((length + 3) & ~3u); }

// Properties: MIDIPROP_SET or MIDIPROP_GET with one of the kinds.
enum : DWORD { MIDIPROP_SET = 0x80000000, MIDIPROP_GET = 0x40000000, MIDIPROP_TIMEDIV = 0x1,
               MIDIPROP_TEMPO = 0x2 };
// dwTimeDiv as in a MIDI file's header: ticks per quarter note (1 … 32767), or with bit 15 set an
// SMPTE time code (high byte -24, -25, -29 (29.97) or -30 frames per second, low byte ticks per
// frame). Bits above 15 are ignored (a sign-extended value is taken as its low 16 bits).
struct MIDIPROPTIMEDIV {
  DWORD cbStruct;  // 8
  DWORD dwTimeDiv;
};
struct MIDIPROPTEMPO {
  DWORD cbStruct;  // 8
  DWORD dwTempo;   // microseconds per quarter note
};

// Position formats; a format the stream cannot give is answered in TIME_MS with wType changed.
enum : UINT { TIME_MS = 0x1, TIME_SAMPLES = 0x2, TIME_BYTES = 0x4, TIME_SMPTE = 0x8,
              TIME_MIDI = 0x10, TIME_TICKS = 0x20 };
struct MMTIME {
  UINT wType;
  union {
    DWORD ms;     // TIME_MS: milliseconds the stream has run since it was started (pauses held)
    DWORD ticks;  // TIME_TICKS: ticks of the stream's clock since it was started
    DWORD sample;
    DWORD cb;
    struct {
      BYTE hour, min, sec, frame, fps, dummy, pad[2];
    } smpte;
    struct {
      DWORD songptrpos;
    } midi;
  } u;
};

struct MidiStreamDriver {
  const char* name;
  // device: in/out, the output device id (MIDI_MAPPER or 0 … n-1); count must be 1; flags
  // CALLBACK_NULL or CALLBACK_FUNCTION. The output device's open result on failure.
  MMRESULT (*Open)(HMIDISTRM* stream, UINT* device, DWORD count, MidiOutCallback callback,
                   uintptr_t instance, DWORD flags);
  // Stops the stream first (queued buffers come back done), then closes it and its device.
  MMRESULT (*Close)(HMIDISTRM stream);
  // data: a MIDIPROPTIMEDIV or MIDIPROPTEMPO; flags: MIDIPROP_SET or MIDIPROP_GET with the kind.
  MMRESULT (*Property)(HMIDISTRM stream, BYTE* data, DWORD flags);
  MMRESULT (*PrepareHeader)(HMIDISTRM stream, MIDIHDR* header, UINT size);
  // MIDIERR_STILLPLAYING while the buffer is queued.
  MMRESULT (*UnprepareHeader)(HMIDISTRM stream, MIDIHDR* header, UINT size);
  // Queues a prepared buffer of dwBytesRecorded bytes of records (MIDIERR_UNPREPARED,
  // MIDIERR_STILLPLAYING when already queued, MMSYSERR_INVALPARAM when dwBytesRecorded is above
  // dwBufferLength). Records cut off by the end of the buffer end it.
  MMRESULT (*Out)(HMIDISTRM stream, MIDIHDR* header, UINT size);
  MMRESULT (*Restart)(HMIDISTRM stream);
  MMRESULT (*Pause)(HMIDISTRM stream);
  MMRESULT (*Stop)(HMIDISTRM stream);
  // midiOutReset on the stream: the output device's reset.
  MMRESULT (*Reset)(HMIDISTRM stream);
  MMRESULT (*Position)(HMIDISTRM stream, MMTIME* time, UINT size);
};

extern const MidiStreamDriver* midi_stream_driver;
extern const MidiStreamDriver midi_stream_headless;
extern const MidiStreamDriver midi_stream_thread;

inline MMRESULT MidiStreamOpen(HMIDISTRM* stream, UINT* device, DWORD count,
                               MidiOutCallback callback, uintptr_t instance, DWORD flags) {
  return midi_stream_driver->Open(stream, device, count, callback, instance, flags);
}
inline MMRESULT MidiStreamClose(HMIDISTRM stream) { return midi_stream_driver->Close(stream); }
inline MMRESULT MidiStreamProperty(HMIDISTRM stream, BYTE* data, DWORD flags) {
  return midi_stream_driver->Property(stream, data, flags);
}
inline MMRESULT MidiStreamPrepareHeader(HMIDISTRM stream, MIDIHDR* header, UINT size) {
  return midi_stream_driver->PrepareHeader(stream, header, size);
}
inline MMRESULT MidiStreamUnprepareHeader(HMIDISTRM stream, MIDIHDR* header, UINT size) {
  return midi_stream_driver->UnprepareHeader(stream, header, size);
}
inline MMRESULT MidiStreamOut(HMIDISTRM stream, MIDIHDR* header, UINT size) {
  return midi_stream_driver->Out(stream, header, size);
}
inline MMRESULT MidiStreamRestart(HMIDISTRM stream) { return midi_stream_driver->Restart(stream); }
inline MMRESULT MidiStreamPause(HMIDISTRM stream) { return midi_stream_driver->Pause(stream); }
inline MMRESULT MidiStreamStop(HMIDISTRM stream) { return midi_stream_driver->Stop(stream); }
inline MMRESULT MidiStreamReset(HMIDISTRM stream) { return midi_stream_driver->Reset(stream); }
inline MMRESULT MidiStreamPosition(HMIDISTRM stream, MMTIME* time, UINT size) {
  return midi_stream_driver->Position(stream, time, size);
}
