// The material table: 128 Direct3D materials, handed out in order and released from a slot on.
#include "engine/display/material.h"

#include <cstring>

#include "engine/display/display_links.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"

// Wraps Direct3D material objects in numbered slots and fills in their lighting parameters.
// NewMaterial takes the slot at material_count, creates the object, sets it up through
// SetMaterialParams and then stores its device handle, which SetObjectTexture copies into models.
// Creation uses display.d3d and the handle uses display.device, so both must exist first. The
// outcome of the latest driver call stays in last_result.
MaterialState materials;

void MaterialResetState() { memset(&materials, 0, sizeof materials); }

int NewMaterial(int texture, int ramp_size, float diffuse, float ambient, float power) {
  if (materials.material_count < 0 || materials.material_count >= MATERIAL_SLOTS) return -1;
  // The count moves on before creation, so if slot 5 fails the next call takes slot 6. An object
  // whose later steps fail stays in the table until ReleaseMaterials reaches it.
  const int slot = materials.material_count++;
  last_result = d3d_driver->CreateMaterial(display.d3d, &materials.material_objects[slot]);
  if (last_result != D3D_OK) {
    materials.material_objects[slot] = nullptr;
    ReportDxError("CreM");
    return -1;
  }
  if (!SetMaterialParams(slot, texture, ramp_size, diffuse, diffuse, diffuse, diffuse, ambient,
                         ambient, ambient, 0.0f, nullptr, power))
    return -1;
  last_result = d3d_driver->MaterialGetHandle(materials.material_objects[slot], display.device,
                                              &materials.material_handles[slot]);
  if (last_result != D3D_OK) {
    ReportDxError("CreMH");
    return -1;
  }
  return slot;
}

int SetMaterialParams(int slot, int texture, int ramp_size, float diffuse_r, float diffuse_g,
                      float diffuse_b, float diffuse_a, float ambient_r, float ambient_g,
                      float ambient_b, float ambient_a, const float* specular_emissive,
                      float power) {
  if (slot < 0 || slot >= MATERIAL_SLOTS || !materials.material_objects[slot]) {
    // No material in the slot (out of range, or its creation failed): nothing to set.
    last_result = D3DERR_INVALIDPARAMS;
    ReportDxError("SeM");
    return 0;
  }
  D3DMATERIAL m;
  InitDesc(&m, sizeof m);
  m.diffuse = {diffuse_r, diffuse_g, diffuse_b, diffuse_a};
  m.ambient = {ambient_r, ambient_g, ambient_b, ambient_a};
  if (specular_emissive) {
    const float* c = specular_emissive;
    m.specular = {c[0], c[1], c[2], c[3]};
    m.emissive = {c[4], c[5], c[6], c[7]};
  }
  m.power = power;
  m.dwRampSize = (DWORD)ramp_size;
  // The handle is read at this moment, so a texture loaded into that number later needs another
  // call here. A number outside the table gives 0.
  m.hTexture = (texture >= 0 && texture < TEXTURE_SLOTS) ? textures.texture_handles[texture] : 0;
  last_result = d3d_driver->SetMaterial(materials.material_objects[slot], &m);
  if (last_result != D3D_OK) {
    ReportDxError("SeM");
    return 0;
  }
  return 1;
}

void ReleaseMaterials(int n) {
  if (n < 0) n = 0;
  materials.material_count = n;
  // Runs to the end of the table whatever the old count was; slots already null are skipped.
  for (int i = n; i < MATERIAL_SLOTS; i++) {
    if (materials.material_objects[i]) {
      d3d_driver->MaterialRelease(materials.material_objects[i]);
      materials.material_objects[i] = nullptr;
    }
  }
}
