// The engine frame's chief header: the option word, the run-state word, the module table and
// the engine configuration kept from start-up.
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

struct ModuleEntry {
  int (*init)();
  void (*terminate)();
  uint32_t required;
};

// Engine configuration and state. Zeroed by ResetEngineState. UI thread only.
struct EngineState {
  HWND window;
  HINSTANCE instance;
  uint32_t module_mask;
  uint32_t options;
  int bits_per_pixel;
  int width, height;      // configured client size (full screen: the display mode's)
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

extern ModuleEntry module_table[MOD_COUNT];

typedef void (*OptionCallback)(const char* word);
typedef int (*AppWindowHook)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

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
