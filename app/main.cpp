// The player's entry: the engine window with the player's defaults and the main loop.
#include <string>

#include "app/resources.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"

// Joins the words of argv into one command line, as the engine parses it.
static std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; i++) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

int main(int argc, char** argv) {
  PlatformUse(PLAT_GTK);
  PlayerRegisterResources();
  SetMessageCaption("Orvion", nullptr);
  std::string line = CommandLine(argc, argv);
  HWND window = EngineCreateWindow(nullptr, line.c_str(), 0xA0002, 256, 128, 16, "VekMidi",
                                   "Orvion v1.00 Quillon", 59);
  if (!window) {
    ShowMessage("ウィンドウ作成時にエラー発生");
    return 0;
  }
  HACCEL accel = window_driver->LoadAccelerators(nullptr, "AppAccel");
  MSG msg{};
  while (RunMainLoop(&msg, 33, accel)) {
  }
  window_driver->DestroyWindow(window);
  return (int)msg.wParam;
}
