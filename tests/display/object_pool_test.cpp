// The object pool, the setters and the matrix toolkit.
#include <gtest/gtest.h>

#include "engine/display/object.h"
#include "engine/display/sine_table.h"
#include "engine/frame/engine.h"
#include "engine/frame/pool.h"

namespace {

// These tests need no display or device, just the engine state and an empty pool.
class ObjectPool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 256 x 128 size matters: sprite positions are measured from its centre, (128, 64).
    ResetEngineState(256, 128, 16, 0);
    ReleaseAllObjects();
  }
};

TEST_F(ObjectPool, CreateSetsKindDefaultsAndKeepsTheRest) {
  SceneObject* m = CreateObject(OBJ_MODEL | OBJ_VISIBLE);
  ASSERT_EQ(m, &objects.object_pool[0]);
  // CreateObject adds OBJ_USED to the caller's flags; a released record has flags 0.
  EXPECT_EQ(m->flags, OBJ_MODEL | OBJ_VISIBLE | OBJ_USED);
  EXPECT_EQ(m->draw, DrawModel);
  EXPECT_EQ(m->matrix._11, 1.0f);
  EXPECT_EQ(m->matrix._41, 0.0f);
  SceneObject* s = CreateObject(OBJ_SPRITE);
  EXPECT_EQ(s, &objects.object_pool[1]);
  EXPECT_EQ(s->draw, DrawSprite);
  EXPECT_EQ(objects.object_count, 2);
}

TEST_F(ObjectPool, ReleasedRecordsAreReusedLastReleasedFirst) {
  SceneObject* a = CreateObject(OBJ_MODEL);
  SceneObject* b = CreateObject(OBJ_MODEL);
  SceneObject* c = CreateObject(OBJ_MODEL);
  // Released records go on a stack: a is pushed first and c second, so c comes back first.
  ReleaseObject(a);
  ReleaseObject(c);
  EXPECT_EQ(a->flags, 0u);
  EXPECT_EQ(CreateObject(OBJ_SPRITE), c);
  EXPECT_EQ(CreateObject(OBJ_SPRITE), a);
  EXPECT_EQ(CreateObject(OBJ_SPRITE), &objects.object_pool[3]);  // stack empty: the next fresh slot
  (void)b;
}

TEST_F(ObjectPool, ReleaseAllStartsAgainAtTheFirstSlot) {
  for (int i = 0; i < 5; i++) CreateObject(OBJ_MODEL);
  // This leaves slot 2 on the free stack. If ReleaseAllObjects did not empty the stack, the next
  // object would get slot 2 and not slot 0.
  ReleaseObject(&objects.object_pool[2]);
  ReleaseAllObjects();
  EXPECT_EQ(objects.object_count, 0);
  EXPECT_EQ(objects.free_stack_depth, 0);
  for (int i = 0; i < 5; i++) EXPECT_EQ(objects.object_pool[i].flags, 0u);
  EXPECT_EQ(CreateObject(OBJ_MODEL), &objects.object_pool[0]);
}

TEST_F(ObjectPool, OwnedBlockIsFreedWithTheObject) {
  SceneObject* o = CreateObject(OBJ_MODEL);
  // The count is compared with this baseline, so blocks allocated elsewhere do not disturb the
  // test.
  const int live = PoolLiveCount();
  // The object takes over the block: ReleaseObject frees it and clears the pointer.
  SetObjectBuffer(o, PoolAllocZeroed(256));
  EXPECT_EQ(PoolLiveCount(), live + 1);
  ReleaseObject(o);
  EXPECT_EQ(o->owned_block, nullptr);
  EXPECT_EQ(PoolLiveCount(), live);
  ReleaseObject(o);  // a second release of a free record changes nothing
  // Were the record pushed twice, two later objects would share it.
  EXPECT_EQ(objects.free_stack_depth, 1);
}

