// QIM image files: 8-bit indexed images with palettes of 15-bit colours, one image or several
// in a file. Each image becomes the next texture number (texture or sprite kind as selected by
// SetTextureKind before the call).
//
// Layout, little-endian. A file whose first byte is "Z" is one image; any other file has a
// 4-byte header (2 bytes unused, 2 bytes image count) followed by the images back to back.
// Image: magic 0x325A ("Z2"), P palette entries (0..256), width W, height H, 4 unused bytes,
// P 16-bit colours (red bits 0-4, green 5-9, blue 10-14), then W × H pixel indices row by row
// from the top. P = 0 uses the palette of the image before it.
#pragma once
#include <cstddef>
#include <cstdint>
#include "engine/platform/ddraw.h"

constexpr uint16_t QIM_MAGIC = 0x325A;
constexpr size_t QIM_HEADER_SIZE = 12;
constexpr int QIM_MAX_COLOURS = 256;
// LoadImageFile flags: any non-zero value asks for the colour key; this bit also makes every
// image keep the previous palette instead of its own.
constexpr uint32_t QIM_KEEP_PALETTE = 0x40;

// The bytes an image occupies (12 + 2P + W × H) when a whole image with P <= 256 lies within
// `available` bytes, else 0. Does not check the magic.
size_t QimImageSize(const uint8_t* image, size_t available);

// Loads every image of the file into consecutive texture numbers from texture_count on.
// Returns the number of images, or 0: "%s open error" when the file cannot be read, "QIM
// illegal header" when an image lacks the magic or does not fit the file (its size, palette or
// count lying), or the texture step's own report. Images before a failure stay registered.
int LoadImageFile(const char* name, DWORD flags);

// One image of `available` bytes: replaces the holder's palette with the image's own (unless it
// has none or flags has QIM_KEEP_PALETTE), creates its surface and registers it. 1 or 0.
int LoadImage(const uint8_t* image, size_t available, IDirectDrawPalette** holder, DWORD flags);
