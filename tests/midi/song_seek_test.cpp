// Seeking on the timer and stream drivers (headless devices, virtual clock): the device gets the
// song's state at the target before anything sounds, nothing of before the target sounds on, no
// note of the stretch skipped is sent, and the song lands on its time: within one timer period
// on the timer driver, within a millisecond on the stream driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/midi/song_position.h"
#include "engine/midi/stream_driver.h"
#include "midi/support/midi_fixture.h"

namespace {

using midifix::MidiTest;
using smf::Track;

struct Driver {
  const char* name;
  uint32_t options;
  uint64_t late_us;  // how much later than its exact time an event may sound
};
const Driver kDrivers[] = {{"timer", OPT_MIDI_TIMER, TIMER_PERIOD_MS * 1000u}, {"stream", 0, 1000}};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char b[3];
  for (uint8_t byte : bytes) {
    snprintf(b, sizeof b, "%02x", byte);
    out += b;
  }
  return out;
}

// What a General MIDI device keeps per channel, from the messages it receives, with the values
// a reset gives.
struct DeviceModel {
  int program[16];
  int controller[16][128];
  int bend[16];
  std::string master_volume;

  DeviceModel() { Reset(); }
  static int Default(int k) {
    switch (k) {
      case 7: return 100;
      case 10: return 64;
      case 11: return 127;
      case 91: return 40;
      case 98: case 99: case 100: case 101: return 127;
      default: return 0;
    }
  }
  void Reset() {
    for (int ch = 0; ch < 16; ch++) {
      program[ch] = 0;
      bend[ch] = 8192;
      for (int k = 0; k < 128; k++) controller[ch][k] = Default(k);
    }
    master_volume.clear();
  }
  void Apply(const std::vector<uint8_t>& m) {
    if (m.empty()) return;
    if (m[0] == 0xF0) {
      const std::string hex = Hex(m);
      if (hex == "f07e7f0901f7") Reset();
      else if (hex.rfind("f07f7f0401", 0) == 0) master_volume = hex;
      return;
    }
    const int ch = m[0] & 0x0F;
    switch (m[0] & 0xF0) {
      case 0xC0: program[ch] = m[1]; break;
      case 0xE0: bend[ch] = m[1] | m[2] << 7; break;
      case 0xB0:
        if (m[1] == 121) {
          bend[ch] = 8192;
          for (int k = 0; k < 128; k++)
            if (k != 0 && k != 32 && k != 7 && k != 10 && k != 91 && k != 93 && k != 6 && k != 38)
              controller[ch][k] = Default(k);
        } else if (m[1] != 120 && m[1] != 123) {
          controller[ch][m[1]] = m[2];
        }
        break;
      default: break;
    }
  }
  void ApplyAll() {
    for (const HlMidiMessage& m : HlMidiMessages()) Apply(m.bytes);
  }
  bool operator==(const DeviceModel& o) const {
    return memcmp(program, o.program, sizeof program) == 0 &&
           memcmp(controller, o.controller, sizeof controller) == 0 &&
           memcmp(bend, o.bend, sizeof bend) == 0 && master_volume == o.master_volume;
  }
};

// Division 96. Tempo 500000 µs to tick 192 (1000 ms), 400000 to 384 (1800 ms), then 600000.
// Nothing happens between ticks 300 and 340, so that a seek to 1500 ms (tick 312) and a play that
// stops there see the same events before it.
std::vector<Track> StateSong() {
  Track map;
  map.Tempo(0, 500000).Tempo(192, 400000).Tempo(192, 600000).End(416);
  Track a;  // channel 0
  a.Sysex(0, 0xF0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})                  // GM System On
      .Sysex(0, 0xF0, {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x50, 0xF7})   // Master Volume
      .Controller(0, 0, 0, 1).Program(0, 0, 10)
      .Controller(50, 0, 101, 0).Controller(0, 0, 100, 0).Controller(0, 0, 6, 12)  // bend range
      .Controller(0, 0, 101, 127).Controller(0, 0, 100, 127);
  for (int v = 10; v <= 100; v += 10) a.Controller(10, 0, 7, v);  // ticks 60 .. 150
  a.Event(0, {0xE0, 0x00, 0x50})                                    // tick 150
      .NoteOn(0, 0, 60, 100)                                        // held across the target
      .Controller(50, 0, 1, 33)                                     // tick 200
      .NoteOff(300, 0, 60)                                          // tick 500
      .Program(100, 0, 20).Controller(0, 0, 7, 30).Controller(0, 0, 10, 20)  // tick 600, later
      .Controller(100, 0, 1, 90).Event(0, {0xE0, 0x7F, 0x7F})       // tick 700
      .End(100);
  Track b;  // channel 1 and the drums
  b.Controller(120, 1, 64, 127).Controller(10, 1, 11, 90).Program(170, 1, 33)  // ticks 120, 130, 300
      .NoteOn(0, 9, 36, 100).NoteOff(10, 9, 36)                                // tick 300 .. 310
      .Controller(290, 1, 64, 0).Controller(0, 1, 91, 70).Program(0, 1, 44)    // tick 600, later
      .NoteOn(0, 1, 64, 90).NoteOff(100, 1, 64).End(0);
  return {map, a, b};
}

