// Frame rendering: the scene setup (background, light, transforms, render states), the render
// states of the display switches, and RenderFrame: clear, sort the visible objects into three
// depth lists, back sprites, the 3D scene, front sprites, frame hooks, present.
#pragma once
#include <cstdint>
#include "engine/display/object.h"
#include "engine/platform/d3d.h"
#include "engine/platform/ddraw.h"

// render_stages bits: which steps of RenderFrame run.
enum : uint32_t {
  STAGE_CLEAR = 0x1,
  STAGE_PRE_HOOK = 0x2,
  STAGE_BACK_SPRITES = 0x4,
  STAGE_SCENE_HOOK = 0x8,
  STAGE_SCENE = 0x10,
  STAGE_FRONT_SPRITES = 0x20,
  STAGE_POST_HOOK = 0x40,
};

typedef void (*FrameHook)();

// The rendering state: the steps a frame runs, its hooks, the per-frame depth lists and what
// the scene setup sent to the device.
struct RenderState {
  uint32_t render_stages;
  float sprite_split_depth;  // sprites deeper than this are drawn before the scene
  FrameHook pre_scene_hook, scene_hook, post_scene_hook;
  // Per-frame depth lists, far to near, linked through SceneObject::next.
  SceneObject* model_list;
  int model_count;
  SceneObject* back_sprites;
  SceneObject* front_sprites;
  D3DMATRIX view_matrix, projection_matrix;
  DWORD clear_flags;
  DDBLTFX fill_fx;  // colour 0, for clearing with OPT_NO_3D
  D3DCLIPSTATUS default_clip_status;
  int render_failures;  // failed BeginScene / EndScene calls since start-up
  // The last frame presented without a 3D scene: what it was drawn from (FrameInputs) and the
  // content stamp of every surface right after. A frame drawn from the same and from surfaces
  // nobody wrote since would look exactly the same, so it is neither drawn nor presented.
  bool flat_shown;
  uint64_t shown_inputs, shown_content;
};
extern RenderState render;

// ResetEngineState: stages 0, no hooks, empty lists, zero matrices, clear_flags
// D3DCLEAR_TARGET, fill_fx prepared, default_clip_status as at start, failures 0.
void RenderResetState();

// view distance d, depth scale q, lens scale k, light position (3 floats) or null, ambient
// colour. 1, or 0 after "StBGMAT" (the modules have been stopped).
int SceneSetup(float view_distance, float depth_scale, float lens_scale,
               const float* light_position, uint32_t ambient);
// Sends every render state of the option word's display switches to the device.
void ApplyRenderStates();
void SetRenderStages(uint32_t stages, float split_depth);
// Stage 2: pre_scene_hook, 8: scene_hook, 0x40: post_scene_hook; other values do nothing.
void SetFrameHook(uint32_t stage, FrameHook routine);
// 1 when a frame was presented, or skipped because it would look exactly like the last one
// presented (no 3D scene, the same sprites, rectangles, options and hooks, and no surface or
// palette written since; its hooks are then not called and engine.frame_count, which counts
// frames presented, stays); 0 after a scene failure.
int RenderFrame();

void SortObjects();
void InsertByDepth(SceneObject** list, SceneObject* object);
int DrawModelList(SceneObject* first, int count);
void DrawSpriteList(SceneObject* first);
