// The matrix toolkit: table rotations (M ← M × R, all four rows including the translation),
// translation and point transformation, with Direct3D's row-vector convention.
#include "engine/display/object.h"
#include "engine/display/sine_table.h"

// Builds and changes transforms in place, starting from SetIdentity. Each rotation also turns the
// translation row, so order matters: rotating after TranslateMatrix swings the object around the
// origin, while rotating before it turns the object in place.
void SetIdentity(D3DMATRIX* m) {
  *m = {};
  m->_11 = m->_22 = m->_33 = m->_44 = 1.0f;
}

void RotateMatrixX(D3DMATRIX* m, int angle) {
  const float s = SinStep(angle), c = CosStep(angle);
  float* r = &m->_11;
  for (int i = 0; i < 4; i++, r += 4) {
    // Both old values are saved because each result needs both. A quarter turn (angle 1024, s = 1,
    // c = 0) takes y = 1, z = 0 to y = 0, z = -1.
    const float y = r[1], z = r[2];
    r[1] = y * c + z * s;
    r[2] = z * c - y * s;
  }
}

void RotateMatrixY(D3DMATRIX* m, int angle) {
  const float s = SinStep(angle), c = CosStep(angle);
  float* r = &m->_11;
  for (int i = 0; i < 4; i++, r += 4) {
    const float x = r[0], z = r[2];
    r[0] = x * c - z * s;
    r[2] = x * s + z * c;
  }
}

void RotateMatrixZ(D3DMATRIX* m, int angle) {
  const float s = SinStep(angle), c = CosStep(angle);
  float* r = &m->_11;
  for (int i = 0; i < 4; i++, r += 4) {
    const float x = r[0], y = r[1];
    r[0] = x * c + y * s;
    r[1] = y * c - x * s;
  }
}

void TranslateMatrix(D3DMATRIX* m, float dx, float dy, float dz) {
  m->_41 += dx;
  m->_42 += dy;
  m->_43 += dz;
}

void TransformPoint(const D3DMATRIX* m, D3DVECTOR* out, const D3DVECTOR* in) {
  // Copied first so that, when out is in, later sums don't read overwritten coordinates.
  const float x = in->x, y = in->y, z = in->z;
  out->x = x * m->_11 + y * m->_21 + z * m->_31 + m->_41;
  out->y = x * m->_12 + y * m->_22 + z * m->_32 + m->_42;
  out->z = x * m->_13 + y * m->_23 + z * m->_33 + m->_43;
}
