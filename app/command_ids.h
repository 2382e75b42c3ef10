// The command ids of the player's menu "AppMenu" and accelerators "AppAccel". The player's
// window hook answers its own and passes the rest to the engine's window procedure, which
// answers the ids 2 to 7 (the engine knows them by the same values).
#pragma once
#include "engine/frame/engine.h"
#include "engine/platform/wintypes.h"

// The block counts of the Display menu's items CMD_BLOCKS to CMD_BLOCKS_LAST, in menu order.
enum : int { BLOCK_COUNT_CHOICES = 6 };
inline constexpr int player_block_counts[BLOCK_COUNT_CHOICES] = {6, 12, 20, 32, 50, 70};

enum : UINT {
  CMD_ABOUT = 1,  // the player's About box (the engine's own stands behind it)
  CMD_EXIT = 2,
  CMD_GOURAUD = 3,
  CMD_LINEAR = 4,
  CMD_PERSPECTIVE = 5,
  CMD_DITHER = 6,
  CMD_SIZE_RESET = 7,
  CMD_MANUAL = 1000,
  CMD_NOTE = 1999,  // the usage notes of the Help menu: items without a command
  CMD_NO_WAIT = 2000,
  CMD_FPS = 2001,
  CMD_POLYGON = 2030,
  // + the index into player_block_counts: the items "最大&6個" to "最大&70個".
  CMD_BLOCKS = 2050,
  CMD_BLOCKS_LAST = CMD_BLOCKS + BLOCK_COUNT_CHOICES - 1,
  // + the driver (DRIVER_STREAM, DRIVER_TIMER, DRIVER_MCI).
  CMD_DRIVER = 2100,
  CMD_DRIVER_STREAM = CMD_DRIVER + DRIVER_STREAM,
  CMD_DRIVER_TIMER = CMD_DRIVER + DRIVER_TIMER,
  CMD_DRIVER_MCI = CMD_DRIVER + DRIVER_MCI,
  // + the device choice: 0 the MIDI mapper, k the MIDI output device k - 1, inserted at start-up
  // above the mapper's item.
  CMD_DEVICE = 2109,
  // The most devices listed: their ids stay below CMD_PLAY.
  DEVICE_MENU_MAX = 2199 - 2110 + 1,
  CMD_PLAY = 2200,
  CMD_STOP = 2201,
  CMD_NEXT = 2202,
  CMD_PREVIOUS = 2203,
  CMD_CLEAR = 2208,
  // The File menu's dialogs: songs, folders and playlists in, the program out.
  CMD_OPEN = 2210,
  CMD_ADD_FOLDER = 2211,
  CMD_OPEN_RECENT = 2212,
  CMD_SAVE_PROGRAM = 2213,
  CMD_SHUFFLE = 2270,
  CMD_GO_TO_TIME = 2275,
  // + the repeat mode (REPEAT_OFF, REPEAT_ONE, REPEAT_ALL): the items of the Repeat submenu.
  CMD_REPEAT = 2280,
  CMD_REPEAT_LAST = CMD_REPEAT + 2,
  CMD_SOUNDFONT = 2290,  // Driver > SoundFont…: the chooser
  CMD_REVERB = 2291,     // the synthesizer's reverb on or off
  CMD_CHORUS = 2292,     // the synthesizer's chorus on or off
  CMD_SAMPLE = 2299,
};
