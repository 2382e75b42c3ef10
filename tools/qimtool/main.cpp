// qimtool OUT.qim IN1.png [IN2.png ...]: turns PNG images into a QIM file, the engine's indexed
// image format. One input gives a single-image file, several a multi-image file. Colours are
// quantised to 15 bits (at most 255 of them per palette); index 0 is the colour key, taken by the
// PNG's transparent pixels and by the key colour when one is named.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qimtool.h"

static void Usage() {
  fprintf(stderr,
          "usage: qimtool [--key RRGGBB] [--shared-palette] [--multi] OUT.qim IN.png [IN.png ...]\n"
          "  --key RRGGBB       pixels of this colour become the colour key (index 0)\n"
          "  --shared-palette   one palette for all images, stored with the first only\n"
          "  --multi            write a multi-image file even for one image\n");
}

int main(int argc, char** argv) {
  long key_rgb = -1;
  bool shared = false, multi = false;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
    if (strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const char* text = argv[++i];
      if (text[0] == '#') text++;
      errno = 0;
      key_rgb = strtol(text, &end, 16);
      if (errno || !*text || *end || key_rgb < 0 || key_rgb > 0xFFFFFF) {
        fprintf(stderr, "qimtool: bad key colour %s\n", argv[i]);
        return 2;
      }
    } else if (strcmp(argv[i], "--shared-palette") == 0) {
      shared = true;
    } else if (strcmp(argv[i], "--multi") == 0) {
      multi = true;
    } else {
      Usage();
      return 2;
    }
  }
  if (argc - i < 2) {
    Usage();
    return 2;
  }
  const char* out_path = argv[i++];
  std::vector<RgbaImage> inputs(argc - i);
  for (int k = 0; i < argc; i++, k++) {
    std::string error;
    if (!ReadPng(argv[i], &inputs[k], &error)) {
      fprintf(stderr, "qimtool: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
  }
  if (inputs.size() > 65535) {
    fprintf(stderr, "qimtool: at most 65535 images fit one file\n");
    return 1;
  }

  std::vector<IndexedImage> images;
  std::vector<uint16_t> palette;
  if (shared) {
    std::vector<const RgbaImage*> all;
    for (const RgbaImage& image : inputs) all.push_back(&image);
    palette = BuildPalette(all, key_rgb);
  }
  for (size_t k = 0; k < inputs.size(); k++) {
    if (!shared) palette = BuildPalette({&inputs[k]}, key_rgb);
    IndexedImage image = MapImage(inputs[k], palette, key_rgb);
    if (!shared || k == 0) image.palette = palette;
    images.push_back(std::move(image));
  }

  const std::vector<uint8_t> bytes = EncodeQim(images, multi || images.size() > 1);
  FILE* f = fopen(out_path, "wb");
  if (!f) {
    fprintf(stderr, "qimtool: cannot write %s: %s\n", out_path, strerror(errno));
    return 1;
  }
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (fclose(f) != 0 || !ok) {
    fprintf(stderr, "qimtool: cannot write %s\n", out_path);
    return 1;
  }
  return 0;
}
