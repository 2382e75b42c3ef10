// The song-block scene: up to 96 cubes showing song numbers, spawned and retired at random,
// wandering and twitching with the MIDI channels while a song plays, lined up by number while
// nothing plays, brought forward for the playing song, and picked by mouse clicks. Also the
// player's frame routine.
#include <cstring>

#include "app/player.h"
#include "engine/display/display.h"
#include "engine/frame/engine.h"
#include "engine/frame/pool.h"
#include "engine/frame/random.h"
#include "engine/midi/midi.h"

// The eight corners that picking projects, in the D3DVERTEX layout (only x, y, z set).
static const D3DVERTEX block_corners[8] = {
    {-14, 14, -14, 0, 0, 0, 0, 0}, {14, 14, -14, 0, 0, 0, 0, 0},  {-14, -14, -14, 0, 0, 0, 0, 0},
    {14, -14, -14, 0, 0, 0, 0, 0}, {-14, 14, 14, 0, 0, 0, 0, 0},  {14, 14, 14, 0, 0, 0, 0, 0},
    {-14, -14, 14, 0, 0, 0, 0, 0}, {14, -14, 14, 0, 0, 0, 0, 0},
};

// This holds eight D3DTLVERTEX of 32 bytes each, 8 * 32 = 256, one per entry of block_corners.
// BlockDraw writes them and PickBlock reads them back.
enum : int { BLOCK_BUFFER_SIZE = 256 };

void ResetSceneTables() {
  memset(player.scene.player_models, 0, sizeof player.scene.player_models);
  memset(player.scene.player_sprites, 0, sizeof player.scene.player_sprites);
  memset(player.scene.player_table_storage, 0, sizeof player.scene.player_table_storage);
  for (int i = 0; i < PLAYER_TABLES; i++)
    player.scene.player_tables[i] = {player.scene.player_table_storage[i], DATA_INT16, 0,
                                     PLAYER_TABLE_SIZE};
}

// The model record of a block model index through data table 0; null when the scene has none.
static const ModelRecord* BlockModel(int index) {
  const DataTable& table = player.scene.player_tables[0];
  // The index is checked against the storage size as well as element_count, because the next line
  // reads player_table_storage directly.
  if (index < 0 || index >= table.element_count || index >= PLAYER_TABLE_SIZE) return nullptr;
  int number = player.scene.player_table_storage[0][index];
  return number >= 0 && number < PLAYER_MODELS ? &player.scene.player_models[number] : nullptr;
}

// A non-zero argument limits the count to slots whose state is not negative, the same condition
// RetireBlock sets for a block it may send away.
int CountBlocks(int wandering_only) {
  int n = 0;
  for (const BlockSlot& s : player.blocks.block_slots)
    if (s.object && (!wandering_only || s.state >= 0)) n++;
  return n;
}

// Copies of one number count separately, and so do the digit blocks of ShowSongBlock, so the
// result can exceed the count of different numbers in view.
int CountNumberBlocks() {
  int n = 0;
  for (const BlockSlot& s : player.blocks.block_slots)
    if (s.object && s.model < 32 && s.state != BLOCK_LEAVING) n++;
  return n;
}

// Skips n occupied slots, whatever their state, then sends off the first block after them whose
// state is not negative. If there is none, nothing changes. The object stays alive here:
// UpdateBlocks eases it out and releases it.
void RetireBlock(int n) {
  int i = 0;
  for (int skipped = 0; i < BLOCK_SLOTS && skipped < n; i++)
    if (player.blocks.block_slots[i].object) skipped++;
  for (; i < BLOCK_SLOTS; i++) {
    BlockSlot& s = player.blocks.block_slots[i];
    if (!s.object || s.state < 0) continue;
    s.target_x = RandomNext() % 2 == 0 ? 80.0f : -80.0f;
    s.target_y = (float)(RandomNext() % 10 - 5);
    // The target lies beyond the -120 at which UpdateBlocks releases a block, because easing only
    // approaches its target. From z = 0 with ease 20 the crossing takes about 50 frames.
    s.target_z = -130.0f;
    s.ease = 20.0f;
    s.state = BLOCK_LEAVING;
    return;
  }
}

