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
#include "engine/platform/wintypes.h"

// --- Song list and playback control --------------------------------------------------------

enum : int32_t { SONG_NEW = -1, SONG_FAILED = -2 };
enum : int { AUTO_OFF = 0, AUTO_NEXT = 1, AUTO_RESTART = 2 };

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

// Appends an entry for the name (nothing is loaded yet). 1, or 0 when the program is full: the
// song is counted among those beyond the program, reported once by the next LoadNewSongs.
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

// Long words (--help, --version, --soundfont=, --audio-file=). 1 when the word was one.
int PlayerLongWord(const char* word);
// Command-line arguments holding blanks cannot pass through the engine's word parser; the entry
// keeps them in the stash and puts a stand-in word in their place.
enum : int { STASH_SLOTS = 256, STASH_BYTES = 1 << 16, STASH_WORD_SIZE = 16 };
const char* PlayerStashArgument(const char* argument);  // the stand-in word, until the next call
void PlayerClearStash();
// Joins argv into the engine's command line, stashing arguments with blanks.
void PlayerBuildCommandLine(int argc, char** argv, char* line, int size);

// --- Data files -----------------------------------------------------------------------------

// The directories searched for the player's data files, in order: the current directory, the
// installed data directory, the program's own directory.
// Writes the path of the data file `name` (as given when it is in the current directory) into
// path and returns 1; 0 when no directory has it.
int FindDataFile(const char* name, char* path, int size);
// The directory that holds the scene ("core.mei" or "orvio.qsc"; with the rebuild switch
// "orvio.qsc"), "" for the current directory. 0 when none has it.
int FindSceneDirectory(char* dir, int size, int need_script);
// Tests point the installed and program directories elsewhere (null: the built-in ones).
void SetDataDirectories(const char* installed, const char* program);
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

// The settings of the player words and the menus.
struct PlayerSettings {
  int frame_period = PLAYER_FRAME_PERIOD;  // 0 in NoWait mode
  int fps_display = 0;
  int device_choice = 0;      // 0 the MIDI mapper, k the MIDI output device k - 1
  int device_menu_count = 0;  // the output devices listed in the Driver menu
  int window_x = CW_USEDEFAULT, window_y = CW_USEDEFAULT;
  int max_blocks = 20;
};

struct PlayerWords {
  // Set by --help / --version: start-up prints and ends before the window opens.
  int player_exit_early = 0;
  // The stash: arguments with blanks, kept whole; a stand-in word is the byte 0x7F and the
  // argument's index.
  char stash_bytes[STASH_BYTES] = {};
  int stash_offsets[STASH_SLOTS] = {};
  int stash_count = 0, stash_used = 0;
  char stash_word[STASH_WORD_SIZE] = {};  // the stand-in word last made
};

// The data directories set by SetDataDirectories (overridden false: the built-in ones).
struct PlayerDataDirs {
  char installed_override[PATH_MAX] = {};
  char program_override[PATH_MAX] = {};
  bool overridden = false;
};

struct PlayerState {
  PlayerSongs songs;
  PlayerBlocks blocks;
  PlayerScene scene;
  PlayerStatus status;
  PlayerSettings settings;
  PlayerWords words;
  PlayerDataDirs data;
};

extern PlayerState player;

// Restores every field of the player's state to its start value, for tests. Start-up does not
// call it: the option words set the driver, the device choice and the window position while
// the command line is parsed, before the engine resets its own state.
void PlayerResetState();
