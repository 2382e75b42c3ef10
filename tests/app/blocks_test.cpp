// The song-block scene on the headless binding.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/frame/engine.h"
#include "engine/midi/midi.h"
#include "engine/platform/headless/hl_control.h"
#include "app/support/player_fixture.h"

using namespace playertest;

namespace {

// Starts the headless player with a few songs, then reads or alters player.blocks and drives it
// through ShowSongBlock, UpdateBlocks, PickBlock or whole frames. Blocks are looked up by model
// instead of by a fixed slot. Models count from 0 as song positions do, so model 5 belongs to
// position 5, the sixth song. The picking tests that set screen boxes by hand first shrink the box
// of every block to a corner, so that only the boxes set afterwards can be hit.
class Blocks : public PlayerTest {
 protected:
  // Options in extra come before the song paths. The function returns void because ASSERT_NE
  // leaves it without a value when the start fails.
  void StartWith(int n, const std::string& extra = "") {
    std::string line = extra;
    for (int i = 0; i < n; i++) line += " " + Song("s" + std::to_string(i) + ".mid");
    ASSERT_NE(Start(line), nullptr);
  }
  // The shown blocks' models and targets.
  std::map<int, std::array<float, 3>> Shown() {
    // Keyed by model, so two shown blocks of one model would count once; the numbers tested here
    // use different models.
    std::map<int, std::array<float, 3>> out;
    for (const BlockSlot& s : player.blocks.block_slots)
      if (s.object && s.state == BLOCK_SHOWN) out[s.model] = {s.target_x, s.target_y, s.target_z};
    return out;
  }
  // Gives the first slot holding the model, which for MODEL_BLANK is one of many, or -1 when no
  // block has it.
  int SlotOfModel(int model) {
    for (int i = 0; i < BLOCK_SLOTS; i++)
      if (player.blocks.block_slots[i].object && player.blocks.block_slots[i].model == model)
        return i;
    return -1;
  }
};

TEST_F(Blocks, StartUpSpawnsABlockPerSongAndBlanksUpToTheBlockCount) {
  StartWith(3);
  int numbers = 0, blanks = 0;
  for (const BlockSlot& s : player.blocks.block_slots) {
    if (!s.object) continue;
    if (s.model == MODEL_BLANK) blanks++;
    else numbers++;
    EXPECT_EQ(s.object->draw, BlockDraw);
    EXPECT_NE(s.object->owned_block, nullptr);
  }
  EXPECT_EQ(numbers, 3);
  // 3 song blocks and 17 blanks make 20, the block count reached here without a -wb option.
  EXPECT_EQ(blanks, 17);
  // The blocks take their model from data table 0 of the scene.
  const BlockSlot& first = player.blocks.block_slots[SlotOfModel(0)];
  EXPECT_GT(first.object->vertex_count, 0);
  EXPECT_GT(first.object->index_count, 0);
}

TEST_F(Blocks, ShowingProgramNumberFiveBringsTheExistingBlockForward) {
  StartWith(6);
  int slot = SlotOfModel(5);
  ASSERT_GE(slot, 0);
  ShowSongBlock(5);
  EXPECT_EQ(player.blocks.block_slots[slot].state, BLOCK_SHOWN);
  EXPECT_EQ(player.blocks.block_slots[slot].target_z, -70.0f);
  EXPECT_EQ(player.blocks.block_slots[slot].target_x, 0.0f);
}

TEST_F(Blocks, ShowingProgramNumberFiveWithoutItsBlockSpawnsOne) {
  StartWith(6);
  int slot = SlotOfModel(5);
  // The object is released before the slot is overwritten, because the slot holds the pointer to
  // it.
  ReleaseObject(player.blocks.block_slots[slot].object);
  player.blocks.block_slots[slot] = BlockSlot{};
  ShowSongBlock(5);
  auto shown = Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.begin()->first, 5);
  // A newly spawned block is aimed at z -60, while one that already existed is brought to -70.
  EXPECT_EQ(shown[5][2], -60.0f);
}

