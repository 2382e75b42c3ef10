// Control panel of the headless MIDI output devices, for tests: which devices exist, what each
// received (with its virtual time), and when long buffers come back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "engine/platform/midi_out.h"

struct HlMidiDevice {
  std::string name;
  DWORD support;    // MIDICAPS_* bits, e.g. MIDICAPS_VOLUME
  WORD technology;  // MOD_*
};

// Replaces the device list (the MIDI mapper answers as device 0; no device: every open fails
// with MIDIERR_NODEVICE). Default: device 0 "Headless Synth" with MIDICAPS_VOLUME, device 1
// "Headless Port" without. Clears the messages and the hold.
void HlMidiSetDevices(const std::vector<HlMidiDevice>& devices);

// Devices coming and going while the program runs, as a port plugged in or a synthesizer
// started later: the device joins the end of the list, or the first device of that name leaves
// it (0 when there is none). The devices-changed routine is called on the calling thread.
void HlMidiAddDevice(const HlMidiDevice& device);
int HlMidiRemoveDevice(const std::string& name);

// A message a device received: running status expanded, long messages whole.
struct HlMidiMessage {
  uint64_t time_us;  // virtual clock (HlNowUs) when it arrived
  int device;
  std::vector<uint8_t> bytes;
};
std::vector<HlMidiMessage> HlMidiMessages();
void HlMidiClearMessages();
// The number of messages received so far (cheap to ask while a tick is sending).
size_t HlMidiMessageCount();
// The messages as lowercase hex strings, e.g. "903c64", in order.
std::vector<std::string> HlMidiHexMessages();

// By default a long buffer comes back (MOM_DONE) before midiOutLongMsg returns. With the hold
// on, buffers stay queued until HlMidiReleaseDone hands them all back.
void HlMidiHoldDone(int on);
void HlMidiReleaseDone();
int HlMidiQueuedBuffers();

// Volume last set on a device (0xFFFFFFFF when never set), and the number of open handles.
DWORD HlMidiDeviceVolume(int device);
int HlMidiOpenCount();
