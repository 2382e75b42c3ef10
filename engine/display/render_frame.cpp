// One frame: clear, sort, back sprites, the 3D scene, front sprites, hooks, present.
#include "engine/display/display_links.h"
#include "engine/display/render.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/ddraw_core.h"
#include "engine/platform/window.h"

void InsertByDepth(SceneObject** list, SceneObject* o) {
  SceneObject** at = list;
  while (*at && (*at)->depth >= o->depth) at = &(*at)->next;
  o->next = *at;
  *at = o;
}

void SortObjects() {
  render.model_list = render.back_sprites = render.front_sprites = nullptr;
  render.model_count = 0;
  const D3DMATRIX& b = objects.base_matrix;
  for (int i = 0; i < objects.object_count; i++) {
    SceneObject* o = &objects.object_pool[i];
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
      InsertByDepth(&render.model_list, o);
      render.model_count++;
    } else {
      if (!fixed) o->depth += o->position.z;
      InsertByDepth(o->depth > render.sprite_split_depth ? &render.back_sprites : &render.front_sprites, o);
    }
  }
}

int DrawModelList(SceneObject* first, int count) {
  objects.blend_cache = 0;
  last_result = d3d_driver->SetClipStatus(display.device, &render.default_clip_status);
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
  if (objects.blend_cache != 0) {
    d3d_driver->SetRenderState(display.device, D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    d3d_driver->SetRenderState(display.device, D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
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
  render.render_failures++;
  if (render.render_failures >= 3) {
    ReportDxError("Render");
    RequestQuit();
    window_driver->PostQuitMessage(0);
  }
  return 0;
}

// Full screen: the back buffer fills its part of the mode-sized frame, the margins around it
// are cleared, and the whole frame is shown by a flip or a copy onto the screen.
static void PresentFitted() {
  const RECT& p = display.present_rect;
  const LONG w = display.mode_width, h = display.mode_height;
  RECT margins[4] = {{0, 0, w, p.top}, {0, p.bottom, w, h}, {0, p.top, p.left, p.bottom},
                     {p.right, p.top, w, p.bottom}};
  for (RECT& m : margins)
    if (m.left < m.right && m.top < m.bottom)
      ddraw_driver->Blt(display.frame_buffer, &m, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT,
                        &render.fill_fx);
  RECT present = p, back = engine.back_rect;
  ddraw_driver->Blt(display.frame_buffer, &present, display.back_buffer, &back, DDBLT_WAIT, nullptr);
  if (engine.options & OPT_FLIP) {
    ddraw_driver->Flip(display.primary, nullptr, DDFLIP_WAIT);
  } else {
    RECT client = engine.client_rect, whole = {0, 0, w, h};
    ddraw_driver->Blt(display.primary, &client, display.frame_buffer, &whole, DDBLT_WAIT, nullptr);
  }
}

namespace {

struct FrameHash {
  uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
  template <class T>
  void Add(const T& v) {
    const uint8_t* p = (const uint8_t*)&v;
    for (size_t i = 0; i < sizeof v; i++) h = (h ^ p[i]) * 0x100000001B3ull;
  }
};

// Everything a frame without a 3D scene is drawn from, apart from the surfaces' pixels: the
// stages and hooks, options, rectangles, the surfaces drawn into, the clear colour, and each
// visible sprite's own fields (not the ones every frame recomputes: depth, list link, right and
// bottom edge). False when a visible sprite has a draw routine of its own, which may draw
// anything: such frames are always drawn.
bool FrameInputs(uint32_t stages, uint64_t* hash) {
  FrameHash f;
  f.Add(stages);
  f.Add(engine.options);
  f.Add(engine.width);
  f.Add(engine.height);
  f.Add(engine.back_rect);
  f.Add(engine.client_rect);
  f.Add(display.present_rect);
  f.Add(display.mode_width);
  f.Add(display.mode_height);
  f.Add(display.primary);
  f.Add(display.back_buffer);
  f.Add(display.frame_buffer);
  f.Add(render.fill_fx.dwFillColor);
  f.Add(render.clear_flags);
  f.Add(render.sprite_split_depth);
  f.Add(render.pre_scene_hook);
  f.Add(render.post_scene_hook);
  f.Add(objects.object_count);
  for (int i = 0; i < objects.object_count; i++) {
    const SceneObject& o = objects.object_pool[i];
    if (!(o.flags & OBJ_VISIBLE) || (o.flags & OBJ_MODEL)) continue;
    if (o.draw != DrawSprite) return false;
    f.Add(i);
    f.Add(o.flags);
    f.Add(o.position);
    f.Add(o.depth_bias);
    f.Add(o.draw);
    f.Add(o.screen_x);
    f.Add(o.screen_y);
    f.Add(o.src_rect);
    f.Add(o.width);
    f.Add(o.height);
    f.Add(o.blt_flags);
    f.Add(o.surface);
  }
  *hash = f.h;
  return true;
}

}  // namespace

int RenderFrame() {
  // Nothing drawn would show: no hook runs and no frame counts, as for an unchanged frame.
  if (engine.window && window_driver && window_driver->IsWindowCovered &&
      window_driver->IsWindowCovered(engine.window))
    return 1;
  const uint32_t stages = render.render_stages;
  const bool no_3d = (engine.options & OPT_NO_3D) != 0;
  // Without a 3D scene a frame is drawn only from the inputs above and the surfaces; a 3D scene
  // moves by itself (lights, matrices, materials) and is always drawn.
  uint64_t inputs = 0;
  const bool flat = (!(stages & (STAGE_SCENE | STAGE_SCENE_HOOK)) || no_3d) &&
                    FrameInputs(stages, &inputs);
  if (flat && render.flat_shown && inputs == render.shown_inputs &&
      DdContentStamp() == render.shown_content)
    return 1;
  render.flat_shown = false;
  if (stages & STAGE_CLEAR) {
    if (no_3d) {
      ddraw_driver->Blt(display.back_buffer, &engine.back_rect, nullptr, nullptr,
                        DDBLT_COLORFILL | DDBLT_WAIT, &render.fill_fx);
    } else {
      const RECT& r = engine.back_rect;
      D3DRECT rect = {r.left, r.top, r.right, r.bottom};
      d3d_driver->Clear(display.viewport, 1, &rect, render.clear_flags);
    }
  }
  if ((stages & STAGE_PRE_HOOK) && render.pre_scene_hook) render.pre_scene_hook();
  SortObjects();
  if (stages & STAGE_BACK_SPRITES) DrawSpriteList(render.back_sprites);
  if ((stages & (STAGE_SCENE | STAGE_SCENE_HOOK)) && !no_3d) {
    last_result = d3d_driver->BeginScene(display.device);
    if (last_result != D3D_OK) return SceneFailure("RL-scene");
    if ((stages & STAGE_SCENE_HOOK) && render.scene_hook) render.scene_hook();
    if (render.model_count != 0) DrawModelList(render.model_list, render.model_count);
    last_result = d3d_driver->EndScene(display.device);
    if (last_result != D3D_OK) return SceneFailure("RL-endscene");
  }
  if (stages & STAGE_FRONT_SPRITES) DrawSpriteList(render.front_sprites);
  if ((stages & STAGE_POST_HOOK) && render.post_scene_hook) render.post_scene_hook();
  if (display.frame_buffer) {
    PresentFitted();
  } else if (engine.options & OPT_FLIP) {
    ddraw_driver->Flip(display.primary, nullptr, DDFLIP_WAIT);
  } else {
    RECT client = engine.client_rect;
    RECT back = engine.back_rect;
    ddraw_driver->Blt(display.primary, &client, display.back_buffer, &back, DDBLT_WAIT, nullptr);
  }
  if (flat) {
    render.flat_shown = true;
    render.shown_inputs = inputs;
    render.shown_content = DdContentStamp();
  }
  engine.frame_count++;
  return 1;
}
