// The stream driver's endings as heard through the embedded synthesizer: the release of a song
// that ended by itself rings into the next song (offline rendering on the virtual clock), and a
// WAV recording holds the time a stopped stream left the synthesizer closed (real time).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/platform/audio_options.h"
#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"
#include "midi/support/real_time.h"
#include "midi/support/stream_support.h"
#include "midi/support/test_files.h"

using namespace streamtest;
using smf::Bytes;
using smf::Track;

namespace {

const char kSoundFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Root mean square of interleaved 16-bit stereo samples between two times in ms.
double Rms(const std::vector<int16_t>& samples, int from_ms, int to_ms) {
  const size_t first = (size_t)from_ms * 441 / 10 * 2, last = (size_t)to_ms * 441 / 10 * 2;
  double sum = 0;
  size_t n = 0;
  for (size_t i = first; i < last && i < samples.size(); i++, n++) sum += (double)samples[i] * samples[i];
  return n ? std::sqrt(sum / (double)n) : 0;
}

// A piano chord released at tick 96 (500 ms), with `room` ticks after it to the End of Track.
Bytes Chord(uint32_t room) {
  Track t;
  t.Program(0, 0, 0);
  for (int note : {60, 64, 67}) t.NoteOn(0, 0, note, 110);
  t.NoteOff(96, 0, 60).NoteOff(0, 0, 64).NoteOff(0, 0, 67).End(room);
  return smf::File(0, 96, {t});
}

// A song that plays nothing audible for a second.
Bytes Quiet() { return smf::File(0, 96, {Track().Program(0, 1, 0).End(192)}); }

// The stream driver on the virtual clock into the real synthesizer, rendered offline in steps
// of 10 ms: the samples of each step, then the clock advanced over it.
class StreamSynthTest : public StreamDriverTest {
 protected:
  StreamSynthTest() { init_ = false; }
  void SetUp() override {
    StreamDriverTest::SetUp();
    midi_out_driver = &midi_out_fluidsynth_alsa;
    MidiOutSynthSetOffline(1);
    PlatSetAudioOptions(kSoundFont, "");
    ASSERT_EQ(MidiInit(), 1);
    ASSERT_NE(MidiOutSynthHost(), nullptr);
  }
  void TearDown() override {
    StreamDriverTest::TearDown();
    PlatSetAudioOptions("", "");
    MidiOutSynthSetOffline(0);
    midi_out_driver = &midi_out_headless;
  }
  void Run(int ms) {
    for (int i = 0; i < ms / 10; i++) {
      const size_t at = audio_.size();
      audio_.resize(at + 441 * 2);
      ASSERT_EQ(FluidHostRender(MidiOutSynthHost(), audio_.data() + at, 441), 1);
      HlAdvanceMs(10);
    }
  }
  std::vector<int16_t> audio_;
};

TEST_F(StreamSynthTest, AReleaseRingsIntoTheNextSongUnlessTheSongIsCut) {
  struct Case {
    const char* name;
    uint32_t room;  // ticks after the release to the End of Track
    bool rings;
  };
  // The chord's release begins at 505 ms. The song that ends there lets it ring while the next
  // one starts; one that is still playing (its End of Track 500 ms later) is cut by the next.
  const Case cases[] = {{"the song ends with its release", 0, true},
                        {"the next song is played during the release", 96, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    audio_.clear();
    MidiFreeSongs(0);
    const int chord = Add(Chord(c.room)), quiet = Add(Quiet());
    ASSERT_EQ(MidiPlay(chord, 0), 1);
    Run(510);
    // Played as the player does: the next song once this one has stopped, or at once.
    EXPECT_EQ(midi.midi_state.load() == MIDI_STOP, c.rings);
    ASSERT_EQ(MidiPlay(quiet, 0), 1);
    Run(400);
    // The chord held, and the 100 ms after the change: a ringing release is still near half the
    // chord's level there; of a cut chord only the synthesizer's reverb is left (a tenth or less).
    const double held = Rms(audio_, 300, 500), after = Rms(audio_, 520, 620);
    EXPECT_GT(held, 100.0);
    if (c.rings) {
      EXPECT_GT(after, held / 4) << "the release was cut";
    } else {
      EXPECT_LT(after, held / 8) << "the song was not cut";
    }
    MidiStop();
  }
}

// The real stream thread into the embedded synthesizer writing a real-time WAV file.
class StreamRecordingTest : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;
  void SetUp() override {
    PlatformUseHeadless();
    HlReset();
    midi_stream_driver = &midi_stream_thread;
    midi_out_driver = &midi_out_fluidsynth_alsa;
    MidiOutSynthSetOffline(0);
    // A program started for a death test writes the file of the test that started it.
    if (const char* inherited = getenv(kRecordingVariable)) {
      wav_ = inherited;
    } else {
      dir_.emplace();
      wav_ = *dir_ / "out.wav";
    }
    PlatSetAudioOptions(kSoundFont, wav_.c_str());
    MidiResetState();
    engine.options = 0;
    midi.midi_device_id = -1;
    // A chord of a quarter of a second.
    Track t;
    t.Program(0, 0, 0);
    for (int note : {60, 64, 67}) t.NoteOn(0, 0, note, 110);
    t.NoteOff(48, 0, 60).NoteOff(0, 0, 64).NoteOff(0, 0, 67).End();
    const Bytes image = smf::File(0, 96, {t});
    ASSERT_TRUE(MidiLoadImage(image.data(), (uint32_t)image.size()));
  }
  void TearDown() override {
    MidiTerm();
    MidiFreeSongs(0);
    PlatSetAudioOptions("", "");
    midi_out_driver = &midi_out_headless;
    PlatformUseHeadless();
  }
  static double Since(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  }
  // Plays the song to its end, then stops (which closes the stream and the synthesizer).
  static void PlayToTheEndAndStop() {
    ASSERT_EQ(MidiPlay(0, 0), 1);
    ASSERT_TRUE(realtime::WaitFor([] { return midi.midi_state.load() == MIDI_STOP; }));
    MidiStop();
  }
  static void WaitSeconds(double seconds) {
    const Clock::time_point from = Clock::now();
    ASSERT_TRUE(realtime::WaitFor([&] { return Since(from, Clock::now()) >= seconds; }));
  }
  // The samples of the WAV file (whose header must count them all) and its duration in s.
  std::vector<int16_t> ReadWav(double* seconds) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(testfiles::ReadBytes(wav_, &bytes));
    *seconds = 0;
    if (bytes.size() < 44) return {};
    uint32_t data;
    memcpy(&data, &bytes[40], 4);
    EXPECT_EQ(data, bytes.size() - 44);
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    *seconds = (double)samples.size() / 2 / 44100;
    return samples;
  }
  static int Peak(const std::vector<int16_t>& samples, double from_s, double to_s) {
    int peak = 0;
    for (size_t i = (size_t)(from_s * 44100) * 2; i < (size_t)(to_s * 44100) * 2 && i < samples.size(); i++)
      peak = std::max(peak, std::abs((int)samples[i]));
    return peak;
  }
  static constexpr const char* kRecordingVariable = "ORVION_TEST_RECORDING";
  std::optional<testfiles::TempDir> dir_;
  std::string wav_;
};

