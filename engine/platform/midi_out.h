// MIDI output service: the multimedia MIDI output devices the engine's sequencers send to.
// Device 0 is the embedded General MIDI synthesizer, which also answers for the MIDI mapper
// (MIDI_MAPPER, -1); devices 1… are the ALSA sequencer ports that accept writes. The headless
// binding offers recording devices instead (see headless/midi_out_control.h).
//
// Short messages are packed with the status in the low byte and the data bytes above it; a
// message of one or two data bytes only (running status) is expanded by the device with the
// status byte it last received, as a hardware port does. Long messages pass through a prepared
// MIDIHDR and come back through the open's callback with MOM_DONE on a driver thread.
#pragma once
#include <atomic>
#include <cstdint>
#include "engine/platform/wintypes.h"

typedef UINT MMRESULT;
struct PlatMidiOut;
typedef PlatMidiOut* HMIDIOUT;

// Results, with the multimedia system's numbers.
enum : MMRESULT {
  MMSYSERR_NOERROR = 0,
  MMSYSERR_ERROR = 1,
  MMSYSERR_BADDEVICEID = 2,
  MMSYSERR_NOTENABLED = 3,
  MMSYSERR_ALLOCATED = 4,
  MMSYSERR_INVALHANDLE = 5,
  MMSYSERR_NODRIVER = 6,
  MMSYSERR_NOMEM = 7,
  MMSYSERR_NOTSUPPORTED = 8,
  MMSYSERR_INVALFLAG = 10,
  MMSYSERR_INVALPARAM = 11,
  MIDIERR_UNPREPARED = 64,
  MIDIERR_STILLPLAYING = 65,
  MIDIERR_NOMAP = 66,
  MIDIERR_NOTREADY = 67,
  MIDIERR_NODEVICE = 68,
  MIDIERR_INVALIDSETUP = 69,
  MIDIERR_BADOPENMODE = 70,
};

constexpr UINT MIDI_MAPPER = (UINT)-1;

// Open flags and callback messages.
enum : DWORD { CALLBACK_NULL = 0x00000000, CALLBACK_FUNCTION = 0x00030000 };
enum : UINT { MOM_OPEN = 0x3C7, MOM_CLOSE = 0x3C8, MOM_DONE = 0x3C9 };

// MIDIHDR dwFlags bits.
enum : DWORD { MHDR_DONE = 0x1, MHDR_PREPARED = 0x2, MHDR_INQUEUE = 0x4, MHDR_ISSTRM = 0x8 };

// A long-message (or stream) buffer header. dwFlags is handed between the sending thread and the
// driver thread that returns the buffer, hence atomic; a zero-filled header is a valid one.
struct MIDIHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  uintptr_t dwUser;
  std::atomic<DWORD> dwFlags;
  MIDIHDR* lpNext;  // the device's own queue link
  uintptr_t reserved;
  DWORD dwOffset;   // stream devices: bytes played of the buffer
};

// Capabilities.
enum : WORD { MOD_MIDIPORT = 1, MOD_SYNTH = 2, MOD_SQSYNTH = 3, MOD_FMSYNTH = 4, MOD_MAPPER = 5,
              MOD_WAVETABLE = 6, MOD_SWSYNTH = 7 };
enum : DWORD { MIDICAPS_VOLUME = 0x1, MIDICAPS_LRVOLUME = 0x2, MIDICAPS_CACHE = 0x4,
               MIDICAPS_STREAM = 0x8 };
struct MIDIOUTCAPS {
  WORD wMid;
  WORD wPid;
  DWORD vDriverVersion;
  char szPname[32];  // product name, NUL-terminated
  WORD wTechnology;  // MOD_*
  WORD wVoices;
  WORD wNotes;
  WORD wChannelMask;
  DWORD dwSupport;   // MIDICAPS_*
};

// The open's callback (CALLBACK_FUNCTION): MOM_OPEN and MOM_CLOSE on the opening thread, MOM_DONE
// with param1 = the MIDIHDR* on a driver thread.
typedef void (*MidiOutCallback)(HMIDIOUT out, UINT message, uintptr_t instance, uintptr_t param1,
                                uintptr_t param2);