TEST_F(ObjectPool, FullPoolGivesNull) {
  for (int i = 0; i < OBJECT_SLOTS; i++) ASSERT_NE(CreateObject(OBJ_MODEL), nullptr);
  EXPECT_EQ(CreateObject(OBJ_MODEL), nullptr);
  // Once every fresh slot is used, a released record is the one way to get another object.
  ReleaseObject(&objects.object_pool[7]);
  EXPECT_EQ(CreateObject(OBJ_MODEL), &objects.object_pool[7]);
}

struct SpriteCase {
  uint32_t flags;
  int width, height;
  float x, y;
  int screen_x, screen_y;
};

// Without OBJ_SCREEN_COORDS the position is the sprite's centre, measured from the screen centre
// with y upwards. For 256 x 20 at (0, -54), x is 128 - 128 = 0 and y is 64 + 54 - 10 = 108. With
// the flag, the position is the top left corner, cut to whole pixels.
TEST_F(ObjectPool, SpritePositions) {
  const SpriteCase cases[] = {
      {OBJ_SPRITE, 256, 20, 0, -54, 0, 108},
      {OBJ_SPRITE, 256, 30, 0, 47, 0, 2},
      {OBJ_SPRITE, 31, 31, 1.9f, -1.9f, 114, 50},  // halves and positions toward zero
      {OBJ_SPRITE | OBJ_SCREEN_COORDS, 10, 10, 3.7f, -2.9f, 3, -2},
  };
  for (const SpriteCase& c : cases) {
    SceneObject* o = CreateObject(c.flags);
    SetObjectSprite(o, c.width, c.height, 0, 0, c.width, c.height);
    // The depth has no part in the screen position but is kept in position.z, by which sprites are
    // sorted.
    EXPECT_EQ(SetObjectPosition(o, c.x, c.y, 5.0f), 1);
    EXPECT_EQ(o->screen_x, c.screen_x) << c.width << "x" << c.height << " at " << c.x;
    EXPECT_EQ(o->screen_y, c.screen_y) << c.width << "x" << c.height << " at " << c.y;
    EXPECT_EQ(o->position.z, 5.0f);
  }
}

TEST_F(ObjectPool, ModelPositionWritesTheTranslationUnlessWorldMatrix) {
  SceneObject* m = CreateObject(OBJ_MODEL);
  SetObjectPosition(m, 1, 2, 3);
  EXPECT_EQ(m->matrix._41, 1.0f);
  EXPECT_EQ(m->matrix._42, 2.0f);
  EXPECT_EQ(m->matrix._43, 3.0f);
  SceneObject* w = CreateObject(OBJ_MODEL | OBJ_WORLD_MATRIX);
  SetObjectPosition(w, 1, 2, 3);
  EXPECT_EQ(w->position.y, 2.0f);
  // With OBJ_WORLD_MATRIX the setter stores the position and leaves the matrix alone; SortObjects
  // later writes the translation row from it.
  EXPECT_EQ(w->matrix._41, 0.0f);
  EXPECT_EQ(w->matrix._43, 0.0f);
}

TEST_F(ObjectPool, ModelSettersAndDrawRoutine) {
  SceneObject* m = CreateObject(OBJ_MODEL);
  uint16_t tris[6] = {0, 1, 2, 2, 1, 3};
  D3DVERTEX v[4] = {};
  SetObjectModel(m, v, 4, tris, 2, D3DVT_VERTEX);
  // The setter takes triangles and stores indices: 2 x 3 = 6.
  EXPECT_EQ(m->index_count, 6);
  EXPECT_EQ(m->vertex_count, 4);
  EXPECT_EQ(m->vertex_type, D3DVT_VERTEX);
  // The lambda captures nothing, so it converts to the plain function pointer that draw holds.
  auto custom = [](SceneObject*) { return 7; };
  SetObjectDraw(m, custom);
  EXPECT_EQ(m->draw(m), 7);
  // Null restores the default routine for the object's kind.
  SetObjectDraw(m, nullptr);
  EXPECT_EQ(m->draw, DrawModel);
  SceneObject* s = CreateObject(OBJ_SPRITE);
  SetObjectDraw(s, nullptr);
  EXPECT_EQ(s->draw, DrawSprite);
  // The source is given as left, top, width and height but stored as edges: 5 + 30 = 35 and 6 + 10
  // = 16. The drawn width, 40, is separate.
  SetObjectSprite(s, 40, 20, 5, 6, 30, 10);
  EXPECT_EQ(s->src_rect.left, 5);
  EXPECT_EQ(s->src_rect.top, 6);
  EXPECT_EQ(s->src_rect.right, 35);
  EXPECT_EQ(s->src_rect.bottom, 16);
  EXPECT_EQ(s->width, 40);
}

