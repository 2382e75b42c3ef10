// The player's window hook: menu commands and accelerators, mouse clicks on the blocks, dropped
// files; the Driver menu with the MIDI output devices and the switches between drivers and
// devices; starting the manual viewer.
#include <climits>
#include <cstring>

#include "app/command_ids.h"
#include "app/player.h"
#include "engine/display/render.h"
#include "engine/display/text.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/midi/mci_driver.h"
#include "engine/midi/midi.h"
#include "engine/platform/midi_out.h"
#include "engine/platform/window.h"

static HMENU Menu() { return engine.window ? window_driver->GetMenu(engine.window) : nullptr; }

void CheckItem(UINT id, int checked) {
  if (HMENU menu = Menu()) window_driver->CheckMenuItem(menu, id, checked ? MF_CHECKED : MF_UNCHECKED);
}

void CheckRadio(UINT first, UINT last, UINT id) {
  if (HMENU menu = Menu()) window_driver->CheckMenuRadioItem(menu, first, last, id, MF_BYCOMMAND);
}

void PlayerFpsHook() {
  if (player.settings.fps_display == 1) FpsOverlayHook();
}

int RunProgram(const char* program, const char* argument) {
  return window_driver->SpawnProcess ? window_driver->SpawnProcess(program, argument) : 0;
}

void ApplyPolygonOption() {
  SetRenderStages((engine.options & OPT_POLYGON) ? 0x71 : 0x61, 10.0f);
  CheckItem(CMD_POLYGON, (engine.options & OPT_POLYGON) != 0);
}

// --- Driver menu ----------------------------------------------------------------------------

void BuildDeviceMenu() {
  HMENU menu = Menu();
  int devices = midi_out_driver ? (int)midi_out_driver->GetNumDevs() : 0;
  for (int id = 0; id < devices; id++) {
    MIDIOUTCAPS caps = {};
    if (midi_out_driver->GetDevCaps((UINT)id, &caps) != MMSYSERR_NOERROR) caps.szPname[0] = 0;
    caps.szPname[sizeof caps.szPname - 1] = 0;
    // The device's item (device choice id + 1) goes above the mapper's.
    if (menu)
      window_driver->InsertMenuItem(menu, CMD_DEVICE, CMD_DEVICE + 1 + (UINT)id, caps.szPname);
  }
  player.settings.device_menu_count = devices;
}

void UpdateDeviceMenu() {
  CheckRadio(CMD_DEVICE, CMD_DEVICE + (UINT)player.settings.device_menu_count,
             CMD_DEVICE + (UINT)player.settings.device_choice);
  HMENU menu = Menu();
  if (!menu) return;
  for (int k = 0; k <= player.settings.device_menu_count; k++)
    window_driver->EnableMenuItem(menu, CMD_DEVICE + (UINT)k,
                                  player.songs.driver == DRIVER_MCI ? MF_GRAYED : MF_ENABLED);
}

void SelectDriver(int d) {
  if (player.songs.auto_play != AUTO_OFF) player.songs.auto_play = AUTO_RESTART;
  if (player.songs.driver == DRIVER_MCI) {
    MediaClose(MEDIA_SLOT_SEQUENCER);
  } else {
    MidiStop();
    SilenceOutput();
    MidiTerm();
  }
  engine.options &= ~OPT_MIDI_TIMER;
  player.songs.driver = d;
  // A device chosen while the MCI sequencer played was only remembered: open that one now, so
  // that the device playing is the one the menu marks.
  midi.midi_device_id = player.settings.device_choice == 0 ? -1 : player.settings.device_choice - 1;
  if (d == DRIVER_STREAM) {
    engine.module_mask |= 1u << MOD_MIDI;
    MidiInit();
  } else if (d == DRIVER_TIMER) {
    engine.options |= OPT_MIDI_TIMER;
    engine.module_mask |= 1u << MOD_MIDI;
    MidiInit();
  } else {
    engine.module_mask &= ~(1u << MOD_MIDI);
  }
  CheckRadio(CMD_DRIVER_STREAM, CMD_DRIVER_MCI, CMD_DRIVER + (UINT)d);
  UpdateDeviceMenu();
}

void SelectDevice(int k) {
  if (k == player.settings.device_choice) return;
  player.settings.device_choice = k;
  if (player.songs.driver == DRIVER_MCI) return;
  midi.midi_device_id = k == 0 ? -1 : k - 1;
  if (player.songs.auto_play != AUTO_OFF) player.songs.auto_play = AUTO_RESTART;
  MidiStop();
  SilenceOutput();
  MidiTerm();
  MidiInit();
  UpdateDeviceMenu();
}

