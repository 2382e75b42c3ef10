// The real stream: records played by the stream's own thread on the monotonic clock (into a
// recording device, and through the stream driver into the embedded synthesizer rendering a
// real-time WAV file). Short real-time runs; no timing is asserted beyond "never early".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/platform/audio_options.h"
#include "engine/platform/clock.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"
#include "midi/support/real_time.h"
#include "midi/support/stream_support.h"
#include "midi/support/test_files.h"

using namespace streamtest;
using realtime::WaitFor;
using smf::Track;

namespace {

// Plays records through the threaded stream in real time and checks what comes out. A monitor hook
// stamps every message with the monotonic clock and appends it to a shared list, guarded by a
// mutex because playback and the test run on different threads. Finished buffers are counted in an
// atomic, which a test polls before it looks at the list. SetUp resets this shared state before
// each test, and the test then opens, fills and starts its own stream or song.
struct Arrival {
  uint64_t us;
  std::vector<uint8_t> bytes;
};
std::mutex arrivals_lock;
std::vector<Arrival> arrivals;

void OnMessage(const uint8_t* bytes, int length, void*) {
  std::lock_guard<std::mutex> g(arrivals_lock);
  arrivals.push_back({clock_posix.MonotonicUs(), std::vector<uint8_t>(bytes, bytes + length)});
}

std::atomic<int> done_count{0};
std::atomic<bool> done_on_caller{false};
std::thread::id caller;

// Counts finished buffers only; other stream messages return at once. The flag is set before the
// count goes up, so a test that sees the final count also sees the flag of every callback counted.
void OnDone(HMIDIOUT, UINT message, uintptr_t, uintptr_t, uintptr_t) {
  if (message != MOM_DONE) return;
  if (std::this_thread::get_id() == caller) done_on_caller = true;
  done_count++;
}

class StreamThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformUseHeadless();
    HlReset();
    HlMidiSetDevices({{"Headless Synth", MIDICAPS_VOLUME, MOD_SWSYNTH}});
    midi_stream_driver = &midi_stream_thread;
    arrivals.clear();
    done_count = 0;
    done_on_caller = false;
    // Stored before a stream exists, so OnDone can read it without a lock.
    caller = std::this_thread::get_id();
    MidiOutSetMonitor(OnMessage, nullptr);
  }
  void TearDown() override {
    // The hook goes first, so what MidiTerm sends below is no longer recorded.
    MidiOutSetMonitor(nullptr, nullptr);
    // What a test left behind when it stopped early: the song, the synthesizer, the real thread.
    MidiTerm();
    MidiFreeSongs(0);
    PlatSetAudioOptions("", "");
    PlatformUseHeadless();
  }
};

