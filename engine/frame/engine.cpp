// Engine start-up and shut-down: the option word from the command line, the engine state, the
// main window and the module table.
#include "engine/frame/engine.h"

#include <cstring>

#include "engine/frame/file.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/frame/random.h"
#include "engine/platform/clock.h"
#include "engine/platform/ddraw.h"
#include "engine/platform/file.h"
#include "engine/platform/window.h"

// Starts and stops an engine assembled from registered module records. Records are registered
// first; EngineCreateWindow then turns the command line into an option word, resets the state,
// creates the window and has InitModules start the modules a mask selects. TerminateModules stops
// them from the mask kept in `engine`. Start-up wipes `engine` but not `engine_links`, which is
// why callbacks and bound settings can be handed over beforehand.
EngineState engine;
EngineLinks engine_links;
std::atomic<HRESULT> last_result{0};

const ModuleEntry* module_table[MOD_COUNT];

enum { MOD_SLOTLESS_MAX = 16 };
static struct {
  const ModuleEntry* records[MOD_SLOTLESS_MAX];
  int count;
} slotless;

int EngineRegisterModule(const ModuleEntry* entry) {
  if (!entry) return 0;
  if (entry->index == MOD_NONE) {
    // Registering the same slotless record again succeeds without a second entry, so its routines
    // are not called twice per pass.
    for (int i = 0; i < slotless.count; i++)
      if (slotless.records[i] == entry) return 1;
    if (slotless.count >= MOD_SLOTLESS_MAX) return 0;
    slotless.records[slotless.count++] = entry;
    return 1;
  }
  if (entry->index < 0 || entry->index >= MOD_COUNT) return 0;
  module_table[entry->index] = entry;
  return 1;
}

void EngineClearModules() {
  for (auto& m : module_table) m = nullptr;
  slotless.count = 0;
}

// Counts `position` down over the filled slots; what remains indexes the slotless list. With slots
// 0, 2 and 3 filled, position 1 gives slot 2 and position 3 gives the first slotless record. A
// negative position gives null.
const ModuleEntry* EngineModuleAt(int position) {
  for (int i = 0; i < MOD_COUNT; i++) {
    if (!module_table[i]) continue;
    if (position-- == 0) return module_table[i];
  }
  return position >= 0 && position < slotless.count ? slotless.records[position] : nullptr;
}

// Registrations survive, but the option callback and bound settings must be set again.
// ResetEngineState resets the non-application modules a second time, so a reset routine must bear
// being repeated.
void EngineResetAll() {
  engine_links = EngineLinks{};
  MessageResetState();
  PoolResetState();
  FileResetState();
  RandomSeed(1);
  for (int i = 0; const ModuleEntry* m = EngineModuleAt(i); i++)
    if (m->reset) m->reset();
  ResetEngineState(0, 0, 0, 0);
}

void EngineSetOptionCallback(OptionCallback callback) { engine_links.option_callback = callback; }

void EngineBindPlayerSettings(const int* driver, const int* device_choice, const int* window_x,
                              const int* window_y) {
  // The pointers are kept, not the values: the variables must still exist when EngineCreateWindow
  // reads them.
  engine_links.bound_driver = driver;
  engine_links.bound_device_choice = device_choice;
  engine_links.bound_window_x = window_x;
  engine_links.bound_window_y = window_y;
}

// Separators between command-line words: blanks and control characters.
static bool IsSeparator(unsigned char c) { return c >= 1 && c <= 32; }

// Decimal integer semantics: optional leading blanks and sign, digits up to the first non-digit.
static int ParseDecimal(const char* p) {
  while (*p == ' ' || *p == '\t') p++;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  // Unsigned, so that a long run of digits wraps instead of overflowing a signed int; no digits at
  // all give 0.
  unsigned v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + (unsigned)(*p++ - '0');
  return negative ? -(int)v : (int)v;
}

// `letter` must have bit 0x20 set or it can never match. The table is searched before b, x and y,
// so an entry with one of those would hide the value switch.
struct SwitchEntry {
  char letter;
  uint32_t bit;
};

