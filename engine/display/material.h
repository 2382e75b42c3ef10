// Materials: one numbered table of 128 Direct3D materials. A material is created in the next free
// slot with grey-level defaults, may be given its full parameters, and is referred to by its slot;
// models carry the material's Direct3D handle.
#pragma once
#include "engine/platform/d3d.h"

constexpr int MATERIAL_SLOTS = 128;

// The material table.
struct MaterialState {
  IDirect3DMaterial2* material_objects[MATERIAL_SLOTS];  // null = free slot
  D3DMATERIALHANDLE material_handles[MATERIAL_SLOTS];
  int material_count;  // next slot to hand out
};
extern MaterialState materials;

// Empties the table without releasing anything: the state of a fresh engine.
void MaterialResetState();

// Creates a material in the next slot: diffuse (level ×4), ambient (level ×3, alpha 0), black
// specular and emissive, the power, the ramp size and the texture's handle (texture -1: none).
// Returns the slot, or -1 ("CreM", "CreMH", "SeM" reported; more than 128 silently). A failed
// creation still uses up its slot.
int NewMaterial(int texture, int ramp_size, float diffuse, float ambient, float power);
// Replaces every parameter of the slot's material. specular_emissive: eight floats (specular
// r g b a, emissive r g b a) or null for black. 1, or 0 after "SeM".
int SetMaterialParams(int slot, int texture, int ramp_size, float diffuse_r, float diffuse_g,
                      float diffuse_b, float diffuse_a, float ambient_r, float ambient_g,
                      float ambient_b, float ambient_a, const float* specular_emissive,
                      float power);
// material_count = n; releases the materials of slots n..127 (their handles are left as they
// were and must not be used). DisplayTerm calls it with 0.
void ReleaseMaterials(int n);