struct MidiOutDriver {
  const char* name;
  UINT (*GetNumDevs)();
  // device: 0 … GetNumDevs()-1, or MIDI_MAPPER.
  MMRESULT (*GetDevCaps)(UINT device, MIDIOUTCAPS* caps);
  MMRESULT (*Open)(HMIDIOUT* out, UINT device, MidiOutCallback callback, uintptr_t instance,
                   DWORD flags);
  MMRESULT (*Close)(HMIDIOUT out);  // MIDIERR_STILLPLAYING while long buffers are queued
  MMRESULT (*ShortMsg)(HMIDIOUT out, DWORD message);
  MMRESULT (*PrepareHeader)(HMIDIOUT out, MIDIHDR* header, UINT size);
  MMRESULT (*UnprepareHeader)(HMIDIOUT out, MIDIHDR* header, UINT size);
  MMRESULT (*LongMsg)(HMIDIOUT out, MIDIHDR* header, UINT size);
  // Turns every note off and hands back queued long buffers done.
  MMRESULT (*Reset)(HMIDIOUT out);
  // Left volume in the low 16 bits, right in the high 16; 0xFFFF is full volume. The volume is
  // the device's: `out` may also be a device id in handle form (MidiOutDeviceHandle), as for a
  // device that a stream plays on.
  MMRESULT (*SetVolume)(HMIDIOUT out, DWORD volume);
  MMRESULT (*GetVolume)(HMIDIOUT out, DWORD* volume);
  // A text for the result; always NUL-terminated within size.
  MMRESULT (*GetErrorText)(MMRESULT result, char* text, UINT size);
  // The device's whole name (the capabilities' product name holds 31 bytes of it); always
  // NUL-terminated within size.
  MMRESULT (*GetDevName)(UINT device, char* name, UINT size);
  // `changed` is called, on any thread, each time devices have come or gone since the list was
  // last read; null stops the calls. Device numbers then name other devices.
  void (*SetDevicesChanged)(void (*changed)());
};

extern const MidiOutDriver* midi_out_driver;
extern const MidiOutDriver midi_out_headless;
extern const MidiOutDriver midi_out_fluidsynth_alsa;

// Message monitor, for tools and tests: called for every message an open device receives, with
// the full message bytes (running status expanded, long messages whole), on the sending thread.
// One monitor process-wide; null removes it.
typedef void (*MidiOutMonitor)(const uint8_t* bytes, int length, void* context);
void MidiOutSetMonitor(MidiOutMonitor monitor, void* context);
// Called by the bindings.
void MidiOutNotifyMonitor(const uint8_t* bytes, int length);
// The text for a result, shared by the bindings' GetErrorText. MMSYSERR_BADERRNUM-like 9 for an
// unknown result (the text then says so).
MMRESULT MidiOutErrorText(MMRESULT result, char* text, UINT size);
// Expands a packed short message into its bytes with the device's running status (updated by
// channel messages, cleared by system common ones, untouched by real-time ones); system messages
// keep only their own data bytes. Returns the length (1 to 3), or 0 for data bytes without a
// running status.
int MidiOutExpand(BYTE* running_status, DWORD message, uint8_t bytes[3]);

// Length of a channel or system message by its status byte: 2 for 0xC0-0xDF, 3 otherwise
// (0xF1-0xFE are taken as three bytes, as the sequencer sends them).
inline int MidiShortLength(BYTE status) { return (status >= 0xC0 && status <= 0xDF) ? 2 : 3; }

// A device id (0…, or MIDI_MAPPER) in handle form, for SetVolume and GetVolume.
inline HMIDIOUT MidiOutDeviceHandle(UINT device) { return (HMIDIOUT)(uintptr_t)device; }
// The device id a handle-form value names, or -2 when it is a real handle.
inline long MidiOutHandleDevice(HMIDIOUT out) {
  const uintptr_t v = (uintptr_t)out;
  if (v == (uintptr_t)MIDI_MAPPER) return -1;
  return v < 0x10000 ? (long)v : -2;
}

inline UINT MidiOutGetNumDevs() { return midi_out_driver->GetNumDevs(); }
inline MMRESULT MidiOutGetDevCaps(UINT device, MIDIOUTCAPS* caps) {
  return midi_out_driver->GetDevCaps(device, caps);
}
inline MMRESULT MidiOutOpen(HMIDIOUT* out, UINT device, MidiOutCallback callback,
                            uintptr_t instance, DWORD flags) {
  return midi_out_driver->Open(out, device, callback, instance, flags);
}
inline MMRESULT MidiOutClose(HMIDIOUT out) { return midi_out_driver->Close(out); }
inline MMRESULT MidiOutShortMsg(HMIDIOUT out, DWORD message) {
  return midi_out_driver->ShortMsg(out, message);
}
inline MMRESULT MidiOutPrepareHeader(HMIDIOUT out, MIDIHDR* header, UINT size) {
  return midi_out_driver->PrepareHeader(out, header, size);
}
inline MMRESULT MidiOutUnprepareHeader(HMIDIOUT out, MIDIHDR* header, UINT size) {
  return midi_out_driver->UnprepareHeader(out, header, size);
}
inline MMRESULT MidiOutLongMsg(HMIDIOUT out, MIDIHDR* header, UINT size) {
  return midi_out_driver->LongMsg(out, header, size);
}
inline MMRESULT MidiOutReset(HMIDIOUT out) { return midi_out_driver->Reset(out); }
inline MMRESULT MidiOutSetVolume(HMIDIOUT out, DWORD volume) {
  return midi_out_driver->SetVolume(out, volume);
}
inline MMRESULT MidiOutGetVolume(HMIDIOUT out, DWORD* volume) {
  return midi_out_driver->GetVolume(out, volume);
}
inline MMRESULT MidiOutGetErrorText(MMRESULT result, char* text, UINT size) {
  return midi_out_driver->GetErrorText(result, text, size);
}
// The whole name of a device: the driver's, or the capabilities' product name where the driver
// has none. "" for an unknown device.
MMRESULT MidiOutGetDevName(UINT device, char* name, UINT size);
