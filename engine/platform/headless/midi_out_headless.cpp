// Headless MIDI output: recording devices on the virtual clock. Every call is recorded
// ("midiOutShortMsg 903c64"), every call can be made to fail by name, and each message a device
// receives is kept with its virtual time for the tests.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_out_control.h"
#include "engine/platform/midi_out.h"

// Stands in for MIDI output devices by keeping what they are sent. Most calls record themselves,
// ask Fails for an injected result, check the handle against the open set and only then act. Short
// and long messages meet in Receive, which stores them with their virtual time; a long buffer then
// goes back through ReturnBuffer at once, or waits in the held list until it is released. All
// shared state sits in one State behind one lock that is not recursive, so callbacks and the
// devices-changed routine are called with it released and may call in again.
struct PlatMidiOut {
  int device;
  MidiOutCallback callback;
  uintptr_t instance;
  BYTE running_status;
};

namespace {
// devices and volumes run in parallel, one entry per device at the same index, and must grow and
// shrink together.
struct State {
  std::mutex lock;
  std::vector<HlMidiDevice> devices{{"Headless Synth", MIDICAPS_VOLUME, MOD_SWSYNTH},
                                    {"Headless Port", 0, MOD_MIDIPORT}};
  std::vector<DWORD> volumes{0xFFFFFFFFu, 0xFFFFFFFFu};
  // The handles now valid. HlOpen creates and adds them, HlClose removes and deletes them.
  std::set<PlatMidiOut*> open;
  std::vector<HlMidiMessage> messages;
  // Buffers received but not yet handed back, oldest first; the headers belong to the callers.
  std::vector<std::pair<PlatMidiOut*, MIDIHDR*>> held;
  bool hold = false;
  void (*devices_changed)() = nullptr;
};
State& St() {
  static State* state = new State;  // never destroyed: playback threads may outlive main
  return *state;
}

std::string Hex(const uint8_t* bytes, size_t length) {
  std::string s;
  // Two digits and the terminator.
  char b[3];
  for (size_t i = 0; i < length; i++) {
    snprintf(b, sizeof b, "%02x", bytes[i]);
    s += b;
  }
  return s;
}

// Asks the failure injection; the injected result becomes the call's result.
bool Fails(const char* call, MMRESULT* result) {
  int64_t r = 0;
  // Without an injected failure *result stays unset, so callers read it only after true.
  if (!HlShouldFail(call, &r)) return false;
  *result = (MMRESULT)r;
  return true;
}

bool Valid(HMIDIOUT out) {
  std::lock_guard<std::mutex> g(St().lock);
  // Looks the pointer up without following it, so a closed handle can be asked about. The lock is
  // gone on return: the answer holds only while no other thread closes the handle.
  return out && St().open.count(out);
}

void Receive(HMIDIOUT out, const uint8_t* bytes, int length) {
  {
    std::lock_guard<std::mutex> g(St().lock);
    // The bytes are copied, so the caller may reuse its buffer once it comes back.
    St().messages.push_back({HlNowUs(), out->device, std::vector<uint8_t>(bytes, bytes + length)});
  }
  // Outside the lock, so the monitor may itself ask for messages or devices.
  MidiOutNotifyMonitor(bytes, length);
}

void ReturnBuffer(PlatMidiOut* out, MIDIHDR* header) {
  // The flags change before the callback, which may unprepare the header or send it again; both
  // are refused while MHDR_INQUEUE is set. MHDR_PREPARED is kept.
  header->dwFlags = (header->dwFlags & ~(DWORD)MHDR_INQUEUE) | MHDR_DONE;
  if (out->callback) out->callback(out, MOM_DONE, out->instance, (uintptr_t)header, 0);
}

// Hands back the held buffers of one device (or all when out is null), outside the lock.
void ReturnHeld(PlatMidiOut* out) {
  // Collected first and returned afterwards, since a callback may queue another buffer and so
  // change the held list.
  std::vector<std::pair<PlatMidiOut*, MIDIHDR*>> back;
  {
    std::lock_guard<std::mutex> g(St().lock);
    auto& held = St().held;
    for (auto it = held.begin(); it != held.end();) {
      if (!out || it->first == out) {
        back.push_back(*it);
        it = held.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [o, h] : back) ReturnBuffer(o, h);
}

UINT HlGetNumDevs() {
  std::lock_guard<std::mutex> g(St().lock);
  return (UINT)St().devices.size();
}

MMRESULT HlGetDevCaps(UINT device, MIDIOUTCAPS* caps) {
  MMRESULT r;
  if (Fails("midiOutGetDevCaps", &r)) return r;
  if (!caps) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> g(St().lock);
  const auto& devices = St().devices;
  // MIDI_MAPPER is the largest UINT, so it has to become 0 before the range check.
  if (device == MIDI_MAPPER) device = 0;
  // An empty list gives MIDIERR_NODEVICE for any number; with two devices, number 2 gives
  // MMSYSERR_BADDEVICEID.
  if (device >= devices.size()) return devices.empty() ? MIDIERR_NODEVICE : MMSYSERR_BADDEVICEID;
  memset(caps, 0, sizeof *caps);
  snprintf(caps->szPname, sizeof caps->szPname, "%s", devices[device].name.c_str());
  caps->szPname[sizeof caps->szPname - 1] = 0;
  caps->wTechnology = devices[device].technology;
  caps->wVoices = caps->wNotes = 0;
  caps->wChannelMask = 0xFFFF;
  caps->dwSupport = devices[device].support;
  return MMSYSERR_NOERROR;
}

MMRESULT HlOpen(HMIDIOUT* out, UINT device, MidiOutCallback callback, uintptr_t instance,
                DWORD flags) {
  // Printed as signed, so the mapper shows as "midiOutOpen -1".
  HlRecord("midiOutOpen %d", (int)device);
  MMRESULT r;
  if (!out) return MMSYSERR_INVALPARAM;
  *out = nullptr;
  if (Fails("midiOutOpen", &r)) return r;
  PlatMidiOut* o;
  {
    std::lock_guard<std::mutex> g(St().lock);
    const size_t count = St().devices.size();
    if (device == MIDI_MAPPER) device = 0;
    // Tested before the range check, which would report a bad device number for an empty list.
    if (count == 0) return MIDIERR_NODEVICE;
    if (device >= count) return MMSYSERR_BADDEVICEID;
    o = new PlatMidiOut{(int)device, (flags & CALLBACK_FUNCTION) ? callback : nullptr, instance, 0};
    St().open.insert(o);
  }
  *out = o;
  // *out is set by now, so the callback can find the new handle where the caller keeps it.
  if (o->callback) o->callback(o, MOM_OPEN, instance, 0, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT HlClose(HMIDIOUT out) {
  HlRecord("midiOutClose");
  MMRESULT r;
  if (Fails("midiOutClose", &r)) return r;
  {
    std::lock_guard<std::mutex> g(St().lock);
    if (!out || !St().open.count(out)) return MMSYSERR_INVALHANDLE;
    // A handle with held buffers cannot close: they have to come back first, through HlReset or a
    // release. Otherwise the held list would keep a pointer to a deleted handle.
    for (auto& h : St().held)
      if (h.first == out) return MIDIERR_STILLPLAYING;
    St().open.erase(out);
  }
  // The handle has already left the open set, so calls on it from this callback get
  // MMSYSERR_INVALHANDLE; it is deleted only afterwards because the callback still receives it.
  if (out->callback) out->callback(out, MOM_CLOSE, out->instance, 0, 0);
  delete out;
  return MMSYSERR_NOERROR;
}

MMRESULT HlShortMsg(HMIDIOUT out, DWORD message) {
  // Shows the packed number, whose low byte is the status: a note on of 90 3c 64 arrives as
  // 0x643c90 and is recorded as "643c90", while HlMidiHexMessages gives "903c64".
  HlRecord("midiOutShortMsg %06x", (unsigned)(message & 0xFFFFFF));
  MMRESULT r;
  if (Fails("midiOutShortMsg", &r)) return r;
  if (!Valid(out)) return MMSYSERR_INVALHANDLE;
  uint8_t bytes[3];
  // Running status is kept per handle, so two handles on one device do not disturb each other. A
  // length of 0 means nothing to deliver, and the call still succeeds.
  const int length = MidiOutExpand(&out->running_status, message, bytes);
  if (length) Receive(out, bytes, length);
  return MMSYSERR_NOERROR;
}

MMRESULT HlPrepareHeader(HMIDIOUT out, MIDIHDR* header, UINT size) {
  HlRecord("midiOutPrepareHeader");
  MMRESULT r;
  if (Fails("midiOutPrepareHeader", &r)) return r;
  if (!Valid(out)) return MMSYSERR_INVALHANDLE;
  if (!header || size < sizeof(MIDIHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
  // Preparing is no more than this flag, which HlLongMsg insists on.
  header->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT HlUnprepareHeader(HMIDIOUT out, MIDIHDR* header, UINT size) {
  HlRecord("midiOutUnprepareHeader");
  MMRESULT r;
  if (Fails("midiOutUnprepareHeader", &r)) return r;
  if (!Valid(out)) return MMSYSERR_INVALHANDLE;
  if (!header || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
  // A buffer still held must keep its preparation until ReturnBuffer clears MHDR_INQUEUE.
  if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  header->dwFlags &= ~(DWORD)MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT HlLongMsg(HMIDIOUT out, MIDIHDR* header, UINT size) {
  MMRESULT r;
  // Runs before the arguments are checked, so it tests what it reads. A buffer over 65536 bytes is
  // left out of the record but still received.
  if (header && header->lpData && header->dwBufferLength <= 65536)
    HlRecord("midiOutLongMsg %s",
             Hex((const uint8_t*)header->lpData, header->dwBufferLength).c_str());
  if (Fails("midiOutLongMsg", &r)) return r;
  if (!Valid(out)) return MMSYSERR_INVALHANDLE;
  if (!header || size < sizeof(MIDIHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
  if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
  if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  // Clears the mark of an earlier round, so a reused header does not look finished while it is
  // queued.
  header->dwFlags = (header->dwFlags & ~(DWORD)MHDR_DONE) | MHDR_INQUEUE;
  // Received when sent, hold or not: the hold delays only the return of the buffer.
  Receive(out, (const uint8_t*)header->lpData, (int)header->dwBufferLength);
  {
    std::lock_guard<std::mutex> g(St().lock);
    // The hold is tested and the buffer added under one lock, so when HlMidiHoldDone turns the
    // hold off, the buffer either sees that here or is already in the list for ReturnHeld to find.
    if (St().hold) {
      St().held.push_back({out, header});
      return MMSYSERR_NOERROR;
    }
  }
  ReturnBuffer(out, header);
  return MMSYSERR_NOERROR;
}

MMRESULT HlReset(HMIDIOUT out) {
  HlRecord("midiOutReset");
  MMRESULT r;
  if (Fails("midiOutReset", &r)) return r;
  if (!Valid(out)) return MMSYSERR_INVALHANDLE;
  // Only this handle's buffers come back. No message is added to the received ones, and the
  // running status stays.
  ReturnHeld(out);
  return MMSYSERR_NOERROR;
}

// The device a volume call names: an open handle's, or a device id in handle form. -1 if none.
int VolumeDevice(HMIDIOUT out) {
  const long id = MidiOutHandleDevice(out);
  // The caller must hold the lock: the open set and the devices are read directly here, and Valid
  // would lock again. The result -2 marks a value to look up as a real handle, and -1 is taken as
  // device 0.
  if (id == -2) return St().open.count(out) ? out->device : -1;
  const long device = id == -1 ? 0 : id;
  return device < (long)St().devices.size() ? (int)device : -1;
}

MMRESULT HlSetVolume(HMIDIOUT out, DWORD volume) {
  HlRecord("midiOutSetVolume %08x", (unsigned)volume);
  MMRESULT r;
  if (Fails("midiOutSetVolume", &r)) return r;
  std::lock_guard<std::mutex> g(St().lock);
  const int device = VolumeDevice(out);
  if (device < 0) return MMSYSERR_INVALHANDLE;
  if (!(St().devices[device].support & MIDICAPS_VOLUME)) return MMSYSERR_NOTSUPPORTED;
  // Kept per device, so every handle on the device and its plain number share one volume.
  St().volumes[device] = volume;
  return MMSYSERR_NOERROR;
}

MMRESULT HlGetVolume(HMIDIOUT out, DWORD* volume) {
  std::lock_guard<std::mutex> g(St().lock);
  const int device = VolumeDevice(out);
  if (device < 0) return MMSYSERR_INVALHANDLE;
  if (!volume) return MMSYSERR_INVALPARAM;
  if (!(St().devices[device].support & MIDICAPS_VOLUME)) return MMSYSERR_NOTSUPPORTED;
  *volume = St().volumes[device];
  return MMSYSERR_NOERROR;
}

MMRESULT HlGetErrorText(MMRESULT result, char* text, UINT size) {
  return MidiOutErrorText(result, text, size);
}

MMRESULT HlGetDevName(UINT device, char* name, UINT size) {
  if (!name || size == 0) return MMSYSERR_INVALPARAM;
  // Emptied first, so a lookup that fails leaves an empty name.
  name[0] = 0;
  std::lock_guard<std::mutex> g(St().lock);
  const auto& devices = St().devices;
  if (device == MIDI_MAPPER) device = 0;
  if (device >= devices.size()) return devices.empty() ? MIDIERR_NODEVICE : MMSYSERR_BADDEVICEID;
  snprintf(name, size, "%s", devices[device].name.c_str());
  return MMSYSERR_NOERROR;
}

void HlSetDevicesChanged(void (*changed)()) {
  std::lock_guard<std::mutex> g(St().lock);
  St().devices_changed = changed;
}

void DevicesChanged() {
  // The pointer is copied under the lock and called without it, since the routine may well ask for
  // the devices again.
  void (*changed)();
  {
    std::lock_guard<std::mutex> g(St().lock);
    changed = St().devices_changed;
  }
  if (changed) changed();
}
}  // namespace

const MidiOutDriver midi_out_headless = {
    "headless",      HlGetNumDevs,      HlGetDevCaps, HlOpen,      HlClose,
    HlShortMsg,      HlPrepareHeader,   HlUnprepareHeader, HlLongMsg, HlReset,
    HlSetVolume,     HlGetVolume,       HlGetErrorText, HlGetDevName, HlSetDevicesChanged,
};

void HlMidiAddDevice(const HlMidiDevice& device) {
  {
    std::lock_guard<std::mutex> g(St().lock);
    // Added at the end, so the numbers held by open handles stay right.
    St().devices.push_back(device);
    St().volumes.push_back(0xFFFFFFFFu);
  }
  DevicesChanged();
}

int HlMidiRemoveDevice(const std::string& name) {
  {
    std::lock_guard<std::mutex> g(St().lock);
    auto& devices = St().devices;
    size_t i = 0;
    while (i < devices.size() && devices[i].name != name) i++;
    // When no name matches, nothing changes and the devices-changed routine is not called.
    if (i == devices.size()) return 0;
    devices.erase(devices.begin() + (long)i);
    // Erased at the same index, or later devices would take over their neighbour's volume.
    St().volumes.erase(St().volumes.begin() + (long)i);
    // An open handle of a later device now names the device before it, as the numbers move.
    for (PlatMidiOut* o : St().open)
      if (o->device > (int)i) o->device--;
  }
  DevicesChanged();
  return 1;
}


// Open handles stay open, and the devices-changed routine is not called, unlike when adding or
// removing one device.
void HlMidiSetDevices(const std::vector<HlMidiDevice>& devices) {
  std::lock_guard<std::mutex> g(St().lock);
  St().devices = devices;
  St().volumes.assign(devices.size(), 0xFFFFFFFFu);
  St().messages.clear();
  // Affects later buffers only; those already held wait for HlMidiReleaseDone or a reset of their
  // handle.
  St().hold = false;
}

std::vector<HlMidiMessage> HlMidiMessages() {
  std::lock_guard<std::mutex> g(St().lock);
  // A copy, so a test can walk through it while playback goes on adding messages.
  return St().messages;
}

size_t HlMidiMessageCount() {
  std::lock_guard<std::mutex> g(St().lock);
  return St().messages.size();
}

void HlMidiClearMessages() {
  std::lock_guard<std::mutex> g(St().lock);
  St().messages.clear();
}

std::vector<std::string> HlMidiHexMessages() {
  std::vector<std::string> out;
  // Works on the copy, so the formatting does not keep the lock from a playing thread.
  for (const HlMidiMessage& m : HlMidiMessages()) out.push_back(Hex(m.bytes.data(), m.bytes.size()));
  return out;
}

void HlMidiHoldDone(int on) {
  {
    std::lock_guard<std::mutex> g(St().lock);
    St().hold = on != 0;
  }
  // Released after the hold is off, so a buffer sent in between returns by itself instead of being
  // left behind.
  if (!on) ReturnHeld(nullptr);
}

// The hold itself stays as it is: if on, the next long buffer waits again.
void HlMidiReleaseDone() { ReturnHeld(nullptr); }

int HlMidiQueuedBuffers() {
  std::lock_guard<std::mutex> g(St().lock);
  return (int)St().held.size();
}

DWORD HlMidiDeviceVolume(int device) {
  std::lock_guard<std::mutex> g(St().lock);
  // An unknown device reads the same as one whose volume was never set, and MIDICAPS_VOLUME is not
  // asked for, unlike in HlGetVolume.
  if (device < 0 || device >= (int)St().volumes.size()) return 0xFFFFFFFFu;
  return St().volumes[device];
}

int HlMidiOpenCount() {
  std::lock_guard<std::mutex> g(St().lock);
  return (int)St().open.size();
}
