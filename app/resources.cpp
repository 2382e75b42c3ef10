#include "app/resources.h"

#include <cstdint>

#include "engine/platform/window.h"

#define ITEM(id, text) {MENU_ITEM, id, text}
#define SEP {MENU_SEPARATOR, 0, nullptr}
#define POPUP(text) {MENU_POPUP, 0, text}
#define END {MENU_END, 0, nullptr}

static const MenuItemDesc app_menu[] = {
    POPUP("&File"),
      ITEM(2200, "♪&Play\tZ"),
      ITEM(2201, "♪&Stop\tX"),
      ITEM(2202, "♪&Next\t→"),
      ITEM(2203, "♪&Previous\t←"),
      ITEM(2270, "♪S&huffle\tF8"),
      SEP,
      ITEM(2208, "♪Program&Clear"),
      SEP,
      ITEM(7, "Size&Reset"),
      SEP,
      ITEM(2, "E&xit"),
    END,
    POPUP("&Display"),
      POPUP("ﾌﾞﾛｯｸ表示数(&H)"),
        ITEM(2050, "最大&6個"),
        ITEM(2051, "最大&12個"),
        ITEM(2052, "最大&20個"),
        ITEM(2053, "最大&32個"),
        ITEM(2054, "最大&50個"),
        ITEM(2055, "最大&70個"),
      END,
      ITEM(2030, "&3D Polygon表示"),
      SEP,
      ITEM(4, "&Linear"),
      ITEM(3, "&Gouraud"),
      ITEM(5, "&Perspective"),
      ITEM(6, "&Dither"),
      SEP,
      ITEM(2000, "&NoWait"),
      ITEM(2001, "&Fps表示"),
    END,
    POPUP("&Driver"),
      ITEM(2100, "midi&Stream 演奏方式"),
      ITEM(2101, "midi&Out MMT 演奏方式"),
      ITEM(2102, "&mci MIDI SEQ 演奏方式"),
      SEP,
      ITEM(2109, "MIDI MAPPER 演奏ﾄﾞﾗｲﾊﾞ"),
    END,
    POPUP("&Help"),
      ITEM(1000, "&Manual\tF1"),
      SEP,
      ITEM(1, "&About"),
      SEP,
      ITEM(2299, "♪サンプル曲の演奏(&D)"),
      SEP,
      ITEM(1999, "★.MIDﾌｧｲﾙをﾄﾞﾗｯｸﾞ＆ﾄﾞﾛｯﾌﾟし"),
      ITEM(1999, "聞きたい曲ﾌﾞﾛｯｸのﾏｳｽｸﾘｯｸで"),
      ITEM(1999, "演奏開始。"),
      SEP,
      ITEM(1999, "★演奏が安定しないときは、"),
      ITEM(1999, "Driver ﾒﾆｭｰ の[midiStream]を"),
      ITEM(1999, "選択してください。"),
    END,
};

static const AccelDesc app_accel[] = {
    {FVIRTKEY | FNOINVERT, VK_F1, 1000}, {FVIRTKEY | FNOINVERT, VK_F2, 2203},
    {FVIRTKEY | FNOINVERT, VK_F3, 2200}, {FVIRTKEY | FNOINVERT, VK_F4, 2202},
    {FVIRTKEY | FNOINVERT, VK_F5, 2201}, {FVIRTKEY | FNOINVERT, VK_F8, 2270},
};

// The icon: a shaded blue cube with a white eighth note on its front face, 32 × 32.
enum { ICON_SIZE = 32 };
static uint32_t icon_pixels[ICON_SIZE * ICON_SIZE];
static const IconDesc app_icon = {ICON_SIZE, ICON_SIZE, icon_pixels};

static void DrawIcon() {
  for (int y = 0; y < ICON_SIZE; y++)
    for (int x = 0; x < ICON_SIZE; x++) {
      uint32_t c = 0;
      if (x >= 4 && x < 24 && y >= 10 && y < 30) c = 0xFF2A5CC8;                  // front
      else if (y >= 4 && y < 10 && x >= 4 + (10 - y) && x < 30 - (y - 4) + 0 && x < 30)
        c = 0xFF6E97F0;                                                          // top
      else if (x >= 24 && x < 30 && y >= 10 - (x - 24) && y < 30 - (x - 24)) c = 0xFF183A86;  // side
      icon_pixels[y * ICON_SIZE + x] = c;
    }
  // The note: a head and a stem with a flag.
  for (int y = 0; y < ICON_SIZE; y++)
    for (int x = 0; x < ICON_SIZE; x++) {
      int dx = x - 11, dy = y - 24;
      bool head = dx * dx * 2 + dy * dy * 3 <= 14;
      bool stem = x >= 13 && x <= 14 && y >= 13 && y <= 24;
      bool flag = y >= 13 && y <= 16 && x >= 14 && x <= 14 + (y - 12) * 1 + 1;
      if (head || stem || flag) icon_pixels[y * ICON_SIZE + x] = 0xFFFFFFFF;
    }
}

void PlayerRegisterResources() {
  DrawIcon();
  PlatRegisterMenu("AppMenu", app_menu, (int)(sizeof app_menu / sizeof app_menu[0]));
  PlatRegisterAccel("AppAccel", app_accel, (int)(sizeof app_accel / sizeof app_accel[0]));
  PlatRegisterIcon("AppIcon", &app_icon);
}