// Position 122 is number 123, spelt "12" and "3". A block's model is its number less one, giving
// 11 and 2; the digit 0 has no such model and uses MODEL_ZERO. Blocks stand 60 apart, centred on x
// 0: two at -30 and 30, three at -60, 0 and 60.
TEST_F(Blocks, NumbersAboveThirtyTwoAreSpeltWithSeveralBlocks) {
  StartWith(1);
  struct Case {
    int position;
    std::map<int, std::array<float, 3>> blocks;  // model index -> target
  } cases[] = {
      {122, {{11, {-30, 0, -60}}, {2, {30, 0, -60}}}},                     // 123: "12" "3"
      {341, {{2, {-60, 0, -40}}, {3, {0, 0, -40}}, {1, {60, 0, -40}}}},    // 342: "3" "4" "2"
      {99, {{9, {-30, 0, -60}}, {MODEL_ZERO, {30, 0, -60}}}},              // 100: "10" "0"
  };
  for (const Case& c : cases) {
    ShowSongBlock(c.position);
    EXPECT_EQ(Shown(), c.blocks) << "position " << c.position;
    // Sends this number's blocks away, or they would still be in Shown() for the next case.
    RecallShownBlocks();
  }
}

TEST_F(Blocks, RecallSendsShownBlocksBackToWandering) {
  StartWith(1);
  ShowSongBlock(0);
  int slot = SlotOfModel(0);
  RecallShownBlocks();
  // The test does not fix which wandering state is taken; 30 to 69 are all accepted.
  EXPECT_GE(player.blocks.block_slots[slot].state, 30);
  EXPECT_LT(player.blocks.block_slots[slot].state, 70);
  EXPECT_EQ(player.blocks.block_slots[slot].target_z, 0.0f);
}

TEST_F(Blocks, WithNothingPlayingBlocksLineUpByNumber) {
  StartWith(6);
  // No song has been started, and 300 updates give the blocks time to settle: model 5 at z 5, the
  // blanks behind it at 32.
  for (int i = 0; i < 300; i++) UpdateBlocks();
  const SceneObject* five = player.blocks.block_slots[SlotOfModel(5)].object;
  EXPECT_NEAR(five->position.x, 0, 0.01);
  EXPECT_NEAR(five->position.y, 0, 0.01);
  EXPECT_NEAR(five->position.z, 5, 0.01);
  const SceneObject* blank = player.blocks.block_slots[SlotOfModel(MODEL_BLANK)].object;
  EXPECT_NEAR(blank->position.z, 32, 0.01);
  // The drawn position is 100 further away.
  EXPECT_NEAR(five->matrix._43, 105, 0.1);
}

TEST_F(Blocks, LeftClickOnTheShownBlockPlaysTheNextSong) {
  StartWith(3);
  player.songs.current_entry = player.songs.program_head;
  PlayCurrent();
  int shown = SlotOfModel(0);
  ASSERT_EQ(player.blocks.block_slots[shown].state, BLOCK_SHOWN);
  for (int i = 0; i < BLOCK_SLOTS; i++)
    if (player.blocks.block_slots[i].object) SetBlockScreenBox(i, 0, 0, 1, 1);
  SetBlockScreenBox(shown, 100, 40, 150, 90);
  // The request waits for the next frame, which carries out the pick; pick_button back at 0 shows
  // that it was used up.
  RequestPick(120, 60, 1);
  PlayerFrame();
  EXPECT_EQ(player.songs.current_entry->position, 1);
  EXPECT_EQ(player.blocks.pick_button, 0);
}

