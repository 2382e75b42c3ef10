// Pause and resume on both drivers, on the virtual clock: a paused song is silent the same way
// on each (the pedal up, All Sound Off on every channel), the resume gives the pedal back, and
// the song goes on with exactly the messages, at exactly the song times, it would have sent
// without the pauses. Also the song's pedal at a tick, which the stream driver's pause reads.
#include <gtest/gtest.h>

#include "engine/midi/stream_driver.h"
#include "midi/support/midi_fixture.h"
#include "tools/smf/smf_writer.h"

namespace {

using midifix::MidiTest;
using smf::Track;

// Appends an event under running status (the status byte left out when it repeats).
Track& Running(Track& t, uint8_t* running, uint32_t delta, std::initializer_list<uint8_t> bytes) {
  SmfPutVarLen(&t.data, delta);
  SmfPutRunningEvent(&t.data, running, bytes.begin(), bytes.size());
  return t;
}

// Notes on `channel` every `gap` ticks, `count` of them, under running status (Note On with
// velocity 0 as Note Off, as files do).
Track RunningNotes(int channel, int count, uint32_t gap, uint32_t first = 0) {
  Track t;
  uint8_t running = 0;
  const uint8_t on = (uint8_t)(0x90 | channel);
  for (int i = 0; i < count; i++) {
    const uint8_t note = (uint8_t)(48 + i % 24);
    Running(t, &running, i ? gap / 2 : first, {on, note, 100});
    Running(t, &running, gap / 2, {on, note, 0});
  }
  return t;
}

struct Song {
  const char* name;
  std::vector<Track> tracks;
  std::vector<std::string> restored;  // what the resume after the first pause sends, as hex
};

std::vector<Song> Songs() {
  std::vector<Song> songs;
  // One track of running-status notes on channel 1.
  songs.push_back({"running status", {RunningNotes(0, 60, 24).End()}, {}});
  // Channel 16 under running status: its status byte is the one the pauses leave on the device.
  {
    Track t;
    uint8_t running = 0;
    for (int i = 0; i < 40; i++) {
      Running(t, &running, i ? 12 : 0, {0xBF, 7, (uint8_t)(60 + i)});
      Running(t, &running, 12, {0xBF, 10, (uint8_t)(20 + i)});
    }
    songs.push_back({"running status on channel 16", {t.End(), RunningNotes(15, 40, 24, 6).End()},
                     {}});
  }
  // Two tracks on one channel and one status: the device's status carries between them.
  songs.push_back({"two tracks, one status", {RunningNotes(0, 50, 24).End(), RunningNotes(0, 50, 24, 12).End()},
                   {}});
  // The pedal down on two channels across the first pause, up on one before the second.
  {
    Track pedal;
    pedal.Controller(0, 0, 64, 127).Controller(0, 3, 64, 100).Controller(150, 3, 64, 0).End(200);
    songs.push_back({"pedal", {pedal, RunningNotes(0, 30, 24).End(), RunningNotes(3, 30, 24, 3).End()},
                     {"b0407f", "b34064"}});
  }
  // Tempo changes on both sides of the pauses.
  {
    Track map;
    map.Tempo(0, 700000).Tempo(40, 350000).Tempo(48, 461538).Tempo(100, 900000).End(600);
    songs.push_back({"tempo change", {map, RunningNotes(1, 60, 16).End()}, {}});
  }
  return songs;
}

// A pause at `at_ms` of the song's time (a multiple of the timer's period, so that the firings
// after the resume fall on the song's times they would have had) for `for_ms`.
struct Pause {
  uint64_t at_ms, for_ms;
};

// What a play sent: the song's messages with their song times, and each pause's and resume's
// own messages.
struct Heard {
  std::vector<std::string> song;  // "song ms:hex"
  std::vector<std::vector<std::string>> paused, resumed;
};

class PauseResume : public MidiTest {
 protected:
  void Fresh(uint32_t options) {
    MidiTerm();
    MidiFreeSongs(0);
    HlReset();
    midifix::ResetMidi(options);
    Init();
  }
  static std::string Hex(const HlMidiMessage& m) {
    std::string hex;
    char b[3];
    for (uint8_t byte : m.bytes) {
      snprintf(b, sizeof b, "%02x", byte);
      hex += b;
    }
    return hex;
  }
  // Plays the song to `until_ms` of song time with the pauses; the device's messages sorted into
  // the song's (as the device plays them, running status expanded) and the pauses' own.
  Heard Play(uint32_t options, const Song& song, const std::vector<Pause>& pauses,
             uint64_t until_ms) {
    Fresh(options);
    Heard heard;
    const int number = Load(96, song.tracks);
    EXPECT_GE(number, 0);
    MidiPlay(number, 0);
    uint64_t song_ms = 0, paused_ms = 0;
    size_t seen = 0;
    auto take_song = [&] {
      const std::vector<HlMidiMessage> all = HlMidiMessages();
      for (; seen < all.size(); seen++)
        heard.song.push_back(std::to_string(all[seen].time_us / 1000 - paused_ms) + ":" +
                             Hex(all[seen]));
    };
    auto take_own = [&](std::vector<std::vector<std::string>>* into) {
      const std::vector<HlMidiMessage> all = HlMidiMessages();
      into->emplace_back();
      for (; seen < all.size(); seen++) into->back().push_back(Hex(all[seen]));
    };
    for (const Pause& p : pauses) {
      HlAdvanceMs(p.at_ms - song_ms);
      song_ms = p.at_ms;
      take_song();
      MidiPause();
      EXPECT_EQ(midi.midi_state.load(), MIDI_PAUSE);
      take_own(&heard.paused);
      HlAdvanceMs(p.for_ms);
      take_song();  // nothing, while paused
      paused_ms += p.for_ms;
      MidiResume();
      take_own(&heard.resumed);
    }
    HlAdvanceMs(until_ms - song_ms);
    take_song();
    return heard;
  }
};

// What every pause sends after whatever the stream releases itself: the pedal up and All Sound
// Off on channels 0 to 15.
std::vector<std::string> Silence() {
  std::vector<std::string> out;
  for (const char* controller : {"40", "78"})
    for (int ch = 0; ch < 16; ch++) {
      char m[8];
      snprintf(m, sizeof m, "b%x%s00", ch, controller);
      out.push_back(m);
    }
  return out;
}

// This driver's pause used to leave the device's running status at BF without telling the
// sequencer, so the next data bytes came out as channel-16 controllers; the stream driver's pause
// left notes held by the pedal sounding.
TEST_F(PauseResume, SongGoesOnAsIfItHadNotPaused) {
  const std::vector<Pause> pauses = {{252, 1000}, {504, 37}, {1002, 5000}, {1500, 6}};
  for (uint32_t options : {(uint32_t)OPT_MIDI_TIMER, 0u}) {
    for (const Song& song : Songs()) {
      SCOPED_TRACE(std::string(options ? "timer driver, " : "stream driver, ") + song.name);
      const Heard straight = Play(options, song, {}, 3000);
      const Heard paused = Play(options, song, pauses, 3000);
      ASSERT_GT(straight.song.size(), 40u);
      EXPECT_EQ(paused.song, straight.song);
      ASSERT_EQ(paused.paused.size(), pauses.size());
      for (const std::vector<std::string>& sent : paused.paused) {
        // The stream first releases the notes it has sounding.
        ASSERT_GE(sent.size(), 32u);
        for (size_t i = 0; i + 32 < sent.size(); i++) EXPECT_TRUE(sent[i][0] == '8') << sent[i];
        EXPECT_EQ(std::vector<std::string>(sent.end() - 32, sent.end()), Silence());
        if (options) {
          EXPECT_EQ(sent.size(), 32u);
        }
      }
      EXPECT_EQ(paused.resumed[0], song.restored);
    }
  }
}

// The pedal a song has at a tick, read from its data: across tracks the later event wins, at
// one tick the later track; Reset All Controllers releases it; a looping song's repeats start
// from each track's loop point at the End of Track.
TEST(SequencerPedalAt, FollowsTheSongThroughTracksAndLoops) {
  // Track 0: pedal down at 0, up at 100, marker at 120, down (90) at 150, End of Track at 200.
  // Track 1: channel 2 pedal at 10 and Reset All Controllers at 60 under running status;
  // channel 0 pedal 70 at tick 100, the same tick as track 0's pedal up; ends at 150.
  Track first;
  first.Controller(0, 0, 64, 127).Controller(100, 0, 64, 0).LoopMarker(20)
      .Controller(30, 0, 64, 90).End(50);
  Track second;
  second.Controller(10, 2, 64, 127).Raw({50, 121, 0}).Controller(40, 0, 64, 70).End(50);
  const smf::Bytes image = smf::File(1, 96, {first, second});
  ASSERT_TRUE(MidiLoadImage(image.data(), (uint32_t)image.size()));
  const MidiSong* song = songs.song_table[songs.song_count - 1];
  struct Case {
    uint64_t tick;
    int loop;
    uint8_t ch0, ch2;
  };
  const Case cases[] = {
      {0, 0, 127, 0},     {9, 0, 127, 0},   {10, 0, 127, 127}, {60, 0, 127, 0},
      {99, 0, 127, 0},    {100, 0, 70, 0},  {149, 0, 70, 0},   {150, 0, 90, 0},
      {5000, 0, 90, 0},   // a song that does not loop keeps its last pedal
      // The repeats start at tick 200: track 0 from its marker (80 ticks to its End of Track),
      // track 1, without a marker, from its start (150 ticks): a round of 150.
      {200, 1, 90, 0},    {209, 1, 90, 0},  {210, 1, 90, 127}, {260, 1, 90, 0},
      {299, 1, 90, 0},    {300, 1, 70, 0},  {330, 1, 70, 0},   {350, 1, 70, 0},
      {360, 1, 70, 127},  {200 + 150 * 3 + 50, 1, 90, 127},   {200 + 150 * 7 + 105, 1, 70, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tick " << c.tick << (c.loop ? " looping" : ""));
    uint8_t pedal[MIDI_CHANNELS];
    SequencerPedalAt(song, c.tick, c.loop, pedal);
    EXPECT_EQ(pedal[0], c.ch0);
    EXPECT_EQ(pedal[2], c.ch2);
    EXPECT_EQ(pedal[1], 0);
  }
  MidiFreeSongs(0);
}

}  // namespace
