// app/ is the library orvion_app plus the entry main.cpp: the player on top of every engine
// module. modules.cpp registers the modules it is built from and its own record; its state is
// the one record `player`, restored by PlayerResetState.
//
// The player: its program of songs and the playback control, the song-block scene, the status
// panels, and the shell around them (start-up, player words, window hook, menus and commands).
// Everything runs on the UI thread; the MIDI state it reads is written by the playback threads.
#pragma once
#include <climits>
#include <cstdint>

#include "engine/assets/script.h"
#include "engine/display/object.h"
#include "engine/frame/engine.h"
#include "engine/platform/media_control.h"
#include "engine/platform/wintypes.h"

// --- Song list and playback control --------------------------------------------------------

enum : int32_t { SONG_NEW = -1, SONG_FAILED = -2 };
enum : int { AUTO_OFF = 0, AUTO_NEXT = 1, AUTO_RESTART = 2 };
// What automatic play does at the end of a song: stop after the last entry of the list, play
// the same entry again, or go round the list (the start value).
enum : int { REPEAT_OFF = 0, REPEAT_ONE = 1, REPEAT_ALL = 2 };

// One program entry, a slot of the program table in the player's state; its name lies in the
// table's name store.
struct SongEntry {
  char* name;        // the file name as received
  int32_t song;      // song number of the file's first song, SONG_NEW until loaded
  int16_t position;  // program number from 0 (shown + 1), also the entry's block number
  int16_t played;    // shuffle mark
  SongEntry* next;
};

// File names are kept whole up to this length (a Linux path); the song text and the status
// line cut them to their own buffers.
enum : int { SONG_NAME_MAX = 4095 };
// The program holds as many entries as the song table holds songs; the names of all entries
// share one store (a thousand bytes a name on average when the program is full).
enum : int {
  PROGRAM_ENTRIES = 1024,
  PROGRAM_NAME_BYTES = 1 << 20,
  PROGRAM_OVERFLOW_NAMES = 3,          // names of refused songs the report quotes
  PROGRAM_OVERFLOW_NAME_SIZE = 64,     // each cut to this many bytes
};

// Appends an entry for the name (nothing is loaded yet); a folder or a playlist appends the
// entries of its songs (app/song_sources.h). 1, or 0 when the program is full: the song is
// counted among those beyond the program, reported once by the next LoadNewSongs.
int AddSong(const char* name);
// Loads the entries added since the last call, in program order; an entry whose file gives no
// song leaves the program. The reports of the whole batch (each file's name with its reason,
// and the songs beyond the program) come as one message.
void LoadNewSongs();
void ClearProgram();
void PlayCurrent();
void StopPlayback();
void PlayNext();
void PlayPrevious();
void PlayLast();
void SetShuffle(int on);
int IsPlaying();
int IsStopped();
void HandlePlayerInput();
// The navigation steps (the entry they yield; none for an empty program).
SongEntry* FirstLoadedFrom(SongEntry* entry);
SongEntry* NextEntry(SongEntry* entry);
SongEntry* PreviousEntry(SongEntry* entry);
SongEntry* ShuffleEntry(SongEntry* entry);
// The repeat mode (REPEAT_OFF, REPEAT_ONE, REPEAT_ALL; others are ignored), with the radio mark
// of its menu item.
int PlayerRepeatMode();
void PlayerSetRepeatMode(int mode);
// Times a song that marks a loop goes round it before the list moves on (0 or more; default 2).
// Played on its own (repeat One, or the only song of the list) it loops for as long as it plays.
int PlayerLoopCount();
// Before a song starts on the selected driver: the loop it marks goes round PlayerLoopCount
// times, or for as long as it plays when it plays on its own.
void PlayerArmLoop();
void PlayerSetLoopCount(int count);

// --- Where the song is ------------------------------------------------------------------------

// The current entry's song length in milliseconds, -1 when unknown (no entry, no length).
int64_t PlayerSongLengthMs();
// Where the current song is on the selected driver, in milliseconds of its own time (rounds of
// a loop gone back over not counted); 0 while stopped.
int64_t PlayerPositionMs();
// Moves the playing (or paused) song to `ms`, held within 0 and its length. 1, or 0 when no
// song plays.
int PlayerSeekMs(int64_t ms);
// The steps of Shift+Left / Shift+Right.
enum : int { SEEK_STEP_MS = 10000 };
// "Go to time…": asks for a time (m:ss, or seconds) and seeks there.
void GoToTimeDialog();
// Reads "m:ss", "h:mm:ss" or whole seconds into milliseconds; 0 when the text is none of them.
int ParseTime(const char* text, int64_t* ms);

