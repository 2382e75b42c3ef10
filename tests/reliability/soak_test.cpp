// A thousand generated songs auto-advanced through the timer and the stream driver on the
// virtual clock: at every stop no note the device saw start is still sounding, and clearing
// the program gives back every block and empties the song table.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/player.h"
#include "engine/frame/engine.h"
#include "engine/frame/pool.h"
#include "engine/frame/random.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_out_control.h"
#include "engine/platform/window.h"
#include "app/support/player_fixture.h"
#include "tools/smf/smf_writer.h"

using namespace playertest;

namespace {

// Tracks the notes sounding on the recording devices from the messages they received.
struct NoteLedger {
  size_t seen = 0;
  std::set<int> sounding;  // device << 16 | channel << 8 | note

  void Update() {
    std::vector<HlMidiMessage> all = HlMidiMessages();
    for (; seen < all.size(); seen++) {
      const HlMidiMessage& m = all[seen];
      if (m.bytes.empty()) continue;
      int status = m.bytes[0] & 0xF0, ch = m.bytes[0] & 0x0F;
      int key = m.device << 16 | ch << 8;
      if (status == 0x90 && m.bytes.size() >= 3 && m.bytes[2] > 0) {
        sounding.insert(key | m.bytes[1]);
      } else if ((status == 0x80 || status == 0x90) && m.bytes.size() >= 3) {
        sounding.erase(key | m.bytes[1]);
      } else if (status == 0xB0 && m.bytes.size() >= 3 && (m.bytes[1] == 123 || m.bytes[1] == 120)) {
        for (auto it = sounding.begin(); it != sounding.end();)
          it = ((*it & ~0xFF) == key) ? sounding.erase(it) : std::next(it);
      }
    }
  }
};

// A short song of random shape: 1 to 3 tracks, a few channels (drums among them), overlapping
// notes, running status, tempo changes, and sometimes notes still held at the end of a track.
std::vector<uint8_t> GenerateSong(int n) {
  int tracks = 1 + RandomNext() % 3;
  SmfBytes file;
  SmfPutHeader(&file, 1, (uint16_t)tracks, 96, 6);
  for (int t = 0; t < tracks; t++) {
    SmfBytes body;
    if (t == 0) {
      std::string title = "soak " + std::to_string(n);
      SmfPutVarLen(&body, 0);
      SmfPutMetaEvent(&body, SMF_META_TRACK_NAME, (const uint8_t*)title.data(), title.size());
      SmfPutVarLen(&body, 0);
      SmfPutTempoEvent(&body, 300000 + (uint32_t)(RandomNext() % 400000));
    }
    int ch = (RandomNext() % 4 == 0) ? 9 : RandomNext() % 16;
    std::vector<int> held;
    int events = 2 + RandomNext() % 10;
    bool running = false;
    for (int e = 0; e < events; e++) {
      SmfPutVarLen(&body, (uint32_t)(RandomNext() % 24));
      if (!held.empty() && RandomNext() % 2) {
        int note = held.back();
        held.pop_back();
        body.insert(body.end(), {(uint8_t)(0x80 | ch), (uint8_t)note, 0x40});
        running = false;
      } else {
        int note = 36 + RandomNext() % 60;
        if (!running) body.push_back((uint8_t)(0x90 | ch));
        body.insert(body.end(), {(uint8_t)note, (uint8_t)(1 + RandomNext() % 127)});
        held.push_back(note);
        running = RandomNext() % 2;
      }
    }
    // Most tracks release their notes; some end with notes still held.
    if (RandomNext() % 5)
      for (int note : held) body.insert(body.end(), {0x00, (uint8_t)(0x80 | ch), (uint8_t)note, 0x00});
    SmfPutVarLen(&body, 0);
    SmfPutEndEvent(&body);
    SmfPutChunk(&file, "MTrk", body);
  }
  return file;
}

class Soak : public PlayerTest, public ::testing::WithParamInterface<const char*> {};

// Each program entry and each song is a pool block and the pool holds 2048, so the thousand
// songs go through in four programs of 250, each cleared before the next.
TEST_P(Soak, ThousandSongsAutoAdvanceWithoutHangingNotes) {
  const int batches = 4, per_batch = 250;
  ASSERT_NE(Start(GetParam()), nullptr);
  int baseline = PoolLiveCount();
  RandomSeed(12345);
  NoteLedger ledger;
  for (int batch = 0; batch < batches; batch++) {
    for (int i = 0; i < per_batch; i++) {
      std::string name = Path("s" + std::to_string(batch * per_batch + i) + ".mid");
      WriteFile(name, GenerateSong(batch * per_batch + i));
      ASSERT_TRUE(AddSong(name.c_str()));
    }
    LoadNewSongs();
    ASSERT_EQ(songs.song_count, per_batch);
    PlayCurrent();
    std::set<int> played;
    int stops = 0;
    SongEntry* playing_entry = player.songs.current_entry;
    for (int frame = 0; frame < 100000 && (int)played.size() < per_batch; frame++) {
      // The frame routine sees the end of a song and starts the next one; the new song sends
      // nothing before time moves on, so here every note of the ended song must be off.
      PlayerFrame();
      ASSERT_LE(midi.midi_state.load(), MIDI_PAUSE);
      if (player.songs.current_entry != playing_entry || midi.midi_state.load() == MIDI_STOP) {
        ledger.Update();
        ASSERT_TRUE(ledger.sounding.empty())
            << ledger.sounding.size() << " notes still sounding after song "
            << (playing_entry ? playing_entry->position : -1) << " ended";
        if (player.songs.current_entry != playing_entry) stops++;
        playing_entry = player.songs.current_entry;
      }
      if (player.songs.current_entry) played.insert(player.songs.current_entry->position);
      HlAdvanceMs(33);
      MSG m;
      while (window_driver->PeekMessage(&m)) window_driver->DispatchMessage(&m);
    }
    EXPECT_EQ((int)played.size(), per_batch);
    EXPECT_GE(stops, per_batch - 1);
    StopPlayback();
    ledger.Update();
    EXPECT_TRUE(ledger.sounding.empty());
    ClearProgram();
    EXPECT_EQ(songs.song_count, 0);
    for (int i = 0; i < MIDI_MAX_SONGS; i++) ASSERT_EQ(songs.song_table[i], nullptr);
    EXPECT_EQ(PoolLiveCount(), baseline);
  }
}

// The timer driver (the default) and the stream driver (-we0 with the switch s).
INSTANTIATE_TEST_SUITE_P(Drivers, Soak, ::testing::Values("", "-we0 -s"));

}  // namespace