// Returns the slot used, or -1 without a device, a free slot or an object. A negative m gives the
// blank model at the origin, and an m above 33 a random one of 34.
int SpawnBlock(int m) {
  if (!display.device) return -1;  // blocks are 3D models: none without a 3D device
  // Each pass retires at most one block, so after the limit is lowered sharply the surplus goes
  // over several calls. The test is "more than", so the new block can bring the count to one above
  // the limit.
  for (int i = 0; i < 3; i++) {
    int k = CountBlocks(1);
    if (k > player.settings.max_blocks) RetireBlock(RandomNext() % k);
  }
  int slot = -1;
  for (int i = 0; i < BLOCK_SLOTS && slot < 0; i++)
    if (!player.blocks.block_slots[i].object) slot = i;
  if (slot < 0) return -1;
  if (m > 33) m = RandomNext() % 34;
  int index = m < 0 ? MODEL_BLANK : m;

  SceneObject* object = CreateObject(OBJ_MODEL | OBJ_VISIBLE);
  if (!object) return -1;
  if (const ModelRecord* model = BlockModel(index)) {
    SetObjectModel(object, model->vertices, model->vertex_count, model->triangles,
                   model->triangle_count, model->vertex_type);
    SetObjectTexture(object, model->texture, model->material);
  } else {
    // Without a model record the block still lives and moves. BlockDraw projects its corners, then
    // returns before drawing because there are no vertices.
    SetObjectModel(object, nullptr, 0, nullptr, 0, D3DVT_VERTEX);
  }
  float sign = RandomNext() % 2 == 1 ? 1.0f : -1.0f;
  float magnitude = (float)(50 + RandomNext() % 80);
  if (m < 0) SetObjectPosition(object, 0, 0, 0);
  else SetObjectPosition(object, sign * magnitude, (float)(RandomNext() % 10 - 5), -100.0f);
  SetObjectDraw(object, BlockDraw);
  SetObjectBuffer(object, PoolAllocZeroed(BLOCK_BUFFER_SIZE));

  BlockSlot& s = player.blocks.block_slots[slot];
  s.object = object;
  s.model = index;
  s.angle_x = s.angle_y = s.angle_z = 0;
  // A positive state is also the odds of a new target: UpdateBlocks picks one with a chance of 1
  // in state per frame, here 1 in 30 to 1 in 69.
  s.state = 30 + RandomNext() % 40;
  s.target_x = s.target_y = s.target_z = 0;
  s.ease = 25.0f;
  return slot;
}

void ClearBlocks() {
  for (BlockSlot& s : player.blocks.block_slots) {
    if (s.object) ReleaseObject(s.object);
    s = BlockSlot{};
  }
}

// Only the depth target is reset. The block keeps its x and y targets until UpdateBlocks draws new
// random ones.
void RecallShownBlocks() {
  for (BlockSlot& s : player.blocks.block_slots)
    if (s.object && s.state == BLOCK_SHOWN) {
      s.state = 30 + RandomNext() % 40;
      s.target_z = 0;
    }
}

static void ShowSpawned(int index, float x, float y, float z) {
  int slot = SpawnBlock(index);
  if (slot < 0) return;
  BlockSlot& s = player.blocks.block_slots[slot];
  s.state = BLOCK_SHOWN;
  s.target_x = x, s.target_y = y, s.target_z = z;
}

// Model index i shows the number i + 1, so digits 1 to 9 map to 0 to 8, and zero needs a model of
// its own.
static int DigitIndex(int d) { return d == 0 ? MODEL_ZERO : d - 1; }

