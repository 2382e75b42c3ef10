// The object pool: a fixed array of 512 records with a stack of released ones, and the setters.
#include <cstring>

#include "engine/display/display_links.h"
#include "engine/display/material.h"
#include "engine/display/object.h"
#include "engine/frame/engine.h"
#include "engine/frame/pool.h"

ObjectPoolState objects;

// A fresh engine starts with no objects: every slot free and none handed out.
void ObjectPoolReset() {
  memset(&objects, 0, sizeof objects);
  SetIdentity(&objects.base_matrix);
}

SceneObject* AllocObject() {
  if (objects.free_stack_depth > 0) return objects.free_stack[--objects.free_stack_depth];
  if (objects.object_count >= OBJECT_SLOTS) return nullptr;
  return &objects.object_pool[objects.object_count++];
}

SceneObject* CreateObject(uint32_t flags) {
  SceneObject* o = AllocObject();
  if (!o) return nullptr;
  if (flags & OBJ_MODEL) {
    SetIdentity(&o->matrix);
    o->blend_key = 0;
    o->draw = DrawModel;
    o->texture_handle = 0;
  } else {
    o->draw = DrawSprite;
  }
  o->depth_bias = 0.0f;
  o->flags = flags | OBJ_USED;
  o->owned_block = nullptr;
  return o;
}

void ReleaseObject(SceneObject* o) {
  // A free record (flags 0) is already on the stack or was never handed out; pushing it again
  // would hand it out twice.
  if (!o || o->flags == 0) return;
  if (o->owned_block) {
    PoolFree(o->owned_block);
    o->owned_block = nullptr;
  }
  o->flags = 0;
  if (objects.free_stack_depth < OBJECT_SLOTS) objects.free_stack[objects.free_stack_depth++] = o;
}

void ReleaseAllObjects() {
  for (int i = 0; i < objects.object_count; i++)
    if (objects.object_pool[i].flags != 0) ReleaseObject(&objects.object_pool[i]);
  objects.object_count = 0;
  objects.free_stack_depth = 0;
}

int SetObjectPosition(SceneObject* o, float x, float y, float z) {
  o->position = {x, y, z};
  if (o->flags & OBJ_SPRITE) {
    if (o->flags & OBJ_SCREEN_COORDS) {
      o->screen_x = (int32_t)x;
      o->screen_y = (int32_t)y;
    } else {
      o->screen_x = engine.width / 2 - o->width / 2 + (int32_t)x;
      o->screen_y = engine.height / 2 - o->height / 2 - (int32_t)y;
    }
  } else if (!(o->flags & OBJ_WORLD_MATRIX)) {
    o->matrix._41 = x;
    o->matrix._42 = y;
    o->matrix._43 = z;
  }
  return 1;
}

void SetObjectTexture(SceneObject* o, int texture, int material) {
  // Texture numbers and material slots outside their tables name nothing: such a call leaves
  // the object's handles as they are instead of reading past the tables.
  const bool texture_ok = texture >= 0 && texture < TEXTURE_SLOTS;
  if (o->flags & OBJ_SPRITE) {
    if (!texture_ok) return;
    o->surface = textures.texture_surfaces[texture];
    o->blt_flags = textures.texture_handles[texture] ? (DDBLT_WAIT | DDBLT_KEYSRC) : DDBLT_WAIT;
    return;
  }
  if (material >= 0 && material < MATERIAL_SLOTS) o->material_handle = materials.material_handles[material];
  if (texture_ok) o->texture_handle = textures.texture_handles[texture];
}

void SetObjectModel(SceneObject* o, void* vertices, int vertex_count, uint16_t* indices,
                    int triangle_count, int vertex_type) {
  o->vertices = vertices;
  o->vertex_count = (int16_t)vertex_count;
  o->indices = indices;
  o->index_count = (int16_t)(3 * triangle_count);
  o->vertex_type = (uint16_t)vertex_type;
}

void SetObjectSprite(SceneObject* o, int width, int height, int source_left, int source_top,
                     int source_width, int source_height) {
  o->width = width;
  o->height = height;
  o->src_rect = {source_left, source_top, source_left + source_width, source_top + source_height};
}

void SetObjectBuffer(SceneObject* o, void* block) { o->owned_block = block; }

void SetObjectDraw(SceneObject* o, ObjectDrawRoutine routine) {
  if (routine)
    o->draw = routine;
  else
    o->draw = (o->flags & OBJ_SPRITE) ? DrawSprite : DrawModel;
}
