// PNG input through libpng's simplified API: every colour type comes out as 8-bit RGBA, indexed
// images with their tRNS transparency as alpha.
#include <png.h>

#include <cstring>

#include "qimtool.h"

int ReadPng(const char* path, RgbaImage* image, std::string* error) {
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path)) {
    *error = png.message;
    return 0;
  }
  png.format = PNG_FORMAT_RGBA;
  if (png.width > 65535 || png.height > 65535) {
    png_image_free(&png);
    *error = "image larger than 65535 pixels in a direction";
    return 0;
  }
  image->width = (int)png.width;
  image->height = (int)png.height;
  image->rgba.assign(PNG_IMAGE_SIZE(png), 0);
  if (!png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr)) {
    *error = png.message;
    png_image_free(&png);
    return 0;
  }
  return 1;
}
