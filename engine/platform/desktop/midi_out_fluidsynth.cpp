// The embedded synthesizer as MIDI output device 0.
#include "engine/platform/desktop/midi_out_fluidsynth.h"

#include "engine/platform/audio_options.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/platform/desktop/fluidsynth_wav.h"

namespace {
constexpr float kGainFloor = 1e-4f;  // -80 dB relative to full: inaudible, yet notes live on
constexpr unsigned kFullMaster = 16383;

std::mutex synth_lock;  // open count and host pointer; messages go to the thread-safe synth
std::atomic<FluidHost*> host{nullptr};
int open_count = 0;
bool offline = false;
std::atomic<bool> hand_back_at_once{false};
std::atomic<DWORD> device_volume{0xFFFFFFFFu};
std::atomic<unsigned> master_volume{kFullMaster};

// What changes the synthesizer's sound reaches it through here, with the moment it was sent:
// while the synthesizer is recorded into the audio file, the file's writer applies it at the
// sample of that moment; otherwise (the sound server, offline rendering) it acts at once.
void ToSynth(uint64_t sent_ns, FluidWavApply apply, float value, const uint8_t* bytes,
             int length) {
  FluidHost* h = host.load();
  if (!h) return;
  fluid_synth_t* s = FluidHostSynth(h);
  if (!FluidWavQueue(s, sent_ns, apply, value, bytes, length)) apply(s, value, bytes, length);
}

void ApplyGainValue(fluid_synth_t* s, float gain, const uint8_t*, int) {
  fluid_synth_set_gain(s, gain);
}

void ApplyGain() {
  const DWORD v = device_volume.load();
  const unsigned mean = ((v & 0xFFFF) + (v >> 16)) / 2;
  ToSynth(FluidWavNowNs(), ApplyGainValue, SynthDeviceGain(mean, master_volume.load()), nullptr,
          0);
}

void SetMasterVolume(unsigned volume) {
  std::lock_guard<std::mutex> g(synth_lock);
  master_volume = volume;
  ApplyGain();
}

// GM System On (GM and GM2), GS Reset and XG System On, with the device id already made ours.
bool IsReset(const uint8_t* d, int length) {
  static const uint8_t kGs[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41};
  static const uint8_t kXg[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00};
  if (length == 4 && d[0] == 0x7E && d[2] == 0x09 && (d[3] == 0x01 || d[3] == 0x03)) return true;
  if (length == (int)sizeof kGs && memcmp(d, kGs, sizeof kGs) == 0) return true;
  return length == (int)sizeof kXg && memcmp(d, kXg, sizeof kXg) == 0;
}

void Channel(fluid_synth_t* s, float, const uint8_t* b, int length) {
  const int ch = b[0] & 0x0F;
  const int d1 = length > 1 ? b[1] & 0x7F : 0;
  const int d2 = length > 2 ? b[2] & 0x7F : 0;
  switch (b[0] & 0xF0) {
    case 0x80: fluid_synth_noteoff(s, ch, d1); break;
    case 0x90: d2 ? fluid_synth_noteon(s, ch, d1, d2) : fluid_synth_noteoff(s, ch, d1); break;
    case 0xA0: fluid_synth_key_pressure(s, ch, d1, d2); break;
    case 0xB0: fluid_synth_cc(s, ch, d1, d2); break;
    case 0xC0: fluid_synth_program_change(s, ch, d1); break;
    case 0xD0: fluid_synth_channel_pressure(s, ch, d1); break;
    case 0xE0: fluid_synth_pitch_bend(s, ch, d1 | (d2 << 7)); break;
    default: break;  // system messages: nothing for a synthesizer to do
  }
}

// The bytes between F0 and F7, addressed to the synthesizer.
void ApplySysex(fluid_synth_t* s, float, const uint8_t* data, int length) {
  int handled = 0;
  fluid_synth_sysex(s, (const char*)data, length, nullptr, nullptr, &handled, 0);
}

// Pedals up, every note off and its release cut.
void ApplyReset(fluid_synth_t* s, float, const uint8_t*, int) {
  for (int ch = 0; ch < 16; ch++) {
    fluid_synth_cc(s, ch, 64, 0);
    fluid_synth_all_notes_off(s, ch);
    fluid_synth_all_sounds_off(s, ch);
  }
}

// body: the bytes between F0 and F7.
void SystemExclusive(uint64_t sent_ns, const uint8_t* body, int length) {
  // Universal real-time Master Volume: 7F dd 04 01 ll mm.
  if (length >= 6 && body[0] == 0x7F && body[2] == 0x04 && body[3] == 0x01) {
    SetMasterVolume((unsigned)(body[4] & 0x7F) | (unsigned)(body[5] & 0x7F) << 7);
    return;
  }
  if (length < 3 || length > 4096) return;
  uint8_t data[4096];
  memcpy(data, body, (size_t)length);
  // Address the messages to the synthesizer whatever device they name: FluidSynth acts only on
  // its own device id (16) or "all".
  if (data[0] == 0x7E || data[0] == 0x7F) data[1] = 0x7F;             // universal
  else if (data[0] == 0x41 && data[1] < 0x20) data[1] = 0x10;         // Roland GS
  else if (data[0] == 0x43 && (data[1] & 0xF0) == 0x10) data[1] = 0x10;  // Yamaha XG
  // A reset sets the master volume back to full along with everything else: a song's volume
  // must not outlast it.
  if (IsReset(data, length)) SetMasterVolume(kFullMaster);
  ToSynth(sent_ns, ApplySysex, 0, data, length);
}
}  // namespace

