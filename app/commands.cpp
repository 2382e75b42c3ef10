// The player's window hook: menu commands and accelerators, mouse clicks on the blocks, dropped
// files; the Driver menu with the MIDI output devices and the switches between drivers and
// devices; starting the manual viewer.
#include <climits>
#include <cstring>

#include "app/player.h"
#include "app/player_links.h"
#include "engine/display/render.h"
#include "engine/display/text.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/midi/midi.h"
#include "engine/platform/midi_out.h"
#include "engine/platform/window.h"

int frame_period = PLAYER_FRAME_PERIOD;
int fps_display;
int device_choice;
int device_menu_count;
int window_x = CW_USEDEFAULT, window_y = CW_USEDEFAULT;
int max_blocks = 20;

static HMENU Menu() { return engine.window ? window_driver->GetMenu(engine.window) : nullptr; }

void CheckItem(UINT id, int checked) {
  if (HMENU menu = Menu()) window_driver->CheckMenuItem(menu, id, checked ? MF_CHECKED : MF_UNCHECKED);
}

void CheckRadio(UINT first, UINT last, UINT id) {
  if (HMENU menu = Menu()) window_driver->CheckMenuRadioItem(menu, first, last, id, MF_BYCOMMAND);
}

void PlayerFpsHook() {
  if (fps_display == 1) FpsOverlayHook();
}

int RunProgram(const char* program, const char* argument) {
  return window_driver->SpawnProcess ? window_driver->SpawnProcess(program, argument) : 0;
}

void ApplyPolygonOption() {
  SetRenderStages((engine.options & OPT_POLYGON) ? 0x71 : 0x61, 10.0f);
  CheckItem(2030, (engine.options & OPT_POLYGON) != 0);
}

// --- Driver menu ----------------------------------------------------------------------------

void BuildDeviceMenu() {
  HMENU menu = Menu();
  int devices = midi_out_driver ? (int)midi_out_driver->GetNumDevs() : 0;
  for (int id = 0; id < devices; id++) {
    MIDIOUTCAPS caps = {};
    if (midi_out_driver->GetDevCaps((UINT)id, &caps) != MMSYSERR_NOERROR) caps.szPname[0] = 0;
    caps.szPname[sizeof caps.szPname - 1] = 0;
    if (menu) window_driver->InsertMenuItem(menu, 2109, 2110 + (UINT)id, caps.szPname);
  }
  device_menu_count = devices;
}

void UpdateDeviceMenu() {
  CheckRadio(2109, 2109 + (UINT)device_menu_count, 2109 + (UINT)device_choice);
  HMENU menu = Menu();
  if (!menu) return;
  for (int k = 0; k <= device_menu_count; k++)
    window_driver->EnableMenuItem(menu, 2109 + (UINT)k, driver == DRIVER_MCI ? MF_GRAYED : MF_ENABLED);
}

void SelectDriver(int d) {
  if (auto_play != AUTO_OFF) auto_play = AUTO_RESTART;
  if (driver == DRIVER_MCI) {
    PlayerMediaClose();
  } else {
    MidiStop();
    SilenceOutput();
    MidiTerm();
  }
  engine.options &= ~OPT_MIDI_TIMER;
  driver = d;
  // A device chosen while the MCI sequencer played was only remembered: open that one now, so
  // that the device playing is the one the menu marks.
  midi.midi_device_id = device_choice == 0 ? -1 : device_choice - 1;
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
  CheckRadio(2100, 2102, 2100 + (UINT)d);
  UpdateDeviceMenu();
}

void SelectDevice(int k) {
  if (k == device_choice) return;
  device_choice = k;
  if (driver == DRIVER_MCI) return;
  midi.midi_device_id = k == 0 ? -1 : k - 1;
  if (auto_play != AUTO_OFF) auto_play = AUTO_RESTART;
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
  auto_play = AUTO_NEXT;
}

int PlayerCommand(UINT id) {
  if (id >= 2109 && id <= 2109 + (UINT)device_menu_count) {
    SelectDevice((int)(id - 2109));
    return 0;
  }
  switch (id) {
    case 1: ShowAbout(); return 0;
    case 1000: PlayManual(); return 0;
    case 2000:
      frame_period = frame_period == 0 ? PLAYER_FRAME_PERIOD : 0;
      CheckItem(2000, frame_period == 0);
      return 0;
    case 2001:
      fps_display ^= 1;
      CheckItem(2001, fps_display == 1);
      return 0;
    case 2030:
      engine.options ^= OPT_POLYGON;
      ApplyPolygonOption();
      return 0;
    case 2050: case 2051: case 2052: case 2053: case 2054: case 2055: {
      static const int counts[6] = {6, 12, 20, 32, 50, 70};
      max_blocks = counts[id - 2050];
      CheckRadio(2050, 2055, id);
      return 0;
    }
    case 2100: case 2101: case 2102:
      if (driver != (int)(id - 2100)) SelectDriver((int)(id - 2100));
      return 0;
    case 2200: PlayCurrent(); return 0;
    case 2201: StopPlayback(); return 0;
    case 2202: PlayNext(); return 0;
    case 2203: PlayPrevious(); return 0;
    case 2208: ClearProgram(); return 0;
    case 2270: SetShuffle(!shuffle); return 0;
    case 2299: PlaySample(); return 0;
    default: return 1;
  }
}

static void DropFiles(HDROP drop) {
  UINT count = window_driver->DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
  static char name[SONG_NAME_MAX + 1];
  for (UINT i = 0; i < count; i++) {
    // Names longer than a path can be are skipped rather than cut into another name.
    if (window_driver->DragQueryFile(drop, i, nullptr, 0) > SONG_NAME_MAX) continue;
    UINT n = window_driver->DragQueryFile(drop, i, name, sizeof name);
    if (n == 0 || n >= sizeof name) continue;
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
