// The real MIDI output devices: device 0 (and the MIDI mapper) is the embedded synthesizer,
// devices 1… the writable ALSA sequencer ports. Messages are delivered while the call runs (a
// system exclusive message sent in pieces goes out whole with its last piece); long buffers then
// come back through the open's callback (MOM_DONE) on a driver thread of the handle's own, as the
// multimedia system's drivers do, or, for the synthesizer played on a virtual clock
// (MidiOutSynthSetHandBackAtOnce), before midiOutLongMsg returns.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/desktop/midi_out_alsa.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"
#include "engine/platform/midi_out.h"
#include "engine/platform/midi_out_sysex.h"

struct PlatMidiOut {
  UINT device;
  AlsaOut* alsa;  // null for the synthesizer
  MidiOutCallback callback;
  uintptr_t instance;
  std::mutex send_lock;  // running status and the order of messages from several threads
  BYTE running_status = 0;
  MidiOutSysex sysex{};  // a system exclusive message arriving in pieces (under send_lock)
  // Long buffers waiting to be handed back by the driver thread.
  std::mutex done_lock;
  std::condition_variable done_changed;
  std::deque<MIDIHDR*> done;
  bool hand_back_at_once = false;  // MOM_DONE on the sender's thread, not the driver thread
  bool quit = false;
  std::thread driver;
};

