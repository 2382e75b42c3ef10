// Golden images for the rendering tests: 8-bit RGB PNGs under tests/display/golden/.
//
// A missing golden image is written by the test that needs it (the test then passes and says
// so); to regenerate all of them, delete the files or run the tests with ORVION_UPDATE_GOLDEN=1,
// look at the new images, and commit them. A mismatch writes the frame as rendered next to the
// test binary (<name>.actual.png) for comparison.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// 0xRRGGBB pixels, rows from the top.
struct RgbFrame {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

int GoldenWritePng(const std::string& path, const RgbFrame& frame);
int GoldenReadPng(const std::string& path, RgbFrame* frame);

// Compares with the golden image of that name: at most `tolerance` per channel, except for at
// most `outliers` pixels (rasterisation of edges differs slightly between GL drivers).
// Returns an empty string when they match, else what differs.
std::string CompareWithGolden(const char* name, const RgbFrame& frame, int tolerance = 6,
                              int outliers = 40);
