// The headless input service: the main window's keyboard and fabricated joysticks, driven by
// tests (headless/input_control.h), with every call recorded and any call able to fail.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/input_control.h"
#include "engine/platform/input.h"

// Plays a keyboard and joysticks to the input module out of state that tests set. The driver table
// at the end leads in: enumeration hands out guids, a guid opens a device, and the device needs a
// data format before it can be acquired and read. Key and focus state belongs to the window and is
// shared by all devices, while axis settings, the acquired flag and the last polled state belong
// to one device. A joystick is known by its index in a shared list, in its guid, its label and its
// device alike. Most calls are recorded first and then ask for an injected failure before checking
// their arguments.
struct PlatInput {
  int unused;
};

struct PlatInputDevice {
  int joystick;  // index into the fabricated joysticks, -1 for the keyboard
  std::string label;
  // Starts at 1; the polling interface is this same object with one more reference.
  ULONG references;
  int format_set;
  int acquired;
  // The window's loss count as this device last knew it; HlGetDeviceState passes it to
  // InputWindowReadable.
  uint32_t seen_losses;
  InputAxes axes;
  DIJOYSTATE shown;  // a polled joystick's state as of its last Poll
};

namespace {

enum { HL_MAX_JOYSTICKS = 16 };

struct HlJoystick {
  HlJoystickDesc desc;
  int raw_x = 0, raw_y = 0;
  uint32_t buttons = 0;
  int attached = 1;
  int polls = 0;
};

struct HlInputState {
  InputWindowState window{};
  std::vector<HlJoystick> joysticks;
  // Goes up once for each object or device created, not for added references, so it returns to 0
  // when everything has been released.
  int open = 0;  // live devices and objects
};

HlInputState& S() {
  static HlInputState s;
  return s;
}

// Clears the joystick list that open devices index into and zeroes the count of open objects, so
// tests must release their devices before HlReset.
void ResetInput() {
  S().window = InputWindowState{};
  S().window.focused = 1;
  S().joysticks.clear();
  S().open = 0;
}

struct Registration {
  Registration() {
    // A value-initialised window state has no focus, so the focus is given here for the time
    // before the first reset.
    S().window.focused = 1;
    HlAddResetHook(ResetInput);
  }
} registration;

// A failure for this device ("Call.device") or for every device ("Call").
int Fails(const char* call, const PlatInputDevice* device, HRESULT* result) {
  int64_t r = DIERR_GENERIC;
  int failed = 0;
  if (device) {
    std::string specific = std::string(call) + "." + device->label;
    // The specific name is asked first, and when it fails the general one is not asked, so a
    // counted failure under "Call" is not used up. The result is written only on failure; callers
    // must not read it otherwise.
    failed = HlShouldFail(specific.c_str(), &r);
  }
  if (!failed) failed = HlShouldFail(call, &r);
  if (failed) *result = (HRESULT)r;
  return failed;
}

// Joystick guids carry their index; data1 tells them from the keyboard's.
const uint32_t HL_JOYSTICK_GUID = 0x4A4F5900;  // "JOY"

InputGuid JoystickGuid(int index) {
  InputGuid g{};
  g.data1 = HL_JOYSTICK_GUID;
  g.data2 = (uint16_t)index;
  return g;
}

// The joystick's current state in the device's axis ranges.
void ReadJoystick(const PlatInputDevice* d, DIJOYSTATE* out) {
  const HlJoystick& j = S().joysticks[d->joystick];
  memset(out, 0, sizeof *out);
  out->lX = InputAxesScale(&d->axes, 0, j.raw_x);
  out->lY = InputAxesScale(&d->axes, 1, j.raw_y);
  out->lZ = InputAxesScale(&d->axes, 2, 0);
  out->lRx = InputAxesScale(&d->axes, 3, 0);
  out->lRy = InputAxesScale(&d->axes, 4, 0);
  out->lRz = InputAxesScale(&d->axes, 5, 0);
  // All bits set is DirectInput's value for a centred hat.
  for (int i = 0; i < 4; i++) out->rgdwPOV[i] = 0xFFFFFFFFu;
  int buttons = j.desc.buttons < 32 ? j.desc.buttons : 32;
  for (int b = 0; b < buttons; b++) out->rgbButtons[b] = (j.buttons >> b) & 1 ? 0x80 : 0;
}

HRESULT HlCreate(HINSTANCE, DWORD version, PlatInput** out) {
  HlRecord("DirectInputCreate %x", version);
  *out = nullptr;
  HRESULT r;
  if (Fails("DirectInputCreate", nullptr, &r)) return r;
  // Checked after the injected failure: a program asking for a newer DirectInput than the headers
  // describe is refused.
  if (version > DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  *out = new PlatInput{0};
  S().open++;
  return DI_OK;
}

HRESULT HlEnumDevices(PlatInput* input, DWORD dev_type, InputEnumCallback callback, void* context,
                      DWORD flags) {
  HlRecord("DiEnumDevices %u", dev_type);
  HRESULT r;
  if (!input || !callback) return DIERR_INVALIDPARAM;
  if (Fails("DiEnumDevices", nullptr, &r)) return r;
  // The list is finished before the first callback, so a callback may open devices or change the
  // joysticks without disturbing the loop.
  std::vector<DIDEVICEINSTANCE> found;
  if (dev_type == DIDEVTYPE_KEYBOARD || dev_type == 0) {
    DIDEVICEINSTANCE k;
    InputDescribeDevice(&k, GUID_SysKeyboard, DIDEVTYPE_KEYBOARD, "Keyboard");
    found.push_back(k);
  }
  if (dev_type == DIDEVTYPE_JOYSTICK || dev_type == 0) {
    int n = (int)S().joysticks.size();
    for (int i = 0; i < n && i < HL_MAX_JOYSTICKS; i++) {
      // A skipped joystick keeps its index: with joystick 0 unplugged and 1 attached, the caller
      // gets one joystick, whose guid still says 1.
      if ((flags & DIEDFL_ATTACHEDONLY) && !S().joysticks[i].attached) continue;
      DIDEVICEINSTANCE j;
      InputDescribeDevice(&j, JoystickGuid(i), DIDEVTYPE_JOYSTICK,
                          S().joysticks[i].desc.name.c_str());
      found.push_back(j);
    }
  }
  for (const DIDEVICEINSTANCE& d : found)
    if (callback(&d, context) == DIENUM_STOP) break;
  return DI_OK;
}

HRESULT HlCreateDevice(PlatInput* input, const InputGuid* guid, PlatInputDevice** out) {
  *out = nullptr;
  if (!input || !guid) return DIERR_INVALIDPARAM;
  // Filled in on the stack first, because the failure lookup needs the label and a refused call
  // should allocate nothing. Its zeroed fields also give the new device its start: no format, not
  // acquired.
  PlatInputDevice probe{};
  if (*guid == GUID_SysKeyboard) {
    probe.joystick = -1;
    probe.label = "keyboard";
  } else if (guid->data1 == HL_JOYSTICK_GUID && guid->data2 < S().joysticks.size()) {
    probe.joystick = guid->data2;
    probe.label = "joystick" + std::to_string(guid->data2);
  } else {
    HlRecord("DiCreateDevice unknown");
    return DIERR_DEVICENOTREG;
  }
  HlRecord("DiCreateDevice %s", probe.label.c_str());
  HRESULT r;
  if (Fails("DiCreateDevice", &probe, &r)) return r;
  PlatInputDevice* d = new PlatInputDevice(probe);
  d->references = 1;
  // Starts from the present count, not from 0, so losses from before the device existed are
  // already accounted for.
  d->seen_losses = S().window.losses;
  InputAxesReset(&d->axes);
  S().open++;
  *out = d;
  return DI_OK;
}

HRESULT HlSetDataFormat(PlatInputDevice* d, const DIDATAFORMAT* format) {
  HlRecord("DiSetDataFormat %s %u", d->label.c_str(), format ? format->dwDataSize : 0);
  HRESULT r;
  if (Fails("DiSetDataFormat", d, &r)) return r;
  if (!format) return DIERR_INVALIDPARAM;
  // Only the size is compared, and the format's contents are not kept: reads hand out the standard
  // keyboard or joystick layout.
  DWORD want = d->joystick < 0 ? c_dfDIKeyboard.dwDataSize : c_dfDIJoystick.dwDataSize;
  if (format->dwDataSize != want) return DIERR_INVALIDPARAM;
  d->format_set = 1;
  return DI_OK;
}

HRESULT HlSetCooperativeLevel(PlatInputDevice* d, HWND window, DWORD flags) {
  HlRecord("DiSetCooperativeLevel %s %x", d->label.c_str(), flags);
  HRESULT r;
  if (Fails("DiSetCooperativeLevel", d, &r)) return r;
  // The window is not used and the level is not stored; only the flag combination is judged.
  return InputCheckCooperativeLevel(flags);
}

HRESULT HlGetCapabilities(PlatInputDevice* d, DIDEVCAPS* caps) {
  HlRecord("DiGetCapabilities %s", d->label.c_str());
  HRESULT r;
  if (Fails("DiGetCapabilities", d, &r)) return r;
  // The caller must set dwSize beforehand, as DirectInput asks. The memset wipes it, which is why
  // it is written again.
  if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
  memset(caps, 0, sizeof *caps);
  caps->dwSize = sizeof *caps;
  caps->dwFlags = DIDC_ATTACHED;
  if (d->joystick < 0) {
    caps->dwDevType = DIDEVTYPE_KEYBOARD;
    caps->dwButtons = 128;
  } else {
    const HlJoystick& j = S().joysticks[d->joystick];
    caps->dwDevType = DIDEVTYPE_JOYSTICK;
    caps->dwAxes = 2;
    caps->dwButtons = (DWORD)j.desc.buttons;
    if (j.desc.polled) caps->dwFlags |= DIDC_POLLEDDEVICE;
  }
  return DI_OK;
}

HRESULT HlQueryPollingInterface(PlatInputDevice* d, PlatInputDevice** out) {
  HlRecord("DiQueryInterface %s", d->label.c_str());
  *out = nullptr;
  HRESULT r;
  if (Fails("DiQueryInterface", d, &r)) return r;
  // Both pointers are the same device, so each needs its own release.
  d->references++;
  *out = d;
  return DI_OK;
}

HRESULT HlSetProperty(PlatInputDevice* d, DWORD property, const DIPROPHEADER* h) {
  HRESULT r;
  // A bad header is refused before anything is recorded, and so is an unknown property further
  // down.
  if (!h || h->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
  if (property == DIPROP_RANGE) {
    HlRecord("DiSetRange %s %u", d->label.c_str(), h->dwObj);
    if (Fails("DiSetRange", d, &r)) return r;
  } else if (property == DIPROP_DEADZONE) {
    HlRecord("DiSetDeadZone %s %u", d->label.c_str(), h->dwObj);
    if (Fails("DiSetDeadZone", d, &r)) return r;
  } else if (property == DIPROP_SATURATION) {
    HlRecord("DiSetSaturation %s %u", d->label.c_str(), h->dwObj);
  } else {
    return DIERR_UNSUPPORTED;
  }
  // Comes after the record and the injected failure, so a keyboard's attempt is still seen by
  // tests.
  if (d->joystick < 0) return DIERR_UNSUPPORTED;
  if (d->acquired) return DIERR_INVALIDPARAM;  // properties are set before acquiring
  return InputAxesSet(&d->axes, property, h);
}

HRESULT HlAcquire(PlatInputDevice* d) {
  HlRecord("DiAcquire %s", d->label.c_str());
  HRESULT r;
  if (Fails("DiAcquire", d, &r)) return r;
  if (!d->format_set) return DIERR_INVALIDPARAM;
  if (d->acquired) return DI_NOEFFECT;
  d->acquired = 1;
  // Gives a polled joystick a first state, so a read between acquiring and the first Poll finds
  // the position at this moment.
  if (d->joystick >= 0) ReadJoystick(d, &d->shown);
  return DI_OK;
}

HRESULT HlUnacquire(PlatInputDevice* d) {
  HlRecord("DiUnacquire %s", d->label.c_str());
  if (!d->acquired) return DI_NOEFFECT;
  // The format and axis settings stay, so the device can be acquired again without setting them up
  // anew, and its properties may be changed meanwhile.
  d->acquired = 0;
  return DI_OK;
}

HRESULT HlPoll(PlatInputDevice* d) {
  if (d->joystick < 0) return DI_NOEFFECT;
  HlJoystick& j = S().joysticks[d->joystick];
  // Counted before the checks, so polls that fail are included. Polls show up in this count and
  // not in the call record.
  j.polls++;
  if (!d->acquired) return DIERR_NOTACQUIRED;
  if (!j.attached) return DIERR_INPUTLOST;
  ReadJoystick(d, &d->shown);
  return DI_OK;
}

HRESULT HlGetDeviceState(PlatInputDevice* d, DWORD size, void* data) {
  HRESULT r;
  if (Fails("DiGetDeviceState", d, &r)) return r;
  if (!data) return DIERR_INVALIDPARAM;
  DWORD want = d->joystick < 0 ? c_dfDIKeyboard.dwDataSize : c_dfDIJoystick.dwDataSize;
  if (!d->format_set || size != want) return DIERR_INVALIDPARAM;
  // Tested ahead of the window state, so an unplugged joystick reports lost input whatever the
  // focus is.
  if (d->joystick >= 0 && !S().joysticks[d->joystick].attached) return DIERR_INPUTLOST;
  r = InputWindowReadable(&S().window, &d->seen_losses, d->acquired);
  if (r != DI_OK) return r;
  if (d->joystick < 0) {
    memcpy(data, S().window.keys, 256);
  } else {
    const HlJoystick& j = S().joysticks[d->joystick];
    // A polled joystick returns what its last Poll or acquire stored, even if the test has moved
    // it since; another kind is read afresh here.
    if (j.desc.polled) memcpy(data, &d->shown, sizeof(DIJOYSTATE));
    else ReadJoystick(d, (DIJOYSTATE*)data);
  }
  return DI_OK;
}

ULONG HlReleaseDevice(PlatInputDevice* d) {
  if (!d || d->references == 0) return 0;
  // After creation and one HlQueryPollingInterface the count is 2: the first release returns 1 and
  // keeps the device, the second returns 0 and deletes it. The label is recorded before that
  // delete.
  ULONG left = --d->references;
  HlRecord("DiReleaseDevice %s %u", d->label.c_str(), left);
  if (left == 0) {
    delete d;
    S().open--;
  }
  return left;
}

// Not reference counted: one call deletes the object. Devices hold no pointer to it, so they
// outlive it.
ULONG HlRelease(PlatInput* input) {
  if (!input) return 0;
  HlRecord("DiRelease");
  delete input;
  S().open--;
  return 0;
}

}  // namespace

void HlInputKey(BYTE dik, int down) { InputWindowKey(&S().window, dik, down); }
void HlInputFocus(int focused) { InputWindowFocus(&S().window, focused); }
int HlInputFocused() { return S().window.focused; }

int HlInputAddJoystick(const HlJoystickDesc& desc) {
  HlJoystick j;
  j.desc = desc;
  // Kept within 0 to 32, as the button state is a 32-bit mask.
  if (j.desc.buttons < 0) j.desc.buttons = 0;
  if (j.desc.buttons > 32) j.desc.buttons = 32;
  S().joysticks.push_back(j);
  // Joysticks leave the list only when a reset clears it, so an index stays good until then.
  return (int)S().joysticks.size() - 1;
}

// An unknown index is ignored. Raw values are stored as given, and scaling to the device's range
// happens when it is read.
void HlInputSetJoystick(int index, int raw_x, int raw_y, uint32_t buttons) {
  if (index < 0 || index >= (int)S().joysticks.size()) return;
  HlJoystick& j = S().joysticks[index];
  j.raw_x = raw_x;
  j.raw_y = raw_y;
  j.buttons = buttons;
}

void HlInputSetJoystickAttached(int index, int attached) {
  if (index < 0 || index >= (int)S().joysticks.size()) return;
  S().joysticks[index].attached = attached ? 1 : 0;
}

int HlInputJoystickPolls(int index) {
  if (index < 0 || index >= (int)S().joysticks.size()) return 0;
  return S().joysticks[index].polls;
}

int HlInputOpenDevices() { return S().open; }

const InputDriver input_headless = {
    "headless",          HlCreate,      HlEnumDevices,           HlCreateDevice,
    HlSetDataFormat,     HlSetCooperativeLevel, HlGetCapabilities, HlQueryPollingInterface,
    HlSetProperty,       HlAcquire,     HlUnacquire,             HlPoll,
    HlGetDeviceState,    HlReleaseDevice, HlRelease,
};

