// mkfaces: draws the face images of the player's song blocks as PNG files.
//
//   mkfaces OUTPUT_DIR
//
// Writes OUTPUT_DIR/face01.png .. face32.png (the blocks showing 1 to 32), face_blank.png (the
// blank block) and face_zero.png (the digit 0, used to spell numbers above 32). The faces are 64 x 64 indexed images with a palette of a
// few colours, so that the QIM writer keeps them exactly; the digits come from a built-in 5 x 7
// bitmap font drawn four pixels to the dot, which stays legible at the 30 to 45 pixels a block
// covers in the 256 x 128 view.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

enum { FACE = 64, DOT = 4 };

// 5 x 7 digits, one row per byte, bit 4 is the leftmost column.
const uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
};

struct Rgb {
  uint8_t r, g, b;
};

// Palette indices of a face. Index 0 stays black (pixel value 0 is the texture colour key).
enum : uint8_t { P_BLACK, P_FACE, P_FACE_LIGHT, P_FACE_DARK, P_BEVEL_LIGHT, P_BEVEL_DARK,
                 P_DIGIT, P_OUTLINE, P_COUNT };

struct Image {
  int width, height;
  std::vector<uint8_t> pixels;  // indices, or RGBA when palette is empty
  std::vector<Rgb> palette;
};

Rgb Hsv(double h, double s, double v) {
  double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  if (h < 60) r = c, g = x;
  else if (h < 120) r = x, g = c;
  else if (h < 180) g = c, b = x;
  else if (h < 240) g = x, b = c;
  else if (h < 300) r = x, b = c;
  else r = c, b = x;
  return {(uint8_t)std::lround((r + m) * 255), (uint8_t)std::lround((g + m) * 255),
          (uint8_t)std::lround((b + m) * 255)};
}

Image NewFace(Rgb base, Rgb light, Rgb dark) {
  Image im{FACE, FACE, std::vector<uint8_t>(FACE * FACE, P_FACE), {}};
  im.palette = {{0, 0, 0}, base, light, dark, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}, {24, 24, 40}};
  // The bevel: lighter along the top and left edges, darker along the bottom and right.
  auto mix = [](Rgb a, Rgb b, double t) {
    return Rgb{(uint8_t)(a.r + (b.r - a.r) * t), (uint8_t)(a.g + (b.g - a.g) * t),
               (uint8_t)(a.b + (b.b - a.b) * t)};
  };
  im.palette[P_BEVEL_LIGHT] = mix(light, {255, 255, 255}, 0.45);
  im.palette[P_BEVEL_DARK] = mix(dark, {0, 0, 0}, 0.35);
  for (int y = 0; y < FACE; y++)
    for (int x = 0; x < FACE; x++) {
      uint8_t& p = im.pixels[(size_t)(y * FACE + x)];
      int edge = std::min(std::min(x, y), std::min(FACE - 1 - x, FACE - 1 - y));
      if (edge < 4) p = (x < FACE - 1 - y) ? P_BEVEL_LIGHT : P_BEVEL_DARK;
      else if (x + y < FACE - 8) p = P_FACE_LIGHT;
      else if (x + y > FACE + 40) p = P_FACE_DARK;
    }
  return im;
}

void Dot(Image* im, int x, int y, uint8_t index) {
  if (x >= 0 && y >= 0 && x < im->width && y < im->height) im->pixels[(size_t)(y * im->width + x)] = index;
}

// Draws the digits of text centred on the face: an outline one pixel around every dot, then the
// white dots.
void DrawNumber(Image* im, const std::string& text) {
  int n = (int)text.size();
  int w = n * 5 * DOT + (n - 1) * DOT;
  int x0 = (FACE - w) / 2, y0 = (FACE - 7 * DOT) / 2;
  for (int pass = 0; pass < 2; pass++)
    for (int i = 0; i < n; i++) {
      const uint8_t* glyph = kDigits[text[(size_t)i] - '0'];
      for (int row = 0; row < 7; row++)
        for (int col = 0; col < 5; col++) {
          if (!(glyph[row] & (0x10 >> col))) continue;
          int gx = x0 + i * 6 * DOT + col * DOT, gy = y0 + row * DOT;
          for (int dy = -1; dy <= DOT; dy++)
            for (int dx = -1; dx <= DOT; dx++) {
              bool inside = dx >= 0 && dy >= 0 && dx < DOT && dy < DOT;
              if (pass == 1 && inside) Dot(im, gx + dx, gy + dy, P_DIGIT);
              if (pass == 0) Dot(im, gx + dx + 1, gy + dy + 1, P_OUTLINE);
            }
        }
    }
}

bool WritePng(const std::string& path, const Image& im) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    fprintf(stderr, "%s: cannot write PNG\n", path.c_str());
    return false;
  }
  png_init_io(png, f);
  bool indexed = !im.palette.empty();
  png_set_IHDR(png, info, (png_uint_32)im.width, (png_uint_32)im.height, 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal;
  for (const Rgb& c : im.palette) pal.push_back({c.r, c.g, c.b});
  if (indexed) png_set_PLTE(png, info, pal.data(), (int)pal.size());
  png_write_info(png, info);
  size_t stride = (size_t)im.width * (indexed ? 1 : 4);
  for (int y = 0; y < im.height; y++)
    png_write_row(png, const_cast<png_bytep>(im.pixels.data() + (size_t)y * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: mkfaces OUTPUT_DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = true;
  // Numbers 1 to 32: eight hues, four rows of them in turn brighter and deeper.
  for (int n = 1; n <= 32; n++) {
    double hue = std::fmod((n - 1) * 45.0 + ((n - 1) / 8) * 22.5, 360.0);
    double sat = (n - 1) / 8 % 2 ? 0.55 : 0.75;
    Image im = NewFace(Hsv(hue, sat, 0.80), Hsv(hue, sat * 0.8, 0.95), Hsv(hue, sat, 0.60));
    DrawNumber(&im, std::to_string(n));
    char name[32];
    snprintf(name, sizeof name, "/face%02d.png", n);
    ok = WritePng(dir + name, im) && ok;
  }
  // The blank block: a quiet blue-grey face with an inset square.
  Image blank = NewFace({92, 100, 128}, {118, 126, 152}, {70, 76, 100});
  for (int i = 18; i < FACE - 18; i++) {
    Dot(&blank, i, 18, P_BEVEL_DARK), Dot(&blank, 18, i, P_BEVEL_DARK);
    Dot(&blank, i, FACE - 19, P_BEVEL_LIGHT), Dot(&blank, FACE - 19, i, P_BEVEL_LIGHT);
  }
  ok = WritePng(dir + "/face_blank.png", blank) && ok;
  // The digit 0: a light neutral face, so that spelt numbers read as one group.
  Image zero = NewFace({150, 150, 160}, {180, 180, 190}, {112, 112, 124});
  DrawNumber(&zero, "0");
  ok = WritePng(dir + "/face_zero.png", zero) && ok;
  return ok ? 0 : 1;
}
