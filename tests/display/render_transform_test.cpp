// The viewport's TransformVertices on the CPU (the player's picking reads it): screen
// coordinates, rhw, and the clip flags of the six planes, with the scene's view and projection.
#include "display/support/headless_display.h"

namespace {

class TransformTest : public HeadlessDisplay {
 protected:
  void SetUp() override { HL_DISPLAY_START(0); }

  // Transforms points given in world coordinates under an identity world matrix.
  std::vector<D3DTLVERTEX> Transform(const std::vector<D3DVECTOR>& points, DWORD* offscreen,
                                     std::vector<D3DHVERTEX>* h = nullptr,
                                     D3DTRANSFORMDATA* out_data = nullptr) {
    D3DMATRIX identity;
    SetIdentity(&identity);
    d3d_driver->SetTransform(display.device, D3DTRANSFORMSTATE_WORLD, &identity);
    std::vector<D3DVERTEX> in;
    for (const D3DVECTOR& p : points) in.push_back({p.x, p.y, p.z, 0, 0, 0, 0, 0});
    std::vector<D3DTLVERTEX> out(points.size());
    std::vector<D3DHVERTEX> hv(points.size());
    D3DTRANSFORMDATA td = {};
    td.dwSize = sizeof td;
    td.lpIn = in.data();
    td.dwInSize = sizeof(D3DVERTEX);
    td.lpOut = out.data();
    td.dwOutSize = sizeof(D3DTLVERTEX);
    td.lpHOut = hv.data();
    EXPECT_EQ(d3d_driver->TransformVertices(display.viewport, (DWORD)points.size(), &td,
                                            D3DTRANSFORM_CLIPPED, offscreen),
              D3D_OK);
    if (h) *h = hv;
    if (out_data) *out_data = td;
    return out;
  }
};

TEST_F(TransformTest, ScreenCoordinatesOfThePlayersView) {
  DWORD off = 99;
  // View space z = world z + 128; x and y are divided by it and scaled by 256 pixels.
  std::vector<D3DTLVERTEX> v = Transform({{0, 0, 0}, {32, 16, 0}, {-14, 14, 100}}, &off);
  EXPECT_EQ(off, 0u);
  EXPECT_NEAR(v[0].sx, 128.0f, 1e-4f);
  EXPECT_NEAR(v[0].sy, 64.0f, 1e-4f);
  EXPECT_NEAR(v[0].rhw, 1.0f / 128, 1e-7f);
  EXPECT_NEAR(v[0].sz, 127.0f / 128, 1e-6f);  // (z - 1) / z
  EXPECT_NEAR(v[1].sx, 128.0f + 64, 1e-4f);
  EXPECT_NEAR(v[1].sy, 64.0f - 32, 1e-4f);  // y upwards in the world, downwards on screen
  EXPECT_NEAR(v[2].sx, 128.0f - 14.0f / 228 * 256, 1e-3f);
  EXPECT_NEAR(v[2].sy, 64.0f - 14.0f / 228 * 256, 1e-3f);
}

TEST_F(TransformTest, ClipFlagsOfTheSixPlanes) {
  // The clip volume: |x / w| <= width / 256 = 1, |y / w| <= height / 256 = 0.5, 0 <= z <= w.
  struct Case {
    D3DVECTOR p;
    DWORD flags;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0},
      {{-129, 0, 0}, D3DCLIP_LEFT},
      {{129, 0, 0}, D3DCLIP_RIGHT},
      {{0, 65, 0}, D3DCLIP_TOP},
      {{0, -65, 0}, D3DCLIP_BOTTOM},
      {{0, 0, -127.5f}, D3DCLIP_FRONT},  // nearer than the near plane at view z 1
      // Behind the eye w is negative and every side plane fails as well.
      {{0, 0, -200}, D3DCLIP_FRONT | D3DCLIP_LEFT | D3DCLIP_RIGHT | D3DCLIP_TOP | D3DCLIP_BOTTOM},
      {{-300, 100, 0}, D3DCLIP_LEFT | D3DCLIP_TOP},
  };
  for (const Case& c : cases) {
    DWORD off = 0;
    std::vector<D3DHVERTEX> h;
    Transform({c.p}, &off, &h);
    EXPECT_EQ(h[0].dwFlags, c.flags) << c.p.x << "," << c.p.y << "," << c.p.z;
    EXPECT_EQ(off, c.flags);  // one vertex: the intersection is its own flags
  }
}

TEST_F(TransformTest, OffscreenOnlyWhenAllLieOutsideOnePlane) {
  DWORD off = 0;
  D3DTRANSFORMDATA td;
  Transform({{-200, 0, 0}, {-300, 10, 0}}, &off, nullptr, &td);
  EXPECT_EQ(off, D3DCLIP_LEFT);
  Transform({{-200, 0, 0}, {200, 0, 0}}, &off, nullptr, &td);
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(td.dwClipUnion, D3DCLIP_LEFT | D3DCLIP_RIGHT);
  EXPECT_EQ(td.dwClipIntersection, 0u);
}

TEST_F(TransformTest, WorldTransformAndStrides) {
  // A block's corners through its own matrix, 32 bytes in and out, as the player picks.
  D3DMATRIX world;
  SetIdentity(&world);
  TranslateMatrix(&world, 10, 0, 100);
  d3d_driver->SetTransform(display.device, D3DTRANSFORMSTATE_WORLD, &world);
  D3DVERTEX corners[2] = {{-14, 14, -14, 0, 0, 0, 0, 0}, {14, -14, 14, 0, 0, 0, 0, 0}};
  D3DTLVERTEX out[2];
  D3DTRANSFORMDATA td = {};
  td.dwSize = sizeof td;
  td.lpIn = corners;
  td.dwInSize = 32;
  td.lpOut = out;
  td.dwOutSize = 32;
  DWORD off = 1;
  ASSERT_EQ(d3d_driver->TransformVertices(display.viewport, 2, &td, D3DTRANSFORM_CLIPPED, &off), D3D_OK);
  EXPECT_NEAR(out[0].sx, 128 + (-4.0f / 214) * 256, 1e-3f);
  EXPECT_NEAR(out[1].sy, 64 + (14.0f / 242) * 256, 1e-3f);
  EXPECT_EQ(HlCountRecord("TransformVertices 2 1"), 1);
}

}  // namespace
