// One frame: clear, sort, back sprites, the 3D scene, front sprites, hooks, present.
#include "engine/display/display_links.h"
#include "engine/display/render.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/window.h"

SceneObject* model_list;
int model_count;
SceneObject* back_sprites;
SceneObject* front_sprites;

void InsertByDepth(SceneObject** list, SceneObject* o) {
  SceneObject** at = list;
  while (*at && (*at)->depth >= o->depth) at = &(*at)->next;
  o->next = *at;
  *at = o;
}

void SortObjects() {
  model_list = back_sprites = front_sprites = nullptr;
  model_count = 0;
  const D3DMATRIX& b = base_matrix;
  for (int i = 0; i < object_count; i++) {
    SceneObject* o = &object_pool[i];
    if (!(o->flags & OBJ_VISIBLE)) continue;
    o->depth = o->depth_bias;
    const bool fixed = (o->flags & OBJ_FIXED_DEPTH) != 0;
    if (o->flags & OBJ_MODEL) {
      D3DMATRIX& m = o->matrix;
      if (o->flags & OBJ_WORLD_MATRIX) {
        D3DVECTOR t;
        TransformPoint(&b, &t, &o->position);
        m._41 = t.x;
        m._42 = t.y;
        m._43 = t.z;
        if (!fixed) o->depth += m._43;
      } else if (!fixed) {
        o->depth += m._41 * b._13 + m._42 * b._23 + m._43 * b._33 + b._43;
      }
      InsertByDepth(&model_list, o);
      model_count++;
    } else {
      if (!fixed) o->depth += o->position.z;
      InsertByDepth(o->depth > sprite_split_depth ? &back_sprites : &front_sprites, o);
    }
  }
}

int DrawModelList(SceneObject* first, int count) {
  blend_cache = 0;
  last_result = d3d_driver->SetClipStatus(device, &default_clip_status);
  if (last_result != D3D_OK) {
    ReportDxError("scs");
    return 0;
  }
  SceneObject* o = first;
  for (int i = 0; i < count && o; i++) {
    SceneObject* next = o->next;
    o->draw(o);
    if (o->flags & OBJ_ONE_SHOT) ReleaseObject(o);
    o = next;
  }
  if (blend_cache != 0) {
    d3d_driver->SetRenderState(device, D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    d3d_driver->SetRenderState(device, D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
  }
  return 1;
}

void DrawSpriteList(SceneObject* first) {
  for (SceneObject* o = first; o;) {
    SceneObject* next = o->next;
    o->draw(o);
    if (o->flags & OBJ_ONE_SHOT) ReleaseObject(o);
    o = next;
  }
}

// A lost frame: reported, counted, and the third since start-up ends the program.
static int SceneFailure(const char* tag) {
  ReportDxError(tag);
  render_failures++;
  if (render_failures >= 3) {
    ReportDxError("Render");
    RequestQuit();
    window_driver->PostQuitMessage(0);
  }
  return 0;
}

int RenderFrame() {
  const uint32_t stages = render_stages;
  const bool no_3d = (engine.options & OPT_NO_3D) != 0;
  if (stages & STAGE_CLEAR) {
    if (no_3d) {
      ddraw_driver->Blt(back_buffer, &engine.back_rect, nullptr, nullptr,
                        DDBLT_COLORFILL | DDBLT_WAIT, &fill_fx);
    } else {
      const RECT& r = engine.back_rect;
      D3DRECT rect = {r.left, r.top, r.right, r.bottom};
      d3d_driver->Clear(viewport, 1, &rect, clear_flags);
    }
  }
  if ((stages & STAGE_PRE_HOOK) && pre_scene_hook) pre_scene_hook();
  SortObjects();
  if (stages & STAGE_BACK_SPRITES) DrawSpriteList(back_sprites);
  if ((stages & (STAGE_SCENE | STAGE_SCENE_HOOK)) && !no_3d) {
    last_result = d3d_driver->BeginScene(device);
    if (last_result != D3D_OK) return SceneFailure("RL-scene");
    if ((stages & STAGE_SCENE_HOOK) && scene_hook) scene_hook();
    if (model_count != 0) DrawModelList(model_list, model_count);
    last_result = d3d_driver->EndScene(device);
    if (last_result != D3D_OK) return SceneFailure("RL-endscene");
  }
  if (stages & STAGE_FRONT_SPRITES) DrawSpriteList(front_sprites);
  if ((stages & STAGE_POST_HOOK) && post_scene_hook) post_scene_hook();
  if (engine.options & OPT_FLIP) {
    ddraw_driver->Flip(primary, nullptr, DDFLIP_WAIT);
  } else {
    RECT client = engine.client_rect;
    RECT back = engine.back_rect;
    ddraw_driver->Blt(primary, &client, back_buffer, &back, DDBLT_WAIT, nullptr);
  }
  engine.frame_count++;
  return 1;
}
