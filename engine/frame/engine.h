// The engine frame's chief header: the option word, the run-state word, the module table and
// the engine configuration kept from start-up.
//
// engine/frame/ is the library orvion_frame, on the platform core only. It knows no other module
// by name: each module exports a ModuleEntry record (display.h, input.h, sound.h, midi.h,
// mci_driver.h, scene.h) and the program registers the ones it links (EngineRegisterModule); the
// frame starts, stops, resets and forwards to them only through those records. Its own state:
// `engine` (zeroed by ResetEngineState), `engine_links` (what the application hands it),
// `messages` (messages.h), the pool's (pool.h), `file_state` (file.h) and the random generator
// (random.h), all restored by EngineResetAll.
#pragma once
#include <atomic>
#include <cstdint>
#include "engine/platform/wintypes.h"

#define VEKLIB_NAME "VekLib"
#define VEKLIB_VERSION "v2.0009"

// Option word bits.
enum : uint32_t {
  OPT_SOFTWARE_3D = 0x1,
  OPT_LIGHT = 0x2,
  OPT_PREFER_RGB = 0x4,
  OPT_NO_3D = 0x10,
  OPT_FULLSCREEN = 0x20,
  OPT_FLIP = 0x40,
  OPT_SPRITES_SYSMEM = 0x80,
  OPT_GOURAUD = 0x100,
  OPT_PERSPECTIVE = 0x200,
  OPT_LINEAR = 0x400,
  OPT_DITHER = 0x800,
  OPT_STIPPLED_ALPHA = 0x1000,
  OPT_RESERVED_T = 0x2000,
  OPT_ZBUFFER = 0x4000,
  OPT_NO_TEXTURE_PREFERENCE = 0x8000,
  OPT_REPORT_FORMATS = 0x10000,
  OPT_POLYGON = 0x20000,
  OPT_BUILD_CORE = 0x40000,
  OPT_MIDI_TIMER = 0x80000,
};

// Run-state word bits; frames render only while the word is zero.
enum : uint32_t {
  RUN_DISPLAY_PENDING = 0x1,
  RUN_SCENE_PENDING = 0x2,
  RUN_MINIMIZED = 0x10,
  RUN_QUIT = 0x20,
};

// Module table indices (mask bit 1 << index).
enum : int {
  MOD_DISPLAY = 0,
  MOD_RESERVED = 1,
  MOD_SOUND = 2,
  MOD_INPUT = 3,
  MOD_MIDI = 4,
  MOD_MCI = 5,
  MOD_COUNT = 6,
};

// The player's playback drivers (the Driver menu's 2100 + driver).
enum : int { DRIVER_STREAM = 0, DRIVER_TIMER = 1, DRIVER_MCI = 2 };

// The module table's record of one module. Each module exports its record and the program that
// links the module registers it (EngineRegisterModule); the frame reaches the modules only
// through these records, so a missing or mistyped entry point is a compile error, never a
// silently skipped call. Every routine may be null.
enum : int { MOD_NONE = -1 };  // a record with state but no slot in the module mask
enum : uint32_t {
  MODF_APPLICATION = 0x1,  // the program's own state: reset by EngineResetAll, not at start-up
};
struct ModuleEntry {
  const char* name;
  int index;          // slot MOD_DISPLAY … MOD_MCI, selected by mask bit 1 << index; or MOD_NONE
  uint32_t required;  // 1: start-up fails when init fails
  uint32_t flags;     // MODF_ bits
  int (*init)();      // non-zero on success
  void (*terminate)();  // tolerates a module already stopped or never started
  void (*reset)();      // restores the module's state record to its start values
  // What the window procedure and the main loop forward to the modules.
  void (*restore_lost)();        // surfaces lost while minimised or inactive are restored
  void (*restore_palette)();     // the display palette is set again on activation
  void (*flip_to_gdi)();         // a full-screen menu opens
  void (*apply_render_states)();  // an engine command flipped a render option
  int (*render_frame)();          // the frame of a main-loop pass
  void (*acquire_input)(int acquire);         // activation gained (1) or lost (0)
  void (*mci_notify)(WPARAM wparam, LPARAM lparam);  // MM_MCINOTIFY
  int (*play_song)(int song, int loop);       // MM_MOM_DONE: play the song (wParam, lParam)
  void (*select_output_device)(int device_id);  // the player's device choice at start-up
  // Resources this module keeps with the display device, released by the display's teardown
  // after the primary surface (the sound module's primary buffer).
  void (*release_with_display)();
};

