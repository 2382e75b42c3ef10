// qimtool: writes QIM image files from PNG images.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// An image as read from a PNG: 8-bit RGBA, rows from the top.
struct RgbaImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// An indexed image ready to write: index 0 is the colour key; palette[i] is the 15-bit colour of
// index i (red bits 0-4, green 5-9, blue 10-14), palette[0] = 0.
struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint16_t> palette;  // empty: the image uses the palette of the image before it
};

// Reads a PNG of any colour type into RGBA; 0 with a message in error on failure.
int ReadPng(const char* path, RgbaImage* image, std::string* error);

// Whether a pixel becomes the colour key (index 0): a transparent pixel (alpha below 128), or one
// whose colour is the key colour when one is given (key_rgb >= 0, 0xRRGGBB).
bool IsKeyPixel(const uint8_t* rgba, long key_rgb);

// 15-bit colour of an 8-bit RGB triple (each component's top five bits).
uint16_t Colour15(const uint8_t* rgb);

// Builds at most 255 palette colours for every non-key pixel of the images (median cut over the
// 15-bit colours when there are more), returning the palette with the key entry 0 first.
std::vector<uint16_t> BuildPalette(const std::vector<const RgbaImage*>& images, long key_rgb);

// Maps an image's pixels onto a palette (nearest colour; key pixels to 0).
IndexedImage MapImage(const RgbaImage& image, const std::vector<uint16_t>& palette, long key_rgb);

// The bytes of a QIM file: one image on its own, or a multi-image file with its header.
std::vector<uint8_t> EncodeQim(const std::vector<IndexedImage>& images, bool multi);