class SongSeek : public MidiTest {
 protected:
  void Fresh(uint32_t options) {
    MidiTerm();
    MidiFreeSongs(0);
    HlReset();
    midifix::ResetMidi(options);
    Init();
  }
  // The messages received since the last clear, as hex.
  static std::vector<std::string> Received() { return HlMidiHexMessages(); }
  // Received messages up to the first one that is none of the state's: the seek's burst.
  static std::vector<std::string> Burst(uint64_t until_us) {
    std::vector<std::string> out;
    for (const HlMidiMessage& m : HlMidiMessages())
      if (m.time_us <= until_us) out.push_back(Hex(m.bytes));
    return out;
  }
  // Notes still sounding on the devices after the messages received (pedal held notes count).
  static int Sounding(const std::vector<HlMidiMessage>& messages) {
    std::map<int, int> keys;
    for (const HlMidiMessage& hm : messages) {
      const std::vector<uint8_t>& m = hm.bytes;
      if (m.size() < 3 || m[0] >= 0xF0) continue;
      const int ch = m[0] & 0x0F;
      if ((m[0] & 0xF0) == 0x90 && m[2] > 0) keys[ch * 128 + m[1]] = 1;
      else if ((m[0] & 0xF0) == 0x80 || (m[0] & 0xF0) == 0x90) keys.erase(ch * 128 + m[1]);
      else if ((m[0] & 0xF0) == 0xB0 && (m[1] == 123 || m[1] == 120))
        for (auto it = keys.begin(); it != keys.end();) it = it->first / 128 == ch ? keys.erase(it) : ++it;
    }
    return (int)keys.size();
  }
};

// The state the device has after a seek to 1500 ms is the state it has when the song has played
// up to there: forward from the start, and back from near the song's end, on both drivers.
TEST_F(SongSeek, TheDeviceGetsTheSongsStateAtTheTarget) {
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.name);
    Fresh(d.options);
    const int song = Load(96, StateSong());
    ASSERT_EQ(MidiPlay(song, 0), 1);
    HlAdvanceMs(1550);  // tick 312 at 1500 ms, the next event at tick 340 (1616 ms)
    DeviceModel played;
    played.ApplyAll();

    for (uint64_t from_ms : {10, 4000}) {
      SCOPED_TRACE(from_ms);
      Fresh(d.options);
      const int again = Load(96, StateSong());
      ASSERT_EQ(MidiPlay(again, 0), 1);
      HlAdvanceMs(from_ms);
      DeviceModel seeked;
      seeked.ApplyAll();
      HlMidiClearMessages();
      const uint64_t at = HlNowUs();
      ASSERT_EQ(MidiSeekMs(1500), 1);
      HlAdvanceMs(40);
      for (const HlMidiMessage& m : HlMidiMessages()) {
        seeked.Apply(m.bytes);
        // No note of the stretch skipped.
        if (!m.bytes.empty() && (m.bytes[0] & 0xF0) == 0x90) ADD_FAILURE() << Hex(m.bytes);
      }
      EXPECT_TRUE(seeked == played);
      EXPECT_EQ(seeked.program[0], 10);
      EXPECT_EQ(seeked.controller[0][7], 100);
      EXPECT_EQ(seeked.bend[0], 0x50 << 7);
      EXPECT_EQ(seeked.controller[1][64], 127);
      EXPECT_EQ(seeked.program[1], 33);
      // Everything sounding before was released first (the stream device releases its own
      // notes as it stops, before that), then the reset before the state that follows it.
      const std::vector<std::string> burst = Burst(at + 1000);
      const size_t first = (size_t)(std::find(burst.begin(), burst.end(), "b04000") - burst.begin());
      ASSERT_GE(burst.size(), first + 33);
      for (int ch = 0; ch < 16; ch++) {
        char pedal[8], off[8];
        snprintf(pedal, sizeof pedal, "b%x4000", ch);
        snprintf(off, sizeof off, "b%x7b00", ch);
        EXPECT_EQ(burst[first + (size_t)ch], pedal);
        EXPECT_EQ(burst[first + 16 + (size_t)ch], off);
      }
      EXPECT_EQ(burst[first + 32], "f07e7f0901f7");
      EXPECT_NEAR((double)MidiPlayTimeMs(), 1540.0, 1.0);
      // The song goes on from there: its next Note On is that of tick 600 (3150 ms).
      HlMidiClearMessages();
      HlAdvanceMs(1700);
      std::vector<std::string> notes;
      for (const HlMidiMessage& m : HlMidiMessages())
        if ((m.bytes[0] & 0xF0) == 0x90) notes.push_back(Hex(m.bytes));
      EXPECT_EQ(notes, (std::vector<std::string>{"91405a"}));
    }
  }
}

