// The input module: opens the keyboard and the joysticks at start, reads them when the player
// polls, and folds one joystick and the keyboard into the input bit word.
#include "engine/input/input.h"

#include <cstring>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"

// Opens DirectInput, the attached joysticks and the keyboard, and keeps them in one shared record
// together with the state last read from them. InputInit must come first; InputPoll then copies
// device states into the record, and InputBits works from those copies without touching a device.
// InputAcquire gives the devices up and takes them back as the application loses and gains
// activation. InputTerm releases everything and also cleans up after an InputInit that stopped
// halfway.
InputState input;

void InputResetState() { input = InputState{}; }

// Stores the call's result as the last one and tells whether it failed.
static bool Failed(HRESULT r) {
  // Must be stored before any ReportDxError call, since that report prints the last result.
  last_result = r;
  return r < 0;
}

// Each property structure carries its full size and the size of its header, and names the axis by
// its byte offset in the joystick data format. That format therefore has to be set on the device
// first. If the range is refused, the dead zone is not tried.
void SetAxisProperties(PlatInputDevice* device, DWORD axis_offset, DWORD dead_zone) {
  DIPROPRANGE range;
  memset(&range, 0, sizeof range);
  range.diph.dwSize = sizeof range;
  range.diph.dwHeaderSize = sizeof range.diph;
  range.diph.dwObj = axis_offset;
  range.diph.dwHow = DIPH_BYOFFSET;
  range.lMin = INPUT_AXIS_MIN;
  range.lMax = INPUT_AXIS_MAX;
  if (Failed(input_driver->SetProperty(device, DIPROP_RANGE, &range.diph))) {
    ReportDxError("DiSp");
    return;
  }
  DIPROPDWORD zone;
  memset(&zone, 0, sizeof zone);
  zone.diph.dwSize = sizeof zone;
  zone.diph.dwHeaderSize = sizeof zone.diph;
  zone.diph.dwObj = axis_offset;
  zone.diph.dwHow = DIPH_BYOFFSET;
  // 3000 of 10000 is 30 percent of the travel from the centre, about 77 of 256 units; within it
  // the axis reads as centred, so InputBits can go by the sign alone.
  zone.dwData = dead_zone;
  if (Failed(input_driver->SetProperty(device, DIPROP_DEADZONE, &zone.diph))) ReportDxError("DiSp1");
}

