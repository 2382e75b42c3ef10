// Input service: the keyboard and the joysticks, in the shape of the DirectInput 5 calls the input
// module makes (create, enumerate joysticks, create a device, data format, cooperative level,
// capabilities, the polling interface, axis properties, acquire, poll, read the state, release).
//
// The gtk binding keeps the keyboard state from the main window's key press and release events,
// indexed by the DIK_ key codes below; the joysticks are SDL2's (joystick subsystem only). Both
// follow the window's focus as a foreground device does: while the window lacks the focus every
// read fails as not acquired and reads as released, and the first read after the window has the
// focus again reports DIERR_INPUTLOST once. The headless binding has the same devices, driven by
// tests through headless/input_control.h.
#pragma once
#include <cstdint>
#include "engine/platform/wintypes.h"

typedef uint32_t ULONG;

struct PlatInput;        // the DirectInput object
struct PlatInputDevice;  // a device; its polling interface is the same object, counted twice

struct InputGuid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};
inline bool operator==(const InputGuid& a, const InputGuid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; i++)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}
// The system keyboard. Joystick instances carry binding-made guids (from EnumDevices).
extern const InputGuid GUID_SysKeyboard;

// Results, with DirectInput's numbers.
constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_NOEFFECT = 1;           // e.g. acquiring an acquired device
constexpr HRESULT DIERR_INPUTLOST = (HRESULT)0x8007001E;
constexpr HRESULT DIERR_NOTACQUIRED = (HRESULT)0x8007000C;
constexpr HRESULT DIERR_INVALIDPARAM = (HRESULT)0x80070057;
constexpr HRESULT DIERR_OUTOFMEMORY = (HRESULT)0x8007000E;
constexpr HRESULT DIERR_GENERIC = (HRESULT)0x80004005;
constexpr HRESULT DIERR_NOINTERFACE = (HRESULT)0x80004002;
constexpr HRESULT DIERR_UNSUPPORTED = (HRESULT)0x80004001;
constexpr HRESULT DIERR_DEVICENOTREG = (HRESULT)0x80040154;
constexpr HRESULT DIERR_NOTINITIALIZED = (HRESULT)0x80070015;
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = (HRESULT)0x8007047E;

constexpr DWORD DIRECTINPUT_VERSION = 0x0500;

// Device types and enumeration.
enum : DWORD { DIDEVTYPE_DEVICE = 1, DIDEVTYPE_MOUSE = 2, DIDEVTYPE_KEYBOARD = 3, DIDEVTYPE_JOYSTICK = 4 };
enum : DWORD { DIEDFL_ALLDEVICES = 0, DIEDFL_ATTACHEDONLY = 1 };
enum : BOOL { DIENUM_STOP = 0, DIENUM_CONTINUE = 1 };
// Cooperative levels.
enum : DWORD { DISCL_EXCLUSIVE = 1, DISCL_NONEXCLUSIVE = 2, DISCL_FOREGROUND = 4, DISCL_BACKGROUND = 8 };
// Capability flags.
enum : DWORD { DIDC_ATTACHED = 1, DIDC_POLLEDDEVICE = 2, DIDC_EMULATED = 4 };

struct DIDEVICEINSTANCE {
  DWORD dwSize;
  InputGuid guidInstance;
  InputGuid guidProduct;
  DWORD dwDevType;  // DIDEVTYPE_* in the low byte
  char tszInstanceName[260];
  char tszProductName[260];
};

struct DIDEVCAPS {
  DWORD dwSize;
  DWORD dwFlags;  // DIDC_*
  DWORD dwDevType;
  DWORD dwAxes;
  DWORD dwButtons;
  DWORD dwPOVs;
  DWORD dwFFSamplePeriod;
  DWORD dwFFMinTimeResolution;
  DWORD dwFirmwareRevision;
  DWORD dwHardwareRevision;
  DWORD dwFFDriverVersion;
};

// The joystick state of the standard joystick format: axes in the range set by DIPROP_RANGE
// (default 0 to 65535), point-of-view hats in hundredths of a degree (0xFFFFFFFF centred),
// buttons pressed when their high bit is set.
struct DIJOYSTATE {
  LONG lX, lY, lZ;
  LONG lRx, lRy, lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];
  BYTE rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80, "DIJOYSTATE is 80 bytes");

// Offsets of the joystick format's objects, addressing axis properties (DIPH_BYOFFSET).
enum : DWORD { DIJOFS_X = 0, DIJOFS_Y = 4, DIJOFS_Z = 8, DIJOFS_RX = 12, DIJOFS_RY = 16, DIJOFS_RZ = 20 };

// The two standard data formats: what GetDeviceState fills in.
struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwDataSize;  // bytes of the device state: 256 keys, or a DIJOYSTATE
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIJoystick;

