// The player's start-up: the engine window with the player's defaults, the frame-rate overlay,
// the scene, the menus, the panels, the songs of the command line and the blocks, then the main
// loop; at its end the window goes and the engine stops its modules.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_ids.h"
#include "app/player.h"
#include "engine/display/render.h"
#include "engine/display/text.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/midi/midi.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/window.h"

static bool IsSeparator(unsigned char c) { return c >= 1 && c <= 32; }

// Runs `visit` on every word of the command line until it returns true.
template <typename Visit>
static bool AnyWord(const char* line, Visit visit) {
  const char* p = line ? line : "";
  while (*p) {
    while (IsSeparator((unsigned char)*p)) p++;
    if (!*p) break;
    size_t n = 0;
    while (p[n] && !IsSeparator((unsigned char)p[n])) n++;
    if (visit(p, n)) return true;
    p += n;
  }
  return false;
}

// When the synthesizer finds no SoundFont, the one message that says where it looked and how
// to install one (the MIDI module's own report of the failed open is short).
static void ReportMissingSoundFont() {
  std::string path, message;
  if (synth_control && !synth_control->FindSoundFont(&path, &message))
    ShowMessage("%s", message.c_str());
}

// Whether a bits-per-pixel switch (-bN or /bN) was given.
static bool DepthSwitchGiven(const char* line) {
  return AnyWord(line, [](const char* w, size_t n) {
    return n >= 2 && (w[0] == '-' || w[0] == '/') && (w[1] | 0x20) == 'b';
  });
}

HWND PlayerStartUp(const char* command_line) {
  // 1. The player's defaults (the option words may change them while the line is parsed).
  player.songs.driver = DRIVER_TIMER;
  player.settings.device_choice = 0;
  player.songs.auto_play = AUTO_OFF;
  player.songs.shuffle = 0;
  player.settings.fps_display = 0;
  // The settings file's values replace those defaults; the command line, parsed next, wins.
  PlayerLoadSettings();
  // 2, 3. The engine window.
  SetMessageCaption("Orvion", nullptr);
  EngineBindPlayerSettings(&player.songs.driver, &player.settings.device_choice,
                           &player.settings.window_x, &player.settings.window_y);
  EngineSetOptionCallback(PlayerOptionWord);
  // The reports about the command line's files (folders, playlists, songs) come in one message,
  // once the songs are loaded.
  MessageBatchBegin();
  HWND window = EngineCreateWindow(nullptr, command_line, 0xA0002, 256, 128, 16, "VekMidi",
                                   "Orvion v1.00 Quillon", 59);
  if (!window) {
    MessageBatchEnd();
    ShowMessage("ウィンドウ作成時にエラー発生");
    return nullptr;
  }
  PlayerApplyWindowSize(window);
  // 4 - 6. The hook, the frame-rate overlay and the scene set-up.
  SetAppWindowHook(PlayerWindowHook);
  SetupFpsOverlay(64, 10);
  if (!SceneSetup(128.0f, 1.0f, 1.0f, nullptr, 0x80808080u)) {
    MessageBatchEnd();
    RequestQuit();
    window_driver->PostQuitMessage(0);
    return nullptr;
  }
  // 7. The driver follows the option word. The MIDI module was started for the option word's
  // driver; where the player's driver differs (-we0 without -s: the stream driver with the
  // timer bit set; -we2: the MCI sequencer) the module is brought in step here, as choosing the
  // driver from the menu does, so that the status line, the menu and the driver playing agree.
  if (!(engine.options & OPT_MIDI_TIMER)) player.songs.driver = DRIVER_STREAM;
  if (player.songs.driver == DRIVER_STREAM && (engine.options & OPT_MIDI_TIMER)) {
    MidiTerm();
    engine.options &= ~OPT_MIDI_TIMER;
    MidiInit();
  } else if (player.songs.driver == DRIVER_MCI && (engine.module_mask & (1u << MOD_MIDI))) {
    MidiTerm();
    engine.module_mask &= ~(1u << MOD_MIDI);
  }
  CheckRadio(CMD_DRIVER_STREAM, CMD_DRIVER_MCI, CMD_DRIVER + (UINT)player.songs.driver);
  // 8, 9. Check marks and the frame-rate hook.
  CheckItem(CMD_FPS, player.settings.fps_display == 1);
  SetShuffle(player.songs.shuffle);
  PlayerSetRepeatMode(player.songs.repeat_mode);
  SetFrameHook(STAGE_POST_HOOK, PlayerFpsHook);
  // 10. A palettised desktop the user did not ask for.
  if (!DepthSwitchGiven(command_line) && engine.bits_per_pixel == 8)
    MessageBoxf(MB_OK,
                " 256色(8bit)モードで起動されました。このまま問題無く実行できますが\n"
                "このプログラムは 65536色用に作られているため色がおかしくなる可能性\n"
                "があります。\n");
  // 11. The Driver menu's devices.
  BuildDeviceMenu();
  UpdateDeviceMenu();
  UpdateSynthMenu();
  ReportMissingSoundFont();
  // 12. The scene of the player: panels, scene file, songs, blocks.
  ClearBlocks();
  player.status.song_text[0] = 0;
  CreatePanels();
  ResetSceneTables();
  if (!LoadPlayerScene()) {
    MessageBatchEnd();
    RequestQuit();
    window_driver->DestroyWindow(window);
    return nullptr;
  }
  player.songs.program_count = 0;
  player.blocks.pick_button = 0;
  LoadNewSongs();
  MessageBatchEnd();
  player.songs.current_entry = nullptr;
  for (int blanks = 0; player.songs.program_count + blanks < player.settings.max_blocks; blanks++)
    SpawnBlock(-1);
  SetRenderStages(0x71, 10.0f);
  // 13. The 3D view on or off.
  ApplyPolygonOption();
  // 14. The block count's radio mark (the item of the count in use; 20 by default).
  for (int i = 0; i < BLOCK_COUNT_CHOICES; i++)
    if (player_block_counts[i] == player.settings.max_blocks)
      CheckRadio(CMD_BLOCKS, CMD_BLOCKS_LAST, CMD_BLOCKS + (UINT)i);
  // The desktop's media controls see the player from here on.
  PlayerMediaOpen();
  return window;
}

int PlayerRun(HWND window) {
  // 15. The main loop.
  HACCEL accelerators = window_driver->LoadAccelerators(nullptr, "AppAccel");
  MSG msg = {};
  do {
    PlayerFrame();
    if (synth_control && synth_control->Tidy) synth_control->Tidy();
  } while (RunMainLoop(&msg, player.settings.frame_period, accelerators));
  // 16. No note may keep sounding; then the window goes and the engine stops its modules.
  PlayerMediaClose();
  SilenceOutput();
  window_driver->DestroyWindow(window);
  return (int)msg.wParam;
}

int PlayerMain(const char* command_line) {
  int early = PlayerCheckWords(command_line);
  if (early >= 0) return early;
  // A start-up that could not go on has shown its message; the caller learns it failed.
  HWND window = PlayerStartUp(command_line);
  return window ? PlayerRun(window) : 1;
}
