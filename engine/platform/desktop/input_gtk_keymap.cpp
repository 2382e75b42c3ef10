// GDK key values to DirectInput key codes. Both the shifted and unshifted values of a key map to
// its code, and the keypad keys in both NumLock states, so that a press and its release agree
// whatever the modifiers did in between.
#include <gdk/gdk.h>

#include "engine/platform/desktop/input_gtk_keymap.h"

namespace {

// Turns a key event into a one-byte DIK code in two steps. The event's own key value is looked up
// in a constant table first. When the table has no row for it, GDK's keymap is asked for the
// values that the same hardware key can produce, and the first of those with a row gives the code.
// Zero means "no code" throughout, both between the two steps and towards the caller. Nothing is
// remembered between calls, so pairing a release with its press is left to the caller.
struct KeyMapEntry {
  guint keyval;
  // Must not be 0 in a row: Lookup returns 0 for a miss, so such a row would look like an absent
  // one.
  BYTE dik;
};

// Several values may share one code, but a value should have a single row, since the scan stops at
// the first match and a later duplicate would never be reached. Row order has no other meaning.
// Rows go by the value typed, not by the key's position.
const KeyMapEntry kKeyMap[] = {
    {GDK_KEY_Escape, DIK_ESCAPE},
    {GDK_KEY_1, DIK_1}, {GDK_KEY_exclam, DIK_1},
    {GDK_KEY_2, DIK_2}, {GDK_KEY_at, DIK_2}, {GDK_KEY_quotedbl, DIK_2},
    {GDK_KEY_3, DIK_3}, {GDK_KEY_numbersign, DIK_3},
    {GDK_KEY_4, DIK_4}, {GDK_KEY_dollar, DIK_4},
    {GDK_KEY_5, DIK_5}, {GDK_KEY_percent, DIK_5},
    {GDK_KEY_6, DIK_6}, {GDK_KEY_asciicircum, DIK_6},
    {GDK_KEY_7, DIK_7}, {GDK_KEY_ampersand, DIK_7},
    {GDK_KEY_8, DIK_8}, {GDK_KEY_asterisk, DIK_8},
    {GDK_KEY_9, DIK_9}, {GDK_KEY_parenleft, DIK_9},
    {GDK_KEY_0, DIK_0}, {GDK_KEY_parenright, DIK_0},
    {GDK_KEY_minus, DIK_MINUS}, {GDK_KEY_underscore, DIK_MINUS},
    {GDK_KEY_equal, DIK_EQUALS}, {GDK_KEY_plus, DIK_EQUALS},
    {GDK_KEY_BackSpace, DIK_BACK},
    {GDK_KEY_Tab, DIK_TAB}, {GDK_KEY_ISO_Left_Tab, DIK_TAB},
    {GDK_KEY_q, DIK_Q}, {GDK_KEY_Q, DIK_Q}, {GDK_KEY_w, DIK_W}, {GDK_KEY_W, DIK_W},
    {GDK_KEY_e, DIK_E}, {GDK_KEY_E, DIK_E}, {GDK_KEY_r, DIK_R}, {GDK_KEY_R, DIK_R},
    {GDK_KEY_t, DIK_T}, {GDK_KEY_T, DIK_T}, {GDK_KEY_y, DIK_Y}, {GDK_KEY_Y, DIK_Y},
    {GDK_KEY_u, DIK_U}, {GDK_KEY_U, DIK_U}, {GDK_KEY_i, DIK_I}, {GDK_KEY_I, DIK_I},
    {GDK_KEY_o, DIK_O}, {GDK_KEY_O, DIK_O}, {GDK_KEY_p, DIK_P}, {GDK_KEY_P, DIK_P},
    {GDK_KEY_bracketleft, DIK_LBRACKET}, {GDK_KEY_braceleft, DIK_LBRACKET},
    {GDK_KEY_bracketright, DIK_RBRACKET}, {GDK_KEY_braceright, DIK_RBRACKET},
    {GDK_KEY_Return, DIK_RETURN}, {GDK_KEY_Control_L, DIK_LCONTROL},
    {GDK_KEY_a, DIK_A}, {GDK_KEY_A, DIK_A}, {GDK_KEY_s, DIK_S}, {GDK_KEY_S, DIK_S},
    {GDK_KEY_d, DIK_D}, {GDK_KEY_D, DIK_D}, {GDK_KEY_f, DIK_F}, {GDK_KEY_F, DIK_F},
    {GDK_KEY_g, DIK_G}, {GDK_KEY_G, DIK_G}, {GDK_KEY_h, DIK_H}, {GDK_KEY_H, DIK_H},
    {GDK_KEY_j, DIK_J}, {GDK_KEY_J, DIK_J}, {GDK_KEY_k, DIK_K}, {GDK_KEY_K, DIK_K},
    {GDK_KEY_l, DIK_L}, {GDK_KEY_L, DIK_L},
    {GDK_KEY_semicolon, DIK_SEMICOLON}, {GDK_KEY_colon, DIK_SEMICOLON},
    {GDK_KEY_apostrophe, DIK_APOSTROPHE},
    {GDK_KEY_grave, DIK_GRAVE}, {GDK_KEY_asciitilde, DIK_GRAVE},
    {GDK_KEY_Shift_L, DIK_LSHIFT},
    {GDK_KEY_backslash, DIK_BACKSLASH}, {GDK_KEY_bar, DIK_BACKSLASH},
    {GDK_KEY_z, DIK_Z}, {GDK_KEY_Z, DIK_Z}, {GDK_KEY_x, DIK_X}, {GDK_KEY_X, DIK_X},
    {GDK_KEY_c, DIK_C}, {GDK_KEY_C, DIK_C}, {GDK_KEY_v, DIK_V}, {GDK_KEY_V, DIK_V},
    {GDK_KEY_b, DIK_B}, {GDK_KEY_B, DIK_B}, {GDK_KEY_n, DIK_N}, {GDK_KEY_N, DIK_N},
    {GDK_KEY_m, DIK_M}, {GDK_KEY_M, DIK_M},
    {GDK_KEY_comma, DIK_COMMA}, {GDK_KEY_less, DIK_COMMA},
    {GDK_KEY_period, DIK_PERIOD}, {GDK_KEY_greater, DIK_PERIOD},
    {GDK_KEY_slash, DIK_SLASH}, {GDK_KEY_question, DIK_SLASH},
    {GDK_KEY_Shift_R, DIK_RSHIFT}, {GDK_KEY_KP_Multiply, DIK_MULTIPLY},
    {GDK_KEY_Alt_L, DIK_LMENU}, {GDK_KEY_Meta_L, DIK_LMENU},
    {GDK_KEY_space, DIK_SPACE}, {GDK_KEY_Caps_Lock, DIK_CAPITAL},
    {GDK_KEY_F1, DIK_F1}, {GDK_KEY_F2, DIK_F2}, {GDK_KEY_F3, DIK_F3}, {GDK_KEY_F4, DIK_F4},
    {GDK_KEY_F5, DIK_F5}, {GDK_KEY_F6, DIK_F6}, {GDK_KEY_F7, DIK_F7}, {GDK_KEY_F8, DIK_F8},
    {GDK_KEY_F9, DIK_F9}, {GDK_KEY_F10, DIK_F10}, {GDK_KEY_F11, DIK_F11},
    {GDK_KEY_F12, DIK_F12}, {GDK_KEY_F13, DIK_F13}, {GDK_KEY_F14, DIK_F14},
    {GDK_KEY_F15, DIK_F15},
    {GDK_KEY_Num_Lock, DIK_NUMLOCK}, {GDK_KEY_Scroll_Lock, DIK_SCROLL},
    // The keypad, with NumLock on and off.
    {GDK_KEY_KP_7, DIK_NUMPAD7}, {GDK_KEY_KP_Home, DIK_NUMPAD7},
    {GDK_KEY_KP_8, DIK_NUMPAD8}, {GDK_KEY_KP_Up, DIK_NUMPAD8},
    {GDK_KEY_KP_9, DIK_NUMPAD9}, {GDK_KEY_KP_Page_Up, DIK_NUMPAD9},
    {GDK_KEY_KP_Subtract, DIK_SUBTRACT},
    {GDK_KEY_KP_4, DIK_NUMPAD4}, {GDK_KEY_KP_Left, DIK_NUMPAD4},
    {GDK_KEY_KP_5, DIK_NUMPAD5}, {GDK_KEY_KP_Begin, DIK_NUMPAD5},
    {GDK_KEY_KP_6, DIK_NUMPAD6}, {GDK_KEY_KP_Right, DIK_NUMPAD6},
    {GDK_KEY_KP_Add, DIK_ADD},
    {GDK_KEY_KP_1, DIK_NUMPAD1}, {GDK_KEY_KP_End, DIK_NUMPAD1},
    {GDK_KEY_KP_2, DIK_NUMPAD2}, {GDK_KEY_KP_Down, DIK_NUMPAD2},
    {GDK_KEY_KP_3, DIK_NUMPAD3}, {GDK_KEY_KP_Page_Down, DIK_NUMPAD3},
    {GDK_KEY_KP_0, DIK_NUMPAD0}, {GDK_KEY_KP_Insert, DIK_NUMPAD0},
    {GDK_KEY_KP_Decimal, DIK_DECIMAL}, {GDK_KEY_KP_Delete, DIK_DECIMAL},
    {GDK_KEY_KP_Separator, DIK_NUMPADCOMMA},
    {GDK_KEY_KP_Enter, DIK_NUMPADENTER}, {GDK_KEY_KP_Equal, DIK_NUMPADEQUALS},
    {GDK_KEY_KP_Divide, DIK_DIVIDE},
    // Japanese keyboard keys.
    {GDK_KEY_Hiragana_Katakana, DIK_KANA}, {GDK_KEY_Katakana, DIK_KANA},
    {GDK_KEY_Hiragana, DIK_KANA}, {GDK_KEY_Henkan, DIK_CONVERT},
    {GDK_KEY_Muhenkan, DIK_NOCONVERT}, {GDK_KEY_Zenkaku_Hankaku, DIK_KANJI},
    {GDK_KEY_Kanji, DIK_KANJI}, {GDK_KEY_yen, DIK_YEN},
    // The navigation block and the rest of the extended keys.
    {GDK_KEY_Control_R, DIK_RCONTROL}, {GDK_KEY_Alt_R, DIK_RMENU},
    {GDK_KEY_ISO_Level3_Shift, DIK_RMENU}, {GDK_KEY_Meta_R, DIK_RMENU},
    {GDK_KEY_Print, DIK_SYSRQ}, {GDK_KEY_Sys_Req, DIK_SYSRQ},
    {GDK_KEY_Pause, DIK_PAUSE}, {GDK_KEY_Break, DIK_PAUSE},
    {GDK_KEY_Home, DIK_HOME}, {GDK_KEY_Up, DIK_UP}, {GDK_KEY_Page_Up, DIK_PRIOR},
    {GDK_KEY_Left, DIK_LEFT}, {GDK_KEY_Right, DIK_RIGHT}, {GDK_KEY_End, DIK_END},
    {GDK_KEY_Down, DIK_DOWN}, {GDK_KEY_Page_Down, DIK_NEXT}, {GDK_KEY_Insert, DIK_INSERT},
    {GDK_KEY_Delete, DIK_DELETE}, {GDK_KEY_Super_L, DIK_LWIN}, {GDK_KEY_Super_R, DIK_RWIN},
    {GDK_KEY_Menu, DIK_APPS},
    {GDK_KEY_AudioMute, DIK_MUTE}, {GDK_KEY_AudioPlay, DIK_PLAYPAUSE},
    {GDK_KEY_AudioStop, DIK_MEDIASTOP}, {GDK_KEY_AudioPrev, DIK_PREVTRACK},
    {GDK_KEY_AudioNext, DIK_NEXTTRACK}, {GDK_KEY_AudioLowerVolume, DIK_VOLUMEDOWN},
    {GDK_KEY_AudioRaiseVolume, DIK_VOLUMEUP},
};

// Scans the table from the top and compares exact values, so upper and lower case need a row each:
// GDK_KEY_q and GDK_KEY_Q both give DIK_Q.
BYTE Lookup(guint keyval) {
  for (const KeyMapEntry& e : kKeyMap)
    if (e.keyval == keyval) return e.dik;
  return 0;
}

}  // namespace

