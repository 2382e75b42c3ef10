#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"

static int message_count;

static void CountMessage(const char*) { message_count++; }

void FuzzSetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  PlatformUse(PLAT_HEADLESS);
  HlReset();
  SetMessageCaption("Orvion", CountMessage);
  ResetEngineState(256, 128, 16, 0xA0002);
}

void FuzzBeginRun() {
  message_count = 0;
  HlClearRecord();
}

int FuzzMessageCount() { return message_count; }

const char* FuzzScratchFile(const uint8_t* data, size_t size, const char* suffix) {
  static std::string name;
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  name = std::string(dir) + "/orvion-fuzz-" + std::to_string(getpid()) + suffix;
  FILE* f = fopen(name.c_str(), "wb");
  if (f) {
    if (size) fwrite(data, 1, size, f);
    fclose(f);
  }
  return name.c_str();
}