// The table of what a seek sends of the song's state at the target, on both drivers.
TEST_F(SongSeek, EachKindOfStateIsChased) {
  struct Case {
    const char* what;
    Track track;               // division 96, 120 beats per minute unless it says otherwise
    std::vector<std::string> present;  // in the seek's burst
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"program change before the target", Track().Program(0, 2, 7).NoteOn(200, 2, 60, 90).End(10),
       {"c207", "b20000", "b22000"}, {"92"}},
      {"controller ramp: its last value only",
       Track().Controller(0, 0, 11, 10).Controller(10, 0, 11, 20).Controller(10, 0, 11, 30)
           .NoteOn(200, 0, 60, 90).End(10),
       {"b00b1e"}, {"b00b0a", "b00b14"}},
      {"pitch bend", Track().Event(10, {0xE3, 0x11, 0x22}).End(300), {"e31122"}, {}},
      {"channel pressure", Track().Event(10, {0xD4, 0x33}).End(300), {"d433"}, {}},
      {"note held across the target", Track().NoteOn(0, 0, 60, 90).NoteOff(300, 0, 60).End(10),
       {"b07b00"}, {"903c5a"}},
      {"GM reset then master volume",
       Track().Controller(0, 0, 7, 5)
           .Sysex(10, 0xF0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
           .Sysex(0, 0xF0, {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x20, 0xF7})
           .End(300),
       {"f07e7f0901f7", "f07f7f0401002 0f7"}, {"b00705"}},
      {"XG System On", Track().Controller(0, 1, 7, 9).Sysex(5, 0xF0, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}).End(300),
       {"f043104c00007e00f7"}, {"b10709"}},
      {"GS reset", Track().Sysex(0, 0xF0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}).End(300),
       {"f041104212400 07f0041f7"}, {}},
      {"a controller set only later goes back to its default",
       Track().Controller(300, 5, 7, 20).End(10), {"b50764"}, {"b50714"}},
  };
  for (const Driver& d : kDrivers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(d.name) + ": " + c.what);
      Fresh(d.options);
      ASSERT_EQ(MidiPlay(Load(96, {c.track}), 0), 1);
      HlAdvanceMs(30);
      HlMidiClearMessages();
      const uint64_t at = HlNowUs();
      ASSERT_EQ(MidiSeekMs(1000), 1);  // tick 192
      HlAdvanceMs(2);
      const std::vector<std::string> burst = Burst(at + 1000);
      for (std::string want : c.present) {
        want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
        EXPECT_NE(std::find(burst.begin(), burst.end(), want), burst.end()) << want;
      }
      for (const std::string& no : c.absent)
        for (const std::string& m : burst) EXPECT_NE(m.rfind(no, 0), 0u) << m;
      EXPECT_EQ(Sounding(HlMidiMessages()), 0);
    }
  }
}

// Events after the target sound at their time from the seek: a tempo change before the target
// counted exactly, within a timer period (timer) or a millisecond (stream).
TEST_F(SongSeek, TheSongLandsOnItsTime) {
  // Tempo 700000 from tick 96 (500 ms): a tick is 7291.67 µs. Notes every 10 ticks from 96:
  // note k at 500 ms + k × 72916.67 µs.
  Track map, notes;
  map.Tempo(0, 500000).Tempo(96, 700000).End(960);
  notes.NoteOn(96, 0, 60, 90);
  for (int i = 1; i < 90; i++) notes.NoteOn(10, 0, 60 + i % 20, 90);
  notes.End(10);
  // Between two notes, on one, just after one.
  const uint32_t targets[] = {1234, 1300, 2031, 2032, 600};
  for (const Driver& d : kDrivers) {
    for (uint32_t target_ms : targets) {
      SCOPED_TRACE(std::string(d.name) + " " + std::to_string(target_ms));
      Fresh(d.options);
      ASSERT_EQ(MidiPlay(Load(96, {map, notes}), 0), 1);
      HlAdvanceMs(333);
      HlMidiClearMessages();
      const uint64_t at = HlNowUs();
      ASSERT_EQ(MidiSeekMs(target_ms), 1);
      HlAdvanceMs(200);
      // The first note at or after the target, in µs / 10000.
      const uint64_t target = (uint64_t)target_ms * 1000 * 10000;
      uint64_t k = 0;
      while (5000000000ull + k * 729166667ull < target) k++;
      const uint64_t due = at + (5000000000ull + k * 729166667ull - target) / 10000;
      uint64_t first_note = 0;
      for (const HlMidiMessage& m : HlMidiMessages())
        if ((m.bytes[0] & 0xF0) == 0x90) {
          first_note = m.time_us;
          break;
        }
      ASSERT_NE(first_note, 0u);
      EXPECT_GE(first_note + 1000, due);  // the virtual clock steps a millisecond at a time
      EXPECT_LE(first_note, due + d.late_us);
    }
  }
}