// Sends All Notes Off and All Sound Off on every channel of the open output device of the
// timer driver, so that no note or release tail keeps sounding after a stop or a switch.
void SilenceOutput();

// --- Song blocks scene ----------------------------------------------------------------------

enum : int { BLOCK_SHOWN = -1, BLOCK_LEAVING = -2 };
enum : int { BLOCK_SLOTS = 96, MODEL_BLANK = 32, MODEL_ZERO = 33, BLOCK_MODELS = 34 };

struct BlockSlot {
  SceneObject* object;  // none when the slot is free
  float target_x, target_y, target_z;
  float ease;
  int model;  // block model index 0..33
  int angle_x, angle_y, angle_z;
  int state;  // >= 0 wandering (its restlessness), BLOCK_SHOWN, BLOCK_LEAVING
};

// The player's scene tables, filled by the scene loader.
enum : int { PLAYER_MODELS = 128, PLAYER_SPRITES = 128, PLAYER_TABLES = 2, PLAYER_TABLE_SIZE = 256 };
// Empties the scene tables and points the data table descriptors at their storage.
void ResetSceneTables();

int SpawnBlock(int m);  // the slot, or -1
void RetireBlock(int n);
int CountBlocks(int wandering_only);
int CountNumberBlocks();
void RecallShownBlocks();
void ShowSongBlock(int position);
void UpdateBlocks();
void PlayerFrame();
void RequestPick(int x, int y, int button);
void PickBlock(int button);
int BlockDraw(SceneObject* object);
// Releases every block's object and clears all slots.
void ClearBlocks();

// --- Status lines and song text -------------------------------------------------------------

enum : int { SONG_TEXT_SIZE = 256, STATUS_LINE_SIZE = 92, SONG_TEXT_LINE_BYTES = 50 };

void CreatePanels();
void DrawStatusLine0();
void DrawStatusLine1();
void LoadSongText();
void LoadSongTitle(char* buffer, int song);
void DrawSongText();
unsigned PlayTimeSeconds();
// The two status lines as drawn last (for tests and the e2e check).
const char* StatusLine0();
const char* StatusLine1();
// Cuts the song text into the lines DrawSongText draws: line k starts at starts[k] and has
// lengths[k] bytes. Returns the number of lines (at most max_lines).
int WrapSongText(const char* text, int* starts, int* lengths, int max_lines);

// --- Start-up, player words, window hook and commands --------------------------------------

enum : int { MAX_BLOCKS_LIMIT = 80, PLAYER_FRAME_PERIOD = 33 };

