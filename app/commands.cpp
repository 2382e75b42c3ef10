// The player's window hook: menu commands and accelerators, mouse clicks on the blocks, dropped
// files, files handed over by a later start, the desktop's media controls and media keys; the
// Driver menu with the MIDI output devices and the switches between drivers and devices, kept up
// to date as devices come and go; the SoundFont chooser; starting the manual viewer.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_ids.h"
#include "app/player.h"
#include "app/song_sources.h"
#include "engine/display/render.h"
#include "engine/display/text.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/midi/mci_driver.h"
#include "engine/midi/midi.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/dialog.h"
#include "engine/platform/locale.h"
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

// Any thread: the device list changed; the UI thread lists it anew when the message arrives.
static void PostDevicesChanged() {
  if (window_driver) window_driver->PostMessage(nullptr, WM_DEVICECHANGE, 0, 0);
}

// The chosen device's name, to find it again in a later list.
static void RememberDeviceName() {
  char* name = player.settings.device_name;
  name[0] = 0;
  if (player.settings.device_choice > 0)
    MidiOutGetDevName((UINT)(player.settings.device_choice - 1), name, DEVICE_NAME_SIZE);
}

void BuildDeviceMenu() {
  HMENU menu = Menu();
  int devices = midi_out_driver ? (int)midi_out_driver->GetNumDevs() : 0;
  // The device items' ids must stay below the File menu's.
  if (devices > (int)DEVICE_MENU_MAX) devices = (int)DEVICE_MENU_MAX;
  for (int id = 0; id < devices; id++) {
    char name[DEVICE_NAME_SIZE];
    MidiOutGetDevName((UINT)id, name, sizeof name);
    // The device's item (device choice id + 1) goes above the mapper's.
    if (menu) window_driver->InsertMenuItem(menu, CMD_DEVICE, CMD_DEVICE + 1 + (UINT)id, name);
  }
  player.settings.device_menu_count = devices;
  if (player.settings.device_choice > devices) player.settings.device_choice = 0;
  RememberDeviceName();
  if (midi_out_driver && midi_out_driver->SetDevicesChanged)
    midi_out_driver->SetDevicesChanged(PostDevicesChanged);
}

void RefreshDeviceMenu() {
  HMENU menu = Menu();
  if (menu)
    for (int k = 1; k <= player.settings.device_menu_count; k++)
      window_driver->DeleteMenuItem(menu, CMD_DEVICE + (UINT)k);
  char chosen[DEVICE_NAME_SIZE];
  snprintf(chosen, sizeof chosen, "%s", player.settings.device_name);
  const int old_choice = player.settings.device_choice;
  player.settings.device_choice = 0;
  BuildDeviceMenu();
  int found = 0;
  char name[DEVICE_NAME_SIZE];
  for (int d = 0; chosen[0] && !found && d < player.settings.device_menu_count; d++)
    if (MidiOutGetDevName((UINT)d, name, sizeof name) == MMSYSERR_NOERROR && !strcmp(name, chosen))
      found = d + 1;
  if (old_choice > 0 && !found) {
    // The device played on is gone: the MIDI mapper takes over, as when it is chosen.
    player.settings.device_choice = old_choice;
    SelectDevice(0);
    UpdateDeviceMenu();
    return;
  }
  player.settings.device_choice = found;
  // The device keeps playing under its new number; the next open takes that number.
  if (found && player.songs.driver != DRIVER_MCI) midi.midi_device_id = found - 1;
  RememberDeviceName();
  UpdateDeviceMenu();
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
    // The sequencer's synthesizer holds a SoundFont of its own: it goes while another driver
    // plays, and the next MCI open makes it anew with the SoundFont and options of then.
    if (d != DRIVER_MCI) mci_driver->Shutdown();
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
  RememberDeviceName();
  if (player.songs.driver == DRIVER_MCI) return;
  midi.midi_device_id = k == 0 ? -1 : k - 1;
  if (player.songs.auto_play != AUTO_OFF) player.songs.auto_play = AUTO_RESTART;
  MidiStop();
  SilenceOutput();
  MidiTerm();
  MidiInit();
  UpdateDeviceMenu();
}

// --- SoundFont ------------------------------------------------------------------------------

int ApplySoundFont(const char* path) {
  std::string why;
  if (!synth_control || !synth_control->SwitchSoundFont(path, &why)) {
    ShowMessage("The SoundFont was not changed: %s", why.empty() ? path : why.c_str());
    return 0;
  }
  PlayerSettingChanged(SETTING_SOUNDFONT);
  // The timer driver's device could not open without a SoundFont: it opens now with this one.
  if (player.songs.driver == DRIVER_TIMER && !midi.midi_handle.load() &&
      (engine.module_mask & (1u << MOD_MIDI))) {
    MidiTerm();
    MidiInit();
  }
  return 1;
}

// The first file chosen is the SoundFont (the chooser may hand over several).
static void SoundFontChosen(const char* path, void* user) {
  std::string* first = (std::string*)user;
  if (first->empty() && path) *first = path;
}

void ChooseSoundFont() {
  std::string chosen;
  if (dialog_driver && dialog_driver->ChooseFiles &&
      dialog_driver->ChooseFiles(engine.window, DIALOG_OPEN_FILES, DIALOG_FILTER_SOUNDFONTS,
                                 PlatTranslate("SoundFont"), nullptr, SoundFontChosen, &chosen) &&
      !chosen.empty())
    ApplySoundFont(chosen.c_str());
}