// The key value decides whenever it has a row; hardware_keycode matters only in the fallback. The
// result can therefore change with the modifiers or the layout group between two calls for one
// key, which is why OnKey stores the code of a press for its release.
BYTE GtkInputKeyCode(guint keyval, guint16 hardware_keycode) {
  BYTE dik = Lookup(keyval);
  // Returning here keeps the user's layout in force: on a French keyboard the key that types "a"
  // gives DIK_A, although a US keyboard has Q in that place.
  if (dik) return dik;
  // A layout without Latin letters (or another group): look for a value of the same physical
  // key that has a code.
  GdkDisplay* display = gdk_display_get_default();
  // The keymap belongs to GDK and is not freed here.
  GdkKeymap* keymap = display ? gdk_keymap_get_for_display(display) : nullptr;
  if (!keymap) return 0;
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint n = 0;
  // False means that GDK knows no entries for this hardware key, so there are no arrays to free on
  // this return.
  if (!gdk_keymap_get_entries_for_keycode(keymap, hardware_keycode, &keys, &keyvals, &n)) return 0;
  // The entries cover the key's groups and shift levels. With a Russian layout and a US one as
  // second group, Cyrillic_shorti has no row, but the same key also lists q, so the result is
  // DIK_Q. dik is 0 on entry, and the loop ends at the first hit.
  for (gint i = 0; i < n && !dik; i++) dik = Lookup(keyvals[i]);
  // GDK allocates both arrays for the caller, so each is freed whether or not a code was found.
  g_free(keys);
  g_free(keyvals);
  // Still 0 when none of the key's values has a row.
  return dik;
}
