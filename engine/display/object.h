// Scene objects: the fixed pool of 512 models and sprites that a frame draws, their setters and
// default draw routines, the scene's base matrix and the small matrix toolkit (rotations in
// steps of 1/4096 turn through sine_table, translation, point transformation).
#pragma once
#include <cstdint>
#include "engine/platform/d3d.h"
#include "engine/platform/wintypes.h"

struct IDirectDrawSurface;

constexpr int OBJECT_SLOTS = 512;

// SceneObject flags; 0 = slot free.
enum : uint32_t {
  OBJ_USED = 0x1,
  OBJ_VISIBLE = 0x2,
  OBJ_WORLD_MATRIX = 0x4,  // model: matrix is the whole world transform
  OBJ_FIXED_DEPTH = 0x8,   // sort depth is depth_bias alone
  OBJ_SCREEN_COORDS = 0x10,  // sprite: positions are pixels from the top-left corner
  OBJ_ONE_SHOT = 0x20,     // released right after it has been drawn
  OBJ_MODEL = 0x40,
  OBJ_SPRITE = 0x80,
};

struct SceneObject;
typedef int (*ObjectDrawRoutine)(SceneObject* object);

struct SceneObject {
  uint32_t flags;
  D3DVECTOR position;  // as last set by SetObjectPosition
  float depth_bias;
  float depth;         // computed each frame by SortObjects; larger is farther
  SceneObject* next;   // link of the per-frame depth lists
  void* owned_block;   // pool block freed with the object, or null
  ObjectDrawRoutine draw;
  // A model's matrix and a sprite's blit fields share their storage: an object keeps its kind.
  union {
    D3DMATRIX matrix;
    struct {
      int32_t screen_x, screen_y;           // destination top-left corner
      int32_t screen_right, screen_bottom;  // recomputed at each draw
      RECT src_rect;
      int32_t width, height;                // destination size
      uint32_t blt_flags;
      IDirectDrawSurface* surface;
    };
  };
  void* vertices;
  uint16_t* indices;
  int16_t vertex_count;
  int16_t index_count;       // 3 per triangle
  uint16_t vertex_type;      // D3DVT_
  uint16_t blend_key;        // low byte SRCBLEND, high byte DESTBLEND; 0 = ONE, ZERO
  D3DMATERIALHANDLE material_handle;
  D3DTEXTUREHANDLE texture_handle;  // 0 = untextured
};

// The object pool and what every model is drawn under.
struct ObjectPoolState {
  SceneObject object_pool[OBJECT_SLOTS];
  int object_count;  // slots ever handed out from the start of the pool
  SceneObject* free_stack[OBJECT_SLOTS];
  int free_stack_depth;
  // Every model without OBJ_WORLD_MATRIX is drawn under it: world = matrix × base_matrix.
  D3DMATRIX base_matrix;
  // The blend_key last applied within the current scene.
  uint16_t blend_cache;
};
extern ObjectPoolState objects;

// ResetEngineState: every slot free, the stack empty, no slot handed out, base_matrix the
// identity, no blend key applied.
void ObjectPoolReset();

SceneObject* AllocObject();
SceneObject* CreateObject(uint32_t flags);
void ReleaseObject(SceneObject* object);
void ReleaseAllObjects();

int SetObjectPosition(SceneObject* object, float x, float y, float z);
void SetObjectTexture(SceneObject* object, int texture, int material);
void SetObjectModel(SceneObject* object, void* vertices, int vertex_count, uint16_t* indices,
                    int triangle_count, int vertex_type);
void SetObjectSprite(SceneObject* object, int width, int height, int source_left, int source_top,
                     int source_width, int source_height);
void SetObjectBuffer(SceneObject* object, void* block);
void SetObjectDraw(SceneObject* object, ObjectDrawRoutine routine);

void SetIdentity(D3DMATRIX* matrix);
// M ← M × R for a rotation by angle (1/4096 turn; only its low 12 bits count).
void RotateMatrixX(D3DMATRIX* matrix, int angle);
void RotateMatrixY(D3DMATRIX* matrix, int angle);
void RotateMatrixZ(D3DMATRIX* matrix, int angle);
void TranslateMatrix(D3DMATRIX* matrix, float dx, float dy, float dz);
// out = in × matrix with the translation row (w = 1, no division). out may be in.
void TransformPoint(const D3DMATRIX* matrix, D3DVECTOR* out, const D3DVECTOR* in);

int DrawModel(SceneObject* object);
int DrawSprite(SceneObject* object);