namespace {
const char kSynthName[] = "Orvion GM Synth (FluidSynth)";

std::mutex handles_lock;
std::set<PlatMidiOut*> handles;

bool Valid(HMIDIOUT out) {
  std::lock_guard<std::mutex> g(handles_lock);
  return out && handles.count(out);
}

void Deliver(PlatMidiOut* out, const uint8_t* bytes, int length) {
  if (out->alsa) AlsaSend(out->alsa, bytes, length);
  else SynthDeviceSend(bytes, length);
  MidiOutNotifyMonitor(bytes, length);
}

// Long messages go out as the whole messages they complete.
void DeliverLong(const uint8_t* bytes, int length, void* out) {
  Deliver((PlatMidiOut*)out, bytes, length);
}

// A played long buffer goes back to its sender.
void HandBack(PlatMidiOut* out, MIDIHDR* header) {
  header->dwFlags = (header->dwFlags & ~(DWORD)MHDR_INQUEUE) | MHDR_DONE;
  if (out->callback) out->callback(out, MOM_DONE, out->instance, (uintptr_t)header, 0);
}

void DriverThread(PlatMidiOut* out) {
  std::unique_lock<std::mutex> l(out->done_lock);
  for (;;) {
    out->done_changed.wait(l, [&] { return out->quit || !out->done.empty(); });
    if (out->done.empty()) return;  // quit with nothing left
    MIDIHDR* header = out->done.front();
    l.unlock();
    HandBack(out, header);
    l.lock();
    out->done.pop_front();
    out->done_changed.notify_all();
  }
}

UINT OutGetNumDevs() { return 1 + (UINT)AlsaPorts().size(); }

MMRESULT OutGetDevCaps(UINT device, MIDIOUTCAPS* caps) {
  if (!caps) return MMSYSERR_INVALPARAM;
  if (device == MIDI_MAPPER) device = 0;
  const std::vector<AlsaPort> ports = AlsaPorts();
  if (device > ports.size()) return MMSYSERR_BADDEVICEID;
  memset(caps, 0, sizeof *caps);
  caps->wMid = 0xFF;
  caps->wChannelMask = 0xFFFF;
  caps->vDriverVersion = 0x0100;
  if (device == 0) {
    snprintf(caps->szPname, sizeof caps->szPname, "%s", kSynthName);
    caps->wTechnology = MOD_SWSYNTH;
    caps->wVoices = caps->wNotes = 256;
    caps->dwSupport = MIDICAPS_VOLUME;
  } else {
    snprintf(caps->szPname, sizeof caps->szPname, "%s", ports[device - 1].name.c_str());
    caps->wTechnology = MOD_MIDIPORT;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT OutOpen(HMIDIOUT* result, UINT device, MidiOutCallback callback, uintptr_t instance,
                 DWORD flags) {
  if (!result) return MMSYSERR_INVALPARAM;
  *result = nullptr;
  if (device == MIDI_MAPPER) device = 0;
  const std::vector<AlsaPort> ports = AlsaPorts();
  if (device > ports.size()) return MMSYSERR_BADDEVICEID;
  AlsaOut* alsa = nullptr;
  if (device == 0) {
    if (!SynthDeviceOpen()) return MIDIERR_NODEVICE;
  } else if (!(alsa = AlsaOpen(ports[device - 1]))) {
    return MIDIERR_NOTREADY;
  }
  PlatMidiOut* out = new PlatMidiOut;
  out->device = device;
  out->alsa = alsa;
  out->callback = (flags & CALLBACK_FUNCTION) ? callback : nullptr;
  out->instance = instance;
  out->hand_back_at_once = !alsa && MidiOutSynthHandBackAtOnce();
  try {
    out->driver = std::thread(DriverThread, out);
  } catch (...) {
    if (alsa) AlsaClose(alsa);
    else SynthDeviceClose();
    delete out;
    return MMSYSERR_NOMEM;
  }
  {
    std::lock_guard<std::mutex> g(handles_lock);
    handles.insert(out);
  }
  *result = out;
  if (out->callback) out->callback(out, MOM_OPEN, instance, 0, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT OutClose(HMIDIOUT out) {
  {
    std::lock_guard<std::mutex> g(handles_lock);
    if (!out || !handles.count(out)) return MMSYSERR_INVALHANDLE;
    // From inside its own done callback the driver thread cannot be ended.
    if (out->driver.get_id() == std::this_thread::get_id()) return MMSYSERR_ERROR;
    handles.erase(out);
  }
  {
    // The buffers still queued are on their way back: hand them back before closing.
    std::lock_guard<std::mutex> l(out->done_lock);
    out->quit = true;
  }
  out->done_changed.notify_all();
  out->driver.join();
  if (out->alsa) AlsaClose(out->alsa);
  else SynthDeviceClose();
  if (out->callback) out->callback(out, MOM_CLOSE, out->instance, 0, 0);
  delete out;
  return MMSYSERR_NOERROR;
}

MMRESULT OutShortMsg(HMIDIOUT out, DWORD message) {
  if (!Valid(out)) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> g(out->send_lock);
  uint8_t bytes[3];
  const int length = MidiOutExpand(&out->running_status, message, bytes);
  if (length) Deliver(out, bytes, length);
  return MMSYSERR_NOERROR;
}

MMRESULT OutPrepareHeader(HMIDIOUT out, MIDIHDR* header, UINT size) {
  if (!Valid(out)) return MMSYSERR_INVALHANDLE;
  if (!header || size < sizeof(MIDIHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
  header->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT OutUnprepareHeader(HMIDIOUT out, MIDIHDR* header, UINT size) {
  if (!Valid(out)) return MMSYSERR_INVALHANDLE;
  if (!header || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
  if (out->driver.get_id() != std::this_thread::get_id()) {
    // A buffer on its way back has been played already: wait the moment until its done
    // callback has returned.
    std::unique_lock<std::mutex> l(out->done_lock);
    auto returned = [&] {
      return std::find(out->done.begin(), out->done.end(), header) == out->done.end();
    };
    if (!out->done_changed.wait_for(l, std::chrono::seconds(1), returned))
      return MIDIERR_STILLPLAYING;
  } else if (header->dwFlags & MHDR_INQUEUE) {
    return MIDIERR_STILLPLAYING;
  }
  header->dwFlags &= ~(DWORD)MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT OutLongMsg(HMIDIOUT out, MIDIHDR* header, UINT size) {
  if (!Valid(out)) return MMSYSERR_INVALHANDLE;
  if (!header || size < sizeof(MIDIHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
  if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
  if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  if (header->dwBufferLength == 0) return MMSYSERR_INVALPARAM;
  header->dwFlags = (header->dwFlags & ~(DWORD)MHDR_DONE) | MHDR_INQUEUE;
  {
    std::lock_guard<std::mutex> g(out->send_lock);
    MidiOutSysexFeed(&out->sysex, (const uint8_t*)header->lpData, header->dwBufferLength,
                     DeliverLong, out);
  }
  if (out->hand_back_at_once) {
    HandBack(out, header);
    return MMSYSERR_NOERROR;
  }
  {
    std::lock_guard<std::mutex> l(out->done_lock);
    out->done.push_back(header);
  }
  out->done_changed.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT OutReset(HMIDIOUT out) {
  if (!Valid(out)) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> g(out->send_lock);
  if (out->alsa) {
    for (int ch = 0; ch < 16; ch++) {
      const uint8_t pedal[3] = {(uint8_t)(0xB0 | ch), 64, 0};
      const uint8_t notes[3] = {(uint8_t)(0xB0 | ch), 123, 0};
      const uint8_t sound[3] = {(uint8_t)(0xB0 | ch), 120, 0};
      AlsaSend(out->alsa, pedal, 3);
      AlsaSend(out->alsa, notes, 3);
      AlsaSend(out->alsa, sound, 3);
    }
  } else {
    SynthDeviceReset();
  }
  out->running_status = 0;
  MidiOutSysexClear(&out->sysex);
  return MMSYSERR_NOERROR;
}

// Volume calls name an open handle or a device id in handle form; only the synthesizer has one.
MMRESULT VolumeTarget(HMIDIOUT out, bool* synth) {
  const long id = MidiOutHandleDevice(out);
  if (id == -2) {
    if (!Valid(out)) return MMSYSERR_INVALHANDLE;
    *synth = out->alsa == nullptr;
  } else {
    if (id > (long)AlsaPorts().size()) return MMSYSERR_BADDEVICEID;
    *synth = id <= 0;
  }
  return *synth ? MMSYSERR_NOERROR : MMSYSERR_NOTSUPPORTED;
}

MMRESULT OutSetVolume(HMIDIOUT out, DWORD volume) {
  bool synth = false;
  const MMRESULT r = VolumeTarget(out, &synth);
  if (r) return r;
  SynthDeviceSetVolume(volume);
  return MMSYSERR_NOERROR;
}

MMRESULT OutGetVolume(HMIDIOUT out, DWORD* volume) {
  bool synth = false;
  const MMRESULT r = VolumeTarget(out, &synth);
  if (r) return r;
  if (!volume) return MMSYSERR_INVALPARAM;
  *volume = SynthDeviceVolume();
  return MMSYSERR_NOERROR;
}

// The synthesizer's own reason (no SoundFont, no audio output) follows the general text.
MMRESULT OutGetErrorText(MMRESULT result, char* text, UINT size) {
  const MMRESULT r = MidiOutErrorText(result, text, size);
  const char* why = FluidHostLastError();
  if (r == MMSYSERR_NOERROR && result == MIDIERR_NODEVICE && why && *why) {
    const size_t used = strlen(text);
    if (used + 3 < size) snprintf(text + used, size - used, " (%s)", why);
  }
  return r;
}
MMRESULT OutGetDevName(UINT device, char* name, UINT size) {
  if (!name || size == 0) return MMSYSERR_INVALPARAM;
  name[0] = 0;
  if (device == MIDI_MAPPER) device = 0;
  if (device == 0) {
    snprintf(name, size, "%s", kSynthName);
    return MMSYSERR_NOERROR;
  }
  const std::vector<AlsaPort> ports = AlsaPorts();
  if (device > ports.size()) return MMSYSERR_BADDEVICEID;
  snprintf(name, size, "%s", ports[device - 1].name.c_str());
  return MMSYSERR_NOERROR;
}
}  // namespace

const MidiOutDriver midi_out_fluidsynth_alsa = {
    "gtk",         OutGetNumDevs, OutGetDevCaps,      OutOpen,    OutClose,
    OutShortMsg,   OutPrepareHeader, OutUnprepareHeader, OutLongMsg, OutReset,
    OutSetVolume,  OutGetVolume,  OutGetErrorText,    OutGetDevName, AlsaSetPortsChanged,
};