// A state larger than a stream buffer: 64 system exclusive messages of 500 bytes before the
// target all arrive, in order, on both drivers.
TEST_F(SongSeek, AStateLargerThanABufferArrivesWholeAndInOrder) {
  Track t;
  for (int i = 0; i < SONG_CHASE_SYSEX_MAX; i++) {
    smf::Bytes body = {0x7D, (uint8_t)i};
    body.resize(500, (uint8_t)(i & 0x7F));
    body.push_back(0xF7);
    t.Sysex(i ? 1 : 0, 0xF0, body);
  }
  t.NoteOn(200, 0, 60, 90).End(10);
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.name);
    Fresh(d.options);
    ASSERT_EQ(MidiPlay(Load(96, {t}), 0), 1);
    HlAdvanceMs(600);  // the messages have played
    HlMidiClearMessages();
    ASSERT_EQ(MidiSeekMs(1000), 1);
    HlAdvanceMs(20);
    std::vector<int> order;
    for (const HlMidiMessage& m : HlMidiMessages())
      if (m.bytes.size() == 502 && m.bytes[0] == 0xF0 && m.bytes[1] == 0x7D) order.push_back(m.bytes[2]);
    ASSERT_EQ(order.size(), (size_t)SONG_CHASE_SYSEX_MAX);
    for (int i = 0; i < SONG_CHASE_SYSEX_MAX; i++) EXPECT_EQ(order[(size_t)i], i);
    // And the song goes on: its note at tick 263 (1370 ms).
    HlAdvanceMs(400);
    const std::vector<std::string> got = Received();
    EXPECT_NE(std::find(got.begin(), got.end(), "903c5a"), got.end());
  }
}

// A paused song seeks and stays paused, silent; the resume goes on from the target with the
// pedal the song has there.
TEST_F(SongSeek, APausedSongStaysPausedAtTheTarget) {
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.name);
    Fresh(d.options);
    Track t;
    t.Controller(0, 0, 64, 127).NoteOn(0, 0, 60, 90).NoteOn(400, 0, 62, 90).End(96);
    ASSERT_EQ(MidiPlay(Load(96, {t}), 0), 1);
    HlAdvanceMs(100);
    MidiPause();
    ASSERT_EQ(midi.midi_state.load(), MIDI_PAUSE);
    HlMidiClearMessages();
    ASSERT_EQ(MidiSeekMs(1500), 1);  // tick 288
    HlAdvanceMs(2000);
    EXPECT_EQ(midi.midi_state.load(), MIDI_PAUSE);
    for (const HlMidiMessage& m : HlMidiMessages()) {
      EXPECT_NE(m.bytes[0] & 0xF0, 0x90) << Hex(m.bytes);
      EXPECT_FALSE(m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 64 && m.bytes[2])
          << "pedal down while paused";
    }
    EXPECT_EQ(MidiPlayTimeMs(), 1500u);
    HlMidiClearMessages();
    MidiResume();
    HlAdvanceMs(600);  // the note of tick 400 at 2083 ms
    const std::vector<std::string> got = Received();
    EXPECT_NE(std::find(got.begin(), got.end(), "b0407f"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "903e5a"), got.end());
    EXPECT_EQ(std::find(got.begin(), got.end(), "903c5a"), got.end());
  }
}

// The end of a song after a seek, and seeks that cannot be.
TEST_F(SongSeek, ASeekToTheEndEndsTheSongAndNothingPlayingCannotSeek) {
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.name);
    Fresh(d.options);
    EXPECT_EQ(MidiSeekMs(100), 0);  // nothing plays
    const int song = Load(96, {Track().NoteOn(0, 0, 60, 90).NoteOff(96, 0, 60).End(96)});
    ASSERT_EQ(MidiPlay(song, 0), 1);
    HlAdvanceMs(10);
    ASSERT_EQ(MidiSeekMs((uint64_t)MidiSongLengthMs(song)), 1);
    for (int i = 0; i < 100 && midi.midi_state.load() != MIDI_STOP; i++) HlAdvanceMs(1);
    EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
    EXPECT_EQ(Sounding(HlMidiMessages()), 0);
    EXPECT_EQ(MidiSeekMs(100), 0);  // it has ended
  }
}

}  // namespace
