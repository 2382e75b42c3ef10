/*
 * Checks a rendered frame against a stored PNG pixel by pixel and describes the difference in
 * words. CompareWithGolden finds the stored image by name, has it read into the same 0xRRGGBB
 * layout as the frame, and counts the pixels beyond the tolerance. An empty result means a match
 * or a newly stored image; on a mismatch the frame is also saved for viewing.
 */
#include "display/support/golden.h"

#include <png.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>

namespace {

std::string GoldenPath(const char* name) {
  return std::string(TEST_SOURCE_DIR) + "/display/golden/" + name + ".png";
}

int Channel(uint32_t v, int shift) { return (int)((v >> shift) & 0xFF); }

}  // namespace

int GoldenWritePng(const std::string& path, const RgbFrame& f) {
  std::vector<uint8_t> rgb((size_t)f.width * f.height * 3);
  // Red comes from bits 16 to 23: 0x102030 becomes the bytes 0x10, 0x20, 0x30. Anything above the
  // low 24 bits is dropped.
  for (size_t i = 0; i < f.pixels.size(); i++) {
    rgb[i * 3] = (uint8_t)(f.pixels[i] >> 16);
    rgb[i * 3 + 1] = (uint8_t)(f.pixels[i] >> 8);
    rgb[i * 3 + 2] = (uint8_t)f.pixels[i];
  }
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = (png_uint_32)f.width;
  png.height = (png_uint_32)f.height;
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr);
}

int GoldenReadPng(const std::string& path, RgbFrame* f) {
  png_image png;
  // libpng needs the structure zeroed and its version set before the first call on it.
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return 0;
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return 0;
  }
  f->width = (int)png.width;
  f->height = (int)png.height;
  f->pixels.resize((size_t)f->width * f->height);
  for (size_t i = 0; i < f->pixels.size(); i++)
    f->pixels[i] = (uint32_t)rgb[i * 3] << 16 | (uint32_t)rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
  return 1;
}

std::string CompareWithGolden(const char* name, const RgbFrame& frame, int tolerance,
                              int outliers) {
  const std::string path = GoldenPath(name);
  RgbFrame golden;
  const char* update = getenv("ORVION_UPDATE_GOLDEN");
  // Any failed read counts as a missing image, so the frame becomes the new golden and the
  // comparison passes.
  if ((update && *update == '1') || !GoldenReadPng(path, &golden)) {
    if (!GoldenWritePng(path, frame)) return "cannot write " + path;
    printf("golden image written: %s\n", path.c_str());
    return "";
  }
  // Must come before the loop, which indexes both images with the same coordinates.
  if (golden.width != frame.width || golden.height != frame.height)
    return "size " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
           ", golden " + std::to_string(golden.width) + "x" + std::to_string(golden.height);
  int bad = 0, worst = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < frame.height; y++)
    for (int x = 0; x < frame.width; x++) {
      const uint32_t a = frame.At(x, y), b = golden.At(x, y);
      int d = 0;
      // The distance is the largest channel difference, not a sum: 0x102030 against 0x142838 gives
      // 4, 8 and 8, so d is 8 and exceeds the default tolerance of 6.
      for (int shift = 0; shift <= 16; shift += 8) d = std::max(d, std::abs(Channel(a, shift) - Channel(b, shift)));
      if (d > tolerance) {
        if (bad++ == 0) {
          first_x = x;
          first_y = y;
        }
      }
      worst = std::max(worst, d);
    }
  // A pixel past the tolerance counts once however far off it is; worst only feeds the message.
  if (bad <= outliers) return "";
  const std::string actual = std::string(BUILD_DIR) + "/tests/" + name + ".actual.png";
  GoldenWritePng(actual, frame);
  return std::to_string(bad) + " pixels differ by more than " + std::to_string(tolerance) +
         " (worst " + std::to_string(worst) + ", first at " + std::to_string(first_x) + "," +
         std::to_string(first_y) + "); frame written to " + actual;
}
