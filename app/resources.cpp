#include "app/resources.h"

#include <cstdint>

#include "app/command_ids.h"
#include "app_icon_pixels.h"  // generated
#include "engine/frame/engine.h"
#include "engine/platform/window.h"

#define ITEM(id, text) {MENU_ITEM, id, text}
#define SEP {MENU_SEPARATOR, 0, nullptr}
#define POPUP(text) {MENU_POPUP, 0, text}
#define END {MENU_END, 0, nullptr}

// The text after a tab is shown beside the item: every key the player answers to for it, the
// keys of the input bits (Z, X, the arrows) and the accelerators below (F1 to F8, Ctrl+O).
static const MenuItemDesc app_menu[] = {
    POPUP("&File"),
      ITEM(CMD_OPEN, "&Open…\tCtrl+O"),
      ITEM(CMD_ADD_FOLDER, "Add &folder…"),
      ITEM(CMD_OPEN_RECENT, "Open rec&ent…"),
      SEP,
      ITEM(CMD_PLAY, "♪&Play\tZ / F3"),
      ITEM(CMD_STOP, "♪&Stop\tX / F5"),
      ITEM(CMD_NEXT, "♪&Next\t→ / F4"),
      ITEM(CMD_PREVIOUS, "♪&Previous\t← / F2"),
      ITEM(CMD_SHUFFLE, "♪S&huffle\tF8"),
      POPUP("♪&Repeat"),
        ITEM(CMD_REPEAT + 0, "&Off"),
        ITEM(CMD_REPEAT + 1, "&One"),
        ITEM(CMD_REPEAT + 2, "&All"),
      END,
      ITEM(CMD_GO_TO_TIME, "♪&Go to time…"),
      SEP,
      ITEM(CMD_CLEAR, "♪Program&Clear"),
      ITEM(CMD_SAVE_PROGRAM, "Save program &as…"),
      SEP,
      ITEM(CMD_SIZE_RESET, "Size&Reset"),
      SEP,
      ITEM(CMD_EXIT, "E&xit"),
    END,
    POPUP("&Display"),
      POPUP("ﾌﾞﾛｯｸ表示数(&H)"),
        ITEM(CMD_BLOCKS + 0, "最大&6個"),
        ITEM(CMD_BLOCKS + 1, "最大&12個"),
        ITEM(CMD_BLOCKS + 2, "最大&20個"),
        ITEM(CMD_BLOCKS + 3, "最大&32個"),
        ITEM(CMD_BLOCKS + 4, "最大&50個"),
        ITEM(CMD_BLOCKS + 5, "最大&70個"),
      END,
      ITEM(CMD_POLYGON, "&3D Polygon表示"),
      SEP,
      ITEM(CMD_LINEAR, "&Linear"),
      ITEM(CMD_GOURAUD, "&Gouraud"),
      ITEM(CMD_PERSPECTIVE, "&Perspective"),
      ITEM(CMD_DITHER, "&Dither"),
      SEP,
      ITEM(CMD_NO_WAIT, "&NoWait"),
      ITEM(CMD_FPS, "&Fps表示"),
    END,
    POPUP("&Driver"),
      ITEM(CMD_DRIVER_STREAM, "midi&Stream 演奏方式"),
      ITEM(CMD_DRIVER_TIMER, "midi&Out MMT 演奏方式"),
      ITEM(CMD_DRIVER_MCI, "&mci MIDI SEQ 演奏方式"),
      SEP,
      ITEM(CMD_DEVICE, "MIDI MAPPER 演奏ﾄﾞﾗｲﾊﾞ"),
      SEP,
      ITEM(CMD_SOUNDFONT, "Sound&Font…"),
      ITEM(CMD_REVERB, "Re&verb"),
      ITEM(CMD_CHORUS, "C&horus"),
    END,
    POPUP("&Help"),
      ITEM(CMD_MANUAL, "&Manual\tF1"),
      SEP,
      ITEM(CMD_ABOUT, "&About"),
      SEP,
      ITEM(CMD_SAMPLE, "♪サンプル曲の演奏(&D)"),
      SEP,
      ITEM(CMD_NOTE, "★.MIDﾌｧｲﾙをﾄﾞﾗｯｸﾞ＆ﾄﾞﾛｯﾌﾟし"),
      ITEM(CMD_NOTE, "聞きたい曲ﾌﾞﾛｯｸのﾏｳｽｸﾘｯｸで"),
      ITEM(CMD_NOTE, "演奏開始。"),
      SEP,
      ITEM(CMD_NOTE, "★演奏が安定しないときは、"),
      ITEM(CMD_NOTE, "Driver ﾒﾆｭｰ の[midiStream]を"),
      ITEM(CMD_NOTE, "選択してください。"),
    END,
};

static const AccelDesc app_accel[] = {
    {FVIRTKEY | FNOINVERT, VK_F1, CMD_MANUAL}, {FVIRTKEY | FNOINVERT, VK_F2, CMD_PREVIOUS},
    {FVIRTKEY | FNOINVERT, VK_F3, CMD_PLAY},   {FVIRTKEY | FNOINVERT, VK_F4, CMD_NEXT},
    {FVIRTKEY | FNOINVERT, VK_F5, CMD_STOP},   {FVIRTKEY | FNOINVERT, VK_F8, CMD_SHUFFLE},
    {FVIRTKEY | FCONTROL | FNOINVERT, 'O', CMD_OPEN},
};

// The icon: a shaded blue cube with a white eighth note on its front face, 32 × 32, rendered
// at build time from data/icons/orvion.svg, the drawing of the desktop icons too.
static const IconDesc app_icon = {app_icon_width, app_icon_height, app_icon_pixels};

void PlayerRegisterResources() {
  PlatRegisterMenu("AppMenu", app_menu, (int)(sizeof app_menu / sizeof app_menu[0]));
  PlatRegisterAccel("AppAccel", app_accel, (int)(sizeof app_accel / sizeof app_accel[0]));
  PlatRegisterIcon("AppIcon", &app_icon);
}