// p counts from 0. Below 32 one block shows the whole number, and a block already present is
// reused, even one that is leaving.
void ShowSongBlock(int p) {
  RecallShownBlocks();
  if (p < 32) {
    for (BlockSlot& s : player.blocks.block_slots)
      if (s.object && s.model == p) {
        s.state = BLOCK_SHOWN;
        s.target_x = 0, s.target_y = 0, s.target_z = -70;
        return;
      }
    ShowSpawned(p, 0, 0, -60);
    return;
  }
  int n = p + 1, t = n / 10;
  // Two blocks suffice while the part before the last digit is at most 32, the highest number
  // block. For p = 254, n = 255 and t = 25: model 24 shows 25 and model 4 shows 5. At 330 that
  // part would be 33, so three single digits are used.
  if (n < 330) {
    ShowSpawned(t - 1, -30, 0, -60);
    ShowSpawned(DigitIndex(n % 10), 30, 0, -60);
  } else {
    ShowSpawned(n / 100 - 1, -60, 0, -40);
    ShowSpawned(DigitIndex(t % 10), 0, 0, -40);
    ShowSpawned(DigitIndex(n % 10), 60, 0, -40);
  }
}

// Lowers a per-channel level by one without losing a value the timer thread stores meanwhile.
static void Decay(std::atomic<uint8_t>& level) {
  uint8_t v = level.load();
  // A failed exchange reloads v with the value just stored, so the step is retried from there.
  // Stopping at 0 keeps the byte from wrapping to 255.
  while (v > 0 && !level.compare_exchange_weak(v, (uint8_t)(v - 1))) {
  }
}

void UpdateBlocks() {
  const bool playing = IsPlaying() != 0;
  if (player.songs.driver == DRIVER_TIMER && playing) {
    // A tempo of 120 gives (120 - 50) / 3 = 23 angle units per frame, and anything below 56 gives
    // 1.
    int spin = (sequencer.tempo_bpm.load() - 50) / 3;
    if (sequencer.tempo_bpm.load() < 50) spin = 0;
    if (spin < 1) spin = 1;
    for (int c = 0; c < MIDI_CHANNELS; c++) {
      Decay(sequencer.note_on_level[c]);
      Decay(sequencer.note_off_level[c]);
    }
    int k = 0;
    for (BlockSlot& s : player.blocks.block_slots) {
      if (!s.object) continue;
      // The x and z angles are overwritten from the levels each frame, so the fixed steps added
      // below do not build up here; only angle_y accumulates. k counts occupied slots, so the 1st
      // and 17th blocks share a channel, and a released block shifts the later ones to other
      // channels.
      s.angle_x = 8 * sequencer.note_on_level[k].load();
      s.angle_z = 8 * sequencer.note_on_extra[k].load();
      s.angle_y += spin;
      k = (k + 1) & 15;
    }
  }
  for (int i = 0; i < BLOCK_SLOTS; i++) {
    BlockSlot& s = player.blocks.block_slots[i];
    SceneObject* o = s.object;
    if (!o) continue;
    // The matrix is rebuilt from the stored angles each frame. It takes the position before this
    // frame's move, so the drawing trails the position by one step.
    SetIdentity(&o->matrix);
    s.angle_x += 34;
    RotateMatrixX(&o->matrix, s.angle_x);
    s.angle_z += 11;
    RotateMatrixZ(&o->matrix, s.angle_z);
    RotateMatrixY(&o->matrix, s.angle_y);
    TranslateMatrix(&o->matrix, o->position.x, o->position.y, o->position.z + 100.0f);
    // Only the low 12 bits of an angle count; keep the numbers small.
    s.angle_x &= 4095, s.angle_y &= 4095, s.angle_z &= 4095;
    // Leaving blocks move even while nothing plays; otherwise they would never reach the release
    // depth.
    if (s.state == BLOCK_LEAVING || playing) {
      o->position.x += (s.target_x - o->position.x) / s.ease;
      o->position.y += (s.target_y - o->position.y) / s.ease;
      o->position.z += (s.target_z - o->position.z) / s.ease;
      // The state >= 1 test also keeps the modulus from being zero or negative.
      if (s.state >= 1 && RandomNext() % s.state == 3) {
        s.target_x = (float)(RandomNext() % 240 - 120);
        s.target_y = (float)(RandomNext() % 120 - 60);
        s.target_z = (float)(RandomNext() % 200);
        s.ease = (float)(3 + RandomNext() % 10);
      }
      if (o->position.z < -120.0f) {
        ReleaseObject(o);
        s = BlockSlot{};
      }
    } else {
      // Blocks gather at x = y = 0 with their model index as depth, closing an eighth of the gap
      // per frame. Their targets are left alone, so when play resumes they head for the old ones
      // at this gentler ease.
      s.ease = 20.0f;
      o->position.x += (0.0f - o->position.x) / 8.0f;
      o->position.y += (0.0f - o->position.y) / 8.0f;
      o->position.z += ((float)s.model - o->position.z) / 8.0f;
    }
  }
}