// Adds a module's record: a record with an index takes its slot (replacing what was there), one
// with MOD_NONE joins the slotless records. 0 when the index is out of range or the list is full.
int EngineRegisterModule(const ModuleEntry* entry);
// Empties the table (programs and tests that build their own).
void EngineClearModules();
// The registered records in calling order: the slots by index, then the slotless records in
// registration order; null past the end.
const ModuleEntry* EngineModuleAt(int position);
// Restores the frame's own state (message caption and output hook, option callback, window
// hook, bound player settings, the pool with its blocks freed, the random generator), the engine
// state and every registered record's state: a process as freshly started, for test fixtures.
void EngineResetAll();

// Engine configuration and state. Zeroed by ResetEngineState. UI thread only.
struct EngineState {
  HWND window;
  HINSTANCE instance;
  uint32_t module_mask;
  uint32_t options;
  int bits_per_pixel;
  int width, height;      // configured client size (full screen: fitted into the mode if larger)
  RECT back_rect;         // (0, 0, width, height), cleared and presented by RenderFrame
  RECT client_rect;       // client area in screen coordinates
  uint32_t run_state;
  DWORD next_frame_time;  // frame clock
  DWORD frame_count;
  DWORD fps_base_time;
};
extern EngineState engine;

// Result of the last checked platform call (DirectX, DirectInput, DirectSound, WinMM). Stored
// from the playback threads too, hence atomic.
extern std::atomic<HRESULT> last_result;

// The slots of the module table, null where no module is registered.
extern const ModuleEntry* module_table[MOD_COUNT];

typedef void (*OptionCallback)(const char* word);
typedef int (*AppWindowHook)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// What the application hands the frame before and after start-up, kept apart from the engine
// state that ResetEngineState zeroes. UI thread only.
struct EngineLinks {
  OptionCallback option_callback;
  AppWindowHook app_window_hook;
  const int* bound_driver;  // the player's start-up choices (EngineBindPlayerSettings)
  const int* bound_device_choice;
  const int* bound_window_x;
  const int* bound_window_y;
};
extern EngineLinks engine_links;

// The player's start-up choices that EngineCreateWindow reads (driver, device choice, window
// position). The player binds its own variables before the call; unbound they read as the
// timer driver, the MIDI mapper and CW_USEDEFAULT.
void EngineBindPlayerSettings(const int* driver, const int* device_choice, const int* window_x,
                              const int* window_y);

// The application's routine for every command-line word the engine does not take; set before
// EngineCreateWindow.
void EngineSetOptionCallback(OptionCallback callback);

HWND EngineCreateWindow(HINSTANCE instance, const char* command_line, uint32_t default_options,
                        int width, int height, int bits_per_pixel, const char* class_name,
                        const char* title, uint32_t module_mask);
uint32_t ParseOptions(const char* command_line, uint32_t options, int* width, int* height,
                      int* bpp_override, OptionCallback callback);
void ResetEngineState(int width, int height, int bits_per_pixel, uint32_t options);
int InitModules(HWND window, HINSTANCE instance, uint32_t module_mask);
void TerminateModules();
// The window style for the current option word.
DWORD EngineWindowStyle();

// Window procedure and main loop.
void SetAppWindowHook(AppWindowHook hook);
LRESULT EngineWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
int RunMainLoop(MSG* msg, int frame_period, HACCEL accelerators);
int PaceFrame(int period, int late_code);
void ResetFrameClock();
void UpdateClientRect(HWND window);
void RestoreSurfaces();
void RequestQuit();
// Sets the check marks of engine commands 3 to 6 from the option word.
void UpdateEngineMenuChecks();
