/*
 * Runs the engine on a headless DirectDraw driver whose Blt entry is replaced by a spy, so tests
 * can inspect the rectangles of each blit. Start installs the spy and the message callback before
 * creating the window, optionally sets up the scene, then empties the collected data so a test
 * begins with its own calls. Lines and From select from the call record afterwards, and TearDown
 * puts the plain headless driver back. BuildTestCube is independent of all this and just supplies
 * geometry.
 */
#include "display/support/headless_display.h"

#include <cstring>

std::vector<std::string> HeadlessDisplay::messages;
std::vector<SpyBlt> HeadlessDisplay::blts;
DDrawDriver HeadlessDisplay::spy;

namespace {

// The lists are protected members of the fixture, which these free functions cannot name, so Start
// points the sinks at them before installing either callback.
std::vector<std::string>* message_sink;
std::vector<SpyBlt>* blt_sink;

void CollectMessage(const char* text) {
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  message_sink->push_back(s);
}

HRESULT SpyOnBlt(IDirectDrawSurface* dest, RECT* dest_rect, IDirectDrawSurface* source,
                 RECT* source_rect, DWORD flags, DDBLTFX* fx) {
  // Zeroed first, so a null rectangle is stored as all zeroes; the has_ flags tell it from a real
  // empty one.
  SpyBlt b = {};
  b.dest = dest;
  b.source = source;
  if (dest_rect) b.dest_rect = *dest_rect;
  if (source_rect) b.source_rect = *source_rect;
  b.has_dest_rect = dest_rect != nullptr;
  b.has_source_rect = source_rect != nullptr;
  b.flags = flags;
  blt_sink->push_back(b);
  // Passes the call on unchanged and returns the driver's own result, so the engine sees the same
  // outcome as without the spy.
  return ddraw_headless.Blt(dest, dest_rect, source, source_rect, flags, fx);
}

}  // namespace

void HeadlessDisplay::Start(uint32_t options, bool scene) {
  messages.clear();
  blts.clear();
  message_sink = &messages;
  blt_sink = &blts;
  PlatformUseHeadless();
  HlReset();
  // Copying the whole table keeps the other entries headless; only Blt differs.
  spy = ddraw_headless;
  spy.Blt = SpyOnBlt;
  ddraw_driver = &spy;
  SetMessageCaption("test", CollectMessage);
  window = EngineCreateWindow(nullptr, "", options, 256, 128, 16, "VekMidi", "test",
                              1u << MOD_DISPLAY);
  ASSERT_NE(window, nullptr) << (messages.empty() ? "" : messages[0]);
  if (!(options & OPT_NO_3D)) {
    ASSERT_NE(display.device, nullptr);
  }
  if (scene) {
    ASSERT_EQ(SceneSetup(128.0f, 1.0f, 1.0f, nullptr, 0x80808080), 1);
  }
  engine.run_state = 0;
  // Drops what start-up and scene setup left behind, so tests can compare against exact lists.
  HlClearRecord();
  blts.clear();
  messages.clear();
}

void HeadlessDisplay::TearDown() {
  if (engine.window) TerminateModules();
  ddraw_driver = &ddraw_headless;
}

std::vector<std::string> HeadlessDisplay::Lines(const char* prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : HlRecordLines())
    if (line.compare(0, strlen(prefix), prefix) == 0) out.push_back(line);
  return out;
}

std::vector<std::string> HeadlessDisplay::From(const char* prefix) const {
  std::vector<std::string> all = HlRecordLines(), out;
  bool on = false;
  for (const std::string& line : all) {
    // Once set, the flag stays on, so later lines are kept whatever they begin with.
    if (!on && line.compare(0, strlen(prefix), prefix) == 0) on = true;
    if (on) out.push_back(line);
  }
  return out;
}

void BuildTestCube(float h, D3DVERTEX (&v)[24], uint16_t (&idx)[36]) {
  // Each face: its normal and two in-plane axes (right, down as seen from outside), with
  // normal = right × down, which makes (0, 1, 2) clockwise on screen from outside.
  struct Face {
    float n[3], r[3], d[3];
  };
  const Face faces[6] = {
      {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},  // front (towards the eye at -z)
      {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},  // back
      {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, // left
      {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // right
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},   // top
      {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},   // bottom
  };
  for (int f = 0; f < 6; f++) {
    const Face& F = faces[f];
    // Bit 0 of k picks right and bit 1 picks down. On the front face k = 1 gives su = 1 and st =
    // -1, hence the corner (h, h, -h) with texture coordinates (1, 0).
    for (int k = 0; k < 4; k++) {
      const float u = (k & 1) ? 1.0f : 0.0f, t = (k & 2) ? 1.0f : 0.0f;
      const float su = u * 2 - 1, st = t * 2 - 1;
      D3DVERTEX& x = v[f * 4 + k];
      x.x = h * (F.n[0] + su * F.r[0] + st * F.d[0]);
      x.y = h * (F.n[1] + su * F.r[1] + st * F.d[1]);
      x.z = h * (F.n[2] + su * F.r[2] + st * F.d[2]);
      x.nx = F.n[0];
      x.ny = F.n[1];
      x.nz = F.n[2];
      x.tu = u;
      x.tv = t;
    }
    // Top-left, top-right, bottom-left, bottom-right: (0, 1, 2) and (2, 1, 3) run clockwise
    // on the screen when the face is seen from outside.
    const uint16_t b = (uint16_t)(f * 4);
    // Faces share no vertices, so each starts at its own multiple of 4: face 1 gets 4, 5, 6 and 6,
    // 5, 7.
    const uint16_t tri[6] = {b, (uint16_t)(b + 1), (uint16_t)(b + 2), (uint16_t)(b + 2),
                             (uint16_t)(b + 1), (uint16_t)(b + 3)};
    memcpy(&idx[f * 6], tri, sizeof tri);
  }
}
