// Palette building: the 15-bit colours of all non-key pixels, reduced to 255 by median cut when
// there are more, so that index 0 stays free for the colour key.
#include <algorithm>
#include <array>

#include "qimtool.h"

namespace {

// A pixel index is one byte, and index 0 is taken by the colour key, which leaves 255.
constexpr int MAX_COLOURS = 255;

int Red(uint16_t c) { return c & 31; }
int Green(uint16_t c) { return (c >> 5) & 31; }
int Blue(uint16_t c) { return (c >> 10) & 31; }
int Component(uint16_t c, int axis) { return axis == 0 ? Red(c) : axis == 1 ? Green(c) : Blue(c); }

struct Box {
  std::vector<uint16_t> colours;  // distinct colours in the box
};

// The axis with the widest range and that range.
int WidestAxis(const Box& box, int* range) {
  // Starting at -1 lets the first axis win even with range 0. Ties go to red, then green, then
  // blue.
  int best = 0, best_range = -1;
  for (int axis = 0; axis < 3; axis++) {
    int lo = 31, hi = 0;
    for (uint16_t c : box.colours) {
      lo = std::min(lo, Component(c, axis));
      hi = std::max(hi, Component(c, axis));
    }
    if (hi - lo > best_range) {
      best_range = hi - lo;
      best = axis;
    }
  }
  *range = best_range;
  return best;
}

}  // namespace

// The key is compared in full 8-bit colour, before the cut to 15 bits: with key FF0000 a pixel
// FE0000 stays an ordinary colour, though Colour15 gives both the same value.
bool IsKeyPixel(const uint8_t* p, long key_rgb) {
  if (p[3] < 128) return true;
  return key_rgb >= 0 && ((long)p[0] << 16 | (long)p[1] << 8 | p[2]) == key_rgb;
}

// For example 255, 128, 8 becomes 31, 16, 1, packed as 31 + 16 × 32 + 1 × 1024 = 1567.
uint16_t Colour15(const uint8_t* p) {
  return (uint16_t)((p[0] >> 3) | ((p[1] >> 3) << 5) | ((p[2] >> 3) << 10));
}

std::vector<uint16_t> BuildPalette(const std::vector<const RgbaImage*>& images, long key_rgb) {
  // One counter for each 15-bit colour. The counts later serve as weights, so common colours pull
  // the cuts and means towards themselves.
  std::vector<uint32_t> counts(32768, 0);
  for (const RgbaImage* image : images)
    for (size_t i = 0; i + 4 <= image->rgba.size(); i += 4) {
      const uint8_t* p = &image->rgba[i];
      if (!IsKeyPixel(p, key_rgb)) counts[Colour15(p)]++;
    }
  Box all;
  for (int c = 0; c < 32768; c++)
    if (counts[c]) all.colours.push_back((uint16_t)c);

  std::vector<uint16_t> palette = {0};
  // Few enough colours are kept exactly, in ascending order. Opaque black then gets its own entry
  // besides palette[0], so it does not turn into the key.
  if (all.colours.size() <= MAX_COLOURS) {
    palette.insert(palette.end(), all.colours.begin(), all.colours.end());
    return palette;
  }
  // Median cut: split the box with the widest range at the pixel-weighted median until there
  // are 255 boxes; each becomes the weighted mean of its colours.
  std::vector<Box> boxes = {all};
  while (boxes.size() < MAX_COLOURS) {
    int pick = -1, pick_range = 0, axis = 0;
    for (size_t b = 0; b < boxes.size(); b++) {
      // A box of one colour cannot be split.
      if (boxes[b].colours.size() < 2) continue;
      int range = 0;
      int a = WidestAxis(boxes[b], &range);
      if (range > pick_range || pick < 0) {
        pick = (int)b;
        pick_range = range;
        axis = a;
      }
    }
    // More than 255 distinct colours in fewer than 255 boxes leave some box with at least two, so
    // pick is set here; the test guards the index below.
    if (pick < 0) break;
    Box& box = boxes[pick];
    std::sort(box.colours.begin(), box.colours.end(), [axis](uint16_t x, uint16_t y) {
      return Component(x, axis) < Component(y, axis);
    });
    uint64_t total = 0, half = 0;
    for (uint16_t c : box.colours) total += counts[c];
    size_t cut = 1;
    // Stopping before the last colour keeps both halves non-empty. Counts 5, 1, 2 cut after the
    // first (10 >= 8); counts 1, 1, 6 never reach half in the loop and cut after the second.
    for (size_t i = 0; i < box.colours.size() - 1; i++) {
      half += counts[box.colours[i]];
      cut = i + 1;
      if (half * 2 >= total) break;
    }
    Box upper;
    upper.colours.assign(box.colours.begin() + (long)cut, box.colours.end());
    // The box must be shortened before push_back, which may move the vector and leave this
    // reference dangling.
    box.colours.resize(cut);
    boxes.push_back(upper);
  }
  for (const Box& box : boxes) {
    uint64_t n = 0, r = 0, g = 0, b = 0;
    for (uint16_t c : box.colours) {
      n += counts[c];
      r += (uint64_t)Red(c) * counts[c];
      g += (uint64_t)Green(c) * counts[c];
      b += (uint64_t)Blue(c) * counts[c];
    }
    // Adding n / 2 rounds to the nearest: red 10 three times and 13 once gives (43 + 2) / 4 = 11.
    // No box is empty and each colour was counted, so n is not zero.
    palette.push_back((uint16_t)(((r + n / 2) / n) | (((g + n / 2) / n) << 5) | (((b + n / 2) / n) << 10)));
  }
  return palette;
}

IndexedImage MapImage(const RgbaImage& image, const std::vector<uint16_t>& palette, long key_rgb) {
  IndexedImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize((size_t)image.width * image.height);
  // Nearest palette entry per 15-bit colour, computed once per colour met.
  std::vector<int16_t> nearest(32768, -1);
  for (size_t i = 0; i < out.pixels.size(); i++) {
    const uint8_t* p = &image.rgba[i * 4];
    if (IsKeyPixel(p, key_rgb)) {
      out.pixels[i] = 0;
      continue;
    }
    const uint16_t c = Colour15(p);
    if (nearest[c] < 0) {
      // The search starts at entry 1, so an opaque pixel that is not the key colour never lands on
      // index 0. The largest distance is 3 × 31² = 2883, well below the starting value; ties keep
      // the lower index.
      int best = 1, best_d = 1 << 30;
      for (size_t k = 1; k < palette.size(); k++) {
        const int dr = Red(c) - Red(palette[k]), dg = Green(c) - Green(palette[k]),
                  db = Blue(c) - Blue(palette[k]);
        const int d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
          best_d = d;
          best = (int)k;
        }
      }
      nearest[c] = (int16_t)best;
    }
    out.pixels[i] = (uint8_t)nearest[c];
  }
  return out;
}
