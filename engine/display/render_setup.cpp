// The scene setup and the render states of the display switches.
#include <cstring>

#include "engine/display/display_links.h"
#include "engine/display/material.h"
#include "engine/display/render.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"

uint32_t render_stages;
float sprite_split_depth;
FrameHook pre_scene_hook, scene_hook, post_scene_hook;
D3DMATRIX view_matrix, projection_matrix;
DWORD clear_flags;
DDBLTFX fill_fx;
D3DCLIPSTATUS default_clip_status = {D3DCLIPSTATUS_STATUS | D3DCLIPSTATUS_EXTENTS2,
                                     D3DSTATUS_DEFAULT, 2048.0f, 0.0f, 2048.0f, 0.0f, 0.0f, 0.0f};
int render_failures;

void RenderResetState() {
  render_stages = 0;
  sprite_split_depth = 0.0f;
  pre_scene_hook = scene_hook = post_scene_hook = nullptr;
  model_list = back_sprites = front_sprites = nullptr;
  model_count = 0;
  clear_flags = D3DCLEAR_TARGET;
  InitDesc(&fill_fx, sizeof fill_fx);
  fill_fx.dwFillColor = 0;
  render_failures = 0;
  blend_cache = 0;
  SetIdentity(&base_matrix);
}

int SceneSetup(float view_distance, float depth_scale, float lens_scale,
               const float* light_position, uint32_t ambient) {
  if (!(engine.options & OPT_NO_3D)) {
    const int slot = NewMaterial(-1, 1, 0.0f, 0.0f, 20.0f);
    last_result = slot < 0 ? D3DERR_MATERIAL_CREATE_FAILED
                           : d3d_driver->SetBackground(viewport, material_handles[slot]);
    if (slot < 0 || last_result != D3D_OK) {
      ReportDxError("StBGMAT");
      TerminateModules();
      return 0;
    }

    if (engine.options & OPT_LIGHT) {
      D3DLIGHT l;
      InitDesc(&l, sizeof l);
      l.dltType = D3DLIGHT_DIRECTIONAL;
      l.dcvColor = {0.9f, 0.9f, 0.9f, 1.0f};
      l.dvPosition = light_position
                         ? D3DVECTOR{light_position[0], light_position[1], light_position[2]}
                         : D3DVECTOR{-256.0f, 256.0f, 0.0f};
      l.dvDirection = {-l.dvPosition.x, -l.dvPosition.y, -l.dvPosition.z};
      l.dvAttenuation0 = 0.1f;
      // Not tested: a scene without its light is still a scene. A second setup replaces the
      // light of the first.
      if (light) {
        d3d_driver->LightRelease(light);
        light = nullptr;
      }
      if (d3d_driver->CreateLight(d3d, &light) == D3D_OK && light) {
        d3d_driver->SetLight(light, &l);
        d3d_driver->AddLight(viewport, light);
      }
    }

    SetIdentity(&base_matrix);
    SetIdentity(&view_matrix);
    view_matrix._43 = view_distance;
    projection_matrix = {};
    projection_matrix._11 = lens_scale;
    projection_matrix._22 = lens_scale;
    projection_matrix._33 = depth_scale;
    projection_matrix._34 = depth_scale;
    projection_matrix._43 = -depth_scale;
    d3d_driver->SetTransform(device, D3DTRANSFORMSTATE_PROJECTION, &projection_matrix);
    d3d_driver->SetTransform(device, D3DTRANSFORMSTATE_VIEW, &view_matrix);
    d3d_driver->SetLightState(device, D3DLIGHTSTATE_AMBIENT,
                              (engine.options & OPT_LIGHT) ? ambient : 0xFFFFFFFFu);
    ApplyRenderStates();
  }
  engine.run_state &= ~RUN_SCENE_PENDING;
  return 1;
}

void ApplyRenderStates() {
  if ((engine.options & OPT_NO_3D) || !device) return;
  const uint32_t o = engine.options;
  const D3DDriver* d = d3d_driver;
  auto rs = [&](DWORD state, DWORD value) { d->SetRenderState(device, state, value); };
  const DWORD z = (o & OPT_ZBUFFER) ? 1 : 0;
  const DWORD filter = (o & OPT_LINEAR) ? D3DFILTER_LINEAR : D3DFILTER_NEAREST;
  rs(D3DRENDERSTATE_SHADEMODE, (o & OPT_GOURAUD) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
  rs(D3DRENDERSTATE_TEXTUREPERSPECTIVE, (o & OPT_PERSPECTIVE) ? 1 : 0);
  rs(D3DRENDERSTATE_ZVISIBLE, 0);
  rs(D3DRENDERSTATE_ZENABLE, z);
  rs(D3DRENDERSTATE_ZWRITEENABLE, z);
  clear_flags = z ? (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER) : D3DCLEAR_TARGET;
  rs(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
  rs(D3DRENDERSTATE_TEXTUREMAG, filter);
  rs(D3DRENDERSTATE_TEXTUREMIN, filter);
  rs(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE);
  rs(D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_WRAP);
  rs(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  rs(D3DRENDERSTATE_COLORKEYENABLE, 1);
  rs(D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID);
  rs(D3DRENDERSTATE_DITHERENABLE, (o & OPT_DITHER) ? 1 : 0);
  rs(D3DRENDERSTATE_SPECULARENABLE, 0);
  rs(D3DRENDERSTATE_FOGENABLE, 0);
  rs(D3DRENDERSTATE_FOGCOLOR, 0);
  rs(D3DRENDERSTATE_STIPPLEDALPHA, (o & OPT_STIPPLED_ALPHA) ? 1 : 0);
  rs(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  rs(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
  rs(D3DRENDERSTATE_WRAPU, 0);
  rs(D3DRENDERSTATE_WRAPV, 0);
  d->SetLightState(device, D3DLIGHTSTATE_FOGMODE, D3DFOG_NONE);
}

void SetRenderStages(uint32_t stages, float split_depth) {
  render_stages = stages;
  sprite_split_depth = split_depth;
}

void SetFrameHook(uint32_t stage, FrameHook routine) {
  if (stage == STAGE_PRE_HOOK)
    pre_scene_hook = routine;
  else if (stage == STAGE_SCENE_HOOK)
    scene_hook = routine;
  else if (stage == STAGE_POST_HOOK)
    post_scene_hook = routine;
}
