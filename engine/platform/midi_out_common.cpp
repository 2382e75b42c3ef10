// What both MIDI output bindings share: the result texts (MidiReportError shows them after its
// step number), running-status expansion, and the process-wide message monitor.
#include <atomic>
#include <cstdio>

#include "engine/platform/midi_out.h"

namespace {
struct ErrorText {
  MMRESULT result;
  const char* text;
};
// Searched by value, so the order of the entries is free.
const ErrorText kTexts[] = {
    {MMSYSERR_NOERROR, "The command completed successfully."},
    {MMSYSERR_ERROR, "An unspecified error occurred in the MIDI output."},
    {MMSYSERR_BADDEVICEID, "The MIDI output device number is out of range."},
    {MMSYSERR_NOTENABLED, "The MIDI output driver is not enabled."},
    {MMSYSERR_ALLOCATED, "The MIDI output device is in use by another program."},
    {MMSYSERR_INVALHANDLE, "The MIDI output handle is not valid."},
    {MMSYSERR_NODRIVER, "No MIDI output driver is installed."},
    {MMSYSERR_NOMEM, "Not enough memory for the MIDI output."},
    {MMSYSERR_NOTSUPPORTED, "The MIDI output device does not support this function."},
    {MMSYSERR_INVALFLAG, "An invalid flag was passed to the MIDI output."},
    {MMSYSERR_INVALPARAM, "An invalid parameter was passed to the MIDI output."},
    {MIDIERR_UNPREPARED, "The MIDI buffer header has not been prepared."},
    {MIDIERR_STILLPLAYING, "The MIDI device is still playing a buffer."},
    {MIDIERR_NOMAP, "There is no MIDI map."},
    {MIDIERR_NOTREADY, "The MIDI output port is not ready."},
    {MIDIERR_NODEVICE, "No MIDI output device was found."},
    {MIDIERR_INVALIDSETUP, "The MIDI setup is not valid."},
    {MIDIERR_BADOPENMODE, "The MIDI device cannot be used in this open mode."},
};
}  // namespace

// An unknown result still gets a text with its number, though the return value is then 9. Texts
// too long for the buffer are cut and stay terminated.
MMRESULT MidiOutErrorText(MMRESULT result, char* text, UINT size) {
  if (!text || size == 0) return MMSYSERR_INVALPARAM;
  for (const ErrorText& e : kTexts) {
    if (e.result == result) {
      snprintf(text, size, "%s", e.text);
      return MMSYSERR_NOERROR;
    }
  }
  snprintf(text, size, "Unknown MIDI output error %u.", result);
  return 9;  // MMSYSERR_BADERRNUM
}

// 0x007F3C90 gives 90 3C 7F and length 3, and 0x90 is remembered. A following 0x0000403C has no
// status byte, so it becomes 90 3C 40.
int MidiOutExpand(BYTE* running_status, DWORD message, uint8_t bytes[3]) {
  const BYTE first = (BYTE)(message & 0xFF);
  if (first >= 0x80) {
    int length = MidiShortLength(first);
    if (first < 0xF0) {
      *running_status = first;
    } else {
      // System messages go out with their true length.
      length = (first == 0xF1 || first == 0xF3) ? 2 : first == 0xF2 ? 3 : 1;
      // Real-time bytes from 0xF8 up leave the status alone, so a clock between two notes does not
      // break the running form.
      if (first < 0xF8) *running_status = 0;  // system common ends running status
    }
    // All three bytes are written whatever the length; only the first `length` of them belong to
    // the message. The mask keeps data bytes below 0x80, where they cannot be taken for a status.
    bytes[0] = first;
    bytes[1] = (uint8_t)((message >> 8) & 0x7F);
    bytes[2] = (uint8_t)((message >> 16) & 0x7F);
    return length;
  }
  // Zero can stand for no status because a remembered one is at least 0x80. The output bytes are
  // then left untouched.
  if (*running_status == 0) return 0;
  bytes[0] = *running_status;
  // Without a status byte the data starts in the low byte, one place lower than above.
  bytes[1] = first;
  bytes[2] = (uint8_t)((message >> 8) & 0x7F);
  return MidiShortLength(*running_status);
}


MMRESULT MidiOutGetDevName(UINT device, char* name, UINT size) {
  if (!name || size == 0) return MMSYSERR_INVALPARAM;
  // Emptied before anything can fail, so the caller has a valid text on every later return.
  name[0] = 0;
  if (!midi_out_driver) return MMSYSERR_NODRIVER;
  if (midi_out_driver->GetDevName) return midi_out_driver->GetDevName(device, name, size);
  MIDIOUTCAPS caps = {};
  const MMRESULT r = midi_out_driver->GetDevCaps(device, &caps);
  if (r == MMSYSERR_NOERROR) {
    // The name is ended by force before %s reads it, whatever the driver filled in.
    caps.szPname[sizeof caps.szPname - 1] = 0;
    snprintf(name, size, "%s", caps.szPname);
  }
  return r;
}

namespace {
struct Monitor {
  MidiOutMonitor routine;
  void* context;
};
// Routine and context are published through one pointer, so a sender gets them as a matching pair.
std::atomic<const Monitor*> current_monitor{nullptr};
Monitor monitors[2];
int next_slot = 0;
}  // namespace

// A sender that has already loaded the old monitor may still call it after this returns, so its
// context must outlive that call. The slot index is a plain int, so calls to this function must
// not overlap.
void MidiOutSetMonitor(MidiOutMonitor routine, void* context) {
  if (!routine) {
    current_monitor.store(nullptr);
    return;
  }
  // Alternate between two slots so a sender still reading the old one never sees it change.
  Monitor* m = &monitors[next_slot];
  next_slot ^= 1;
  m->routine = routine;
  m->context = context;
  // Stored last, so whoever loads the pointer finds both fields filled.
  current_monitor.store(m);
}

void MidiOutNotifyMonitor(const uint8_t* bytes, int length) {
  // Loaded once into a local, because the monitor may be removed between the test and the call.
  const Monitor* m = current_monitor.load(std::memory_order_acquire);
  if (m) m->routine(bytes, length, m->context);
}
