// The real input service: the keyboard from the main window's key and focus events, the
// joysticks from SDL2's joystick subsystem (no SDL video, no SDL signal handlers).
//
// A device attached to a window (SetCooperativeLevel) follows that window's focus, as a
// foreground DirectInput device does. The window's key state is kept by handlers connected to
// its GtkWindow; they return FALSE so that the window's own handlers still see every event.
#include <SDL.h>
#include <gtk/gtk.h>

#include <cstring>
#include <vector>

#include "engine/platform/desktop/window_gtk.h"
#include "engine/platform/desktop/input_gtk_keymap.h"
#include "engine/platform/input.h"

namespace {

// The key and focus state of one window, shared by the devices attached to it.
struct WindowLink {
  HWND window;
  GtkWidget* widget;  // cleared when GTK destroys the window
  gulong handlers[6];
  InputWindowState state;
  BYTE pressed[256];  // code each hardware key went down with, so its release matches
  int users;
};

std::vector<WindowLink*> links;

}  // namespace

struct PlatInput {
  int sdl_joystick;  // SDL's joystick subsystem was started for this object
};

struct PlatInputDevice {
  int is_keyboard;
  SDL_Joystick* joystick;
  ULONG references;
  int format_set;
  int acquired;
  uint32_t seen_losses;
  WindowLink* link;  // none: the device follows no window and always reads
  InputAxes axes;
};

namespace {

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  WindowLink* link = (WindowLink*)data;
  guint16 hw = e->hardware_keycode;
  if (e->type == GDK_KEY_PRESS) {
    BYTE dik = GtkInputKeyCode(e->keyval, hw);
    if (hw < 256) link->pressed[hw] = dik;
    InputWindowKey(&link->state, dik, 1);
  } else {
    BYTE dik = hw < 256 && link->pressed[hw] ? link->pressed[hw] : GtkInputKeyCode(e->keyval, hw);
    if (hw < 256) link->pressed[hw] = 0;
    InputWindowKey(&link->state, dik, 0);
  }
  return FALSE;
}

gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer data) {
  WindowLink* link = (WindowLink*)data;
  InputWindowFocus(&link->state, e->in);
  if (!e->in) memset(link->pressed, 0, sizeof link->pressed);
  return FALSE;
}

// An open menu grabs the keyboard: the window sees no more key events, releases included, so
// every key reads released until it is pressed again.
void OnGrabNotify(GtkWidget*, gboolean was_grabbed, gpointer data) {
  WindowLink* link = (WindowLink*)data;
  if (was_grabbed) return;
  memset(link->state.keys, 0, sizeof link->state.keys);
  memset(link->pressed, 0, sizeof link->pressed);
}

void OnDestroy(GtkWidget*, gpointer data) {
  WindowLink* link = (WindowLink*)data;
  InputWindowFocus(&link->state, 0);
  link->widget = nullptr;
}

WindowLink* AttachWindow(HWND window) {
  for (WindowLink* l : links)
    if (l->window == window) {
      l->users++;
      return l;
    }
  GtkWidget* widget = GtkWindowWidget(window);
  if (!widget) return nullptr;
  WindowLink* l = new WindowLink{};
  l->window = window;
  l->widget = widget;
  l->users = 1;
  l->state.focused = gtk_window_has_toplevel_focus(GTK_WINDOW(widget)) ? 1 : 0;
  l->handlers[0] = g_signal_connect(widget, "key-press-event", G_CALLBACK(OnKey), l);
  l->handlers[1] = g_signal_connect(widget, "key-release-event", G_CALLBACK(OnKey), l);
  l->handlers[2] = g_signal_connect(widget, "focus-in-event", G_CALLBACK(OnFocus), l);
  l->handlers[3] = g_signal_connect(widget, "focus-out-event", G_CALLBACK(OnFocus), l);
  l->handlers[4] = g_signal_connect(widget, "destroy", G_CALLBACK(OnDestroy), l);
  l->handlers[5] = g_signal_connect(widget, "grab-notify", G_CALLBACK(OnGrabNotify), l);
  links.push_back(l);
  return l;
}

void DetachWindow(WindowLink* l) {
  if (!l || --l->users > 0) return;
  if (l->widget)
    for (gulong h : l->handlers) g_signal_handler_disconnect(l->widget, h);
  for (size_t i = 0; i < links.size(); i++)
    if (links[i] == l) {
      links.erase(links.begin() + (long)i);
      break;
    }
  delete l;
}

// Joystick guids: "SDLJ", the device index and SDL's instance id.
const uint32_t SDL_JOYSTICK_GUID = 0x53444C4A;
enum { MAX_ENUMERATED = 16 };

InputGuid JoystickGuid(int index, SDL_JoystickID id) {
  InputGuid g{};
  g.data1 = SDL_JOYSTICK_GUID;
  g.data2 = (uint16_t)index;
  memcpy(g.data4, &id, sizeof id);
  return g;
}

