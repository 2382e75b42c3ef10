// songbundle: packs Standard MIDI Files into one song bundle.
//   songbundle OUT.bin IN1.mid IN2.mid ...
// Layout: "~B", the entry count (16-bit little-endian), then per entry a 32-bit little-endian
// size and the SMF image. Each input is read as the player reads it (compressed inputs are
// decoded) and must load as a song, so the bundle holds only entries the player can play.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/frame/file.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/platform/file.h"
#include "engine/midi/midi_file.h"

static const char* current_input = "";

static void PrintMessage(const char* text) {
  fprintf(stderr, "songbundle: %s: %s", current_input, text);
}

static void PutLittle(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

int main(int argc, char** argv) {
  SetMessageCaption("songbundle", PrintMessage);
  file_driver = &file_posix;  // the engine's loader reads through the file service
  if (argc < 3) {
    fprintf(stderr, "usage: songbundle OUT.bin IN1.mid [IN2.mid ...]\n");
    return 2;
  }
  const int entries = argc - 2;
  if (entries > 0xFFFF) {
    fprintf(stderr, "songbundle: at most 65535 songs in one bundle\n");
    return 1;
  }
  std::vector<uint8_t> bundle = {0x7E, 0x42};
  PutLittle(&bundle, static_cast<uint32_t>(entries), 2);
  for (int i = 2; i < argc; ++i) {
    current_input = argv[i];
    uint8_t* image = LoadFile(argv[i]);
    if (!image) {
      fprintf(stderr, "songbundle: cannot read %s\n", argv[i]);
      return 1;
    }
    const size_t size = LoadedSize(image);
    // The engine's own loader decides whether the player will take the entry.
    const int loaded = size <= UINT32_MAX && MidiLoadImage(image, static_cast<uint32_t>(size));
    MidiFreeSongs(0);
    if (!loaded) {
      fprintf(stderr, "songbundle: %s is not a Standard MIDI File the player can load\n", argv[i]);
      return 1;
    }
    PutLittle(&bundle, static_cast<uint32_t>(size), 4);
    bundle.insert(bundle.end(), image, image + size);
    PoolFree(image);
  }
  current_input = argv[1];
  FILE* file = fopen(argv[1], "wb");
  if (!file) {
    fprintf(stderr, "songbundle: cannot create %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  const bool ok = fwrite(bundle.data(), 1, bundle.size(), file) == bundle.size();
  if (fclose(file) != 0 || !ok) {
    fprintf(stderr, "songbundle: cannot write %s\n", argv[1]);
    remove(argv[1]);
    return 1;
  }
  PoolFreeAll();
  return 0;
}