float SynthDeviceGain(unsigned device_vol, unsigned master_vol) {
  if (device_vol > 0xFFFF) device_vol = 0xFFFF;
  if (master_vol > 16383) master_vol = 16383;
  const float g = PlatSynthOptions().gain * ((float)device_vol / 65535.0f) * ((float)master_vol / 16383.0f);
  return g < kGainFloor ? kGainFloor : g;
}

int SynthDeviceOpen() {
  std::lock_guard<std::mutex> g(synth_lock);
  if (open_count == 0) {
    host = FluidHostOpen(offline ? 1 : 0);
    if (!host.load()) return 0;
    master_volume = kFullMaster;
    ApplyGain();
  }
  open_count++;
  return 1;
}

void SynthDeviceClose() {
  std::lock_guard<std::mutex> g(synth_lock);
  if (open_count == 0) return;
  if (--open_count == 0) {
    FluidHostClose(host.exchange(nullptr));
  }
}

// Called only between the device's open and close, so the host stays put meanwhile.
void SynthDeviceSend(const uint8_t* bytes, int length) {
  const uint64_t sent_ns = FluidWavNowNs();
  if (!host.load() || length <= 0) return;
  if (bytes[0] == 0xF0) {
    int end = length;
    if (bytes[end - 1] == 0xF7) end--;
    SystemExclusive(sent_ns, bytes + 1, end - 1);
  } else if (bytes[0] >= 0x80 && bytes[0] < 0xF0) {
    ToSynth(sent_ns, Channel, 0, bytes, length < 3 ? length : 3);
  }
}

void SynthDeviceSetVolume(DWORD volume) {
  // The listener's volume replaces what a song's Master Volume set, as a Master Volume message
  // of the player's own does on a device without a volume of its own.
  std::lock_guard<std::mutex> g(synth_lock);
  device_volume = volume;
  master_volume = kFullMaster;
  ApplyGain();
}

DWORD SynthDeviceVolume() { return device_volume.load(); }

void SynthDeviceReset() {
  const uint64_t sent_ns = FluidWavNowNs();
  if (!host.load()) return;
  // A reset is a stop: pedals up, every note off and its release cut, so nothing keeps sounding;
  // a song's Master Volume ends with it.
  SetMasterVolume(kFullMaster);
  ToSynth(sent_ns, ApplyReset, 0, nullptr, 0);
}

void MidiOutSynthSetOffline(int on) {
  std::lock_guard<std::mutex> g(synth_lock);
  offline = on != 0;
}

void MidiOutSynthSetHandBackAtOnce(int on) { hand_back_at_once = on != 0; }
int MidiOutSynthHandBackAtOnce() { return hand_back_at_once.load() ? 1 : 0; }

FluidHost* MidiOutSynthHost() {
  return host.load();
}