// The player's entry (the 16 start-up steps) over a command line; the exit code.
int PlayerMain(const char* command_line);
// Its halves: steps 1 to 14 (the window, or none after a failure that has been reported), and
// the main loop with the end (steps 15 and 16), returning the exit code.
HWND PlayerStartUp(const char* command_line);
int PlayerRun(HWND window);
// Registers the engine modules the player uses and its own record in the module table; the
// sound module is registered but not in the player's mask.
void PlayerRegisterModules();
void PlayerOptionWord(const char* word);
int PlayerWindowHook(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void PlayerFpsHook();
// 0 when the command is the player's, 1 to let the engine have it.
int PlayerCommand(UINT id);
void BuildDeviceMenu();
void UpdateDeviceMenu();
void SelectDriver(int d);
void SelectDevice(int k);
// Starts `program` with one argument through the window service (no shell, no wait). 1 or 0.
int RunProgram(const char* program, const char* argument);
// Applies OPT_POLYGON: render stages with or without the scene, and the check mark of
// CMD_POLYGON.
void ApplyPolygonOption();
// Menu helpers on the main window's menu.
void CheckItem(UINT id, int checked);
void CheckRadio(UINT first, UINT last, UINT id);

// A long option word (--name=value, or a stand-in word for one). 1 when the word was one; its
// handler runs unless the check before start-up refused it or it answers early.
int PlayerLongWord(const char* word);
// Checks the long options of the command line before any window opens: answers --help and
// --version (0), refuses an unknown option, a missing value or a value given to an option that
// takes none with a message and the exit code 2. -1 when start-up may go on.
int PlayerCheckWords(const char* line);
// Arguments the engine's word parser cannot carry (blanks, absolute paths, names after "--",
// long options with their values) stay in the stash, the command line holds a stand-in word.
// The stash keeps pointers: the arguments must live while the command line is parsed.
enum : int { ARGUMENT_SONGS_MAX = 1024 };  // the song table's capacity
enum : int { STASH_SLOTS = ARGUMENT_SONGS_MAX + 256, STASH_WORD_SIZE = 16 };
enum : int { STASH_SONG = -1, STASH_UNKNOWN = -2 };  // kinds besides a long option's row
struct StashEntry {
  const char* text;  // the song name, the long option's value (null: none), the unknown word
  int kind;          // STASH_SONG, STASH_UNKNOWN, or the row of the long option
};
// --audio-driver=NAME, checked before any window opens: an unknown name is an error naming the
// available ones (0 after the message; the player then ends with exit code 2).
int PlayerCheckAudioDriver(const char* name);
// --list-devices: prints every MIDI output device with its number (as -wdN takes it) and full
// name; the player then ends with exit code 0.
void PlayerListDevices();
// The Driver menu's devices listed anew after devices came or went (WM_DEVICECHANGE): the
// chosen device is kept by its name, or the MIDI mapper takes over when it is gone.
void RefreshDeviceMenu();
// Driver > SoundFont…: a chooser of SoundFont files; the one chosen plays at once.
void ChooseSoundFont();
// Puts the SoundFont into every synthesizer and remembers it; a failure keeps the old one and
// says why. 1 or 0.
int ApplySoundFont(const char* path);
// Turns the synthesizer's reverb (CMD_REVERB) or chorus (CMD_CHORUS) on or off at once and
// remembers it; UpdateSynthMenu sets their check marks.
void ToggleSynthEffect(UINT id);
void UpdateSynthMenu();
void PlayerClearStash();
// Joins argv into the engine's command line: "--" ends the switches, "--name value" is joined,
// song names go into the stash (up to ARGUMENT_SONGS_MAX; the rest is reported once).
void PlayerBuildCommandLine(int argc, char** argv, char* line, int size);

// --- Settings kept between runs --------------------------------------------------------------
// $XDG_CONFIG_HOME/orvion/settings.ini (~/.config when unset), a GLib key file: the window size,
// the SoundFont, the audio output and the synthesizer's options, the playback driver, the output
// device by name and shuffle. Read at start-up before the command line, whose switches win and
// are not written back; written when a menu changes one of them and at exit (window size).

// Whether the player reads and writes the file: on for the program (main), off in tests unless a
// test turns it on with its own XDG_CONFIG_HOME.
void PlayerUseSettings(int on);
// The file's path ("" when neither XDG_CONFIG_HOME nor HOME is set).
void PlayerSettingsPath(char* path, int size);
// Reads the file into player.config and applies it to the player's defaults and the audio
// options. A damaged file (unreadable, not a key file, values of the wrong type) is reported
// once and replaced by the defaults. 1 when a file was read whole.
int PlayerLoadSettings();
// Writes player.config (a temporary file renamed over the old one). 1 or 0.
int PlayerSaveSettings();
// A menu changed a setting: its value goes into player.config and the file is written.
enum : int {
  SETTING_DRIVER = 1, SETTING_DEVICE = 2, SETTING_SHUFFLE = 4, SETTING_SOUNDFONT = 8,
  SETTING_WINDOW_SIZE = 16, SETTING_SYNTH = 32, SETTING_REPEAT = 64,
};
void PlayerSettingChanged(int which);
// The window's size from the file, applied once the window is open.
void PlayerApplyWindowSize(HWND window);

// --- One player per session, the desktop's media controls, the ends of the process ----------

// The application id on the session bus; the desktop entry is data/orvion.desktop.
#define PLAYER_APP_ID "org.orvion.Orvion"
// Posted to the main window when files handed over by a later start wait in the program.
enum : UINT { WM_PLAYER_OPENED = WM_APP + 0x4F };

// Before start-up: registers the player in the user's session. When another player runs there
// (and --separate was not given), hands it the files of the command line (with -wp: to be
// played) and returns 1: this process then ends with code 0 and opens no window. 0 otherwise.
int PlayerHandOff(int argc, char** argv);
// The session's handlers (UI thread): files from a later start join the program as dropped
// files do; a later start without files shows the window; a signal ends the player as File >
// Exit does; the display's end stops the playback and the recording and ends the process.
void PlayerSessionOpen(const char* const* paths, int count, int play);
void PlayerSessionActivate();
void PlayerSessionQuit();
void PlayerDisplayLost();
// WM_PLAYER_OPENED: loads the handed-over files and, when asked, plays the first of them.
void PlayerLoadOpened();

// The media controls: opened after start-up, closed at the end; the state is published once a
// frame and after every command.
void PlayerMediaOpen();
void PlayerMediaClose();
void PlayerMediaPublish();
// The state as published now.
void PlayerMediaState(MediaControlState* state);
// WM_MEDIA_CONTROL: carries out every waiting command.
void PlayerMediaCommands();
void PlayerMediaCommand(const MediaCommand& command);
// WM_APPCOMMAND: a media key of the window.
void PlayerAppCommand(int code);
// The file:// URL of a song's name (made absolute); 0 when it does not fit.
int PlayerFileUrl(const char* name, char* url, int size);
// The path of a file:// URL (percent-decoded); 0 for another URL or when it does not fit.
int PlayerUrlPath(const char* url, char* path, int size);

// --- Data files -----------------------------------------------------------------------------

// The directories searched for the player's data files, in order: the current directory,
// <program's directory>/../share/orvion, the program's directory (the build tree), the XDG data
// directories with /orvion, the configured prefix's data directory.
// Writes the path of the data file `name` (as given when it is in the current directory) into
// path and returns 1; 0 when no directory has it.
int FindDataFile(const char* name, char* path, int size);
// The directory that holds the scene ("core.mei" or "orvio.qsc"; with the rebuild switch
// "orvio.qsc"), "" for the current directory. 0 when none has it.
int FindSceneDirectory(char* dir, int size, int need_script);
// Tests point the configured data directory, the program's directory and the XDG directories
// (XDG_DATA_HOME, a ':' list as XDG_DATA_DIRS; none unless given) elsewhere; both first
// arguments null: the built-in ones and the environment.
void SetDataDirectories(const char* installed, const char* program,
                        const char* xdg_home = nullptr, const char* xdg_dirs = nullptr);
// Loads the scene from its directory: the loader reads relative names, so the current
// directory is that directory for the duration of the load.
int LoadPlayerScene();

// --- The player's state ---------------------------------------------------------------------
// Everything the player keeps between calls, by topic. The initialisers are the start values;
// PlayerResetState brings every field back to them.

struct PlayerSongs {
  // The program table: entries 0 .. entry_count - 1 in program order, each linked to the next;
  // their names packed in program order in the name store.
  SongEntry program_entries[PROGRAM_ENTRIES] = {};
  int entry_count = 0;
  char program_names[PROGRAM_NAME_BYTES] = {};
  int names_used = 0;
  // Songs refused since the last report because the program was full, and the first names.
  int overflow_count = 0;
  char overflow_names[PROGRAM_OVERFLOW_NAMES][PROGRAM_OVERFLOW_NAME_SIZE] = {};
  SongEntry* program_head = nullptr;
  SongEntry* current_entry = nullptr;
  int program_count = 0;
  int driver = DRIVER_TIMER;  // DRIVER_STREAM, DRIVER_TIMER, DRIVER_MCI
  int auto_play = AUTO_OFF;   // AUTO_OFF, AUTO_NEXT, AUTO_RESTART
  int shuffle = 0;
  int repeat_mode = REPEAT_ALL;
  // Times a song that marks a loop goes back to its loop start before the list moves on.
  int loop_count = 2;
  int volume = 127;  // 0..127
  uint32_t previous_input = 0;
  // A dropped file's name as the window service gives it, before it joins the program.
  char drop_name[SONG_NAME_MAX + 1] = {};
};

struct PlayerBlocks {
  BlockSlot block_slots[BLOCK_SLOTS] = {};
  int pick_x = 0, pick_y = 0, pick_button = 0;  // pending pick in the scene's pixel space
};

struct PlayerScene {
  ModelRecord player_models[PLAYER_MODELS] = {};
  SpriteRecord player_sprites[PLAYER_SPRITES] = {};
  DataTable player_tables[PLAYER_TABLES] = {};
  int16_t player_table_storage[PLAYER_TABLES][PLAYER_TABLE_SIZE] = {};
};

struct PlayerStatus {
  char song_text[SONG_TEXT_SIZE] = {};
  int status_texture = 0;  // S: the status panel's texture number; S + 1 the song text's
  SceneObject* status_panel = nullptr;
  SceneObject* song_panel = nullptr;
  // The two status lines as drawn last.
  char status_line0[STATUS_LINE_SIZE] = {};
  char status_line1[STATUS_LINE_SIZE] = {};
};

enum : int { DEVICE_NAME_SIZE = 1024 };
// The settings of the player words and the menus.
struct PlayerSettings {
  int frame_period = PLAYER_FRAME_PERIOD;  // 0 in NoWait mode
  int fps_display = 0;
  int device_choice = 0;      // 0 the MIDI mapper, k the MIDI output device k - 1
  int device_menu_count = 0;  // the output devices listed in the Driver menu
  // The chosen device's name as last listed ("" for the MIDI mapper), to find it again when
  // devices come or go.
  char device_name[DEVICE_NAME_SIZE] = {};
  int window_x = CW_USEDEFAULT, window_y = CW_USEDEFAULT;
  int max_blocks = 20;
};

struct PlayerWords {
  StashEntry stash[STASH_SLOTS] = {};
  int stash_count = 0;
  int stash_songs = 0;     // song entries among them
  int songs_left_out = 0;  // song arguments beyond ARGUMENT_SONGS_MAX
  char stash_word[STASH_WORD_SIZE] = {};  // the stand-in word last made
  // Set by --separate and --list-devices (their behaviour belongs to the session and the
  // sound device).
  int separate = 0;
};

// The data directories set by SetDataDirectories (overridden false: the built-in ones).
struct PlayerDataDirs {
  char installed_override[PATH_MAX] = {};
  char program_override[PATH_MAX] = {};
  char xdg_home_override[PATH_MAX] = {};
  char xdg_dirs_override[PATH_MAX] = {};
  bool overridden = false;
};

// The settings as the file keeps them: read at start-up, changed by the menus, written back.
enum : int { CONFIG_TEXT = 1024 };
struct PlayerConfig {
  bool enabled = false;  // PlayerUseSettings
  int width = 0, height = 0;  // the client size; 0: the engine's 256 × 128
  char soundfont[CONFIG_TEXT] = {};
  char audio_driver[64] = {};
  bool reverb = true, chorus = true;
  int polyphony = 256;
  double gain = 0.2;
  int driver = DRIVER_TIMER;
  char device[CONFIG_TEXT] = {};  // the output device's name; "" the MIDI mapper
  bool shuffle = false;
  int repeat = REPEAT_ALL;  // REPEAT_OFF, REPEAT_ONE, REPEAT_ALL
  int loop_count = 2;       // rounds of a song's loop before the list moves on
};

struct PlayerSession {
  int role = 0;  // SessionRole
  // Files handed over and not loaded yet: the program number the first of them will get, and
  // whether it is to be played.
  int opened_from = 0;
  int opened_play = 0;
  int media_open = 0;
  // The track the title and URL were last read for (its program number and song), so that the
  // song is not read again every frame.
  int media_position = -1;
  int32_t media_song = SONG_NEW;
  char media_title[SONG_TEXT_SIZE] = {};
  char media_url[MEDIA_TEXT_SIZE] = {};
};

struct PlayerState {
  PlayerSongs songs;
  PlayerBlocks blocks;
  PlayerScene scene;
  PlayerStatus status;
  PlayerSettings settings;
  PlayerWords words;
  PlayerDataDirs data;
  PlayerConfig config;
  PlayerSession session;
};

extern PlayerState player;

// Restores every field of the player's state to its start value, for tests. Start-up does not
// call it: the option words set the driver, the device choice and the window position while
// the command line is parsed, before the engine resets its own state.
void PlayerResetState();
