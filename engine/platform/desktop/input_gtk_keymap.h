// Inside the gtk input binding: the key map, shared with its tests.
#pragma once
#include <glib.h>
#include "engine/platform/input.h"

// The DIK_ code of a key event's value (and, for layouts without Latin letters, of its
// physical key); 0 for a key without one.
BYTE GtkInputKeyCode(guint keyval, guint16 hardware_keycode);