HRESULT Create(HINSTANCE, DWORD version, PlatInput** out) {
  *out = nullptr;
  if (version > DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  PlatInput* input = new PlatInput{0};
  // SDL must not take over SIGINT and SIGTERM from the player. Without a joystick subsystem
  // (no udev, no /dev/input) the keyboard still works and no joystick is enumerated.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
    input->sdl_joystick = 1;
    // The state is read by polling; SDL's event queue is never drained here.
    SDL_JoystickEventState(SDL_IGNORE);
  }
  *out = input;
  return DI_OK;
}

HRESULT EnumDevices(PlatInput* input, DWORD dev_type, InputEnumCallback callback, void* context,
                    DWORD) {
  if (!input || !callback) return DIERR_INVALIDPARAM;
  std::vector<DIDEVICEINSTANCE> found;
  if (dev_type == DIDEVTYPE_KEYBOARD || dev_type == 0) {
    DIDEVICEINSTANCE k;
    InputDescribeDevice(&k, GUID_SysKeyboard, DIDEVTYPE_KEYBOARD, "Keyboard");
    found.push_back(k);
  }
  if ((dev_type == DIDEVTYPE_JOYSTICK || dev_type == 0) && input->sdl_joystick) {
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n && (int)found.size() < MAX_ENUMERATED; i++) {
      DIDEVICEINSTANCE j;
      const char* name = SDL_JoystickNameForIndex(i);
      InputDescribeDevice(&j, JoystickGuid(i, SDL_JoystickGetDeviceInstanceID(i)),
                          DIDEVTYPE_JOYSTICK, name ? name : "Joystick");
      found.push_back(j);
    }
  }
  for (const DIDEVICEINSTANCE& d : found)
    if (callback(&d, context) == DIENUM_STOP) break;
  return DI_OK;
}

HRESULT CreateDevice(PlatInput* input, const InputGuid* guid, PlatInputDevice** out) {
  *out = nullptr;
  if (!input || !guid) return DIERR_INVALIDPARAM;
  PlatInputDevice* d = new PlatInputDevice{};
  d->references = 1;
  InputAxesReset(&d->axes);
  if (*guid == GUID_SysKeyboard) {
    d->is_keyboard = 1;
  } else if (guid->data1 == SDL_JOYSTICK_GUID && input->sdl_joystick) {
    SDL_JoystickID id;
    memcpy(&id, guid->data4, sizeof id);
    int index = guid->data2;
    if (SDL_JoystickGetDeviceInstanceID(index) != id) {
      delete d;
      return DIERR_DEVICENOTREG;  // unplugged since the enumeration
    }
    d->joystick = SDL_JoystickOpen(index);
    if (!d->joystick) {
      delete d;
      return DIERR_GENERIC;
    }
  } else {
    delete d;
    return DIERR_DEVICENOTREG;
  }
  *out = d;
  return DI_OK;
}

HRESULT SetDataFormat(PlatInputDevice* d, const DIDATAFORMAT* format) {
  if (!format) return DIERR_INVALIDPARAM;
  DWORD want = d->is_keyboard ? c_dfDIKeyboard.dwDataSize : c_dfDIJoystick.dwDataSize;
  if (format->dwDataSize != want) return DIERR_INVALIDPARAM;
  d->format_set = 1;
  return DI_OK;
}

HRESULT SetCooperativeLevel(PlatInputDevice* d, HWND window, DWORD flags) {
  const HRESULT checked = InputCheckCooperativeLevel(flags);
  if (checked != DI_OK) return checked;
  DetachWindow(d->link);
  d->link = nullptr;
  // A background device, or one without a window, reads whatever the focus.
  if (window && (flags & DISCL_FOREGROUND)) {
    d->link = AttachWindow(window);
    if (!d->link) return DIERR_INVALIDPARAM;
    d->seen_losses = d->link->state.losses;
  } else if (window && d->is_keyboard) {
    d->link = AttachWindow(window);  // the keys still come from the window
    if (!d->link) return DIERR_INVALIDPARAM;
  }
  return DI_OK;
}

HRESULT GetCapabilities(PlatInputDevice* d, DIDEVCAPS* caps) {
  if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
  memset(caps, 0, sizeof *caps);
  caps->dwSize = sizeof *caps;
  caps->dwFlags = DIDC_ATTACHED;
  if (d->is_keyboard) {
    caps->dwDevType = DIDEVTYPE_KEYBOARD;
    caps->dwButtons = 128;
    return DI_OK;
  }
  if (!SDL_JoystickGetAttached(d->joystick)) caps->dwFlags = 0;
  caps->dwDevType = DIDEVTYPE_JOYSTICK;
  int axes = SDL_JoystickNumAxes(d->joystick);
  int buttons = SDL_JoystickNumButtons(d->joystick);
  int hats = SDL_JoystickNumHats(d->joystick);
  caps->dwAxes = axes > 0 ? (DWORD)axes : 0;
  caps->dwButtons = buttons > 32 ? 32 : (buttons > 0 ? (DWORD)buttons : 0);
  caps->dwPOVs = hats > 4 ? 4 : (hats > 0 ? (DWORD)hats : 0);
  // SDL's joysticks change state only when SDL is asked to update them: each must be polled.
  caps->dwFlags |= DIDC_POLLEDDEVICE;
  return DI_OK;
}

