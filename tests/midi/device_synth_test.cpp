// The real MIDI output devices: the embedded FluidSynth synthesizer as device 0 (rendered
// offline or into a real-time WAV file; there is no sound card here) and the device list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "engine/platform/audio_options.h"
#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"
#include "engine/platform/midi_out.h"
#include "midi/support/real_time.h"
#include "midi/support/test_files.h"

namespace {

const char kSoundFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Peak absolute sample of interleaved 16-bit audio.
int Peak(const std::vector<int16_t>& samples, size_t from = 0) {
  int peak = 0;
  for (size_t i = from; i < samples.size(); i++) peak = std::max(peak, std::abs((int)samples[i]));
  return peak;
}

class SynthDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    midi_out_driver = &midi_out_fluidsynth_alsa;
    PlatSetAudioOptions(kSoundFont, "");
    MidiOutSynthSetOffline(1);
    SynthDeviceSetVolume(0xFFFFFFFFu);
  }
  void TearDown() override {
    if (out) {
      EXPECT_EQ(MidiOutClose(out), MMSYSERR_NOERROR);
    }
    SynthDeviceSetVolume(0xFFFFFFFFu);  // the device keeps its volume from open to open
    MidiOutSynthSetOffline(0);
    midi_out_driver = &midi_out_headless;
  }
  void Open() { ASSERT_EQ(MidiOutOpen(&out, 0, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR); }
  std::vector<int16_t> Render(int ms) {
    std::vector<int16_t> s((size_t)ms * 441 / 10 * 2);
    EXPECT_EQ(FluidHostRender(MidiOutSynthHost(), s.data(), (int)s.size() / 2), 1);
    return s;
  }
  fluid_synth_t* Synth() { return FluidHostSynth(MidiOutSynthHost()); }
  void Long(std::vector<uint8_t> bytes) {
    MIDIHDR h;
    memset((void*)&h, 0, sizeof h);
    h.lpData = (char*)bytes.data();
    h.dwBufferLength = (DWORD)bytes.size();
    ASSERT_EQ(MidiOutPrepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(MidiOutLongMsg(out, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(MidiOutUnprepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);  // waits for done
  }
  HMIDIOUT out = nullptr;
};

TEST_F(SynthDevice, ListsTheSynthesizerFirstAndAsTheMapper) {
  ASSERT_GE(MidiOutGetNumDevs(), 1u);
  MIDIOUTCAPS caps, mapper;
  ASSERT_EQ(MidiOutGetDevCaps(0, &caps), MMSYSERR_NOERROR);
  ASSERT_EQ(MidiOutGetDevCaps(MIDI_MAPPER, &mapper), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Orvion GM Synth (FluidSynth)");
  EXPECT_STREQ(mapper.szPname, caps.szPname);
  EXPECT_TRUE(caps.dwSupport & MIDICAPS_VOLUME);
  EXPECT_EQ(caps.wTechnology, MOD_SWSYNTH);
  EXPECT_EQ(MidiOutGetDevCaps(MidiOutGetNumDevs(), &caps), MMSYSERR_BADDEVICEID);
  // ALSA ports, where there are any, accept writes and have no volume.
  for (UINT d = 1; d < MidiOutGetNumDevs(); d++) {
    ASSERT_EQ(MidiOutGetDevCaps(d, &caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.dwSupport & MIDICAPS_VOLUME, 0u);
  }
}

TEST_F(SynthDevice, PlaysNotesWithRunningStatus) {
  Open();
  EXPECT_LT(Peak(Render(50)), 10);
  std::vector<std::string> seen;
  MidiOutSetMonitor(
      [](const uint8_t* b, int n, void* c) {
        char hex[8] = "";
        for (int i = 0; i < n && i < 3; i++) snprintf(hex + 2 * i, 3, "%02x", b[i]);
        ((std::vector<std::string>*)c)->push_back(hex);
      },
      &seen);
  EXPECT_EQ(MidiOutShortMsg(out, 0x643C90), MMSYSERR_NOERROR);
  EXPECT_EQ(MidiOutShortMsg(out, 0x6440), MMSYSERR_NOERROR);  // data bytes under running status
  MidiOutSetMonitor(nullptr, nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"903c64", "904064"}));
  EXPECT_GT(Peak(Render(200)), 1000);
  EXPECT_EQ(MidiOutShortMsg(out, 0x403C80), MMSYSERR_NOERROR);
  EXPECT_EQ(MidiOutShortMsg(out, 0x4040), MMSYSERR_NOERROR);  // running status 80
  std::vector<int16_t> tail = Render(3000);
  EXPECT_LT(Peak(tail, tail.size() - 4410), 10);  // both notes released
}

TEST_F(SynthDevice, LongMessageComesBackOnTheDriverThread) {
  static std::atomic<int> done{0};
  static std::atomic<bool> other_thread{false};
  static std::thread::id caller;
  caller = std::this_thread::get_id();
  done = 0;
  ASSERT_EQ(MidiOutOpen(&out, 0,
                        [](HMIDIOUT, UINT message, uintptr_t instance, uintptr_t param1, uintptr_t) {
                          if (message != MOM_DONE) return;
                          MIDIHDR* h = (MIDIHDR*)param1;
                          EXPECT_TRUE(h->dwFlags & MHDR_DONE);
                          EXPECT_EQ(instance, 77u);
                          other_thread = std::this_thread::get_id() != caller;
                          done++;
                        },
                        77, CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  uint8_t gm_on[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  MIDIHDR h;
  memset((void*)&h, 0, sizeof h);
  h.lpData = (char*)gm_on;
  h.dwBufferLength = sizeof gm_on;
  EXPECT_EQ(MidiOutLongMsg(out, &h, sizeof h), MIDIERR_UNPREPARED);
  ASSERT_EQ(MidiOutPrepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
  ASSERT_EQ(MidiOutLongMsg(out, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(MidiOutUnprepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(done.load(), 1);
  EXPECT_TRUE(other_thread.load());
  EXPECT_EQ(h.dwFlags & (MHDR_PREPARED | MHDR_INQUEUE), 0u);
}

TEST_F(SynthDevice, VolumeSetsTheGainWithAFloor) {
  Open();
  EXPECT_FLOAT_EQ(SynthDeviceGain(0xFFFF, 16383), 0.2f);
  EXPECT_NEAR(SynthDeviceGain(0x8101, 16383), 0.1f, 0.002f);
  EXPECT_GT(SynthDeviceGain(0, 16383), 0.0f);
  EXPECT_NEAR(fluid_synth_get_gain(Synth()), 0.2f, 1e-6);
  EXPECT_EQ(MidiOutSetVolume(out, 0x81018101u), MMSYSERR_NOERROR);
  EXPECT_NEAR(fluid_synth_get_gain(Synth()), 0.1f, 0.002f);
  DWORD v = 0;
  EXPECT_EQ(MidiOutGetVolume(out, &v), MMSYSERR_NOERROR);
  EXPECT_EQ(v, 0x81018101u);
  // The device id in handle form reaches the same device (a stream plays on it).
  EXPECT_EQ(MidiOutSetVolume(MidiOutDeviceHandle(MIDI_MAPPER), 0xFFFFFFFFu), MMSYSERR_NOERROR);
  EXPECT_NEAR(fluid_synth_get_gain(Synth()), 0.2f, 1e-6);

  // Silence keeps a held note alive: it sounds again when the volume comes back.
  MidiOutShortMsg(out, 0x13C0);    // church organ: it sustains while held
  MidiOutShortMsg(out, 0x7F4890);
  const int loud = Peak(Render(100));
  ASSERT_GT(loud, 1000);
  MidiOutSetVolume(out, 0);
  EXPECT_LT(Peak(Render(300), 8820 * 2), loud / 50);
  MidiOutSetVolume(out, 0xFFFFFFFFu);
  EXPECT_GT(Peak(Render(100), 2205 * 2), loud / 2);
}

TEST_F(SynthDevice, MasterVolumeMessage) {
  Open();
  Long({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7});  // half of full
  EXPECT_NEAR(fluid_synth_get_gain(Synth()), 0.1f, 0.002f);
  Long({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7});
  EXPECT_NEAR(fluid_synth_get_gain(Synth()), 0.2f, 0.002f);
  MidiOutSetVolume(out, 0x81018101u);
  Long({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7});  // the device volume multiplies
  EXPECT_NEAR(fluid_synth_get_gain(Synth()), 0.05f, 0.002f);
  // A volume setting is the listener's: it replaces the song's Master Volume.
  MidiOutSetVolume(out, 0x81018101u);
  EXPECT_NEAR(fluid_synth_get_gain(Synth()), 0.1f, 0.002f);
}

// A song's Master Volume lasts until a GM, GS or XG reset, a device reset or a volume setting;
// other messages, Reset All Controllers among them, leave it.
TEST_F(SynthDevice, WhatEndsASongsMasterVolume) {
  Open();
  enum Kind { LONG, SHORT, VOLUME, RESET };
  struct Row {
    const char* name;
    Kind kind;
    std::vector<uint8_t> bytes;  // LONG: the message; SHORT: status and data bytes
    float gain;                  // afterwards, at full device volume
  };
  const Row rows[] = {
      {"GM System On", LONG, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 0.2f},
      {"GM System On, device 5", LONG, {0xF0, 0x7E, 0x05, 0x09, 0x01, 0xF7}, 0.2f},
      {"GM2 System On", LONG, {0xF0, 0x7E, 0x7F, 0x09, 0x03, 0xF7}, 0.2f},
      {"GS Reset", LONG, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, 0.2f},
      {"GS Reset, device 17", LONG,
       {0xF0, 0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, 0.2f},
      {"XG System On", LONG, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, 0.2f},
      {"XG System On, device 3", LONG, {0xF0, 0x43, 0x13, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, 0.2f},
      {"a volume setting (the player's)", VOLUME, {}, 0.2f},
      {"a device reset", RESET, {}, 0.2f},
      {"GM System Off", LONG, {0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7}, 0.1f},
      {"a GS parameter", LONG, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x7F, 0x3D, 0xF7},
       0.1f},
      {"Reset All Controllers", SHORT, {0xB0, 0x79, 0x00}, 0.1f},
      {"All Sound Off", SHORT, {0xB0, 0x78, 0x00}, 0.1f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Long({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7});
    ASSERT_NEAR(fluid_synth_get_gain(Synth()), 0.1f, 0.002f);
    if (r.kind == LONG) Long(r.bytes);
    if (r.kind == SHORT)
      MidiOutShortMsg(out, r.bytes[0] | (DWORD)r.bytes[1] << 8 | (DWORD)r.bytes[2] << 16);
    // The stream driver sets the volume of the device it plays on, by its id.
    if (r.kind == VOLUME) MidiOutSetVolume(MidiOutDeviceHandle(0), 0xFFFFFFFFu);
    if (r.kind == RESET) MidiOutReset(out);
    EXPECT_NEAR(fluid_synth_get_gain(Synth()), r.gain, 0.002f);
    MidiOutSetVolume(out, 0xFFFFFFFFu);
  }
}

// GS, XG and GM resets act whatever device they are addressed to.
TEST_F(SynthDevice, ResetsActWhateverTheirDeviceId) {
  Open();
  const std::vector<std::vector<uint8_t>> resets = {
      {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
      {0xF0, 0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
      {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
      {0xF0, 0x43, 0x13, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
      {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
      {0xF0, 0x7E, 0x05, 0x09, 0x01, 0xF7},
  };
  for (size_t i = 0; i < resets.size(); i++) {
    SCOPED_TRACE(i);
    MidiOutShortMsg(out, 0x1407B3);  // channel 3 volume 20
    int value = -1;
    fluid_synth_get_cc(Synth(), 3, 7, &value);
    ASSERT_EQ(value, 20);
    Long(resets[i]);
    fluid_synth_get_cc(Synth(), 3, 7, &value);
    EXPECT_EQ(value, 100);
  }
}

TEST_F(SynthDevice, MissingSoundFontFailsTheOpenWithItsReason) {
  PlatSetAudioOptions("/nonexistent/none.sf2", nullptr);
  EXPECT_EQ(MidiOutOpen(&out, 0, nullptr, 0, CALLBACK_NULL), (MMRESULT)MIDIERR_NODEVICE);
  EXPECT_EQ(out, nullptr);
  char text[128];
  MidiOutGetErrorText(MIDIERR_NODEVICE, text, sizeof text);
  EXPECT_STREQ(text, "No MIDI output device was found. (no SoundFont /nonexistent/none.sf2)");
}

// Live output goes to the sound server through FluidSynth's drivers; where none answers (as on a
// machine without sound) the open fails with its reason.
TEST_F(SynthDevice, LiveOutputWithoutAnAudioFile) {
  MidiOutSynthSetOffline(0);
  const MMRESULT r = MidiOutOpen(&out, 0, nullptr, 0, CALLBACK_NULL);
  if (r == MMSYSERR_NOERROR) {
    EXPECT_NE(MidiOutSynthHost(), nullptr);  // this machine has sound
    return;
  }
  EXPECT_EQ(r, (MMRESULT)MIDIERR_NODEVICE);
  EXPECT_STREQ(FluidHostLastError(), "no audio output");
}

TEST_F(SynthDevice, OpensAreSharedAndTheLastCloseEndsTheSynthesizer) {
  Open();
  HMIDIOUT second = nullptr;
  ASSERT_EQ(MidiOutOpen(&second, MIDI_MAPPER, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  FluidHost* host = MidiOutSynthHost();
  EXPECT_EQ(MidiOutClose(second), MMSYSERR_NOERROR);
  EXPECT_EQ(MidiOutSynthHost(), host);
  EXPECT_EQ(MidiOutClose(second), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(MidiOutShortMsg(second, 0x643C90), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(MidiOutClose(out), MMSYSERR_NOERROR);
  out = nullptr;
  EXPECT_EQ(MidiOutSynthHost(), nullptr);
}

// Live output into a WAV file, paced by real time.
TEST(SynthWavFile, RealTimeOutputFillsTheFileAtThePaceOfTime) {
  testfiles::TempDir dir;
  const std::string wav = dir / "live.wav";
  midi_out_driver = &midi_out_fluidsynth_alsa;
  PlatSetAudioOptions(kSoundFont, wav.c_str());
  HMIDIOUT out = nullptr;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point before_open = Clock::now();
  ASSERT_EQ(MidiOutOpen(&out, 0, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  const Clock::time_point after_open = Clock::now();
  MidiOutShortMsg(out, 0x643C90);
  // The note sounds for 300 ms of the file (the writer keeps to real time: as long on the clock).
  const double at_note = realtime::WavSecondsOnDisk(wav);
  ASSERT_TRUE(realtime::WaitFor([&] { return realtime::WavSecondsOnDisk(wav) >= at_note + 0.3; }));
  MidiOutShortMsg(out, 0x403C80);
  const Clock::time_point before_close = Clock::now();
  ASSERT_EQ(MidiOutClose(out), MMSYSERR_NOERROR);
  const Clock::time_point after_close = Clock::now();
  PlatSetAudioOptions("", "");
  midi_out_driver = &midi_out_headless;

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(testfiles::ReadBytes(wav, &bytes));
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(memcmp(bytes.data(), "RIFF", 4), 0);
  uint32_t data_size;
  memcpy(&data_size, &bytes[40], 4);
  EXPECT_EQ(data_size, bytes.size() - 44);
  // The file holds the sound from the open to the close, within a block (2.9 ms).
  const double duration = data_size / 4.0 / 44100.0;
  EXPECT_GE(duration, std::chrono::duration<double>(before_close - after_open).count() - 0.005);
  EXPECT_LE(duration, std::chrono::duration<double>(after_close - before_open).count() + 0.005);
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  EXPECT_GT(Peak(samples), 200);
}

// Two synthesizers (the output device and, say, the MCI sequencer's) share the one file: both
// are mixed into it, and the file lasts from the first open to the last close.
TEST(SynthWavFile, SynthesizersAreMixedIntoTheOneFile) {
  testfiles::TempDir dir;
  const std::string wav = dir / "mix.wav";
  midi_out_driver = &midi_out_fluidsynth_alsa;
  PlatSetAudioOptions(kSoundFont, wav.c_str());
  HMIDIOUT out = nullptr;
  const auto before_open = std::chrono::steady_clock::now();
  ASSERT_EQ(MidiOutOpen(&out, 0, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  const auto start = std::chrono::steady_clock::now();
  FluidHost* other = FluidHostOpen(0);
  ASSERT_NE(other, nullptr);
  // The note comes once the file holds 100 ms, sounds for 200 ms of it with both open, and the
  // file goes on for 100 ms after the first close.
  auto grown = [&](double seconds) {
    const double from = realtime::WavSecondsOnDisk(wav);
    return realtime::WaitFor([&] { return realtime::WavSecondsOnDisk(wav) >= from + seconds; });
  };
  ASSERT_TRUE(realtime::WaitFor([&] { return realtime::WavSecondsOnDisk(wav) >= 0.1; }));
  fluid_synth_noteon(FluidHostSynth(other), 0, 72, 110);  // only the second one plays
  ASSERT_TRUE(grown(0.2));
  ASSERT_EQ(MidiOutClose(out), MMSYSERR_NOERROR);
  ASSERT_TRUE(grown(0.1));
  const double before_close =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  FluidHostClose(other);
  const double after_close =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - before_open).count();
  PlatSetAudioOptions("", "");
  midi_out_driver = &midi_out_headless;

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(testfiles::ReadBytes(wav, &bytes));
  ASSERT_GE(bytes.size(), 44u);
  uint32_t data_size;
  memcpy(&data_size, &bytes[40], 4);
  ASSERT_EQ(data_size, bytes.size() - 44);
  // From the first open to the last close.
  EXPECT_GE(data_size / 4.0 / 44100.0, before_close - 0.005);
  EXPECT_LE(data_size / 4.0 / 44100.0, after_close + 0.005);
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  const size_t note_at = (size_t)(0.12 * 44100) * 2;  // the note came 100 ms in
  EXPECT_LT(Peak(std::vector<int16_t>(samples.begin(), samples.begin() + 4410 * 2)), 10);
  EXPECT_GT(Peak(samples, note_at), 200);
}

}  // namespace

// FluidSynth loads SoundFont samples on OpenMP threads; libgomp is not built for
// ThreadSanitizer, so its own synchronisation is invisible to it. Nor is FluidSynth's: a song
// handed to its player (fluid_player_add_mem, then fluid_player_play) is copied on the caller's
// thread and read (by memcpy, which the sanitizer sees) on the player's thread once the library's
// own atomics tell it the play started, which the sanitizer takes for a race on that copy.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libgomp.so.1\nrace:libgomp.so.1\n"
         "race:fluid_player_add_mem\n";
}