TEST_F(StreamRecordingTest, TheTimeAStopLeftTheSynthesizerClosedIsSilenceInTheFile) {
  const Clock::time_point before_open = Clock::now();
  ASSERT_EQ(MidiInit(), 1);  // the stream's trial open starts the synthesizer and the file
  const Clock::time_point opened = Clock::now();
  ASSERT_NE(MidiOutSynthHost(), nullptr);
  PlayToTheEndAndStop();
  ASSERT_EQ(MidiOutSynthHost(), nullptr);  // nothing holds the synthesizer while stopped
  const Clock::time_point stopped = Clock::now();
  WaitSeconds(0.6);
  const Clock::time_point again = Clock::now();
  PlayToTheEndAndStop();
  const Clock::time_point closed = Clock::now();

  double seconds;
  const std::vector<int16_t> samples = ReadWav(&seconds);
  // From the first open to the last close, the stopped time included: at least up to the end
  // of the second play (255 ms), at most to the close (and a block of 3 ms).
  EXPECT_GE(seconds, Since(opened, again) + 0.25);
  EXPECT_LE(seconds, Since(before_open, closed) + 0.005);
  // Sound, the stop's silence, sound again.
  const double stop_at = Since(before_open, stopped), play_at = Since(opened, again);
  EXPECT_GT(Peak(samples, 0, stop_at), 1000);
  EXPECT_EQ(Peak(samples, stop_at + 0.01, play_at), 0);
  EXPECT_GT(Peak(samples, play_at, seconds), 1000);
}

TEST_F(StreamRecordingTest, AProgramEndingStoppedEndsTheFileWithItsSilence) {
  // The program stops, then ends 0.6 s later without playing again: the file goes on to its end.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the synthesizer's threads rule out a fork
  setenv(kRecordingVariable, wav_.c_str(), 1);
  EXPECT_EXIT(
      {
        MidiInit();
        PlayToTheEndAndStop();
        WaitSeconds(0.6);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  unsetenv(kRecordingVariable);
  double seconds;
  const std::vector<int16_t> samples = ReadWav(&seconds);
  EXPECT_GT(Peak(samples, 0, 0.3), 1000);
  EXPECT_GE(seconds, 0.25 + 0.6);
  EXPECT_EQ(Peak(samples, seconds - 0.5, seconds), 0);
}

}  // namespace