// Toggle switches; letters are looked up with bit 0x20 set, so '@' and '`' are one switch.
static const SwitchEntry switch_table[] = {
    {'e', OPT_SOFTWARE_3D},  {'l', OPT_LIGHT},         {'r', OPT_PREFER_RGB},
    {'o', OPT_NO_3D},        {'f', OPT_FULLSCREEN},    {'i', OPT_FLIP},
    {'m', OPT_SPRITES_SYSMEM}, {'g', OPT_GOURAUD},     {'p', OPT_PERSPECTIVE},
    {'a', OPT_LINEAR},       {'d', OPT_DITHER},        {'h', OPT_STIPPLED_ALPHA},
    {'t', OPT_RESERVED_T},   {'z', OPT_ZBUFFER},       {'`', OPT_REPORT_FORMATS},
    {'q', OPT_POLYGON},      {'+', OPT_BUILD_CORE},    {'s', OPT_MIDI_TIMER},
};

// Whether the word (up to its end) names an existing file. Song names may be absolute paths,
// which begin with '/' like a switch.
static bool NamesExistingFile(const char* word) {
  char name[1024];
  size_t n = 0;
  for (; word[n] && !IsSeparator((unsigned char)word[n]); n++) {
    // A word of 1024 or more characters does not fit with its terminator and counts as no file.
    if (n + 1 >= sizeof name) return false;
    name[n] = word[n];
  }
  name[n] = 0;
  PlatFile* file = file_driver ? file_driver->Open(name, nullptr) : nullptr;
  if (!file) return false;
  file_driver->Close(file);
  return true;
}

// Switches toggle: "-f" clears OPT_FULLSCREEN if the defaults set it, and giving it twice changes
// nothing. Only the first letter counts, so "-x640" sets the width to 640 and "-x" alone sets it
// to 0. The callback gets a pointer into the command line, so the rest of the line follows its
// word.
uint32_t ParseOptions(const char* command_line, uint32_t options, int* width, int* height,
                      int* bpp_override, OptionCallback callback) {
  if (!command_line || !*command_line) return options;
  const char* p = command_line;
  while (IsSeparator((unsigned char)*p)) p++;
  while (*p) {
    // Tested before the switches, as a path such as "/tmp/a" would otherwise toggle the 't'
    // option.
    if (*p == '/' && NamesExistingFile(p)) {
      if (callback) callback(p);  // a file, not a switch
    } else if (*p == '-' || *p == '/') {
      char letter = (char)(p[1] | 0x20);
      bool taken = false;
      // Keeps a bare '-' or '/' out of the lookup; it goes to the callback instead.
      if (p[1] != 0 && !IsSeparator((unsigned char)p[1])) {
        for (const SwitchEntry& s : switch_table)
          if (s.letter == letter) {
            options ^= s.bit;
            taken = true;
            break;
          }
        if (!taken && (letter == 'b' || letter == 'x' || letter == 'y')) {
          int value = ParseDecimal(p + 2);
          if (letter == 'b') *bpp_override = value;
          if (letter == 'x') *width = value;
          if (letter == 'y') *height = value;
          taken = true;
        }
      }
      if (!taken && callback) callback(p);
    } else if (callback) {
      callback(p);
    }
    while (*p && !IsSeparator((unsigned char)*p)) p++;
    while (IsSeparator((unsigned char)*p)) p++;
  }
  return options;
}

void ResetEngineState(int width, int height, int bits_per_pixel, uint32_t options) {
  // This also drops the window handle and module mask, so TerminateModules has to run before a
  // reset if modules are started.
  memset(&engine, 0, sizeof engine);
  last_result = 0;
  // Every engine module's state: the display's (sine table, interfaces, surface and texture
  // tables, scene objects, render stages), the MIDI state with the output device id back at
  // the MIDI mapper, and the others'. The application's own state is not the engine's.
  for (int i = 0; const ModuleEntry* m = EngineModuleAt(i); i++)
    if (m->reset && !(m->flags & MODF_APPLICATION)) m->reset();
  // Set after the module resets, which therefore see a zeroed `engine` and cannot disturb these
  // values.
  engine.width = width;
  engine.height = height;
  engine.back_rect = {0, 0, width, height};
  engine.options = options;
  engine.bits_per_pixel = bits_per_pixel;
  // RunMainLoop renders only at zero, so no frame is drawn until both bits are cleared.
  engine.run_state = RUN_DISPLAY_PENDING | RUN_SCENE_PENDING;
}

DWORD EngineWindowStyle() {
  return (engine.options & OPT_FULLSCREEN) ? (WS_POPUP | WS_VISIBLE) : WS_OVERLAPPEDWINDOW;
}