void UpdateSynthMenu() {
  const SynthOptions o = PlatSynthOptions();
  CheckItem(CMD_REVERB, o.reverb);
  CheckItem(CMD_CHORUS, o.chorus);
  // Without a file chooser the SoundFont item could do nothing.
  if (HMENU menu = Menu())
    window_driver->EnableMenuItem(menu, CMD_SOUNDFONT,
                                  dialog_driver && dialog_driver->ChooseFiles ? MF_ENABLED
                                                                              : MF_GRAYED);
}

void ToggleSynthEffect(UINT id) {
  SynthOptions o = PlatSynthOptions();
  if (id == CMD_REVERB) o.reverb = !o.reverb;
  else o.chorus = !o.chorus;
  PlatSetSynthOptions(o);
  if (synth_control && synth_control->ApplyOptions) synth_control->ApplyOptions();
  UpdateSynthMenu();
  PlayerSettingChanged(SETTING_SYNTH);
}

// --- Commands -------------------------------------------------------------------------------

static void ShowAbout() {
  ShowMessage(
      "Orvion v1.00 Quillon\n"
      "MIDI jukebox with a 3D block view\n"
      "%s %s\n"
      "Synthesizer: FluidSynth with a General MIDI SoundFont\n"
      "Text font: %s",
      VEKLIB_NAME, VEKLIB_VERSION,
      TextFontFamily(0)[0] ? TextFontFamily(0) : PlatTranslate("(none found)"));
}

static void PlayManual() {
  char path[PATH_MAX];
  // TRANSLATORS: the manual's file name; name the manual in your language where one is
  // installed beside orvio.txt (the English one is orvio.en.txt).
  const char* manual = PlatTranslate("orvio.txt");
  if (FindDataFile(manual, path, sizeof path) || FindDataFile("orvio.txt", path, sizeof path))
    RunProgram("xdg-open", path);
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
    PlayerSettingChanged(SETTING_DEVICE);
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
      if (player.songs.driver != (int)(id - CMD_DRIVER)) {
        SelectDriver((int)(id - CMD_DRIVER));
        PlayerSettingChanged(SETTING_DRIVER);
      }
      return 0;
    case CMD_PLAY: PlayCurrent(); return 0;
    case CMD_STOP: StopPlayback(); return 0;
    case CMD_NEXT: PlayNext(); return 0;
    case CMD_PREVIOUS: PlayPrevious(); return 0;
    case CMD_CLEAR: ClearProgram(); return 0;
    case CMD_OPEN: OpenSongsDialog(DIALOG_OPEN_FILES); return 0;
    case CMD_ADD_FOLDER: OpenSongsDialog(DIALOG_OPEN_FOLDER); return 0;
    case CMD_OPEN_RECENT: OpenSongsDialog(DIALOG_OPEN_RECENT); return 0;
    case CMD_SAVE_PROGRAM: SaveProgramDialog(); return 0;
    case CMD_SHUFFLE:
      SetShuffle(!player.songs.shuffle);
      PlayerSettingChanged(SETTING_SHUFFLE);
      return 0;
    case CMD_SOUNDFONT: ChooseSoundFont(); return 0;
    case CMD_REVERB:
    case CMD_CHORUS: ToggleSynthEffect(id); return 0;
    case CMD_GO_TO_TIME: GoToTimeDialog(); return 0;
    case CMD_REPEAT:
    case CMD_REPEAT + 1:
    case CMD_REPEAT_LAST:
      PlayerSetRepeatMode((int)(id - CMD_REPEAT));
      PlayerSettingChanged(SETTING_REPEAT);
      return 0;
    case CMD_SAMPLE: PlaySample(); return 0;
    default: return 1;
  }
}

static void DropFiles(HDROP drop) {
  // Every report of the drop (folders, playlists, songs) comes in one message.
  MessageBatchBegin();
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
  MessageBatchEnd();
}

int PlayerWindowHook(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: return PlayerCommand(LoWord(wparam));
    case WM_LBUTTONDOWN: RequestPick((int16_t)LoWord((uintptr_t)lparam), (int16_t)HiWord((uintptr_t)lparam), 1); return 1;
    case WM_RBUTTONDOWN: RequestPick((int16_t)LoWord((uintptr_t)lparam), (int16_t)HiWord((uintptr_t)lparam), 2); return 1;
    case WM_DROPFILES: DropFiles((HDROP)wparam); return 0;
    case WM_PLAYER_OPENED: PlayerLoadOpened(); return 0;
    case WM_MEDIA_CONTROL: PlayerMediaCommands(); return 0;
    case WM_APPCOMMAND: PlayerAppCommand(HiWord((uintptr_t)lparam) & 0x0FFF); return 0;
    // The window goes (Exit, the close box): silence the device before the engine closes it,
    // and keep the window's size for the next start.
    case WM_DESTROY:
      SilenceOutput();
      PlayerSettingChanged(SETTING_WINDOW_SIZE);
      return 1;
    case WM_DEVICECHANGE: RefreshDeviceMenu(); return 0;
    default: return 1;
  }
}