// Rows of a matrix compared with a tolerance for the table's rounding.
void ExpectRows(const D3DMATRIX& m, const float (&rows)[3][3]) {
  // Treats the matrix as consecutive floats, four to a row, so r = 2, c = 1 reads element 9, _32.
  // The fourth column and the translation row are not compared.
  const float* f = &m._11;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) EXPECT_NEAR(f[r * 4 + c], rows[r][c], 1e-6f) << r << "," << c;
}

TEST_F(ObjectPool, RotationsByTheTable) {
  D3DMATRIX m;
  SetIdentity(&m);
  // A full turn is 4096 steps, so 1024 is a quarter turn.
  RotateMatrixZ(&m, 1024);
  ExpectRows(m, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}});

  D3DMATRIX a, b;
  SetIdentity(&a);
  SetIdentity(&b);
  RotateMatrixX(&a, 4096 + 300);  // only the low 12 bits count
  RotateMatrixX(&b, 300);
  // Both angles reduce to the same table entry, so the results must agree bit for bit and need no
  // tolerance.
  EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
  SetIdentity(&a);
  SetIdentity(&b);
  RotateMatrixY(&a, -1);
  RotateMatrixY(&b, 4095);
  EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);

  SetIdentity(&m);
  RotateMatrixX(&m, 1024);
  ExpectRows(m, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}});
  SetIdentity(&m);
  RotateMatrixY(&m, 1024);
  ExpectRows(m, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}});
}

TEST_F(ObjectPool, RotationTurnsTheTranslationRowToo) {
  D3DMATRIX m;
  SetIdentity(&m);
  TranslateMatrix(&m, 10, 0, 0);
  RotateMatrixZ(&m, 1024);
  EXPECT_NEAR(m._41, 0.0f, 1e-5f);
  // The row (10, 0, 0) is multiplied by the rotation, whose first row is (0, -1, 0), which gives
  // (0, -10, 0).
  EXPECT_NEAR(m._42, -10.0f, 1e-5f);
  TranslateMatrix(&m, 1, 2, 3);
  EXPECT_NEAR(m._41, 1.0f, 1e-5f);
  EXPECT_NEAR(m._43, 3.0f, 1e-5f);
}

TEST_F(ObjectPool, TransformPointUsesRowVectors) {
  D3DMATRIX m;
  SetIdentity(&m);
  RotateMatrixZ(&m, 1024);
  TranslateMatrix(&m, 5, 6, 7);
  D3DVECTOR p = {1, 0, 0}, q;
  TransformPoint(&m, &q, &p);
  EXPECT_NEAR(q.x, 5.0f, 1e-6f);
  EXPECT_NEAR(q.y, 5.0f, 1e-6f);  // (1,0,0) turns to (0,-1,0), then moves by (5,6,7)
  EXPECT_NEAR(q.z, 7.0f, 1e-6f);
  // The input must be read in full before the output is written: with x already replaced by 5, y
  // would come out as -5 + 6 = 1.
  TransformPoint(&m, &p, &p);  // in place
  EXPECT_NEAR(p.y, 5.0f, 1e-6f);
}

}  // namespace
