// What both input bindings share: the standard formats, the keyboard guid, axis scaling with
// dead zone and saturation, the keyboard and focus state of a window, a joystick's axis
// settings, device descriptions and the cooperative level's check.
#include <cstdio>
#include <cstring>

#include "engine/platform/input.h"

const InputGuid GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 256};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), sizeof(DIJOYSTATE)};

LONG InputScaleAxis(int raw, LONG lmin, LONG lmax, DWORD dead_zone, DWORD saturation) {
  if (lmax < lmin) return lmin;
  if (dead_zone > 10000) dead_zone = 10000;
  if (saturation > 10000) saturation = 10000;
  if (saturation < dead_zone) saturation = dead_zone;
  // Deflection in -1..1 from the raw value; -32768 and 32767 are the two ends.
  double d = raw < 0 ? raw / 32768.0 : raw / 32767.0;
  if (d < -1.0) d = -1.0;
  if (d > 1.0) d = 1.0;
  double magnitude = d < 0 ? -d : d;
  double dz = dead_zone / 10000.0, sat = saturation / 10000.0;
  double t;  // travel beyond the dead zone, 0..1
  if (magnitude <= dz) {
    t = 0.0;
  } else if (magnitude >= sat) {
    t = 1.0;
  } else {
    t = (magnitude - dz) / (sat - dz);
  }
  // A range around 0 (like -256..255) has its centre at 0 and two unequal halves; any other
  // range is centred at its middle.
  double centre = (lmin < 0 && lmax > 0) ? 0.0 : (lmin + (double)lmax) / 2.0;
  double half = d < 0 ? centre - lmin : lmax - centre;
  double v = d < 0 ? centre - t * half : centre + t * half;
  LONG out = (LONG)(v < 0 ? v - 0.5 : v + 0.5);
  if (out < lmin) out = lmin;
  if (out > lmax) out = lmax;
  return out;
}

void InputWindowKey(InputWindowState* state, BYTE dik, int down) {
  if (dik == 0) return;
  state->keys[dik] = down ? 0x80 : 0;
  // A key event only reaches a window that has the focus.
  if (down) state->focused = 1;
}

void InputWindowFocus(InputWindowState* state, int focused) {
  if (!focused) {
    memset(state->keys, 0, sizeof state->keys);
    if (state->focused) state->losses++;
  }
  state->focused = focused ? 1 : 0;
}

HRESULT InputWindowReadable(const InputWindowState* state, uint32_t* seen_losses, int acquired) {
  if (!acquired || !state->focused) return DIERR_NOTACQUIRED;
  if (*seen_losses != state->losses) {
    *seen_losses = state->losses;
    return DIERR_INPUTLOST;
  }
  return DI_OK;
}

void InputAxesReset(InputAxes* axes) {
  for (int i = 0; i < 6; i++) {
    axes->range_min[i] = 0;
    axes->range_max[i] = 65535;
    axes->dead_zone[i] = 0;
    axes->saturation[i] = 10000;
  }
}

HRESULT InputAxesSet(InputAxes* axes, DWORD property, const DIPROPHEADER* h) {
  if (h->dwHow != DIPH_BYOFFSET || h->dwObj % 4 != 0 || h->dwObj > DIJOFS_RZ)
    return DIERR_INVALIDPARAM;
  const int axis = (int)(h->dwObj / 4);
  if (property == DIPROP_RANGE) {
    if (h->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
    const DIPROPRANGE* p = (const DIPROPRANGE*)h;
    if (p->lMin >= p->lMax) return DIERR_INVALIDPARAM;
    axes->range_min[axis] = p->lMin;
    axes->range_max[axis] = p->lMax;
    return DI_OK;
  }
  if (property == DIPROP_DEADZONE || property == DIPROP_SATURATION) {
    if (h->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
    const DIPROPDWORD* p = (const DIPROPDWORD*)h;
    if (p->dwData > 10000) return DIERR_INVALIDPARAM;
    if (property == DIPROP_DEADZONE) axes->dead_zone[axis] = p->dwData;
    else axes->saturation[axis] = p->dwData;
    return DI_OK;
  }
  return DIERR_UNSUPPORTED;
}

LONG InputAxesScale(const InputAxes* axes, int axis, int raw) {
  return InputScaleAxis(raw, axes->range_min[axis], axes->range_max[axis], axes->dead_zone[axis],
                        axes->saturation[axis]);
}

void InputDescribeDevice(DIDEVICEINSTANCE* out, const InputGuid& guid, DWORD dev_type,
                         const char* name) {
  *out = DIDEVICEINSTANCE{};
  out->dwSize = sizeof *out;
  out->guidInstance = out->guidProduct = guid;
  out->dwDevType = dev_type;
  snprintf(out->tszInstanceName, sizeof out->tszInstanceName, "%s", name);
  snprintf(out->tszProductName, sizeof out->tszProductName, "%s", name);
}

HRESULT InputCheckCooperativeLevel(DWORD flags) {
  if ((flags & DISCL_EXCLUSIVE) && (flags & DISCL_NONEXCLUSIVE)) return DIERR_INVALIDPARAM;
  if ((flags & DISCL_FOREGROUND) && (flags & DISCL_BACKGROUND)) return DIERR_INVALIDPARAM;
  return DI_OK;
}
