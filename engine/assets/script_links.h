// What the scene loader calls in the texture tables, the image loader and the material table.
// Until those modules are all in the tree their routines are referenced weakly here, so the
// loader links on its own; a missing routine reads as null and the step that needs it is skipped.
#pragma once
#include <cstdint>

#if __has_include("engine/assets/texture.h") && __has_include("engine/assets/qim.h") && \
    __has_include("engine/display/material.h")
#include "engine/assets/qim.h"
#include "engine/assets/texture.h"
#include "engine/display/material.h"
#define SCENE_LINKS_STRONG 1
#else
#include "engine/platform/wintypes.h"
extern int texture_count __attribute__((weak));
void SetTextureKind(DWORD flags) __attribute__((weak));
int LoadImageFile(const char* name, DWORD flags) __attribute__((weak));
extern int material_count __attribute__((weak));
int NewMaterial(int texture, int ramp_size, float diffuse, float ambient, float power)
    __attribute__((weak));
int SetMaterialParams(int slot, int texture, int ramp_size, float diffuse_r, float diffuse_g,
                      float diffuse_b, float diffuse_a, float ambient_r, float ambient_g,
                      float ambient_b, float ambient_a, const float* specular_emissive,
                      float power) __attribute__((weak));
#define SCENE_LINKS_STRONG 0
#endif

// The next texture number and material slot, 0 while their modules are missing.
inline int SceneTextureCount() {
#if SCENE_LINKS_STRONG
  return texture_count;
#else
  return &texture_count ? texture_count : 0;
#endif
}
inline int SceneMaterialCount() {
#if SCENE_LINKS_STRONG
  return material_count;
#else
  return &material_count ? material_count : 0;
#endif
}
inline void SceneSetTextureKind(DWORD flags) {
#if !SCENE_LINKS_STRONG
  if (!SetTextureKind) return;
#endif
  SetTextureKind(flags);
}
inline int SceneLoadImageFile(const char* name, DWORD flags) {
#if !SCENE_LINKS_STRONG
  if (!LoadImageFile) return 0;
#endif
  return LoadImageFile(name, flags);
}
inline int SceneNewMaterial(int texture, int ramp_size, float diffuse, float ambient, float power) {
#if !SCENE_LINKS_STRONG
  if (!NewMaterial) return -1;
#endif
  return NewMaterial(texture, ramp_size, diffuse, ambient, power);
}
inline int SceneSetMaterialParams(int slot, int texture, int ramp_size, const float* colours,
                                  float power) {
#if !SCENE_LINKS_STRONG
  if (!SetMaterialParams) return 0;
#endif
  return SetMaterialParams(slot, texture, ramp_size, colours[0], colours[1], colours[2],
                           colours[3], colours[4], colours[5], colours[6], colours[7],
                           colours + 8, power);
}
