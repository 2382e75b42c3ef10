// The two default draw routines: a model through the Direct3D device (inside the scene), a
// sprite as a blit onto the back buffer (outside it), clipped to the back buffer.
#include "engine/display/display_links.h"
#include "engine/display/object.h"
#include "engine/frame/engine.h"

int DrawModel(SceneObject* o) {
  const D3DDriver* d = d3d_driver;
  d->SetRenderState(display.device, D3DRENDERSTATE_TEXTUREHANDLE, o->texture_handle);
  d->SetLightState(display.device, D3DLIGHTSTATE_MATERIAL, o->material_handle);
  if (o->blend_key != objects.blend_cache) {
    const DWORD src = o->blend_key & 0xFF, dest = o->blend_key >> 8;
    d->SetRenderState(display.device, D3DRENDERSTATE_SRCBLEND, o->blend_key ? src : D3DBLEND_ONE);
    d->SetRenderState(display.device, D3DRENDERSTATE_DESTBLEND, o->blend_key ? dest : D3DBLEND_ZERO);
    objects.blend_cache = o->blend_key;
  }
  if (o->flags & OBJ_WORLD_MATRIX) {
    d->SetTransform(display.device, D3DTRANSFORMSTATE_WORLD, &o->matrix);
  } else {
    d->SetTransform(display.device, D3DTRANSFORMSTATE_WORLD, &objects.base_matrix);
    d->MultiplyTransform(display.device, D3DTRANSFORMSTATE_WORLD, &o->matrix);
  }
  return d->DrawIndexedPrimitive(display.device, D3DPT_TRIANGLELIST, o->vertex_type, o->vertices,
                                 (DWORD)(uint16_t)o->vertex_count, o->indices,
                                 (DWORD)(uint16_t)o->index_count, D3DDP_WAIT);
}

// Moves the source edge by the destination overhang scaled by source extent / destination
// extent (integer arithmetic, truncating): exact for sprites drawn at their source size.
static LONG ScaledOverhang(LONG overhang, LONG source_extent, LONG dest_extent) {
  if (dest_extent <= 0) return overhang;
  return (LONG)((int64_t)overhang * source_extent / dest_extent);
}

int DrawSprite(SceneObject* o) {
  const int w = engine.width, h = engine.height;
  o->screen_right = o->screen_x + o->width;
  o->screen_bottom = o->screen_y + o->height;
  if (o->screen_right < 0 || o->screen_bottom < 0 || o->screen_x >= w || o->screen_y >= h)
    return 0;
  RECT dest = {o->screen_x, o->screen_y, o->screen_right, o->screen_bottom};
  RECT src = o->src_rect;
  const LONG sw = src.right - src.left, sh = src.bottom - src.top;
  if (dest.left < 0) {
    src.left += ScaledOverhang(-dest.left, sw, o->width);
    dest.left = 0;
  }
  if (dest.right > w) {
    src.right -= ScaledOverhang(dest.right - w, sw, o->width);
    dest.right = w;
  }
  if (dest.top < 0) {
    src.top += ScaledOverhang(-dest.top, sh, o->height);
    dest.top = 0;
  }
  if (dest.bottom > h) {
    src.bottom -= ScaledOverhang(dest.bottom - h, sh, o->height);
    dest.bottom = h;
  }
  if (dest.right <= dest.left || dest.bottom <= dest.top) return 0;  // an empty edge sliver
  ddraw_driver->Blt(display.back_buffer, &dest, o->surface, &src, o->blt_flags, nullptr);
  return 1;
}
