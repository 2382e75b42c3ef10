// engine/input/ is the library orvion_input, on the frame: the input module (this header, state
// record `input`) and the sound module (sound.h, state record `sound`); their module records are
// in input_module.cpp.
//
// The input module (MOD_INPUT): the keyboard and every joystick attached at start, read once per
// frame and folded into one word of 13 input bits (four directions, nine buttons).
#pragma once
#include <cstdint>
#include "engine/platform/input.h"

// Input bits; the joystick and the keyboard set the same ones.
enum : uint32_t {
  INPUT_UP = 0x1,
  INPUT_DOWN = 0x2,
  INPUT_LEFT = 0x4,
  INPUT_RIGHT = 0x8,
  INPUT_BUTTON1 = 0x10,  // buttons 1 to 9: 0x10 << (n - 1)
  INPUT_BUTTON9 = 0x1000,
};
// Selector of InputBits: the low five bits choose the joystick, this bit adds the keyboard.
enum : uint32_t { INPUT_SELECT_JOYSTICK = 0x1F, INPUT_SELECT_KEYBOARD = 0x40 };

enum { INPUT_MAX_JOYSTICKS = 16 };
// Axis range and dead zone (1/10000 of the range) set on X and Y of every joystick.
enum { INPUT_AXIS_MIN = -256, INPUT_AXIS_MAX = 255, INPUT_DEAD_ZONE = 3000 };

struct JoystickEntry {
  PlatInputDevice* device;
  PlatInputDevice* polling_device;  // only for a device that must be polled
  DIJOYSTATE state;                 // of the last poll
};

// The devices opened at start and what the last poll read. UI thread only.
struct InputState {
  PlatInput* direct_input;
  PlatInputDevice* keyboard_device;
  BYTE keyboard_state[256];  // by DirectInput key code; the high bit set while a key is down
  JoystickEntry joystick_table[INPUT_MAX_JOYSTICKS];  // in enumeration order
  int joystick_count;
};
extern InputState input;

// Module table routines. InputInit returns 1, or 0 after reporting the failed step.
int InputInit();
void InputTerm();
// Releases nothing: no device and nothing pressed (start-up, between tests).
void InputResetState();
// Non-zero acquires, zero unacquires the keyboard and every joystick (WM_ACTIVATEAPP).
void InputAcquire(int acquire);

// The input module's record in the module table.
struct ModuleEntry;
extern const ModuleEntry input_module;
// Reads the first joysticks (at most `joystick_limit`) and, with the flag, the keyboard.
void InputPoll(int read_keyboard, int joystick_limit);
// The input bit word of the last poll for the joystick and keyboard the selector names.
uint32_t InputBits(uint32_t selector);

// Steps of InputInit, exposed for tests.
BOOL EnumJoystick(const DIDEVICEINSTANCE* instance, void* context);
void SetAxisProperties(PlatInputDevice* device, DWORD axis_offset, DWORD dead_zone);