TEST_F(StreamThreadTest, PlaysInOrderOnItsOwnThreadAndNeverEarly) {
  HMIDISTRM s = nullptr;
  UINT device = 0;
  ASSERT_EQ(MidiStreamOpen(&s, &device, 1, OnDone, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
  // Tempo 100000 µs at division 96: a tick is 1041.67 µs; notes 10 ticks apart, then a faster
  // tempo halfway.
  Records a, b;
  std::vector<uint64_t> ideal_us;
  double t = 0;
  for (int i = 0; i < 10; i++) {
    // A packed Note On: status 0x90 in the low byte, then the key, then velocity 0x40, so i = 0
    // gives the bytes 90 32 40.
    a.Short(i ? 10 : 0, 0x400090 | (uint32_t)(50 + i) << 8);
    t += i ? 10 * 100000.0 / 96 : 0;
    // Truncating rounds the bound down (10416.67 µs becomes 10416), so a message exactly on time
    // cannot count as early.
    ideal_us.push_back((uint64_t)t);
  }
  // The tempo changes right at the last note of the first buffer, 93750 µs in. The next note is 10
  // ticks of the new tempo later, at 98958 µs.
  b.Tempo(0, 50000);
  for (int i = 0; i < 10; i++) {
    b.Short(10, 0x400090 | (uint32_t)(70 + i) << 8);
    t += 10 * 50000.0 / 96;
    ideal_us.push_back((uint64_t)t);
  }
  MIDIPROPTEMPO tempo = {sizeof tempo, 100000};
  ASSERT_EQ(MidiStreamProperty(s, (BYTE*)&tempo, MIDIPROP_SET | MIDIPROP_TEMPO), MMSYSERR_NOERROR);
  Buffer ba(a), bb(b);
  for (Buffer* x : {&ba, &bb}) {
    ASSERT_EQ(MidiStreamPrepareHeader(s, &x->header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(MidiStreamOut(s, &x->header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
  }
  // Read before the restart, so the stream's real start cannot lie before it and each bound stays
  // a true lower limit.
  const uint64_t start = clock_posix.MonotonicUs();
  ASSERT_EQ(MidiStreamRestart(s), MMSYSERR_NOERROR);
  ASSERT_TRUE(WaitFor([] { return done_count.load() == 2; }));
  EXPECT_FALSE(done_on_caller);
  std::unique_lock<std::mutex> g(arrivals_lock);
  ASSERT_EQ(arrivals.size(), 20u);
  // Closing sends the Note Offs through OnMessage, which takes this lock; holding it across the
  // close would deadlock.
  g.unlock();
  ASSERT_EQ(MidiStreamClose(s), MMSYSERR_NOERROR);  // releases the 20 notes
  g.lock();
  ASSERT_EQ(arrivals.size(), 40u);
  for (size_t i = 0; i < 20; i++) {
    // The second buffer starts at key 70 with i = 10, hence 60 + i. Only the first 20 arrivals are
    // checked, as the rest are the releases.
    EXPECT_EQ(arrivals[i].bytes[1], i < 10 ? 50 + i : 60 + i) << i;
    EXPECT_GE(arrivals[i].us, start + ideal_us[i]) << "early: message " << i;
  }
}

TEST_F(StreamThreadTest, PauseHoldsTheThreadUntilRestart) {
  HMIDISTRM s = nullptr;
  UINT device = 0;
  ASSERT_EQ(MidiStreamOpen(&s, &device, 1, OnDone, 0, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
  Records r;
  for (int i = 0; i < 40; i++) r.Short(1, 0x400090 | (uint32_t)(40 + i) << 8);  // 5.2 ms apart
  Buffer b(r);
  ASSERT_EQ(MidiStreamPrepareHeader(s, &b.header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(MidiStreamOut(s, &b.header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(MidiStreamRestart(s), MMSYSERR_NOERROR);
  // Five of 40 notes are out after about 26 ms of 208, so plenty are left for the pause to hold
  // back.
  ASSERT_TRUE(WaitFor([] {
    std::lock_guard<std::mutex> g(arrivals_lock);
    return arrivals.size() >= 5;
  }));
  ASSERT_EQ(MidiStreamPause(s), MMSYSERR_NOERROR);
  size_t held;
  {
    std::lock_guard<std::mutex> g(arrivals_lock);
    held = arrivals.size();
  }
  // A stream that ran on would deliver about 19 more notes in this time.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard<std::mutex> g(arrivals_lock);
    EXPECT_EQ(arrivals.size(), held);  // nothing after Pause returned (its Note Offs were before)
  }
  ASSERT_EQ(MidiStreamRestart(s), MMSYSERR_NOERROR);
  // The single buffer completes only if the restart carries on with the notes the pause held back.
  ASSERT_TRUE(WaitFor([] { return done_count.load() == 1; }));
  ASSERT_EQ(MidiStreamClose(s), MMSYSERR_NOERROR);
}

TEST_F(StreamThreadTest, TheStreamDriverPlaysASongIntoTheSynthesizer) {
  testfiles::TempDir dir;
  const std::string wav = dir / "stream.wav";
  midi_out_driver = &midi_out_fluidsynth_alsa;
  MidiOutSynthSetOffline(0);
  PlatSetAudioOptions("/usr/share/sounds/sf2/TimGM6mb.sf2", wav.c_str());
  MidiResetState();
  engine.options = 0;
  midi.midi_device_id = -1;
  Track t;
  t.Program(0, 0, 0);
  // Each note lasts 12 ticks and is followed by a gap of 12, so the last release falls at 15 *
  // 62.5 = 937.5 ms, above the 0.9 s of frames required below.
  for (int i = 0; i < 8; i++) t.NoteOn(i ? 12 : 0, 0, 60 + i, 110).NoteOff(12, 0, 60 + i);
  t.End();
  const smf::Bytes image = smf::File(0, 96, {t});  // 8 notes of 62.5 ms at 120 bpm: 1 s
  ASSERT_TRUE(MidiLoadImage(image.data(), (uint32_t)image.size()));
  ASSERT_EQ(MidiInit(), 1);
  ASSERT_NE(midi.midi_handle.load(), nullptr) << "the synthesizer did not start";
  FluidHost* host = MidiOutSynthHost();
  ASSERT_EQ(MidiPlay(0, 0), 1);
  EXPECT_EQ(MidiOutSynthHost(), host);  // the synthesizer stayed up while the stream reopened
  ASSERT_TRUE(WaitFor([] { return midi.midi_state.load() == MIDI_STOP; }));
  // Shut down before the file is read, so the recording is finished by then. TearDown calls it
  // again, for a test that stopped before this point.
  MidiTerm();
  MidiFreeSongs(0);
  PlatSetAudioOptions("", "");
  midi_out_driver = &midi_out_headless;

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(testfiles::ReadBytes(wav, &bytes));
  ASSERT_GT(bytes.size(), 44u);
  const size_t frames = (bytes.size() - 44) / 4;
  EXPECT_GE(frames, (size_t)44100 * 9 / 10);  // about a second of sound, or more
  // Samples are rebuilt from little-endian byte pairs; the int16_t cast restores the sign, so 18
  // FC becomes -1000.
  int peak = 0;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    peak = std::max(peak, std::abs((int)(int16_t)(bytes[i] | bytes[i + 1] << 8)));
  EXPECT_GT(peak, 1000);
}

}  // namespace