void PlayerFrame() {
  UpdateBlocks();
  DrawStatusLine0();
  if (player.songs.program_count > 0) HandlePlayerInput();
  if (RandomNext() % 99 < 4) {
    int k = CountBlocks(1);
    if (k > player.settings.max_blocks) RetireBlock(RandomNext() % k);
  }
  if (RandomNext() % 299 == 7) {
    int a = CountNumberBlocks();
    if (a < player.songs.program_count) {
      if (player.songs.program_count >= 32) {
        SpawnBlock(RandomNext() % 32);
      } else {
        // With 5 programs and blocks for 1 and 3, a = 2 and r is 0 to 2. For r = 1 the loop passes
        // 0, skips 1 and spawns 2. Duplicates only raise a and shorten the range, so a match
        // exists.
        int r = RandomNext() % (player.songs.program_count - a);
        // The r-th program number (from 0) that has no number block.
        for (int number = 0; number < player.songs.program_count; number++) {
          bool shown = false;
          for (const BlockSlot& s : player.blocks.block_slots)
            if (s.object && s.model == number && s.state != BLOCK_LEAVING) shown = true;
          if (!shown && r-- == 0) {
            SpawnBlock(number);
            break;
          }
        }
      }
    }
  }
  if (player.blocks.pick_button) {
    PickBlock(player.blocks.pick_button);
    player.blocks.pick_button = 0;
  }
  // The desktop's media controls follow what this frame did (and what the drivers did).
  PlayerMediaPublish();
}

// Only records the click; PlayerFrame acts on it once and clears the button. A second click before
// that replaces the first. With a 640 wide buffer in a 1280 wide client area, x = 500 becomes 250.
// An empty client area skips the scaling, which would divide by zero.
void RequestPick(int x, int y, int button) {
  // The click is scaled from the client area to the back buffer the blocks are projected
  // into (the configured size; in full screen fitted into the display mode when larger).
  int w = engine.client_rect.right - engine.client_rect.left;
  int h = engine.client_rect.bottom - engine.client_rect.top;
  player.blocks.pick_x = w > 0 ? x * engine.width / w : x;
  player.blocks.pick_y = h > 0 ? y * engine.height / h : y;
  player.blocks.pick_button = button;
}