// Called once per attached joystick during InputInit's enumeration. A joystick that fails a step
// is reported and released, and the enumeration goes on, so one bad device does not cost the
// others.
BOOL EnumJoystick(const DIDEVICEINSTANCE* instance, void* context) {
  // The table is full: the joysticks beyond the sixteenth are not opened.
  if (input.joystick_count >= INPUT_MAX_JOYSTICKS) return DIENUM_STOP;
  PlatInputDevice* device = nullptr;
  if (Failed(input_driver->CreateDevice(input.direct_input, &instance->guidInstance, &device))) {
    ReportDxError("DiJEnmC");
    return DIENUM_CONTINUE;
  }
  const char* tag = nullptr;
  PlatInputDevice* polling = nullptr;
  DIDEVCAPS caps;
  memset(&caps, 0, sizeof caps);
  caps.dwSize = sizeof caps;
  if (Failed(input_driver->SetDataFormat(device, &c_dfDIJoystick))) {
    tag = "DiJf";
  } else if (Failed(input_driver->SetCooperativeLevel(device, engine.window,
                                                      DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) {
    tag = "DiJS";
  } else if (Failed(input_driver->GetCapabilities(device, &caps))) {
    tag = "DiGc";
  } else if ((caps.dwFlags & DIDC_POLLEDDEVICE) &&
             Failed(input_driver->QueryPollingInterface(device, &polling))) {
    tag = "DiQi";
    // Keeps the polling pointer null on every failure path, so the device is the only thing to
    // release below.
    polling = nullptr;
  }
  if (tag) {
    ReportDxError(tag);
    input_driver->ReleaseDevice(device);
    return DIENUM_CONTINUE;
  }
  SetAxisProperties(device, DIJOFS_X, INPUT_DEAD_ZONE);
  SetAxisProperties(device, DIJOFS_Y, INPUT_DEAD_ZONE);
  // The entry is taken only after the required steps have succeeded, so entries below
  // joystick_count hold an open device. A failure in SetAxisProperties is reported but does not
  // keep the joystick out.
  JoystickEntry* entry = &input.joystick_table[input.joystick_count++];
  entry->device = device;
  entry->polling_device = polling;
  memset(&entry->state, 0, sizeof entry->state);
  return DIENUM_CONTINUE;
}

// The chain stops at the first failing step, whose tag is reported. Finding no joystick is not a
// failure.
int InputInit() {
  const char* tag = nullptr;
  if (Failed(input_driver->Create(engine.instance, DIRECTINPUT_VERSION, &input.direct_input))) {
    // InputTerm releases whatever is not null, so a pointer from a failed creation must not stay
    // behind.
    input.direct_input = nullptr;
    tag = "DiC";
  } else if (Failed(input_driver->EnumDevices(input.direct_input, DIDEVTYPE_JOYSTICK, EnumJoystick,
                                              nullptr, DIEDFL_ATTACHEDONLY))) {
    tag = "iJE";
  } else if (Failed(input_driver->CreateDevice(input.direct_input, &GUID_SysKeyboard,
                                               &input.keyboard_device))) {
    input.keyboard_device = nullptr;
    tag = "DiCd";
  } else if (Failed(input_driver->SetDataFormat(input.keyboard_device, &c_dfDIKeyboard))) {
    tag = "DiDf";
  } else if (Failed(input_driver->SetCooperativeLevel(input.keyboard_device, engine.window,
                                                      DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) {
    tag = "DiSc";
  }
  if (tag) {
    ReportDxError(tag);
    InputTerm();
    return 0;
  }
  InputAcquire(1);
  return 1;
}

void InputAcquire(int acquire) {
  if (input.keyboard_device) {
    if (acquire) input_driver->Acquire(input.keyboard_device);
    else input_driver->Unacquire(input.keyboard_device);
  }
  for (int i = 0; i < input.joystick_count; i++) {
    PlatInputDevice* device = input.joystick_table[i].device;
    if (!device) continue;
    if (acquire) input_driver->Acquire(device);
    else input_driver->Unacquire(device);
  }
}

// Reads one device's state; a device that cannot be read reads as all released this time, and
// one whose input was lost is acquired again for the next read.
static void ReadDevice(PlatInputDevice* device, DWORD size, void* state) {
  HRESULT r = input_driver->GetDeviceState(device, size, state);
  if (r >= 0) return;
  if (r == DIERR_INPUTLOST) input_driver->Acquire(device);
  memset(state, 0, size);
}

// Joysticks past the limit, and the keyboard when the flag is zero, keep their earlier state,
// which InputBits still reports. A limit of zero or less reads no joystick.
void InputPoll(int read_keyboard, int joystick_limit) {
  int n = joystick_limit < input.joystick_count ? joystick_limit : input.joystick_count;
  for (int i = 0; i < n; i++) {
    JoystickEntry* entry = &input.joystick_table[i];
    if (!entry->device) continue;
    // A polled device refreshes its data only when asked, so this has to precede the read.
    if (entry->polling_device) input_driver->Poll(entry->polling_device);
    ReadDevice(entry->device, sizeof entry->state, &entry->state);
  }
  if (read_keyboard && input.keyboard_device)
    ReadDevice(input.keyboard_device, sizeof input.keyboard_state, input.keyboard_state);
}

// The keyboard keys of each bit, in bit order.
static const BYTE kKeysOfBit[13][3] = {
    {DIK_UP, DIK_NUMPAD8, 0},    {DIK_DOWN, DIK_NUMPAD2, 0},
    {DIK_LEFT, DIK_NUMPAD4, 0},  {DIK_RIGHT, DIK_NUMPAD6, 0},
    {DIK_Z, 0, 0},               {DIK_X, 0, 0},
    {DIK_C, 0, 0},               {DIK_A, 0, 0},
    {DIK_S, 0, 0},               {DIK_D, 0, 0},
    {DIK_Q, 0, 0},               {DIK_E, 0, 0},
    {DIK_ESCAPE, DIK_RETURN, DIK_NUMPADENTER},
};

uint32_t InputBits(uint32_t selector) {
  uint32_t bits = 0;
  int j = (int)(selector & INPUT_SELECT_JOYSTICK);
  // The selector gives 0 to 31, and this check keeps it inside the table. Selector 0x41 means
  // joystick 1 plus the keyboard; 0x5F means the keyboard alone, as joystick 31 cannot exist.
  if (j < input.joystick_count) {
    const DIJOYSTATE& s = input.joystick_table[j].state;
    if (s.lX < 0) bits |= INPUT_LEFT;
    if (s.lX > 0) bits |= INPUT_RIGHT;
    if (s.lY < 0) bits |= INPUT_UP;
    if (s.lY > 0) bits |= INPUT_DOWN;
    // Button index 8 gives 0x10 << 8 = 0x1000, which is INPUT_BUTTON9.
    for (int b = 0; b < 9; b++)
      if (s.rgbButtons[b] & 0x80) bits |= INPUT_BUTTON1 << b;
  }
  if (selector & INPUT_SELECT_KEYBOARD) {
    // The row number is the bit number: DIK_Z in row 4 gives 1 << 4 = 0x10, INPUT_BUTTON1. Zero
    // entries only pad the rows.
    for (int bit = 0; bit < 13; bit++)
      for (BYTE key : kKeysOfBit[bit])
        if (key && (input.keyboard_state[key] & 0x80)) bits |= 1u << bit;
  }
  return bits;
}

// Devices are unacquired before release, and the DirectInput object goes last because the devices
// were created from it. Pointers are cleared on the way, so a second call finds nothing to
// release.
void InputTerm() {
  InputAcquire(0);
  if (input.keyboard_device) {
    input_driver->ReleaseDevice(input.keyboard_device);
    input.keyboard_device = nullptr;
  }
  for (int i = 0; i < input.joystick_count; i++) {
    JoystickEntry* entry = &input.joystick_table[i];
    if (entry->polling_device) {
      input_driver->ReleaseDevice(entry->polling_device);
      entry->polling_device = nullptr;
    }
    if (entry->device) {
      input_driver->ReleaseDevice(entry->device);
      entry->device = nullptr;
    }
  }
  input.joystick_count = 0;
  if (input.direct_input) {
    input_driver->Release(input.direct_input);
    input.direct_input = nullptr;
  }
  // Without devices nothing reads as pressed.
  memset(input.keyboard_state, 0, sizeof input.keyboard_state);
  memset(input.joystick_table, 0, sizeof input.joystick_table);
}
