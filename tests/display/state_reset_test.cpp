// The reset routines of the display modules: each brings every byte of its record back to the
// state of a fresh engine, whatever the record held, so a field the routine forgets shows here.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/display/display.h"
#include "engine/display/material.h"
#include "engine/display/object.h"
#include "engine/display/render.h"
#include "engine/display/texture.h"

namespace {

// Fills the record with a pattern no field starts with, runs the reset and compares the record
// with the start built from zeroes by `start`; names the first byte that differs.
template <class T>
void ExpectResetRestores(T& record, void (*reset)(), void (*start)(T& expected)) {
  static T expected;  // records of tens of kilobytes stay off the stack
  memset((void*)&expected, 0, sizeof expected);
  if (start) start(expected);
  memset((void*)&record, 0xA5, sizeof record);
  reset();
  const unsigned char* got = reinterpret_cast<const unsigned char*>(&record);
  const unsigned char* want = reinterpret_cast<const unsigned char*>(&expected);
  size_t at = 0;
  while (at < sizeof record && got[at] == want[at]) at++;
  EXPECT_EQ(at, sizeof record) << "first differing byte at offset " << at << " of " << sizeof record;
}

TEST(StateReset, EveryDisplayRecordReturnsToItsStart) {
  {
    SCOPED_TRACE("display");
    ExpectResetRestores<DisplayState>(display, DisplayResetState, nullptr);
  }
  {
    SCOPED_TRACE("objects: every slot free, models drawn under the identity");
    ExpectResetRestores<ObjectPoolState>(objects, ObjectPoolReset, [](ObjectPoolState& e) {
      e.base_matrix._11 = e.base_matrix._22 = e.base_matrix._33 = e.base_matrix._44 = 1.0f;
    });
  }
  {
    SCOPED_TRACE("render: target clear, fill descriptor prepared, the default clip status");
    ExpectResetRestores<RenderState>(render, RenderResetState, [](RenderState& e) {
      e.clear_flags = D3DCLEAR_TARGET;
      e.fill_fx.dwSize = sizeof e.fill_fx;
      e.default_clip_status = {D3DCLIPSTATUS_STATUS | D3DCLIPSTATUS_EXTENTS2, D3DSTATUS_DEFAULT,
                               2048.0f, 0.0f, 2048.0f, 0.0f, 0.0f, 0.0f};
    });
  }
  {
    SCOPED_TRACE("materials");
    ExpectResetRestores<MaterialState>(materials, MaterialResetState, nullptr);
  }
  {
    SCOPED_TRACE("textures");
    ExpectResetRestores<TextureState>(textures, TextureResetState, nullptr);
  }
  {
    SCOPED_TRACE("textures through the display's reset");
    ExpectResetRestores<TextureState>(textures, DisplayResetState, nullptr);
  }
}

}  // namespace