// Tests the click against the screen rectangle around each block's corners as BlockDraw last
// projected them, so a click beside a tilted cube can still hit. Among overlapping blocks the
// smallest z wins, and on a tie the lower slot.
void PickBlock(int button) {
  int hit = -1;
  float hit_z = 0;
  for (int i = 0; i < BLOCK_SLOTS; i++) {
    const BlockSlot& s = player.blocks.block_slots[i];
    if (!s.object || s.state == BLOCK_LEAVING || !s.object->owned_block) continue;
    const D3DTLVERTEX* corners = (const D3DTLVERTEX*)s.object->owned_block;
    float min_x = corners[0].sx, max_x = corners[0].sx, min_y = corners[0].sy, max_y = corners[0].sy;
    for (int c = 1; c < 8; c++) {
      if (corners[c].sx < min_x) min_x = corners[c].sx;
      if (corners[c].sx > max_x) max_x = corners[c].sx;
      if (corners[c].sy < min_y) min_y = corners[c].sy;
      if (corners[c].sy > max_y) max_y = corners[c].sy;
    }
    // The strict comparisons mean that a rectangle without area, such as that of a zeroed buffer,
    // is never hit.
    if (!(min_x < player.blocks.pick_x && player.blocks.pick_x < max_x &&
          min_y < player.blocks.pick_y && player.blocks.pick_y < max_y))
      continue;
    if (hit < 0 || s.object->position.z < hit_z) {
      hit = i;
      hit_z = s.object->position.z;
    }
  }
  if (hit < 0) return;
  BlockSlot& s = player.blocks.block_slots[hit];
  s.angle_x = s.angle_y = s.angle_z = 0;
  if (button == 1) {
    if (s.state == BLOCK_SHOWN) {
      PlayNext();
    } else if (s.model < 32) {
      SongEntry* chosen = nullptr;
      for (SongEntry* e = player.songs.program_head; e && !chosen; e = e->next)
        if (e->song >= 0 && e->position == s.model) chosen = e;
      // When no loaded entry has this position, play starts from the head of the program.
      player.songs.current_entry = chosen ? chosen : player.songs.program_head;
      PlayCurrent();
    }
  } else if (button == 2) {
    if (s.state == BLOCK_SHOWN) StopPlayback();
  }
}

// Returns 1 when the block was drawn or had nothing to draw, and 0 when the device, driver or
// buffer is absent or the draw call fails.
int BlockDraw(SceneObject* object) {
  IDirect3DDevice2* dev = display.device;
  IDirect3DViewport2* view = display.viewport;
  if (!dev || !view || !d3d_driver) return 0;
  D3DMATRIX identity;
  SetIdentity(&identity);
  d3d_driver->SetTransform(dev, D3DTRANSFORMSTATE_WORLD, &identity);
  d3d_driver->MultiplyTransform(dev, D3DTRANSFORMSTATE_WORLD, &object->matrix);
  if (!object->owned_block) return 0;
  D3DTRANSFORMDATA data = {};
  data.dwSize = sizeof data;
  data.lpIn = const_cast<D3DVERTEX*>(block_corners);
  data.dwInSize = sizeof(D3DVERTEX);
  data.lpOut = object->owned_block;
  data.dwOutSize = sizeof(D3DTLVERTEX);
  data.dwClip = D3DCLIP_LEFT | D3DCLIP_RIGHT | D3DCLIP_TOP | D3DCLIP_BOTTOM | D3DCLIP_FRONT |
                D3DCLIP_BACK;
  DWORD offscreen = 0;
  // The corners are projected before the early returns below, so PickBlock gets current ones even
  // for a block that is not drawn. offscreen is non-zero only when all eight lie out of view, so a
  // partly visible cube is still drawn.
  d3d_driver->TransformVertices(view, 8, &data, D3DTRANSFORM_CLIPPED, &offscreen);
  if (offscreen) return 1;
  d3d_driver->SetRenderState(dev, D3DRENDERSTATE_TEXTUREHANDLE, object->texture_handle);
  d3d_driver->SetLightState(dev, D3DLIGHTSTATE_MATERIAL, object->material_handle);
  if (!object->vertices || object->index_count <= 0) return 1;
  return d3d_driver->DrawIndexedPrimitive(dev, D3DPT_TRIANGLELIST, object->vertex_type,
                                          object->vertices, (DWORD)object->vertex_count,
                                          object->indices, (DWORD)object->index_count, D3DDP_WAIT) ==
         0;
}