HWND EngineCreateWindow(HINSTANCE instance, const char* command_line, uint32_t default_options,
                        int width, int height, int bits_per_pixel, const char* class_name,
                        const char* title, uint32_t module_mask) {
  int bpp_override = 0;
  uint32_t options = ParseOptions(command_line, default_options, &width, &height, &bpp_override,
                                  engine_links.option_callback);
  // 0 means no override, so "-b0" keeps the caller's depth.
  if (bpp_override != 0) bits_per_pixel = bpp_override;
  int driver = engine_links.bound_driver ? *engine_links.bound_driver : DRIVER_TIMER;
  // With the timer driver the bit is forced on, whatever the 's' switch did.
  if (driver == DRIVER_TIMER) options |= OPT_MIDI_TIMER;
  ResetEngineState(width, height, bits_per_pixel, options);
  int choice = engine_links.bound_device_choice ? *engine_links.bound_device_choice : 0;
  // Must follow ResetEngineState, whose module resets would undo the selection. Choice 0 becomes
  // device -1, choice 1 device 0.
  for (int i = 0; const ModuleEntry* m = EngineModuleAt(i); i++)
    if (m->select_output_device) m->select_output_device(choice == 0 ? -1 : choice - 1);

  // The software rasteriser must be chosen before the window's GL context exists.
  if ((engine.options & OPT_SOFTWARE_3D) && ddraw_driver && ddraw_driver->UseSoftwareRenderer)
    ddraw_driver->UseSoftwareRenderer(1);

  DWORD style = EngineWindowStyle();
  // Grown by the frame and menu so that the client area, not the whole window, measures width by
  // height.
  RECT outer = {0, 0, width, height};
  window_driver->AdjustWindowRectEx(&outer, style, 1, WS_EX_APPWINDOW);

  WindowClassDesc wc = {CS_HREDRAW | CS_VREDRAW, EngineWindowProc, "AppIcon", "AppMenu", class_name};
  if (!window_driver->RegisterClass(&wc)) {
    ReportDxError("RegisterClass");
    return nullptr;
  }
  DWORD ex_style = (engine.options & OPT_FULLSCREEN) ? (WS_EX_TOPMOST | WS_EX_ACCEPTFILES)
                                                     : (WS_EX_APPWINDOW | WS_EX_ACCEPTFILES);
  int x = engine_links.bound_window_x ? *engine_links.bound_window_x : CW_USEDEFAULT;
  int y = engine_links.bound_window_y ? *engine_links.bound_window_y : CW_USEDEFAULT;
  HWND window = window_driver->CreateWindow(ex_style, class_name, title, style, x, y,
                                            outer.right - outer.left, outer.bottom - outer.top);
  if (!window) return nullptr;
  window_driver->ShowWindow(window, SW_SHOWNORMAL);
  window_driver->UpdateWindow(window);
  // On failure the window and the modules already started remain; the recorded mask still lets
  // TerminateModules stop them.
  if (!InitModules(window, instance, module_mask)) return nullptr;
  RandomSeed((uint32_t)clock_driver->CalendarTime() + clock_driver->GetTickCount());
  return window;
}

int InitModules(HWND window, HINSTANCE instance, uint32_t module_mask) {
  // Recorded before the loop so that init routines can read them.
  engine.window = window;
  engine.instance = instance;
  engine.module_mask = module_mask;
  UpdateClientRect(window);
  // Ends once no mask bits remain: mask 0x5 tries slots 0 and 2 and stops at 3. Slotless records
  // are not initialised here.
  for (int i = 0; i < MOD_COUNT && (module_mask >> i) != 0; i++) {
    const ModuleEntry* m = module_table[i];
    if (!(module_mask & (1u << i)) || !m || !m->init) continue;
    // Only a required module's failure ends start-up; others are passed over.
    if (!m->init() && m->required == 1) return 0;
  }
  // Restarted last, so time spent in the init routines does not make the first frame late.
  ResetFrameClock();
  return 1;
}

void TerminateModules() {
  // Reverse of the starting order. The mask also covers modules whose init failed or was never
  // reached, hence the demand that terminate tolerate them.
  for (int i = 31; i >= 0; i--) {
    if (!(engine.module_mask & (1u << i)) || i >= MOD_COUNT) continue;
    if (module_table[i] && module_table[i]->terminate) module_table[i]->terminate();
  }
  // Freed after the terminate routines, which may still use their pool blocks.
  PoolFreeAll();
  engine.run_state |= RUN_DISPLAY_PENDING | RUN_SCENE_PENDING;
}