// Properties.
enum : DWORD { DIPROP_RANGE = 4, DIPROP_DEADZONE = 5, DIPROP_SATURATION = 6 };
enum : DWORD { DIPH_DEVICE = 0, DIPH_BYOFFSET = 1 };
struct DIPROPHEADER {
  DWORD dwSize;        // of the whole property structure
  DWORD dwHeaderSize;  // sizeof(DIPROPHEADER)
  DWORD dwObj;         // the object's offset with DIPH_BYOFFSET
  DWORD dwHow;
};
struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin, lMax;
};
struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;  // dead zone and saturation in 1/10000 of the range
};

// The DirectInput key codes: the positions of the keys on a PC keyboard (scan code set 1, the
// extended keys with 0x80 added). A key's byte in the keyboard state has its high bit set while
// the key is down.
enum : BYTE {
  DIK_ESCAPE = 0x01, DIK_1 = 0x02, DIK_2 = 0x03, DIK_3 = 0x04, DIK_4 = 0x05, DIK_5 = 0x06,
  DIK_6 = 0x07, DIK_7 = 0x08, DIK_8 = 0x09, DIK_9 = 0x0A, DIK_0 = 0x0B, DIK_MINUS = 0x0C,
  DIK_EQUALS = 0x0D, DIK_BACK = 0x0E, DIK_TAB = 0x0F,
  DIK_Q = 0x10, DIK_W = 0x11, DIK_E = 0x12, DIK_R = 0x13, DIK_T = 0x14, DIK_Y = 0x15,
  DIK_U = 0x16, DIK_I = 0x17, DIK_O = 0x18, DIK_P = 0x19, DIK_LBRACKET = 0x1A,
  DIK_RBRACKET = 0x1B, DIK_RETURN = 0x1C, DIK_LCONTROL = 0x1D,
  DIK_A = 0x1E, DIK_S = 0x1F, DIK_D = 0x20, DIK_F = 0x21, DIK_G = 0x22, DIK_H = 0x23,
  DIK_J = 0x24, DIK_K = 0x25, DIK_L = 0x26, DIK_SEMICOLON = 0x27, DIK_APOSTROPHE = 0x28,
  DIK_GRAVE = 0x29, DIK_LSHIFT = 0x2A, DIK_BACKSLASH = 0x2B,
  DIK_Z = 0x2C, DIK_X = 0x2D, DIK_C = 0x2E, DIK_V = 0x2F, DIK_B = 0x30, DIK_N = 0x31,
  DIK_M = 0x32, DIK_COMMA = 0x33, DIK_PERIOD = 0x34, DIK_SLASH = 0x35, DIK_RSHIFT = 0x36,
  DIK_MULTIPLY = 0x37, DIK_LMENU = 0x38, DIK_SPACE = 0x39, DIK_CAPITAL = 0x3A,
  DIK_F1 = 0x3B, DIK_F2 = 0x3C, DIK_F3 = 0x3D, DIK_F4 = 0x3E, DIK_F5 = 0x3F, DIK_F6 = 0x40,
  DIK_F7 = 0x41, DIK_F8 = 0x42, DIK_F9 = 0x43, DIK_F10 = 0x44, DIK_NUMLOCK = 0x45,
  DIK_SCROLL = 0x46, DIK_NUMPAD7 = 0x47, DIK_NUMPAD8 = 0x48, DIK_NUMPAD9 = 0x49,
  DIK_SUBTRACT = 0x4A, DIK_NUMPAD4 = 0x4B, DIK_NUMPAD5 = 0x4C, DIK_NUMPAD6 = 0x4D,
  DIK_ADD = 0x4E, DIK_NUMPAD1 = 0x4F, DIK_NUMPAD2 = 0x50, DIK_NUMPAD3 = 0x51,
  DIK_NUMPAD0 = 0x52, DIK_DECIMAL = 0x53, DIK_OEM_102 = 0x56, DIK_F11 = 0x57, DIK_F12 = 0x58,
  DIK_F13 = 0x64, DIK_F14 = 0x65, DIK_F15 = 0x66,
  DIK_KANA = 0x70, DIK_ABNT_C1 = 0x73, DIK_CONVERT = 0x79, DIK_NOCONVERT = 0x7B,
  DIK_YEN = 0x7D, DIK_ABNT_C2 = 0x7E, DIK_NUMPADEQUALS = 0x8D, DIK_PREVTRACK = 0x90,
  DIK_AT = 0x91, DIK_COLON = 0x92, DIK_UNDERLINE = 0x93, DIK_KANJI = 0x94, DIK_STOP = 0x95,
  DIK_NEXTTRACK = 0x99, DIK_NUMPADENTER = 0x9C, DIK_RCONTROL = 0x9D, DIK_MUTE = 0xA0,
  DIK_PLAYPAUSE = 0xA2, DIK_MEDIASTOP = 0xA4, DIK_VOLUMEDOWN = 0xAE, DIK_VOLUMEUP = 0xB0,
  DIK_NUMPADCOMMA = 0xB3, DIK_DIVIDE = 0xB5, DIK_SYSRQ = 0xB7, DIK_RMENU = 0xB8,
  DIK_PAUSE = 0xC5, DIK_HOME = 0xC7, DIK_UP = 0xC8, DIK_PRIOR = 0xC9, DIK_LEFT = 0xCB,
  DIK_RIGHT = 0xCD, DIK_END = 0xCF, DIK_DOWN = 0xD0, DIK_NEXT = 0xD1, DIK_INSERT = 0xD2,
  DIK_DELETE = 0xD3, DIK_LWIN = 0xDB, DIK_RWIN = 0xDC, DIK_APPS = 0xDD,
};