TEST_F(Blocks, TheDrawnShownBlockIsPickedAtTheCentreOfTheView) {
  playertest::SongRecipe longer;
  // The song has to outlast the 120 frames below, so that the step to position 1 comes from the
  // click and not from the song ending.
  longer.notes = 40;  // 20 s
  ASSERT_NE(Start(Song("long.mid", longer) + " " + Song("next.mid")), nullptr);
  PlayCurrent();
  int shown = SlotOfModel(0);
  for (int i = 0; i < 120; i++) Frame();  // rendered frames: the block comes forward
  ASSERT_EQ(player.blocks.block_slots[shown].state, BLOCK_SHOWN);
  EXPECT_NEAR(player.blocks.block_slots[shown].object->position.z, -70, 1);
  // Its projected corners surround the centre of the 256 x 128 view.
  const D3DTLVERTEX* c = (const D3DTLVERTEX*)player.blocks.block_slots[shown].object->owned_block;
  float min_x = 1e9f, max_x = -1e9f;
  for (int k = 0; k < 8; k++) min_x = std::min(min_x, c[k].sx), max_x = std::max(max_x, c[k].sx);
  EXPECT_LT(min_x, 128);
  EXPECT_GT(max_x, 128);
  // With the client area as large as the view, the click at 128, 64 lands on the view's centre
  // without scaling.
  engine.client_rect = {0, 0, 256, 128};
  PlayerWindowHook(window_, WM_LBUTTONDOWN, 0, MakeLParam(128, 64));
  PlayerFrame();
  EXPECT_EQ(player.songs.current_entry->position, 1);
}

TEST_F(Blocks, LeftClickOnANumberBlockPlaysItsSong) {
  StartWith(3);
  for (int i = 0; i < BLOCK_SLOTS; i++)
    if (player.blocks.block_slots[i].object) SetBlockScreenBox(i, 0, 0, 1, 1);
  SetBlockScreenBox(SlotOfModel(2), 10, 10, 40, 40);
  RequestPick(20, 20, 1);
  // Called directly, without a frame. Nothing was playing before, so the click has to choose the
  // song and start it as well.
  PickBlock(1);
  ASSERT_NE(player.songs.current_entry, nullptr);
  EXPECT_EQ(player.songs.current_entry->position, 2);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
}

// Button 2 is the right one. The clicks that must change nothing come first: 20, 20 lies in the
// other block's box and 200, 100 in none. Only then does 120, 60 hit the shown block, which stops
// the song and turns auto play off.
TEST_F(Blocks, RightClickStopsOnlyOnTheShownBlock) {
  StartWith(2);
  PlayCurrent();
  int shown = SlotOfModel(0), other = SlotOfModel(1);
  for (int i = 0; i < BLOCK_SLOTS; i++)
    if (player.blocks.block_slots[i].object) SetBlockScreenBox(i, 0, 0, 1, 1);
  SetBlockScreenBox(other, 10, 10, 40, 40);
  SetBlockScreenBox(shown, 100, 40, 150, 90);
  RequestPick(20, 20, 2);
  PickBlock(2);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  RequestPick(200, 100, 2);  // on nothing
  PickBlock(2);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  RequestPick(120, 60, 2);
  PickBlock(2);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_EQ(player.songs.auto_play, AUTO_OFF);
}

TEST_F(Blocks, OfOverlappingBlocksTheNearestIsPicked) {
  StartWith(2);
  for (int i = 0; i < BLOCK_SLOTS; i++)
    if (player.blocks.block_slots[i].object) SetBlockScreenBox(i, 0, 0, 1, 1);
  int a = SlotOfModel(0), b = SlotOfModel(1);
  SetBlockScreenBox(a, 10, 10, 60, 60);
  SetBlockScreenBox(b, 20, 20, 70, 70);
  player.blocks.block_slots[a].object->position.z = 50;
  player.blocks.block_slots[b].object->position.z = 20;
  // The point 30, 30 lies in both boxes, so depth decides: z 20 is nearer than z 50, and song 1
  // wins.
  RequestPick(30, 30, 1);
  PickBlock(1);
  EXPECT_EQ(player.songs.current_entry->position, 1);
}

