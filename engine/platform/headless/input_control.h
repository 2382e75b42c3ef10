// Control panel of the headless input devices, for tests: keys of the main window, its focus,
// and fabricated joysticks with raw axes and buttons.
//
// Calls are recorded ("DiCreateDevice joystick0", "DiAcquire keyboard" …) and each can be made
// to fail through HlFail with the call's name, for one device as "Name.device" (e.g.
// "DiSetDataFormat.joystick1", "DiCreateDevice.keyboard") or for every device as "Name". The
// names: DirectInputCreate, DiEnumDevices, DiCreateDevice, DiSetDataFormat,
// DiSetCooperativeLevel, DiGetCapabilities, DiQueryInterface, DiSetRange, DiSetDeadZone,
// DiAcquire, DiGetDeviceState.
#pragma once
#include <cstdint>
#include <string>
#include "engine/platform/input.h"

// The main window's keys, by DIK_ code, and its focus (focused at start).
void HlInputKey(BYTE dik, int down);
void HlInputFocus(int focused);
int HlInputFocused();

struct HlJoystickDesc {
  std::string name;
  int polled;   // reports DIDC_POLLEDDEVICE: its state changes only at Poll
  int buttons;  // up to 32
};
// Adds a joystick to those attached (at most 16 are enumerated); returns its index. Joysticks
// added after InputInit are not seen until the input module starts again.
int HlInputAddJoystick(const HlJoystickDesc& desc);
// Sets the joystick's raw axes (-32768..32767) and buttons (bit n - 1 = button n). A polled
// joystick shows them after its next Poll.
void HlInputSetJoystick(int index, int raw_x, int raw_y, uint32_t buttons);
// Unplugs or plugs it back: an unplugged joystick fails every read with DIERR_INPUTLOST.
void HlInputSetJoystickAttached(int index, int attached);
int HlInputJoystickPolls(int index);   // Poll calls so far
int HlInputOpenDevices();              // devices and DirectInput objects not yet released