typedef BOOL (*InputEnumCallback)(const DIDEVICEINSTANCE* instance, void* context);

struct InputDriver {
  const char* name;
  // DirectInputCreate: the DirectInput object.
  HRESULT (*Create)(HINSTANCE instance, DWORD version, PlatInput** out);
  // Calls back once per device of the type, in the binding's order, while it returns
  // DIENUM_CONTINUE.
  HRESULT (*EnumDevices)(PlatInput* input, DWORD dev_type, InputEnumCallback callback,
                         void* context, DWORD flags);
  HRESULT (*CreateDevice)(PlatInput* input, const InputGuid* guid, PlatInputDevice** out);
  HRESULT (*SetDataFormat)(PlatInputDevice* device, const DIDATAFORMAT* format);
  // Attaches the device to the window whose focus it follows.
  HRESULT (*SetCooperativeLevel)(PlatInputDevice* device, HWND window, DWORD flags);
  HRESULT (*GetCapabilities)(PlatInputDevice* device, DIDEVCAPS* caps);
  // QueryInterface for the second interface with Poll: the same device, counted once more.
  HRESULT (*QueryPollingInterface)(PlatInputDevice* device, PlatInputDevice** out);
  HRESULT (*SetProperty)(PlatInputDevice* device, DWORD property, const DIPROPHEADER* header);
  HRESULT (*Acquire)(PlatInputDevice* device);
  HRESULT (*Unacquire)(PlatInputDevice* device);
  // Updates a device that must be polled (DIDC_POLLEDDEVICE) from its hardware.
  HRESULT (*Poll)(PlatInputDevice* device);
  // Copies the state in the device's data format (size must match it).
  HRESULT (*GetDeviceState)(PlatInputDevice* device, DWORD size, void* data);
  // Releases one reference; the device goes away with its last. Returns the references left.
  ULONG (*ReleaseDevice)(PlatInputDevice* device);
  ULONG (*Release)(PlatInput* input);
};

extern const InputDriver* input_driver;
extern const InputDriver input_headless;
extern const InputDriver input_gtk;

// --- Shared by both bindings ---------------------------------------------------------------

// Maps a raw joystick axis value (-32768..32767) into [lmin, lmax] with a dead zone and a
// saturation in 1/10000 of the half range, as DirectInput does: inside the dead zone the axis
// reads its centre (0 for a range around 0), beyond it the rest of the travel is stretched over
// the whole half range, and beyond the saturation it reads the end of the range.
LONG InputScaleAxis(int raw, LONG lmin, LONG lmax, DWORD dead_zone, DWORD saturation);

// The keyboard and focus state of one window, fed by the window's events.
struct InputWindowState {
  BYTE keys[256];   // by DIK_ code; 0x80 = down
  int focused;      // the window has the keyboard focus
  uint32_t losses;  // times the focus was lost; a device reports DIERR_INPUTLOST once per loss
};
void InputWindowKey(InputWindowState* state, BYTE dik, int down);
// Focus lost: every key reads released and a loss is counted.
void InputWindowFocus(InputWindowState* state, int focused);
// What a foreground device attached to the window may read now: DI_OK, DIERR_NOTACQUIRED (not
// acquired, or the window lacks the focus) or DIERR_INPUTLOST (once per loss, after the focus
// came back). `seen_losses` is the device's own count of losses it has reported.
HRESULT InputWindowReadable(const InputWindowState* state, uint32_t* seen_losses, int acquired);

// A joystick device's axis settings (X, Y, Z, Rx, Ry, Rz), as SetProperty leaves them.
struct InputAxes {
  LONG range_min[6], range_max[6];
  DWORD dead_zone[6], saturation[6];
};
// The settings of a new device: range 0..65535, no dead zone, full saturation.
void InputAxesReset(InputAxes* axes);
// Sets DIPROP_RANGE, DIPROP_DEADZONE or DIPROP_SATURATION of the axis the header addresses by
// byte offset: DIERR_INVALIDPARAM for another axis, a wrong size or a value out of range,
// DIERR_UNSUPPORTED for any other property.
HRESULT InputAxesSet(InputAxes* axes, DWORD property, const DIPROPHEADER* header);
// A raw value (-32768..32767) of axis 0..5 in that axis's settings.
LONG InputAxesScale(const InputAxes* axes, int axis, int raw);

// The description EnumDevices hands out for a device: both guids `guid`, both names `name`.
void InputDescribeDevice(DIDEVICEINSTANCE* out, const InputGuid& guid, DWORD dev_type,
                         const char* name);
// SetCooperativeLevel's check of its flags: DIERR_INVALIDPARAM for exclusive with non-exclusive
// or foreground with background, else DI_OK.
HRESULT InputCheckCooperativeLevel(DWORD flags);
