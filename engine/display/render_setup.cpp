// The scene setup and the render states of the display switches.
#include <cstring>

#include "engine/display/display_links.h"
#include "engine/display/material.h"
#include "engine/display/render.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"

// The clip status every scene starts from: status and 2D extents.
constexpr D3DCLIPSTATUS DEFAULT_CLIP_STATUS = {D3DCLIPSTATUS_STATUS | D3DCLIPSTATUS_EXTENTS2,
                                              D3DSTATUS_DEFAULT, 2048.0f, 0.0f, 2048.0f, 0.0f,
                                              0.0f, 0.0f};

// Fields not named here start as zero: no stages, no hooks, empty lists.
RenderState render = {.default_clip_status = DEFAULT_CLIP_STATUS};

void RenderResetState() {
  // Zeroing also drops flat_shown, so the next frame cannot be skipped as unchanged. The fields
  // below are set after it because it would wipe them.
  memset(&render, 0, sizeof render);
  render.clear_flags = D3DCLEAR_TARGET;
  InitDesc(&render.fill_fx, sizeof render.fill_fx);
  render.fill_fx.dwFillColor = 0;
  render.default_clip_status = DEFAULT_CLIP_STATUS;
}

// Order: background material, optional light, matrices, render states. With OPT_NO_3D only the
// pending flag is cleared; a background failure returns before that step.
int SceneSetup(float view_distance, float depth_scale, float lens_scale,
               const float* light_position, uint32_t ambient) {
  if (!(engine.options & OPT_NO_3D)) {
    const int slot = NewMaterial(-1, 1, 0.0f, 0.0f, 20.0f);
    // A negative slot must not index material_handles, so it becomes an error code instead, and
    // last_result holds a failure on both paths.
    last_result = slot < 0 ? D3DERR_MATERIAL_CREATE_FAILED
                           : d3d_driver->SetBackground(display.viewport, materials.material_handles[slot]);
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
      // The position only gives a direction, from that point towards the origin: the default
      // (-256, 256, 0) yields (256, -256, 0).
      l.dvDirection = {-l.dvPosition.x, -l.dvPosition.y, -l.dvPosition.z};
      l.dvAttenuation0 = 0.1f;
      // Not tested: a scene without its light is still a scene. A second setup replaces the
      // light of the first.
      if (display.light) {
        d3d_driver->LightRelease(display.light);
        display.light = nullptr;
      }
      if (d3d_driver->CreateLight(display.d3d, &display.light) == D3D_OK && display.light) {
        d3d_driver->SetLight(display.light, &l);
        d3d_driver->AddLight(display.viewport, display.light);
      }
    }

    SetIdentity(&objects.base_matrix);
    SetIdentity(&render.view_matrix);
    render.view_matrix._43 = view_distance;
    render.projection_matrix = {};
    render.projection_matrix._11 = lens_scale;
    render.projection_matrix._22 = lens_scale;
    // With row vectors z becomes q*z - q and w becomes q*z, so depth after the division is 1 -
    // 1/z: 0 at z = 1, 0.5 at z = 2. depth_scale cancels there but still divides x and y.
    render.projection_matrix._33 = depth_scale;
    render.projection_matrix._34 = depth_scale;
    render.projection_matrix._43 = -depth_scale;
    d3d_driver->SetTransform(display.device, D3DTRANSFORMSTATE_PROJECTION, &render.projection_matrix);
    d3d_driver->SetTransform(display.device, D3DTRANSFORMSTATE_VIEW, &render.view_matrix);
    // Without OPT_LIGHT this setup adds no light, so the ambient argument is ignored and full
    // white is sent.
    d3d_driver->SetLightState(display.device, D3DLIGHTSTATE_AMBIENT,
                              (engine.options & OPT_LIGHT) ? ambient : 0xFFFFFFFFu);
    ApplyRenderStates();
  }
  engine.run_state &= ~RUN_SCENE_PENDING;
  return 1;
}

void ApplyRenderStates() {
  if ((engine.options & OPT_NO_3D) || !display.device) return;
  const uint32_t o = engine.options;
  const D3DDriver* d = d3d_driver;
  auto rs = [&](DWORD state, DWORD value) { d->SetRenderState(display.device, state, value); };
  const DWORD z = (o & OPT_ZBUFFER) ? 1 : 0;
  const DWORD filter = (o & OPT_LINEAR) ? D3DFILTER_LINEAR : D3DFILTER_NEAREST;
  rs(D3DRENDERSTATE_SHADEMODE, (o & OPT_GOURAUD) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
  rs(D3DRENDERSTATE_TEXTUREPERSPECTIVE, (o & OPT_PERSPECTIVE) ? 1 : 0);
  rs(D3DRENDERSTATE_ZVISIBLE, 0);
  rs(D3DRENDERSTATE_ZENABLE, z);
  rs(D3DRENDERSTATE_ZWRITEENABLE, z);
  // The depth buffer is cleared whenever it is in use; depths left from the last frame would
  // otherwise hide parts of the next.
  render.clear_flags = z ? (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER) : D3DCLEAR_TARGET;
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
  // Blending is enabled above, but ONE and ZERO make the source simply replace the target.
  // DrawModelList puts this same pair back when blend_cache is set after its models.
  rs(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
  rs(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
  rs(D3DRENDERSTATE_WRAPU, 0);
  rs(D3DRENDERSTATE_WRAPV, 0);
  d->SetLightState(display.device, D3DLIGHTSTATE_FOGMODE, D3DFOG_NONE);
}

void SetRenderStages(uint32_t stages, float split_depth) {
  // RenderFrame copies the stages at its start, so a hook calling this changes them from the next
  // frame on. A split depth set in the pre-scene hook already counts for the current frame, as
  // sorting comes later.
  render.render_stages = stages;
  render.sprite_split_depth = split_depth;
}

void SetFrameHook(uint32_t stage, FrameHook routine) {
  // The value must match one stage exactly; 0x42 sets nothing. A null routine removes the hook,
  // and the stage bit must still be set for a hook to run.
  if (stage == STAGE_PRE_HOOK)
    render.pre_scene_hook = routine;
  else if (stage == STAGE_SCENE_HOOK)
    render.scene_hook = routine;
  else if (stage == STAGE_POST_HOOK)
    render.post_scene_hook = routine;
}
