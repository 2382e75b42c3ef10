// How songs end on the stream driver (headless stream device, virtual clock): at their End of
// Track, looping there, and with nothing left sounding whatever the end; a song that ended by
// itself lets its release ring into the next one, a stop, a next or a driver switch cuts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "midi/support/stream_support.h"

using namespace streamtest;
using smf::Bytes;
using smf::Track;

namespace {

// Division 96 at 500000 µs: a tick is 5208.33 µs; the song's tick t plays at stream tick t + 1.
uint64_t TickMs(uint64_t stream_tick) { return (stream_tick * 500000 / 96 + 999) / 1000; }

// Advances the clock a millisecond at a time until the song has stopped; the time it took.
uint64_t MsUntilStopped(uint64_t limit_ms = 60000) {
  uint64_t ms = 0;
  while (midi.midi_state.load() != MIDI_STOP && ms < limit_ms) {
    HlAdvanceMs(1);
    ms++;
  }
  return ms;
}

// Notes the recording devices still have sounding, from the short messages and resets recorded:
// keys held down and keys released while the sustain pedal is down.
int Sounding() {
  std::set<int> keys, held;  // channel * 128 + note
  bool pedal[16] = {};
  for (const std::string& line : HlRecordLines()) {
    if (line == "midiOutReset") {
      keys.clear();
      held.clear();
      for (bool& p : pedal) p = false;
      continue;
    }
    if (!StartsWith(line, "midiOutShortMsg ")) continue;
    const uint32_t m = (uint32_t)std::stoul(line.substr(16), nullptr, 16);
    const int status = m & 0xF0, channel = m & 0x0F, d1 = (m >> 8) & 0x7F, d2 = (m >> 16) & 0x7F;
    const int key = channel * 128 + d1;
    if (status == 0x90 && d2 > 0) {
      keys.insert(key);
      held.erase(key);
    } else if (status == 0x80 || status == 0x90) {
      if (keys.erase(key) && pedal[channel]) held.insert(key);
    } else if (status == 0xB0 && d1 == 64) {
      pedal[channel] = d2 >= 64;
      if (!pedal[channel])
        for (auto it = held.begin(); it != held.end();) it = *it / 128 == channel ? held.erase(it) : ++it;
    } else if (status == 0xB0 && (d1 == 120 || d1 == 123)) {
      for (auto* set : {&keys, &held})
        for (auto it = set->begin(); it != set->end();) it = *it / 128 == channel ? set->erase(it) : ++it;
    }
  }
  return (int)(keys.size() + held.size());
}

class StreamEndTest : public StreamDriverTest {};

TEST_F(StreamEndTest, TheLastChordKeepsItsRoomUntilTheEndOfTrack) {
  // A chord released at tick 96, then 384 ticks (2 s) of room before the End of Track.
  const int n = Add(smf::File(0, 96, {Track()
                                          .NoteOn(0, 0, 60, 100)
                                          .NoteOn(0, 0, 64, 100)
                                          .NoteOff(96, 0, 60)
                                          .NoteOff(0, 0, 64)
                                          .End(384)}));
  ASSERT_EQ(MidiPlay(n, 0), 1);
  const uint64_t stopped_ms = MsUntilStopped();
  EXPECT_EQ(stopped_ms, TickMs(1 + 96 + 384));  // 2506 ms, not the 506 of the last event
  EXPECT_EQ(TimesMs(), (std::vector<uint64_t>{6, 6, 506, 506}));
  EXPECT_FALSE(midi.midi_flags & MIDI_END_PENDING);
}

TEST_F(StreamEndTest, ALoopGoesRoundAtItsEndOfTrack) {
  // A bar of 96 ticks: a note from its start to its middle, then rest to the End of Track.
  const int n = Add(
      smf::File(0, 96, {Track().LoopMarker(0).NoteOn(0, 0, 60, 100).NoteOff(48, 0, 60).End(48)}));
  ASSERT_EQ(MidiPlay(n, 1), 1);
  HlAdvanceMs(TickMs(1 + 96 * 10));
  const std::vector<HlMidiMessage> got = HlMidiMessages();
  ASSERT_EQ(got.size(), 21u);  // ten bars and the eleventh's first note
  for (size_t k = 0; k <= 10; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[2 * k].bytes[0], 0x90);
    EXPECT_EQ(got[2 * k].time_us / 1000, TickMs(1 + 96 * k));  // each bar whole
  }
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
}

// A song that leaves the pedal down over a note it released, and a note it never releases.
Bytes Held() {
  return smf::File(0, 96, {Track()
                               .Controller(0, 0, 64, 127)
                               .NoteOn(0, 0, 60, 100)
                               .NoteOff(10, 0, 60)
                               .NoteOn(0, 1, 64, 100)
                               .End(190)});  // ends at 1047 ms
}

struct EndCase {
  const char* name;
  void (*end)(int other);  // ends the song ~300 ms in, or lets it end
  bool cut;                // the device is reset: every sound stops at once
};

TEST_F(StreamEndTest, EveryEndLeavesNothingSounding) {
  const EndCase cases[] = {
      {"the song ends by itself", [](int) { MsUntilStopped(); }, false},
      {"it ends, then the next song plays",
       [](int other) {
         MsUntilStopped();
         MidiPlay(other, 0);
       },
       false},
      {"stop", [](int) { MidiStop(); }, true},
      {"next while it plays", [](int other) { MidiPlay(other, 0); }, true},
      {"next while it is paused",
       [](int other) {
         MidiPause();
         MidiPlay(other, 0);
       },
       true},
      {"the driver is switched", [](int) { MidiTerm(); }, true},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    MidiFreeSongs(0);
    if (!midi.stream_buffers) {
      ASSERT_EQ(MidiInit(), 1);
    }
    const int held = Add(Held()), other = Add(smf::File(0, 96, {Track().NoteOn(96, 2, 70, 1).End()}));
    HlClearRecord();
    ASSERT_EQ(MidiPlay(held, 0), 1);
    HlAdvanceMs(300);
    ASSERT_EQ(Sounding(), 2);
    c.end(other);
    EXPECT_EQ(Sounding(), 0);
    EXPECT_EQ(HlCountRecord("midiOutReset") > 0, c.cut);
    // The pedal was lifted by the stream itself, reset or not.
    const std::vector<std::string> lines = HlRecordLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "midiOutShortMsg 0040b0"), lines.end());
    MidiStop();
  }
}

}  // namespace