// --- Commands -------------------------------------------------------------------------------

static void ShowAbout() {
  ShowMessage(
      "Orvion v1.00 Quillon\n"
      "MIDI jukebox with a 3D block view\n"
      "%s %s\n"
      "Synthesizer: FluidSynth with a General MIDI SoundFont\n"
      "Text font: %s",
      VEKLIB_NAME, VEKLIB_VERSION, TextFontFamily(0)[0] ? TextFontFamily(0) : "(none found)");
}

static void PlayManual() {
  char path[PATH_MAX];
  if (FindDataFile("orvio.txt", path, sizeof path)) RunProgram("xdg-open", path);
}

static void PlaySample() {
  char path[PATH_MAX];
  if (FindDataFile("P2.MID", path, sizeof path)) AddSong(path);
  LoadNewSongs();
  PlayLast();
  player.songs.auto_play = AUTO_NEXT;
}

int PlayerCommand(UINT id) {
  if (id >= CMD_DEVICE && id <= CMD_DEVICE + (UINT)player.settings.device_menu_count) {
    SelectDevice((int)(id - CMD_DEVICE));
    return 0;
  }
  if (id >= CMD_BLOCKS && id <= CMD_BLOCKS_LAST) {
    player.settings.max_blocks = player_block_counts[id - CMD_BLOCKS];
    CheckRadio(CMD_BLOCKS, CMD_BLOCKS_LAST, id);
    return 0;
  }
  switch (id) {
    case CMD_ABOUT: ShowAbout(); return 0;
    case CMD_MANUAL: PlayManual(); return 0;
    case CMD_NO_WAIT:
      player.settings.frame_period = player.settings.frame_period == 0 ? PLAYER_FRAME_PERIOD : 0;
      CheckItem(CMD_NO_WAIT, player.settings.frame_period == 0);
      return 0;
    case CMD_FPS:
      player.settings.fps_display ^= 1;
      CheckItem(CMD_FPS, player.settings.fps_display == 1);
      return 0;
    case CMD_POLYGON:
      engine.options ^= OPT_POLYGON;
      ApplyPolygonOption();
      return 0;
    case CMD_DRIVER_STREAM:
    case CMD_DRIVER_TIMER:
    case CMD_DRIVER_MCI:
      if (player.songs.driver != (int)(id - CMD_DRIVER)) SelectDriver((int)(id - CMD_DRIVER));
      return 0;
    case CMD_PLAY: PlayCurrent(); return 0;
    case CMD_STOP: StopPlayback(); return 0;
    case CMD_NEXT: PlayNext(); return 0;
    case CMD_PREVIOUS: PlayPrevious(); return 0;
    case CMD_CLEAR: ClearProgram(); return 0;
    case CMD_SHUFFLE: SetShuffle(!player.songs.shuffle); return 0;
    case CMD_GO_TO_TIME: GoToTimeDialog(); return 0;
    case CMD_REPEAT:
    case CMD_REPEAT + 1:
    case CMD_REPEAT_LAST: PlayerSetRepeatMode((int)(id - CMD_REPEAT)); return 0;
    case CMD_SAMPLE: PlaySample(); return 0;
    default: return 1;
  }
}

static void DropFiles(HDROP drop) {
  UINT count = window_driver->DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
  char* name = player.songs.drop_name;
  for (UINT i = 0; i < count; i++) {
    // Names longer than a path can be are skipped rather than cut into another name.
    if (window_driver->DragQueryFile(drop, i, nullptr, 0) > SONG_NAME_MAX) continue;
    UINT n = window_driver->DragQueryFile(drop, i, name, sizeof player.songs.drop_name);
    if (n == 0 || n >= sizeof player.songs.drop_name) continue;
    name[n] = 0;
    AddSong(name);
  }
  window_driver->DragFinish(drop);
  LoadNewSongs();
}

int PlayerWindowHook(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: return PlayerCommand(LoWord(wparam));
    case WM_LBUTTONDOWN: RequestPick((int16_t)LoWord((uintptr_t)lparam), (int16_t)HiWord((uintptr_t)lparam), 1); return 1;
    case WM_RBUTTONDOWN: RequestPick((int16_t)LoWord((uintptr_t)lparam), (int16_t)HiWord((uintptr_t)lparam), 2); return 1;
    case WM_DROPFILES: DropFiles((HDROP)wparam); return 0;
    // The window goes (Exit, the close box): silence the device before the engine closes it.
    case WM_DESTROY: SilenceOutput(); return 1;
    default: return 1;
  }
}