TEST_F(Blocks, LoweringTheBlockCountRetiresWanderingBlocksGradually) {
  StartWith(0, "-wb70");
  ASSERT_EQ(CountBlocks(1), 70);
  player.settings.max_blocks = 6;
  int previous = CountBlocks(1), steps = 0;
  // The frame limit makes a count that stops falling fail the test instead of looping forever.
  for (int frame = 0; frame < 3000 && CountBlocks(1) > 6; frame++) {
    PlayerFrame();
    int now = CountBlocks(1);
    EXPECT_GE(previous - now, 0);
    // At most one block may go per frame, so the fall from 70 to 6 takes exactly 64 steps.
    EXPECT_LE(previous - now, 1) << "frame " << frame;
    if (now < previous) steps++;
    previous = now;
  }
  EXPECT_EQ(CountBlocks(1), 6);
  EXPECT_EQ(steps, 64);
  // Runs on to show that the count stays at 6 once the limit is reached.
  for (int frame = 0; frame < 500; frame++) PlayerFrame();
  EXPECT_EQ(CountBlocks(1), 6);
}

TEST_F(Blocks, LeavingBlocksAreRemovedPastTheBack) {
  StartWith(0, "-wb6");
  RetireBlock(0);
  int leaving = -1;
  // The leaving block is found by its state, without assuming which slot RetireBlock chose.
  for (int i = 0; i < BLOCK_SLOTS; i++)
    if (player.blocks.block_slots[i].object && player.blocks.block_slots[i].state == BLOCK_LEAVING)
      leaving = i;
  ASSERT_GE(leaving, 0);
  for (int i = 0; i < 400 && player.blocks.block_slots[leaving].object; i++) UpdateBlocks();
  EXPECT_EQ(player.blocks.block_slots[leaving].object, nullptr);
}

// Channel activity: the timer driver makes the blocks twitch; the other drivers do not.
class BlockChannels : public Blocks, public ::testing::WithParamInterface<int> {};

TEST_P(BlockChannels, OnlyTheTimerDriverMovesBlocksWithTheChannels) {
  StartWith(1, "-we" + std::to_string(GetParam()));
  // Confirms that the -we option selected the driver under test before anything is judged by it.
  ASSERT_EQ(player.songs.driver, GetParam());
  PlayCurrent();
  ASSERT_TRUE(IsPlaying());
  sequencer.note_on_level[0] = 100;
  sequencer.note_on_extra[0] = 7;
  sequencer.tempo_bpm = 200;
  int slot = OccupiedSlots()[0];
  // Angles start from 0 so that the values below show the effect of a single update.
  player.blocks.block_slots[slot].angle_x = 0;
  player.blocks.block_slots[slot].angle_y = 0;
  UpdateBlocks();
  if (GetParam() == DRIVER_TIMER) {
    // The level drops from 100 to 99 before it is used: 8 * 99 + 34 = 826, which the mask leaves
    // alone because it only wraps at 4096.
    EXPECT_EQ(player.blocks.block_slots[slot].angle_x, (8 * 99 + 34) & 4095);
    EXPECT_EQ(player.blocks.block_slots[slot].angle_y, 50);
    EXPECT_EQ(sequencer.note_on_level[0].load(), 99);
  } else {
    EXPECT_EQ(player.blocks.block_slots[slot].angle_x, 34);  // the base spin only
    EXPECT_EQ(player.blocks.block_slots[slot].angle_y, 0);
    // The level stays at 100, since the update lowers it only under the timer driver.
    EXPECT_EQ(sequencer.note_on_level[0].load(), 100);
  }
}

// The casts match the int parameter of BlockChannels, which GetParam() also writes into the -we
// option.
INSTANTIATE_TEST_SUITE_P(Drivers, BlockChannels,
                         ::testing::Values((int)DRIVER_STREAM, (int)DRIVER_TIMER, (int)DRIVER_MCI));

}  // namespace