HRESULT QueryPollingInterface(PlatInputDevice* d, PlatInputDevice** out) {
  d->references++;
  *out = d;
  return DI_OK;
}

HRESULT SetProperty(PlatInputDevice* d, DWORD property, const DIPROPHEADER* h) {
  if (!h || h->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
  if (d->is_keyboard) return DIERR_UNSUPPORTED;
  if (d->acquired) return DIERR_INVALIDPARAM;
  return InputAxesSet(&d->axes, property, h);
}

HRESULT Acquire(PlatInputDevice* d) {
  if (!d->format_set) return DIERR_INVALIDPARAM;
  if (d->joystick && !SDL_JoystickGetAttached(d->joystick)) return DIERR_INPUTLOST;
  if (d->acquired) return DI_NOEFFECT;
  d->acquired = 1;
  return DI_OK;
}

HRESULT Unacquire(PlatInputDevice* d) {
  if (!d->acquired) return DI_NOEFFECT;
  d->acquired = 0;
  return DI_OK;
}

HRESULT Poll(PlatInputDevice* d) {
  if (!d->joystick) return DI_NOEFFECT;
  if (!d->acquired) return DIERR_NOTACQUIRED;
  SDL_JoystickUpdate();
  return DI_OK;
}

DWORD PovOf(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFFu;
  }
}

void ReadJoystick(const PlatInputDevice* d, DIJOYSTATE* s) {
  memset(s, 0, sizeof *s);
  SDL_Joystick* j = d->joystick;
  int axes = SDL_JoystickNumAxes(j);
  LONG* six[6] = {&s->lX, &s->lY, &s->lZ, &s->lRx, &s->lRy, &s->lRz};
  for (int a = 0; a < 6; a++) {
    int raw = a < axes ? SDL_JoystickGetAxis(j, a) : 0;
    *six[a] = InputAxesScale(&d->axes, a, raw);
  }
  for (int a = 6; a < 8; a++)
    s->rglSlider[a - 6] = InputScaleAxis(a < axes ? SDL_JoystickGetAxis(j, a) : 0, 0, 65535, 0, 10000);
  int hats = SDL_JoystickNumHats(j);
  for (int h = 0; h < 4; h++) s->rgdwPOV[h] = h < hats ? PovOf(SDL_JoystickGetHat(j, h)) : 0xFFFFFFFFu;
  int buttons = SDL_JoystickNumButtons(j);
  if (buttons > 32) buttons = 32;
  for (int b = 0; b < buttons; b++) s->rgbButtons[b] = SDL_JoystickGetButton(j, b) ? 0x80 : 0;
}

HRESULT GetDeviceState(PlatInputDevice* d, DWORD size, void* data) {
  if (!data) return DIERR_INVALIDPARAM;
  DWORD want = d->is_keyboard ? c_dfDIKeyboard.dwDataSize : c_dfDIJoystick.dwDataSize;
  if (!d->format_set || size != want) return DIERR_INVALIDPARAM;
  if (d->joystick && !SDL_JoystickGetAttached(d->joystick)) return DIERR_INPUTLOST;
  if (d->link) {
    HRESULT r = InputWindowReadable(&d->link->state, &d->seen_losses, d->acquired);
    if (r != DI_OK) return r;
  } else if (!d->acquired) {
    return DIERR_NOTACQUIRED;
  }
  if (d->is_keyboard) {
    if (d->link) memcpy(data, d->link->state.keys, 256);
    else memset(data, 0, 256);
  } else {
    ReadJoystick(d, (DIJOYSTATE*)data);
  }
  return DI_OK;
}

ULONG ReleaseDevice(PlatInputDevice* d) {
  if (!d || d->references == 0) return 0;
  ULONG left = --d->references;
  if (left == 0) {
    if (d->joystick) SDL_JoystickClose(d->joystick);
    DetachWindow(d->link);
    delete d;
  }
  return left;
}

ULONG Release(PlatInput* input) {
  if (!input) return 0;
  if (input->sdl_joystick) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  delete input;
  return 0;
}

}  // namespace

const InputDriver input_gtk = {
    "gtk",         Create,  EnumDevices, CreateDevice,   SetDataFormat,
    SetCooperativeLevel,    GetCapabilities,             QueryPollingInterface,
    SetProperty,   Acquire, Unacquire,   Poll,           GetDeviceState,
    ReleaseDevice, Release,
};
